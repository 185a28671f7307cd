#pragma once
// How far apart the render thread starts the game's pictures, from how the game's paced turns keep their
// deadlines. On cores other programs share, the render thread (and a software driver's threads) take the game's
// share of them; a game losing real time spaces the pictures out at once, and they come back as soon as it keeps
// time again. So only the pictures get fewer, down to where the game itself cannot keep up. Arithmetic only: the
// worker keeps one for the session thread (basic_video_worker::game_turn_paced).
#include <algorithm>
#include <cstdint>
#include <limits>

class picture_spacing {
public:
    // Never wider: at eight pictures a second the player still follows the game.
    static constexpr int64_t widest_ns = 125'000'000;
    // Turns that keep time after the game lost it before the spacing narrows: half a second at 60 a second.
    static constexpr int hold_turns = 30;

    // After a paced turn: how far past its deadline the turn ended (negative: the time it had to spare) and the
    // frame period. The game loses real time when a turn ends more than a period late (the loop drops the missed
    // time), or when a turn more than a quarter of a period late follows one that was too and ends later still:
    // a turn that began at once, behind, and took longer than a period. Then the spacing widens by half, to two
    // periods at least. A late turn alone (one long turn, a late wake) is caught up on by the turns after it, so
    // it costs no picture. Once the game has kept time for hold_turns turns in a row, every further turn that
    // keeps it narrows the spacing by an eighth, and below two periods it ends: about 0.7 s of turns that keep time
    // (on time or a few ms late) undoes the widest. The hold keeps a game that lost time for want of its share
    // from losing it again at once, as the pictures come back.
    void turn_paced(int64_t lateness_ns, int64_t period_ns)
    {
        if (period_ns <= 0)
            return;
        const int64_t behind = period_ns / 4;
        const bool losing = lateness_ns > period_ns ||
                            (lateness_ns > behind && last_lateness_ > behind && lateness_ns > last_lateness_);
        if (losing) {
            gap_ = std::min(widest_ns, std::max(2 * period_ns, gap_ + gap_ / 2));
            kept_turns_ = 0;
        } else if (++kept_turns_ > hold_turns) {
            gap_ -= gap_ / 8;
            if (gap_ < 2 * period_ns)
                gap_ = 0;
        }
        last_lateness_ = lateness_ns;
    }

    // The least time from the start of one picture to the start of the next; 0: no spacing.
    int64_t gap_ns() const { return gap_; }

    void reset() { *this = picture_spacing{}; }

private:
    int64_t gap_ = 0;
    int64_t last_lateness_ = std::numeric_limits<int64_t>::min();
    int kept_turns_ = 0; // turns in a row that kept time
};
