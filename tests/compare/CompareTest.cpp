// Comparing layouts: --diff's hunks and statuses, --hash's lines.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "compare/Compare.h"
#include "compare/Layouts.h"
#include "support/Gzip.h"
#include "support/ListHarness.h"
#include "support/Program.h"

namespace {

using TBytes = std::vector<std::uint8_t>;

struct TCompared {
  // 0 for layouts that are the same, 1 for a difference, 2 for trouble with an input or with the
  // options.
  int Status;
  std::string Out, Err;
};

// GoogleTest makes a new fixture for each test, so the paths and files of one test do not reach
// another.
class CompareFixture : public ::testing::Test {
 protected:
  // Returns the full path, which is also the name the program prints for the input. Writing the
  // same name again replaces the file.
  std::string Write(const std::string& Name, const TBytes& B) {
    WriteFile(Dir / Name, std::vector<unsigned char>(B.begin(), B.end()));
    return Dir / Name;
  }
  // Leaves both files in place and their paths in PathA and PathB, so a test can go on to hash
  // them or compare one with another input. The next call overwrites both.
  TCompared Diff(const TBytes& A, const TBytes& B, TCompareOptions O = {}) {
    PathA = Write("a.gds", A);
    PathB = Write("b.gds", B);
    TMemorySink Out, Err;
    const int S = RunCompare(PathA, PathB, O, Out, Err);
    return {S, Out.Text, Err.Text};
  }
  // Built from the paths of the last Diff, so it is right only after that call.
  std::string Header() const { return "--- " + PathA + "\n+++ " + PathB + "\n"; }

