// The built program on the kit's System 22 boot set under the test X server, as a player meets its
// in-game screens: one SIGTERM (a desktop's logout) while any of them is open, or the SIGHUP of a
// terminal that closes during play, ends it as it does in play, with exit status 0 and the EEPROM that
// the board saves only at the end on disk; and a setting changed in game is saved without the game's
// own window choices.
#include <gtest/gtest.h>

#include "tests/boards/program_run.h"
#include "tests/boards/system22/board_sets.h"
#include "tests/catalog/rom_fixture.h"
#include "tests/video/pause_menu_pixels.h"

#include <algorithm>
#include <chrono>
#include <cctype>
#include <cstdint>
#include <filesystem>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace fs = std::filesystem;

// One step towards a screen: a key on the focused window (none when empty), then what shows that
// the screen it leads to is open: a session log line, or a window of the program whose title starts
// with the text (the keys after it go to that window). Empty text: nothing to wait for.
struct step {
    const char* key;
    enum { log_line, window } shows;
    std::string text;
};

struct in_game_screen {
    const char* name;
    std::vector<step> steps;
    int signal = SIGTERM;  // what ends the program there
};

void PrintTo(const in_game_screen& screen, std::ostream* out)
{
    *out << screen.name;
}

// The controls screens' titles start with the game's title in the catalogue.
const std::string game = "Ridge Racer (World, RR2 Ver.B)";

// The pause page's rows: Play, Operator / DIP settings, Emulator settings, Controllers / Keyboard,
// Change game; the first is selected when it opens. Then the steps on the screen the row opens.
std::vector<step> pause_row(int row, step opened, const std::vector<step>& then = {})
{
    std::vector<step> steps{{"p", step::log_line, "overlay shows the pause menu"}};
    for (int i = 0; i < row; ++i) steps.push_back({"Down", step::log_line, ""});
    opened.key = "Return";
    steps.push_back(opened);
    steps.insert(steps.end(), then.begin(), then.end());
    return steps;
}

// The in-game controls open on the running game's devices list; Return on its first row (Keyboard)
// opens the keyboard's tabs, on the first tab its controls, on the first control the key capture.
// Home picks the first row: the runner's pointer, put on the window's centre, selects the row under it.
std::vector<step> controls(int depth)
{
    const std::string opens[] = {game + " - Keyboard", game + " - Keyboard - ", "Map " + game + " - Keyboard"};
    std::vector<step> deeper;
    for (int i = 0; i < depth; ++i) {
        deeper.push_back({"Home", step::log_line, ""});
        deeper.push_back({"Return", step::window, opens[i]});
    }
    return pause_row(3, {"", step::window, game + " - Devices"}, deeper);
}

const std::vector<in_game_screen>& screens()
{
    static const std::vector<in_game_screen> all{
        {"in play", {}},
        // The terminal or remote session that started it closes.
        {"in play, hung up", {}, SIGHUP},
        {"pause page", {{"p", step::log_line, "overlay shows the pause menu"}}},
        {"Emulator settings", pause_row(2, {"", step::log_line, "overlay shows the emulator settings"})},
        {"Operator / DIP settings", pause_row(1, {"", step::log_line, "overlay shows the operator menu"})},
        {"Controllers / Keyboard: devices", controls(0)},
        {"Controllers / Keyboard: keyboard tabs", controls(1)},
        {"Controllers / Keyboard: a tab's controls", controls(2)},
        {"Controllers / Keyboard: key capture", controls(3)},
        // The game browser opens on the running game's publisher.
        {"Change game / ROM selector", pause_row(4, {"", step::window, "Namco"})},
    };
    return all;
}

// Plays the boot set to its third frame, opens the screen and sends one SIGTERM (or the row's signal).
void signal_on(const in_game_screen& screen)
{
    SCOPED_TRACE(screen.name);
    rom_fixture::temp_home home;
    const fs::path folder = system22_kit::write_boot_folder(home.root() / "roms");
    board_kit::run_options options;
    options.environment = {{"ALSOFT_DRIVERS", "null"}, {"VELK_HEADLESS", std::nullopt}};
    board_kit::program_run velk({VELK_PROGRAM, folder.string()}, options);
    ASSERT_TRUE(velk.started());
    const fs::path log = home.data() / "VELK" / "session.log";
    testing::AssertionResult playing = velk.focus_window("VELK", board_kit::window_deadline_ms);
    if (playing) playing = velk.wait_for_file_line(log, "frame 3", board_kit::window_deadline_ms);
    testing::AssertionResult open = playing;
    for (const step& s : screen.steps) {
        if (!open) break;
        if (*s.key) velk.tap_key(s.key);
        if (s.text.empty()) continue;
        open = s.shows == step::log_line ? velk.wait_for_file_line(log, s.text, board_kit::window_deadline_ms)
                                         : velk.focus_window(s.text, board_kit::window_deadline_ms);
    }

    const int status = velk.terminate(10000, screen.signal);  // one signal; SIGKILL only after 10 s
    ASSERT_TRUE(playing) << velk.out() << velk.err();
    ASSERT_TRUE(open) << "the screen did not open\n" << test_env::read_file(log);
    EXPECT_EQ(status, 0) << "killed after the grace time, or ended by the signal itself\n"
                         << test_env::read_file(log);
    const std::string eeprom = test_env::read_file(home.config() / "VELK" / "nvram" / "ridgerac" / "eeprom");
    ASSERT_EQ(eeprom.size(), 8192u) << "the end of the session saves the EEPROM";
    EXPECT_EQ(static_cast<uint8_t>(eeprom[0]), 0x5A);
}

