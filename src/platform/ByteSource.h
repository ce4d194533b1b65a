#pragma once
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "dossupport/DosResult.h"

struct TReadResult {
  std::size_t Count = 0;  // bytes delivered
  TDosResult Result;      // not Ok when a read failed; a Count of 0 alone means the end
};

// What a source's check after the pass found: the report of a damaged
// stream (empty when it is whole), or a read that failed.
struct TEndCheck {
  std::string_view Damage;
  TDosResult Read;
};

// A byte stream read from its start, such as the GDSII input file.
class TByteSource {
 public:
  virtual ~TByteSource() = default;
  // Reads up to Into.size() bytes, at least one unless the data has ended or
  // the read failed; a pipe may deliver fewer than asked.
  [[nodiscard]] virtual TReadResult Read(std::span<std::uint8_t> Into) = 0;
  // Total size in bytes, or -1 where the source cannot tell (a pipe).
  virtual std::int64_t Size() const = 0;
  // True where a read may wait on a writer at the other end (a pipe): what
  // has come is passed on before the wait for more.
  virtual bool MayStall() const { return Size() < 0; }
  // After the last read the pass makes, whose records end at byte Consumed
  // of the stream: reads on where that checks the data they lie in (a
  // compressed member's trailer) and says what that found.
  virtual TEndCheck CheckEnd(std::int64_t Consumed) {
    (void)Consumed;
    return {};
  }
  // Makes a read waiting on another thread, and every later one, return at
  // once with a failure; the pass that reads is over.
  virtual void Cancel() {}
};

// Bytes held in memory; for tests and the fuzzer.
class TMemorySource final : public TByteSource {
 public:
  explicit TMemorySource(std::span<const std::uint8_t> Data) : Data(Data) {}
  TReadResult Read(std::span<std::uint8_t> Into) override;
  std::int64_t Size() const override { return static_cast<std::int64_t>(Data.size()); }

 private:
  std::span<const std::uint8_t> Data;
  std::size_t Pos = 0;
};
