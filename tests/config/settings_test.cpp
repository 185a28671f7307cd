/*
 * Checks loading, parsing and saving of the settings file, then how saves from the launcher and
 * from a running game share it. A game's save is queued and written in the background, while the
 * launcher's is tried at once. A save that fails stays pending, and loading sees pending values
 * before they reach the disk. The later tests force such failures by refusing file renames or by
 * holding the folder's lock. They have to lift the obstacle and then finish the background saves
 * before they can look for the result in the file.
 */
#include "config/settings.h"

#include "platform/atomic_file.h"
#include "platform/background_saver.h"
#include "tests/app/test_env.h"
#include "tests/support/refused_renames.h"

#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

using test_env::read_file;
using test_env::write_file;

namespace {

// The exact bytes of a file saved from default settings, line order included. A newly persisted
// setting, or a changed default, has to be entered here too.
const char* const default_file =
    "master_volume=100\nmusic_volume=100\neffects_volume=100\nwindow_width=1280\nfullscreen=0\nvsync=1\n"
    "integer_scaling=1\nlinear_filtering=0\nshow_fps=0\nshow_renderer=1\nnetwork_play=0\nrenderer=opengl\n"
    "output=single\nrom_directory=\nchd_directory=\nmedia_directory=\nbrowse_group=publisher\n"
    "media_artwork_category=box2d\nlibrary_setup_complete=0\n";

// The file path is built from home, so home has to be declared first.
struct settings_test : ::testing::Test {
    test_env::fake_home home;
    std::filesystem::path file = home.home() / ".config" / "VELK" / "settings.ini";
};

} // namespace

TEST_F(settings_test, odd_values_load_by_the_rules)
{
    // The leading space before show_fps makes it a different key, so that line has no effect. The
    // carriage return after vsync=0 is dropped and the value still counts.
    write_file(file, "master_volume=250\nmusic_volume=-5\neffects_volume=50abc\nwindow_scale=3\nfullscreen=TRUE\n"
                     "renderer=Vulkan\nbrowse_group=genre\n show_fps=1\nmedia_artwork_category=wheel\nvsync=0\r\n");
    emulator_settings s = load_settings();
    // Volumes are limited to 0 to 200, so 250 becomes 200 and -5 becomes 0. For 50abc the leading
    // digits are used.
    EXPECT_EQ(s.master_volume, 200);
    EXPECT_EQ(s.music_volume, 0);
    EXPECT_EQ(s.effects_volume, 50);
    // A scale is turned into a width in steps of 640: 3 * 640 = 1920.
    EXPECT_EQ(s.window_width, 1920);
    // Words are compared with their case, so TRUE and Vulkan are not recognised and the defaults
    // stay. The same goes for group and category names that are not known.
    EXPECT_FALSE(s.fullscreen);
    EXPECT_EQ(s.renderer, 0);
    EXPECT_EQ(s.browse_group, "publisher");
    EXPECT_FALSE(s.show_fps);
    EXPECT_EQ(s.media_artwork_category, "box2d");
    EXPECT_FALSE(s.vsync);
}

// The return value tells whether the whole text was a number, but the field can change even when
// it is false: "3x" stores 3. With no leading number, or one that does not fit 32 bits, the field
// is left alone.
TEST_F(settings_test, value_parsers)
{
    struct int_case {
        const char* text;
        int32_t stored;
        bool whole;
    };
    for (const int_case& c : std::initializer_list<int_case>{{"50", 50, true},
                                                             {"-5", -5, true},
                                                             {"3x", 3, false},
                                                             {"abc", 7, false},
                                                             {"", 7, false},
                                                             {"-", 7, false},
                                                             {"+5", 7, false},
                                                             {" 5", 7, false},
                                                             {"2147483647", 2147483647, true},
                                                             {"-2147483648", INT32_MIN, true},
                                                             {"2147483648", 7, false},
                                                             {"99999999999999999999", 7, false}}) {
        // 7 appears in none of the texts, so finding it afterwards means that nothing was stored.
        int32_t field = 7;
        EXPECT_EQ(parse_setting_int(c.text, field), c.whole) << c.text;
        EXPECT_EQ(field, c.stored) << c.text;
    }
    // -1 marks texts that are neither true nor false and have to leave the field as it was.
    for (auto [text, expected] : std::initializer_list<std::pair<const char*, int>>{
             {"1", 1}, {"true", 1}, {"0", 0}, {"false", 0}, {"TRUE", -1}, {"yes", -1}, {"", -1}}) {
        // Starting from both values tells an untouched field from one that was set to what it
        // already held.
        bool on = true, off = false;
        parse_setting_bool(text, on);
        parse_setting_bool(text, off);
        if (expected < 0) EXPECT_TRUE(on && !off) << text;
        else EXPECT_TRUE(on == bool(expected) && off == bool(expected)) << text;
    }
}

