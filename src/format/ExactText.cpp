/*
 * Turns lengths, strings, raw bytes and numbers into text and reads them back without losing a
 * bit. For lengths, LengthScaleOf turns the user unit into an integer multiplier and a count of
 * decimals, LengthTo multiplies by it, and ReadLength undoes that by an exact division, so a text
 * has to be read with the scale it was written in. The writers fill the caller's buffer without
 * checking its room and return the end of the text, while the readers report bad input through
 * their result. Nothing is kept between calls.
 */
#include "format/ExactText.h"

#include <bit>
#include <charconv>
#include <cmath>
#include <cstring>

namespace {

using U128 = unsigned __int128;

// Gives 0 for X = 0, since countl_zero of a 64-bit zero is 64.
int BitLength(U128 X) {
  const auto Hi = static_cast<std::uint64_t>(X >> 64);
  return Hi ? 128 - std::countl_zero(Hi) : 64 - std::countl_zero(static_cast<std::uint64_t>(X));
}

// Writes the decimal digits of X ending just before End; returns the first.
char* DigitsBefore(char* End, std::uint64_t X) {
  // The test comes last so that 0 still yields one digit.
  do {
    *--End = static_cast<char>('0' + X % 10);
    X /= 10;
  } while (X);
  return End;
}

char* DigitsBefore(char* End, U128 X) {
  constexpr std::uint64_t Pow19 = 10'000'000'000'000'000'000ull;
  while (X >> 64) {
    // Each chunk is written as exactly 19 digits, inner zeros included, because higher digits
    // still follow: X is at least 2^64 here, more than 10^19, so the quotient is never 0.
    auto Low = static_cast<std::uint64_t>(X % Pow19);
    X /= Pow19;
    for (int I = 0; I < 19; ++I, Low /= 10) *--End = static_cast<char>('0' + Low % 10);
  }
  return DigitsBefore(End, static_cast<std::uint64_t>(X));
}

// The decimal digits of |V| x Mant ending before End; returns the first.
char* ProductDigits(char* End, std::uint32_t Mag, const TLengthScale& S) {
  // Mag is at most 2^31, so a multiplier of 32 bits keeps the product within 64 bits and avoids
  // the slower 128-bit division.
  if (S.Mant <= UINT32_MAX) return DigitsBefore(End, std::uint64_t{Mag} * static_cast<std::uint64_t>(S.Mant));
  return DigitsBefore(End, U128{Mag} * S.Mant);
}

constexpr char Hex[] = "0123456789ABCDEF";

int HexValue(char C) {
  if (C >= '0' && C <= '9') return C - '0';
  if (C >= 'A' && C <= 'F') return C - 'A' + 10;
  if (C >= 'a' && C <= 'f') return C - 'a' + 10;
  return -1;
}

bool IsDigit(char C) { return C >= '0' && C <= '9'; }

}  // namespace

TLengthScale LengthScaleOf(double User) {
  // Zero, infinities and NaN get the default scale with K = -1, the integer form.
  if (User == 0 || !std::isfinite(User)) return {};
  int Exp;
  const double F = std::frexp(std::fabs(User), &Exp);
  const auto A = static_cast<std::uint64_t>(std::ldexp(F, 53));  // |u| = A 2^B exactly
  const int B = Exp - 53;
  // Only the fives of 10^K are multiplied in; its twos go into the exponent E, which keeps X small
  // and exact. For a unit of 0.0025, K = 0 to 2 round to 0, K = 3 gives 2.5, which is no integer,
  // and K = 4 gives Mant = 25.
  U128 Pow5 = 1;
  for (int K = 0; K <= 9; ++K, Pow5 *= 5) {
    const U128 X = A * Pow5;  // |u| 10^K = X 2^(B + K); X below 2^74
    const int E = B + K;
    TLengthScale S;
    S.K = K;
    S.Negative = std::signbit(User);
    if (E >= 0) {  // an integer already
      // Tested before the shift, which could otherwise push bits out of the 128.
      if (BitLength(X) + E > 96) return {};
      S.Mant = X << E;
      return S;
    }
    const int Sh = -E;
    if (Sh > 76) continue;                             // m would be 0
    const U128 M = (X + (U128{1} << (Sh - 1))) >> Sh;  // the nearest integer
    if (M == 0) continue;
    const U128 Whole = M << Sh;
    // Diff is at most half of 2^Sh, so below 2^76 even at the largest Sh, and its product with
    // 10^12 (under 2^40) still fits 128 bits.
    const U128 Diff = X > Whole ? X - Whole : Whole - X;
    // |X 2^-Sh - M| <= 10^-12 M, in integers: Diff 10^12 <= M 2^Sh.
    if (Diff * 1'000'000'000'000u <= Whole) {
      if (BitLength(M) > 96) return {};  // a larger K only makes it larger
      S.Mant = M;
      return S;
    }
  }
  // No K up to 9 comes close enough, as for a unit of 1/3: lengths are then written as stored
  // integers.
  return {};
}

