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
