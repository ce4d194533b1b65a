// The GDSII real encoder against exact arithmetic: a value is a sign, an
// integer and a power of two, and two values are equal when those are, once
// trailing zero bits are moved into the exponent.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <random>

#include "gdsii/GdsDecode.h"
#include "gdsii/GdsEncode.h"

namespace {

struct TExact {
  bool Negative;
  std::uint64_t Mantissa;  // 0 for zero; odd otherwise
  int Exp2;
  friend bool operator==(const TExact&, const TExact&) = default;
};

TExact Reduced(bool Negative, std::uint64_t M, int Exp2) {
  if (M == 0) return {Negative, 0, 0};
  const int Z = std::countr_zero(M);
  return {Negative, M >> Z, Exp2 + Z};
}

TExact OfDouble(double V) {
  const std::uint64_t Bits = std::bit_cast<std::uint64_t>(V);
  const int E = static_cast<int>(Bits >> 52 & 0x7FF);
  const std::uint64_t F = Bits & ((1ull << 52) - 1);
  // Normal numbers have the hidden bit; subnormal ones the smallest exponent.
  return E ? Reduced(V < 0 || std::signbit(V), F | 1ull << 52, E - 1075) : Reduced(std::signbit(V), F, -1074);
}

std::uint64_t MantissaOf(const std::array<std::uint8_t, 8>& B) {
  std::uint64_t M = 0;
  for (int I = 1; I < 8; ++I) M = M << 8 | B[static_cast<std::size_t>(I)];
  return M;
}

TExact OfGds(const std::array<std::uint8_t, 8>& B) {
  return Reduced(B[0] & 0x80, MantissaOf(B), 4 * ((B[0] & 0x7F) - 64) - 56);
}

// What a canonical real is, by its definition: zero as 00 or 80 followed by
// zeros; else a first hexadecimal digit that is not 0 and no more than 53
// significant bits.
bool CanonicalByRule(const std::array<std::uint8_t, 8>& B) {
  const std::uint64_t M = MantissaOf(B);
  if (M == 0) return (B[0] & 0x7F) == 0;
  if (M < 1ull << 52) return false;
  const int Bits = 64 - std::countl_zero(M);
  return Bits <= 53 || (M & ((1ull << (Bits - 53)) - 1)) == 0;
}

void ExpectEncodes(double V) {
  const auto B = GdsRealBytes(V);
  ASSERT_TRUE(B) << std::hexfloat << V;
  EXPECT_EQ(OfGds(*B), OfDouble(V)) << std::hexfloat << V;
  EXPECT_TRUE(CanonicalByRule(*B)) << std::hexfloat << V;
  EXPECT_EQ(std::bit_cast<std::uint64_t>(GdsReal(*B)), std::bit_cast<std::uint64_t>(V)) << std::hexfloat << V;
}

TEST(GdsRealBytes, KnownValues) {
  using B8 = std::array<std::uint8_t, 8>;
  EXPECT_EQ(GdsRealBytes(1.0), (B8{0x41, 0x10, 0, 0, 0, 0, 0, 0}));
  EXPECT_EQ(GdsRealBytes(-1.0), (B8{0xC1, 0x10, 0, 0, 0, 0, 0, 0}));
  EXPECT_EQ(GdsRealBytes(0.0), (B8{}));
  EXPECT_EQ(GdsRealBytes(-0.0), (B8{0x80, 0, 0, 0, 0, 0, 0, 0}));
  EXPECT_EQ(GdsRealBytes(0.0625), (B8{0x40, 0x10, 0, 0, 0, 0, 0, 0}));
  EXPECT_EQ(GdsRealBytes(0.001), (B8{0x3E, 0x41, 0x89, 0x37, 0x4B, 0xC6, 0xA7, 0xF0}));
  EXPECT_EQ(GdsRealBytes(1e-9), (B8{0x39, 0x44, 0xB8, 0x2F, 0xA0, 0x9B, 0x5A, 0x54}));
  // The ends of the range, and beyond them.
  EXPECT_EQ(GdsRealBytes(std::ldexp(1.0, -260)), (B8{0x00, 0x10, 0, 0, 0, 0, 0, 0}));
  EXPECT_EQ(GdsRealBytes(std::nextafter(std::ldexp(1.0, 252), 0.0)),
            (B8{0x7F, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xF8}));
  EXPECT_FALSE(GdsRealBytes(std::ldexp(1.0, 252)));
  EXPECT_FALSE(GdsRealBytes(std::nextafter(std::ldexp(1.0, -260), 0.0)));
  EXPECT_FALSE(GdsRealBytes(1e300));
  EXPECT_FALSE(GdsRealBytes(-1e-300));
  EXPECT_FALSE(GdsRealBytes(INFINITY));
  EXPECT_FALSE(GdsRealBytes(NAN));
}

TEST(GdsRealBytes, EveryDoubleInRangeIsExact) {
  std::mt19937_64 Rng(25);
  for (int I = 0; I < 1'000'000; ++I) {
    // Random bit patterns with exponents over the whole GDSII range.
    const std::uint64_t Exp = 1023 - 260 + Rng() % 512;
    const double V = std::bit_cast<double>((Rng() & 1ull << 63) | Exp << 52 | (Rng() & ((1ull << 52) - 1)));
    if (std::fabs(V) < std::ldexp(1.0, -260) || std::fabs(V) >= std::ldexp(1.0, 252)) continue;
    ExpectEncodes(V);
  }
  // Every power of two and its neighbours: the exponent's edges of base 16.
  for (int K = -260; K < 252; ++K) {
    const double P = std::ldexp(1.0, K);
    ExpectEncodes(P);
    ExpectEncodes(-P);
    if (K > -260) ExpectEncodes(std::nextafter(P, 0.0));
    ExpectEncodes(std::nextafter(P, 1e300));
  }
}

TEST(GdsRealIsCanonical, MatchesTheRuleOverRandomAndEdgeMantissas) {
  std::mt19937_64 Rng(56);
  const std::uint64_t Edges[] = {0,
                                 1,
                                 0x0FFFFFFFFFFFFF,  // first hexadecimal digit 0
                                 0x10000000000000,  // the smallest normalised
                                 0x1FFFFFFFFFFFFF,  // 53 bits
                                 0x20000000000000,  // 54 bits, the last 0
                                 0x20000000000001,  // 54 bits
                                 0xFFFFFFFFFFFFF8,  // 56 bits, the last three 0
                                 0xFFFFFFFFFFFFFC,
                                 0xFFFFFFFFFFFFFF};
  auto Check = [&](std::uint8_t Head, std::uint64_t M) {
    std::array<std::uint8_t, 8> B{Head};
    for (int I = 1; I < 8; ++I) B[static_cast<std::size_t>(I)] = static_cast<std::uint8_t>(M >> (8 * (7 - I)));
    ASSERT_EQ(GdsRealIsCanonical(B), CanonicalByRule(B)) << int{Head} << " " << std::hex << M;
    // A canonical real decodes to the very value it holds.
    if (CanonicalByRule(B)) {
      ASSERT_EQ(OfDouble(GdsReal(B)), OfGds(B)) << int{Head} << " " << std::hex << M;
    }
  };
  for (const std::uint64_t M : Edges)
    for (const int Head : {0x00, 0x01, 0x40, 0x41, 0x7F, 0x80, 0xC0, 0xFF}) Check(static_cast<std::uint8_t>(Head), M);
  for (int I = 0; I < 1'000'000; ++I) {
    std::uint64_t M = Rng() & ((1ull << 56) - 1);
    // Half of them with the bits past the 53rd cleared, so both answers come often.
    if (I % 2) M &= ~((1ull << (std::max(0, 64 - std::countl_zero(M) - 53))) - 1);
    Check(static_cast<std::uint8_t>(Rng()), M);
  }
  // The two cases: a mantissa a double lacks bits of, an unnormalised one.
  EXPECT_FALSE(GdsRealIsCanonical(std::array<std::uint8_t, 8>{0x41, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}));
  EXPECT_FALSE(GdsRealIsCanonical(std::array<std::uint8_t, 8>{0x40, 0, 0, 0, 0, 0, 0, 0}));
  EXPECT_TRUE(GdsRealIsCanonical(std::array<std::uint8_t, 8>{0x42, 0x10, 0, 0, 0, 0, 0, 0}));
}

}  // namespace
