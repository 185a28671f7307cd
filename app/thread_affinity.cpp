// The program moves none of its threads between processors, and refuses a library's move.
//
// Mesa's software OpenGL (llvmpipe) on AMD Zen processors learns the cache layout at every load of its
// driver (each game's window, each launcher window) by moving the loading thread onto each processor of
// the machine in turn. On a busy machine each move waits for a turn on a processor that other work keeps
// busy: seconds to tens of seconds a move, so a window's start stood still for minutes. Refused, Mesa takes
// every processor as one it cannot ask ("one cache for all"), which llvmpipe does not use.
#include <pthread.h>
#include <sched.h>

#include <cerrno>

// Exported from the program (see its link options), so the libraries it loads call this one.
extern "C" int pthread_setaffinity_np(pthread_t, size_t, const cpu_set_t*) { return EINVAL; }
