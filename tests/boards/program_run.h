// The end-to-end runner of the board test kit: starts the program as a player would (under the
// test X server, not headless), finds and focuses its window, types on it through XTest, waits
// for the files it writes and ends it with SIGTERM. Standard output and error go to files.
#pragma once

#include "platform/process.h"
#include "tests/app/test_env.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <condition_variable>
#include <csignal>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace board_kit {

// How long a run waits for an event it needs (its window, an output line, a file): a minute, which a
// slow, loaded machine meets (four under the sanitizers); only a program that never gets there runs into it.
// The window and output waits count it from the program's last progress instead (see focus_window).
inline constexpr int window_deadline_ms = 60000;
// The most any wait on a progressing program takes (four times that under the sanitizers): a program that
// runs but never gets where it is waited for (a changed trace line, a game stuck in a loop) fails here.
inline constexpr int wait_bound_ms = 300000;

// How a run's environment differs from the test's own; all of it is set for the start only.
struct run_options {
    // A value of nullopt removes the variable.
    std::vector<std::pair<std::string, std::optional<std::string>>> environment;
    // HOME and the XDG folders inside the run's own temporary folder (see program_run::home).
    bool temporary_home = false;
    bool headless = false;        // VELK_HEADLESS=1
    std::string alsoft_conf;      // ALSOFT_CONF, when not empty
    int watchdog_ms = 0;          // > 0: the program is killed when it runs longer
    // The runner's X connection is opened for each look at the windows and each key and closed after it,
    // so that between its calls the runner is no client of the server: a test of the program's own
    // connections on a server that resets when its last client leaves.
    bool x_connection_per_call = false;
    // The runner never gives a window the keyboard focus nor moves the pointer: its keys go wherever the
    // program's own windows leave the focus, as on a bare X server with no window manager.
    bool leave_focus = false;
    // The X server of the program (its DISPLAY) and of the runner's calls; empty: DISPLAY as it is.
    std::string display;
    // Run as root, the program starts without the two capabilities that let root read any file (through util-linux's
    // setpriv, for good), so a file of mode 000 is closed to it as to an ordinary user. No change for anyone else.
    bool without_read_override = false;
};

class program_run {
public:
    // The environment is the test's own at the time of the call.
    explicit program_run(const std::vector<std::string>& argv);
    program_run(const std::vector<std::string>& argv, const run_options& options);
    ~program_run();
    program_run(const program_run&) = delete;
    program_run& operator=(const program_run&) = delete;

    bool started() const { return child_.pid > 0; }
    // The program's process id (0 when it did not start).
    int pid() const { return child_.pid > 0 ? child_.pid : 0; }
    bool running() const;
    // A viewable window of this process whose title starts with title gets the keyboard focus and
    // the pointer (a window found before is kept while its title still starts so). When that window
    // is closed or hidden later, the calls below move to another viewable window of the process (by
    // its _NET_WM_PID) and focus it. With leave_focus the window is only found, never focused. Waits for as long as the program makes progress (see activity), up to
    // bound_ms: fails when it ends first, its activity stood still for stall_ms or the bound passed.
    testing::AssertionResult focus_window(const std::string& title, int stall_ms = window_deadline_ms,
                                          int bound_ms = wait_bound_ms);
    // The pixels of the window focus_window found, 0x00RRGGBB with rows from the top; empty when the
    // window is gone.
    std::vector<uint32_t> window_pixels(int& width, int& height);
    // Where the window focus_window found is on the screen and its size; false when it is gone.
    bool window_geometry(int& x, int& y, int& width, int& height);
    // The size of the screen of the program's X server; false when it cannot be read.
    bool screen_size(int& width, int& height);
    // Polls the title of the window focus_window found (it follows the screen shown) until it reads
    // exactly title.
    testing::AssertionResult wait_for_title(const std::string& title, int timeout_ms);
    // Press, hold for hold_ms and release the key on the focused window.
    bool tap_key(const char* keysym, int hold_ms = 150);
    // Polls until the file exists and stops growing, the program ends or the time runs out.
    testing::AssertionResult wait_for_file(const std::filesystem::path& file, int timeout_ms) const;
    // Polls the program's standard output for the text, for as long as the program makes progress and up to
    // bound_ms, as focus_window does: a slow machine makes the wait longer, a program that stopped ends it.
    testing::AssertionResult wait_for_output(const std::string& text, int stall_ms = window_deadline_ms,
                                             int bound_ms = wait_bound_ms) const;
    // The program's own progress: the processor time it and its reaped children have used, and the
    // sizes of its standard output and error. A program that is blocked, stopped or gone keeps it.
    std::string activity() const;
    // Why the last wait that failed did, in one line: what it waited for, then ": the program ended with exit
    // status 1", ": ... by signal 11 (Segmentation fault)", ": no progress for 60 s" or " in 300 s while the
    // program ran" ("no 'frame 600' line in 300 s while the program ran"); empty before. A failed wait's
    // result carries the same line, so an assertion on it prints it. The waits with a timeout say theirs too.
    std::string wait_failure() const { return wait_failure_; }
    // SIGTERM (or the signal given: a hang-up's SIGHUP, say), then up to grace_ms before SIGKILL; the exit status
    // (128 + signal when killed).
    int terminate(int grace_ms = 10000, int signal = SIGTERM);

