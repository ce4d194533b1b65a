// The fast ways of RealStr against the standard library's correctly rounded
// conversion, on millions of random and adversarial doubles.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstring>
#include <random>
#include <string>

#include "format/Format.h"

namespace {

using FormatDetail::TDecimal;

std::string Digits(const TDecimal& D) { return std::string(D.Digits, 18) + "e" + std::to_string(D.Exp); }

// Doubles whose decimal expansion has exactly 19 significant digits ending in 5:
// exact ties at the 18th digit. M / 2^S has S decimals, M * 5^S is its digit string.
double Tie(std::mt19937_64& Rng) {
  for (;;) {
    const int S = 1 + static_cast<int>(Rng() % 26);
    const double Pow5 = std::pow(5.0, S);  // 5^S, exact up to S = 22
    const double Lo = std::ceil(1e18 / Pow5), Hi = std::floor(9.999e18 / Pow5);
    if (Lo > Hi || Hi > 9007199254740991.0 || S > 22) continue;
    std::uint64_t M = static_cast<std::uint64_t>(Lo) + Rng() % (static_cast<std::uint64_t>(Hi - Lo) + 1);
    M |= 1;  // odd: the last digit is 5
    return std::ldexp(static_cast<double>(M), -S);
  }
}

TEST(RealStrExact, IntegerDigitsMatchToChars) {
  std::mt19937_64 Rng(1);
  int Checked = 0;
  auto Check = [&](double V) {
    TDecimal Fast;
    if (!FormatDetail::ByIntegers(V, Fast)) return;
    ++Checked;
    ASSERT_EQ(Digits(Fast), Digits(FormatDetail::ByToChars(V))) << std::hexfloat << V;
  };
  for (int I = 0; I < 2'000'000; ++I) {
    // Random bit patterns over the decades the integer way covers.
    const std::uint64_t Exp = 1023 - 20 + Rng() % 150;
    Check(std::bit_cast<double>((Exp << 52) | (Rng() & ((1ull << 52) - 1))));
    const double T = Tie(Rng);
    Check(T);
    Check(std::nextafter(T, 0.0));
    Check(std::nextafter(T, 1e300));
  }
  for (std::uint64_t P = 1; P < (1ull << 62); P *= 10) {  // around every power of ten
    const double V = static_cast<double>(P);
    Check(V);
    Check(std::nextafter(V, 0.0));
    Check(std::nextafter(V, 1e300));
    Check(1.0 / V);
    Check(std::nextafter(1.0 / V, 0.0));
  }
  EXPECT_GT(Checked, 7'000'000);
}

TEST(RealStrExact, FixedPointMatchesTheGeneralWay) {
  std::mt19937_64 Rng(2);
  auto Check = [](double V, int D) {
    const TNumText Want = FormatDetail::RealStrGeneral(V, 1, D);
    ASSERT_EQ(RealStr(V, 1, D).View(), Want.View()) << std::hexfloat << V << " decimals " << D;
    char Buf[40];
    ASSERT_EQ(std::string_view(Buf, static_cast<std::size_t>(RealStrTo(Buf, V, D) - Buf)), Want.View())
        << std::hexfloat << V << " decimals " << D;
  };
  const long double Scales[] = {1e-6L, 1e-3L, 1.0L, 2.5e-7L, 1e-9L, 0.1L};
  std::uniform_int_distribution<std::int32_t> Coord(INT32_MIN, INT32_MAX), Small(-100000, 100000);
  for (int I = 0; I < 400'000; ++I) {
    const int D = static_cast<int>(Rng() % 10);
    for (long double S : Scales) {
      // Coordinates as the listing scales them: near decimal ties by construction.
      Check(static_cast<double>(Coord(Rng) * S), D);
      Check(static_cast<double>(Small(Rng) * S), D);
    }
    // Half-way points of the cut and their neighbours.
    const double Half = (static_cast<double>(Small(Rng)) + 0.5) * std::pow(10.0, -D);
    Check(Half, D);
    Check(std::nextafter(Half, 0.0), D);
    Check(std::nextafter(Half, 1e300), D);
    // Ties and near-ties of the 18-digit form, in every decade.
    const double T = Tie(Rng) * std::pow(10.0, static_cast<int>(Rng() % 30) - 20);
    Check(T, D);
    Check(std::nextafter(T, 0.0), D);
    // Random bit patterns from tiny to huge.
    Check(std::bit_cast<double>((Rng() & ~(0x7FFull << 52)) | ((900 + Rng() % 250) << 52)), D);
  }
  for (double V : {0.0, -0.0, 5e-324, -5e-324, 1e16, 9.9999999999999995e15, 0.00049999999999999999, 0.0005})
    for (int D = 0; D <= 9; ++D) Check(V, D);
}

}  // namespace
