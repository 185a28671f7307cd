#pragma once
// The Model 2 machine's look at each slice: nothing in the program, in an object of its own
// (model2_machine_parts.cpp) that a test program replaces with one that watches the schedule.
#include <cstdint>

// Called at the start of every slice that runs, with its cycles, inside the slice's fault handling: what it
// throws is a fault of the board. The machine's thread.
void model2_slice_starts(int32_t cycles);
