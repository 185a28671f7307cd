/*
 * Counts nanoseconds from the steady clock's arbitrary epoch, so only differences mean anything;
 * inputs pass unedited.
 */
#include "boards/namco/system1_parts.h"

#include <chrono>

int64_t system1_now_ns()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

void system1_edit_inputs(cabinet_input_state&) {}
