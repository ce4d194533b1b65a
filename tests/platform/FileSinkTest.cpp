#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "lister/GdsLister.h"
#include "platform/Files.h"
#include "support/Program.h"

namespace {

// What another descriptor reads of the first Len bytes of Path.
std::string ReadThroughOtherFd(const std::string& Path, std::size_t Len) {
  const int Fd = ::open(Path.c_str(), O_RDONLY);
  std::string S(Len, '\0');
  const ssize_t N = ::pread(Fd, S.data(), Len, 0);
  ::close(Fd);
  S.resize(N < 0 ? 0 : static_cast<std::size_t>(N));
  return S;
}

std::int64_t SizeOf(const std::string& Path) {
  struct stat St;
  return ::stat(Path.c_str(), &St) == 0 ? St.st_size : -1;
}

TEST(FileSink, EveryLineIsInTheFileWhenWriteLineReturns) {
  TTempDir Dir;
  WriteFile(Dir / "chip.gds", std::string());
  TGdsLister Lister;
  Lister.Init((Dir / "chip.gds").c_str(), "VXL");
  ASSERT_TRUE(Lister.ListStatus.Ok());
  const std::string Path = Dir / "chip.VXL";

  std::string Expected;
  const std::string Long(250, 'x');
  // Enough lines to cross several mapped windows.
  for (int I = 0; I < 200'000; ++I) {
    const std::string Text = I % 1000 ? Long : "line " + std::to_string(I);
    Lister.WriteLine(Text);
    Expected += Text + "\r\n";
    if (I % 9973 == 0 || I == 199'999) {
      ASSERT_EQ(ReadThroughOtherFd(Path, Expected.size()), Expected) << I;
    }
  }
  Lister.Done();
  EXPECT_EQ(SizeOf(Path), static_cast<std::int64_t>(Expected.size()));  // cut to the text
  EXPECT_EQ(ReadFile(Path), Expected);
}

TEST(FileSink, FailedWritesAreReportedAndUndone) {
  if (::access("/dev/full", W_OK) != 0) GTEST_SKIP() << "no /dev/full";
  TFileSink Sink;
  ASSERT_TRUE(Sink.Create("/dev/full").Ok());
  EXPECT_FALSE(Sink.IsMapped());
  EXPECT_EQ(Sink.Write("a line\r\n").Code, 101);
}

TEST(FileSink, PipesAreWrittenLineByLine) {
  int P[2];
  ASSERT_EQ(::pipe(P), 0);
  TFileSink Sink;
  ASSERT_TRUE(Sink.Create(("/proc/self/fd/" + std::to_string(P[1])).c_str()).Ok());
  EXPECT_FALSE(Sink.IsMapped());
  EXPECT_TRUE(Sink.Room(300).empty());
  ASSERT_TRUE(Sink.Write("one\r\n").Ok());
  char Buf[16];
  EXPECT_EQ(::read(P[0], Buf, sizeof Buf), 5);  // there at once
  Sink.Close();
  ::close(P[0]);
  ::close(P[1]);
}

}  // namespace
