// Counts the pictures the program shows, for beside_load.sh: loaded before the program (LD_PRELOAD), it passes
// each OpenGL swap and Vulkan present on to the library and writes the two counts so far into the file
// VELK_PRESENT_COUNT names, then for each kind the holes so far (a picture 100 ms or more after the one before):
// "swaps presents swap_holes present_holes". With VELK_PRESENT_HOLES set, each gap of 40 ms or more between two
// pictures is also added to that file as a line "<swap|present> <wall-clock seconds at its end> <milliseconds>".
// Measurement only; never part of the program.
#define _GNU_SOURCE
#include <dlfcn.h>
#include <fcntl.h>
#include <stdatomic.h>
#include <stdio.h>
#include <stdlib.h>
#include <time.h>
#include <unistd.h>

static atomic_ulong swaps, presents, swap_holes, present_holes;

static void note_hole(const char* kind, long long length_ns)
{
    static int fd = -2;
    if (fd == -2) {
        const char* path = getenv("VELK_PRESENT_HOLES");
        fd = path ? open(path, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600) : -1;
    }
    if (fd < 0)
        return;
    struct timespec wall;
    clock_gettime(CLOCK_REALTIME, &wall);
    char line[96];
    const int size = snprintf(line, sizeof line, "%s %lld.%09ld %.1f\n", kind, (long long)wall.tv_sec, wall.tv_nsec,
                              (double)length_ns / 1e6);
    if (size > 0 && write(fd, line, (size_t)size) < 0)
        return;
}

// Each kind is counted on one thread (the render thread's), so its last time needs no lock.
static void count_hole(const char* kind, long long* last_ns, atomic_ulong* holes)
{
    struct timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    const long long ns = (long long)now.tv_sec * 1000000000LL + now.tv_nsec;
    if (*last_ns != 0 && ns - *last_ns >= 100000000LL)
        atomic_fetch_add(holes, 1);
    if (*last_ns != 0 && ns - *last_ns >= 40000000LL)
        note_hole(kind, ns - *last_ns);
    *last_ns = ns;
}

static void write_counts(void)
{
    static int fd = -2;
    if (fd == -2) {
        const char* path = getenv("VELK_PRESENT_COUNT");
        fd = path ? open(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600) : -1;
    }
    if (fd < 0)
        return;
    char line[96];
    const int size = snprintf(line, sizeof line, "%20lu %20lu %20lu %20lu\n", atomic_load(&swaps),
                              atomic_load(&presents), atomic_load(&swap_holes), atomic_load(&present_holes));
    if (size > 0 && pwrite(fd, line, (size_t)size, 0) < 0)
        return;
}

typedef _Bool (*swap_function)(void* window);
_Bool SDL_GL_SwapWindow(void* window)
{
    static swap_function next;
    if (!next)
        next = (swap_function)dlsym(RTLD_NEXT, "SDL_GL_SwapWindow");
    const _Bool done = next(window);
    static long long last_ns;
    count_hole("swap", &last_ns, &swap_holes);
    atomic_fetch_add(&swaps, 1);
    write_counts();
    return done;
}

typedef int (*present_function)(void* queue, const void* info);
int vkQueuePresentKHR(void* queue, const void* info)
{
    static present_function next;
    if (!next)
        next = (present_function)dlsym(RTLD_NEXT, "vkQueuePresentKHR");
    const int result = next(queue, info);
    static long long last_ns;
    count_hole("present", &last_ns, &present_holes);
    atomic_fetch_add(&presents, 1);
    write_counts();
    return result;
}
