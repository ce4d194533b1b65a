#include "platform/Files.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <optional>
#include <string>

#include "platform/Native.h"
#include "platform/OutputFile.h"
#include "platform/Process.h"
#include "platform/Signals.h"

namespace {

TDosResult Dos(std::uint16_t Code) { return TDosResult{Code}; }

bool IsDirectory(const std::string& Path) {
  struct stat St;
  return ::stat(Path.c_str(), &St) == 0 && S_ISDIR(St.st_mode);
}

// Writes Text to Fd. Returns the bytes written; Err is 0 when all were, else
// the errno of the write that failed. A stop signal ends the attempt.
std::size_t WriteAll(int Fd, std::string_view Text, int& Err) {
  std::size_t Done = 0;
  Err = 0;
  while (Done < Text.size()) {
    const ssize_t N = ::write(Fd, Text.data() + Done, Text.size() - Done);
    if (N > 0) {
      Done += static_cast<std::size_t>(N);
      // A write that a stop signal cut short is not taken up again: the
      // destination (a FIFO whose reader stalls) may keep it waiting.
      if (Done < Text.size() && PendingStop()) {
        Err = EINTR;
        break;
      }
      continue;
    }
    if (N < 0 && errno == EINTR && !PendingStop()) continue;
    Err = N < 0 ? errno : ENOSPC;
    break;
  }
  return Done;
}

// What ends the line that Rest continues: up to its first line end, or
// nothing when Rest begins a line.
std::string_view LineAt(std::string_view Rest, bool MidLine) {
  if (!MidLine) return {};
  const std::size_t End = Rest.find('\n');
  return End == std::string_view::npos ? Rest : Rest.substr(0, End + 1);
}

// Writeback is started in steps of this size, and a step two back is dropped
// from the cache: by then the disk has it.
constexpr std::int64_t CacheStep = 16 << 20;

// Listings up to a tenth of memory (where the kernel's own background
// writeback starts by default) stay in the page cache like any writer's
// output. Larger ones would push the machine's cache out and run into
// dirty-page throttling: handing them to the disk as they grow was 1.6x
// faster on a 5.6 GB listing than leaving them to the kernel.
std::int64_t DefaultCacheLimit() {
  const long Pages = ::sysconf(_SC_PHYS_PAGES), PageSize = ::sysconf(_SC_PAGESIZE);
  if (Pages <= 0 || PageSize <= 0) return std::int64_t{1} << 30;
  return static_cast<std::int64_t>(Pages) * PageSize / 10;
}

}  // namespace

TDosResult WriteConsoleText(int Stream, std::string_view Text) {
  int Err;
  (void)WriteAll(Stream, Text, Err);
  if (Err) return Dos(Err == EPIPE ? DosCode::PipeClosed : DosCode::WriteError);
  return {};
}

bool IsRegularFile(const char* Path) {
  struct stat St;
  return ::stat(Path, &St) == 0 && S_ISREG(St.st_mode);
}

bool FileIdentity(const char* Path, TFileId& Id) {
  struct stat St;
  if (::stat(Path, &St) != 0) return false;
  Id = {static_cast<std::uint64_t>(St.st_dev), static_cast<std::uint64_t>(St.st_ino)};
  return true;
}

bool StreamFileIdentity(int Stream, TFileId& Id) {
  struct stat St;
  if (::fstat(Stream, &St) != 0 || !S_ISREG(St.st_mode)) return false;
  Id = {static_cast<std::uint64_t>(St.st_dev), static_cast<std::uint64_t>(St.st_ino)};
  return true;
}

