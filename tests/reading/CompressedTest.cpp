// Compressed input: a gzip stream is listed as the bytes it holds.
#include <gtest/gtest.h>

#include <zlib.h>

#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "lister/Fixture.h"
#include "run/GdsLister.h"
#include "support/BigLibrary.h"
#include "support/Gzip.h"
#include "support/Layout.h"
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

TBytes FromHex(std::string_view Hex) {
  TBytes B;
  for (std::size_t I = 0; I + 1 < Hex.size(); I += 2) B.push_back(static_cast<std::uint8_t>(std::stoi(std::string(Hex.substr(I, 2)), nullptr, 16)));
  return B;
}

TBytes Cat(TBytes A, const TBytes& B) {
  A.insert(A.end(), B.begin(), B.end());
  return A;
}

// zlib's own verdict on the member at byte From of a stream: the damage line
// its inflate gives, empty when the member is whole.
std::string ZlibVerdict(const TBytes& Z, std::size_t From = 0) {
  z_stream S{};
  inflateInit2(&S, 16 + MAX_WBITS);
  S.next_in = const_cast<Bytef*>(Z.data() + From);
  S.avail_in = static_cast<uInt>(Z.size() - From);
  std::vector<std::uint8_t> Out(1 << 16);
  int Rc;
  do {
    S.next_out = Out.data();
    S.avail_out = static_cast<uInt>(Out.size());
    Rc = inflate(&S, Z_NO_FLUSH);
  } while (Rc == Z_OK && S.avail_out == 0);
  std::string V;
  if (Rc == Z_DATA_ERROR) V = DamagedAt(From + S.total_in, S.msg);
  if (Rc == Z_OK || Rc == Z_BUF_ERROR) V = DamagedAt(From + S.total_in, "unexpected end of file");
  inflateEnd(&S);
  return V;
}

// Listed one thread from a pipe that delivers at most Piece bytes a read.
TListed ListPipe(const TBytes& Z, std::size_t Piece) {
  TPipeSource In(Z, Piece);
  TMemorySink Listing(SIZE_MAX);
  TGdsLister Lister({.Threads = 1});
  const TPassResult Pass = Lister.Run(In, &Listing);
  return {Listing.Text, Pass.Console, Pass.Status == ExitStatus::Ok ? -1 : Pass.Status};
}

