#pragma once
// How far apart the render thread starts the game's pictures, from the real time the game's paced turns lose.
// On cores other programs share, the render thread (and a software driver's threads) take the game's share of
// them, and fewer pictures give it back; a game that loses time by itself (a long frame now and then, a stall of
// the machine) gets nothing back from fewer pictures. So each step is a measured trial:
// - A game that lost time in each of the last two seconds gets its pictures one step further apart. The trial is
//   kept only if the game then loses at most a quarter of what it lost at the rate before; it runs until that rate
//   comes to eight periods lost (two seconds at least, eight at most), so a quarter of it is no chance. The rate is
//   the two seconds' own when they lost eight periods or more; else that of the seconds at this step before them
//   (two at least, and some time lost): two seconds chosen for losing a little would make any trial look a gain.
// - The pictures come back one step by a two-second trial, undone only when the game then loses two periods or
//   more, and four times what it lost at the wider step's rate.
// A trial whose outcome is certain ends at once (the time lost only grows); one that did not pay waits before it is
// made again. A game that loses no frame over a second, with the pictures it has, is never given fewer.
// Arithmetic only: the worker keeps one for the session thread (basic_video_worker::game_turn_paced).
#include <algorithm>
#include <array>
#include <cstdint>

class picture_spacing {
public:
    // Never wider: at eight pictures a second the player still follows the game.
    static constexpr int64_t widest_ns = 125'000'000;
    // The steps: every picture, two periods apart, four periods, the widest.
    static constexpr int widest_step = 3;
    // Seconds at a step it remembers the time lost in, and the fewest before a trial of fewer pictures measured by
    // the seconds before the two that lost (two of them).
    static constexpr int remembered_seconds = 8;
    static constexpr int seconds_before_wider = 4;
    // A trial of fewer pictures runs until the rate lost before it comes to this many periods.
    static constexpr int64_t telling_periods = 8;
    static constexpr int shortest_trial_seconds = 2;
    // A trial of more pictures: its seconds, and the least it must lose to be undone, in periods.
    static constexpr int narrower_trial_seconds = 2;
    static constexpr int64_t undoing_periods = 2;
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

    // The time lost in the seconds remembered at this step, the newest `skip` left out.
    int64_t remembered_lost(int skip) const
    {
        int64_t sum = 0;
        for (int k = skip; k < remembered_; ++k)
            sum += history_[static_cast<std::size_t>((newest_ + remembered_seconds - k) % remembered_seconds)];
        return sum;
    }
    int64_t lost_second(int age) const
    {
        return history_[static_cast<std::size_t>((newest_ + remembered_seconds - age) % remembered_seconds)];
    }

    // The time lost only grows over a trial, so once this holds it holds at the trial's end. Both compare with
    // what the game lost at the rate measured before the trial over the trial's length: `expected_`.
    bool trial_failed() const
    {
        if (trial_ == trial::wider)
            return 4 * trial_lost_ > expected_;
        return trial_lost_ >= undoing_periods * period_ && trial_lost_ >= 4 * expected_;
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
            // The trial's seconds are the step's own measure.
            next_trial();
        } else {
            // Undone within a second: the rest of it is no measure of either step.
            remembered_ = 0;
            skip_second_ = true;
        }
    }

    void start_trial(trial kind, int64_t rate_lost, int rate_seconds)
    {
        trial_ = kind;
        int seconds = narrower_trial_seconds;
        if (kind == trial::wider) {
            ++step_;
            ++figures_.widened;
            // Seconds for the rate to come to telling_periods.
            const int64_t telling = telling_periods * period_ * rate_seconds;
            seconds = static_cast<int>(
                std::clamp<int64_t>((telling + rate_lost - 1) / rate_lost, shortest_trial_seconds, remembered_seconds));
        } else {
            --step_;
            ++figures_.narrowed;
        }
        trial_seconds_ = seconds;
        expected_ = rate_lost * seconds / rate_seconds;
        trial_lost_ = 0;
        remembered_ = 0;
    }

    void next_trial()
    {
        const bool losing = remembered_ >= 2 && lost_second(0) > 0 && lost_second(1) > 0;
        const int64_t losing_lost = lost_second(0) + lost_second(1);
        const int64_t before_losing = remembered_ >= seconds_before_wider ? remembered_lost(2) : 0;
        const bool may_widen = losing && step_ < last_step() && widen_wait_ == 0;
        if (may_widen && losing_lost >= telling_periods * period_)
            start_trial(trial::wider, losing_lost, 2);
        else if (may_widen && before_losing > 0)
            start_trial(trial::wider, before_losing, remembered_ - 2);
        else if (step_ > 0 && narrow_wait_ == 0 && remembered_ >= narrower_trial_seconds)
            start_trial(trial::narrower, remembered_lost(0), remembered_);
    }

    void end_second(int64_t lost)
    {
        widen_wait_ = std::max(0, widen_wait_ - 1);
        narrow_wait_ = std::max(0, narrow_wait_ - 1);
        if (skip_second_) {
            skip_second_ = false;
            return;
        }
        newest_ = (newest_ + 1) % remembered_seconds;
        history_[static_cast<std::size_t>(newest_)] = lost;
        remembered_ = std::min(remembered_ + 1, remembered_seconds);
        if (trial_ != trial::none) {
            if (remembered_ >= trial_seconds_)
                end_trial(true);
            return;
        }
        next_trial();
    }

    int64_t period_ = 0;
    int step_ = 0;
    int64_t second_turns_ = 0; // turns of the second under way
    int64_t second_lost_ = 0;  // real time lost in it
    // The time lost in each of the last whole seconds at this step (remembered_ of them), a ring.
    std::array<int64_t, remembered_seconds> history_{};
    int newest_ = 0;
    int remembered_ = 0;
    bool skip_second_ = false;
    trial trial_ = trial::none;
    int trial_seconds_ = 0;
    int64_t expected_ = 0;   // lost over the trial's seconds at the rate measured before it
    int64_t trial_lost_ = 0; // lost in the trial so far
    int widen_wait_ = 0;     // seconds until a trial of fewer pictures may be made
    int widen_backoff_ = first_wait;
    int narrow_wait_ = 0;    // the same for more pictures
    int narrow_backoff_ = first_wait;
    trial_figures figures_;
};
