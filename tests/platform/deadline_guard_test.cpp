// The deadline guard's end, and a stop's, in forked children: its line reaches the terminal's standard error kept at the
// start and the log whatever holds descriptor 2 then, and the end is bounded however the saves and streams fare.
#include <gtest/gtest.h>

#include "platform/background_saver.h"
#include "platform/deadline_guard.h"
#include "platform/last_line.h"
#include "platform/stderr_hold.h"
#include "platform/stop_request.h"
#include "platform/atomic_file.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;

struct child_end {
    bool ended = false;  // false: still running at the bound, then killed
    int code = -1;
    std::string terminal;  // what reached the descriptor 2 the child started with
    std::string log;       // what reached the log's descriptor
};

// Runs body in a forked child whose descriptor 2 and log descriptor are pipes read here; the child is killed
// when it has not ended after bound.
child_end run_in_child(const std::function<void(int log_fd)>& body, std::chrono::milliseconds bound)
{
    child_end end;
    int terminal[2];
    int log[2];
    if (pipe(terminal) != 0)
        return end;
    if (pipe(log) != 0) {
        close(terminal[0]);
        close(terminal[1]);
        return end;
    }
    std::fflush(nullptr);
    const pid_t pid = fork();
    if (pid == 0) {
        dup2(terminal[1], 2);
        close(terminal[0]);
        close(log[0]);
        body(log[1]);
        _exit(0);
    }
    close(terminal[1]);
    close(log[1]);
    const auto deadline = std::chrono::steady_clock::now() + bound;
    int status = 0;
    pollfd reads[2] = {{terminal[0], POLLIN, 0}, {log[0], POLLIN, 0}};
    std::string* texts[2] = {&end.terminal, &end.log};
    for (;;) {
        if (::poll(reads, 2, 10) > 0) {
            for (int i = 0; i < 2; ++i) {
                if (!(reads[i].revents & (POLLIN | POLLHUP)))
                    continue;
                char buffer[1024];
                const ssize_t got = read(reads[i].fd, buffer, sizeof buffer);
                if (got > 0)
                    texts[i]->append(buffer, static_cast<std::size_t>(got));
                else
                    reads[i].fd = -1;  // ended: poll passes over it
            }
        }
        if (reads[0].fd < 0 && reads[1].fd < 0 && waitpid(pid, &status, 0) == pid) {
            end.ended = true;
            break;
        }
        if (std::chrono::steady_clock::now() > deadline) {
            kill(pid, SIGKILL);
            waitpid(pid, &status, 0);
            break;
        }
    }
    close(terminal[0]);
    close(log[0]);
    if (end.ended && WIFEXITED(status))
        end.code = WEXITSTATUS(status);
    return end;
}

constexpr const char* stood_still = "The test's stretch did not end in 0.2 s: it stood still; VELK ends";

void stand_still_under_a_guard(std::chrono::milliseconds save_bound = 1000ms)
{
    const platform::deadline_guard guard([] { return std::string(stood_still); }, 200ms, save_bound);
    std::this_thread::sleep_for(1h);
}

// Whatever holds descriptor 2 when the bound passes (a hold's file, a pipe whose relay never reads), the line is
// on the terminal once and in the log once.
TEST(DeadlineGuard, ItsLineReachesTheKeptTerminalAndTheLogWhateverHoldsDescriptorTwo)
{
    struct case_ {
        const char* name;
        bool hold;  // else a pipe nobody reads
    };
    for (const case_& c : {case_{"a hold's file", true}, case_{"a pipe nobody reads", false}}) {
        SCOPED_TRACE(c.name);
        const child_end end = run_in_child(
            [&](int log_fd) {
                platform::keep_terminal_stderr();
                platform::keep_log_descriptor(log_fd);
                if (c.hold) {
                    platform::stderr_hold hold;
                    stand_still_under_a_guard();
                }
                int unread[2];
                if (pipe(unread) != 0)
                    _exit(3);
                dup2(unread[1], 2);
                stand_still_under_a_guard();
            },
            30s);
        EXPECT_TRUE(end.ended) << "the guard did not end the child in 30 s: " << end.terminal;
        EXPECT_EQ(end.code, 1);
        EXPECT_EQ(end.terminal, std::string(stood_still) + "\n");
        EXPECT_EQ(end.log, std::string(stood_still) + "\n");
    }
}

