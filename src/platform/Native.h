#pragma once
// What each system's layer (posix/, win/) gives the code the two share.
#include <string_view>

#include "dossupport/DosResult.h"

// Writes all of Text to console Stream (1: standard output, 2: standard
// error), or says why not: a closed pipe, or another failure. A stop signal
// ends the attempt.
TDosResult WriteConsoleText(int Stream, std::string_view Text);
