/*
 * Creates a window through SDL and uses its own X connection to fake focus changes, pointer motion
 * and keys. Fake input is flushed with XSync; the methods that wait then loop in pump_until until
 * SDL's own state shows the result or the time runs out. Key results come from an event watch that
 * counts presses and releases, because pump throws the queued events away.
 */
#pragma once
// A real SDL window under the test X server, focused and driven through XTest. The test pumps SDL
// events itself, holding input_device_mutex for each pump as the render thread does. Every wait is
// for the X server and bounded.
#include <SDL3/SDL.h>
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <stdexcept>
#include <string>

#include "input/input_controller.h"

class x11_test_window {
public:
    x11_test_window(int width, int height)
    {
        if (!SDL_InitSubSystem(SDL_INIT_VIDEO | SDL_INIT_GAMEPAD))
            throw std::runtime_error(std::string("SDL init: ") + SDL_GetError());
        SDL_AddEventWatch(count_keys, this);
        SDL_PropertiesID props = SDL_CreateProperties();
        SDL_SetStringProperty(props, SDL_PROP_WINDOW_CREATE_TITLE_STRING, "VELK input test");
        SDL_SetNumberProperty(props, SDL_PROP_WINDOW_CREATE_X_NUMBER, 0);
        SDL_SetNumberProperty(props, SDL_PROP_WINDOW_CREATE_Y_NUMBER, 0);
        SDL_SetNumberProperty(props, SDL_PROP_WINDOW_CREATE_WIDTH_NUMBER, width);
        SDL_SetNumberProperty(props, SDL_PROP_WINDOW_CREATE_HEIGHT_NUMBER, height);
        window = SDL_CreateWindowWithProperties(props);
        SDL_DestroyProperties(props);
        if (!window)
            throw std::runtime_error(std::string("SDL window: ") + SDL_GetError());
        // The X requests need the server's id for SDL's window. The property gives 0 when SDL runs
        // on another video driver, and the check below turns that into an error.
        x_window = static_cast<Window>(
            SDL_GetNumberProperty(SDL_GetWindowProperties(window), SDL_PROP_WINDOW_X11_WINDOW_NUMBER, 0));
        display = XOpenDisplay(nullptr);
        if (!display || !x_window)
            throw std::runtime_error("no X11 display or window");
        // Giving the focus to a window that is not yet viewable is an X protocol error, so the
        // constructor waits for the server to map it.
        pump_until([&] {
            XWindowAttributes attributes{};
            XGetWindowAttributes(display, x_window, &attributes);
            return attributes.map_state == IsViewable;
        });
    }

    ~x11_test_window()
    {
        // The watch holds a pointer to this object, so it goes before anything else is torn down.
        SDL_RemoveEventWatch(count_keys, this);
        if (display) {
            XSetInputFocus(display, PointerRoot, RevertToPointerRoot, CurrentTime);
            XSync(display, False);
            XCloseDisplay(display);
        }
        SDL_DestroyWindow(window);
        SDL_QuitSubSystem(SDL_INIT_VIDEO | SDL_INIT_GAMEPAD);
    }

    // Keyboard and pointer focus on this window; false when the server never reported it.
    bool focus()
    {
        // SDL reports mouse focus only with the pointer inside the window, so the pointer moves in
        // before the keyboard focus is set.
        move_pointer(0, 0);
        XSetInputFocus(display, x_window, RevertToPointerRoot, CurrentTime);
        XSync(display, False);
        return pump_until([&] { return SDL_GetKeyboardFocus() == window && SDL_GetMouseFocus() == window; });
    }

    bool unfocus()
    {
        XSetInputFocus(display, None, RevertToNone, CurrentTime);
        // The parking point must lie outside the window. A window that reached 1900, 1070 would
        // keep the mouse focus and the wait would time out.
        move_root_pointer(1900, 1070);
        return pump_until([&] { return !SDL_GetKeyboardFocus() && !SDL_GetMouseFocus(); });
    }

    // Pointer position in window coordinates; waits until SDL has seen the motion.
    bool move_pointer(int x, int y)
    {
        int root_x = 0, root_y = 0;
        Window child;
        // XTest motion takes screen coordinates, and a window manager may have placed the window
        // away from the origin.
        XTranslateCoordinates(display, x_window, DefaultRootWindow(display), x, y, &root_x, &root_y, &child);
        move_root_pointer(root_x, root_y);
        return pump_until([&] {
            float mx = -1, my = -1;
            SDL_GetMouseState(&mx, &my);
            return SDL_GetMouseFocus() == window && static_cast<int>(mx) == x && static_cast<int>(my) == y;
        });
    }

    // Press and release between two pumps; true once SDL has seen the release.
    bool tap(const char* keysym) { return press(keysym) && release(keysym); }

    bool press(const char* keysym) { return send_key(keysym, true); }
    bool release(const char* keysym) { return send_key(keysym, false); }
    // For a window without focus, which never sees the key.
    void release_unseen(const char* keysym)
    {
        XTestFakeKeyEvent(display, XKeysymToKeycode(display, XStringToKeysym(keysym)), False, CurrentTime);
        XSync(display, False);
    }

    void pump()
    {
        std::lock_guard lock(input_device_mutex());
        SDL_PumpEvents();
        // Nothing reads the queue here, so it is emptied; SDL's focus and pointer state and the
        // key counts were already updated during the pump.
        SDL_FlushEvents(SDL_EVENT_FIRST, SDL_EVENT_LAST);
    }

    bool pump_until(const std::function<bool()>& done)
    {
        // The limit is five seconds. The condition is tested before the deadline, so a result that
        // arrives with the last pump still counts.
        const std::uint64_t deadline = SDL_GetTicks() + 5000;
        for (;;) {
            pump();
            if (done())
                return true;
            if (SDL_GetTicks() > deadline)
                return false;
            SDL_Delay(1);
        }
    }

    SDL_Window* window = nullptr;

private:
    void move_root_pointer(int x, int y)
    {
        XTestFakeMotionEvent(display, DefaultScreen(display), x, y, CurrentTime);
        XSync(display, False);
    }

    bool send_key(const char* keysym, bool down)
    {
        const KeyCode code = XKeysymToKeycode(display, XStringToKeysym(keysym));
        // A keysym with no key on the server's keyboard maps to 0; the call then fails at once and
        // sends nothing.
        if (!code)
            return false;
        std::atomic<int>& counter = down ? downs : ups;
        // The count is taken before the key is sent: from 3, the wait ends when the watch has
        // raised it to 4.
        const int before = counter.load();
        XTestFakeKeyEvent(display, code, down ? True : False, CurrentTime);
        XSync(display, False);
        return pump_until([&] { return counter.load() > before; });
    }

    static bool SDLCALL count_keys(void* user, SDL_Event* event)
    {
        auto* self = static_cast<x11_test_window*>(user);
        // Auto-repeat sends further key-down events while a key is held; counting them could make
        // a later press look already seen.
        if (event->type == SDL_EVENT_KEY_DOWN && !event->key.repeat)
            ++self->downs;
        else if (event->type == SDL_EVENT_KEY_UP)
            ++self->ups;
        return true;
    }

    Display* display = nullptr;
    Window x_window = 0;
    std::atomic<int> downs{0};
    std::atomic<int> ups{0};
};
