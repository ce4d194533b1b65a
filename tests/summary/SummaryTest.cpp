// The summary of crafted libraries, every figure worked out by hand, in the
// text form and in the JSON form parsed back.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "gdsii/GdsTestWriter.h"
#include "summary/Summary.h"
#include "summary/SummaryRun.h"
#include "support/Gzip.h"
#include "support/Layout.h"
#include "support/MemorySink.h"
#include "support/Program.h"

namespace {

using T = TRecType;
using nlohmann::json;

const std::string Banner = " == Varnex V1.2  GDSII stream file lister\n";

void Square(TGdsBytes& G, std::uint16_t Layer, std::int32_t X, std::int32_t Y, std::int32_t W, std::int32_t H) {
  G.Rec(T::Boundary).Word(T::Layer, {Layer}).Word(T::DataType, {0});
  G.Xy({{X, Y}, {X + W, Y}, {X + W, Y + H}, {X, Y + H}, {X, Y}}).Rec(T::EndEl);
}

// A: a rectangle. B: a wide path and A reflected, turned by 90 degrees and
// doubled. TOP: B in an array of 3 x 2, a text, and a structure never
// defined. DUP: defined twice, placed by none.
std::vector<std::uint8_t> Crafted() {
  TGdsBytes G;
  G.Library("CRAFT");
  G.Structure("A");
  Square(G, 1, 0, 0, 10, 20);
  G.Rec(T::EndStr);
  G.Structure("B");
  G.Rec(T::Path).Word(T::Layer, {2}).Word(T::DataType, {3}).Long(T::Width, {4}).Xy({{0, 0}, {100, 0}}).Rec(T::EndEl);
  G.Rec(T::SRef).Str(T::SName, "A").Word(T::STrans, {0x8000}).Real(T::Mag, {2}).Real(T::Angle, {90});
  G.Xy({{1000, 0}}).Rec(T::EndEl);
  G.Rec(T::EndStr);
  G.Structure("TOP");
  G.Rec(T::ARef).Str(T::SName, "B").Word(T::ColRow, {3, 2}).Xy({{0, 0}, {3000, 0}, {0, 1000}}).Rec(T::EndEl);
  G.Rec(T::Text).Word(T::Layer, {5}).Word(T::TextType, {0}).Xy({{-50, 7}}).Str(T::String, "PIN").Rec(T::EndEl);
  G.Rec(T::SRef).Str(T::SName, "MISSING").Xy({{0, 0}}).Rec(T::EndEl);
  G.Rec(T::EndStr);
  G.Structure("DUP");
  Square(G, 1, 0, 0, 1, 1);
  G.Rec(T::EndStr);
  G.Structure("DUP");
  Square(G, 1, 5, 5, 1, 1);
  G.Rec(T::EndStr);
  G.Rec(T::EndLib).Zeros(200);
  return G.Bytes();
}

// Worked out by hand. A's box (0,0)-(10,20) reflected is (0,-20)-(10,0),
// doubled (0,-40)-(20,0), turned by 90 degrees (0,0)-(40,20), at (1000,0)
// (1000,0)-(1040,20); with the path, widened by 2, B is (-2,-2)-(1040,20).
// The array's steps are (1000,0) and (0,500): its outer places (0,0) and
// (2000,500) stretch B to (-2,-2)-(3040,520); the text at (-50,7) gives TOP
// (-50,-2)-(3040,520). User units of 0.001: three decimals.
const std::string CraftedText =
    "File : lib.gds\n"
    "Library name : CRAFT\n"
    "GDS version : 600\n"
    "Units : user 0.001, meters 1e-09\n"
    "Structures : 4\n"
    "Not defined : 1\n"
    "Top structures : 2\n"
    "Depth : 3\n"
    "Top structure TOP : box (-0.050,-0.002) (3.040,0.520)\n"
    "Top structure DUP : box (0.000,0.000) (0.006,0.006)\n"
    "Structure A : elements 1, placements 1, depth 1, box (0.000,0.000) (0.010,0.020)\n"
    "Structure B : elements 2, placements 6, depth 2, box (-0.002,-0.002) (1.040,0.020)\n"
    "Structure TOP : elements 3, placements 0, depth 3, box (-0.050,-0.002) (3.040,0.520)\n"
    "Structure MISSING : not defined, placements 1\n"
    "Structure DUP : elements 2, placements 0, defined 2 times, depth 1, box (0.000,0.000) (0.006,0.006)\n"
    "Layer 1/0 : boundaries 3 (vertices 15)\n"
    "Layer 2/3 : paths 1 (vertices 2)\n"
    "Layer 5/0 : texts 1 (vertices 1)\n";

class Summary : public ::testing::Test {
 protected:
  TRun Run(const std::vector<std::uint8_t>& Gds, std::vector<std::string> Args = {}) {
    WriteFile(Dir / "lib.gds", Gds);
    Args.insert(Args.begin(), "--summary");
    Args.push_back("lib.gds");
    return RunVxlist(Dir.Path(), Args);
  }
  TTempDir Dir;
};

TEST_F(Summary, TextForm) {
  for (const char* Threads : {"1", "7"}) {
    const TRun R = Run(Crafted(), {"-j", Threads});
    EXPECT_EQ(R.Out, CraftedText) << Threads;
    EXPECT_EQ(R.Err, Banner + " ++ Reading GDS file ... done\n");
    EXPECT_EQ(R.Status, 0);
  }
  EXPECT_FALSE(FileExists(Dir / "lib.VXL"));
}

TEST_F(Summary, JsonFormParsesBack) {
  const TRun R = Run(Crafted(), {"--json"});
  ASSERT_EQ(R.Status, 0);
  ASSERT_TRUE(R.Out.ends_with("}\n"));
  EXPECT_EQ(R.Out.find('\n'), R.Out.size() - 1);  // one line
  const json J = json::parse(R.Out);
  EXPECT_EQ(J["file"], "lib.gds");
  EXPECT_EQ(J["library"], json::parse(R"({"name":"CRAFT","version":600,"units":{"user":0.001,"meters":1e-9}})"));
  EXPECT_EQ(J["structure_count"], 4);
  EXPECT_EQ(J["not_defined_count"], 1);
  EXPECT_EQ(J["tops"], json::parse(R"(["TOP","DUP"])"));
  EXPECT_EQ(J["depth"], 3);
  EXPECT_EQ(J["structures"], json::parse(R"([
    {"name":"A","defined":1,"elements":1,"placements":1,"depth":1,"top":false,"box":[0,0,0.01,0.02]},
    {"name":"B","defined":1,"elements":2,"placements":6,"depth":2,"top":false,"box":[-0.002,-0.002,1.04,0.02]},
    {"name":"TOP","defined":1,"elements":3,"placements":0,"depth":3,"top":true,"box":[-0.05,-0.002,3.04,0.52]},
    {"name":"MISSING","defined":0,"elements":0,"placements":1,"depth":0,"top":false,"box":null},
    {"name":"DUP","defined":2,"elements":2,"placements":0,"depth":1,"top":true,"box":[0,0,0.006,0.006]}])"));
  const json None = {{"elements", 0}, {"vertices", 0}};
  ASSERT_EQ(J["layers"].size(), 3u);
  EXPECT_EQ(J["layers"][0], (json{{"layer", 1}, {"datatype", 0}, {"boundaries", {{"elements", 3}, {"vertices", 15}}},
                                   {"paths", None}, {"texts", None}, {"nodes", None}, {"boxes", None}}));
  EXPECT_EQ(J["layers"][1]["layer"], 2);
  EXPECT_EQ(J["layers"][1]["datatype"], 3);
  EXPECT_EQ(J["layers"][1]["paths"], (json{{"elements", 1}, {"vertices", 2}}));
  EXPECT_EQ(J["layers"][2]["texts"], (json{{"elements", 1}, {"vertices", 1}}));
  EXPECT_EQ(J["problems"], json::array());
}

// TOP defined twice, each time placing structures of its own numbering:
// the first A at (100,0); the second C at (0,500), then A doubled at the
// origin. A is (0,0)-(10,10), C (0,0)-(1,1): TOP holds (100,0)-(110,10),
// (0,500)-(1,501) and (0,0)-(20,20), so (0,0)-(110,501). D places nothing
// the first time, (0,0)-(2,2), and C at (7,7) the second: (0,0)-(8,8).
TEST_F(Summary, ADefinitionAgainAddsItsReferences) {
  TGdsBytes G;
  G.Library("TWICE");
  G.Structure("A");
  Square(G, 1, 0, 0, 10, 10);
  G.Rec(T::EndStr);
  G.Structure("C");
  Square(G, 1, 0, 0, 1, 1);
  G.Rec(T::EndStr);
  G.Structure("TOP");
  G.Rec(T::SRef).Str(T::SName, "A").Xy({{100, 0}}).Rec(T::EndEl);
  G.Rec(T::EndStr);
  G.Structure("TOP");
  G.Rec(T::SRef).Str(T::SName, "C").Xy({{0, 500}}).Rec(T::EndEl);
  G.Rec(T::SRef).Str(T::SName, "A").Word(T::STrans, {0}).Real(T::Mag, {2}).Xy({{0, 0}}).Rec(T::EndEl);
  G.Rec(T::EndStr);
  G.Structure("D");
  Square(G, 1, 0, 0, 2, 2);
  G.Rec(T::EndStr);
  G.Structure("D");
  G.Rec(T::SRef).Str(T::SName, "C").Xy({{7, 7}}).Rec(T::EndEl);
  G.Rec(T::EndStr);
  G.Rec(T::EndLib);
  for (const char* Threads : {"1", "7"}) {
    const TRun R = Run(G.Bytes(), {"-j", Threads});
    EXPECT_EQ(R.Out,
              "File : lib.gds\n"
              "Library name : TWICE\n"
              "GDS version : 600\n"
              "Units : user 0.001, meters 1e-09\n"
              "Structures : 4\n"
              "Not defined : 0\n"
              "Top structures : 2\n"
              "Depth : 2\n"
              "Top structure TOP : box (0.000,0.000) (0.110,0.501)\n"
              "Top structure D : box (0.000,0.000) (0.008,0.008)\n"
              "Structure A : elements 1, placements 2, depth 1, box (0.000,0.000) (0.010,0.010)\n"
              "Structure C : elements 1, placements 2, depth 1, box (0.000,0.000) (0.001,0.001)\n"
              "Structure TOP : elements 3, placements 0, defined 2 times, depth 2, box (0.000,0.000) (0.110,0.501)\n"
              "Structure D : elements 2, placements 0, defined 2 times, depth 2, box (0.000,0.000) (0.008,0.008)\n"
              "Layer 1/0 : boundaries 3 (vertices 15)\n")
        << Threads;
    EXPECT_EQ(R.Status, 0);
  }
}

TEST_F(Summary, SameThroughPipesAndCompression) {
  WriteFile(Dir / "lib.gds.gz", Gzip(Crafted()));
  const TRun Z = RunVxlist(Dir.Path(), {"--summary", "lib.gds.gz"});
  EXPECT_EQ(Z.Out, "File : lib.gds.gz\n" + CraftedText.substr(CraftedText.find('\n') + 1));
  EXPECT_EQ(Z.Err, Banner + " ++ Reading GDS file ... done\n");  // one pass: no copy
#ifndef _WIN32
  for (const auto& Bytes : {Crafted(), Gzip(Crafted())}) {
    const TRun P = RunVxlistPiped(Dir.Path(), {"--summary", "-"}, Bytes, 777);
    EXPECT_EQ(P.Out, "File : standard input\n" + CraftedText.substr(CraftedText.find('\n') + 1));
    EXPECT_EQ(P.Status, 0);
  }
#endif
}

// --cell and --layer narrow the summary: it is the summary of the selection.
TEST_F(Summary, NarrowedBySelection) {
  const TRun R = Run(Crafted(), {"--cell", "B", "--layer", "1"});
  EXPECT_EQ(R.Status, 0);
  EXPECT_EQ(R.Out,
            "File : lib.gds\n"
            "Library name : CRAFT\n"
            "GDS version : 600\n"
            "Units : user 0.001, meters 1e-09\n"
            "Structures : 2\n"
            "Not defined : 0\n"
            "Top structures : 1\n"
            "Depth : 2\n"
            "Top structure B : box (1.000,0.000) (1.040,0.020)\n"
            "Structure A : elements 1, placements 1, depth 1, box (0.000,0.000) (0.010,0.020)\n"
            "Structure B : elements 1, placements 0, depth 2, box (1.000,0.000) (1.040,0.020)\n"
            "Layer 1/0 : boundaries 1 (vertices 5)\n");
}

// A cycle adds nothing to the boxes on its way back: C's reference to B,
// which was still open when C was done, counts for neither, and B's box
// holds C's where B places it.
TEST_F(Summary, BoxesAroundACycle) {
  TGdsBytes G;
  G.Library("CY");
  G.Structure("A");
  G.Rec(T::SRef).Str(T::SName, "B").Xy({{100, 0}}).Rec(T::EndEl);
  G.Rec(T::EndStr);
  G.Structure("B");
  G.Rec(T::Boundary).Word(T::Layer, {1}).Word(T::DataType, {0}).Xy({{0, 0}, {10, 0}, {10, 10}, {0, 0}}).Rec(T::EndEl);
  G.Rec(T::SRef).Str(T::SName, "C").Xy({{0, 100}}).Rec(T::EndEl);
  G.Rec(T::EndStr);
  G.Structure("C");
  G.Rec(T::Boundary).Word(T::Layer, {1}).Word(T::DataType, {0}).Xy({{0, 0}, {1, 0}, {1, 1}, {0, 0}}).Rec(T::EndEl);
  G.Rec(T::SRef).Str(T::SName, "B").Xy({{1000, 1000}}).Rec(T::EndEl);
  // B again, placed otherwise: the way back of the cycle once more.
  G.Rec(T::SRef).Str(T::SName, "B").Word(T::STrans, {0}).Real(T::Mag, {2}).Xy({{0, 0}}).Rec(T::EndEl);
  G.Rec(T::EndStr);
  G.Rec(T::EndLib);
  const TRun R = Run(G.Bytes());
  EXPECT_EQ(R.Status, 0);
  EXPECT_EQ(R.Out.substr(R.Out.find("Top structures")),
            "Top structures : 1\n"
            "Depth : 3\n"
            "Top structure A : box (0.100,0.000) (0.110,0.101)\n"
            "Structure A : elements 1, placements 0, depth 3, box (0.100,0.000) (0.110,0.101)\n"
            "Structure B : elements 2, placements 3, depth 2, box (0.000,0.000) (0.010,0.101)\n"
            "Structure C : elements 3, placements 1, depth 1, box (0.000,0.000) (0.001,0.001)\n"
            "Layer 1/0 : boundaries 2 (vertices 8)\n"
            "Problem : structures that reference themselves : 2, B\n");
}

// Which references a cycle reports as its way back follows the structures'
// numbers, the order they were first named in (A, B, C, D), not the order a
// structure places them: C places D before B, yet the walk from A through B
// to C meets B, still open, before D, whose way back to C comes second. C
// places B in two ways, each reported.
// Depths: D 1, C 2 (B still open adds nothing), B 3, A 4; every box D's
// square, placed at the origin. The same after 1000 empty structures, with
// which each structure's children are few beside all the structures.
TEST_F(Summary, ACycleIsReportedInTheOrderStructuresWereNamed) {
  for (const int Before : {0, 1000}) {
    TGdsBytes G;
    G.Library("CY");
    for (int I = 0; I < Before; ++I) G.Structure("E" + std::to_string(I)).Rec(T::EndStr);
    auto Places = [&](const char* Name, std::initializer_list<const char*> Children) {
      G.Structure(Name);
      for (const char* C : Children) G.Rec(T::SRef).Str(T::SName, C).Xy({{0, 0}}).Rec(T::EndEl);
    };
    Places("A", {"B", "C"});
    G.Rec(T::EndStr);
    Places("B", {"C"});
    G.Rec(T::EndStr);
    Places("C", {"D", "B"});
    // B again, turned: another group back to it, reported too.
    G.Rec(T::SRef).Str(T::SName, "B").Word(T::STrans, {0}).Real(T::Angle, {90}).Xy({{0, 0}}).Rec(T::EndEl);
    G.Rec(T::EndStr);
    Places("D", {"C"});
    Square(G, 1, 0, 0, 10, 10);
    G.Rec(T::EndStr);
    G.Rec(T::EndLib);
    for (const char* Threads : {"1", "5"}) {
      const TRun R = Run(G.Bytes(), {"-j", Threads});
      EXPECT_EQ(R.Status, 0);
      const std::size_t From = R.Out.find("Structure A ");
      ASSERT_NE(From, std::string::npos) << R.Out;
      EXPECT_EQ(R.Out.substr(From),
                "Structure A : elements 2, placements 0, depth 4, box (0.000,0.000) (0.010,0.010)\n"
                "Structure B : elements 1, placements 3, depth 3, box (0.000,0.000) (0.010,0.010)\n"
                "Structure C : elements 3, placements 3, depth 2, box (0.000,0.000) (0.010,0.010)\n"
                "Structure D : elements 2, placements 1, depth 1, box (0.000,0.000) (0.010,0.010)\n"
                "Layer 1/0 : boundaries 1 (vertices 5)\n"
                "Problem : structures that reference themselves : 3, B\n")
          << Before << " before, " << Threads << " threads";
      EXPECT_NE(R.Out.find("\nDepth : 4\n"), std::string::npos);
      EXPECT_NE(R.Out.find("\nTop structure A : box (0.000,0.000) (0.010,0.010)\n"), std::string::npos);
    }
  }
}

// A structure that places the one above it in 300 ways (each turned by
// another angle) closes the cycle 300 times: more than a byte of counting holds.
TEST_F(Summary, ACycleClosedInManyWaysCountsEach) {
  TGdsBytes G;
  G.Library("CY");
  G.Structure("A");
  G.Rec(T::SRef).Str(T::SName, "B").Xy({{0, 0}}).Rec(T::EndEl);
  G.Rec(T::EndStr);
  G.Structure("B");
  for (int Angle = 0; Angle < 300; ++Angle)
    G.Rec(T::SRef).Str(T::SName, "A").Word(T::STrans, {0}).Real(T::Angle, {static_cast<double>(Angle)}).Xy({{0, 0}}).Rec(T::EndEl);
  G.Rec(T::EndStr);
  G.Rec(T::EndLib);
  for (const char* Threads : {"1", "4"}) {
    const TRun R = Run(G.Bytes(), {"-j", Threads});
    EXPECT_EQ(R.Status, 0);
    EXPECT_NE(R.Out.find("\nProblem : structures that reference themselves : 300, A\n"), std::string::npos) << R.Out;
  }
}

// Origins that are whole numbers of the unit are kept as such, the others
// as they are; a structure may hold both, once defined twice. In units of
// 0.5: C a square (0,0)-(10,10); F places it at (-20,0) and in an array of
// 4 x 1 of pitch 10 / 4 (its last place at 7.5), so (-20,0)-(17.5,10); W
// places it at (4,6); D, defined twice, at (0,0) and in that array from
// (100,0): (0,0)-(117.5,10). E refers to itself in both kinds, once for
// each definition: two groups back to it.
TEST_F(Summary, WholeAndFractionalOrigins) {
  TGdsBytes G;
  G.Word(T::Header, {600}).Word(T::BgnLib, {2003, 4, 17, 8, 30, 5, 2003, 4, 17, 8, 31, 0}).Str(T::LibName, "O");
  G.Real(T::Units, {0.5, 1e-9});
  auto SRef = [&](const char* Child, std::int32_t X, std::int32_t Y) {
    G.Rec(T::SRef).Str(T::SName, Child).Xy({{X, Y}}).Rec(T::EndEl);
  };
  auto Array = [&](const char* Child, std::int32_t X) {
    G.Rec(T::ARef).Str(T::SName, Child).Word(T::ColRow, {4, 1}).Xy({{X, 0}, {X + 10, 0}, {X, 8}}).Rec(T::EndEl);
  };
  G.Structure("C");
  Square(G, 1, 0, 0, 10, 10);
  G.Rec(T::EndStr);
  G.Structure("F");
  SRef("C", -20, 0);
  Array("C", 0);
  G.Rec(T::EndStr);
  G.Structure("W");
  SRef("C", 4, 6);
  G.Rec(T::EndStr);
  G.Structure("D");
  SRef("C", 0, 0);
  G.Rec(T::EndStr);
  G.Structure("D");
  Array("C", 100);
  G.Rec(T::EndStr);
  G.Structure("E");
  Array("E", 0);
  G.Rec(T::EndStr);
  G.Structure("E");
  SRef("E", 0, 0);
  G.Rec(T::EndStr);
  G.Rec(T::EndLib);
  for (const char* Threads : {"1", "7"}) {
    const TRun R = Run(G.Bytes(), {"-j", Threads});
    EXPECT_EQ(R.Status, 0);
    for (const char* Line : {"Structure F : elements 2, placements 0, depth 2, box (-10.0,0.0) (8.75,5.0)\n",
                             "Structure W : elements 1, placements 0, depth 2, box (2.0,3.0) (7.0,8.0)\n",
                             "Structure D : elements 2, placements 0, defined 2 times, depth 2, box (0.0,0.0) (58.75,5.0)\n",
                             "Problem : structures that reference themselves : 2, E\n"})
      EXPECT_NE(R.Out.find(Line), std::string::npos) << Line << R.Out;
  }
}

// Half a path's width and a magnification of 0.5 make fractions of a
// database unit; in a decimal user unit they are exact decimals: Q's path of
// width 3 from (0,0) to (5,0) is (-1.5,-1.5)-(6.5,1.5) units, R's half of it
// (-0.75,-0.75)-(3.25,0.75), and S's copy of R at x 2147483647 (the largest)
// reaches past 2^31 units, to 2147483650.25.
TEST_F(Summary, FractionsOfAUnitAreExactDecimals) {
  TGdsBytes G;
  G.Library("H");
  G.Structure("Q");
  G.Rec(T::Path).Word(T::Layer, {1}).Word(T::DataType, {0}).Long(T::Width, {3}).Xy({{0, 0}, {5, 0}}).Rec(T::EndEl);
  G.Rec(T::EndStr);
  G.Structure("R");
  G.Rec(T::SRef).Str(T::SName, "Q").Word(T::STrans, {0}).Real(T::Mag, {0.5}).Xy({{0, 0}}).Rec(T::EndEl);
  G.Rec(T::EndStr);
  G.Structure("S");
  G.Rec(T::SRef).Str(T::SName, "R").Xy({{2147483647, 0}}).Rec(T::EndEl);
  G.Rec(T::EndStr);
  G.Rec(T::EndLib);
  for (const char* Threads : {"1", "3"}) {
    const TRun R = Run(G.Bytes(), {"-j", Threads});
    EXPECT_EQ(R.Status, 0);
    for (const char* Line :
         {"Structure Q : elements 1, placements 1, depth 1, box (-0.0015,-0.0015) (0.0065,0.0015)\n",
          "Structure R : elements 1, placements 1, depth 2, box (-0.00075,-0.00075) (0.00325,0.00075)\n",
          "Structure S : elements 1, placements 0, depth 3, box (2147483.64625,-0.00075) (2147483.65025,0.00075)\n"})
      EXPECT_NE(R.Out.find(Line), std::string::npos) << Line << R.Out;
  }
}

// Five placings each of the largest scale take a box past the largest
// double, and turning it then makes infinity times zero: not a number. The
// structure that places such a box is not a number either, in whichever
// order it places it and a box that is.
TEST_F(Summary, ABoxPastTheLargestNumberIsNotANumberInEitherOrder) {
  TGdsBytes G;
  G.Library("N");
  G.Structure("L0");
  Square(G, 1, 1000, 1000, 1000, 1000);
  G.Rec(T::EndStr);
  for (int L = 1; L <= 5; ++L) {
    G.Structure("L" + std::to_string(L));
    G.Rec(T::SRef).Str(T::SName, "L" + std::to_string(L - 1)).Word(T::STrans, {0}).Real(T::Mag, {std::ldexp(1.0, 251)});
    G.Xy({{0, 0}}).Rec(T::EndEl).Rec(T::EndStr);
  }
  G.Structure("Z");
  Square(G, 1, 1000, 1000, 1000, 1000);
  G.Rec(T::EndStr);
  for (const char* Name : {"T", "U"}) {
    G.Structure(Name);
    for (const char* Child : {"Z", "L5"}) {
      const char* Placed = std::string_view(Name) == "T" ? Child : (std::string_view(Child) == "Z" ? "L5" : "Z");
      G.Rec(T::SRef).Str(T::SName, Placed).Xy({{0, 0}}).Rec(T::EndEl);
    }
    G.Rec(T::EndStr);
  }
  G.Rec(T::EndLib);
  const TRun R = Run(G.Bytes());
  EXPECT_EQ(R.Status, 0);
  // L4: the square at 2^1004 times the unit, 2^1000 being 1.0715086071862673e+301.
  EXPECT_NE(R.Out.find("Structure L4 : elements 1, placements 1, depth 5, box (1.7144137714980277e+302,1.7144137714980277e+302) "
                       "(3.4288275429960554e+302,3.4288275429960554e+302)\n"),
            std::string::npos);
  EXPECT_NE(R.Out.find("Structure L5 : elements 1, placements 2, depth 6, box (nan,nan) (nan,nan)\n"), std::string::npos);
  EXPECT_NE(R.Out.find("Structure T : elements 2, placements 0, depth 7, box (nan,nan) (nan,nan)\n"), std::string::npos);
  EXPECT_NE(R.Out.find("Structure U : elements 2, placements 0, depth 7, box (nan,nan) (nan,nan)\n"), std::string::npos);
}

TEST_F(Summary, Problems) {
  TGdsBytes G;
  G.Library("P");
  G.Structure(std::string("N\0M", 3));
  G.Rec(T::SRef).Str(T::SName, "C").Xy({{0, 0}}).Rec(T::EndEl);
  G.Rec(T::EndStr);
  G.Structure("C");
  G.Rec(T::SRef).Str(T::SName, "D").Xy({{0, 0}}).Rec(T::EndEl);
  G.Rec(T::EndStr);
  G.Structure("D");
  G.Rec(T::SRef).Str(T::SName, "C").Xy({{0, 0}}).Rec(T::EndEl);
  G.Rec(T::Boundary).Word(T::Layer, {1}).Rec(T::EndEl);
  G.Rec(static_cast<T>(0x30), {1, 2, 3}, 0);  // a record of odd length, 7
  G.Rec(T::EndStr);
  G.Rec(T::EndLib).Zeros(3);  // an odd number of padding bytes
  const std::size_t End = G.Bytes().size();
  const TRun R = Run(G.Bytes());
  EXPECT_EQ(R.Status, 0);
  // The first STRNAME stands at byte 88: HEADER 6, BGNLIB 28, LIBNAME 6,
  // UNITS 20 and BGNSTR 28 bytes before it.
  const std::string Tail = R.Out.substr(R.Out.find("Problem"));
  EXPECT_EQ(Tail,
            "Problem : records of odd length : 1, first at byte " + std::to_string(End - 4 - 3 - 4 - 7) + ", 7\n"
            "Problem : an odd number of padding bytes : 1, first at byte " + std::to_string(End - 3) + ", 3\n"
            "Problem : NUL bytes in names : 1, first at byte 88, N\\0M\n"
            "Problem : structures that reference themselves : 1, C\n");
  EXPECT_NE(R.Out.find("Top structures : 1\nDepth : 3\n"), std::string::npos);

  // Data after the end of the library is a problem, not damage.
  std::vector<std::uint8_t> After = Crafted();
  After.back() = 7;
  const TRun A = Run(After);
  EXPECT_EQ(A.Status, 0);
  EXPECT_TRUE(A.Out.ends_with("Problem : data after the end of library : 1, first at byte " +
                              std::to_string(After.size() - 1) + "\n"));
}

// A damaged layout ends its summary with the status a listing would have.
TEST_F(Summary, DamageGivesTheListingsStatus) {
  std::vector<std::uint8_t> Cut = Crafted();
  // 50 bytes before the records' end: inside the last XY record (44 bytes,
  // before ENDEL, ENDSTR and ENDLIB of 4 each), which starts 6 bytes before the cut.
  Cut.resize(Cut.size() - 200 - 50);
  const TRun R = Run(Cut);
  EXPECT_EQ(R.Status, 2);
  const std::string At = std::to_string(Cut.size() - 6);
  const std::string Report = "Record cut by the end of the data at byte " + At;
  EXPECT_EQ(R.Err, Banner + " ++ Reading GDS file ... ** " + Report + "\n");
  EXPECT_TRUE(R.Out.ends_with("Problem : damage : 1, first at byte " + At + ", " + Report + "\n"))
      << R.Out;
  // Cut between two structures: no end of library.
  TGdsBytes G;
  G.Library("X").Structure("S").Rec(T::EndStr);
  EXPECT_EQ(Run(G.Bytes()).Status, 2);
  // An ENDLIB inside S ends the records read there, S and the library open:
  // what follows is not read, and the summary of what came before is damaged.
  G.Structure("T");
  Square(G, 1, 0, 0, 1, 1);
  const std::string End = std::to_string(G.Bytes().size() + 4);
  G.Rec(T::EndLib);
  Square(G, 2, 0, 0, 1, 1);
  G.Rec(T::EndStr).Structure("U").Rec(T::EndStr).Rec(T::EndLib);
  for (const char* Threads : {"1", "4"}) {
    const TRun E = Run(G.Bytes(), {"-j", Threads});
    EXPECT_EQ(E.Status, 2);
    EXPECT_EQ(E.Err, Banner + " ++ Reading GDS file ... ** Data ends inside a structure (no ENDSTR) at byte " + End + "\n");
    EXPECT_NE(E.Out.find("Structures : 2\n"), std::string::npos) << E.Out;
    EXPECT_TRUE(E.Out.ends_with("Problem : damage : 1, first at byte " + End +
                                ", Data ends inside a structure (no ENDSTR) at byte " + End + "\n"))
        << E.Out;
  }
  // Missing file: an input error.
  const TRun M = RunVxlist(Dir.Path(), {"--summary", "none.gds"});
  EXPECT_EQ(M.Status, 1);
  EXPECT_EQ(M.Err, Banner + " ** Input file error : 2 ([2] File not found)\n");
  EXPECT_EQ(M.Out, "");
}

TEST(SummaryPlaced, TurnsAndStretches) {
  const TBox B{0, 0, 10, 20};
  EXPECT_EQ(Placed(B, {false, 1, 0}), B);
  EXPECT_EQ(Placed(B, {false, 1, 180}), (TBox{-10, -20, 0, 0}));
  EXPECT_EQ(Placed(B, {false, 1, -90}), (TBox{0, -10, 20, 0}));
  EXPECT_EQ(Placed(B, {true, 3, 270}), (TBox{-60, -30, 0, 0}));
  EXPECT_EQ(Placed(B, {false, 0.5, 450}), (TBox{-10, 0, 0, 5}));
  // Another angle: the box of the turned corners.
  const TBox R = Placed({0, 0, 10, 0}, {false, 1, 45});
  EXPECT_DOUBLE_EQ(R.X2, 10 / std::sqrt(2.0));
  EXPECT_DOUBLE_EQ(R.Y2, 10 / std::sqrt(2.0));
  EXPECT_EQ(R.X1, 0);
  EXPECT_TRUE(Placed(TBox{}, {false, 2, 90}).Empty());
}

// Structures small and large (a large one spans many segments of a few
// hundred bytes), UNITS between them, references placed in several ways to
// structures before and after (some never defined, some in cycles), a NUL
// in a name, records of odd length, an element whose ENDEL is missing
// before its ENDSTR, and inside XY records the bytes of a structure's end
// and a BGNSTR with its STRNAME: a guess that is wrong. NoEnd: one structure
// lacks its ENDSTR, so the next BGNSTR breaks the nesting.
std::vector<std::uint8_t> Varied(bool NoEnd = false) {
  TGdsBytes G;
  G.Library("V");
  for (int S = 0; S < 80; ++S) {
    G.Structure(S == 7 ? std::string("Q\0R", 3) : "S" + std::to_string(S));
    const int Elements = S % 17 == 3 ? 700 : S % 5;
    for (int E = 0; E < Elements; ++E) {
      const std::string Child = "S" + std::to_string((S + E) % 90);
      if (E % 6 == 2) {
        G.Rec(T::SRef).Str(T::SName, Child);
        if (E % 4 == 0) G.Word(T::STrans, {0x8000}).Real(T::Mag, {2}).Real(T::Angle, {E % 8 ? 90.0 : 30.0});
        G.Xy({{E, -S}}).Rec(T::EndEl);
      } else if (E % 6 == 4) {
        G.Rec(T::ARef).Str(T::SName, Child).Word(T::ColRow, {2, 3}).Xy({{0, 0}, {20 * E, 0}, {0, 30}}).Rec(T::EndEl);
      } else {
        G.Rec(E % 3 ? T::Boundary : T::Path).Word(T::Layer, {static_cast<std::uint16_t>(E % 4)});
        G.Word(T::DataType, {static_cast<std::uint16_t>(S % 3)});
        if (E % 11 == 0)
          G.Xy({{0x00040700, 0x001C0502}, {0, 0}, {0, 0}, {0, 0}, {0x00080606, 0}});
        else
          G.Xy({{E, S}, {E + 10, S}, {E + 10, S + 10}, {E, S}});
        G.Rec(T::EndEl);
      }
    }
    if (S % 13 == 6) G.Rec(static_cast<T>(0x30), {1, 2, 3}, 0);
    if (S == 40) G.Rec(T::Boundary).Word(T::Layer, {9}).Word(T::DataType, {0}).Xy({{-5, -5}, {5, 5}, {5, -5}});
    if (S == 50) {  // one element of many XY records: longer than a piece
      G.Rec(T::Boundary).Word(T::Layer, {8}).Word(T::DataType, {1});
      for (int I = 0; I < 40; ++I) G.Rec(T::Xy, std::vector<std::uint8_t>(1600, static_cast<std::uint8_t>(I)), 3);
      G.Rec(T::EndEl);
    }
    if (!NoEnd || S != 30) G.Rec(T::EndStr);
    if (S % 9 == 4) G.Real(T::Units, {0.001 * (S + 1), 1e-9});
  }
  G.Rec(T::EndLib).Zeros(100);
  return G.Bytes();
}

// The status, the console and the report of Path's summary read so.
// The workers asked for, even on a layout of one segment.
std::string StatusAndSummary(const std::string& Path, TFirstPassWay Way, std::size_t PieceBytes = 256 << 10) {
  TMemorySink Console, Report;
  TSummaryOptions O;
  O.Pass = Way;
  O.Pass.SizedByInput = false;
  O.PieceBytes = PieceBytes;
  const int Status = RunSummary(O, Path, Console, Report);
  return std::to_string(Status) + "\n" + Console.Text + Report.Text;
}

// Whole and damaged, plain and compressed, the summary is the one the
// records give in order, whatever the threads, the segments they share and
// the pieces a structure read in order is cut into.
TEST(SummaryPass, SameOnEveryThreadCountAndSegmentSize) {
  const std::vector<std::uint8_t> Whole = Varied();
  ASSERT_GT(Whole.size(), 150000u);
  std::vector<std::uint8_t> BadLength = Whole, After = Whole;
  std::size_t At = 0;
  for (int R = 0; R < 2500; ++R) At += static_cast<std::size_t>(BadLength[At] << 8 | BadLength[At + 1]);
  BadLength[At] = 0, BadLength[At + 1] = 3;
  After.back() = 1;
  const std::vector<std::uint8_t> Cases[] = {Whole, {Whole.begin(), Whole.begin() + 99999}, BadLength, After,
                                             Varied(true)};
  TTempDir Dir;
  int N = 0;
  for (const auto& Bytes : Cases) {
    for (const bool Gz : {false, true}) {
      if (Gz && N % 2) continue;  // the compressed stream of some cases
      const std::string Path = (Dir / ("v" + std::to_string(N) + (Gz ? ".gds.gz" : ".gds")));
      WriteFile(Path, Gz ? Gzip(Bytes) : Bytes);
      const std::string One = StatusAndSummary(Path, {});
      EXPECT_NE(One.find("Structure S79 : "), std::string::npos) << N;
      const struct {
        TFirstPassWay Way;
        std::size_t Piece;
      } Ways[] = {{{.Threads = 1}, 256 << 10},
                  {{.Threads = 6}, 256 << 10},
                  {{.Threads = 4, .SegmentBytes = 300}, 256 << 10},
                  {{.Threads = 3, .SegmentBytes = 1000, .Segments = 8}, 256 << 10},
                  {{.Threads = 1, .SegmentBytes = 300}, 100},
                  {{.Threads = 4, .SegmentBytes = 300}, 1},
                  {{.Threads = 3, .SegmentBytes = 1000, .Segments = 8}, 2000}};
      for (const auto& W : Ways)
        EXPECT_EQ(StatusAndSummary(Path, W.Way, W.Piece), One)
            << N << (Gz ? " compressed" : "") << ", threads " << W.Way.Threads << ", segment " << W.Way.SegmentBytes
            << ", piece " << W.Piece;
    }
    ++N;
  }
}

// A chain of 20 structures, each placing the one before one unit to the
// right, then 200 that place its last: the chain's levels of one structure
// each go to one thread as one part, the wide level after them to all. By
// hand: C0 is (0,0)-(10,10), so Ck is (k,0)-(10+k,10), and Ti, placing C19
// at (100i,0), is (100i+19,0)-(100i+29,10); depths 1 to 20, then 21.
TEST(SummaryPass, BoxesThroughAChainAndTheWideLevelAfterIt) {
  TGdsBytes G;
  G.Library("CHAIN");
  G.Structure("C0");
  Square(G, 1, 0, 0, 10, 10);
  G.Rec(T::EndStr);
  for (int K = 1; K < 20; ++K) {
    G.Structure("C" + std::to_string(K));
    G.Rec(T::SRef).Str(T::SName, "C" + std::to_string(K - 1)).Xy({{1, 0}}).Rec(T::EndEl);
    G.Rec(T::EndStr);
  }
  for (int I = 0; I < 200; ++I) {
    G.Structure("T" + std::to_string(I));
    G.Rec(T::SRef).Str(T::SName, "C19").Xy({{100 * I, 0}}).Rec(T::EndEl);
    G.Rec(T::EndStr);
  }
  G.Rec(T::EndLib);
  TTempDir Dir;
  const std::string Path = Dir / "chain.gds";
  WriteFile(Path, G.Bytes());
  for (const int Threads : {0, 1, 4, 9}) {
    const std::string S = StatusAndSummary(Path, {.Threads = Threads, .SegmentBytes = 2000});
    EXPECT_EQ(S.substr(0, 2), "0\n") << Threads;
    for (const char* Line : {"Depth : 21\n", "Structure C0 : elements 1, placements 1, depth 1, box (0.000,0.000) (0.010,0.010)\n",
                             "Structure C19 : elements 1, placements 200, depth 20, box (0.019,0.000) (0.029,0.010)\n",
                             "Top structure T0 : box (0.019,0.000) (0.029,0.010)\n",
                             "Structure T199 : elements 1, placements 0, depth 21, box (19.919,0.000) (19.929,0.010)\n"})
      EXPECT_NE(S.find(Line), std::string::npos) << Threads << ": " << Line;
  }
}

// A job reads its segment a piece at a time until it finds where a
// structure starts; structures longer than a piece put that past the first
// pieces, and what the job takes from there must be the stream's.
TEST(SummaryPass, SameWhereAStructureStartsPastAJobsFirstPieces) {
  std::mt19937_64 Rng(5);
  TGdsBytes G;
  G.Library("BENCH");
  for (unsigned Cell = 0; Cell < 24; ++Cell) LayoutCell(G, Cell, 1500 + static_cast<int>(Rng() % 4000), Rng);
  G.Rec(T::EndLib);
  ASSERT_GT(G.Bytes().size(), 4u << 20);
  TTempDir Dir;
  const std::string Path = Dir / "long.gds";
  WriteFile(Path, G.Bytes());
  const std::string One = StatusAndSummary(Path, {});
  ASSERT_EQ(One.substr(0, 2), "0\n");
  for (const TFirstPassWay Way : {TFirstPassWay{.Threads = 4}, TFirstPassWay{.Threads = 3, .SegmentBytes = 600 << 10}})
    EXPECT_EQ(StatusAndSummary(Path, Way), One) << Way.Threads;
}

// A structure longer than all the jobs ahead of the stitching (Segments
// segments): the jobs inside it guess nothing, and the stitching must read
// it itself rather than wait for a job whose place is not free yet.
TEST(SummaryPass, SameWhereAStructureIsLongerThanTheJobsAhead) {
  std::mt19937_64 Rng(9);
  TGdsBytes G;
  G.Library("BENCH");
  LayoutCell(G, 0, 20, Rng);
  LayoutCell(G, 1, 12000, Rng);  // some 700 KiB
  for (unsigned Cell = 2; Cell < 8; ++Cell) LayoutCell(G, Cell, 300, Rng);
  G.Rec(T::EndLib);
  TTempDir Dir;
  const std::string Path = Dir / "long.gds";
  WriteFile(Path, G.Bytes());
  const std::string One = StatusAndSummary(Path, {});
  ASSERT_EQ(One.substr(0, 2), "0\n");
  for (const int Threads : {1, 3})
    EXPECT_EQ(StatusAndSummary(Path, {.Threads = Threads, .SegmentBytes = 64 << 10, .Segments = 4}), One) << Threads;
}

// A structure's end, and so a job's guess, at each place around where a
// job's pieces meet and where its segment begins and ends: the job reads
// its records from the guess on in whichever piece found it.
TEST(SummaryPass, SameWhereAGuessStandsAtAPiecesEdge) {
  constexpr std::int64_t Seg = 1 << 20, Step = (128 << 10) - 34;
  TTempDir Dir;
  const std::string Path = Dir / "edge.gds";
  for (const std::int64_t Edge : {Seg - 4, Seg - 4 + Step, Seg - 4 + 2 * Step, 2 * Seg - 4}) {
    for (std::int64_t D = -6; D <= 6; D += 2) {
      std::mt19937_64 Rng(3);
      TGdsBytes G;
      G.Library("BENCH");
      G.Structure("LONG");
      const std::int64_t EndStr = Edge + D;
      while (static_cast<std::int64_t>(G.Bytes().size()) < EndStr - 600) LayoutElement(G, Rng);
      // A text whose string brings the structure's end to EndStr.
      const auto Len = static_cast<std::size_t>(EndStr - static_cast<std::int64_t>(G.Bytes().size()) - 36);
      G.Rec(T::Text).Word(T::Layer, {1}).Word(T::TextType, {0}).Xy({{0, 0}});
      G.Str(T::String, std::string(Len, 'x')).Rec(T::EndEl);
      ASSERT_EQ(static_cast<std::int64_t>(G.Bytes().size()), EndStr);
      G.Rec(T::EndStr);
      for (unsigned Cell = 0; Cell < 30; ++Cell) LayoutCell(G, Cell, 1 + static_cast<int>(Rng() % 300), Rng);
      G.Rec(T::EndLib);
      WriteFile(Path, G.Bytes());
      const std::string One = StatusAndSummary(Path, {});
      ASSERT_EQ(One.substr(0, 2), "0\n") << Edge << " " << D;
      EXPECT_EQ(StatusAndSummary(Path, {.Threads = 2, .SegmentBytes = Seg}), One) << Edge << " " << D;
    }
  }
}

// The summary of Copies structures S0, S1, ... alike: its layers, and each
// structure's line after its name, on one thread and many, in jobs of their
// own and in pieces of structures longer than a segment.
void ExpectEveryStructureAlike(const TGdsBytes& G, int Copies, const std::string& Layers, const std::string& Line) {
  TTempDir Dir;
  const std::string Path = Dir / "alike.gds";
  WriteFile(Path, G.Bytes());
  const struct {
    TFirstPassWay Way;
    std::size_t Piece;
  } Ways[] = {{{.Threads = 1}, 256 << 10},
              {{.Threads = 4}, 256 << 10},
              {{.Threads = 3, .SegmentBytes = 300, .Segments = 8}, 256 << 10},
              {{.Threads = 4, .SegmentBytes = 300}, 40}};
  for (const auto& W : Ways) {
    const std::string Got = StatusAndSummary(Path, W.Way, W.Piece);
    EXPECT_EQ(Got.substr(0, 2), "0\n") << W.Way.Threads;
    EXPECT_EQ(Got.substr(Got.find("Layer ")), Layers) << W.Way.Threads << ", segment " << W.Way.SegmentBytes;
    for (int S = 0; S < Copies; S += 13)
      EXPECT_NE(Got.find("Structure S" + std::to_string(S) + Line), std::string::npos)
          << S << ", threads " << W.Way.Threads << ", piece " << W.Piece;
  }
}

// Boundaries of the plainest form are taken whole by the workers, and so
// are boxes and nodes of that form; those that differ in any way go record
// by record. Each structure holds one plain element and five that are not
// quite: a LAYER of four bytes (its first word counts), points and four
// bytes more, a property after the points, the type before LAYER, and a
// plain one of a single point. Worked out by hand: the boxes (0,0)-(10,5),
// (-20,-30)-(-10,-30), (1,1)-(2,2), (50,-60)-(60,-60), (0,0)-(0,1000) and the
// point (100,200) make (-20,-60)-(100,1000); every structure alike, on one
// thread or many.
TEST(SummaryPass, PlainBoundariesBoxesAndNodesTakenWholeCountAsTheirRecords) {
  const struct {
    T Opens, Type;
    const char* Counted;
  } Kinds[] = {{T::Boundary, T::DataType, "boundaries"}, {T::Box, T::BoxType, "boxes"}, {T::Node, T::NodeType, "nodes"}};
  for (const auto& K : Kinds) {
    TGdsBytes G;
    G.Library("PB");
    const int Copies = 40;
    for (int S = 0; S < Copies; ++S) {
      G.Structure("S" + std::to_string(S));
      G.Rec(K.Opens).Word(T::Layer, {1}).Word(K.Type, {0});
      G.Xy({{0, 0}, {10, 0}, {10, 5}, {0, 5}, {0, 0}}).Rec(T::EndEl);
      G.Rec(K.Opens).Word(T::Layer, {2, 99}).Word(K.Type, {0});
      G.Xy({{-20, -30}, {-10, -30}, {-20, -30}}).Rec(T::EndEl);
      const TGdsBytes::TBytes Longer = TGdsBytes::LongBytes({1, 1, 2, 1, 2, 2, 1, 1, 0x7FFFFFFF});
      G.Rec(K.Opens).Word(T::Layer, {4}).Word(K.Type, {0}).Rec(T::Xy, Longer, 3).Rec(T::EndEl);
      G.Rec(K.Opens).Word(T::Layer, {5}).Word(K.Type, {0}).Xy({{50, -60}, {60, -60}, {50, -60}});
      G.Word(T::PropAttr, {1}).Str(T::PropValue, "X").Rec(T::EndEl);
      G.Rec(K.Opens).Word(K.Type, {2}).Word(T::Layer, {6}).Xy({{0, 0}, {0, 1000}, {0, 0}}).Rec(T::EndEl);
      G.Rec(K.Opens).Word(T::Layer, {3}).Word(K.Type, {7}).Xy({{100, 200}}).Rec(T::EndEl);
      G.Rec(T::EndStr);
    }
    G.Rec(T::EndLib);
    const std::string C = K.Counted;
    const std::string Layers = "Layer 1/0 : " + C + " 40 (vertices 200)\n" + "Layer 2/0 : " + C + " 40 (vertices 120)\n" +
                               "Layer 3/7 : " + C + " 40 (vertices 40)\n" + "Layer 4/0 : " + C + " 40 (vertices 160)\n" +
                               "Layer 5/0 : " + C + " 40 (vertices 120)\n" + "Layer 6/2 : " + C + " 40 (vertices 120)\n";
    SCOPED_TRACE(C);
    ExpectEveryStructureAlike(G, Copies, Layers, " : elements 6, placements 0, depth 1, box (-0.020,-0.060) (0.100,1.000)\n");
  }
}

// A plain boundary's box is taken two points at a time where the processor
// allows: each structure's one boundary puts its extremes where a pair, the
// last pair (which overlaps the one before with an odd count) or a lone
// point holds them. Worked out by hand from the points.
TEST_F(Summary, PlainBoundaryBoxesWhereverTheExtremesLie) {
  TGdsBytes G;
  G.Library("PTS");
  auto One = [&](const std::string& Name, std::initializer_list<std::pair<std::int32_t, std::int32_t>> Points) {
    G.Structure(Name);
    G.Rec(T::Boundary).Word(T::Layer, {1}).Word(T::DataType, {0}).Xy(Points).Rec(T::EndEl);
    G.Rec(T::EndStr);
  };
  One("ONE", {{-7, 9}});
  One("TWO", {{5, -3}, {-4, 8}});
  One("SEVEN", {{1, 1}, {2, 2}, {3, 3}, {4, 4}, {5, 5}, {6, 6}, {-9, 70}});  // both extremes in the last
  One("SIX", {{0, 100}, {1, 1}, {1, 1}, {1, 1}, {30, -1}, {1, 1}});
  One("EDGES", {{INT32_MIN, 2}, {3, INT32_MAX}, {INT32_MAX, 4}, {5, INT32_MIN}, {0, 0}});
  G.Rec(T::EndLib);
  const TRun R = Run(G.Bytes());
  EXPECT_EQ(R.Status, 0);
  const std::string Out = R.Out;
  for (const char* Line : {"Structure ONE : elements 1, placements 0, depth 1, box (-0.007,0.009) (-0.007,0.009)\n",
                           "Structure TWO : elements 1, placements 0, depth 1, box (-0.004,-0.003) (0.005,0.008)\n",
                           "Structure SEVEN : elements 1, placements 0, depth 1, box (-0.009,0.001) (0.006,0.070)\n",
                           "Structure SIX : elements 1, placements 0, depth 1, box (0.000,-0.001) (0.030,0.100)\n",
                           "Structure EDGES : elements 1, placements 0, depth 1, box (-2147483.648,-2147483.648) "
                           "(2147483.647,2147483.647)\n",
                           "Layer 1/0 : boundaries 5 (vertices 21)\n"})
    EXPECT_NE(Out.find(Line), std::string::npos) << Line << "\n" << Out;
}

// Paths of the plainest form are taken whole too. Each structure holds a
// square and six paths: of width 10 with its path type, of no width, of
// width -20 and one point, and three that go record by record: WIDTH before
// PATHTYPE, a property after the points, and the extensions of path type 4
// (which add nothing to a box). Worked out by hand: the boxes (0,0)-(10,5),
// (-5,-5)-(105,5), (10,10)-(20,30), (-10,-110)-(10,-90), (198,-2)-(202,52),
// (-51,-1)-(-49,1) and (-3,497)-(3,603) make (-51,-110)-(202,603).
TEST(SummaryPass, PlainPathsTakenWholeCountAsTheirRecords) {
  TGdsBytes G;
  G.Library("PP");
  const int Copies = 40;
  auto Path = [&](std::uint16_t Layer) -> TGdsBytes& {
    return G.Rec(T::Path).Word(T::Layer, {Layer}).Word(T::DataType, {0});
  };
  for (int S = 0; S < Copies; ++S) {
    G.Structure("S" + std::to_string(S));
    Path(1).Word(T::PathType, {2}).Long(T::Width, {10}).Xy({{0, 0}, {100, 0}}).Rec(T::EndEl);
    Square(G, 1, 0, 0, 10, 5);
    Path(2).Xy({{10, 10}, {20, 30}}).Rec(T::EndEl);
    Path(3).Long(T::Width, {-20}).Xy({{0, -100}}).Rec(T::EndEl);
    Path(4).Long(T::Width, {4}).Word(T::PathType, {0}).Xy({{200, 0}, {200, 50}}).Rec(T::EndEl);
    Path(5).Long(T::Width, {2}).Xy({{-50, 0}}).Word(T::PropAttr, {1}).Str(T::PropValue, "X").Rec(T::EndEl);
    Path(6).Word(T::PathType, {4}).Long(T::Width, {6}).Long(T::BgnExtn, {10}).Long(T::EndExtn, {10});
    G.Xy({{0, 500}, {0, 600}}).Rec(T::EndEl);
    G.Rec(T::EndStr);
  }
  G.Rec(T::EndLib);
  const std::string Layers =
      "Layer 1/0 : boundaries 40 (vertices 200), paths 40 (vertices 80)\n"
      "Layer 2/0 : paths 40 (vertices 80)\n"
      "Layer 3/0 : paths 40 (vertices 40)\n"
      "Layer 4/0 : paths 40 (vertices 80)\n"
      "Layer 5/0 : paths 40 (vertices 40)\n"
      "Layer 6/0 : paths 40 (vertices 80)\n";
  ExpectEveryStructureAlike(G, Copies, Layers, " : elements 7, placements 0, depth 1, box (-0.051,-0.110) (0.202,0.603)\n");
}

// A job reads on past its segment into the next one; for the ring's last
// segment that is a copy of the ring's start. Structures of 2048 bytes each,
// in a ring of 2^18 bytes, lie where those 128 before them lay: a copy left
// from an earlier turn of the ring would parse, with the wrong points.
TEST(SummaryPass, TheRingsLastSegmentReadsOnIntoTheNext) {
  TGdsBytes G;
  G.Library("RING");
  std::vector<std::uint8_t> Points;
  for (int S = 0; S < 400; ++S) {
    const std::size_t Before = G.Bytes().size();
    char Name[8];
    std::snprintf(Name, sizeof Name, "S%03d", S);
    G.Structure(Name);
    Square(G, S % 7, S, -S, S + 10, S + 5);
    // BGNSTR 28, STRNAME 8, the square 64, ENDSTR 4: 240 points make 2048.
    Points.clear();
    for (int I = 0; I < 240; ++I) {
      const TGdsBytes::TBytes P = TGdsBytes::LongBytes({1000 * S + I, -1000 * S - 3 * I});
      Points.insert(Points.end(), P.begin(), P.end());
    }
    G.Rec(T::Boundary).Word(T::Layer, {static_cast<std::uint16_t>(100 + S)}).Word(T::DataType, {0});
    G.Rec(T::Xy, Points, 3).Rec(T::EndEl).Rec(T::EndStr);
    ASSERT_EQ(G.Bytes().size() - Before, 2048u);
  }
  G.Rec(T::EndLib);
  TTempDir Dir;
  const std::string Path = Dir / "ring.gds";
  WriteFile(Path, G.Bytes());
  const std::string One = StatusAndSummary(Path, {});
  EXPECT_NE(One.find("Top structure S399 : box (0.399,-399.717) (399.239,0.005)\n"), std::string::npos);
  for (const int Threads : {2, 5})
    EXPECT_EQ(StatusAndSummary(Path, {.Threads = Threads, .SegmentBytes = 4096, .Segments = 64}), One) << Threads;
}

// Found by fuzzing: a damaged compressed layout shared out in segments
// smaller than its structures, and a structure whose first element comes
// before any name (its records are spread only once they stand between
// elements).
TEST(SummaryPass, SameForWhatFuzzingFound) {
  for (const char* Name : {"summary-small-segments.gz", "summary-element-before-name.gds"}) {
    const std::string Path = std::string(FUZZ_REGRESSIONS_DIR) + "/" + Name;
    const std::string One = StatusAndSummary(Path, {});
    EXPECT_EQ(StatusAndSummary(Path, {.Threads = 1}), One) << Name;
    EXPECT_EQ(StatusAndSummary(Path, {.Threads = 4, .SegmentBytes = 4096, .Segments = 4}), One) << Name;
    EXPECT_EQ(StatusAndSummary(Path, {.Threads = 2, .SegmentBytes = 512, .Segments = 2}, 10), One) << Name;
  }
}

}  // namespace

