/*
 * Checks the default listing form against expected text, together with the console text and stop
 * code of the pass. The tests build streams mostly record by record, list them through ListBytes
 * or the lister itself, and compare whole listings, so a wrong space or line order shows. Stop is
 * -1 when a pass ends normally, 2 when the input ends too early and 3 when the listing cannot be
 * written. Expected lines depend on what the stream has built up: the open structure or element
 * sets the indentation and the accepted records, and the last UNITS record with a nonzero user
 * unit sets the coordinate scale.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "lister/Fixture.h"
#include "run/GdsLister.h"
#include "support/ConsoleTexts.h"
#include "support/ListHarness.h"
#include "support/Program.h"

namespace {

using T = TRecType;
using TBytes = TGdsBytes::TBytes;

// The default form ends its lines with CR LF, where the exact form has a bare LF, so expected
// lines are joined here in one place.
std::string Lines(const std::vector<std::string>& L) { return ListingOf(L); }

// The stop code is -1 although the stream ends in zeros: they follow an ENDLIB and lie outside any
// structure, where a zero length word is an ordinary end.
TEST(Lister, FixtureLibrary) {
  const TListed R = ListBytes(FixtureLibrary().Bytes());
  EXPECT_EQ(R.Listing, ReadFile(TEST_DATA_DIR "/library.lst"));
  EXPECT_EQ(R.Console, "");
  EXPECT_EQ(R.Stop, -1);
}

// A structure "S" holding Body, after a library header with UNITS 0.001 / 1E-9.
TBytes InStructure(const TGdsBytes& Body) {
  // No STRNAME is written here, so a body that wants a name line brings its own. ENDLIB is left
  // out too: a caller that expects an empty console has to append it, or the pass reports a
  // library without an end.
  TGdsBytes G;
  G.Real(T::Units, {0.001, 1e-9}).Word(T::BgnStr, {2003, 4, 17, 8, 30, 5, 2003, 4, 17, 8, 31, 0});
  G.Raw(Body.Bytes()).Rec(T::EndStr);
  return G.Bytes();
}
// This line and the next are what the UNITS and BGNSTR records of InStructure list as; a value
// changed there has to change here.
const std::string UnitsLine = "Units (user) = 0.001000000  (meters) = 0.000000001";
const std::string StrLine = "Begin structure...Created:2003/04/17 08:30:05  Last mod:2003/04/17 08:31:00";

// A row states only what its own records add. The test puts the lines for UNITS, BGNSTR, ENDSTR
// and ENDLIB around Inner.
struct TCase {
  const char* Name;
  TGdsBytes Body;                  // inside structure S
  std::vector<std::string> Inner;  // its lines, between the opening line and "End of structure"
};

// An unsupported record gets its line at the current indentation and changes nothing else. A
// BOUNDARY inside a path therefore opens no second element: the next ENDEL closes the path, and a
// LAYER after it is already out of place in the structure. In the same way ENDSTR inside a node
// leaves both the node and the structure open.
TEST(Lister, StructureAndElementEdges) {
  const std::string S8 = "        ", S16 = S8 + S8;
  // Payload bytes that are missing count as zeros on the right: a WIDTH of the single byte 01
  // reads as $01000000 = 16777216, and a COLROW of one word 3 as "3 0". A MAG of 41 20 is 16 x
  // 32/256 = 2. In full payloads, the width FF FF FF 38 is signed and gives -200, while a data
  // type of $8000 is unsigned and gives 32768. A magnification of -0.0004 rounds to three decimals
  // but keeps its sign, and an angle of 1E40 switches to the exponent form.
  const TCase Cases[] = {
      {"name with trailing NUL", TGdsBytes().Str(T::StrName, "TOP"), {S8 + "Structure name : TOP"}},
      {"words are unsigned",
       TGdsBytes().Word(T::PropAttr, {0xFFFF}).Rec(T::Box).Word(T::Layer, {0xFFFF}).Rec(T::EndEl),
       {S8 + "Property attribute 65535", S8 + "Box", S16 + "Layer number : 65535", S16 + "End of element"}},
      {"ENDEL in a structure", TGdsBytes().Rec(T::EndEl).Str(T::StrName, "A"),
       {S8 + "** Unsupported token $11", S8 + "Structure name : A"}},
      {"ENDLIB and BGNSTR in a structure",
       TGdsBytes().Rec(T::EndLib).Word(T::BgnStr, {1, 2, 3, 4, 5, 6, 1, 2, 3, 4, 5, 6}).Str(T::StrName, "A"),
       {S8 + "** Unsupported token $04", S8 + "** Unsupported token $05", S8 + "Structure name : A"}},
      {"field records directly in a structure", TGdsBytes().Word(T::Layer, {1}).Xy({{1, 2}}),
       {S8 + "** Unsupported token $0D", S8 + "** Unsupported token $10"}},
      {"element opening inside an element",
       TGdsBytes().Rec(T::Path).Rec(T::Boundary).Word(T::Layer, {3}).Rec(T::EndEl).Word(T::Layer, {4}),
       {S8 + "Path", S16 + "** Unsupported token $08", S16 + "Layer number : 3", S16 + "End of element",
        S8 + "** Unsupported token $0D"}},
      {"ENDSTR inside an element", TGdsBytes().Rec(T::Node).Rec(T::EndStr).Word(T::NodeType, {2}).Rec(T::EndEl),
       {S8 + "Node", S16 + "** Unsupported token $07", S16 + "NodeType 2", S16 + "End of element"}},
      {"fields that an element does not accept",
       TGdsBytes()
           .Rec(T::Boundary).Long(T::Width, {1}).Str(T::SName, "X").Word(T::TextType, {1}).Rec(T::EndEl)
           .Rec(T::Path).Word(T::ColRow, {1, 1}).Word(T::STrans, {0}).Str(T::String, "s").Rec(T::EndEl)
           .Rec(T::SRef).Word(T::Layer, {1}).Word(T::ColRow, {1, 1}).Word(T::PathType, {0}).Rec(T::EndEl)
           .Rec(T::ARef).Word(T::DataType, {1}).Long(T::Width, {1}).Word(T::NodeType, {1}).Rec(T::EndEl)
           .Rec(T::Text).Word(T::DataType, {1}).Str(T::SName, "X").Word(T::ColRow, {1, 1}).Rec(T::EndEl)
           .Rec(T::Node).Word(T::DataType, {1}).Real(T::Mag, {1}).Word(T::Presentation, {1}).Rec(T::EndEl)
           .Rec(T::Box).Word(T::DataType, {1}).Word(T::NodeType, {1}).Real(T::Angle, {1}).Rec(T::EndEl)
           .Rec(T::Box).Word(T::PropAttr, {1}).Str(T::PropValue, "v").Long(T::Plex, {1}).Rec(T::EndEl),
       {S8 + "Boundary element (polygon)", S16 + "** Unsupported token $0F", S16 + "** Unsupported token $12",
        S16 + "** Unsupported token $16", S16 + "End of element",
        S8 + "Path", S16 + "** Unsupported token $13", S16 + "** Unsupported token $1A",
        S16 + "** Unsupported token $19", S16 + "End of element",
        S8 + "Structure reference (call)", S16 + "** Unsupported token $0D", S16 + "** Unsupported token $13",
        S16 + "** Unsupported token $21", S16 + "End of element",
        S8 + "Array reference", S16 + "** Unsupported token $0E", S16 + "** Unsupported token $0F",
        S16 + "** Unsupported token $2A", S16 + "End of element",
        S8 + "Text element", S16 + "** Unsupported token $0E", S16 + "** Unsupported token $12",
        S16 + "** Unsupported token $13", S16 + "End of element",
        S8 + "Node", S16 + "** Unsupported token $0E", S16 + "** Unsupported token $1B",
        S16 + "** Unsupported token $17", S16 + "End of element",
        S8 + "Box", S16 + "** Unsupported token $0E", S16 + "** Unsupported token $2A",
        S16 + "** Unsupported token $1C", S16 + "End of element",
        S8 + "Box", S16 + "** Unsupported token $2B", S16 + "** Unsupported token $2C",
        S16 + "** Unsupported token $2F", S16 + "End of element"}},
      {"field values",
       TGdsBytes().Rec(T::Path).Word(T::DataType, {0x8000}).Rec(T::Width, {0xFF, 0xFF, 0xFF, 0x38})
           .Word(T::Layer, {1}).Word(T::Layer, {2}).Rec(T::EndEl)
           .Rec(T::Text).Word(T::STrans, {0}).Real(T::Mag, {0.5}).Real(T::Angle, {-45}).Str(T::String, "")
           .Str(T::String, "a 'b'").Real(T::Mag, {-0.0004}).Real(T::Angle, {1e40}).Rec(T::EndEl),
       {S8 + "Path", S16 + "Datatype 32768", S16 + "Width -200", S16 + "Layer number : 1", S16 + "Layer number : 2",
        S16 + "End of element", S8 + "Text element", S16 + "Transformation $0000", S16 + "Magnify 0.500",
        S16 + "Angle -45.000", S16 + "String element ''", S16 + "String element 'a 'b''", S16 + "Magnify -0.000",
        S16 + "Angle  1.00000000000000003E+0040", S16 + "End of element"}},
      {"short payloads read as zero",
       TGdsBytes().Rec(T::PropAttr).Rec(T::ARef).Rec(T::ColRow, {0, 3}).Rec(T::Mag, {0x41, 0x20}).Rec(T::EndEl)
           .Rec(T::Text).Rec(T::Width, {0x01}).Raw({0x00, 0x03, 0x0D}).Rec(T::EndEl),
       {S8 + "Property attribute 0", S8 + "Array reference", S16 + "Col+Row 3 0", S16 + "Magnify 2.000",
        S16 + "End of element", S8 + "Text element", S16 + "Width 16777216", S16 + "Layer number : 0",
        S16 + "End of element"}},
  };
  for (const TCase& C : Cases) {
    std::vector<std::string> Want = {UnitsLine, StrLine};
    Want.insert(Want.end(), C.Inner.begin(), C.Inner.end());
    Want.push_back(S8 + "End of structure");
    Want.push_back("End library");
    // The ENDLIB goes outside the structure. Without it the listing would lack its last line and
    // the console would not stay empty.
    const TListed R = ListBytes(TGdsBytes().Raw(InStructure(C.Body)).Rec(T::EndLib).Bytes());
    EXPECT_EQ(R.Listing, Lines(Want)) << C.Name;
    EXPECT_EQ(R.Console, "") << C.Name;
    EXPECT_EQ(R.Stop, -1) << C.Name;
  }
}

// All these records stand outside a structure, so their lines have no indentation, and STRNAME is
// unsupported here although it is valid inside one.
TEST(Lister, LibraryRecords) {
  std::vector<std::uint16_t> Odd(12, 65535);
  TGdsBytes G;
  G.Word(T::Header, {0xFFFF}).Rec(T::Fonts).Rec(T::Fonts, TBytes(44, 'x')).Word(T::Generations, {0});
  // A date is cut at 25 characters. Six words of 65535 would need 35, so the text stops after the
  // first digit of the minutes: "65535/65535/65535 65535:6". The second date shows a two-digit
  // year: 99 lists as 1999.
  G.Rec(T::BgnLib, TGdsBytes::WordBytes({65535, 65535, 65535, 65535, 65535, 65535, 99, 1, 2, 3, 4, 5}));
  G.Str(T::LibName, std::string(250, 'n')).Str(T::AttrTable, "").Str(T::StrName, "X");
  // HEADER has no payload and reads as 0. The two bytes of UNITS are the start of the first real,
  // 16 x 16/256 = 1, and the second real is missing and reads as 0.
  G.Rec(T::Header).Rec(T::Units, {0x41, 0x10});  // short payloads
  const TListed R = ListBytes(G.Bytes());
  EXPECT_EQ(R.Listing, Lines({"GDS version : 65535", "Fonts", "Fonts", "Generations 0",
                              "Begin library...Last mod:65535/65535/65535 65535:6  Last access:1999/01/02 03:04:05",
                              "Library name = " + std::string(240, 'n'), "Attribute table ",
                              "** Unsupported token $06", "GDS version : 0",
                              "Units (user) = 1.000000000  (meters) = 0.000000000"}));
}

// The limit covers the label and the text but not the indentation. "Structure name : " has 17
// characters and leaves 238 for the name; "Sname = " has 8 and leaves 247. For a string element
// the label with its opening quote takes 16, so 239 characters fill the line exactly and the
// closing quote is what gets lost.
TEST(Lister, LongTextsAreCutAt255) {
  TGdsBytes Body;
  Body.Str(T::StrName, std::string(240, 's')).Str(T::PropValue, std::string(300, 'v'));
  Body.Rec(T::Text).Str(T::String, std::string(239, 't')).Str(T::String, std::string(300, 'u')).Rec(T::EndEl);
  Body.Rec(T::SRef).Str(T::SName, std::string(250, 'n')).Rec(T::EndEl);
  const std::string S8(8, ' '), S16(16, ' ');
  const TListed R = ListBytes(InStructure(Body));
  EXPECT_EQ(R.Listing, Lines({UnitsLine, StrLine, S8 + "Structure name : " + std::string(238, 's'),
                              S8 + "Property value " + std::string(240, 'v'), S8 + "Text element",
                              S16 + "String element '" + std::string(239, 't'),
                              S16 + "String element '" + std::string(239, 'u'), S16 + "End of element",
                              S8 + "Structure reference (call)", S16 + "Sname = " + std::string(247, 'n'),
                              S16 + "End of element", S8 + "End of structure"}));
}

// Texts are listed byte for byte: high bytes, CR, LF and NUL inside a text
// stay; only trailing NULs go.
TEST(Lister, StringsInEveryRecordThatHasOne) {
  // The lengths are given explicitly because a plain literal would end at its first NUL. Ten bytes
  // go in and eight are shown: the NUL between b and c stays, the two at the end go.
  const std::string Raw("a\x80\xFF\r\nb\0c\0\0", 10);
  const std::string Shown("a\x80\xFF\r\nb\0c", 8);
  const std::string S8(8, ' '), S16(16, ' ');
  TGdsBytes G;
  G.Str(T::LibName, Raw).Str(T::AttrTable, Raw).Str(T::AttrTable, std::string(300, 'a'));
  G.Word(T::BgnStr, {1, 2, 3, 4, 5, 6, 1, 2, 3, 4, 5, 6}).Str(T::StrName, Raw).Str(T::PropValue, Raw);
  G.Rec(T::SRef).Str(T::SName, Raw).Rec(T::EndEl).Rec(T::Text).Str(T::String, Raw).Rec(T::EndEl).Rec(T::EndStr);
  const TListed R = ListBytes(G.Bytes());
  EXPECT_EQ(R.Listing, Lines({"Library name = " + Shown, "Attribute table " + Shown,
                              "Attribute table " + std::string(239, 'a'),
                              "Begin structure...Created:2001/02/03 04:05:06  Last mod:2001/02/03 04:05:06",
                              S8 + "Structure name : " + Shown, S8 + "Property value " + Shown,
                              S8 + "Structure reference (call)", S16 + "Sname = " + Shown, S16 + "End of element",
                              S8 + "Text element", S16 + "String element '" + Shown + "'", S16 + "End of element",
                              S8 + "End of structure"}));
}

// Sixteen-bit fields at their largest, dates out of range, and data type
// bytes other than the record type's own (never looked at).
TEST(Lister, FieldExtremesAndDataTypes) {
  const std::string S8(8, ' '), S16(16, ' ');
  // Twelve words fill both dates of BGNSTR, and each is cut at 25 characters on its own, so the
  // second date still begins in full.
  const TBytes Max = TGdsBytes::WordBytes({65535, 65535, 65535, 65535, 65535, 65535, 65535, 65535, 65535, 65535,
                                           65535, 65535});
  TGdsBytes G;
  G.Word(T::Generations, {65535}).Rec(T::Header, TGdsBytes::WordBytes({600}), 6);
  G.Real(T::Units, {0.001, 1e-9}).Rec(T::BgnStr, Max);
  G.Rec(T::ARef).Word(T::ColRow, {65535, 65535}).Word(T::STrans, {0xFFFF}).Word(T::ElFlags, {0xFFFF}).Rec(T::EndEl);
  G.Rec(T::Text).Word(T::TextType, {65535}).Word(T::Presentation, {0xFFFF}).Rec(T::EndEl);
  G.Rec(T::Path).Word(T::PathType, {65535}).Rec(T::EndEl).Rec(T::Node).Word(T::NodeType, {65535}).Rec(T::EndEl);
  // The last argument replaces the data type byte: BOUNDARY, which has no payload, is marked 6,
  // and the 32-bit coordinates are marked 2. The listing must come out as with the usual bytes,
  // since the record type alone decides how a payload is read.
  G.Rec(T::Boundary, {}, 6).Rec(T::Layer, TGdsBytes::WordBytes({7}), 6);
  G.Rec(T::Xy, TGdsBytes::LongBytes({1000, 2000}), 2).Rec(T::EndEl, {}, 3);
  G.Rec(T::StrName, {'N', 0}, 2).Rec(T::EndStr, {}, 5).Rec(T::EndLib, {}, 1);
  const TListed R = ListBytes(G.Bytes());
  EXPECT_EQ(R.Listing,
            Lines({"Generations 65535", "GDS version : 600", UnitsLine,
                   "Begin structure...Created:65535/65535/65535 65535:6  Last mod:65535/65535/65535 65535:6",
                   S8 + "Array reference", S16 + "Col+Row 65535 65535", S16 + "Transformation $FFFF",
                   S16 + "Eflags $FFFF", S16 + "End of element", S8 + "Text element", S16 + "TextType 65535",
                   S16 + "Presentation $FFFF", S16 + "End of element", S8 + "Path", S16 + "Pathtype 65535",
                   S16 + "End of element", S8 + "Node", S16 + "NodeType 65535", S16 + "End of element",
                   S8 + "Boundary element (polygon)", S16 + "Layer number : 7", S16 + "Xy coords : (0.00100,0.00200)",
                   S16 + "End of element", S8 + "Structure name : N", S8 + "End of structure", "End library"}));
  EXPECT_EQ(R.Stop, -1);
}

TEST(Lister, Coordinates) {
  const std::string S8(8, ' '), S16(16, ' ');
  TBytes Max;
  for (int K = 0; K < 8191; ++K) {
    const TBytes P = TGdsBytes::LongBytes({1000 * K, -1000 * K});
    Max.insert(Max.end(), P.begin(), P.end());
  }
  // The pairs take 8191 x 8 = 65528 bytes. This extra byte cannot form a vertex and must not
  // change the count.
  Max.push_back(0xEE);  // 65531 bytes: one left over

  TGdsBytes Body;
  // One vertex goes on the heading line with five decimals; any other number gives a count and
  // then one line per vertex with three. With the scale of 1E-6, -2500 is -0.0025: it shows as
  // -0.00250 alone and as -0.003 among several. A stored -1 rounds to zero but keeps its minus
  // sign.
  Body.Rec(T::Boundary).Xy({{1000, -2500}}).Xy({{1000, -2500}, {-1, 0}}).Xy({{-1, 1}}).Rec(T::EndEl);
  // An empty payload, seven bytes and a record of length 3 all hold less than one 8-byte vertex,
  // so each lists as 0 vertices instead of being an error.
  Body.Rec(T::Box).Rec(T::Xy).Rec(T::Xy, TBytes(7, 1)).Raw({0x00, 0x03, 0x10});
  // Five integers make two vertices; the odd fifth one is dropped.
  Body.Rec(T::Xy, TGdsBytes::LongBytes({1, 2, 3000, 4000, 5})).Rec(T::EndEl);
  // With its four header bytes this record is 65533 bytes long. One more vertex would take it past
  // the 65535 that the 16-bit length word can hold.
  Body.Rec(T::Node).Rec(T::Xy, Max).Rec(T::EndEl);
  std::vector<std::string> Want = {
      UnitsLine, StrLine, S8 + "Boundary element (polygon)", S16 + "Xy coords : (0.00100,-0.00250)",
      S16 + "Xy coords : 2 vertices", S16 + "(x,y) = (0.001,-0.003)", S16 + "(x,y) = (-0.000,0.000)",
      S16 + "Xy coords : (-0.00000,0.00000)", S16 + "End of element", S8 + "Box", S16 + "Xy coords : 0 vertices",
      S16 + "Xy coords : 0 vertices", S16 + "Xy coords : 0 vertices", S16 + "Xy coords : 2 vertices",
      S16 + "(x,y) = (0.000,0.000)", S16 + "(x,y) = (0.003,0.004)", S16 + "End of element", S8 + "Node",
      S16 + "Xy coords : 8191 vertices"};
  for (int K = 0; K < 8191; ++K) {
    // 1000 K x 1E-6 is K thousandths.
    char V[16];
    // Integer division keeps the expected text free of floating-point rounding: K = 1234 gives
    // "1.234".
    std::snprintf(V, sizeof V, "%d.%03d", K / 1000, K % 1000);
    // At K = 0 the stored y is the integer 0, which has no sign, so the minus starts at K = 1.
    Want.push_back(S16 + "(x,y) = (" + V + "," + (K >= 1 ? "-" : "") + V + ")");
  }
  Want.push_back(S16 + "End of element");
  Want.push_back(S8 + "End of structure");
  const TListed R = ListBytes(InStructure(Body));
  EXPECT_EQ(R.Listing, Lines(Want));
}

// The scale is meters divided by the user unit and starts at 1. A user unit of 0 cannot be divided
// by, so such a record lists its own line and leaves the scale as it was.
TEST(Lister, UnitScaleFollowsUnitsRecords) {
  TGdsBytes G;
  // Each call appends the same small structure to G, so the blocks in the listing differ only by
  // the scale in force at that point. BGNSTR has no payload here, which gives dates of zeros with
  // the year 2000.
  auto Sref = [&] { G.Rec(T::BgnStr).Rec(T::SRef).Xy({{1000, 0}, {-2147483648, 7}}).Rec(T::EndEl).Rec(T::EndStr); };
  Sref();                                        // before any UNITS: unscaled
  G.Real(T::Units, {0.0, 1e-9});                 // user 0: scale unchanged
  Sref();
  // 1E-9 / 0.001 = 1E-6: the lowest 32-bit value becomes -2147.483648 and lists as -2147.484,
  // while 7 disappears in the rounding.
  G.Real(T::Units, {0.001, 1e-9});
  Sref();
  G.Real(T::Units, {1.0, 1e-3});                 // the second quotient replaces the first
  Sref();
  G.Raw({0x00, 0x03, 0x03});                     // UNITS of 3 bytes: no payload, user 0, scale unchanged
  Sref();
  const TListed R = ListBytes(G.Bytes());
  const std::string S8(8, ' '), S16(16, ' ');
  const std::string Open = "Begin structure...Created:2000/00/00 00:00:00  Last mod:2000/00/00 00:00:00";
  auto Block = [&](std::string A, std::string B) {
    return std::vector<std::string>{Open, S8 + "Structure reference (call)", S16 + "Xy coords : 2 vertices",
                                    S16 + "(x,y) = (" + A + ")", S16 + "(x,y) = (" + B + ")", S16 + "End of element",
                                    S8 + "End of structure"};
  };
  std::vector<std::string> Want;
  auto Add = [&](std::vector<std::string> V) { Want.insert(Want.end(), V.begin(), V.end()); };
  // From here the expected blocks and UNITS lines must follow the order of the Sref calls and
  // UNITS records above.
  Add(Block("1000.000,0.000", "-2147483648.000,7.000"));
  Want.push_back("Units (user) = 0.000000000  (meters) = 0.000000001");
  Add(Block("1000.000,0.000", "-2147483648.000,7.000"));
  Want.push_back(UnitsLine);
  Add(Block("0.001,0.000", "-2147.484,0.000"));
  Want.push_back("Units (user) = 1.000000000  (meters) = 0.001000000");
  Add(Block("1.000,0.000", "-2147483.648,0.007"));
  Want.push_back("Units (user) = 0.000000000  (meters) = 0.000000000");
  // The scale of 1E-3 still applies, although the UNITS line just before it shows zeros.
  Add(Block("1.000,0.000", "-2147483.648,0.007"));
  EXPECT_EQ(R.Listing, Lines(Want));
}

TEST(Lister, StreamEndsInsideStructureOrElement) {
  const std::string S8(8, ' '), S16(16, ' ');
  // G is the whole stream and not a body for InStructure, because that would add the ENDSTR whose
  // absence is being tested.
  struct TEnd {
    const char* Name;
    TGdsBytes G;
    std::vector<std::string> Lines;
  };
  // A record that is not whole gets no line, not even a partial one: the coordinates that claim 12
  // bytes but bring only two bytes of payload are left out. A length word of 2 is too small even
  // for the length and type, so reading stops there and the ENDEL behind it is not seen. Length 3,
  // by contrast, is accepted elsewhere as a record without payload.
  const TEnd Cases[] = {
      {"right after BGNSTR", TGdsBytes().Rec(T::BgnStr), {"Begin structure...Created:2000/00/00 00:00:00  Last mod:2000/00/00 00:00:00"}},
      {"inside an element", TGdsBytes().Rec(T::BgnStr).Rec(T::Path).Word(T::Layer, {1}),
       {"Begin structure...Created:2000/00/00 00:00:00  Last mod:2000/00/00 00:00:00", S8 + "Path",
        S16 + "Layer number : 1"}},
      {"zero length word in a structure", TGdsBytes().Rec(T::BgnStr).Str(T::StrName, "A").Zeros(8),
       {"Begin structure...Created:2000/00/00 00:00:00  Last mod:2000/00/00 00:00:00", S8 + "Structure name : A"}},
      {"record cut short in an element", TGdsBytes().Rec(T::BgnStr).Rec(T::Box).Record(12, 0x10, 3, {0, 0}),
       {"Begin structure...Created:2000/00/00 00:00:00  Last mod:2000/00/00 00:00:00", S8 + "Box"}},
      {"length word 2 in an element", TGdsBytes().Rec(T::BgnStr).Rec(T::Box).Raw({0, 2}).Rec(T::EndEl),
       {"Begin structure...Created:2000/00/00 00:00:00  Last mod:2000/00/00 00:00:00", S8 + "Box"}},
  };
  for (const TEnd& C : Cases) {
    const TListed R = ListBytes(C.G.Bytes());
    EXPECT_EQ(R.Listing, Lines(C.Lines)) << C.Name;
    // With a structure still open, even a zero length word is an error, unlike the same word after
    // the end of the library.
    EXPECT_EQ(R.Console, Nil) << C.Name;
    EXPECT_EQ(R.Stop, 2) << C.Name;
  }
}

TEST(Lister, WriteFailureStopsAtTheFailingLine) {
  const TBytes G = FixtureLibrary().Bytes();
  const std::string Full = ListBytes(G).Listing;
  // Fail once the fourth line would be written: three lines stay, nothing more.
  std::size_t Limit = 0;
  // Each round moves Limit just past the next CR LF, so after three rounds it is the length of the
  // first three lines.
  for (int N = 0; N < 3; ++N) Limit = Full.find("\r\n", Limit) + 2;
  const TListed R = ListBytes(G, Limit + 5);
  // Five bytes of the fourth line would still have fitted. They must not appear: a line is kept
  // whole or not at all.
  EXPECT_EQ(R.Listing, Full.substr(0, Limit));
  EXPECT_EQ(R.Console, " ** Error writing to GDS text file \n    Code : 101 ([101] Disk write error (full))\n");
  EXPECT_EQ(R.Stop, 3);
}

// A failed read is not the end of the file: outside a structure or inside
// one, the pass stops with the input error report, every whole line kept.
TEST(Lister, AFailedReadIsAnInputError) {
  // The points of failure are chosen by position. Six bytes are exactly the HEADER record, so that
  // read fails between two records. The last point is 20 bytes before the zeros, six bytes into
  // the LIBSECUR record and ahead of the final ENDLIB, so the pass cannot have finished before the
  // failure.
  const TBytes G = FixtureLibrary().Bytes();
  const std::string Full = ListBytes(G).Listing;
  // The fixture ends in 100 zero bytes, where the pass ends by itself.
  for (const std::size_t Good : {std::size_t{0}, std::size_t{6}, G.size() / 3, G.size() / 2, G.size() - 120}) {
    // The report and the kept text have to obey the same rules with one thread and with four. The
    // small ChunkRecords value keeps the work divided even for a fixture this short.
    for (const int Threads : {1, 4}) {
      TFailingSource In(G, Good);
      TMemorySink Listing;
      TGdsLister Lister({.Threads = Threads, .ChunkRecords = 3});
      const TPassResult Pass = Lister.Run(In, &Listing);
      EXPECT_EQ(Pass.Status, ExitStatus::InputError) << Good;
      EXPECT_EQ(Pass.Console, " ** Input file error : 30 ([30] Read fault)\n") << Good;
      // Only a prefix is required, because how many lines were out before the failure is not
      // fixed. An empty listing would pass this check as well, which is why the later points of
      // failure also demand some text.
      EXPECT_EQ(Listing.Text, Full.substr(0, Listing.Text.size())) << Good;
      if (Good > G.size() / 3) {
        EXPECT_GT(Listing.Text.size(), 0u) << Good;
      }
    }
  }
}

// A stream that stops outside any structure before its library ends: a copy
// cut between two structures, or a file that is not a layout at all.
TEST(Lister, AnEndBeforeTheEndOfTheLibraryIsReported) {
  // The zeros form a length word of 0 after a closed structure. That is a quiet end after ENDLIB,
  // but here no ENDLIB has been read.
  TGdsBytes Cut;
  Cut.Word(T::Header, {600}).Structure("A").Rec(T::EndStr).Zeros(4);
  // Read as GDSII, the first two characters, "# ", are the length word $2320 = 8992, far more than
  // the text holds, so no record is ever complete.
  const std::string Text = "# A README, not a layout\n";
  const std::vector<std::pair<const char*, TBytes>> Cases = {
      {"cut between structures", Cut.Bytes()},
      {"text", TBytes(Text.begin(), Text.end())},
      {"xz data", {0xFD, '7', 'z', 'X', 'Z', 0x00, 0x00, 0x04, 0xE6, 0xD6, 0xB4, 0x46}},
      {"one byte", {0x42}},
  };
  for (const auto& [Name, Bytes] : Cases) {
    const TListed R = ListBytes(Bytes);
    EXPECT_EQ(R.Console, NoEnd) << Name;
    EXPECT_EQ(R.Stop, 2) << Name;
  }
  // The report does not take back what was listed: the HEADER line is still there, checked up to
  // the first digit of 600.
  EXPECT_EQ(ListBytes(Cut.Bytes()).Listing.substr(0, 15), "GDS version : 6");
  // An empty file lists nothing and says nothing; an ENDLIB ends the library
  // wherever the records after it stop.
  EXPECT_EQ(ListBytes({}), TListed{});
  // The last record claims 30 bytes but brings a single byte of payload. After ENDLIB it is
  // neither listed nor reported, whereas the whole $3B record before it still gets its line.
  const TListed After = ListBytes(TGdsBytes().Rec(T::EndLib).Rec(0x3B).Record(30, 0x3B, 0, {1}).Bytes());
  EXPECT_EQ(After.Listing, Lines({"End library", "** Unsupported token $3B"}));
  EXPECT_EQ(After.Stop, -1);
}

}  // namespace