char* LengthTo(char* Out, std::int32_t V, const TLengthScale& S) {
  // Negated as unsigned, because -2147483648 has no positive counterpart in 32 signed bits.
  const std::uint32_t Mag = V < 0 ? 0u - static_cast<std::uint32_t>(V) : static_cast<std::uint32_t>(V);
  char Buf[MaxLengthChars];
  char* const End = Buf + sizeof Buf;
  if (S.K < 0) {
    char* First = DigitsBefore(End, std::uint64_t{Mag});
    if (V < 0) *--First = '-';
    const auto N = static_cast<std::size_t>(End - First);
    std::memcpy(Out, First, N);
    return Out + N;
  }
  // Zeros are then put in front until more than K digits stand there. With Mant = 25 and K = 4, V
  // = 3 gives 75, padded to 00075 and written as 0.0075.
  char* First = ProductDigits(End, Mag, S);
  while (End - First <= S.K) *--First = '0';  // a digit before the point
  // The sign is that of the product, so a negative unit turns it round; zero never gets a minus.
  if (Mag != 0 && (V < 0) != S.Negative) *Out++ = '-';
  const auto Int = static_cast<std::size_t>(End - First - S.K);
  std::memcpy(Out, First, Int);
  Out += Int;
  if (S.K > 0) {
    *Out++ = '.';
    std::memcpy(Out, First + Int, static_cast<std::size_t>(S.K));
    Out += S.K;
  }
  return Out;
}

namespace {

TLengthRead Quotient(bool Negative, U128 X, const TLengthScale& S, std::int32_t& V) {
  // The negative side reaches one further, to -2147483648.
  const std::uint64_t Limit = Negative ? 2147483648u : 2147483647u;
  const U128 Mant = S.K < 0 ? 1 : S.Mant;
  U128 Quot = X;
  if (Mant != 1) {
    // A remainder means that no stored integer would be written as this text, so it is refused,
    // not rounded.
    if (X % Mant != 0) return TLengthRead::NotMultiple;
    Quot = X / Mant;
  }
  if (Quot > Limit) return TLengthRead::Range;
  const auto Q = static_cast<std::uint32_t>(Quot);
  V = Negative ? static_cast<std::int32_t>(0 - Q) : static_cast<std::int32_t>(Q);
  return TLengthRead::Ok;
}

}  // namespace

