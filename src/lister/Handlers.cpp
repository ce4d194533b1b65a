// The record handlers: one for each form a row of the grammar lists its
// record in, with the row's labels.
#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "format/ExactText.h"
#include "format/Format.h"
#include "gdsii/GdsDecode.h"
#include "lister/Formatter.h"

// ---- helpers

void TFormatter::LongLine(std::string_view Label) {
  TLineCursor Line = BeginText();
  Line << Label << IntStr(GdsLong(Field<4>(0)), 1);
  EndText(Line);
}

TLine TFormatter::DatesText(std::string_view First, std::string_view Second) const {
  // The exact form keeps a date's whole text, out-of-range words and all.
  const std::size_t Keep = Exact ? TDateText::Capacity : 25;
  TLine Line(First);
  Line.Append(GdsDate(Field<12>(0)).View().substr(0, Keep));
  Line.Append(Second);
  Line.Append(GdsDate(Field<12>(12)).View().substr(0, Keep));
  return Line;
}

double TFormatter::Scaled(std::int32_t V) const {
  // The product with a 64-bit mantissa, rounded once to double.
  return static_cast<double>(static_cast<long double>(V) * static_cast<long double>(UnitScale));
}

// ---- the forms

void TFormatter::ListBare(const TRecordRow& R) { WriteLine(R.Label); }

void TFormatter::ListWord(const TRecordRow& R) {
  TLineCursor Line = BeginText();
  Line << R.Label << IntStr(GdsWord(Field<2>(0)), 1);
  EndText(Line);
}

void TFormatter::ListHexWord(const TRecordRow& R) {
  TLineCursor Line = BeginText();
  Line << R.Label << HexStr(GdsWord(Field<2>(0)), 4);
  EndText(Line);
}

void TFormatter::ListTwoWords(const TRecordRow& R) {
  TLineCursor Line = BeginText();
  Line << R.Label << IntStr(GdsWord(Field<2>(0)), 1) << ' ' << IntStr(GdsWord(Field<2>(2)), 1);
  EndText(Line);
}

void TFormatter::ListLong(const TRecordRow& R) { LongLine(R.Label); }

void TFormatter::ListLength(const TRecordRow& R) {
  if (Exact) return LengthLine(R.Label);
  LongLine(R.Label);
}

void TFormatter::ListReal(const TRecordRow& R) {
  TLineCursor Line = BeginText();
  Line << R.Label;
  RealOrShortest(Line, GdsReal(Field<8>(0)), 3);
  EndText(Line);
}

void TFormatter::ListString(const TRecordRow& R) {
  TLineCursor Line = BeginText();
  if (Exact) {
    // All of it, between quotes, without the NUL bytes at its end.
    auto P = Payload();
    while (!P.empty() && P.back() == 0) P = P.first(P.size() - 1);
    Line << ExactLabel(R);
    Line.Quoted(P);
  } else {
    Line << R.Label << GdsString(Payload()) << R.Second;
  }
  EndText(Line);
}

void TFormatter::ListDates(const TRecordRow& R) { WriteLine(DatesText(R.Label, R.Second)); }

void TFormatter::ListUnits(const TRecordRow& R) {
  const TUnits U = UnitsOf(Payload());
  UnitScale = UnitScaleAfter(UnitScale, U);
  LengthScale = ScaleAfter(LengthScale, U.User);  // a user unit of 0 leaves it too
  TLineCursor Line = BeginText();
  Line << R.Label;
  RealOrShortest(Line, U.User, 9);
  Line << R.Second;
  RealOrShortest(Line, U.Meters, 9);
  EndText(Line);
}

void TFormatter::ListWords(const TRecordRow& R) {
  const auto P = Payload();
  TLineCursor Line = BeginText();
  Line << R.Label;
  for (std::size_t At = 0; At + 2 <= P.size(); At += 2)
    Line << (At ? " " : "") << IntStr(GdsWord(P.subspan(At).first<2>()), 1);
  EndText(Line);
}

