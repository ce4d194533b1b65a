#pragma once
#include <string_view>

// A shell pattern matched against a whole name: * any run of characters, ?
// any one, [abc] [a-z] [!a-z] [^a-z] one of a set, \ takes the next character
// as it is. No character is special to a name (a slash, a leading dot), and
// an unclosed [ stands for itself. Written here rather than taken from the
// system: Windows has no fnmatch.
bool MatchName(std::string_view Pattern, std::string_view Name);