namespace {
// The DOS code for the errno of a failed open or create of Path.
TDosResult DosFromErrno(int Err, const char* Path) {
  switch (Err) {
    case ENOENT: {
      // A missing directory on the way is "path not found", a missing last name "file not found".
      const std::string P = Path;
      const auto Slash = P.find_last_of('/');
      const std::string Dir = Slash == std::string::npos ? "." : P.substr(0, Slash + 1);
      return Dos(IsDirectory(Dir) ? DosCode::FileNotFound : DosCode::PathNotFound);
    }
    case ENOTDIR:
    case ENAMETOOLONG:
    case ELOOP:
      return Dos(DosCode::PathNotFound);
    case EMFILE:
    case ENFILE:
      return Dos(DosCode::TooManyFiles);
    case EACCES:
    case EPERM:
    case EISDIR:
      return Dos(DosCode::AccessDenied);
    case EROFS:
      return Dos(DosCode::WriteProtected);
    case ETXTBSY:
    case EBUSY:
      return Dos(DosCode::SharingViolation);
    case EINVAL:
      return Dos(DosCode::InvalidParameter);
    case ENOSPC:
    case EDQUOT:
    case EFBIG:
      return Dos(DosCode::WriteError);
    default:
      return Dos(DosCode::GeneralFailure);
  }
}
}  // namespace

TDosResult TFileSource::Open(const char* Path) {
  Close();
  const int F = ::open(Path, O_RDONLY | O_CLOEXEC | O_NOCTTY);
  if (F < 0) return DosFromErrno(errno, Path);
  struct stat St;
  if (::fstat(F, &St) != 0) {
    const int Err = errno;
    ::close(F);
    return DosFromErrno(Err, Path);
  }
  if (S_ISDIR(St.st_mode)) {
    ::close(F);
    return Dos(DosCode::AccessDenied);
  }
  if (!S_ISREG(St.st_mode) && ::pipe2(Wake, O_CLOEXEC | O_NONBLOCK) != 0) {
    const int Err = errno;
    ::close(F);
    return DosFromErrno(Err, Path);
  }
  Fd = F;
  DeliveredBytes.store(0);
  Cancelled.store(false);
  KnownSize = S_ISREG(St.st_mode) ? static_cast<std::int64_t>(St.st_size) : -1;
  Dev = St.st_dev;
  Ino = St.st_ino;
  return {};
}

TDosResult TFileSource::OpenStandardInput() {
  Close();
  if (StandardHandleClosed(STDIN_FILENO)) return Dos(DosCode::InvalidHandle);
  const int F = ::fcntl(STDIN_FILENO, F_DUPFD_CLOEXEC, 3);
  if (F < 0) return DosFromErrno(errno, "-");
  struct stat St;
  if (::fstat(F, &St) != 0 || S_ISDIR(St.st_mode)) {
    ::close(F);
    return Dos(DosCode::AccessDenied);
  }
  // A file given at its start has a size; anything else is read as a pipe.
  const bool Sized = S_ISREG(St.st_mode) && ::lseek(F, 0, SEEK_CUR) == 0;
  if (!Sized && ::pipe2(Wake, O_CLOEXEC | O_NONBLOCK) != 0) {
    const int Err = errno;
    ::close(F);
    return DosFromErrno(Err, "-");
  }
  Fd = F;
  DeliveredBytes.store(0);
  Cancelled.store(false);
  KnownSize = Sized ? static_cast<std::int64_t>(St.st_size) : -1;
  Dev = St.st_dev;
  Ino = St.st_ino;
  return {};
}

bool TFileSource::StartsAsGzip() const {
  std::uint8_t Head[4];
  return Fd >= 0 && KnownSize >= 4 && ::pread(Fd, Head, sizeof Head, 0) == sizeof Head &&
         Head[0] == 0x1F && Head[1] == 0x8B && Head[2] == 8 && (Head[3] & 0xE0) == 0;
}

void TFileSource::Close() {
  if (Fd >= 0) ::close(Fd);
  Fd = -1;
  for (int& W : Wake) {
    if (W >= 0) ::close(W);
    W = -1;
  }
}

void TFileSource::Cancel() {
  Cancelled.store(true);
  if (Wake[1] >= 0) (void)!::write(Wake[1], "x", 1);
}

