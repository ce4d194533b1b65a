#pragma once
// Chunks from the framing pass to the listing: framed on one thread,
// formatted on every worker, written in order on the calling thread. A fixed
// ring of chunks bounds what is in flight, and so the memory, at any size.
// The pipeline is sized by its input: one that fits in a chunk is listed on
// the calling thread alone. Its threads are started when a pass first needs
// them and kept for the passes after it.
#include <algorithm>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "lister/Chunk.h"
#include "platform/RunThread.h"

class TPipeline {
 public:
  using TFrameFn = std::function<void(TChunk&)>;
  using TFormatFn = std::function<void(int Worker, TChunk&)>;
  // False ends the pass after this chunk.
  using TWriteFn = std::function<bool(TChunk&)>;
  // Makes a read the framing thread waits in return at once: the pass ends early.
  using TCancelFn = std::function<void()>;
  struct TPass {
    TFrameFn Frame;
    TFormatFn Format;
    TWriteFn Write;
    TCancelFn Cancel;
  };

  TPipeline() = default;
  ~TPipeline();
  TPipeline(const TPipeline&) = delete;
  TPipeline& operator=(const TPipeline&) = delete;

  static constexpr int MaxRing = 16;  // chunks in flight at most
  // The workers a pipeline asked for Threads has: beyond what the ring can
  // feed (a chunk being framed, one being written) a worker would only wait.
  static int WorkersFor(int Threads) { return std::clamp(Threads, 1, MaxRing - 2); }
  // The workers a pass over Size bytes of input takes (Size < 0: not known
  // yet): none for one that fits in a chunk, listed on the calling thread,
  // else one for each chunk up to WorkersFor(Threads).
  static int WorkersForInput(int Threads, std::int64_t Size);
  // Chunks in flight on Workers workers (0: on the calling thread): enough
  // for each to have one while others wait to be written, and bounded.
  static std::size_t RingFor(int Workers) {
    return Workers == 0 ? 1 : static_cast<std::size_t>(std::clamp(2 * Workers + 2, 4, MaxRing));
  }

  // Takes the memory of the chunks a pass on Workers workers has in flight;
  // nothing is allocated later in such a pass.
  void Reserve(int Workers);

  // Lists chunks on the calling thread until the pass ends or Chunks of them
  // are written. Returns the stop signal that ended it, 0 when none did, or
  // -1 when the pass goes on after Chunks.
  int RunInline(const TPass& Pass, std::uint64_t Chunks = UINT64_MAX);
  // Runs the rest of the pass on Workers workers, until Write says a chunk
  // ends it, or a stop signal comes: every chunk framed before it is then
  // written, Cancel wakes a framing thread waiting for input, and every
  // thread's part ends before it returns. On the calling thread alone when
  // the system gives no thread. Returns the stop signal, 0 when none came.
  int Run(int Workers, const TPass& Pass);

 private:
  enum class TState : std::uint8_t { Free, Framed, Ready };

  void FrameLoop(const TFrameFn& Frame);
  void FormatLoop(int Worker, const TFormatFn& Format);
  // The writer's one wait: until chunk Seq is formatted, or (StopEnds) a stop signal comes.
  TChunk* WaitReady(std::uint64_t Seq, bool StopEnds);
  void WriteFramed(std::uint64_t Seq, const TWriteFn& Write);
  // Ends the threads' parts of the pass and waits for them.
  void EndPass();

  std::vector<TChunk> Ring;
  std::size_t Slots = 0;  // chunks of Ring the pass under way uses
  std::vector<TState> State;

  // Guards the pass's counts and flags and the chunks' states. A chunk's
  // state changes hand it over (TChunk says what each side reads).
  std::mutex Mu;
  std::condition_variable CanFrame, CanFormat;
  std::uint64_t Framed = 0;      // chunks handed over by the framing thread
  std::uint64_t NextFormat = 0;  // next chunk a worker takes
  std::uint64_t Written = 0;     // chunks written and free again
  std::uint64_t FrameWakeAt = 0;  // the Written the framing thread waits for
  bool FramerWaits = false;
  bool FramingDone = false;
  bool StopFraming = false;
  bool Abort = false;

  TRunThread FrameThread;
  std::vector<std::unique_ptr<TRunThread>> WorkerThreads;
  int Busy = 0;  // worker threads with a part in the pass under way
};

// Formatting threads for an input unless told, by the processors this process
// may run on (for a compressed input one fewer): as many up to two, then one
// fewer, at most 6.
int DefaultThreads(bool Compressed = false);
// Workers of a pass that writes no listing (the summary's), unless told: one
// a processor beside the stitching thread, at most 14. The
// summary takes as many again (at most 16) for a structure it reads in
// order, idle while the workers have structures of their own.
int DefaultPassThreads();
// A thread count from 1 to 256, written in decimal and nothing else.
bool ParseThreads(const char* Text, int& N);
