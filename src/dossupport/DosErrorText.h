#pragma once
#include <cstdint>

#include "format/Format.h"

// "[code] message", at most 44 characters.
using TErrorText = TShortText<44>;
TErrorText DosErrorText(std::int32_t Code);
