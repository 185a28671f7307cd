/*
 * Runs the platform layer's process, pipe and environment calls against real programs and checks
 * what the children print and what the kernel reports. The environment and argument tests go
 * through output_of, which makes a pipe, spawns a child writing into it, reads to the end and only
 * then waits. The termination test works on bare pids and looks them up in /proc.
 */
#include "platform/process.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <string>
#include <unistd.h>

namespace {

// Runs argv with its stdout on a pipe and returns everything it printed.
std::string output_of(const std::vector<std::string>& argv)
{
    auto ends = platform::make_pipe(0);
    EXPECT_TRUE(ends);
    if (!ends) return {};
    auto child = platform::spawn_process(argv, {ends->write_fd, -1});
    // The parent's write end has to go before the loop: read returns 0 only once no writer is
    // left, so an open copy here would hang the test.
    close(ends->write_fd);
    std::string text;
    char buffer[4096];
    for (ssize_t n; (n = read(ends->read_fd, buffer, sizeof buffer)) > 0;) text.append(buffer, n);
    close(ends->read_fd);
    EXPECT_TRUE(child);
    if (child) {
        EXPECT_TRUE(platform::wait_process(*child, 5000));
        platform::terminate_process(*child, 0);
    }
    return text;
}

} // namespace

TEST(process_test, removed_variable_is_absent_in_a_child_not_empty)
{
    ASSERT_TRUE(platform::env_set("VELK_TEST_KEEP", "kept value"));
    ASSERT_TRUE(platform::env_set("VELK_TEST_GONE", "x"));
    ASSERT_TRUE(platform::env_remove("VELK_TEST_GONE"));
    EXPECT_FALSE(platform::env_get("VELK_TEST_GONE"));
    EXPECT_EQ(platform::env_get("VELK_TEST_KEEP"), "kept value");
    std::string env = output_of({"env"});
    EXPECT_NE(env.find("\nVELK_TEST_KEEP=kept value\n"), std::string::npos);
    // The bare name is sought, without an equals sign, so an entry left with an empty value fails
    // too.
    EXPECT_EQ(env.find("VELK_TEST_GONE"), std::string::npos);
    platform::env_remove("VELK_TEST_KEEP");
}

TEST(process_test, arguments_arrive_whole_without_a_shell)
{
    // printf reuses its format for the remaining arguments, so three arguments give three bracket
    // pairs. A shell would have split the first, expanded the second and stripped the quotes of
    // the third.
    EXPECT_EQ(output_of({"printf", "[%s]", "a b", "$HOME", "'q'"}), "[a b][$HOME]['q']");
    EXPECT_FALSE(platform::spawn_process({"/nonexistent/velk-no-such-program"}));
    EXPECT_FALSE(platform::spawn_process({}));
}

TEST(process_test, pipe_gets_the_asked_capacity_and_close_on_exec)
{
    auto ends = platform::make_pipe(65536);
    ASSERT_TRUE(ends);
    EXPECT_EQ(fcntl(ends->write_fd, F_GETPIPE_SZ), 65536);
    EXPECT_TRUE(fcntl(ends->read_fd, F_GETFD) & FD_CLOEXEC);
    close(ends->read_fd);
    close(ends->write_fd);
}

TEST(process_test, terminate_ends_and_reaps_even_a_child_ignoring_sigterm)
{
    auto polite = platform::spawn_process({"sleep", "30"});
    ASSERT_TRUE(polite);
    int pid = polite->pid;
    EXPECT_FALSE(platform::process_exited(*polite));
    platform::terminate_process(*polite, 2000);
    EXPECT_EQ(polite->pidfd, -1);
    // A killed child keeps its /proc entry until it is waited for, so the missing entry shows it
    // was reaped as well.
    EXPECT_FALSE(std::filesystem::exists("/proc/" + std::to_string(pid)));

    auto stubborn = platform::spawn_process({"sh", "-c", "trap '' TERM; while :; do sleep 0.05; done"});
    ASSERT_TRUE(stubborn);
    pid = stubborn->pid;
    // Gives the shell time to set its trap; an earlier SIGTERM would simply end it.
    usleep(100000);
    platform::terminate_process(*stubborn, 200);
    EXPECT_FALSE(std::filesystem::exists("/proc/" + std::to_string(pid)));
}

TEST(process_test, computer_name_is_the_host_name)
{
    char name[256] = {};
    // The last byte stays zero, so even a truncated name is terminated.
    gethostname(name, sizeof name - 1);
    EXPECT_EQ(platform::computer_name(), name);
}
