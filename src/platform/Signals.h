#pragma once
// The signals a run meets. A closed console or a file-size limit must not
// kill the run (they become write errors), and a stop signal must let the
// listing engine write out what it has formatted before the process ends.
#include <cstdint>

// Ignores SIGPIPE and SIGXFSZ and catches SIGINT, SIGTERM and SIGHUP (those
// not ignored by the caller); SIGQUIT keeps its own meaning, a core dump of
// a run that hangs. A caught signal ends the process at once unless a run
// has armed the stop: then the first is only noted (it interrupts the
// blocking call of the thread it reaches and wakes the one in WaitForWake),
// and a second ends the process at once, the listing cut back to its last
// whole block.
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

// One waiting thread is woken by a stop signal or by Wake from any thread;
// a Wake that comes before the wait is not lost.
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

 private:
  unsigned long long Saved[16];  // sigset_t storage, without the header here
};
