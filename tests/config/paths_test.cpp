/*
 * Checks where configuration, data, log and font files are looked for, by changing environment
 * variables inside a throwaway home and comparing the resulting paths. The log tests go further
 * and open the real log in a forked child process, since a process can open it just once. The
 * parent then reads what the child left on the filesystem.
 */
#include "config/paths.h"

#include "tests/app/test_env.h"

#include <gtest/gtest.h>

using test_env::read_file;

namespace {

struct paths_test : ::testing::Test {
    test_env::fake_home home;
    // The fast style forks and runs the statement at once, so the child shares this test's home
    // and environment. The threadsafe style would run the test again from its start in a new
    // process.
    void SetUp() override { GTEST_FLAG_SET(death_test_style, "fast"); }
    std::filesystem::path log_dir() const { return home.home() / ".local" / "share" / "VELK"; }
};

} // namespace

// The order is the XDG variable, then LOCALAPPDATA, then HOME, and an empty variable counts as
// unset. LOCALAPPDATA serves for both folders.
TEST_F(paths_test, base_folders_fall_through_empty_variables)
{
    setenv("XDG_CONFIG_HOME", "", 1);
    setenv("XDG_DATA_HOME", "", 1);
    EXPECT_EQ(config_directory(), home.home() / ".config");
    EXPECT_EQ(data_directory(), home.home() / ".local" / "share");
    setenv("LOCALAPPDATA", "/local app", 1);
    EXPECT_EQ(config_directory(), std::filesystem::path("/local app"));
    EXPECT_EQ(data_directory(), std::filesystem::path("/local app"));
    setenv("XDG_CONFIG_HOME", "/xdg/config", 1);
    setenv("XDG_DATA_HOME", "/xdg/data", 1);
    EXPECT_EQ(config_directory(), std::filesystem::path("/xdg/config"));
    EXPECT_EQ(data_directory(), std::filesystem::path("/xdg/data"));
    unsetenv("XDG_CONFIG_HOME");
    unsetenv("XDG_DATA_HOME");
    unsetenv("LOCALAPPDATA");
    // With nothing left to go by, the result is an empty path, which callers have to handle.
    setenv("HOME", "", 1);
    EXPECT_TRUE(config_directory().empty());
    EXPECT_TRUE(data_directory().empty());
}

// The variable is read as a leading number: spaces before it and text after it are ignored, so "
// 3" gives 3 and "2x" gives 2. Values outside 2 to 8 keep the plain name, as does a number too
// large to hold, even one ending in 2.
TEST_F(paths_test, cabinet_suffix_for_nodes_two_to_eight)
{
    struct suffix_case {
        const char* node;  // nullptr: unset
        const char* expected;
    };
    for (const suffix_case& c : std::initializer_list<suffix_case>{{"2", "eeprom-cab2"},
                                                                   {"02", "eeprom-cab2"},
                                                                   {"2x", "eeprom-cab2"},
                                                                   {" 3", "eeprom-cab3"},
                                                                   {"8", "eeprom-cab8"},
                                                                   {"1", "eeprom"},
                                                                   {"0", "eeprom"},
                                                                   {"9", "eeprom"},
                                                                   {"x2", "eeprom"},
                                                                   {"99999999999999999992", "eeprom"},
                                                                   {"", "eeprom"},
                                                                   {nullptr, "eeprom"}}) {
        if (c.node) setenv("VELK_CABINET_NODE", c.node, 1);
        else unsetenv("VELK_CABINET_NODE");
        EXPECT_EQ(cabinet_file_suffix("eeprom"), c.expected) << (c.node ? c.node : "(unset)");
    }
}

// The logs sit with the ROMs and play statistics: under XDG_DATA_HOME when it is set.
TEST_F(paths_test, log_paths_follow_the_data_folder_and_fall_back_to_tmp)
{
    EXPECT_EQ(session_log_path(), log_dir().string() + "/session.log");
    setenv("XDG_DATA_HOME", "/elsewhere", 1);
    EXPECT_EQ(log_directory(), "/elsewhere/VELK");
    // The column number is not checked, so -1 is written as it is and the name gets two dashes.
    EXPECT_EQ(wall_column_log_path(-1), "/elsewhere/VELK/wall-column--1.log");
    EXPECT_EQ(cabinet_log_path(2), "/elsewhere/VELK/cabinet-2.log");
    EXPECT_EQ(session_log_path(), "/elsewhere/VELK/session.log");
    unsetenv("XDG_DATA_HOME");
    unsetenv("HOME");
    // /tmp takes the place of HOME only; the rest of the usual path is kept below it.
    EXPECT_EQ(cabinet_log_path(1), "/tmp/.local/share/VELK/cabinet-1.log");
    // The focus file depends on XDG_RUNTIME_DIR and not on HOME, so it is still inside the test's
    // home until that variable goes too.
    EXPECT_EQ(wall_focus_path(), home.home().string() + "/velk-wall-focus");
    unsetenv("XDG_RUNTIME_DIR");
    EXPECT_EQ(wall_focus_path(), "/tmp/velk-wall-focus");
}

