// Runs of vxlist --gds: where the GDSII file goes, what is refused, and that
// a build that fails or stops leaves no file.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <thread>

#ifndef _WIN32
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#include "support/Gzip.h"
#include "support/PosixOnly.h"
#include "support/Program.h"

namespace {

const std::string Banner = " == Varnex V1.2  GDSII stream file lister\n";
// A library of two records and the bytes it stands for.
const std::string Listing = "GDSII exact listing, form 1\nGDS version : 600\nEnd library\n";
const std::vector<std::uint8_t> Gds = {0x00, 0x06, 0x00, 0x02, 0x02, 0x58, 0x00, 0x04, 0x04, 0x00};
const std::string GdsText(Gds.begin(), Gds.end());

std::string Built(const std::string& Name) {
  return Banner + " ++ Reading listing ... done\n ++ GDSII file created : " + Name + "\n";
}

class GdsBuild : public ::testing::Test {
 protected:
  TTempDir Dir;
  TRun Run(std::vector<std::string> Args) { return RunVxlist(Dir.Path(), Args); }
  // The files in the folder, but the capture of standard output.
  std::vector<std::string> Files() {
    std::vector<std::string> N;
    for (auto& E : std::filesystem::directory_iterator(Dir.Path()))
      if (E.path().filename() != ".stdout") N.push_back(E.path().filename().string());
    std::sort(N.begin(), N.end());
    return N;
  }
};

TEST_F(GdsBuild, TheOutputIsNamedByTheListing) {
  WriteFile(Dir / "chip.VXL", Listing);
  TRun R = Run({"--gds", "chip.VXL"});
  EXPECT_EQ(R.Out, Built("chip.gds"));
  EXPECT_EQ(R.Status, 0);
  EXPECT_EQ(ReadFile(Dir / "chip.gds"), GdsText);
  // A compressed listing is read as the text it holds, and named without its .gz.
  const std::vector<std::uint8_t> Packed = Gzip({Listing.begin(), Listing.end()});
  WriteFile(Dir / "other.lst.gz", Packed);
  R = Run({"--gds", "other.lst.gz", "-j", "3"});
  EXPECT_EQ(R.Out, Built("other.gds"));
  EXPECT_EQ(ReadFile(Dir / "other.gds"), GdsText);
  EXPECT_EQ(Files(), (std::vector<std::string>{"chip.VXL", "chip.gds", "other.gds", "other.lst.gz"}));
}

TEST_F(GdsBuild, AnExistingFileIsKeptUnlessNamedOrForced) {
  WriteFile(Dir / "chip.VXL", Listing);
  WriteFile(Dir / "chip.gds", std::string("the original"));
  TRun R = Run({"--gds", "chip.VXL"});
  EXPECT_EQ(R.Out,
            Banner + " ** GDSII file exists, nothing written : chip.gds (-o naming it, or --force, replaces it)\n");
  EXPECT_EQ(R.Status, 1);
  EXPECT_EQ(ReadFile(Dir / "chip.gds"), "the original");
  R = Run({"--gds", "--force", "chip.VXL"});
  EXPECT_EQ(R.Out, Built("chip.gds"));
  EXPECT_EQ(ReadFile(Dir / "chip.gds"), GdsText);
  WriteFile(Dir / "chip.gds", std::string("the original"));
  R = Run({"--gds", "-o", "chip.gds", "chip.VXL"});
  EXPECT_EQ(R.Out, Built("chip.gds"));
  EXPECT_EQ(ReadFile(Dir / "chip.gds"), GdsText);
  // Never over the listing itself.
  R = Run({"--gds", "-o", "chip.VXL", "chip.VXL"});
  EXPECT_EQ(R.Out, Banner + " ** GDSII file would replace the listing, nothing written : chip.VXL\n");
  EXPECT_EQ(R.Status, 1);
  EXPECT_EQ(ReadFile(Dir / "chip.VXL"), Listing);
  EXPECT_EQ(Files(), (std::vector<std::string>{"chip.VXL", "chip.gds"}));
}

// -d puts each file in the folder under its own name; the one beside the
// listing (the original layout, as a rule) is never touched.
TEST_F(GdsBuild, OutputDirTakesEachFile) {
  std::filesystem::create_directory(Dir / "out");
  WriteFile(Dir / "chip.VXL", Listing);
  WriteFile(Dir / "chip.gds", std::string("the original"));
  WriteFile(Dir / "other.VXL.gz", Gzip({Listing.begin(), Listing.end()}));
  TRun R = Run({"--gds", "--force", "-d", "out", "chip.VXL"});
  EXPECT_EQ(R.Out, Built("out/chip.gds"));
  EXPECT_EQ(R.Status, 0);
  EXPECT_EQ(ReadFile(Dir / "out/chip.gds"), GdsText);
  EXPECT_EQ(ReadFile(Dir / "chip.gds"), "the original");
  // One there already is kept without --force, as beside the listing.
  WriteFile(Dir / "out/chip.gds", std::string("kept"));
  R = Run({"--gds", "-d", "out/", "chip.VXL", "other.VXL.gz"});
  EXPECT_EQ(R.Out, Banner + " ++ Input file : chip.VXL\n"
                   " ** GDSII file exists, nothing written : out/chip.gds (-o naming it, or --force, replaces it)\n"
                   " ++ Input file : other.VXL.gz\n ++ Reading listing ... done\n"
                   " ++ GDSII file created : out/other.gds\n");
  EXPECT_EQ(R.Status, 1);
  EXPECT_EQ(ReadFile(Dir / "out/chip.gds"), "kept");
  EXPECT_EQ(ReadFile(Dir / "out/other.gds"), GdsText);
  EXPECT_EQ(ReadFile(Dir / "chip.gds"), "the original");
  EXPECT_EQ(Files(), (std::vector<std::string>{"chip.VXL", "chip.gds", "other.VXL.gz", "out"}));
}

TEST_F(GdsBuild, StandardInputAndOutput) {
  WriteFile(Dir / "chip.VXL", Listing);
  // -o - writes the bytes to standard output, the console to standard error.
  TRun R = Run({"--gds", "-o", "-", "chip.VXL"});
  EXPECT_EQ(R.Out, GdsText);
  EXPECT_EQ(R.Err, Built("standard output"));
  EXPECT_EQ(R.Status, 0);
  // - reads standard input and writes standard output unless -o names a file.
  R = RunVxlistWith(Dir.Path(), {"--gds", "-"}, Dir / "chip.VXL");
  EXPECT_EQ(R.Out, GdsText);
  EXPECT_EQ(R.Err, Built("standard output"));
  R = RunVxlistWith(Dir.Path(), {"--gds", "-o", "in.gds", "-"}, Dir / "chip.VXL");
  EXPECT_EQ(R.Out, Built("in.gds"));
  EXPECT_EQ(ReadFile(Dir / "in.gds"), GdsText);
}

TEST_F(GdsBuild, RefusalsLeaveNoFile) {
  WriteFile(Dir / "bad.VXL", Listing + "Layer number : 65536\n");
  WriteFile(Dir / "default.VXL", std::string("GDS version : 600\r\nEnd library\r\n"));
  WriteFile(Dir / "chip.gds", Gds);
  TRun R = Run({"--gds", "bad.VXL"});
  EXPECT_EQ(R.Out, Banner + " ++ Reading listing ... ** bad.VXL:4: expected a number from 0 to 65535, found '65536'\n");
  EXPECT_EQ(R.Status, 2);
  R = Run({"--gds", "default.VXL"});
  EXPECT_EQ(R.Out, Banner +
                       " ++ Reading listing ... ** default.VXL is not an exact listing: only one made with -e "
                       "(--exact) gives its layout back; the default listing rounds coordinates and leaves "
                       "records out\n");
  EXPECT_EQ(R.Status, 1);
  R = Run({"--gds", "-o", "x.gds", "chip.gds"});
  EXPECT_EQ(R.Out, Banner + " ++ Reading listing ... ** chip.gds is a GDSII file, not a listing\n");
  EXPECT_EQ(R.Status, 1);
  R = Run({"--gds", "missing.VXL"});
  EXPECT_EQ(R.Out, Banner + " ** Input file error : 2 ([2] File not found)\n");
  EXPECT_EQ(R.Status, 1);
  // Several listings: each on its own, the status the highest; -q prints the failures alone.
  R = Run({"--gds", "bad.VXL", "default.VXL"});
  EXPECT_EQ(R.Status, 2);
  R = Run({"--gds", "-q", "-o", "q.gds", "bad.VXL"});
  EXPECT_EQ(R.Out, " ** bad.VXL:4: expected a number from 0 to 65535, found '65536'\n");
  WriteFile(Dir / "good.VXL", Listing);
  R = Run({"--gds", "-q", "good.VXL"});
  EXPECT_EQ(R.Out, "");
  EXPECT_EQ(R.Status, 0);
  std::filesystem::remove(Dir / "good.VXL");
  std::filesystem::remove(Dir / "good.gds");
  EXPECT_EQ(Files(), (std::vector<std::string>{"bad.VXL", "chip.gds", "default.VXL"}));
}

#ifndef _WIN32
// Stopped, or killed outright, while it waits for more of the listing: the
// file being written goes (it has no name until it is complete).
TEST_F(GdsBuild, AStoppedBuildLeavesNoFile) {
  for (const int Signal : {SIGINT, SIGKILL}) {
    const std::string Fifo = Dir / "chip.VXL";
    ASSERT_EQ(::mkfifo(Fifo.c_str(), 0644), 0);
    const int Fd = ::open(Fifo.c_str(), O_RDWR);  // a writer before vxlist reads it
    ASSERT_GE(Fd, 0);
    const int Pid = StartVxlist(Dir.Path(), {"--gds", "chip.VXL"});
    ASSERT_EQ(::write(Fd, Listing.data(), 40), 40);
    // Writing: it holds the file being built open, one without a name (the
    // system shows it as "#inode (deleted)"), or a named one where the file
    // system has no such files.
    auto Writing = [&] {
      std::error_code Ec;
      for (const auto& E : std::filesystem::directory_iterator("/proc/" + std::to_string(Pid) + "/fd", Ec)) {
        std::error_code Ignored;
        const std::filesystem::path To = std::filesystem::read_symlink(E.path(), Ignored);
        const std::string Name = To.filename().string();
        if (To.parent_path() == Dir.Path() && (Name.starts_with("#") || Name.starts_with("chip.gds.part"))) return true;
      }
      return false;
    };
    bool Began = false;
    for (int I = 0; I < 500 && !(Began = Writing()); ++I) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_TRUE(Began) << Signal;
    ::kill(Pid, Signal);
    const TRun R = WaitVxlist(Pid, Dir.Path());
    ::close(Fd);
    EXPECT_EQ(R.Status, 128 + Signal);
    EXPECT_EQ(Files(), std::vector<std::string>{"chip.VXL"}) << Signal;
    std::filesystem::remove(Fifo);
  }
}

// A stop that comes while the complete file is given its name waits for
// the name: the file is kept whole, no temporary name is left, and the run
// ends as the signal says.
TEST_F(GdsBuild, AStopWhileTheFileIsNamedKeepsItWhole) {
#ifdef VXLIST_SANITIZED
  GTEST_SKIP() << "a sanitizer's runtime must come first among the preloaded libraries";
#endif
  WriteFile(Dir / "chip.VXL", Listing);
  const TRun R = RunVxlistWith(Dir.Path(), {"--gds", "-o", "chip.gds", "chip.VXL"}, {},
                               {"LD_PRELOAD=" INTERPOSE_LIB, "VXLIST_TEST_SIGNAL_IN_NAMING=" + std::to_string(SIGTERM)});
  EXPECT_EQ(R.Status, 128 + SIGTERM);
  EXPECT_EQ(ReadFile(Dir / "chip.gds"), GdsText);
  EXPECT_EQ(Files(), (std::vector<std::string>{"chip.VXL", "chip.gds"}));
}

// As `>&-`: the bytes would go nowhere, and the run says so, as a listing's does.
TEST_F(GdsBuild, AClosedStandardOutputIsNoOutput) {
  WriteFile(Dir / "chip.VXL", Listing);
  ASSERT_EQ(::symlink("/proc/self/fd/1", (Dir / "stdout").c_str()), 0);
  for (const char* Name : {"-", "/proc/self/fd/1", "stdout"}) {
    const TRun R = WaitVxlist(StartVxlistWith(Dir.Path(), {"--gds", "-o", Name, "chip.VXL"}, [] { ::close(1); }), Dir.Path());
    EXPECT_EQ(R.Err, Banner + " ** Error writing to GDSII file \n    Code : 6 ([6] Invalid handle)\n") << Name;
    EXPECT_EQ(R.Status, 3) << Name;
  }
  EXPECT_EQ(Files(), (std::vector<std::string>{"chip.VXL", "stdout"}));
  EXPECT_EQ(std::filesystem::read_symlink(Dir / "stdout"), "/proc/self/fd/1");
}

// A name that is not a regular file is written through, not replaced: a name
// of standard output is standard output, a FIFO is written into, and a link
// leads to the file that is replaced.
TEST_F(GdsBuild, NamesThatAreNoFileAreWrittenThrough) {
  WriteFile(Dir / "chip.VXL", Listing);
  ASSERT_EQ(::symlink("/proc/self/fd/1", (Dir / "stdout").c_str()), 0);
  for (const char* Name : {"/proc/self/fd/1", "stdout"}) {
    const TRun R = Run({"--gds", "-o", Name, "chip.VXL"});
    EXPECT_EQ(R.Out, GdsText) << Name;
    EXPECT_EQ(R.Err, Built("standard output")) << Name;
    EXPECT_EQ(R.Status, 0) << Name;
  }
  EXPECT_EQ(std::filesystem::read_symlink(Dir / "stdout"), "/proc/self/fd/1");

  const std::string Fifo = Dir / "fifo";
  ASSERT_EQ(::mkfifo(Fifo.c_str(), 0644), 0);
  const int Reader = ::open(Fifo.c_str(), O_RDWR | O_NONBLOCK);  // takes the bytes without a reader thread
  ASSERT_GE(Reader, 0);
  TRun R = Run({"--gds", "-o", "fifo", "chip.VXL"});
  EXPECT_EQ(R.Out, Built("fifo"));
  EXPECT_EQ(R.Status, 0);
  char Got[64];
  const ssize_t N = ::read(Reader, Got, sizeof Got);
  ::close(Reader);
  EXPECT_EQ(std::string(Got, N > 0 ? static_cast<std::size_t>(N) : 0), GdsText);
  EXPECT_TRUE(std::filesystem::is_fifo(Fifo));

  // A chain of links, relative to the folder of each: the file at its end is
  // replaced, its temporary file beside it, and the links stay.
  std::filesystem::create_directory(Dir / "sub");
  std::filesystem::create_directory(Dir / "real");
  WriteFile(Dir / "real/chip.gds", std::string("the original"));
  ASSERT_EQ(::symlink("../real/chip.gds", (Dir / "sub/link.gds").c_str()), 0);
  ASSERT_EQ(::symlink("sub/link.gds", (Dir / "chain.gds").c_str()), 0);
  R = Run({"--gds", "-o", "chain.gds", "chip.VXL"});
  EXPECT_EQ(R.Out, Built("chain.gds"));
  EXPECT_EQ(R.Status, 0);
  EXPECT_EQ(ReadFile(Dir / "real/chip.gds"), GdsText);
  EXPECT_EQ(std::filesystem::read_symlink(Dir / "chain.gds"), "sub/link.gds");
  EXPECT_EQ(std::filesystem::read_symlink(Dir / "sub/link.gds"), "../real/chip.gds");
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(Dir / "real"), {}), 1);
  EXPECT_EQ(Files(), (std::vector<std::string>{"chain.gds", "chip.VXL", "fifo", "real", "stdout", "sub"}));
}
#endif

POSIX_ONLY_TESTS_OF_FIXTURE(GdsBuild)

}  // namespace
