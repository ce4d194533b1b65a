/*
 * Turns the text lines of an exact listing back into GDSII records, one chunk at a time. ReadChunk
 * sorts the lines: a labelled line closes the record before it and opens the next, while vertex
 * and raw lines go on with the open one. A record is built in place in the chunk's output, its
 * length word filled in once its end is known. Readable values are written at once; an unreadable
 * one is only noted, since a raw line may still replace the whole record. The output is a sequence
 * of byte runs and zero runs, which the writer walks by their header words.
 */
#include "build/ListingReader.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "gdsii/GdsEncode.h"
#include "gdsii/RecType.h"

namespace {

constexpr std::string_view VertexLabel = "(x,y) = (";
constexpr std::string_view Unsupported = "** Unsupported token $";
constexpr std::size_t MaxRecord = 65535;

// A labelled line's row: the rows of every context by their exact labels,
// found by the label's first character. A record type has one label
// wherever it stands.
struct TLabelIndex {
  // Rows past this number would be left out of the index, and their lines then refused as unknown.
  // Next and First hold a position plus one in a byte, so Max must stay below 256.
  static constexpr std::size_t Max = 64;
  const TRecordRow* Rows[Max] = {};
  std::size_t Count = 0;
  std::array<std::uint8_t, 128> First{};  // index of the first row with that character, + 1
  std::uint8_t Next[Max] = {};            // the next row with the same first character, + 1
};
// Built on first use and only read afterwards; C++ makes the initialization of a local static
// thread-safe, so worker threads can share it.
const TLabelIndex& Index() {
  static const TLabelIndex I = [] {
    TLabelIndex X;
    for (int C = 0; C <= static_cast<int>(TContext::Box); ++C)
      for (const TRecordRow& R : RowsOf(static_cast<TContext>(C))) {
        bool Known = false;
        for (std::size_t K = 0; K < X.Count; ++K) Known |= ExactLabel(*X.Rows[K]) == ExactLabel(R);
        if (!Known && X.Count < X.Max) X.Rows[X.Count++] = &R;
      }
    // Going backwards while pushing to the front leaves each chain in ascending row order, so an
    // earlier row is tried first.
    for (std::size_t K = X.Count; K-- > 0;) {
      const auto C = static_cast<unsigned char>(ExactLabel(*X.Rows[K])[0]) & 127;
      X.Next[K] = X.First[C];
      X.First[C] = static_cast<std::uint8_t>(K + 1);
    }
    return X;
  }();
  return I;
}

// Line must not be empty, as its first character picks the chain. A Bare row has no value and must
// match the whole line; the others match by prefix.
const TRecordRow* RowOfLine(std::string_view Line) {
  const TLabelIndex& I = Index();
  const auto First = static_cast<unsigned char>(Line[0]);
  for (std::uint8_t K = First < 128 ? I.First[First] : 0; K; K = I.Next[K - 1u]) {
    const TRecordRow& R = *I.Rows[K - 1u];
    const std::string_view Label = ExactLabel(R);
    if (R.Form == TForm::Bare ? Line == Label : Line.starts_with(Label)) return &R;
  }
  return nullptr;
}

std::string_view TrimLeft(std::string_view S) {
  std::size_t I = 0;
  while (I < S.size() && S[I] == ' ') ++I;
  return S.substr(I);
}

// What was found, for a message: the text between quotes, escaped and cut
// between characters, so that the quotes and "..." fit: an escaped byte
// takes up to four characters.
TShortText<100> Found(std::string_view S) {
  // Room is 97, which leaves three characters for the dots. Sixty bytes could escape to 240
  // characters, so Show drops one byte at a time until the text fits.
  constexpr std::size_t Most = 60, Room = 100 - 3;
  char Buf[MaxQuotedChars(Most)];
  std::size_t Show = std::min(S.size(), Most);
  char* End;
  const auto* const Bytes = reinterpret_cast<const std::uint8_t*>(S.data());
  while (static_cast<std::size_t>((End = QuotedTo(Buf, {Bytes, Show})) - Buf) > Room) --Show;
  TShortText<100> T({Buf, static_cast<std::size_t>(End - Buf)});
  if (S.size() > Show) T.Append("...");
  return T;
}

}  // namespace

