#include "reading/Inflater.h"

#include <zlib.h>

#include <new>
#ifdef VXLIST_ISAL
#include <isa-l/igzip_lib.h>
#endif

#include "platform/Library.h"

namespace {
// The libraries' calls. Where the build names their sonames they are loaded
// when the first compressed input is opened: a run without one does not pay
// for loading them at its start.
struct TCalls {
  decltype(&inflateInit2_) InflateInit2;
  decltype(&inflate) Inflate;
  decltype(&inflateReset) InflateReset;
  decltype(&inflateEnd) InflateEnd;
  decltype(&zError) ZError;
#ifdef VXLIST_ISAL
  decltype(&isal_inflate_init) IsalInit;
  decltype(&isal_inflate_reset) IsalReset;
  decltype(&isal_inflate) IsalInflate;
#endif
};

constexpr const char* NoMemory = "no memory for the decompressor";

struct TLoaded {
  const TCalls* Calls = nullptr;
  const char* Missing = nullptr;  // the library that could not be loaded
};

#ifdef VXLIST_ZLIB_SONAME
template <class F>
void Find(void* Library, const char* Name, F& Into, bool& Ok) {
  void* const P = Library ? SharedLibraryFunction(Library, Name) : nullptr;
  Into = reinterpret_cast<F>(P);
  Ok = Ok && P;
}

TLoaded Load() {
  static TCalls C;
  bool Ok = true;
  void* const Z = OpenSharedLibrary(VXLIST_ZLIB_SONAME);
  Find(Z, "inflateInit2_", C.InflateInit2, Ok);
  Find(Z, "inflate", C.Inflate, Ok);
  Find(Z, "inflateReset", C.InflateReset, Ok);
  Find(Z, "inflateEnd", C.InflateEnd, Ok);
  Find(Z, "zError", C.ZError, Ok);
  if (!Ok) return {nullptr, VXLIST_ZLIB_SONAME " cannot be loaded"};
#ifdef VXLIST_ISAL
  void* const I = OpenSharedLibrary(VXLIST_ISAL_SONAME);
  Find(I, "isal_inflate_init", C.IsalInit, Ok);
  Find(I, "isal_inflate_reset", C.IsalReset, Ok);
  Find(I, "isal_inflate", C.IsalInflate, Ok);
  if (!Ok) return {nullptr, VXLIST_ISAL_SONAME " cannot be loaded"};
#endif
  return {&C, nullptr};
}
#else
TLoaded Load() {
  static const TCalls C{&inflateInit2_, &inflate, &inflateReset, &inflateEnd, &zError,
#ifdef VXLIST_ISAL
                        &isal_inflate_init, &isal_inflate_reset, &isal_inflate,
#endif
  };
  return {&C, nullptr};
}
#endif

// Loaded once, by the first inflater opened on any thread.
const TLoaded& Loaded() {
  static const TLoaded L = Load();
  return L;
}
// Only after an Open that succeeded.
const TCalls& Lib() { return *Loaded().Calls; }

// Checks that the libraries are there, with the reason when they are not.
bool Available(const char*& Reason) {
  if (Loaded().Calls) return true;
  Reason = Loaded().Missing;
  return false;
}

int InflateInit(z_stream& Z) {
  return Lib().InflateInit2(&Z, 16 + MAX_WBITS, ZLIB_VERSION, static_cast<int>(sizeof(z_stream)));
}
}  // namespace

#ifdef VXLIST_ISAL
#include <algorithm>
#include <cstring>

namespace {
// A member this short is kept whole while it is read, so that damage in it is
// named by zlib's inflate, run over it again, word for word as the zlib build
// names it.
constexpr std::size_t KeepBytes = 256 << 10;
}  // namespace

struct TInflater::TState {
  // Both on a cache line's start: the copy of one into the other (each call,
  // some 85 KB) took a sixth of the decompressor's time when they lay 8 bytes
  // off each other's alignment.
  alignas(64) inflate_state Z;
  alignas(64) inflate_state Before;  // Z before the call, for a longer member's damage
  std::uint64_t Taken = 0;
  std::uint64_t Made = 0;     // decompressed bytes of the member so far
  std::uint8_t Last[8] = {};  // the member's last bytes taken: its trailer once it is read
  std::unique_ptr<std::uint8_t[]> Kept;  // KeepBytes: the member's bytes taken, while they fit
  bool KeptAll = true;
};

