#pragma once
#include <array>
#include <cstdint>
#include <optional>
#include <span>

// Encoders of GDSII fields, the decoders' inverses: what reading a listing
// back writes into a record.
inline void PutGdsWord(std::uint8_t* At, std::uint16_t V) {
  At[0] = static_cast<std::uint8_t>(V >> 8);
  At[1] = static_cast<std::uint8_t>(V);
}
inline void PutGdsLong(std::uint8_t* At, std::int32_t V) {
  const auto U = static_cast<std::uint32_t>(V);
  for (int I = 0; I < 4; ++I) At[I] = static_cast<std::uint8_t>(U >> (24 - 8 * I));
}

// The normalised GDSII real of V (first hexadecimal digit of the mantissa not
// 0; zero as eight zero bytes, negative zero with the sign bit), exactly:
// every double fits the 56-bit mantissa. None when V lies outside the
// format's range (2^-260 to 2^252) or is not finite.
std::optional<std::array<std::uint8_t, 8>> GdsRealBytes(double V);

// True when Field is what GdsRealBytes gives for its value: a normalised real
// whose mantissa a double holds whole. Any other real reads back differently.
bool GdsRealIsCanonical(std::span<const std::uint8_t, 8> Field);

// The data type of a record type's layout (0: no data, 1: bit array, 2: 16-bit
// integers, 3: 32-bit integers, 5: reals, 6: text), as writers give it; 0 for
// a type GDSII does not define.
std::uint8_t GdsDataTypeOf(std::uint8_t RecType);
