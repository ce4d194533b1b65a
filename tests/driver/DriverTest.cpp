// End-to-end runs of the executable in scratch directories.
#include <gtest/gtest.h>

#include <filesystem>

#include "gdsii/GdsTestWriter.h"
#include "lister/Fixture.h"
#include "support/ConsoleTexts.h"
#include "support/PosixOnly.h"
#include "support/Program.h"

namespace {

// Runs the lister as a separate process on small GDSII inputs and checks what a user would see:
// the console text, the exit status and the listing left on disk. A test puts its input in the
// scratch directory, runs the program there with names relative to that directory, then reads the
// .VXL file back. GoogleTest builds a new fixture object for each test, so no test sees another's
// files, but several runs inside one test share the directory. Expected statuses are 0 for
// success, 1 for a refused or unopenable input, 2 for a malformed stream and 3 for a listing that
// cannot be written.
class DriverTest : public ::testing::Test {
 protected:
  TTempDir Dir;
  // Name may hold a subdirectory, which the test creates first.
  void Write(const std::string& Name, const TGdsBytes& G) { WriteFile(Dir / Name, G.Bytes()); }
  TRun Run(std::vector<std::string> Args) { return RunVxlist(Dir.Path(), Args); }
  // Only the .stdout capture may be there besides what the test made.
  int FileCount() {
    int N = 0;
    // The comparison adds 1 or 0 per entry. Subdirectories count as one entry and are not
    // descended into.
    for (auto& E : std::filesystem::directory_iterator(Dir.Path())) N += E.path().filename() != ".stdout";
    return N;
  }
};

TEST_F(DriverTest, UsageWithoutArgumentOrWithBlanksOnly) {
  for (const std::vector<std::string>& Args : {std::vector<std::string>{}, {"   "}, {" \t "}, {""}}) {
    const TRun R = Run(Args);
    EXPECT_EQ(R.Out, Banner + Usage);
    EXPECT_EQ(R.Status, 0);
    // A blank argument must not be taken as a base name, which would leave a listing behind.
    EXPECT_EQ(FileCount(), 0);
  }
}

TEST_F(DriverTest, MissingFileAndDirectoryCreateNothing) {
  // This is the name the listing of old.gds would take, so the test shows that a failed open does
  // not empty an earlier listing.
  WriteFile(Dir / "old.VXL", std::string("earlier listing\r\n"));
  TRun R = Run({"old.gds"});
  EXPECT_EQ(R.Out, Banner + " ** Input file error : 2 ([2] File not found)\n");
  EXPECT_EQ(R.Status, 1);
  EXPECT_EQ(ReadFile(Dir / "old.VXL"), "earlier listing\r\n");

  // A missing directory reports code 3, where a missing file in an existing directory reports 2.
  R = Run({"nodir/chip.gds"});
  EXPECT_EQ(R.Out, Banner + " ** Input file error : 3 ([3] Path not found)\n");
  EXPECT_EQ(R.Status, 1);
  EXPECT_FALSE(FileExists(Dir / "nodir"));
}

TEST_F(DriverTest, DirectoryAsInputIsAccessDenied) {
  // POSIX lets a directory be opened for reading, so a successful open alone does not prove that
  // the input is a file.
  std::filesystem::create_directory(Dir / "cells.gds");
  const TRun R = Run({"cells.gds"});
  EXPECT_EQ(R.Out, Banner + " ** Input file error : 5 ([5] File access denied)\n");
  EXPECT_EQ(R.Status, 1);
  EXPECT_FALSE(FileExists(Dir / "cells.VXL"));
}

TEST_F(DriverTest, EmptyFileGivesEmptyListing) {
  WriteFile(Dir / "chip.gds", std::string());
  // Zero bytes count as success, although a non-empty stream that stops before its end of library
  // gives status 2.
  const TRun R = Run({"chip.gds"});
  EXPECT_EQ(R.Out, Banner + Done("chip.VXL"));
  EXPECT_EQ(R.Status, 0);
  EXPECT_TRUE(FileExists(Dir / "chip.VXL"));
  EXPECT_EQ(ReadFile(Dir / "chip.VXL"), "");
}

TEST_F(DriverTest, ReadOnlyInputIsListed) {
  Write("ro.gds", TGdsBytes().Rec(0x3B).Rec(0x2E).Rec(TRecType::EndLib));
  // The call replaces the whole mode, so no write bit is left and an ordinary user could not open
  // the input for writing.
  std::filesystem::permissions(Dir / "ro.gds", std::filesystem::perms::owner_read | std::filesystem::perms::group_read |
                                                 std::filesystem::perms::others_read);
  const TRun R = Run({"ro.gds"});
  EXPECT_EQ(R.Out, Banner + Done("ro.VXL"));
  EXPECT_EQ(R.Status, 0);
  EXPECT_EQ(ReadFile(Dir / "ro.VXL"),
            ListingOf({"** Unsupported token $3B", "** Unsupported token $2E", "End library"}));
}

TEST_F(DriverTest, NameWithBlanksAndDotInDirectory) {
  std::filesystem::create_directory(Dir / "rel.2");
  // The file name has no extension, so .VXL is appended. Cutting at the last dot of the whole path
  // would give rel.VXL instead.
  Write("rel.2/my chip", TGdsBytes().Rec(0x3B).Rec(TRecType::EndLib));
  const TRun R = Run({"rel.2/my chip"});
  EXPECT_EQ(R.Out, Banner + Done("rel.2/my chip.VXL"));
  EXPECT_EQ(ReadFile(Dir / "rel.2/my chip.VXL"), ListingOf({"** Unsupported token $3B", "End library"}));
}

// A name in any script: opened, named and reported in UTF-8 on every system.
TEST_F(DriverTest, NamesInAnyScript) {
  Write("Übersicht-日本.gds", TGdsBytes().Rec(0x3B).Rec(TRecType::EndLib));
  const TRun R = Run({"Übersicht-日本.gds"});
  EXPECT_EQ(R.Out, Banner + Done("Übersicht-日本.VXL"));
  EXPECT_EQ(R.Status, 0);
  EXPECT_EQ(ReadFile(Dir / "Übersicht-日本.VXL"), ListingOf({"** Unsupported token $3B", "End library"}));
}

TEST_F(DriverTest, StreamEnds) {
  const TGdsBytes Two = TGdsBytes().Rec(0x3B).Rec(0x1F, {1, 2, 3, 4}).Rec(TRecType::EndLib);
  const std::string TwoLines = ListingOf({"** Unsupported token $3B", "** Unsupported token $1F", "End library"});
  // Each tail follows a complete library. Once the end of library is listed, whatever comes after
  // it, even whole records, changes neither the listing nor the status.
  struct TEnd {
    const char* Name;
    TGdsBytes Tail;
  };
  const TEnd Cases[] = {
      {"even zeros", TGdsBytes().Zeros(6)},
      {"odd zeros", TGdsBytes().Zeros(5)},
      {"single zero byte", TGdsBytes().Zeros(1)},
      {"zero length mid-file", TGdsBytes().Zeros(2).Rec(0x3B).Rec(0x3B)},
      {"cut inside a record", TGdsBytes().Record(20, 0x3B, 0, {1, 2, 3})},
      {"cut inside the length word", TGdsBytes().Raw({0x00})},
      {"cut after the length word", TGdsBytes().Raw({0x00, 0x08})},
  };
  for (const auto& C : Cases) {
    // A fresh copy for each case keeps the tails from piling up.
    TGdsBytes G = Two;
    G.Raw(C.Tail.Bytes());
    Write("chip.gds", G);
    const TRun R = Run({"chip.gds"});
    EXPECT_EQ(R.Out, Banner + Done("chip.VXL")) << C.Name;
    EXPECT_EQ(R.Status, 0) << C.Name;
    EXPECT_EQ(ReadFile(Dir / "chip.VXL"), TwoLines) << C.Name;
  }
}

TEST_F(DriverTest, ShortLengthWordsGiveNilReport) {
  // A length word counts its own two bytes and the type byte, so 1 and 2 are too short to name a
  // record. The line listed before it stays, and the record after it is not reached.
  for (std::uint8_t Len : {1, 2}) {
    Write("chip.gds", TGdsBytes().Rec(0x3B).Raw({0, Len}).Rec(0x3B));
    const TRun R = Run({"chip.gds"});
    EXPECT_EQ(R.Out, Banner + " ++ Reading GDS file ..." + Nil);
    EXPECT_EQ(R.Status, 2);
    EXPECT_EQ(ReadFile(Dir / "chip.VXL"), ListingOf({"** Unsupported token $3B"}));
  }
}

TEST_F(DriverTest, LengthThreeAndMaximalRecords) {
  // 65531 data bytes plus the 4-byte header make 65535, the largest value a 16-bit length word can
  // hold. At the other end, length 3 has a type byte but no data type byte and is still listed as
  // $2E.
  std::vector<std::uint8_t> Big(65531, 0xAB);
  Write("chip.gds", TGdsBytes().Raw({0x00, 0x03, 0x2E}).Rec(0x3B, Big).Rec(0x1F).Rec(TRecType::EndLib));
  const TRun R = Run({"chip.gds"});
  EXPECT_EQ(R.Out, Banner + Done("chip.VXL"));
  EXPECT_EQ(ReadFile(Dir / "chip.VXL"), ListingOf({"** Unsupported token $2E", "** Unsupported token $3B",
                                                   "** Unsupported token $1F", "End library"}));
}

TEST_F(DriverTest, ListingThatCannotBeCreated) {
  Write("chip.gds", TGdsBytes().Rec(0x3B));
  // A directory holding the listing's name makes its creation fail, while the input itself opens
  // normally, so the progress text comes before the error.
  std::filesystem::create_directory(Dir / "chip.VXL");
  TRun R = Run({"chip.gds"});
  const std::string Failure = " ** Error writing to GDS text file \n    Code : 5 ([5] File access denied)\n";
  EXPECT_EQ(R.Out, Banner + " ++ Reading GDS file ..." + Failure);
  EXPECT_EQ(R.Status, 3);

  // An empty input writes no line, and the failure is still reported.
  Write("chip.gds", TGdsBytes());
  R = Run({"chip.gds"});
  EXPECT_EQ(R.Out, Banner + " ++ Reading GDS file ..." + Failure);
  EXPECT_EQ(R.Status, 3);
}

#ifndef _WIN32
TEST_F(DriverTest, ListingWritesFail) {
  if (!FileExists("/dev/full")) GTEST_SKIP() << "no /dev/full";
  Write("chip.gds", TGdsBytes().Rec(0x3B).Rec(0x3B));
  // /dev/full opens normally but fails each write for lack of space, so this reaches the write
  // error, code 101, and not the creation error, code 5.
  ASSERT_EQ(::symlink("/dev/full", (Dir / "chip.VXL").c_str()), 0);
  const TRun R = Run({"chip.gds"});
  EXPECT_EQ(R.Out, Banner + " ++ Reading GDS file ... ** Error writing to GDS text file \n"
                            "    Code : 101 ([101] Disk write error (full))\n");
  EXPECT_EQ(R.Status, 3);
}
#endif

TEST_F(DriverTest, InputThatIsItsOwnListingIsRefused) {
  const TGdsBytes G = TGdsBytes().Rec(0x3B);
  Write("chip.VXL", G);
  TRun R = Run({"chip.VXL"});
  EXPECT_EQ(R.Out, Banner + " ** Listing file would replace the input file, nothing written : chip.VXL\n");
  EXPECT_EQ(R.Status, 1);
  // The input must come back byte for byte, which shows it was not emptied before the refusal.
  EXPECT_EQ(ReadFile(Dir / "chip.VXL"), std::string(G.Bytes().begin(), G.Bytes().end()));

  // The same file under another spelling: a hard link.
  std::filesystem::create_hard_link(Dir / "chip.VXL", Dir / "other.gds");
  // other.gds and other.VXL are now two names of one file, and the second is the listing name of
  // the first. Comparing the names would miss this; the files themselves have to be compared.
  std::filesystem::rename(Dir / "chip.VXL", Dir / "other.VXL");
  R = Run({"other.gds"});
  EXPECT_EQ(R.Status, 1);
  EXPECT_EQ(ReadFile(Dir / "other.gds"), std::string(G.Bytes().begin(), G.Bytes().end()));
}

TEST_F(DriverTest, ListsALibrary) {
  Write("lib1.gds", FixtureLibrary());
  const TRun R = Run({"lib1.gds"});
  EXPECT_EQ(R.Out, Banner + Done("lib1.VXL"));
  EXPECT_EQ(R.Status, 0);
  EXPECT_EQ(ReadFile(Dir / "lib1.VXL"), ReadFile(TEST_DATA_DIR "/library.lst"));
}

TEST_F(DriverTest, StreamCutInsideAStructure) {
  TGdsBytes G;
  // The twelve words are two dates of six, creation then last change, each running from year to
  // second. The listing pads them, so 8, 30, 5 becomes 08:30:05.
  G.Word(TRecType::Header, {600}).Word(TRecType::BgnStr, {2003, 4, 17, 8, 30, 5, 2003, 4, 17, 8, 31, 0});
  // The stream stops on a record boundary with the box, the structure and the library all still
  // open.
  G.Str(TRecType::StrName, "TOP").Rec(TRecType::Box).Word(TRecType::Layer, {2});
  Write("cut.gds", G);
  const TRun R = Run({"cut.gds"});
  EXPECT_EQ(R.Out, Banner + " ++ Reading GDS file ..." + Nil);
  EXPECT_EQ(R.Status, 2);
  // Everything read before the cut is still listed, down to the layer inside the box.
  EXPECT_EQ(ReadFile(Dir / "cut.VXL"),
            ListingOf({"GDS version : 600",
                       "Begin structure...Created:2003/04/17 08:30:05  Last mod:2003/04/17 08:31:00",
                       "        Structure name : TOP", "        Box", "                Layer number : 2"}));
}

TEST_F(DriverTest, ListsTheSample) {
  // The listing is written beside its input, so the sample is copied to keep its own directory
  // unchanged.
  WriteFile(Dir / "sample.gds", ReadFile(SAMPLE_GDS));
  const TRun R = Run({"sample.gds"});
  EXPECT_EQ(R.Out, Banner + Done("sample.VXL"));
  EXPECT_EQ(R.Status, 0);
  EXPECT_EQ(ReadFile(Dir / "sample.VXL"), ReadFile(SAMPLE_LISTING));
}

POSIX_ONLY_TESTS_OF_FIXTURE(DriverTest)

}  // namespace
