// The comparison's fuzz case on the test layouts and mutations of them, so
// that the suite runs it without a fuzzer.
#include <gtest/gtest.h>

#include "compare/Layouts.h"
#include "fuzz/CompareFuzzCase.h"

namespace {

TEST(CompareFuzz, MutatedLayoutsComparedWithTheirOriginals) {
  for (const TLayoutVariant& V : {TLayoutVariant{}, TLayoutVariant{.Year = 1, .TopFirst = true, .ExtraElement = true}}) {
    std::vector<std::uint8_t> B = LayoutOf(V);
    // Each round mutates the last round's B: damage of every kind accumulates.
    for (int Round = 0; Round < 40; ++Round) {
      comparefuzz::RunCase(B.data(), B.size());
      B = comparefuzz::Mutated(B.data(), B.size());
    }
  }
  comparefuzz::RemoveScratchDir();
}

}  // namespace
