// Faults of the platform, end to end: a disk that fills, unusual inputs, an
// input that changes under the lister.
#include <gtest/gtest.h>
#ifndef _WIN32
#include <fcntl.h>
#include <poll.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <future>
#include <thread>

#include "gdsii/GdsTestWriter.h"
#include "run/GdsLister.h"
#include "support/BigLibrary.h"
#include "support/ConsoleTexts.h"
#include "support/Gzip.h"
#include "support/Layout.h"
#include "support/PosixOnly.h"
#include "support/Program.h"

namespace {

#ifndef _WIN32
TEST(Faults, DiskFillsWhileTheListingIsWritten) {
  TTempDir Dir;
  const std::string Mnt = Dir / "small";
  ::mkdir(Mnt.c_str(), 0755);
  if (::mount("tmpfs", Mnt.c_str(), "tmpfs", 0, "size=1m") != 0) GTEST_SKIP() << "cannot mount a tmpfs here";
  const TBigLibrary L = BigLibrary(6);  // about 400 KB of input, 1.7 MB of listing
  WriteFile(Mnt + "/chip.gds", L.Gds.Bytes());
  const TRun R = RunVxlist(Mnt, {"chip.gds"});
  const std::string Got = ReadFile(Mnt + "/chip.VXL");
  ::umount(Mnt.c_str());
  EXPECT_EQ(R.Out, Banner + " ++ Reading GDS file ... ** Error writing to GDS text file \n"
                            "    Code : 101 ([101] Disk write error (full))\n");
  EXPECT_EQ(R.Status, 3);
  // Every line before the failing one, whole, and nothing else.
  ASSERT_GT(Got.size(), 100'000u);
  ASSERT_LT(Got.size(), L.Listing.size());
  EXPECT_EQ(Got, L.Listing.substr(0, Got.size()));
  EXPECT_EQ(Got.substr(Got.size() - 2), "\r\n");
}
#endif

TEST(Faults, UnusualInputs) {
  TTempDir Dir;
  struct TInput {
    const char* Name;
    TGdsBytes Gds;
    std::string Listing;
  };
  const TInput Cases[] = {
      {"single byte", TGdsBytes().Raw({0x00}), ""},
      {"length 65535 at the very end", TGdsBytes().Rec(0x3B).Raw({0xFF, 0xFF}), ListingOf({"** Unsupported token $3B"})},
      {"length 65535 then a little", TGdsBytes().Rec(0x3B).Raw({0xFF, 0xFF, 0x3B, 0, 1, 2}),
       ListingOf({"** Unsupported token $3B"})},
  };
  // Each stops before an end of library.
  for (const TInput& C : Cases) {
    WriteFile(Dir / "in.gds", C.Gds.Bytes());
    const TRun R = RunVxlist(Dir.Path(), {"in.gds"});
    EXPECT_EQ(R.Out, Banner + " ++ Reading GDS file ..." + NoEnd) << C.Name;
    EXPECT_EQ(R.Status, 2) << C.Name;
    EXPECT_EQ(ReadFile(Dir / "in.VXL"), C.Listing) << C.Name;
  }
}

#ifndef _WIN32
// A system that refuses every new thread: the same listing, made on the
// run's own thread, plain and compressed.
TEST(Faults, NoThreadCanBeStarted) {
#ifdef VXLIST_SANITIZED
  GTEST_SKIP() << "a sanitizer's runtime must come first among the preloaded libraries";
#endif
  TTempDir Dir;
  const std::string Plain = ReadFile(SAMPLE_GDS);
  WriteFile(Dir / "sample.gds", Plain);
  WriteFile(Dir / "zipped.gds", Gzip({Plain.begin(), Plain.end()}));
  for (const std::string Name : {"sample", "zipped"}) {
    const TRun R = RunVxlistWith(Dir.Path(), {Name + ".gds"}, {}, {"LD_PRELOAD=" NO_THREADS_LIB});
    EXPECT_EQ(R.Out, Banner + Done(Name + ".VXL")) << Name;
    EXPECT_EQ(R.Status, 0) << Name;
    EXPECT_EQ(ReadFile(Dir / (Name + ".VXL")), ReadFile(SAMPLE_LISTING)) << Name;
  }
  // The first pass of a summary, a selection and a hash, and the summary's
  // finishing, which runs on the pass's threads: on the run's own thread,
  // what a run that has threads gives.
  WriteFile(Dir / "big.gds", GeneratedLayout(1 << 20, 7).Bytes());
  const std::vector<std::string> Modes[] = {
      {"--summary"}, {"--cell", "CELL_3", "-o", "cell.VXL"}, {"--hash"}};
  for (const std::vector<std::string>& Mode : Modes) {
    std::vector<std::string> Args = {"-j", "4", "big.gds"};
    Args.insert(Args.begin() + 2, Mode.begin(), Mode.end());
    const TRun Threaded = RunVxlist(Dir.Path(), Args);
    const std::string Listed = Mode[0] == "--cell" ? ReadFile(Dir / "cell.VXL") : "";
    std::filesystem::remove(Dir / "cell.VXL");
    const TRun Alone = RunVxlistWith(Dir.Path(), Args, {}, {"LD_PRELOAD=" NO_THREADS_LIB});
    EXPECT_EQ(Threaded.Status, 0) << Mode[0] << Threaded.Out;
    EXPECT_EQ(Alone.Status, 0) << Mode[0] << Alone.Out;
    EXPECT_EQ(Alone.Out, Threaded.Out) << Mode[0];
    if (Mode[0] == "--cell") {
      EXPECT_EQ(ReadFile(Dir / "cell.VXL"), Listed);
    }
  }
}
#endif

#ifndef _WIN32
// A layout that fits in one chunk is listed on the run's own thread, and
// one of a segment is summarised, selected from and hashed there; larger ones
// start the threads they need once, and every later input of the run is
// listed on the same threads.
TEST(Faults, ThreadsAreStartedOnceARun) {
#ifdef VXLIST_SANITIZED
  GTEST_SKIP() << "a sanitizer's runtime must come first among the preloaded libraries";
#endif
  TTempDir Dir;
  for (const char* Name : {"small.gds", "small2.gds"}) WriteFile(Dir / Name, ReadFile(SAMPLE_GDS));
  const std::vector<std::uint8_t> Big = BigLibrary(40).Gds.Bytes();  // several chunks
  ASSERT_GT(Big.size(), 2u << 20);
  for (const char* Name : {"a.gds", "b.gds", "c.gds"}) WriteFile(Dir / Name, Big);
  struct TCase {
    std::vector<std::string> Args;
    int Threads;  // started by the run
  };
  const TCase Cases[] = {
      {{"small.gds"}, 0},
      {{"small.gds", "small2.gds"}, 0},
      {{"-j", "3", "a.gds"}, 4},  // three workers and the framing thread
      {{"-j", "3", "a.gds", "small.gds", "b.gds", "c.gds"}, 4},
      {{"-j", "1", "a.gds", "b.gds"}, 2},
      {{"--summary", "small.gds"}, 0},
      {{"--summary", "-j", "4", "small.gds", "small2.gds"}, 0},
      {{"--cell", "TOP", "-o", "cell.VXL", "small.gds"}, 0},
      {{"--layer", "1", "-o", "layer.VXL", "small.gds"}, 0},
      {{"--hash", "small.gds"}, 0},
      {{"--summary", "-j", "3", "a.gds"}, 3},  // its workers
      {{"--summary", "-j", "3", "a.gds", "small.gds", "b.gds"}, 3},
  };
  for (const TCase& C : Cases) {
    const TRun R = RunVxlistWith(Dir.Path(), C.Args, {},
                                 {"LD_PRELOAD=" INTERPOSE_LIB, "VXLIST_TEST_THREADS=" + (Dir / "threads")});
    EXPECT_EQ(R.Status, 0) << C.Args.back();
    EXPECT_EQ(ReadFile(Dir / "threads"), std::to_string(C.Threads)) << C.Args.size() << " " << C.Args.back();
  }
}
#endif

#ifndef _WIN32
// A layout on a bad block: each pass reads at offsets or in order, in pieces
// of its own, and what it finds before the block and reports of it is the
// same on one thread and many, and never success.
TEST(Faults, AReadThatFailsPartwayIsTheSameOnEveryThreadCount) {
#ifdef VXLIST_SANITIZED
  GTEST_SKIP() << "a sanitizer's runtime must come first among the preloaded libraries";
#endif
  TTempDir Dir;
  WriteFile(Dir / "bad.gds", GeneratedLayout(8 << 20, 3).Bytes());
  const struct {
    std::vector<std::string> Args;
    int Status;
  } Cases[] = {{{"--summary"}, 1}, {{"--cell", "CELL_1"}, 1}, {{"--hash"}, 2}, {{}, 1}};
  for (const char* Bad : {"300", "5000001"}) {
    for (const auto& C : Cases) {
      std::string First;
      for (const char* Threads : {"1", "6"}) {
        std::vector<std::string> Args = {"-j", Threads};
        Args.insert(Args.end(), C.Args.begin(), C.Args.end());
        Args.push_back("bad.gds");
        std::filesystem::remove(Dir / "bad.VXL");
        const TRun R = RunVxlistWith(Dir.Path(), Args, {}, {"LD_PRELOAD=" INTERPOSE_LIB, std::string("VXLIST_TEST_READ_FAILS_AT=") + Bad});
        const std::string Got = std::to_string(R.Status) + "\n" + R.Out + R.Err +
                                (std::filesystem::exists(Dir / "bad.VXL") ? ReadFile(Dir / "bad.VXL") : "");
        EXPECT_EQ(R.Status, C.Status) << Bad << " " << Args[2];
        EXPECT_NE(Got.find("30 ([30] Read fault)"), std::string::npos) << Bad << " " << Args[2];
        if (First.empty()) First = Got;
        else EXPECT_EQ(Got, First) << Bad << " " << Args[2];
      }
    }
  }
}
#endif

#ifndef _WIN32
// A block between two structures that reads once and then goes bad: a
// summary's job reads it, the stitching side's second read of the library
// record there fails, and the summary ends at that record. Its structures
// and layers are then those of the structures before it, as the summary of
// the file cut there gives them on one thread; none of the job's after it
// count.
TEST(Faults, ABlockThatGoesBadBetweenAJobsStructuresCountsOnlyThoseBefore) {
#ifdef VXLIST_SANITIZED
  GTEST_SKIP() << "a sanitizer's runtime must come first among the preloaded libraries";
#endif
  std::vector<std::uint8_t> Gds = GeneratedLayout(8 << 20, 5).Bytes();
  // A library record between two structures well inside the fifth segment
  // (1 MiB each), past the part of it the job before reads on into.
  const std::uint8_t Between[] = {0, 4, 7, 0, 0, 28, 5, 2};  // ENDSTR, then BGNSTR
  const auto Found = std::search(Gds.begin() + (4 << 20) + (700 << 10), Gds.end(), std::begin(Between), std::end(Between));
  ASSERT_NE(Found, Gds.end());
  const auto At = static_cast<std::size_t>(Found - Gds.begin()) + 4;
  ASSERT_LT(At, std::size_t{5} << 20);
  const std::uint8_t Generations[] = {0, 6, 0x22, 2, 0, 3};
  Gds.insert(Gds.begin() + static_cast<std::ptrdiff_t>(At), std::begin(Generations), std::end(Generations));
  TTempDir Dir;
  WriteFile(Dir / "bad.gds", Gds);
  WriteFile(Dir / "cut.gds", std::vector<std::uint8_t>(Gds.begin(), Gds.begin() + static_cast<std::ptrdiff_t>(At)));
  auto Counts = [](const std::string& Report) {
    std::string Lines;
    for (std::size_t I = 0, E; I < Report.size(); I = E + 1) {
      E = Report.find('\n', I);
      if (E == std::string::npos) E = Report.size();
      const std::string L = Report.substr(I, E - I);
      if (L.rfind("Structure", 0) == 0 || L.rfind("Layer ", 0) == 0) Lines += L + "\n";
    }
    return Lines;
  };
  const TRun Bad = RunVxlistWith(Dir.Path(), {"-j", "6", "--summary", "bad.gds"}, {},
                                 {"LD_PRELOAD=" INTERPOSE_LIB, "VXLIST_TEST_READ_FAILS_AT=" + std::to_string(At + 2),
                                  "VXLIST_TEST_READ_FAILS_AFTER=1"});
  EXPECT_EQ(Bad.Status, 1);
  EXPECT_NE((Bad.Out + Bad.Err).find("30 ([30] Read fault)"), std::string::npos) << Bad.Out << Bad.Err;
  const TRun Cut = RunVxlist(Dir.Path(), {"-j", "1", "--summary", "cut.gds"});
  ASSERT_NE(Counts(Cut.Out).find("Layer "), std::string::npos) << Cut.Out;
  EXPECT_EQ(Counts(Bad.Out), Counts(Cut.Out));
}
#endif

#ifndef _WIN32
// Unless told, a run takes the threads its processors keep busy: a worker on
// each of two, then one fewer than the processors; a compressed input, whose
// decompressor takes one, two fewer, at least two. The summary, with no writer to feed,
// takes a worker a processor less one, at least one.
TEST(Faults, DefaultThreadsFitTheProcessors) {
#ifdef VXLIST_SANITIZED
  GTEST_SKIP() << "a sanitizer's runtime must come first among the preloaded libraries";
#endif
  cpu_set_t Had;
  ASSERT_EQ(::sched_getaffinity(0, sizeof Had, &Had), 0);
  std::vector<int> Cpus;
  for (int C = 0; C < CPU_SETSIZE; ++C)
    if (CPU_ISSET(C, &Had)) Cpus.push_back(C);
  if (Cpus.size() < 4) GTEST_SKIP() << "fewer than 4 processors";
  TTempDir Dir;
  const std::vector<std::uint8_t> Big = BigLibrary(40).Gds.Bytes();  // several chunks
  WriteFile(Dir / "plain.gds", Big);
  WriteFile(Dir / "zipped.gds", Gzip(Big));
  struct TCase {
    int Processors;
    std::vector<std::string> Args;
    int Threads;  // started: the workers, the framing thread, the decompressor
  };
  const TCase Cases[] = {
      {1, {"plain.gds"}, 2},
      {1, {"zipped.gds"}, 3},
      {2, {"plain.gds"}, 3},
      {2, {"zipped.gds"}, 4},
      {4, {"plain.gds"}, 4},
      {4, {"zipped.gds"}, 4},
      // The summary's pass: a worker a processor less one, which read a plain
      // file themselves and then give the summary's memory back; a stream
      // has a reading thread, and a thread gives its ring back.
      {4, {"--summary", "plain.gds"}, 3},
      {1, {"--summary", "plain.gds"}, 1},
      {4, {"--summary", "zipped.gds"}, 6},
  };
  for (const TCase& C : Cases) {
    cpu_set_t Set;  // the child inherits it
    CPU_ZERO(&Set);
    for (int I = 0; I < C.Processors; ++I) CPU_SET(Cpus[static_cast<std::size_t>(I)], &Set);
    ASSERT_EQ(::sched_setaffinity(0, sizeof Set, &Set), 0);
    const TRun R = RunVxlistWith(Dir.Path(), C.Args, {},
                                 {"LD_PRELOAD=" INTERPOSE_LIB, "VXLIST_TEST_THREADS=" + (Dir / "threads")});
    ASSERT_EQ(::sched_setaffinity(0, sizeof Had, &Had), 0);
    EXPECT_EQ(R.Status, 0) << C.Args[0];
    EXPECT_EQ(ReadFile(Dir / "threads"), std::to_string(C.Threads)) << C.Processors << " processors, " << C.Args[0];
  }
  // A setting that is no number names the threads the run takes instead: on
  // 8 processors a listing's 6, a summary's 7.
  if (Cpus.size() < 8) return;
  cpu_set_t Set;
  CPU_ZERO(&Set);
  for (std::size_t I = 0; I < 8; ++I) CPU_SET(Cpus[I], &Set);
  const std::pair<std::vector<std::string>, int> Warned[] = {{{"plain.gds"}, 6}, {{"--summary", "plain.gds"}, 7}};
  for (const auto& [Args, Used] : Warned) {
    ASSERT_EQ(::sched_setaffinity(0, sizeof Set, &Set), 0);
    const TRun R = RunVxlistWith(Dir.Path(), Args, {}, {"VXLIST_THREADS=x"});
    ASSERT_EQ(::sched_setaffinity(0, sizeof Had, &Had), 0);
    EXPECT_TRUE(R.Err.starts_with(" ** VXLIST_THREADS='x' is not a number from 1 to 256; " + std::to_string(Used) +
                                  " threads are used\n"))
        << R.Err;
  }
}
#endif

#ifndef _WIN32
// A compressed FIFO whose first member ends the pass (a NIL report at byte
// 6): the run ends without waiting for the rest, which its writer holds back.
TEST(Faults, CompressedFifoEndsWithItsPass) {
  TTempDir Dir;
  const std::vector<std::uint8_t> First = Gzip(TGdsBytes().Word(TRecType::Header, {600}).Raw({0, 2}).Bytes());
  ASSERT_EQ(::mkfifo((Dir / "in.gz").c_str(), 0644), 0);
  std::promise<void> Ended;
  ::signal(SIGPIPE, SIG_IGN);  // the run leaves before the writer has written all
  std::thread Writer([&, RunEnded = Ended.get_future()] {
    const int Fd = ::open((Dir / "in.gz").c_str(), O_WRONLY);
    (void)!::write(Fd, First.data(), First.size());
    const std::vector<std::uint8_t> More = Gzip(std::vector<std::uint8_t>(1 << 20, 0));
    (void)!::write(Fd, More.data(), More.size() / 2);  // a second member, half of it
    RunEnded.wait_for(std::chrono::seconds(10));       // the rest held back until the run is gone
    ::close(Fd);
  });
  const auto Start = std::chrono::steady_clock::now();
  const TRun R = RunVxlist(Dir.Path(), {"in.gz"});
  const auto Took = std::chrono::steady_clock::now() - Start;
  Ended.set_value();
  Writer.join();
  EXPECT_EQ(R.Out, Banner + " ++ Reading GDS file ... ** Unexpected NIL record error in GDS input file\n"
                            "    Input file may not be in GDSII format\n");
  EXPECT_EQ(R.Status, 2);
  EXPECT_LT(Took, std::chrono::seconds(5)) << "the run waited for its writer";
}
#endif

#ifndef _WIN32
// Another run (another input with the same base name) writes the listing
// between this run's open and its lock: this run empties it once it holds it.
TEST(Faults, AListingWrittenBeforeTheLockIsEmptiedAfterIt) {
#ifdef VXLIST_SANITIZED
  GTEST_SKIP() << "a sanitizer's runtime must come first among the preloaded libraries";
#endif
  TTempDir Dir;
  WriteFile(Dir / "chip.gds", ReadFile(SAMPLE_GDS));
  const TRun R = RunVxlistWith(Dir.Path(), {"chip.gds"}, {},
                               {"LD_PRELOAD=" INTERPOSE_LIB, "VXLIST_TEST_BEFORE_LOCK=100000"});
  EXPECT_EQ(R.Out, Banner + Done("chip.VXL"));
  EXPECT_EQ(ReadFile(Dir / "chip.VXL"), ReadFile(SAMPLE_LISTING));
}
#endif

#ifndef _WIN32
// A stop signal that comes while the last block is written ends the run by
// the signal, with one thread and with several; the listing is whole.
TEST(Faults, AStopSignalDuringTheLastWriteEndsTheRun) {
#ifdef VXLIST_SANITIZED
  GTEST_SKIP() << "a sanitizer's runtime must come first among the preloaded libraries";
#endif
  TTempDir Dir;
  WriteFile(Dir / "chip.gds", ReadFile(SAMPLE_GDS));
  for (const char* Threads : {"1", "4"}) {
    const TRun R = RunVxlistWith(Dir.Path(), {"-j", Threads, "chip.gds"}, {},
                                 {"LD_PRELOAD=" INTERPOSE_LIB, "VXLIST_TEST_SIGNAL_IN_WRITE=15"});
    EXPECT_EQ(R.Status, 128 + 15) << Threads;
    EXPECT_EQ(R.Out, Banner + " ++ Reading GDS file ...") << Threads;
    EXPECT_EQ(ReadFile(Dir / "chip.VXL"), ReadFile(SAMPLE_LISTING)) << Threads;
  }
}
#endif

#ifndef _WIN32
// A file whose reads fail (the kernel gives EIO for this one) is an input
// error, not an empty layout.
TEST(Faults, UnreadableInputIsAnInputError) {
  TTempDir Dir;
  ASSERT_EQ(::symlink("/proc/self/mem", (Dir / "mem.gds").c_str()), 0);
  const TRun R = RunVxlist(Dir.Path(), {"mem.gds"});
  EXPECT_EQ(R.Out, Banner + " ++ Reading GDS file ... ** Input file error : 30 ([30] Read fault)\n");
  EXPECT_EQ(R.Status, 1);
  EXPECT_EQ(ReadFile(Dir / "mem.VXL"), "");
}
#endif

// However many threads are asked for, only those the ring of chunks can feed
// are started, and memory stays bounded.
TEST(Faults, ManyThreadsStayInBoundedMemory) {
  TTempDir Dir;
  WriteFile(Dir / "sample.gds", ReadFile(SAMPLE_GDS));
  const TRun R = RunVxlistWith(Dir.Path(), {"sample.gds"}, {}, {"VXLIST_THREADS=256"});
  EXPECT_EQ(R.Out, Banner + Done("sample.VXL"));
  EXPECT_EQ(ReadFile(Dir / "sample.VXL"), ReadFile(SAMPLE_LISTING));
#ifndef VXLIST_SANITIZED
  if (!UnderValgrind()) {
    EXPECT_LT(R.PeakKiB, 64 * 1024);
  }
#endif
}

#ifndef _WIN32
// Two runs that write one FIFO listing (chip.gds and chip.db): the second is
// refused, and the reader gets one whole listing.
TEST(Faults, AFifoListingIsLockedLikeAFile) {
  TTempDir Dir;
  const TBigLibrary Big = BigLibrary(4);
  WriteFile(Dir / "chip.gds", Big.Gds.Bytes());
  WriteFile(Dir / "chip.db", Big.Gds.Bytes());
  const std::string Fifo = Dir / "chip.VXL";
  ASSERT_EQ(::mkfifo(Fifo.c_str(), 0644), 0);
  const int Reader = ::open(Fifo.c_str(), O_RDONLY | O_NONBLOCK);
  ASSERT_GE(Reader, 0);
  const int First = StartVxlist(Dir.Path(), {"chip.gds"});
  // The first run holds the FIFO once it has filled it: nothing is read yet.
  std::string Got;
  char Buf[1 << 16];
  pollfd P{Reader, POLLIN, 0};
  if (::poll(&P, 1, 5000) == 1 && ::read(Reader, Buf, 1) == 1) Got.append(Buf, 1);
  ASSERT_FALSE(Got.empty());
  const TRun Second = RunVxlist(Dir.Path(), {"chip.db"});
  EXPECT_EQ(Second.Out, Banner + " ** Listing file is being written by another run, nothing written : chip.VXL\n");
  EXPECT_EQ(Second.Status, 1);
  ::fcntl(Reader, F_SETFL, 0);
  for (ssize_t N; (N = ::read(Reader, Buf, sizeof Buf)) > 0;) Got.append(Buf, static_cast<std::size_t>(N));
  ::close(Reader);
  const TRun R = WaitVxlist(First, Dir.Path());
  EXPECT_EQ(R.Status, 0);
  EXPECT_TRUE(Got == Big.Listing) << Got.size() << " of " << Big.Listing.size() << " bytes";
}
#endif

#ifndef _WIN32
TEST(Faults, FifoInputWaitsForItsWriter) {
  TTempDir Dir;
  const std::string Fifo = Dir / "pipe.gds";
  ASSERT_EQ(::mkfifo(Fifo.c_str(), 0644), 0);
  // The writer connects once the run waits for it, then sends two records
  // once the progress line is on the console: it is written before the pass.
  const TGdsBytes G = TGdsBytes().Word(TRecType::Header, {600}).Rec(TRecType::EndLib);
  const int Pid = StartVxlist(Dir.Path(), {"pipe.gds"});
  const int Fd = ::open(Fifo.c_str(), O_WRONLY);  // returns once the run has opened it to read
  ASSERT_GE(Fd, 0);
  const bool ProgressShown = WaitForText(Dir / ".stdout", " ++ Reading GDS file ...");
  (void)!::write(Fd, G.Bytes().data(), G.Bytes().size());
  ::close(Fd);
  const TRun R = WaitVxlist(Pid, Dir.Path());
  EXPECT_TRUE(ProgressShown);
  EXPECT_EQ(R.Out, Banner + Done("pipe.VXL"));
  EXPECT_EQ(R.Status, 0);
  EXPECT_EQ(ReadFile(Dir / "pipe.VXL"), ListingOf({"GDS version : 600", "End library"}));
}
#endif

// The sample compressed, from a file and through a FIFO: the listing of the
// plain file, named as the plain file's would be.
TEST(Faults, CompressedInputFromAFile) {
  TTempDir Dir;
  const std::string Plain = ReadFile(SAMPLE_GDS);
  const std::vector<std::uint8_t> Z = Gzip({Plain.begin(), Plain.end()});
  WriteFile(Dir / "sample.gds.gz", Z);
  TRun R = RunVxlist(Dir.Path(), {"sample.gds.gz"});
  EXPECT_EQ(R.Out, Banner + Done("sample.VXL"));
  EXPECT_EQ(R.Status, 0);
  EXPECT_EQ(ReadFile(Dir / "sample.VXL"), ReadFile(SAMPLE_LISTING));
}

#ifndef _WIN32
TEST(Faults, CompressedInputFromAFifo) {
  TTempDir Dir;
  const std::string Plain = ReadFile(SAMPLE_GDS);
  const std::vector<std::uint8_t> Z = Gzip({Plain.begin(), Plain.end()});
  ASSERT_EQ(::mkfifo((Dir / "pipe.gz").c_str(), 0644), 0);
  std::thread Writer([&] {
    const int Fd = ::open((Dir / "pipe.gz").c_str(), O_WRONLY);
    for (std::size_t At = 0; At < Z.size(); At += 7)  // in small pieces
      if (::write(Fd, Z.data() + At, std::min<std::size_t>(7, Z.size() - At)) < 0) break;
    ::close(Fd);
  });
  const TRun R = RunVxlist(Dir.Path(), {"pipe.gz"});
  Writer.join();
  EXPECT_EQ(R.Out, Banner + Done("pipe.VXL"));
  EXPECT_EQ(ReadFile(Dir / "pipe.VXL"), ReadFile(SAMPLE_LISTING));
}
#endif

#ifndef _WIN32
TEST(Faults, InterruptKeepsTheLinesWritten) {
  TTempDir Dir;
  const std::string Fifo = Dir / "big.gds";
  ASSERT_EQ(::mkfifo(Fifo.c_str(), 0644), 0);
  const TBigLibrary L = BigLibrary(3);
  // Opened for reading and writing, the FIFO has a writer before vxlist reads it.
  const int Fd = ::open(Fifo.c_str(), O_RDWR);
  ASSERT_GE(Fd, 0);
  const int Pid = StartVxlist(Dir.Path(), {"big.gds"});
  // The first structure and a part of the second, then wait for its listing.
  const std::size_t Part = L.Gds.Bytes().size() / 2;
  ASSERT_EQ(::write(Fd, L.Gds.Bytes().data(), Part), static_cast<ssize_t>(Part));
  const std::string FirstStructureEnd = "        End of structure\r\n";
  (void)WaitForText(Dir / "big.VXL", FirstStructureEnd);
  ::kill(Pid, SIGINT);
  const TRun R = WaitVxlist(Pid, Dir.Path());
  ::close(Fd);
  EXPECT_EQ(R.Status, 128 + SIGINT);
  const std::string Got = ReadFile(Dir / "big.VXL");
  ASSERT_NE(Got.find(FirstStructureEnd), std::string::npos);
  EXPECT_EQ(Got, L.Listing.substr(0, Got.size()));  // whole lines, nothing after them
  EXPECT_EQ(Got.substr(Got.size() - 2), "\r\n");
}
#endif

TEST(Faults, InputChangesBetweenOpenAndRead) {
  TTempDir Dir;
  const std::string In = Dir / "chip.gds";
  TGdsBytes G;
  for (int I = 0; I < 2000; ++I) G.Rec(0x3B, {1, 2});
  G.Rec(TRecType::EndLib);
  const std::string One = "** Unsupported token $3B\r\n";

  // Shortened to 1001 bytes: 166 whole records, then a cut one, and no end of library.
  WriteFile(In, G.Bytes());
  {
    TGdsLister Lister;
    ASSERT_EQ(Lister.Open(In, Dir / "chip.VXL").Kind, TOpened::TKind::Opened);
    std::filesystem::resize_file(In, 1001);
    const TPassResult Pass = Lister.Run();
    EXPECT_EQ(Pass.Status, ExitStatus::NilRecord);
    EXPECT_EQ(Pass.Console, NoEnd);
  }
  std::string Want;
  for (int I = 0; I < 166; ++I) Want += One;
  EXPECT_EQ(ReadFile(Dir / "chip.VXL"), Want);

  // Removed after opening: the open file is still read whole.
  WriteFile(In, G.Bytes());
  {
    TGdsLister Lister;
    ASSERT_EQ(Lister.Open(In, Dir / "chip.VXL").Kind, TOpened::TKind::Opened);
    ASSERT_TRUE(std::filesystem::remove(In));
    EXPECT_EQ(Lister.Run().Status, ExitStatus::Ok);
  }
  Want.clear();
  for (int I = 0; I < 2000; ++I) Want += One;
  EXPECT_EQ(ReadFile(Dir / "chip.VXL"), Want + "End library\r\n");
}

}  // namespace

#ifndef _WIN32
namespace {

rlim_t AddressLimit = 0;

// Memory runs out while the run takes its buffers: they are taken before the
// listing is created, so an earlier listing is left as it was.
TEST(Faults, OutOfMemoryLeavesAnEarlierListingUnchanged) {
#ifdef VXLIST_SANITIZED
  GTEST_SKIP() << "a sanitizer's runtime needs more address space than the limit leaves";
#endif
  if (UnderValgrind()) GTEST_SKIP() << "under valgrind";
  TTempDir Dir;
  WriteFile(Dir / "chip.gds", TGdsBytes().Word(TRecType::Header, {600}).Rec(TRecType::EndLib).Bytes());
  WriteFile(Dir / "chip.VXL", std::string("earlier\r\n"));
  bool Met = false;
  for (AddressLimit = 8 << 20; AddressLimit <= 512 << 20 && !Met; AddressLimit += 1 << 20) {
    const int Pid = StartVxlistWith(Dir.Path(), {"chip.gds"}, [] {
      struct rlimit L = {AddressLimit, AddressLimit};
      ::setrlimit(RLIMIT_AS, &L);
    });
    const TRun R = WaitVxlist(Pid, Dir.Path());
    if (R.Status == 0) break;  // enough for the whole run
    if (R.Out.find("Runtime error") == std::string::npos) continue;  // not even started
    Met = true;
    EXPECT_EQ(R.Out, Banner + "Runtime error 203 at 0002:0010.\n");
    EXPECT_EQ(R.Status, 203);
    EXPECT_EQ(ReadFile(Dir / "chip.VXL"), "earlier\r\n");
  }
  EXPECT_TRUE(Met) << "no limit between too little to start and enough to run";
}

}  // namespace
#endif

POSIX_ONLY_TESTS_OF(Faults)
