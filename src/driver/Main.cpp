#include "dossupport/Environment.h"
#include "driver/Driver.h"
#include "platform/Files.h"
#include "platform/RunError.h"

int main(int Argc, char** Argv) {
  InstallOutOfMemoryExit();
  CheckEnvironment({PlatformProcessorClass(), PlatformOsVersion()}, StdOut(), RunError);
  return RunDriver(Argc, Argv, StdOut());
}
