#include "platform/Files.h"

#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/Native.h"
#include "platform/OutputFile.h"
#include "platform/Process.h"
#include "platform/Signals.h"
#include "platform/win/Win.h"

namespace {

TDosResult Dos(std::uint16_t Code) { return TDosResult{Code}; }

HANDLE H(void* P) { return static_cast<HANDLE>(P); }

// Windows kept DOS's numbers for what DOS knew; the rest is mapped as the
// POSIX layer maps errno, so both systems give the same reports.
TDosResult DosFromWin(DWORD Err) {
  switch (Err) {
    case ERROR_FILE_NOT_FOUND:
      return Dos(DosCode::FileNotFound);
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_DRIVE:
    case ERROR_BAD_NETPATH:
    case ERROR_BAD_NET_NAME:
    case ERROR_INVALID_NAME:
    case ERROR_BAD_PATHNAME:
    case ERROR_FILENAME_EXCED_RANGE:
    case ERROR_DIRECTORY:
      return Dos(DosCode::PathNotFound);
    case ERROR_TOO_MANY_OPEN_FILES:
      return Dos(DosCode::TooManyFiles);
    case ERROR_ACCESS_DENIED:
      return Dos(DosCode::AccessDenied);
    case ERROR_WRITE_PROTECT:
      return Dos(DosCode::WriteProtected);
    case ERROR_SHARING_VIOLATION:
      return Dos(DosCode::SharingViolation);
    case ERROR_LOCK_VIOLATION:
      return Dos(DosCode::LockViolation);
    case ERROR_INVALID_PARAMETER:
      return Dos(DosCode::InvalidParameter);
    case ERROR_HANDLE_DISK_FULL:
    case ERROR_DISK_FULL:
      return Dos(DosCode::WriteError);
    default:
      return Dos(DosCode::GeneralFailure);
  }
}

// A write that failed: a closed pipe, or any other failure of the listing.
TDosResult WriteFailureOf(DWORD Err) {
  return Dos(Err == ERROR_BROKEN_PIPE || Err == ERROR_NO_DATA ? DosCode::PipeClosed : DosCode::WriteError);
}

// Volume and file index: the same file whatever its spelling.
bool IdentityOf(HANDLE F, std::uint64_t& Dev, std::uint64_t& Ino) {
  BY_HANDLE_FILE_INFORMATION I;
  if (!::GetFileInformationByHandle(F, &I)) return false;
  Dev = I.dwVolumeSerialNumber;
  Ino = static_cast<std::uint64_t>(I.nFileIndexHigh) << 32 | I.nFileIndexLow;
  return true;
}

bool IdentityOf(const char* Path, std::uint64_t& Dev, std::uint64_t& Ino) {
  const HANDLE F = ::CreateFileW(Wide(Path).c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                 nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (F == INVALID_HANDLE_VALUE) return false;
  const bool Ok = IdentityOf(F, Dev, Ino);
  ::CloseHandle(F);
  return Ok;
}

std::int64_t PositionOf(HANDLE F) {
  LARGE_INTEGER Zero{}, At{};
  return ::SetFilePointerEx(F, Zero, &At, FILE_CURRENT) ? At.QuadPart : -1;
}

bool SeekTo(HANDLE F, std::int64_t At) {
  LARGE_INTEGER To;
  To.QuadPart = At;
  return ::SetFilePointerEx(F, To, nullptr, FILE_BEGIN);
}

bool WriteAll(HANDLE F, std::string_view Text, std::size_t& Done, DWORD& Err) {
  Done = 0;
  while (Done < Text.size()) {
    DWORD N = 0;
    const DWORD Ask = static_cast<DWORD>(std::min<std::size_t>(Text.size() - Done, 1 << 30));
    if (!::WriteFile(F, Text.data() + Done, Ask, &N, nullptr)) {
      Err = ::GetLastError();
      return false;
    }
    if (N == 0) {
      Err = ERROR_DISK_FULL;
      return false;
    }
    Done += N;
  }
  return true;
}

// Where standard output's lock stands: the last byte a file can have, which no write reaches.
OVERLAPPED StdoutLockAt() {
  OVERLAPPED At{};
  At.Offset = 0xFFFFFFFE;
  At.OffsetHigh = 0x7FFFFFFF;
  return At;
}

// What ends the line that Rest continues: up to its first line end, or
// nothing when Rest begins a line.
std::string_view LineAt(std::string_view Rest, bool MidLine) {
  if (!MidLine) return {};
  const std::size_t End = Rest.find('\n');
  return End == std::string_view::npos ? Rest : Rest.substr(0, End + 1);
}

// The thread writing a pipe listing, while it writes: a stop signal's event
// cancels that write once the reader has taken nothing for too long.
std::mutex WriterMu;
HANDLE Writer = nullptr;
bool WritesEnded = false;

// Set whenever a noted read or write has returned.
HANDLE CallEnded() {
  static const HANDLE E = ::CreateEventW(nullptr, FALSE, FALSE, nullptr);
  return E;
}

// Cancels the call that Thread (noted under Mu while it is in one) waits in.
// A call on its way to the system cannot be cancelled yet: it is tried again
// once a noted call has ended, or at the latest a moment later.
void CancelCall(std::mutex& Mu, void* const& Thread, int Tries) {
  for (int Try = 0; Try < Tries; ++Try) {
    {
      std::lock_guard Lock(Mu);
      if (!Thread || ::CancelSynchronousIo(Thread)) return;
    }
    ::WaitForSingleObject(CallEnded(), 1);
  }
}

// False once the writes have been ended: nothing more is written.
bool NoteWriter(bool Writing) {
  std::lock_guard Lock(WriterMu);
  if (Writer) ::CloseHandle(Writer);
  Writer = nullptr;
  if (Writing && !WritesEnded) Writer = ::OpenThread(THREAD_TERMINATE, FALSE, ::GetCurrentThreadId());
  if (!Writing) ::SetEvent(CallEnded());
  return !Writing || Writer;
}

HANDLE StandardHandle(int Stream) {
  return ::GetStdHandle(Stream == 0 ? STD_INPUT_HANDLE : Stream == 1 ? STD_OUTPUT_HANDLE : STD_ERROR_HANDLE);
}

}  // namespace

std::wstring Wide(std::string_view Utf8) {
  if (Utf8.empty()) return {};
  const int N = ::MultiByteToWideChar(CP_UTF8, 0, Utf8.data(), static_cast<int>(Utf8.size()), nullptr, 0);
  std::wstring W(static_cast<std::size_t>(std::max(N, 0)), L'\0');
  if (N > 0) ::MultiByteToWideChar(CP_UTF8, 0, Utf8.data(), static_cast<int>(Utf8.size()), W.data(), N);
  return W;
}

std::string Utf8(std::wstring_view Text) {
  if (Text.empty()) return {};
  const int N = ::WideCharToMultiByte(CP_UTF8, 0, Text.data(), static_cast<int>(Text.size()), nullptr, 0, nullptr,
                                      nullptr);
  std::string S(static_cast<std::size_t>(std::max(N, 0)), '\0');
  if (N > 0)
    ::WideCharToMultiByte(CP_UTF8, 0, Text.data(), static_cast<int>(Text.size()), S.data(), N, nullptr, nullptr);
  return S;
}

void EndStalledWrites() {
  ::Sleep(StallMilliseconds);  // the time a reader has to take what is written
  {
    std::lock_guard Lock(WriterMu);
    WritesEnded = true;
  }
  CancelCall(WriterMu, Writer, 100);
}

std::timed_mutex& ListingWriteLock() {
  static std::timed_mutex Mu;
  return Mu;
}

TDosResult WriteConsoleText(int Stream, std::string_view Text) {
  const HANDLE F = StandardHandle(Stream);
  if (F == nullptr || F == INVALID_HANDLE_VALUE) return Dos(DosCode::WriteError);
  DWORD Mode;
  if (::GetConsoleMode(F, &Mode)) {
    // A console shows UTF-16 whatever its code page; a file or pipe gets the bytes.
    const std::wstring W = Wide(Text);
    for (std::size_t Done = 0; Done < W.size();) {
      DWORD N = 0;
      if (!::WriteConsoleW(F, W.data() + Done, static_cast<DWORD>(std::min<std::size_t>(W.size() - Done, 8192)), &N,
                           nullptr) ||
          N == 0)
        return Dos(DosCode::WriteError);
      Done += N;
    }
    return {};
  }
  std::size_t Done;
  DWORD Err;
  return WriteAll(F, Text, Done, Err) ? TDosResult{} : WriteFailureOf(Err);
}

bool IsRegularFile(const char* Path) {
  const DWORD A = ::GetFileAttributesW(Wide(Path).c_str());
  return A != INVALID_FILE_ATTRIBUTES && !(A & FILE_ATTRIBUTE_DIRECTORY) && !(A & FILE_ATTRIBUTE_DEVICE);
}

bool FileIdentity(const char* Path, TFileId& Id) { return IdentityOf(Path, Id.Dev, Id.Ino); }

bool StreamFileIdentity(int Stream, TFileId& Id) {
  const HANDLE F = StandardHandle(Stream);
  return F && F != INVALID_HANDLE_VALUE && ::GetFileType(F) == FILE_TYPE_DISK && IdentityOf(F, Id.Dev, Id.Ino);
}

TDosResult TFileSource::Open(const char* Path) {
  Close();
  const HANDLE F = ::CreateFileW(Wide(Path).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                 nullptr, OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
  // A directory cannot be opened so: access denied, as DOS said.
  if (F == INVALID_HANDLE_VALUE) return DosFromWin(::GetLastError());
  File = F;
  DeliveredBytes.store(0);
  Cancelled.store(false);
  LARGE_INTEGER Size{};
  const bool Disk = ::GetFileType(F) == FILE_TYPE_DISK;
  KnownSize = Disk && ::GetFileSizeEx(F, &Size) ? Size.QuadPart : -1;
  if (!IdentityOf(F, Dev, Ino)) Dev = Ino = 0;
  return {};
}

TDosResult TFileSource::OpenStandardInput() {
  Close();
  if (StandardHandleClosed(0)) return Dos(DosCode::InvalidHandle);
  HANDLE F;
  if (!::DuplicateHandle(::GetCurrentProcess(), StandardHandle(0), ::GetCurrentProcess(), &F, 0, FALSE,
                         DUPLICATE_SAME_ACCESS))
    return Dos(DosCode::AccessDenied);
  File = F;
  DeliveredBytes.store(0);
  Cancelled.store(false);
  // A file given at its start has a size; anything else is read as a pipe.
  LARGE_INTEGER Size{};
  const bool Sized = ::GetFileType(F) == FILE_TYPE_DISK && PositionOf(F) == 0 && ::GetFileSizeEx(F, &Size);
  KnownSize = Sized ? Size.QuadPart : -1;
  if (!IdentityOf(F, Dev, Ino)) Dev = Ino = 0;
  return {};
}

bool TFileSource::StartsAsGzip() const {
  if (!File || KnownSize < 4) return false;
  const std::int64_t At = PositionOf(H(File));
  std::uint8_t Head[4];
  DWORD N = 0;
  const bool Read = At >= 0 && SeekTo(H(File), 0) && ::ReadFile(H(File), Head, sizeof Head, &N, nullptr);
  SeekTo(H(File), std::max<std::int64_t>(At, 0));
  return Read && N == sizeof Head && Head[0] == 0x1F && Head[1] == 0x8B && Head[2] == 8 && (Head[3] & 0xE0) == 0;
}

void TFileSource::Close() {
  if (File) ::CloseHandle(H(File));
  File = nullptr;
}

void TFileSource::Cancel() {
  Cancelled.store(true);
  // A read that has not reached the system yet sees the flag; one inside it
  // is cancelled, which may take a try or two while it gets there.
  CancelCall(ReadMu, Reader, 1000);
}

bool TFileSource::IsSameFile(const char* Path) const {
  std::uint64_t D, I;
  return File && (Dev || Ino) && IdentityOf(Path, D, I) && D == Dev && I == Ino;
}

// The calling thread, noted while it reads a pipe, so that Cancel can reach it.
void TFileSource::NoteReader(bool Reading) {
  std::lock_guard Lock(ReadMu);
  if (Reader) ::CloseHandle(H(Reader));
  Reader = Reading && !Cancelled.load() ? ::OpenThread(THREAD_TERMINATE, FALSE, ::GetCurrentThreadId()) : nullptr;
  if (!Reading) ::SetEvent(CallEnded());
}

TDosResult TFileSource::Seek(std::int64_t Offset) {
  if (!File || KnownSize < 0 || !SeekTo(H(File), Offset)) return Dos(DosCode::ReadFault);
  return {};
}

TReadResult TFileSource::ReadAt(std::int64_t Offset, std::span<std::uint8_t> Into) {
  TReadResult R;
  OVERLAPPED At{};
  At.Offset = static_cast<DWORD>(Offset);
  At.OffsetHigh = static_cast<DWORD>(Offset >> 32);
  DWORD N = 0;
  const DWORD Ask = static_cast<DWORD>(std::min<std::size_t>(Into.size(), 1 << 30));
  if (!File || KnownSize < 0 || Cancelled.load() ||
      (!::ReadFile(H(File), Into.data(), Ask, &N, &At) && ::GetLastError() != ERROR_HANDLE_EOF)) {
    R.Result = Dos(DosCode::ReadFault);
    return R;
  }
  R.Count = N;
  DeliveredBytes.fetch_add(N, std::memory_order_relaxed);
  return R;
}

TReadResult TFileSource::Read(std::span<std::uint8_t> Into) {
  TReadResult R;
  const bool Pipe = KnownSize < 0;
  if (Pipe) NoteReader(true);
  DWORD N = 0, Err = ERROR_OPERATION_ABORTED;  // after Cancel, every read fails at once
  bool Ok = false;
  if (File && !Cancelled.load()) {
    Ok = ::ReadFile(H(File), Into.data(), static_cast<DWORD>(std::min<std::size_t>(Into.size(), 1 << 30)), &N,
                    nullptr);
    Err = Ok ? 0 : ::GetLastError();
  }
  if (Pipe) NoteReader(false);
  // A pipe whose writer has closed ends the data, as the end of a file does,
  // unless the read was cancelled.
  const bool End = !Ok && (Err == ERROR_BROKEN_PIPE || Err == ERROR_HANDLE_EOF) && !Cancelled.load();
  if (!Ok && !End) {
    R.Result = Dos(DosCode::ReadFault);
  } else {
    R.Count = N;
    DeliveredBytes.fetch_add(N, std::memory_order_relaxed);
  }
  return R;
}

TDosResult TFileSink::Create(const char* Path) {
  (void)Close();
  // Shared for reading, not for writing: a second run on the same listing
  // gets the sharing violation, which is this system's lock.
  const HANDLE F = ::CreateFileW(Wide(Path).c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, OPEN_ALWAYS,
                                 FILE_ATTRIBUTE_NORMAL | FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
  if (F == INVALID_HANDLE_VALUE) {
    const DWORD Err = ::GetLastError();
    return Err == ERROR_SHARING_VIOLATION ? Dos(DosCode::LockViolation) : DosFromWin(Err);
  }
  Regular = ::GetFileType(F) == FILE_TYPE_DISK;
  LARGE_INTEGER Size{};
  if (Regular && (!::GetFileSizeEx(F, &Size) || (Size.QuadPart > 0 && !::SetEndOfFile(F)))) {
    const DWORD Err = ::GetLastError();
    ::CloseHandle(F);
    return DosFromWin(Err);
  }
  File = F;
  Owned = true;
  Start = 0;
  Opened();
  return {};
}

TDosResult TFileSink::CreateOnStandardOutput() {
  (void)Close();
  if (StandardHandleClosed(1)) return Dos(DosCode::InvalidHandle);
  const HANDLE F = StandardHandle(1);
  if (F == nullptr || F == INVALID_HANDLE_VALUE) return Dos(DosCode::GeneralFailure);
  const bool Disk = ::GetFileType(F) == FILE_TYPE_DISK;
  // A file is one run's listing, however it was opened. The shell's handle
  // cannot be reopened without sharing: a byte lock stands for it.
  if (Disk) {
    OVERLAPPED At = StdoutLockAt();
    if (!::LockFileEx(F, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &At)) {
      const DWORD Err = ::GetLastError();
      return Err == ERROR_LOCK_VIOLATION || Err == ERROR_IO_PENDING ? Dos(DosCode::LockViolation) : DosFromWin(Err);
    }
  }
  StdoutLocked = Disk;
  // A file can be cut back to a whole line where the listing is its end: one
  // the shell opened at its start or at its end (after an earlier command's
  // text). Not into the text before the listing.
  LARGE_INTEGER Size{};
  const std::int64_t At = Disk && ::GetFileSizeEx(F, &Size) ? PositionOf(F) : -1;
  Regular = At >= 0 && (At == 0 || At == Size.QuadPart);
  Start = Regular ? At : 0;
  File = F;
  Owned = false;
  Opened();
  return {};
}

void TFileSink::Opened() {
  Append = MidLine = false;
  Written = HandedOver = 0;
  HandOverEarly = false;
  if (Regular) SetCutTarget(reinterpret_cast<std::intptr_t>(File), Start);
}

void TFileSink::CutToLastLine(std::string_view Block, std::size_t Done) {
  const std::size_t Keep = Block.substr(0, Done).rfind('\n') + 1;  // 0 when no line end
  Written += static_cast<std::int64_t>(Keep);
  if (Regular && Keep < Done && SeekTo(H(File), Start + Written)) (void)::SetEndOfFile(H(File));
}

TDosResult TFileSink::Write(std::string_view Text) {
  if (!File) return Dos(DosCode::WriteError);
  if (!Regular) return WriteStream(Text);
  std::lock_guard Lock(ListingWriteLock());
  std::size_t Done;
  DWORD Err = 0;
  const bool Ok = WriteAll(H(File), Text, Done, Err);
  if (!Ok) CutToLastLine(Text, Done);
  else Written += static_cast<std::int64_t>(Done);
  SetCutTarget(reinterpret_cast<std::intptr_t>(File), Start + Written);
  return Ok ? TDosResult{} : WriteFailureOf(Err);
}

bool TFileSink::IsTerminal() const {
  DWORD Mode;
  return File && ::GetConsoleMode(H(File), &Mode);
}

// Written in pieces, so that a stop signal is seen between them. A write
// the stop's event cancelled (the reader stalled) ends the listing.
std::size_t TFileSink::PutPiece(std::string_view Text, DWORD& Err) {
  DWORD N = 0;
  Err = 0;
  if (!NoteWriter(true)) return 0;
  const DWORD Ask = static_cast<DWORD>(std::min<std::size_t>(Text.size(), 64 << 10));
  if (!::WriteFile(H(File), Text.data(), Ask, &N, nullptr)) Err = ::GetLastError();
  else if (N == 0) Err = ERROR_DISK_FULL;
  NoteWriter(false);
  Written += N;
  return N;
}

TDosResult TFileSink::WriteStream(std::string_view Text) {
  std::size_t Done = 0;
  DWORD Err = 0;
  while (Done < Text.size() && !PendingStop() && !Err) Done += PutPiece(Text.substr(Done), Err);
  if (Done > 0) MidLine = Text[Done - 1] != '\n';
  if (Done == Text.size()) return {};
  if (Err && !PendingStop()) return WriteFailureOf(Err);
  // A stop: what ends the line being written, if the reader takes it in time.
  const std::string_view Line = LineAt(Text.substr(Done), MidLine);
  std::size_t Put = 0;
  for (Err = 0; Put < Line.size() && !Err;) Put += PutPiece(Line.substr(Put), Err);
  if (Put > 0) MidLine = Put < Line.size() || Line[Put - 1] != '\n';
  return Dos(DosCode::WriteError);
}

TDosResult TFileSink::Close() {
  if (!File) return {};
  if (Regular) SetCutTarget(-1, 0);
  // The shell's handle outlives this run's use of it.
  if (StdoutLocked) {
    OVERLAPPED At = StdoutLockAt();
    (void)::UnlockFileEx(H(File), 0, 1, 0, &At);
  }
  StdoutLocked = false;
  const bool Ok = !Owned || ::CloseHandle(H(File));
  File = nullptr;
  return Ok ? TDosResult{} : Dos(DosCode::WriteError);
}

bool TConsole::IsTerminal() const {
  const char* Term = std::getenv("TERM");
  DWORD Mode;
  return ::GetConsoleMode(StandardHandle(Stream), &Mode) && !(Term && std::strcmp(Term, "dumb") == 0);
}

int TConsole::Columns() const {
  CONSOLE_SCREEN_BUFFER_INFO I;
  if (!::GetConsoleScreenBufferInfo(StandardHandle(Stream), &I)) return 80;
  const int W = I.srWindow.Right - I.srWindow.Left + 1;
  return W > 0 ? W : 80;
}

bool TConsole::IsFile(const char* Path) const {
  // Only a file on disk: the null device takes both at once.
  TFileId A, B;
  return StreamFileIdentity(Stream, A) && FileIdentity(Path, B) && A == B;
}

bool PathExists(const char* Path) { return ::GetFileAttributesW(Wide(Path).c_str()) != INVALID_FILE_ATTRIBUTES; }

bool IsStandardOutputName(const char*) { return false; }

// Files only: a pipe or console has no identity a name can be compared with here.
bool NamesStandardOutput(const char* Path) {
  TFileId A, B;
  return !StandardHandleClosed(1) && StreamFileIdentity(1, A) && FileIdentity(Path, B) && A == B;
}

TDosResult TOutputFile::Create(const std::string& Path) {
  Abandon();
  Name = Path;
  if (Path == "-" || NamesStandardOutput(Path.c_str())) {
    // One closed when the run began is the null device now: the bytes would go nowhere.
    if (StandardHandleClosed(1)) return Dos(DosCode::InvalidHandle);
    File = StandardHandle(1);
    Owned = false;
    return File && File != INVALID_HANDLE_VALUE ? TDosResult{} : Dos(DosCode::GeneralFailure);
  }
  const std::string Base = Path + ".part" + std::to_string(::GetCurrentProcessId());
  for (int I = 0;; ++I) {
    Temp = I ? Base + "-" + std::to_string(I) : Base;
    const HANDLE F = ::CreateFileW(Wide(Temp).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                   FILE_ATTRIBUTE_NORMAL | FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
    if (F != INVALID_HANDLE_VALUE) {
      File = F;
      Owned = true;
      return {};
    }
    const DWORD Err = ::GetLastError();
    if (Err != ERROR_FILE_EXISTS || I == 100) {
      Temp.clear();
      return DosFromWin(Err);
    }
  }
}

TDosResult TOutputFile::Write(std::span<const std::uint8_t> Bytes) {
  if (!File) return Dos(DosCode::WriteError);
  std::size_t Done;
  DWORD Err = 0;
  if (!WriteAll(H(File), {reinterpret_cast<const char*>(Bytes.data()), Bytes.size()}, Done, Err))
    return WriteFailureOf(Err);
  return {};
}

TDosResult TOutputFile::Commit(bool Replace) {
  if (!Owned) {
    File = nullptr;
    return {};
  }
  const bool Closed = ::CloseHandle(H(File));
  File = nullptr;
  Owned = false;
  if (!Closed) {
    Abandon();
    return Dos(DosCode::WriteError);
  }
  // Without MOVEFILE_REPLACE_EXISTING a name that exists is never taken.
  if (!::MoveFileExW(Wide(Temp).c_str(), Wide(Name).c_str(), Replace ? MOVEFILE_REPLACE_EXISTING : 0)) {
    const DWORD Err = ::GetLastError();
    Abandon();
    return Err == ERROR_ALREADY_EXISTS || Err == ERROR_FILE_EXISTS ? Dos(DosCode::FileExists) : DosFromWin(Err);
  }
  Temp.clear();
  return {};
}

void TOutputFile::Abandon() {
  if (Owned && File) ::CloseHandle(H(File));
  File = nullptr;
  Owned = false;
  if (!Temp.empty()) (void)::DeleteFileW(Wide(Temp).c_str());
  Temp.clear();
}
// A pipe or console has no identity a name can be compared with here: files only.
bool TConsole::IsNamedBy(const char* Path) const { return IsFile(Path); }
