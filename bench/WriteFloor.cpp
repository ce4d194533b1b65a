// The single-writer floor of a listing run: writes Bytes bytes of real
// listing text to Out in calls of CallSize bytes, from a rotating set of
// buffers filled from Sample, as one writer that formats nothing would.
//   write_floor SAMPLE OUT BYTES CALL_SIZE
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

int main(int Argc, char** Argv) {
  if (Argc < 5) {
    std::fprintf(stderr, "usage: write_floor SAMPLE OUT BYTES CALL_SIZE\n");
    return 2;
  }
  const long long Bytes = std::atoll(Argv[3]);
  const std::size_t Call = static_cast<std::size_t>(std::atoll(Argv[4]));
  if (Bytes <= 0 || Call == 0) return 2;
  // 16 buffers, as many as the engine's ring of chunks, of text from the sample.
  std::vector<std::string> Buffers(16, std::string(Call, '\n'));
  const int In = ::open(Argv[1], O_RDONLY);
  if (In < 0) return 1;
  for (std::string& B : Buffers) {
    std::size_t Got = 0;
    while (Got < Call) {
      const ssize_t N = ::read(In, B.data() + Got, Call - Got);
      if (N <= 0) {
        if (::lseek(In, 0, SEEK_SET) != 0 || Got == 0) break;  // a short sample: round again
        continue;
      }
      Got += static_cast<std::size_t>(N);
    }
  }
  ::close(In);
  const int Out = ::open(Argv[2], O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (Out < 0) return 1;
  long long Done = 0;
  for (std::size_t I = 0; Done < Bytes; ++I) {
    const std::string& B = Buffers[I % Buffers.size()];
    const std::size_t N = static_cast<std::size_t>(std::min<long long>(static_cast<long long>(B.size()), Bytes - Done));
    for (std::size_t At = 0; At < N;) {
      const ssize_t W = ::write(Out, B.data() + At, N - At);
      if (W <= 0) return 1;
      At += static_cast<std::size_t>(W);
    }
    Done += static_cast<long long>(N);
  }
  return ::close(Out) == 0 ? 0 : 1;
}
