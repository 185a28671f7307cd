#pragma once
// Pacing of the frame loop: an absolute steady-clock deadline that advances by whole periods, in
// integral nanoseconds, so sleep overshoot never accumulates and a stall drops the missed time.
#include <cstdint>

// Never shorter than 1/60 s: no board runs faster than 60 frames a second.
int64_t pacing_period_ns(double frame_period_seconds);

// Steady-clock nanoseconds.
int64_t steady_now_ns();
// Sleeps until the steady clock reaches the deadline; an interrupted sleep is resumed, any other
// failure ends it early.
void sleep_until_ns(int64_t deadline_ns);

// The loop's clock; tests replace it with one they advance themselves.
class loop_clock {
public:
    virtual ~loop_clock() = default;
    virtual int64_t now_ns() { return steady_now_ns(); }
    virtual void sleep_until(int64_t deadline_ns) { sleep_until_ns(deadline_ns); }
};

class frame_pacer {
public:
    explicit frame_pacer(loop_clock& clock) : clock_(clock) {}

    void restart() { deadline_ = clock_.now_ns(); }
    // One turn's pacing: returns the time taken before the sleep (the turn's `now1`).
    int64_t pace(int64_t period_ns);
    int64_t deadline() const { return deadline_; }
    // How far past its deadline the last paced turn ended (negative: the time it had to spare, slept), before a
    // turn more than a period late dropped the missed time.
    int64_t lateness() const { return lateness_; }

private:
    loop_clock& clock_;
    int64_t deadline_ = 0;
    int64_t lateness_ = 0;
};
