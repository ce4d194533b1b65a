// The record reader, the re-readable layout file and the structure index.
#include <gtest/gtest.h>
#ifndef _WIN32
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#include <string>
#include <thread>
#include <vector>

#include "gdsii/GdsTestWriter.h"
#include "layout/LayoutFile.h"
#include "layout/RecordReader.h"
#include "layout/StructureIndex.h"
#include "support/Gzip.h"
#include "support/ListHarness.h"
#include "support/PosixOnly.h"
#include "support/Program.h"

namespace {

using TBytes = std::vector<std::uint8_t>;
using T = TRecType;

// Builds the stream that most of these tests share: LEAF with one boundary, TOP with three
// references to LEAF and one array of OTHER, then ENDLIB and seven zero bytes. OTHER is named but
// never defined, so a test can tell a used name from a structure. Tests below depend on the order
// LEAF, TOP and on the exact padding.
TBytes TwoCells() {
  TGdsBytes G;
  G.Library().Structure("LEAF").Rec(T::Boundary).Word(T::Layer, {1}).Xy({{0, 0}, {1, 1}}).Rec(T::EndEl);
  G.Rec(T::EndStr).Structure("TOP");
  for (int I = 0; I < 3; ++I) G.Rec(T::SRef).Str(T::SName, "LEAF").Xy({{I, 0}}).Rec(T::EndEl);
  G.Rec(T::ARef).Str(T::SName, "OTHER").Xy({{0, 0}, {1, 0}, {0, 1}}).Rec(T::EndEl);
  G.Rec(T::EndStr).Rec(T::EndLib).Zeros(7);
  return G.Bytes();
}

struct TRead {
  std::vector<TRecord> Records;  // offsets, lengths and types (views not kept)
  TNext Last;
  TStreamFault Fault;
};

// Drains In through a reader of its own and returns the records with the result that ended the
// loop. Checks that hold for any record sit here, so a caller compares only offsets, types and the
// final state.
TRead ReadAll(TByteSource& In) {
  TRecordReader Reader;
  Reader.Start(In);
  TRead Out;
  TRecord R;
  while ((Out.Last = Reader.Next(R)) == TNext::Record) {
    EXPECT_EQ(R.Bytes.size(), R.Length);
    // Length counts the whole record, including its four header bytes: the two-byte length, the
    // type and the data type.
    EXPECT_EQ(R.Payload.size(), R.Length - 4u);
    // Reader is local to this function, so the views are emptied before the record is stored and
    // outlives it.
    R.Payload = R.Bytes = {};
    Out.Records.push_back(R);
  }
  EXPECT_EQ(Reader.Next(R), Out.Last);  // the end stays
  Out.Fault = Reader.Fault();
  return Out;
}

TEST(RecordReader, GivesEachRecordWithItsOffsetWhateverTheReadsDeliver) {
  const TBytes B = TwoCells();
  TMemorySource Whole(B);
  TPipeSource Slow(B, 1);  // a byte a read, as a slow pipe may
  // Both sources must give the same records; with one byte a read, even the two-byte length
  // arrives in pieces.
  for (TByteSource* In : {static_cast<TByteSource*>(&Whole), static_cast<TByteSource*>(&Slow)}) {
    const TRead R = ReadAll(*In);
    EXPECT_EQ(R.Last, TNext::End);
    EXPECT_FALSE(R.Fault);
    ASSERT_FALSE(R.Records.empty());
    std::int64_t At = 0;
    for (const TRecord& Rec : R.Records) {
      EXPECT_EQ(Rec.Offset, At);
      // The length is big-endian: bytes 0 and 28 give 0 << 8 | 28 = 28. Adding it to At gives the
      // place of the next record, so a gap or an overlap shows up as a wrong offset.
      EXPECT_EQ(Rec.Length, B[At] << 8 | B[At + 1]);
      EXPECT_EQ(Rec.Type, B[At + 2]);
      EXPECT_EQ(Rec.DataType, B[At + 3]);
      At += Rec.Length;
    }
    EXPECT_EQ(R.Records.back().Type, static_cast<std::uint8_t>(T::EndLib));
    // At stops just past ENDLIB, so the seven padding zeros gave neither a record nor a fault.
    EXPECT_EQ(At + 7, static_cast<std::int64_t>(B.size()));
  }
}

// A payload of 65531 bytes and the four header bytes make 65535, the most a 16-bit length can
// hold. Each payload is filled with its own number, 0 to 19, so a lost, repeated or overwritten
// record fails the comparison with Long.
TEST(RecordReader, ALongRecordAcrossTheBufferIsReadWhole) {
  TGdsBytes G;
  G.Library();
  // Records of the greatest length, enough of them to wrap the buffer several times.
  for (int I = 0; I < 20; ++I) G.Rec(T::PropValue, TBytes(65531, static_cast<std::uint8_t>(I)));
  G.Rec(T::EndLib);
  TMemorySource In(G.Bytes());
  TRecordReader Reader;
  Reader.Start(In);
  TRecord R;
  int Long = 0;
  while (Reader.Next(R) == TNext::Record) {
    // Passes over the short records of the library's head and ENDLIB.
    if (R.Length != 65535) continue;
    EXPECT_EQ(R.Payload.front(), Long);
    EXPECT_EQ(R.Payload.back(), Long);
    ++Long;
  }
  EXPECT_EQ(Long, 20);
  EXPECT_FALSE(Reader.Fault());
}

TEST(RecordReader, ADamagedStreamIsAFaultWithItsPlace) {
  TGdsBytes Head;
  Head.Library();
  // The offset where each case's Tail begins, as Tail is appended to these same head bytes.
  const auto At = static_cast<std::int64_t>(Head.Bytes().size());
  struct TCase {
    const char* Name;
    TBytes Tail;
    std::string Text;  // the fault's text; empty: no fault
  };
  const std::string Where = std::to_string(At);
  // A fault names the record's first byte, or for stray data the first byte that is not zero. In
  // {0, 0, 0, 0, 0, 4} that is the 4, at At + 5; after the four bytes of ENDLIB and three zeros it
  // is At + 7. {0, 1} shows that a bad length is reported ahead of the missing bytes. The last
  // case ends without ENDLIB and is still no fault here: only IndexLayout asks for one.
  const TCase Cases[] = {
      {"length 3", {0, 3, 5, 0}, "Record length 3 (below 4) at byte " + Where},
      {"length 1", {0, 1}, "Record length 1 (below 4) at byte " + Where},
      {"cut record", {0, 28, 5, 2, 0, 1}, "Record cut by the end of the data at byte " + Where},
      {"one byte left", {0}, "Record cut by the end of the data at byte " + Where},
      {"data after a zero length", {0, 0, 0, 0, 0, 4}, "Data after a record length of 0 at byte " + std::to_string(At + 5)},
      {"data after ENDLIB", {0, 4, 4, 0, 0, 0, 0, 4, 0, 0}, "Data after the end of the library at byte " + std::to_string(At + 7)},
      {"zeros after ENDLIB", {0, 4, 4, 0, 0, 0, 0}, ""},
      {"zero length then zeros", {0, 0, 0}, ""},
  };
  for (const TCase& C : Cases) {
    TBytes B = Head.Bytes();
    B.insert(B.end(), C.Tail.begin(), C.Tail.end());
    TMemorySource In(B);
    const TRead R = ReadAll(In);
    EXPECT_EQ(R.Last, C.Text.empty() ? TNext::End : TNext::Fault) << C.Name;
    EXPECT_EQ(std::string(R.Fault.Text.View()), C.Text) << C.Name;
    if (!C.Text.empty()) {
      EXPECT_GE(R.Fault.Offset, At) << C.Name;
    }
  }
}

TEST(RecordReader, AFailedReadIsAFault) {
  // Delivers no bytes but does give an error code, so the reader has to tell a failed read from
  // the plain end of the data.
  class TFailing final : public TByteSource {
   public:
    TReadResult Read(std::span<std::uint8_t>) override { return {0, {DosCode::ReadFault}}; }
    std::int64_t Size() const override { return -1; }
  } In;
  const TRead R = ReadAll(In);
  EXPECT_EQ(R.Last, TNext::Fault);
  EXPECT_EQ(std::string(R.Fault.Text.View()), "Input file error : 30 ([30] Read fault)");
}

TEST(StructureIndex, NotesStructuresTheirRecordsAndTheNamesTheyUse) {
  const TBytes B = TwoCells();
  TMemorySource In(B);
  TRecordReader Reader;
  Reader.Start(In);
  TLayoutIndex Index;
  EXPECT_FALSE(IndexLayout(Reader, Index));
  ASSERT_EQ(Index.Structures.size(), 2u);
  const TStructureEntry& Leaf = Index.Structures[0];
  const TStructureEntry& Top = Index.Structures[1];
  EXPECT_EQ(Leaf.Name, "LEAF");
  EXPECT_EQ(Top.Name, "TOP");
  EXPECT_TRUE(Leaf.Refs.empty());
  // Three SREFs of LEAF and one AREF of OTHER: each name once.
  ASSERT_EQ(Top.Refs.size(), 2u);
  // Refs holds positions in Index.Names, not structure numbers, which is how OTHER can be listed
  // without being defined.
  EXPECT_EQ(Index.Names[Top.Refs[0]], "LEAF");
  EXPECT_EQ(Index.Names[Top.Refs[1]], "OTHER");
  // Each range runs from its BGNSTR to past its ENDSTR.
  for (const TStructureEntry& S : Index.Structures) {
    const auto O = static_cast<std::size_t>(S.Records.Offset);
    EXPECT_EQ(B[O + 2], static_cast<std::uint8_t>(T::BgnStr));
    // ENDSTR is four bytes with its type in the third, so the type lies two bytes before the end
    // of the range.
    EXPECT_EQ(B[O + static_cast<std::size_t>(S.Records.Length) - 2], static_cast<std::uint8_t>(T::EndStr));
  }
  EXPECT_EQ(Top.Records.Offset, Leaf.Records.Offset + Leaf.Records.Length);
  // The library: its head before the structures and ENDLIB after them.
  ASSERT_EQ(Index.Library.size(), 2u);
  EXPECT_EQ(Index.Library[0].Offset, 0);
  EXPECT_EQ(Index.Library[0].Length, Leaf.Records.Offset);
  EXPECT_EQ(Index.Library[1].Offset, Top.Records.Offset + Top.Records.Length);
  // Just ENDLIB's own four bytes: the zero padding belongs to no range.
  EXPECT_EQ(Index.Library[1].Length, 4);
  EXPECT_EQ(Index.Find("TOP"), 1);
  EXPECT_EQ(Index.Find("NONE"), -1);
}

// Feeds the indexer record by record and asks for the current structure after each Add, as a
// caller does that works on the records in the same pass.
TEST(StructureIndex, TellsTheStructureOfEachRecord) {
  const TBytes B = TwoCells();
  TMemorySource In(B);
  TRecordReader Reader;
  Reader.Start(In);
  TLayoutIndex Index;
  TIndexer Indexer(Index);
  TRecord R;
  std::string Seen;  // per record: its structure's number, or L for the library
  while (Reader.Next(R) == TNext::Record) {
    ASSERT_TRUE(Indexer.Add(R));
    const auto Type = static_cast<TRecType>(R.Type);
    // Only the records at the borders are noted, which keeps the expected text short. One digit a
    // structure is enough for fewer than ten of them.
    if (Type == T::BgnStr || Type == T::EndStr || Type == T::Header || Type == T::EndLib)
      Seen += Indexer.Current() < 0 ? 'L' : static_cast<char>('0' + Indexer.Current());
  }
  // HEADER is the library's, BGNSTR and ENDSTR give 0 0 for LEAF and 1 1 for TOP, and ENDLIB is
  // the library's again. An ENDSTR thus still counts as part of the structure it closes.
  EXPECT_EQ(Seen, "L0011L");
}

TEST(StructureIndex, CountsStructuresOfTheSameName) {
  TGdsBytes G;
  G.Library().Structure("A").Rec(T::EndStr).Structure("B").Rec(T::EndStr).Structure("A").Rec(T::EndStr);
  G.Rec(T::EndLib);
  TMemorySource In(G.Bytes());
  TRecordReader Reader;
  Reader.Start(In);
  TLayoutIndex Index;
  EXPECT_FALSE(IndexLayout(Reader, Index));
  // The second argument picks among structures of one name, counted from 0, while the result is
  // the place among all structures: the second A is the third structure, so 2.
  EXPECT_EQ(Index.Find("A", 0), 0);
  EXPECT_EQ(Index.Find("A", 1), 2);
  EXPECT_EQ(Index.Find("B", 0), 1);
}

// Each Tail is well-formed record by record, so the faults come from the index's rules on nesting
// and not from the reader's framing.
TEST(StructureIndex, BrokenNestingIsAFault) {
  struct TCase {
    const char* Name;
    TGdsBytes Tail;
    std::string Text;
  };
  TGdsBytes Open, Endstr, Endlib, NoEnd, Cut;
  Open.Structure("A").Structure("B").Rec(T::EndStr).Rec(T::EndLib);
  Endstr.Rec(T::EndStr).Rec(T::EndLib);
  Endlib.Structure("A").Rec(T::EndLib);
  NoEnd.Structure("A").Rec(T::EndStr);
  // Ends inside an element as well as a structure; the report expected is the one for the
  // structure.
  Cut.Structure("A").Rec(T::Boundary);
  TGdsBytes Lib;
  Lib.Library();
  const auto At = std::to_string(Lib.Bytes().size());
  // Only the stray ENDSTR has its offset spelled out, since it is the first record after the
  // library's head. The other texts stop before the number, and the check compares just the
  // beginning.
  const TCase Cases[] = {
      {"BGNSTR inside", Open, "BGNSTR inside a structure (no ENDSTR before it) at byte "},
      {"ENDSTR outside", Endstr, "ENDSTR outside a structure at byte " + At},
      {"ENDLIB inside", Endlib, "ENDLIB inside a structure (no ENDSTR before it) at byte "},
      {"no ENDLIB", NoEnd, "Data ends before the end of the library (no ENDLIB) at byte "},
      {"cut in a structure", Cut, "Data ends inside a structure (no ENDSTR) at byte "},
  };
  for (const TCase& C : Cases) {
    TBytes B = Lib.Bytes();
    B.insert(B.end(), C.Tail.Bytes().begin(), C.Tail.Bytes().end());
    TMemorySource In(B);
    TRecordReader Reader;
    Reader.Start(In);
    TLayoutIndex Index;
    const TStreamFault& F = IndexLayout(Reader, Index);
    EXPECT_TRUE(F) << C.Name;
    EXPECT_TRUE(std::string(F.Text.View()).starts_with(C.Text)) << C.Name << ": " << F.Text.View();
  }
}

// Reads the structure named Name again through F, after F's first pass.
std::string StructureAgain(TLayoutFile& F, const TLayoutIndex& Index, std::string_view Name, TRecordReader& Reader) {
  const std::int64_t I = Index.Find(Name);
  EXPECT_GE(I, 0);
  // EXPECT_GE does not end the function, and -1 cast to std::size_t would index far outside
  // Structures.
  if (I < 0) return {};
  const TByteRange Range = Index.Structures[static_cast<std::size_t>(I)].Records;
  EXPECT_TRUE(F.StartAt(Reader, Range.Offset).Ok());
  std::string Bytes;
  TRecord R;
  // The position is tested before Next is called, so reading stops right after ENDSTR and does not
  // take the record that follows.
  while (Reader.Position() < Range.Offset + Range.Length && Reader.Next(R) == TNext::Record)
    Bytes.append(R.Bytes.begin(), R.Bytes.end());
  return Bytes;
}

// The calls go in a fixed order: Open, StartFirstPass, reading to the end, EndFirstPass, and only
// then StartAt. Ranges count bytes of the uncompressed stream, so the same offsets into B serve
// for both files.
TEST(LayoutFile, ReadsAPlainOrCompressedFileAgainAtAnOffset) {
  const TBytes B = TwoCells();
  TTempDir Dir;
  WriteFile(Dir / "plain.gds", std::vector<unsigned char>(B.begin(), B.end()));
  const TBytes Z = Gzip(B);
  WriteFile(Dir / "packed.gds.gz", std::vector<unsigned char>(Z.begin(), Z.end()));
  struct TCase {
    std::string Name;
    std::string Console;
  };
  const TCase Cases[] = {
      {Dir / "plain.gds", ""},
      {Dir / "packed.gds.gz", " ++ Decompressing " + (Dir / "packed.gds.gz") + " to a temporary file\n"},
  };
  for (const TCase& C : Cases) {
    TMemorySink Console;
    TLayoutFile F;
    ASSERT_TRUE(F.Open(C.Name, true, Console).Ok()) << C.Name;
    EXPECT_EQ(Console.Text, C.Console);
    TRecordReader Reader;
    F.StartFirstPass(Reader);
    TLayoutIndex Index;
    EXPECT_FALSE(IndexLayout(Reader, Index)) << C.Name;
    EXPECT_FALSE(F.EndFirstPass(Reader)) << C.Name;
    // Out of order, and twice.
    for (const char* Name : {"TOP", "LEAF", "TOP"}) {
      const TByteRange Range = Index.Structures[static_cast<std::size_t>(Index.Find(Name))].Records;
      const std::string Want(B.begin() + Range.Offset, B.begin() + Range.Offset + Range.Length);
      EXPECT_EQ(StructureAgain(F, Index, Name, Reader), Want) << C.Name << " " << Name;
    }
  }
}

#ifndef _WIN32
// A pipe cannot be rewound, so the second reading has to come from the copy made during the first
// pass.
TEST(LayoutFile, APipeIsCopiedAsItIsReadAndReadAgainFromTheCopy) {
  const TBytes B = TwoCells();
  TTempDir Dir;
  const std::string Fifo = Dir / "in.gds";
  ASSERT_EQ(::mkfifo(Fifo.c_str(), 0644), 0);
  // Writing needs a thread of its own because opening a FIFO for writing waits until a reader
  // opens it. The thread uses B and Fifo by reference, so it must be joined before they go out of
  // scope.
  std::thread Writer([&] {
    const int W = ::open(Fifo.c_str(), O_WRONLY);
    // Pieces of five bytes fall across record borders, and std::min shortens the last one to what
    // is left.
    for (std::size_t I = 0; W >= 0 && I < B.size(); I += 5) (void)!::write(W, B.data() + I, std::min<std::size_t>(5, B.size() - I));
    if (W >= 0) ::close(W);
  });
  TMemorySink Console;
  TLayoutFile F;
  ASSERT_TRUE(F.Open(Fifo, true, Console).Ok());
  EXPECT_EQ(Console.Text, " ++ Copying " + Fifo + " to a temporary file\n");
  TRecordReader Reader;
  F.StartFirstPass(Reader);
  TLayoutIndex Index;
  EXPECT_FALSE(IndexLayout(Reader, Index));
  Writer.join();
  EXPECT_FALSE(F.EndFirstPass(Reader));
  EXPECT_TRUE(F.Copied());
  for (const char* Name : {"TOP", "LEAF"}) {
    const TByteRange Range = Index.Structures[static_cast<std::size_t>(Index.Find(Name))].Records;
    const std::string Want(B.begin() + Range.Offset, B.begin() + Range.Offset + Range.Length);
    EXPECT_EQ(StructureAgain(F, Index, Name, Reader), Want) << Name;
  }
}
#endif

TEST(LayoutFile, ACompressedStreamCutShortIsItsFault) {
  const TBytes B = TwoCells();
  TBytes Z = Gzip(B);
  // A gzip trailer is eight bytes, CRC-32 and then the length. Removing six leaves the compressed
  // data whole and half of the CRC, so the records can all be read and the damage lies only in the
  // trailer.
  Z.resize(Z.size() - 6);  // the trailer's check is gone
  TTempDir Dir;
  WriteFile(Dir / "cut.gz", std::vector<unsigned char>(Z.begin(), Z.end()));
  TMemorySink Console;
  TLayoutFile F;
  ASSERT_TRUE(F.Open(Dir / "cut.gz", false, Console).Ok());
  EXPECT_EQ(Console.Text, "");  // not to be read again: no copy
  TRecordReader Reader;
  F.StartFirstPass(Reader);
  TLayoutIndex Index;
  (void)IndexLayout(Reader, Index);
  // The result of IndexLayout is set aside above: the stream's own fault is what EndFirstPass has
  // to return, even where the records looked complete.
  const TStreamFault Fault = F.EndFirstPass(Reader);
  EXPECT_TRUE(std::string(Fault.Text.View()).starts_with("Compressed input is damaged at byte ")) << Fault.Text.View();
  // Opened with false and ended by a fault, the file must refuse a new start, even at offset 0.
  EXPECT_FALSE(F.StartAt(Reader, 0).Ok());
}

TEST(LayoutFile, AMissingFileGivesItsCode) {
  TMemorySink Console;
  TLayoutFile F;
  // The directory is missing as well as the file, hence the code for the path.
  EXPECT_EQ(F.Open("/nonexistent/dir/x.gds", true, Console).Code, DosCode::PathNotFound);
}

POSIX_ONLY_TESTS_OF(LayoutFile)

}  // namespace
