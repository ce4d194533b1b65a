#pragma once
#include <cstdint>
#include <span>
#include <string_view>

#include "format/ShortText.h"

// Decoders of GDSII fields. Each reads exactly the bytes of its span and never
// writes them; the span's extent makes reading past a field impossible.
std::uint16_t GdsWord(std::span<const std::uint8_t, 2> Field);
std::int32_t GdsLong(std::span<const std::uint8_t, 4> Field);
// The exact GDSII value rounded once to the nearest double, ties to even.
double GdsReal(std::span<const std::uint8_t, 8> Field);

// YYYY/MM/DD HH:MM:SS with two-digit years windowed; out-of-range words
// show in full, up to 35 characters.
using TDateText = TShortText<35>;
TDateText GdsDate(std::span<const std::uint8_t, 12> Field);

// At most the first 255 bytes, trailing NUL bytes removed; a view into Field.
std::string_view GdsString(std::span<const std::uint8_t> Field);
