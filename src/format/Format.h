#pragma once
#include <cstdint>

#include "format/ShortText.h"

// Every formatted number is at most 32 characters; longer texts are cut.
using TNumText = TShortText<32>;

// Decimal, right-aligned in at least Width characters (blank-filled).
TNumText IntStr(std::int32_t Value, int Width);
// Decimal, zero-filled to at least Width characters; the sign counts in the width.
TNumText ZeroPadStr(std::int32_t Value, int Width);
// Fixed point with exactly Decimals digits (0 to 18) after the point, taken from
// the correctly rounded 18-significant-digit form of Value and cut with rounding
// half away from zero; magnitudes of 1E36 and more take a 26-character exponent form.
TNumText RealStr(double Value, int Width, int Decimals);
// The same text written at Out, which has room for 32 characters; returns its end.
char* RealStrTo(char* Out, double Value, int Width, int Decimals);
// The same with width 1, as the listing writes its numbers.
char* RealStrTo(char* Out, double Value, int Decimals);
// The lowest 4 * Digits bits (Digits 0 to 8) as upper-case hexadecimal digits.
TNumText HexStr(std::uint32_t Value, int Digits);

// The two ways RealStr takes its 18-digit form; exposed for the test that
// checks one against the other.
namespace FormatDetail {
inline constexpr int SigDigits = 18;
// A positive magnitude as d1.d2...d18 x 10^Exp, correctly rounded (ties to even).
struct TDecimal {
  char Digits[SigDigits];
  int Exp;
};
TDecimal ByToChars(double Magnitude);
// False where the fast integer method does not apply.
bool ByIntegers(double Magnitude, TDecimal& Dec);
// RealStr by the 18-digit form alone, without its fast way for common values.
TNumText RealStrGeneral(double Value, int Width, int Decimals);
}  // namespace FormatDetail
