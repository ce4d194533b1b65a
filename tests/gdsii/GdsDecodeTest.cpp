/*
 * Feeds hand-written big-endian bytes to the decoders of words, longs, reals, dates and strings,
 * and compares what comes back with fixed values. One further test of reals takes its bytes from
 * the test writer's encoder, so it fails if either direction is wrong. The tests share no state
 * and may run in any order.
 */
#include "gdsii/GdsDecode.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstring>
#include <vector>

#include "gdsii/GdsTestWriter.h"

namespace {

using TReal = std::array<std::uint8_t, 8>;

TEST(GdsWord, Cases) {
  EXPECT_EQ(GdsWord(std::array<std::uint8_t, 2>{0x02, 0x58}), 600);
  EXPECT_EQ(GdsWord(std::array<std::uint8_t, 2>{0xFF, 0xFF}), 65535);
}

TEST(GdsLong, Cases) {
  EXPECT_EQ(GdsLong(std::array<std::uint8_t, 4>{0xFF, 0xFF, 0xFF, 0xFE}), -2);
  EXPECT_EQ(GdsLong(std::array<std::uint8_t, 4>{0x00, 0x00, 0x03, 0xE8}), 1000);
  EXPECT_EQ(GdsLong(std::array<std::uint8_t, 4>{0x80, 0x00, 0x00, 0x00}), -2147483648);
}

// Compares the bytes because == takes 0.0 and -0.0 for equal, and the sign of zero has its own
// case below.
bool SameBits(double A, double B) { return std::memcmp(&A, &B, sizeof A) == 0; }

// The first byte holds the sign and a power of 16 plus 64, the other seven a fraction. 41 10 is
// 16^1 * 16/256 = 1.0. A double keeps 53 of the 56 fraction bits, hence the rounding cases: a last
// byte of 04 is half a step and goes down to even, 0C goes up.
TEST(GdsReal, Cases) {
  const std::pair<TReal, double> Cases[] = {
      {{0x41, 0x10, 0, 0, 0, 0, 0, 0}, 1.0},
      {{0xC1, 0x10, 0, 0, 0, 0, 0, 0}, -1.0},
      {{0x3E, 0x41, 0x89, 0x37, 0x4B, 0xC6, 0xA7, 0xF0}, 0.001},
      {{0x39, 0x44, 0xB8, 0x2F, 0xA0, 0x9B, 0x5A, 0x54}, 1E-9},
      {{0x40, 0x19, 0x99, 0x99, 0x99, 0x99, 0x99, 0x9A}, 0.1},
      {{0, 0, 0, 0, 0, 0, 0, 0}, 0.0},
      {{0x80, 0, 0, 0, 0, 0, 0, 0}, -0.0},
      {{0x40, 0, 0, 0, 0, 0, 0, 0}, 0.0},
      {{0x41, 0x01, 0, 0, 0, 0, 0, 0}, 0.0625},  // unnormalised
      {{0x7F, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}, std::ldexp(1.0, 252)},
      {{0x41, 0x80, 0, 0, 0, 0, 0, 0x04}, 8.0},   // half-way: to even
      {{0x41, 0x80, 0, 0, 0, 0, 0, 0x0C}, 8.0 + std::ldexp(1.0, -48)},  // half-way: to even, upwards
      {{0x41, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}, 16.0},
      {{0x00, 0x00, 0, 0, 0, 0, 0, 0x01}, std::ldexp(1.0, -312)},  // smallest
  };
  for (const auto& [Bytes, Want] : Cases) EXPECT_TRUE(SameBits(GdsReal(Bytes), Want)) << GdsReal(Bytes) << " " << Want;
}

TEST(GdsReal, RoundTripsTheWriter) {
  for (double V : {0.001, 1e-9, -45.0, 90.0, 1e-6, 3.14159, -1e30, 5e-70})
    EXPECT_EQ(GdsReal(EncodeGdsReal(V)), V) << V;
}

std::array<std::uint8_t, 12> Date(std::array<std::uint16_t, 6> W) {
  std::array<std::uint8_t, 12> B{};
  for (std::size_t I = 0; I < 6; ++I) {
    B[2 * I] = static_cast<std::uint8_t>(W[I] >> 8);
    B[2 * I + 1] = static_cast<std::uint8_t>(W[I]);
  }
  return B;
}

// A year of 49 becomes 2049 and 50 becomes 1950, while 100 and above stand as they are. Nothing is
// checked against the calendar: month 0 and hour 65535 are printed too.
TEST(GdsDate, Cases) {
  const std::pair<std::array<std::uint16_t, 6>, const char*> Cases[] = {
      {{95, 3, 2, 14, 5, 33}, "1995/03/02 14:05:33"},
      {{49, 1, 1, 0, 0, 0}, "2049/01/01 00:00:00"},
      {{50, 1, 1, 0, 0, 0}, "1950/01/01 00:00:00"},
      {{0, 0, 0, 0, 0, 0}, "2000/00/00 00:00:00"},
      {{100, 12, 31, 23, 59, 59}, "100/12/31 23:59:59"},
      {{1999, 7, 4, 1, 2, 3}, "1999/07/04 01:02:03"},
      {{65535, 65535, 65535, 65535, 65535, 65535}, "65535/65535/65535 65535:65535:65535"},
  };
  for (const auto& [Words, Text] : Cases) EXPECT_EQ(GdsDate(Date(Words)).View(), Text);
}

TEST(GdsString, Cases) {
  auto Str = [](std::vector<std::uint8_t> B) { return std::string(GdsString(B)); };
  EXPECT_EQ(Str({'L', 'I', 'B', '1', 0, 0}), "LIB1");
  EXPECT_EQ(Str({0, 0, 0, 0, 0, 0}), "");
  // The length 3 is needed: without it the expected string would end at the NUL inside the
  // literal.
  EXPECT_EQ(Str({'A', 0, 'B', 0}), std::string("A\0B", 3));
  EXPECT_EQ(Str({}), "");
  std::vector<std::uint8_t> Long(300, 'x');
  Long[254] = 0;
  EXPECT_EQ(Str(Long), std::string(254, 'x'));  // 255 bytes taken, then the NUL at their end removed
  Long[254] = 'y';
  EXPECT_EQ(Str(Long), std::string(254, 'x') + "y");
}

}  // namespace
