// Selections end to end: the listing of a selection is compared with the
// listing of a library written by hand with just what the selection keeps.
#include <gtest/gtest.h>

#include <functional>

#include "gdsii/GdsTestWriter.h"
#include "select/LayerSet.h"
#include "select/NamePattern.h"
#include "support/Gzip.h"
#include "support/Program.h"

namespace {

using T = TRecType;
using TPart = std::function<void(TGdsBytes&)>;

// The pieces of the library below, each written the same way wherever it stands.
void Shape(TGdsBytes& G, T Kind, std::uint16_t Layer, std::uint16_t Type) {
  G.Rec(Kind);
  // The type number goes into a record that depends on the kind, so an L/D selection is tried
  // against several of them: the path on 1/5 and the box on 2/7 as well as the boundaries.
  if (Kind == T::Text) G.Word(T::Layer, {Layer}).Word(T::TextType, {Type}).Xy({{1, 2}}).Str(T::String, "A");
  else if (Kind == T::Path) G.Word(T::Layer, {Layer}).Word(T::DataType, {Type}).Long(T::Width, {10}).Xy({{0, 0}, {9, 0}});
  else if (Kind == T::Box) G.Word(T::Layer, {Layer}).Word(T::BoxType, {Type}).Xy({{0, 0}, {1, 0}, {1, 1}, {0, 1}, {0, 0}});
  else G.Word(T::Layer, {Layer}).Word(T::DataType, {Type}).Xy({{0, 0}, {5, 0}, {5, 5}, {0, 0}});
  G.Rec(T::EndEl);
}
// A reference carries no layer, which is why the --layer cases below keep it whatever layer they
// ask for.
void Ref(TGdsBytes& G, std::string_view Name) { G.Rec(T::SRef).Str(T::SName, Name).Xy({{100, 0}}).Rec(T::EndEl); }
void ARef(TGdsBytes& G, std::string_view Name) {
  G.Rec(T::ARef).Str(T::SName, Name).Word(T::ColRow, {2, 3}).Xy({{0, 0}, {20, 0}, {0, 30}}).Rec(T::EndEl);
}

// A structure: its name and its elements, in order.
struct TStruct {
  std::string Name;
  // Each part writes one whole element, so any of them can be left out and the stream stays well
  // formed. Its index here is the number used in the Keep lists.
  std::vector<TPart> Elements;
};

// TOP places MID and an array of SHARED, MID places LEAF and SHARED, nothing places ORPHAN, and
// CYA and CYB place each other. The Keep lists count on the order of the elements, and
// DamagedLayout on CYB standing last with its boundary at the end, so a change here must be
// carried into those tests.
const std::vector<TStruct>& Library() {
  static const std::vector<TStruct> L = {
      {"LEAF",
       {[](TGdsBytes& G) { Shape(G, T::Boundary, 1, 0); }, [](TGdsBytes& G) { Shape(G, T::Boundary, 2, 0); },
        [](TGdsBytes& G) { Shape(G, T::Path, 1, 5); }, [](TGdsBytes& G) { Shape(G, T::Text, 3, 0); }}},
      {"SHARED", {[](TGdsBytes& G) { Shape(G, T::Box, 2, 7); }}},
      {"MID",
       {[](TGdsBytes& G) { Ref(G, "LEAF"); }, [](TGdsBytes& G) { Shape(G, T::Boundary, 1, 0); },
        [](TGdsBytes& G) { Ref(G, "SHARED"); }}},
      {"TOP",
       {[](TGdsBytes& G) { Ref(G, "MID"); }, [](TGdsBytes& G) { ARef(G, "SHARED"); },
        [](TGdsBytes& G) { Shape(G, T::Node, 2, 1); }}},
      {"ORPHAN", {[](TGdsBytes& G) { Shape(G, T::Boundary, 4, 0); }}},
      {"CYA", {[](TGdsBytes& G) { Ref(G, "CYB"); }}},
      {"CYB", {[](TGdsBytes& G) { Ref(G, "CYA"); }, [](TGdsBytes& G) { Shape(G, T::Boundary, 9, 0); }}},
  };
  return L;
}

// The library with, of each structure named in Keep, the elements whose
// indexes are listed: all of them for an empty list, none for {-1}; then
// Padding zero bytes.
std::vector<std::uint8_t> Write(const std::vector<std::pair<std::string, std::vector<int>>>& Keep,
                                std::size_t Padding = 100) {
  TGdsBytes G;
  G.Library("SEL");
  for (const TStruct& S : Library()) {
    // The output follows the order of Library(), so the order of names in Keep does not matter. A
    // structure missing from Keep is left out entirely, while {-1} still writes its name and end,
    // because no index equals -1. For example, {"MID", {0, 2}} writes MID with its two references
    // and without its boundary.
    const auto K = std::find_if(Keep.begin(), Keep.end(), [&](const auto& P) { return P.first == S.Name; });
    if (K == Keep.end()) continue;
    G.Structure(S.Name);
    for (int I = 0; I < static_cast<int>(S.Elements.size()); ++I)
      if (K->second.empty() || std::find(K->second.begin(), K->second.end(), I) != K->second.end()) S.Elements[I](G);
    G.Rec(T::EndStr);
  }
  G.Rec(T::EndLib).Zeros(Padding);
  return G.Bytes();
}

std::vector<std::uint8_t> Whole() {
  std::vector<std::pair<std::string, std::vector<int>>> All;
  for (const TStruct& S : Library()) All.push_back({S.Name, {}});
  return Write(All);
}

const std::string Banner = " == Varnex V1.2  GDSII stream file lister\n";

class Selection : public ::testing::Test {
 protected:
  void SetUp() override { WriteFile(Dir / "lib.gds", Whole()); }
  // The listing of Gds as a file of its own.
  std::string ListingOf(const std::vector<std::uint8_t>& Gds, const std::vector<std::string>& Options = {}) {
    // The expected text comes from the same program run without a selection, so these tests check
    // what is kept and not how it is printed. Comparing the two works because a listing does not
    // show the name of its input.
    WriteFile(Dir / "expected.gds", Gds);
    std::vector<std::string> Args = Options;
    Args.insert(Args.end(), {"-o", "-", "expected.gds"});
    const TRun R = RunVxlist(Dir.Path(), Args);
    EXPECT_EQ(R.Status, 0);
    return R.Out;
  }
  // With -o - the listing takes standard output and the console messages go to standard error, so
  // R.Out holds nothing but the listing.
  TRun Select(std::vector<std::string> Args) {
    Args.insert(Args.end(), {"-o", "-", "lib.gds"});
    return RunVxlist(Dir.Path(), Args);
  }
  TTempDir Dir;
};

// A pattern must cover the name from end to end. The bracket rows fix the corner cases: ] right
// after [ is a member of the set, - before the closing ] stands for itself, and a [ that is never
// closed is an ordinary character.
TEST(NamePattern, MatchesWholeNames) {
  struct TCase {
    const char* Pattern;
    const char* Name;
    bool Match;
  } Cases[] = {
      {"TOP", "TOP", true},         {"TOP", "TOPX", false},       {"TOP", "XTOP", false},
      {"T*", "TOP", true},          {"*P", "TOP", true},          {"*", "", true},
      {"T*P*", "TOPPER", true},     {"*A*B", "xAyAzB", true},     {"*A*B", "xAyAzBc", false},
      {"T?P", "TOP", true},         {"T?P", "TP", false},         {"[A-C]X", "BX", true},
      {"[A-C]X", "DX", false},      {"[!A-C]X", "DX", true},      {"[^A-C]X", "AX", false},
      {"[]]", "]", true},           {"[a-]", "-", true},          {"[", "[", true},
      {"A\\*", "A*", true},         {"A\\*", "AB", false},        {"[*]", "*", true},
      {"*_[0-9][0-9]", "CELL_42", true}, {"*_[0-9][0-9]", "CELL_4", false}, {"a/b*", "a/bc", true},
  };
  for (const TCase& C : Cases) EXPECT_EQ(MatchName(C.Pattern, C.Name), C.Match) << C.Pattern << " " << C.Name;
  // No exponential backtracking on many stars.
  EXPECT_FALSE(MatchName("*a*a*a*a*a*a*a*a*a*a*b", std::string(200, 'a')));
}

TEST(LayerSet, ParsesAndMatches) {
  TLayerSet S;
  for (const char* Bad : {"", "x", "1/", "/2", "-1", "1-", "3-2", "65536", "1/2/3", "+1", "1 ", "1//2"})
    EXPECT_FALSE(S.Add(Bad)) << Bad;
  // A refused text must leave nothing behind, even when it starts well: 1/2/3 begins with the
  // valid 1/2.
  EXPECT_TRUE(S.Empty());
  ASSERT_TRUE(S.Add("5"));
  ASSERT_TRUE(S.Add("7/2"));
  // Two ranges select every pairing of them: layers 10 to 12 with types 0 and 1 make six pairs.
  ASSERT_TRUE(S.Add("10-12/0-1"));
  ASSERT_TRUE(S.Add("65535/65535"));
  // A layer given without a type takes all its types, so both ends of the type range are tried.
  EXPECT_TRUE(S.Has(5, 0) && S.Has(5, 65535));
  EXPECT_TRUE(S.Has(7, 2));
  EXPECT_FALSE(S.Has(7, 3));
  EXPECT_TRUE(S.Has(11, 1) && S.Has(12, 0) && S.Has(10, 0));
  EXPECT_FALSE(S.Has(12, 2) || S.Has(13, 0) || S.Has(9, 0) || S.Has(6, 0));
  EXPECT_TRUE(S.Has(65535, 65535));
  // Layer 5 was added without a type, so HasAll holds for it. Layer 7 has just type 2: some of it
  // is selected, but not all. Layer 8 was never added.
  EXPECT_TRUE(S.HasAll(5) && !S.HasAll(7) && S.HasSome(7) && !S.HasSome(8));
}

// Each selection against the library written with just what it keeps.
TEST_F(Selection, StructuresAndLayers) {
  // To check a row, hold each element's layer and type against the option. For 2-4/0-1, LEAF has
  // 1/0, 2/0, 1/5 and 3/0, so indexes 1 and 3 stay; the box in SHARED is 2/7, whose type is out of
  // range, so that structure is kept empty. CYA has an empty list, meaning all, since its one
  // element is a reference.
  struct TCase {
    std::vector<std::string> Args;
    std::vector<std::pair<std::string, std::vector<int>>> Keep;
  } Cases[] = {
      // The subtree of three levels; SHARED, reached from MID and from TOP, once.
      {{"--cell", "TOP"}, {{"LEAF", {}}, {"SHARED", {}}, {"MID", {}}, {"TOP", {}}}},
      {{"--cell", "MID"}, {{"LEAF", {}}, {"SHARED", {}}, {"MID", {}}}},
      {{"--cell", "T?P"}, {{"LEAF", {}}, {"SHARED", {}}, {"MID", {}}, {"TOP", {}}}},
      {{"--cell", "*R*"}, {{"SHARED", {}}, {"ORPHAN", {}}}},
      {{"--cell", "TOP", "--only"}, {{"TOP", {}}}},
      {{"--cell", "LEAF", "--cell", "ORPHAN"}, {{"LEAF", {}}, {"ORPHAN", {}}}},
      // Layers: references and the structures' own records stay.
      {{"--layer", "1"}, {{"LEAF", {0, 2}}, {"SHARED", {-1}}, {"MID", {0, 1, 2}}, {"TOP", {0, 1}}, {"ORPHAN", {-1}},
                          {"CYA", {}}, {"CYB", {0}}}},
      {{"--layer", "1/5"}, {{"LEAF", {2}}, {"SHARED", {-1}}, {"MID", {0, 2}}, {"TOP", {0, 1}}, {"ORPHAN", {-1}},
                            {"CYA", {}}, {"CYB", {0}}}},
      {{"--layer", "2-4/0-1"}, {{"LEAF", {1, 3}}, {"SHARED", {-1}}, {"MID", {0, 2}}, {"TOP", {0, 1, 2}},
                                {"ORPHAN", {0}}, {"CYA", {}}, {"CYB", {0}}}},
      {{"--layer", "2/7", "--layer", "9"}, {{"LEAF", {-1}}, {"SHARED", {}}, {"MID", {0, 2}}, {"TOP", {0, 1}},
                                            {"ORPHAN", {-1}}, {"CYA", {}}, {"CYB", {}}}},
      // Both together.
      {{"--cell", "MID", "--layer", "2"}, {{"LEAF", {1}}, {"SHARED", {}}, {"MID", {0, 2}}}},
  };
  for (const TCase& C : Cases) {
    std::string Shown;
    for (const std::string& A : C.Args) Shown += A + " ";
    const TRun R = Select(C.Args);
    EXPECT_EQ(R.Status, 0) << Shown << R.Err;
    EXPECT_EQ(R.Out, ListingOf(Write(C.Keep))) << Shown;
    EXPECT_EQ(R.Err, Banner + " ++ Reading GDS file ... done\n ++ Output file created : standard output\n") << Shown;
    // The exact form keeps the same records; a selection ends with the end
    // of its library, and its exact listing lists no padding after it.
    std::vector<std::string> Exact = C.Args;
    Exact.push_back("--exact");
    // Padding is 0 here because --exact would list the zero bytes that Write adds by default, and
    // the selection has none.
    EXPECT_EQ(Select(Exact).Out, ListingOf(Write(C.Keep, 0), {"--exact"})) << Shown;
  }
}

// A type record before its element's layer decides with it, as the layer
// and type the element has.
TEST_F(Selection, ATypeRecordBeforeTheLayerCounts) {
  auto Lib = [](bool First, bool Second) {
    TGdsBytes G;
    G.Library("SEL");
    G.Structure("S");
    if (First) G.Rec(T::Boundary).Word(T::DataType, {9}).Word(T::Layer, {7}).Xy({{0, 0}, {1, 0}, {1, 1}, {0, 0}});
    if (First) G.Rec(T::EndEl);
    if (Second) G.Rec(T::Boundary).Word(T::DataType, {0}).Word(T::Layer, {7}).Xy({{0, 0}, {2, 0}, {2, 2}, {0, 0}});
    if (Second) G.Rec(T::EndEl);
    G.Rec(T::EndStr).Rec(T::EndLib);
    return G.Bytes();
  };
  WriteFile(Dir / "lib.gds", Lib(true, true));
  EXPECT_EQ(Select({"--layer", "7/9"}).Out, ListingOf(Lib(true, false)));
  EXPECT_EQ(Select({"--layer", "7/0"}).Out, ListingOf(Lib(false, true)));
  EXPECT_EQ(Select({"--layer", "7/1-9"}).Out, ListingOf(Lib(true, false)));
}

TEST_F(Selection, CycleIsReportedOnceAndNotFollowed) {
  const TRun R = Select({"--cell", "CYA"});
  EXPECT_EQ(R.Status, 0);
  // Both structures are listed once and in full, including CYB's reference back to CYA. The cycle
  // earns one message and leaves the status at 0.
  EXPECT_EQ(R.Out, ListingOf(Write({{"CYA", {}}, {"CYB", {}}})));
  EXPECT_EQ(R.Err, Banner + " ** Structure CYA references itself (directly or through others); the cycle is not followed\n"
                            " ++ Reading GDS file ... done\n ++ Output file created : standard output\n");
}

TEST_F(Selection, NameMatchingNothingIsAnError) {
  const TRun R = Select({"--cell", "NOPE", "--cell", "LEAF", "--cell", "Z*"});
  EXPECT_EQ(R.Status, 1);
  EXPECT_EQ(R.Out, ListingOf(Write({{"LEAF", {}}})));
  EXPECT_EQ(R.Err, Banner + " ** No structure matches NOPE\n ** No structure matches Z*\n"
                            " ++ Reading GDS file ... done\n ++ Output file created : standard output\n");
  // An empty file is an empty layout, as its listing is, not a damaged one.
  WriteFile(Dir / "empty.gds", std::vector<std::uint8_t>{});
  const TRun E = RunVxlist(Dir.Path(), {"--cell", "X", "-o", "-", "empty.gds"});
  EXPECT_EQ(E.Status, 1);
  EXPECT_EQ(E.Out, "");
  EXPECT_EQ(E.Err, Banner + " ** No structure matches X\n ++ Reading GDS file ... done\n"
                            " ++ Output file created : standard output\n");
}

TEST_F(Selection, SameOnEveryThreadCountPipeAndCompressedInput) {
  const std::string Expected = ListingOf(Write({{"LEAF", {1}}, {"SHARED", {}}, {"MID", {0, 2}}}));
  const std::vector<std::string> Args = {"--cell", "MID", "--layer", "2"};
  for (const char* Threads : {"1", "5"}) {
    std::vector<std::string> A = Args;
    A.insert(A.end(), {"-j", Threads});
    EXPECT_EQ(Select(A).Out, Expected) << Threads;
  }
  WriteFile(Dir / "lib.gds.gz", Gzip(Whole()));
  std::vector<std::string> A = Args;
  // Select would add lib.gds as the input, so this run builds its own arguments.
  A.insert(A.end(), {"-o", "-", "lib.gds.gz"});
  const TRun Z = RunVxlist(Dir.Path(), A);
  EXPECT_EQ(Z.Out, Expected);
  // --cell needs a second pass over the input, so compressed data is first unpacked to a file that
  // can be read again.
  EXPECT_EQ(Z.Err, Banner + " ++ Decompressing lib.gds.gz to a temporary file\n"
                            " ++ Reading GDS file ... done\n ++ Output file created : standard output\n");
#ifndef _WIN32
  A = Args;
  // No -o is given: with standard input as the source, the listing goes to standard output by
  // itself.
  A.insert(A.end(), {"-"});
  for (const auto& Bytes : {Whole(), Gzip(Whole())}) {
    const TRun P = RunVxlistPiped(Dir.Path(), A, Bytes, 1000);
    EXPECT_EQ(P.Out, Expected);
    EXPECT_EQ(P.Status, 0);
    EXPECT_NE(P.Err.find(" to a temporary file\n"), std::string::npos);
  }
  // Layers alone need no second pass: a pipe is read once, without a copy.
  const TRun L = RunVxlistPiped(Dir.Path(), {"--layer", "4", "-"}, Whole(), 1000);
  EXPECT_EQ(L.Out, ListingOf(Write({{"LEAF", {-1}}, {"SHARED", {-1}}, {"MID", {0, 2}}, {"TOP", {0, 1}},
                                    {"ORPHAN", {}}, {"CYA", {}}, {"CYB", {0}}})));
  // The whole text is compared, so a message about a temporary file would fail the test.
  EXPECT_EQ(L.Err, Banner + " ++ Reading GDS file ... done\n ++ Output file created : standard output\n");
#endif
}

// A damaged layout: the selection lists what the first pass could read and
// says why it ended; the status is a damaged input's.
TEST_F(Selection, DamagedLayout) {
  std::vector<std::uint8_t> Cut = Whole();
  // Counted from the end, 100 bytes are padding, 12 are ENDLIB, ENDSTR and ENDEL, and 36 are the
  // XY record of four points, 148 in all. Cutting 150 therefore takes the last 2 bytes of the
  // DATATYPE record before it.
  Cut.resize(Cut.size() - 150);  // inside CYB, after its first element
  WriteFile(Dir / "lib.gds", Cut);
  const TRun R = Select({"--cell", "MID"});
  EXPECT_EQ(R.Status, 2);
  // The output may stop early but must agree with the full listing as far as it goes. An empty
  // output would pass this too, so the next check asks for MID by name.
  EXPECT_EQ(R.Out, ListingOf(Write({{"LEAF", {}}, {"SHARED", {}}, {"MID", {}}})).substr(0, R.Out.size()));
  EXPECT_NE(R.Out.find("Structure name : MID"), std::string::npos);
  EXPECT_EQ(R.Out.find("End library"), std::string::npos);
  EXPECT_TRUE(R.Err.starts_with(Banner + " ++ Reading GDS file ... ** Record cut by the end of the data at byte "));
}

}  // namespace