TEST_F(paths_test, fonts_try_windir_first_then_a_system_face)
{
    setenv("WINDIR", "C:/Windows", 1);
    auto fonts = find_ui_font();
    // The two Windows fonts are listed without a check that they exist, so both appear on a
    // machine without that folder.
    ASSERT_GE(fonts.size(), 2u);
    EXPECT_EQ(fonts[0], std::filesystem::path("C:/Windows/Fonts/segoeui.ttf"));
    EXPECT_EQ(fonts[1], std::filesystem::path("C:/Windows/Fonts/arial.ttf"));
    // A system face is optional because the machine may have none, but one that is offered has to
    // exist.
    if (fonts.size() > 2) {
        EXPECT_TRUE(std::filesystem::exists(fonts[2]));
    }
}

// A machine whose font lookup finds nothing (fontconfig with no fonts, no DejaVu where it is looked for) is told every
// place looked in; candidates that do not open are each named with the library's reason.
TEST_F(paths_test, a_font_failure_names_what_was_looked_for)
{
    // Puts the variable back when the test ends, so later font lookups in this process see the
    // machine's own setup.
    const test_env::scoped_env saved{"FONTCONFIG_FILE"};
    const auto empty = home.home() / "fonts.conf";
    test_env::write_file(empty, "<?xml version=\"1.0\"?>\n<fontconfig></fontconfig>\n");
    // The configuration names no font folders, so fontconfig has nothing to offer whatever fonts
    // are installed.
    setenv("FONTCONFIG_FILE", empty.c_str(), 1);
    EXPECT_EQ(ui_font_failure({}), "no TrueType font was found; looked for fontconfig's sans-serif face as a .ttf "
                                   "file (it offered no file), /usr/share/fonts/truetype/dejavu/DejaVuSans.ttf, "
                                   "/usr/share/fonts/TTF/DejaVuSans.ttf");
    setenv("WINDIR", "C:/Windows", 1);
    // rfind with position 0 can match only at the start, so this compares the beginning of the
    // message. The Windows candidates have to come before the others.
    EXPECT_EQ(ui_font_failure({}).rfind("no TrueType font was found; looked for C:/Windows/Fonts/segoeui.ttf, "
                                        "C:/Windows/Fonts/arial.ttf, fontconfig's",
                                        0),
              0u)
        << ui_font_failure({});
    // Once candidates were tried, the message lists those instead of the places searched. An empty
    // reason is spelled out.
    EXPECT_EQ(ui_font_failure({{"/a.ttf", "Couldn't open /a.ttf"}, {"/b.ttf", ""}}),
              "tried /a.ttf (Couldn't open /a.ttf); /b.ttf (no reason given)");
}

// The sink opens once per process, so each case runs in a child of its own.
TEST_F(paths_test, cabinet_log_first_open_wins)
{
    std::filesystem::create_directories(log_dir());
    // In the child, a line logged before the log is open is dropped, numbers 0 and 9 open nothing,
    // and 3 opens the log. The later opens all fail. The exit code carries these results to the
    // parent. std::exit does not destroy the fixture, so the home folder is still there to be
    // read.
    EXPECT_EXIT(
        {
            log_line("dropped %d", 1);
            open_cabinet_log(0);
            open_cabinet_log(9);
            bool none = !log_is_open();
            open_cabinet_log(3);
            log_line("hello %s", "there");
            open_cabinet_log(2);
            bool wall = open_wall_column_log(1, 2);
            bool session = open_session_log();
            std::exit(none && !wall && !session ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
    // The first line is a heading written on opening. The dropped line is missing, and the refused
    // open of cabinet 2 added nothing.
    EXPECT_EQ(read_file(log_dir() / "cabinet-3.log"), "cabinet 3 of 2\nhello there\n");
    EXPECT_FALSE(std::filesystem::exists(log_dir() / "cabinet-2.log"));
    EXPECT_FALSE(std::filesystem::exists(log_dir() / "cabinet-0.log"));
}

// A fresh home has no data folder yet: the log makes it, and a folder that cannot be made means no log.
TEST_F(paths_test, the_first_line_makes_the_log_folder)
{
    // Two levels are missing here, fresh and data, besides the VELK folder itself.
    const std::filesystem::path data = home.home() / "fresh" / "data";
    setenv("XDG_DATA_HOME", data.c_str(), 1);
    EXPECT_EXIT(
        {
            bool opened = open_session_log();
            log_line("identifying %s", "x.zip");
            std::exit(opened ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
    EXPECT_EQ(read_file(data / "VELK" / "session.log"), "single cabinet\nidentifying x.zip\n");

    test_env::write_file(home.home() / "blocked", "a file where the data folder would go");
    setenv("XDG_DATA_HOME", (home.home() / "blocked").c_str(), 1);
    // Exit code 0 needs both a failed open and a log that reports itself closed.
    EXPECT_EXIT(std::exit(open_session_log() || log_is_open() ? 1 : 0), ::testing::ExitedWithCode(0), "");
}
