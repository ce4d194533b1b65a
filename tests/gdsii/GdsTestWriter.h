/*
 * Builds a stream in memory through chained calls that append to one buffer and return the same
 * object. The typed methods turn values into payload bytes and pass them to Rec, which works out
 * the length word and leaves the layout of the head to Record. Order and nesting are not checked,
 * so a test gets a broken stream by leaving out a closing record or by appending bytes of its own.
 * The frames for a library and a structure write only the opening records; the caller adds the
 * closing ones.
 */
#pragma once
// Test-only writer of GDSII streams: length, type, data type and big-endian
// payload, reals in GDSII encoding, and wrong lengths on purpose.
#include <array>
#include <cmath>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include "gdsii/RecType.h"

// V must be finite and its power of 16, E, between -64 and 63, as E + 64 has to fit in the seven
// bits beside the sign.
inline std::array<std::uint8_t, 8> EncodeGdsReal(double V) {
  std::array<std::uint8_t, 8> B{};
  if (V == 0) {
    if (std::signbit(V)) B[0] = 0x80;
    return B;
  }
  int K;
  const double F = std::frexp(std::fabs(V), &K);  // |V| = F * 2^K, F in [0.5, 1)
  // Integer division drops the fraction towards zero, so each sign of K has its own form: K = 1
  // gives 1, K = -3 gives 0, K = -4 gives -1.
  const int E = K >= 0 ? (K + 3) / 4 : -((-K) / 4);  // smallest E with 4E >= K
  // 4E - K is 0 to 3, so M has 53 to 56 bits and takes a double's 53 without rounding. For 1.0, F
  // is 0.5, K and E are 1, and M is 2^52: bytes 41 10 and six zeros.
  const auto M = static_cast<std::uint64_t>(std::ldexp(F, 56 - (4 * E - K)));
  B[0] = static_cast<std::uint8_t>((V < 0 ? 0x80 : 0) | (E + 64));
  for (int I = 7; I >= 1; --I) B[static_cast<std::size_t>(I)] = static_cast<std::uint8_t>(M >> (8 * (7 - I)));
  return B;
}

class TGdsBytes {
 public:
  using TBytes = std::vector<std::uint8_t>;

  // One record with a correct length word.
  TGdsBytes& Rec(TRecType T, const TBytes& Payload = {}, std::uint8_t DataType = 0) {
    // The length counts the head as well, so a payload may have at most 65531 bytes before the
    // cast loses the upper bits.
    return Record(static_cast<std::uint16_t>(Payload.size() + 4), static_cast<std::uint8_t>(T), DataType, Payload);
  }
  TGdsBytes& Rec(std::uint8_t T, const TBytes& Payload = {}) {
    return Record(static_cast<std::uint16_t>(Payload.size() + 4), T, 0, Payload);
  }
  // A record whose length word says Length, whatever follows.
  TGdsBytes& Record(std::uint16_t Length, std::uint8_t T, std::uint8_t DataType, const TBytes& Payload) {
    Out.push_back(static_cast<std::uint8_t>(Length >> 8));
    Out.push_back(static_cast<std::uint8_t>(Length));
    Out.push_back(T);
    Out.push_back(DataType);
    Out.insert(Out.end(), Payload.begin(), Payload.end());
    return *this;
  }
  TGdsBytes& Raw(const TBytes& B) {
    Out.insert(Out.end(), B.begin(), B.end());
    return *this;
  }
  TGdsBytes& Zeros(std::size_t N) {
    Out.insert(Out.end(), N, 0);
    return *this;
  }
  // 16-bit values: data type 2, or 1 for the flag words (bit arrays).
  TGdsBytes& Word(TRecType T, std::initializer_list<std::uint16_t> Ws) {
    const bool Bits =
        T == TRecType::Presentation || T == TRecType::STrans || T == TRecType::ElFlags || T == TRecType::StrClass;
    return Rec(T, WordBytes(Ws), Bits ? 1 : 2);
  }
  TGdsBytes& Long(TRecType T, std::initializer_list<std::int32_t> Ls) { return Rec(T, LongBytes(Ls), 3); }
  TGdsBytes& Real(TRecType T, std::initializer_list<double> Rs) {
    TBytes P;
    for (double R : Rs)
      for (std::uint8_t B : EncodeGdsReal(R)) P.push_back(B);
    return Rec(T, P, 5);
  }
  // A string, NUL-padded to an even length.
  TGdsBytes& Str(TRecType T, std::string_view S) {
    TBytes P(S.begin(), S.end());
    // The padding counts in the length: "TOP" takes four payload bytes and a length word of 8.
    if (P.size() % 2) P.push_back(0);
    return Rec(T, P, 6);
  }
  TGdsBytes& Xy(std::initializer_list<std::pair<std::int32_t, std::int32_t>> Points) {
    TBytes P;
    for (auto [X, Y] : Points) {
      const TBytes B = LongBytes({X, Y});
      P.insert(P.end(), B.begin(), B.end());
    }
    return Rec(TRecType::Xy, P, 3);
  }

  // Common frames.
  TGdsBytes& Library(std::string_view Name = "LIB") {
    Word(TRecType::Header, {600});
    // Two times of six words each: year, month, day, hour, minute, second.
    Word(TRecType::BgnLib, {2003, 4, 17, 8, 30, 5, 2003, 4, 17, 8, 31, 0});
    Str(TRecType::LibName, Name);
    return Real(TRecType::Units, {0.001, 1e-9});
  }
  TGdsBytes& Structure(std::string_view Name) {
    Word(TRecType::BgnStr, {2003, 4, 17, 8, 30, 5, 2003, 4, 17, 8, 31, 0});
    return Str(TRecType::StrName, Name);
  }

  // The reference lasts as long as the writer; copy the bytes when the writer is a temporary.
  const TBytes& Bytes() const { return Out; }

  static TBytes WordBytes(std::initializer_list<std::uint16_t> Ws) {
    TBytes P;
    for (auto W : Ws) {
      P.push_back(static_cast<std::uint8_t>(W >> 8));
      P.push_back(static_cast<std::uint8_t>(W));
    }
    return P;
  }
  static TBytes LongBytes(std::initializer_list<std::int32_t> Ls) {
    TBytes P;
    for (auto L : Ls) {
      // Shifting the unsigned form gives the two's complement bytes: -2 becomes FF FF FF FE.
      const auto U = static_cast<std::uint32_t>(L);
      for (int S = 24; S >= 0; S -= 8) P.push_back(static_cast<std::uint8_t>(U >> S));
    }
    return P;
  }

 private:
  TBytes Out;
};
