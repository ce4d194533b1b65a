/*
 * Keeps the stop state shared by signal handling and the run: whether a stop is armed, which
 * signal came first, and where to cut the listing.
 */
#include "platform/StopState.h"

#include <atomic>

#include "platform/Signals.h"

namespace {

std::atomic<bool> Armed{false};
std::atomic<int> Pending{0};
std::atomic<std::intptr_t> CutFile{-1};
std::atomic<std::int64_t> CutLength{0};
// A handler may interrupt the very thread that holds a lock, so these must need none.
static_assert(std::atomic<std::intptr_t>::is_always_lock_free && std::atomic<std::int64_t>::is_always_lock_free);

}  // namespace

TStopStep StopCame(int Sig) {
  if (!Armed.load()) return TStopStep::End;
  int None = 0;
  // With SIGINT and then SIGTERM, Pending keeps SIGINT and the second call gives Second.
  return Pending.compare_exchange_strong(None, Sig) ? TStopStep::Noted : TStopStep::Second;
}

bool CutTarget(std::intptr_t& File, std::int64_t& Length) {
  File = CutFile.load();
  Length = CutLength.load();
  return File != -1;
}

void ArmStop(bool On) { Armed.store(On); }

int PendingStop() { return Pending.load(std::memory_order_relaxed); }

void SetCutTarget(std::intptr_t File, std::int64_t Length) {
  // Length goes first, so a stop that sees File change from -1 also finds its length.
  CutLength.store(Length);
  CutFile.store(File);
}