// ReadChunk tests the same two prefixes, and the two places must agree: a chunk that began with
// such a line would be refused, as no record is open there.
bool ContinuesRecord(std::string_view Line) {
  Line = TrimLeft(Line);
  return Line.starts_with(VertexLabel) || Line.starts_with(ExactForm::RawRecord);
}

bool UserUnitOfLine(std::string_view Line, double& User) {
  Line = TrimLeft(Line);
  constexpr std::string_view Label = "Units (user) = ", Meters = "  (meters) = ";
  if (!Line.starts_with(Label)) return false;
  Line.remove_prefix(Label.size());
  const std::size_t End = Line.find(Meters);
  return End != std::string_view::npos && ReadReal(Line.substr(0, End), User);
}

// Returns false so that callers can pass the failure straight on. LineNo must already name the
// line to report, which is why FinishRecord sets it back first.
bool TListingReader::Fail(std::string_view Expected, std::string_view FoundText, bool Quote) {
  C->Count = LineNo;
  C->End.Status = 2;
  C->End.Last = true;
  C->End.Console.Append("expected ");
  C->End.Console.Append(Expected);
  C->End.Console.Append(", found ");
  if (Quote)
    C->End.Console.Append(Found(FoundText));
  else
    C->End.Console.Append(FoundText);
  return false;
}

// Returns true, so reading goes on; FinishRecord reports the note unless a raw line has come by
// then.
bool TListingReader::Defer(std::string_view Expected, std::string_view FoundText) {
  if (DeferredLine) return true;  // the first one is reported
  DeferredLine = LineNo;
  Deferred.Clear();
  Deferred.Append("expected ");
  Deferred.Append(Expected);
  Deferred.Append(", found ");
  Deferred.Append(Found(FoundText));
  return true;
}

// Reserves the header word; its value is unknown until CloseRun, so the two calls must pair up.
void TListingReader::OpenRun() {
  RunHeader = OutAt;
  OutAt += BuildOut::Header;
}

void TListingReader::CloseRun() {
  const std::uint64_t Len = OutAt - RunHeader - BuildOut::Header;
  std::memcpy(Out + RunHeader, &Len, sizeof Len);
}

bool TListingReader::Append(const void* Bytes, std::size_t Count) {
  if (OutCap - OutAt < Count)
    return Fail("fewer bytes from one chunk of lines", "more", false);  // the bounds prevent it
  if (Count) std::memcpy(Out + OutAt, Bytes, Count);
  OutAt += Count;
  return true;
}

// Needs room for two headers, the zero run's and that of the byte run opened after it. Closing may
// leave a run of length 0, which the writer passes over.
bool TListingReader::AppendZeros(std::uint64_t Count) {
  if (OutCap - OutAt < 2 * BuildOut::Header) return Fail("fewer bytes from one chunk of lines", "more", false);
  CloseRun();
  const std::uint64_t Head = BuildOut::ZeroRun | Count;
  std::memcpy(Out + OutAt, &Head, sizeof Head);
  OutAt += BuildOut::Header;
  OpenRun();
  return true;
}

