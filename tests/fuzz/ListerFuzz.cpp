// libFuzzer target: arbitrary bytes through the whole lister (framing, every
// dispatch table, every handler), listed in differential mode: with one
// formatting thread and whole chunks, and with several threads and chunks of
// a few records, in the default form and in the exact one, and by the plain
// level loop of tests/support. The ways of one form must give the same
// listing, console and stop. The exact listing, read back on one thread and
// on several, must give the bytes listed: the input's, or for a compressed
// input those its stream holds as far as they decode.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "build/GdsBuilder.h"
#include "reading/Compressed.h"
#include "run/GdsLister.h"
#include "support/BuildHarness.h"
#include "support/MemorySink.h"
#include "support/PlainLister.h"

namespace {

struct TResult {
  std::string Listing, Console;
  int Stop = -1;
};

// One lister per way, kept across inputs as the program keeps its one lister.
struct TFuzzWay {
  TFuzzWay(int Threads, std::size_t ChunkRecords, bool Exact)
      : Exact(Exact), Lister({.Threads = Threads, .Exact = Exact, .ChunkRecords = ChunkRecords}) {}
  bool Exact;
  TGdsLister Lister;
};

TResult List(TFuzzWay& Way, const std::uint8_t* Data, std::size_t Size) {
  TMemorySource In({Data, Size});
  TMemorySink Listing;
  TPassResult Pass = Way.Lister.Run(In, &Listing);
  TResult R;
  if (Pass.Status != ExitStatus::Ok) R.Stop = Pass.Status;
  R.Listing = std::move(Listing.Text);
  R.Console = std::move(Pass.Console);
  return R;
}

// The bytes an exact listing is made of: the input, or what its gzip stream holds.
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

void ExpectReadsBack(const std::string& Listing, const std::uint8_t* Data, std::size_t Size) {
  static TGdsBuilder BuildOne(1), BuildMany(4);
  const std::vector<std::uint8_t> Bytes = Layout(Data, Size);
  for (TGdsBuilder* B : {&BuildOne, &BuildMany}) {
    TMemorySource In({reinterpret_cast<const std::uint8_t*>(Listing.data()), Listing.size()});
    TMemoryBytes Out;
    TMemorySink Console;
    if (B->Build(In, "fuzz", Out, Console) != ExitStatus::Ok || Out.Bytes != Bytes) std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* Data, std::size_t Size) {
  static TFuzzWay One(1, TChunk::MaxRecords, false), Many(4, 3, false), ExactOne(1, TChunk::MaxRecords, true),
      ExactMany(3, 2, true);
  for (auto [First, Second] : {std::pair{&One, &Many}, std::pair{&ExactOne, &ExactMany}}) {
    const TResult A = List(*First, Data, Size);
    const TResult B = List(*Second, Data, Size);
    if (A.Listing != B.Listing || A.Console != B.Console || A.Stop != B.Stop) std::abort();
    // The level loop as the rules read, one record at a time.
    const TListed P = ListPlain({Data, Size}, First->Exact);
    if (P.Listing != A.Listing || P.Console != A.Console || P.Stop != A.Stop) std::abort();
    // A stop is the NIL report; a pass that ends by itself prints nothing.
    if (A.Stop != -1 && A.Stop != ExitStatus::NilRecord) std::abort();
    if (A.Stop == -1 && !A.Console.empty()) std::abort();
    if (First->Exact) ExpectReadsBack(A.Listing, Data, Size);
  }
  return 0;
}
