#pragma once
#include <cstdint>
#include <string_view>

#include "format/Format.h"

// "[code] message", at most 44 characters.
using TErrorText = TShortText<44>;
TErrorText DosErrorText(std::int32_t Code);

// A console report: Label + the code + " (" + its text + ")" and a line end,
// as in " ** Input file error : 2 ([2] File not found)".
TShortText<120> CodeReport(std::string_view Label, std::int32_t Code);
