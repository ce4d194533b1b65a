#pragma once
// What each system's layer (posix/, win/) gives the code the two share.
#include <string_view>

// Writes all of Text to console Stream (1: standard output, 2: standard
// error); false when it failed. A stop signal ends the attempt.
bool WriteConsoleText(int Stream, std::string_view Text);
