/*
 * Runs the vxlist executable as a child process for end-to-end tests and collects its exit status,
 * output and peak memory. By default a run writes to .stdout and .stderr in its working directory;
 * WaitVxlist waits for the end, reads those files and removes them, so runs that overlap need
 * separate directories. As the output goes to files and not to pipes the test must drain, a test
 * can feed all the input before it waits. The file-waiting helpers watch a folder and ask a
 * predicate again after changes there.
 */
#include "support/Program.h"

#ifdef _WIN32
#define WIN32_LEAN_AND_MEAN
#include <windows.h>
#include <psapi.h>
#else
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/inotify.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <sstream>
#include <stdexcept>

#ifdef _WIN32
TTempDir::TTempDir() {
  std::random_device Seed;
  for (int Try = 0; Try < 100; ++Try) {
    const auto P = std::filesystem::temp_directory_path() / ("vxlist-" + std::to_string(Seed()));
    // False means that the name is taken, and the next random one is tried; other failures throw
    // from here.
    if (std::filesystem::create_directory(P)) {
      Dir = P.string();
      return;
    }
  }
  throw std::runtime_error("no scratch directory");
}

#else
extern char** environ;

TTempDir::TTempDir() {
  std::string Templ = (std::filesystem::temp_directory_path() / "vxlist-XXXXXX").string();
  // mkdtemp writes the chosen name over the X's in place, which is why it is given the string's
  // own buffer.
  if (!::mkdtemp(Templ.data())) throw std::runtime_error("mkdtemp");
  Dir = Templ;
}

#endif

// Each entry gets the owner's rights before the iterator steps on and descends into it, so a
// folder that lost its read bit can still be walked and emptied.
TTempDir::~TTempDir() {
  std::error_code Ec;
  // Make everything removable again (tests take write bits away).
  for (auto& E : std::filesystem::recursive_directory_iterator(Dir, Ec))
    std::filesystem::permissions(E.path(), std::filesystem::perms::owner_all, std::filesystem::perm_options::add, Ec);
  std::filesystem::remove_all(Dir, Ec);
}

