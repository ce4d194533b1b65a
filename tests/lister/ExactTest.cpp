// The exact form: lengths in user units as stored, reals in their shortest
// form, every record GDSII defines listed with its value. Every expected line
// is written from the rules by hand.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "lister/Fixture.h"
#include "support/ListHarness.h"
#include "support/Program.h"

namespace {

using T = TRecType;
using TBytes = TGdsBytes::TBytes;

const std::string S8(8, ' '), S16(16, ' ');
const std::string BgnStr = "Begin structure...Created:2003/04/17 08:30:05  Last mod:2003/04/17 08:31:00";

// The lines of Body in a boundary of structure "S", after a UNITS record of User
// (none when User is 0), without the library's and the structure's own lines.
std::vector<std::string> InBoundary(double User, const TGdsBytes& Body) {
  TGdsBytes G;
  if (User != 0) G.Real(T::Units, {User, 1e-9});
  G.Structure("S").Rec(T::Boundary).Raw(Body.Bytes()).Rec(T::EndEl).Rec(T::EndStr).Rec(T::EndLib);
  const TListed R = ListExact(G.Bytes());
  EXPECT_EQ(R.Stop, -1);
  std::vector<std::string> Lines;
  for (std::size_t At = 0; At < R.Listing.size();) {
    const std::size_t End = R.Listing.find('\n', At);
    Lines.push_back(R.Listing.substr(At, End - At));
    At = End + 1;
  }
  // The first line, UNITS, BGNSTR, STRNAME, the opening line ... End of element, End of structure, End library
  return {Lines.begin() + (User != 0 ? 5 : 4), Lines.end() - 3};
}

// The exact form's lines: its first line, then Lines, each ended by LF.
std::string ExactListingOf(const std::vector<std::string>& Lines) {
  std::string S = "GDSII exact listing, form 1\n";
  for (const std::string& L : Lines) S += L + "\n";
  return S;
}

TEST(Exact, FixtureLibrary) {
  const TListed R = ListExact(FixtureLibrary().Bytes());
  EXPECT_EQ(R.Listing, ReadFile(TEST_DATA_DIR "/library.exact.lst"));
  EXPECT_EQ(R.Console, "");
  EXPECT_EQ(R.Stop, -1);
}

TEST(Exact, CoordinatesInUserUnits) {
  struct TCase {
    double User;
    std::int32_t Stored;
    const char* Text;
    const char* Zero;
  };
  const TCase Cases[] = {
      {0.001, 2300, "2.300", "0.000"},
      {0.0005, 2300, "1.1500", "0.0000"},
      {0.001, -1, "-0.001", "0.000"},
      {0.001, 0, "0.000", "0.000"},
      {0.001, 2147483647, "2147483.647", "0.000"},
      {0.001, -2147483647 - 1, "-2147483.648", "0.000"},
      {0.00099999999999999980, 2300, "2.300", "0.000"},  // 0.001 as some writers store it
      {1, 2300, "2300", "0"},
      {1000, 7, "7000", "0"},
      {1e-9, 1, "0.000000001", "0.000000000"},
      {1e-9, -2147483647 - 1, "-2.147483648", "0.000000000"},
      {0.0005, -2147483647 - 1, "-1073741.8240", "0.0000"},
      {2.5e-7, 3, "0.00000075", "0.00000000"},
      {1.0 / 3000, 2300, "2300", "0"},  // not a decimal: the stored integer
      {1e-10, 5, "5", "0"},          // more than nine decimals
  };
  for (const TCase& C : Cases) {
    const auto Lines = InBoundary(C.User, TGdsBytes().Xy({{C.Stored, 0}, {0, C.Stored}}).Xy({{C.Stored, 0}}));
    const std::string Text = C.Text, Zero = C.Zero;
    EXPECT_EQ(Lines, (std::vector<std::string>{S16 + "Xy coords : 2 vertices", S16 + "(x,y) = (" + Text + "," + Zero + ")",
                                               S16 + "(x,y) = (" + Zero + "," + Text + ")",
                                               S16 + "Xy coords : (" + Text + "," + Zero + ")"}))
        << C.User << " " << C.Stored;
  }
}

TEST(Exact, IntegersBeforeAnyUnitsAndAfterAUserUnitOfZero) {
  EXPECT_EQ(InBoundary(0, TGdsBytes().Xy({{2300, -1}})), std::vector<std::string>{S16 + "Xy coords : (2300,-1)"});
  // A user unit of 0 leaves the form of the UNITS record before it.
  TGdsBytes G;
  G.Real(T::Units, {0.001, 1e-9}).Real(T::Units, {0, 1e-9}).Structure("S").Rec(T::Path).Long(T::Width, {-150});
  G.Rec(T::EndEl).Rec(T::EndStr);
  EXPECT_EQ(ListExact(G.Bytes()).Listing,
            ExactListingOf({"Units (user) = 0.001  (meters) = 1e-09", "Units (user) = 0  (meters) = 1e-09", BgnStr,
                            S8 + "Structure name : 'S'", S8 + "Path", S16 + "Width -0.150", S16 + "End of element",
                            S8 + "End of structure"}));
}

TEST(Exact, WidthsExtensionsAndReals) {
  TGdsBytes G;
  G.Real(T::Units, {0.001, 1e-9}).Structure("S");
  G.Rec(T::Path).Long(T::Width, {-150}).Long(T::BgnExtn, {50}).Long(T::EndExtn, {-2}).Rec(T::EndEl);
  G.Rec(T::SRef).Real(T::Mag, {0.17}).Real(T::Angle, {90}).Real(T::Angle, {-0.0}).Rec(T::EndEl);
  G.Rec(T::EndStr);
  EXPECT_EQ(ListExact(G.Bytes()).Listing,
            ExactListingOf({"Units (user) = 0.001  (meters) = 1e-09", BgnStr, S8 + "Structure name : 'S'", S8 + "Path",
                            S16 + "Width -0.150", S16 + "Begin extension 0.050", S16 + "End extension -0.002",
                            S16 + "End of element", S8 + "Structure reference (call)", S16 + "Magnify 0.17",
                            S16 + "Angle 90", S16 + "Angle -0", S16 + "End of element", S8 + "End of structure"}));
}

// Properties and PLEX in every element kind, at the element's indentation.
TEST(Exact, PropertiesInEveryElement) {
  const std::pair<T, const char*> Kinds[] = {
      {T::Boundary, "Boundary element (polygon)"}, {T::Path, "Path"}, {T::SRef, "Structure reference (call)"},
      {T::ARef, "Array reference"}, {T::Text, "Text element"}, {T::Node, "Node"}, {T::Box, "Box"}};
  for (const auto& [Kind, Opening] : Kinds) {
    TGdsBytes G;
    G.Structure("S").Rec(Kind).Word(T::PropAttr, {65535}).Str(T::PropValue, "net 1").Long(T::Plex, {-1});
    G.Rec(T::EndEl).Rec(T::EndStr);
    EXPECT_EQ(ListExact(G.Bytes()).Listing,
              ExactListingOf({BgnStr, S8 + "Structure name : 'S'", S8 + Opening, S16 + "Property attribute 65535",
                              S16 + "Property value 'net 1'", S16 + "Plex -1", S16 + "End of element",
                              S8 + "End of structure"}))
        << Opening;
  }
}

TEST(Exact, EveryRecordGdsiiDefinesHasItsLine) {
  const TBytes Ref = [] {
    TBytes B(88, 0);
    for (std::size_t I = 0; I < 4; ++I) B[I] = static_cast<std::uint8_t>("LIBA"[I]);
    for (std::size_t I = 0; I < 4; ++I) B[44 + I] = static_cast<std::uint8_t>("LIBB"[I]);
    return B;
  }();
  TBytes Fonts(176, 0);
  for (std::size_t F = 0; F < 4; ++F) Fonts[44 * F] = static_cast<std::uint8_t>('0' + F);
  TGdsBytes G;
  G.Word(T::TapeNum, {2}).Word(T::TapeCode, {1, 2, 3, 4, 5, 6}).Word(T::LibDirSize, {20});
  G.Str(T::SrfName, "rules.srf").Word(T::LibSecur, {1, 2, 3, 4, 5, 6}).Rec(T::RefLibs, Ref, 6).Rec(T::Fonts, Fonts, 6);
  G.Word(T::Format, {1}).Str(T::Mask, "1 5-7").Rec(T::EndMasks);
  G.Structure("S").Word(T::StrClass, {0x0102}).Rec(T::Box).Word(T::BoxType, {3}).Rec(T::EndEl).Rec(T::EndStr);
  EXPECT_EQ(
      ListExact(G.Bytes()).Listing,
      ExactListingOf({"Tape number 2", "Tape code : 1 2 3 4 5 6", "Library directory pages 20",
                      "Sticks rules file 'rules.srf'", "Library security : 1 2 3 4 5 6",
                      "Reference libraries : 'LIBA', 'LIBB'", "Fonts : '0', '1', '2', '3'", "Format 1", "Mask '1 5-7'",
                      "End of masks", BgnStr, S8 + "Structure name : 'S'", S8 + "Structure class $0102", S8 + "Box",
                      S16 + "Box type 3", S16 + "End of element", S8 + "End of structure"}));
  // In the default form the same records keep the unsupported-record line.
  const std::string Default = ListBytes(G.Bytes()).Listing;
  EXPECT_NE(Default.find("** Unsupported token $32\r\n"), std::string::npos);
  EXPECT_NE(Default.find(S16 + "** Unsupported token $2E\r\n"), std::string::npos);
  EXPECT_NE(Default.find("Fonts\r\n"), std::string::npos);
}

// Undefined and misplaced records: the unsupported-record line and a line
// with all of the record's bytes, its length word first.
TEST(Exact, UndefinedAndMisplacedRecordsShowTheirBytes) {
  TBytes Forty(40);
  for (std::size_t I = 0; I < Forty.size(); ++I) Forty[I] = static_cast<std::uint8_t>(I);
  TGdsBytes G;
  G.Rec(0x3F, Forty).Word(T::PropAttr, {1}).Raw({0x00, 0x03, 0x2E});
  G.Structure("S").Rec(T::Boundary).Word(T::BoxType, {0xABCD}).Rec(T::EndEl).Rec(T::EndStr);
  std::string Hex;
  for (int I = 0; I < 40; ++I) Hex += std::string(1, "0123456789ABCDEF"[I >> 4]) + "0123456789ABCDEF"[I & 15];
  EXPECT_EQ(
      ListExact(G.Bytes()).Listing,
      ExactListingOf({"** Unsupported token $3F", "** Raw record 002C3F00" + Hex, "** Unsupported token $2B",
                      "** Raw record 00062B020001", "** Unsupported token $2E", "** Raw record 00032E", BgnStr,
                      S8 + "Structure name : 'S'", S8 + "Boundary element (polygon)", S16 + "** Unsupported token $2E",
                      S16 + "** Raw record 00062E02ABCD", S16 + "End of element", S8 + "End of structure"}));
}

}  // namespace
