#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>

#include "format/Format.h"

namespace {

constexpr int SigDigits = 18;

// The magnitude as d1.d2...d18 x 10^Exp, correctly rounded (ties to even).
struct TDecimal {
  char Digits[SigDigits];
  int Exp;
};

TDecimal EighteenDigits(double Magnitude) {
  char Sci[40];
  // d.ddddddddddddddddde+XXX
  const auto Res = std::to_chars(Sci, Sci + sizeof Sci, Magnitude, std::chars_format::scientific, SigDigits - 1);
  TDecimal Dec;
  Dec.Digits[0] = Sci[0];
  std::memcpy(Dec.Digits + 1, Sci + 2, SigDigits - 1);
  int Exp = 0;
  const char* P = Sci + 2 + (SigDigits - 1) + 1;  // past 'e'
  const bool NegExp = *P == '-';
  for (++P; P < Res.ptr; ++P) Exp = Exp * 10 + (*P - '0');
  Dec.Exp = NegExp ? -Exp : Exp;
  return Dec;
}

void AppendPadded(TNumText& Text, const char* Body, int Len, int Width) {
  if (Width > Len) Text.Append(' ', static_cast<std::size_t>(Width - Len));
  Text.Append({Body, static_cast<std::size_t>(Len)});
}

}  // namespace

TNumText RealStr(double Value, int Width, int Decimals) {
  Decimals = std::clamp(Decimals, 0, 18);
  const bool Negative = std::signbit(Value);
  const double Magnitude = std::fabs(Value);
  char Body[80];
  int Len = 0;
  TNumText Text;

  if (!std::isfinite(Magnitude)) {  // no GDSII real decodes to these
    if (Negative) Body[Len++] = '-';
    std::memcpy(Body + Len, std::isnan(Magnitude) ? "NAN" : "INF", 3);
    AppendPadded(Text, Body, Len + 3, Width);
    return Text;
  }

  TDecimal Dec{{}, 0};
  int Kept = 0;  // digits of Dec kept after the cut
  if (Magnitude != 0) {
    Dec = EighteenDigits(Magnitude);
    if (Dec.Exp >= 36) {
      Body[Len++] = Negative ? '-' : ' ';
      Body[Len++] = Dec.Digits[0];
      Body[Len++] = '.';
      std::memcpy(Body + Len, Dec.Digits + 1, SigDigits - 1);
      Len += SigDigits - 1;
      Body[Len++] = 'E';
      Body[Len++] = '+';
      for (int Div = 1000; Div > 0; Div /= 10) Body[Len++] = static_cast<char>('0' + Dec.Exp / Div % 10);
      AppendPadded(Text, Body, Len, Width);
      return Text;
    }
    const int Count = Dec.Exp + 1 + Decimals;
    if (Count >= SigDigits) {
      Kept = SigDigits;
    } else if (Count == 0) {
      // Only the first digit is looked at: it rounds to one unit in the last place or to zero.
      if (Dec.Digits[0] >= '5') {
        Dec.Digits[0] = '1';
        Dec.Exp = -Decimals;
        Kept = 1;
      }
    } else if (Count > 0) {
      Kept = Count;
      if (Dec.Digits[Count] >= '5') {
        int I = Count - 1;
        while (I >= 0 && Dec.Digits[I] == '9') Dec.Digits[I--] = '0';
        if (I >= 0) {
          ++Dec.Digits[I];
        } else {
          Dec.Digits[0] = '1';
          Kept = 1;
          ++Dec.Exp;
        }
      }
    }
  }

  auto DigitAt = [&](int I) { return I < Kept ? Dec.Digits[I] : '0'; };
  if (Negative) Body[Len++] = '-';
  if (Kept == 0 || Dec.Exp < 0) {
    Body[Len++] = '0';
  } else {
    for (int I = 0; I <= Dec.Exp; ++I) Body[Len++] = DigitAt(I);
  }
  if (Decimals > 0) {
    Body[Len++] = '.';
    if (Kept == 0) {
      for (int I = 0; I < Decimals; ++I) Body[Len++] = '0';
    } else if (Dec.Exp < 0) {
      const int Zeros = std::min(-Dec.Exp - 1, Decimals);
      for (int I = 0; I < Zeros; ++I) Body[Len++] = '0';
      for (int I = 0; I < Decimals - Zeros; ++I) Body[Len++] = DigitAt(I);
    } else {
      for (int I = 0; I < Decimals; ++I) Body[Len++] = DigitAt(Dec.Exp + 1 + I);
    }
  }
  AppendPadded(Text, Body, Len, Width);
  return Text;
}
