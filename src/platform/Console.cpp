#include <algorithm>
#include <cstring>
#include <mutex>

#include "platform/Files.h"
#include "platform/Native.h"
#include "platform/Process.h"

TReadResult TMemorySource::Read(std::span<std::uint8_t> Into) {
  const std::size_t N = std::min(Into.size(), Data.size() - Pos);
  if (N) std::memcpy(Into.data(), Data.data() + Pos, N);
  Pos += N;
  return {N, {}};
}

TDosResult TConsole::Write(std::string_view Text) {
  // Closed when the run began, it is the null device now: what is written
  // would go nowhere, and a caller whose output it is must hear so.
  if (!Text.empty() && StandardHandleClosed(Stream)) return {DosCode::InvalidHandle};
  std::lock_guard Lock(Mu);
  Erase();
  const TDosResult R = WriteConsoleText(Stream, Text);
  const std::size_t Nl = Text.rfind('\n');
  Column = Nl == std::string_view::npos ? Column + Text.size() : Text.size() - Nl - 1;
  return R;
}

void TConsole::Status(std::string_view Text) {
  std::lock_guard Lock(Mu);
  Erase();
  if (Ended) return;
  Shown = std::min(Text.size(), sizeof Buf / 3);
  (void)WriteConsoleText(Stream, Text.substr(0, Shown));
}

void TConsole::EndStatus() {
  std::lock_guard Lock(Mu);
  Erase();
  Ended = true;
}

// Back over the status, blanks over it, and back again.
void TConsole::Erase() {
  if (!Shown) return;
  // A status of 5 characters takes 15 bytes; Status caps Shown at 80, so the three runs fit the
  // 240 of Buf.
  std::memset(Buf, '\b', Shown);
  std::memset(Buf + Shown, ' ', Shown);
  std::memset(Buf + 2 * Shown, '\b', Shown);
  (void)WriteConsoleText(Stream, {Buf, 3 * Shown});
  Shown = 0;
}

int TConsole::Room() {
  const int Width = Columns();
  std::lock_guard Lock(Mu);
  // Column 85 on a width of 80 has wrapped to 5, which leaves 80 - 5 - 1 = 74.
  return std::max(0, Width - static_cast<int>(Column % static_cast<std::size_t>(Width)) - 1);
}

TConsole& StdOut() {
  static TConsole Out(1);
  return Out;
}

TConsole& StdErr() {
  static TConsole Err(2);
  return Err;
}

void EraseStatus() {
  StdOut().EndStatus();
  StdErr().EndStatus();
}
