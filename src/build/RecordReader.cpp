/*
 * Turns the lines of a chunk into GDSII records. ReadChunk splits the text and passes each line to
 * ReadLine, which adds it to the open record (Vertex, RawRecord) or closes that record and starts
 * another. StartRecord writes a four-byte head with an empty length, ReadValue appends the payload
 * by the label's TField, and FinishRecord fills in the length. A bad value is only noted by Defer,
 * since a raw line may still replace the whole record; Fail ends the chunk at once. The output is
 * framed in runs, whose headers OpenRun reserves and CloseRun fills.
 */
#include "build/RecordReader.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "gdsii/GdsEncode.h"
#include "gdsii/RecType.h"

namespace {

using T = TRecType;
using F = TField;

constexpr std::uint8_t N(TRecType Type) { return static_cast<std::uint8_t>(Type); }

// Blanks at a label's end are part of it, as the value is taken right after the text. TLabelIndex
// sets limits for new entries: a first character below 128, and no more than 255 labels, since an
// index + 1 has to fit a byte.
constexpr TLabel Labels[] = {
    {"GDS version : ", F::Word, N(T::Header)},
    {"Begin library...Last mod:", F::Dates, N(T::BgnLib), "  Last access:"},
    {"Library name = ", F::String, N(T::LibName)},
    {"Units (user) = ", F::Units, N(T::Units)},
    {"End library", F::Bare, N(T::EndLib)},
    {"Begin structure...Created:", F::Dates, N(T::BgnStr), "  Last mod:"},
    {"Structure name : ", F::String, N(T::StrName)},
    {"End of structure", F::Bare, N(T::EndStr)},
    {"Boundary element (polygon)", F::Bare, N(T::Boundary)},
    {"Path", F::Bare, N(T::Path)},
    {"Structure reference (call)", F::Bare, N(T::SRef)},
    {"Array reference", F::Bare, N(T::ARef)},
    {"Text element", F::Bare, N(T::Text)},
    {"Layer number : ", F::Word, N(T::Layer)},
    {"Datatype ", F::Word, N(T::DataType)},
    {"Width ", F::Length, N(T::Width)},
    {"Xy coords : ", F::Xy, N(T::Xy)},
    {"End of element", F::Bare, N(T::EndEl)},
    {"Sname = ", F::String, N(T::SName)},
    {"Col+Row ", F::ColRow, N(T::ColRow)},
    {"Node", F::Bare, N(T::Node)},
    {"TextType ", F::Word, N(T::TextType)},
    {"Presentation $", F::HexWord, N(T::Presentation)},
    {"String element ", F::String, N(T::String)},
    {"Transformation $", F::HexWord, N(T::STrans)},
    {"Magnify ", F::Real, N(T::Mag)},
    {"Angle ", F::Real, N(T::Angle)},
    {"Reference libraries : ", F::Names, N(T::RefLibs)},
    {"Fonts : ", F::Names, N(T::Fonts)},
    {"Pathtype ", F::Word, N(T::PathType)},
    {"Generations ", F::Word, N(T::Generations)},
    {"Attribute table ", F::String, N(T::AttrTable)},
    {"Eflags $", F::HexWord, N(T::ElFlags)},
    {"NodeType ", F::Word, N(T::NodeType)},
    {"Property attribute ", F::Word, N(T::PropAttr)},
    {"Property value ", F::String, N(T::PropValue)},
    {"Box", F::Bare, N(T::Box)},
    {"Box type ", F::Word, N(T::BoxType)},
    {"Plex ", F::Long, N(T::Plex)},
    {"Begin extension ", F::Length, N(T::BgnExtn)},
    {"End extension ", F::Length, N(T::EndExtn)},
    {"Tape number ", F::Word, N(T::TapeNum)},
    {"Tape code : ", F::Words, N(T::TapeCode)},
    {"Structure class $", F::HexWord, N(T::StrClass)},
    {"Format ", F::Word, N(T::Format)},
    {"Mask ", F::String, N(T::Mask)},
    {"End of masks", F::Bare, N(T::EndMasks)},
    {"Library directory pages ", F::Word, N(T::LibDirSize)},
    {"Sticks rules file ", F::String, N(T::SrfName)},
    {"Library security : ", F::Words, N(T::LibSecur)},
};

constexpr std::string_view VertexLabel = "(x,y) = (";
constexpr std::string_view Unsupported = "** Unsupported token $";
constexpr std::size_t NameSlot = 44;  // bytes of a REFLIBS or FONTS name
constexpr std::size_t MaxRecord = 65535;

// The labels by their first character, looked up for every line.
struct TLabelIndex {
  std::array<std::uint8_t, 128> First{};  // index of the first label with that character, + 1
  std::array<std::uint8_t, std::size(Labels)> Next{};  // the next label with the same first character, + 1
};
const TLabelIndex& Index() {
  static const TLabelIndex I = [] {
    TLabelIndex X;
    // Goes backwards because each label is put at the head of its chain, so a lookup meets the
    // labels in table order: for 'P' first Path, then Presentation, then Pathtype. The + 1 leaves
    // 0 to end a chain.
    for (std::size_t K = std::size(Labels); K-- > 0;) {
      const auto C = static_cast<unsigned char>(Labels[K].Text[0]);
      X.Next[K] = X.First[C];
      X.First[C] = static_cast<std::uint8_t>(K + 1);
    }
    return X;
  }();
  return I;
}

std::string_view TrimLeft(std::string_view S) {
  std::size_t I = 0;
  while (I < S.size() && S[I] == ' ') ++I;
  return S.substr(I);
}

// What was found, for a message: the text between quotes, escaped and cut.
TShortText<100> Found(std::string_view S) {
  constexpr std::size_t Show = 60;
  char Buf[MaxQuotedChars(Show)];
  const std::string_view Part = S.substr(0, Show);
  char* End = QuotedTo(Buf, {reinterpret_cast<const std::uint8_t*>(Part.data()), Part.size()});
  TShortText<100> T({Buf, static_cast<std::size_t>(End - Buf)});
  if (S.size() > Show) T.Append("...");
  return T;
}

bool ReadWord(std::string_view S, std::uint16_t& W) {
  std::uint64_t V;
  if (!ReadUnsigned(S, 65535, V)) return false;
  W = static_cast<std::uint16_t>(V);
  return true;
}

// A date: year/month/day hour:minute:second, each a 16-bit value.
bool ReadDate(std::string_view S, std::uint8_t* Into) {
  static constexpr char Seps[] = {'/', '/', ' ', ':', ':'};
  for (int I = 0; I < 6; ++I) {
    std::size_t End = S.size();
    if (I < 5) {
      End = S.find(Seps[I]);
      if (End == std::string_view::npos) return false;
    }
    std::uint16_t W;
    if (!ReadWord(S.substr(0, End), W)) return false;
    PutGdsWord(Into + 2 * I, W);
    // The sixth value takes all that is left, so text after the seconds is given to ReadWord with
    // them and not passed over. "124/3/5 10:20:30" gives the words 124, 3, 5, 10, 20 and 30,
    // twelve bytes in all.
    S.remove_prefix(I < 5 ? End + 1 : End);
  }
  return true;
}

}  // namespace

