#pragma once
// For test programs only: the System 1 session's clock and input filter, linked in place of the program's
// (velk_system1_test_parts), so the shipped program holds neither. Set them while no session runs a frame.
#include <cstdint>
#include <functional>

#include "input/cabinet_input_state.h"

// Nanoseconds the session reads for its phase timings; empty restores the steady clock.
void set_system1_clock(std::function<int64_t()> now_ns);
// Sees each frame's sampled inputs before the machine does; empty turns it off.
void set_system1_input_filter(std::function<void(cabinet_input_state&)> filter);