TLengthRead ReadLength(std::string_view T, const TLengthScale& S, std::int32_t& V) {
  std::size_t I = 0;
  const bool Minus = !T.empty() && T[0] == '-';
  I += Minus;
  // Under a negative unit the text's sign is the opposite of the stored integer's, mirroring
  // LengthTo.
  const bool Negative = S.K >= 0 && S.Negative ? !Minus : Minus;
  // X = the text's value x 10^K, in 64 bits while it fits (19 digits), in
  // 128 after; a value past 128 bits has no quotient of 32.
  std::uint64_t X = 0;
  U128 Wide = 0;
  int Digits = 0;  // significant ones taken
  auto Take = [&](unsigned D) {
    // Leading zeros leave X and Digits at 0, so they never use up the 19 places.
    if (Digits < 19) {
      X = X * 10 + D;
      Digits += X != 0;
      return true;
    }
    if (Digits == 19) Wide = X;
    if (Wide > (~U128{0} - D) / 10) return false;
    Wide = Wide * 10 + D;
    ++Digits;
    return true;
  };
  const std::size_t IntStart = I;
  for (; I < T.size() && IsDigit(T[I]); ++I)
    if (!Take(static_cast<unsigned>(T[I] - '0'))) return TLengthRead::Range;
  if (I == IntStart) return TLengthRead::Syntax;
  int Frac = 0;
  if (I < T.size()) {
    if (T[I] != '.' || S.K < 0) return TLengthRead::Syntax;
    const std::size_t FracStart = ++I;
    for (; I < T.size() && IsDigit(T[I]); ++I) {
      // Digits beyond K add nothing to X and have to be zeros: with K = 3, 0.0050 is accepted and
      // 0.0051 is not.
      if (Frac < S.K) {
        if (!Take(static_cast<unsigned>(T[I] - '0'))) return TLengthRead::Range;
        ++Frac;
      } else if (T[I] != '0') {
        return TLengthRead::Decimals;
      }
    }
    if (I < T.size() || I == FracStart) return TLengthRead::Syntax;
  }
  // Missing decimals count as zeros, so that X is scaled by 10^K in full. With Mant = 25 and K =
  // 4, 0.0075 gives 75 and V = 3, while 0.008 gives 80, which is not a multiple.
  for (; Frac < S.K; ++Frac)
    if (!Take(0)) return TLengthRead::Range;
  return Quotient(Negative, Digits > 19 ? Wide : U128{X}, S, V);
}

std::string_view LengthReadText(TLengthRead R, const TLengthScale& S) {
  switch (R) {
    case TLengthRead::Ok:
      return {};
    case TLengthRead::Syntax:
      return S.K < 0 ? "an integer" : "a decimal number";
    case TLengthRead::Decimals:
      return "no more decimals than the user unit has";
    case TLengthRead::NotMultiple:
      return "a multiple of the user unit";
    case TLengthRead::Range:
      return "a length whose stored value fits 32 bits";
  }
  return {};
}

// Has to sort bytes exactly as QuotedTo does, or a buffer sized by it would not match the text.
// The bytes 41 0A 00 take 2 + 1 + 2 + 4 = 9 characters.
std::size_t QuotedSize(std::span<const std::uint8_t> Bytes) {
  std::size_t N = 2;
  for (const std::uint8_t B : Bytes) {
    if (B == '\\' || B == '\'' || B == '\r' || B == '\n' || B == '\t')
      N += 2;
    else if (B < 0x20 || B > 0x7E)
      N += 4;
    else
      N += 1;
  }
  return N;
}

char* QuotedTo(char* Out, std::span<const std::uint8_t> Bytes) {
  *Out++ = '\'';
  for (const std::uint8_t B : Bytes) {
    // Quote and backslash are escaped too, so the first bare quote ReadQuoted meets is the closing
    // one.
    if (B >= 0x20 && B <= 0x7E && B != '\\' && B != '\'') {
      *Out++ = static_cast<char>(B);
      continue;
    }
    *Out++ = '\\';
    switch (B) {
      case '\\':
      case '\'':
        *Out++ = static_cast<char>(B);
        break;
      case '\r':
        *Out++ = 'r';
        break;
      case '\n':
        *Out++ = 'n';
        break;
      case '\t':
        *Out++ = 't';
        break;
      default:
        *Out++ = 'x';
        *Out++ = Hex[B >> 4];
        *Out++ = Hex[B & 15];
    }
  }
  *Out++ = '\'';
  return Out;
}

