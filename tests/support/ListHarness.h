#pragma once
// Runs the lister in-process over bytes in memory, with the listing and the
// console captured and the program's stops returned to the caller.
#include <cstdint>
#include <string>
#include <vector>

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
