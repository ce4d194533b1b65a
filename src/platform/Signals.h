#pragma once
// The signals a run meets. A closed console or a file-size limit must not
// kill the run (they become write errors), and a stop signal must let the
// listing engine write out what it has formatted before the process ends.
#include <cstdint>
#include <string_view>

// Ignores SIGPIPE and SIGXFSZ and catches SIGINT, SIGTERM and SIGHUP (those
// not ignored by the caller); SIGQUIT keeps its own meaning, a core dump of
// a run that hangs. A caught signal ends the process at once unless a run
// has armed the stop: then the first is only noted (it interrupts the
// blocking call of the thread it reaches and wakes the one in WaitForWake),
// and a second ends the process at once, the listing cut back to its last
// whole block (a pipe's: its line ended, see SetLineRest).
void InstallStopSignals();

// While armed, a first stop signal is noted rather than acted on.
void ArmStop(bool On);
// The stop signal noted since the stop was armed, 0 when none.
int PendingStop();
// Ends the process by Sig with its default action, as if it had not been
// caught; a progress figure is erased first.
[[noreturn]] void DieOfSignal(int Sig);

// The listing a second stop signal cuts back to Length before the process
// ends (a descriptor, or a HANDLE on Windows); -1: none.
void SetCutTarget(std::intptr_t File, std::int64_t Length);

// A listing that cannot be cut back (a pipe, a FIFO): once a stop signal
// has come, what ends the line being written is written when the reader
// takes it within this time; a reader that takes nothing for so long has
// stalled, and the run ends without it.
constexpr int StallMilliseconds = 1000;

// The rest of the line a pipe listing stands in the middle of, which a
// second stop signal writes (within StallMilliseconds) before the process
// ends; File -1: none. Set only while the stop signals are blocked.
void SetLineRest(std::intptr_t File, std::string_view Rest);

// One waiting thread is woken by a stop signal or by Wake from any thread;
// a Wake that comes before the wait is not lost. Only once WakeReady has said
// that the system gave what it takes may a thread wait so.
bool WakeReady();
void Wake();
void WaitForWake();

// Blocks the stop signals in the calling thread for its lifetime of the
// object, so threads started meanwhile never take them; restores on exit.
class TStopSignalsBlocked {
 public:
  TStopSignalsBlocked();
  ~TStopSignalsBlocked();
  TStopSignalsBlocked(const TStopSignalsBlocked&) = delete;
  TStopSignalsBlocked& operator=(const TStopSignalsBlocked&) = delete;
  // The mask before (a sigset_t), for a wait that lets them in.
  const void* Before() const { return Saved; }

 private:
  unsigned long long Saved[16];  // sigset_t storage, without the header here
};
