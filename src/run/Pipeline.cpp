#include "run/Pipeline.h"

#include <algorithm>
#include <cstdlib>

#include "platform/Process.h"
#include "platform/Signals.h"

bool ParseThreads(const char* Text, int& N) {
  char* End;
  const long V = std::strtol(Text, &End, 10);
  if (End == Text || *End != '\0' || V < 1 || V > 256) return false;
  N = static_cast<int>(V);
  return true;
}

int DefaultThreads(bool Compressed) {
  // Measured on 1 to 15 processors (bench/run SWEEP, and SWEEP_GZIP for a
  // compressed input). The framing thread takes little, the writer a
  // processor. The formatting is most of the work: on two processors a worker
  // on each is faster than one beside the writer. Past six workers the one
  // ordered writer is the bound and more of them only compete with it. A
  // compressed input's decompressor takes a processor of its own, and past
  // four workers they only compete with it and the writer (on 8 and 15
  // processors four list a gzip -1 layout in 0.93 the time of six).
  const int Cpus = std::max(UsableProcessors(), 1);
  if (Cpus <= 2) return Cpus;
  return Compressed ? std::clamp(Cpus - 2, 2, 4) : std::min(Cpus - 1, 6);
}

int DefaultPassThreads() {
  // No ordered writer bounds it: the work on the records is, and it spreads
  // over every processor but the stitching thread's. Measured up to 15
  // processors, where 14 workers took 0.93 of the time of 12 at 1 GiB, and 15
  // took 1.12 (bench/run SUMMARY=1 with SCALING).
  return std::clamp(UsableProcessors() - 1, 1, 14);
}

int TPipeline::WorkersForInput(int Threads, std::int64_t Size) {
  constexpr auto Chunk = static_cast<std::int64_t>(TChunk::InBytes);
  if (Size <= Chunk) return 0;
  return static_cast<int>(std::min<std::int64_t>(WorkersFor(Threads), (Size + Chunk - 1) / Chunk));
}

void TPipeline::Reserve(int Workers) {
  const std::size_t Need = RingFor(Workers);
  if (Ring.size() < Need) Ring.resize(Need);
  if (State.size() < Need) State.resize(Need, TState::Free);
}

void TPipeline::FrameLoop(const TFrameFn& Frame) {
  for (std::uint64_t Seq = 0;; ++Seq) {
    {
      std::unique_lock Lock(Mu);
      if (!(Abort || StopFraming || Seq - Written < Slots)) {
        // The ring is full: this thread sleeps until a batch of chunks is
        // written, woken once a batch rather than once a chunk.
        FrameWakeAt = Seq - Slots + std::max<std::size_t>(Slots / 4, 1);
        FramerWaits = true;
        CanFrame.wait(Lock, [&] { return Abort || StopFraming || Written >= FrameWakeAt; });
        FramerWaits = false;
      }
      if (Abort || StopFraming) break;
    }
    TChunk& C = Ring[Seq % Slots];
    Frame(C);
    const bool Last = C.End.Last;  // once handed over, the chunk is a worker's
    {
      std::lock_guard Lock(Mu);
      State[Seq % Slots] = TState::Framed;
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
    Format(Worker, Ring[Seq % Slots]);
    {
      std::lock_guard Lock(Mu);
      State[Seq % Slots] = TState::Ready;
    }
    Wake();  // the writer
  }
}

TChunk* TPipeline::WaitReady(std::uint64_t Seq, bool StopEnds) {
  const std::size_t Slot = Seq % Slots;
  // A stop signal cannot end a condition's wait: the writer waits for the
  // wake that both it and the workers give.
  for (;;) {
    {
      std::lock_guard Lock(Mu);
      if (State[Slot] == TState::Ready) return &Ring[Slot];
    }
    if (StopEnds && PendingStop()) return nullptr;
    WaitForWake();
  }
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
  for (; Seq < Limit; ++Seq)
    if (!Write(*WaitReady(Seq, false))) break;
}

int TPipeline::Run(int Workers, const TPass& Pass) {
  Workers = WorkersFor(Workers);
  Reserve(Workers);
  // The threads this pass has: those started before, and more when it needs them.
  int Have = 0;
  if (WakeReady() && FrameThread.Start()) {
    for (; Have < Workers; ++Have) {
      if (WorkerThreads.size() == static_cast<std::size_t>(Have)) WorkerThreads.push_back(std::make_unique<TRunThread>());
      if (!WorkerThreads[static_cast<std::size_t>(Have)]->Start()) break;
    }
  }
  if (Have == 0) return RunInline(Pass);  // no thread to be had: the same pass on this one

  Slots = RingFor(Have);
  Framed = NextFormat = Written = 0;
  FramingDone = StopFraming = Abort = false;
  std::fill(State.begin(), State.end(), TState::Free);
  Busy = Have;
  for (int W = 0; W < Have; ++W)
    WorkerThreads[static_cast<std::size_t>(W)]->Post([this, W, &Pass] { FormatLoop(W, Pass.Format); });
  FrameThread.Post([this, &Pass] { FrameLoop(Pass.Frame); });

  struct TEnd {
    TPipeline* P;
    ~TEnd() { P->EndPass(); }
  } End{this};
  for (std::uint64_t Seq = 0;; ++Seq) {
    TChunk* const C = WaitReady(Seq, true);
    if (const int Sig = PendingStop()) {
      WriteFramed(Seq, Pass.Write);
      Pass.Cancel();
      return Sig;
    }
    if (!Pass.Write(*C)) {
      Pass.Cancel();
      // A stop signal that cut the write short ends the pass as one before it does.
      return PendingStop();
    }
    bool WakeFramer;
    {
      std::lock_guard Lock(Mu);
      State[Seq % Slots] = TState::Free;
      Written = Seq + 1;
      WakeFramer = FramerWaits && Written >= FrameWakeAt;
    }
    if (WakeFramer) CanFrame.notify_one();
  }
}

TPipeline::~TPipeline() {
  // Told all at once, the threads end together.
  FrameThread.Finish();
  for (auto& W : WorkerThreads) W->Finish();
}

int TPipeline::RunInline(const TPass& Pass, std::uint64_t Chunks) {
  Reserve(0);
  TChunk& C = Ring[0];
  for (std::uint64_t N = 0; N < Chunks; ++N) {
    Pass.Frame(C);
    Pass.Format(0, C);
    const bool More = Pass.Write(C);
    if (const int Sig = PendingStop()) return Sig;
    if (!More) return 0;
  }
  return -1;
}

void TPipeline::EndPass() {
  {
    std::lock_guard Lock(Mu);
    Abort = true;
  }
  CanFrame.notify_all();
  CanFormat.notify_all();
  FrameThread.Wait();
  for (int W = 0; W < Busy; ++W) WorkerThreads[static_cast<std::size_t>(W)]->Wait();
  Busy = 0;
}
