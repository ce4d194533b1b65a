#include "lister/Formatter.h"

#include <cstdlib>

#include "format/Format.h"
#include "lister/GdsInput.h"

// Room for the most points a record holds, so that no coordinate record
// can fill the list.
static_assert(TGdsInput::MaxRecord / 8 <= TPointList::MaxCollectionSize);
TFormatter::TFormatter() : Points(TGdsInput::MaxRecord / 8, 10) {}

TLineCursor& TLineCursor::Real(double V, int Decimals) {
  if (P < Limit) P = std::min(RealStrTo(P, V, Decimals), Limit);
  return *this;
}

TLineCursor TFormatter::BeginText() {
  // The framing pass sizes every chunk for the most its records can write.
  if (static_cast<std::size_t>(OutEnd - OutCur) < LineRoom) [[unlikely]] std::abort();
  std::memset(OutCur, ' ', 8 * MaxLevel);
  char* const Text = OutCur + 8 * std::clamp<int>(Level, 0, MaxLevel);
  return {Text, Text + MaxLineText};
}

void TFormatter::EndText(const TLineCursor& Line) {
  char* End = Line.P;
  *End++ = '\r';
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
  if (!Exact) return;
  // The exact form hides nothing the file holds: the data type and the
  // payload's first bytes follow.
  const auto P = Payload();
  TLineCursor Bytes = BeginText();
  Bytes << "** Data type $" << HexStr(RecLen >= 4 ? RecBuf[1] : 0, 2) << ", " << IntStr(static_cast<std::int32_t>(P.size()), 1)
        << " bytes";
  for (std::size_t I = 0; I < std::min<std::size_t>(P.size(), MaxDumped); ++I) Bytes << (I ? " " : " : ") << HexStr(P[I], 2);
  if (P.size() > MaxDumped) Bytes << " ...";
  EndText(Bytes);
}

void TFormatter::FormatChunk(TChunk& C) {
  UnitScale = C.StartScale;
  LengthForm = LengthFormOf(C.StartUser);
  OutCur = C.Out.get();
  OutEnd = OutCur + TChunk::OutBytes;
  TNesting Nesting = C.Start;
  for (std::size_t Off = 0; Off < C.InUsed;) {
    const std::uint8_t* const Rec = C.In + Off;
    RecLen = static_cast<std::uint16_t>(Rec[0] << 8 | Rec[1]);
    RecBuf = Rec + 2;  // the record without its length word
    const TPlace P = Advance(Nesting, RecBuf[0]);
    Level = static_cast<std::int16_t>(P.Level);
    if (P.Row && (Exact || !P.Row->ExactOnly))
      (this->*P.Row->Handler)(*P.Row);
    else
      WriteUnsupported();
    Off += RecLen;
  }
  C.OutLen = static_cast<std::size_t>(OutCur - C.Out.get());
  RecBuf = nullptr;
  OutCur = OutEnd = nullptr;
}
