// The built program on the kit's Ghosts'n Goblins set, fullscreen on the test X server's 1920 x 1080 screen:
// started under OpenGL it frames the game in the bezel the artwork library makes (its download refused), and
// after the settings page changes the output backend to Vulkan in play the new window shows the same picture in
// the same bezel, read back from each window within a pixel.
#include <gtest/gtest.h>

#include "tests/boards/gng/gng_fixture.h"
#include "tests/boards/program_run.h"
#include "tests/video/pause_menu_pixels.h"
#include "tests/video/pixel_box.h"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace fs = std::filesystem;

using test_pixels::box;

// The game's red corner cell (the picture's top left), and the generated bezel's panel and line.
struct shown {
    box cell, panel, line;
    long pixels = 0;
    bool framed() const { return cell.count > 0 && panel.count * 10 > pixels; }
};

std::string describe(const box& b)
{
    return b.count ? std::to_string(b.x1 - b.x0 + 1) + "x" + std::to_string(b.y1 - b.y0 + 1) + "+" +
                         std::to_string(b.x0) + "+" + std::to_string(b.y0)
                   : "none";
}

std::string describe(const shown& s)
{
    return "cell " + describe(s.cell) + ", panel " + describe(s.panel) + " (" + std::to_string(s.panel.count) +
           " pixels), line " + describe(s.line);
}

shown look(board_kit::program_run& velk)
{
    shown s;
    int width = 0;
    int height = 0;
    const std::vector<uint32_t> pixels = velk.window_pixels(width, height);
    s.pixels = static_cast<long>(pixels.size());
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const uint32_t p = pixels[static_cast<std::size_t>(y) * width + x];
            if (p == 0xFF0000u)
                s.cell.add(x, y);
            else if (p == 0x0D1D27u)
                s.panel.add(x, y);
            else if (p == 0x38C6FFu)
                s.line.add(x, y);
        }
    return s;
}

// The window the runner follows, until it shows the framed picture the same two looks running.
shown settle(board_kit::program_run& velk)
{
    shown last, seen;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(board_kit::window_deadline_ms);
    while (velk.running() && std::chrono::steady_clock::now() < deadline) {
        last = seen;
        seen = look(velk);
        if (seen.framed() && describe(seen) == describe(last))
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return seen;
}

// The pause menu's lit row in the window the runner follows: "no lit row" once the menu is closed.
lit_band menu_row(board_kit::program_run& velk)
{
    int width = 0;
    int height = 0;
    const std::vector<uint32_t> pixels = velk.window_pixels(width, height);
    return pixels.empty() ? lit_band{} : find_lit_band(pixels, width, height);
}

// Waits until `holds`, for at most a minute.
template <typename Holds>
bool wait_until(Holds holds, board_kit::program_run& velk)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!holds()) {
        if (!velk.running() || std::chrono::steady_clock::now() >= deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return true;
}

// Taps `key` until the menu's lit row is one `wanted` takes, again every two seconds (a key typed while the
// windows change hands may reach none), for at most a minute. Only for a key that does the same when typed twice:
// a loaded machine can take longer than that to show what a key did.
template <typename Wanted>
testing::AssertionResult tap_until(board_kit::program_run& velk, const char* key, Wanted wanted)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    lit_band seen = menu_row(velk);
    while (velk.running() && std::chrono::steady_clock::now() < deadline) {
        if (!velk.tap_key(key, 12))
            return testing::AssertionFailure() << "no window for " << key;
        const auto retry = std::chrono::steady_clock::now() + std::chrono::seconds(2);
        while (std::chrono::steady_clock::now() < retry) {
            seen = menu_row(velk);
            if (wanted(seen))
                return testing::AssertionSuccess();
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
    }
    return testing::AssertionFailure() << key << " left the menu at " << describe(seen);
}

std::size_t count_of(const std::string& text, const std::string& part)
{
    std::size_t n = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        ++n;
    return n;
}

bool within_a_pixel(const box& a, const box& b)
{
    return std::abs(a.x0 - b.x0) <= 1 && std::abs(a.y0 - b.y0) <= 1 && std::abs(a.x1 - b.x1) <= 1 &&
           std::abs(a.y1 - b.y1) <= 1;
}

TEST(one_picture_program, the_bezel_frames_the_game_under_opengl_and_after_a_change_to_vulkan_in_play)
{
    rom_fixture::temp_home home;
    test_env::write_file(home.config() / "VELK" / "settings.ini",
                         "fullscreen=1\nvsync=0\nshow_fps=0\nshow_renderer=0\nrenderer=opengl\n");
    const fs::path folder = board_kit::write_rom_folder(home.root() / "roms" / "gng", gng_fixture::set_files());
    board_kit::run_options options;
    options.environment = {{"ALSOFT_DRIVERS", "null"},
                           {"VELK_HEADLESS", std::nullopt},
                           {"VELK_FORCE_FULLSCREEN", std::nullopt},
                           {"VELK_ARTWORK_BASE_URL", "http://127.0.0.1:9"}};
    board_kit::program_run velk({VELK_PROGRAM, folder.string()}, options);
    const fs::path log = home.data() / "VELK" / "session.log";
    ASSERT_TRUE(velk.started());
    ASSERT_TRUE(velk.focus_window("VELK", board_kit::window_deadline_ms) &&
                velk.wait_for_file_line(log, "frame 3", board_kit::window_deadline_ms))
        << velk.out() << velk.err();

    const shown opengl = settle(velk);
    ASSERT_TRUE(opengl.framed()) << describe(opengl) << "\n" << test_env::read_file(log);

    // P, the settings page, its "Output backend" row; two steps left (OpenGL, the software presenter, Vulkan),
    // back to the pause page and the game again.
    for (const char* key : {"p", "Down", "Down", "Return", "Down", "Down", "Down", "Down", "Down", "Down", "Down",
                            "Down", "Left"})
        ASSERT_TRUE(velk.tap_key(key, 12));
    ASSERT_TRUE(velk.wait_for_title("VELK - Software", 30000)) << test_env::read_file(log);
    // The new window shows the page before it takes the next key.
    const lit_band backend_row{55 + 8 * 29, 28};
    ASSERT_TRUE(wait_until([&] { return menu_row(velk) == backend_row; }, velk)) << describe(menu_row(velk));
    ASSERT_TRUE(velk.tap_key("Left", 12));
    ASSERT_TRUE(velk.wait_for_title("VELK - Vulkan", 30000)) << test_env::read_file(log);
    ASSERT_TRUE(tap_until(velk, "BackSpace",
                          [&](const lit_band& row) { return row.height > 0 && row != backend_row; }));
    // P toggles the menu, so it is typed once: the program's log says it closed the menu, then the window shows it.
    const std::size_t closed = count_of(test_env::read_file(log), "overlay closed");
    ASSERT_TRUE(velk.tap_key("p", 12));
    ASSERT_TRUE(wait_until([&] { return count_of(test_env::read_file(log), "overlay closed") > closed; }, velk))
        << test_env::read_file(log);
    ASSERT_TRUE(wait_until([&] { return menu_row(velk).height == 0; }, velk)) << describe(menu_row(velk));

    const shown vulkan = settle(velk);
    EXPECT_TRUE(vulkan.framed()) << describe(vulkan);
    EXPECT_TRUE(within_a_pixel(vulkan.cell, opengl.cell) && within_a_pixel(vulkan.panel, opengl.panel) &&
                within_a_pixel(vulkan.line, opengl.line))
        << "vulkan " << describe(vulkan) << "\nopengl " << describe(opengl);
    EXPECT_EQ(velk.terminate(10000), 0);
}

}  // namespace
