#include "platform/Signals.h"

#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <atomic>
#include <chrono>
#include <csignal>

#include "platform/Files.h"
#include "platform/StopState.h"
#include "platform/win/Win.h"

// Windows has no stop signals: Ctrl-C, Ctrl-Break and the console's close
// arrive as console events, each on a thread the system starts for it.

namespace {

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
  std::intptr_t F;
  std::int64_t Length;
  if (!CutTarget(F, Length)) return;
  const bool Locked = ListingWriteLock().try_lock_for(std::chrono::seconds(2));
  // Read again under the lock: the writer may have moved it meanwhile.
  if (!Locked || !CutTarget(F, Length)) return;
  LARGE_INTEGER To;
  To.QuadPart = Length;
  const HANDLE File = reinterpret_cast<HANDLE>(F);
  if (::SetFilePointerEx(File, To, nullptr, FILE_BEGIN)) (void)::SetEndOfFile(File);
}

BOOL WINAPI OnConsoleEvent(DWORD Event) {
  const int Sig = Event == CTRL_C_EVENT ? SIGINT : Event == CTRL_BREAK_EVENT ? SIGBREAK : SIGTERM;
  const TStopStep Step = StopCame(Sig);
  if (Step == TStopStep::End) DieNow();  // nothing formatted waits: end as usual
  if (Step == TStopStep::Second) {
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

// A second event ends the process at once: the writer's own thread, not this
// one, may be inside a write of that line.
void SetLineRest(std::intptr_t, std::string_view) {}

void Wake() { ::SetEvent(WakeEvent()); }

bool WakeReady() { return WakeEvent() != nullptr; }

void WaitForWake() { ::WaitForSingleObject(WakeEvent(), INFINITE); }

void DieOfSignal(int) {
  EraseStatus();  // the screen ends with the console's own text
  DieNow();
}

// Console events come on threads of their own: there is nothing to block.
TStopSignalsBlocked::TStopSignalsBlocked() : Saved{} {}
TStopSignalsBlocked::~TStopSignalsBlocked() = default;
