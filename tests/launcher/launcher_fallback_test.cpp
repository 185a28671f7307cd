// The launcher window's paths without a display, the logical-width rule on screens of their own, and
// the stick stepper.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "launcher/launcher_menu.h"
#include "launcher/launcher_menu_impl.h"
#include "tests/launcher/forked_child.h"

namespace {

// The fourth argument equals the position in the list, so Item 3 carries 3 and a result of 3 can
// only point to that entry.
std::vector<launcher_menu_item> five_items(bool dimmed = false)
{
    std::vector<launcher_menu_item> items;
    for (int i = 0; i < 5; ++i) items.emplace_back("Item " + std::to_string(i), "", 0, i, dimmed, "");
    return items;
}

// Call this inside a forked child, so that the variables vanish there and not in the test runner.
// VELK_AUTOPILOT goes too, because with it set choose answers with an item instead of falling
// back.
void without_display()
{
    unsetenv("DISPLAY");
    unsetenv("WAYLAND_DISPLAY");
    unsetenv("VELK_AUTOPILOT");
}

} // namespace

TEST(LauncherWithoutDisplay, EveryScreenFallsBackAndSaysWhy)
{
    const forked_result child = run_forked([] {
        without_display();
        launcher_menu menu;
        std::printf("ready %d\n", menu.ready());
        // Item 0 is preselected, so -1 shows that the fallback is distinct from taking the
        // preselected item.
        std::printf("choose %d\n", menu.choose("Pick", "Which one?", five_items(), "Back", 0));
        std::printf("text %d\n", menu.input_text("Name", "", "abc", false, 10).has_value());
        const captured_binding b = menu.capture_binding("Bind", "", true, 0, true);
        std::printf("capture %d %d %d %d\n", b.captured, static_cast<int>(b.binding.kind), b.binding.code,
                    b.binding.direction);
        std::printf("empty %d\n", menu.choose("Pick", "", {}, "Back", 0));
        std::printf("controllers %zu\n", menu.connected_controllers().size());
        // These two calls return nothing to print; the child reaching its end is the proof that
        // they come back without a window.
        menu.show_progress("caption", 0.5f);
        menu.show_card("Card", "", {});
    });
    ASSERT_TRUE(child.finished) << child.err;
    // Every screen falls back at once; the bound leaves room for a slow, loaded machine.
    EXPECT_LT(child.seconds, 5.0);
    EXPECT_EQ(child.out, "ready 0\nchoose -1\ntext 0\ncapture 0 0 0 0\nempty -1\ncontrollers 0\n");
    const auto init = child.err.find("Launcher SDL initialization failed: ");
    const auto menu = child.err.find("Could not show launcher menu: ");
    // Both finds must succeed before the order is compared: npos is the largest value, so a
    // missing menu message would otherwise pass as coming later.
    ASSERT_NE(init, std::string::npos) << child.err;
    ASSERT_NE(menu, std::string::npos) << child.err;
    EXPECT_LT(init, menu);
}

TEST(LauncherWithoutDisplay, AutopilotAnswersWithThePreselectedItemClamped)
{
    const forked_result child = run_forked([] {
        without_display();
        // This has to follow without_display, which would remove the variable again.
        setenv("VELK_AUTOPILOT", "", 1);
        launcher_menu menu;
        // The calls are arguments of one printf and may run in any order, so none may rely on
        // another. Against five items 99 is clamped to 4 and -3 to 0, dimmed items are still
        // chosen, and an empty list gives -1.
        std::printf("%d %d %d %d %d\n", menu.choose("t", "", five_items(), "", 99),
                    menu.choose("t", "", five_items(), "", -3), menu.choose("t", "", five_items(true), "", 2),
                    menu.choose("t", "", five_items(true), "", 99), menu.choose("t", "", {}, "", 0));
    });
    ASSERT_TRUE(child.finished) << child.err;
    EXPECT_EQ(child.out, "4 0 2 4 -1\n");
}

// An X server of the given size, for the width rule; stopped when the test ends.
class own_screen {
public:
    own_screen(int width, int height)
    {
        // Takes the first display number that has neither a lock file nor a socket, so a server
        // already running on 140 moves this one to 141.
        for (display = 140; display < 200; ++display) {
            const std::string lock = "/tmp/.X" + std::to_string(display) + "-lock";
            const std::string socket = "/tmp/.X11-unix/X" + std::to_string(display);
            if (!std::filesystem::exists(lock) && !std::filesystem::exists(socket)) break;
        }
        pid = fork();
        if (pid == 0) {
            const std::string name = ":" + std::to_string(display);
            const std::string screen = std::to_string(width) + "x" + std::to_string(height) + "x24";
            std::freopen("/dev/null", "w", stderr);
            // -noreset: the server must outlive its last client, a window that closes before the next opens.
            execlp("Xvfb", "Xvfb", name.c_str(), "-screen", "0", screen.c_str(), "-nolisten", "tcp", "-noreset",
                   nullptr);
            // Reached only when execlp fails, for instance because Xvfb is not installed. _exit
            // leaves without running the test process's exit handlers or flushing its copied
            // output buffers.
            _exit(127);
        }
        // The socket's appearance is the sign that the server is up. waitpid with WNOHANG returns
        // 0 while the server still runs, and 2400 waits of 25 ms make the 60 seconds.
        const std::string socket = "/tmp/.X11-unix/X" + std::to_string(display);
        // A minute: a loaded machine can take seconds to start a server; one that died ends the wait.
        for (int i = 0; i < 2400 && !std::filesystem::exists(socket) && waitpid(pid, nullptr, WNOHANG) == 0; ++i)
            usleep(25000);
    }
    ~own_screen()
    {
        // The blocking wait after the signal reaps the server, so it has gone before the next
        // screen looks for a free number.
        kill(pid, SIGTERM);
        waitpid(pid, nullptr, 0);
    }
    std::string name() const { return ":" + std::to_string(display); }

private:
    int display = 140;
    pid_t pid = -1;
};

