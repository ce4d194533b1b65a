#include "dossupport/Environment.h"
#include "driver/Driver.h"
#include "platform/Files.h"
#include "platform/RunError.h"
#include "platform/Signals.h"

int main(int Argc, char** Argv) {
  FillStandardHandles();  // before any file is opened: none may take a console handle
  InstallStopSignals();
  InstallOutOfMemoryExit();
  CheckEnvironment({PlatformProcessorClass(), PlatformOsVersion()}, StdOut(), RunError);
  return RunDriver(Argc, Argv, StdOut(), StdErr());
}
