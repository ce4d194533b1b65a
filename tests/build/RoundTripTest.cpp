// The exact listing read back gives the bytes it was listed from, all of
// them: the records its lines give back, those it follows with their bytes,
// and whatever comes after the records. Expected lines are written from the
// rules by hand.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "gdsii/GdsTestWriter.h"
#include "lister/Chunk.h"
#include "lister/Fixture.h"
#include "support/BuildHarness.h"
#include "support/Gzip.h"
#include "support/Layout.h"
#include "support/ListHarness.h"

namespace {

using T = TRecType;
using TBytes = TGdsBytes::TBytes;

// Indents of the expected lines: eight blanks within a structure, sixteen within an element.
const std::string S8(8, ' '), S16(16, ' ');

// Lists Gds in the exact form (in every way) and reads the listing back (on
// one thread and several); returns the listing.
std::string RoundTrip(const TBytes& Gds, const std::string& What) {
  // The status and the bytes are checked without stopping, so a failure shows the reader's report
  // as well as the two sizes. The bytes are compared inside EXPECT_TRUE, which keeps whole layouts
  // out of the failure text.
  const TListed L = ListExact(Gds);
  const TBuilt B = BuildListing(L.Listing);
  EXPECT_EQ(B.Status, 0) << What << ": " << B.Console;
  EXPECT_TRUE(B.Gds == Gds) << What << ": " << B.Gds.size() << " bytes read back of " << Gds.size();
  return L.Listing;
}

// Lines may be several lines with their line feeds, which then must follow one another directly.
// The match may start within a line, so the indent counts only where the expected text has it.
bool Has(const std::string& Listing, const std::string& Lines) { return Listing.find(Lines) != std::string::npos; }

// Gives a braced list the payload's type. The bytes are a GDSII real: a sign bit and a power of 16
// in excess of 64, then seven bytes of fraction. 0x42, 0x10 is 16^2 * 1/16 = 16.
TBytes Real8(std::initializer_list<std::uint8_t> B) { return B; }

TEST(RoundTrip, TheCasesALosslessListingMustKeep) {
  // Lines is looked for in the listing, while Console must match whole; it is empty for the
  // layouts that list without a message.
  struct TCase {
    const char* Name;
    TBytes Gds;
    std::string Lines;  // consecutive lines the listing holds
    std::string Console = {};
  };
  const TBytes Lib = TGdsBytes().Library().Bytes();
  // Puts Body behind the library's opening records and adds no end. Cases at library level bring
  // their own ENDLIB, and those about broken records can stop without one.
  auto In = [&](const TGdsBytes& Body) {
    TBytes B = Lib;
    const TBytes& X = Body.Bytes();
    B.insert(B.end(), X.begin(), X.end());
    return B;
  };
  // Wraps Body in a structure and closes both the structure and the library. An element in Body
  // needs its own ENDEL.
  auto InStructure = [&](const TGdsBytes& Body) {
    TGdsBytes G;
    G.Structure("S").Raw(Body.Bytes()).Rec(T::EndStr).Rec(T::EndLib);
    return In(G);
  };
  // Names in the first and the last of four slots of 44 bytes, at 0 and 132. The two empty slots
  // between must be listed, or 'D' would move up.
  TBytes Fonts(176, 0);
  Fonts[0] = 'A';
  Fonts[132] = 'D';
  // The message is expected although the listing still holds the bytes from the broken record on,
  // and those bytes must read back too.
  const std::string Nil =
      " ** Unexpected NIL record error in GDS input file\n    Input file may not be in GDSII format\n";
  // A raw line is expected just where the labelled line would give other bytes. A name 'L' gives
  // one NUL of padding, so a record with three needs its raw line. The real 41FFFFFFFFFFFFFF has
  // 56 bits of fraction; a double holds 53 and rounds it to 16, which would be written back as
  // 4210000000000000. A year stored as 3 is listed as 2003, so its bytes have to follow, while 100
  // is listed as it is.
  const TCase Cases[] = {
      {"one NUL of padding", In(TGdsBytes().Str(T::LibName, "L").Rec(T::EndLib)), "Library name = 'L'\nEnd library\n"},
      {"padding of three NULs", In(TGdsBytes().Rec(T::LibName, {'L', 0, 0, 0}, 6).Rec(T::EndLib)),
       "Library name = 'L'\n** Raw record 000802064C000000\nEnd library\n"},
      {"no padding", In(TGdsBytes().Rec(T::LibName, {'L', 'B'}, 6).Rec(T::EndLib)), "Library name = 'LB'\nEnd library\n"},
      {"bytes past the layout",
       InStructure(TGdsBytes().Rec(T::Boundary).Record(8, 0x0D, 3, {0, 1, 0xAA, 0xBB}).Rec(T::EndEl)),
       S16 + "Layer number : 1\n" + S16 + "** Raw record 00080D030001AABB\n"},
      {"a payload shorter than the layout", InStructure(TGdsBytes().Rec(T::Boundary).Rec(T::Layer, {}, 2).Rec(T::EndEl)),
       S16 + "Layer number : 0\n" + S16 + "** Raw record 00040D02\n"},
      {"an element's opening record with a payload",
       InStructure(TGdsBytes().Rec(T::Path, {1, 2}).Rec(T::EndEl)), S8 + "Path\n" + S8 + "** Raw record 000609000102\n"},
      {"a real a double holds", InStructure(TGdsBytes().Rec(T::SRef).Rec(T::Mag, Real8({0x42, 0x10, 0, 0, 0, 0, 0, 0}), 5).Rec(T::EndEl)),
       S16 + "Magnify 16\n" + S16 + "End of element\n"},
      {"a real whose mantissa a double lacks",
       InStructure(TGdsBytes().Rec(T::SRef).Rec(T::Mag, Real8({0x41, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}), 5).Rec(T::EndEl)),
       S16 + "Magnify 16\n" + S16 + "** Raw record 000C1B0541FFFFFFFFFFFFFF\n"},
      {"zero", InStructure(TGdsBytes().Rec(T::SRef).Rec(T::Angle, Real8({0, 0, 0, 0, 0, 0, 0, 0}), 5).Rec(T::EndEl)),
       S16 + "Angle 0\n" + S16 + "End of element\n"},
      {"an unnormalised zero",
       InStructure(TGdsBytes().Rec(T::SRef).Rec(T::Angle, Real8({0x40, 0, 0, 0, 0, 0, 0, 0}), 5).Rec(T::EndEl)),
       S16 + "Angle 0\n" + S16 + "** Raw record 000C1C054000000000000000\n"},
      {"negative zero", InStructure(TGdsBytes().Rec(T::SRef).Rec(T::Angle, Real8({0x80, 0, 0, 0, 0, 0, 0, 0}), 5).Rec(T::EndEl)),
       S16 + "Angle -0\n" + S16 + "End of element\n"},
      {"a year of four digits", In(TGdsBytes().Word(T::BgnLib, {2003, 4, 17, 8, 30, 5, 2003, 4, 17, 8, 31, 0}).Rec(T::EndLib)),
       "Begin library...Last mod:2003/04/17 08:30:05  Last access:2003/04/17 08:31:00\nEnd library\n"},
      {"a year of one digit", In(TGdsBytes().Word(T::BgnLib, {3, 4, 17, 8, 30, 5, 2003, 4, 17, 8, 31, 0}).Rec(T::EndLib)),
       "Begin library...Last mod:2003/04/17 08:30:05  Last access:2003/04/17 08:31:00\n"
       "** Raw record 001C01020003000400110008001E000507D300040011000800" "1F0000\n"},
      {"a date out of range", In(TGdsBytes().Word(T::BgnLib, {65535, 65535, 65535, 65535, 65535, 65535, 100, 1, 1, 0, 0, 0}).Rec(T::EndLib)),
       "Begin library...Last mod:65535/65535/65535 65535:65535:65535  Last access:100/01/01 00:00:00\nEnd library\n"},
      {"escapes", InStructure(TGdsBytes().Rec(T::Text).Rec(T::String, {'a', '\'', 'b', '\\', '\r', '\n', '\t', 1, 0xFF, 0}, 6).Rec(T::EndEl)),
       S16 + "String element 'a\\'b\\\\\\r\\n\\t\\x01\\xFF'\n" + S16 + "End of element\n"},
      {"escapes and two NULs", InStructure(TGdsBytes().Rec(T::Text).Rec(T::String, {'\'', 0, 0, 0}, 6).Rec(T::EndEl)),
       S16 + "String element '\\''\n" + S16 + "** Raw record 000819062700000" "0\n"},
      {"a NUL inside a name", InStructure(TGdsBytes().Rec(T::SRef).Rec(T::SName, {'A', 0, 'B', 0}, 6).Rec(T::EndEl)),
       S16 + "Sname = 'A\\x00B'\n" + S16 + "End of element\n"},
      {"empty font slots", In(TGdsBytes().Rec(T::Fonts, Fonts, 6).Rec(T::EndLib)), "Fonts : 'A', '', '', 'D'\nEnd library\n"},
      {"a name with a comma and a blank", In(TGdsBytes().Rec(T::RefLibs, [] {
                                              // Two slots of 44 bytes, the second left empty.
                                              TBytes B(88, 0);
                                              // The name contains the very separator that stands
                                              // between names, so the reader has to go by the
                                              // quotes and not by the comma.
                                              for (int I = 0; I < 4; ++I) B[static_cast<std::size_t>(I)] = static_cast<std::uint8_t>("a, b"[I]);
                                              return B;
                                            }(), 6).Rec(T::EndLib)),
       "Reference libraries : 'a, b', ''\nEnd library\n"},
      {"the odd byte of a list of words", In(TGdsBytes().Rec(T::TapeCode, {0, 1, 0, 2, 7}, 2).Rec(T::EndLib)),
       "Tape code : 1 2\n** Raw record 00093302000100020" "7\n"},
      {"a user unit whose m passes 2^31",
       [] {
         // Without its point the unit is 3467169194, more than a signed 32-bit integer holds.
         // Times -2147483648 it gives -7445689148964339712, and nine decimals are then set off.
         // The product has to stay exact, or the stored value would not come back.
         TGdsBytes G;
         G.Real(T::Units, {3.467169194, 1e-9}).Structure("S").Rec(T::Boundary).Xy({{1, -2147483647 - 1}, {0, 0}});
         // The lambda returns its bytes by value, so they outlive the local G.
         return G.Rec(T::EndEl).Rec(T::EndStr).Rec(T::EndLib).Bytes();
       }(),
       S16 + "(x,y) = (3.467169194,-7445689148.964339712)\n"},
      {"a user unit of 1E10",
       [] {
         // A unit above 1 makes lengths longer than the stored number: -3 * 10000000000 is listed
         // in full, without decimals or an exponent.
         TGdsBytes G;
         G.Real(T::Units, {1e10, 1e-9}).Structure("S").Rec(T::Path).Long(T::Width, {-3});
         return G.Rec(T::EndEl).Rec(T::EndStr).Rec(T::EndLib).Bytes();
       }(),
       S16 + "Width -30000000000\n"},
      {"a user unit of 1/3",
       [] {
         // One third has no finite decimal form, so a length in this unit could not be listed
         // exactly. The stored integer -150 is listed in place of -50, and the reader must make
         // the same choice from the unit's line.
         TGdsBytes G;
         G.Real(T::Units, {1.0 / 3, 1e-9}).Structure("S").Rec(T::Path).Long(T::Width, {-150});
         return G.Rec(T::EndEl).Rec(T::EndStr).Rec(T::EndLib).Bytes();
       }(),
       S16 + "Width -150\n"},
      {"records after the end of the library", In(TGdsBytes().Rec(T::EndLib).Word(T::Header, {5}).Word(T::Format, {1})),
       "End library\nGDS version : 5\nFormat 1\n"},
      {"zero padding", In(TGdsBytes().Rec(T::EndLib).Zeros(1506)), "End library\n1506 zero bytes\n"},
      {"one zero byte", In(TGdsBytes().Rec(T::EndLib).Zeros(1)), "End library\n1 zero bytes\n"},
      {"bytes after the padding", In(TGdsBytes().Rec(T::EndLib).Zeros(5).Raw({1, 2, 0, 0}).Zeros(40).Raw({9})),
       "End library\n5 zero bytes\n** Raw bytes 0102\n42 zero bytes\n** Raw bytes 09\n"},
      {"a long run of bytes", In(TGdsBytes().Rec(T::EndLib).Raw(TBytes(40, 0xEE))),
       "End library\n** Raw bytes " + std::string(64, 'E') + "\n** Raw bytes " + std::string(16, 'E') + "\n"},
      {"a NIL", In(TGdsBytes().Rec(T::EndLib).Raw({0, 2, 0xAB, 0xCD})), "End library\n** Raw bytes 0002ABCD\n", Nil},
      {"a NIL in a structure", In(TGdsBytes().Structure("S").Raw({0, 1, 0, 0, 0, 0})), S8 + "Structure name : 'S'\n** Raw bytes 0001\n4 zero bytes\n", Nil},
      {"a record cut short", In(TGdsBytes().Structure("S").Raw({0, 0x10, 0x10, 3, 0, 0})), S8 + "Structure name : 'S'\n** Raw bytes 001010030000\n", Nil},
      {"a zero length word first", {0, 0, 0, 0, 0, 0, 0, 0x14, 'A', 'A', 'A', 'A', 'A', 0},
       "GDSII exact listing, form 1\n7 zero bytes\n** Raw bytes 14414141414100\n",
       " ** Unexpected end of GDS input file: no end of library\n    Input file may be incomplete or not in GDSII format\n"},
      {"a record of three bytes", In(TGdsBytes().Raw({0, 3, 0x2E}).Rec(T::EndLib)), "** Unsupported token $2E\n** Raw record 00032E\nEnd library\n"},
      {"a record with the wrong data type", In(TGdsBytes().Rec(T::EndLib, {}, 2)), "End library\n** Raw record 00040402\n"},
  };
  // The text and the bytes are checked apart: a listing can hold the expected lines and still fail
  // to read back, and the other way round.
  for (const TCase& C : Cases) {
    const TListed L = ListExact(C.Gds);
    EXPECT_TRUE(Has(L.Listing, C.Lines)) << C.Name << ":\n" << L.Listing;
    EXPECT_EQ(L.Console, C.Console) << C.Name;
    RoundTrip(C.Gds, C.Name);
  }
}

// Every record type in every context, with no payload, a short one and a long one.
TEST(RoundTrip, EveryRecordTypeInEveryContext) {
  // The flag tells whether the record opens an element, which then needs an ENDEL. ENDLIB opens
  // nothing here; it stands for the context outside a structure.
  const std::pair<TRecType, bool> Openers[] = {{T::EndLib, false}, {T::BgnStr, false}, {T::Boundary, true},
                                               {T::Path, true},    {T::SRef, true},    {T::ARef, true},
                                               {T::Text, true},    {T::Node, true},    {T::Box, true}};
  // The long payload has 24 bytes, which divide evenly into words, 32-bit integers, points and
  // reals; its first eight are the real 1. The short one fills a single word and is too small for
  // the wider kinds.
  const TBytes Payloads[] = {
      {}, {0, 7}, {0x41, 0x10, 0, 0, 0, 0, 0, 0, 1, 2, 3, 4, 5, 6, 7, 8, 'a', 'b', 0, 0, 0, 0, 0, 0}};
  for (const auto& [Opener, Element] : Openers)
    for (int Type = 0; Type < 64; ++Type)
      for (const TBytes& P : Payloads) {
        // One small layout for each of 9 contexts, 64 types and 3 payloads, 1728 in all.
        TGdsBytes G;
        G.Word(T::Header, {600}).Real(T::Units, {0.001, 1e-9});
        if (Opener != T::EndLib) G.Structure("S");
        if (Element) G.Rec(Opener);
        // The record under test may itself end the element, the structure or the library, so those
        // that follow can stand where they do not belong. The bytes must come back even then.
        G.Rec(static_cast<std::uint8_t>(Type), P);
        // Its data type as GDSII has it, too.
        G.Rec(static_cast<TRecType>(Type), P, static_cast<std::uint8_t>(Type == 16 || Type == 15 ? 3 : 2));
        if (Element) G.Rec(T::EndEl);
        if (Opener != T::EndLib) G.Rec(T::EndStr);
        G.Rec(T::EndLib);
        const TListed L = ListBytes(G.Bytes(), SIZE_MAX, TWay{1, TChunk::MaxRecords, true});
        const TBuilt B = BuildListing(L.Listing, 1);
        // Stops at the first mismatch and prints the context, the type, the payload's size and the
        // listing, enough to build the layout again.
        ASSERT_EQ(B.Gds, G.Bytes()) << static_cast<int>(Opener) << " " << Type << " " << P.size() << "\n"
                                    << L.Listing << B.Console;
      }
}

TEST(RoundTrip, TheFixtureAndGeneratedLayouts) {
  // The fixture goes through the full check, listing in every way and reading back.
  RoundTrip(FixtureLibrary().Bytes(), "the fixture");
  // Layouts of one cell and of several, listed on one thread and on four.
  for (const std::size_t KiB : {0, 300, 1500}) {
    // The shift turns KiB into bytes. The second argument differs from size to size and is 1 for
    // size 0.
    const TBytes G = GeneratedLayout(KiB << 10, KiB + 1).Bytes();
    // This listing from one thread is the measure for the others: four threads and the compressed
    // input must give the same result.
    const TListed L = ListBytes(G, SIZE_MAX, TWay{1, TChunk::MaxRecords, true});
    EXPECT_TRUE(ListBytes(G, SIZE_MAX, TWay{4, TChunk::MaxRecords, true}) == L);
    const TBuilt B = BuildListing(L.Listing);
    EXPECT_EQ(B.Console, "");
    EXPECT_TRUE(B.Gds == G) << KiB << " KiB";
    // A compressed layout lists as its bytes, and reads back to them.
    EXPECT_TRUE(ListBytes(Gzip(G), SIZE_MAX, TWay{3, TChunk::MaxRecords, true}) == L) << KiB << " KiB";
  }
}

// A listing edited by hand reads back as edited.
TEST(RoundTrip, EditedListings) {
  // SNAME has three NULs after VIA where one would do, so the listing has both a labelled and a
  // raw line for it. The edits below play the two against each other.
  TGdsBytes G;
  G.Library().Structure("TOP").Rec(T::Boundary).Word(T::Layer, {1}).Word(T::DataType, {0});
  G.Xy({{0, 0}, {1000, 0}, {1000, 1000}, {0, 0}}).Rec(T::EndEl);
  G.Rec(T::SRef).Rec(T::SName, {'V', 'I', 'A', 0, 0, 0}, 6).Xy({{5, 5}}).Rec(T::EndEl).Rec(T::EndStr).Rec(T::EndLib);
  const std::string Listing = ListExact(G.Bytes()).Listing;
  const std::string Count = S16 + "Xy coords : 4 vertices\n", Vertex = S16 + "(x,y) = (1.000,1.000)\n";
  const std::string Name = S16 + "Sname = 'VIA'\n", Raw = S16 + "** Raw record 000A1206564941000000\n";
  // Edit relies on these lines being present: find would give npos for a missing one, and replace
  // would then throw.
  ASSERT_TRUE(Has(Listing, Count + S16 + "(x,y) = (0.000,0.000)\n" + S16 + "(x,y) = (1.000,0.000)\n" + Vertex));
  ASSERT_TRUE(Has(Listing, Name + Raw));
  // Each edit starts from the untouched listing and changes the first place where From occurs, so
  // the edits do not build on one another.
  auto Edit = [&](const std::string& From, const std::string& To) {
    std::string S = Listing;
    S.replace(S.find(From), From.size(), To);
    return BuildListing(S);
  };
  // The expected layout for an edit, with the polygon's points and the SNAME payload left open.
  // The other records must stay the same as those of G above.
  auto Built = [&](std::initializer_list<std::pair<std::int32_t, std::int32_t>> Points, const TBytes& SName) {
    TGdsBytes E;
    E.Library().Structure("TOP").Rec(T::Boundary).Word(T::Layer, {1}).Word(T::DataType, {0});
    E.Xy(Points).Rec(T::EndEl).Rec(T::SRef).Rec(T::SName, SName, 6).Xy({{5, 5}}).Rec(T::EndEl);
    return E.Rec(T::EndStr).Rec(T::EndLib).Bytes();
  };
  // The payload as G has it, six bytes, for the edits that leave the name alone.
  const TBytes Via = {'V', 'I', 'A', 0, 0, 0};
  // A vertex moved.
  EXPECT_EQ(Edit(Vertex, S16 + "(x,y) = (1.500,-0.25)\n").Gds, Built({{0, 0}, {1000, 0}, {1500, -250}, {0, 0}}, Via));
  // One added, with the count.
  EXPECT_EQ(Edit(Count, S16 + "Xy coords : 5 vertices\n" + S16 + "(x,y) = (0,2)\n").Gds,
            Built({{0, 2000}, {0, 0}, {1000, 0}, {1000, 1000}, {0, 0}}, Via));
  // One removed, without the count: the count line is named.
  const TBuilt Bad = Edit(Vertex, "");
  EXPECT_EQ(Bad.Status, 2);
  EXPECT_EQ(Bad.Console, " ** NAME:11: expected 4 vertex lines after it, found 3 vertex lines\n");
  // A raw line speaks for its record; deleted, the labelled line does.
  EXPECT_EQ(Edit(Name, S16 + "Sname = 'VIB'\n").Gds, G.Bytes());
  // With the raw line gone the name is padded afresh: three letters and one NUL make four bytes,
  // where the layout had six.
  EXPECT_EQ(Edit(Raw, "").Gds, Built({{0, 0}, {1000, 0}, {1000, 1000}, {0, 0}}, {'V', 'I', 'A', 0}));
  // Both lines are replaced, since a raw line left behind would override the new name. Five
  // letters and one NUL give six bytes.
  EXPECT_EQ(Edit(Name + Raw, S16 + "Sname = 'VIA_2'\n").Gds,
            Built({{0, 0}, {1000, 0}, {1000, 1000}, {0, 0}}, {'V', 'I', 'A', '_', '2', 0}));
}

}  // namespace
