/*
 * Checks the play counter file, which holds one line per game: name, number of plays and time of
 * the last play in seconds. The tests call record_play, then look both at the raw text and at what
 * load_play_stats parses from it. The last test starts two copies of a helper program to show that
 * simultaneous updates are all counted.
 */
#include "saves/play_stats.h"

#include "tests/saves/saves_fixture.h"

#include <chrono>
#include <spawn.h>
#include <sys/wait.h>

// POSIX leaves it to the program to declare this variable; it is handed to posix_spawn so the
// children inherit the test's environment and find the same file.
extern char** environ;

namespace saves_test {
namespace {

using play_statistics = saves_fixture;

int64_t now_seconds()
{
    return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
        .count();
}

TEST_F(play_statistics, FirstPlayCreatesTheFile)
{
    EXPECT_EQ(play_stats_path(), data_ / "VELK" / "play_stats.txt");
    EXPECT_TRUE(load_play_stats().empty());
    const int64_t before = now_seconds();
    record_play("gng");
    const int64_t after = now_seconds();
    const std::string text = slurp(play_stats_path());
    ASSERT_TRUE(text.starts_with("gng 1 ")) << text;
    ASSERT_TRUE(text.ends_with("\n"));
    // "gng 1 " is six characters long, so the stamp starts at index 6; stoll stops at the newline.
    const int64_t stamp = std::stoll(text.substr(6));
    EXPECT_GE(stamp, before);
    EXPECT_LE(stamp, after);
    EXPECT_EQ(text, "gng 1 " + std::to_string(stamp) + "\n");

    const auto stats = load_play_stats();
    ASSERT_EQ(stats.size(), 1u);
    EXPECT_EQ(stats.at("gng").plays, 1);
    EXPECT_EQ(stats.at("gng").last_played, stamp);
}

TEST_F(play_statistics, RewriteSortsAndDropsBadOrRepeatedLines)
{
    // An ofstream does not create missing folders, so the empty file is written first. The inner
    // block then closes the stream, which flushes the text before it is loaded.
    write_bytes(play_stats_path(), {});
    {
        std::ofstream out(play_stats_path());
        out << "vf 3 100\n"
               "gng 7\n"             // two fields: dropped
               "ridgerac 2 50 x y\n" // extras ignored
               "aquajet 1 10\n"
               "ridgerac 9 60\n"     // the later line counts
               "galaga x 5\n"
               "\n";
    }
    auto stats = load_play_stats();
    EXPECT_EQ(stats.size(), 3u);
    EXPECT_EQ(stats.at("ridgerac").plays, 9);
    EXPECT_FALSE(stats.contains("gng"));

    record_play("ridgerac");
    const std::string text = slurp(play_stats_path());
    const std::string stamp = std::to_string(load_play_stats().at("ridgerac").last_played);
    // The count goes from 9 to 10, and the rewrite keeps just the lines that parsed, in name
    // order.
    EXPECT_EQ(text, "aquajet 1 10\nridgerac 10 " + stamp + "\nvf 3 100\n");
    record_play("ab");
    record_play("a");
    const auto names = load_play_stats();
    std::vector<std::string> order;
    for (const auto& [name, record] : names) order.push_back(name);
    EXPECT_EQ(order, (std::vector<std::string>{"a", "ab", "aquajet", "ridgerac", "vf"}));
}

TEST_F(play_statistics, EmptyNameLeavesTheFileAlone)
{
    record_play("");
    EXPECT_FALSE(fs::exists(data_ / "VELK"));
    record_play("gng");
    const auto old_time = fs::file_time_type::clock::now() - std::chrono::hours(24);
    // Backdated by a day, so that even a rewrite with identical text would show in the file time.
    fs::last_write_time(play_stats_path(), old_time);
    const std::string before = slurp(play_stats_path());
    record_play("");
    EXPECT_EQ(fs::last_write_time(play_stats_path()), old_time);
    EXPECT_EQ(slurp(play_stats_path()), before);
}

TEST_F(play_statistics, WithoutADataFolderTheWorkingFolderIsUsed)
{
    const fs::path cwd = use_working_folder_only();
    EXPECT_EQ(play_stats_path(), cwd / "VELK" / "play_stats.txt");
    record_play("vf");
    EXPECT_EQ(load_play_stats().at("vf").plays, 1);
}

TEST_F(play_statistics, TwoProcessesNeverLoseAPlay)
{
    std::vector<pid_t> children;
    for (int i = 0; i < 2; ++i) {
        char program[] = PLAY_STATS_CHILD;
        char set[] = "gng";
        char count[] = "200";
        // The arguments are arrays because posix_spawn takes pointers to non-const char.
        char* argv[] = {program, set, count, nullptr};
        pid_t pid = 0;
        ASSERT_EQ(posix_spawn(&pid, program, nullptr, nullptr, argv, environ), 0);
        children.push_back(pid);
    }
    for (pid_t pid : children) {
        int status = 0;
        ASSERT_EQ(waitpid(pid, &status, 0), pid);
        ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    const auto stats = load_play_stats();
    ASSERT_EQ(stats.size(), 1u);
    // 2 x 200 plays. If one process read the file while the other was between reading and writing,
    // an update would be lost and the total would fall short.
    EXPECT_EQ(stats.at("gng").plays, 400);
    EXPECT_FALSE(fs::exists(play_stats_path().string() + ".tmp"));
}

} // namespace
} // namespace saves_test
