#pragma once
// The progress figure behind " ++ Reading GDS file ..." on a terminal: the
// part of the input read, the rate and the time left, a few times a second
// once the run has lasted a second. Erased before anything else is written,
// so the screen ends with the text a run without a terminal prints.
#include <condition_variable>
#include <mutex>
#include <thread>

#include "platform/Files.h"

class TProgress {
 public:
  // Starts when standard output is a terminal and TERM is not "dumb".
  explicit TProgress(const TFileSource& Input);
  ~TProgress() { Stop(); }
  TProgress(const TProgress&) = delete;
  TProgress& operator=(const TProgress&) = delete;
  // Ends the display and erases it.
  void Stop();

 private:
  void Show();

  const TFileSource& Input;
  std::mutex Mu;
  std::condition_variable Wake;
  bool Quit = false;
  std::thread Worker;
};
