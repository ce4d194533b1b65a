// Reading exact listings back: hand-written listings and the bytes they
// stand for, the lines that cannot be read, and the refusals. The expected
// bytes are written with the test writer from the records' layouts.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "gdsii/GdsTestWriter.h"
#include "support/BuildHarness.h"

namespace {

using T = TRecType;

std::string Lines(const std::vector<std::string>& L, const char* End = "\n") {
  std::string S = "GDSII exact listing, form 1";
  S += End;
  for (const std::string& X : L) S += X + End;
  return S;
}

const std::string S8(8, ' '), S16(16, ' ');

TEST(ReadBack, ALibraryByItsLines) {
  // The lines mix spellings that must read alike: dates with and without leading zeros, lengths
  // with fewer decimals than the unit has, and an empty line between two vertices, which neither
  // ends the vertex list nor counts towards its 2.
  const std::vector<std::string> L = {
      "GDS version : 600",
      "Begin library...Last mod:2003/04/17 08:30:05  Last access:2003/4/17 8:31:0",
      "Library name = 'LIB1'",
      "Fonts : 'a', '', 'it\\'s', 'd'",
      "Units (user) = 0.001  (meters) = 1e-09",
      "Begin structure...Created:3/04/17 08:30:05  Last mod:65535/65535/0 0:0:0",
      S8 + "Structure name : 'A'",
      S8 + "Structure class $01aF",
      S8 + "Boundary element (polygon)",
      S16 + "Layer number : 7",
      S16 + "Xy coords : 2 vertices",
      S16 + "(x,y) = (1.000,-2.5)",
      "",
      S16 + "(x,y) = (0,-0.001)",
      S16 + "Property value 'a\\x00\\n'",
      S16 + "End of element",
      S8 + "Text element",
      S16 + "Width -0.150",
      S16 + "Magnify 0.5",
      S16 + "Angle -90",
      S16 + "Xy coords : (2147483.647,-2147483.648)",
      S16 + "String element 'VDD'",
      S16 + "Plex -7",
      S16 + "End of element",
      S8 + "Array reference",
      S16 + "Col+Row 3 65535",
      S16 + "Xy coords : 0 vertices",
      S16 + "End of element",
      S8 + "End of structure",
      "Tape code : 1 2 3",
      "Library security : ",
      "End library",
      "** Raw bytes 0102ff",
      "3 zero bytes",
  };
  // Four names of 44 bytes each, padded with zeros, so they start at 0, 44, 88 and 132. The second
  // name is empty and its 44 bytes stay zero.
  TGdsBytes::TBytes Fonts(176, 0);
  Fonts[0] = 'a';
  for (int I = 0; I < 4; ++I) Fonts[88 + static_cast<std::size_t>(I)] = static_cast<std::uint8_t>("it's"[I]);
  Fonts[132] = 'd';
  TGdsBytes G;
  G.Word(T::Header, {600}).Word(T::BgnLib, {2003, 4, 17, 8, 30, 5, 2003, 4, 17, 8, 31, 0}).Str(T::LibName, "LIB1");
  // The user unit of 0.001 set here scales every length after it: a length is divided by it to
  // give the stored integer.
  G.Rec(T::Fonts, Fonts, 6).Real(T::Units, {0.001, 1e-9});
  // The year 3 is stored as it is written, with no century added, and 65535 is the largest value a
  // date's 16-bit word can hold.
  G.Word(T::BgnStr, {3, 4, 17, 8, 30, 5, 65535, 65535, 0, 0, 0, 0}).Str(T::StrName, "A");
  G.Rec(T::StrClass, TGdsBytes::WordBytes({0x01AF}), 1);
  // With the unit 0.001, 1.000 becomes 1000, -2.5 becomes -2500 and -0.001 becomes -1. The
  // property value is three bytes long, 'a', 0 and a newline, so a zero is added to make the
  // record's length even.
  G.Rec(T::Boundary).Word(T::Layer, {7}).Xy({{1000, -2500}, {0, -1}}).Rec(T::PropValue, {'a', 0, '\n', 0}, 6);
  G.Rec(T::EndEl);
  G.Rec(T::Text).Long(T::Width, {-150}).Real(T::Mag, {0.5}).Real(T::Angle, {-90});
  // The two ends of the 32-bit range. The lower one is written as a subtraction because 2147483648
  // does not fit an int, so its negation would not be an int either.
  G.Xy({{2147483647, -2147483647 - 1}}).Str(T::String, "VDD").Long(T::Plex, {-7}).Rec(T::EndEl);
  G.Rec(T::ARef).Word(T::ColRow, {3, 65535}).Xy({}).Rec(T::EndEl).Rec(T::EndStr);
  // A label with nothing after it still gives a record, with its header and no data. The raw bytes
  // and the zeros after ENDLIB belong to no record and must follow in the listing's order.
  G.Word(T::TapeCode, {1, 2, 3}).Rec(T::LibSecur, {}, 2).Rec(T::EndLib).Raw({1, 2, 0xFF}).Zeros(3);
  // Both line ends must give the same bytes; a carriage return left on a line would spoil the
  // texts and numbers at its end.
  for (const char* End : {"\n", "\r\n"}) {
    const TBuilt B = BuildListing(Lines(L, End));
    EXPECT_EQ(B.Console, "");
    EXPECT_EQ(B.Status, 0);
    EXPECT_EQ(B.Gds, G.Bytes());
  }
}

// A raw line speaks for its record; without one, the labelled lines do.
TEST(ReadBack, RawRecordLines) {
  TGdsBytes G;
  // The first record keeps the raw line's data type 3 and its bytes AABB, neither of which the
  // labelled line can express. The second is whole at three bytes, because its length word says 3,
  // and so it has no data type byte. The third takes its layer 2 from the raw line alone.
  G.Record(8, 0x0D, 3, {0, 1, 0xAA, 0xBB}).Raw({0, 3, 0x3F}).Word(T::Layer, {2});
  const TBuilt B = BuildListing(
      Lines({"Layer number : 1", "** Raw record 00080D030001AABB", "** Unsupported token $3F", "** Raw record 00033F",
             // A labelled line that does not read is no matter when the raw line follows.
             "Layer number : many", "** Raw record 00060D020002"}));
  EXPECT_EQ(B.Console, "");
  EXPECT_EQ(B.Gds, G.Bytes());
}

TEST(ReadBack, LinesThatCannotBeRead) {
  struct TCase {
    std::vector<std::string> Lines;
    // What stands between the leading " ** " and the line's end.
    std::string Report;
  };
  const std::string U = "Units (user) = 0.001  (meters) = 1e-09";
  // Several rows sit just past a limit. 8191 vertices of 8 bytes and a 4-byte header make 65532
  // bytes, while 8192 would make 65540, more than a 16-bit length word can count. A string of
  // 65532 bytes makes a record of 65536. A wrong vertex count is reported at the line that gives
  // the count, a malformed vertex at its own line.
  const TCase Cases[] = {
      {{"Frobnicate 3"}, "NAME:2: expected a record's line, found 'Frobnicate 3'"},
      {{"GDS version : 70000"}, "NAME:2: expected a number from 0 to 65535, found '70000'"},
      {{"GDS version : -1"}, "NAME:2: expected a number from 0 to 65535, found '-1'"},
      {{U, "Width 0.0005"}, "NAME:3: expected no more decimals than the user unit has, found '0.0005'"},
      {{"Width 0.5"}, "NAME:2: expected an integer, found '0.5'"},
      {{"Width 2147483648"}, "NAME:2: expected a length whose stored value fits 32 bits, found '2147483648'"},
      {{"Library name = LIB1"}, "NAME:2: expected a text between single quotes, found 'LIB1'"},
      {{"Library name = 'LIB1' x"}, "NAME:2: expected the end of the line after the closing quote, found ' x'"},
      {{"Library name = 'a\\qb'"}, "NAME:2: expected an escape: \\\\ \\' \\r \\n \\t or \\xNN, found '\\'a\\\\qb\\''"},
      {{"Fonts : 'a','b'"}, "NAME:2: expected ', ' and the next name, found ',\\'b\\''"},
      {{"Fonts : '" + std::string(45, 'x') + "'"},
       "NAME:2: expected a name of at most 44 bytes, found '\\'" + std::string(45, 'x') + "\\''"},
      {{"Eflags $12"}, "NAME:2: expected four hexadecimal digits, found '12'"},
      // Bytes escaped four characters each: those that fit with their quotes, then "...".
      {{"GDS version : " + std::string(30, '\x01')},
       "NAME:2: expected a number from 0 to 65535, found '" + [] {
         // Only 23 of the 30 bytes are shown: 23 escapes take 92 characters, 94 with the quotes.
         // An escape is never cut in the middle.
         std::string E;
         for (int I = 0; I < 23; ++I) E += "\\x01";
         return E;
       }() + "'..."},
      {{"Magnify 1e300"}, "NAME:2: expected a real number within the GDSII range, 2^-260 to 2^252, found '1e300'"},
      {{"Angle ninety"}, "NAME:2: expected a real number, found 'ninety'"},
      {{"Begin library...Last mod:2003/04/17  Last access:2003/04/17 08:31:00"},
       "NAME:2: expected a date as year/month/day hour:minute:second, found '2003/04/17'"},
      {{"Xy coords : 3 vertices", "(x,y) = (0,0)", "(x,y) = (1,1)", "End library"},
       "NAME:2: expected 3 vertex lines after it, found 2 vertex lines"},
      {{"Xy coords : 1 vertices", "(x,y) = (0,0)", "(x,y) = (1,1)"},
       "NAME:2: expected 1 vertex lines after it, found 2 vertex lines"},
      {{"Xy coords : 2 vertices", "(x,y) = (0,0)", "(x,y) = (1;1)"},
       "NAME:4: expected a point (x,y) of two lengths, found '1;1)'"},
      {{"(x,y) = (0,0)"}, "NAME:2: expected a record's line, found '(x,y) = (0,0)'"},
      {{"Xy coords : 8192 vertices"},
       "NAME:2: expected a point (x,y), or a count of 0 to 8191 and ' vertices', found '8192 vertices'"},
      {{"** Unsupported token $3F", "End library"},
       "NAME:2: expected the record's bytes on a line of their own after it, found '** Unsupported token $3F'"},
      {{"** Raw record 00080D03"}, "NAME:2: expected a record's line before the record's bytes, found '00080D03'"},
      {{"End library", "** Raw record 00080D03"},
       "NAME:3: expected a record whose length word counts its bytes, found '0008'"},
      {{"End library", "** Raw record 0004040"},
       "NAME:3: expected a record's bytes in hexadecimal, two digits each, found '0004040'"},
      {{"End library", "** Raw record 00040400", "** Raw record 00040400"},
       "NAME:4: expected a record's line before the record's bytes, found '00040400'"},
      {{"** Raw bytes 0G"}, "NAME:2: expected bytes in hexadecimal, two digits each, found '0G'"},
      {{"12 zero byte"}, "NAME:2: expected a count of zero bytes, found '12 zero byte'"},
      {{"String element '" + std::string(65532, 'x') + "'"},
       "NAME:2: expected a record of at most 65535 bytes, found more"},
  };
  for (const TCase& C : Cases) {
    const TBuilt B = BuildListing(Lines(C.Lines));
    // The comparison is exact, so a listing gives one report and nothing after it, even where more
    // lines follow the bad one.
    EXPECT_EQ(B.Console, std::string(" ** ") + C.Report + "\n") << C.Lines[0];
    EXPECT_EQ(B.Status, 2) << C.Lines[0];
  }
}

TEST(ReadBack, TheFirstLine) {
  struct TCase {
    std::string Text;
    const char* Report;
    // 1 where the input is recognised as another kind of file, 2 where its first line is just not
    // the expected one.
    int Status;
  };
  // Both a version line and a units line at the start are taken as signs of the default listing,
  // so either one leads to this refusal.
  const std::string Refused =
      " ** NAME is not an exact listing: only one made with -e (--exact) gives its layout back; the default listing "
      "rounds coordinates and leaves records out\n";
  // The binary row gives its length, 6, because a plain literal would end at its first zero byte.
  // It is a HEADER record: length 0006, type 00, data type 02 and the value 0x0258, which is 600.
  const TCase Cases[] = {
      {"GDS version : 600\r\nBegin library...Last mod:2003/04/17 08:30:05\r\n", Refused.c_str(), 1},
      {"Units (user) = 0.001000000  (meters) = 0.000000001\r\n", Refused.c_str(), 1},
      {std::string("\x00\x06\x00\x02\x02\x58", 6), " ** NAME is a GDSII file, not a listing\n", 1},
      {"", " ** NAME:1: expected 'GDSII exact listing, form 1', the exact listing's first line, found ''\n", 2},
      {"GDSII exact listing, form 2\n",
       " ** NAME:1: expected 'GDSII exact listing, form 1', the exact listing's first line, found 'GDSII exact "
       "listing, form 2'\n",
       2},
  };
  for (const TCase& C : Cases) {
    const TBuilt B = BuildListing(C.Text);
    EXPECT_EQ(B.Console, C.Report) << C.Text;
    EXPECT_EQ(B.Status, C.Status) << C.Text;
    // A refused input must leave no bytes behind.
    EXPECT_TRUE(B.Gds.empty());
  }
  // The first line alone: an empty layout.
  const TBuilt Empty = BuildListing("GDSII exact listing, form 1");
  // The line has no line end here, so the last line of a listing may go without one.
  EXPECT_EQ(Empty.Status, 0);
  EXPECT_TRUE(Empty.Gds.empty());
}

// Many chunks: the bytes in order, line numbers counted across chunks, the
// user unit of a chunk taken from the UNITS lines before it.
TEST(ReadBack, AcrossChunks) {
  std::vector<std::string> L;
  TGdsBytes G;
  for (int I = 0; I < 40000; ++I) {
    // UNITS comes at 0, 10000, 20000 and 30000 and switches between 0.001 and 0.0005. A chunk that
    // took its unit from the wrong place would store every length at half or twice its value.
    if (I % 10000 == 0) {
      const double User = I % 20000 ? 0.0005 : 0.001;
      L.push_back(std::string("Units (user) = ") +
                  (I % 20000 ? "0.0005  (meters) = 5e-10" : "0.001  (meters) = 1e-09"));
      // The second number is the unit in metres, a millionth of the first: 0.001 gives 1e-9 and
      // 0.0005 gives 5e-10, as in the text above.
      G.Real(T::Units, {User, User * 1e-6});
    }
    // True for the elements under the unit 0.0005, those from 10000 to 19999 and from 30000 on.
    const bool Half = (I / 10000) % 2;
    L.push_back(S8 + "Path");
    // The same length in both cases, with as many decimals as its unit has. It is stored as 1
    // under 0.001 and as 2 under 0.0005.
    L.push_back(S16 + "Width " + (Half ? "0.0010" : "0.001"));
    L.push_back(S16 + "Xy coords : 3 vertices");
    for (int K = 0; K < 3; ++K) L.push_back(S16 + "(x,y) = (" + std::to_string(K) + (Half ? ".0000" : ".000") + ",0)");
    L.push_back(S16 + "End of element");
    G.Rec(T::Path).Long(T::Width, {Half ? 2 : 1}).Xy({{0, 0}, {Half ? 2000 : 1000, 0}, {Half ? 4000 : 2000, 0}});
    G.Rec(T::EndEl);
  }
  const std::string Text = Lines(L);
  // Makes sure the text stays above 4 MiB; a much shorter one could fit in a single chunk and the
  // test would pass without crossing a border.
  ASSERT_GT(Text.size(), 4u << 20);
  const TBuilt B = BuildListing(Text);
  EXPECT_EQ(B.Console, "");
  EXPECT_EQ(B.Gds, G.Bytes());
  // A bad line late in the listing is named by its number.
  L[L.size() - 3] = S16 + "(x,y) = (0.00001,0)";
  const TBuilt Bad = BuildListing(Lines(L));
  EXPECT_EQ(Bad.Console, " ** NAME:" + std::to_string(L.size() - 1) +
                             ": expected no more decimals than the user unit has, found '0.00001'\n");
}

// Lines that give far more bytes than they hold: a chunk's output fills and
// the rest of its lines are read once it is written.
TEST(ReadBack, LinesOfManyBytes) {
  // A line of 22 characters gives a record of 180 bytes, its header and 176 zeros, so the output
  // is nearly eight times as long as the text.
  std::vector<std::string> L(60000, "Fonts : '', '', '', ''");
  // The unit changes halfway, among lines whose output fills up, and must still hold when the
  // reading goes on after a write.
  L.insert(L.begin() + 30000, "Units (user) = 0.0005  (meters) = 5e-10");
  L.push_back(S16 + "Width 0.0015");
  TGdsBytes G;
  for (int I = 0; I < 60000; ++I) {
    if (I == 30000) G.Real(T::Units, {0.0005, 5e-10});
    G.Rec(T::Fonts, TGdsBytes::TBytes(176, 0), 6);
  }
  // 0.0015 divided by 0.0005 is 3. If the unit from the middle of the listing were lost, this
  // width would be refused or stored as another number.
  G.Long(T::Width, {3});
  const TBuilt B = BuildListing(Lines(L));
  EXPECT_EQ(B.Console, "");
  EXPECT_EQ(B.Gds, G.Bytes());
  L[50000] = "Fonts : ''. ''";
  EXPECT_EQ(BuildListing(Lines(L)).Console, " ** NAME:50002: expected ', ' and the next name, found '. \\'\\''\n");
}

}  // namespace

