// Asks the system to run the calling thread in short turns while it keeps a frame's pace.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

namespace platform {

// While it lives, the calling thread asks the scheduler for turns of at most `slice_ns` (Linux 6.12 and later;
// elsewhere nothing happens). Its priority and share of the processor stay as they were: a thread that wakes
// for each frame beside busy programs then runs within about that time instead of after another's whole turn.
// The request ends with it and is the calling thread's alone: threads started meanwhile get the scheduler's own
// turns (a thread of negative nice value excepted, whose children would otherwise lose it). A thread that was
// not under the normal policy is left alone.
class short_time_slice {
public:
    // `tell` hears, once a process, why turns asked for are not given (refused, or a kernel that keeps no
    // per-thread slice).
    explicit short_time_slice(int64_t slice_ns, const std::function<void(const std::string&)>& tell = {});
    ~short_time_slice();
    short_time_slice(const short_time_slice&) = delete;
    short_time_slice& operator=(const short_time_slice&) = delete;

    bool taken() const { return taken_; }
    // Why the turns asked for are not given; empty when they are, or when the thread was left alone.
    const std::string& refusal() const { return refusal_; }

private:
    bool taken_ = false;
    bool applied_ = false;  // the request was made and must be undone
    uint64_t flags_ = 0;  // the thread's own scheduling flags before the request
    std::string refusal_;
};

}  // namespace platform
