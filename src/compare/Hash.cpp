#include "compare/Hash.h"

#define XXH_INLINE_ALL
#include <xxhash.h>

#include <algorithm>

#include "format/Format.h"
#include "gdsii/RecType.h"
#include "lister/Formatter.h"

namespace {

THash128 FromXxh(XXH128_hash_t H) { return {H.high64, H.low64}; }

// Writes High and then Low, most significant byte first, by shifts, so the bytes do not depend on
// the machine's byte order.
void Canonical(THash128 H, std::uint8_t* Out) {
  for (int I = 0; I < 8; ++I) {
    Out[I] = static_cast<std::uint8_t>(H.High >> (56 - 8 * I));
    Out[8 + I] = static_cast<std::uint8_t>(H.Low >> (56 - 8 * I));
  }
}

bool IsDated(std::uint8_t Type) {
  return Type == static_cast<std::uint8_t>(TRecType::BgnStr) || Type == static_cast<std::uint8_t>(TRecType::BgnLib);
}

}  // namespace

TShortText<32> HashText(THash128 H) {
  static constexpr char Digits[] = "0123456789abcdef";
  char Text[32];
  for (int I = 0; I < 16; ++I) {
    Text[I] = Digits[(H.High >> (60 - 4 * I)) & 15];
    Text[16 + I] = Digits[(H.Low >> (60 - 4 * I)) & 15];
  }
  return TShortText<32>({Text, sizeof Text});
}

THash128 HashOf(std::span<const std::uint8_t> Bytes) { return FromXxh(XXH3_128bits(Bytes.data(), Bytes.size())); }

struct TRecordHasher::TState {
  XXH3_state_t Outside;  // every record, or in unordered mode those outside elements
  XXH3_state_t Element;  // the element being read, in unordered mode
  bool Dates = false;
  bool Unordered = false;
  TNesting Nesting;      // where the records stand, in unordered mode
  THash128 Sum;          // of the element digests, modulo 2^128
  std::uint64_t Elements = 0;
};

TRecordHasher::TRecordHasher() : S(std::make_unique<TState>()) { Reset(false, false); }
TRecordHasher::~TRecordHasher() = default;

void TRecordHasher::Reset(bool Dates, bool Unordered) {
  (void)XXH3_128bits_reset(&S->Outside);
  S->Dates = Dates;
  S->Unordered = Unordered;
  S->Nesting = TNesting{};
  S->Sum = {};
  // The Element state needs no reset here, because Add resets it at each opening record.
  S->Elements = 0;
}

void TRecordHasher::Add(const TRecord& R) {
  // Without the dates, a dated record counts for its header and whatever
  // follows its 24 bytes of dates.
  const bool Undated = !S->Dates && IsDated(R.Type);
  const std::span<const std::uint8_t> Bytes = Undated ? R.Bytes.first(4) : R.Bytes;
  const std::span<const std::uint8_t> After =
      Undated ? R.Bytes.subspan(4 + std::min<std::size_t>(24, R.Bytes.size() - 4)) : std::span<const std::uint8_t>();
  auto Update = [&](XXH3_state_t& H) {
    (void)XXH3_128bits_update(&H, Bytes.data(), Bytes.size());
    if (!After.empty()) (void)XXH3_128bits_update(&H, After.data(), After.size());
  };
  if (!S->Unordered) return Update(S->Outside);
  // The level loop's moves: an element opens one level below its structure
  // and ends with its closing record at that level.
  const TPlace P = Advance(S->Nesting, R.Type);
  const bool Opens = P.Level == 1 && !(P.Row && P.Row->Closes) && S->Nesting.Level == 2;
  if (Opens) (void)XXH3_128bits_reset(&S->Element);
  if (P.Level < 2 && !Opens) return Update(S->Outside);
  Update(S->Element);
  if ((P.Row && P.Row->Closes) && P.Level == 2) AddElement(FromXxh(XXH3_128bits_digest(&S->Element)));
}

void TRecordHasher::AddRun(std::span<const std::uint8_t> Records) {
  (void)XXH3_128bits_update(&S->Outside, Records.data(), Records.size());
}

void TRecordHasher::AddElement(THash128 E) {
  // An overflowing sum wraps to less than either addend, which gives the carry: 2^64 - 1 plus 2
  // leaves 1, and 1 < 2 adds one to High.
  const std::uint64_t Low = S->Sum.Low + E.Low;
  S->Sum.High += E.High + (Low < E.Low);
  S->Sum.Low = Low;
  ++S->Elements;
}

THash128 TRecordHasher::Digest() {
  const THash128 Out = FromXxh(XXH3_128bits_digest(&S->Outside));
  if (!S->Unordered) return Out;
  // An element its structure ends in (no ENDEL) counts as one.
  if (S->Nesting.Level >= 2) AddElement(FromXxh(XXH3_128bits_digest(&S->Element)));
  // Bytes 0 to 15 are the outside digest, 16 to 31 the sum, 32 to 39 the count. Another order
  // would change every unordered hash.
  std::uint8_t Parts[40];
  Canonical(Out, Parts);
  Canonical(S->Sum, Parts + 16);
  for (int I = 0; I < 8; ++I) Parts[32 + I] = static_cast<std::uint8_t>(S->Elements >> (56 - 8 * I));
  return HashOf(Parts);
}
