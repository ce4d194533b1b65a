#include "lister/Inflater.h"

#include <new>

#ifdef VXLIST_ISAL
#include <isa-l/igzip_lib.h>

#include <algorithm>
#include <cstring>

struct TInflater::TState {
  inflate_state Z;
  std::uint64_t Taken = 0;
  std::uint8_t Last[8] = {};  // the member's last bytes taken: its trailer once it is read
};

bool TInflater::Open() {
  // Zeroed: the initialisation leaves part of the state as the memory held
  // it, and what is decoded of a damaged stream came to depend on that.
  S.reset(new (std::nothrow) TState{});
  if (!S) return false;
  isal_inflate_init(&S->Z);
  S->Z.crc_flag = ISAL_GZIP;
  return true;
}

void TInflater::Reset() {
  isal_inflate_reset(&S->Z);
  S->Z.crc_flag = ISAL_GZIP;
  S->Taken = 0;
}

std::uint64_t TInflater::Taken() const { return S->Taken; }

namespace {
std::uint32_t Le32(const std::uint8_t* P) {
  return P[0] | static_cast<std::uint32_t>(P[1]) << 8 | static_cast<std::uint32_t>(P[2]) << 16 |
         static_cast<std::uint32_t>(P[3]) << 24;
}
}  // namespace

TInflater::TResult TInflater::Run(std::span<const std::uint8_t>& In, std::span<std::uint8_t>& Out) {
  inflate_state& Z = S->Z;
  Z.next_in = const_cast<std::uint8_t*>(In.data());
  Z.avail_in = static_cast<std::uint32_t>(In.size());
  Z.next_out = Out.data();
  Z.avail_out = static_cast<std::uint32_t>(Out.size());
  const int Rc = isal_inflate(&Z);
  const std::size_t Used = In.size() - Z.avail_in;
  // Keep the last eight bytes taken, across calls.
  if (Used >= 8) {
    std::memcpy(S->Last, In.data() + Used - 8, 8);
  } else if (Used) {
    std::memmove(S->Last, S->Last + Used, 8 - Used);
    std::memcpy(S->Last + 8 - Used, In.data(), Used);
  }
  S->Taken += Used;
  In = In.subspan(Used);
  Out = Out.subspan(Out.size() - Z.avail_out);
  if (Rc == ISAL_DECOMP_OK) return Z.block_state == ISAL_BLOCK_FINISH ? TResult::MemberEnd : TResult::Ok;
  if (Rc == ISAL_INCORRECT_CHECKSUM) {
    // The trailer is read whole: the CRC is checked first, then the length,
    // each reported after its four bytes, as zlib reports them.
    if (Le32(S->Last) != Z.crc) {
      Reason = "incorrect data check";
      At = S->Taken - 4;
    } else {
      Reason = "incorrect length check";
      At = S->Taken;
    }
    return TResult::Damaged;
  }
  switch (Rc) {
    case ISAL_INVALID_BLOCK: Reason = "invalid block"; break;
    case ISAL_INVALID_SYMBOL: Reason = "invalid code"; break;
    case ISAL_INVALID_LOOKBACK: Reason = "invalid distance too far back"; break;
    case ISAL_INVALID_WRAPPER: Reason = "incorrect header check"; break;
    case ISAL_UNSUPPORTED_METHOD: Reason = "unknown compression method"; break;
    default: Reason = "invalid data"; break;
  }
  At = S->Taken - static_cast<std::uint64_t>(std::max(Z.read_in_length, 0) / 8);
  return TResult::Damaged;
}

#else
#include <zlib.h>

struct TInflater::TState {
  z_stream Z{};
  bool Ready = false;
  ~TState() {
    if (Ready) inflateEnd(&Z);
  }
};

bool TInflater::Open() {
  S.reset(new (std::nothrow) TState);
  if (!S || inflateInit2(&S->Z, 16 + MAX_WBITS) != Z_OK) return false;
  S->Ready = true;
  return true;
}

void TInflater::Reset() { inflateReset(&S->Z); }

std::uint64_t TInflater::Taken() const { return S->Z.total_in; }

TInflater::TResult TInflater::Run(std::span<const std::uint8_t>& In, std::span<std::uint8_t>& Out) {
  z_stream& Z = S->Z;
  Z.next_in = const_cast<Bytef*>(In.data());
  Z.avail_in = static_cast<uInt>(In.size());
  Z.next_out = Out.data();
  Z.avail_out = static_cast<uInt>(Out.size());
  const int Rc = inflate(&Z, Z_NO_FLUSH);
  In = In.subspan(In.size() - Z.avail_in);
  Out = Out.subspan(Out.size() - Z.avail_out);
  if (Rc == Z_STREAM_END) return TResult::MemberEnd;
  if (Rc == Z_OK || Rc == Z_BUF_ERROR) return TResult::Ok;
  Reason = Z.msg ? Z.msg : zError(Rc);
  At = Z.total_in;
  return TResult::Damaged;
}
#endif

TInflater::TInflater() = default;
TInflater::~TInflater() = default;
