// The built program on a bare X server, as a cabinet's kiosk session runs it: the test server has no
// window manager, and the runner leaves the keyboard focus where the program's windows put it. A
// window that closes hands the keyboard back to the game under it, and fullscreen fills the screen.
#include <gtest/gtest.h>

#include "tests/boards/galaxian/discrete_fixture.h"
#include "tests/boards/program_run.h"
#include "tests/video/pause_menu_pixels.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace fs = std::filesystem;

struct geometry {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
    bool operator==(const geometry&) const = default;
};

std::string describe(const geometry& g)
{
    return std::to_string(g.width) + " x " + std::to_string(g.height) + " at " + std::to_string(g.x) + "," +
           std::to_string(g.y);
}

// The Galaxian kit zip with the settings file's lines, started under the renderer.
struct galaxian_run {
    rom_fixture::temp_home home;
    fs::path log;
    std::unique_ptr<board_kit::program_run> velk;

    galaxian_run(const std::string& renderer, const std::string& settings)
    {
        const auto zip = board_kit::write_rom_zip(home.root() / "roms" / "galaxian.zip",
                                                  discrete_fixture::set_files(discrete_fixture::galaxian_kind));
        test_env::write_file(home.config() / "VELK" / "settings.ini", settings + "renderer=" + renderer + "\n");
        board_kit::run_options options;
        options.leave_focus = true;
        options.environment = {{"ALSOFT_DRIVERS", "null"}, {"VELK_HEADLESS", std::nullopt},
                               {"VELK_FORCE_FULLSCREEN", std::nullopt}};
        velk = std::make_unique<board_kit::program_run>(std::vector<std::string>{VELK_PROGRAM, zip.string()}, options);
        log = home.data() / "VELK" / "session.log";
    }

    testing::AssertionResult playing()
    {
        if (!velk->started())
            return testing::AssertionFailure() << "not started";
        testing::AssertionResult found = velk->focus_window("VELK - ", board_kit::window_deadline_ms);
        if (found)
            found = velk->wait_for_file_line(log, "frame 3", board_kit::window_deadline_ms);
        return found;
    }

    // Reads what the game window shows until it is what was wanted, for up to 30 s.
    template <typename T>
    T poll(const std::function<T()>& read, const std::function<bool(const T&)>& wanted)
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        T seen = read();
        while (!wanted(seen) && std::chrono::steady_clock::now() < deadline && velk->running()) {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            seen = read();
        }
        return seen;
    }

    lit_band band(const char* shot)
    {
        int width = 0;
        int height = 0;
        const std::vector<uint32_t> pixels = velk->window_pixels(width, height);
        if (const char* shots = std::getenv("VELK_PAUSE_MENU_SHOTS"); shots && !pixels.empty())
            save_ppm(fs::path(shots) / (std::string(shot) + ".ppm"), pixels, width, height);
        return pixels.empty() ? lit_band{} : find_lit_band(pixels, width, height);
    }

    geometry window() const
    {
        geometry g;
        velk->window_geometry(g.x, g.y, g.width, g.height);
        return g;
    }

    int destroyed_windows() const
    {
        int count = 0;
        for (const std::string& line : test_env::lines_of(test_env::read_file(log)))
            count += line.find(" destroyed") != std::string::npos;
        return count;
    }
};

// A key on the pause page and the row it must light; a window that the key opens (its title's start)
// and the key that closes it again, after which the next key must reach the game.
struct pause_step {
    const char* key;
    int row;
    const char* opens = nullptr;
    const char* closed_by = nullptr;
};

// Controllers / Keyboard is the fourth row, Change game the fifth; each opens a window of its own.
const pause_step pause_steps[] = {
    {"p", 0},
    {"Down", 1},
    {"Down", 2},
    {"Down", 3},
    {"Return", 3, "Galaxian (Namco set 1) - Devices", "Escape"},
    {"Down", 4},
    {"Return", 4, "Namco", "Escape"},
    {"Up", 3},
};

void keys_reach_the_game_after_each_window(const char* renderer)
{
    SCOPED_TRACE(renderer);
    galaxian_run run(renderer, "fullscreen=0\nwindow_width=800\nvsync=0\n");
    ASSERT_TRUE(run.playing()) << run.velk->out() << run.velk->err();
    int pause_top = -1;
    int index = 0;
    for (const pause_step& step : pause_steps) {
        ++index;
        const std::string shot = std::string(renderer) + "-" + std::to_string(index) + "-" + step.key;
        ASSERT_TRUE(run.velk->tap_key(step.key, 12));
        if (step.opens) {
            ASSERT_TRUE(run.velk->focus_window(step.opens, board_kit::window_deadline_ms))
                << "after key " << index << " (" << step.key << ")\n" << test_env::read_file(run.log);
            const int destroyed = run.destroyed_windows();
            ASSERT_TRUE(run.velk->tap_key(step.closed_by, 12));
            ASSERT_TRUE(run.velk->wait_while_progressing([&] { return run.destroyed_windows() > destroyed; },
                                                         [&] { return run.velk->activity(); },
                                                         std::string("no close of ") + step.opens))
                << test_env::read_file(run.log);
            ASSERT_TRUE(run.velk->focus_window("VELK - ", board_kit::window_deadline_ms));
        }
        // The first P shows where the pause page's first row is.
        const lit_band seen = run.poll<lit_band>([&] { return run.band(shot.c_str()); }, [&](const lit_band& b) {
            return pause_top < 0 ? b.height == 44 : b == lit_band{pause_top + 48 * step.row, 44};
        });
        if (pause_top < 0 && seen.height == 44)
            pause_top = seen.top;
        const lit_band want{pause_top + 48 * step.row, 44};
        std::printf("%s key %d %s: %s (want %s)\n", renderer, index, step.key, describe(seen).c_str(),
                    describe(want).c_str());
        ASSERT_EQ(describe(seen), describe(want)) << "after key " << index << " (" << step.key << ")\n"
                                                  << test_env::read_file(run.log);
    }
    EXPECT_EQ(run.velk->terminate(10000), 0);
}

