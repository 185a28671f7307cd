// Linked in place of the video library's own frame-rate clock object.
#include "tests/video/held_frame_rate_clock.h"

#include <atomic>
#include <chrono>

#include "video/frame_rate_clock.h"

namespace {
std::atomic<bool> held{false};
std::atomic<int64_t> held_at{0};
} // namespace

void held_frame_rate_clock::hold(int64_t ns)
{
    held_at = ns;
    held = true;
}

void held_frame_rate_clock::release() { held = false; }

int64_t frame_rate_clock_ns()
{
    if (held) return held_at;
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}
