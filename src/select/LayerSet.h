#pragma once
#include <cstdint>
#include <string_view>
#include <vector>

// The layers a selection keeps: any number of specs, each a layer or a range
// of layers with, optionally, a data type or a range of them: 5, 5/0, 1-9,
// 5/0-3, 1-9/2. Numbers are the listing's, 0 to 65535.
class TLayerSet {
 public:
  // Adds one spec; false (nothing added) when it is not of that form.
  [[nodiscard]] bool Add(std::string_view Spec);
  bool Empty() const { return Ranges.empty(); }
  // Whether an element on Layer with data type DataType is kept.
  bool Has(std::uint16_t Layer, std::uint16_t DataType) const {
    for (const TRange& R : Ranges)
      if (R.L1 <= Layer && Layer <= R.L2 && R.D1 <= DataType && DataType <= R.D2) return true;
    return false;
  }
  // Whether some data type of Layer is kept, and whether every one is.
  bool HasSome(std::uint16_t Layer) const;
  bool HasAll(std::uint16_t Layer) const;

 private:
  struct TRange {
    std::uint16_t L1, L2, D1, D2;
  };
  std::vector<TRange> Ranges;
};
