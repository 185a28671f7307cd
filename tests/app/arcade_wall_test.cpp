/*
 * Checks how many columns a wall may have and how the wall starts, replaces and stops its child
 * processes. The fixture points a helper program at a records folder through the environment, so
 * each test can read back the arguments a real child received. Shell commands go to a recorder
 * that reports failure, except in the last test, which runs them through a shell against a fake
 * hyprctl.
 */
#include "app/arcade_wall.h"

#include "config/paths.h"
#include "test_env.h"

#include <SDL3/SDL.h>
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <thread>

namespace {

std::vector<std::string> read_lines(const std::filesystem::path& path)
{
    std::ifstream file(path);
    std::vector<std::string> lines;
    for (std::string line; std::getline(file, line);) lines.push_back(line);
    return lines;
}

// A child that has exited but was not waited for still has its /proc entry, so this also demands
// that it was reaped.
bool gone(int pid) { return !std::filesystem::exists("/proc/" + std::to_string(pid)); }

struct arcade_wall_test : ::testing::Test {
    test_env::fake_home home;
    test_env::scoped_env env{"VELK_TEST_WALL_DIR", "HYPRLAND_INSTANCE_SIGNATURE", "PATH"};
    std::filesystem::path records = home.home() / "records";
    std::vector<std::string> commands;
    // Declared after commands, which the callback fills, so the wall is destroyed first. The
    // non-zero result stands for a failed command.
    arcade_wall wall{[this](const std::string& command) {
        commands.push_back(command);
        return 1;
    }};

    void SetUp() override
    {
        std::filesystem::create_directories(records);
        // Children inherit the environment, so this has to be set before any spawn.
        setenv("VELK_TEST_WALL_DIR", records.c_str(), 1);
        // Keeps the window rules out of tests that do not ask for them, even when run on a
        // Hyprland desktop.
        unsetenv("HYPRLAND_INSTANCE_SIGNATURE");
        // A wall opens this process's log for good: a file where its folder would go keeps it
        // closed for the shell tests that follow in the same program.
        test_env::write_file(home.home() / "no-log-folder", "");
        setenv("XDG_DATA_HOME", (home.home() / "no-log-folder").c_str(), 1);
    }

