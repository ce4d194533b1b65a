#pragma once
// What a run asks of the process it runs in.
#include <string>
#include <vector>

// Opens the null device on any of the standard handles (input, output,
// error) that is closed, so that no file opened later takes a console's place.
void FillStandardHandles();
// True when standard stream 0, 1 or 2 was closed when the run began (and so
// is the null device now): nothing read from it or written to it is data.
bool StandardHandleClosed(int Stream);

// The command line's arguments, the program's name first, in UTF-8. Windows
// reads them from the wide command line, so names in any script arrive whole.
std::vector<std::string> CommandLineArguments(int Argc, char** Argv);

// The processors this process may run on; at least 1.
int UsableProcessors();

// Has the allocator grow its heaps in large steps. Each step is a call that
// holds up every other thread's page faults, and a summary's workers, whose
// tallies grow as they read, took 7,600 of them on a 1 GiB layout (36 in
// steps of 16 MiB); the pages of a step take no memory until they are used.
void GrowHeapsInLargeSteps();

// Threads started from here on get a stack of 1 MiB, as on Windows, instead
// of the 8 MiB the system gives: the allocator keeps 40 MiB of stacks for
// reuse, so a run's later threads (a summary starts two sets) take their
// stacks from those instead of mapping new ones.
void UseSmallThreadStacks();