#ifdef _WIN32
namespace {
// One argument as the runtime's parser reads it back: quoted when it must be,
// backslashes doubled before a quote.
std::wstring Quoted(const std::wstring& A) {
  // An empty argument must be quoted too, or it would vanish from the command line.
  if (!A.empty() && A.find_first_of(L" \t\n\v\"") == std::wstring::npos) return A;
  std::wstring Q = L"\"";
  for (std::size_t I = 0;; ++I) {
    std::size_t Slashes = 0;
    while (I < A.size() && A[I] == L'\\') ++I, ++Slashes;
    if (I == A.size()) {
      // Backslashes at the end stand before the closing quote, so they are doubled; otherwise the
      // last one would escape that quote and join the next argument to this one.
      Q.append(2 * Slashes, L'\\');
      break;
    }
    // One backslash before a quote becomes three: two that read back as one, and one that escapes
    // the quote. Before another character the count stays as it is.
    Q.append(A[I] == L'"' ? 2 * Slashes + 1 : Slashes, L'\\');
    Q += A[I];
  }
  return Q + L"\"";
}

std::wstring Wide(const std::string& S) {
  // MultiByteToWideChar treats a length of zero as an error, so empty text is answered here.
  if (S.empty()) return {};
  const int N = ::MultiByteToWideChar(CP_UTF8, 0, S.data(), static_cast<int>(S.size()), nullptr, 0);
  std::wstring W(static_cast<std::size_t>(N), L'\0');
  ::MultiByteToWideChar(CP_UTF8, 0, S.data(), static_cast<int>(S.size()), W.data(), N);
  return W;
}

// The handle is marked inheritable because the child receives it as a standard stream. The sharing
// flags let a test read, write or delete the file while the run holds it open.
HANDLE Inheritable(const std::string& Path, bool Write) {
  SECURITY_ATTRIBUTES Sa{sizeof Sa, nullptr, TRUE};
  const HANDLE H = ::CreateFileW(Wide(Path).c_str(), Write ? GENERIC_WRITE : GENERIC_READ,
                                 FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, &Sa,
                                 Write ? CREATE_ALWAYS : OPEN_EXISTING, 0, nullptr);
  if (H == INVALID_HANDLE_VALUE) throw std::runtime_error("cannot open " + Path);
  return H;
}

// Feed not null: standard input is a pipe, whose write end Feed receives.
int Spawn(const std::string& Cwd, const std::vector<std::string>& Args, const std::string& StdinPath,
          const std::vector<std::string>& Env, const std::string& StdoutPath = {}, std::intptr_t* Feed = nullptr) {
  std::wstring Line = Quoted(Wide(VXLIST_EXE));
  for (const auto& A : Args) Line += L" " + Quoted(Wide(A));
  // The environment, with Env's settings over it, sorted as Windows keeps it.
  std::map<std::wstring, std::wstring> Vars;
  if (wchar_t* Block = ::GetEnvironmentStringsW()) {
    for (const wchar_t* E = Block; *E; E += wcslen(E) + 1) {
      const std::wstring V = E;
      // The search starts at 1 because Windows keeps entries whose names begin with an equals
      // sign: "=C:=C:\work" gives the name "=C:".
      const auto Eq = V.find(L'=', 1);
      if (Eq != std::wstring::npos) Vars[V.substr(0, Eq)] = V.substr(Eq + 1);
    }
    ::FreeEnvironmentStringsW(Block);
  }
  for (const auto& E : Env) {
    const std::wstring V = Wide(E);
    const auto Eq = V.find(L'=');
    Vars[V.substr(0, Eq)] = V.substr(Eq + 1);
  }
  std::wstring EnvBlock;
  for (const auto& [K, V] : Vars) EnvBlock += K + L"=" + V + L'\0';
  // Each entry carries its own null; this extra one ends the block.
  EnvBlock += L'\0';

  STARTUPINFOW Si{};
  Si.cb = sizeof Si;
  Si.dwFlags = STARTF_USESTDHANDLES;
  Si.hStdOutput = Inheritable(StdoutPath.empty() ? Cwd + "/.stdout" : StdoutPath, true);
  Si.hStdError = Inheritable(Cwd + "/.stderr", true);
  if (Feed) {
    SECURITY_ATTRIBUTES Sa{sizeof Sa, nullptr, TRUE};
    HANDLE Write;
    if (!::CreatePipe(&Si.hStdInput, &Write, &Sa, 0)) throw std::runtime_error("pipe");
    ::SetHandleInformation(Write, HANDLE_FLAG_INHERIT, 0);  // the run's end alone
    *Feed = reinterpret_cast<std::intptr_t>(Write);
  } else {
    Si.hStdInput = Inheritable(StdinPath.empty() ? "NUL" : StdinPath, false);
  }
  PROCESS_INFORMATION Pi{};
  // Inheritance must be on for the three standard handles to reach the child.
  const BOOL Ok = ::CreateProcessW(nullptr, Line.data(), nullptr, nullptr, TRUE, CREATE_UNICODE_ENVIRONMENT,
                                   EnvBlock.data(), Wide(Cwd).c_str(), &Si, &Pi);
  ::CloseHandle(Si.hStdOutput);
  ::CloseHandle(Si.hStdError);
  ::CloseHandle(Si.hStdInput);
  // The test's copies are closed before this check, so a failed start releases them too. For a
  // piped run, closing the read end here lets a write fail once the run has gone.
  if (!Ok) throw std::runtime_error("cannot start " VXLIST_EXE);
  ::CloseHandle(Pi.hThread);
  // This is the process handle, not a process id. Windows handles have only 32 significant bits,
  // so it survives the cast to int, and WaitVxlist widens it again.
  return static_cast<int>(reinterpret_cast<std::intptr_t>(Pi.hProcess));
}
}  // namespace

