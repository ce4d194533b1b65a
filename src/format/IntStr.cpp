/*
 * Turns 32-bit integers into short decimal or hexadecimal texts. The decimal forms write the
 * digits of the unsigned magnitude backwards into a local buffer, then put sign and padding in
 * front.
 */
#include <cstdint>

#include "format/Format.h"

namespace {

// Writes the decimal digits of Magnitude ending just before End; returns the first one.
char* WriteDigits(char* End, std::uint32_t Magnitude) {
  do {
    *--End = static_cast<char>('0' + Magnitude % 10);
    Magnitude /= 10;
  } while (Magnitude != 0);
  return End;
}

// Unsigned negation also holds for -2147483648.
std::uint32_t MagnitudeOf(std::int32_t Value) {
  return Value < 0 ? 0u - static_cast<std::uint32_t>(Value) : static_cast<std::uint32_t>(Value);
}

}  // namespace

TNumText IntStr(std::int32_t Value, int Width) {
  // Room for ten digits and a sign.
  char Digits[12];
  char* const End = Digits + sizeof Digits;
  char* First = WriteDigits(End, MagnitudeOf(Value));
  if (Value < 0) *--First = '-';
  const int Len = static_cast<int>(End - First);
  TNumText Text;
  if (Width > Len) Text.Append(' ', static_cast<std::size_t>(Width - Len));
  Text.Append({First, static_cast<std::size_t>(Len)});
  return Text;
}

TNumText ZeroPadStr(std::int32_t Value, int Width) {
  char Digits[12];
  char* const End = Digits + sizeof Digits;
  char* First = WriteDigits(End, MagnitudeOf(Value));
  // The sign takes one of the Width places: -7 at width 4 gives -007.
  const int Len = static_cast<int>(End - First) + (Value < 0 ? 1 : 0);
  TNumText Text;
  if (Value < 0) Text.Append('-');
  if (Width > Len) Text.Append('0', static_cast<std::size_t>(Width - Len));
  Text.Append({First, static_cast<std::size_t>(End - First)});
  return Text;
}

TNumText HexStr(std::uint32_t Value, int Digits) {
  static constexpr char Hex[] = "0123456789ABCDEF";
  TNumText Text;
  // Places past the eighth are plain zeros, as shifting a 32-bit value by 32 or more is undefined.
  for (int I = Digits - 1; I >= 0; --I) Text.Append(I < 8 ? Hex[(Value >> (4 * I)) & 0xF] : '0');
  return Text;
}
