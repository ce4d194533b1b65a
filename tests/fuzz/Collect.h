#pragma once
// What the fuzz targets collect of a run: text written, kept whole.
#include <string>
#include <string_view>

#include "platform/TextSink.h"

class TCollect final : public TTextSink {
 public:
  TDosResult Write(std::string_view S) override {
    Text += S;
    return {};
  }
  std::string Text;
};
