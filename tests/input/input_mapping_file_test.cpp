/*
 * Checks how key and pad bindings travel between an input_mapping and its text file. Round trips
 * write a mapping and load it back, while the parsing tests feed hand-written lines through
 * load_text and compare the result with the defaults. The remaining tests cover saving: where the
 * file goes, what a failed write leaves behind, and how an edit that cannot be written stays in
 * use until a background save lands it. A failed save stays pending beyond the call, so a test
 * that causes one has to clear the obstacle and see the save through before it ends.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "input/input_mapping_file.h"
#include "platform/atomic_file.h"
#include "platform/background_saver.h"
#include "tests/input/binding_literals.h"
#include "tests/input/input_test_env.h"
#include "tests/support/lock_holder.h"

namespace {

using enum input_action;

// Contains no dot, because dots separate the parts of a binding's name in the file.
const std::string guid = "030000005e040000ea02000000007801";

// getline drops the line feed but keeps a carriage return. A file that cannot be opened gives an
// empty list, so polling callers need no separate check.
std::vector<std::string> read_lines(const std::filesystem::path& path)
{
    std::ifstream file(path);
    std::vector<std::string> lines;
    for (std::string line; std::getline(file, line);)
        lines.push_back(line);
    return lines;
}

class InputMappingFile : public ::testing::Test {
protected:
    // Loads a file holding exactly the given text.
    input_mapping load_text(const std::string& text)
    {
        // The same file is overwritten on each call, so rows of a table do not affect each other.
        // Binary mode keeps the line ends as given, and the unnamed stream closes at the end of
        // its statement, so the text is on disk before the load starts.
        const auto path = env.folder() / "sample.ini";
        std::ofstream(path, std::ios::binary) << text;
        return load_input_mapping_file(path.string());
    }
    isolated_input_env env;
};

// The 35 lines are one heading and 34 bindings, which makes index 34 the last. The file is written
// under a .tmp name first, and that name must be gone after a successful write.
TEST_F(InputMappingFile, DefaultMappingWritesThirtyFiveLinesAndReadsBackEqual)
{
    const std::string path = input_mapping_path();
    EXPECT_EQ(path, (env.config() / "VELK" / "input.ini").string());
    ASSERT_TRUE(write_input_mapping(make_default_mapping(), path));
    const auto lines = read_lines(path);
    ASSERT_EQ(lines.size(), 35u);
    EXPECT_EQ(lines[0], "# VELK input mappings. Edit through the launcher.");
    EXPECT_EQ(lines[1], "keyboard.coin1=key:34");
    EXPECT_EQ(lines[34], "keyboard.p2_action3=key:6");
    EXPECT_FALSE(std::filesystem::exists(path + ".tmp"));
    EXPECT_EQ(load_input_mapping(), make_default_mapping());
}

// An empty input_binding means deliberately unbound and is written as none. It has to survive the
// trip in a game's section, because an action without a line there reads back as inherit. The
// target's two parent folders do not exist yet, so the write has to create them.
TEST_F(InputMappingFile, FullMappingRoundTrips)
{
    input_mapping mapping = make_default_mapping();
    mapping.keyboard[coin2] = input_binding{};
    input_profile& general = mapping.general_controller_profile(guid);
    general[gas] = axis(5, -1);
    general[coin1] = button(25);
    game_input_overrides& daytona = mapping.game_overrides("daytona");
    daytona.keyboard[shift_up] = key(225);
    daytona.keyboard[view1] = input_binding{};
    daytona.controller_profile(guid)[p1_action1] = button(0);
    daytona.controller_profile(guid)[brake] = input_binding{};
    mapping.game_overrides("vcop").keyboard[coin1] = key(30);

    const std::string path = (env.folder() / "deep" / "er" / "input.ini").string();
    ASSERT_TRUE(write_input_mapping(mapping, path));
    EXPECT_EQ(load_input_mapping_file(path), mapping);
    const auto lines = read_lines(path);
    EXPECT_NE(std::find(lines.begin(), lines.end(), "controller." + guid + ".gas=axis:5:-1"), lines.end());
    EXPECT_NE(std::find(lines.begin(), lines.end(), "game.daytona.controller." + guid + ".p1_action1=button:0"),
              lines.end());
    EXPECT_NE(std::find(lines.begin(), lines.end(), "game.daytona.keyboard.view1=none"), lines.end());
}

// read_lines has already removed the line feeds, so each line gets a fresh CR LF pair and the
// result must equal the mapping saved with plain line ends.
TEST_F(InputMappingFile, CrLfLineEndsKeepEveryBinding)
{
    input_mapping mapping = make_default_mapping();
    mapping.keyboard[coin1] = key(30);
    mapping.game_overrides("vcop").keyboard[coin2] = input_binding{};
    const std::string path = (env.folder() / "saved.ini").string();
    ASSERT_TRUE(write_input_mapping(mapping, path));
    std::string crlf;
    for (const std::string& line : read_lines(path))
        crlf += line + "\r\n";
    EXPECT_EQ(load_text(crlf), mapping);
    // Only one CR goes: a value ending in a second one is not a binding.
    EXPECT_EQ(load_text("keyboard.coin1=key:30\r\r\n").keyboard, make_default_mapping().keyboard);
}

// Entries that could not be read back are skipped one by one, and the write still succeeds. What
// is left is the default 35 lines. The refusals cover a game name, a key code, a button on the
// keyboard, and a controller name that is empty or contains a dot.
TEST_F(InputMappingFile, InvalidEntriesAreNotWritten)
{
    input_mapping mapping = make_default_mapping();
    mapping.game_overrides("inheritonly"); // all inherit: no lines, gone after reading back
    mapping.game_overrides("Bad-Name").keyboard[coin1] = key(30);
    mapping.game_overrides("keys").keyboard[coin1] = key(19);
    mapping.game_overrides("keys").keyboard[coin2] = button(3);
    mapping.general_controller_profile("with.dot");
    mapping.general_controller_profile("");
    const std::string path = (env.folder() / "input.ini").string();
    ASSERT_TRUE(write_input_mapping(mapping, path));
    EXPECT_EQ(read_lines(path).size(), 35u);
    EXPECT_EQ(load_input_mapping_file(path), make_default_mapping());
}

TEST_F(InputMappingFile, SingleLinesAreCheckedExactly)
{
    struct row {
        const char* line;
        input_binding coin1;
    };
    // The default for coin1 is key 34, so a row expecting 34 shows that the line changed nothing.
    // Spaces are not trimmed, and inherit is refused here because the general keyboard has nothing
    // to inherit from. The row with key:35:junk uses another code to show that the line is
    // accepted and the text after the second colon ignored.
    const row rows[] = {
        {"keyboard.coin1=key:19", key(34)},   {"keyboard.coin1=key:41", key(34)},
        {"keyboard.coin1=key:512", key(34)},  {"keyboard.coin1=inherit", key(34)},
        {"keyboard.coin1 = key:34", key(34)}, {"keyboard.coin1=key:34 ", key(34)},
        {"keyboard.coin1=key:-5", key(34)},   {"keyboard.coin1=button:3", key(34)},
        {"keyboard.coin1=key:", key(34)},     {"keyboard.coin1=none", input_binding{}},
        {"keyboard.coin1=key:34:9", key(34)}, {"keyboard.coin1=key:35:junk", key(35)},
        {"keyboard.coin1", key(34)},          {"#keyboard.coin1=key:35", key(34)},
    };
    for (const row& r : rows) {
        const input_mapping mapping = load_text(std::string(r.line) + "\n");
        EXPECT_EQ(mapping.keyboard[coin1], r.coin1) << r.line;
        EXPECT_TRUE(mapping.controllers.empty() && mapping.games.empty()) << r.line;
    }
}

// Comparing the whole mapping also catches an entry created before its value was checked, such as
// an added controller G with only default bindings. The limits lie just past accepted values: axis
// 6 and button 26 are refused, while axis 5 and button 25 are used elsewhere in these tests.
TEST_F(InputMappingFile, RefusedLinesCreateNoEntries)
{
    for (const char* line : {"controller.G.gas=axis:5:2", "controller.G.gas=key:82", "controller..gas=button:1",
                             "controller.G.gas=axis:6:1", "controller.G.gas=axis:5", "controller.G.gas=button:26",
                             "controller.G.nothing=button:1", "game.Daytona.keyboard.coin1=key:34",
                             "game.daytona.keyboard.coin1=button:1", "game.daytona.controller.G.coin1=key:1",
                             "game.daytona.coin1=key:34", "keyboard.coin1.extra=key:34"}) {
        const input_mapping mapping = load_text(std::string(line) + "\n");
        EXPECT_EQ(mapping, make_default_mapping()) << line;
    }
}

// A general controller entry starts from the default profile, so G has start1 on button 6 although
// no line mentions it. A game's entry starts with each action inheriting, so daytona's coin2 stays
// inherit. The vcop line assigns inherit and changes no value, yet it still creates the entry for
// H. The bad line is skipped without ending the load.
TEST_F(InputMappingFile, ValidLinesCreateEntriesInFirstSeenOrder)
{
    const input_mapping mapping = load_text("controller.G.gas=axis:5:1\n"
                                            "bad line\n"
                                            "game.daytona.keyboard.coin1=key:34\n"
                                            "game.vcop.controller.H.p1_action1=inherit\n"
                                            "controller.A.coin1=none\n"
                                            "game.daytona.keyboard.coin1=key:30\n"
                                            "controller.G.brake=axis:4:-1\n");
    ASSERT_EQ(mapping.controllers.size(), 2u);
    EXPECT_EQ(mapping.controllers[0].guid, "G");
    EXPECT_EQ(mapping.controllers[0].profile[gas], axis(5, 1));
    EXPECT_EQ(mapping.controllers[0].profile[brake], axis(4, -1));
    EXPECT_EQ(mapping.controllers[0].profile[start1], button(6)); // created from the default
    EXPECT_EQ(mapping.controllers[1].guid, "A");
    EXPECT_EQ(mapping.controllers[1].profile[coin1], input_binding{});
    ASSERT_EQ(mapping.games.size(), 2u);
    EXPECT_EQ(mapping.games[0].game, "daytona");
    EXPECT_EQ(mapping.games[0].keyboard[coin1], key(30)); // the later line wins
    EXPECT_EQ(mapping.games[0].keyboard[coin2], inherit);
    EXPECT_EQ(mapping.games[1].game, "vcop");
    ASSERT_EQ(mapping.games[1].controllers.size(), 1u);
    EXPECT_EQ(mapping.games[1].controllers[0].profile, make_inherit_profile());
}

TEST_F(InputMappingFile, EmptyOrMissingFilesGiveTheDefaults)
{
    EXPECT_EQ(load_text(""), make_default_mapping());
    EXPECT_EQ(load_text("# only\n#comments\n\n"), make_default_mapping());
    EXPECT_EQ(load_input_mapping_file((env.folder() / "absent.ini").string()), make_default_mapping());
}

// The working folder belongs to the whole process, so it has to be restored for later tests. The
// checks in between are EXPECT and not ASSERT, because a failed ASSERT would return before the
// last line.
TEST_F(InputMappingFile, WithoutConfigFolderTheFileSitsInTheWorkingFolder)
{
    unsetenv("XDG_CONFIG_HOME");
    unsetenv("LOCALAPPDATA");
    unsetenv("HOME");
    const auto previous = std::filesystem::current_path();
    std::filesystem::current_path(env.folder());
    EXPECT_EQ(input_mapping_path(), "VELK-input.ini");
    EXPECT_TRUE(make_default_mapping().save());
    EXPECT_TRUE(std::filesystem::is_regular_file(env.folder() / "VELK-input.ini"));
    std::filesystem::current_path(previous);
}

TEST_F(InputMappingFile, FailedWritesLeaveNoTemporaryFile)
{
    // A regular file where the VELK folder goes.
    std::filesystem::create_directories(env.config());
    std::ofstream(env.config() / "VELK") << "in the way";
    EXPECT_FALSE(write_input_mapping(make_default_mapping(), input_mapping_path()));

    // A non-empty folder where the file goes: the temporary file is written, the rename fails.
    const auto target = env.folder() / "busy" / "input.ini";
    std::filesystem::create_directories(target / "inside");
    EXPECT_FALSE(write_input_mapping(make_default_mapping(), target.string()));
    EXPECT_FALSE(std::filesystem::exists(target.string() + ".tmp"));
    EXPECT_TRUE(std::filesystem::is_directory(target / "inside"));

    // Both are kept for later: with the way cleared they land, and nothing is left waiting for the next test.
    std::filesystem::remove(env.config() / "VELK");
    std::filesystem::remove_all(target);
    // Runs the pending saves to their end, so the obstacles have to be removed before this call.
    platform::finish_background_saves();
    EXPECT_EQ(load_input_mapping_file(target.string()), make_default_mapping());
    EXPECT_TRUE(std::filesystem::is_regular_file(target));
    EXPECT_TRUE(std::filesystem::is_regular_file(input_mapping_path()));
}

// Another program keeps the configuration folder's lock (another VELK, a backup tool): an edit's save never waits
// for it. The edit stays and is what a game opening now reads, one line says so, the exit says once more that it
// is not saved yet, and it lands by itself once the lock is free.
TEST_F(InputMappingFile, AnEditUnderAHeldFolderLockIsKeptUsedAndSavedOnceTheLockIsFree)
{
    // Saves once before the lock is taken, so that the folder exists for the holder and the file
    // has old content to compare with.
    ASSERT_TRUE(make_default_mapping().save());
    const std::filesystem::path file = input_mapping_path();
    const std::vector<std::string> old_lines = read_lines(file);
    input_mapping mapping = make_default_mapping();
    mapping.keyboard[coin1] = key(30);
    lock_holder holder(file.parent_path());
    ASSERT_GT(holder.pid, 0);

    testing::internal::CaptureStderr();
    const auto started = std::chrono::steady_clock::now();
    EXPECT_FALSE(mapping.save());
    const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started);
    std::printf("the save under the held lock took %lld ms\n", static_cast<long long>(took.count()));
    // Finishing below the default lock wait shows that the save did not sit out the timeout.
    EXPECT_LT(took, platform::folder_lock::default_wait);
    // The load returns the edit although the file still has its old lines, so the kept mapping
    // takes precedence over the disk while a save is pending.
    EXPECT_EQ(load_input_mapping(), mapping);
    EXPECT_EQ(read_lines(file), old_lines);
    // The lock is still held, so this last attempt fails too and adds the second of the two
    // expected messages.
    platform::finish_background_saves_at_exit();
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "Controls kept but not saved yet: they will be saved to " + file.string() +
                  " once its folder can be written\nCould not save controls to " + file.string() + "\n");

    holder.free();
    const auto on_disk = [&] {
        const std::vector<std::string> lines = read_lines(file);
        return std::find(lines.begin(), lines.end(), "keyboard.coin1=key:30") != lines.end();
    };
    const auto freed = std::chrono::steady_clock::now();
    // Nothing here asks for another save; the loop just rereads the file every 10 ms until the
    // background save has written the new line. The 30 seconds are only an upper bound for a
    // failing run.
    while (!on_disk() && std::chrono::steady_clock::now() - freed < std::chrono::seconds(30))
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_TRUE(on_disk());
}

// The counterpart to the held lock: a save that reaches the disk prints nothing to stderr.
TEST_F(InputMappingFile, SuccessfulSaveKeepsTheEditSilently)
{
    input_mapping mapping = make_default_mapping();
    mapping.keyboard[coin1] = key(30);
    testing::internal::CaptureStderr();
    EXPECT_TRUE(mapping.save());
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(load_input_mapping().keyboard[coin1], key(30));
}

} // namespace
