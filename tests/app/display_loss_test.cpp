// The X server going away in the middle of a game (a cabinet's session that ends, a server that crashes):
// the game ends as a closed window does, with its saves written, and one line says the display was lost.
// The X library's own way is to end the program at once from inside its call, with lines of its own.
#include <gtest/gtest.h>

#include "config/settings.h"
#include "tests/app/private_x_server.h"
#include "tests/boards/program_run.h"
#include "tests/boards/system22/board_sets.h"

#include <algorithm>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

// The program's files in the home's data and configuration folders with their bytes, by path relative to the home,
// the home's own path in them written as "<home>".
std::map<std::string, std::string> program_files(const fs::path& home)
{
    std::map<std::string, std::string> files;
    for (const char* folder : {"data", "config"}) {
        if (!fs::exists(home / folder)) continue;
        for (const auto& entry : fs::recursive_directory_iterator(home / folder))
            if (entry.is_regular_file()) {
                std::string text = test_env::read_file(entry.path());
                for (std::size_t at; (at = text.find(home.string())) != std::string::npos;)
                    text.replace(at, home.string().size(), "<home>");
                files[fs::relative(entry.path(), home).string()] = text;
            }
    }
    return files;
}

// The X library's own lines on a lost connection, which VELK's one line replaces.
void expect_only_velks_line(const std::string& err, const std::string& display)
{
    const std::vector<std::string> lines = test_env::lines_of(err);
    const std::string said = "The display " + display + " was lost (the X server went away or closed the connection)";
    EXPECT_EQ(std::count(lines.begin(), lines.end(), said), 1) << err;
    for (const std::string& line : lines) {
        EXPECT_EQ(line.find("X connection to"), std::string::npos) << "the X library's line: " << line;
        EXPECT_EQ(line.find("XIO:"), std::string::npos) << "the X library's line: " << line;
    }
}

TEST(display_loss, a_game_whose_x_server_goes_away_writes_its_saves_and_says_so_in_one_line)
{
    private_x_server server;
    ASSERT_FALSE(server.display().empty()) << "the private Xvfb did not start";
    const test_env::scoped_env saved{"DISPLAY", "WAYLAND_DISPLAY"};
    setenv("DISPLAY", server.display().c_str(), 1);
    unsetenv("WAYLAND_DISPLAY");

    rom_fixture::temp_home home;
    const auto folder = system22_kit::write_boot_folder(home.root() / "roms");
    const auto eeprom = home.config() / "VELK" / "nvram" / "ridgerac" / "eeprom";
    board_kit::run_options options;
    options.environment = {{"ALSOFT_DRIVERS", "null"}, {"VELK_TRACE", "1"}, {"VELK_HEADLESS", std::nullopt},
                           {"SDL_VIDEO_DRIVER", "x11"}};
    board_kit::program_run velk({VELK_PROGRAM, folder.string()}, options);
    ASSERT_TRUE(velk.started());
    // The game runs on the screen; its EEPROM is written when the game ends.
    ASSERT_TRUE(velk.wait_for_output("Frame: 60 ")) << velk.out() << velk.err();
    ASSERT_FALSE(std::filesystem::exists(eeprom));

    server.end();
    const int status = velk.wait_exit(board_kit::window_deadline_ms);
    const std::string err = velk.err();
    EXPECT_EQ(status, 1) << err;
    expect_only_velks_line(err, server.display());
    EXPECT_EQ(test_env::read_file(eeprom).size(), 8192u) << err << velk.out() << test_env::read_file(home.data() / "VELK" / "session.log");
}

// Before any game the launcher's window holds the only connection: its loss ends the program as a game's does, with
// VELK's own line, exit status 1 and the files a player's Exit VELK leaves (the settings among them).
TEST(display_loss, a_launcher_whose_x_server_goes_away_before_any_game_ends_as_a_game_does)
{
    // Not reset while the program starts, between the test's own connections.
    private_x_server server({"-noreset"});
    ASSERT_FALSE(server.display().empty()) << "the private Xvfb did not start";
    const test_env::scoped_env saved{"DISPLAY", "WAYLAND_DISPLAY"};
    setenv("DISPLAY", server.display().c_str(), 1);
    unsetenv("WAYLAND_DISPLAY");
    board_kit::run_options options;
    options.environment = {{"ALSOFT_DRIVERS", "null"}, {"VELK_HEADLESS", std::nullopt}, {"VELK_AUTOPILOT", std::nullopt},
                           {"VELK_MENU_WINDOWED", "1"}, {"SDL_VIDEO_DRIVER", "x11"}};
    options.x_connection_per_call = true;  // the test's own connection is not there to lose with the program's

    // The same home twice: left by Exit VELK (Escape to the System Menu, End to its last row), then by a lost server.
    std::map<std::string, std::string> left[2];
    int status[2] = {-1, -1};
    std::string err;
    for (int lost = 0; lost < 2; ++lost) {
        SCOPED_TRACE(lost ? "the X server lost" : "Exit VELK");
        rom_fixture::temp_home home;
        system22_kit::write_boot_folder(home.root() / "roms");
        emulator_settings settings = load_settings();
        settings.library_setup_complete = true;
        settings.rom_directory = (home.root() / "roms").string();
        save_settings(settings);
        board_kit::program_run velk({VELK_PROGRAM}, options);
        ASSERT_TRUE(velk.started());
        ASSERT_TRUE(velk.focus_window("VELK", board_kit::window_deadline_ms)) << velk.err();
        ASSERT_TRUE(velk.wait_for_title("Namco", board_kit::window_deadline_ms)) << velk.err();
        if (lost) {
            server.end();
        } else {
            velk.tap_key("Escape");
            ASSERT_TRUE(velk.wait_for_title("VELK", board_kit::window_deadline_ms)) << velk.err();
            velk.tap_key("End");
            velk.tap_key("Return");
        }
        status[lost] = velk.wait_exit(board_kit::window_deadline_ms);
        err = velk.err();
        left[lost] = program_files(home.root());
    }
    EXPECT_EQ(status[0], 0);
    EXPECT_EQ(status[1], 1) << err;
    expect_only_velks_line(err, server.display());
    ASSERT_TRUE(left[1].contains("config/VELK/settings.ini")) << err;
    // The log says more of a lost display; every other file is the same as Exit VELK leaves it.
    for (auto& files : left) files.erase("data/VELK/session.log");
    EXPECT_EQ(left[1], left[0]) << err;
}

}  // namespace
