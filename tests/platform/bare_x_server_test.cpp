// The window keeping a window manager would do, on the test X server, which has none: a window that
// closes over another hands the keyboard back to it, and fullscreen fills the display.
#include <gtest/gtest.h>

#include <SDL3/SDL.h>
#include <X11/Xlib.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>

#include "platform/bare_x_server.h"

namespace {

struct bare_x_server_test : testing::Test {
    void SetUp() override
    {
        if (!std::getenv("DISPLAY"))
            GTEST_SKIP() << "needs the test X server";
        ASSERT_TRUE(SDL_InitSubSystem(SDL_INIT_VIDEO)) << SDL_GetError();
        ASSERT_STREQ(SDL_GetCurrentVideoDriver(), "x11");
        watcher = XOpenDisplay(nullptr);
        ASSERT_NE(watcher, nullptr);
    }
    void TearDown() override
    {
        if (watcher)
            XCloseDisplay(watcher);
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
    }

    // The window the server gives the keys to, asked on a connection of the test's own.
    Window x_focus() const
    {
        Window focused = 0;
        int revert = 0;
        XGetInputFocus(watcher, &focused, &revert);
        return focused;
    }
    static Window x_window(SDL_Window* window)
    {
        return static_cast<Window>(
            SDL_GetNumberProperty(SDL_GetWindowProperties(window), SDL_PROP_WINDOW_X11_WINDOW_NUMBER, 0));
    }
    // Pumps SDL's events until the window has the keyboard on the server and in SDL, for up to 10 s.
    bool keyboard_reaches(SDL_Window* window) const
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (std::chrono::steady_clock::now() < deadline) {
            SDL_PumpEvents();
            if (x_focus() == x_window(window) && SDL_GetKeyboardFocus() == window)
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return false;
    }

    Display* watcher = nullptr;
};

TEST_F(bare_x_server_test, a_window_that_closes_hands_the_keyboard_back_to_the_one_under_it)
{
    SDL_Window* game = SDL_CreateWindow("game", 640, 480, 0);
    ASSERT_NE(game, nullptr);
    ASSERT_TRUE(keyboard_reaches(game)) << "a bare server gives a shown window the keyboard";
    {
        const platform::keyboard_return back;
        SDL_Window* dialog = SDL_CreateWindow("dialog", 320, 240, 0);
        ASSERT_NE(dialog, nullptr);
        ASSERT_TRUE(keyboard_reaches(dialog));
        SDL_DestroyWindow(dialog);
    }
    EXPECT_TRUE(keyboard_reaches(game)) << "focus left on window " << x_focus();
    SDL_DestroyWindow(game);
}

// Another program's window (the desktop's dialog) that maps while the watch lives gets the keyboard, as a window
// manager would give it; one that was there before, and a pop-up menu, do not.
TEST_F(bare_x_server_test, a_window_of_another_program_that_maps_gets_the_keyboard)
{
    SDL_Window* launcher = SDL_CreateWindow("launcher", 640, 480, 0);
    ASSERT_NE(launcher, nullptr);
    ASSERT_TRUE(keyboard_reaches(launcher));
    const Window root = DefaultRootWindow(watcher);
    const Window before = XCreateSimpleWindow(watcher, root, 0, 0, 100, 100, 0, 0, 0);
    XSync(watcher, False);
    platform::keyboard_to_new_windows watch(launcher);
    XSetWindowAttributes popup_attributes{};
    popup_attributes.override_redirect = True;
    const Window popup = XCreateWindow(watcher, root, 0, 0, 50, 50, 0, CopyFromParent, InputOutput, CopyFromParent,
                                       CWOverrideRedirect, &popup_attributes);
    const Window dialog = XCreateSimpleWindow(watcher, root, 0, 0, 200, 150, 0, 0, 0);
    XMapWindow(watcher, before);
    XMapWindow(watcher, popup);
    XSync(watcher, False);
    // The server has made and mapped them (synced): one look sees them.
    watch.watch();
    EXPECT_EQ(x_focus(), x_window(launcher)) << "a window there before, or a pop-up, took the keyboard";
    XMapWindow(watcher, dialog);
    XSync(watcher, False);
    watch.watch();
    EXPECT_EQ(x_focus(), dialog);
    XDestroyWindow(watcher, dialog);
    XDestroyWindow(watcher, popup);
    XDestroyWindow(watcher, before);
    XSync(watcher, False);
    SDL_DestroyWindow(launcher);
}

TEST_F(bare_x_server_test, fullscreen_fills_the_display_and_ends_with_the_border_back)
{
    SDL_Window* window = SDL_CreateWindow("game", 640, 480, 0);
    ASSERT_NE(window, nullptr);
    SDL_Rect bounds{};
    ASSERT_TRUE(SDL_GetDisplayBounds(SDL_GetDisplayForWindow(window), &bounds));
    const auto geometry = [&] {
        SDL_SyncWindow(window);
        XWindowAttributes attributes{};
        XGetWindowAttributes(watcher, x_window(window), &attributes);
        int x = 0;
        int y = 0;
        Window child = 0;
        XTranslateCoordinates(watcher, x_window(window), DefaultRootWindow(watcher), 0, 0, &x, &y, &child);
        return std::to_string(attributes.width) + " x " + std::to_string(attributes.height) + " at " +
               std::to_string(x) + "," + std::to_string(y);
    };
    ASSERT_TRUE(platform::set_window_fullscreen(window, true));
    EXPECT_EQ(geometry(), std::to_string(bounds.w) + " x " + std::to_string(bounds.h) + " at " +
                              std::to_string(bounds.x) + "," + std::to_string(bounds.y));
    EXPECT_TRUE(SDL_GetWindowFlags(window) & SDL_WINDOW_BORDERLESS);
    ASSERT_TRUE(platform::set_window_fullscreen(window, false));
    EXPECT_FALSE(SDL_GetWindowFlags(window) & SDL_WINDOW_BORDERLESS);
    SDL_SetWindowSize(window, 640, 480);
    SDL_SetWindowPosition(window, 100, 50);
    EXPECT_EQ(geometry(), "640 x 480 at 100,50");
    SDL_DestroyWindow(window);
}

}  // namespace
