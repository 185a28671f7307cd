// The pause menu of the built program on the kit's Galaxian zip under the test X server, typed on
// with short XTest taps, read back from the window after each key under OpenGL and under Vulkan
// (lavapipe): every key shows its step on screen while the game stands paused, and so does every new
// window a change of output backend opens.
#include <gtest/gtest.h>

#include "tests/boards/galaxian/discrete_fixture.h"
#include "tests/boards/program_run.h"
#include "tests/video/pause_menu_pixels.h"

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace fs = std::filesystem;

// A key, held 12 ms, and the lit band it must lead to: pause_top stands for the pause page's first
// row (found after P), plus offset; a height of 0 means no menu on screen.
struct key_step {
    const char* key;
    bool from_pause_top;
    int offset;
    int height;
};

// The pause page's rows are 48 apart and 44 tall; the settings page's are 29 apart and 28 tall,
// the first from row 55.
const key_step steps[] = {
    {"p", true, 0, 44},        {"Down", true, 48, 44}, {"Down", true, 96, 44}, {"Return", false, 55, 28},
    {"Down", false, 84, 28},   {"BackSpace", true, 96, 44}, {"p", false, 0, 0},
};

// The kit's Galaxian zip in the home, played in an 800-wide window under the given renderer.
fs::path galaxian_in_a_window(const rom_fixture::temp_home& home, const std::string& renderer)
{
    test_env::write_file(home.config() / "VELK" / "settings.ini",
                         "fullscreen=0\nwindow_width=800\nvsync=0\nrenderer=" + renderer + "\n");
    return board_kit::write_rom_zip(home.root() / "roms" / "galaxian.zip",
                                    discrete_fixture::set_files(discrete_fixture::galaxian_kind));
}

board_kit::run_options run_options()
{
    board_kit::run_options options;
    options.environment = {{"ALSOFT_DRIVERS", "null"}, {"VELK_HEADLESS", std::nullopt},
                           {"VELK_FORCE_FULLSCREEN", std::nullopt}};
    return options;
}

void pause_menu_steps_show(const char* renderer)
{
    SCOPED_TRACE(renderer);
    rom_fixture::temp_home home;
    board_kit::program_run velk({VELK_PROGRAM, galaxian_in_a_window(home, renderer).string()}, run_options());
    const fs::path log = home.data() / "VELK" / "session.log";
    ASSERT_TRUE(velk.started());
    ASSERT_TRUE(velk.focus_window("VELK", board_kit::window_deadline_ms) &&
                velk.wait_for_file_line(log, "frame 3", board_kit::window_deadline_ms))
        << velk.out() << velk.err();
    // Screenshots of every step for a person to look at, when asked for.
    const char* shots = std::getenv("VELK_PAUSE_MENU_SHOTS");

    int pause_top = -1;
    int index = 0;
    for (const key_step& step : steps) {
        ++index;
        ASSERT_TRUE(velk.tap_key(step.key, 12));
        lit_band want{step.height == 0 ? -1 : (step.from_pause_top ? pause_top : 0) + step.offset, step.height};
        // The first P finds where the pause page's first row is.
        const bool finding_top = step.from_pause_top && pause_top < 0;
        lit_band seen;
        std::vector<uint32_t> pixels;
        int width = 0;
        int height = 0;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        for (;;) {
            pixels = velk.window_pixels(width, height);
            seen = pixels.empty() ? lit_band{} : find_lit_band(pixels, width, height);
            if (finding_top && seen.height == want.height)
                want.top = pause_top = seen.top;
            if (seen == want || std::chrono::steady_clock::now() > deadline || !velk.running())
                break;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        if (shots && !pixels.empty()) {
            save_ppm(fs::path(shots) / (std::string(renderer) + "-" + std::to_string(index) + "-" + step.key + ".ppm"),
                     pixels, width, height);
            std::printf("%s step %d %s: %s\n", renderer, index, step.key, describe(seen).c_str());
        }
        ASSERT_EQ(describe(seen), describe(want)) << "after key " << index << " (" << step.key << ")\n"
                                                  << test_env::read_file(log);
    }
    EXPECT_EQ(velk.terminate(10000), 0);
}

TEST(pause_menu_program, every_key_shows_its_step_under_opengl) { pause_menu_steps_show("opengl"); }

TEST(pause_menu_program, every_key_shows_its_step_under_vulkan) { pause_menu_steps_show("vulkan"); }

// The settings page's "Output backend" row stepped through every pair of backends while the game stands paused:
// each new window shows the page, its row lit, without another key (the game sends no frame meanwhile).
TEST(pause_menu_program, every_change_of_output_backend_shows_the_menu_in_the_new_window)
{
    rom_fixture::temp_home home;
    board_kit::program_run velk({VELK_PROGRAM, galaxian_in_a_window(home, "vulkan").string()}, run_options());
    const fs::path log = home.data() / "VELK" / "session.log";
    ASSERT_TRUE(velk.started());
    ASSERT_TRUE(velk.focus_window("VELK", board_kit::window_deadline_ms) &&
                velk.wait_for_file_line(log, "frame 3", board_kit::window_deadline_ms))
        << velk.out() << velk.err();
    // P, the settings page, down to its "Output backend" row (the ninth, from row 55 in steps of 29).
    for (const char* key : {"p", "Down", "Down", "Return", "Down", "Down", "Down", "Down", "Down", "Down", "Down",
                            "Down"})
        ASSERT_TRUE(velk.tap_key(key, 12));
    const lit_band backend_row{55 + 8 * 29, 28};
    const struct {
        const char* key;
        const char* title;
    } changes[] = {
        {"Left", "VELK - OpenGL"},    {"Left", "VELK - Software"}, {"Left", "VELK - Vulkan"},
        {"Right", "VELK - Software"}, {"Right", "VELK - OpenGL"},  {"Right", "VELK - Vulkan"},
    };
    const char* from = "VELK - Vulkan";
    for (const auto& change : changes) {
        SCOPED_TRACE(std::string(from) + " to " + change.title);
        ASSERT_TRUE(velk.tap_key(change.key, 12));
        ASSERT_TRUE(velk.wait_for_title(change.title, 30000)) << test_env::read_file(log);
        lit_band seen;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (seen != backend_row && std::chrono::steady_clock::now() < deadline && velk.running()) {
            int width = 0;
            int height = 0;
            const std::vector<uint32_t> pixels = velk.window_pixels(width, height);
            seen = pixels.empty() ? lit_band{} : find_lit_band(pixels, width, height);
            if (seen != backend_row)
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        ASSERT_EQ(describe(seen), describe(backend_row)) << test_env::read_file(log);
        from = change.title;
    }
    EXPECT_EQ(velk.terminate(10000), 0);
}

}  // namespace
