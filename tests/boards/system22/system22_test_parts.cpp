/*
 * Keeps one process-wide callback that a system22_slice_watch installs while alive and that
 * system22_slice_starts runs for each slice, doing nothing when it is empty.
 */
#include "tests/boards/system22/system22_test_parts.h"

#include "boards/system22/system22_parts.h"

#include <utility>

namespace {

std::function<void(int, int, const system22_frame_budget&)>& slice_watch()
{
    static std::function<void(int, int, const system22_frame_budget&)> watch;
    return watch;
}

}  // namespace

void system22_slice_starts(int index, int count, const system22_frame_budget& share)
{
    if (const auto& watch = slice_watch())
        watch(index, count, share);
}

system22_slice_watch::system22_slice_watch(std::function<void(int, int, const system22_frame_budget&)> watch)
{
    slice_watch() = std::move(watch);
}

// Empties the shared slot whichever watch filled it, so two watches must not overlap.
system22_slice_watch::~system22_slice_watch() { slice_watch() = nullptr; }
