/*
 * Replaces the machine's slice hook with one that calls a single process-wide callback, set and
 * cleared by a scoped object; a second watch would replace the first.
 */
#include "tests/boards/model2/model2_test_parts.h"

#include "boards/model2/model2_machine_parts.h"

#include <utility>

namespace {

std::function<void(int32_t)>& slice_watch()
{
    static std::function<void(int32_t)> watch;
    return watch;
}

}  // namespace

void model2_slice_starts(int32_t cycles)
{
    if (const auto& watch = slice_watch())
        watch(cycles);
}

model2_slice_watch::model2_slice_watch(std::function<void(int32_t)> watch) { slice_watch() = std::move(watch); }

model2_slice_watch::~model2_slice_watch() { slice_watch() = nullptr; }