void TFormatter::ListNames(const TRecordRow& R) {
  if (!Exact) return WriteLine(R.Second);
  // Every name, empty ones too, between quotes and without its NUL bytes.
  const auto P = Payload();
  TLineCursor Line = BeginText();
  Line << R.Label;
  for (std::size_t At = 0; At < P.size(); At += 44) {
    auto Name = P.subspan(At, std::min<std::size_t>(44, P.size() - At));
    while (!Name.empty() && Name.back() == 0) Name = Name.first(Name.size() - 1);
    if (At) Line << ", ";
    Line.Quoted(Name);
  }
  EndText(Line);
}

// ---- coordinates

void TFormatter::ListXy(const TRecordRow& R) {
  const auto P = Payload();
  const int Count = static_cast<int>(P.size() / 8);
  Points.Init(Count, 10);
  // The exact form keeps the stored integers, which a double holds exactly.
  auto Value = [&](std::int32_t V) { return Exact ? V : Scaled(V); };
  for (int K = 0; K < Count; ++K) {
    const auto Point = P.subspan(8 * static_cast<std::size_t>(K)).first<8>();
    Points.Insert({Value(GdsLong(Point.first<4>())), Value(GdsLong(Point.last<4>())), 0.0});
  }
  // The list has room for every point (the formatter's constructor): it cannot fail.
  const TXyzPoint* Items = Points.Items();
  if (Count == 1) {
    TLineCursor Line = BeginText();
    Line << R.Label << '(';
    Coordinate(Line, Items[0].X, 5);
    Line << ',';
    Coordinate(Line, Items[0].Y, 5);
    Line << ')';
    EndText(Line);
    return;
  }
  TLineCursor Head = BeginText();
  Head << R.Label << IntStr(Count, 1) << " vertices";
  EndText(Head);
  for (int K = 0; K < Count; ++K) {
    TLineCursor Line = BeginText();
    Line << "(x,y) = (";
    Coordinate(Line, Items[K].X, 3);
    Line << ',';
    Coordinate(Line, Items[K].Y, 3);
    Line << ')';
    EndText(Line);
  }
}

// ---- the exact form: everything the exact listing changes is here, in the
// forms' handlers and in the grammar's ExactOnly rows.

void TFormatter::Coordinate(TLineCursor& Line, double V, int Decimals) const {
  if (Exact)
    Line.Length(static_cast<std::int32_t>(V), LengthScale);
  else
    Line.Real(V, Decimals);
}

void TFormatter::RealOrShortest(TLineCursor& Line, double V, int Decimals) const {
  if (Exact)
    Line.Shortest(V);
  else
    Line.Real(V, Decimals);
}

void TFormatter::LengthLine(std::string_view Label) {
  TLineCursor Line = BeginText();
  Line << Label;
  Line.Length(GdsLong(Field<4>(0)), LengthScale);
  EndText(Line);
}

TLineCursor& TLineCursor::Length(std::int32_t V, const TLengthScale& Scale) {
  char Text[MaxLengthChars];
  return *this << std::string_view(Text, static_cast<std::size_t>(LengthTo(Text, V, Scale) - Text));
}

TLineCursor& TLineCursor::Quoted(std::span<const std::uint8_t> Bytes) {
  if (static_cast<std::size_t>(Limit - P) < MaxQuotedChars(Bytes.size())) std::abort();  // the framing pass's bound
  P = QuotedTo(P, Bytes);
  return *this;
}

TLineCursor& TLineCursor::Hex(std::span<const std::uint8_t> Bytes) {
  if (static_cast<std::size_t>(Limit - P) < 2 * Bytes.size()) std::abort();
  P = HexBytesTo(P, Bytes);
  return *this;
}

TLineCursor& TLineCursor::Shortest(double V) {
  char Text[32];
  const auto R = std::to_chars(Text, Text + sizeof Text, V);
  return *this << std::string_view(Text, static_cast<std::size_t>(R.ptr - Text));
}
