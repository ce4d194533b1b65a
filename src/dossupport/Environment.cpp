/*
 * Checks the processor class first and the DOS version second, and stops at the first that fails,
 * with its message written before Fail is called.
 */
#include "dossupport/Environment.h"

#include <string_view>

#include "platform/RunError.h"

namespace {
using namespace std::string_view_literals;
constexpr auto ProcessorMessage =
    "\r\nThis program requires a 386 or later processor\r\nProgram Terminated.\r\n\r\n"sv;
constexpr auto OsMessage = "\r\nThis program requires Dos 3.3 or later.\r\nProgram Terminated.\r\n\r\n"sv;
static_assert(ProcessorMessage.size() == 73 && OsMessage.size() == 66);
}  // namespace

bool CheckEnvironment(const TMachine& Machine, TTextSink& Out, TRunErrorFn Fail) {
  if (Machine.ProcessorClass < 2) {
    (void)Out.Write(ProcessorMessage);
    Fail(254, RunErrorAt::Processor);
    return false;
  }
  // 3.30 is 3 * 256 + 30 = 798: version 3.20 gives 788 and is refused, 4.0 gives 1024 and passes.
  if (Machine.DosVersion < (3 << 8 | 30)) {
    (void)Out.Write(OsMessage);
    Fail(255, RunErrorAt::OsVersion);
    return false;
  }
  return true;
}