// Closes the process handle, so call it once for each started run.
TRun WaitVxlist(int Pid, const std::string& Cwd) {
  const HANDLE P = reinterpret_cast<HANDLE>(static_cast<std::intptr_t>(Pid));
  TRun R;
  ::WaitForSingleObject(P, INFINITE);
  DWORD Code = 0;
  ::GetExitCodeProcess(P, &Code);
  R.Status = static_cast<int>(Code);
  PROCESS_MEMORY_COUNTERS Mem{};
  // The counters can still be read after the process has ended, as long as its handle is open.
  if (::GetProcessMemoryInfo(P, &Mem, sizeof Mem)) R.PeakKiB = static_cast<long>(Mem.PeakWorkingSetSize / 1024);
  ::CloseHandle(P);
  R.Out = ReadFile(Cwd + "/.stdout");
  R.Err = ReadFile(Cwd + "/.stderr");
  std::error_code Ec;
  std::filesystem::remove(Cwd + "/.stdout", Ec);
  std::filesystem::remove(Cwd + "/.stderr", Ec);
  return R;
}

// Piece must be above zero, or the loop would not advance. Ten bytes with a Piece of 4 go out as
// 4, 4 and 2; closing the pipe then tells the run that its input has ended.
void FeedAndClose(std::intptr_t Feed, const std::vector<std::uint8_t>& Bytes, std::size_t Piece) {
  const HANDLE W = reinterpret_cast<HANDLE>(Feed);
  for (std::size_t At = 0; At < Bytes.size(); At += Piece) {
    DWORD N;
    if (!::WriteFile(W, Bytes.data() + At, static_cast<DWORD>(std::min(Piece, Bytes.size() - At)), &N, nullptr)) break;
  }
  ::CloseHandle(W);
}

bool UnderValgrind() { return false; }

std::string ReadFile(const std::string& Path) {
  std::ifstream In(std::filesystem::path(Wide(Path)), std::ios::binary);
  std::ostringstream S;
  S << In.rdbuf();
  return S.str();
}

bool FileExists(const std::string& Path) {
  std::error_code Ec;
  return std::filesystem::exists(std::filesystem::symlink_status(std::filesystem::path(Wide(Path)), Ec));
}

