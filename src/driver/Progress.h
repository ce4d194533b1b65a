#pragma once
// The progress figure behind " ++ Reading GDS file ...": the part of the
// input read, the rate and the time left, a few times a second once the run
// has lasted a second. It is fitted to the room left on the terminal's line
// and erased before anything else is written, so the screen ends with the
// text a run without a terminal prints.
#include <condition_variable>
#include <mutex>

#include "platform/Files.h"
#include "platform/RunThread.h"

class TGdsLister;

// The figure of one pass after another, on a thread started for the first.
class TProgress {
 public:
  TProgress() = default;
  ~TProgress() { Stop(); }
  TProgress(const TProgress&) = delete;
  TProgress& operator=(const TProgress&) = delete;
  // Shows the figure of Lister's pass on On until Stop; nullptr, or no
  // thread to be had for it: shows nothing.
  void Start(TConsole* On, const TGdsLister& Lister);
  // Ends the display and erases it.
  void Stop();

 private:
  void Show();

  TConsole* On = nullptr;  // while shown
  const TGdsLister* Lister = nullptr;
  std::mutex Mu;
  std::condition_variable Wake;
  bool Quit = false;
  TRunThread Thread;
};

// The figure for Done of Size bytes of input (Size < 0: a pipe), Layout bytes
// of layout in Seconds, in the longest form that fits Room columns: with the
// time left, without it, the part read alone, or nothing.
std::string ProgressText(double Done, double Size, double Layout, double Seconds, int Room);