namespace {

// Prints "<W> <renderer> <fullscreen>" for each window the child opens in turn.
forked_result open_windows(const std::string& display, const char* windowed, std::vector<bool> compact)
{
    return run_forked([&] {
        setenv("DISPLAY", display.c_str(), 1);
        unsetenv("WAYLAND_DISPLAY");
        // A null pointer means the variable is absent, which the cases keep apart from an empty
        // value.
        if (windowed)
            setenv("VELK_MENU_WINDOWED", windowed, 1);
        else
            unsetenv("VELK_MENU_WINDOWED");
        // Each menu is destroyed at the end of its pass, so windows follow one another within one
        // process, and a later one can be checked against the width an earlier one left.
        for (bool small : compact) {
            launcher_menu menu(small);
            if (!menu.ready()) std::printf("not ready\n");
            // With no window manager on the test server a full-screen request never shows in the
            // window's flags; the shape the window was made from tells it.
            const bool fullscreen = (launcher_window_shape_for(small).flags & SDL_WINDOW_FULLSCREEN) != 0;
            std::printf("%d %s %d\n", launcher_menu::logical_width(),
                        small ? menu.renderer_name().c_str() : "-", fullscreen);
        }
    });
}

} // namespace

TEST(LauncherWindow, LogicalWidthFollowsTheDesktopAndCompactWindowsKeepIt)
{
    struct screen_case {
        int width, height;
        const char* windowed;
        std::vector<bool> compact;
        const char* expected;
    };
    // The expected widths fit 720 * width / height: 1280x960 gives 960 and 1920x1080 gives 1280,
    // while 3840x1080 would give 2560 but is held to 2400. A compact window opened first reports
    // 800; opened after a full one it keeps that window's 1280.
    const screen_case cases[] = {
        {1280, 960, "1", {false}, "960 - 0\n"},
        {1920, 1080, "1x", {false, true}, "1280 - 0\n1280 software 0\n"},
        {3840, 1080, "0", {false}, "2400 - 1\n"},
        {1920, 1080, "", {true, false}, "800 software 0\n1280 - 1\n"},
        {1920, 1080, nullptr, {false}, "1280 - 1\n"},
    };
    for (const auto& c : cases) {
        // A new server and a new child for each case keep one case's width from reaching the next.
        own_screen screen(c.width, c.height);
        const forked_result child = open_windows(screen.name(), c.windowed, c.compact);
        EXPECT_TRUE(child.finished) << c.width << "x" << c.height << ": " << child.err;
        EXPECT_EQ(child.out, c.expected) << c.width << "x" << c.height << " windowed "
                                         << (c.windowed ? c.windowed : "(unset)") << "\n" << child.err;
    }
}

TEST(StickStepper, OnePushOneStepUntilTheStickPassesTheCentre)
{
    struct stepper_case {
        std::vector<std::int16_t> values;
        std::vector<std::int32_t> steps;
    };
    // A step needs a push that starts from the centre: falling back to 12000 or -8001 does not arm
    // the stick again, but -8000 does. Swinging straight from 18000 to -18000 steps the other way,
    // and a stick already pushed at its first reading gives nothing.
    const stepper_case cases[] = {
        {{0, 18000, 0, 18000}, {0, 1, 0, 1}},
        {{0, 18000, 12000, 18000}, {0, 1, 0, 0}},
        {{0, 18000, -18000}, {0, 1, -1}},
        {{18000}, {0}},
        {{0, -18000, -8001, -18000, -8000, -18000}, {0, -1, 0, 0, 0, -1}},
    };
    for (std::uint8_t axis : {0, 1}) {
        for (const auto& c : cases) {
            stick_stepper stepper;
            std::vector<std::int32_t> got;
            for (std::int16_t v : c.values) {
                const auto [h, vert] = stepper.step(axis, v);
                // Axis 0 fills the first half of the pair and axis 1 the second; the half that is
                // not being driven must stay 0.
                EXPECT_EQ(axis == 0 ? vert : h, 0);
                got.push_back(axis == 0 ? h : vert);
            }
            // The cast prints a number, since a std::uint8_t would be streamed as a character.
            EXPECT_EQ(got, c.steps) << "axis " << int(axis);
        }
    }
    stick_stepper other;
    // The centre reading comes first so that the 0 for the push below is due to the axis number
    // and not to a stick that was never centred.
    EXPECT_EQ(other.step(2, 0), std::pair(0, 0));
    EXPECT_EQ(other.step(2, 20000), std::pair(0, 0));
}
