#pragma once
// Runs the reading back of a listing in-process over text in memory, with
// the built bytes and the console captured.
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "platform/OutputFile.h"

// Collects the bytes built.
class TMemoryBytes final : public TByteSink {
 public:
  TDosResult Write(std::span<const std::uint8_t> B) override {
    Bytes.insert(Bytes.end(), B.begin(), B.end());
    return {};
  }
  std::vector<std::uint8_t> Bytes;
};

struct TBuilt {
  std::vector<std::uint8_t> Gds;
  std::string Console;
  int Status = 0;
  friend bool operator==(const TBuilt&, const TBuilt&) = default;
};

// Builds the GDSII bytes of Listing (named NAME in reports) on Threads workers.
TBuilt BuildListing(const std::string& Listing, int Threads);
// The same on one thread and on several; expects the same from each.
TBuilt BuildListing(const std::string& Listing);
