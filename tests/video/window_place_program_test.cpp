// The built program as a linked cabinet (Sega Rally's kit set, cabinet 1 of 2) on its own X server: it starts
// fullscreen on its display, and Alt+Return, pressed as a player's keyboard would, puts its window windowed and
// centred on that display, under OpenGL and on the software output window; a second Alt+Return fills the
// display again. Leaving fullscreen, the window system reports the display's size for a while: a window centred
// with that size instead of the one it was just given lands in the corner.
#include <gtest/gtest.h>

#include "tests/boards/model2/model2_boot_kit.h"
#include "tests/boards/model2/model2_kit.h"
#include "tests/boards/program_run.h"
#include "tests/catalog/rom_fixture.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

struct geometry {
    int x = 0, y = 0, width = 0, height = 0;
};

std::string describe(const geometry& g)
{
    return std::to_string(g.width) + " x " + std::to_string(g.height) + " at (" + std::to_string(g.x) + ", " +
           std::to_string(g.y) + ")";
}

class window_place_program : public testing::TestWithParam<const char*> {
protected:
    rom_fixture::temp_home home;
    std::unique_ptr<board_kit::program_run> velk;
    geometry window, screen;

    void SetUp() override
    {
        if (std::system("command -v xdotool >/dev/null 2>&1") != 0) GTEST_SKIP() << "needs xdotool";
        const fs::path zip =
            model2_kit::write_set(model2_kit::boot_set(), model2_set::srallyc, home.root() / "roms", true);
        test_env::write_file(home.config() / "VELK" / "settings.ini",
                             std::string("vsync=0\nrenderer=") + GetParam() + "\n");
        board_kit::run_options options;
        options.environment = {{"ALSOFT_DRIVERS", "null"}, {"VELK_HEADLESS", std::nullopt},
                               {"VELK_FORCE_FULLSCREEN", std::nullopt}};
        velk = std::make_unique<board_kit::program_run>(
            std::vector<std::string>{VELK_PROGRAM, "--cabinet-node", "1", "--cabinet-count", "2", zip.string()},
            options);
        ASSERT_TRUE(velk->started());
        ASSERT_TRUE(velk->focus_window("VELK")) << velk->out() << velk->err();
    }
    void TearDown() override
    {
        if (velk && HasFailure()) std::fprintf(stderr, "out:\n%s\nerr:\n%s\n", velk->out().c_str(), velk->err().c_str());
    }

    // Waits, while the program makes progress, for its window to be placed as wanted.
    testing::AssertionResult placed(const char* what, bool (*wanted)(const geometry&, const geometry&))
    {
        const testing::AssertionResult seen = velk->wait_while_progressing(
            [&] {
                return velk->window_geometry(window.x, window.y, window.width, window.height) &&
                       velk->screen_size(screen.width, screen.height) && wanted(window, screen);
            },
            [&] { return velk->activity(); }, what, 30000, 60000);
        std::printf("%s: %s: the window is %s on its %d x %d display\n", GetParam(), what, describe(window).c_str(),
                    screen.width, screen.height);
        return seen ? seen : testing::AssertionFailure() << seen.message() << ": " << describe(window);
    }
    bool alt_return()
    {
        const char* display = std::getenv("DISPLAY");
        return display && std::system(("DISPLAY=" + std::string(display) +
                                       " xdotool key alt+Return >/dev/null 2>&1").c_str()) == 0;
    }
};

bool fills(const geometry& w, const geometry& s)
{
    return w.x == 0 && w.y == 0 && w.width == s.width && w.height == s.height;
}

bool centred(const geometry& w, const geometry& s)
{
    return w.width < s.width && w.height < s.height && w.x == (s.width - w.width) / 2 &&
           w.y == (s.height - w.height) / 2;
}

TEST_P(window_place_program, AltReturnCentresTheWindowOnItsDisplayAndFillsItAgain)
{
    ASSERT_TRUE(placed("fullscreen at the start", fills));
    ASSERT_TRUE(alt_return());
    EXPECT_TRUE(placed("windowed after Alt+Return", centred));
    ASSERT_TRUE(alt_return());
    EXPECT_TRUE(placed("fullscreen after a second Alt+Return", fills));
    EXPECT_EQ(velk->terminate(), 0);
}

INSTANTIATE_TEST_SUITE_P(Outputs, window_place_program, testing::Values("opengl", "software"),
                         [](const testing::TestParamInfo<const char*>& info) { return std::string(info.param); });

}  // namespace
