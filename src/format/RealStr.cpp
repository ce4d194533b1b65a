#include <algorithm>
#include <array>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>

#include "format/Format.h"

namespace {

using FormatDetail::SigDigits;
using FormatDetail::TDecimal;

using U128 = unsigned __int128;

constexpr auto Pow10Table = [] {
  std::array<U128, 39> T{};
  T[0] = 1;
  for (std::size_t I = 1; I < T.size(); ++I) T[I] = T[I - 1] * 10;
  return T;
}();
constexpr std::uint64_t E17 = 100'000'000'000'000'000ull, E18 = 10 * E17;

constexpr char TwoDigits[] =
    "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
    "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
    "8081828384858687888990919293949596979899";

}  // namespace

// The slow, general way: the standard library's correctly rounded conversion.
TDecimal FormatDetail::ByToChars(double Magnitude) {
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

// Exact in 128-bit integers for magnitudes from about 1E-5 to 2^127, which
// covers every coordinate a layout lists: Magnitude = M * 2^E exactly, and
// N = Magnitude * 10^(17 - D) is rounded to nearest, ties to even, from its
// exact remainder. False where the products would not fit.
bool FormatDetail::ByIntegers(double Magnitude, TDecimal& Dec) {
  const auto Bits = std::bit_cast<std::uint64_t>(Magnitude);
  const int BiasedExp = static_cast<int>(Bits >> 52);
  if (BiasedExp == 0) return false;  // subnormal
  const std::uint64_t M = (Bits & ((1ull << 52) - 1)) | (1ull << 52);
  const int E = BiasedExp - 1075;
  // floor(log10(2^(E + 52))): D itself or one below it.
  int D = ((E + 52) * 78913) >> 18;
  for (int Try = 0; Try < 3; ++Try) {
    const int K = 17 - D;
    U128 N, Rem, Half;  // Magnitude * 10^K = N + Rem / (2 * Half)
    if (K >= 0) {
      if (K > 22) return false;
      const U128 P = static_cast<U128>(M) * Pow10Table[static_cast<std::size_t>(K)];
      if (E >= 0) {
        N = P << E;
        Rem = 0;
        Half = 1;
      } else {
        const int S = -E;
        if (S >= 127) return false;
        N = P >> S;
        Rem = P & ((static_cast<U128>(1) << S) - 1);
        Half = static_cast<U128>(1) << (S - 1);
      }
    } else {
      if (-K > 38 || E > 74) return false;
      const U128 Q = Pow10Table[static_cast<std::size_t>(-K)];
      const U128 V = static_cast<U128>(M) << E;
      N = V / Q;
      Rem = 2 * (V % Q);
      Half = Q;
    }
    if (N >= E18) {
      ++D;
      continue;
    }
    if (N < E17) {
      --D;
      continue;
    }
    auto R = static_cast<std::uint64_t>(N);
    if (Rem > Half || (Rem == Half && (R & 1))) ++R;
    if (R == E18) {
      R = E17;
      ++D;
    }
    for (int I = SigDigits - 2; I >= 0; I -= 2) {
      std::memcpy(Dec.Digits + I, TwoDigits + 2 * (R % 100), 2);
      R /= 100;
    }
    Dec.Exp = D;
    return true;
  }
  return false;
}

namespace {

TDecimal EighteenDigits(double Magnitude) {
  TDecimal Dec;
  if (FormatDetail::ByIntegers(Magnitude, Dec)) return Dec;
  return FormatDetail::ByToChars(Magnitude);
}

void AppendPadded(TNumText& Text, const char* Body, int Len, int Width) {
  if (Width > Len) Text.Append(' ', static_cast<std::size_t>(Width - Len));
  Text.Append({Body, static_cast<std::size_t>(Len)});
}

// Writes the decimal digits of V ending just before End; returns the first one.
char* WriteDigits(char* End, std::uint64_t V) {
  while (V >= 100) {
    End -= 2;
    std::memcpy(End, TwoDigits + 2 * (V % 100), 2);
    V /= 100;
  }
  if (V >= 10) {
    End -= 2;
    std::memcpy(End, TwoDigits + 2 * V, 2);
  } else {
    *--End = static_cast<char>('0' + V);
  }
  return End;
}

constexpr std::uint64_t Pow10U64[] = {1ull,
                                      10ull,
                                      100ull,
                                      1000ull,
                                      10000ull,
                                      100000ull,
                                      1000000ull,
                                      10000000ull,
                                      100000000ull,
                                      1000000000ull,
                                      10000000000ull,
                                      100000000000ull,
                                      1000000000000ull,
                                      10000000000000ull,
                                      100000000000000ull,
                                      1000000000000000ull,
                                      10000000000000000ull,
                                      100000000000000000ull};

// Digits of V, 1 to 18, for V below 10^18.
int DigitCount(std::uint64_t V) {
  V |= 1;  // 0 has one digit; no other count changes
  const int Bits = 64 - std::countl_zero(V);
  const int N = (Bits * 1233) >> 12;  // floor(log10(2^Bits)): the count or one below
  return N + (N < 18 && V >= Pow10U64[N] ? 1 : 0);
}

// floor(log2(2 * 10^J)) for J = 0..17.
constexpr int Log2TwiceTen[] = {1, 4, 7, 10, 14, 17, 20, 24, 27, 30, 34, 37, 40, 44, 47, 50, 54, 57};

// The common case without the 18-digit form: with at most 9 decimals and a
// magnitude below 10^(16 - Decimals), Q = floor(Magnitude * 10^(Decimals + 1))
// holds the kept digits and the first dropped one. Rounding to 18 digits never
// moves a value below Q, and moves it to Q + 1 exactly when the fraction of
// Magnitude * 10^(Decimals + 1) lies within half an 18th-digit unit of 1 (a tie
// goes up too: Q + 1 then ends in an even zero). False when this way does not apply.
template <int Decimals>
char* FastFixed(double Value, int Width, char* Out) {
  const auto Bits = std::bit_cast<std::uint64_t>(Value);
  const bool Negative = Bits >> 63;
  const int BiasedExp = static_cast<int>((Bits >> 52) & 0x7FF);
  if (BiasedExp == 0x7FF) return nullptr;
  const std::uint64_t M = BiasedExp ? (Bits & ((1ull << 52) - 1)) | (1ull << 52) : (Bits & ((1ull << 52) - 1));
  const int E = (BiasedExp ? BiasedExp : 1) - 1075;
  const U128 P = static_cast<U128>(M) * Pow10U64[Decimals + 1];  // below 2^87
  std::uint64_t Q;
  if (E >= 0) {
    if (E > 10) return nullptr;
    const U128 X = P << E;
    if (X >= E17) return nullptr;
    Q = static_cast<std::uint64_t>(X);
  } else if (-E >= 127) {
    Q = 0;  // below 10^-21: zero, whatever the 18-digit rounding does
  } else {
    const int S = -E;
    const U128 X = P >> S;
    if (X >= E17) return nullptr;
    Q = static_cast<std::uint64_t>(X);
    if (Q >= 1) {  // a Q of 0 stays zero even when it reaches 1
      const U128 Mask = (static_cast<U128>(1) << S) - 1;
      const U128 Gap = Mask - (P & Mask) + 1;  // 1 - fraction, in units of 2^-S
      const int Unit = 18 - DigitCount(Q);     // half a unit is 1 / (2 * 10^Unit)
      const int L = Log2TwiceTen[Unit];
      if (S <= L) return nullptr;
      // A cheap bound first, then the exact test: Gap * 2 * 10^Unit <= 2^S.
      if (Gap <= (static_cast<U128>(1) << (S - L)) && Gap * (2 * Pow10U64[Unit]) <= (static_cast<U128>(1) << S)) ++Q;
    }
  }
  const std::uint64_t Kept = Q / 10 + (Q % 10 >= 5 ? 1 : 0);
  // Right to left, straight into Out: no digit is stored twice.
  const int Digits = std::max(DigitCount(Kept), Decimals + 1);
  const int Len = (Negative ? 1 : 0) + Digits + (Decimals > 0 ? 1 : 0);
  if (Len < Width) return nullptr;
  char* const End = Out + Len;
  char* W = End;
  std::uint64_t V = Kept;
  if constexpr (Decimals > 0) {
    for (int I = 0; I < Decimals; ++I) {
      *--W = static_cast<char>('0' + V % 10);
      V /= 10;
    }
    *--W = '.';
  }
  W = WriteDigits(W, V);
  if (Negative) *--W = '-';
  return End;
}

}  // namespace

namespace {

// FastFixed for the values a listing is made of (magnitudes from about 2^-11
// to 10^(16 - Decimals), width 1) in 64-bit arithmetic: the same Q, with a
// cheap bound that sends every fraction above 15/16 to the exact test.
template <int Decimals>
char* FastFixedNarrow(double Value, char* Out) {
  const auto Bits = std::bit_cast<std::uint64_t>(Value);
  const bool Negative = Bits >> 63;
  const int E = static_cast<int>((Bits >> 52) & 0x7FF) - 1075;
  const int S = -E;
  if (S <= 0 || S >= 64) {
    if ((Bits << 1) != 0) return FastFixed<Decimals>(Value, 1, Out);
    char* P = Out;  // zero of either sign
    if (Negative) *P++ = '-';
    *P++ = '0';
    if constexpr (Decimals > 0) {
      *P++ = '.';
      std::memset(P, '0', Decimals);
      P += Decimals;
    }
    return P;
  }
  const std::uint64_t M = (Bits & ((1ull << 52) - 1)) | (1ull << 52);
  const U128 P = static_cast<U128>(M) * Pow10U64[Decimals + 1];
  const auto Hi = static_cast<std::uint64_t>(P >> 64), Lo = static_cast<std::uint64_t>(P);
  if (Hi >> S) return FastFixed<Decimals>(Value, 1, Out);
  std::uint64_t Q = (Lo >> S) | (Hi << (64 - S));
  if (Q >= E17) return FastFixed<Decimals>(Value, 1, Out);
  const std::uint64_t One = 1ull << S, Frac = Lo & (One - 1);
  if (Frac >= One - (One >> 4) && Q >= 1) {
    const std::uint64_t Gap = One - Frac;
    const int Unit = 18 - DigitCount(Q);
    if (static_cast<U128>(Gap) * (2 * Pow10U64[Unit]) <= One) ++Q;
  }
  const std::uint64_t Kept = Q / 10 + (Q % 10 >= 5 ? 1 : 0);
  constexpr std::uint64_t Scale = Pow10U64[Decimals];
  const std::uint64_t Int = Kept / Scale;
  char* const IntEnd = Out + (Negative ? 1 : 0) + DigitCount(Int);
  Out[0] = '-';  // overwritten by the first digit when the value is not negative
  WriteDigits(IntEnd, Int);
  if constexpr (Decimals == 0) {
    return IntEnd;
  } else {
    *IntEnd = '.';
    std::uint64_t F = Kept - Int * Scale;
    char* D = IntEnd + 1 + Decimals;
    for (int I = Decimals; I >= 2; I -= 2) {
      D -= 2;
      std::memcpy(D, TwoDigits + 2 * (F % 100), 2);
      F /= 100;
    }
    if constexpr (Decimals % 2) *--D = static_cast<char>('0' + F);
    return IntEnd + 1 + Decimals;
  }
}

}  // namespace

char* RealStrTo(char* Out, double Value, int Decimals) {
  using TFast = char* (*)(double, char*);
  static constexpr TFast Fast[] = {FastFixedNarrow<0>, FastFixedNarrow<1>, FastFixedNarrow<2>, FastFixedNarrow<3>,
                                   FastFixedNarrow<4>, FastFixedNarrow<5>, FastFixedNarrow<6>, FastFixedNarrow<7>,
                                   FastFixedNarrow<8>, FastFixedNarrow<9>};
  if (Decimals >= 0 && Decimals <= 9)
    if (char* End = Fast[Decimals](Value, Out)) return End;
  return RealStrTo(Out, Value, 1, Decimals);
}

char* RealStrTo(char* Out, double Value, int Width, int Decimals) {
  using TFast = char* (*)(double, int, char*);
  static constexpr TFast Fast[] = {FastFixed<0>, FastFixed<1>, FastFixed<2>, FastFixed<3>, FastFixed<4>,
                                   FastFixed<5>, FastFixed<6>, FastFixed<7>, FastFixed<8>, FastFixed<9>};
  if (Decimals >= 0 && Decimals <= 9)
    if (char* End = Fast[Decimals](Value, Width, Out)) return End;
  const TNumText Text = FormatDetail::RealStrGeneral(Value, Width, Decimals);
  std::memcpy(Out, Text.data(), Text.size());
  return Out + Text.size();
}

TNumText RealStr(double Value, int Width, int Decimals) {
  char Buf[TNumText::Capacity];
  return TNumText({Buf, static_cast<std::size_t>(RealStrTo(Buf, Value, Width, Decimals) - Buf)});
}

TNumText FormatDetail::RealStrGeneral(double Value, int Width, int Decimals) {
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
