// The X server going away in the middle of a game (a cabinet's session that ends, a server that crashes):
// the game ends as a closed window does, with its saves written, and one line says the display was lost.
// The X library's own way is to end the program at once from inside its call, with lines of its own.
#include <gtest/gtest.h>

#include "config/settings.h"
#include "tests/app/private_x_server.h"
#include "tests/boards/program_run.h"
#include "tests/boards/system22/board_sets.h"
#include "tests/support/lock_holder.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include <unistd.h>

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

// One step towards a page: a key on the program's window (none when empty), then the exact title the window
// shows once the page is open (none when empty).
struct step {
    const char* key;
    std::string title;
};

// A game under a renderer (0 OpenGL, 1 Vulkan) played to its 60th frame, or the launcher on a page that the steps
// open from the game grid. A launcher case first maps the General keyboard's first control while the controls'
// folder is held by another program, so the new binding is kept for later, and the folder stays held.
struct loss_case {
    const char* name;
    int renderer;  // a game's; -1 for the launcher
    std::vector<step> steps;
};

void PrintTo(const loss_case& c, std::ostream* out) { *out << c.name; }

const std::string general_keyboard = "General Defaults - Keyboard";
// The General keyboard's first tab: the list of its controls.
const std::string cabinet_controls = general_keyboard + " - Cabinet";

// From the grid to the key capture of the General keyboard's first control. Home picks a list's first row: the
// runner's pointer, put on the window's centre, selects the row under it.
std::vector<step> to_key_capture()
{
    std::vector<step> steps{{"Escape", "VELK"}, {"Home", ""}};
    for (int i = 0; i < 5; ++i) steps.push_back({"Right", ""});  // the System Menu's Controls tile
    steps.push_back({"Return", "Controllers / Keyboard"});
    for (const std::string& opens : {std::string("General Defaults - Devices"), general_keyboard, cabinet_controls}) {
        steps.push_back({"Home", ""});
        steps.push_back({"Return", opens});
    }
    steps.push_back({"Home", ""});
    steps.push_back({"Return", "Map " + general_keyboard});
    return steps;
}

// The key mapped in the key capture, and the title of the page that then says the binding is kept for later.
const char* const mapped_key = "k";
const std::string kept_title = "Controls kept - saving later";

std::vector<step> after_kept(const std::vector<step>& then)
{
    std::vector<step> steps{{"Return", cabinet_controls}};  // the kept page's only row: back to the controls
    steps.insert(steps.end(), then.begin(), then.end());
    return steps;
}

// Escape back to the page of the title. Home first: SDL takes a key's release followed within 2 ms by its next
// press for the X server's key repeat, and the lists pass over repeated keys; no player is that quick.
std::vector<step> escape_to(const std::string& title) { return {{"Home", ""}, {"Escape", title}}; }

const std::vector<loss_case>& loss_cases()
{
    const std::vector<step> back_to_tabs = escape_to(general_keyboard);
    std::vector<step> back_to_grid = back_to_tabs;
    for (const char* title : {"General Defaults - Devices", "Controllers / Keyboard", "Namco"}) {
        const std::vector<step> back = escape_to(title);
        back_to_grid.insert(back_to_grid.end(), back.begin(), back.end());
    }
    std::vector<step> to_settings = back_to_grid;
    const std::vector<step> to_system_menu = escape_to("VELK");
    to_settings.insert(to_settings.end(), to_system_menu.begin(), to_system_menu.end());
    to_settings.push_back({"Home", ""});
    for (int i = 0; i < 4; ++i) to_settings.push_back({"Right", ""});
    to_settings.push_back({"Return", "Settings"});
    static const std::vector<loss_case> all{
        {"a game under OpenGL", 0, {}},
        {"a game under Vulkan", 1, {}},
        {"the launcher on the game grid", -1, after_kept(back_to_grid)},
        {"the launcher on a settings page", -1, after_kept(to_settings)},
        {"the launcher on a controls list", -1, after_kept({})},
        {"the launcher on a tabs page", -1, after_kept(back_to_tabs)},
        {"the launcher on a dialog", -1, {}},
    };
    return all;
}

class display_loss_case : public ::testing::TestWithParam<loss_case> {};

