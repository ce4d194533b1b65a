// Compressed input: a gzip stream is listed as the bytes it holds.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "lister/Fixture.h"
#include "support/Gzip.h"
#include "support/ListHarness.h"
#include "support/Program.h"

namespace {

using TBytes = std::vector<std::uint8_t>;

const std::string Nil =
    " ** Unexpected NIL record error in GDS input file\n"
    "    Input file may not be in GDSII format\n";

std::string DamagedAt(std::size_t Offset, const std::string& Why) {
  return " ** Compressed input is damaged at byte " + std::to_string(Offset) + " of the compressed file (" + Why +
         ")\n";
}

TEST(Compressed, ListedAsItsBytes) {
  const TBytes Plain = FixtureLibrary().Bytes();
  const std::string Listing = ReadFile(TEST_DATA_DIR "/library.lst");
  // Two members split at an odd offset read as one stream.
  const std::size_t Half = Plain.size() / 2 | 1;
  TBytes Two = Gzip({Plain.begin(), Plain.begin() + static_cast<std::ptrdiff_t>(Half)}, 1);
  const TBytes Rest = Gzip({Plain.begin() + static_cast<std::ptrdiff_t>(Half), Plain.end()}, 9);
  Two.insert(Two.end(), Rest.begin(), Rest.end());
  for (const TBytes& In : {Gzip(Plain), Two}) {
    const TListed R = ListBytes(In);
    EXPECT_EQ(R.Listing, Listing);
    EXPECT_EQ(R.Console, "");
    EXPECT_EQ(R.Stop, -1);
  }
}

TEST(Compressed, ACutStreamKeepsWhatWasDecodedAndSaysWhere) {
  const TBytes Plain = FixtureLibrary().Bytes();
  const std::string Listing = ReadFile(TEST_DATA_DIR "/library.lst");
  const TBytes Z = Gzip(Plain);
  for (const std::size_t Cut :
       {std::size_t{4}, std::size_t{11}, Z.size() / 3, Z.size() / 2, Z.size() - 9, Z.size() - 1}) {
    const TListed R = ListBytes({Z.begin(), Z.begin() + static_cast<std::ptrdiff_t>(Cut)});
    EXPECT_EQ(R.Listing, Listing.substr(0, R.Listing.size())) << Cut;
    if (!R.Listing.empty()) {
      EXPECT_TRUE(R.Listing.ends_with("\r\n")) << Cut;
    }
    const std::string Damage = DamagedAt(Cut, "unexpected end of file");
    EXPECT_TRUE(R.Console == Damage || R.Console == Damage + Nil) << Cut << ": " << R.Console;
    EXPECT_EQ(R.Stop, 2) << Cut;
  }
}

TEST(Compressed, AWrongChecksumOrLengthIsDamage) {
  const TBytes Plain = FixtureLibrary().Bytes();
  const std::string Listing = ReadFile(TEST_DATA_DIR "/library.lst");
  TBytes Crc = Gzip(Plain), Len = Crc;
  Crc[Crc.size() - 8] ^= 1;  // the trailer: CRC-32, then the length, little-endian
  Len[Len.size() - 1] ^= 1;
  const TListed A = ListBytes(Crc), B = ListBytes(Len);
  EXPECT_EQ(A.Listing, Listing);  // every record was whole
  EXPECT_EQ(A.Console, DamagedAt(Crc.size() - 4, "incorrect data check"));
  EXPECT_EQ(A.Stop, 2);
  EXPECT_EQ(B.Listing, Listing);
  EXPECT_EQ(B.Console, DamagedAt(Len.size(), "incorrect length check"));
  EXPECT_EQ(B.Stop, 2);
}

// The pass's records end in the first member: its trailer is checked and what
// follows it is not read. Zeros after the last member pad the stream.
TEST(Compressed, WhatFollowsTheMemberOfTheLastRecordIsNotRead) {
  const TBytes Plain = FixtureLibrary().Bytes();  // ends in zero padding
  const std::string Listing = ReadFile(TEST_DATA_DIR "/library.lst");
  const TBytes Z = Gzip(Plain);
  TBytes Padded = Z, Garbage = Z, ZerosThenData = Z;
  Padded.resize(Z.size() + 1000);
  Garbage.insert(Garbage.end(), {'n', 'o', 't', ' ', 'g', 'z', 'i', 'p'});
  ZerosThenData.resize(Z.size() + 10);
  ZerosThenData.push_back(0x1F);
  for (const TBytes& In : {Padded, Garbage, ZerosThenData}) {
    const TListed R = ListBytes(In);
    EXPECT_EQ(R.Listing, Listing);
    EXPECT_EQ(R.Console, "");
    EXPECT_EQ(R.Stop, -1);
  }
  // Records that run to the stream's end, followed by padding.
  TBytes Bare = Plain;
  Bare.resize(Bare.size() - 100);  // without the fixture's own zeros
  TBytes Tail = Gzip(Bare);
  Tail.resize(Tail.size() + 10);
  const TListed R = ListBytes(Tail);
  EXPECT_EQ(R.Listing, Listing);
  EXPECT_EQ(R.Console, "");
  EXPECT_EQ(R.Stop, -1);
}

TEST(Compressed, OtherMethodsAreGdsii) {
  TBytes G = {0x1F, 0x8B, 0x09, 0x00};  // a record of 8075 bytes, type 9
  G.resize(0x1F8B);
  // Neither holds a library's end: what is listed is followed by that report.
  const std::string NoEnd = " ** Unexpected end of GDS input file: no end of library\n"
                            "    Input file may be incomplete or not in GDSII format\n";
  const TListed R = ListBytes(G);
  EXPECT_EQ(R.Listing, "** Unsupported token $09\r\n");
  EXPECT_EQ(R.Console, NoEnd);
  // A reserved flag bit set: not a gzip member either.
  const TListed F = ListBytes({0x1F, 0x8B, 0x08, 0x20});
  EXPECT_EQ(F.Listing, "");
  EXPECT_EQ(F.Console, NoEnd);
}

}  // namespace