#else
namespace {
// Feed not null: standard input is a pipe, whose write end Feed receives.
int Spawn(const std::string& Cwd, const std::vector<std::string>& Args, const std::string& StdinPath,
          const std::vector<std::string>& Env, const std::string& StdoutPath = {}, std::intptr_t* Feed = nullptr) {
  const std::string OutPath = Cwd + "/.stdout", ErrPath = Cwd + "/.stderr";
  std::vector<char*> Argv;
  std::string Exe = VXLIST_EXE;
  Argv.push_back(Exe.data());
  // The argument array needs writable strings, so Args is copied; Copy must stay unchanged until
  // the spawn, as Argv points into it.
  std::vector<std::string> Copy = Args;
  for (auto& A : Copy) Argv.push_back(A.data());
  Argv.push_back(nullptr);

  posix_spawn_file_actions_t Fa;
  posix_spawn_file_actions_init(&Fa);
  // The actions are carried out in this order, so relative input and output paths given by the
  // caller are taken from Cwd. OutPath and ErrPath already contain Cwd, which therefore has to be
  // absolute.
  posix_spawn_file_actions_addchdir_np(&Fa, Cwd.c_str());
  posix_spawn_file_actions_addopen(&Fa, 1, StdoutPath.empty() ? OutPath.c_str() : StdoutPath.c_str(),
                                   O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_addopen(&Fa, 2, ErrPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (!StdinPath.empty()) posix_spawn_file_actions_addopen(&Fa, 0, StdinPath.c_str(), O_RDONLY, 0);
  int P[2] = {-1, -1};
  if (Feed) {
    // Close-on-exec keeps both original descriptors out of the run. If it inherited the write end
    // as well, its standard input would never end.
    if (::pipe2(P, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
    posix_spawn_file_actions_adddup2(&Fa, P[0], 0);  // the write end stays the test's alone
    *Feed = P[1];
  }
  std::vector<std::string> EnvCopy;
  for (char** E = environ; *E; ++E) EnvCopy.emplace_back(*E);
  // All strings are in place before pointers to them are taken below; growing the vector
  // afterwards could move them.
  EnvCopy.insert(EnvCopy.end(), Env.begin(), Env.end());
  std::vector<char*> Envp;
  for (auto& E : EnvCopy) Envp.push_back(E.data());
  Envp.push_back(nullptr);
  pid_t Pid;
  if (posix_spawn(&Pid, Exe.c_str(), &Fa, nullptr, Argv.data(), Envp.data()) != 0) throw std::runtime_error("spawn");
  posix_spawn_file_actions_destroy(&Fa);
  // With the test's read end closed, a write after the run has ended fails instead of blocking on
  // a full pipe.
  if (P[0] >= 0) ::close(P[0]);
  return Pid;
}

// SIGPIPE would by default end the test process itself; ignored, it leaves write to return an
// error, which stops the loop. The setting stays in force after the call.
void FeedAndClose(std::intptr_t Feed, const std::vector<std::uint8_t>& Bytes, std::size_t Piece) {
  ::signal(SIGPIPE, SIG_IGN);  // a run that ends early leaves the rest unread
  const int Fd = static_cast<int>(Feed);
  for (std::size_t At = 0; At < Bytes.size(); At += Piece)
    if (::write(Fd, Bytes.data() + At, std::min(Piece, Bytes.size() - At)) < 0) break;
  ::close(Fd);
}
}  // namespace

int StartVxlistWith(const std::string& Cwd, const std::vector<std::string>& Args, void (*InChild)()) {
  const std::string OutPath = Cwd + "/.stdout";
  std::string Exe = VXLIST_EXE;
  std::vector<std::string> Copy = Args;
  std::vector<char*> Argv{Exe.data()};
  for (auto& A : Copy) Argv.push_back(A.data());
  Argv.push_back(nullptr);
  const pid_t Pid = ::fork();
  if (Pid < 0) throw std::runtime_error("fork");
  if (Pid == 0) {
    // Status 126 marks a failed preparation and 127 a failed exec. _exit leaves without running
    // the test program's exit handlers or flushing its copied buffers.
    if (::chdir(Cwd.c_str()) != 0) ::_exit(126);
    const int Out = ::open(OutPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (Out < 0 || ::dup2(Out, 1) < 0) ::_exit(126);
    ::close(Out);
    const int Err = ::open((Cwd + "/.stderr").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (Err < 0 || ::dup2(Err, 2) < 0) ::_exit(126);
    ::close(Err);
    // Called after the redirections, so that it can replace them, and before execv, which keeps
    // resource limits and open handles.
    InChild();
    ::execv(Exe.c_str(), Argv.data());
    ::_exit(127);
  }
  return Pid;
}

TRun WaitVxlist(int Pid, const std::string& Cwd) {
  const std::string OutPath = Cwd + "/.stdout", ErrPath = Cwd + "/.stderr";
  TRun R;
  int Ws = 0;
  struct rusage Use {};
  ::wait4(Pid, &Ws, 0, &Use);
  // A run ended by a signal is reported as a shell does it: SIGKILL, number 9, gives 137.
  R.Status = WIFEXITED(Ws) ? WEXITSTATUS(Ws) : 128 + WTERMSIG(Ws);
  R.PeakKiB = Use.ru_maxrss;
  // When standard output was sent elsewhere there is no such file, and ReadFile returns an empty
  // string.
  R.Out = ReadFile(OutPath);
  R.Err = ReadFile(ErrPath);
  ::unlink(OutPath.c_str());
  ::unlink(ErrPath.c_str());
  return R;
}

bool UnderValgrind() {
  const char* P = std::getenv("LD_PRELOAD");
  // Valgrind puts its own vgpreload library into LD_PRELOAD of the programs it runs, and that name
  // is looked for here.
  return P && std::string(P).find("vgpreload") != std::string::npos;
}

std::string ReadFile(const std::string& Path) {
  std::string S;
  // Without O_NONBLOCK, opening a FIFO that has no writer would hang the test.
  const int Fd = ::open(Path.c_str(), O_RDONLY | O_NONBLOCK);
  if (Fd < 0) return S;
  for (;;) {
    const std::size_t At = S.size();
    S.resize(At + (1 << 20));
    const ssize_t N = ::read(Fd, S.data() + At, 1 << 20);
    // The string is grown by 1 MiB before each read and cut back to what arrived, so an error or
    // the end of the file adds nothing.
    S.resize(At + (N > 0 ? static_cast<std::size_t>(N) : 0));
    if (N <= 0) break;
  }
  ::close(Fd);
  return S;
}

bool FileExists(const std::string& Path) {
  struct stat St;
  // lstat does not follow links, so a symbolic link counts as existing even when its target is
  // gone.
  return ::lstat(Path.c_str(), &St) == 0;
}

#endif

TRun RunVxlist(const std::string& Cwd, const std::vector<std::string>& Args) {
  return WaitVxlist(StartVxlist(Cwd, Args), Cwd);
}

int StartVxlist(const std::string& Cwd, const std::vector<std::string>& Args, const std::vector<std::string>& Env) {
  return Spawn(Cwd, Args, {}, Env);
}

TRun RunVxlistWith(const std::string& Cwd, const std::vector<std::string>& Args, const std::string& StdinPath,
                   const std::vector<std::string>& Env) {
  return WaitVxlist(Spawn(Cwd, Args, StdinPath, Env), Cwd);
}

TRun RunVxlistTo(const std::string& Cwd, const std::vector<std::string>& Args, const std::string& StdoutPath) {
  return WaitVxlist(Spawn(Cwd, Args, {}, {}, StdoutPath), Cwd);
}

TRun RunVxlistPiped(const std::string& Cwd, const std::vector<std::string>& Args,
                    const std::vector<std::uint8_t>& Bytes, std::size_t Piece) {
  std::intptr_t Feed;
  // The run is started before it is fed because a pipe holds only a limited amount: writing first
  // would block on larger input with nobody reading.
  const int Pid = Spawn(Cwd, Args, {}, {}, {}, &Feed);
  FeedAndClose(Feed, Bytes, Piece);
  return WaitVxlist(Pid, Cwd);
}

namespace {
// A name as the system takes it: UTF-8 on Windows too.
std::filesystem::path PathOf(const std::string& Name) {
#ifdef _WIN32
  return std::filesystem::path(Wide(Name));
#else
  return std::filesystem::path(Name);
#endif
}
}  // namespace

void WriteFile(const std::string& Path, const std::vector<unsigned char>& Bytes) {
  // The temporary stream is closed at the end of this statement, so the bytes can be read by a run
  // started next. An earlier file of that name is replaced.
  std::ofstream(PathOf(Path), std::ios::binary).write(reinterpret_cast<const char*>(Bytes.data()),
                                              static_cast<std::streamsize>(Bytes.size()));
}

void WriteFile(const std::string& Path, const std::string& Text) { std::ofstream(PathOf(Path), std::ios::binary) << Text; }

std::string ListingOf(const std::vector<std::string>& Lines) {
  std::string S;
  // The last line gets its ending too: "A" and "B" give six bytes, and no lines give an empty
  // string.
  for (const auto& L : Lines) S += L + "\r\n";
  return S;
}

namespace {
std::string FolderOf(const std::string& Path) {
  const std::filesystem::path P(Path);
  // A bare name such as "a.txt" has no parent part, yet the watch needs a folder, so the current
  // one is named.
  return P.has_parent_path() ? P.parent_path().string() : std::string(".");
}
}  // namespace

// The watch is set up before Ready is first asked, so a change between the question and the wait
// still wakes it. Ready alone decides; a change in the folder is only a reason to ask again.
bool WaitForFile(const std::string& Path, bool (*Ready)(const std::string& Path, const void*), const void* Arg,
                 int BoundMs) {
  const auto Until = std::chrono::steady_clock::now() + std::chrono::milliseconds(BoundMs);
  // Held at zero or above because poll takes a negative timeout as waiting without limit.
  auto Left = [&] {
    return static_cast<int>(std::max<std::int64_t>(
        0, std::chrono::duration_cast<std::chrono::milliseconds>(Until - std::chrono::steady_clock::now()).count()));
  };
#ifdef _WIN32
  const HANDLE Change = ::FindFirstChangeNotificationW(
      std::filesystem::path(FolderOf(Path)).wstring().c_str(), FALSE,
      FILE_NOTIFY_CHANGE_SIZE | FILE_NOTIFY_CHANGE_LAST_WRITE | FILE_NOTIFY_CHANGE_FILE_NAME);
  bool Met = false;
  // The system says a file's size late while it is held open: look again
  // now and then as well.
  while (!(Met = Ready(Path, Arg)) && Left() > 0) {
    // Without a watch there is nothing to wait on, so the single answer already given stands.
    if (Change == INVALID_HANDLE_VALUE) break;
    ::WaitForSingleObject(Change, std::min(Left(), 50));
    ::FindNextChangeNotification(Change);
  }
  if (Change != INVALID_HANDLE_VALUE) ::FindCloseChangeNotification(Change);
  return Met;
#else
  const int Fd = ::inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
  if (Fd >= 0) (void)::inotify_add_watch(Fd, FolderOf(Path).c_str(), IN_MODIFY | IN_CREATE | IN_MOVED_TO | IN_CLOSE_WRITE);
  bool Met = false;
  while (!(Met = Ready(Path, Arg)) && Left() > 0 && Fd >= 0) {
    pollfd P{Fd, POLLIN, 0};
    // On a timeout the loop condition asks Ready once more, so a state reached just at the bound
    // still counts.
    if (::poll(&P, 1, Left()) <= 0) continue;
    char Events[4096];
    // Queued events are drained unread, or poll would return at once each time. The descriptor is
    // non-blocking, so the loop ends when the queue is empty.
    while (::read(Fd, Events, sizeof Events) > 0) {
    }
  }
  if (Fd >= 0) ::close(Fd);
  return Met;
#endif
}

// The predicate is a plain function pointer and its lambda can capture nothing, so Size travels
// through Arg; its address stays valid because the wait ends before this call returns.
bool WaitForSize(const std::string& Path, std::int64_t Size, int BoundMs) {
  return WaitForFile(
      Path,
      [](const std::string& P, const void* A) {
        std::error_code Ec;
        const auto N = std::filesystem::file_size(P, Ec);
        // A file that is not there yet sets Ec and counts as not ready.
        return !Ec && static_cast<std::int64_t>(N) >= *static_cast<const std::int64_t*>(A);
      },
      &Size, BoundMs);
}

bool WaitForText(const std::string& Path, const std::string& Text, int BoundMs) {
  return WaitForFile(
      Path,
      [](const std::string& P, const void* A) {
        // ReadFile gives an empty string for a missing file, in which an empty Text would be
        // found, so existence is checked first.
        return FileExists(P) && ReadFile(P).find(*static_cast<const std::string*>(A)) != std::string::npos;
      },
      &Text, BoundMs);
}
