#include "platform/Library.h"

#include <dlfcn.h>

// Opened for the rest of the run; its functions resolved at once, so that a
// missing one is found here and not in the middle of a call.
void* OpenSharedLibrary(const char* Name) { return dlopen(Name, RTLD_NOW | RTLD_LOCAL); }

void* SharedLibraryFunction(void* Library, const char* Name) { return dlsym(Library, Name); }
