#include <string>
#include <vector>

#include "dossupport/Environment.h"
#include "driver/Driver.h"
#include "platform/Files.h"
#include "platform/Process.h"
#include "platform/RunError.h"
#include "platform/Signals.h"

// The process ends here, with the driver's status, or by the stop signal
// that ended a pass, which the driver passes on; the start-up checks refuse
// before it begins. The one other exit is exhausted memory, wherever it is
// met: the run-time error 203 of InstallOutOfMemoryExit.
int main(int Argc, char** Argv) {
  FillStandardHandles();  // before any file is opened: none may take a console handle
  InstallStopSignals();
  InstallOutOfMemoryExit();
  GrowHeapsInLargeSteps();
  UseSmallThreadStacks();
  CheckEnvironment({PlatformProcessorClass(), PlatformOsVersion()}, StdOut(), RunError);
  std::vector<std::string> Args = CommandLineArguments(Argc, Argv);
  std::vector<char*> Pointers;
  for (std::string& A : Args) Pointers.push_back(A.data());
  Pointers.push_back(nullptr);
  return RunDriver(static_cast<int>(Args.size()), Pointers.data(), StdOut(), StdErr());
}
