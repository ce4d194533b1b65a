#include "driver/Progress.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>

#include "run/GdsLister.h"

std::string ProgressText(double Done, double Size, double Layout, double Seconds, int Room) {
  const double Rate = Seconds > 0 ? Layout / Seconds : 0;  // layout bytes a second
  char Part[32], RateText[32], Left[32];
  if (Size > 0) {
    std::snprintf(Part, sizeof Part, " %3.0f%%", 100 * Done / Size);
    // An input that hardly moves would take longer than an int holds: such a
    // time is shown as the longest one the figure has room for.
    constexpr double MostLeft = 9999 * 60 + 59;
    const double Secs = Rate > 0 && Done > 0 ? std::min((Size - Done) * (Seconds / Done), MostLeft) : 0;
    const int L = Secs > 0 ? static_cast<int>(Secs + 0.5) : 0;
    std::snprintf(Left, sizeof Left, "  %d:%02d left", L / 60, L % 60);
  } else {  // a pipe: no size to compare with
    std::snprintf(Part, sizeof Part, " %.0f MB", Layout / 1e6);
    Left[0] = '\0';
  }
  std::snprintf(RateText, sizeof RateText, "  %.0f MB/s", Rate / 1e6);
  for (const std::string& Text :
       {std::string(Part) + RateText + Left, std::string(Part) + RateText, std::string(Part)})
    if (static_cast<int>(Text.size()) <= Room) return Text;
  return {};
}

void TProgress::Start(TConsole* Figure, const TGdsLister& Of) {
  Stop();
  if (!Figure || !Thread.Start()) return;  // no thread for it: the run goes on without a figure
  On = Figure;
  Lister = &Of;
  Quit = false;
  Thread.Post([this] { Show(); });
}

void TProgress::Show() {
  using Clock = std::chrono::steady_clock;
  const auto Start = Clock::now();
  std::unique_lock Lock(Mu);
  if (Wake.wait_for(Lock, std::chrono::seconds(1), [&] { return Quit; })) return;
  do {
    const double Seconds = std::chrono::duration<double>(Clock::now() - Start).count();
    const TFileSource& In = Lister->InputFile();
    On->Status(ProgressText(static_cast<double>(In.Delivered()), static_cast<double>(In.Size()),
                            static_cast<double>(Lister->LayoutBytesRead()), Seconds, On->Room()));
  } while (!Wake.wait_for(Lock, std::chrono::milliseconds(250), [&] { return Quit; }));
}

void TProgress::Stop() {
  if (!On) return;
  {
    std::lock_guard Lock(Mu);
    Quit = true;
  }
  Wake.notify_all();
  Thread.Wait();
  On->Status({});
  On = nullptr;
}
