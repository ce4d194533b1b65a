// libFuzzer target for the decompressor alone, fast enough for millions of
// inputs a run: each input is read as a compressed stream (behind a gzip
// member header unless it starts with one) into a buffer that keeps nothing,
// and the records are taken to end at a byte the input's size picks, or at
// the stream's end. The stream ends in its bytes or a report, never in a
// crash or a read outside the spans handed to the inflater.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "reading/Compressed.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* Data, std::size_t Size) {
  static TGzipSource Gzip;
  static std::vector<std::uint8_t> Stream;
  static std::uint8_t Sink[64 << 10];
  static const std::uint8_t Header[] = {0x1F, 0x8B, 0x08, 0x00, 0, 0, 0, 0, 0x00, 0x03};
  Stream.clear();
  if (!IsGzipHeader({Data, Size})) Stream.insert(Stream.end(), Header, Header + sizeof Header);
  Stream.insert(Stream.end(), Data, Data + Size);
  TMemorySource Raw(Stream);
  // As the lister starts it: the first bytes looked at, then handed over.
  std::uint8_t Head[4];
  const std::size_t N = Raw.Read(Head).Count;
  Gzip.Start(Raw, {Head, N});
  const std::int64_t RecordsEnd = Size % 3 == 0 ? INT64_MAX : static_cast<std::int64_t>(Size * 61 % 5000);
  std::int64_t Got = 0;
  for (;;) {
    const TReadResult R = Gzip.Read({Sink, static_cast<std::size_t>(std::min<std::int64_t>(sizeof Sink, RecordsEnd - Got))});
    if (!R.Result.Ok()) std::abort();  // bytes in memory never fail a read
    if (R.Count == 0) break;
    Got += static_cast<std::int64_t>(R.Count);
    if (Got >= RecordsEnd) break;
  }
  const TEndCheck Check = Gzip.CheckEnd(Got);
  if (!Check.Read.Ok() || Gzip.Delivered() < Got) std::abort();
  Gzip.Stop();
  return 0;
}
