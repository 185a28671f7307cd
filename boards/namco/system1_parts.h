#pragma once
// The System 1 session's clock and its edit of each frame's inputs: in the program the steady clock and no edit,
// in an object of their own (system1_parts.cpp) that a test program replaces with a clock and a filter it steers.
#include <cstdint>

#include "input/cabinet_input_state.h"

// Nanoseconds of a monotonic clock, read four times a frame for the phase timings. Main thread.
int64_t system1_now_ns();
// May change each frame's sampled inputs before the machine sees them. Main thread.
void system1_edit_inputs(cabinet_input_state& in);
