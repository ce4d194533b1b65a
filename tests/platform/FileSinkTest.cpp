/*
 * Drives a file sink through creating, writing and closing, then compares what is on disk with
 * what was written. Outcomes come back as codes, so a refused lock, a full device and a closed
 * pipe are told apart by value. Creating empties an earlier file, and each block is expected to be
 * visible before the sink is closed. The POSIX tests change limits and signal handling for the
 * whole process and put them back before they end.
 */
#include <gtest/gtest.h>
#ifndef _WIN32
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#include <filesystem>
#include <string>

#include "platform/Files.h"
#include "support/PosixOnly.h"
#include "support/Program.h"

namespace {

// Gives -1 when the size cannot be read, so a missing file never passes for an empty one.
std::int64_t SizeOf(const std::string& Path) {
  std::error_code Ec;
  const auto Size = std::filesystem::file_size(Path, Ec);
  return Ec ? -1 : static_cast<std::int64_t>(Size);
}

// Numbered lines make a lost or swapped one show: Lines(2, "a") gives a0 and a1, each ended by CR
// LF.
std::string Lines(int N, const std::string& Text) {
  std::string S;
  for (int I = 0; I < N; ++I) S += Text + std::to_string(I) + "\r\n";
  return S;
}

TEST(FileSink, TheFileHoldsExactlyTheTextWritten) {
  TTempDir Dir;
  const std::string Path = Dir / "chip.VXL";
  WriteFile(Path, std::string(5000, 'x'));  // an earlier listing: emptied
  TFileSink Sink;
  ASSERT_TRUE(Sink.Create(Path.c_str()).Ok());
  EXPECT_EQ(SizeOf(Path), 0);
  Sink.SetCacheLimit(1);  // the cache step too, from the first byte
  std::string Expected;
  const std::string Block = Lines(40'000, std::string(200, 'y'));  // 8 MB a block
  for (int I = 0; I < 5; ++I) {
    ASSERT_TRUE(Sink.Write(Block).Ok());
    Expected += Block;
    ASSERT_EQ(SizeOf(Path), static_cast<std::int64_t>(Expected.size())) << I;  // nothing ahead of the text
  }
  ASSERT_TRUE(Sink.Close().Ok());
  EXPECT_EQ(ReadFile(Path), Expected);
}

TEST(FileSink, ALockedListingIsRefusedAndLeftAlone) {
  TTempDir Dir;
  const std::string Path = Dir / "chip.VXL";
  TFileSink First, Second;
  ASSERT_TRUE(First.Create(Path.c_str()).Ok());
  ASSERT_TRUE(First.Write("first\r\n").Ok());
  EXPECT_EQ(Second.Create(Path.c_str()).Code, DosCode::LockViolation);
  // The lock has to be taken before the file is emptied; the other way round, the refused Create
  // would have wiped this text.
  EXPECT_EQ(ReadFile(Path), "first\r\n");
  ASSERT_TRUE(First.Close().Ok());
  EXPECT_TRUE(Second.Create(Path.c_str()).Ok());  // free again once the first is done
  EXPECT_EQ(ReadFile(Path), "");
}

#ifndef _WIN32
TEST(FileSink, AWriteOnlyListingIsListedInto) {
  TTempDir Dir;
  const std::string Path = Dir / "chip.VXL";
  WriteFile(Path, std::string("old"));
  ASSERT_EQ(::chmod(Path.c_str(), 0200), 0);
  TFileSink Sink;
  ASSERT_TRUE(Sink.Create(Path.c_str()).Ok());
  ASSERT_TRUE(Sink.Write("new\r\n").Ok());
  ASSERT_TRUE(Sink.Close().Ok());
  // The file's mode forbids reading it back, so its size stands in for the content: "new" and CR
  // LF make 5 bytes.
  EXPECT_EQ(SizeOf(Path), 5);
}
#endif

#ifndef _WIN32
// A file-size limit cuts a block; the file keeps its whole lines only.
TEST(FileSink, AFailedBlockIsCutBackToItsLastWholeLine) {
  TTempDir Dir;
  const std::string Path = Dir / "chip.VXL";
  struct rlimit Old;
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &Old), 0);
  // The default action of SIGXFSZ ends the process; once it is ignored, a write past the limit
  // fails with an error instead.
  const auto OldXfsz = ::signal(SIGXFSZ, SIG_IGN);
  struct rlimit Small = Old;
  Small.rlim_cur = 10'000;
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &Small), 0);
  TFileSink Sink;
  // No ASSERT from here until the limit is restored: it would leave the test at once, with the
  // limit still set for later tests. R carries the first failure to the checks below.
  TDosResult R = Sink.Create(Path.c_str());
  const std::string Block = Lines(1000, "line ");  // about 9.9 KB in lines of 8 to 10 bytes
  if (R.Ok()) R = Sink.Write(Block);
  if (R.Ok()) R = Sink.Write(Block);
  (void)Sink.Close();
  ::setrlimit(RLIMIT_FSIZE, &Old);
  ::signal(SIGXFSZ, OldXfsz);
  EXPECT_EQ(R.Code, DosCode::WriteError);
  const std::string Got = ReadFile(Path);
  const std::string Both = Block + Block;
  // One block is 80 + 810 + 9000 = 9890 bytes, which leaves 110 for the second. Ten lines of 8 and
  // three of 9 fit, so the file ends at 9997, not at 10000.
  EXPECT_EQ(Got, Both.substr(0, Both.rfind('\n', 9'999) + 1));
}
#endif

#ifndef _WIN32
TEST(FileSink, DevicesAndPipes) {
  if (::access("/dev/full", W_OK) == 0) {
    TFileSink Full;
    ASSERT_TRUE(Full.Create("/dev/full").Ok());
    EXPECT_EQ(Full.Write("a line\r\n").Code, DosCode::WriteError);
  }
  int P[2];
  ASSERT_EQ(::pipe(P), 0);
  TFileSink Sink;
  // Opening the descriptor's path gives the sink its own handle on the pipe, and P[1] stays open
  // beside it.
  ASSERT_TRUE(Sink.Create(("/proc/self/fd/" + std::to_string(P[1])).c_str()).Ok());
  ASSERT_TRUE(Sink.Write("one\r\n").Ok());
  char Buf[16];
  EXPECT_EQ(::read(P[0], Buf, sizeof Buf), 5);  // there at once
  ::close(P[0]);
  // With SIGPIPE at its default, writing to a pipe without readers would end the test program
  // before a code came back.
  const auto OldPipe = ::signal(SIGPIPE, SIG_IGN);
  EXPECT_EQ(Sink.Write("two\r\n").Code, DosCode::PipeClosed);  // its reader has gone
  ::signal(SIGPIPE, OldPipe);
  (void)Sink.Close();
  ::close(P[1]);
}
#endif

POSIX_ONLY_TESTS_OF(FileSink)

}  // namespace
