#pragma once
// How far apart the render thread starts the game's pictures, from the real time the game's paced turns lose.
// On cores other programs share, the render thread (and a software driver's threads) take the game's share of
// them, and fewer pictures give it back; a game that loses time by itself (a long frame now and then, a stall of
// the machine) gets nothing back from fewer pictures. So each step is a measured trial. A game that lost time in
// each of the last two seconds gets its pictures one step further apart, kept only if over the next two seconds
// it loses at most a quarter of the time it lost in those two; the pictures come back one step by the same
// trial, undone only when the game then loses four times the time it lost with fewer. A trial whose outcome is
// certain ends at once (the time lost only grows), and one that did not pay waits before it is made again. A
// game that loses no frame over a second, with the pictures it has, is never given fewer. Arithmetic only: the
// worker keeps one for the session thread (basic_video_worker::game_turn_paced).
#include <algorithm>
#include <cstdint>

class picture_spacing {
public:
    // Never wider: at eight pictures a second the player still follows the game.
    static constexpr int64_t widest_ns = 125'000'000;
    // The steps: every picture, two periods apart, four periods, the widest.
    static constexpr int widest_step = 3;
    // Seconds of the game's turns a trial runs, and the seconds before it that it is measured against.
    static constexpr int trial_seconds = 2;
    // Seconds before a trial that did not pay is made again: the first wait, doubled at each failure up to the
    // longest. A game that loses time by itself is tried with fewer pictures at most once in about half a minute;
    // one that needs fewer is tried with more at least every 16 s, so they come back soon after a load ends.
    static constexpr int first_wait = 2;
    static constexpr int longest_wait_wider = 32;
    static constexpr int longest_wait_narrower = 16;

    // What the trials came to since the start: what the log says the spacing did for the game.
    struct trial_figures {
        int widened = 0;  // trials of fewer pictures
        int kept = 0;     // of them, kept
        int narrowed = 0; // trials of more pictures
        int undone = 0;   // of them, undone
    };

    // After a paced turn: how far past its deadline the turn ended (negative: the time it had to spare) and the
    // frame period. A turn more than a period late is real time lost (the loop drops it: frames not played); a
    // late turn the next ones catch up on loses none.
    void turn_paced(int64_t lateness_ns, int64_t period_ns)
    {
        if (period_ns <= 0)
            return;
        period_ = period_ns;
        const int64_t lost = lateness_ns > period_ns ? lateness_ns : 0;
        second_lost_ += lost;
        if (trial_ != trial::none) {
            trial_lost_ += lost;
            if (trial_failed())
                end_trial(false);
        }
        const int64_t turns_a_second = std::max<int64_t>(1, (1'000'000'000 + period_ns / 2) / period_ns);
        if (++second_turns_ < turns_a_second)
            return;
        const int64_t second_lost = second_lost_;
        second_turns_ = 0;
        second_lost_ = 0;
        end_second(second_lost);
    }

    // The least time from the start of one picture to the start of the next; 0: no spacing.
    int64_t gap_ns() const { return gap_at(step_); }

    const trial_figures& trials() const { return figures_; }

    void reset() { *this = picture_spacing{}; }

private:
    enum class trial { none, wider, narrower };

    int64_t gap_at(int step) const
    {
        if (step <= 0)
            return 0;
        if (step >= widest_step)
            return widest_ns;
        return std::min(widest_ns, (int64_t{2} << (step - 1)) * period_);
    }
    // A long period makes a step as wide as the widest: fewer steps.
    int last_step() const
    {
        int step = 1;
        while (step < widest_step && gap_at(step) < widest_ns)
            ++step;
        return step;
    }

    // Fewer pictures pay for themselves when with them the game loses at most a quarter of the time it loses with
    // more, and loses some with more.
    static bool fewer_pay(int64_t lost_with_more, int64_t lost_with_fewer)
    {
        return lost_with_more > 0 && 4 * lost_with_fewer <= lost_with_more;
    }

    // The time lost only grows over a trial, so once this holds it holds at the trial's end.
    bool trial_failed() const
    {
        return trial_ == trial::wider ? 4 * trial_lost_ > base_lost_ : fewer_pay(trial_lost_, base_lost_);
    }

    void end_trial(bool paid)
    {
        const bool wider = trial_ == trial::wider;
        trial_ = trial::none;
        if (wider && paid) {
            ++figures_.kept;
            widen_backoff_ = first_wait;
            narrow_wait_ = std::max(narrow_wait_, narrow_backoff_);
        } else if (wider) {
            --step_;
            widen_wait_ = widen_backoff_;
            widen_backoff_ = std::min(longest_wait_wider, 2 * widen_backoff_);
        } else if (paid) {
            narrow_backoff_ = first_wait;
            widen_wait_ = std::max(widen_wait_, widen_backoff_);
        } else {
            ++step_;
            ++figures_.undone;
            narrow_wait_ = narrow_backoff_;
            narrow_backoff_ = std::min(longest_wait_narrower, 2 * narrow_backoff_);
        }
        if (paid) {
            // The trial's two seconds are the step's own measure.
            next_trial();
        } else {
            // Undone within a second: the rest of it is no measure of either step.
            seconds_at_step_ = 0;
            skip_second_ = true;
        }
    }

    void next_trial()
    {
        if (seconds_at_step_ < trial_seconds)
            return;
        const bool losing = before_lost_ > 0 && last_lost_ > 0;
        if (losing && step_ < last_step() && widen_wait_ == 0) {
            trial_ = trial::wider;
            ++step_;
            ++figures_.widened;
        } else if (step_ > 0 && narrow_wait_ == 0) {
            trial_ = trial::narrower;
            --step_;
            ++figures_.narrowed;
        } else {
            return;
        }
        base_lost_ = before_lost_ + last_lost_;
        trial_lost_ = 0;
        seconds_at_step_ = 0;
    }

    void end_second(int64_t lost)
    {
        widen_wait_ = std::max(0, widen_wait_ - 1);
        narrow_wait_ = std::max(0, narrow_wait_ - 1);
        if (skip_second_) {
            skip_second_ = false;
            return;
        }
        before_lost_ = last_lost_;
        last_lost_ = lost;
        seconds_at_step_ = std::min(seconds_at_step_ + 1, trial_seconds);
        if (trial_ != trial::none) {
            if (seconds_at_step_ == trial_seconds)
                end_trial(true);
            return;
        }
        next_trial();
    }

    int64_t period_ = 0;
    int step_ = 0;
    int64_t second_turns_ = 0; // turns of the second under way
    int64_t second_lost_ = 0;  // real time lost in it
    int64_t before_lost_ = 0; // lost in the last two seconds (at this step once seconds_at_step_ is 2)
    int64_t last_lost_ = 0;
    int seconds_at_step_ = 0; // whole seconds at this step since it was taken, up to trial_seconds
    bool skip_second_ = false;
    trial trial_ = trial::none;
    int64_t base_lost_ = 0;  // lost in the two seconds before the trial
    int64_t trial_lost_ = 0; // lost in the trial so far
    int widen_wait_ = 0; // seconds until a trial of fewer pictures may be made
    int widen_backoff_ = first_wait;
    int narrow_wait_ = 0; // the same for more pictures
    int narrow_backoff_ = first_wait;
    trial_figures figures_;
};