// The end waits a bounded time for what may never come back: a save whose disk hangs, a stream another thread
// holds (which the end flushes). It ends all the same, naming the save that did not finish.
TEST(DeadlineGuard, ItsEndIsBoundedWhenASaveOrAStreamNeverFinishes)
{
    const std::filesystem::path file = std::filesystem::temp_directory_path() / "velk-guard-test-never-saved.bin";
    struct case_ {
        const char* name;
        bool hung_save;  // else a held stream
        std::string said;
    };
    for (const case_& c :
         {case_{"a save that never finishes", true,
                std::string(stood_still) + "\nThe save of " + file.string() +
                    " did not finish in 0.5 s; VELK ends without it\n"},
          case_{"a stream another thread holds", false, std::string(stood_still) + "\n"}}) {
        SCOPED_TRACE(c.name);
        const child_end end = run_in_child(
            [&](int) {
                platform::keep_terminal_stderr();
                if (c.hung_save) {
                    platform::save_in_background(
                        file, {1, 2, 3},
                        [](const std::vector<uint8_t>&) {
                            std::this_thread::sleep_for(1h);
                            return true;
                        },
                        {});
                } else {
                    std::atomic<bool> taken{false};
                    std::thread([&taken] {
                        flockfile(stdout);
                        taken = true;
                        std::this_thread::sleep_for(1h);
                    }).detach();
                    while (!taken)
                        std::this_thread::sleep_for(1ms);
                }
                stand_still_under_a_guard(500ms);
            },
            30s);
        EXPECT_TRUE(end.ended) << "the guard's end did not end the child in 30 s: " << end.terminal;
        EXPECT_EQ(end.code, 1);
        EXPECT_EQ(end.terminal, c.said);
    }
}

// A SIGTERM during an abandonable stretch (a game's start, which looks at nothing) ends the program from the
// signal's own thread: its line on the terminal and in the log, the hook run, the save handed in written first,
// exit 0.
TEST(StopRequest, ASigtermDuringAnAbandonableStretchEndsTheProgramAfterItsSaves)
{
    const std::filesystem::path file = std::filesystem::temp_directory_path() / "velk-stop-test-saved.bin";
    std::filesystem::remove(file);
    const std::string said = "SIGTERM during the test's stretch: VELK ends now, with its saves\n";
    const child_end end = run_in_child(
        [&](int log_fd) {
            platform::keep_terminal_stderr();
            platform::keep_log_descriptor(log_fd);
            platform::answer_stop_signals();
            platform::set_abandon_hook([log_fd] { [[maybe_unused]] const ssize_t n = write(log_fd, "hook\n", 5); });
            // The save takes a while: the end waits for it.
            platform::save_in_background(
                file, {1, 2, 3},
                [&file](const std::vector<uint8_t>& bytes) {
                    std::this_thread::sleep_for(300ms);
                    return platform::write_file_atomically(file, bytes.data(), bytes.size());
                },
                {});
            const platform::abandonable_stretch stretch("the test's stretch");
            raise(SIGTERM);
            std::this_thread::sleep_for(1h);
        },
        30s);
    EXPECT_TRUE(end.ended) << "the stop did not end the child in 30 s: " << end.terminal;
    EXPECT_EQ(end.code, 0);
    EXPECT_EQ(end.terminal, said);
    EXPECT_EQ(end.log, said + "hook\n");
    EXPECT_EQ(std::filesystem::file_size(file), 3u) << "the save handed in before the stop was not written";
    std::filesystem::remove(file);
}

// Outside such a stretch a SIGTERM only sets the flag the program's waits look at: the program goes on and ends
// its own way.
TEST(StopRequest, ASigtermOutsideAStretchIsLookedForAndEndsNothingByItself)
{
    const child_end end = run_in_child(
        [](int) {
            platform::answer_stop_signals();
            if (platform::stop_requested()) _exit(2);
            raise(SIGTERM);
            for (int i = 0; i < 500 && !platform::stop_requested(); ++i) std::this_thread::sleep_for(1ms);
            std::this_thread::sleep_for(200ms);
            _exit(platform::stop_requested() && std::string(platform::stop_signal_name()) == "SIGTERM" ? 7 : 3);
        },
        30s);
    EXPECT_TRUE(end.ended);
    EXPECT_EQ(end.code, 7) << "ended by the signal itself, or the flag was not set";
    EXPECT_EQ(end.terminal, "");
}

// A hang-up (the terminal or remote session that started the program closes) is a stop like SIGTERM; one ignored
// when the program started (nohup) stays ignored, and the program outlives its terminal.
TEST(StopRequest, AHangUpIsAStopUnlessItWasIgnoredAtTheStart)
{
    struct case_ {
        const char* name;
        void (*at_start)(int);
        int code;  // 7: a stop named SIGHUP; 5: no stop
    };
    for (const case_& c : {case_{"a plain start", SIG_DFL, 7}, case_{"under nohup", SIG_IGN, 5}}) {
        SCOPED_TRACE(c.name);
        const child_end end = run_in_child(
            [&c](int) {
                signal(SIGHUP, c.at_start);
                platform::answer_stop_signals();
                raise(SIGHUP);
                for (int i = 0; i < 500 && !platform::stop_requested(); ++i) std::this_thread::sleep_for(1ms);
                if (!platform::stop_requested()) _exit(5);
                _exit(std::string(platform::stop_signal_name()) == "SIGHUP" ? 7 : 3);
            },
            30s);
        EXPECT_TRUE(end.ended);
        EXPECT_EQ(end.code, c.code) << "ended by the signal itself, or not the stop its start asked for";
    }
}

} // namespace
