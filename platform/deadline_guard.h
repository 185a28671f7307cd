// Ends the process when a stretch of code that waits on another party without a bound of its own (the
// window system's start inside SDL, a thread that must end) has not finished in time. Such a stretch can
// never be taken back (its thread is inside a library), and a program left standing shows a black window
// for ever: one line on the terminal and in the log says what stood still (see platform/last_line.h), the
// saves handed to the background saver get a bounded time to finish, and the process ends with code 1.
#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

namespace platform {

// Ends the process from any thread with the exit code, once the saves handed to the background saver and the
// streams' buffers are out or save_bound has passed (then it names the saves that did not finish). The caller
// has said its last line.
[[noreturn]] void end_program_after_saves(int exit_code, std::chrono::milliseconds save_bound);

class deadline_guard {
public:
    // How long an end waits for the background saves (a hung disk never lets them finish) and the streams.
    static constexpr std::chrono::milliseconds default_save_bound{5000};

    // what() names what stood still; it is asked only when the bound passes.
    deadline_guard(std::function<std::string()> what, std::chrono::milliseconds bound,
                   std::chrono::milliseconds save_bound = default_save_bound);
    // The stretch finished in time: nothing happens.
    ~deadline_guard();
    deadline_guard(const deadline_guard&) = delete;
    deadline_guard& operator=(const deadline_guard&) = delete;

private:
    std::mutex mutex_;
    std::condition_variable done_signal_;
    bool done_ = false;
    std::thread watch_;
};

} // namespace platform