    std::string out() const { return test_env::read_file(folder_.path() / "stdout.txt"); }
    std::string err() const { return test_env::read_file(folder_.path() / "stderr.txt"); }

    // Polls both streams for a line holding the text.
    testing::AssertionResult wait_for_line(const std::string& text, int timeout_ms) const;
    // Polls a file the program writes (its session log, say) for a line holding the text.
    testing::AssertionResult wait_for_file_line(const std::filesystem::path& file, const std::string& text,
                                                int timeout_ms) const;
    // Polls until done() holds, for as long as the program makes progress: progress() reads a counter the
    // program reports (a line of its log, say), and the wait fails when the program ends first, when
    // progress() has read the same for stall_ms, or after bound_ms however it progressed. A slow machine
    // makes the wait longer, up to the bound. what names what was waited for in the failure ("no 'frame
    // 600' line").
    testing::AssertionResult wait_while_progressing(const std::function<bool()>& done,
                                                    const std::function<std::string()>& progress,
                                                    const std::string& what, int stall_ms = window_deadline_ms,
                                                    int bound_ms = wait_bound_ms) const;
    // Waits for the title capture whose file is capture (<data>/VELK/titles/NAME.bmp): the file there and the
    // line "title captured for NAME" in the session log beside the titles folder. The capture waits for a
    // count of presented frames, which a software renderer on a loaded machine takes minutes over; the
    // log's "title capture for NAME in N frames" lines are its progress. False at once when the program
    // says it could not save the capture.
    testing::AssertionResult wait_for_title_capture(const std::filesystem::path& capture,
                                                    int stall_ms = window_deadline_ms,
                                                    int bound_ms = wait_bound_ms) const;
    // Waits for the program to end on its own and reaps it: its exit code, or -1 when it is
    // still running after timeout_ms (it is then ended with SIGTERM).
    int wait_exit(int timeout_ms);
    // The watchdog ended the program: the test fails rather than hangs.
    bool watchdog_fired() const { return watchdog_fired_; }
    // The temporary home of a run with temporary_home.
    std::filesystem::path home() const { return folder_.path() / "home"; }

private:
    testing::AssertionResult poll_until(const std::function<bool()>& seen, int timeout_ms,
                                        const std::string& what) const;
    testing::AssertionResult failed(std::string why) const;
    bool try_focus(const std::string& title);
    // How the program ended, read without reaping it; empty while it runs.
    std::string ending() const;
    void start(const std::vector<std::string>& argv);
    void stop_watchdog();
    bool focus_held();
    void follow_window();
    // Holds the runner's X connection for one call: opens it when there is none, and with
    // x_connection_per_call closes it again at the end of the call.
    class display_use {
    public:
        explicit display_use(program_run& run);
        ~display_use();
        display_use(const display_use&) = delete;
        display_use& operator=(const display_use&) = delete;

    private:
        program_run& run_;
    };

    std::thread watchdog_;
    std::mutex watchdog_mutex_;
    std::condition_variable watchdog_wake_;
    bool watchdog_stop_ = false;
    std::atomic<bool> watchdog_fired_{false};

    test_env::temp_dir folder_;
    platform::child_process child_;
    void* display_ = nullptr;  // Display*
    bool connection_per_call_ = false;
    std::string display_name_;  // empty: DISPLAY
    bool leave_focus_ = false;
    unsigned long window_ = 0;
    bool reaped_ = false;
    mutable std::string wait_failure_;
};

}  // namespace board_kit
