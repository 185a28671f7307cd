#pragma once
// How far apart the render thread starts the game's pictures, from how the game's paced turns keep their
// deadlines. On cores other programs share, the render thread (and a software driver's threads) take the game's
// share of them; a game losing ground spaces the pictures out at once, one on time brings them back slowly. So
// only the pictures get fewer, down to where the game itself cannot keep up. Arithmetic only: the worker keeps
// one for the session thread (basic_video_worker::game_turn_paced).
#include <algorithm>
#include <cstdint>
#include <limits>

class picture_spacing {
public:
    // Never wider: at eight pictures a second the player still follows the game.
    static constexpr int64_t widest_ns = 125'000'000;

    // After a paced turn: how far past its deadline the turn ended (negative: the time it had to spare) and the
    // frame period. A turn more than a quarter of a period late that ended later than the one before it lost
    // ground: the spacing widens by half, to two periods at least (a game is a period late before it loses a
    // frame, so a late wake alone does not cost pictures). Any other late turn keeps it (the game catches up). A
    // turn on time narrows it by a sixteenth of a period, so a second on time undoes about four periods.
    void turn_paced(int64_t lateness_ns, int64_t period_ns)
    {
        if (period_ns <= 0)
            return;
        if (lateness_ns > 0) {
            if (lateness_ns > period_ns / 4 && lateness_ns > last_lateness_)
                gap_ = std::min(widest_ns, std::max(2 * period_ns, gap_ + gap_ / 2));
        } else {
            gap_ = std::max<int64_t>(0, gap_ - period_ns / 16);
        }
        last_lateness_ = lateness_ns;
    }

    // The least time from the start of one picture to the start of the next; 0: no spacing.
    int64_t gap_ns() const { return gap_; }

    void reset() { *this = picture_spacing{}; }

private:
    int64_t gap_ = 0;
    int64_t last_lateness_ = std::numeric_limits<int64_t>::min();
};
