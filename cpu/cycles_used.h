// The cycles a run used: its budget less what is left, counted in 64 bits. The last instruction may pass a
// budget near INT32_MAX; the count then stops at INT32_MAX rather than wrapping.
#pragma once

#include <cstdint>

inline std::int32_t cycles_used(std::int32_t budget, std::int32_t left)
{
    const std::int64_t used = std::int64_t{budget} - left;
    return static_cast<std::int32_t>(used > INT32_MAX ? INT32_MAX : used);
}