TEST_F(settings_test, later_lines_win_and_width_clamps)
{
    // The width of 100 replaces the earlier scale and is raised to 320. The later scale of 3x is
    // ignored, though a volume accepts trailing text; taken as 3 it would have given 1920. The
    // last lines, one with an unknown key and one without an equals sign, are skipped.
    write_file(file, "window_scale=2\nwindow_width=100\nrenderer=software\noutput=dual\nrom_directory=/r o m\n"
                     "master_volume=abc\nwindow_scale=3x\nbrowse_group=letter\nmedia_artwork_category=marquee\n"
                     "fullscreen=true\nkey =1\nmusic_volume");
    emulator_settings s = load_settings();
    EXPECT_EQ(s.window_width, 320);
    EXPECT_EQ(s.renderer, 2);
    EXPECT_EQ(s.output, 1);
    EXPECT_EQ(s.rom_directory, "/r o m");
    EXPECT_EQ(s.master_volume, 100);
    EXPECT_EQ(s.browse_group, "letter");
    EXPECT_EQ(s.media_artwork_category, "marquee");
    EXPECT_TRUE(s.fullscreen);

    write_file(file, "window_width=9000\nwindow_width=640\nwindow_scale=12\n");
    // The last line decides: 12 * 640 = 7680, not the 640 before it.
    EXPECT_EQ(load_settings().window_width, 7680);
}

TEST_F(settings_test, saving_defaults_writes_exactly_the_nineteen_lines)
{
    ASSERT_TRUE(save_settings(emulator_settings{}));
    EXPECT_EQ(read_file(file), default_file);
    // The settings file has to be the only entry, so a save may leave no temporary or lock file
    // beside it.
    std::vector<std::filesystem::path> entries(std::filesystem::directory_iterator(file.parent_path()), {});
    EXPECT_EQ(entries, std::vector<std::filesystem::path>{file});
}

TEST_F(settings_test, round_trip_keeps_persisted_fields_only)
{
    emulator_settings s;
    s.master_volume = 150;
    s.music_volume = 20;
    s.effects_volume = 0;
    s.window_width = 2560;
    s.fullscreen = true;
    s.vsync = false;
    s.integer_scaling = false;
    s.linear_filtering = true;
    s.show_fps = true;
    s.show_renderer = false;
    s.network_play = true;
    s.renderer = 1;
    s.output = 1;
    s.rom_directory = "/roms";
    s.chd_directory = "/chd dir";
    // The equals sign inside the value has to survive, so a line may be split at its first one
    // only.
    s.media_directory = "/media=x";
    s.browse_group = "board";
    s.media_artwork_category = "coverflow";
    s.library_setup_complete = true;
    // From here on the fields belong to the running session. They get values other than their
    // defaults, so that writing them by mistake would show after loading.
    s.wall_count = 4;
    s.wall_slot = 2;
    s.display_index = 1;
    s.twin_one_screen = true;
    s.dual_output_displays = true;
    ASSERT_TRUE(save_settings(s));
    emulator_settings back = load_settings();
    emulator_settings expected = s;
    expected.wall_count = 0;
    expected.wall_slot = 0;
    expected.display_index = -1;
    expected.twin_one_screen = false;
    expected.dual_output_displays = false;
    // std::tie makes a tuple of references, which allows all fields to be compared at once. A
    // field missing from this list is not checked, so new settings have to be added to it.
    auto as_tuple = [](const emulator_settings& e) {
        return std::tie(e.master_volume, e.music_volume, e.effects_volume, e.window_width, e.fullscreen, e.vsync,
                        e.integer_scaling, e.linear_filtering, e.show_fps, e.show_renderer, e.renderer, e.output,
                        e.rom_directory, e.chd_directory, e.media_directory, e.media_artwork_category,
                        e.browse_group, e.library_setup_complete, e.network_play, e.display_index,
                        e.dual_output_displays, e.twin_one_screen, e.wall_slot, e.wall_count);
    };
    EXPECT_EQ(as_tuple(back), as_tuple(expected));
}

