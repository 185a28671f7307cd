// Asks the system to run the calling thread in short turns while it keeps a frame's pace.
#pragma once

#include <cstdint>

namespace platform {

// While it lives, the calling thread asks the scheduler for turns of at most `slice_ns` (Linux 6.12 and later;
// elsewhere nothing happens). Its priority and share of the processor stay as they were: a thread that wakes
// for each frame beside busy programs then runs within about that time instead of after another's whole turn.
// The thread's own request ends with it; a thread that was not under the normal policy is left alone.
class short_time_slice {
public:
    explicit short_time_slice(int64_t slice_ns);
    ~short_time_slice();
    short_time_slice(const short_time_slice&) = delete;
    short_time_slice& operator=(const short_time_slice&) = delete;

    bool taken() const { return taken_; }

private:
    bool taken_ = false;
};

}  // namespace platform