TEST(bare_x_server_program, keys_reach_the_game_after_each_window_closes_under_opengl)
{
    keys_reach_the_game_after_each_window("opengl");
}

TEST(bare_x_server_program, keys_reach_the_game_after_each_window_closes_under_vulkan)
{
    keys_reach_the_game_after_each_window("vulkan");
}

// The game starts fullscreen (a single cabinet always does); the settings page's Fullscreen row turns
// it off, to the size the file's window width names on this screen, and on again. Each press saves
// what it shows.
void fullscreen_fills_the_screen(const char* renderer)
{
    SCOPED_TRACE(renderer);
    galaxian_run run(renderer, "fullscreen=0\nwindow_width=1280\nvsync=0\n");
    ASSERT_TRUE(run.playing()) << run.velk->out() << run.velk->err();
    const fs::path settings = run.home.config() / "VELK" / "settings.ini";
    const geometry screen{0, 0, 1920, 1080};
    const geometry windowed{320, 60, 1280, 960};
    const auto geometry_becomes = [&](const geometry& want) {
        const geometry seen = run.poll<geometry>([&] { return run.window(); },
                                                 [&](const geometry& g) { return g == want; });
        std::printf("%s window: %s (want %s)\n", renderer, describe(seen).c_str(), describe(want).c_str());
        return describe(seen) == describe(want);
    };
    EXPECT_TRUE(geometry_becomes(screen));
    // Emulator settings is the pause page's third row; Fullscreen the settings page's fourth.
    for (const char* key : {"p", "Down", "Down", "Return", "Down", "Down", "Down"})
        ASSERT_TRUE(run.velk->tap_key(key, 12));
    ASSERT_TRUE(run.velk->wait_for_file_line(run.log, "overlay shows the emulator settings", 30000));
    ASSERT_TRUE(run.velk->tap_key("Return", 12));
    EXPECT_TRUE(geometry_becomes(windowed));
    EXPECT_TRUE(run.velk->wait_for_file_line(settings, "fullscreen=0", 30000));
    ASSERT_TRUE(run.velk->tap_key("Return", 12));
    EXPECT_TRUE(geometry_becomes(screen));
    EXPECT_TRUE(run.velk->wait_for_file_line(settings, "fullscreen=1", 30000)) << test_env::read_file(settings);
    EXPECT_EQ(run.velk->terminate(10000), 0);
}

TEST(bare_x_server_program, fullscreen_fills_the_screen_under_opengl)
{
    fullscreen_fills_the_screen("opengl");
}

TEST(bare_x_server_program, fullscreen_fills_the_screen_under_vulkan)
{
    fullscreen_fills_the_screen("vulkan");
}

// The launcher fills the screen unless asked for a window, which then has the launcher's own size:
// 720 high and as wide as the screen's shape makes it.
TEST(bare_x_server_program, the_launcher_fills_the_screen_unless_windowed)
{
    for (const bool windowed : {false, true}) {
        SCOPED_TRACE(windowed ? "windowed" : "fullscreen");
        board_kit::run_options options;
        options.temporary_home = true;
        options.leave_focus = true;
        options.environment = {{"VELK_HEADLESS", std::nullopt},
                               {"VELK_MENU_WINDOWED", windowed ? std::optional<std::string>("1") : std::nullopt}};
        board_kit::program_run velk({VELK_PROGRAM}, options);
        // A new home opens on the first-run setup.
        ASSERT_TRUE(velk.focus_window("Welcome to VELK", board_kit::window_deadline_ms)) << velk.out() << velk.err();
        geometry seen;
        velk.window_geometry(seen.x, seen.y, seen.width, seen.height);
        const geometry want = windowed ? geometry{seen.x, seen.y, 1280, 720} : geometry{0, 0, 1920, 1080};
        std::printf("launcher %s: %s (want %s)\n", windowed ? "windowed" : "fullscreen", describe(seen).c_str(),
                    describe(want).c_str());
        EXPECT_EQ(describe(seen), describe(want));
        EXPECT_EQ(velk.terminate(10000), 0);
    }
}

}  // namespace
