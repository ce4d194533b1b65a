#pragma once
#include <cstddef>
#include <span>
#include <string_view>

#include "dossupport/DosResult.h"

// Where text goes: the console, a listing file, or memory in tests.
class TTextSink {
 public:
  virtual ~TTextSink() = default;
  // All of Text reaches the destination before the call returns, or the result says why not.
  [[nodiscard]] virtual TDosResult Write(std::string_view Text) = 0;
  // Room of at least Min bytes where text can be written in place: it is in
  // the destination as soon as it is written there. Each Commit(Len) makes the
  // next Len bytes of the room, after those of earlier commits, part of the
  // text. Empty where the sink has no such room; Write is the way there.
  virtual std::span<char> Room(std::size_t /*Min*/) { return {}; }
  virtual void Commit(std::size_t /*Len*/) {}
};
