#include "platform/display_connection.h"

#include "platform/dynamic_library.h"
#include "platform/last_line.h"
#include "platform/stderr_hold.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>

namespace platform {

namespace {

std::mutex keep_mutex;
void* kept_display = nullptr;  // Display*, never used after its open

// The library SDL's X11 driver loaded: loaded here the same way, never unloaded.
void* xlib()
{
    static void* const library = open_dynamic_library("libX11.so.6");
    return library;
}

std::atomic<bool> lost{false};
std::atomic<bool> told{false};

// Every connection's loss comes here first; the X library then ends the process unless the connection
// has its own exit (below). Said once: a dead connection may report again on each later call.
int say_display_lost(void* x_display)
{
    if (!told.exchange(true)) {
        using display_string_fn = const char* (*)(void*);
        const auto display_string =
            reinterpret_cast<display_string_fn>(dynamic_library_symbol(xlib(), "XDisplayString"));
        const char* name = display_string ? display_string(x_display) : std::getenv("DISPLAY");
        const std::string line = "The display " + std::string(name && *name ? name : "(unnamed)") +
                                 " was lost (the X server went away or closed the connection)";
        std::fprintf(stderr, "%s\n", line.c_str());
        std::fflush(stderr);
        // A cabinet has no console: the log keeps why the program ended.
        say_in_log(line);
    }
    return 0;
}

// Returning lets the X library go on with the dead connection: its calls on it return at once.
void note_display_lost(void*, void*) { lost.store(true); }

// After the loss the OpenGL library reports its calls on the dead connection as protocol errors, which
// would end the process through the handler before ours (SDL's, then the X library's). Before it, they go there.
using error_handler = int (*)(void*, void*);
std::atomic<error_handler> earlier_error_handler{nullptr};
int pass_error_unless_lost(void* x_display, void* error)
{
    if (lost.load())
        return 0;
    const error_handler earlier = earlier_error_handler.load();
    return earlier ? earlier(x_display, error) : 0;
}

} // namespace

void watch_display_loss(void* x_display)
{
    if (!x_display)
        return;
    using io_handler = int (*)(void*);
    using set_io_handler_fn = io_handler (*)(io_handler);
    using exit_handler = void (*)(void*, void*);
    using set_exit_handler_fn = void (*)(void*, exit_handler, void*);
    void* const library = xlib();
    const auto set_io_handler =
        reinterpret_cast<set_io_handler_fn>(dynamic_library_symbol(library, "XSetIOErrorHandler"));
    // Since libX11 1.7; without it the X library still ends the process, after the one line.
    const auto set_exit_handler =
        reinterpret_cast<set_exit_handler_fn>(dynamic_library_symbol(library, "XSetIOErrorExitHandler"));
    using set_error_handler_fn = error_handler (*)(error_handler);
    const auto set_error_handler =
        reinterpret_cast<set_error_handler_fn>(dynamic_library_symbol(library, "XSetErrorHandler"));
    std::lock_guard lock(keep_mutex);
    if (set_io_handler)
        set_io_handler(say_display_lost);
    if (!set_exit_handler)
        return;
    set_exit_handler(x_display, note_display_lost, nullptr);
    if (set_error_handler) {
        const error_handler earlier = set_error_handler(pass_error_unless_lost);
        if (earlier != pass_error_unless_lost)
            earlier_error_handler.store(earlier);
    }
}

bool display_lost() { return lost.load(); }

std::string x_server_failure()
{
    using open_display_fn = void* (*)(const char*);
    using close_display_fn = int (*)(void*);
    const auto open_display = reinterpret_cast<open_display_fn>(dynamic_library_symbol(xlib(), "XOpenDisplay"));
    const auto close_display = reinterpret_cast<close_display_fn>(dynamic_library_symbol(xlib(), "XCloseDisplay"));
    const char* display = std::getenv("DISPLAY");
    if (!open_display || !close_display || !display || !*display)
        return {};
    stderr_hold words;
    if (void* connection = open_display(nullptr)) {
        close_display(connection);
        words.pass_on();
        return {};
    }
    const std::string text = words.take();
    std::string line;
    for (std::size_t at = 0; at < text.size();) {
        const std::size_t end = std::min(text.find_first_of("\r\n", at), text.size());
        if (end > at)
            line += (line.empty() ? "" : " ") + text.substr(at, end - at);
        at = end + 1;
    }
    if (line.empty())
        return "no X server answered on the display " + std::string(display);
    return "the X server on " + std::string(display) + " refused the connection: " + line;
}

void keep_display_connection(const char* video_driver)
{
    if (!video_driver || std::strcmp(video_driver, "x11") != 0)
        return;
    std::lock_guard lock(keep_mutex);
    if (kept_display)
        return;
    using open_display_fn = void* (*)(const char*);
    const auto open_display = reinterpret_cast<open_display_fn>(dynamic_library_symbol(xlib(), "XOpenDisplay"));
    if (open_display)
        kept_display = open_display(nullptr);  // the DISPLAY SDL connected to
}

} // namespace platform
