/*
 * Lets a test control the time and the inputs that a System 1 session sees. The setters store a
 * callable in a function-local static, and the session's two hooks call it when it is set. With
 * none stored, the time comes from steady_clock and the inputs pass unchanged.
 */
#include "tests/boards/namco/system1_test_parts.h"

#include "boards/namco/system1_parts.h"

#include <chrono>
#include <utility>

namespace {

std::function<int64_t()>& system1_clock()
{
    static std::function<int64_t()> clock;
    return clock;
}

std::function<void(cabinet_input_state&)>& system1_input_filter()
{
    static std::function<void(cabinet_input_state&)> filter;
    return filter;
}

}  // namespace

int64_t system1_now_ns()
{
    if (const auto& clock = system1_clock())
        return clock();
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

void system1_edit_inputs(cabinet_input_state& in)
{
    if (const auto& filter = system1_input_filter())
        filter(in);
}

void set_system1_clock(std::function<int64_t()> now_ns) { system1_clock() = std::move(now_ns); }

void set_system1_input_filter(std::function<void(cabinet_input_state&)> filter)
{
    system1_input_filter() = std::move(filter);
}