bool TInflater::Open() {
  if (!Available(Reason)) return false;
  if (!S) {
    S.reset(new (std::nothrow) TState);
    if (S) S->Kept.reset(new (std::nothrow) std::uint8_t[KeepBytes]);
    if (!S || !S->Kept) {
      S.reset();
      Reason = NoMemory;
      return false;
    }
  }
  // Zeroed: the initialisation leaves part of the state as the memory held
  // it, and what is decoded of a damaged stream came to depend on that.
  std::memset(&S->Z, 0, sizeof S->Z);
  Lib().IsalInit(&S->Z);
  Reset();
  return true;
}

void TInflater::Reset() {
  Lib().IsalReset(&S->Z);
  S->Z.crc_flag = ISAL_GZIP;
  S->Taken = S->Made = 0;
  S->KeptAll = true;
}

std::uint64_t TInflater::Taken() const { return S->Taken; }

namespace {
std::uint32_t Le32(const std::uint8_t* P) {
  return P[0] | static_cast<std::uint32_t>(P[1]) << 8 | static_cast<std::uint32_t>(P[2]) << 16 |
         static_cast<std::uint32_t>(P[3]) << 24;
}

// One call of the library; Used and Made: the bytes it took of In and wrote
// into Out. On invalid data it gives back the bits it buffered, some of them
// from earlier spans: its counters may then pass this span's start (avail_in
// wraps). Nothing outside the spans handed in is counted or read.
int Inflate(inflate_state& Z, std::span<const std::uint8_t> In, std::span<std::uint8_t> Out, std::size_t& Used,
            std::size_t& Made) {
  Z.next_in = const_cast<std::uint8_t*>(In.data());
  Z.avail_in = static_cast<std::uint32_t>(In.size());
  Z.next_out = Out.data();
  Z.avail_out = static_cast<std::uint32_t>(Out.size());
  const int Rc = Lib().IsalInflate(&Z);
  Used = In.size() - std::min<std::size_t>(Z.avail_in, In.size());
  Made = Out.size() - std::min<std::size_t>(Z.avail_out, Out.size());
  return Rc;
}

bool InvalidData(int Rc) { return Rc < 0 && Rc != ISAL_INCORRECT_CHECKSUM; }

// zlib's inflate over the member's bytes from its start: Skip decompressed
// bytes are passed over (they were delivered already), what follows goes into
// Out. True with zlib's reason and offset when it finds the damage.
bool ZlibDamage(std::span<const std::uint8_t> Member, std::uint64_t Skip, std::span<std::uint8_t> Out,
                std::size_t& Made, const char*& Reason, std::uint64_t& At) {
  z_stream Z{};
  if (InflateInit(Z) != Z_OK) return false;
  Z.next_in = const_cast<Bytef*>(Member.data());
  Z.avail_in = static_cast<uInt>(Member.size());
  std::uint8_t Scratch[16 << 10];
  Made = 0;
  int Rc = Z_OK;
  while (Rc == Z_OK) {
    const std::uint64_t Out0 = Z.total_out;
    if (Z.total_out < Skip) {
      Z.next_out = Scratch;
      Z.avail_out = static_cast<uInt>(std::min<std::uint64_t>(sizeof Scratch, Skip - Z.total_out));
    } else if (Made < Out.size()) {
      Z.next_out = Out.data() + Made;
      Z.avail_out = static_cast<uInt>(Out.size() - Made);
    } else {  // past what this call may deliver: only the damage is looked for
      Z.next_out = Scratch;
      Z.avail_out = sizeof Scratch;
    }
    std::uint8_t* const Into = Z.next_out;
    Rc = Lib().Inflate(&Z, Z_NO_FLUSH);
    if (Into != Scratch) Made += static_cast<std::size_t>(Z.next_out - Into);
    if (Rc == Z_OK && Z.total_out == Out0) break;  // no progress: the bytes have run out
  }
  const bool Found = Rc == Z_DATA_ERROR && Z.msg;
  if (Found) {
    Reason = Z.msg;  // zlib's messages are static texts
    At = Z.total_in;
  }
  Lib().InflateEnd(&Z);
  return Found;
}
}  // namespace

