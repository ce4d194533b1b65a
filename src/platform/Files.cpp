/*
 * Reads input and writes listings through POSIX descriptors, turning failed system calls into DOS
 * result codes. A regular listing file is filled through a shared mapping that MapWindow slides
 * along it: Write copies text in, or the caller fills the span from Room and then calls Commit. If
 * a window cannot be had, UseWrites changes to plain writes for the rest of that file. Space is
 * reserved ahead, so a mapped file is longer than its text until Close, or CutOpenListing on a
 * signal, cuts it to length.
 */
#include "platform/Files.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <string>

namespace {

TDosResult Dos(std::uint16_t Code) { return TDosResult{Code}; }

bool IsDirectory(const std::string& Path) {
  struct stat St;
  return ::stat(Path.c_str(), &St) == 0 && S_ISDIR(St.st_mode);
}

// Writes all of Text to Fd; false on any failure or short write.
bool WriteAll(int Fd, std::string_view Text) {
  const char* P = Text.data();
  std::size_t Left = Text.size();
  while (Left > 0) {
    const ssize_t N = ::write(Fd, P, Left);
    if (N < 0 && errno == EINTR) continue;
    // A count of 0 is a failure too: Left would not shrink and the loop would not end.
    if (N <= 0) return false;
    P += N;
    Left -= static_cast<std::size_t>(N);
  }
  return true;
}

class TStdOut final : public TTextSink {
 public:
  TDosResult Write(std::string_view Text) override {
    return WriteAll(STDOUT_FILENO, Text) ? TDosResult{} : Dos(DosCode::WriteError);
  }
};

}  // namespace

