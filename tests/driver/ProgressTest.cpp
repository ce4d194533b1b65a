// The progress display, end to end under a pseudo-terminal.
#include <gtest/gtest.h>
#ifndef _WIN32
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <atomic>
#include <chrono>
#include <csignal>
#include <thread>

#include "driver/Progress.h"
#include "support/BigLibrary.h"
#include "support/PosixOnly.h"
#include "support/Program.h"

#ifndef _WIN32
namespace {

// What a terminal of Width columns shows of Bytes: carriage return, line feed
// and backspace move the cursor, every other byte is written where it stands.
// Widest[i] is the most columns line i took at any moment.
struct TScreen {
  std::string Text;
  std::vector<std::size_t> Widest;
};
TScreen Screen(const std::string& Bytes) {
  std::vector<std::string> Lines(1);
  std::vector<std::size_t> Widest(1);
  std::size_t Col = 0;
  for (const char C : Bytes) {
    std::string& L = Lines.back();
    if (C == '\r') {
      Col = 0;
    } else if (C == '\n') {
      Lines.emplace_back();
      Widest.push_back(0);
      Col = 0;
    } else if (C == '\b') {
      if (Col) --Col;
    } else {
      if (L.size() <= Col) L.resize(Col + 1, ' ');
      L[Col++] = C;
      Widest.back() = std::max(Widest.back(), Col);
    }
  }
  TScreen S;
  for (std::string& L : Lines) {
    while (!L.empty() && L.back() == ' ') L.pop_back();
    S.Text += L + "\n";
  }
  S.Widest = Widest;
  return S;
}

const std::string Plain =
    " == Varnex V1.2  GDSII stream file lister\n"
    " ++ Reading GDS file ... done\n"
    " ++ Output file created : chip.VXL\n\n";

// A run of about three seconds on a pseudo-terminal of Cols columns: the
// listing is a FIFO read slowly. With StdoutToFile, standard output goes to
// .stdout and only standard error is the terminal; with Sig, that signal is
// sent once a figure is on the screen.
struct TPtyRun {
  std::string Out;  // what the terminal received
  int Status = -1;
};
// With Option "-o", the listing goes to the terminal too, which is read only
// after 1.5 s, and there is no FIFO.
TPtyRun RunOnPty(const TTempDir& Dir, unsigned short Cols, bool StdoutToFile = false, int Sig = 0,
                 const char* Preload = nullptr, const char* Option = nullptr) {
  static const TBigLibrary Big = BigLibrary(150);  // 50 MB of listing
  WriteFile(Dir / "chip.gds", Big.Gds.Bytes());
  ::unlink((Dir / "chip.VXL").c_str());
  const bool ListOnPty = Option && std::string(Option) == "-o";
  if (!ListOnPty) {
    EXPECT_EQ(::mkfifo((Dir / "chip.VXL").c_str(), 0644), 0);
  }
  std::atomic<bool> Stop{false};
  std::thread Reader([&] {
    if (ListOnPty) return;
    const int Fd = ::open((Dir / "chip.VXL").c_str(), O_RDONLY);
    std::string Buf(1 << 20, '\0');
    std::size_t Listed = 0;
    for (ssize_t N; (N = ::read(Fd, Buf.data(), Buf.size())) > 0;) {
      if ((Listed >> 20) != ((Listed + static_cast<std::size_t>(N)) >> 20) && !Stop)  // 50 ms a MiB
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
      Listed += static_cast<std::size_t>(N);
    }
    ::close(Fd);
  });

  int Master;
  winsize Size{};
  Size.ws_row = 24;
  Size.ws_col = Cols;
  const pid_t Pid = ::forkpty(&Master, nullptr, nullptr, &Size);
  EXPECT_GE(Pid, 0);
  if (Pid == 0) {
    if (::chdir(Dir.Path().c_str()) != 0) ::_exit(126);
    if (StdoutToFile) {
      const int Fd = ::open(".stdout", O_WRONLY | O_CREAT | O_TRUNC, 0644);
      ::dup2(Fd, 1);
      ::close(Fd);
    }
    ::setenv("TERM", "xterm", 1);
    if (Preload) ::setenv("LD_PRELOAD", Preload, 1);
    if (ListOnPty)
      ::execl(VXLIST_EXE, VXLIST_EXE, "-o", "-", "chip.gds", static_cast<char*>(nullptr));
    else if (Option)
      ::execl(VXLIST_EXE, VXLIST_EXE, Option, "chip.gds", static_cast<char*>(nullptr));
    else
      ::execl(VXLIST_EXE, VXLIST_EXE, "chip.gds", static_cast<char*>(nullptr));
    ::_exit(127);
  }
  TPtyRun R;
  char Buf[4096];
  bool Sent = false;
  if (ListOnPty) std::this_thread::sleep_for(std::chrono::milliseconds(1500));
  for (;;) {
    const ssize_t N = ::read(Master, Buf, sizeof Buf);
    if (N <= 0) break;  // EIO once the child has gone
    R.Out.append(Buf, static_cast<std::size_t>(N));
    if (Sig && !Sent && R.Out.find("MB/s") != std::string::npos) {
      ::kill(Pid, Sig);
      Sent = true;
      Stop = true;
    }
  }
  int Ws = 0;
  ::waitpid(Pid, &Ws, 0);
  ::close(Master);
  Stop = true;
  Reader.join();
  R.Status = WIFEXITED(Ws) ? WEXITSTATUS(Ws) : 128 + WTERMSIG(Ws);
  return R;
}

TEST(Progress, ShownOnATerminalWhileTheRunLastsThenErased) {
  if (UnderValgrind()) GTEST_SKIP() << "valgrind writes its reports to the terminal too";
  TTempDir Dir;
  const TPtyRun R = RunOnPty(Dir, 200);
  EXPECT_EQ(R.Status, 0);
  EXPECT_NE(R.Out.find("% "), std::string::npos) << "no percentage shown";
  EXPECT_NE(R.Out.find(" MB/s "), std::string::npos);
  EXPECT_NE(R.Out.find(" left"), std::string::npos);
  const TScreen S = Screen(R.Out);
  EXPECT_EQ(S.Text, Plain);
  EXPECT_LT(S.Widest.at(1), 200u);
}

// At 40 columns the figure drops what does not fit: no line wraps.
TEST(Progress, FittedToANarrowTerminal) {
  if (UnderValgrind()) GTEST_SKIP() << "valgrind writes its reports to the terminal too";
  TTempDir Dir;
  const TPtyRun R = RunOnPty(Dir, 40);
  EXPECT_EQ(R.Status, 0);
  EXPECT_NE(R.Out.find("% "), std::string::npos) << "no figure shown";
  EXPECT_EQ(R.Out.find(" left"), std::string::npos);
  const TScreen S = Screen(R.Out);
  EXPECT_EQ(S.Text, Plain);
  EXPECT_LT(S.Widest.at(1), 40u);  // the line the figure stands on (the banner itself takes 41)
}

// A stop signal while the figure is shown: the screen keeps only the console's text.
TEST(Progress, ErasedWhenASignalStopsTheRun) {
  if (UnderValgrind()) GTEST_SKIP() << "valgrind writes its reports to the terminal too";
  TTempDir Dir;
  const TPtyRun R = RunOnPty(Dir, 80, false, SIGINT);
  EXPECT_EQ(R.Status, 128 + SIGINT);
  EXPECT_EQ(Screen(R.Out).Text,
            " == Varnex V1.2  GDSII stream file lister\n"
            " ++ Reading GDS file ...\n");
}

// Standard output in a file, standard error the terminal: the figure is drawn
// there and erased, and the file holds the plain console text.
TEST(Progress, OnStandardErrorWhenOnlyItIsATerminal) {
  if (UnderValgrind()) GTEST_SKIP() << "valgrind writes its reports to the terminal too";
  TTempDir Dir;
  const TPtyRun R = RunOnPty(Dir, 80, true);
  EXPECT_EQ(R.Status, 0);
  EXPECT_NE(R.Out.find(" MB/s"), std::string::npos) << "no figure shown";
  EXPECT_EQ(Screen(R.Out).Text, "\n");
  EXPECT_EQ(ReadFile(Dir / ".stdout"), Plain.substr(0, Plain.size() - 1));
}

// No thread for the figure: the run goes on without it.
TEST(Progress, LeftOutWhenNoThreadCanStart) {
  if (UnderValgrind()) GTEST_SKIP() << "valgrind writes its reports to the terminal too";
#ifdef VXLIST_SANITIZED
  GTEST_SKIP() << "a sanitizer's runtime must come first among the preloaded libraries";
#endif
  TTempDir Dir;
  const TPtyRun R = RunOnPty(Dir, 80, false, 0, NO_THREADS_LIB);
  EXPECT_EQ(R.Status, 0);
  EXPECT_EQ(R.Out.find("MB/s"), std::string::npos);
  EXPECT_EQ(Screen(R.Out).Text, Plain);
}

// --no-progress on a terminal shows none; --progress draws it on a console
// that is no terminal (here standard output, a file).
TEST(Progress, ForcedOffAndOn) {
  if (UnderValgrind()) GTEST_SKIP() << "valgrind writes its reports to the terminal too";
  TTempDir Dir;
  TPtyRun R = RunOnPty(Dir, 80, false, 0, nullptr, "--no-progress");
  EXPECT_EQ(R.Status, 0);
  EXPECT_EQ(R.Out.find("MB/s"), std::string::npos);
  EXPECT_EQ(Screen(R.Out).Text, Plain);
  R = RunOnPty(Dir, 80, true, 0, nullptr, "--progress");
  EXPECT_EQ(R.Status, 0);
  const std::string Console = ReadFile(Dir / ".stdout");
  EXPECT_NE(Console.find("MB/s"), std::string::npos);
  EXPECT_EQ(Screen(Console).Text, Plain);
  EXPECT_EQ(Screen(R.Out).Text, "\n");  // nothing on the terminal (standard error)
}

// The listing on the terminal (`vxlist -o - chip.gds`): no figure is drawn
// into it, however long the run.
TEST(Progress, NoneWhenTheListingIsOnTheTerminal) {
  if (UnderValgrind()) GTEST_SKIP() << "valgrind writes its reports to the terminal too";
  TTempDir Dir;
  const TPtyRun R = RunOnPty(Dir, 80, false, 0, nullptr, "-o");
  EXPECT_EQ(R.Status, 0);
  EXPECT_EQ(R.Out.find("MB/s"), std::string::npos);
  EXPECT_EQ(R.Out.find('\b'), std::string::npos);
  EXPECT_TRUE(R.Out.ends_with(" ++ Output file created : standard output\r\n")) << R.Out.substr(R.Out.size() - 100);
}

}  // namespace
#endif

// An input that hardly moves: the time left is the longest the figure shows,
// not a number an int cannot hold.
TEST(Progress, TimeLeftOfAnInputThatHardlyMovesIsClamped) {
  EXPECT_EQ(ProgressText(1, 1e15, 1, 100, 80), "   0%  0 MB/s  9999:59 left");
  EXPECT_EQ(ProgressText(1, 1e300, 1, 1e6, 80), "   0%  0 MB/s  9999:59 left");
  EXPECT_EQ(ProgressText(50, 100, 50e6, 10, 80), "  50%  5 MB/s  0:10 left");
}

POSIX_ONLY_TESTS_OF(Progress)
