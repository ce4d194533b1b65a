/*
 * Gives the process usable standard handles and reports its arguments and processor count. Closed
 * keeps which streams had no handle before NUL took their place, so they can still be told apart
 * afterwards. The heap and stack calls do nothing here.
 */
#include "platform/Process.h"

#define WIN32_LEAN_AND_MEAN
#include <windows.h>
#include <shellapi.h>

#include <bit>
#include <thread>

#include "platform/win/Win.h"

namespace {
bool Closed[3];
}  // namespace

void FillStandardHandles() {
  const DWORD Which[] = {STD_INPUT_HANDLE, STD_OUTPUT_HANDLE, STD_ERROR_HANDLE};
  for (int Stream = 0; Stream <= 2; ++Stream) {
    const HANDLE F = ::GetStdHandle(Which[Stream]);
    if (F != nullptr && F != INVALID_HANDLE_VALUE) continue;
    Closed[Stream] = true;
    const HANDLE Null = ::CreateFileW(L"NUL", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                      nullptr, OPEN_EXISTING, 0, nullptr);
    if (Null != INVALID_HANDLE_VALUE) ::SetStdHandle(Which[Stream], Null);
  }
}

bool StandardHandleClosed(int Stream) { return Stream >= 0 && Stream <= 2 && Closed[Stream]; }

std::vector<std::string> CommandLineArguments(int Argc, char** Argv) {
  // Argv may have lost characters in narrowing, so the wide command line is split anew and each
  // argument becomes UTF-8.
  int N = 0;
  wchar_t** W = ::CommandLineToArgvW(::GetCommandLineW(), &N);
  if (!W) return std::vector<std::string>(Argv, Argv + Argc);  // the narrow ones, as the runtime made them
  std::vector<std::string> Args;
  for (int I = 0; I < N; ++I) Args.push_back(Utf8(W[I]));
  ::LocalFree(W);
  return Args;
}

int UsableProcessors() {
  DWORD_PTR Process = 0, System = 0;
  // One bit per processor: a mask of 0b1011 gives 3. A zero mask falls through to the hardware
  // count.
  if (::GetProcessAffinityMask(::GetCurrentProcess(), &Process, &System) && Process)
    return std::popcount(static_cast<unsigned long long>(Process));
  return static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
}

void GrowHeapsInLargeSteps() {}  // the system's heap grows as it sees fit
void UseSmallThreadStacks() {}   // 1 MiB is the system's own
