#pragma once
#include <cstdint>

#include "format/ShortText.h"

// "Runtime error NNN at SSSS:OOOO." followed by LF.
TShortText<40> RunErrorLine(int Code, std::uint32_t Location);

// The run-time error exit: writes its line to standard output and ends the
// process with Code as exit status.
[[noreturn]] void RunError(int Code, std::uint32_t Location);

// Code locations printed by the run-time error exit, one per cause.
namespace RunErrorAt {
inline constexpr std::uint32_t Processor = 0x0001'0010;
inline constexpr std::uint32_t OsVersion = 0x0001'0020;
inline constexpr std::uint32_t OutOfMemory = 0x0002'0010;
}  // namespace RunErrorAt

// Exhausted memory ends the run through RunError with code 203.
void InstallOutOfMemoryExit();

// What the start-up checks ask of the machine; values that pass here.
std::uint8_t PlatformProcessorClass();
std::uint16_t PlatformOsVersion();
