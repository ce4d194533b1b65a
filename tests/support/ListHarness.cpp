#include "support/ListHarness.h"

#include "lister/GdsLister.h"
#include "platform/ByteSource.h"

namespace {
struct TStopped {
  int Status;
};
void ThrowStop(int Status) { throw TStopped{Status}; }
}  // namespace

TDosResult TMemorySink::Write(std::string_view S) {
  if (S.size() > Limit - Text.size()) return {DosCode::WriteError};
  Text += S;
  return {};
}

TListed ListBytes(const std::vector<std::uint8_t>& Gds, std::size_t ListingLimit) {
  TMemorySink Console, Listing(ListingLimit);
  TMemorySource In(Gds);
  TListed R;
  {
    TGdsLister Lister(Console, ThrowStop);
    Lister.Init(In, &Listing);
    try {
      Lister.Run();
      Lister.CheckListing();
    } catch (const TStopped& S) {
      R.Stop = S.Status;
    }
  }
  R.Listing = std::move(Listing.Text);
  R.Console = std::move(Console.Text);
  return R;
}