bool TFileSource::IsSameFile(const char* Path) const {
  struct stat St;
  return Fd >= 0 && ::stat(Path, &St) == 0 && St.st_dev == Dev && St.st_ino == Ino;
}

TReadResult TFileSource::Read(std::span<std::uint8_t> Into) {
  TReadResult R;
  if (Fd < 0 || Cancelled.load()) {
    R.Result = Dos(DosCode::ReadFault);
    return R;
  }
  if (Wake[0] >= 0) {
    pollfd P[2] = {{Fd, POLLIN, 0}, {Wake[0], POLLIN, 0}};
    while (::poll(P, 2, -1) < 0 && errno == EINTR) {
    }
    if (P[1].revents) {
      R.Result = Dos(DosCode::ReadFault);
      return R;
    }
  }
  // One read: a pipe delivers what it has, and the caller asks again.
  ssize_t N;
  do {
    N = ::read(Fd, Into.data(), Into.size());
  } while (N < 0 && errno == EINTR);
  return Took(N);
}

TReadResult TFileSource::Took(long N) {
  TReadResult R;
  if (N < 0) {
    R.Result = Dos(DosCode::ReadFault);
  } else {
    R.Count = static_cast<std::size_t>(N);
    DeliveredBytes.fetch_add(N, std::memory_order_relaxed);
  }
  return R;
}

TDosResult TFileSource::Seek(std::int64_t Offset) {
  if (Fd < 0 || KnownSize < 0 || ::lseek(Fd, Offset, SEEK_SET) != Offset) return Dos(DosCode::ReadFault);
  return {};
}

TReadResult TFileSource::ReadAt(std::int64_t Offset, std::span<std::uint8_t> Into) {
  ssize_t N = -1;
  if (Fd >= 0 && KnownSize >= 0 && !Cancelled.load()) {
    do {
      N = ::pread(Fd, Into.data(), Into.size(), Offset);
    } while (N < 0 && errno == EINTR);
  }
  return Took(N);
}

TDosResult TFileSink::Create(const char* Path) {
  (void)Close();
  // Write-only: a FIFO waits for its reader like any writer's, and a
  // listing that may be written but not read is listed into.
  const int F = ::open(Path, O_WRONLY | O_CREAT | O_CLOEXEC | O_NOCTTY, 0666);
  if (F < 0) return DosFromErrno(errno, Path);
  struct stat St;
  if (::fstat(F, &St) != 0) {
    const int Err = errno;
    ::close(F);
    return DosFromErrno(Err, Path);
  }
  Regular = S_ISREG(St.st_mode);
  // One run per listing, a FIFO's too: two writers would interleave their lines.
  if (Regular || S_ISFIFO(St.st_mode)) {
    if (::flock(F, LOCK_EX | LOCK_NB) != 0) {
      const int Err = errno;
      ::close(F);
      return Err == EWOULDBLOCK ? Dos(DosCode::LockViolation) : DosFromErrno(Err, Path);
    }
  }
  // Emptied only once this run holds it alone, by the size it has now: another
  // run may have written it between the open and the lock. Only a file with
  // text in it: ext4 flushes a file truncated to nothing when it is closed
  // (0.36 s at close for a 1.4 GB listing).
  if (Regular && (::fstat(F, &St) != 0 || (St.st_size > 0 && ::ftruncate(F, 0) != 0))) {
    const int Err = errno;
    ::close(F);
    return DosFromErrno(Err, Path);
  }
  Append = false;
  Start = 0;
  Opened(F, St);
  return {};
}

