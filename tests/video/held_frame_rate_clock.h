#pragma once
// The frame-rate clock of a test program that links held_frame_rate_clock.cpp: the steady clock until a
// test holds it at a time of its own.
#include <cstdint>

namespace held_frame_rate_clock {
void hold(int64_t ns);
void release();
} // namespace held_frame_rate_clock
