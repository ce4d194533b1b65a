#pragma once
// The stop state that both systems' handlers share (Signals.h): whether a run
// has armed the stop, the stop noted, and the listing a second stop cuts
// back. Lock-free atomics only: a signal handler reads and changes them.
#include <cstdint>

enum class TStopStep : std::uint8_t {
  End,     // no run has armed the stop: the process ends as the signal says
  Noted,   // the first while armed: the run writes out what it has and ends
  Second,  // one after it: the listing is cut back and the process ends at once
};

// A stop signal Sig has come; what the handler does about it.
TStopStep StopCame(int Sig);
// The listing a second stop cuts back, and to which length; false when none.
bool CutTarget(std::intptr_t& File, std::int64_t& Length);
