// Whole seconds since 1970 as the online worker sees them. Tests hand in their own; waits between
// turns stay on the real steady clock.
#pragma once

#include <cstdint>
#include <functional>

using online_clock = std::function<int64_t()>;

int64_t system_clock_seconds();
