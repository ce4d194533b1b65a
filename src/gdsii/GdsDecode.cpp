#include "gdsii/GdsDecode.h"

#include <bit>

#include "format/Format.h"

std::uint16_t GdsWord(std::span<const std::uint8_t, 2> F) {
  return static_cast<std::uint16_t>(F[0] << 8 | F[1]);
}

std::int32_t GdsLong(std::span<const std::uint8_t, 4> F) {
  // Widened first: a byte of 0x80 or more shifted by 24 would overflow int.
  const std::uint32_t U = std::uint32_t{F[0]} << 24 | std::uint32_t{F[1]} << 16 | std::uint32_t{F[2]} << 8 | F[3];
  return static_cast<std::int32_t>(U);
}

double GdsReal(std::span<const std::uint8_t, 8> F) {
  std::uint64_t Mantissa = 0;
  for (int I = 1; I < 8; ++I) Mantissa = Mantissa << 8 | F[I];
  const int Exponent = (F[0] & 0x7F) - 64;
  // The one rounding: 56 bits to 53. Scaling by a power of two is exact for every
  // GDSII value (2^-312 to 2^252), and every such power, from 2^-312 to 2^196,
  // is a normal double: made from its bits, not by a call to ldexp.
  const double Scale = std::bit_cast<double>(static_cast<std::uint64_t>(4 * Exponent - 56 + 1023) << 52);
  const double Value = static_cast<double>(Mantissa) * Scale;
  return (F[0] & 0x80) ? -Value : Value;
}

TDateText GdsDate(std::span<const std::uint8_t, 12> F) {
  auto Word = [&](int I) { return GdsWord(F.subspan(2 * I).first<2>()); };
  std::uint32_t Year = Word(0);
  // 49 becomes 2049, 50 becomes 1950; 100 and above stay as stored.
  if (Year < 50)
    Year += 2000;
  else if (Year < 100)
    Year += 1900;
  TDateText Text;
  Text.Append(IntStr(static_cast<std::int32_t>(Year), 1));
  static constexpr char Separators[] = {'/', '/', ' ', ':', ':'};
  for (int I = 1; I < 6; ++I) {
    Text.Append(Separators[I - 1]);
    Text.Append(ZeroPadStr(Word(I), 2));
  }
  return Text;
}

std::string_view GdsString(std::span<const std::uint8_t> F) {
  // Cut before trimming, so NULs inside the text stay.
  std::size_t Count = F.size() < 255 ? F.size() : 255;
  while (Count > 0 && F[Count - 1] == 0) --Count;
  return {reinterpret_cast<const char*>(F.data()), Count};
}
