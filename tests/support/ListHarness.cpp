/*
 * Runs the engine over the same bytes with different thread counts and chunk sizes, and holds each
 * result, and the plain level loop's where it applies, against the one-thread run.
 */
#include "support/ListHarness.h"

#include <gtest/gtest.h>

#include "run/GdsLister.h"
#include "platform/ByteSource.h"
#include "support/PlainLister.h"

TListed ListBytes(const std::vector<std::uint8_t>& Gds, std::size_t ListingLimit, TWay Way) {
  TMemorySink Listing(ListingLimit);
  TMemorySource In(Gds);
  TGdsLister Lister({.Threads = Way.Threads, .Exact = Way.Exact, .ChunkRecords = Way.ChunkRecords});
  TPassResult Pass = Lister.Run(In, &Listing);
  TListed R;
  R.Listing = std::move(Listing.Text);
  R.Console = std::move(Pass.Console);
  // Stop keeps its -1 when the pass ends normally, so Ok is never stored.
  if (Pass.Status != ExitStatus::Ok) R.Stop = Pass.Status;
  return R;
}

TListed ListBytes(const std::vector<std::uint8_t>& Gds, std::size_t ListingLimit, bool Exact) {
  const TListed One = ListBytes(Gds, ListingLimit, {1, TChunk::MaxRecords, Exact});
  // The plain level loop lists into memory without a limit.
  if (ListingLimit == SIZE_MAX) {
    const TListed Plain = ListPlain(Gds, Exact);
    EXPECT_TRUE(Plain == One) << "the plain level loop differs: " << Plain.Listing.size() << " bytes, '"
                              << Plain.Console << "', stop " << Plain.Stop << "; the engine: " << One.Listing.size()
                              << " bytes, '" << One.Console << "', stop " << One.Stop;
  }
  // Chunks of 1, 2 and 7 records put the chunk edges at different places in the stream.
  for (const TWay W : {TWay{4, 1, Exact}, TWay{3, 2, Exact}, TWay{2, 7, Exact}}) {
    const TListed Other = ListBytes(Gds, ListingLimit, W);
    EXPECT_TRUE(Other == One) << W.Threads << " threads, " << W.ChunkRecords << " records a chunk";
  }
  // A mismatch above fails the test without ending it, so callers still get this result.
  return One;
}
