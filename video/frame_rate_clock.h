#pragma once
// The clock the status line's frame rate is measured on.
#include <cstdint>

// Nanoseconds of the steady clock. Its definition is an object of its own in the video library, so a
// test program may link a clock of its own in its place.
int64_t frame_rate_clock_ns();