// Output starts again at offset 0, so when a full chunk is read on, what it held must have been
// written out before.
void TListingReader::ReadChunk(TChunk& Chunk) {
  C = &Chunk;
  Out = reinterpret_cast<std::uint8_t*>(Chunk.Out.get());
  OutAt = 0;
  OutCap = TChunk::OutBytes;
  Reverse.Scale = LengthScaleOf(Chunk.StartUser);
  LineNo = 0;
  InRecord = false;
  OpenRun();
  User = Chunk.StartUser;
  const char* P = reinterpret_cast<const char*>(Chunk.In);
  const char* const End = P + Chunk.InUsed;
  bool Ok = true;
  while (P < End && Ok) {
    const char* Nl = static_cast<const char*>(std::memchr(P, '\n', static_cast<std::size_t>(End - P)));
    const char* LineEnd = Nl ? Nl : End;
    std::string_view Line(P, static_cast<std::size_t>(LineEnd - P));
    if (!Line.empty() && Line.back() == '\r') Line.remove_suffix(1);
    Line = TrimLeft(Line);
    if (Line.starts_with(VertexLabel)) {
      ++LineNo;
      Ok = Vertex(Line);
    } else if (Line.starts_with(ExactForm::RawRecord)) {
      ++LineNo;
      Ok = RawRecord(Line.substr(ExactForm::RawRecord.size()));
    } else if (!Line.empty()) {
      // A record starts: with too little room left for the most it can
      // give, the rest of the chunk is left for the writer to read.
      if (!FinishRecord()) {
        Ok = false;
        break;
      }
      // The record before is already finished and this line is not yet counted, so P still points
      // at it and the next call starts cleanly here.
      if (OutCap - OutAt < LineRoom(Line.size()) + 4 * BuildOut::Header) break;
      ++LineNo;
      Ok = StartRecord(Line);
    } else {
      // An empty line counts towards the line numbers but does not end the open record.
      ++LineNo;
    }
    P = Nl ? Nl + 1 : End;
  }
  // After a failure FinishRecord is not called, so the first report and its line number stand.
  if (Ok && FinishRecord()) Chunk.Count = LineNo;
  CloseRun();
  Chunk.OutLen = OutAt;
  // What was not read: the chunk is read on from there, in the lengths' scale reached.
  Chunk.In = reinterpret_cast<const std::uint8_t*>(P);
  Chunk.InUsed = Chunk.End.Status < 0 ? static_cast<std::size_t>(End - P) : 0;
  Chunk.StartUser = User;
  C = nullptr;
}

bool TListingReader::FinishRecord() {
  if (!InRecord) return true;
  InRecord = false;
  // A raw line has replaced the record, length word included, so neither the deferred error nor
  // the vertex count matters any more.
  if (RawSeen) return true;
  if (DeferredLine) {
    LineNo = DeferredLine;  // the line it names
    C->Count = LineNo;
    C->End.Status = 2;
    C->End.Last = true;
    C->End.Console.Append(Deferred);
    return false;
  }
  // With a count of 5 and four vertex lines, the report names the count line and reads "expected 5
  // vertex lines after it, found 4 vertex lines".
  if (VerticesExpected >= 0 && Vertices != VerticesExpected) {
    LineNo = CountLine;
    TShortText<60> Want;
    Want.Append(std::to_string(VerticesExpected));
    Want.Append(" vertex lines after it");
    const std::string Got = std::to_string(Vertices);
    return Fail(Want, Got + (Vertices == 1 ? " vertex line" : " vertex lines"), false);
  }
  const std::size_t Len = OutAt - RecStart;
  if (Len > MaxRecord) {
    LineNo = RecLine;
    return Fail("a record of at most 65535 bytes", "more", false);
  }
  // The length is stored high byte first and includes the four-byte head: five vertices of 8 bytes
  // give 44, stored as 0 and 44.
  Out[RecStart] = static_cast<std::uint8_t>(Len >> 8);
  Out[RecStart + 1] = static_cast<std::uint8_t>(Len);
  return true;
}

