#include "platform/deadline_guard.h"

#include "platform/background_saver.h"
#include "platform/last_line.h"

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <system_error>

namespace platform {

namespace {

std::string seconds_text(std::chrono::milliseconds span)
{
    const auto tenths = (span.count() + 50) / 100;
    return std::to_string(tenths / 10) + (tenths % 10 ? "." + std::to_string(tenths % 10) : "") + " s";
}

} // namespace

// What is handed to the saver is written and the streams' buffers go out, each on a thread of its own that may
// never come back (a hung disk, a stream another thread holds): the end waits for them up to the bound, then
// names the saves that did not finish and ends all the same.
void end_program_after_saves(int exit_code, std::chrono::milliseconds save_bound)
{
    struct ending {
        std::mutex mutex;
        std::condition_variable signal;
        bool saved = false;
        bool flushed = false;
    };
    const auto state = std::make_shared<ending>();
    const auto run_apart = [&state](void (*step)(), bool ending::*done) {
        try {
            std::thread([state, step, done] {
                step();
                std::lock_guard lock(state->mutex);
                (*state).*done = true;
                state->signal.notify_all();
            }).detach();
        } catch (const std::system_error&) {
            // No thread for it: it is not waited for.
            std::lock_guard lock(state->mutex);
            (*state).*done = true;
        }
    };
    run_apart([] { finish_background_saves(); }, &ending::saved);
    run_apart([] { std::fflush(nullptr); }, &ending::flushed);
    bool saved = false;
    {
        std::unique_lock lock(state->mutex);
        state->signal.wait_for(lock, save_bound, [&] { return state->saved && state->flushed; });
        saved = state->saved;
    }
    if (!saved) {
        std::string files;
        const auto waiting = background_saves_not_finished();
        for (const auto& path : waiting) files += (files.empty() ? "" : ", ") + path.string();
        const std::string what = waiting.empty()     ? "The background saves"
                                 : waiting.size() == 1 ? "The save of " + files
                                                       : "The saves of " + files;
        say_last_line(what + " did not finish in " + seconds_text(save_bound) + "; VELK ends without " +
                      (waiting.size() == 1 ? "it" : "them"));
    }
    std::_Exit(exit_code);
}

deadline_guard::deadline_guard(std::function<std::string()> what, std::chrono::milliseconds bound,
                               std::chrono::milliseconds save_bound)
{
    watch_ = std::thread([this, what = std::move(what), bound, save_bound] {
        std::unique_lock lock(mutex_);
        if (done_signal_.wait_for(lock, bound, [this] { return done_; }))
            return;
        say_last_line(what());
        // What the saves say on the way out reaches the terminal, not a hold's file.
        give_stderr_back_to_terminal();
        end_program_after_saves(1, save_bound);
    });
}

deadline_guard::~deadline_guard()
{
    {
        std::lock_guard lock(mutex_);
        done_ = true;
    }
    done_signal_.notify_all();
    watch_.join();
}

} // namespace platform
