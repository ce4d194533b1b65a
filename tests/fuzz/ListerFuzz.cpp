// libFuzzer target: arbitrary bytes through the whole lister (framing, every
// dispatch table, every handler), listed twice: once into room written in
// place, once line by line. Both must give the same listing, console and stop.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "lister/GdsLister.h"

namespace {

class TCollect : public TTextSink {
 public:
  TDosResult Write(std::string_view S) override {
    Text += S;
    return {};
  }
  std::string Text;
};

// Offers room, as the mapped listing file does.
class TCollectInPlace final : public TCollect {
 public:
  std::span<char> Room(std::size_t Min) override {
    if (Scratch.size() < Min) Scratch.resize(Min);
    Used = 0;
    return Scratch;
  }
  void Commit(std::size_t Len) override {
    Text.append(Scratch.data() + Used, Len);
    Used += Len;
  }

 private:
  std::vector<char> Scratch = std::vector<char>(4096);
  std::size_t Used = 0;
};

struct TStopped {
  int Status;
};
void ThrowStop(int Status) { throw TStopped{Status}; }

struct TResult {
  std::string Listing, Console;
  int Stop = -1;
};

// One lister per way, kept across inputs as the program keeps its one lister.
struct TWay {
  TCollect Console;
  TGdsLister Lister{Console, ThrowStop};
};

TResult List(TWay& Way, const std::uint8_t* Data, std::size_t Size, TCollect& Listing) {
  TMemorySource In({Data, Size});
  TResult R;
  Way.Console.Text.clear();
  Way.Lister.Init(In, &Listing);
  try {
    Way.Lister.Run();
    Way.Lister.CheckListing();
  } catch (const TStopped& S) {
    R.Stop = S.Status;
  }
  Way.Lister.Done();
  R.Listing = std::move(Listing.Text);
  R.Console = std::move(Way.Console.Text);
  return R;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* Data, std::size_t Size) {
  static TWay WayA, WayB;
  TCollectInPlace InPlace;
  TCollect ByLine;
  const TResult A = List(WayA, Data, Size, InPlace);
  const TResult B = List(WayB, Data, Size, ByLine);
  if (A.Listing != B.Listing || A.Console != B.Console || A.Stop != B.Stop) std::abort();
  // A stop is the NIL report; a pass that ends by itself prints nothing.
  if (A.Stop != -1 && A.Stop != ExitStatus::NilRecord) std::abort();
  if (A.Stop == -1 && !A.Console.empty()) std::abort();
  return 0;
}
