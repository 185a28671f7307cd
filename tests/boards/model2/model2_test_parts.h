#pragma once
// For test programs only: a watch of the Model 2 machine's slices, linked in place of the program's
// (velk_model2_test_parts), so the shipped program holds none. Made and dropped while no frame runs.
#include <cstdint>
#include <functional>

// While alive, `watch` runs at the start of every slice that runs, inside its fault handling: what it throws is a
// fault of the board.
class model2_slice_watch {
public:
    explicit model2_slice_watch(std::function<void(int32_t cycles)> watch);
    ~model2_slice_watch();
    model2_slice_watch(const model2_slice_watch&) = delete;
    model2_slice_watch& operator=(const model2_slice_watch&) = delete;
};