std::span<const TLabel> ExactLabels() { return Labels; }

// Has to make the same two tests as ReadLine. The splitter cuts by this answer, and if they
// differed a chunk could open with a vertex or raw line that has no record before it.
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
  // The meters are not read here, so a line whose meters are bad still gives its user unit, just
  // as ReadValue sets Scale before it looks at them.
  return End != std::string_view::npos && ReadReal(Line.substr(0, End), User);
}

bool TRecordReader::Fail(std::string_view Expected, std::string_view FoundText, bool Quote) {
  // The line reported is whatever LineNo holds, so callers that blame an earlier line set LineNo
  // first. The result is false for callers to return, which stops the loop in ReadChunk.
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

bool TRecordReader::Defer(std::string_view Expected, std::string_view FoundText) {
  // Returns true although the line is bad, so that reading goes on to a raw line that may follow.
  // Without one, FinishRecord reports the note.
  if (DeferredLine) return true;  // the first one is reported
  DeferredLine = LineNo;
  Deferred.Clear();
  Deferred.Append("expected ");
  Deferred.Append(Expected);
  Deferred.Append(", found ");
  Deferred.Append(Found(FoundText));
  return true;
}

void TRecordReader::OpenRun() {
  RunHeader = OutAt;
  OutAt += BuildOut::Header;
}

void TRecordReader::CloseRun() {
  // The header does not count itself: with the header at 0 and 24 bytes of records after it, OutAt
  // is 32 and Len is 24. A run may be empty, as when a chunk opens with a count of zero bytes.
  const std::uint64_t Len = OutAt - RunHeader - BuildOut::Header;
  std::memcpy(Out + RunHeader, &Len, sizeof Len);
}

bool TRecordReader::Append(const void* Bytes, std::size_t Count) {
  // ReadValue and RawRecord also call this with a null pointer and a count they know to be too
  // large, just to get this message; the test returns before the pointer is used.
  if (OutCap - OutAt < Count) return Fail("fewer bytes from one chunk of lines", "more", false);  // the bounds prevent it
  if (Count) std::memcpy(Out + OutAt, Bytes, Count);
  OutAt += Count;
  return true;
}

bool TRecordReader::AppendZeros(std::uint64_t Count) {
  // Room for two headers: the zero run's own and that of the run opened after it.
  if (OutCap - OutAt < 2 * BuildOut::Header) return Fail("fewer bytes from one chunk of lines", "more", false);
  CloseRun();
  // StartRecord keeps Count below 2^63, so the flag's bit is free. A count of 2048 gives the word
  // 0x8000000000000800, and no zero is stored.
  const std::uint64_t Head = BuildOut::ZeroRun | Count;
  std::memcpy(Out + OutAt, &Head, sizeof Head);
  OutAt += BuildOut::Header;
  OpenRun();
  return true;
}

void TRecordReader::ReadChunk(TChunk& Chunk) {
  C = &Chunk;
  Out = reinterpret_cast<std::uint8_t*>(Chunk.Out.get());
  OutAt = 0;
  OutCap = TChunk::OutBytes;
  Scale = LengthScaleOf(Chunk.StartUser);
  LineNo = 0;
  // Enough to forget the chunk before, as StartRecord sets the other fields of a record before
  // they are used.
  InRecord = false;
  OpenRun();
  const char* P = reinterpret_cast<const char*>(Chunk.In);
  const char* const End = P + Chunk.InUsed;
  bool Ok = true;
  while (P < End && Ok) {
    // The last line may lack a line end; it then runs to End and is read like the others.
    const char* Nl = static_cast<const char*>(std::memchr(P, '\n', static_cast<std::size_t>(End - P)));
    const char* LineEnd = Nl ? Nl : End;
    std::string_view Line(P, static_cast<std::size_t>(LineEnd - P));
    if (!Line.empty() && Line.back() == '\r') Line.remove_suffix(1);
    ++LineNo;
    Ok = ReadLine(Line);
    P = Nl ? Nl + 1 : End;
  }
  // The last record has no next line to close it, so it is closed here. On a failure Count already
  // names the bad line and must not be overwritten.
  if (Ok && FinishRecord()) Chunk.Count = LineNo;
  // Also after a failure, so that the open run's header always holds a length when OutLen is set.
  CloseRun();
  Chunk.OutLen = OutAt;
  C = nullptr;
}

bool TRecordReader::ReadLine(std::string_view Line) {
  Line = TrimLeft(Line);
  // A blank line is counted in LineNo but does not close the record, so a raw line may come after
  // it.
  if (Line.empty()) return true;
  if (Line.starts_with(VertexLabel)) return Vertex(Line);
  if (Line.starts_with(ExactForm::RawRecord)) return RawRecord(Line.substr(ExactForm::RawRecord.size()));
  // Has to come before StartRecord, which moves RecStart and clears the vertex counts and the
  // deferred note that this still needs.
  if (!FinishRecord()) return false;
  return StartRecord(Line);
}

bool TRecordReader::FinishRecord() {
  if (!InRecord) return true;
  InRecord = false;
  // Raw bytes carry their own length word, checked in RawRecord, and stand for the whole record,
  // so neither a deferred error nor a wrong vertex count matters any more.
  if (RawSeen) return true;
  if (DeferredLine) {
    LineNo = DeferredLine;  // the line it names
    C->Count = LineNo;
    C->End.Status = 2;
    C->End.Last = true;
    C->End.Console.Append(Deferred);
    return false;
  }
  if (VerticesExpected >= 0 && Vertices != VerticesExpected) {
    // The count line is blamed, not the last vertex line, as either the count or the lines after
    // it may be the wrong part.
    LineNo = CountLine;
    TShortText<60> Want;
    Want.Append(std::to_string(VerticesExpected));
    Want.Append(" vertex lines after it");
    const std::string Got = std::to_string(Vertices);
    return Fail(Want, Got + (Vertices == 1 ? " vertex line" : " vertex lines"), false);
  }
  const std::size_t Len = OutAt - RecStart;
  // Values such as long strings and lists of names are appended without a look at the record's
  // size, so the limit of the 16-bit length word is kept here.
  if (Len > MaxRecord) {
    LineNo = RecLine;
    return Fail("a record of at most 65535 bytes", "more", false);
  }
  // High byte first, with the four bytes of the head counted: a record with one word of payload
  // has length 6, written 00 06, and one of 260 bytes gets 01 04.
  Out[RecStart] = static_cast<std::uint8_t>(Len >> 8);
  Out[RecStart + 1] = static_cast<std::uint8_t>(Len);
  return true;
}

bool TRecordReader::StartRecord(std::string_view Line) {
  // Bytes after the records: zeros, or bytes in hexadecimal.
  if (Line.starts_with(ExactForm::RawBytes)) {
    const std::string_view Hex = Line.substr(ExactForm::RawBytes.size());
    std::uint8_t Bytes[ExactForm::RawBytesPerLine * 4];
    const std::ptrdiff_t Count = ReadHexBytes(Hex, Bytes, sizeof Bytes);
    if (Count < 0) return Fail("bytes in hexadecimal, two digits each", Hex);
    // These bytes belong to no record: InRecord stays false, so a vertex or raw line right after
    // them is an error.
    return Append(Bytes, static_cast<std::size_t>(Count));
  }
  // No label starts with a digit, so such a line can only be a count of zero bytes. Line[0] exists
  // because ReadLine has dropped empty lines.
  if (Line[0] >= '0' && Line[0] <= '9') {
    std::uint64_t Count;
    const std::size_t Space = Line.find(' ');
    if (Space == std::string_view::npos || Line.substr(Space) != ExactForm::ZeroBytes ||
        !ReadUnsigned(Line.substr(0, Space), UINT64_MAX >> 1, Count))
      return Fail("a count of zero bytes", Line);
    return AppendZeros(Count);
  }
  // Stays null for an unsupported token, which has a type but no value that could be read from its
  // line.
  const TLabel* L = nullptr;
  std::uint8_t Type;
  if (Line.starts_with(Unsupported)) {
    std::uint8_t B;
    if (ReadHexBytes(Line.substr(Unsupported.size()), &B, 1) != 1) return Fail("a record type in two hexadecimal digits", Line);
    Type = B;
  } else {
    // Unsigned, so that a byte of 128 or more is not a negative index; such a byte finds no chain
    // and ends in the error below.
    const auto First = static_cast<unsigned char>(Line[0]);
    for (std::uint8_t K = First < 128 ? Index().First[First] : 0; K; K = Index().Next[K - 1u]) {
      const TLabel& Cand = Labels[K - 1u];
      // A bare label has to be the whole line. By prefix alone "Box" would take "Box type 1" and
      // "Path" would take "Pathtype 2", as they stand earlier in the table.
      if (Cand.Field == F::Bare ? Line == Cand.Text : Line.starts_with(Cand.Text)) {
        L = &Cand;
        break;
      }
    }
    if (!L) return Fail("a record's line", Line);
    Type = L->Type;
  }
  InRecord = true;
  RawSeen = false;
  VerticesExpected = -1;
  Vertices = 0;
  DeferredLine = 0;
  RecStart = OutAt;
  RecLine = LineNo;
  // The two zeros hold the place of the length, unknown until the payload is read; FinishRecord or
  // RawRecord overwrites them.
  const std::uint8_t Head[4] = {0, 0, Type, GdsDataTypeOf(Type)};
  if (!Append(Head, 4)) return false;
  // An unsupported record's bytes are all in the raw line after it.
  if (!L) return Defer("the record's bytes on a line of their own after it", Line);
  return ReadValue(*L, Line.substr(L->Text.size()));
}

// Appends the payload after the head. False means that the chunk must stop, here only for lack of
// room; a value that cannot be read is deferred and gives true. The payload may then be missing or
// partial, which does no harm: a raw line overwrites it from RecStart, or FinishRecord stops the
// build.
bool TRecordReader::ReadValue(const TLabel& L, std::string_view V) {
  std::uint8_t Buf[16];
  switch (L.Field) {
    case F::Bare:
      return true;
    case F::Word: {
      std::uint16_t W;
      if (!ReadWord(V, W)) return Defer("a number from 0 to 65535", V);
      PutGdsWord(Buf, W);
      return Append(Buf, 2);
    }
    case F::HexWord:
      if (V.size() != 4 || ReadHexBytes(V, Buf, 2) != 2) return Defer("four hexadecimal digits", V);
      return Append(Buf, 2);
    case F::Long: {
      std::int32_t X;
      if (!ReadSigned32(V, X)) return Defer("a 32-bit integer", V);
      PutGdsLong(Buf, X);
      return Append(Buf, 4);
    }
    case F::Length: {
      std::int32_t X;
      if (const TLengthRead R = ReadLength(V, Scale, X); R != TLengthRead::Ok) return Defer(LengthReadText(R, Scale), V);
      PutGdsLong(Buf, X);
      return Append(Buf, 4);
    }
    case F::String: {
      // ReadQuoted writes straight into the output and is not told how much room there is, so the
      // room is checked first, with one byte more for the padding.
      if (OutCap - OutAt < V.size() + 1) return Append(nullptr, V.size() + 1);
      const TUnquoted Q = ReadQuoted(V, Out + OutAt);
      if (!Q.Used) return Defer(Q.Error, V);
      if (Q.Used != V.size()) return Defer("the end of the line after the closing quote", V.substr(Q.Used));
      // OutAt moves only once the whole text is accepted; until then the bytes lie past the end of
      // the output. A name of three characters takes four bytes with its NUL, and its record is 8
      // long.
      OutAt += Q.Count;
      if (Q.Count % 2) Out[OutAt++] = 0;  // the one NUL that makes the length even
      return true;
    }
    case F::Names: {
      // Each name is read into its slot of the record, then filled with NULs.
      while (!V.empty()) {
        // Room for all the remaining text and a slot, because a name longer than its slot is
        // written out before its length is checked.
        if (OutCap - OutAt < V.size() + NameSlot) return Append(nullptr, V.size() + NameSlot);
        const TUnquoted Q = ReadQuoted(V, Out + OutAt);
        if (!Q.Used) return Defer(Q.Error, V);
        if (Q.Count > NameSlot) return Defer("a name of at most 44 bytes", V.substr(0, Q.Used));
        std::memset(Out + OutAt + Q.Count, 0, NameSlot - Q.Count);
        // Moves by the slot, not by the name's length: two names give 88 bytes whatever their
        // lengths, and a record of 92.
        OutAt += NameSlot;
        V.remove_prefix(Q.Used);
        if (V.empty()) break;
        if (!V.starts_with(", ")) return Defer("', ' before the next name", V);
        V.remove_prefix(2);
        // Without this the loop would end on the empty rest and accept a list that stops after a
        // comma.
        if (V.empty()) return Defer("a name after ', '", V);
      }
      return true;
    }
    case F::Words: {
      for (bool First = true; !V.empty(); First = false) {
        if (!First) {
          if (V[0] != ' ') return Defer("a blank before the next number", V);
          V.remove_prefix(1);
        }
        // With no blank left, find gives npos, and min turns that into the rest of the text.
        const std::size_t End = std::min(V.find(' '), V.size());
        std::uint16_t W;
        if (!ReadWord(V.substr(0, End), W)) return Defer("a number from 0 to 65535", V.substr(0, End));
        PutGdsWord(Buf, W);
        if (!Append(Buf, 2)) return false;
        V.remove_prefix(End);
      }
      return true;
    }
    case F::ColRow: {
      const std::size_t Sp = V.find(' ');
      std::uint16_t Cols, Rows;
      if (Sp == std::string_view::npos || !ReadWord(V.substr(0, Sp), Cols) || !ReadWord(V.substr(Sp + 1), Rows))
        return Defer("two numbers from 0 to 65535", V);
      PutGdsWord(Buf, Cols);
      PutGdsWord(Buf + 2, Rows);
      return Append(Buf, 4);
    }
    case F::Real: {
      double X;
      if (!ReadReal(V, X)) return Defer("a real number", V);
      // Gives nothing for a number the eight-byte GDSII real cannot hold, even when its text reads
      // well.
      const auto B = GdsRealBytes(X);
      if (!B) return Defer("a real number within the GDSII range, 2^-260 to 2^252", V);
      return Append(B->data(), 8);
    }
    case F::Units: {
      constexpr std::string_view Meters = "  (meters) = ";
      const std::size_t At = V.find(Meters);
      double U, M;
      if (At == std::string_view::npos) return Defer("'  (meters) = ' after the user unit", V);
      if (!ReadReal(V.substr(0, At), U)) return Defer("a real number", V.substr(0, At));
      // The scale follows the user unit's text, as the chunks' start scales do.
      Scale = ScaleAfter(Scale, U);
      if (!ReadReal(V.substr(At + Meters.size()), M)) return Defer("a real number", V.substr(At + Meters.size()));
      const auto BU = GdsRealBytes(U), BM = GdsRealBytes(M);
      if (!BU || !BM) return Defer("real numbers within the GDSII range, 2^-260 to 2^252", V);
      return Append(BU->data(), 8) && Append(BM->data(), 8);
    }
    case F::Dates: {
      const std::size_t At = V.find(L.Second);
      if (At == std::string_view::npos) {
        TShortText<40> Want("'");
        Want.Append(L.Second);
        Want.Append("' after the first date");
        return Defer(Want, V);
      }
      std::uint8_t Dates[24];
      // Two dates of six words, twelve bytes each, which is why the second starts at 12.
      if (!ReadDate(V.substr(0, At), Dates) || !ReadDate(V.substr(At + L.Second.size()), Dates + 12))
        return Defer("dates as year/month/day hour:minute:second", V);
      return Append(Dates, 24);
    }
    case F::Xy: {
      if (V.starts_with('(')) {
        // For "(1.5,2)" Comma is 4 and Close 6, so the lengths read are "1.5" and "2". V is not
        // empty here, so Close is a valid index.
        const std::size_t Comma = V.find(','), Close = V.size() - 1;
        std::int32_t X = 0, Y = 0;
        if (Comma == std::string_view::npos || V[Close] != ')' ||
            ReadLength(V.substr(1, Comma - 1), Scale, X) != TLengthRead::Ok ||
            ReadLength(V.substr(Comma + 1, Close - Comma - 1), Scale, Y) != TLengthRead::Ok)
          return Defer("a point (x,y) of two lengths", V);
        PutGdsLong(Buf, X);
        PutGdsLong(Buf + 4, Y);
        return Append(Buf, 8);
      }
      const std::size_t Sp = V.find(' ');
      std::uint64_t Count;
      // 8191 points are the most a record can hold: 4 + 8191 * 8 is 65532 bytes, and one more
      // would make 65540, past the length word.
      if (Sp == std::string_view::npos || V.substr(Sp) != " vertices" || !ReadUnsigned(V.substr(0, Sp), 8191, Count))
        return Defer("a point (x,y), or a count of 0 to 8191 and ' vertices'", V);
      // No payload yet: each vertex line appends its eight bytes, and FinishRecord compares the
      // two counts. With a count of 0 the record is its head alone.
      VerticesExpected = static_cast<int>(Count);
      CountLine = LineNo;
      return true;
    }
  }
  return true;
}

bool TRecordReader::Vertex(std::string_view Line) {
  // An error at once and not deferred, since the line has no count line to belong to, or comes
  // after the raw line that already gave the whole record.
  if (!InRecord || VerticesExpected < 0 || RawSeen) return Fail("a record's line", Line);
  ++Vertices;
  // Extra vertices are counted but not written, so that the message can give the number found.
  if (Vertices > VerticesExpected) return true;  // reported with the count line at the record's end
  const std::string_view V = Line.substr(VertexLabel.size());
  // The label has taken the opening parenthesis, so V is like "1.5,2)". For an empty V, Close
  // wraps round, and the test below rejects V before using it.
  const std::size_t Comma = V.find(','), Close = V.size() - 1;
  std::int32_t X = 0, Y = 0;
  TLengthRead R = TLengthRead::Syntax;
  if (Comma != std::string_view::npos && !V.empty() && V[Close] == ')' &&
      (R = ReadLength(V.substr(0, Comma), Scale, X)) == TLengthRead::Ok)
    R = ReadLength(V.substr(Comma + 1, Close - Comma - 1), Scale, Y);
  if (R != TLengthRead::Ok) return Defer(R == TLengthRead::Syntax ? "a vertex (x,y) of two lengths" : LengthReadText(R, Scale), Line);
  std::uint8_t Buf[8];
  PutGdsLong(Buf, X);
  PutGdsLong(Buf + 4, Y);
  if (OutAt + 8 - RecStart > MaxRecord) return Defer("a record of at most 65535 bytes", Line);
  return Append(Buf, 8);
}

bool TRecordReader::RawRecord(std::string_view Hex) {
  if (!InRecord || RawSeen) return Fail("a record's line before the record's bytes", Hex);
  // Two digits make a byte, so half the text's length is the most that can be written from
  // RecStart on.
  if (OutCap - RecStart < Hex.size() / 2) return Append(nullptr, Hex.size() / 2);
  // Writes over the head and payload of the labelled line: the raw bytes replace them and are not
  // added to them.
  const std::ptrdiff_t Count = ReadHexBytes(Hex, Out + RecStart, MaxRecord);
  if (Count < 3) return Fail("a record's bytes in hexadecimal, two digits each", Hex);
  // The first two bytes are the record's own length, high byte first, and must match the bytes
  // given: a line starting 0006 has to hold six bytes, or a reader of the result would look for
  // the next record at the wrong place.
  const std::size_t Len = static_cast<std::size_t>(Out[RecStart] << 8 | Out[RecStart + 1]);
  if (Len != static_cast<std::size_t>(Count)) return Fail("a record whose length word counts its bytes", Hex.substr(0, 4));
  // Counted from RecStart, so OutAt may also move back when the raw record is shorter than what
  // the labelled line gave.
  OutAt = RecStart + static_cast<std::size_t>(Count);
  RawSeen = true;
  return true;
}
