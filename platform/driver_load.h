// Marks a stretch in which the calling thread loads a video driver (an OpenGL or Vulkan library, an
// SDL renderer's). Mesa's drivers on AMD Zen learn the cache layout at each load by moving the loading
// thread onto every processor in turn; on a busy machine each move waits for a turn there, and a
// window's start stood still for minutes. During the stretch the program refuses that thread's moves
// of itself (app/thread_affinity.cpp); every other placement goes to the C library.
#pragma once

namespace platform {

// On the thread that loads the driver, for the calls that load it; nests.
class driver_load {
public:
    driver_load();
    ~driver_load();
    driver_load(const driver_load&) = delete;
    driver_load& operator=(const driver_load&) = delete;
};

// Whether the calling thread is inside a driver_load. Any thread.
bool loading_driver();

} // namespace platform
