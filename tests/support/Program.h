#pragma once
// End-to-end helpers: a scratch directory and runs of the vxlist executable.
#include <cstdint>
#include <string>
#include <vector>

class TTempDir {
 public:
  TTempDir();
  ~TTempDir();
  TTempDir(const TTempDir&) = delete;
  TTempDir& operator=(const TTempDir&) = delete;

  const std::string& Path() const { return Dir; }
  std::string operator/(const std::string& Name) const { return Dir + "/" + Name; }

 private:
  std::string Dir;
};

struct TRun {
  int Status = -1;  // exit status
  std::string Out;  // all of standard output
  std::string Err;  // all of standard error
  long PeakKiB = 0;  // peak resident memory
};

// Runs vxlist with Args in directory Cwd.
TRun RunVxlist(const std::string& Cwd, const std::vector<std::string>& Args);
// The same with standard input read from the file StdinPath and Env
// ("NAME=VALUE") added to the environment.
TRun RunVxlistWith(const std::string& Cwd, const std::vector<std::string>& Args, const std::string& StdinPath,
                   const std::vector<std::string>& Env = {});
// The same with standard output written to the file StdoutPath, as a shell's
// "> FILE" does (Out is then empty).
TRun RunVxlistTo(const std::string& Cwd, const std::vector<std::string>& Args, const std::string& StdoutPath);
// The same with Bytes on standard input through a pipe, written in pieces of
// Piece bytes, then closed.
TRun RunVxlistPiped(const std::string& Cwd, const std::vector<std::string>& Args,
                    const std::vector<std::uint8_t>& Bytes, std::size_t Piece);
// The same in two steps: start it, then wait for it to end.
int StartVxlist(const std::string& Cwd, const std::vector<std::string>& Args, const std::vector<std::string>& Env = {});
TRun WaitVxlist(int Pid, const std::string& Cwd);

// The same, with InChild run in the new process before vxlist starts (limits,
// handles); its standard output still goes where WaitVxlist reads it unless
// InChild moves it.
int StartVxlistWith(const std::string& Cwd, const std::vector<std::string>& Args, void (*InChild)());

// True when the tests run under valgrind, whose runs of the executable write
// its reports to standard error and take more memory.
bool UnderValgrind();

std::string ReadFile(const std::string& Path);
// Waits until Ready(Path, Arg) holds, woken by each change in the folder of
// Path; false when BoundMs milliseconds pass first.
bool WaitForFile(const std::string& Path, bool (*Ready)(const std::string& Path, const void* Arg), const void* Arg,
                 int BoundMs = 10'000);
// Waits until the file at Path holds at least Size bytes.
bool WaitForSize(const std::string& Path, std::int64_t Size, int BoundMs = 10'000);
// Waits until the file at Path holds Text.
bool WaitForText(const std::string& Path, const std::string& Text, int BoundMs = 10'000);
bool FileExists(const std::string& Path);
void WriteFile(const std::string& Path, const std::vector<unsigned char>& Bytes);
void WriteFile(const std::string& Path, const std::string& Text);

// Joins lines, each ended by CR LF, as a listing holds them.
std::string ListingOf(const std::vector<std::string>& Lines);