TDosResult TFileSink::CreateOnStandardOutput() {
  (void)Close();
  if (StandardHandleClosed(STDOUT_FILENO)) return Dos(DosCode::InvalidHandle);
  const int F = ::fcntl(STDOUT_FILENO, F_DUPFD_CLOEXEC, 3);
  if (F < 0) return DosFromErrno(errno, "-");
  struct stat St;
  if (::fstat(F, &St) != 0) St = {};
  // A file is one run's listing, however it was opened.
  const bool File = S_ISREG(St.st_mode);
  if (File && ::flock(F, LOCK_EX | LOCK_NB) != 0) {
    const int Err = errno;
    ::close(F);
    return Err == EWOULDBLOCK ? Dos(DosCode::LockViolation) : DosFromErrno(Err, "-");
  }
  StdoutLocked = File;
  // A file can be cut back to a whole line where the listing is its end: one
  // the shell opened at its start or at its end (after an earlier command's
  // text), or to append. Not into the text before the listing.
  const int Flags = ::fcntl(F, F_GETFL);
  const off_t At = ::lseek(F, 0, SEEK_CUR);
  Append = Flags >= 0 && (Flags & O_APPEND);
  Regular = File && At >= 0 && (Append || At == 0 || At == St.st_size);
  Start = Regular ? (Append ? St.st_size : At) : 0;
  Opened(F, St);
  return {};
}