TInflater::TResult TInflater::Run(std::span<const std::uint8_t>& Given, std::span<std::uint8_t>& Out) {
  TState& St = *S;
  inflate_state& Z = St.Z;
  // A member's first KeepBytes go in no further than they are kept, whatever
  // the reads: damage in them is zlib's to name from a file as from a pipe.
  std::span<const std::uint8_t> In = Given;
  if (St.KeptAll && St.Taken < KeepBytes) In = In.first(std::min<std::size_t>(In.size(), KeepBytes - St.Taken));
  const bool Whole = St.KeptAll && St.Taken + In.size() <= KeepBytes;
  if (!Whole) std::memcpy(&St.Before, &Z, sizeof Z);
  std::size_t Used, Made;
  int Rc = Inflate(Z, In, Out, Used, Made);
  const char* Why = nullptr;
  std::uint64_t WhyAt = 0;
  if (InvalidData(Rc) && Whole) {
    std::memcpy(St.Kept.get() + St.Taken, In.data(), In.size());
    std::size_t ZMade;
    if (ZlibDamage({St.Kept.get(), St.Taken + In.size()}, St.Made, Out, ZMade, Why, WhyAt)) {
      Made = ZMade;
      Used = static_cast<std::size_t>(std::clamp<std::uint64_t>(WhyAt, St.Taken, St.Taken + In.size()) - St.Taken);
    }
  } else if (InvalidData(Rc)) {
    // Taken in one span the library decodes ahead of the damage and finds it
    // late; byte by byte it stops where zlib's inflate stops, after the same
    // output.
    std::memcpy(&Z, &St.Before, sizeof Z);
    std::size_t U = 0, M = 0;
    for (Rc = ISAL_DECOMP_OK; U < In.size() && Rc >= 0 && Z.block_state != ISAL_BLOCK_FINISH;) {
      std::size_t StepUsed, StepMade;
      Rc = Inflate(Z, In.subspan(U, 1), Out.subspan(M), StepUsed, StepMade);
      U += StepUsed;
      M += StepMade;
      if (StepUsed == 0 && StepMade == 0 && Rc >= 0) break;
    }
    Used = U;
    Made = M;
  }
  if (St.KeptAll) {
    if (Whole) {
      std::memcpy(St.Kept.get() + St.Taken, In.data(), Used);
    } else {
      St.KeptAll = false;
    }
  }
  // Keep the last eight bytes taken, across calls.
  if (Used >= 8) {
    std::memcpy(St.Last, In.data() + Used - 8, 8);
  } else if (Used) {
    std::memmove(St.Last, St.Last + Used, 8 - Used);
    std::memcpy(St.Last + 8 - Used, In.data(), Used);
  }
  St.Taken += Used;
  St.Made += Made;
  Given = Given.subspan(Used);
  Out = Out.subspan(Made);
  if (Why) {
    Reason = Why;
    At = WhyAt;
    return TResult::Damaged;
  }
  if (Rc >= 0) return Z.block_state == ISAL_BLOCK_FINISH ? TResult::MemberEnd : TResult::Ok;
  if (Rc == ISAL_INCORRECT_CHECKSUM) {
    // The trailer is read whole: the CRC is checked first, then the length,
    // each reported after its four bytes, as zlib reports them.
    if (Le32(St.Last) != Z.crc) {
      Reason = "incorrect data check";
      At = St.Taken - 4;
    } else {
      Reason = "incorrect length check";
      At = St.Taken;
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
  At = St.Taken;
  return TResult::Damaged;
}

#else
struct TInflater::TState {
  z_stream Z{};
  bool Ready = false;
  ~TState() {
    if (Ready) Lib().InflateEnd(&Z);
  }
};

bool TInflater::Open() {
  if (S && S->Ready) return Lib().InflateReset(&S->Z) == Z_OK;
  if (!Available(Reason)) return false;
  S.reset(new (std::nothrow) TState);
  if (!S || InflateInit(S->Z) != Z_OK) {
    Reason = NoMemory;
    return false;
  }
  S->Ready = true;
  return true;
}

void TInflater::Reset() { Lib().InflateReset(&S->Z); }

std::uint64_t TInflater::Taken() const { return S->Z.total_in; }

TInflater::TResult TInflater::Run(std::span<const std::uint8_t>& In, std::span<std::uint8_t>& Out) {
  z_stream& Z = S->Z;
  Z.next_in = const_cast<Bytef*>(In.data());
  Z.avail_in = static_cast<uInt>(In.size());
  Z.next_out = Out.data();
  Z.avail_out = static_cast<uInt>(Out.size());
  const int Rc = Lib().Inflate(&Z, Z_NO_FLUSH);
  In = In.subspan(In.size() - Z.avail_in);
  Out = Out.subspan(Out.size() - Z.avail_out);
  if (Rc == Z_STREAM_END) return TResult::MemberEnd;
  if (Rc == Z_OK || Rc == Z_BUF_ERROR) return TResult::Ok;
  Reason = Z.msg ? Z.msg : Lib().ZError(Rc);
  At = Z.total_in;
  return TResult::Damaged;
}
#endif

TInflater::TInflater() = default;
TInflater::~TInflater() = default;
