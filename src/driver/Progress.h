#pragma once
// The progress figure behind " ++ Reading GDS file ...": the part of the
// input read, the rate and the time left, a few times a second once the run
// has lasted a second. It is fitted to the room left on the terminal's line
// and erased before anything else is written, so the screen ends with the
// text a run without a terminal prints.
#include <condition_variable>
#include <mutex>
#include <thread>

#include "platform/Files.h"

class TGdsLister;

class TProgress {
 public:
  // Shows the figure of Lister's run on On; nullptr: shows nothing.
  TProgress(TConsole* On, const TGdsLister& Lister);
  ~TProgress() { Stop(); }
  TProgress(const TProgress&) = delete;
  TProgress& operator=(const TProgress&) = delete;
  // Ends the display and erases it.
  void Stop();

 private:
  void Show();

  TConsole* On;
  const TGdsLister& Lister;
  std::mutex Mu;
  std::condition_variable Wake;
  bool Quit = false;
  std::thread Worker;
};

// The figure for Done of Size bytes of input (Size < 0: a pipe), Layout bytes
// of layout in Seconds, in the longest form that fits Room columns: with the
// time left, without it, the part read alone, or nothing.
std::string ProgressText(double Done, double Size, double Layout, double Seconds, int Room);
