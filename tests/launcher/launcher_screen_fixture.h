#pragma once
// A launcher window on the test X server (VELK_MENU_WINDOWED=1 gives a 1280 x 720 window drawn 1:1),
// hidden so that it blanks no other program's window. Input is pushed into SDL's queue before each
// screen runs, and the screen observer records what each frame showed. A timer ends any screen that hangs.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "launcher/launch_request.h"
#include "launcher/launcher_menu.h"
#include "launcher/launcher_menu_impl.h"
#include "tests/support/launcher_test_seams.h"

namespace {

// A launch request compared field by field.
struct request_fields {
    int kind;
    std::string path;
    int linked, node, second, twin, two;
    std::vector<std::string> wall;
    int count;
};

inline void expect_request(const launch_request& r, const request_fields& f)
{
    EXPECT_EQ(r.kind, f.kind);
    EXPECT_EQ(r.rom_path, f.path);
    EXPECT_EQ(r.linked, f.linked);
    EXPECT_EQ(r.cabinet_node, f.node);
    EXPECT_EQ(r.second_display, f.second);
    EXPECT_EQ(r.twin_one_screen, f.twin);
    EXPECT_EQ(r.two_player, f.two);
    EXPECT_EQ(r.wall_roms, f.wall);
    EXPECT_EQ(r.machine_count, f.count);
}

inline void expect_request(const std::optional<launch_request>& r, const request_fields& f)
{
    ASSERT_TRUE(r.has_value());
    expect_request(*r, f);
}

std::atomic<bool> timed_out{false};

Uint32 SDLCALL quit_on_time(void*, SDL_TimerID, Uint32)
{
    timed_out = true;
    SDL_Event quit{};
    quit.type = SDL_EVENT_QUIT;
    SDL_PushEvent(&quit);
    return 0;
}

enum class step_kind { key, repeat, text, click, wheel, button, axis, quit, motion, release };
struct step {
    step_kind kind;
    int code = 0;        // scancode, button, axis, or y of a click
    int value = 0;       // axis value, x of a click, wheel y
    const char* text = nullptr;
    SDL_Keymod mod = SDL_KMOD_NONE;
};
inline step key(SDL_Scancode code) { return {step_kind::key, code}; }
inline step held(SDL_Scancode code) { return {step_kind::repeat, code}; }
inline step typed(const char* text) { return {step_kind::text, 0, 0, text}; }
inline step click(int x, int y) { return {step_kind::click, y, x}; }
inline step quit() { return {step_kind::quit}; }
inline step shifted(SDL_Scancode code) { return {step_kind::key, code, 0, nullptr, SDL_KMOD_LSHIFT}; }
inline step moved(int x, int y) { return {step_kind::motion, y, x}; }
inline step released() { return {step_kind::release}; }
inline step wheel(int y) { return {step_kind::wheel, 0, y}; }

// A key pressed from inside a frame observer, for the screen's next look at its queue.
inline void push_key(SDL_Keycode code)
{
    SDL_Event e{};
    e.type = SDL_EVENT_KEY_DOWN;
    e.key.key = code;
    e.key.down = true;
    SDL_PushEvent(&e);
}

class LauncherScreens : public ::testing::Test {
protected:
    void SetUp() override
    {
        setenv("VELK_MENU_WINDOWED", "1", 1);
        unsetenv("VELK_AUTOPILOT");
        unsetenv("WINDIR");
        // Keep the pointer off the window: an entering pointer would move a list's highlight.
        std::system("xdotool mousemove 1919 1079 >/dev/null 2>&1");
        menu = std::make_unique<launcher_menu>();
        ASSERT_TRUE(menu->ready());
        ASSERT_EQ(launcher_menu::logical_width(), 1280);
        ASSERT_NO_FATAL_FAILURE(take_window());
        set_screen_observer([this](const launcher_screen_record& r) {
            records.push_back(r);
            if (on_frame) on_frame(r);
        });
        // Only a screen that never returns meets this; a slow, loaded machine stays well inside it.
        timer = SDL_AddTimer(60000, quit_on_time, nullptr);
    }

