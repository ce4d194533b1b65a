#pragma once
// Runs the lister in-process over bytes in memory, with the listing and the
// console captured and the program's stops returned to the caller.
#include <cstdint>
#include <string>
#include <vector>

#include "platform/TextSink.h"

// Collects what is written; fails every write once Limit bytes would be passed.
class TMemorySink final : public TTextSink {
 public:
  explicit TMemorySink(std::size_t Limit = SIZE_MAX) : Limit(Limit) {}
  TDosResult Write(std::string_view S) override;
  std::string Text;

 private:
  std::size_t Limit;
};

// The same, offering room to write in place as the mapped listing file does.
class TMemoryRoomSink final : public TTextSink {
 public:
  TDosResult Write(std::string_view S) override;
  std::span<char> Room(std::size_t Min) override;
  void Commit(std::size_t Len) override;
  std::string Text;

 private:
  std::string Scratch;
  std::size_t Used = 0;
};

struct TListed {
  std::string Listing;
  std::string Console;
  int Stop = -1;  // exit status of a stop; -1 when the pass ended normally
};

TListed ListBytes(const std::vector<std::uint8_t>& Gds, std::size_t ListingLimit = SIZE_MAX);
// Lists into a sink with room: the lines are written in place.
TListed ListBytesInPlace(const std::vector<std::uint8_t>& Gds);
