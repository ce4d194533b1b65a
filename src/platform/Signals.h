#pragma once
// The signals a run meets. A closed console or a file-size limit must not
// kill the run (they become write errors), and a stop signal must let the
// listing engine write out what it has formatted before the process ends.

// Ignores SIGPIPE and SIGXFSZ and catches SIGINT, SIGTERM, SIGHUP and SIGQUIT
// (those not ignored by the caller). A caught signal ends the process at once
// unless a run has armed the stop: then it is only noted, and interrupts the
// blocking call of the thread it reaches.
void InstallStopSignals();

// While armed, a stop signal is noted rather than acted on.
void ArmStop(bool On);
// The stop signal noted since the stop was armed, 0 when none.
int PendingStop();
// Ends the process by Sig with its default action, as if it had not been caught.
[[noreturn]] void DieOfSignal(int Sig);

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

// Opens /dev/null on any of the handles 0, 1 and 2 that is closed, so that no
// file opened later takes a console handle.
void FillStandardHandles();