// The old location is used only while the new file does not exist. Saving creates the new file,
// and from then on edits to the old one have no effect: the width stays 800 though the old file
// says 900.
TEST_F(settings_test, legacy_file_is_read_never_written)
{
    auto legacy = home.home() / ".config" / "tarnwick_emulator" / "settings.ini";
    write_file(legacy, "window_width=800\n");
    emulator_settings s = load_settings();
    EXPECT_EQ(s.window_width, 800);
    ASSERT_TRUE(save_settings(s));
    EXPECT_TRUE(std::filesystem::exists(file));
    EXPECT_EQ(read_file(legacy), "window_width=800\n");
    write_file(legacy, "window_width=900\n");
    EXPECT_EQ(load_settings().window_width, 800);
}

TEST_F(settings_test, without_any_folder_the_file_is_in_the_working_folder)
{
    // With no folder to build on, the path becomes relative, so the test moves into a temporary
    // working folder to keep the file out of the real one.
    unsetenv("HOME");
    test_env::temp_dir work;
    auto old = std::filesystem::current_path();
    std::filesystem::current_path(work.path());
    EXPECT_EQ(settings_path(), std::filesystem::path("VELK-settings.ini"));
    // The results are kept and checked after the working folder is restored. That has to happen
    // before work is destroyed, or the process would be left standing in a removed folder.
    bool saved = save_settings(emulator_settings{});
    bool exists = std::filesystem::exists(work.path() / "VELK-settings.ini");
    std::filesystem::current_path(old);
    EXPECT_TRUE(saved);
    EXPECT_TRUE(exists);
}

TEST_F(settings_test, a_newline_in_a_value_is_refused_and_nothing_written)
{
    ASSERT_TRUE(save_settings(emulator_settings{}));
    emulator_settings s;
    // Written as it is, this value would become two lines, and the second would switch fullscreen
    // on at the next load.
    s.rom_directory = "/roms\nfullscreen=1";
    EXPECT_FALSE(save_settings(s));
    EXPECT_EQ(read_file(file), default_file);
    std::vector<std::filesystem::path> entries(std::filesystem::directory_iterator(file.parent_path()), {});
    // A refused save may not leave a temporary file behind either.
    EXPECT_EQ(entries.size(), 1u);
}

TEST_F(settings_test, save_fails_when_the_folder_cannot_be_made)
{
    // A plain file stands where the configuration folder should be, so no folder can be made below
    // it. The save has to report this and leave the file as it was.
    write_file(home.home() / "blocker", "x");
    setenv("XDG_CONFIG_HOME", (home.home() / "blocker").c_str(), 1);
    EXPECT_FALSE(save_settings(emulator_settings{}));
    EXPECT_EQ(read_file(home.home() / "blocker"), "x");
}

// A launcher change right after a game: the game's in-game save, still waiting for its pace or to be tried again
// after a failed write, never lands over it.
TEST_F(settings_test, a_launcher_change_right_after_a_game_outlives_the_games_waiting_save)
{
    testing::internal::CaptureStderr();  // the failed tries say so
    // Covers both reasons for a game's save to be waiting: the pace between writes, and a failed
    // write due for another try.
    for (const bool retried : {false, true}) {
        // The saver works on its own thread, so the trials are repeated to give different timings
        // a chance.
        for (int trial = 0; trial < 12; ++trial) {
            SCOPED_TRACE(testing::Message() << (retried ? "retried" : "paced") << " trial " << trial);
            emulator_settings game;
            game.master_volume = 10 + trial;
            platform::test_seam_refuse_file_renames(retried);
            ASSERT_TRUE(save_settings_in_background(game));
            game.music_volume = 5;
            ASSERT_TRUE(save_settings_in_background(game));  // waits for the pace, or for the next try
            if (retried) platform::finish_background_saves();  // its try has failed: it waits to be tried again
            // Writing has to work again before the launcher saves, otherwise its own save would
            // fail too.
            platform::test_seam_refuse_file_renames(false);
            emulator_settings launcher;
            launcher.master_volume = 150;
            EXPECT_TRUE(save_settings(launcher));
            platform::finish_background_saves();  // whatever still waited
            // The game's volumes run from 10 to 21, so any value but 150 means that a waiting save
            // landed on top.
            EXPECT_EQ(load_settings().master_volume, 150);
        }
    }
    testing::internal::GetCapturedStderr();
}

