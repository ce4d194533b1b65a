#pragma once
#include <string_view>

#include "dossupport/DosResult.h"

// Where text goes: the console, a listing file, or memory in tests.
class TTextSink {
 public:
  virtual ~TTextSink() = default;
  // All of Text reaches the destination before the call returns, or the
  // result says why not. A listing is written in blocks of whole lines; when
  // a block fails, what stays of it is whole lines only, as far as the
  // destination allows taking bytes back (a file does; a pipe cannot).
  [[nodiscard]] virtual TDosResult Write(std::string_view Text) = 0;
};
