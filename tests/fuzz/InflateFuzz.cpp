// libFuzzer target for the decompressor alone, fast enough for millions of
// inputs a run: each input is listed as a compressed stream (behind a gzip
// member header unless it starts with one) on one thread into a sink that
// keeps nothing. A compressed stream ends in its listing or a report, never
// in a crash or a read outside the spans handed to the inflater.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "lister/GdsLister.h"

namespace {

class TNullSink final : public TTextSink {
 public:
  TDosResult Write(std::string_view) override { return {}; }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* Data, std::size_t Size) {
  static TNullSink Console, Listing;
  static TGdsLister Lister(Console);
  Lister.Threads = 1;
  static std::vector<std::uint8_t> Stream;
  static const std::uint8_t Header[] = {0x1F, 0x8B, 0x08, 0x00, 0, 0, 0, 0, 0x00, 0x03};
  Stream.clear();
  if (!IsGzipHeader({Data, Size})) Stream.insert(Stream.end(), Header, Header + sizeof Header);
  Stream.insert(Stream.end(), Data, Data + Size);
  TMemorySource In(Stream);
  Lister.Init(In, &Listing);
  const int Status = Lister.Run();
  Lister.Done();
  // Bytes in memory are never a failed read, and the sink takes every line.
  if (Status == ExitStatus::InputError || Status == ExitStatus::WriteFailure) std::abort();
  return 0;
}
