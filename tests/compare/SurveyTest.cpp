// The first pass on several threads gives what it gives on one, whatever the
// segments it shares out.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "compare/Survey.h"
#include "gdsii/GdsTestWriter.h"
#include "support/ListHarness.h"
#include "support/Program.h"

namespace {

using TBytes = std::vector<std::uint8_t>;
using T = TRecType;

// Structures small and large (a large one spans many segments), library
// records between them, references, and inside an XY record the bytes of a
// structure's end and a BGNSTR with its STRNAME: a guess that is wrong.
TBytes Mixed() {
  TGdsBytes G;
  G.Library();
  for (int S = 0; S < 60; ++S) {
    G.Structure("S" + std::to_string(S));
    const int Elements = S % 13 == 5 ? 3000 : S % 4;
    for (int E = 0; E < Elements; ++E) {
      if (E % 7 == 3) {
        G.Rec(T::SRef).Str(T::SName, "S" + std::to_string(E % 5)).Xy({{E, S}}).Rec(T::EndEl);
        continue;
      }
      G.Rec(T::Boundary).Word(T::Layer, {static_cast<std::uint16_t>(E % 9)});
      if (E % 11 == 0)
        G.Xy({{0x00040700, 0x001C0502}, {0, 0}, {0, 0}, {0, 0}, {0x00080606, 0}});
      else
        G.Xy({{E, 0}, {E + 10, 0}, {E + 10, 10}, {E, 0}});
      G.Rec(T::EndEl);
    }
    G.Rec(T::EndStr);
    if (S % 9 == 4) G.Real(T::Units, {0.001 * (S + 1), 1e-9});
  }
  G.Rec(T::EndLib).Zeros(100);
  return G.Bytes();
}

std::string Summary(const TSurvey& S) {
  std::string Out = std::string(HashText(S.Library).View()) + " fault " + std::to_string(S.Fault.Offset) + " " +
                    std::string(S.Fault.Text.View()) + "\n";
  for (const TByteRange& L : S.Index.Library) Out += "lib " + std::to_string(L.Offset) + "+" + std::to_string(L.Length) + "\n";
  for (std::size_t I = 0; I < S.Index.Structures.size(); ++I) {
    const TStructureEntry& E = S.Index.Structures[I];
    Out += E.Name + "#" + std::to_string(E.Occurrence) + " " + std::to_string(E.Records.Offset) + "+" +
           std::to_string(E.Records.Length) + " " + std::string(HashText(S.Facts[I].Hash).View()) + " " +
           std::to_string(S.Facts[I].StartUser) + " refs";
    for (const std::uint32_t R : E.Refs) Out += " " + S.Index.Names[R];
    Out += "\n";
  }
  return Out;
}

// The workers asked for, even on a layout of one segment.
std::string Survey(const std::string& Path, bool Unordered, TSurveyWay Way) {
  TMemorySink Console;
  TLayoutFile F;
  EXPECT_TRUE(F.Open(Path, false, Console).Ok());
  TSurvey S;
  Way.SizedByInput = false;
  (void)SurveyLayout(F, false, Unordered, S, Way);
  return Summary(S);
}

TEST(Survey, OneThreadAndManyAgreeWhateverTheSegments) {
  const TBytes Whole = Mixed();
  ASSERT_GT(Whole.size(), 100000u);
  // Whole, and damaged: cut, and a length word of 3 inside the large structure.
  TBytes Short = Whole;
  std::size_t At = 0;
  for (int R = 0; R < 900; ++R) At += static_cast<std::size_t>(Short[At] << 8 | Short[At + 1]);
  Short[At] = 0, Short[At + 1] = 3;
  const TBytes Cases[] = {Whole, TBytes(Whole.begin(), Whole.begin() + 77777), Short};
  TTempDir Dir;
  int N = 0;
  for (const TBytes& B : Cases) {
    const std::string Path = Dir / ("in" + std::to_string(N++) + ".gds");
    WriteFile(Path, std::vector<unsigned char>(B.begin(), B.end()));
    for (const bool Unordered : {false, true}) {
      const std::string One = Survey(Path, Unordered, {0});
      EXPECT_EQ(One.find("S59") != std::string::npos, N == 1) << One;
      for (const TSurveyWay Way : {TSurveyWay{1, 16384}, TSurveyWay{2, 20000}, TSurveyWay{8, 16384},
                                  TSurveyWay{8, 65536}, TSurveyWay{3, 1 << 20},
                                  TSurveyWay{2, 16384, 4}})
        EXPECT_EQ(Survey(Path, Unordered, Way), One) << N << " " << Way.Threads << " " << Way.SegmentBytes;
    }
  }
}

}  // namespace
