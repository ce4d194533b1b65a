// The fixture library cut at every byte offset: each cut ends silently (after
// the end of the library, or at no byte at all), with the NIL report (inside
// a structure) or with the report of a library without its end, and the
// listing holds exactly the lines of the records that lie wholly before the
// cut; in the exact form, then the lines of the bytes after them, and the
// listing reads back to the bytes of the cut.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "lister/Fixture.h"
#include "support/BuildHarness.h"
#include "support/ListHarness.h"
#include "support/Program.h"

namespace {

struct TRecordSpan {
  std::size_t End;    // offset just past the record
  int Lines;          // listing lines the record gives
  bool InStructure;   // a structure is open after it
  bool LibraryEnded;  // an ENDLIB outside any structure is at or before it
};

// Walks the fixture's framing, counting lines by the listing rules: one line a
// record, except XY (one line for one point, else a count line and a line per
// point) and the closing zero padding (none). Structures open at a top-level
// BGNSTR and close at the ENDSTR that follows; the fixture holds no ENDSTR
// inside an element. With Listing, the exact form: after its first line, a
// record whose lines do not give its bytes back has one more, with them.
std::vector<TRecordSpan> Spans(const std::vector<std::uint8_t>& G, const std::string* Listing = nullptr) {
  std::vector<TRecordSpan> Out;
  bool Open = false, Ended = false;
  std::size_t Line = Listing ? Listing->find('\n') + 1 : 0;  // where the record's first line starts in Listing
  for (std::size_t Pos = 0; Pos + 2 <= G.size();) {
    const std::size_t Len = G[Pos] << 8 | G[Pos + 1];
    if (Len == 0) break;
    const auto Type = static_cast<TRecType>(G[Pos + 2]);
    int Lines = 1;
    if (Type == TRecType::Xy) {
      const std::size_t Points = (Len - 4) / 8;
      Lines = Points == 1 ? 1 : 1 + static_cast<int>(Points);
    }
    if (Listing) {
      for (int I = 0; I < Lines; ++I) Line = Listing->find('\n', Line) + 1;
      const std::size_t Text = Listing->find_first_not_of(' ', Line);
      if (Listing->compare(Text, 14, "** Raw record ") == 0) {
        ++Lines;
        Line = Listing->find('\n', Line) + 1;
      }
    }
    Ended |= Type == TRecType::EndLib && !Open;
    if (Type == TRecType::BgnStr && !Open) Open = true;
    else if (Type == TRecType::EndStr && Open) Open = false;
    Pos += Len;
    Out.push_back({Pos, Lines, Open, Ended});
  }
  return Out;
}

std::string FirstLines(const std::string& Listing, int N) {
  std::size_t At = 0;
  for (int I = 0; I < N; ++I) At = Listing.find('\n', At) + 1;
  return Listing.substr(0, At);
}

// Lines of the bytes after the records only.
bool TailLinesOnly(std::string_view Text) {
  for (std::size_t At = 0; At < Text.size();) {
    const std::size_t End = Text.find('\n', At);
    const std::string_view Line = Text.substr(At, End - At);
    if (!Line.starts_with("** Raw bytes ") && !Line.ends_with(" zero bytes")) return false;
    At = End + 1;
  }
  return true;
}

void EveryCut(const std::string& Expected, bool Exact) {
  const std::vector<std::uint8_t> Full = FixtureLibrary().Bytes();
  const std::vector<TRecordSpan> Records = Spans(Full, Exact ? &Expected : nullptr);
  for (std::size_t Cut = 0; Cut <= Full.size(); ++Cut) {
    int Lines = 0;
    bool InStructure = false, LibraryEnded = false;
    for (const TRecordSpan& R : Records) {
      if (R.End > Cut) break;  // this record and all after it are cut off
      Lines += R.Lines;
      InStructure = R.InStructure;
      LibraryEnded = R.LibraryEnded;
    }
    const std::vector<std::uint8_t> Part(Full.begin(), Full.begin() + static_cast<std::ptrdiff_t>(Cut));
    const TListed R = ListBytes(Part, SIZE_MAX, Exact);
    if (Exact) {
      const std::string Records = FirstLines(Expected, Lines + 1);  // the form's first line too
      ASSERT_EQ(R.Listing.substr(0, Records.size()), Records) << "cut at " << Cut;
      ASSERT_TRUE(TailLinesOnly(std::string_view(R.Listing).substr(Records.size()))) << "cut at " << Cut;
      const TBuilt Back = BuildListing(R.Listing);
      ASSERT_EQ(Back.Status, 0) << "cut at " << Cut << ": " << Back.Console;
      ASSERT_EQ(Back.Gds, Part) << "cut at " << Cut;
    } else {
      ASSERT_EQ(R.Listing, FirstLines(Expected, Lines)) << "cut at " << Cut;
    }
    if (InStructure) {
      ASSERT_EQ(R.Stop, 2) << "cut at " << Cut;
      ASSERT_EQ(R.Console, " ** Unexpected NIL record error in GDS input file\n"
                           "    Input file may not be in GDSII format\n")
          << "cut at " << Cut;
    } else if (!LibraryEnded && Cut > 0) {
      ASSERT_EQ(R.Stop, 2) << "cut at " << Cut;
      ASSERT_EQ(R.Console, " ** Unexpected end of GDS input file: no end of library\n"
                           "    Input file may be incomplete or not in GDSII format\n")
          << "cut at " << Cut;
    } else {
      ASSERT_EQ(R.Stop, -1) << "cut at " << Cut;
      ASSERT_EQ(R.Console, "") << "cut at " << Cut;
    }
  }
}

TEST(Truncation, EveryCutOfTheFixture) { EveryCut(ReadFile(TEST_DATA_DIR "/library.lst"), false); }

TEST(Truncation, EveryCutOfTheFixtureInTheExactForm) { EveryCut(ReadFile(TEST_DATA_DIR "/library.exact.lst"), true); }

}  // namespace
