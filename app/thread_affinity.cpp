// The program refuses a video driver's move of the thread that loads it between processors, and passes
// every other placement to the C library.
//
// Mesa's drivers on AMD Zen processors (llvmpipe, lavapipe, radeonsi, radv) learn the cache layout at each
// load by moving the loading thread onto each processor of the machine in turn. On a busy machine each
// move waits for a turn on a processor that other work keeps busy: seconds to tens of seconds a move, so a
// window's start stood still for minutes. Refused, Mesa takes the layout as unknown and loads at once.
// Only the loading thread's moves of itself inside a platform::driver_load are refused: the drivers'
// placements of their own threads, libgomp's and any later call keep the C library's behaviour.
#include "platform/driver_load.h"

#include <dlfcn.h>
#include <pthread.h>
#include <sched.h>

#include <atomic>
#include <cerrno>

namespace {

using setaffinity = int (*)(pthread_t, size_t, const cpu_set_t*);

setaffinity find_c_library()
{
    return reinterpret_cast<setaffinity>(dlsym(RTLD_NEXT, "pthread_setaffinity_np"));
}

// Found at the program's start, while one thread runs. A lookup later can wait for ever on the dynamic
// loader's lock: a thread that loads a library holds it while it waits on a thread of the library's that
// places itself.
constinit std::atomic<setaffinity> c_library{nullptr};
[[gnu::constructor]] void find_at_start() { c_library.store(find_c_library()); }

} // namespace

// Exported from the program (see its link options), so the libraries it loads call this one.
extern "C" int pthread_setaffinity_np(pthread_t thread, size_t size, const cpu_set_t* set)
{
    if (platform::loading_driver() && pthread_equal(thread, pthread_self()))
        return EPERM;
    setaffinity next = c_library.load();
    // A library's start before the program's own.
    if (!next) {
        next = find_c_library();
        c_library.store(next);
    }
    return next ? next(thread, size, set) : ENOSYS;
}
