// A writer killed at any moment leaves every file of the user whole: the old content or the new.
#include <gtest/gtest.h>

#include "config/settings.h"
#include "input/input_mapping_file.h"
#include "saves/high_score_store.h"
#include "saves/play_stats.h"
#include "saves/system22_eeprom.h"
#include "tests/app/test_env.h"
#include "tests/saves/save_writer_contents.h"

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <random>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

// posix_spawn takes the environment as an argument; this hands the writer the test's own
// variables.
extern char** environ;

namespace {

using namespace save_writer_contents;

// A missing file reads as an empty string, the same as an empty one.
std::string bytes_of(const std::filesystem::path& path)
{
    std::ifstream file(path, std::ios::binary);
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}

// Starts the child with its standard output on a pipe; returns the pid, or -1.
pid_t start_writer(const std::vector<std::string>& arguments, int& output)
{
    int ends[2];
    if (pipe(ends) != 0)
        return -1;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, ends[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, ends[0]);
    std::vector<std::string> texts{SAVE_WRITER_CHILD};
    texts.insert(texts.end(), arguments.begin(), arguments.end());
    // The pointers are taken only after texts is complete, since growing it could move the strings
    // they point into.
    std::vector<char*> argv;
    for (std::string& text : texts)
        argv.push_back(text.data());
    argv.push_back(nullptr);
    pid_t pid = -1;
    if (posix_spawn(&pid, SAVE_WRITER_CHILD, &actions, nullptr, argv.data(), environ) != 0)
        pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    // Only the child may hold the write end now, or reading to the end of its output would never
    // finish.
    close(ends[1]);
    // Set even when the spawn failed, so the caller closes it in either case; it is left untouched
    // only when no pipe could be made.
    output = ends[0];
    return pid;
}

// Drains the output before waiting, because a child blocked on a full pipe would never exit.
// Returns the exit code, or -1 when the writer did not start or was ended by a signal.
int run_writer(const std::vector<std::string>& arguments, std::string* printed = nullptr)
{
    int output = -1;
    const pid_t pid = start_writer(arguments, output);
    char chunk[256];
    for (ssize_t got; output >= 0 && (got = read(output, chunk, sizeof chunk)) > 0;)
        if (printed)
            printed->append(chunk, static_cast<std::size_t>(got));
    // WIFEXITED is false for -1, so a writer that never started also gives -1.
    int status = -1;
    if (pid > 0)
        waitpid(pid, &status, 0);
    if (output >= 0)
        close(output);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// One saved file with its two valid contents: first after writing set A, second after set B.
struct whole_file {
    std::filesystem::path path;
    std::string first, second;
};

TEST(crash_safe_saves, a_writer_killed_at_random_moments_leaves_every_file_old_or_new)
{
    const test_env::fake_home home;
    // Kills spread over a few of this build's own rounds land before, during and after writes, however
    // slow the build (the sanitizers make a round many times longer).
    std::string printed;
    ASSERT_EQ(run_writer({"time"}, &printed), 0);
    const long round_us = std::stol(printed);
    ASSERT_GT(round_us, 0);
    // Clears any counts the timing run left, so plays can start from 0.
    std::filesystem::remove(play_stats_path());
    std::vector<whole_file> files{{settings_path(), "", ""},
                                  {input_mapping_path(), "", ""},
                                  {system22_eeprom_path(eeprom_set), "", ""},
                                  {high_score_path(score_set), "", ""}};
    // B is written before A, so the files hold A when the kills begin.
    ASSERT_EQ(run_writer({"once", "B"}), 0);
    for (whole_file& file : files)
        file.second = bytes_of(file.path);
    ASSERT_EQ(run_writer({"once", "A"}), 0);
    for (whole_file& file : files) {
        file.first = bytes_of(file.path);
        // An empty image would let a missing file pass for a whole one later, as bytes_of gives an
        // empty string for both.
        ASSERT_FALSE(file.first.empty()) << file.path;
        ASSERT_NE(file.first, file.second) << file.path;
    }

    const unsigned seed = std::random_device{}();
    // A failure prints the seed, from which the same row of delays can be drawn again.
    SCOPED_TRACE("seed " + std::to_string(seed) + ", " + std::to_string(round_us) + " us a round");
    std::mt19937 random(seed);
    // A round of 500 us gives delays from 0 to 2000 us, up to four rounds.
    std::uniform_int_distribution<long> delay_us(0, 4 * round_us);
    // The group captures the play count. The match must take the whole text, so a cut line or a
    // second line fails.
    const std::regex play_line(std::string(play_set) + " ([0-9]+) [0-9]+\n");
    long plays = 0;
    for (int kill_count = 0; kill_count < 300; ++kill_count) {
        int output = -1;
        const pid_t pid = start_writer({"loop"}, output);
        ASSERT_GT(pid, 0);
        char ready[6] = {};
        // Blocks until the writer has sent six bytes, so the delay does not count the time the
        // process takes to start.
        ASSERT_EQ(read(output, ready, sizeof ready), 6);
        std::this_thread::sleep_for(std::chrono::microseconds(delay_us(random)));
        kill(pid, SIGKILL);
        int status = 0;
        // The writer is surely gone only after this wait; reading the files sooner could race with
        // its last write.
        ASSERT_EQ(waitpid(pid, &status, 0), pid);
        close(output);
        ASSERT_TRUE(WIFSIGNALED(status)) << "the writer stopped by itself: a write failed";

        // Each file is judged alone, since a kill between two saves can leave one old and the next
        // new.
        for (const whole_file& file : files) {
            const std::string now = bytes_of(file.path);
            ASSERT_TRUE(now == file.first || now == file.second) << file.path << " after kill " << kill_count;
        }
        // The loads read the file itself, not a leftover temporary one.
        const emulator_settings settings_now = load_settings();
        ASSERT_TRUE(settings_now == settings(false) || settings_now == settings(true));
        const input_mapping mapping_now = load_input_mapping();
        ASSERT_TRUE(mapping_now == mapping(false) || mapping_now == mapping(true));
        std::vector<uint8_t> eeprom(8192);
        ASSERT_TRUE(load_system22_eeprom(eeprom_set, eeprom.data(), eeprom.size()));
        ASSERT_TRUE(eeprom == eeprom_bytes(false) || eeprom == eeprom_bytes(true));

        // Play counts are only ever added to: one whole line, never fewer plays than before.
        if (std::filesystem::exists(play_stats_path())) {
            std::smatch match;
            const std::string text = bytes_of(play_stats_path());
            ASSERT_TRUE(std::regex_match(text, match, play_line)) << text;
            const long now = std::stol(match[1].str());
            // An equal count is fine: the kill may have come before another play was saved.
            ASSERT_GE(now, plays);
            plays = now;
        }
    }
    // The loop accepts a missing statistics file, so this makes sure a count was seen at least
    // once.
    EXPECT_GT(plays, 0);
}

}  // namespace
