/*
 * Loads a DLL by its UTF-8 name, widened first, and finds its functions; both give null on
 * failure.
 */
#include "platform/Library.h"

#include <windows.h>

#include "platform/win/Win.h"

void* OpenSharedLibrary(const char* Name) { return reinterpret_cast<void*>(LoadLibraryW(Wide(Name).c_str())); }

void* SharedLibraryFunction(void* Library, const char* Name) {
  return reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(Library), Name));
}