TUnquoted ReadQuoted(std::string_view T, std::uint8_t* Into) {
  TUnquoted R;
  if (T.empty() || T[0] != '\'') {
    R.Error = "a text between single quotes";
    return R;
  }
  std::size_t I = 1;
  for (;;) {
    if (I >= T.size()) {
      R.Error = "a closing quote";
      return R;
    }
    const char C = T[I];
    if (C == '\'') break;
    if (C != '\\') {
      // Each byte stored uses up at least one character of T, which is why room for T's length is
      // enough. Unescaped characters are taken as they are, printable or not.
      Into[R.Count++] = static_cast<std::uint8_t>(C);
      ++I;
      continue;
    }
    // A backslash at the very end yields a NUL here, which falls to the default case and is
    // reported as a bad escape.
    const char E = I + 1 < T.size() ? T[I + 1] : '\0';
    std::uint8_t B;
    std::size_t Len = 2;
    switch (E) {
      case '\\':
      case '\'':
        B = static_cast<std::uint8_t>(E);
        break;
      case 'r':
        B = '\r';
        break;
      case 'n':
        B = '\n';
        break;
      case 't':
        B = '\t';
        break;
      case 'x': {
        const int Hi = I + 2 < T.size() ? HexValue(T[I + 2]) : -1;
        const int Lo = I + 3 < T.size() ? HexValue(T[I + 3]) : -1;
        if (Hi < 0 || Lo < 0) {
          R.Error = "two hexadecimal digits after \\x";
          R.Count = 0;
          return R;
        }
        B = static_cast<std::uint8_t>(Hi << 4 | Lo);
        Len = 4;
        break;
      }
      default:
        R.Error = "an escape: \\\\ \\' \\r \\n \\t or \\xNN";
        R.Count = 0;
        return R;
    }
    Into[R.Count++] = B;
    I += Len;
  }
  // Used is set only here, past the closing quote, so 0 marks failure even when Into has been
  // written to. Text after the quote is left to the caller.
  R.Used = I + 1;
  return R;
}

char* HexBytesTo(char* Out, std::span<const std::uint8_t> Bytes) {
  for (const std::uint8_t B : Bytes) {
    *Out++ = Hex[B >> 4];
    *Out++ = Hex[B & 15];
  }
  return Out;
}

std::ptrdiff_t ReadHexBytes(std::string_view T, std::uint8_t* Into, std::size_t Max) {
  // An odd or oversized text is refused before anything is written; a bad digit further on leaves
  // the earlier bytes in Into. An empty text gives 0, not -1.
  if (T.size() % 2 || T.size() / 2 > Max) return -1;
  for (std::size_t I = 0; I < T.size(); I += 2) {
    const int Hi = HexValue(T[I]), Lo = HexValue(T[I + 1]);
    if (Hi < 0 || Lo < 0) return -1;
    Into[I / 2] = static_cast<std::uint8_t>(Hi << 4 | Lo);
  }
  return static_cast<std::ptrdiff_t>(T.size() / 2);
}

bool ReadUnsigned(std::string_view T, std::uint64_t Max, std::uint64_t& V) {
  // 20 digits are enough for the largest 64-bit value; leading zeros count towards them. V is left
  // alone on failure.
  if (T.empty() || T.size() > 20) return false;
  std::uint64_t X = 0;
  for (const char C : T) {
    if (!IsDigit(C)) return false;
    const unsigned D = static_cast<unsigned>(C - '0');
    if (X > (Max - D) / 10) return false;
    X = X * 10 + D;
  }
  V = X;
  return true;
}

bool ReadSigned32(std::string_view T, std::int32_t& V) {
  const bool Minus = !T.empty() && T[0] == '-';
  std::uint64_t Mag;
  // A lone minus leaves an empty rest, which ReadUnsigned refuses.
  if (!ReadUnsigned(T.substr(Minus ? 1 : 0), Minus ? 2147483648u : 2147483647u, Mag)) return false;
  V = Minus ? static_cast<std::int32_t>(0 - static_cast<std::uint32_t>(Mag)) : static_cast<std::int32_t>(Mag);
  return true;
}

bool ReadReal(std::string_view T, double& V) {
  if (T.empty() || T[0] == '+') return false;
  const auto R = std::from_chars(T.data(), T.data() + T.size(), V);
  // The whole text has to be consumed, and isfinite turns away the "inf" and "nan" that from_chars
  // accepts. V may already be changed when this returns false.
  return R.ec == std::errc() && R.ptr == T.data() + T.size() && std::isfinite(V);
}
