#pragma once
// Shared libraries taken in while the program runs, for what only some runs
// need: a library named at link time is loaded at every start.

// Opens a shared library by its file name (the system's search applies);
// nullptr when it cannot be.
void* OpenSharedLibrary(const char* Name);
// The address of one of an open library's functions; nullptr when it has none.
void* SharedLibraryFunction(void* Library, const char* Name);
