#pragma once
// A thread of the run's own, started once and kept: it runs the jobs handed
// to it one at a time, so that a run of many inputs starts its threads once.
// It takes no stop signal (only the run's own thread does), and a system
// that gives no thread is told apart, for the caller to do the work itself.
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <mutex>
#include <span>
#include <thread>

class TRunThread {
 public:
  TRunThread() = default;
  TRunThread(const TRunThread&) = delete;
  TRunThread& operator=(const TRunThread&) = delete;
  // Waits for the job under way, then ends the thread.
  ~TRunThread();

  // Starts the thread unless it runs already; false when the system gives none.
  [[nodiscard]] bool Start();
  bool Started() const { return Thread.joinable(); }
  // Runs Job on the thread (started). A job that waits ends when its
  // caller's own state tells it to; Wait waits for that.
  void Post(std::function<void()> Job);
  // Returns once the job posted last has ended.
  void Wait();
  // Tells the thread to end once its job has, without waiting for it to:
  // threads told together end at the same time, not one after another.
  void Finish();

 private:
  void Loop();

  std::mutex Mu;
  std::condition_variable Changed;
  std::function<void()> Job;  // the job to run or under way; empty when idle
  bool Quit = false;
  std::thread Thread;
};

// The first N (at most KeptThreadCount) of the process's kept threads, for
// work a run shares out: each started when first wanted, idle between jobs,
// and kept for the process's life. A run of many inputs starts them once,
// and none is ended and joined at a run's end (14 of them took 0.35 ms, a
// fortieth of a 256 MiB summary): they end with the process. Only the run's
// own thread calls it, and each job it posts has ended before it returns.
inline constexpr std::size_t KeptThreadCount = 256;
std::span<TRunThread> KeptThreads(std::size_t N);
