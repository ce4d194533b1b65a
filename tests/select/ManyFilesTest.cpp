// Options for many files: -d puts each listing in a folder, -q prints only failures.
#include <gtest/gtest.h>

#include <filesystem>

#include "gdsii/GdsTestWriter.h"
#include "support/Program.h"

namespace {

// Expected once at the head of a run over two inputs; a run with -q prints none.
const std::string Banner = " == Varnex V1.2  GDSII stream file lister\n";

// Gives each test a fresh folder with two good inputs and a damaged one. Both good files hold the
// same sample, so one expected listing serves for both, and the second has two dots in its name to
// show that only the last extension is replaced.
class ManyFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    Sample = ReadFile(SAMPLE_GDS);
    Listing = ReadFile(SAMPLE_LISTING);
    std::filesystem::create_directories(Dir / "in");
    std::filesystem::create_directories(Dir / "out");
    WriteFile(Dir / "in/a.gds", Sample);
    WriteFile(Dir / "in/b.v2.gds", Sample);
    std::vector<std::uint8_t> Cut(Sample.begin(), Sample.begin() + 300);  // inside the first structure
    WriteFile(Dir / "in/cut.gds", Cut);
  }
  // The program is run from this folder, which is why arguments and expected messages use relative
  // paths such as in/a.gds.
  TTempDir Dir;
  std::string Sample, Listing;
};

TEST_F(ManyFiles, OutputDirTakesEachListingUnderItsOwnName) {
  // The folder is given in both spellings, the second time between the inputs and with a trailing
  // slash, which must not be doubled in the names printed.
  const TRun R = RunVxlist(Dir.Path(), {"-d", "out", "in/a.gds", "--output-dir=out/", "in/b.v2.gds"});
  EXPECT_EQ(R.Status, 0);
  EXPECT_EQ(ReadFile(Dir / "out/a.VXL"), Listing);
  EXPECT_EQ(ReadFile(Dir / "out/b.v2.VXL"), Listing);
  // Without -d the listing lands beside its input, as the quiet test relies on, so this shows that
  // it was moved and not copied.
  EXPECT_FALSE(FileExists(Dir / "in/a.VXL"));
  EXPECT_EQ(R.Out, Banner + " ++ Input file : in/a.gds\n ++ Reading GDS file ... done\n"
                            " ++ Output file created : out/a.VXL\n"
                            " ++ Input file : in/b.v2.gds\n ++ Reading GDS file ... done\n"
                            " ++ Output file created : out/b.v2.VXL\n");
  // A folder that is not there: the listing cannot be created.
  EXPECT_EQ(RunVxlist(Dir.Path(), {"-d", "nowhere", "in/a.gds"}).Status, 3);
}

TEST_F(ManyFiles, QuietPrintsFailuresOnly) {
  const TRun Ok = RunVxlist(Dir.Path(), {"-q", "in/a.gds"});
  EXPECT_EQ(Ok.Status, 0);
  EXPECT_EQ(Ok.Out, "");
  EXPECT_EQ(Ok.Err, "");
  EXPECT_EQ(ReadFile(Dir / "in/a.VXL"), Listing);
  // With several inputs, a failure is preceded by the name of its input.
  const TRun R = RunVxlist(Dir.Path(), {"--quiet", "in/a.gds", "in/cut.gds", "in/none.gds", "in/b.v2.gds"});
  // The last input is good, so a later success must not clear the status left by an earlier
  // failure.
  EXPECT_EQ(R.Status, 2);
  EXPECT_EQ(R.Out, " ++ Input file : in/cut.gds\n"
                   " ** Unexpected NIL record error in GDS input file\n"
                   "    Input file may not be in GDSII format\n"
                   " ++ Input file : in/none.gds\n"
                   " ** Input file error : 2 ([2] File not found)\n");
  // A summary is the result asked for and not a progress message, so -q leaves it on standard
  // output.
  const TRun S = RunVxlist(Dir.Path(), {"-q", "--summary", "in/a.gds"});
  EXPECT_EQ(S.Status, 0);
  EXPECT_TRUE(S.Out.starts_with("File : in/a.gds\n"));
  EXPECT_EQ(S.Err, "");
}

TEST_F(ManyFiles, OptionsThatDoNotGoTogether) {
  // Each case pairs a command line with the message between the " ** " mark and the help hint. A
  // blank folder name counts as none, and an option at the end of the line has no value to take.
  struct TCase {
    std::vector<std::string> Args;
    std::string Err;
  } Cases[] = {
      {{"-d", "out", "-o", "x.VXL", "in/a.gds"}, "Options -d and -o cannot be combined"},
      {{"-d", " ", "in/a.gds"}, "Option -d needs a folder name"},
      {{"--summary", "-o", "x", "in/a.gds"}, "Option --summary writes to standard output: -o and -d do not apply"},
      {{"--json", "in/a.gds"}, "Option --json needs --summary"},
      {{"--only", "in/a.gds"}, "Option --only needs --cell"},
      {{"--gds", "--cell", "TOP", "-o", "x.gds", "in/a.VXL"}, "Option --gds reads listings back whole: --cell, --layer and --summary do not apply"},
      {{"--gds", "--layer", "1", "in/a.VXL"}, "Option --gds reads listings back whole: --cell, --layer and --summary do not apply"},
      {{"--gds", "--summary", "in/a.VXL"}, "Option --gds reads listings back whole: --cell, --layer and --summary do not apply"},
      {{"--layer", "1-x", "in/a.gds"}, "Bad layer '1-x': L, L/D, L1-L2 or L/D1-D2 is needed, with numbers from 0 to 65535"},
      {{"in/a.gds", "--cell"}, "Option --cell needs a value"},
  };
  for (const TCase& C : Cases) {
    const TRun R = RunVxlist(Dir.Path(), C.Args);
    EXPECT_EQ(R.Status, 1) << C.Err;
    EXPECT_EQ(R.Err, " ** " + C.Err + " (try 'vxlist --help')\n");
    // A refused command line reports on the error stream alone, so output piped elsewhere stays
    // empty.
    EXPECT_EQ(R.Out, "");
  }
  // Several cases name the valid in/a.gds, one of them ahead of the faulty option. A listing here
  // would mean that work began before the whole command line was checked.
  EXPECT_FALSE(FileExists(Dir / "in/a.VXL"));
}

}  // namespace
