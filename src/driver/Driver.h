#pragma once
#include "platform/TextSink.h"

// The run sequence after the start-up checks; returns the exit status.
int RunDriver(int Argc, const char* const* Argv, TTextSink& Console);