namespace {

// Any text gives bytes or a report, the same on one thread and several.
TEST(ReadBack, MutatedListings) {
  const std::string Base =
      Lines({"GDS version : 600", "Library name = 'L\\x01'", "Units (user) = 0.001  (meters) = 1e-09",
             "Begin structure...Created:2003/04/17 08:30:05  Last mod:2003/04/17 08:31:00", S8 + "Structure name : 'A'",
             S8 + "Path", S16 + "Width 0.5", S16 + "Xy coords : 2 vertices", S16 + "(x,y) = (1.000,-2.5)",
             S16 + "(x,y) = (0,-0.001)", S16 + "** Raw record 00140F030000000100000002000000030004",
             S16 + "Fonts : 'a', ''", S16 + "Col+Row 1 2", S16 + "Magnify 1e-05", S16 + "End of element",
             S8 + "End of structure", "End library", "** Raw bytes 0102", "9 zero bytes"});
  // Characters the listing's own syntax uses, so that many mutants stay close to readable and get
  // past the first checks.
  const char Alphabet[] = "0123456789 ',()\\x$.-:/\nabcdefABCDEF*";
  // A fixed seed gives the same 1500 mutants on every run, so a failure can be repeated.
  std::uint64_t Seed = 25;
  // A linear congruential generator modulo 2^64. The comma first steps Seed, then yields its upper
  // 31 bits, since the low bits of such a generator repeat after short periods.
  auto Next = [&] { return Seed = Seed * 6364136223846793005u + 1442695040888963407u, Seed >> 33; };
  for (int I = 0; I < 1500; ++I) {
    std::string S = Base;
    for (int K = 1 + static_cast<int>(Next() % 4); K-- > 0;) {
      // The size cannot reach 0: a mutant has at most four changes and an erasure takes at most 20
      // bytes, 80 in all, far fewer than Base has.
      const std::size_t At = Next() % S.size();
      // Three times in four a character of the alphabet, without the literal's closing zero;
      // otherwise any byte value, zero included.
      const char C = Next() % 4 ? Alphabet[Next() % (sizeof Alphabet - 1)] : static_cast<char>(Next());
      switch (Next() % 3) {
        case 0:
          S[At] = C;
          break;
        case 1:
          S.insert(At, 1, C);
          break;
        default:
          // Takes 1 to 20 bytes, fewer where the text ends first, and so may join two lines or
          // remove whole ones.
          S.erase(At, 1 + Next() % 20);
      }
    }
    const TBuilt B = BuildListing(S);
    ASSERT_TRUE(B.Status == 0 || B.Status == 1 || B.Status == 2) << S;
    // Success is silent and every failure says something; the text is printed so that the failing
    // mutant can be seen.
    ASSERT_EQ(B.Status == 0, B.Console.empty()) << S;
  }
}

}  // namespace