TDosResult DosFromErrno(int Err, const char* Path) {
  switch (Err) {
    case ENOENT: {
      // A missing directory on the way is "path not found", a missing last name "file not found".
      const std::string P = Path;
      const auto Slash = P.find_last_of('/');
      // "a/b.txt" checks "a/" and a bare "b.txt" checks "."; keeping the slash makes "/x" check
      // "/" and not an empty name.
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

TReadResult TMemorySource::Read(std::span<std::uint8_t> Into) {
  const std::size_t N = std::min(Into.size(), Data.size() - Pos);
  if (N) std::memcpy(Into.data(), Data.data() + Pos, N);
  Pos += N;
  return {N, {}};
}

TDosResult TFileSource::Open(const char* Path) {
  Close();
  // Non-blocking only so that opening a FIFO without a writer cannot hang.
  const int F = ::open(Path, O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (F < 0) return DosFromErrno(errno, Path);
  struct stat St;
  if (::fstat(F, &St) != 0) {
    // Saved first, since close may overwrite errno.
    const int Err = errno;
    ::close(F);
    return DosFromErrno(Err, Path);
  }
  if (S_ISDIR(St.st_mode)) {
    ::close(F);
    return Dos(DosCode::AccessDenied);
  }
  const int Flags = ::fcntl(F, F_GETFL);
  if (Flags >= 0) (void)::fcntl(F, F_SETFL, Flags & ~O_NONBLOCK);
  Fd = F;
  // A pipe or device has no length to know beforehand, which -1 tells the caller.
  KnownSize = S_ISREG(St.st_mode) ? static_cast<std::int64_t>(St.st_size) : -1;
  Dev = St.st_dev;
  Ino = St.st_ino;
  return {};
}

void TFileSource::Close() {
  if (Fd >= 0) ::close(Fd);
  Fd = -1;
}

bool TFileSource::IsSameFile(const char* Path) const {
  struct stat St;
  // Hard links and symbolic links to the open file count as the same; with no file open the answer
  // is false.
  return Fd >= 0 && ::stat(Path, &St) == 0 && St.st_dev == Dev && St.st_ino == Ino;
}

TReadResult TFileSource::Read(std::span<std::uint8_t> Into) {
  TReadResult R;
  if (Fd < 0) {
    R.Result = Dos(DosCode::ReadError);
    return R;
  }
  // One read: a pipe delivers what it has, and the caller asks again.
  ssize_t N;
  do {
    N = ::read(Fd, Into.data(), Into.size());
  } while (N < 0 && errno == EINTR);
  if (N < 0)
    R.Result = Dos(DosCode::ReadError);
  else
    R.Count = static_cast<std::size_t>(N);
  return R;
}

TDosResult TFileSource::Rewind() {
  if (Fd < 0) return Dos(DosCode::ReadError);
  // A pipe cannot seek, so it gives ReadError here.
  return ::lseek(Fd, 0, SEEK_SET) == 0 ? TDosResult{} : Dos(DosCode::ReadError);
}

namespace {

constexpr std::int64_t WindowBytes = 16 << 20;
constexpr std::int64_t ReserveStep = 64 << 20;

// The listing being written, for CutOpenListing.
std::atomic<int> CutFd{-1};
std::atomic<std::int64_t> CutLength{0};

// Cuts the listing first, then restores the default action and raises Sig again, so the parent
// sees a death by that signal. Sig is blocked while its handler runs, so the raised one takes
// effect on return.
extern "C" void CutAndDie(int Sig) {
  CutOpenListing();
  ::signal(Sig, SIG_DFL);
  ::raise(Sig);
}

void InstallCutOnSignals() {
  static bool Done = false;
  if (Done) return;
  Done = true;
  for (int Sig : {SIGINT, SIGTERM, SIGHUP}) {
    struct sigaction Old;
    // A signal the parent had set to be ignored, as nohup does with SIGHUP, stays ignored.
    if (::sigaction(Sig, nullptr, &Old) == 0 && Old.sa_handler == SIG_IGN) continue;
    struct sigaction Act {};
    Act.sa_handler = CutAndDie;
    sigemptyset(&Act.sa_mask);
    ::sigaction(Sig, &Act, nullptr);
  }
}

}  // namespace

void CutOpenListing() {
  const int F = CutFd.load();
  if (F >= 0) (void)::ftruncate(F, CutLength.load());
}

TDosResult TFileSink::Create(const char* Path) {
  Close();
  // Read access is needed as well: a shared mapping with PROT_WRITE requires a descriptor open for
  // both.
  const int F = ::open(Path, O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOCTTY, 0666);
  if (F < 0) return DosFromErrno(errno, Path);
  Fd = F;
  Length = Reserved = WinStart = WinEnd = 0;
  struct stat St;
  Mapped = ::fstat(F, &St) == 0 && S_ISREG(St.st_mode);
  if (Mapped) {
    InstallCutOnSignals();
    // The length is reset before the descriptor is published, so a signal in between cannot cut
    // the new file to an old length.
    CutLength.store(0);
    CutFd.store(F);
  }
  return {};
}

void TFileSink::Unmap() {
  if (Window) ::munmap(Window, static_cast<std::size_t>(WinEnd - WinStart));
  Window = nullptr;
  // An empty window at Length makes the next text that is not empty fail the fit test and call
  // MapWindow.
  WinStart = WinEnd = Length;
}

// Maps the window holding Length, reserving disk space for it first.
bool TFileSink::MapWindow() {
  // Taken before Unmap resets both bounds. On the first call they are equal and the writeback is
  // skipped.
  const std::int64_t DoneStart = WinStart, DoneEnd = std::min(WinEnd, Length);
  Unmap();
  if (DoneEnd > DoneStart) {
    // Start writing the finished window back now, and drop one written long
    // enough ago from the cache: a listing larger than memory otherwise runs
    // into reclaim and dirty throttling in its page faults.
    (void)::sync_file_range(Fd, DoneStart, DoneEnd - DoneStart, SYNC_FILE_RANGE_WRITE);
    // With DoneStart at 48 MiB this drops 16 to 32 MiB. The window just before DoneStart stays, as
    // its writeback may still be running and dirty pages are not dropped.
    const std::int64_t Old = DoneStart - 2 * WindowBytes;
    if (Old >= 0) (void)::posix_fadvise(Fd, Old, WindowBytes, POSIX_FADV_DONTNEED);
  }
  // mmap wants a page-aligned offset. With 4096-byte pages, Length 16777000 gives Start 16773120,
  // and the text goes on 3880 bytes into the window.
  const std::int64_t Start = Length & ~static_cast<std::int64_t>(::sysconf(_SC_PAGESIZE) - 1);
  const std::int64_t End = Start + WindowBytes;
  // fallocate also lengthens the file, so stores into the window do not fall past its end, and a
  // full disk shows up as a failed call here rather than as SIGBUS during a copy. The first window
  // reserves 64 MiB, enough for several more.
  if (End > Reserved) {
    // A large step first; near a full disk, just the window.
    const std::int64_t Big = std::max(Reserved + ReserveStep, End);
    if (::fallocate(Fd, 0, Reserved, Big - Reserved) == 0)
      Reserved = Big;
    else if (::fallocate(Fd, 0, Reserved, End - Reserved) == 0)
      Reserved = End;
    else
      return false;
  }
  void* W = ::mmap(nullptr, static_cast<std::size_t>(WindowBytes), PROT_READ | PROT_WRITE, MAP_SHARED, Fd, Start);
  if (W == MAP_FAILED) return false;
  Window = static_cast<char*>(W);
  WinStart = Start;
  WinEnd = End;
  return true;
}

// Drops the reserved tail and moves the file offset to Length: stores through the mapping never
// moved it, so the next write would otherwise land at the start.
void TFileSink::UseWrites() {
  Unmap();
  Mapped = false;
  if (Reserved > Length) (void)::ftruncate(Fd, Length);
  Reserved = 0;
  (void)::lseek(Fd, Length, SEEK_SET);
}

// An empty span tells the caller to use Write instead. Otherwise the span runs to the window's
// end, and nothing in it belongs to the listing until Commit.
std::span<char> TFileSink::Room(std::size_t Min) {
  if (!Mapped) return {};
  if (Length + static_cast<std::int64_t>(Min) > WinEnd && !MapWindow()) {
    UseWrites();
    return {};
  }
  return {Window + (Length - WinStart), static_cast<std::size_t>(WinEnd - Length)};
}

// Len counts bytes already placed at the start of the span from Room. They must be there before
// Length grows, since a signal keeps everything up to CutLength.
void TFileSink::Commit(std::size_t Len) {
  Length += static_cast<std::int64_t>(Len);
  CutLength.store(Length, std::memory_order_relaxed);
}

TDosResult TFileSink::Write(std::string_view Text) {
  if (Fd < 0) return Dos(DosCode::WriteError);
  const auto N = static_cast<std::int64_t>(Text.size());
  if (Mapped) {
    if (Length + N <= WinEnd || MapWindow()) {
      // Empty text passes the fit test even with no window mapped, when Window is null, so the
      // copy is skipped.
      if (N) std::memcpy(Window + (Length - WinStart), Text.data(), Text.size());
      Length += N;
      CutLength.store(Length, std::memory_order_relaxed);
      return {};
    }
    UseWrites();
  }
  if (!WriteAll(Fd, Text)) {
    (void)::ftruncate(Fd, Length);  // no part of a failed line stays
    return Dos(DosCode::WriteError);
  }
  Length += N;
  return {};
}

void TFileSink::Close() {
  if (Fd < 0) return;
  Unmap();
  if (Mapped && Reserved > Length) (void)::ftruncate(Fd, Length);
  // Withdrawn before close, or a signal could truncate another file that had since been given the
  // same descriptor number.
  if (CutFd.load() == Fd) CutFd.store(-1);
  ::close(Fd);
  Fd = -1;
  Mapped = false;
}

TTextSink& StdOut() {
  static TStdOut Out;
  return Out;
}
