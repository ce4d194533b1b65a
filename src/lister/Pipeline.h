#pragma once
// Chunks from the framing pass to the listing: framed on one thread,
// formatted on every worker, written in order on the calling thread. A fixed
// ring of chunks bounds what is in flight, and so the memory, at any size.
#include <algorithm>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "lister/Chunk.h"

class TPipeline {
 public:
  using TFrameFn = std::function<void(TChunk&)>;
  using TFormatFn = std::function<void(int Worker, TChunk&)>;
  // False ends the pass after this chunk.
  using TWriteFn = std::function<bool(TChunk&)>;
  // Makes a read the framing thread waits in return at once: the pass ends early.
  using TCancelFn = std::function<void()>;

  // Takes the memory of every chunk at once: nothing is allocated later.
  explicit TPipeline(int Workers);
  TPipeline(const TPipeline&) = delete;
  TPipeline& operator=(const TPipeline&) = delete;
  ~TPipeline() { Shutdown(); }

  static constexpr int MaxRing = 16;  // chunks in flight at most
  // The workers a pipeline asked for Threads has: beyond what the ring can
  // feed (a chunk being framed, one being written) a worker would only wait.
  static int WorkersFor(int Threads) { return std::clamp(Threads, 1, MaxRing - 2); }
  int Workers() const { return WorkerCount; }

  // Runs the pass until Write says a chunk ends it, or a stop signal comes:
  // every chunk framed before it is then written. Cancel wakes a framing
  // thread waiting for input, and the threads are stopped and joined.
  // Returns the stop signal that ended the pass, 0 when none did.
  int Run(const TFrameFn& Frame, const TFormatFn& Format, const TWriteFn& Write, const TCancelFn& Cancel);

 private:
  enum class TState : std::uint8_t { Free, Framed, Ready };

  void FrameLoop(const TFrameFn& Frame);
  void FormatLoop(int Worker, const TFormatFn& Format);
  TChunk& WaitReady(std::uint64_t Seq);
  void WriteFramed(std::uint64_t Seq, const TWriteFn& Write);
  int RunInline(const TFrameFn& Frame, const TFormatFn& Format, const TWriteFn& Write);
  void Shutdown();

  int WorkerCount;
  std::vector<TChunk> Ring;
  std::vector<TState> State;

  std::mutex Mu;
  std::condition_variable CanFrame, CanFormat, CanWrite;
  std::uint64_t Framed = 0;      // chunks handed over by the framing thread
  std::uint64_t NextFormat = 0;  // next chunk a worker takes
  std::uint64_t Written = 0;     // chunks written and free again
  bool FramingDone = false;
  bool StopFraming = false;
  bool Abort = false;
  std::vector<std::thread> Threads;
};

// Formatting threads for a run unless told: the processors this process may
// run on less two, from 1 to 6.
int DefaultThreads();
