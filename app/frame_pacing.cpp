/*
 * Holds the frame loop to its period: pace moves a deadline on by one period, notes how late the
 * turn is and sleeps through the clock it was given for whatever time is left.
 */
#include "app/frame_pacing.h"

#include <cerrno>
#include <chrono>
#include <ctime>

int64_t pacing_period_ns(double frame_period_seconds)
{
    // A zero, negative or NaN period fails the comparison too and becomes 1/60 s, which is
    // 16666666 ns.
    double period = frame_period_seconds > 1.0 / 60.0 ? frame_period_seconds : 1.0 / 60.0;
    return static_cast<int64_t>(period * 1'000'000'000.0);
}

int64_t steady_now_ns()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

void sleep_until_ns(int64_t deadline_ns)
{
    const int64_t wait = deadline_ns - steady_now_ns();
    if (wait <= 0)
        return;
    timespec request{static_cast<time_t>(wait / 1'000'000'000), static_cast<long>(wait % 1'000'000'000)};
    timespec remaining{};
    while (nanosleep(&request, &remaining) != 0) {
        if (errno != EINTR)
            return;
        request = remaining;
    }
}

int64_t frame_pacer::pace(int64_t period_ns)
{
    const int64_t now1 = clock_.now_ns();
    // Counted from the old deadline, not from now: at 110 with deadline 100 and period 16 it
    // becomes 116, lateness is -6 and the turn sleeps 6.
    deadline_ += period_ns;
    lateness_ = now1 - deadline_;
    // More than a whole period late: drop the missed time rather than run catch-up frames.
    if (lateness_ > period_ns)
        deadline_ = now1;
    if (deadline_ > clock_.now_ns())
        clock_.sleep_until(deadline_);
    return now1;
}
