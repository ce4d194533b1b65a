// Standard streams as a listing or an input, end to end: closed, named by
// another name, shared with the console, or held by another run.
#include <gtest/gtest.h>
#ifndef _WIN32
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>
#endif

#include "platform/Files.h"
#include "support/ConsoleTexts.h"
#include "support/PosixOnly.h"
#include "support/Program.h"

namespace {

class StandardStreams : public ::testing::Test {
 protected:
  void SetUp() override { WriteFile(Dir / "chip.gds", ReadFile(SAMPLE_GDS)); }
  TTempDir Dir;
  const std::string Listing = ReadFile(SAMPLE_LISTING);
};

#ifndef _WIN32
// Opens Path on standard stream Fd, as a shell's redirection does.
void Redirect(const char* Path, int Fd, int Flags) {
  const int F = ::open(Path, Flags, 0644);
  if (F < 0 || ::dup2(F, Fd) < 0) ::_exit(126);
  ::close(F);
}

// As `>&-` and `<&-`: nothing is written or read, and the run says so.
TEST_F(StandardStreams, ClosedHandleIsNoListingAndNoInput) {
  TRun R = WaitVxlist(StartVxlistWith(Dir.Path(), {"-o", "-", "chip.gds"}, [] { ::close(1); }), Dir.Path());
  EXPECT_EQ(R.Err, Banner + " ++ Reading GDS file ... ** Error writing to GDS text file \n"
                            "    Code : 6 ([6] Invalid handle)\n");
  EXPECT_EQ(R.Status, 3);

  R = WaitVxlist(StartVxlistWith(Dir.Path(), {"-"}, [] { ::close(0); }), Dir.Path());
  EXPECT_EQ(R.Err, Banner + " ** Input file error : 6 ([6] Invalid handle)\n");
  EXPECT_EQ(R.Out, "");
  EXPECT_EQ(R.Status, 1);

  // A summary's or hashes' answer is their output; a comparison of the same
  // layouts writes none and is answered by its status.
  R = WaitVxlist(StartVxlistWith(Dir.Path(), {"--summary", "chip.gds"}, [] { ::close(1); }), Dir.Path());
  EXPECT_EQ(R.Err, Banner + " ++ Reading GDS file ... ** Error writing the summary \n    Code : 6 ([6] Invalid handle)\n");
  EXPECT_EQ(R.Status, 3);
  R = WaitVxlist(StartVxlistWith(Dir.Path(), {"--hash", "chip.gds"}, [] { ::close(1); }), Dir.Path());
  EXPECT_EQ(R.Err, " ** standard output : Output error : 6 ([6] Invalid handle)\n");
  EXPECT_EQ(R.Status, 2);
  R = WaitVxlist(StartVxlistWith(Dir.Path(), {"--diff", "chip.gds", "chip.gds"}, [] { ::close(1); }), Dir.Path());
  EXPECT_EQ(R.Err, "");
  EXPECT_EQ(R.Status, 0);
}

// Standard output into a pipe whose reader copies it into "piped", holding a
// lock on that file until it has all of it.
void StdoutIntoAPipe() {
  int P[2];
  const int Copy = ::open("piped", O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (Copy < 0 || ::flock(Copy, LOCK_EX) != 0 || ::pipe(P) != 0) ::_exit(126);
  if (::fork() == 0) {
    // cat holds the lock through its standard output; a program of its own
    // rather than a copy of this one, which a leak check would read as lost.
    ::close(P[1]);
    if (::dup2(P[0], 0) < 0 || ::dup2(Copy, 1) < 0) ::_exit(126);
    ::close(P[0]);
    ::close(Copy);
    ::execl("/bin/cat", "cat", static_cast<char*>(nullptr));
    ::_exit(127);
  }
  ::close(Copy);
  ::dup2(P[1], 1);
  ::close(P[0]);
  ::close(P[1]);
}

// A listing named by a name of standard output is standard output: the console
// goes to standard error.
TEST_F(StandardStreams, ListingNamedAsStandardOutputIntoAPipe) {
  for (const char* Name : {"/dev/fd/1", "/proc/self/fd/1"}) {
    if (!FileExists(Name)) continue;
    const TRun R = WaitVxlist(StartVxlistWith(Dir.Path(), {"-o", Name, "chip.gds"}, StdoutIntoAPipe), Dir.Path());
    const int Held = ::open((Dir / "piped").c_str(), O_WRONLY);  // the copy is complete once its lock is free
    ASSERT_EQ(::flock(Held, LOCK_EX), 0);
    ::close(Held);
    EXPECT_EQ(ReadFile(Dir / "piped"), Listing) << Name;
    EXPECT_EQ(R.Err, Banner + Done(Name));
    EXPECT_EQ(R.Status, 0);
  }
}

// The same into a file: standard output is no listing file of another name,
// as `vxlist chip.gds > chip.VXL` would make it.
TEST_F(StandardStreams, ListingNamedAsStandardOutputIntoAFile) {
  for (const char* Name : {"/dev/fd/1", "/proc/self/fd/1"}) {
    if (!FileExists(Name)) continue;
    const TRun R = RunVxlistTo(Dir.Path(), {"-o", Name, "chip.gds"}, Dir / "out.txt");
    EXPECT_EQ(ReadFile(Dir / "out.txt"), Listing) << Name;
    EXPECT_EQ(R.Err, Banner + Done(Name));
    EXPECT_EQ(R.Status, 0);
  }
}

// `vxlist x.gds - < y.gds > y.lst 2> x.VXL`: the console on standard error is
// x.gds's listing, which is refused; and `-o - > f 2>&1`.
TEST_F(StandardStreams, StandardErrorIsCheckedAgainstTheListings) {
  WriteFile(Dir / "x.gds", ReadFile(SAMPLE_GDS));
  TRun R = WaitVxlist(StartVxlistWith(Dir.Path(), {"x.gds", "-"},
                                      [] {
                                        Redirect("chip.gds", 0, O_RDONLY);
                                        Redirect("y.lst", 1, O_WRONLY | O_CREAT | O_TRUNC);
                                        Redirect("x.VXL", 2, O_WRONLY | O_CREAT | O_TRUNC);
                                      }),
                      Dir.Path());
  EXPECT_EQ(R.Status, 1);
  EXPECT_EQ(ReadFile(Dir / "x.VXL"), Banner +
                                         " ++ Input file : x.gds\n"
                                         " ** Listing file is where the console is written, nothing written : x.VXL\n"
                                         " ++ Input file : -\n" +
                                         Done("standard output"));
  EXPECT_EQ(ReadFile(Dir / "y.lst"), Listing);

  R = WaitVxlist(StartVxlistWith(Dir.Path(), {"-o", "-", "chip.gds"},
                                 [] {
                                   Redirect("both", 1, O_WRONLY | O_CREAT | O_TRUNC);
                                   ::dup2(1, 2);
                                 }),
                 Dir.Path());
  EXPECT_EQ(R.Status, 1);
  EXPECT_EQ(ReadFile(Dir / "both"),
            Banner + " ** Listing file is where the console is written, nothing written : standard output\n");
}

// `vxlist -o - chip.gds > b.VXL` while another run writes b.VXL.
TEST_F(StandardStreams, ListingOnStandardOutputIsLockedAsANamedOne) {
  TFileSink Holder;
  ASSERT_TRUE(Holder.Create((Dir / "b.VXL").c_str()).Ok());
  const TRun R = RunVxlistTo(Dir.Path(), {"-o", "-", "chip.gds"}, Dir / "b.VXL");
  EXPECT_EQ(R.Err, Banner + " ** Listing file is being written by another run, nothing written : standard output\n");
  EXPECT_EQ(R.Status, 1);
  ASSERT_TRUE(Holder.Write("held\r\n").Ok());
  EXPECT_EQ(ReadFile(Dir / "b.VXL"), "held\r\n");

  // Free again, the same run lists into it.
  ASSERT_TRUE(Holder.Close().Ok());
  const TRun Free = RunVxlistTo(Dir.Path(), {"-o", "-", "chip.gds"}, Dir / "b.VXL");
  EXPECT_EQ(Free.Status, 0);
  EXPECT_EQ(ReadFile(Dir / "b.VXL"), Listing);
}
#endif

POSIX_ONLY_TESTS_OF_FIXTURE(StandardStreams)

}  // namespace
