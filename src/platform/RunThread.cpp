/*
 * Runs posted jobs one at a time on a standing thread: Post fills the single slot Job, Loop runs
 * it and empties the slot, and Wait blocks until then. Without a successful Start a posted job
 * stays put and Wait never returns.
 */
#include "platform/RunThread.h"

#include <algorithm>
#include <system_error>

#include "platform/Signals.h"

TRunThread::~TRunThread() {
  if (!Thread.joinable()) return;
  Finish();
  Thread.join();
}

// Post nothing after this: the loop may have returned, and Wait would block for good.
void TRunThread::Finish() {
  if (!Thread.joinable()) return;
  Wait();
  {
    std::lock_guard Lock(Mu);
    Quit = true;
  }
  Changed.notify_all();
}

bool TRunThread::Start() {
  if (Thread.joinable()) return true;
  try {
    TStopSignalsBlocked Blocked;  // the new thread starts with them blocked
    Thread = std::thread([this] { Loop(); });
  } catch (const std::system_error&) {
    return false;
  }
  return true;
}

void TRunThread::Post(std::function<void()> Job) {
  {
    std::unique_lock Lock(Mu);
    Changed.wait(Lock, [&] { return !this->Job; });  // the one before has ended
    this->Job = std::move(Job);
  }
  Changed.notify_all();
}

void TRunThread::Wait() {
  std::unique_lock Lock(Mu);
  Changed.wait(Lock, [&] { return !Job; });
}

void TRunThread::Loop() {
  std::unique_lock Lock(Mu);
  for (;;) {
    Changed.wait(Lock, [&] { return Quit || Job; });
    if (!Job) return;  // quit, with nothing left to run
    Lock.unlock();
    // Runs unlocked but with Job still set, so Post and Wait see the slot as taken until it ends.
    Job();
    Lock.lock();
    Job = nullptr;
    Changed.notify_all();
  }
}

// An N above KeptThreadCount gets a shorter span, so callers go by its size.
std::span<TRunThread> KeptThreads(std::size_t N) {
  static TRunThread* const Kept = new TRunThread[KeptThreadCount];  // never destroyed: see above
  return {Kept, std::min(N, KeptThreadCount)};
}
