#include "gdsii/GdsEncode.h"

#include <cmath>
#include <cstring>

#include "gdsii/GdsDecode.h"

std::optional<std::array<std::uint8_t, 8>> GdsRealBytes(double V) {
  std::array<std::uint8_t, 8> B{};
  if (V == 0) {
    if (std::signbit(V)) B[0] = 0x80;
    return B;
  }
  if (!std::isfinite(V)) return std::nullopt;
  int K;
  const double F = std::frexp(std::fabs(V), &K);  // |V| = F 2^K, F in [0.5, 1)
  // The smallest E with 16^E > |V|: then |V| / 16^E lies in [1/16, 1).
  const int E = K >= 0 ? (K + 3) / 4 : -((-K) / 4);
  if (E < -64 || E > 63) return std::nullopt;
  // 56 - 4E + K is 53 to 56: F's 53 bits shifted left, no bit lost.
  const auto M = static_cast<std::uint64_t>(std::ldexp(F, 56 - 4 * E + K));
  B[0] = static_cast<std::uint8_t>((std::signbit(V) ? 0x80 : 0) | (E + 64));
  for (int I = 1; I < 8; ++I) B[static_cast<std::size_t>(I)] = static_cast<std::uint8_t>(M >> (8 * (7 - I)));
  return B;
}

bool GdsRealIsCanonical(std::span<const std::uint8_t, 8> Field) {
  const auto B = GdsRealBytes(GdsReal(Field));
  return B && std::memcmp(B->data(), Field.data(), 8) == 0;
}

std::uint8_t GdsDataTypeOf(std::uint8_t RecType) {
  // By record number, 0 to 59.
  // clang-format off
  static constexpr std::uint8_t Types[] = {
      2, 2, 6, 5, 0, 2, 6, 0, 0, 0,  // HEADER .. PATH
      0, 0, 0, 2, 2, 3, 3, 0, 6, 2,  // SREF .. COLROW
      0, 0, 2, 1, 0, 6, 1, 5, 5, 0,  // TEXTNODE, NODE, TEXTTYPE, PRESENTATION, SPACING, STRING, STRANS, MAG, ANGLE, UINTEGER
      0, 6, 6, 2, 2, 6, 0, 0, 1, 0,  // USTRING, REFLIBS, FONTS, PATHTYPE, GENERATIONS, ATTRTABLE, STYPTABLE, STRTYPE, ELFLAGS, ELKEY
      0, 0, 2, 2, 6, 0, 2, 3, 3, 3,  // LINKTYPE, LINKKEYS, NODETYPE, PROPATTR, PROPVALUE, BOX, BOXTYPE, PLEX, BGNEXTN, ENDEXTN
      2, 2, 1, 0, 2, 6, 0, 2, 6, 2,  // TAPENUM, TAPECODE, STRCLASS, RESERVED, FORMAT, MASK, ENDMASKS, LIBDIRSIZE, SRFNAME, LIBSECUR
  };
  // clang-format on
  return RecType < sizeof Types ? Types[RecType] : 0;
}
