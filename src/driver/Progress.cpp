#include "driver/Progress.h"

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <system_error>

#include "platform/Signals.h"

TProgress::TProgress(const TFileSource& Input) : Input(Input) {
  const char* Term = std::getenv("TERM");
  if (!::isatty(STDOUT_FILENO) || (Term && std::strcmp(Term, "dumb") == 0)) return;
  try {
    TStopSignalsBlocked Blocked;
    Worker = std::thread([this] { Show(); });
  } catch (const std::system_error&) {
    // No thread for it: the run goes on without a progress figure.
  }
}

void TProgress::Show() {
  using Clock = std::chrono::steady_clock;
  const auto Start = Clock::now();
  std::unique_lock Lock(Mu);
  if (Wake.wait_for(Lock, std::chrono::seconds(1), [&] { return Quit; })) return;
  do {
    const double Seconds = std::chrono::duration<double>(Clock::now() - Start).count();
    const double Done = static_cast<double>(Input.Delivered());
    const double Size = static_cast<double>(Input.Size());
    const double Rate = Done / Seconds;  // bytes a second
    char Text[80];
    if (Size > 0) {
      const double Left = Rate > 0 ? (Size - Done) / Rate : 0;
      const int L = Left > 0 ? static_cast<int>(Left + 0.5) : 0;
      std::snprintf(Text, sizeof Text, " %3.0f%%  %.0f MB/s  %d:%02d left", 100 * Done / Size, Rate / 1e6, L / 60,
                    L % 60);
    } else {  // a pipe: no size to compare with
      std::snprintf(Text, sizeof Text, " %.0f MB  %.0f MB/s", Done / 1e6, Rate / 1e6);
    }
    ShowStatus(Text);
  } while (!Wake.wait_for(Lock, std::chrono::milliseconds(250), [&] { return Quit; }));
}

void TProgress::Stop() {
  if (!Worker.joinable()) return;
  {
    std::lock_guard Lock(Mu);
    Quit = true;
  }
  Wake.notify_all();
  Worker.join();
  ShowStatus({});
}
