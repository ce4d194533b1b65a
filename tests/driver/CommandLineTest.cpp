// The command line, end to end: options, several inputs, standard input and
// output, and the refusals, each with the exit status a script sees.
#include <gtest/gtest.h>

#include <filesystem>

#include "gdsii/GdsTestWriter.h"
#include "support/ConsoleTexts.h"
#include "support/Gzip.h"
#include "support/Program.h"

namespace {

class CommandLine : public ::testing::Test {
 protected:
  void SetUp() override {
    Sample = ReadFile(SAMPLE_GDS);
    Listing = ReadFile(SAMPLE_LISTING);
    WriteFile(Dir / "chip.gds", Sample);
  }
  TRun Run(const std::vector<std::string>& Args) { return RunVxlist(Dir.Path(), Args); }
  // The names in the folder besides the run's own captures.
  std::vector<std::string> Names() {
    std::vector<std::string> N;
    for (auto& E : std::filesystem::directory_iterator(Dir.Path())) N.push_back(E.path().filename().string());
    std::sort(N.begin(), N.end());
    return N;
  }
  TTempDir Dir;
  std::string Sample, Listing;
};

TEST_F(CommandLine, HelpAndVersion) {
  for (const char* Opt : {"--help", "-h"}) {
    const TRun R = Run({Opt, "chip.gds"});
    EXPECT_EQ(R.Status, 0) << Opt;
    EXPECT_TRUE(R.Out.starts_with("Usage: vxlist [OPTION]... FILE...\n")) << Opt;
    for (const char* Each : {"--output=FILE", "--threads=N", "--progress", "--no-progress", "--help", "--version"})
      EXPECT_NE(R.Out.find(Each), std::string::npos) << Each;
    EXPECT_EQ(R.Err, "");
  }
  for (const char* Opt : {"--version", "-V"}) {
    const TRun R = Run({Opt});
    EXPECT_EQ(R.Out, "vxlist " VXLIST_VERSION_TEXT "\n") << Opt;
    EXPECT_EQ(R.Status, 0);
  }
  EXPECT_EQ(Names(), std::vector<std::string>{"chip.gds"});  // nothing listed
}

TEST_F(CommandLine, BadOptionsTouchNothing) {
  struct TCase {
    std::vector<std::string> Args;
    std::string Err;
  };
  const std::string Try = " (try 'vxlist --help')\n";
  const TCase Cases[] = {
      {{"--bogus", "chip.gds"}, " ** Unknown option --bogus" + Try},
      {{"--bogus=1", "chip.gds"}, " ** Unknown option --bogus" + Try},
      {{"-x", "chip.gds"}, " ** Unknown option -x" + Try},
      {{"chip.gds", "-o"}, " ** Option -o needs a value" + Try},
      {{"chip.gds", "--threads"}, " ** Option --threads needs a value" + Try},
      {{"-j", "abc", "chip.gds"}, " ** Bad thread count 'abc': a number from 1 to 256 is needed" + Try},
      {{"-j0", "chip.gds"}, " ** Bad thread count '0': a number from 1 to 256 is needed" + Try},
      {{"--threads=257", "chip.gds"}, " ** Bad thread count '257': a number from 1 to 256 is needed" + Try},
      {{"-j", "4x", "chip.gds"}, " ** Bad thread count '4x': a number from 1 to 256 is needed" + Try},
      {{"-o", "x.VXL", "chip.gds", "chip.gds"}, " ** Option -o takes one input file" + Try},
      {{"--progress=1", "chip.gds"}, " ** Option --progress takes no value" + Try},
      {{"chip.gds", "--no-progress=x"}, " ** Option --no-progress takes no value" + Try},
      {{"--exact=1", "chip.gds"}, " ** Option --exact takes no value" + Try},
      {{"--help=x", "chip.gds"}, " ** Option --help takes no value" + Try},
      {{"--ex=", "chip.gds"}, " ** Option --ex takes no value" + Try},  // an abbreviation, as written
      {{"-e", "-P", "chip.gds"}, " ** Unknown option -P" + Try},
  };
  for (const TCase& C : Cases) {
    const TRun R = Run(C.Args);
    EXPECT_EQ(R.Err, C.Err) << C.Args[0];
    EXPECT_EQ(R.Out, "") << C.Args[0];
    EXPECT_EQ(R.Status, 1) << C.Args[0];
    EXPECT_EQ(Names(), std::vector<std::string>{"chip.gds"}) << C.Args[0];
  }
}

// Three inputs, one missing and one cut inside a structure: each is listed as
// alone, the console names each, and the status is the highest.
TEST_F(CommandLine, SeveralInputs) {
  const std::vector<std::uint8_t> Cut = TGdsBytes().Rec(TRecType::BgnStr).Str(TRecType::StrName, "A").Bytes();
  WriteFile(Dir / "cut.gds", Cut);
  const TRun R = Run({"chip.gds", "missing.gds", "-j", "2", "cut.gds"});
  EXPECT_EQ(R.Out, Banner + " ++ Input file : chip.gds\n" + Done("chip.VXL") +
                       " ++ Input file : missing.gds\n"
                       " ** Input file error : 2 ([2] File not found)\n"
                       " ++ Input file : cut.gds\n"
                       " ++ Reading GDS file ..." +
                       Nil);
  EXPECT_EQ(R.Status, 2);
  EXPECT_EQ(ReadFile(Dir / "chip.VXL"), Listing);
  EXPECT_FALSE(FileExists(Dir / "missing.VXL"));
  EXPECT_EQ(ReadFile(Dir / "cut.VXL"),
            ListingOf({"Begin structure...Created:2000/00/00 00:00:00  Last mod:2000/00/00 00:00:00",
                       "        Structure name : A"}));
}

// Inputs whose listings would be one file, or whose listing would be another
// input: found before anything is listed; the first is listed, the others
// refused, and no other file changes.
TEST_F(CommandLine, InputsThatShareAListing) {
  const std::vector<std::uint8_t> Other = TGdsBytes().Rec(0x3B).Rec(TRecType::EndLib).Bytes();
  const std::string OtherText(Other.begin(), Other.end());
  const std::vector<std::uint8_t> Gz = Gzip(Other);
  const std::string GzText(Gz.begin(), Gz.end());
  const std::string Earlier = " ** Listing file is that of an earlier input, nothing written : ";
  const std::string Replace = " ** Listing file would replace another input file, nothing written : ";
  const std::string Own = " ** Listing file would replace the input file, nothing written : ";
  auto In = [](const std::string& Name) { return " ++ Input file : " + Name + "\n"; };
  struct TCase {
    std::vector<std::string> Args;
    std::vector<std::pair<std::string, std::string>> Files;  // made before the run, and expected after it
    std::string Out;
    std::string ChipListing;  // expected chip.VXL; empty: none made
  };
  const TCase Cases[] = {
      {{"chip.gds", "chip.db"}, {{"chip.db", OtherText}},
       Banner + In("chip.gds") + Done("chip.VXL") + In("chip.db") + Earlier + "chip.VXL\n", Listing},
      {{"chip.gds", "chip.gds.gz"}, {{"chip.gds.gz", GzText}},
       Banner + In("chip.gds") + Done("chip.VXL") + In("chip.gds.gz") + Earlier + "chip.VXL\n", Listing},
      // Another spelling of the folder: by its identity, and by the listing's once it is there.
      {{"chip.gds", "./chip.db"}, {{"chip.db", OtherText}},
       Banner + In("chip.gds") + Done("chip.VXL") + In("./chip.db") + Earlier + "./chip.VXL\n", Listing},
      {{"chip.gds", "./chip.db"}, {{"chip.db", OtherText}, {"chip.VXL", "earlier\r\n"}},
       Banner + In("chip.gds") + Done("chip.VXL") + In("./chip.db") + Earlier + "./chip.VXL\n", Listing},
      {{"chip.gds", "chip.gds"}, {},
       Banner + In("chip.gds") + Done("chip.VXL") + In("chip.gds") + Earlier + "chip.VXL\n", Listing},
      // A layout named as a listing is never written over, whichever comes first.
      {{"x.gds", "x.VXL"}, {{"x.gds", OtherText}, {"x.VXL", OtherText}},
       Banner + In("x.gds") + Replace + "x.VXL\n" + In("x.VXL") + Own + "x.VXL\n", ""},
      {{"x.VXL", "x.gds"}, {{"x.gds", OtherText}, {"x.VXL", OtherText}},
       Banner + In("x.VXL") + Own + "x.VXL\n" + In("x.gds") + Replace + "x.VXL\n", ""},
      // An input that is not there claims no listing.
      {{"gone.gds", "chip.gds", "gone.db"}, {{"gone.db", OtherText}},
       Banner + In("gone.gds") + " ** Input file error : 2 ([2] File not found)\n" + In("chip.gds") +
           Done("chip.VXL") + In("gone.db") + Done("gone.VXL"),
       Listing},
  };
  for (const TCase& C : Cases) {
    const std::string Name = C.Args[0] + " " + C.Args[1];
    for (const auto& N : Names())
      if (N != "chip.gds") std::filesystem::remove(Dir / N);
    for (const auto& [File, Bytes] : C.Files) WriteFile(Dir / File, Bytes);
    const TRun R = Run(C.Args);
    EXPECT_EQ(R.Out, C.Out) << Name;
    EXPECT_EQ(R.Status, 1) << Name;
    EXPECT_EQ(ReadFile(Dir / "chip.gds"), Sample) << Name;
    for (const auto& [File, Bytes] : C.Files) {
      if (File != "chip.VXL") {
        EXPECT_EQ(ReadFile(Dir / File), Bytes) << Name << ": " << File;
      }
    }
    if (C.ChipListing.empty()) {
      EXPECT_FALSE(FileExists(Dir / "chip.VXL")) << Name;
    } else {
      EXPECT_EQ(ReadFile(Dir / "chip.VXL"), C.ChipListing) << Name;
    }
  }
  EXPECT_EQ(ReadFile(Dir / "gone.VXL"), ListingOf({"** Unsupported token $3B", "End library"}));
}

TEST_F(CommandLine, OutputIntoAnotherFolderAndDashedNames) {
  std::filesystem::create_directory(Dir / "out");
  TRun R = Run({"-o", "out/listing.txt", "chip.gds"});
  EXPECT_EQ(R.Out, Banner + Done("out/listing.txt"));
  EXPECT_EQ(R.Status, 0);
  EXPECT_EQ(ReadFile(Dir / "out/listing.txt"), Listing);
  EXPECT_FALSE(FileExists(Dir / "chip.VXL"));

  // A name that starts with "-" after "--".
  WriteFile(Dir / "-x.gds", Sample);
  R = Run({"--", "-x.gds"});
  EXPECT_EQ(R.Out, Banner + Done("-x.VXL"));
  EXPECT_EQ(ReadFile(Dir / "-x.VXL"), Listing);
}

// The listing on standard output: the console goes to standard error, and the
// bytes are those of the listing file.
TEST_F(CommandLine, ListingOnStandardOutput) {
  const TRun R = Run({"-o", "-", "chip.gds"});
  EXPECT_EQ(R.Out, Listing);
  EXPECT_EQ(R.Err, Banner + Done("standard output"));
  EXPECT_EQ(R.Status, 0);
  EXPECT_FALSE(FileExists(Dir / "chip.VXL"));
}

// "-" reads standard input, from a pipe, plain and compressed.
TEST_F(CommandLine, StandardInputFromAPipe) {
  const std::vector<std::uint8_t> Plain(Sample.begin(), Sample.end());
  for (const std::vector<std::uint8_t>& Bytes : {Plain, Gzip(Plain)}) {
    const TRun R = RunVxlistPiped(Dir.Path(), {"-"}, Bytes, 100);
    EXPECT_EQ(R.Out, Listing);
    EXPECT_EQ(R.Err, Banner + Done("standard output"));
    EXPECT_EQ(R.Status, 0);
  }
}

// "-" from a file; with -o the listing goes to a file and the console stays
// on standard output.
TEST_F(CommandLine, StandardInputFromAFile) {
  const TRun R = RunVxlistWith(Dir.Path(), {"-o", "in.VXL", "-"}, Dir / "chip.gds");
  EXPECT_EQ(R.Out, Banner + Done("in.VXL"));
  EXPECT_EQ(ReadFile(Dir / "in.VXL"), Listing);
}

// "vxlist chip.gds > chip.VXL": standard output is the listing itself.
TEST_F(CommandLine, StandardOutputIsTheListing) {
  WriteFile(Dir / "chip.VXL", std::string());
  const TRun R = RunVxlistTo(Dir.Path(), {"chip.gds"}, Dir / "chip.VXL");
  EXPECT_EQ(R.Status, 1);
  EXPECT_EQ(R.Err, Banner + " ** Listing file is where the console is written, nothing written : chip.VXL\n");
  EXPECT_EQ(ReadFile(Dir / "chip.VXL"), "");
  // A device is no such file: both may be the null device.
#ifdef _WIN32
  const std::string Null = "NUL";
#else
  const std::string Null = "/dev/null";
#endif
  const TRun N = RunVxlistTo(Dir.Path(), {"-o", Null, "chip.gds"}, Null);
  EXPECT_EQ(N.Status, 0) << N.Err;
}

TEST_F(CommandLine, ThreadsSetting) {
  for (const char* Bad : {"abc", "0", "257", "4x", ""}) {
    std::filesystem::remove(Dir / "chip.VXL");
    const TRun R = RunVxlistWith(Dir.Path(), {"chip.gds"}, {}, {std::string("VXLIST_THREADS=") + Bad});
    EXPECT_TRUE(R.Err.starts_with(" ** VXLIST_THREADS='" + std::string(Bad) + "' is not a number from 1 to 256; "))
        << R.Err;
    EXPECT_TRUE(R.Err.ends_with(" threads are used\n")) << R.Err;
    EXPECT_EQ(R.Out, Banner + Done("chip.VXL"));
    EXPECT_EQ(R.Status, 0);
    EXPECT_EQ(ReadFile(Dir / "chip.VXL"), Listing);
  }
  // -j overrides the setting, a bad one included.
  const TRun R = RunVxlistWith(Dir.Path(), {"-j", "3", "chip.gds"}, {}, {"VXLIST_THREADS=abc"});
  EXPECT_EQ(R.Err, "");
  EXPECT_EQ(R.Out, Banner + Done("chip.VXL"));
}

// A compressed input is listed under its layout's name; a file called .gz
// that holds no gzip data keeps the usual rule.
TEST_F(CommandLine, CompressedInputsListingName) {
  const std::vector<std::uint8_t> Plain(Sample.begin(), Sample.end());
  WriteFile(Dir / "a.gds.gz", Gzip(Plain));
  WriteFile(Dir / "b.gds.GZ", Gzip(Plain));
  WriteFile(Dir / "c.gz", Plain);
  const TRun R = Run({"a.gds.gz", "b.gds.GZ", "c.gz"});
  EXPECT_EQ(R.Status, 0);
  EXPECT_EQ(ReadFile(Dir / "a.VXL"), Listing);
  EXPECT_EQ(ReadFile(Dir / "b.VXL"), Listing);
  EXPECT_EQ(ReadFile(Dir / "c.VXL"), Listing);
}

TEST_F(CommandLine, ExactListingOfTheSample) {
  for (const char* Opt : {"--exact", "-e"}) {
    const TRun R = Run({Opt, "chip.gds"});
    EXPECT_EQ(R.Out, Banner + Done("chip.VXL"));
    EXPECT_EQ(R.Status, 0);
    const std::string Got = ReadFile(Dir / "chip.VXL");
    EXPECT_EQ(Got, ReadFile(SAMPLE_EXACT_LISTING)) << Opt;
    EXPECT_NE(Got.find("(x,y) = (250.000,0.000)\n"), std::string::npos);
    EXPECT_NE(Got.find("Width 120.000\n"), std::string::npos);
  }
}

}  // namespace
