// Looks at SDL windows the way the X server has them: mapped state, root geometry and pixels.
#pragma once

#include <SDL3/SDL.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <thread>

namespace x11_probe {

// Waits until `holds` (a picture reached the X server some time after its present returned, later on a
// loaded machine), for at most a minute; what it says last. The checks after it say what went wrong.
inline bool settles(const std::function<bool()>& holds, int timeout_ms = 60000)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    while (!holds()) {
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

struct geometry {
    int x = 0, y = 0, width = 0, height = 0;
    bool mapped = false;
    bool operator==(const geometry&) const = default;
};

class display {
public:
    display() : handle(XOpenDisplay(nullptr)) {}
    ~display()
    {
        if (handle)
            XCloseDisplay(handle);
    }
    display(const display&) = delete;
    display& operator=(const display&) = delete;
    explicit operator bool() const { return handle != nullptr; }

    static Window id(SDL_Window* window)
    {
        return static_cast<Window>(
            SDL_GetNumberProperty(SDL_GetWindowProperties(window), SDL_PROP_WINDOW_X11_WINDOW_NUMBER, 0));
    }

    geometry of(SDL_Window* window) const
    {
        geometry g;
        XWindowAttributes attributes{};
        XSync(handle, False);
        if (!window || !XGetWindowAttributes(handle, id(window), &attributes))
            return g;
        Window child = 0;
        XTranslateCoordinates(handle, id(window), DefaultRootWindow(handle), 0, 0, &g.x, &g.y, &child);
        g.width = attributes.width;
        g.height = attributes.height;
        g.mapped = attributes.map_state == IsViewable;
        return g;
    }

    // Calls `visit` with (x, y, r, g, b) for every `step`-th pixel of the window.
    bool each_pixel(SDL_Window* window, int step, const std::function<void(int, int, int, int, int)>& visit) const
    {
        const geometry g = of(window);
        XImage* image = XGetImage(handle, id(window), 0, 0, g.width, g.height, AllPlanes, ZPixmap);
        if (!image)
            return false;
        // A 32-bit picture is read straight from its rows rather than through a call a pixel.
        const bool direct = image->bits_per_pixel == 32 && image->byte_order == LSBFirst;
        for (int y = 0; y < g.height; y += step)
            for (int x = 0; x < g.width; x += step) {
                const unsigned long p =
                    direct ? *reinterpret_cast<const uint32_t*>(image->data + static_cast<std::size_t>(y) *
                                                                                  image->bytes_per_line +
                                                                static_cast<std::size_t>(x) * 4)
                           : XGetPixel(image, x, y);
                visit(x, y, static_cast<int>((p >> 16) & 255), static_cast<int>((p >> 8) & 255),
                      static_cast<int>(p & 255));
            }
        XDestroyImage(image);
        return true;
    }

    std::array<int, 3> pixel(SDL_Window* window, int x, int y) const
    {
        std::array<int, 3> out{-1, -1, -1};
        XSync(handle, False);
        XImage* image = XGetImage(handle, id(window), x, y, 1, 1, AllPlanes, ZPixmap);
        if (!image)
            return out;
        const unsigned long p = XGetPixel(image, 0, 0);
        out = {static_cast<int>((p >> 16) & 255), static_cast<int>((p >> 8) & 255), static_cast<int>(p & 255)};
        XDestroyImage(image);
        return out;
    }

private:
    Display* handle;
};

} // namespace x11_probe
