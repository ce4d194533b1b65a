// The exact listing's texts and their readers: lengths in user units,
// quoted strings, hexadecimal bytes, reals.
#include <gtest/gtest.h>

#include <charconv>
#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "format/ExactText.h"

namespace {

// Renders V units under the scale of User. The text is built in a local buffer and copied into the
// returned string, so no terminator is needed and no pointer to Buf outlives the call.
std::string Length(double User, std::int32_t V) {
  char Buf[MaxLengthChars];
  return {Buf, LengthTo(Buf, V, LengthScaleOf(User))};
}

// A scale stands for User as Mant / 10^K, with the smallest K that makes Mant whole: 0.0005 is 5 /
// 10^4, 2.5e-7 is 25 / 10^8. K is -1 where no such form with at most nine decimals is accepted,
// and Mant is then left unchecked.
TEST(LengthScale, DecimalUserUnits) {
  struct TCase {
    double User;
    int K;
    unsigned __int128 M;  // when K >= 0
  };
  const TCase Cases[] = {
      {0.001, 3, 1},
      {0.00099999999999999980, 3, 1},  // 0.001 as some writers store it
      {0.0005, 4, 5},
      {1, 0, 1},
      {1000, 0, 1000},
      {1e-9, 9, 1},
      {2.5e-7, 8, 25},
      {3.467169194, 9, 3467169194},  // m beyond 2^31
      {1e10, 0, 10000000000},
      {1.0 / 3, -1, 0},  // within 1E-9 of 0.333333333, not within 1E-12
      {1.0 / 3000, -1, 0},
      {1e-10, -1, 0},  // more than nine decimals
      {0, -1, 0},
      {INFINITY, -1, 0},
      {1e28, 0, static_cast<unsigned __int128>(0x204FCE5E3E2502) << 40},  // the double nearest to 1E28, below 2^96
      {0x1p96, -1, 0},                                                    // its product would not fit 128 bits
  };
  for (const TCase& C : Cases) {
    const TLengthScale S = LengthScaleOf(C.User);
    EXPECT_EQ(S.K, C.K) << C.User;
    if (C.K >= 0) {
      EXPECT_TRUE(S.Mant == C.M) << C.User;
    }
  }
  // The sign is kept apart from Mant, so a negative unit still has a scale and flips the sign of
  // each length.
  EXPECT_TRUE(LengthScaleOf(-0.001).Negative);
}

// The text is the exact product V * Mant with the point set K digits from the right: 2300 units of
// 0.0005 give 2300 * 5 = 11500, and four decimals make that "1.1500". Trailing zeros stay, so the
// lengths of one unit have equally many decimals. Without a scale, as for 1.0 / 3 or 1e30, the
// text is the bare integer V.
TEST(LengthScale, Texts) {
  struct TCase {
    double User;
    std::int32_t V;
    const char* Text;
  };
  // -2147483647 - 1 spells the lowest 32-bit value without a literal that overflows int. It
  // matters here because its magnitude is one more than the highest value's.
  const TCase Cases[] = {
      {0.001, 2300, "2.300"},
      {0.001, -1, "-0.001"},
      {0.001, 0, "0.000"},
      {0.001, -2147483647 - 1, "-2147483.648"},
      {0.0005, 2300, "1.1500"},
      {1e-9, 1, "0.000000001"},
      {3.467169194, 1, "3.467169194"},
      {3.467169194, -2147483647 - 1, "-7445689148.964339712"},
      {1e10, 2147483647, "21474836470000000000"},
      {1e28, 1, "9999999999999999583119736832"},  // the double nearest to 1E28, exactly
      {1e28, -2147483647 - 1, "-21474836479999999104756451672783323136"},
      {1e30, -3, "-3"},
      {1.0 / 3, -150, "-150"},
      {-0.001, 5, "-0.005"},
      {-0.001, -5, "0.005"},
      {0, -2147483647 - 1, "-2147483648"},
  };
  for (const TCase& C : Cases) EXPECT_EQ(Length(C.User, C.V), C.Text) << C.User << " " << C.V;
}

// Writing and reading must be inverse for every kind of unit: with decimals, whole, negative,
// without a scale (1e30, 1.0 / 3) and at the largest double below 2^96. The generator's fixed seed
// repeats the same values in each run.
TEST(LengthScale, ReadsBack) {
  std::mt19937 Rng(7);
  const double Users[] = {0.001, 0.0005, 1,    1000,    1e-9,   2.5e-7, 3.467169194,
                          1e10,  1e28,   1e30, 1.0 / 3, -0.001, 0x1p95, 0x1.fffffffffffffp95};
  for (const double U : Users) {
    const TLengthScale S = LengthScaleOf(U);
    for (int I = 0; I < 20000; ++I) {
      std::int32_t V = static_cast<std::int32_t>(Rng());
      // The first six rounds replace the random value with the edges, which random draws would
      // hardly hit.
      if (I < 6) V = std::array<std::int32_t, 6>{0, 1, -1, 2147483647, -2147483647 - 1, 1000}[I];
      const std::string T = Length(U, V);
      std::int32_t Back = 0;
      ASSERT_EQ(ReadLength(T, S, Back), TLengthRead::Ok) << U << " " << T;
      ASSERT_EQ(Back, V) << U << " " << T;
    }
  }
}

// The reader tells apart four failures. Decimals means a nonzero digit past the K-th, so "2.3000"
// passes and "2.3456" does not; NotMultiple means that the digits do not divide by Mant, as 3 by 5
// for "0.0003"; Range means a quotient outside 32 bits; Syntax covers the rest, including a point
// where the unit has no scale.
TEST(LengthScale, ReadErrors) {
  struct TCase {
    double User;
    const char* Text;
    TLengthRead Read;
    std::int32_t V;
  };
  const TCase Cases[] = {
      {0.001, "2.3", TLengthRead::Ok, 2300},
      {0.001, "2.3000", TLengthRead::Ok, 2300},
      {0.001, "-0.000", TLengthRead::Ok, 0},
      {0.001, "007", TLengthRead::Ok, 7000},
      {0.001, "2.3456", TLengthRead::Decimals, 0},
      {0.001, "2147483.647", TLengthRead::Ok, 2147483647},
      {0.001, "2147483.648", TLengthRead::Range, 0},
      {0.001, "-2147483.649", TLengthRead::Range, 0},
      {0.001, "99999999999999999999999999999999999999999", TLengthRead::Range, 0},
      {0.0005, "0.0003", TLengthRead::NotMultiple, 0},
      {0.0005, "0.0005", TLengthRead::Ok, 1},
      {0.001, "", TLengthRead::Syntax, 0},
      {0.001, "-", TLengthRead::Syntax, 0},
      {0.001, "1.", TLengthRead::Syntax, 0},
      {0.001, ".5", TLengthRead::Syntax, 0},
      {0.001, "1,5", TLengthRead::Syntax, 0},
      {0.001, "+1", TLengthRead::Syntax, 0},
      {0.001, "1e3", TLengthRead::Syntax, 0},
      {1.0 / 3, "1.5", TLengthRead::Syntax, 0},
      {1.0 / 3, "-2147483648", TLengthRead::Ok, -2147483647 - 1},
      {1e28, "9999999999999999583119736833", TLengthRead::NotMultiple, 0},
      {1e28, "10000000000000000000000000000", TLengthRead::NotMultiple, 0},
      {1e28, "-21474836479999999104756451672783323136", TLengthRead::Ok, -2147483647 - 1},
      {1e28, "21474836479999999104756451672783323136", TLengthRead::Range, 0},
  };
  for (const TCase& C : Cases) {
    std::int32_t V = 0;
    EXPECT_EQ(ReadLength(C.Text, LengthScaleOf(C.User), V), C.Read) << C.User << " '" << C.Text << "'";
    // V is compared only after a successful read; what a failed one leaves in it is not pinned
    // down.
    if (C.Read == TLengthRead::Ok) {
      EXPECT_EQ(V, C.V) << C.Text;
    }
  }
}

// Quotes S through a buffer of the greatest size its length can need, since QuotedTo is given no
// bound, then trims it to the end pointer returned. Each use also checks that QuotedSize foretells
// the written length.
std::string Quoted(std::string_view S) {
  std::vector<std::uint8_t> B(S.begin(), S.end());
  std::string Out(MaxQuotedChars(B.size()), '?');
  Out.resize(static_cast<std::size_t>(QuotedTo(Out.data(), B) - Out.data()));
  EXPECT_EQ(Out.size(), QuotedSize(B));
  return Out;
}

TEST(Quoted, EscapesWhatIsNotPrintable) {
  using namespace std::string_view_literals;
  EXPECT_EQ(Quoted("VDD"), "'VDD'");
  EXPECT_EQ(Quoted(""), "''");
  EXPECT_EQ(Quoted("it's"), "'it\\'s'");
  EXPECT_EQ(Quoted("a\\b"), "'a\\\\b'");
  EXPECT_EQ(Quoted("\r\n\t"), "'\\r\\n\\t'");
  // The sv suffix keeps the leading zero byte; as a plain literal the text would end there and be
  // empty.
  EXPECT_EQ(Quoted("\0\x1F\x7F\x80\xFF"sv), "'\\x00\\x1F\\x7F\\x80\\xFF'");
  EXPECT_EQ(Quoted("a, b"), "'a, b'");
}

TEST(Quoted, ReadsBackEveryByte) {
  std::mt19937 Rng(3);
  for (int I = 0; I < 2000; ++I) {
    std::string S(Rng() % 40, '\0');
    for (char& C : S) C = static_cast<char>(I < 256 ? I : static_cast<int>(Rng()));
    const std::string Q = Quoted(S) + ", tail";
    // The spare byte keeps the buffer from being empty when S is.
    std::vector<std::uint8_t> Into(S.size() + 1);
    const TUnquoted R = ReadQuoted(Q, Into.data());
    // The six characters of ", tail" must stay unread: the reader stops right behind the closing
    // quote, even if S holds quotes itself.
    ASSERT_EQ(R.Used, Q.size() - 6) << Q;
    ASSERT_EQ(std::string(Into.begin(), Into.begin() + static_cast<std::ptrdiff_t>(R.Count)), S) << Q;
  }
}

// A failure shows as Used == 0 with Error naming what was expected. In 'ab\' the backslash takes
// the last quote as its escaped character, so none is left to close the text.
TEST(Quoted, ReadErrors) {
  const std::pair<const char*, const char*> Cases[] = {
      {"abc", "a text between single quotes"},
      {"'abc", "a closing quote"},
      {"'ab\\'", "a closing quote"},
      {"'\\q'", "an escape: \\\\ \\' \\r \\n \\t or \\xNN"},
      {"'\\x4'", "two hexadecimal digits after \\x"},
      {"'\\x4", "two hexadecimal digits after \\x"},
  };
  for (const auto& [Text, Error] : Cases) {
    std::uint8_t Into[16];
    const TUnquoted R = ReadQuoted(Text, Into);
    EXPECT_EQ(R.Used, 0u) << Text;
    EXPECT_EQ(R.Error, Error) << Text;
  }
}

// Text has exactly two characters for each of the six bytes and no terminator. Writing gives
// capitals, reading takes both cases and returns the byte count, or -1 for an odd length, a
// foreign character or more bytes than the buffer holds. An empty text is zero bytes, not an
// error.
TEST(HexBytes, WritesAndReads) {
  const std::uint8_t B[] = {0x00, 0x08, 0x0D, 0x03, 0xAB, 0xff};
  char Text[12];
  EXPECT_EQ(std::string_view(Text, HexBytesTo(Text, B)), "00080D03ABFF");
  std::uint8_t Back[6];
  EXPECT_EQ(ReadHexBytes("00080d03ABff", Back, 6), 6);
  EXPECT_TRUE(std::equal(Back, Back + 6, B));
  EXPECT_EQ(ReadHexBytes("", Back, 6), 0);
  EXPECT_EQ(ReadHexBytes("000", Back, 6), -1);
  EXPECT_EQ(ReadHexBytes("0G", Back, 6), -1);
  EXPECT_EQ(ReadHexBytes("00 01", Back, 6), -1);
  EXPECT_EQ(ReadHexBytes("00010203040506", Back, 6), -1);
}

TEST(Numbers, ReadUnsignedSignedAndReal) {
  std::uint64_t U;
  // The && reads U only after a success, as U starts uninitialized.
  EXPECT_TRUE(ReadUnsigned("65535", 65535, U) && U == 65535);
  EXPECT_FALSE(ReadUnsigned("65536", 65535, U));
  EXPECT_FALSE(ReadUnsigned("", 65535, U));
  EXPECT_FALSE(ReadUnsigned("-1", 65535, U));
  EXPECT_FALSE(ReadUnsigned("1 ", 65535, U));
  EXPECT_TRUE(ReadUnsigned("18446744073709551615", UINT64_MAX, U) && U == UINT64_MAX);
  EXPECT_FALSE(ReadUnsigned("18446744073709551616", UINT64_MAX, U));
  std::int32_t S;
  EXPECT_TRUE(ReadSigned32("-2147483648", S) && S == -2147483647 - 1);
  EXPECT_FALSE(ReadSigned32("2147483648", S));
  EXPECT_FALSE(ReadSigned32("-", S));
  double D;
  EXPECT_TRUE(ReadReal("0.001", D) && D == 0.001);
  EXPECT_TRUE(ReadReal("1e-09", D) && D == 1e-9);
  // -0 equals 0, so the sign bit needs its own check.
  EXPECT_TRUE(ReadReal("-0", D) && D == 0 && std::signbit(D));
  for (const char* Bad : {"", "+1", "inf", "nan", "1e999", "1 ", "0x10", "1,5"}) EXPECT_FALSE(ReadReal(Bad, D)) << Bad;
  // The shortest text of any double reads back to it.
  std::mt19937_64 Rng(9);
  for (int I = 0; I < 100000; ++I) {
    const double V = std::bit_cast<double>(Rng());
    if (!std::isfinite(V)) continue;
    char Text[32];
    const auto R = std::to_chars(Text, Text + sizeof Text, V);
    ASSERT_TRUE(ReadReal({Text, static_cast<std::size_t>(R.ptr - Text)}, D));
    // Comparing bits rather than values also tells -0 from 0.
    ASSERT_EQ(std::bit_cast<std::uint64_t>(D), std::bit_cast<std::uint64_t>(V));
  }
}

}  // namespace
