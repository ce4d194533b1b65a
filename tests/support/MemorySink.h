#pragma once
// The tests' one in-memory sink, for a listing or a console.
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/TextSink.h"

// Collects what is written; a write that would pass Limit bytes keeps the
// whole lines of it that fit, as a full disk leaves them, and fails. One
// that does not keep the text counts its bytes only.
class TMemorySink final : public TTextSink {
 public:
  explicit TMemorySink(std::size_t Limit = SIZE_MAX, bool Keep = true) : Limit(Limit), Keep(Keep) {}
  TDosResult Write(std::string_view S) override {
    if (!Keep) {
      Bytes += S.size();
      return {};
    }
    if (S.size() <= Limit - Text.size()) {
      Text += S;
      return {};
    }
    const std::string_view Fits = S.substr(0, Limit - Text.size());
    Text += Fits.substr(0, Fits.rfind('\n') + 1);
    return {DosCode::WriteError};
  }
  std::string Text;
  std::size_t Bytes = 0;  // written, when the text is not kept

 private:
  std::size_t Limit;
  bool Keep;
};
