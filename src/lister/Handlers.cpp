// The record handlers: one for each form a row of the grammar lists its
// record in, with the row's labels.
#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstring>
#include <string_view>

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
  TLine Line(First);
  Line.Append(GdsDate(Field<12>(0)).View().substr(0, 25));
  Line.Append(Second);
  Line.Append(GdsDate(Field<12>(12)).View().substr(0, 25));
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
  Line << R.Label << GdsString(Payload()) << R.Second;
  EndText(Line);
}

void TFormatter::ListDates(const TRecordRow& R) { WriteLine(DatesText(R.Label, R.Second)); }

void TFormatter::ListUnits(const TRecordRow& R) {
  const TUnits U = UnitsOf(Payload());
  UnitScale = UnitScaleAfter(UnitScale, U);
  if (U.User != 0) LengthForm = LengthFormOf(U.User);  // a user unit of 0 leaves it too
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
  const auto P = Payload();
  TLineCursor Line = BeginText();
  Line << R.Label;
  bool First = true;
  for (std::size_t At = 0; At < P.size(); At += 44) {
    const std::string_view Name = GdsString(P.subspan(At, std::min<std::size_t>(44, P.size() - At)));
    if (Name.empty()) continue;
    Line << (First ? "" : ", ") << Name;
    First = false;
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
    Line.Length(static_cast<std::int32_t>(V), LengthForm);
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
  Line.Length(GdsLong(Field<4>(0)), LengthForm);
  EndText(Line);
}

TLengthForm LengthFormOf(double User) {
  double Pow = 1;
  for (int K = 0; K <= 9; ++K, Pow *= 10) {
    const double S = User * Pow, M = std::round(S);
    // Beyond 2^31 the product with a stored value would not fit 64 bits.
    if (M != 0 && std::abs(S - M) <= 1e-9 * std::abs(S) && std::abs(M) <= 2147483648.0)
      return {static_cast<std::int64_t>(M), K};
  }
  return {};
}

TLineCursor& TLineCursor::Length(std::int32_t V, TLengthForm Form) {
  if (P >= Limit) return *this;
  // At most 21 characters (a sign, 19 digits, the point): written in the
  // room that follows Limit, then cut there.
  const std::int64_t Product = V * (Form.K < 0 ? 1 : Form.M);  // |V|, |M| <= 2^31: no overflow
  std::uint64_t Mag = Product < 0 ? 0 - static_cast<std::uint64_t>(Product) : static_cast<std::uint64_t>(Product);
  const int K = std::max(Form.K, 0);
  char Digits[20];
  int N = 0;
  do {
    Digits[N++] = static_cast<char>('0' + Mag % 10);
    Mag /= 10;
  } while (Mag || N <= K);  // at least one digit before the point
  char* Out = P;
  if (Product < 0) *Out++ = '-';
  for (int I = N; I-- > 0;) {
    *Out++ = Digits[I];
    if (I == K && K > 0) *Out++ = '.';
  }
  P = std::min(Out, Limit);
  return *this;
}

TLineCursor& TLineCursor::Shortest(double V) {
  char Text[32];
  const auto R = std::to_chars(Text, Text + sizeof Text, V);
  return *this << std::string_view(Text, static_cast<std::size_t>(R.ptr - Text));
}
