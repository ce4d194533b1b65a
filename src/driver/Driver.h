#pragma once
#include "platform/Files.h"

// The run sequence after the start-up checks: the command line, then each
// input listed in turn. Console lines go to Out, or to Err when a listing
// goes to standard output; returns the exit status.
int RunDriver(int Argc, char* const* Argv, TConsole& Out, TConsole& Err);
