#pragma once
// A game's turns behind the frame loop's own pacer on a test clock, the picture spacing fed as the loop feeds it,
// and the pictures a render thread would start: one for each frame handed over as a turn ends, unless the spacing
// asks it to wait, when the newest frame given meanwhile is drawn at the spacing's time. For the picture spacing's
// tests and its benchmark (the spacing turned off and on in the same run).
#include <algorithm>
#include <cstdint>
#include <functional>
#include <vector>

#include "app/frame_pacing.h"
#include "video/picture_spacing.h"

namespace picture_pacing_model {

inline constexpr int64_t ms = 1'000'000;
inline constexpr int64_t period = 16'666'666;

// The game's own time for turn `turn`, given the pictures started since the turn before began (on shared cores
// they take the game's share: a game slowed by its pictures costs more with more of them).
using turn_work = std::function<int64_t(int turn, int pictures_meanwhile)>;

struct outcome {
    int turns = 0;
    int64_t real_ns = 0;      // the clock at the end
    int64_t pictures = 0;     // started
    int dropped_turns = 0;    // turns more than a period late: the loop dropped the missed time
    int64_t lost_ns = 0;      // the time those turns lost
    int64_t widest_gap = 0;   // the widest spacing asked
    int64_t last_gap = 0;     // the spacing at the end
    // The first turn at which the spacing widened with no time lost in the second of turns up to it; -1: none.
    int widened_without_loss_at = -1;
    std::vector<int64_t> gaps; // the spacing after each turn
    picture_spacing::trial_figures trials{};

    double seconds() const { return static_cast<double>(real_ns) / 1e9; }
    double pictures_a_second() const { return static_cast<double>(pictures) / seconds(); }
    double frames_a_second() const { return static_cast<double>(turns) / seconds(); }
    // Frames the game fell behind real time: the time lost in periods.
    double frames_dropped() const { return static_cast<double>(lost_ns) / static_cast<double>(period); }
};

// The loop's clock: a turn's work moves it on; a sleep ends at its deadline.
struct test_clock : loop_clock {
    int64_t now = 0;
    int64_t now_ns() override { return now; }
    void sleep_until(int64_t deadline_ns) override { now = std::max(now, deadline_ns); }
};

// `spacing` false: the spacing turned off (every frame is a picture).
inline outcome run(int turns, const turn_work& work, bool spacing_on)
{
    outcome seen;
    seen.turns = turns;
    picture_spacing spacing;
    test_clock clock;
    frame_pacer pacer(clock);
    pacer.restart();
    int64_t last_picture = -1'000'000'000;
    bool waiting = false;  // a frame waits for the spacing's time
    int since_turn = 0;    // pictures started since the last turn began
    const auto picture_at = [&](int64_t at) {
        last_picture = at;
        ++seen.pictures;
        ++since_turn;
    };
    std::vector<int64_t> lost_in_turn;
    lost_in_turn.reserve(static_cast<std::size_t>(turns));
    const int a_second = static_cast<int>((1'000'000'000 + period / 2) / period);
    for (int k = 0; k < turns; ++k) {
        const int meanwhile = since_turn;
        since_turn = 0;
        clock.now += work(k, meanwhile);
        const int64_t handed = pacer.pace(period); // the frame is handed over as the turn ends, before the sleep
        const int64_t lateness = pacer.lateness();
        const int64_t lost = lateness > period ? lateness : 0;
        lost_in_turn.push_back(lost);
        if (lost > 0) {
            ++seen.dropped_turns;
            seen.lost_ns += lost;
        }
        const int64_t gap_before = spacing.gap_ns();
        if (spacing_on)
            spacing.turn_paced(lateness, period);
        const int64_t gap = spacing.gap_ns();
        if (gap > gap_before && seen.widened_without_loss_at < 0) {
            int64_t lost_in_second = 0;
            for (int j = std::max(0, k - a_second + 1); j <= k; ++j)
                lost_in_second += lost_in_turn[static_cast<std::size_t>(j)];
            if (lost_in_second == 0)
                seen.widened_without_loss_at = k;
        }
        seen.widest_gap = std::max(seen.widest_gap, gap);
        seen.gaps.push_back(gap);
        // A frame that waited is drawn once its time comes, before this one arrives; this one replaces it if not.
        if (waiting && last_picture + gap <= handed) {
            picture_at(last_picture + gap);
            waiting = false;
        }
        if (handed >= last_picture + gap) {
            picture_at(handed);
            waiting = false;
        } else {
            waiting = true;
        }
    }
    seen.real_ns = clock.now;
    seen.last_gap = spacing.gap_ns();
    seen.trials = spacing.trials();
    return seen;
}

// The patterns a 5 ms game shows: `long_turns` turns of the given lengths every `every` turns.
inline turn_work every(int every_turns, std::vector<int64_t> long_turns)
{
    return [every_turns, long_turns](int k, int) {
        const int at = k % every_turns - (every_turns - static_cast<int>(long_turns.size()));
        return at >= 0 ? long_turns[static_cast<std::size_t>(at)] : 5 * ms;
    };
}

// A game slowed by its pictures: its own time plus each picture's share of its cores.
inline turn_work slowed_by_pictures(int64_t own, int64_t each_picture)
{
    return [own, each_picture](int, int pictures) { return own + pictures * each_picture; };
}

} // namespace picture_pacing_model
