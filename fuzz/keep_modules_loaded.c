/* Preloaded into the sanitized test runs: dlclose does nothing, so the libraries that SDL and the OpenGL driver
   load at run time (the driver, the bus library) stay loaded until the process ends. Their allocations stay
   reachable from their own data, and LeakSanitizer, which checks at exit, reports only what is really lost;
   once a library is unloaded its allocations look leaked and cannot be told apart from ours. */
#include <stddef.h>

int dlclose(void* handle)
{
    (void)handle;
    return 0;
}