    void TearDown() override
    {
        SDL_RemoveTimer(timer);
        EXPECT_FALSE(timed_out) << "a screen did not return";
        set_screen_observer({});
        menu.reset();
    }

    // Takes the menu's one window and hides it. Off the screen: other programs' windows on the shared
    // server read their own pixels back, and a window over them would blank those. The renderer draws all the same.
    void take_window()
    {
        int count = 0;
        SDL_Window** windows = SDL_GetWindows(&count);
        ASSERT_EQ(count, 1);
        window_id = SDL_GetWindowID(windows[0]);
        // Off the screen: other programs' windows on the shared server read their own pixels back,
        // and a window over them would blank those. The software renderer draws all the same.
        SDL_HideWindow(windows[0]);
        SDL_SyncWindow(windows[0]);
        SDL_free(windows);
        // What the window's start queued (its mapping and focus, a pointer that lay over it and would
        // move a list's highlight) is no test's input: each screen sees only what its test queues.
        SDL_PumpEvents();
        SDL_FlushEvents(SDL_EVENT_FIRST, SDL_EVENT_LAST);
    }

    // Queues the steps for the next screen and forgets the frames of the last one.
    void script(const std::vector<step>& steps, SDL_JoystickID pad = 0)
    {
        records.clear();
        for (const step& s : steps) {
            SDL_Event e{};
            switch (s.kind) {
            case step_kind::key:
            case step_kind::repeat:
                e.type = SDL_EVENT_KEY_DOWN;
                e.key.windowID = window_id;
                e.key.scancode = static_cast<SDL_Scancode>(s.code);
                e.key.key = SDL_GetKeyFromScancode(e.key.scancode, SDL_KMOD_NONE, false);
                e.key.down = true;
                e.key.repeat = s.kind == step_kind::repeat;
                e.key.mod = s.mod;
                break;
            case step_kind::motion:
                e.type = SDL_EVENT_MOUSE_MOTION;
                e.motion.windowID = window_id;
                e.motion.x = static_cast<float>(s.value);
                e.motion.y = static_cast<float>(s.code);
                break;
            case step_kind::release:
                e.type = SDL_EVENT_MOUSE_BUTTON_UP;
                e.button.windowID = window_id;
                e.button.button = SDL_BUTTON_LEFT;
                break;
            case step_kind::text:
                e.type = SDL_EVENT_TEXT_INPUT;
                e.text.windowID = window_id;
                e.text.text = s.text;
                break;
            case step_kind::click:
                e.type = SDL_EVENT_MOUSE_BUTTON_DOWN;
                e.button.windowID = window_id;
                e.button.button = SDL_BUTTON_LEFT;
                e.button.down = true;
                e.button.clicks = 1;
                e.button.x = static_cast<float>(s.value);
                e.button.y = static_cast<float>(s.code);
                break;
            case step_kind::wheel:
                e.type = SDL_EVENT_MOUSE_WHEEL;
                e.wheel.windowID = window_id;
                e.wheel.y = static_cast<float>(s.value);
                break;
            case step_kind::button:
                e.type = SDL_EVENT_GAMEPAD_BUTTON_DOWN;
                e.gbutton.which = pad;
                e.gbutton.button = static_cast<Uint8>(s.code);
                e.gbutton.down = true;
                break;
            case step_kind::axis:
                e.type = SDL_EVENT_GAMEPAD_AXIS_MOTION;
                e.gaxis.which = pad;
                e.gaxis.axis = static_cast<Uint8>(s.code);
                e.gaxis.value = static_cast<Sint16>(s.value);
                break;
            case step_kind::quit: e.type = SDL_EVENT_QUIT; break;
            }
            SDL_PushEvent(&e);
        }
    }

    std::unique_ptr<launcher_menu> menu;
    SDL_WindowID window_id = 0;
    SDL_TimerID timer = 0;
    std::vector<launcher_screen_record> records;
    std::function<void(const launcher_screen_record&)> on_frame;
};

} // namespace
