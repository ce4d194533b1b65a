// Preloaded into a run of the program to make a moment happen on time, as
// the environment asks:
//   VXLIST_TEST_BEFORE_LOCK=N  another run writes N bytes into the listing
//                              between its open and its lock;
//   VXLIST_TEST_SIGNAL_IN_WRITE=SIG  SIG arrives while the listing's first
//                              block is written;
//   VXLIST_TEST_SIGNAL_IN_WAIT=SIG  SIG arrives while the writer waits for a
//                              chunk, after its first block and once the
//                              input has been read to its end;
//   VXLIST_TEST_SIGNAL_IN_NAMING=SIG  SIG arrives as a built file is
//                              given its name: after its link, else before
//                              its rename;
//   VXLIST_TEST_THREADS=FILE   the number of threads the run started is
//                              written to FILE when it ends;
//   VXLIST_TEST_READ_FAILS_AT=N  a read of a ".gds" input fails (EIO) where
//                              it would take byte N, as over a bad block;
//   VXLIST_TEST_READ_FAILS_AFTER=K  but the first K such reads do not, as a
//                              block that goes bad while it is read.
#include <dlfcn.h>
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {
std::string NameOf(int Fd) {
  char Path[4096];
  const std::string Link = "/proc/self/fd/" + std::to_string(Fd);
  const ssize_t N = ::readlink(Link.c_str(), Path, sizeof Path - 1);
  return N > 0 ? std::string(Path, static_cast<std::size_t>(N)) : std::string();
}

bool EndsWith(const std::string& S, const char* End) { return S.ends_with(End); }

// A file whose name ends in ".VXL", or a pipe (a listing on standard output).
bool IsListing(int Fd) {
  const std::string N = NameOf(Fd);
  return EndsWith(N, ".VXL") || N.starts_with("pipe:");
}

std::atomic<bool> ListingWritten{false};
std::atomic<bool> InputEnded{false};
}  // namespace

extern "C" int flock(int Fd, int Op) {
  static auto Real = reinterpret_cast<int (*)(int, int)>(::dlsym(RTLD_NEXT, "flock"));
  if (const char* N = std::getenv("VXLIST_TEST_BEFORE_LOCK"); N && EndsWith(NameOf(Fd), ".VXL")) {
    const std::string Text(static_cast<std::size_t>(std::atol(N)), 'x');
    (void)!::pwrite(Fd, Text.data(), Text.size(), 0);
  }
  return Real(Fd, Op);
}

extern "C" ssize_t write(int Fd, const void* Data, size_t Count) {
  static auto Real = reinterpret_cast<ssize_t (*)(int, const void*, size_t)>(::dlsym(RTLD_NEXT, "write"));
  static bool Sent = false;
  // One-byte writes are the wake pipes'.
  const bool Listing = Count > 1 && IsListing(Fd);
  if (const char* S = std::getenv("VXLIST_TEST_SIGNAL_IN_WRITE"); S && !Sent && Listing) {
    Sent = true;
    ::raise(std::atoi(S));
  }
  const ssize_t N = Real(Fd, Data, Count);
  if (Listing && N > 0) ListingWritten.store(true);
  return N;
}

namespace {
// Whether a read of Count bytes at Offset of Fd (-1: where it stands) takes the bad byte.
bool TakesBadByte(int Fd, off_t Offset, size_t Count) {
  const char* At = std::getenv("VXLIST_TEST_READ_FAILS_AT");
  if (!At || !EndsWith(NameOf(Fd), ".gds")) return false;
  if (Offset < 0) Offset = ::lseek(Fd, 0, SEEK_CUR);
  const off_t Bad = std::atoll(At);
  if (Offset > Bad || Bad - Offset >= static_cast<off_t>(Count)) return false;
  static std::atomic<long> Taken{0};
  const char* After = std::getenv("VXLIST_TEST_READ_FAILS_AFTER");
  return Taken.fetch_add(1) >= (After ? std::atol(After) : 0);
}
}  // namespace

extern "C" ssize_t pread(int Fd, void* Into, size_t Count, off_t Offset) {
  static auto Real = reinterpret_cast<ssize_t (*)(int, void*, size_t, off_t)>(::dlsym(RTLD_NEXT, "pread"));
  if (TakesBadByte(Fd, Offset, Count)) {
    errno = EIO;
    return -1;
  }
  return Real(Fd, Into, Count, Offset);
}

extern "C" ssize_t read(int Fd, void* Into, size_t Count) {
  static auto Real = reinterpret_cast<ssize_t (*)(int, void*, size_t)>(::dlsym(RTLD_NEXT, "read"));
  if (TakesBadByte(Fd, -1, Count)) {
    errno = EIO;
    return -1;
  }
  const ssize_t N = Real(Fd, Into, Count);
  if (N == 0 && Count > 0 && EndsWith(NameOf(Fd), ".gds")) {
    InputEnded.store(true);
    InputEnded.notify_all();
  }
  return N;
}

// The writer waits for a chunk in a poll of one descriptor without a time limit.
extern "C" int poll(struct pollfd* Fds, nfds_t N, int Timeout) {
  static auto Real = reinterpret_cast<int (*)(struct pollfd*, nfds_t, int)>(::dlsym(RTLD_NEXT, "poll"));
  static std::atomic<bool> Sent{false};
  if (const char* S = std::getenv("VXLIST_TEST_SIGNAL_IN_WAIT");
      S && N == 1 && Timeout < 0 && ListingWritten.load() && !Sent.exchange(true)) {
    InputEnded.wait(false);
    ::raise(std::atoi(S));
  }
  return Real(Fds, N, Timeout);
}

namespace {
void SignalInNaming() {
  static std::atomic<bool> Sent{false};
  if (const char* S = std::getenv("VXLIST_TEST_SIGNAL_IN_NAMING"); S && !Sent.exchange(true)) ::raise(std::atoi(S));
}
}  // namespace

extern "C" int linkat(int FromDir, const char* From, int ToDir, const char* To, int Flags) {
  static auto Real = reinterpret_cast<int (*)(int, const char*, int, const char*, int)>(::dlsym(RTLD_NEXT, "linkat"));
  const int R = Real(FromDir, From, ToDir, To, Flags);
  SignalInNaming();  // between the link and the rename
  return R;
}

extern "C" int rename(const char* From, const char* To) {
  static auto Real = reinterpret_cast<int (*)(const char*, const char*)>(::dlsym(RTLD_NEXT, "rename"));
  SignalInNaming();
  return Real(From, To);
}

namespace {
std::atomic<int> ThreadsStarted{0};

[[gnu::destructor]] void SayThreads() {
  const char* Path = std::getenv("VXLIST_TEST_THREADS");
  if (!Path) return;
  const std::string N = std::to_string(ThreadsStarted.load());
  const int Fd = ::open(Path, O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (Fd >= 0) (void)!::pwrite(Fd, N.data(), N.size(), 0), ::close(Fd);
}
}  // namespace

extern "C" int pthread_create(pthread_t* Thread, const pthread_attr_t* Attr, void* (*Start)(void*), void* Arg) {
  using TCreate = int (*)(pthread_t*, const pthread_attr_t*, void* (*)(void*), void*);
  static auto Real = reinterpret_cast<TCreate>(::dlsym(RTLD_NEXT, "pthread_create"));
  const int Rc = Real(Thread, Attr, Start, Arg);
  if (Rc == 0) ThreadsStarted.fetch_add(1);
  return Rc;
}
