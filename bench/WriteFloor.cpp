// The single-writer floor of a listing run: writes Bytes bytes of real
// listing text to Out in calls of CallSize bytes, from a rotating set of 16
// buffers filled from Sample, as one writer that formats nothing would. It
// writes through the listing's own file code, so that a listing that outgrows
// the page cache is handed to the disk as the engine's is.
// With --fresh another thread copies the text into each buffer just before
// it is written, as the engine's workers format a chunk on another processor.
//   write_floor [--fresh] SAMPLE OUT BYTES CALL_SIZE
#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "platform/Files.h"

int main(int Argc, char** Argv) {
  const bool Fresh = Argc > 1 && std::string_view(Argv[1]) == "--fresh";
  if (Fresh) {
    --Argc;
    ++Argv;
  }
  if (Argc < 5) {
    std::fprintf(stderr, "usage: write_floor [--fresh] SAMPLE OUT BYTES CALL_SIZE\n");
    return 2;
  }
  const long long Bytes = std::atoll(Argv[3]);
  const std::size_t Call = static_cast<std::size_t>(std::atoll(Argv[4]));
  if (Bytes <= 0 || Call == 0) return 2;
  constexpr std::size_t Count = 16;  // as many as the engine's ring of chunks
  std::string Text(Call * Count, '\n');
  const int In = ::open(Argv[1], O_RDONLY);
  if (In < 0) return 1;
  for (std::size_t Got = 0; Got < Text.size();) {
    const ssize_t N = ::read(In, Text.data() + Got, Text.size() - Got);
    if (N <= 0) {
      if (Got == 0 || ::lseek(In, 0, SEEK_SET) != 0) break;  // a short sample: round again
      continue;
    }
    Got += static_cast<std::size_t>(N);
  }
  ::close(In);
  std::vector<std::string> Buffers(Count);
  for (std::size_t I = 0; I < Count; ++I) Buffers[I] = Text.substr(I * Call, Call);

  const long long Calls = (Bytes + static_cast<long long>(Call) - 1) / static_cast<long long>(Call);
  std::atomic<long long> Filled{Fresh ? 0 : Calls}, Written{0};
  std::thread Producer;
  if (Fresh)
    Producer = std::thread([&] {
      for (long long I = 0; I < Calls; ++I) {
        while (I - Written.load() >= static_cast<long long>(Count)) std::this_thread::yield();
        std::memcpy(Buffers[I % Count].data(), Text.data() + (I % Count) * Call, Call);
        Filled.store(I + 1);
      }
    });
  TFileSink Out;
  if (!Out.Create(Argv[2]).Ok()) return 1;
  Out.ExpectLength(Bytes);
  long long Done = 0;
  for (long long I = 0; I < Calls; ++I) {
    while (Filled.load() <= I) std::this_thread::yield();
    const std::string& B = Buffers[I % Count];
    const std::size_t N = static_cast<std::size_t>(std::min<long long>(static_cast<long long>(Call), Bytes - Done));
    if (!Out.Write({B.data(), N}).Ok()) return 1;
    Done += static_cast<long long>(N);
    Written.store(I + 1);
  }
  if (Producer.joinable()) Producer.join();
  return Out.Close().Ok() ? 0 : 1;
}