  TTempDir Dir;
  std::string PathA, PathB;
};

// The layout that the tests vary: the library, then LEAF, then TOP with a boundary, a path and a
// reference to LEAF. A test that damages it works on a copy.
const TBytes Base = LayoutOf({});

// The offset of the first record of Type in B.
std::size_t RecordOf(const TBytes& B, TRecType Type) {
  // Walks from record to record: the first two bytes are the length, high byte first and with the
  // header counted, and the third is the type. It needs well-formed records, as each step trusts
  // the length.
  std::size_t At = 0;
  while (At + 4 <= B.size() && B[At + 2] != static_cast<std::uint8_t>(Type)) At += static_cast<std::size_t>(B[At] << 8 | B[At + 1]);
  // When no record has the type, this is the place where fewer than four bytes were left, not a
  // special value; callers ask for types the layout has.
  return At;
}

// TOP's exact lines from 6 to 12, around its boundary's third vertex (line 9).
std::string AroundCorner(const std::string& Corner) {
  // Every line starts with the space that marks context in a hunk, then its own 16 of indentation.
  // Corner brings its own marks and may be more than one line.
  return "                 Xy coords : 5 vertices\n"
         "                 (x,y) = (0.000,0.000)\n"
         "                 (x,y) = (2.000,0.000)\n" +
         Corner +
         "                 (x,y) = (0.000,0.500)\n"
         "                 (x,y) = (0.000,0.000)\n"
         "                 End of element\n";
}

TEST_F(CompareFixture, OtherDatesAndAnotherOrderOfStructuresAreTheSame) {
  // Structures are paired by name and not by place, and dates do not count unless asked for, so
  // neither change shows.
  const TCompared R = Diff(Base, LayoutOf({.Year = 2024, .TopFirst = true}));
  EXPECT_EQ(R.Status, 0);
  EXPECT_EQ(R.Out, "");
  EXPECT_EQ(R.Err, "");
}

TEST_F(CompareFixture, WithDatesEveryDateLineDiffers) {
  const TCompared R = Diff(Base, LayoutOf({.Year = 2024, .TopFirst = true}), {.Dates = true});
  EXPECT_EQ(R.Status, 1);
  // One hunk each, in A's order: the library, LEAF, TOP, each about its first date line.
  std::vector<std::string> Hunks;
  // The search includes the newline before "@@ ", so the same characters inside a line are not
  // taken for a hunk. The first hunk is found too, because the header's last line ends just before
  // it. Stepping At by one moves past the newline found.
  for (std::size_t At = 0; (At = R.Out.find("\n@@ ", At)) != std::string::npos; ++At)
    Hunks.push_back(R.Out.substr(At + 1, R.Out.find('\n', At + 1) - At - 1));
  EXPECT_EQ(Hunks, (std::vector<std::string>{"@@ -1,5 +1,5 @@ library", "@@ -1,4 +1,4 @@ structure LEAF",
                                             "@@ -1,4 +1,4 @@ structure TOP"}));
  EXPECT_NE(R.Out.find("\n-Begin structure...Created:2003/01/02"), std::string::npos) << R.Out;
  EXPECT_NE(R.Out.find("\n+Begin structure...Created:2024/01/02"), std::string::npos) << R.Out;
}

TEST_F(CompareFixture, AMovedVertexIsOneHunkNamingItsStructure) {
  // Both start with the space of a context line, so substr(1) lets a '-' or '+' take its place
  // without moving the text.
  const std::string Was = "                 (x,y) = (2.000,0.500)\n", Now = "                 (x,y) = (2.000,0.600)\n";
  struct TCase {
    int Context;
    std::string Hunk;
  };
  const TCase Cases[] = {
      {3, "@@ -6,7 +6,7 @@ structure TOP\n" + AroundCorner("-" + Was.substr(1) + "+" + Now.substr(1))},
      {0, "@@ -9 +9 @@ structure TOP\n-" + Was.substr(1) + "+" + Now.substr(1)},
  };
  for (const TCase& C : Cases) {
    // The year differs as well, yet only the vertex may appear in the output.
    const TCompared R = Diff(Base, LayoutOf({.Year = 1999, .CornerY = 600}), {.Context = C.Context});
    EXPECT_EQ(R.Status, 1);
    EXPECT_EQ(R.Out, Header() + C.Hunk) << C.Context;
  }
}

TEST_F(CompareFixture, ARenamedStructureIsOnlyInAAndOnlyInB) {
  const TCompared R = Diff(Base, LayoutOf({.LeafName = "CELL"}));
  EXPECT_EQ(R.Status, 1);
  // The whole output: a structure without a partner is named and its lines are not listed, and TOP
  // gives no hunk.
  EXPECT_EQ(R.Out, Header() + "Only in " + PathA + ": structure LEAF\n" + "Only in " + PathB + ": structure CELL\n");
}

TEST_F(CompareFixture, AnAddedElementIsAHunkOfItsLines) {
  const TCompared R = Diff(Base, LayoutOf({.ExtraElement = true}));
  EXPECT_EQ(R.Status, 1);
  const std::string Added =
      "+        Boundary element (polygon)\n"
      "+                Layer number : 4\n"
      "+                Datatype 0\n"
      "+                Xy coords : 5 vertices\n"
      "+                (x,y) = (0.000,0.000)\n"
      "+                (x,y) = (0.100,0.000)\n"
      "+                (x,y) = (0.100,0.100)\n"
      "+                (x,y) = (0.000,0.100)\n"
      "+                (x,y) = (0.000,0.000)\n"
      "+                End of element\n";
  EXPECT_EQ(R.Out, Header() +
                       "@@ -22,4 +22,14 @@ structure TOP\n"
                       "                 Sname = 'LEAF'\n"
                       "                 Xy coords : (0.500,0.500)\n"
                       "                 End of element\n" +
                       Added + "         End of structure\n");
}

TEST_F(CompareFixture, ReorderedElementsDifferInOrderAndAreTheSameUnordered) {
  const TBytes Reordered = LayoutOf({.PathFirst = true});
  const TCompared InOrder = Diff(Base, Reordered);
  EXPECT_EQ(InOrder.Status, 1);
  EXPECT_NE(InOrder.Out.find("@@ structure TOP\n"), std::string::npos) << InOrder.Out;
  // The same two layouts again; only the option changes the answer.
  const TCompared Unordered = Diff(Base, Reordered, {.Unordered = true});
  EXPECT_EQ(Unordered.Status, 0);
  EXPECT_EQ(Unordered.Out, "");
}

TEST_F(CompareFixture, UnorderedAChangedElementIsOnlyInAAndOnlyInB) {
  const TCompared R = Diff(Base, LayoutOf({.CornerY = 600, .PathFirst = true}), {.Unordered = true});
  EXPECT_EQ(R.Status, 1);
  // The boundary: lines 3 to 12 of A's TOP, lines 11 to 20 of B's (after the path).
  const std::string Head = "        Boundary element (polygon)\n"
                           "                Layer number : 2\n"
                           "                Datatype 0\n"
                           "                Xy coords : 5 vertices\n"
                           "                (x,y) = (0.000,0.000)\n"
                           "                (x,y) = (2.000,0.000)\n";
  const std::string Tail = "                (x,y) = (0.000,0.500)\n"
                           "                (x,y) = (0.000,0.000)\n"
                           "                End of element\n";
  // Puts Mark before each line. The text must end with a newline, since the end of each line is
  // found by searching for one.
  auto Marked = [](std::string Lines, char Mark) {
    std::string Out;
    for (std::size_t At = 0; At < Lines.size();) {
      const std::size_t End = Lines.find('\n', At) + 1;
      Out += Mark + Lines.substr(At, End - At);
      At = End;
    }
    return Out;
  };
  // Without an order there is no counterpart to line the element up with, so it appears whole,
  // once removed and once added, with no context. The side that lacks it has the range 0,0.
  EXPECT_EQ(R.Out, Header() + "@@ -3,10 +0,0 @@ structure TOP\n" +
                       Marked(Head + "                (x,y) = (2.000,0.500)\n" + Tail, '-') +
                       "@@ -0,0 +11,10 @@ structure TOP\n" +
                       Marked(Head + "                (x,y) = (2.000,0.600)\n" + Tail, '+'));
}

TEST_F(CompareFixture, AChangedLibraryRecordIsAHunkOfTheLibrary) {
  const TCompared R = Diff(Base, LayoutOf({.LibName = "LIBB"}));
  EXPECT_EQ(R.Status, 1);
  ASSERT_TRUE(R.Out.starts_with(Header() + "@@ -1,5 +1,5 @@ library\n")) << R.Out;
  // Its one changed line, the name, whatever the form of a string.
  std::vector<std::string> Changed;
  for (std::size_t At = 0; At < R.Out.size();) {
    const std::size_t End = R.Out.find('\n', At);
    const std::string L = R.Out.substr(At, End - At);
    // Keeps the removed and added lines and drops the two that name the files, which begin with
    // the same characters.
    if ((L[0] == '-' || L[0] == '+') && !L.starts_with("---") && !L.starts_with("+++")) Changed.push_back(L);
    At = End + 1;
  }
  ASSERT_EQ(Changed.size(), 2u) << R.Out;
  EXPECT_TRUE(Changed[0].starts_with("-Library name = ") && Changed[0].find("LIB") != std::string::npos);
  EXPECT_TRUE(Changed[1].starts_with("+Library name = ") && Changed[1].find("LIBB") != std::string::npos);
}

TEST_F(CompareFixture, ARecordsDataTypeByteIsShownByItsRawLine) {
  TBytes B = Base;
  // LEAF's LAYER record: its data type byte, which only the record's raw line gives.
  B[RecordOf(B, TRecType::Layer) + 3] = 7;
  const TCompared R = Diff(Base, B);
  EXPECT_EQ(R.Status, 1);
  EXPECT_EQ(R.Out, Header() +
                       "@@ -2,6 +2,7 @@ structure LEAF\n"
                       "         Structure name : 'LEAF'\n"
                       "         Boundary element (polygon)\n"
                       "                 Layer number : 1\n"
                       "+                ** Raw record 00060D070001\n"
                       "                 Datatype 0\n"
                       "                 Xy coords : 5 vertices\n"
                       "                 (x,y) = (0.000,0.000)\n");
}

// Bytes after a BGNSTR's 24 bytes of dates are the structure's, not dates:
// they count without --dates too.
TEST_F(CompareFixture, BytesAfterTheDatesCount) {
  // Lengthens the first BGNSTR, LEAF's, by two bytes. Its 28 bytes are a 4-byte header and 24 of
  // dates, so the length becomes 30, which still fits the low byte of the length word, and the new
  // bytes go right after the record.
  auto WithTail = [](std::uint8_t Tail) {
    TBytes B = Base;
    const std::size_t At = RecordOf(B, TRecType::BgnStr);
    const std::size_t Len = static_cast<std::size_t>(B[At] << 8 | B[At + 1]);
    EXPECT_EQ(Len, 28u);
    B[At + 1] = 30;
    B.insert(B.begin() + static_cast<std::ptrdiff_t>(At + Len), {0, Tail});
    return B;
  };
  const TBytes A = WithTail(1), B = WithTail(2);
  const TCompared R = Diff(A, B);
  EXPECT_EQ(R.Status, 1);
  // The listing has no line that shows these bytes, so no hunk can be made. The difference is
  // still reported, and the status is 1.
  EXPECT_EQ(R.Out, Header() + "Records differ, listings the same: structure LEAF\n");
  TMemorySink OutA, OutB, Err;
  // Hashes the files that Diff has just written; the hashes must agree with the comparison about
  // the tail.
  EXPECT_EQ(RunHash(PathA, {}, OutA, Err), 0);
  EXPECT_EQ(RunHash(PathB, {}, OutB, Err), 0);
  EXPECT_EQ(OutA.Text.substr(0, OutA.Text.find('\n')), OutB.Text.substr(0, OutB.Text.find('\n')));  // the library's
  EXPECT_NE(OutA.Text, OutB.Text);
}

TEST_F(CompareFixture, ADamagedOrMissingInputIsTrouble) {
  const std::size_t Mid = Base.size() / 2;
  TBytes Cut(Base.begin(), Base.begin() + static_cast<std::ptrdiff_t>(Mid) + 1);
  TBytes Short = Base;
  // Less than the 4 bytes of a record's own header, so no next record can be found from it.
  Short[RecordOf(Base, TRecType::Layer) + 1] = 3;  // a length word of 3
  TBytes Unended(Base.begin(), Base.end() - 14);  // no ENDLIB
  TBytes Packed = Gzip(Base);
  // A gzip file ends with the 4 bytes of its uncompressed length, low byte first. This changes the
  // second of them by one, so the length given is wrong by 256 while the compressed data is
  // intact.
  Packed[Packed.size() - 3] ^= 1;  // the length in its trailer
  struct TCase {
    const char* Name;
    TBytes B;
  };
  const TCase Cases[] = {{"cut", Cut}, {"short", Short}, {"no ENDLIB", Unended}, {"bad gzip", Packed}};
  for (const TCase& C : Cases) {
    const TCompared R = Diff(Base, C.B);
    EXPECT_EQ(R.Status, 2) << C.Name;
    // Nothing may be printed before the damage is found, or a part of a comparison could be taken
    // for the whole.
    EXPECT_EQ(R.Out, "") << C.Name;
    EXPECT_NE(R.Err.find(" ** " + PathB + " : "), std::string::npos) << C.Name << ": " << R.Err;
  }
  TMemorySink Out, Err;
  // PathA is still the good layout of the last Diff, so the trouble can come only from the second
  // input.
  EXPECT_EQ(RunCompare(PathA, Dir / "missing.gds", {}, Out, Err), 2);
  EXPECT_EQ(Err.Text, " ** " + (Dir / "missing.gds") + " : Input file error : 2 ([2] File not found)\n");
}

TEST_F(CompareFixture, HashesArePinned) {
  // XXH3-128 of the records as the hash's rule gives them, computed apart from vxlist.
  const std::string Path = Write("a.gds", Base);
  TMemorySink Out, Err;
  EXPECT_EQ(RunHash(Path, {}, Out, Err), 0);
  EXPECT_EQ(Out.Text,
            "327b299d419abda30af7541668cee5eb  library\n"
            "d0c33091e7f6b66350cdcf9e853e7bac  structure LEAF\n"
            "fc6fa9d3e70c00bc93db1b0610558d52  structure TOP\n");
  TMemorySink Unordered;
  EXPECT_EQ(RunHash(Path, {.Unordered = true}, Unordered, Err), 0);
  // The library's hash is the same either way, but each structure's is another, so hashes made
  // with and without the option cannot be compared with each other.
  EXPECT_EQ(Unordered.Text,
            "327b299d419abda30af7541668cee5eb  library\n"
            "fca68ee740b20f623df4104f353af4ae  structure LEAF\n"
            "6d63be0001496502819d8672a443ff7f  structure TOP\n");
  EXPECT_EQ(Err.Text, "");
}

TEST_F(CompareFixture, HashesFollowTheDatesOnlyWhenAsked) {
  const std::string A = Write("a.gds", Base), B = Write("b.gds", LayoutOf({.Year = 2024, .TopFirst = true}));
  // Hash lines come in the order of the file, and B has TOP first, so the lines are sorted before
  // they are compared. Each line, the last included, must end with a newline for the loop to move
  // on.
  auto Sorted = [](std::string Text) {
    std::vector<std::string> L;
    for (std::size_t At = 0; At < Text.size(); At = Text.find('\n', At) + 1) L.push_back(Text.substr(At, Text.find('\n', At) - At));
    std::sort(L.begin(), L.end());
    return L;
  };
  for (const bool Dates : {false, true}) {
    TMemorySink OutA, OutB, Err;
    EXPECT_EQ(RunHash(A, {.Dates = Dates}, OutA, Err), 0);
    EXPECT_EQ(RunHash(B, {.Dates = Dates}, OutB, Err), 0);
    // Equal without the dates, different with them: one check covers both rounds.
    EXPECT_EQ(Sorted(OutA.Text) == Sorted(OutB.Text), !Dates) << OutA.Text << OutB.Text;
  }
}

// The executable: the options, standard input and a compressed input, the statuses.
TEST_F(CompareFixture, TheCommandLine) {
  const std::string A = Write("a.gds", Base), B = Write("b.gds.gz", Gzip(LayoutOf({.CornerY = 600})));
  // The piped layout equals the one in the compressed file, so the result is 0. An option may also
  // follow the two inputs.
  const TRun Same = RunVxlistPiped(Dir.Path(), {"--diff", "-", "b.gds.gz", "--unordered"}, LayoutOf({.CornerY = 600}), 7);
  EXPECT_EQ(Same.Status, 0) << Same.Err;
  EXPECT_EQ(Same.Out, "");
  // These notices go to standard error, which keeps standard output empty for layouts that are the
  // same.
  EXPECT_EQ(Same.Err, " ++ Copying standard input to a temporary file\n"
                      " ++ Decompressing b.gds.gz to a temporary file\n");
  const TRun Different = RunVxlist(Dir.Path(), {"-U", "0", "--diff", "a.gds", "b.gds.gz"});
  EXPECT_EQ(Different.Status, 1);
  // The names are those given on the command line, not those of the temporary file the compressed
  // input is unpacked to.
  EXPECT_EQ(Different.Out, "--- a.gds\n+++ b.gds.gz\n@@ -9 +9 @@ structure TOP\n"
                           "-                (x,y) = (2.000,0.500)\n"
                           "+                (x,y) = (2.000,0.600)\n");
  const TRun Hash = RunVxlist(Dir.Path(), {"--hash", "a.gds"});
  EXPECT_EQ(Hash.Status, 0);
  // 32 hexadecimal digits, two spaces, "library" and the newline make the 42 characters.
  EXPECT_EQ(Hash.Out.substr(0, 42), "327b299d419abda30af7541668cee5eb  library\n");
  struct TRefusal {
    std::vector<std::string> Args;
    std::string Err;
  };
  // Each row has at least two arguments, which the messages below rely on when they print Args[1].
  const TRefusal Refusals[] = {
      {{"--diff", "a.gds"}, " ** Option --diff takes two layouts (try 'vxlist --help')\n"},
      {{"--hash", "a.gds", "a.gds"}, " ** Option --hash takes one layout (try 'vxlist --help')\n"},
      {{"--diff", "--hash", "a.gds", "a.gds"}, " ** Options --diff and --hash exclude each other (try 'vxlist --help')\n"},
      {{"--diff", "-U", "x", "a.gds", "a.gds"}, " ** Bad context 'x': a number from 0 to 1000000 is needed (try 'vxlist --help')\n"},
      {{"--diff", "--nonsense", "a.gds", "a.gds"}, " ** Unknown option --nonsense (try 'vxlist --help')\n"},
      {{"--diff", "-", "-"}, " ** Standard input can be only one of the two layouts\n"},
  };
  for (const TRefusal& R : Refusals) {
    const TRun Run = RunVxlist(Dir.Path(), R.Args);
    // A refused command line has the same status as a damaged input, so a caller can tell 1, a
    // difference, from any failure.
    EXPECT_EQ(Run.Status, 2) << R.Args[1];
    EXPECT_EQ(Run.Out, "") << R.Args[1];
    EXPECT_EQ(Run.Err, R.Err);
  }
}

}  // namespace
