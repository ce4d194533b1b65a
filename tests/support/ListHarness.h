#pragma once
// Runs the lister in-process over bytes in memory, with the listing and the
// console captured and the program's stops returned to the caller.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "platform/ByteSource.h"
#include "support/MemorySink.h"

struct TListed {
  std::string Listing;
  std::string Console;
  int Stop = -1;  // exit status of a stop; -1 when the pass ended normally
  friend bool operator==(const TListed&, const TListed&) = default;
};

// One way of running the pass: formatting threads, records a chunk, the form.
struct TWay {
  int Threads;
  std::size_t ChunkRecords;
  bool Exact = false;
};

TListed ListBytes(const std::vector<std::uint8_t>& Gds, std::size_t ListingLimit, TWay Way);
// Lists Gds one thread and several, in chunks of every size from one record
// up, and expects the same from each way; returns what they give.
TListed ListBytes(const std::vector<std::uint8_t>& Gds, std::size_t ListingLimit = SIZE_MAX, bool Exact = false);
// The same in the exact form.
inline TListed ListExact(const std::vector<std::uint8_t>& Gds) { return ListBytes(Gds, SIZE_MAX, true); }

// A pipe over bytes in memory: its size unknown, at most Piece bytes a read.
class TPipeSource final : public TByteSource {
 public:
  TPipeSource(const std::vector<std::uint8_t>& Data, std::size_t Piece) : Data(Data), Piece(Piece) {}
  TReadResult Read(std::span<std::uint8_t> Into) override {
    const std::size_t N = std::min({Into.size(), Data.size() - Pos, Piece});
    if (N) std::memcpy(Into.data(), Data.data() + Pos, N);
    Pos += N;
    return {N, {}};
  }
  std::int64_t Size() const override { return -1; }

 private:
  const std::vector<std::uint8_t>& Data;
  std::size_t Piece, Pos = 0;
};

// Reads fail once Good bytes were delivered, as at a bad sector.
class TFailingSource final : public TByteSource {
 public:
  TFailingSource(const std::vector<std::uint8_t>& Data, std::size_t Good) : Data(Data), Good(Good) {}
  TReadResult Read(std::span<std::uint8_t> Into) override {
    if (Pos >= Good) return {0, {DosCode::ReadFault}};
    const std::size_t N = std::min({Into.size(), Good - Pos, Data.size() - Pos});
    std::memcpy(Into.data(), Data.data() + Pos, N);
    Pos += N;
    return {N, {}};
  }
  std::int64_t Size() const override { return static_cast<std::int64_t>(Data.size()); }

 private:
  const std::vector<std::uint8_t>& Data;
  std::size_t Good, Pos = 0;
};
