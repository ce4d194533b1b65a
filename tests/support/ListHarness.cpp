#include "support/ListHarness.h"

#include <gtest/gtest.h>

#include "lister/GdsLister.h"
#include "platform/ByteSource.h"
#include "support/PlainLister.h"

TDosResult TMemorySink::Write(std::string_view S) {
  if (S.size() <= Limit - Text.size()) {
    Text += S;
    return {};
  }
  const std::string_view Fits = S.substr(0, Limit - Text.size());
  Text += Fits.substr(0, Fits.rfind('\n') + 1);
  return {DosCode::WriteError};
}

TListed ListBytes(const std::vector<std::uint8_t>& Gds, std::size_t ListingLimit, TWay Way) {
  TMemorySink Console, Listing(ListingLimit);
  TMemorySource In(Gds);
  TListed R;
  {
    TGdsLister Lister(Console);
    Lister.Threads = Way.Threads;
    Lister.ChunkRecords = Way.ChunkRecords;
    Lister.Exact = Way.Exact;
    Lister.Init(In, &Listing);
    if (const int Status = Lister.Run(); Status != ExitStatus::Ok) R.Stop = Status;
  }
  R.Listing = std::move(Listing.Text);
  R.Console = std::move(Console.Text);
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
  for (const TWay W : {TWay{4, 1, Exact}, TWay{3, 2, Exact}, TWay{2, 7, Exact}}) {
    const TListed Other = ListBytes(Gds, ListingLimit, W);
    EXPECT_TRUE(Other == One) << W.Threads << " threads, " << W.ChunkRecords << " records a chunk";
  }
  return One;
}
