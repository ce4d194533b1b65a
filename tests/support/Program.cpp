#include "support/Program.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

extern char** environ;

TTempDir::TTempDir() {
  std::string Templ = (std::filesystem::temp_directory_path() / "vxlist-XXXXXX").string();
  if (!::mkdtemp(Templ.data())) throw std::runtime_error("mkdtemp");
  Dir = Templ;
}

TTempDir::~TTempDir() {
  std::error_code Ec;
  // Make everything removable again (tests take write bits away).
  for (auto& E : std::filesystem::recursive_directory_iterator(Dir, Ec))
    std::filesystem::permissions(E.path(), std::filesystem::perms::owner_all, std::filesystem::perm_options::add, Ec);
  std::filesystem::remove_all(Dir, Ec);
}

TRun RunVxlist(const std::string& Cwd, const std::vector<std::string>& Args) {
  return WaitVxlist(StartVxlist(Cwd, Args), Cwd);
}

namespace {
int Spawn(const std::string& Cwd, const std::vector<std::string>& Args, const std::string& StdinPath,
          const std::vector<std::string>& Env) {
  const std::string OutPath = Cwd + "/.stdout", ErrPath = Cwd + "/.stderr";
  std::vector<char*> Argv;
  std::string Exe = VXLIST_EXE;
  Argv.push_back(Exe.data());
  std::vector<std::string> Copy = Args;
  for (auto& A : Copy) Argv.push_back(A.data());
  Argv.push_back(nullptr);

  posix_spawn_file_actions_t Fa;
  posix_spawn_file_actions_init(&Fa);
  posix_spawn_file_actions_addchdir_np(&Fa, Cwd.c_str());
  posix_spawn_file_actions_addopen(&Fa, 1, OutPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_addopen(&Fa, 2, ErrPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (!StdinPath.empty()) posix_spawn_file_actions_addopen(&Fa, 0, StdinPath.c_str(), O_RDONLY, 0);
  std::vector<std::string> EnvCopy;
  for (char** E = environ; *E; ++E) EnvCopy.emplace_back(*E);
  EnvCopy.insert(EnvCopy.end(), Env.begin(), Env.end());
  std::vector<char*> Envp;
  for (auto& E : EnvCopy) Envp.push_back(E.data());
  Envp.push_back(nullptr);
  pid_t Pid;
  if (posix_spawn(&Pid, Exe.c_str(), &Fa, nullptr, Argv.data(), Envp.data()) != 0) throw std::runtime_error("spawn");
  posix_spawn_file_actions_destroy(&Fa);
  return Pid;
}
}  // namespace

int StartVxlist(const std::string& Cwd, const std::vector<std::string>& Args) { return Spawn(Cwd, Args, {}, {}); }

TRun RunVxlistWith(const std::string& Cwd, const std::vector<std::string>& Args, const std::string& StdinPath,
                   const std::vector<std::string>& Env) {
  return WaitVxlist(Spawn(Cwd, Args, StdinPath, Env), Cwd);
}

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
    if (::chdir(Cwd.c_str()) != 0) ::_exit(126);
    const int Out = ::open(OutPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (Out < 0 || ::dup2(Out, 1) < 0) ::_exit(126);
    ::close(Out);
    const int Err = ::open((Cwd + "/.stderr").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (Err < 0 || ::dup2(Err, 2) < 0) ::_exit(126);
    ::close(Err);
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
  R.Status = WIFEXITED(Ws) ? WEXITSTATUS(Ws) : 128 + WTERMSIG(Ws);
  R.PeakKiB = Use.ru_maxrss;
  R.Out = ReadFile(OutPath);
  R.Err = ReadFile(ErrPath);
  ::unlink(OutPath.c_str());
  ::unlink(ErrPath.c_str());
  return R;
}

bool UnderValgrind() {
  const char* P = std::getenv("LD_PRELOAD");
  return P && std::string(P).find("vgpreload") != std::string::npos;
}

std::string ReadFile(const std::string& Path) {
  std::string S;
  const int Fd = ::open(Path.c_str(), O_RDONLY | O_NONBLOCK);
  if (Fd < 0) return S;
  for (;;) {
    const std::size_t At = S.size();
    S.resize(At + (1 << 20));
    const ssize_t N = ::read(Fd, S.data() + At, 1 << 20);
    S.resize(At + (N > 0 ? static_cast<std::size_t>(N) : 0));
    if (N <= 0) break;
  }
  ::close(Fd);
  return S;
}

bool FileExists(const std::string& Path) {
  struct stat St;
  return ::lstat(Path.c_str(), &St) == 0;
}

void WriteFile(const std::string& Path, const std::vector<unsigned char>& Bytes) {
  std::ofstream(Path, std::ios::binary).write(reinterpret_cast<const char*>(Bytes.data()),
                                              static_cast<std::streamsize>(Bytes.size()));
}

void WriteFile(const std::string& Path, const std::string& Text) { std::ofstream(Path, std::ios::binary) << Text; }

std::string ListingOf(const std::vector<std::string>& Lines) {
  std::string S;
  for (const auto& L : Lines) S += L + "\r\n";
  return S;
}
