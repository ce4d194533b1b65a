/*
 * Compresses in a single deflate call, into a buffer sized beforehand for the worst case.
 */
#pragma once
// One gzip member holding Data, for tests of compressed input.
#include <zlib.h>

#include <cstdint>
#include <vector>

inline std::vector<std::uint8_t> Gzip(const std::vector<std::uint8_t>& Data, int Level = 6) {
  z_stream Z{};
  // Adding 16 to the window bits selects gzip framing rather than zlib's own.
  deflateInit2(&Z, Level, Z_DEFLATED, 16 + MAX_WBITS, 8, Z_DEFAULT_STRATEGY);
  std::vector<std::uint8_t> Out(deflateBound(&Z, Data.size()) + 64);
  Z.next_in = const_cast<Bytef*>(Data.data());
  Z.avail_in = static_cast<uInt>(Data.size());
  Z.next_out = Out.data();
  Z.avail_out = static_cast<uInt>(Out.size());
  deflate(&Z, Z_FINISH);
  Out.resize(Z.total_out);
  deflateEnd(&Z);
  return Out;
}