// One test a screen, so that each runs on an X server of its own beside the others.
class in_game_screen_test : public ::testing::TestWithParam<in_game_screen> {};

TEST_P(in_game_screen_test, one_stop_signal_ends_the_program_as_it_does_in_play)
{
    signal_on(GetParam());
}

INSTANTIATE_TEST_SUITE_P(in_game_screens, in_game_screen_test, ::testing::ValuesIn(screens()),
                         [](const ::testing::TestParamInfo<in_game_screen>& info) {
                             std::string name;
                             for (const char c : std::string(info.param.name))
                                 name += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
                             return name;
                         });

// settings.ini keeps the player's windowed, two-output choice when the game, which starts full screen
// on one output, saves a setting changed in it: the window size, 20 pixels wider on the "Emulator
// settings" page.
TEST(in_game_screens, a_setting_changed_in_game_keeps_the_players_window_choices)
{
    rom_fixture::temp_home home;
    const fs::path folder = system22_kit::write_boot_folder(home.root() / "roms");
    const fs::path settings = home.config() / "VELK" / "settings.ini";
    test_env::write_file(settings, "fullscreen=0\noutput=dual\nwindow_width=1280\nvsync=0\n");
    board_kit::run_options options;
    options.environment = {{"ALSOFT_DRIVERS", "null"}, {"VELK_HEADLESS", std::nullopt},
                           {"VELK_FORCE_FULLSCREEN", std::nullopt}};
    board_kit::program_run velk({VELK_PROGRAM, folder.string()}, options);
    ASSERT_TRUE(velk.started());
    const fs::path log = home.data() / "VELK" / "session.log";
    testing::AssertionResult saved = velk.focus_window("VELK", board_kit::window_deadline_ms);
    if (saved) saved = velk.wait_for_file_line(log, "frame 3", board_kit::window_deadline_ms);
    // The settings page's fifth row is the window size; Right widens it.
    std::vector<step> steps = pause_row(2, {"", step::log_line, "overlay shows the emulator settings"});
    for (int i = 0; i < 4; ++i) steps.push_back({"Down", step::log_line, ""});
    steps.push_back({"Right", step::log_line, ""});
    for (const step& s : steps) {
        if (!saved) break;
        velk.tap_key(s.key);
        if (!s.text.empty()) saved = velk.wait_for_file_line(log, s.text, board_kit::window_deadline_ms);
    }
    if (saved) saved = velk.wait_for_file_line(settings, "window_width=1300", board_kit::window_deadline_ms);
    EXPECT_EQ(velk.terminate(10000), 0);
    ASSERT_TRUE(saved) << test_env::read_file(settings) << test_env::read_file(log) << velk.err();
    const std::vector<std::string> lines = test_env::lines_of(test_env::read_file(settings));
    EXPECT_EQ(lines.size(), 19u);
    for (const char* kept : {"fullscreen=0", "output=dual", "window_width=1300", "vsync=0"})
        EXPECT_TRUE(std::find(lines.begin(), lines.end(), kept) != lines.end())
            << "no " << kept << " in\n" << test_env::read_file(settings);
}

// The first and the last row of the picture that hold text (a pixel brighter than the launcher's tiles and bars).
std::pair<int, int> text_rows(const std::vector<uint32_t>& pixels, int width, int height)
{
    int first = -1, last = -1;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const uint32_t p = pixels[static_cast<std::size_t>(y) * width + x];
            if (std::max({(p >> 16) & 255, (p >> 8) & 255, p & 255}) > 150) {
                if (first < 0) first = y;
                last = y;
                break;
            }
        }
    return {first, last};
}

