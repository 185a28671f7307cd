// The built program's launcher as a player meets it under the test X server: its one window, the
// session manager's SIGTERM on the grid and on a page behind it, and a game that stops on a CPU error
// in its first frame.
#include <gtest/gtest.h>

#include "config/settings.h"
#include "tests/boards/model1/model1_kit.h"
#include "tests/boards/program_run.h"
#include "tests/boards/namco/galaga_fixture.h"
#include "tests/catalog/library_fixture.h"
#include "tests/catalog/rom_fixture.h"

#include <X11/Xlib.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <set>
#include <string>

namespace {

namespace fs = std::filesystem;

// A home whose first-run setup is done, with Ghosts'n Goblins in its ROM folder: the grid opens on
// the publisher page "Capcom".
struct set_up_home {
    rom_fixture::temp_home home;
    set_up_home()
    {
        const fs::path roms = home.root() / "roms";
        for (const auto& game : library_fixture::game_archives())
            if (game.short_name == "gng") rom_fixture::write_zip(roms / "gng.zip", game.members);
        emulator_settings settings = load_settings();
        settings.library_setup_complete = true;
        settings.rom_directory = roms.string();
        save_settings(settings);
    }
};

// The program's files in the home's data and configuration folders with their bytes, by path
// relative to the home, the home's own path in them written as "<home>".
std::map<std::string, std::string> program_files(const fs::path& home)
{
    std::map<std::string, std::string> files;
    for (const char* folder : {"data", "config"}) {
        if (!fs::exists(home / folder)) continue;
        for (const auto& entry : fs::recursive_directory_iterator(home / folder)) {
            if (!entry.is_regular_file()) continue;
            std::string text = test_env::read_file(entry.path());
            for (std::size_t at; (at = text.find(home.string())) != std::string::npos;)
                text.replace(at, home.string().size(), "<home>");
            files[fs::relative(entry.path(), home).string()] = text;
        }
    }
    return files;
}

board_kit::run_options windowed()
{
    board_kit::run_options options;
    options.environment = {{"VELK_MENU_WINDOWED", "1"}, {"VELK_AUTOPILOT", std::nullopt}};
    return options;
}

enum class way_out { exit_item, sigterm_on_the_grid, sigterm_on_settings };

struct ended {
    int status = -1;
    std::chrono::milliseconds took{};
    std::map<std::string, std::string> files;
};

ended leave_the_launcher(way_out way)
{
    set_up_home home;
    board_kit::program_run velk({VELK_PROGRAM}, windowed());
    ended result;
    EXPECT_TRUE(velk.started());
    if (!velk.focus_window("VELK", board_kit::window_deadline_ms)) {
        ADD_FAILURE() << "no launcher window\n" << velk.err();
        return result;
    }
    EXPECT_TRUE(velk.wait_for_title("Capcom", board_kit::window_deadline_ms)) << velk.err();
    if (way != way_out::sigterm_on_the_grid) {
        velk.tap_key("Escape");
        EXPECT_TRUE(velk.wait_for_title("VELK", board_kit::window_deadline_ms));
        // The System Menu's rows: Settings is the fifth, Exit VELK the last.
        if (way == way_out::exit_item) {
            velk.tap_key("End");
        } else {
            for (int i = 0; i < 4; ++i) velk.tap_key("Right");
        }
        velk.tap_key("Return");
    }
    const auto start = std::chrono::steady_clock::now();
    if (way == way_out::exit_item) {
        result.status = velk.wait_exit(board_kit::window_deadline_ms);
    } else {
        if (way == way_out::sigterm_on_settings) {
            EXPECT_TRUE(velk.wait_for_title("Settings", board_kit::window_deadline_ms));
        }
        result.status = velk.terminate(10000);  // one SIGTERM; SIGKILL only after 10 s
    }
    result.took = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
    result.files = program_files(home.home.root());
    return result;
}

TEST(program_launcher, one_sigterm_ends_the_launcher_as_exit_velk_does)
{
    const ended by_item = leave_the_launcher(way_out::exit_item);
    ASSERT_EQ(by_item.status, 0);
    EXPECT_TRUE(by_item.files.contains("data/VELK/session.log"));
    for (way_out way : {way_out::sigterm_on_the_grid, way_out::sigterm_on_settings}) {
        SCOPED_TRACE(way == way_out::sigterm_on_the_grid ? "on the grid" : "on the Settings page");
        const ended by_signal = leave_the_launcher(way);
        EXPECT_EQ(by_signal.status, 0) << "killed after the grace time, or ended by the signal itself";
        EXPECT_LT(by_signal.took, std::chrono::milliseconds(10000));
        EXPECT_EQ(by_signal.files, by_item.files) << "the same files, with the same bytes, as Exit VELK leaves";
    }
}

// The launcher shows its window once and keeps it: no window opens and closes on the way to the grid,
// which a player would see flash.
TEST(program_launcher, shows_one_window_at_start_and_keeps_it)
{
    set_up_home home;
    Display* watcher = XOpenDisplay(nullptr);
    ASSERT_TRUE(watcher);
    XSelectInput(watcher, DefaultRootWindow(watcher), SubstructureNotifyMask);
    XSync(watcher, False);
    board_kit::program_run velk({VELK_PROGRAM}, windowed());
    testing::AssertionResult grid = velk.focus_window("VELK", board_kit::window_deadline_ms);
    if (grid) grid = velk.wait_for_title("Capcom", board_kit::window_deadline_ms);
    // The windows shown, and those of them hidden or closed again.
    std::set<Window> shown, closed;
    while (XPending(watcher)) {
        XEvent event;
        XNextEvent(watcher, &event);
        if (event.type == MapNotify) shown.insert(event.xmap.window);
        const Window gone = event.type == UnmapNotify     ? event.xunmap.window
                            : event.type == DestroyNotify ? event.xdestroywindow.window
                                                          : 0;
        if (shown.contains(gone)) closed.insert(gone);
    }
    XCloseDisplay(watcher);
    velk.terminate();
    ASSERT_TRUE(grid) << velk.err();
    EXPECT_EQ(shown.size(), 1u);
    EXPECT_EQ(closed, std::set<Window>{});
}

// A Model 1 set whose program is all zeros: the V60 meets an instruction it cannot run in the first frame.
TEST(program_launcher, a_game_that_stops_on_a_cpu_error_says_so_in_the_launcher)
{
    rom_fixture::temp_home home;
    const fs::path zip = model1_kit::write_set(model1_kit::complete_set(1), 1, home.root() / "roms", true);
    board_kit::program_run velk({VELK_PROGRAM, zip.string()}, windowed());
    ASSERT_TRUE(velk.started());
    // Started on an archive in a fresh home: back from the game the launcher opens on the box, not on
    // the first-run Welcome.
    const testing::AssertionResult boxed = velk.focus_window("The game did not start", 2 * board_kit::window_deadline_ms);
    const std::string log = test_env::read_file(home.data() / "VELK" / "session.log");
    testing::AssertionResult grid = testing::AssertionFailure() << "the box did not show";
    if (boxed) {
        velk.tap_key("Return");
        // The game's own page of the library: its publisher's.
        grid = velk.wait_for_title("Sega", board_kit::window_deadline_ms);
    }
    velk.terminate();
    ASSERT_TRUE(boxed) << velk.out() << velk.err();
    EXPECT_TRUE(grid) << "the box leads to the library, not to the first-run setup";
    EXPECT_NE(log.find("Virtua Formula stopped with an error:\n  "), std::string::npos) << log;
}

// A fresh home: the log folder is made beside the user's other data, and it keeps the loader's
// words (without the input service's status line printed before them).
TEST(program_launcher, a_failed_start_in_a_fresh_home_leaves_the_loaders_lines_in_the_log)
{
    rom_fixture::temp_home home;
    for (const auto& game : library_fixture::game_archives())
        if (game.short_name == "galaxian") rom_fixture::write_zip(home.root() / "roms" / "galaxian.zip", game.members);
    ASSERT_FALSE(fs::exists(home.data() / "VELK"));
    board_kit::program_run velk({VELK_PROGRAM, (home.root() / "roms" / "galaxian.zip").string()}, windowed());
    ASSERT_TRUE(velk.started());
    EXPECT_EQ(velk.wait_exit(board_kit::window_deadline_ms), 1);
    EXPECT_NE(velk.err().find("Netplay link: off"), std::string::npos) << velk.err();
    const std::string log = test_env::read_file(home.data() / "VELK" / "session.log");
    EXPECT_EQ(log.rfind("single cabinet\n", 0), 0u) << log;
    // The archive holds two of the set's files, too short to use, and none of the others: each one is named.
    EXPECT_TRUE(log.ends_with("initialise FAILED\n  Galaxian: Galaxian ROM missing: galmidw.u\n"
                              "  Galaxian ROM missing: galmidw.v\n  Galaxian ROM missing: galmidw.w\n"
                              "  Galaxian ROM missing: galmidw.y\n  Galaxian ROM missing: 7l\n"
                              "  Galaxian graphics ROM missing: 1h.bin\n  Galaxian graphics ROM missing: 1k.bin\n"
                              "  Galaxian palette PROM missing: 6l.bpr\n"))
        << log;
    EXPECT_FALSE(fs::exists(home.root() / "home" / ".local" / "share" / "VELK"));
}

// A set folder whose key file this user cannot read is not in the grid; mended under the running launcher, it is
// there once the grid shows again (here after a trip to the System Menu). Grouped by letter, the grid's title says
// which page it opens on: Phoenix's "P" alone, then Galaga's "G" first.
TEST(program_launcher, a_set_whose_key_file_is_mended_is_found_when_the_grid_shows_again)
{
    rom_fixture::temp_home home;
    const fs::path roms = home.root() / "roms";
    for (const auto& game : library_fixture::game_archives())
        if (game.short_name == "phoenix") rom_fixture::write_zip(roms / "phoenix.zip", game.members);
    emulator_settings settings = load_settings();
    settings.library_setup_complete = true;
    settings.rom_directory = roms.string();
    settings.browse_group = "letter";
    save_settings(settings);
    // Galaga is told by its gg1_1b.3p, read whole for its CRC.
    const fs::path key = board_kit::write_rom_folder(roms / "galaga", galaga_fixture::set_files()) / "gg1_1b.3p";
    fs::permissions(key, fs::perms::none);
    board_kit::run_options options = windowed();
    options.without_read_override = true;
    board_kit::program_run velk({VELK_PROGRAM}, options);
    ASSERT_TRUE(velk.started());
    testing::AssertionResult shown = velk.focus_window("VELK", board_kit::window_deadline_ms);
    if (shown) shown = velk.wait_for_title("P", board_kit::window_deadline_ms);
    testing::AssertionResult menu = testing::AssertionFailure() << "the grid did not show";
    testing::AssertionResult found = menu;
    if (shown) {
        fs::permissions(key, fs::perms::owner_read | fs::perms::owner_write);
        velk.tap_key("Escape");
        menu = velk.wait_for_title("VELK", board_kit::window_deadline_ms);
        if (menu) {
            velk.tap_key("Escape");
            found = velk.wait_for_title("G", board_kit::window_deadline_ms);
        }
    }
    velk.terminate();
    fs::permissions(key, fs::perms::owner_read | fs::perms::owner_write);
    ASSERT_TRUE(shown) << "the grid without Galaga\n" << velk.err();
    ASSERT_TRUE(menu) << velk.err();
    EXPECT_TRUE(found) << "Galaga, mended, on the grid shown again\n" << velk.err();
}

}  // namespace
