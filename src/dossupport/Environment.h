#pragma once
#include <cstdint>

#include "platform/TextSink.h"

struct TMachine {
  std::uint8_t ProcessorClass;  // 0 8086, 1 80286, 2 80386 or later
  std::uint16_t DosVersion;     // major in the high byte, minor (hundredths) in the low
};

// The run-time error exit; it does not return in the program.
using TRunErrorFn = void (*)(int Code, std::uint32_t Location);

// Refuses a processor below the 80386 class (254) or a version below 3.30 (255):
// writes the refusal message to Out, then calls Fail. Returns true when both pass.
bool CheckEnvironment(const TMachine& Machine, TTextSink& Out, TRunErrorFn Fail);
