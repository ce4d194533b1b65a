#include "platform/Signals.h"

#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <atomic>
#include <chrono>
#include <csignal>

#include "platform/Files.h"
#include "platform/win/Win.h"

// Windows has no stop signals: Ctrl-C, Ctrl-Break and the console's close
// arrive as console events, each on a thread the system starts for it.

namespace {

std::atomic<bool> Armed{false};
std::atomic<int> Pending{0};
std::atomic<std::intptr_t> CutFile{-1};
std::atomic<std::int64_t> CutLength{0};

HANDLE WakeEvent() {
  static const HANDLE E = ::CreateEventW(nullptr, FALSE, FALSE, nullptr);  // auto-reset: one waiter
  return E;
}

// The status Windows gives a process that Ctrl-C ended.
constexpr UINT StoppedStatus = 0xC000013A;

[[noreturn]] void DieNow() {
  ::TerminateProcess(::GetCurrentProcess(), StoppedStatus);
  ::ExitProcess(StoppedStatus);
}

// Back to the last whole block. The writer holds the lock for each write, so
// none is under way while the file is cut; one that hangs is not waited for long.
void CutListing() {
  const std::intptr_t F = CutFile.load();
  if (F == -1) return;
  const bool Locked = ListingWriteLock().try_lock_for(std::chrono::seconds(2));
  LARGE_INTEGER To;
  To.QuadPart = CutLength.load();
  const HANDLE File = reinterpret_cast<HANDLE>(CutFile.load());
  if (Locked && reinterpret_cast<std::intptr_t>(File) != -1 && ::SetFilePointerEx(File, To, nullptr, FILE_BEGIN))
    (void)::SetEndOfFile(File);
}

BOOL WINAPI OnConsoleEvent(DWORD Event) {
  const int Sig = Event == CTRL_C_EVENT ? SIGINT : Event == CTRL_BREAK_EVENT ? SIGBREAK : SIGTERM;
  if (!Armed.load()) DieNow();  // nothing formatted waits: end as usual
  int None = 0;
  if (!Pending.compare_exchange_strong(None, Sig)) {
    CutListing();
    DieNow();
  }
  ::SetEvent(WakeEvent());
  EndStalledWrites();
  // The system ends the process when a close event's handler returns: this
  // one waits for the run, which ends the process itself.
  if (Event != CTRL_C_EVENT && Event != CTRL_BREAK_EVENT) ::Sleep(INFINITE);
  return TRUE;
}

}  // namespace

void InstallStopSignals() {
  (void)WakeEvent();
  ::SetConsoleCtrlHandler(OnConsoleEvent, TRUE);
}

void ArmStop(bool On) { Armed.store(On); }

void SetCutTarget(std::intptr_t File, std::int64_t Length) {
  CutLength.store(Length);
  CutFile.store(File);
}

// A second event ends the process at once: the writer's own thread, not this
// one, may be inside a write of that line.
void SetLineRest(std::intptr_t, std::string_view) {}

void Wake() { ::SetEvent(WakeEvent()); }

void WaitForWake() { ::WaitForSingleObject(WakeEvent(), INFINITE); }

int PendingStop() { return Pending.load(std::memory_order_relaxed); }

void DieOfSignal(int) {
  EraseStatus();  // the screen ends with the console's own text
  DieNow();
}

// Console events come on threads of their own: there is nothing to block.
TStopSignalsBlocked::TStopSignalsBlocked() : Saved{} {}
TStopSignalsBlocked::~TStopSignalsBlocked() = default;
