#pragma once
// The hash of a structure's or the library's records: XXH3-128 with seed 0,
// the same on every system and for any number of threads.
//
// In order: the records' bytes as stored, length words included, one after
// another; without dates, a BGNSTR or BGNLIB record counts by its first four
// bytes only (its payload, the two dates, is left out). Unordered: the
// records outside elements are hashed so into one digest, and each element
// (its opening record through its ENDEL) alone into another; the element
// digests are summed modulo 2^128, so that their order does not count and
// their number does; the hash is that of the outside digest, the sum and
// the number of elements (canonical big-endian forms, the number as eight
// bytes big-endian).
#include <cstdint>
#include <memory>
#include <span>

#include "format/ShortText.h"
#include "layout/RecordReader.h"
#include "lister/Chunk.h"

struct THash128 {
  std::uint64_t High = 0, Low = 0;
  friend bool operator==(const THash128&, const THash128&) = default;
  friend auto operator<=>(const THash128&, const THash128&) = default;
};

// 32 lower-case hexadecimal digits, high digit first.
TShortText<32> HashText(THash128 H);
// XXH3-128 of Bytes alone.
THash128 HashOf(std::span<const std::uint8_t> Bytes);

class TRecordHasher {
 public:
  TRecordHasher();
  ~TRecordHasher();
  TRecordHasher(const TRecordHasher&) = delete;
  TRecordHasher& operator=(const TRecordHasher&) = delete;

  // A new hash: dates counted or not, elements in order or as a multiset.
  void Reset(bool Dates, bool Unordered);
  // The next record.
  void Add(const TRecord& R);
  // The next records, whole, none of them BGNSTR or BGNLIB; in order only.
  void AddRun(std::span<const std::uint8_t> Records);
  THash128 Digest();

 private:
  void AddElement(THash128 E);
  struct TState;
  std::unique_ptr<TState> S;
};
