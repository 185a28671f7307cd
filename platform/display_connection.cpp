#include "platform/display_connection.h"

#include "platform/dynamic_library.h"

#include <cstring>
#include <mutex>

namespace platform {

namespace {

std::mutex keep_mutex;
void* kept_display = nullptr;  // Display*, never used after its open

} // namespace

void keep_display_connection(const char* video_driver)
{
    if (!video_driver || std::strcmp(video_driver, "x11") != 0)
        return;
    std::lock_guard lock(keep_mutex);
    if (kept_display)
        return;
    // The library SDL's X11 driver loaded: loaded here the same way, never unloaded.
    static void* const xlib = open_dynamic_library("libX11.so.6");
    using open_display_fn = void* (*)(const char*);
    const auto open_display = reinterpret_cast<open_display_fn>(dynamic_library_symbol(xlib, "XOpenDisplay"));
    if (open_display)
        kept_display = open_display(nullptr);  // the DISPLAY SDL connected to
}

} // namespace platform
