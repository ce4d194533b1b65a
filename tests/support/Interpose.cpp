// Preloaded into a run of the program to make a moment happen on time, as
// the environment asks:
//   VXLIST_TEST_BEFORE_LOCK=N  another run writes N bytes into the listing
//                              between its open and its lock;
//   VXLIST_TEST_SIGNAL_IN_WRITE=SIG  SIG arrives while the listing's first
//                              block is written.
#include <dlfcn.h>
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>

namespace {
// True when Fd is a file whose name ends in ".VXL".
bool IsListing(int Fd) {
  char Path[4096];
  const std::string Link = "/proc/self/fd/" + std::to_string(Fd);
  const ssize_t N = ::readlink(Link.c_str(), Path, sizeof Path - 1);
  return N > 4 && std::memcmp(Path + N - 4, ".VXL", 4) == 0;
}
}  // namespace

extern "C" int flock(int Fd, int Op) {
  static auto Real = reinterpret_cast<int (*)(int, int)>(::dlsym(RTLD_NEXT, "flock"));
  if (const char* N = std::getenv("VXLIST_TEST_BEFORE_LOCK"); N && IsListing(Fd)) {
    const std::string Text(static_cast<std::size_t>(std::atol(N)), 'x');
    (void)!::pwrite(Fd, Text.data(), Text.size(), 0);
  }
  return Real(Fd, Op);
}

extern "C" ssize_t write(int Fd, const void* Data, size_t Count) {
  static auto Real = reinterpret_cast<ssize_t (*)(int, const void*, size_t)>(::dlsym(RTLD_NEXT, "write"));
  static bool Sent = false;
  if (const char* S = std::getenv("VXLIST_TEST_SIGNAL_IN_WRITE"); S && !Sent && Count > 1 && IsListing(Fd)) {
    Sent = true;
    ::raise(std::atoi(S));
  }
  return Real(Fd, Data, Count);
}
