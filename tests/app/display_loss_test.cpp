// The X server going away in the middle of a game (a cabinet's session that ends, a server that crashes):
// the game ends as a closed window does, with its saves written, and one line says the display was lost.
// The X library's own way is to end the program at once from inside its call, with lines of its own.
#include <gtest/gtest.h>

#include "tests/app/private_x_server.h"
#include "tests/boards/program_run.h"
#include "tests/boards/system22/board_sets.h"

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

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
    const std::vector<std::string> lines = test_env::lines_of(err);
    const std::string said = "The display " + server.display() +
                             " was lost (the X server went away or closed the connection)";
    EXPECT_EQ(std::count(lines.begin(), lines.end(), said), 1) << err;
    for (const std::string& line : lines)
        EXPECT_EQ(line.find("X connection to"), std::string::npos) << "the X library's line: " << line;
    for (const std::string& line : lines)
        EXPECT_EQ(line.find("XIO:"), std::string::npos) << "the X library's line: " << line;
    EXPECT_EQ(test_env::read_file(eeprom).size(), 8192u) << err << velk.out() << test_env::read_file(home.data() / "VELK" / "session.log");
}

}  // namespace
