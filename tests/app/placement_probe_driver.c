/* A stand-in video driver for the tests of the refused thread moves: SDL loads it in place of the OpenGL or
   Vulkan library (SDL_OPENGL_LIBRARY, SDL_VULKAN_LIBRARY) and finds the real library's functions through it, as
   it is linked to that one. At each load it tries what Mesa's drivers do: the loading thread's move of itself
   onto one processor, and a thread of its own moving itself. Each load appends one line to the file named by
   VELK_PLACEMENT_RECORD: "<name> self=<code> own_thread=<code>". */
#define _GNU_SOURCE
#include <fcntl.h>
#include <pthread.h>
#include <sched.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#ifndef PROBE_NAME
#define PROBE_NAME "probe"
#endif

/* Moves the calling thread onto one processor it may use and back; the code of the move. */
int velk_probe_move_self(void)
{
    cpu_set_t allowed;
    if (sched_getaffinity(0, sizeof allowed, &allowed) != 0)
        return -1;
    cpu_set_t one;
    CPU_ZERO(&one);
    for (int cpu = CPU_SETSIZE - 1; cpu >= 0; --cpu)
        if (CPU_ISSET(cpu, &allowed)) {
            CPU_SET(cpu, &one);
            break;
        }
    const int code = pthread_setaffinity_np(pthread_self(), sizeof one, &one);
    if (code == 0)
        pthread_setaffinity_np(pthread_self(), sizeof allowed, &allowed);
    return code;
}

static void* own_thread(void* result)
{
    *(int*)result = velk_probe_move_self();
    return NULL;
}

__attribute__((constructor)) static void on_load(void)
{
    const char* record = getenv("VELK_PLACEMENT_RECORD");
    if (!record || !*record)
        return;
    const int self = velk_probe_move_self();
    int other = -1;
    pthread_t thread;
    if (pthread_create(&thread, NULL, own_thread, &other) == 0)
        pthread_join(thread, NULL);
    char line[128];
    const int length = snprintf(line, sizeof line, "%s self=%d own_thread=%d\n", PROBE_NAME, self, other);
    const int fd = open(record, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    if (fd < 0)
        return;
    if (write(fd, line, (size_t)length) != length) {
        /* The test finds the line missing. */
    }
    close(fd);
}
