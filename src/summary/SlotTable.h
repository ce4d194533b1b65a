#pragma once
// Open addressing over a caller's own items, numbered from 0: a slot holds an
// item's number + 1 (0: free). It keeps its room from one use to the next,
// so a table that is filled and cleared for each structure allocates nothing
// once it has grown; the items, and how they compare, stay the caller's.
#include <algorithm>
#include <cstdint>
#include <vector>

class TSlotTable {
 public:
  // The number of the item of hash H that Is(number) picks out; or, where
  // none does, Count (the next number, the caller's to add) entered, and New
  // set. HashOf(number) gives an entered item's hash, for when the table grows.
  template <class TIs, class THashOf>
  std::uint32_t FindOrAdd(std::uint64_t H, std::uint32_t Count, TIs&& Is, THashOf&& HashOf, bool& New) {
    if (2 * (static_cast<std::size_t>(Count) + 1) > Slots.size()) Grow(Count, HashOf);
    const std::size_t Mask = Slots.size() - 1;
    std::size_t S = SlotOf(H) & Mask;
    for (; Slots[S]; S = (S + 1) & Mask)
      if (Is(Slots[S] - 1)) {
        New = false;
        return Slots[S] - 1;
      }
    Slots[S] = Count + 1;
    New = true;
    return Count;
  }
  // The number of the item of hash H that Is picks out; None where none does.
  static constexpr std::uint32_t None = UINT32_MAX;
  template <class TIs>
  std::uint32_t Find(std::uint64_t H, TIs&& Is) const {
    if (Slots.empty()) return None;
    const std::size_t Mask = Slots.size() - 1;
    for (std::size_t S = SlotOf(H) & Mask; Slots[S]; S = (S + 1) & Mask)
      if (Is(Slots[S] - 1)) return Slots[S] - 1;
    return None;
  }
  // Empty again; a table grown very large for one use is not kept for every later one to clear.
  void Clear() {
    if (Slots.size() > 1024) Slots.clear();
    else std::fill(Slots.begin(), Slots.end(), 0);
  }

 private:
  // The low bits of a key are often alike (data type 0, names that differ in their last letters).
  static std::size_t SlotOf(std::uint64_t H) {
    const std::uint64_t M = H * 0x9E3779B97F4A7C15ull;
    return static_cast<std::size_t>(M ^ (M >> 32));
  }
  template <class THashOf>
  void Grow(std::uint32_t Count, THashOf&& HashOf) {
    std::size_t Size = std::max<std::size_t>(64, Slots.size());
    while (2 * (static_cast<std::size_t>(Count) + 1) > Size) Size *= 2;
    Slots.assign(Size, 0);
    const std::size_t Mask = Size - 1;
    for (std::uint32_t I = 0; I < Count; ++I) {
      std::size_t S = SlotOf(HashOf(I)) & Mask;
      while (Slots[S]) S = (S + 1) & Mask;
      Slots[S] = I + 1;
    }
  }

  std::vector<std::uint32_t> Slots;  // a power of 2 in size, at most half full
};
