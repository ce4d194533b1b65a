#pragma once
#include <string_view>

#include "dossupport/DosResult.h"

// Where text goes: the console, a listing file, or memory in tests.
class TTextSink {
 public:
  virtual ~TTextSink() = default;
  // All of Text reaches the destination before the call returns, or the result says why not.
  [[nodiscard]] virtual TDosResult Write(std::string_view Text) = 0;
};