bool TListingReader::StartRecord(std::string_view Line) {
  double Unit;
  if (UserUnitOfLine(Line, Unit) && Unit != 0) User = Unit;
  // Bytes after the records: zeros, or bytes in hexadecimal.
  if (Line.starts_with(ExactForm::RawBytes)) {
    const std::string_view Hex = Line.substr(ExactForm::RawBytes.size());
    std::uint8_t Bytes[ExactForm::RawBytesPerLine * 4];
    const std::ptrdiff_t Count = ReadHexBytes(Hex, Bytes, sizeof Bytes);
    if (Count < 0) return Fail("bytes in hexadecimal, two digits each", Hex);
    return Append(Bytes, static_cast<std::size_t>(Count));
  }
  if (Line[0] >= '0' && Line[0] <= '9') {
    // The limit keeps the count below 2^63, because the top bit of the header word is the ZeroRun
    // mark.
    std::uint64_t Count;
    const std::size_t Space = Line.find(' ');
    if (Space == std::string_view::npos || Line.substr(Space) != ExactForm::ZeroBytes ||
        !ReadUnsigned(Line.substr(0, Space), UINT64_MAX >> 1, Count))
      return Fail("a count of zero bytes", Line);
    return AppendZeros(Count);
  }
  const TRecordRow* Row = nullptr;
  std::uint8_t Type;
  if (Line.starts_with(Unsupported)) {
    std::uint8_t B;
    if (ReadHexBytes(Line.substr(Unsupported.size()), &B, 1) != 1)
      return Fail("a record type in two hexadecimal digits", Line);
    Type = B;
  } else {
    Row = RowOfLine(Line);
    if (!Row) return Fail("a record's line", Line);
    Type = static_cast<std::uint8_t>(Row->Type);
  }
  InRecord = true;
  RawSeen = false;
  VerticesExpected = -1;
  Vertices = 0;
  DeferredLine = 0;
  RecStart = OutAt;
  RecLine = LineNo;
  const std::uint8_t Head[4] = {0, 0, Type, GdsDataTypeOf(Type)};
  if (!Append(Head, 4)) return false;
  // An unsupported record's bytes are all in the raw line after it.
  if (!Row) return Defer("the record's bytes on a line of their own after it", Line);
  // Reverse gets a bare pointer and no capacity, so the room is checked before it writes.
  if (OutCap - OutAt < LineRoom(Line.size())) return Fail("fewer bytes from one chunk of lines", "more", false);
  Reverse.Payload = Out + OutAt;
  Reverse.Size = 0;
  Reverse.Vertices = -1;
  // On failure OutAt has not moved, so whatever was written after the head is not counted.
  if (!Row->Reverse(*Row, Line.substr(ExactLabel(*Row).size()), Reverse)) return Defer(Reverse.Expected, Reverse.Found);
  OutAt += Reverse.Size;
  VerticesExpected = Reverse.Vertices;
  if (VerticesExpected >= 0) CountLine = LineNo;
  return true;
}

bool TListingReader::Vertex(std::string_view Line) {
  if (!InRecord || VerticesExpected < 0 || RawSeen) return Fail("a record's line", Line);
  ++Vertices;
  // Surplus vertices are counted but not stored, so a wrong count cannot make the record grow.
  if (Vertices > VerticesExpected) return true;  // reported with the count line at the record's end
  if (OutCap - OutAt < 8) return Fail("fewer bytes from one chunk of lines", "more", false);
  Reverse.Payload = Out + OutAt;
  Reverse.Size = 0;
  if (!ReverseVertex(Line.substr(VertexLabel.size()), Reverse)) return Defer(Reverse.Expected, Reverse.Found);
  OutAt += 8;
  return true;
}

bool TListingReader::RawRecord(std::string_view Hex) {
  if (!InRecord || RawSeen) return Fail("a record's line before the record's bytes", Hex);
  // Append is called for its report alone: OutAt is never before RecStart, so its own room check
  // fails too and the null pointer is not read.
  if (OutCap - RecStart < Hex.size() / 2) return Append(nullptr, Hex.size() / 2);
  // Decoding from RecStart overwrites the head and any values already read from the labelled line.
  const std::ptrdiff_t Count = ReadHexBytes(Hex, Out + RecStart, MaxRecord);
  // This catches the negative result for unreadable digits and makes sure both length bytes exist
  // before they are read.
  if (Count < 3) return Fail("a record's bytes in hexadecimal, two digits each", Hex);
  const std::size_t Len = static_cast<std::size_t>(Out[RecStart] << 8 | Out[RecStart + 1]);
  if (Len != static_cast<std::size_t>(Count))
    return Fail("a record whose length word counts its bytes", Hex.substr(0, 4));
  // OutAt may move back as well as forward, since the raw bytes can be fewer than those they
  // replace.
  OutAt = RecStart + static_cast<std::size_t>(Count);
  RawSeen = true;
  return true;
}
