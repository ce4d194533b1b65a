// libFuzzer target: arbitrary bytes listed in the exact form and read back,
// which must give exactly those bytes (a compressed input: the bytes it
// holds, as far as they could be decoded), whatever the number of threads
// on either side; the listing in chunks of a few records must be the same
// as that of whole chunks.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "build/GdsBuilder.h"
#include "lister/Compressed.h"
#include "lister/GdsLister.h"

namespace {

class TCollect final : public TTextSink {
 public:
  TDosResult Write(std::string_view S) override {
    Text += S;
    return {};
  }
  std::string Text;
};

class TBytes final : public TByteSink {
 public:
  TDosResult Write(std::span<const std::uint8_t> B) override {
    Bytes.insert(Bytes.end(), B.begin(), B.end());
    return {};
  }
  std::vector<std::uint8_t> Bytes;
};

std::string List(TGdsLister& Lister, const std::uint8_t* Data, std::size_t Size) {
  TMemorySource In({Data, Size});
  TCollect Listing;
  Lister.Init(In, &Listing);
  (void)Lister.Run();
  Lister.Done();
  return std::move(Listing.Text);
}

std::vector<std::uint8_t> Build(TGdsBuilder& Builder, const std::string& Listing) {
  TMemorySource In({reinterpret_cast<const std::uint8_t*>(Listing.data()), Listing.size()});
  TBytes Out;
  TCollect Console;
  if (Builder.Build(In, "fuzz", Out, Console) != 0) std::abort();  // an exact listing always reads back
  return std::move(Out.Bytes);
}

// The bytes the listing is made of: the input, or what its gzip stream holds.
std::vector<std::uint8_t> Layout(const std::uint8_t* Data, std::size_t Size) {
  if (!IsGzipHeader({Data, Size})) return {Data, Data + Size};
  static TGzipSource Gzip;
  TMemorySource In({Data + 4, Size - 4});
  Gzip.Start(In, {Data, 4});
  std::vector<std::uint8_t> Out;
  std::uint8_t Buf[65536];
  for (TReadResult R; (R = Gzip.Read(Buf)).Count > 0;) Out.insert(Out.end(), Buf, Buf + R.Count);
  Gzip.Stop();
  return Out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* Data, std::size_t Size) {
  static TCollect Console;
  static TGdsLister One(Console), Many(Console);
  static TGdsBuilder BuildOne(1), BuildMany(4);
  static const bool Ready = [] {
    One.Exact = Many.Exact = true;
    One.Threads = 1;
    Many.Threads = 3;
    Many.ChunkRecords = 2;
    return true;
  }();
  (void)Ready;
  const std::string Listing = List(One, Data, Size);
  if (List(Many, Data, Size) != Listing) std::abort();
  Console.Text.clear();
  const std::vector<std::uint8_t> Input = Layout(Data, Size);
  if (Build(BuildOne, Listing) != Input || Build(BuildMany, Listing) != Input) std::abort();
  return 0;
}
