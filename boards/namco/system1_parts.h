#pragma once
// The System 1 session's clock and its look at each frame's inputs: in the program the steady clock and nothing,
// in an object of their own (system1_parts.cpp) that a test program replaces with a clock and a filter it steers.
#include <cstdint>

#include "input/cabinet_input_state.h"

// Nanoseconds of a monotonic clock, read four times a frame for the phase timings. Main thread.
int64_t system1_now_ns();
// Sees each frame's sampled inputs before the machine does. Main thread.
void system1_sampled_inputs(cabinet_input_state& in);
