#include "lister/Formatter.h"

#include <cstdlib>

#include "format/Format.h"
#include "gdsii/GdsDecode.h"
#include "gdsii/GdsEncode.h"

// Room for the most points a record holds, so that no coordinate record
// can fill the list.
static_assert(MaxRecordBytes / 8 <= TPointList::MaxCollectionSize);
TFormatter::TFormatter() : Points(MaxRecordBytes / 8, 10) {}

TLineCursor& TLineCursor::Real(double V, int Decimals) {
  if (P < Limit) P = std::min(RealStrTo(P, V, Decimals), Limit);
  return *this;
}

TLineCursor TFormatter::BeginText() {
  // The framing pass sizes every chunk for the most its records can write.
  if (static_cast<std::size_t>(OutEnd - OutCur) < LineRoom) [[unlikely]] std::abort();
  std::memset(OutCur, ' ', 8 * MaxLevel);
  char* const Text = OutCur + 8 * std::clamp<int>(Level, 0, MaxLevel);
  // The exact form cuts nothing: the framing pass's bound holds its lines.
  return {Text, Exact ? OutEnd - 34 : Text + MaxLineText};
}

void TFormatter::EndText(const TLineCursor& Line) {
  char* End = Line.P;
  // The exact form is read by tools and version control: LF on every system.
  if (!Exact) *End++ = '\r';
  *End++ = '\n';
  OutCur = End;
}

void TFormatter::WriteLine(std::string_view Text) {
  TLineCursor Line = BeginText();
  Line << Text;
  EndText(Line);
}

void TFormatter::WriteUnsupported() {
  TShortText<32> Line;
  Line.Append("** Unsupported token $");
  Line.Append(HexStr(RecBuf[0], 2));
  WriteLine(Line);
}

void TFormatter::WriteRawRecord() {
  TLineCursor Line = BeginText();
  Line << ExactForm::RawRecord;
  Line.Hex({RecBuf - 2, RecLen});  // the record with its length word
  EndText(Line);
}

bool TFormatter::ReadsBack(const TRecordRow& Row) const {
  // The framing GDSII gives the record type, and the layout of its value.
  if (RecLen < 4 || RecBuf[1] != GdsDataTypeOf(RecBuf[0])) return false;
  const auto P = Payload();
  const std::size_t N = P.size();
  switch (Row.Form) {
    case TForm::Bare:
      return N == 0;
    case TForm::Word:
    case TForm::HexWord:
      return N == 2;
    case TForm::TwoWords:
    case TForm::Long:
    case TForm::Length:
      return N == 4;
    case TForm::Real:
      return N == 8 && GdsRealIsCanonical(P.first<8>());
    case TForm::Units:
      return N == 16 && GdsRealIsCanonical(P.first<8>()) && GdsRealIsCanonical(P.subspan<8, 8>());
    case TForm::Dates:
      // A year below 100 is listed windowed, and reads back as listed.
      return N == 24 && GdsWord(P.first<2>()) >= 100 && GdsWord(P.subspan<12, 2>()) >= 100;
    case TForm::String: {
      // Listed without its NUL bytes at the end; read back with one when odd.
      std::size_t Text = N;
      while (Text > 0 && P[Text - 1] == 0) --Text;
      return N == Text + Text % 2;
    }
    case TForm::Names:
      return N % 44 == 0;
    case TForm::Words:
      return N % 2 == 0;
    case TForm::Xy:
      return N % 8 == 0;
  }
  return false;
}

void TFormatter::ListTail(std::span<const std::uint8_t> Bytes) {
  Level = 0;
  // A run of zeros (a block's padding) is one line; other bytes go in lines of hexadecimal.
  constexpr std::size_t MinZeros = 4;
  auto ZerosAt = [&](std::size_t At, std::size_t Most) {
    std::size_t N = 0;
    while (N < Most && At + N < Bytes.size() && Bytes[At + N] == 0) ++N;
    return N;
  };
  for (std::size_t At = 0; At < Bytes.size();) {
    TLineCursor Line = BeginText();
    if (const std::size_t Zeros = ZerosAt(At, Bytes.size()); Zeros >= MinZeros || At + Zeros == Bytes.size()) {
      Line << IntStr(static_cast<std::int32_t>(Zeros), 1) << ExactForm::ZeroBytes;
      At += Zeros;
    } else {
      std::size_t End = At + 1;
      while (End < Bytes.size() && End - At < ExactForm::RawBytesPerLine && ZerosAt(End, MinZeros) < MinZeros) ++End;
      Line << ExactForm::RawBytes;
      Line.Hex(Bytes.subspan(At, End - At));
      At = End;
    }
    EndText(Line);
  }
}

void TFormatter::FormatChunk(TChunk& C) {
  UnitScale = C.StartScale;
  LengthScale = LengthScaleOf(C.StartUser);
  OutCur = C.Out.get();
  OutEnd = OutCur + TChunk::OutBytes;
  if (C.Tail) {
    ListTail({C.In, C.InUsed});
    C.OutLen = static_cast<std::size_t>(OutCur - C.Out.get());
    OutCur = OutEnd = nullptr;
    return;
  }
  TNesting Nesting = C.Start;
  for (std::size_t Off = 0; Off < C.InUsed;) {
    const std::uint8_t* const Rec = C.In + Off;
    RecLen = static_cast<std::uint16_t>(Rec[0] << 8 | Rec[1]);
    RecBuf = Rec + 2;  // the record without its length word
    const TPlace P = Advance(Nesting, RecBuf[0]);
    Level = static_cast<std::int16_t>(P.Level);
    const bool Listed = P.Row && (Exact || !P.Row->ExactOnly);
    if (Listed)
      (this->*P.Row->Handler)(*P.Row);
    else
      WriteUnsupported();
    // The exact form loses nothing: what its lines do not give back, a line of the record's bytes does.
    if (Exact && (!Listed || !ReadsBack(*P.Row))) WriteRawRecord();
    Off += RecLen;
  }
  C.OutLen = static_cast<std::size_t>(OutCur - C.Out.get());
  RecBuf = nullptr;
  OutCur = OutEnd = nullptr;
}
