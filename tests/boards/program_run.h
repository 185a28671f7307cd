// The end-to-end runner of the board test kit: starts the program as a player would (under the
// test X server, not headless), finds and focuses its window, types on it through XTest, waits
// for the files it writes and ends it with SIGTERM. Standard output and error go to files.
#pragma once

#include "platform/process.h"
#include "tests/app/test_env.h"

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace board_kit {

class program_run {
public:
    // The environment is the test's own at the time of the call.
    explicit program_run(const std::vector<std::string>& argv);
    ~program_run();
    program_run(const program_run&) = delete;
    program_run& operator=(const program_run&) = delete;

    bool started() const { return child_.pid > 0; }
    bool running() const;
    // A viewable window of this process whose title starts with title gets the keyboard focus and
    // the pointer.
    bool focus_window(const std::string& title, int timeout_ms);
    // Press, hold for hold_ms and release the key on the focused window.
    bool tap_key(const char* keysym, int hold_ms = 150);
    // Polls until the file exists and stops growing, the program ends or the time runs out.
    bool wait_for_file(const std::filesystem::path& file, int timeout_ms) const;
    // Polls the program's standard output for the text.
    bool wait_for_output(const std::string& text, int timeout_ms) const;
    // SIGTERM, then up to grace_ms before SIGKILL; the exit status (128 + signal when killed).
    int terminate(int grace_ms = 10000);

    std::string out() const { return test_env::read_file(folder_.path() / "stdout.txt"); }
    std::string err() const { return test_env::read_file(folder_.path() / "stderr.txt"); }

private:
    test_env::temp_dir folder_;
    platform::child_process child_;
    void* display_ = nullptr;  // Display*
    unsigned long window_ = 0;
    bool reaped_ = false;
};

}  // namespace board_kit