// The X server killed under the page or the game: the program ends with status 1, not by a signal, with VELK's one
// line on standard error and in the log, the game's EEPROM written and the kept binding saved or named.
TEST_P(display_loss_case, the_program_ends_with_status_1_its_line_in_both_places_and_every_save_tried)
{
    const loss_case& c = GetParam();
    const bool game = c.renderer >= 0;
    // Not reset while the launcher starts, between the test's own connections.
    private_x_server server(game ? std::vector<std::string>{} : std::vector<std::string>{"-noreset"});
    ASSERT_FALSE(server.display().empty()) << "the private Xvfb did not start";
    const test_env::scoped_env saved{"DISPLAY", "WAYLAND_DISPLAY"};
    setenv("DISPLAY", server.display().c_str(), 1);
    unsetenv("WAYLAND_DISPLAY");

    rom_fixture::temp_home home;
    const auto folder = system22_kit::write_boot_folder(home.root() / "roms");
    emulator_settings settings = load_settings();
    settings.library_setup_complete = true;
    settings.rom_directory = (home.root() / "roms").string();
    if (game) settings.renderer = c.renderer;
    save_settings(settings);
    const fs::path log = home.data() / "VELK" / "session.log";
    const fs::path eeprom = home.config() / "VELK" / "nvram" / "ridgerac" / "eeprom";
    const fs::path controls = home.config() / "VELK" / "input.ini";

    board_kit::run_options options;
    options.environment = {{"ALSOFT_DRIVERS", "null"}, {"VELK_TRACE", "1"}, {"VELK_HEADLESS", std::nullopt},
                           {"VELK_AUTOPILOT", std::nullopt}, {"VELK_MENU_WINDOWED", "1"}, {"SDL_VIDEO_DRIVER", "x11"}};
    // The test's own connection is not there to lose with the program's.
    options.x_connection_per_call = !game;
    std::vector<std::string> argv{VELK_PROGRAM};
    if (game) argv.push_back(folder.string());
    board_kit::program_run velk(argv, options);
    ASSERT_TRUE(velk.started());
    std::optional<lock_holder> holder;
    if (game) {
        // The game runs on the screen; its EEPROM is written when the game ends.
        ASSERT_TRUE(velk.wait_for_output("Frame: 60 ")) << velk.out() << velk.err();
        ASSERT_FALSE(fs::exists(eeprom));
        if (c.renderer == 1) {
            ASSERT_NE(velk.out().find("vulkan presentation initialized"), std::string::npos) << velk.out();
        }
    } else {
        ASSERT_TRUE(velk.focus_window("VELK", board_kit::window_deadline_ms)) << velk.err();
        ASSERT_TRUE(velk.wait_for_title("Namco", board_kit::window_deadline_ms)) << velk.err();
        std::vector<step> steps = to_key_capture();
        steps.push_back({mapped_key, kept_title});
        steps.insert(steps.end(), c.steps.begin(), c.steps.end());
        for (const step& s : steps) {
            // The key that maps the control is taken while another program holds the controls' folder.
            if (s.key == mapped_key) {
                holder.emplace(controls.parent_path());
                ASSERT_GT(holder->pid, 0) << "no program holds the folder";
            }
            if (*s.key) velk.tap_key(s.key);
            if (!s.title.empty()) {
                ASSERT_TRUE(velk.wait_for_title(s.title, board_kit::window_deadline_ms))
                    << velk.err() << test_env::read_file(log);
            }
        }
    }

    server.end();
    const int status = velk.wait_exit(board_kit::window_deadline_ms);
    const std::string err = velk.err();
    const std::string logged = test_env::read_file(log);
    EXPECT_EQ(status, 1) << (status > 128 ? "ended by signal " + std::to_string(status - 128) : "") << "\n" << err;
    expect_only_velks_line(err, server.display());
    const std::string said = "The display " + server.display() + " was lost (the X server went away or closed the connection)";
    EXPECT_NE(logged.find(said), std::string::npos) << logged;
    if (game) {
        EXPECT_EQ(test_env::read_file(eeprom).size(), 8192u) << err << velk.out() << logged;
    } else {
        const std::string named = "Could not save controls to " + controls.string();
        const std::vector<std::string> lines = test_env::lines_of(err);
        EXPECT_EQ(std::count(lines.begin(), lines.end(), named), 1) << err;
        EXPECT_NE(logged.find(named), std::string::npos) << logged;
        EXPECT_EQ(test_env::read_file(controls).find(std::string("key:")), std::string::npos)
            << "written while the folder was held";
    }
}

INSTANTIATE_TEST_SUITE_P(display_loss, display_loss_case, ::testing::ValuesIn(loss_cases()),
                         [](const ::testing::TestParamInfo<loss_case>& info) {
                             std::string name;
                             for (const char ch : std::string(info.param.name))
                                 name += std::isalnum(static_cast<unsigned char>(ch)) ? ch : '_';
                             return name;
                         });

// A DISPLAY where no X server runs (a cabinet's server not up yet, a typing error): the launcher and a game each
// end with one line that names the display and says that no X server answered, where SDL says only "x11 not
// available".
TEST(display_loss, a_display_where_no_x_server_runs_is_named_in_one_line)
{
    // A number no server holds or has claimed (no lock file, no socket), high above the ones the other tests' servers
    // take, so that none of them starts there meanwhile.
    std::string display;
    for (int n = 900 + static_cast<int>(getpid() % 50); n < 1000 && display.empty(); ++n) {
        const std::string number = std::to_string(n);
        std::error_code error;
        if (!std::filesystem::exists("/tmp/.X" + number + "-lock", error) &&
            !std::filesystem::exists("/tmp/.X11-unix/X" + number, error))
            display = ":" + number;
    }
    ASSERT_FALSE(display.empty()) << "no free display number";
    const test_env::scoped_env saved{"DISPLAY", "WAYLAND_DISPLAY"};
    setenv("DISPLAY", display.c_str(), 1);
    unsetenv("WAYLAND_DISPLAY");
    rom_fixture::temp_home home;
    const auto folder = system22_kit::write_boot_folder(home.root() / "roms");
    board_kit::run_options options;
    options.environment = {{"ALSOFT_DRIVERS", "null"}, {"VELK_HEADLESS", std::nullopt},
                           {"VELK_AUTOPILOT", std::nullopt}, {"SDL_VIDEO_DRIVER", "x11"}};
    const std::string said = "no X server answered on the display " + display;
    for (const bool game : {false, true}) {
        SCOPED_TRACE(game ? "a game" : "the launcher");
        std::vector<std::string> argv{VELK_PROGRAM};
        if (game) argv.push_back(folder.string());
        board_kit::program_run velk(argv, options);
        ASSERT_TRUE(velk.started());
        EXPECT_EQ(velk.wait_exit(board_kit::window_deadline_ms), 1);
        const std::vector<std::string> lines = test_env::lines_of(velk.err());
        const std::string line = (game ? "SDL initialization failed: " : "Launcher SDL initialization failed: ") + said;
        EXPECT_EQ(std::count(lines.begin(), lines.end(), line), 1) << velk.err();
        EXPECT_EQ(velk.err().find("x11 not available"), std::string::npos) << velk.err();
    }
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
