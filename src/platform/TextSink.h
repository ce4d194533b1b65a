#pragma once
#include <cstddef>
#include <string_view>

#include "dossupport/DosResult.h"

// Where text goes: the console, a listing file, or memory in tests.
class TTextSink {
 public:
  virtual ~TTextSink() = default;
  // All of Text reaches the destination before the call returns, or the result says why not.
  [[nodiscard]] virtual TDosResult Write(std::string_view Text) = 0;
  // Room for up to Max bytes to be written in place and then committed, or
  // nullptr where the sink has no such room (then Write is the way).
  virtual char* Reserve(std::size_t /*Max*/) { return nullptr; }
  // Appends the first Len bytes written at the last Reserve.
  [[nodiscard]] virtual TDosResult Commit(std::size_t /*Len*/) { return {}; }
};
