// libFuzzer target of the comparison: see CompareFuzzCase.h.
#include "fuzz/CompareFuzzCase.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* Data, std::size_t Size) {
  comparefuzz::RunCase(Data, Size);
  return 0;
}
