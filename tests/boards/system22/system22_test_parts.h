#pragma once
// For test programs only: a watch of the System 22 session's slices, linked in place of the program's
// (velk_system22_test_parts), so the shipped program holds none. Made and dropped while no frame runs.
#include "boards/system22/system22_emulator.h"

#include <functional>

// While alive, `watch` sees each slice before its processors run: its index (from 1), the frame's slice count
// and the slice's share of the budgets.
class system22_slice_watch {
public:
    explicit system22_slice_watch(std::function<void(int index, int count, const system22_frame_budget& share)> watch);
    ~system22_slice_watch();
    system22_slice_watch(const system22_slice_watch&) = delete;
    system22_slice_watch& operator=(const system22_slice_watch&) = delete;
};
