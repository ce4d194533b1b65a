// The progress display, end to end under a pseudo-terminal.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "support/BigLibrary.h"
#include "support/Program.h"

namespace {

// What a terminal shows of Bytes: carriage return, line feed and backspace
// move the cursor, every other byte is written where it stands.
std::string Screen(const std::string& Bytes) {
  std::vector<std::string> Lines(1);
  std::size_t Col = 0;
  for (const char C : Bytes) {
    std::string& L = Lines.back();
    if (C == '\r') {
      Col = 0;
    } else if (C == '\n') {
      Lines.emplace_back();
      Col = 0;
    } else if (C == '\b') {
      if (Col) --Col;
    } else {
      if (L.size() <= Col) L.resize(Col + 1, ' ');
      L[Col++] = C;
    }
  }
  std::string S;
  for (std::string& L : Lines) {
    while (!L.empty() && L.back() == ' ') L.pop_back();
    S += L + "\n";
  }
  return S;
}

TEST(Progress, ShownOnATerminalWhileTheRunLastsThenErased) {
  TTempDir Dir;
  const TBigLibrary Big = BigLibrary(150);  // 50 MB of listing
  WriteFile(Dir / "chip.gds", Big.Gds.Bytes());
  // The listing is a FIFO read slowly, so that the run lasts about three seconds.
  ASSERT_EQ(::mkfifo((Dir / "chip.VXL").c_str(), 0644), 0);
  std::size_t Listed = 0;
  std::thread Reader([&] {
    const int Fd = ::open((Dir / "chip.VXL").c_str(), O_RDONLY);
    std::string Buf(1 << 20, '\0');
    for (ssize_t N; (N = ::read(Fd, Buf.data(), Buf.size())) > 0;) {
      if ((Listed >> 20) != ((Listed + static_cast<std::size_t>(N)) >> 20))  // 50 ms a MiB
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
      Listed += static_cast<std::size_t>(N);
    }
    ::close(Fd);
  });

  int Master;
  const pid_t Pid = ::forkpty(&Master, nullptr, nullptr, nullptr);
  ASSERT_GE(Pid, 0);
  if (Pid == 0) {
    if (::chdir(Dir.Path().c_str()) != 0) ::_exit(126);
    ::setenv("TERM", "xterm", 1);
    ::execl(VXLIST_EXE, VXLIST_EXE, "chip.gds", static_cast<char*>(nullptr));
    ::_exit(127);
  }
  std::string Out;
  char Buf[4096];
  for (;;) {
    const ssize_t N = ::read(Master, Buf, sizeof Buf);
    if (N <= 0) break;  // EIO once the child has gone
    Out.append(Buf, static_cast<std::size_t>(N));
  }
  int Ws = 0;
  ::waitpid(Pid, &Ws, 0);
  ::close(Master);
  Reader.join();
  EXPECT_TRUE(WIFEXITED(Ws) && WEXITSTATUS(Ws) == 0);
  EXPECT_EQ(Listed, Big.Listing.size());
  EXPECT_NE(Out.find("% "), std::string::npos) << "no percentage shown";
  EXPECT_NE(Out.find(" MB/s "), std::string::npos);
  EXPECT_EQ(Screen(Out),
            " == Varnex V1.2  GDSII stream file lister\n"
            " ++ Reading GDS file ... done\n"
            " ++ Output file created : chip.VXL\n\n");
}

}  // namespace
