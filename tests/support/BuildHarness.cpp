#include "support/BuildHarness.h"

#include <gtest/gtest.h>


#include "build/GdsBuilder.h"
#include "support/MemorySink.h"

TBuilt BuildListing(const std::string& Listing, int Threads) {
  TMemorySource In({reinterpret_cast<const std::uint8_t*>(Listing.data()), Listing.size()});
  TMemoryBytes Out;
  TMemorySink Console;
  TBuilt R;
  // A builder of its own, whose threads end with it: a thread left running
  // would be a leak in every child a later test forks.
  TGdsBuilder Builder(Threads);
  R.Status = Builder.Build(In, "NAME", Out, Console);
  R.Gds = std::move(Out.Bytes);
  R.Console = std::move(Console.Text);
  return R;
}

TBuilt BuildListing(const std::string& Listing) {
  const TBuilt One = BuildListing(Listing, 1);
  const TBuilt Many = BuildListing(Listing, 5);
  EXPECT_TRUE(One == Many) << "1 thread: " << One.Console << " / 5 threads: " << Many.Console;
  return One;
}