TEST_F(settings_test, missing_file_gives_defaults_and_names_renderers)
{
    emulator_settings s = load_settings();
    EXPECT_EQ(s.window_width, 1280);
    EXPECT_EQ(s.media_artwork_category, "box2d");
    EXPECT_STREQ(renderer_name(1), "vulkan");
    EXPECT_STREQ(renderer_name(2), "software");
    // A number without a renderer of its own falls back to the name of renderer 0.
    EXPECT_STREQ(renderer_name(7), "opengl");
    EXPECT_EQ(settings_path_text(), file.string());
}

namespace {

// The lines of what was printed that name the file.
std::vector<std::string> lines_naming(const std::string& printed, const std::filesystem::path& file)
{
    // Filtering by the path keeps unrelated output on stderr from upsetting the exact comparisons
    // below.
    std::vector<std::string> named;
    for (const std::string& line : test_env::lines_of(printed))
        if (line.find(file.string()) != std::string::npos) named.push_back(line);
    return named;
}

} // namespace

// A game's settings change that could not be written by the session's end (the disk refuses it, or another holder
// keeps the folder's lock past the writer's wait) is what the launcher loads and changes next: both changes land
// once the file can be written, none over the other.
TEST_F(settings_test, a_game_change_not_yet_on_the_disk_is_what_the_launcher_loads_and_changes)
{
    testing::internal::CaptureStderr();  // the failed writes say so
    for (const bool refused : {true, false}) {
        SCOPED_TRACE(refused ? "refused by the disk" : "folder locked by another holder");
        // Puts the defaults back on the disk, so the second pass cannot succeed on what the first
        // one wrote.
        ASSERT_TRUE(save_settings(emulator_settings{}));
        // Optional, so that the lock can be released in the middle of the pass; it stays empty
        // when renames are refused instead.
        std::optional<platform::folder_lock> holder;
        if (refused) platform::test_seam_refuse_file_renames(true);
        else ASSERT_TRUE(holder.emplace(file.parent_path()).held());
        emulator_settings game;
        game.window_width = 1000;
        ASSERT_TRUE(save_settings_in_background(game));
        platform::finish_background_saves();  // the session's end: its try fails
        // The disk still says 1280. The 1000 comes from the save that is pending, and the launcher
        // builds its change on top of it.
        emulator_settings launcher = load_settings();
        EXPECT_EQ(launcher.window_width, 1000);
        launcher.media_artwork_category = "box3d";
        // False means not written yet, not thrown away: the next two loads already return both
        // changes.
        EXPECT_FALSE(save_settings(launcher));
        EXPECT_EQ(load_settings().window_width, 1000);
        EXPECT_EQ(load_settings().media_artwork_category, "box3d");
        // Both obstacles are lifted whichever was in use, since undoing the unused one does
        // nothing.
        platform::test_seam_refuse_file_renames(false);
        holder.reset();
        platform::finish_background_saves();
        const std::string saved = read_file(file);
        // The newlines around the text make sure that a complete line is matched, not part of a
        // longer key or value.
        EXPECT_NE(saved.find("\nwindow_width=1000\n"), std::string::npos) << saved;
        EXPECT_NE(saved.find("\nmedia_artwork_category=box3d\n"), std::string::npos) << saved;
    }
    testing::internal::GetCapturedStderr();
}

