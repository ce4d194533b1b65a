#include "support/ListHarness.h"

#include <algorithm>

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

TDosResult TMemoryRoomSink::Write(std::string_view S) {
  Text += S;
  return {};
}

std::span<char> TMemoryRoomSink::Room(std::size_t Min) {
  // A small room, so that lines often need a new one.
  Scratch.assign(std::max<std::size_t>(Min, 1000), '\0');
  Used = 0;
  return Scratch;
}

void TMemoryRoomSink::Commit(std::size_t Len) {
  Text.append(Scratch, Used, Len);
  Used += Len;
}

namespace {

template <class TSink>
TListed List(const std::vector<std::uint8_t>& Gds, TSink& Listing) {
  TMemorySink Console;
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

}  // namespace

TListed ListBytes(const std::vector<std::uint8_t>& Gds, std::size_t ListingLimit) {
  TMemorySink Listing(ListingLimit);
  return List(Gds, Listing);
}

TListed ListBytesInPlace(const std::vector<std::uint8_t>& Gds) {
  TMemoryRoomSink Listing;
  return List(Gds, Listing);
}
