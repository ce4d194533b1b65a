/*
 * Ends the process with a one-line runtime error on standard output, and routes failed allocations
 * there through the new-handler.
 */
#include "platform/RunError.h"

#include <cstdlib>
#include <new>

#include "format/Format.h"
#include "platform/Files.h"

TShortText<40> RunErrorLine(int Code, std::uint32_t Location) {
  TShortText<40> Line;
  Line.Append("Runtime error ");
  Line.Append(ZeroPadStr(Code, 3));
  Line.Append(" at ");
  // Location 0x00020010 prints as 0002:0010, high half first.
  Line.Append(HexStr(Location >> 16, 4));
  Line.Append(':');
  Line.Append(HexStr(Location, 4));
  Line.Append(".\n");
  return Line;
}

void RunError(int Code, std::uint32_t Location) {
  (void)StdOut().Write(RunErrorLine(Code, Location));
  // Skips static destructors and atexit handlers.
  std::_Exit(Code);
}

namespace {
// A new-handler that returns is called again by operator new, so this one must not return.
void OutOfMemory() { RunError(203, RunErrorAt::OutOfMemory); }
}  // namespace

void InstallOutOfMemoryExit() { std::set_new_handler(OutOfMemory); }

// Neither a processor class nor a DOS version exists here: report the newest of both.
std::uint8_t PlatformProcessorClass() { return 2; }
// 7 in the high byte and 10 in the low one: 0x070A.
std::uint16_t PlatformOsVersion() { return 7 << 8 | 10; }