// A save that cannot be written now, from the launcher or from a game, is kept and said to be saved later, not
// lost; once it lands nothing more is said. Only one that still cannot be written at the exit is told as not saved.
TEST_F(settings_test, a_save_kept_for_later_says_so_and_only_the_exit_calls_it_lost)
{
    ASSERT_TRUE(save_settings(emulator_settings{}));
    const std::string kept =
        "Settings kept but not saved yet: they will be saved to " + file.string() + " once its folder can be written";
    const std::string lost = "Could not save settings to " + file.string();
    for (const bool in_game : {false, true}) {
        SCOPED_TRACE(in_game ? "in game" : "in the launcher");
        emulator_settings s;
        s.master_volume = in_game ? 30 : 40;
        platform::test_seam_refuse_file_renames(true);
        testing::internal::CaptureStderr();
        if (in_game) {
            // Queueing succeeds even while renames are refused. The failure shows only when the
            // save is tried, so the background work has to be finished before stderr is read.
            ASSERT_TRUE(save_settings_in_background(s));
            platform::finish_background_saves();
        } else {
            EXPECT_FALSE(save_settings(s));
        }
        // Exactly one message is expected, so repeated tries may not repeat it.
        EXPECT_EQ(lines_naming(testing::internal::GetCapturedStderr(), file), std::vector<std::string>{kept});
        EXPECT_EQ(load_settings().master_volume, s.master_volume);
        platform::test_seam_refuse_file_renames(false);
        // A new capture separates what is printed after the obstacle is gone, when the save has to
        // land in silence.
        testing::internal::CaptureStderr();
        platform::finish_background_saves();
        EXPECT_EQ(lines_naming(testing::internal::GetCapturedStderr(), file), std::vector<std::string>{});
        EXPECT_NE(read_file(file).find("master_volume=" + std::to_string(s.master_volume) + "\n"), std::string::npos);
    }

    emulator_settings s;
    s.master_volume = 50;
    platform::test_seam_refuse_file_renames(true);
    testing::internal::CaptureStderr();
    EXPECT_FALSE(save_settings(s));
    // The exit variant gives up on what it cannot write, which adds the second message after the
    // first.
    platform::finish_background_saves_at_exit();
    EXPECT_EQ(lines_naming(testing::internal::GetCapturedStderr(), file), (std::vector<std::string>{kept, lost}));
    platform::test_seam_refuse_file_renames(false);
    platform::finish_background_saves();  // landed: the test program's own exit has nothing to say
}

// A launcher change while another holder keeps the settings folder's lock, even with a game's change waiting for
// that lock on the saver's thread: it is kept for later at once, never after a wait for the lock, and lands (with
// the game's change) once the lock is free.
TEST_F(settings_test, a_launcher_change_never_waits_for_the_folders_lock)
{
    ASSERT_TRUE(save_settings(emulator_settings{}));
    testing::internal::CaptureStderr();  // the tries held up say so
    // Builds the lock in place and keeps it until the reset further down, so neither the game's
    // nor the launcher's save can be written before that.
    std::optional<platform::folder_lock> holder(std::in_place, file.parent_path());
    ASSERT_TRUE(holder->held());
    emulator_settings game;
    game.window_width = 1000;
    ASSERT_TRUE(save_settings_in_background(game));
    // Two changes in a row: the second load already contains the first change and the game's
    // width, and its category has to be the one that remains.
    for (const char* category : {"box3d", "titles"}) {
        SCOPED_TRACE(category);
        emulator_settings launcher = load_settings();
        launcher.media_artwork_category = category;
        const auto started = std::chrono::steady_clock::now();
        EXPECT_FALSE(save_settings(launcher));
        const auto took = std::chrono::steady_clock::now() - started;
        // A save that sat out the lock's normal wait would take at least this long, so staying
        // below it shows that there was no full wait. The steady clock is not affected by changes
        // of the system time.
        EXPECT_LT(took, platform::folder_lock::default_wait)
            << std::chrono::duration_cast<std::chrono::milliseconds>(took).count() << " ms";
    }
    // The lock has to be released first, or finishing the saves would only fail again.
    holder.reset();
    platform::finish_background_saves();
    testing::internal::GetCapturedStderr();
    const std::string saved = read_file(file);
    // The width comes from the game and the category from the launcher's last change, so both were
    // merged into one file.
    EXPECT_NE(saved.find("\nwindow_width=1000\n"), std::string::npos) << saved;
    EXPECT_NE(saved.find("\nmedia_artwork_category=titles\n"), std::string::npos) << saved;
}
