// How a run ends, end to end, as a user meets it: killed, read while it runs,
// with a console that goes away, under a file-size limit, with closed handles,
// into a FIFO, and two runs on one listing.
#include <gtest/gtest.h>
#ifndef _WIN32
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <chrono>
#include <filesystem>
#include <thread>

#include "platform/Files.h"
#include "support/BigLibrary.h"
#include "support/PosixOnly.h"
#include "support/Program.h"

namespace {

using namespace std::chrono_literals;

const std::string Banner = " == Varnex V1.2  GDSII stream file lister\n";
std::string Done(const std::string& ListName) {
  return Banner + " ++ Reading GDS file ... done\n ++ Output file created : " + ListName + "\n";
}

std::int64_t SizeOf(const std::string& Path) {
  std::error_code Ec;
  const auto Size = std::filesystem::file_size(Path, Ec);
  return Ec ? -1 : static_cast<std::int64_t>(Size);
}

#ifndef _WIN32
// Waits until nothing holds the listing's lock: the run is gone.
void WaitUnlocked(const std::string& Path) {
  const int Fd = ::open(Path.c_str(), O_WRONLY);
  if (Fd < 0) return;
  (void)::flock(Fd, LOCK_EX);
  ::close(Fd);
}
#endif

bool WaitForSize(const std::string& Path, std::int64_t Size) {
  for (int I = 0; I < 3000; ++I) {
    if (SizeOf(Path) >= Size) return true;
    std::this_thread::sleep_for(1ms);
  }
  return false;
}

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
#else
POSIX_ONLY_TEST_F(ListingEnds, KillLeavesAPrefix, "SIGKILL")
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
#else
POSIX_ONLY_TEST_F(ListingEnds, ConsoleGoneOrClosed, "a pipe without its reader and closed handles in a forked child")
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
  EXPECT_EQ(R.Out, Done("small.VXL"));
  EXPECT_EQ(ReadFile(Dir / "small.VXL"), Small.Listing);
}
#else
POSIX_ONLY_TEST_F(ListingEnds, FileSizeLimit, "setrlimit")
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
#else
POSIX_ONLY_TEST_F(ListingEnds, FifoListingWhoseReaderLeaves, "FIFOs")
#endif

#ifndef _WIN32
// A FIFO listing whose reader has stopped reading: the run waits in a write,
// and one stop signal ends it.
TEST_F(ListingEnds, OneSignalEndsARunWaitingOnAStalledReader) {
  ASSERT_EQ(::mkfifo((Dir / "chip.VXL").c_str(), 0644), 0);
  const int Pid = StartVxlist(Dir.Path(), {"chip.gds"});
  const int Reader = ::open((Dir / "chip.VXL").c_str(), O_RDONLY);
  ASSERT_GE(Reader, 0);
  char Buf[1000];
  ASSERT_GT(::read(Reader, Buf, sizeof Buf), 0);
  std::this_thread::sleep_for(300ms);  // the pipe fills, the write waits
  ::kill(Pid, SIGTERM);
  int Ws = 0;
  bool Ended = false;
  for (int I = 0; I < 500 && !Ended; ++I) {
    Ended = ::waitpid(Pid, &Ws, WNOHANG) == Pid;
    if (!Ended) std::this_thread::sleep_for(10ms);
  }
  if (!Ended) ::kill(Pid, SIGKILL);
  ::close(Reader);
  (void)WaitVxlist(Pid, Dir.Path());
  ASSERT_TRUE(Ended) << "still running 5 s after the signal";
  EXPECT_TRUE(WIFSIGNALED(Ws) && WTERMSIG(Ws) == SIGTERM);
}
#else
POSIX_ONLY_TEST_F(ListingEnds, OneSignalEndsARunWaitingOnAStalledReader, "FIFOs and signals")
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
#else
POSIX_ONLY_TEST_F(ListingEnds, StopSignalsKeepEveryLineFormatted, "signals by number")
#endif

#ifndef _WIN32
// A second stop signal ends the run at once; the listing still ends at a
// whole line. SIGQUIT is the system's: a core dump of the run as it stands.
TEST_F(ListingEnds, ASecondSignalEndsAtOnceAndQuitIsTheSystems) {
  int Hits = 0;
  for (int Round = 0; Round < 3; ++Round) {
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

  const int Pid = StartVxlistWith(Dir.Path(), {"chip.gds"}, [] {
    struct rlimit None = {0, 0};
    ::setrlimit(RLIMIT_CORE, &None);  // no core file
  });
  (void)WaitForSize(Dir / "chip.VXL", 1);
  ::kill(Pid, SIGQUIT);
  EXPECT_EQ(WaitVxlist(Pid, Dir.Path()).Status, 128 + SIGQUIT);
}
#else
POSIX_ONLY_TEST_F(ListingEnds, ASecondSignalEndsAtOnceAndQuitIsTheSystems, "signals by number")
#endif

// The number of threads changes nothing a user sees.
TEST_F(ListingEnds, AnyNumberOfThreadsGivesTheSameRun) {
  for (const char* Threads : {"1", "3", "64"}) {
    std::filesystem::remove(Dir / "chip.VXL");
    const TRun R = RunVxlistWith(Dir.Path(), {"chip.gds"}, {}, {std::string("VXLIST_THREADS=") + Threads});
    EXPECT_EQ(R.Out, Done("chip.VXL")) << Threads;
    EXPECT_EQ(R.Status, 0) << Threads;
    EXPECT_EQ(Listing(), Big().Listing) << Threads;
  }
}

}  // namespace
