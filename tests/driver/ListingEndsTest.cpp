// How a run ends, end to end, as a user meets it: killed, read while it runs,
// with a console that goes away, under a file-size limit, with closed handles,
// into a FIFO, and two runs on one listing.
#include <gtest/gtest.h>
#ifndef _WIN32
#include <fcntl.h>
#include <signal.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <chrono>
#include <filesystem>
#include <thread>

#include "gdsii/GdsTestWriter.h"
#include "platform/Files.h"
#include "support/BigLibrary.h"
#include "support/ConsoleTexts.h"
#include "support/PosixOnly.h"
#include "support/Program.h"

namespace {

using namespace std::chrono_literals;

#ifndef _WIN32
// Waits until nothing holds the listing's lock: the run is gone.
void WaitUnlocked(const std::string& Path) {
  const int Fd = ::open(Path.c_str(), O_WRONLY);
  if (Fd < 0) return;
  (void)::flock(Fd, LOCK_EX);
  ::close(Fd);
}
#endif

// 150 structures: 10 MB of input, 50 MB of listing.
const TBigLibrary& Big() {
  static const TBigLibrary L = BigLibrary(150);
  return L;
}

class ListingEnds : public ::testing::Test {
 protected:
  void SetUp() override { WriteFile(Dir / "chip.gds", Big().Gds.Bytes()); }
  std::string Listing() const { return ReadFile(Dir / "chip.VXL"); }
  TTempDir Dir;
};

#ifndef _WIN32
// SIGKILL, which no program can catch: the listing is a prefix of the complete
// one, whose last line may be cut, as every writer's output is.
TEST_F(ListingEnds, KillLeavesAPrefix) {
  int Hits = 0;
  for (const std::int64_t At : {1'000, 300'000, 4'000'000, 12'000'000, 30'000'000}) {
    // One formatting thread: a slower run, so that the moments fall inside it.
    std::filesystem::remove(Dir / "chip.VXL");  // an earlier run's would meet the size at once
    const int Pid = StartVxlistWith(Dir.Path(), {"chip.gds"}, [] { ::setenv("VXLIST_THREADS", "1", 1); });
    const bool Reached = WaitForSize(Dir / "chip.VXL", At);
    ::kill(Pid, SIGKILL);
    (void)WaitVxlist(Pid, Dir.Path());
    WaitUnlocked(Dir / "chip.VXL");
    const std::string Got = Listing();
    if (!Reached) continue;  // the run was over before the moment came
    Hits += Got.size() < Big().Listing.size();
    EXPECT_EQ(Got, Big().Listing.substr(0, Got.size())) << At;
  }
  EXPECT_GE(Hits, 2) << "too few kills landed inside the run";
}
#endif

TEST_F(ListingEnds, ACopyDuringTheRunIsAPrefix) {
  const int Pid = StartVxlist(Dir.Path(), {"chip.gds"});
  std::vector<std::string> Copies;
  for (const std::int64_t At : {1, 1'000'000, 10'000'000})
    if (WaitForSize(Dir / "chip.VXL", At)) Copies.push_back(Listing());
  const TRun R = WaitVxlist(Pid, Dir.Path());
  EXPECT_EQ(R.Status, 0);
  EXPECT_EQ(Listing(), Big().Listing);
  for (const std::string& C : Copies) EXPECT_EQ(C, Big().Listing.substr(0, C.size()));
}

#ifndef _WIN32
// A console whose reader has gone, and closed standard handles.
TEST_F(ListingEnds, ConsoleGoneOrClosed) {
  int Pid = StartVxlistWith(Dir.Path(), {"chip.gds"}, [] {
    int P[2];
    if (::pipe(P) != 0) ::_exit(126);
    ::dup2(P[1], 1);
    ::close(P[0]);  // as `| head -c 20` when head has left
    ::close(P[1]);
  });
  TRun R = WaitVxlist(Pid, Dir.Path());
  EXPECT_EQ(R.Status, 0);
  EXPECT_EQ(Listing(), Big().Listing);

  ::unlink((Dir / "chip.VXL").c_str());
  Pid = StartVxlistWith(Dir.Path(), {"chip.gds"}, [] {
    ::close(0);
    ::close(1);
  });
  R = WaitVxlist(Pid, Dir.Path());
  EXPECT_EQ(R.Status, 0);
  EXPECT_EQ(Listing(), Big().Listing);  // no console line went into it
}
#endif

#ifndef _WIN32
TEST_F(ListingEnds, FileSizeLimit) {
  const auto Limited = [] {
    struct rlimit L = {1000 * 512, 1000 * 512};  // ulimit -f 1000
    ::setrlimit(RLIMIT_FSIZE, &L);
  };
  TRun R = WaitVxlist(StartVxlistWith(Dir.Path(), {"chip.gds"}, Limited), Dir.Path());
  EXPECT_EQ(R.Out, Banner +
                       " ++ Reading GDS file ... ** Error writing to GDS text file \n"
                       "    Code : 101 ([101] Disk write error (full))\n");
  EXPECT_EQ(R.Status, 3);
  const std::string Got = Listing();
  EXPECT_LE(Got.size(), 512'000u);
  EXPECT_GT(Got.size(), 512'000u - 100);  // every whole line that fits
  EXPECT_EQ(Got, Big().Listing.substr(0, Got.size()));
  EXPECT_EQ(Got.substr(Got.size() - 2), "\r\n");

  const TBigLibrary Small = BigLibrary(1);  // 330 KB of listing
  WriteFile(Dir / "small.gds", Small.Gds.Bytes());
  R = WaitVxlist(StartVxlistWith(Dir.Path(), {"small.gds"}, Limited), Dir.Path());
  EXPECT_EQ(R.Out, Banner + Done("small.VXL"));
  EXPECT_EQ(ReadFile(Dir / "small.VXL"), Small.Listing);
}
#endif

#ifndef _WIN32
bool ChildAppends = false;

// Standard output that holds text already, opened to append or standing at
// its end, under a file-size limit: the listing is cut back to its own last
// whole line, never into the text before it.
TEST_F(ListingEnds, FileSizeLimitOnStandardOutputAfterText) {
  struct TCase {
    const char* Name;
    bool Append;
    std::size_t Before;  // bytes of text before the listing
  };
  const TCase Cases[] = {{"appended", true, 3}, {"at its end", false, 1}, {"its first line cut", true, 512'000 - 10}};
  for (const TCase& C : Cases) {
    const std::string Before = std::string(C.Before - 1, 'x') + "\n";
    WriteFile(Dir / "out.lst", Before);
    ChildAppends = C.Append;
    const int Pid = StartVxlistWith(Dir.Path(), {"-o", "-", "chip.gds"}, [] {
      const int Fd = ::open("out.lst", O_WRONLY | (ChildAppends ? O_APPEND : 0));
      if (Fd < 0 || (!ChildAppends && ::lseek(Fd, 0, SEEK_END) < 0) || ::dup2(Fd, 1) < 0) ::_exit(126);
      struct rlimit L = {1000 * 512, 1000 * 512};
      ::setrlimit(RLIMIT_FSIZE, &L);
    });
    const TRun R = WaitVxlist(Pid, Dir.Path());
    EXPECT_EQ(R.Err, Banner +
                         " ++ Reading GDS file ... ** Error writing to GDS text file \n"
                         "    Code : 101 ([101] Disk write error (full))\n")
        << C.Name;
    EXPECT_EQ(R.Status, 3) << C.Name;
    const std::string Got = ReadFile(Dir / "out.lst");
    ASSERT_GE(Got.size(), Before.size()) << C.Name;
    EXPECT_TRUE(Got.substr(0, Before.size()) == Before) << C.Name;
    const std::string Listed = Got.substr(Before.size());
    EXPECT_TRUE(Listed == Big().Listing.substr(0, Listed.size())) << C.Name;
    EXPECT_LE(Got.size(), 512'000u) << C.Name;
    EXPECT_GT(Got.size(), 512'000u - 100) << C.Name;  // every whole line that fits
    if (!Listed.empty()) {
      EXPECT_EQ(Listed.substr(Listed.size() - 2), "\r\n") << C.Name;
    }
  }
}
#endif

#ifndef _WIN32
TEST_F(ListingEnds, FifoListingWhoseReaderLeaves) {
  ASSERT_EQ(::mkfifo((Dir / "chip.VXL").c_str(), 0644), 0);
  std::string Head;
  std::thread Reader([&] {
    const int Fd = ::open((Dir / "chip.VXL").c_str(), O_RDONLY);
    char Buf[100];
    const ssize_t N = ::read(Fd, Buf, sizeof Buf);
    if (N > 0) Head.assign(Buf, static_cast<std::size_t>(N));
    ::close(Fd);
  });
  const TRun R = RunVxlist(Dir.Path(), {"chip.gds"});
  Reader.join();
  EXPECT_EQ(R.Out, Banner +
                       " ++ Reading GDS file ... ** Error writing to GDS text file \n"
                       "    Code : 109 ([109] Pipe closed)\n");
  EXPECT_EQ(R.Status, 3);
  EXPECT_EQ(Head, Big().Listing.substr(0, Head.size()));
}
#endif

#ifndef _WIN32
// A listing into a pipe (-o -) or a FIFO, read by the test.
enum class TStream { Pipe, Fifo };
const char* NameOf(TStream S) { return S == TStream::Pipe ? "pipe" : "FIFO"; }

// What the child is given before the program starts.
int ChildOut = -1;               // its standard output, when not -1
const char* ChildThreads = "1";  // VXLIST_THREADS
const char* ChildWaitSignal = nullptr;  // VXLIST_TEST_SIGNAL_IN_WAIT, with the interposer

struct TStreamRun {
  int Pid = -1;
  int Reader = -1;  // the listing's read end
};

// Starts a run of Input in Dir whose listing goes into a pipe or a FIFO
// (chip.VXL) that nothing reads yet.
TStreamRun StartStreamed(const TTempDir& Dir, TStream S, const std::string& Input) {
  TStreamRun R;
  std::vector<std::string> Args = {Input};
  if (S == TStream::Pipe) {
    int P[2];
    if (::pipe2(P, O_CLOEXEC) != 0) return R;
    ChildOut = P[1];
    R.Reader = P[0];
    Args = {"-o", "-", Input};
  } else {
    const std::string Fifo = Dir / "chip.VXL";
    if (!FileExists(Fifo) && ::mkfifo(Fifo.c_str(), 0644) != 0) return R;
    R.Reader = ::open(Fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);  // the run's open does not wait
    ChildOut = -1;
  }
  R.Pid = StartVxlistWith(Dir.Path(), Args, [] {
    if (ChildOut >= 0) ::dup2(ChildOut, 1);
    ::setenv("VXLIST_THREADS", ChildThreads, 1);
    if (ChildWaitSignal) {
      ::setenv("LD_PRELOAD", INTERPOSE_LIB, 1);
      ::setenv("VXLIST_TEST_SIGNAL_IN_WAIT", ChildWaitSignal, 1);
    }
  });
  if (ChildOut >= 0) ::close(ChildOut);
  return R;
}

// Bytes waiting in the pipe Fd.
int Unread(int Fd) {
  int N = 0;
  return ::ioctl(Fd, FIONREAD, &N) == 0 ? N : -1;
}

// Waits until the pipe holds Bytes, or is full when Bytes is -1: the writer
// then waits for its reader.
bool WaitUnread(int Fd, int Bytes = -1) {
  if (Bytes < 0) Bytes = ::fcntl(Fd, F_GETPIPE_SZ);
  for (int I = 0; I < 5000; ++I) {
    if (Unread(Fd) >= Bytes) return true;
    std::this_thread::sleep_for(1ms);
  }
  return false;
}

// Reads Fd to its end; gives up after Bound.
std::string ReadToEnd(int Fd, std::chrono::milliseconds Bound) {
  std::string Got;
  const auto Until = std::chrono::steady_clock::now() + Bound;
  char Buf[1 << 16];
  for (;;) {
    const auto Left = std::chrono::duration_cast<std::chrono::milliseconds>(Until - std::chrono::steady_clock::now());
    pollfd P{Fd, POLLIN, 0};
    if (Left.count() <= 0 || ::poll(&P, 1, static_cast<int>(Left.count())) <= 0) break;
    const ssize_t N = ::read(Fd, Buf, sizeof Buf);
    if (N == 0 || (N < 0 && errno != EAGAIN && errno != EINTR)) break;
    if (N > 0) Got.append(Buf, static_cast<std::size_t>(N));
  }
  return Got;
}

// The run's exit status (128 + the signal that ended it), or -1 when it is
// still running after Bound: it is then killed.
int WaitEnded(int Pid, std::chrono::milliseconds Bound) {
  int Ws = 0;
  // The process's descriptor becomes readable when it ends.
  const int Fd = static_cast<int>(::syscall(SYS_pidfd_open, Pid, 0));
  pollfd P{Fd, POLLIN, 0};
  const bool Ended = Fd >= 0 && ::poll(&P, 1, static_cast<int>(Bound.count())) == 1;
  if (Fd >= 0) ::close(Fd);
  if (Ended && ::waitpid(Pid, &Ws, 0) == Pid) return WIFEXITED(Ws) ? WEXITSTATUS(Ws) : 128 + WTERMSIG(Ws);
  ::kill(Pid, SIGKILL);
  ::waitpid(Pid, &Ws, 0);
  return -1;
}

// A report on standard output into a pipe that nothing reads any more: the
// run says the pipe was closed, not that a disk is full, and ends with the
// status of output not written.
TEST_F(ListingEnds, ReportsIntoAPipeWhoseReaderLeft) {
  struct TCase {
    std::vector<std::string> Args;
    std::string Err;
    int Status;
  };
  const TCase Cases[] = {
      {{"--summary", "chip.gds"},
       Banner + " ++ Reading GDS file ... ** Error writing the summary \n    Code : 109 ([109] Pipe closed)\n", 3},
      {{"--hash", "chip.gds"}, " ** standard output : Output error : 109 ([109] Pipe closed)\n", 2},
  };
  for (const TCase& C : Cases) {
    int P[2];
    ASSERT_EQ(::pipe2(P, O_CLOEXEC), 0);
    ::close(P[0]);
    ChildOut = P[1];
    const int Pid = StartVxlistWith(Dir.Path(), C.Args, [] { ::dup2(ChildOut, 1); });
    ::close(P[1]);
    const TRun R = WaitVxlist(Pid, Dir.Path());
    EXPECT_EQ(R.Err, C.Err) << C.Args[0];
    EXPECT_EQ(R.Status, C.Status) << C.Args[0];
  }
  ChildOut = -1;
}

// A stop signal, once or twice, while the run waits in a write into a pipe
// or a FIFO whose reader is there: the line being written is finished, and
// the reader gets whole lines only.
TEST_F(ListingEnds, AStopIntoAPipeOrFifoFinishesTheLine) {
  struct TStop {
    int Sig;
    bool Twice;
  };
  const TStop Stops[] = {{SIGINT, false}, {SIGTERM, false}, {SIGHUP, true}, {SIGINT, true}};
  for (const TStream S : {TStream::Pipe, TStream::Fifo})
    for (const char* Threads : {"1", "4"})
      for (const TStop& Stop : Stops) {
        const std::string Case = std::string(NameOf(S)) + " -j " + Threads + " signal " + std::to_string(Stop.Sig) +
                                 (Stop.Twice ? " twice" : " once");
        ChildThreads = Threads;
        const TStreamRun Run = StartStreamed(Dir, S, "chip.gds");
        ASSERT_GE(Run.Reader, 0) << Case;
        const bool Full = WaitUnread(Run.Reader);
        ::kill(Run.Pid, Stop.Sig);
        if (Stop.Twice) ::kill(Run.Pid, Stop.Sig);
        const std::string Got = ReadToEnd(Run.Reader, 10s);
        ::close(Run.Reader);
        EXPECT_EQ(WaitEnded(Run.Pid, 10s), 128 + Stop.Sig) << Case;
        ASSERT_TRUE(Full) << Case;
        ASSERT_GT(Got.size(), 0u) << Case;
        EXPECT_LT(Got.size(), Big().Listing.size()) << Case;
        EXPECT_TRUE(Got == Big().Listing.substr(0, Got.size())) << Case;
        EXPECT_EQ(Got.substr(Got.size() - 2), "\r\n") << Case;
      }
}

// A listing reader that has stopped reading: one stop signal ends the run
// soon, whether it waits in a write or for a chunk to write. What was
// written stays; nothing follows it.
TEST_F(ListingEnds, OneSignalEndsARunWhoseReaderStalls) {
  for (const TStream S : {TStream::Pipe, TStream::Fifo})
    for (const char* Threads : {"1", "4"}) {
      const std::string Case = std::string(NameOf(S)) + " -j " + Threads;
      ChildThreads = Threads;
      const TStreamRun Run = StartStreamed(Dir, S, "chip.gds");
      ASSERT_GE(Run.Reader, 0) << Case;
      const bool Full = WaitUnread(Run.Reader);
      const auto Sent = std::chrono::steady_clock::now();
      ::kill(Run.Pid, SIGTERM);
      const int Status = WaitEnded(Run.Pid, 5s);
      const auto Took = std::chrono::steady_clock::now() - Sent;
      const std::string Got = ReadToEnd(Run.Reader, 5s);
      ::close(Run.Reader);
      ASSERT_TRUE(Full) << Case;
      EXPECT_EQ(Status, 128 + SIGTERM) << Case << ": still running 5 s after the signal";
      EXPECT_LT(Took, 3s) << Case;
      EXPECT_TRUE(Got == Big().Listing.substr(0, Got.size())) << Case;
    }
}

// The signal comes while the writer waits for a chunk and others are
// formatted: none of them goes into the stalled pipe. The input is a FIFO:
// its first record is listed, then the rest comes at once.
TEST_F(ListingEnds, AStopWhileWaitingForAChunkWritesNoMore) {
#ifdef VXLIST_SANITIZED
  GTEST_SKIP() << "a sanitizer's runtime must come first among the preloaded libraries";
#endif
  std::filesystem::remove(Dir / "chip.gds");
  ASSERT_EQ(::mkfifo((Dir / "chip.gds").c_str(), 0644), 0);
  const std::vector<std::uint8_t> First = TGdsBytes().Word(TRecType::Header, {600}).Bytes();
  const std::string FirstListing = ListingOf({"GDS version : 600"});
  const TBigLibrary Rest = BigLibrary(1);  // 330 KB of listing: framed whole while the writer waits
  ::signal(SIGPIPE, SIG_IGN);              // the run may leave before all of it is written
  for (const TStream S : {TStream::Pipe, TStream::Fifo})
    for (const char* Threads : {"1", "4"}) {
      const std::string Case = std::string(NameOf(S)) + " -j " + Threads;
      ChildThreads = Threads;
      ChildWaitSignal = "15";
      const TStreamRun Run = StartStreamed(Dir, S, "chip.gds");
      ChildWaitSignal = nullptr;
      ASSERT_GE(Run.Reader, 0) << Case;
      const int In = ::open((Dir / "chip.gds").c_str(), O_WRONLY | O_CLOEXEC);
      ASSERT_GE(In, 0) << Case;
      ASSERT_EQ(::write(In, First.data(), First.size()), static_cast<ssize_t>(First.size())) << Case;
      const bool Listed = WaitUnread(Run.Reader, static_cast<int>(FirstListing.size()));
      std::thread Writer([&] {
        const auto& B = Rest.Gds.Bytes();
        for (std::size_t At = 0; At < B.size();) {
          const ssize_t N = ::write(In, B.data() + At, B.size() - At);
          if (N <= 0) break;
          At += static_cast<std::size_t>(N);
        }
        ::close(In);
      });
      const int Status = WaitEnded(Run.Pid, 5s);
      Writer.join();
      const std::string Got = ReadToEnd(Run.Reader, 5s);
      ::close(Run.Reader);
      ASSERT_TRUE(Listed) << Case;
      EXPECT_EQ(Status, 128 + 15) << Case << ": still running 5 s after the signal";
      EXPECT_TRUE(Got == FirstListing) << Case << ": " << Got.size() << " bytes";
    }
}
#endif

TEST_F(ListingEnds, TwoRunsOnOneListing) {
  const std::string Refused = Banner + " ** Listing file is being written by another run, nothing written : ";
  {
    // A listing that another writer holds as a run does, whatever the timing.
    TFileSink Holder;
    ASSERT_TRUE(Holder.Create((Dir / "chip.VXL").c_str()).Ok());
    ASSERT_TRUE(Holder.Write("held\r\n").Ok());
    const TRun R = RunVxlist(Dir.Path(), {"chip.gds"});
    EXPECT_EQ(R.Out, Refused + "chip.VXL\n");
    EXPECT_EQ(R.Status, 1);
    EXPECT_EQ(Listing(), "held\r\n");
  }
  std::filesystem::remove(Dir / "chip.VXL");  // the first run's text, not the holder's, shows it has the lock

  // One formatting thread: a slower run, which the second meets.
  const int First = StartVxlist(Dir.Path(), {"chip.gds"}, {"VXLIST_THREADS=1"});
  ASSERT_TRUE(WaitForSize(Dir / "chip.VXL", 1));
  // The same listing by another name of the input, from a folder of its own
  // (where its console is captured).
  std::filesystem::create_hard_link(Dir / "chip.gds", Dir / "chip.db");
  std::filesystem::create_directory(Dir / "other");
  const TRun Second = RunVxlist(Dir / "other", {"../chip.db"});
  const TRun R = WaitVxlist(First, Dir.Path());
  if (R.Out.find("done") != std::string::npos && Second.Status == 0)
    GTEST_SKIP() << "the first run ended before the second began";
  EXPECT_EQ(Second.Out, Refused + "../chip.VXL\n");
  EXPECT_EQ(Second.Status, 1);
  EXPECT_EQ(R.Status, 0);
  EXPECT_EQ(Listing(), Big().Listing);
}

#ifndef _WIN32
TEST_F(ListingEnds, StopSignalsKeepEveryLineFormatted) {
  int Hits = 0;
  for (const int Sig : {SIGINT, SIGTERM, SIGHUP}) {
    std::filesystem::remove(Dir / "chip.VXL");  // an earlier run's would meet the size at once
    const int Pid = StartVxlistWith(Dir.Path(), {"chip.gds"}, [] { ::setenv("VXLIST_THREADS", "1", 1); });
    const bool Reached = WaitForSize(Dir / "chip.VXL", 2'000'000);
    ::kill(Pid, Sig);
    const TRun R = WaitVxlist(Pid, Dir.Path());
    if (!Reached) continue;
    const std::string Got = Listing();
    if (Got.size() == Big().Listing.size()) continue;  // the signal came after the end
    ++Hits;
    EXPECT_EQ(R.Status, 128 + Sig);
    EXPECT_EQ(Got, Big().Listing.substr(0, Got.size())) << Sig;
    EXPECT_EQ(Got.substr(Got.size() - 2), "\r\n") << Sig;
  }
  EXPECT_GE(Hits, 2) << "too few signals landed inside the run";
}
#endif

#ifndef _WIN32
// A second stop signal ends the run at once; the listing still ends at a
// whole line. SIGQUIT is the system's: a core dump of the run as it stands.
TEST_F(ListingEnds, ASecondSignalEndsAtOnceAndQuitIsTheSystems) {
  int Hits = 0;
  for (int Round = 0; Round < 3; ++Round) {
    std::filesystem::remove(Dir / "chip.VXL");  // an earlier run's would meet the size at once
    const int Pid = StartVxlistWith(Dir.Path(), {"chip.gds"}, [] { ::setenv("VXLIST_THREADS", "1", 1); });
    const bool Reached = WaitForSize(Dir / "chip.VXL", 2'000'000);
    ::kill(Pid, SIGINT);
    ::kill(Pid, SIGINT);
    const TRun R = WaitVxlist(Pid, Dir.Path());
    const std::string Got = Listing();
    if (!Reached || Got.size() == Big().Listing.size()) continue;
    ++Hits;
    EXPECT_EQ(R.Status, 128 + SIGINT);
    EXPECT_EQ(Got, Big().Listing.substr(0, Got.size()));
    EXPECT_EQ(Got.substr(Got.size() - 2), "\r\n");
  }
  EXPECT_GE(Hits, 1) << "no signal landed inside the run";

  // A run that ended before the signal came is run again, as above.
  bool Landed = false;
  for (int Round = 0; Round < 5 && !Landed; ++Round) {
    std::filesystem::remove(Dir / "chip.VXL");
    const int Pid = StartVxlistWith(Dir.Path(), {"chip.gds"}, [] {
      struct rlimit None = {0, 0};
      ::setrlimit(RLIMIT_CORE, &None);  // no core file
      ::setenv("VXLIST_THREADS", "1", 1);
    });
    (void)WaitForSize(Dir / "chip.VXL", 1);
    ::kill(Pid, SIGQUIT);
    const TRun R = WaitVxlist(Pid, Dir.Path());
    if (R.Status == 0 && Listing() == Big().Listing) continue;
    Landed = true;
    EXPECT_EQ(R.Status, 128 + SIGQUIT);
  }
  EXPECT_TRUE(Landed) << "no SIGQUIT landed inside the run";
}
#endif

// The number of threads changes nothing a user sees.
TEST_F(ListingEnds, AnyNumberOfThreadsGivesTheSameRun) {
  for (const char* Threads : {"1", "3", "64"}) {
    std::filesystem::remove(Dir / "chip.VXL");
    const TRun R = RunVxlistWith(Dir.Path(), {"chip.gds"}, {}, {std::string("VXLIST_THREADS=") + Threads});
    EXPECT_EQ(R.Out, Banner + Done("chip.VXL")) << Threads;
    EXPECT_EQ(R.Status, 0) << Threads;
    EXPECT_EQ(Listing(), Big().Listing) << Threads;
  }
}

POSIX_ONLY_TESTS_OF_FIXTURE(ListingEnds)

}  // namespace
