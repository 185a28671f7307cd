#include "platform/deadline_guard.h"

#include "platform/background_saver.h"

#include <cstdio>
#include <cstdlib>

namespace platform {

deadline_guard::deadline_guard(std::function<std::string()> what, std::chrono::milliseconds bound)
{
    watch_ = std::thread([this, what = std::move(what), bound] {
        std::unique_lock lock(mutex_);
        if (done_signal_.wait_for(lock, bound, [this] { return done_; }))
            return;
        const std::string said = what();
        std::fprintf(stderr, "%s\n", said.c_str());
        std::fflush(nullptr);
        finish_background_saves();
        std::fflush(nullptr);
        std::_Exit(1);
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