void TFileSink::Opened(int F, const struct stat& St) {
  Fd = Out = F;
  Waits = Socket = MidLine = false;
  Written = HandedOver = 0;
  HandOverEarly = false;
  if (CacheLimit == 0) CacheLimit = DefaultCacheLimit();
  // Another appender may have added to the file since: the cut at a second
  // signal is for files this run alone writes.
  if (Regular && !Append) SetCutTarget(F, Start);
  if (Regular) return;
  if (S_ISSOCK(St.st_mode)) {
    Waits = Socket = true;
  } else if (S_ISFIFO(St.st_mode)) {
    // A pipe's own opening: its flags are not those of the shell's, which
    // others share. Without one (no /proc), and on a terminal or device, the
    // writes block, and a stop signal that comes just before one is seen
    // only once it returns.
    const std::string Self = "/proc/self/fd/" + std::to_string(F);
    const int N = ::open(Self.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (N >= 0) {
      Out = N;
      Waits = true;
    }
  }
}

void TFileSink::CutToLastLine(std::string_view Block, std::size_t Done) {
  const std::size_t Keep = Block.substr(0, Done).rfind('\n') + 1;  // 0 when no line end
  const std::int64_t End = Start + Written + static_cast<std::int64_t>(Done);
  Written += static_cast<std::int64_t>(Keep);
  if (Keep == Done) return;
  // Appended text is cut only while this run's bytes are the file's end; the
  // write has failed already, and a failed cut is not a second report.
  struct stat St;
  if ((!Append || (::fstat(Fd, &St) == 0 && St.st_size == End)) && ::ftruncate(Fd, Start + Written) != 0) {
  }
}

void TFileSink::ReleaseCache() {
  while (Written - HandedOver >= CacheStep) {
    (void)::sync_file_range(Fd, Start + HandedOver, CacheStep, SYNC_FILE_RANGE_WRITE);
    const std::int64_t Old = HandedOver - 2 * CacheStep;
    if (Old >= 0) (void)::posix_fadvise(Fd, Start + Old, CacheStep, POSIX_FADV_DONTNEED);
    HandedOver += CacheStep;
  }
}

TDosResult TFileSink::Write(std::string_view Text) {
  if (Fd < 0) return Dos(DosCode::WriteError);
  if (!Regular) return WriteStream(Text);
  int Err;
  const std::size_t Done = WriteAll(Fd, Text, Err);
  if (Err) {
    CutToLastLine(Text, Done);
    if (!Append) SetCutTarget(Fd, Start + Written);
    return Dos(DosCode::WriteError);
  }
  Written += static_cast<std::int64_t>(Done);
  if (!Append) SetCutTarget(Fd, Start + Written);
  if (HandOverEarly || Written > CacheLimit) ReleaseCache();
  else HandedOver = Written - Written % CacheStep;
  return {};
}

bool TFileSink::IsTerminal() const { return Fd >= 0 && ::isatty(Fd); }

long TFileSink::Put(std::string_view Text) {
  return Socket ? ::send(Out, Text.data(), Text.size(), MSG_DONTWAIT | MSG_NOSIGNAL)
                : ::write(Out, Text.data(), Text.size());
}

// Until Out takes bytes (1), the time is up (0) or a signal came (-1); no
// limit when TimeoutMs is negative. Mask: the signals let in meanwhile.
int TFileSink::WaitForRoom(int TimeoutMs, const void* Mask) {
  pollfd P{Out, POLLOUT, 0};
  timespec T{TimeoutMs / 1000, TimeoutMs % 1000 * 1'000'000L};
  const int R = ::ppoll(&P, 1, TimeoutMs < 0 ? nullptr : &T, static_cast<const sigset_t*>(Mask));
  return R > 0 ? 1 : R == 0 ? 0 : -1;
}

// The stop signals reach this thread only while it waits for room: what
// it has written is then known to the byte, and a second signal can end the
// line it stands in.
TDosResult TFileSink::WriteStream(std::string_view Text) {
  std::optional<TStopSignalsBlocked> Blocked;
  if (Waits) Blocked.emplace();
  const void* Mask = Blocked ? Blocked->Before() : nullptr;
  std::size_t Done = 0;
  int Err = 0;
  while (Done < Text.size() && !PendingStop()) {
    const long N = Put(Text.substr(Done));
    if (N > 0) {
      Done += static_cast<std::size_t>(N);
    } else if (N < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      // A descriptor the shell made non-blocking waits here too.
      if (Waits) SetLineRest(Out, LineAt(Text.substr(Done), Done > 0 ? Text[Done - 1] != '\n' : MidLine));
      (void)WaitForRoom(-1, Mask);
    } else if (N < 0 && errno == EINTR) {
      // a stop signal's is seen above; another's is not an end
    } else {
      Err = N < 0 ? errno : ENOSPC;
      break;
    }
  }
  Written += static_cast<std::int64_t>(Done);
  if (Done > 0) MidLine = Text[Done - 1] != '\n';
  if (Done == Text.size() || Err) {
    SetLineRest(-1, {});
    if (!Err) return {};
    return Dos(Err == EPIPE ? DosCode::PipeClosed : DosCode::WriteError);
  }
  FinishLine(Text.substr(Done), Mask);
  return Dos(DosCode::WriteError);
}

void TFileSink::FinishLine(std::string_view Rest, const void* Mask) {
  const std::string_view Line = LineAt(Rest, MidLine);
  std::string_view Left = Line;
  for (const auto Until = std::chrono::steady_clock::now() + std::chrono::milliseconds(StallMilliseconds);
       !Left.empty();) {
    if (Waits) SetLineRest(Out, Left);
    const auto Ms =
        std::chrono::duration_cast<std::chrono::milliseconds>(Until - std::chrono::steady_clock::now()).count();
    if (Ms <= 0 || WaitForRoom(static_cast<int>(Ms), Mask) == 0) break;  // the reader has stalled
    const long N = Put(Left);
    if (N > 0) {
      Left.remove_prefix(static_cast<std::size_t>(N));
      Written += N;
    } else if (N < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) {
      break;
    }
  }
  if (Left.size() < Line.size()) MidLine = !Left.empty() || !Line.ends_with('\n');
  SetLineRest(-1, {});
}

TDosResult TFileSink::Close() {
  if (Fd < 0) return {};
  if (Regular && !Append) SetCutTarget(-1, 0);
  // The shell's handle shares the lock and outlives this one.
  if (StdoutLocked) (void)::flock(Fd, LOCK_UN);
  StdoutLocked = false;
  SetLineRest(-1, {});
  if (Out != Fd) ::close(Out);
  Out = -1;
  const int R = ::close(Fd);
  Fd = -1;
  return R == 0 || errno == EINTR ? TDosResult{} : Dos(DosCode::WriteError);
}

bool TConsole::IsTerminal() const {
  const char* Term = std::getenv("TERM");
  return ::isatty(Stream) && !(Term && std::strcmp(Term, "dumb") == 0);
}

int TConsole::Columns() const {
  winsize W{};
  return ::ioctl(Stream, TIOCGWINSZ, &W) == 0 && W.ws_col > 0 ? W.ws_col : 80;
}

bool TConsole::IsFile(const char* Path) const {
  // Only a regular file: a device such as /dev/null takes both at once.
  TFileId A, B;
  return StreamFileIdentity(Stream, A) && FileIdentity(Path, B) && A == B;
}

bool TConsole::IsNamedBy(const char* Path) const {
  struct stat A, B;
  if (::fstat(Stream, &A) != 0 || ::stat(Path, &B) != 0 || A.st_dev != B.st_dev || A.st_ino != B.st_ino) return false;
  return S_ISREG(A.st_mode) || S_ISFIFO(A.st_mode) || S_ISSOCK(A.st_mode) || ::isatty(Stream);
}

bool PathExists(const char* Path) {
  struct stat St;
  return ::lstat(Path, &St) == 0;
}

namespace {
// The name the symbolic links from Path lead to (Path when it is none).
// Stdout is set when one of them is a name of standard output: once it was
// closed at the start, only such a name tells it from the null device.
std::string LinkEnd(const std::string& Path, bool& Stdout) {
  std::string At = Path;
  Stdout = false;
  char To[4096];
  for (int Hops = 0; Hops < 40; ++Hops) {
    Stdout |= At == "/dev/stdout" || At == "/dev/fd/1" || At == "/proc/self/fd/1";
    const ssize_t N = ::readlink(At.c_str(), To, sizeof To);
    if (N <= 0 || N == sizeof To) break;
    const std::string Next(To, static_cast<std::size_t>(N));
    const std::size_t Slash = At.rfind('/');
    At = Next[0] == '/' || Slash == std::string::npos ? Next : At.substr(0, Slash + 1) + Next;
  }
  return At;
}
}  // namespace

bool IsStandardOutputName(const char* Path) {
  bool Named;
  (void)LinkEnd(Path, Named);
  return Named;
}

bool NamesStandardOutput(const char* Path) {
  if (StandardHandleClosed(STDOUT_FILENO)) return IsStandardOutputName(Path);
  struct stat A, B;
  return ::fstat(STDOUT_FILENO, &A) == 0 && ::stat(Path, &B) == 0 && A.st_dev == B.st_dev && A.st_ino == B.st_ino;
}

TDosResult TOutputFile::Create(const std::string& Path) {
  Abandon();
  Name = Path;
  if (Path == "-" || NamesStandardOutput(Path.c_str())) {
    // One closed when the run began is the null device now: the bytes would go nowhere.
    if (StandardHandleClosed(STDOUT_FILENO)) return Dos(DosCode::InvalidHandle);
    Fd = STDOUT_FILENO;
    Owned = false;
    return {};
  }
  struct stat St;
  if (::stat(Path.c_str(), &St) == 0 && !S_ISREG(St.st_mode)) {
    if (S_ISDIR(St.st_mode)) return Dos(DosCode::AccessDenied);
    // A device or FIFO is written into as it stands: renaming a file over it
    // would put an end to it.
    const int F = ::open(Path.c_str(), O_WRONLY | O_CLOEXEC | O_NOCTTY);
    if (F < 0) return DosFromErrno(errno, Path.c_str());
    Fd = F;
    Owned = Direct = true;
    return {};
  }
  // A link to a file: the file is replaced, and the link stays.
  bool Stdout;
  Name = LinkEnd(Path, Stdout);
  // A file without a name in the output's folder, where the file system and
  // /proc allow it: a run killed outright leaves nothing behind.
  const std::size_t Slash = Name.rfind('/');
  const std::string Dir = Slash == std::string::npos ? "." : Slash == 0 ? "/" : Name.substr(0, Slash);
  if (const int F = ::open(Dir.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666); F >= 0) {
    if (::access(("/proc/self/fd/" + std::to_string(F)).c_str(), F_OK) == 0) {
      Fd = F;
      Owned = Unnamed = true;
      return {};
    }
    ::close(F);
  }
  return NameTemp([](const char* Name) { return ::open(Name, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY, 0666); });
}

// Gives Temp a name of its own beside the output (the rename then stays on
// one file system), made by Make: a descriptor, or -1 with errno.
template <class TMake>
TDosResult TOutputFile::NameTemp(TMake&& Make) {
  const std::string Base = Name + ".part" + std::to_string(::getpid());
  for (int I = 0;; ++I) {
    Temp = I ? Base + "-" + std::to_string(I) : Base;
    const int F = Make(Temp.c_str());
    if (F >= 0) {
      if (!Unnamed) Fd = F, Owned = true;
      return {};
    }
    if (errno != EEXIST || I == 100) {
      const TDosResult R = DosFromErrno(errno, Temp.c_str());
      Temp.clear();
      return R;
    }
  }
}

TDosResult TOutputFile::Write(std::span<const std::uint8_t> Bytes) {
  if (Fd < 0) return Dos(DosCode::WriteError);
  int Err;
  (void)WriteAll(Fd, {reinterpret_cast<const char*>(Bytes.data()), Bytes.size()}, Err);
  if (Err) return Dos(Err == EPIPE ? DosCode::PipeClosed : DosCode::WriteError);
  return {};
}

TDosResult TOutputFile::Commit(bool Replace) {
  if (!Owned) {
    Fd = -1;
    return {};
  }
  if (Direct) {
    const int R = ::close(Fd);
    Fd = -1;
    Owned = Direct = false;
    return R == 0 || errno == EINTR ? TDosResult{} : Dos(DosCode::WriteError);
  }
  if (Unnamed) {  // named now, then renamed as any other
    const std::string Self = "/proc/self/fd/" + std::to_string(Fd);
    const TDosResult Named = NameTemp([&](const char* To) {
      return ::linkat(AT_FDCWD, Self.c_str(), AT_FDCWD, To, AT_SYMLINK_FOLLOW) == 0 ? 0 : -1;
    });
    Unnamed = false;
    if (!Named.Ok()) {
      Abandon();
      return Named;
    }
  }
  const int R = ::close(Fd);
  Fd = -1;
  Owned = false;
  if (R != 0 && errno != EINTR) {
    Abandon();
    return Dos(DosCode::WriteError);
  }
  int Moved = Replace ? ::rename(Temp.c_str(), Name.c_str())
                      : ::renameat2(AT_FDCWD, Temp.c_str(), AT_FDCWD, Name.c_str(), RENAME_NOREPLACE);
  bool Linked = false;
  if (Moved != 0 && !Replace && (errno == EINVAL || errno == ENOSYS)) {
    // A file system without that rename: a link cannot take a name that
    // exists either, and one without links gets a check before the rename.
    Moved = ::link(Temp.c_str(), Name.c_str());
    Linked = Moved == 0;
    if (Moved != 0 && errno != EEXIST)
      Moved = PathExists(Name.c_str()) ? (errno = EEXIST, -1) : ::rename(Temp.c_str(), Name.c_str());
  }
  const int Err = errno;
  if (Moved != 0) {
    Abandon();
    return Err == EEXIST ? Dos(DosCode::FileExists) : DosFromErrno(Err, Name.c_str());
  }
  if (Linked) (void)::unlink(Temp.c_str());
  Temp.clear();
  return {};
}

void TOutputFile::Abandon() {
  if (Owned && Fd >= 0) ::close(Fd);
  Fd = -1;
  Owned = Unnamed = Direct = false;
  if (!Temp.empty()) (void)::unlink(Temp.c_str());
  Temp.clear();
}
