#pragma once
// The System 22 session's look at each slice of a frame: nothing in the program, in an object of its own
// (system22_parts.cpp) that a test program replaces with one that watches the schedule.
struct system22_frame_budget;

// Called before each slice's processors run: its index (from 1), the frame's slice count and the slice's share
// of the budgets. Main thread.
void system22_slice_starts(int index, int count, const system22_frame_budget& share);
