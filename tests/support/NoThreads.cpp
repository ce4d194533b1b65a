// Preloaded into a run of the program: every new thread is refused, as a
// system out of threads refuses it, to show that a run needs none.
#include <cerrno>

extern "C" int pthread_create(void*, const void*, void* (*)(void*), void*) { return EAGAIN; }
