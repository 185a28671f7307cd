// What a window manager does for a program's windows and a bare X server (a cabinet's kiosk session,
// with no window manager) leaves undone: making a window fill the screen when it asks for fullscreen,
// and handing the keyboard to the window under one that closes. Called on the thread that runs SDL's
// video; under a window manager or another video driver they are SDL's own calls.
#pragma once

#include <cstdint>
#include <vector>

struct SDL_Window;

namespace platform {

// Makes the window fill its display, or ends that (the caller then sizes and places it). On a bare X
// server, where nobody honours SDL's request, the window goes borderless to the display's bounds
// instead. Works on a hidden window too. False when SDL refused.
bool set_window_fullscreen(SDL_Window* window, bool fullscreen);
// Gives the window the keyboard: SDL's raise, and on a bare X server the input focus itself, which
// nobody there hands on when a window closes. Nothing for a hidden window.
void hand_keyboard_to(SDL_Window* window);

// Remembers the window that has the keyboard when made and hands the keyboard back to it when
// destroyed, if it is still there: for a window or dialog put over it.
class keyboard_return {
public:
    keyboard_return();
    ~keyboard_return();
    keyboard_return(const keyboard_return&) = delete;
    keyboard_return& operator=(const keyboard_return&) = delete;

private:
    std::uint32_t window_id_ = 0;
};

// While it lives, on a bare X server, each top-level window of another program that maps (the desktop's
// dialog the program started) gets the keyboard, as a window manager would give it. watch() looks for
// them; call it often, on the thread that runs SDL's video, while that window is open. Nothing under a
// window manager or another video driver.
class keyboard_to_new_windows {
public:
    // `beside`: a window of the program, whose X connection is used; the windows there now are not new.
    explicit keyboard_to_new_windows(SDL_Window* beside);
    keyboard_to_new_windows(const keyboard_to_new_windows&) = delete;
    keyboard_to_new_windows& operator=(const keyboard_to_new_windows&) = delete;

    void watch();

private:
    void* display_ = nullptr;
    std::vector<unsigned long> known_;
};

// False where a window of another program (the desktop's dialog) could take no keys next to this one:
// a bare X server on which the keyboard cannot be handed to it, or a video driver with no desktop windows
// (the console's own framebuffer). True without a window.
bool other_programs_windows_take_keys(SDL_Window* window);

} // namespace platform
