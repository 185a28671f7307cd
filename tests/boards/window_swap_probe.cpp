// A program that closes the window it showed first and shows another, as a launcher may at start-up:
// a key typed on its window titled "VELK" closes that window and shows one titled "Capcom". A Return
// typed on the second window ends it with status 0; nothing of that in a minute ends it with 1.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/keysym.h>

#include <sys/select.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>

namespace {

Window show(Display* display, const char* title, long events)
{
    const Window window = XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, 320, 240, 0, 0, 0);
    XStoreName(display, window, title);
    const long pid = getpid();
    XChangeProperty(display, window, XInternAtom(display, "_NET_WM_PID", False), XA_CARDINAL, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(&pid), 1);
    XSelectInput(display, window, events);
    XMapWindow(display, window);
    XFlush(display);
    return window;
}

// The next event of the kind on the window, or false when the time is up.
bool wait_for(Display* display, Window window, int type, XEvent& event,
              std::chrono::steady_clock::time_point deadline)
{
    const int fd = ConnectionNumber(display);
    while (std::chrono::steady_clock::now() < deadline) {
        while (XPending(display)) {
            XNextEvent(display, &event);
            if (event.type == type && event.xany.window == window)
                return true;
        }
        fd_set read;
        FD_ZERO(&read);
        FD_SET(fd, &read);
        timeval tick{0, 100000};
        select(fd + 1, &read, nullptr, nullptr, &tick);
    }
    return false;
}

}  // namespace

int main()
{
    Display* display = XOpenDisplay(nullptr);
    if (!display)
        return 2;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(1);
    XEvent event{};
    const Window first = show(display, "VELK", KeyPressMask);
    if (!wait_for(display, first, KeyPress, event, deadline))
        return 1;
    XDestroyWindow(display, first);
    const Window second = show(display, "Capcom", KeyPressMask);
    while (wait_for(display, second, KeyPress, event, deadline))
        if (XLookupKeysym(&event.xkey, 0) == XK_Return) {
            std::puts("Return on the second window");
            return 0;
        }
    return 1;
}
