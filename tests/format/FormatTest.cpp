/*
 * Pins the exact characters that the number formatters give for integers, zero-padded integers,
 * hexadecimal numbers and reals. Each test compares literal texts, so a change of rounding,
 * padding or sign shows as a differing string. The cases share no state and may run in any order.
 * The decimal formatters have a limit of 32 characters in common, which cuts from the right and
 * can take digits.
 */
#include "format/Format.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

TEST(IntStr, Cases) {
  EXPECT_EQ(IntStr(600, 1), "600");
  EXPECT_EQ(IntStr(0, 1), "0");
  EXPECT_EQ(IntStr(-2147483648, 1), "-2147483648");
  EXPECT_EQ(IntStr(2147483647, 1), "2147483647");
  EXPECT_EQ(IntStr(5, 4), "   5");
  EXPECT_EQ(IntStr(-5, 3), " -5");
  EXPECT_EQ(IntStr(12345, 2), "12345");          // never cut by the width
  EXPECT_EQ(IntStr(7, 40), std::string(32, ' '));  // but always at 32 characters
}

// The zeros go between sign and digits, and the sign counts towards the width: -5 in 3 is "-05".
// At width 40 the cut leaves 32 zeros and drops the 1.
TEST(ZeroPadStr, Cases) {
  EXPECT_EQ(ZeroPadStr(7, 2), "07");
  EXPECT_EQ(ZeroPadStr(0, 2), "00");
  EXPECT_EQ(ZeroPadStr(123, 2), "123");
  EXPECT_EQ(ZeroPadStr(-5, 3), "-05");
  EXPECT_EQ(ZeroPadStr(-5, 2), "-5");
  EXPECT_EQ(ZeroPadStr(65535, 2), "65535");
  EXPECT_EQ(ZeroPadStr(1, 40), std::string(32, '0'));
}

// Here the width is exact, not a minimum: 74565 is 0x12345, and four digits keep its low part,
// "2345".
TEST(HexStr, Cases) {
  EXPECT_EQ(HexStr(6, 2), "06");
  EXPECT_EQ(HexStr(32769, 4), "8001");
  EXPECT_EQ(HexStr(74565, 4), "2345");
  EXPECT_EQ(HexStr(0, 4), "0000");
  EXPECT_EQ(HexStr(0xABCDEF12, 8), "ABCDEF12");
  EXPECT_EQ(HexStr(0xFF, 0), "");
}

struct TRealCase {
  double Value;
  int Width, Decimals;
  const char* Text;
};

// A value is rounded to 18 significant digits first and to its decimals after that. The double
// 2.675 lies just below its name, becomes 2.67499999999999982 and so gives "2.67". The exponent
// form ignores Decimals and puts a blank where a minus would stand.
TEST(RealStr, Cases) {
  const TRealCase Cases[] = {
      {0.001, 1, 9, "0.001000000"},
      {1E-9, 1, 9, "0.000000001"},
      {1.5, 1, 5, "1.50000"},
      {-2.25, 1, 5, "-2.25000"},
      {0.3, 1, 5, "0.30000"},
      // exact halves round away from zero
      {0.0625, 1, 3, "0.063"},
      {-0.0625, 1, 3, "-0.063"},
      {0.125, 1, 2, "0.13"},
      {2.5, 1, 0, "3"},
      {0.5, 1, 0, "1"},
      // two stages: 18 digits first, then the cut
      {12345.6785, 1, 3, "12345.679"},
      {2.675, 1, 2, "2.67"},
      // carries
      {9.9996, 1, 3, "10.000"},
      {0.9996, 1, 3, "1.000"},
      {0.0006, 1, 3, "0.001"},
      {0.00049, 1, 3, "0.000"},
      {999.9999, 1, 0, "1000"},
      // the sign bit survives
      {0.0, 1, 3, "0.000"},
      {-0.0, 1, 3, "-0.000"},
      {-0.0004, 1, 3, "-0.000"},
      {-1E-300, 1, 5, "-0.00000"},
      {-0.0006, 1, 3, "-0.001"},
      // digits past the eighteenth are zeros
      {1180591620717411303424.0, 1, 3, "1180591620717411300000.000"},
      {123456789.987654321, 1, 9, "123456789.987654328"},
      {0.1, 1, 18, "0.100000000000000006"},
      {1E-5, 1, 0, "0"},
      // the 32-character cut
      {1E30, 1, 3, "1000000000000000020000000000000."},
      {1E25, 1, 5, "10000000000000000900000000.00000"},
      // exponent form from 1E36 on
      {1E40, 1, 3, " 1.00000000000000003E+0040"},
      {-1E40, 1, 5, "-1.00000000000000003E+0040"},
      {1E36, 1, 3, " 1.00000000000000004E+0036"},
      {0x1p119, 1, 0, "66461399789245793600000000000000"},  // 2^119, D = 35: still fixed point
      {std::numeric_limits<double>::max(), 1, 3, " 1.79769313486231571E+0308"},
      // width
      {1.5, 6, 2, "  1.50"},
      {-1E40, 30, 3, "    -1.00000000000000003E+0040"},
  };
  for (const auto& C : Cases) {
    std::string Want = C.Text;
    // Lets a row spell its text in full; it is cut here as RealStr cuts.
    if (Want.size() > 32) Want.resize(32);
    EXPECT_EQ(RealStr(C.Value, C.Width, C.Decimals).View(), Want) << C.Value << " w" << C.Width << " d" << C.Decimals;
  }
}

// 1E35 and -9.5E35 are still in fixed point with 36 digits before the point, so they exceed the
// limit even without decimals.
TEST(RealStr, NeverLongerThan32) {
  for (double V : {1E35, -9.5E35, 1E300, -1E-300, 123.456})
    for (int D = 0; D <= 18; ++D) EXPECT_LE(RealStr(V, 1, D).size(), 32u);
}

}  // namespace