// A member holding Data whose header has every optional field: an extra
// field, a name, a comment and the header's CRC (the low half of the CRC-32
// of the bytes before it). HeaderLen: the header's length.
TBytes FullHeaderGzip(const TBytes& Data, std::size_t* HeaderLen = nullptr) {
  TBytes Z = {0x1F, 0x8B, 8, 2 | 4 | 8 | 16, 0, 0, 0, 0, 0, 3, 6, 0, 'V', 'x', 2, 0, 'h', 'i'};
  for (const std::string_view Text : {"chip.gds", "a comment"}) {
    Z.insert(Z.end(), Text.begin(), Text.end());
    Z.push_back(0);
  }
  const uLong Hcrc = crc32(0, Z.data(), static_cast<uInt>(Z.size()));
  Z.push_back(static_cast<std::uint8_t>(Hcrc));
  Z.push_back(static_cast<std::uint8_t>(Hcrc >> 8));
  if (HeaderLen) *HeaderLen = Z.size();
  z_stream D{};
  deflateInit2(&D, 6, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY);  // raw deflate
  const std::size_t At = Z.size();
  Z.resize(At + deflateBound(&D, Data.size()));
  D.next_in = const_cast<Bytef*>(Data.data());
  D.avail_in = static_cast<uInt>(Data.size());
  D.next_out = Z.data() + At;
  D.avail_out = static_cast<uInt>(Z.size() - At);
  deflate(&D, Z_FINISH);
  Z.resize(At + D.total_out);
  deflateEnd(&D);
  const uLong Crc = crc32(0, Data.data(), static_cast<uInt>(Data.size()));
  for (const uLong V : {Crc, static_cast<uLong>(Data.size())})
    for (int B = 0; B < 4; ++B) Z.push_back(static_cast<std::uint8_t>(V >> 8 * B));
  return Z;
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

// Decompressed, more than the decompressor's ring of blocks holds and an odd
// part of a batch of them: read from a file in batches, from a pipe a block
// at a time, both whole.
TEST(Compressed, AStreamOfManyBlocksIsListedWholeFromAFileAndFromAPipe) {
  const TBigLibrary Big = BigLibrary(72);
  const TBytes Z = Gzip(Big.Gds.Bytes());
  EXPECT_EQ(ListBytes(Z).Listing, Big.Listing);
  for (const int Threads : {1, 4}) {
    TPipeSource In(Z, 4093);  // a pipe's reads of a few KiB
    TMemorySink Listing(SIZE_MAX);
    TGdsLister Lister({.Threads = Threads});
    const TPassResult Pass = Lister.Run(In, &Listing);
    EXPECT_EQ(Pass.Status, ExitStatus::Ok) << Threads << " threads";
    EXPECT_TRUE(Listing.Text == Big.Listing) << Threads << " threads: " << Listing.Text.size() << " bytes";
  }
}

// A header with every optional field, read whole from a file and in small
// pieces from a pipe: alone, and as the second member after one whose end
// leaves the pipe's read part way into it.
TEST(Compressed, AHeaderWithEveryFieldIsReadFromAFileAndInPieces) {
  const TBytes Plain = FixtureLibrary().Bytes();
  const std::string Listing = ReadFile(TEST_DATA_DIR "/library.lst");
  const std::size_t Half = Plain.size() / 2;
  const TBytes One = FullHeaderGzip(Plain);
  const TBytes Two = Cat(Gzip({Plain.begin(), Plain.begin() + static_cast<std::ptrdiff_t>(Half)}),
                         FullHeaderGzip({Plain.begin() + static_cast<std::ptrdiff_t>(Half), Plain.end()}));
  for (const TBytes* Z : {&One, &Two}) {
    const TListed Whole{Listing, "", -1};
    EXPECT_TRUE(ListBytes(*Z) == Whole) << Z->size();
    for (const std::size_t Piece : {1, 3, 7}) {
      const TListed P = ListPipe(*Z, Piece);
      EXPECT_TRUE(P.Listing == Listing) << Z->size() << " in pieces of " << Piece << ": " << P.Listing.size() << " bytes";
      EXPECT_EQ(P.Console, "") << Z->size() << " in pieces of " << Piece;
      EXPECT_EQ(P.Stop, -1) << Z->size() << " in pieces of " << Piece;
    }
  }
  // Cut inside that header: the end of the file, where it was cut.
  std::size_t HeaderLen;
  (void)FullHeaderGzip(Plain, &HeaderLen);
  for (const std::size_t Cut : {std::size_t{11}, std::size_t{20}, HeaderLen - 1}) {
    const TBytes Z(One.begin(), One.begin() + static_cast<std::ptrdiff_t>(Cut));
    const TListed Expected{"", DamagedAt(Cut, "unexpected end of file"), 2};
    EXPECT_TRUE(ListBytes(Z) == Expected) << Cut << ": " << ListBytes(Z).Console;
    EXPECT_TRUE(ListPipe(Z, 3) == Expected) << Cut << ": " << ListPipe(Z, 3).Console;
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

// Invalid data is named in the same words, at the same byte, whichever
// inflater the build uses: streams that once read outside the inflater's
// input (the fuzzer's finds), bit flips in a short member, and in a member
// too long to be inflated twice.
TEST(Compressed, InvalidDataIsNamedAsZlibNamesIt) {
  const TListed R = ListBytes(FromHex("1f8b0800bdc2818c16796a0800bdc2818c16796ad696efe41f040000"));
  EXPECT_EQ(R.Console, DamagedAt(14, "invalid distance code"));
  EXPECT_EQ(R.Listing, "");
  EXPECT_EQ(R.Stop, 2);

  std::vector<TBytes> Streams;
  for (const auto& E : std::filesystem::directory_iterator(FUZZ_REGRESSIONS_DIR))
    if (E.path().filename().string().starts_with("isal-avail-in-wraps")) {
      const std::string Text = ReadFile(E.path().string());
      Streams.emplace_back(Text.begin(), Text.end());
    }
  ASSERT_GE(Streams.size(), 5u);
  const TBytes Short = Gzip(FixtureLibrary().Bytes());
  for (std::size_t At = 12; At < Short.size() - 8; At += 7) {
    TBytes Flipped = Short;
    Flipped[At] ^= static_cast<std::uint8_t>(1 << At % 8);
    Streams.push_back(Flipped);
  }
  for (const TBytes& Z : Streams) {
    const std::string Verdict = ZlibVerdict(Z);
    const TListed L = ListBytes(Z);
    if (Verdict.empty()) continue;  // a flip zlib takes as whole
    EXPECT_EQ(L.Console.substr(0, Verdict.size()), Verdict) << L.Console;
    EXPECT_EQ(L.Stop, 2);
  }
}

// Damage in the first 256 KiB of a longer member is found alike from a file,
// read 256 KiB at a time, and from a pipe in small reads: the same listing,
// words and byte, zlib's.
// Damage in the first 256 KiB of a long member, the second, is found alike
// from a file, where its bytes come after the first read, and from a pipe in
// small reads: the same listing, and zlib's words and byte. Bits flipped in
// the header of the block after a flush: a reserved block type, bad code
// lengths.
TEST(Compressed, DamageEarlyInALongMemberIsTheSameFromAFileAndAPipe) {
  const TBytes Plain = GeneratedLayout(2 << 20, 3).Bytes();
  constexpr std::size_t First = 460 << 10, Flushed = 300 << 10;
  const TBytes One = Gzip({Plain.begin(), Plain.begin() + First});
  z_stream D{};
  deflateInit2(&D, 6, Z_DEFLATED, 16 + MAX_WBITS, 8, Z_DEFAULT_STRATEGY);
  TBytes Two(deflateBound(&D, Plain.size()) + 64);
  D.next_in = const_cast<Bytef*>(Plain.data() + First);
  D.next_out = Two.data();
  D.avail_out = static_cast<uInt>(Two.size());
  D.avail_in = Flushed;
  deflate(&D, Z_FULL_FLUSH);  // the next block starts at a byte
  const std::size_t Block = One.size() + D.total_out;
  D.avail_in = static_cast<uInt>(Plain.size() - First - Flushed);
  deflate(&D, Z_FINISH);
  Two.resize(D.total_out);
  deflateEnd(&D);
  ASSERT_GT(Two.size(), 300u << 10);
  ASSERT_GT(Block, 256u << 10);                    // past the file's first read
  ASSERT_LT(Block - One.size() + 64, 256u << 10);  // in the member's first 256 KiB
  const TBytes Good = Cat(One, Two);
  for (const auto& [Off, Bit] : {std::pair{0, 0x02}, {1, 0x01}, {12, 0x40}, {27, 0x02}, {47, 0x10}}) {
    TBytes Z = Good;
    Z[Block + Off] ^= Bit;
    const std::string Verdict = ZlibVerdict(Z, One.size());
    const TListed F = ListBytes(Z, SIZE_MAX, TWay{1, TChunk::MaxRecords}), P = ListPipe(Z, 4093);
    ASSERT_FALSE(Verdict.empty()) << Off;
    EXPECT_EQ(F.Console.substr(0, Verdict.size()), Verdict) << Off;
    EXPECT_EQ(F.Stop, 2) << Off;
    EXPECT_EQ(P.Console, F.Console) << Off;
    EXPECT_EQ(P.Stop, F.Stop) << Off;
    EXPECT_TRUE(P.Listing == F.Listing) << Off << ": " << P.Listing.size() << " bytes from the pipe, "
                                        << F.Listing.size() << " from the file";
  }
}

// In a member too long to be inflated twice the damage is found at the same
// byte (its words may be the inflater's own): a block of the reserved type,
// and a distance code of the fixed code that no distance has, each after a
// long run of good blocks. Both are found in their first bytes.
TEST(Compressed, InvalidDataLateInALongMemberIsFoundAtItsByte) {
  std::mt19937 Rng(7);
  TBytes Letters(2 << 20);
  for (auto& B : Letters) B = static_cast<std::uint8_t>('a' + Rng() % 16);
  z_stream Z{};
  deflateInit2(&Z, 6, Z_DEFLATED, 16 + MAX_WBITS, 8, Z_DEFAULT_STRATEGY);
  TBytes Good(deflateBound(&Z, Letters.size()) + 64);
  Z.next_in = Letters.data();
  Z.avail_in = static_cast<uInt>(Letters.size());
  Z.next_out = Good.data();
  Z.avail_out = static_cast<uInt>(Good.size());
  deflate(&Z, Z_FULL_FLUSH);  // no final block: the stream goes on at a byte's start
  Good.resize(Good.size() - Z.avail_out);
  deflateEnd(&Z);
  ASSERT_GT(Good.size(), 300u << 10);
  // Final block bit, then type 3; or the fixed code, length code 257 and distance code 30.
  for (const TBytes& Bad : {TBytes{0x07}, TBytes{0x03, 0x3E}}) {
    const TListed L = ListBytes(Cat(Good, Bad));
    const std::string At = DamagedAt(Good.size() + Bad.size(), "");
    EXPECT_EQ(L.Console.substr(0, At.size() - 2), At.substr(0, At.size() - 2)) << L.Console;
    EXPECT_EQ(L.Stop, 2);
  }
}

// A failed read of a compressed file is reported as one of a plain file:
// in the middle of the records, and while the trailer of the member that
// holds their end is read.
TEST(Compressed, AFailedReadIsAnInputError) {
  const std::string Listing = ReadFile(TEST_DATA_DIR "/library.lst");
  const TBytes Z = Gzip(FixtureLibrary().Bytes());  // ends in zero padding
  for (const std::size_t Good : {std::size_t{12}, Z.size() / 2, Z.size() - 4}) {
    for (const int Threads : {1, 4}) {
      TFailingSource In(Z, Good);
      TMemorySink List;
      TGdsLister Lister({.Threads = Threads});
      const TPassResult Pass = Lister.Run(In, &List);
      EXPECT_EQ(Pass.Status, ExitStatus::InputError) << Good;
      EXPECT_EQ(Pass.Console, " ** Input file error : 30 ([30] Read fault)\n") << Good;
      EXPECT_EQ(List.Text, Listing.substr(0, List.Text.size())) << Good;
      if (Good == Z.size() - 4) {
        EXPECT_EQ(List.Text, Listing);
      }
    }
  }
}

// A member that yields no byte does not hide damage in the member after it:
// alone, after a layout, and inside a structure.
TEST(Compressed, DamageAfterAnEmptyMemberIsReported) {
  const TBytes EmptyThenCut = FromHex("1f8b0800000000000203030000000000000000001f8b0800000000000203");
  // The second member's header, then a block of the reserved type.
  const TBytes EmptyThenInvalid = Cat(TBytes(EmptyThenCut.begin(), EmptyThenCut.begin() + 30), {0x07});
  const TListed A = ListBytes(EmptyThenCut);
  EXPECT_EQ(A.Console, DamagedAt(30, "unexpected end of file"));
  EXPECT_EQ(A.Listing, "");
  EXPECT_EQ(A.Stop, 2);
  const TListed B = ListBytes(EmptyThenInvalid);
  EXPECT_EQ(B.Console, DamagedAt(31, "invalid block type"));
  EXPECT_EQ(B.Stop, 2);

  TBytes Bare = FixtureLibrary().Bytes();
  Bare.resize(Bare.size() - 100);  // the records end with the stream
  const std::string Listing = ReadFile(TEST_DATA_DIR "/library.lst");
  const TBytes Layout = Gzip(Bare);
  const TListed C = ListBytes(Cat(Layout, EmptyThenCut));
  EXPECT_EQ(C.Console, DamagedAt(Layout.size() + 30, "unexpected end of file"));
  EXPECT_EQ(C.Listing, Listing);
  EXPECT_EQ(C.Stop, 2);

  TGdsBytes Open;
  Open.Word(TRecType::Header, {600}).Structure("A");
  const TBytes InStructure = Gzip(Open.Bytes());
  const TListed D = ListBytes(Cat(InStructure, EmptyThenCut));
  EXPECT_EQ(D.Console, DamagedAt(InStructure.size() + 30, "unexpected end of file") + Nil);
  EXPECT_EQ(D.Stop, 2);
}

// Once the records have ended, the member that holds their end is read on
// only as far as 1 MiB of further data: its trailer is checked when it ends
// there, and not read when it ends later.
TEST(Compressed, TheTrailerIsCheckedOnlyWithinABoundedDistance) {
  const std::string Listing = ReadFile(TEST_DATA_DIR "/library.lst");
  const TBytes Plain = FixtureLibrary().Bytes();  // ends in zero padding
  for (const std::size_t More : {std::size_t{1000}, std::size_t{900} << 10, std::size_t{1100} << 10,
                                 std::size_t{5} << 20}) {
    TBytes Z = Gzip(Cat(Plain, TBytes(More, 0)));
    Z[Z.size() - 8] ^= 1;  // a wrong checksum
    const TListed R = ListBytes(Z);
    EXPECT_EQ(R.Listing, Listing) << More;
    if (More < (1 << 20)) {
      EXPECT_EQ(R.Console, DamagedAt(Z.size() - 4, "incorrect data check")) << More;
      EXPECT_EQ(R.Stop, 2) << More;
    } else {
      EXPECT_EQ(R.Console, "") << More;
      EXPECT_EQ(R.Stop, -1) << More;
    }
  }
}

// An endless member (flushed blocks of zeros, sent again and again): the
// pass ends once its records have, without reading the stream on.
class TEndlessGzip final : public TByteSource {
 public:
  explicit TEndlessGzip(const TBytes& Layout) {
    z_stream Z{};
    deflateInit2(&Z, 1, Z_DEFLATED, 16 + MAX_WBITS, 8, Z_DEFAULT_STRATEGY);
    auto Deflate = [&](const TBytes& In) {
      TBytes Out(deflateBound(&Z, In.size()) + 64);
      Z.next_in = const_cast<Bytef*>(In.data());
      Z.avail_in = static_cast<uInt>(In.size());
      Z.next_out = Out.data();
      Z.avail_out = static_cast<uInt>(Out.size());
      deflate(&Z, Z_FULL_FLUSH);  // byte-aligned, and nothing refers back past it
      Out.resize(Out.size() - Z.avail_out);
      return Out;
    };
    Head = Deflate(Layout);
    Repeat = Deflate(TBytes(1 << 20, 0));
    deflateEnd(&Z);
  }
  TReadResult Read(std::span<std::uint8_t> Into) override {
    // A stream read this far was not stopped: a failure ends it instead.
    if (Sent >= (std::size_t{4} << 20)) return {0, {DosCode::ReadFault}};
    const TBytes& From = Pos < Head.size() ? Head : Repeat;
    const std::size_t At = Pos < Head.size() ? Pos : (Pos - Head.size()) % Repeat.size();
    const std::size_t N = std::min(Into.size(), From.size() - At);
    std::memcpy(Into.data(), From.data() + At, N);
    Pos += N;
    Sent += N;
    return {N, {}};
  }
  std::int64_t Size() const override { return -1; }
  std::size_t Sent = 0;

 private:
  TBytes Head, Repeat;
  std::size_t Pos = 0;
};

TEST(Compressed, AnEndlessMemberEndsWithItsRecords) {
  const std::string Listing = ReadFile(TEST_DATA_DIR "/library.lst");
  for (const int Threads : {1, 4}) {
    TEndlessGzip In(FixtureLibrary().Bytes());
    TMemorySink List;
    TGdsLister Lister({.Threads = Threads});
    const TPassResult Pass = Lister.Run(In, &List);
    EXPECT_EQ(Pass.Status, ExitStatus::Ok) << Threads;
    EXPECT_EQ(Pass.Console, "") << Threads;
    EXPECT_EQ(List.Text, Listing) << Threads;
  }
}

}  // namespace
