/*
 * Reads the monotonic steady clock, so differences between readings never go negative.
 */
#include "video/frame_rate_clock.h"

#include <chrono>

int64_t frame_rate_clock_ns()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}
