#include "lister/Pipeline.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <system_error>

#include "platform/Process.h"
#include "platform/Signals.h"

int DefaultThreads() {
  // The framing thread and the writing thread keep a processor each. Past six
  // workers the one ordered writer is the bound and more of them only compete
  // with it: on 15 processors 4 or 6 workers list 256 MiB in 0.83x the time of
  // 15, and on two processors one worker in 0.84x the time of two.
  const int Cpus = UsableProcessors();
  return std::clamp(Cpus - 2, 1, 6);
}

TPipeline::TPipeline(int Workers)
    : WorkerCount(WorkersFor(Workers)),
      // Enough for every worker to have one chunk while others wait to be
      // written; capped so that memory stays bounded whatever the count.
      Ring(static_cast<std::size_t>(std::clamp(2 * WorkerCount + 2, 4, MaxRing))),
      State(Ring.size(), TState::Free) {}

void TPipeline::FrameLoop(const TFrameFn& Frame) {
  for (std::uint64_t Seq = 0;; ++Seq) {
    {
      std::unique_lock Lock(Mu);
      CanFrame.wait(Lock, [&] { return Abort || StopFraming || Seq - Written < Ring.size(); });
      if (Abort || StopFraming) break;
    }
    TChunk& C = Ring[Seq % Ring.size()];
    Frame(C);
    const bool Last = C.End.Last;  // once handed over, the chunk is a worker's
    {
      std::lock_guard Lock(Mu);
      State[Seq % Ring.size()] = TState::Framed;
      Framed = Seq + 1;
    }
    CanFormat.notify_one();
    if (Last) break;
  }
  {
    std::lock_guard Lock(Mu);
    FramingDone = true;
  }
  CanFormat.notify_all();
}

void TPipeline::FormatLoop(int Worker, const TFormatFn& Format) {
  for (;;) {
    std::uint64_t Seq;
    {
      std::unique_lock Lock(Mu);
      CanFormat.wait(Lock, [&] { return Abort || NextFormat < Framed || FramingDone; });
      if (Abort || NextFormat >= Framed) return;
      Seq = NextFormat++;
    }
    Format(Worker, Ring[Seq % Ring.size()]);
    {
      std::lock_guard Lock(Mu);
      State[Seq % Ring.size()] = TState::Ready;
    }
    CanWrite.notify_one();
    Wake();
  }
}

TChunk& TPipeline::WaitReady(std::uint64_t Seq) {
  const std::size_t Slot = Seq % Ring.size();
  // A stop signal cannot wake a condition wait; it and the workers both wake this one.
  for (;;) {
    {
      std::lock_guard Lock(Mu);
      if (State[Slot] == TState::Ready) break;
    }
    if (PendingStop()) break;
    WaitForWake();
  }
  return Ring[Slot];
}

// After a stop signal: the chunks from Seq on that were framed before it.
void TPipeline::WriteFramed(std::uint64_t Seq, const TWriteFn& Write) {
  std::uint64_t Limit;
  {
    std::lock_guard Lock(Mu);
    StopFraming = true;
    Limit = Framed;
  }
  CanFrame.notify_all();
  // Every chunk framed before the stop is formatted by now or soon.
  for (; Seq < Limit; ++Seq) {
    const std::size_t Slot = Seq % Ring.size();
    std::unique_lock Lock(Mu);
    CanWrite.wait(Lock, [&] { return State[Slot] == TState::Ready; });
    Lock.unlock();
    if (!Write(Ring[Slot])) break;
  }
}

int TPipeline::Run(const TFrameFn& Frame, const TFormatFn& Format, const TWriteFn& Write, const TCancelFn& Cancel) {
  Shutdown();
  Framed = NextFormat = Written = 0;
  FramingDone = StopFraming = Abort = false;
  std::fill(State.begin(), State.end(), TState::Free);
  {
    TStopSignalsBlocked Blocked;  // only this thread takes them
    try {
      for (int W = 0; W < WorkerCount; ++W) Threads.emplace_back([this, W, &Format] { FormatLoop(W, Format); });
      Threads.emplace_back([this, &Frame] { FrameLoop(Frame); });
    } catch (const std::system_error&) {
      Shutdown();  // not the threads it takes: the same pass on this one
    }
  }
  if (Threads.empty()) return RunInline(Frame, Format, Write);

  struct TJoin {
    TPipeline* P;
    ~TJoin() { P->Shutdown(); }
  } Join{this};
  for (std::uint64_t Seq = 0;; ++Seq) {
    TChunk& C = WaitReady(Seq);
    if (const int Sig = PendingStop()) {
      WriteFramed(Seq, Write);
      Cancel();
      return Sig;
    }
    if (!Write(C)) {
      Cancel();
      // A stop signal that cut the write short ends the pass as one before it does.
      return PendingStop();
    }
    {
      std::lock_guard Lock(Mu);
      State[Seq % Ring.size()] = TState::Free;
      Written = Seq + 1;
    }
    CanFrame.notify_one();
  }
}

int TPipeline::RunInline(const TFrameFn& Frame, const TFormatFn& Format, const TWriteFn& Write) {
  TChunk& C = Ring[0];
  for (bool More = true; More;) {
    Frame(C);
    Format(0, C);
    More = Write(C);
    if (const int Sig = PendingStop()) return Sig;
  }
  return 0;
}

void TPipeline::Shutdown() {
  {
    std::lock_guard Lock(Mu);
    Abort = true;
  }
  CanFrame.notify_all();
  CanFormat.notify_all();
  CanWrite.notify_all();
  for (std::thread& T : Threads) T.join();
  Threads.clear();
}