    // The argv each started child recorded, by pid.
    std::vector<std::string> child_argv(int pid)
    {
        auto path = records / (std::to_string(pid) + ".argv");
        // The child writes its record in its own time: wait up to 500 x 10 ms = 5 s. If no file
        // appears, the result is empty.
        for (int i = 0; i < 500 && !std::filesystem::exists(path); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        return read_lines(path);
    }
};

} // namespace

TEST(wall_limit_test, rule_of_display_width_and_threads)
{
    struct limit_case {
        int width;
        unsigned threads;
        int limit;
    };
    // The display alone gives 1920 / 420 = 4 and 3840 / 420 = 9, cut to 8; with 16 threads the
    // wider one gets only 5. A width of 0 or less gives 4 with ample threads, and 2 is the floor
    // even for 0 threads, which hardware_concurrency may report when it cannot tell.
    for (const limit_case& c : std::initializer_list<limit_case>{{1920, 2, 2},
                                                                 {1920, 8, 2},
                                                                 {1920, 16, 4},
                                                                 {3840, 32, 8},
                                                                 {3840, 16, 5},
                                                                 {0, 64, 4},
                                                                 {-5, 64, 4},
                                                                 {1920, 0, 2},
                                                                 {1920, 4, 2},
                                                                 {800, 64, 2},
                                                                 {8000, 100000, 8}}) {
        EXPECT_EQ(wall_column_limit(c.width, c.threads), c.limit) << c.width << " px, " << c.threads << " threads";
    }
}

TEST(wall_limit_test, machine_limit_uses_the_display_and_caches)
{
    if (!SDL_Init(SDL_INIT_VIDEO)) GTEST_SKIP() << "no display: " << SDL_GetError();
    // Both the width and the first limit are taken while SDL's video is up; the call after
    // SDL_Quit must still return the same limit.
    int width = primary_display_width();
    EXPECT_GT(width, 0);
    int limit = max_wall_columns();
    SDL_Quit();
    EXPECT_EQ(limit, wall_column_limit(width, std::thread::hardware_concurrency()));
    EXPECT_EQ(max_wall_columns(), limit);
    // Plenty of threads: the display alone decides (4 on the 1920-wide test screen).
    EXPECT_EQ(wall_column_limit(width, 1024), std::max(2, std::min(8, width / 420)));
}

TEST_F(arcade_wall_test, starts_one_child_per_further_column_and_stops_them)
{
    std::vector<std::string> games;
    // The space in each name shows that a path reaches the child as one argument.
    for (int i = 0; i < 10; ++i) games.push_back("/roms/game " + std::to_string(i) + ".zip");
    // A focus file left from before must be gone after spawn.
    test_env::write_file(wall_focus_path(), "1\n");
    wall.spawn(WALL_CHILD_HELPER, games, 4);
    EXPECT_FALSE(std::filesystem::exists(wall_focus_path()));
    EXPECT_TRUE(commands.empty());
    // Four columns need three children, because column 0 gets none; the games beyond the fourth go
    // unused.
    ASSERT_EQ(wall.processes().size(), 3u);
    std::vector<int> pids;
    for (size_t c = 1; c <= 3; ++c) {
        // Slots count from 1 and processes() from 0. Waiting for each record also makes sure the
        // child really ran before the next spawn replaces it.
        int pid = wall.processes()[c - 1].pid;
        pids.push_back(pid);
        EXPECT_EQ(child_argv(pid), (std::vector<std::string>{WALL_CHILD_HELPER, "--wall-slot", std::to_string(c),
                                                             "--wall-count", "4", games[c]}));
    }

    // A new wall ends the old one first.
    wall.spawn(WALL_CHILD_HELPER, {"a.zip", "b.zip"}, 4);
    // Checked without waiting, so spawn must have ended and reaped the old children before it
    // returned.
    for (int pid : pids) EXPECT_TRUE(gone(pid)) << pid;
    ASSERT_EQ(wall.processes().size(), 1u);
    int last = wall.processes()[0].pid;
    // Index 5 is the game: the program, two options and their two values come before it.
    EXPECT_EQ(child_argv(last)[5], "b.zip");

    auto before = std::chrono::steady_clock::now();
    wall.stop();
    EXPECT_LT(std::chrono::steady_clock::now() - before, std::chrono::milliseconds(2500));
    EXPECT_TRUE(wall.processes().empty());
    EXPECT_TRUE(gone(last));
}

TEST_F(arcade_wall_test, one_game_starts_nothing)
{
    wall.spawn(WALL_CHILD_HELPER, {"only.zip"}, 4);
    EXPECT_TRUE(wall.processes().empty());
    // A program that cannot be started must leave no entry behind.
    wall.spawn("/nonexistent/velk", {"a.zip", "b.zip"}, 4);
    EXPECT_TRUE(wall.processes().empty());
}

TEST_F(arcade_wall_test, hyprland_rules_stop_per_keyword_at_a_failure)
{
    setenv("HYPRLAND_INSTANCE_SIGNATURE", "", 1);
    // One game starts no child, yet the rules are still expected to go out.
    wall.spawn(WALL_CHILD_HELPER, {"only.zip"}, 4);
    // Each command fails, so only the first rule of each keyword is tried; the failure of
    // windowrule does not keep windowrulev2 from its own attempt.
    EXPECT_EQ(commands, (std::vector<std::string>{
                            "hyprctl keyword windowrule \"float, class:^(VELK)$\" >/dev/null 2>&1",
                            "hyprctl keyword windowrulev2 \"float, class:^(VELK)$\" >/dev/null 2>&1"}));
}

TEST_F(arcade_wall_test, hyprland_rules_through_the_real_shell)
{
    // A hyprctl on PATH that logs its arguments and fails.
    auto bin = home.home() / "bin";
    auto log = home.home() / "hyprctl.log";
    // "$*" logs the arguments joined by spaces, after the shell has removed the quotes.
    test_env::write_file(bin / "hyprctl", "#!/bin/sh\necho \"$*\" >> '" + log.string() + "'\nexit 1\n");
    std::filesystem::permissions(bin / "hyprctl", std::filesystem::perms::owner_all);
    // The fake comes first on PATH and hides an installed hyprctl, while the other programs stay
    // reachable.
    setenv("PATH", (bin.string() + ":" + std::getenv("PATH")).c_str(), 1);
    setenv("HYPRLAND_INSTANCE_SIGNATURE", "", 1);
    // The fixture's wall only records commands; this one has the default runner.
    arcade_wall real;
    real.spawn(WALL_CHILD_HELPER, {"a.zip", "b b.zip"}, 2);
    EXPECT_EQ(read_lines(log), (std::vector<std::string>{"keyword windowrule float, class:^(VELK)$",
                                                         "keyword windowrulev2 float, class:^(VELK)$"}));
    // Failed rules must not hold back the children.
    ASSERT_EQ(real.processes().size(), 1u);
    EXPECT_EQ(child_argv(real.processes()[0].pid)[5], "b b.zip");
}