// The game browser of "Change game" fills its window, its title at the top and its key line at the foot, also
// after the output backend was changed in the same game (it was drawn at half size over a dark band then).
TEST(in_game_screens, the_game_browser_fills_its_window_after_the_output_backend_changed)
{
    // Played from the launcher's full-screen grid, as on a cabinet, the game kept on its backend or changed to
    // another; and started from the command line.
    for (const auto& [from_launcher, changed] : {std::pair{true, false}, std::pair{true, true}, std::pair{false, true}}) {
        SCOPED_TRACE(std::string(from_launcher ? "from the launcher, " : "from the command line, ") +
                     (changed ? "backend changed" : "backend kept"));
        rom_fixture::temp_home home;
        const fs::path roms = home.root() / "roms";
        const fs::path folder = system22_kit::write_boot_folder(roms);
        test_env::write_file(home.config() / "VELK" / "settings.ini",
                             "fullscreen=0\nwindow_width=800\nvsync=0\nrenderer=opengl\nlibrary_setup_complete=1\n"
                             "rom_directory=" + roms.string() + "\n");
        board_kit::run_options options;
        options.environment = {{"ALSOFT_DRIVERS", "null"}, {"VELK_HEADLESS", std::nullopt},
                               {"VELK_FORCE_FULLSCREEN", std::nullopt}, {"VELK_MENU_WINDOWED", std::nullopt},
                               {"VELK_AUTOPILOT", std::nullopt}};
        std::vector<std::string> argv{VELK_PROGRAM};
        if (!from_launcher) argv.push_back(folder.string());
        board_kit::program_run velk(argv, options);
        ASSERT_TRUE(velk.started());
        const fs::path log = home.data() / "VELK" / "session.log";
        testing::AssertionResult open = testing::AssertionSuccess();
        if (from_launcher) {
            // Return on the grid's game opens its launch choices; Return on the first, Single Player, plays it.
            open = velk.focus_window("Namco", board_kit::window_deadline_ms);
            if (open) velk.tap_key("Return");
            if (open) open = velk.focus_window(game, board_kit::window_deadline_ms);
            if (open) velk.tap_key("Return");
        }
        if (open) open = velk.focus_window("VELK", board_kit::window_deadline_ms);
        if (open) open = velk.wait_for_file_line(log, "frame 3", board_kit::window_deadline_ms);
        const auto run_steps = [&](const std::vector<step>& steps) {
            for (const step& s : steps) {
                if (!open) break;
                if (*s.key) velk.tap_key(s.key);
                if (s.text.empty()) continue;
                open = s.shows == step::log_line ? velk.wait_for_file_line(log, s.text, board_kit::window_deadline_ms)
                                                 : velk.focus_window(s.text, board_kit::window_deadline_ms);
            }
        };
        if (changed) {
            // The settings page's ninth row is the output backend; Right moves it from OpenGL to Vulkan, which
            // the game saves once it runs on it.
            std::vector<step> steps = pause_row(2, {"", step::log_line, "overlay shows the emulator settings"});
            for (int i = 0; i < 8; ++i) steps.push_back({"Down", step::log_line, ""});
            steps.push_back({"Right", step::log_line, ""});
            run_steps(steps);
            if (open)
                open = velk.wait_for_file_line(home.config() / "VELK" / "settings.ini", "renderer=vulkan",
                                               board_kit::window_deadline_ms);
            run_steps({{"BackSpace", step::log_line, "overlay shows the pause menu"},
                       {"Down", step::log_line, ""},
                       {"Down", step::log_line, ""},
                       {"Return", step::window, "Namco"}});
        } else {
            run_steps(pause_row(4, {"", step::window, "Namco"}));
        }
        // The browser draws its first page a little after its window maps.
        std::vector<uint32_t> pixels;
        int width = 0, height = 0;
        std::pair<int, int> rows{-1, -1};
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (open && std::chrono::steady_clock::now() < deadline && velk.running()) {
            pixels = velk.window_pixels(width, height);
            rows = pixels.empty() ? std::pair{-1, -1} : text_rows(pixels, width, height);
            if (rows.first >= 0 && rows.first < height / 10 && rows.second > height * 9 / 10) break;
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        if (const char* shots = std::getenv("VELK_SWITCH_GAME_SHOTS"); shots && !pixels.empty())
            save_ppm(fs::path(shots) / (std::string(from_launcher ? "launcher-" : "command-line-") +
                                        (changed ? "backend-changed.ppm" : "backend-kept.ppm")),
                     pixels, width, height);
        EXPECT_EQ(velk.terminate(10000), 0);
        ASSERT_TRUE(open) << "the browser did not open\n" << test_env::read_file(log);
        EXPECT_LT(rows.first, height / 10) << "text from row " << rows.first << " to " << rows.second << " of "
                                           << height;
        EXPECT_GT(rows.second, height * 9 / 10) << "text from row " << rows.first << " to " << rows.second << " of "
                                                << height;
    }
}

}  // namespace
