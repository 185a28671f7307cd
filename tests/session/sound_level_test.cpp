/*
 * Drives the sound stage with hand-built blocks and compares the results with numbers worked out
 * by hand. Samples are scaled by volume and master, bent by a soft knee, levelled by an automatic
 * gain, and watched for bursts that feed the rumble. An auto_level carries the measured loudness,
 * the burst baseline and the cooldown from one block to the next, so the order of calls within a
 * test matters. The mute flag and the pending rumble peak live outside that object, so the fixture
 * resets them around the tests.
 */
#include "session/sound_level.h"

#include "input/rumble.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <vector>

namespace {

constexpr std::int64_t max64 = std::numeric_limits<std::int64_t>::max();
constexpr std::int64_t min64 = std::numeric_limits<std::int64_t>::min();

struct sound_level : ::testing::Test {
    void SetUp() override
    {
        set_global_mute(false);
        // Taking the peak also clears it, so a burst left by an earlier test cannot show up in
        // this one.
        rumble_take_audio_peak();
    }
    void TearDown() override { set_global_mute(false); }
};

std::vector<std::int16_t> constant_block(std::size_t count, std::int16_t value)
{
    return std::vector<std::int16_t>(count, value);
}

// 256 mono frames (one detector window) of a quiet tone or of loud noise.
std::vector<std::int16_t> window_of_music(std::size_t& phase)
{
    std::vector<std::int16_t> frames(256);
    // The caller keeps phase between windows, so the tone runs on without a jump at the window
    // edge that could itself pass for a burst.
    for (auto& frame : frames)
        frame = static_cast<std::int16_t>(3277.0 * std::sin(2.0 * 3.14159265358979 * 440.0 * phase++ / 48000.0));
    return frames;
}

// The caller's generator is seeded with a fixed number, so a run repeats the same noise with the
// same standard library.
std::vector<std::int16_t> window_of_explosion(std::mt19937& random)
{
    std::uniform_int_distribution<int> noise(-26000, 26000);
    std::vector<std::int16_t> frames(256);
    for (auto& frame : frames)
        frame = static_cast<std::int16_t>(noise(random));
    return frames;
}

} // namespace

TEST_F(sound_level, volume_stage_scales_caps_and_saturates)
{
    struct row {
        std::int64_t sample;
        int volume, master;
        std::int64_t expected;
    };
    // Volume and master are both percentages, so 1000 at 50 and 100 gives 1000 * 50 * 100 / 10000
    // = 500. The last rows pin down where saturation happens: max64 / 100 at master 6400 would
    // come to about 0.64 of max64 and fit, yet max64 is expected, because the product overflows
    // before the division.
    const row rows[] = {
        {1000, 50, 100, 500},
        {1000, 250, 100, 2000},  // volume acts as 200
        {1000, 200, 100, 2000},
        {1000, 100, 0, 0},
        {1000, 0, 100, 0},
        {1000, -5, 100, 0},
        {-999, 50, 100, -499},  // truncates toward zero
        {1000, 100, 10000, 64000},  // master acts as 6400
        {1000, 100, -20, 0},
        {max64 / 2, 200, 100, max64},
        {min64 / 2, 200, 100, min64},
        {max64 / 100, 100, 6400, max64},
        {min64 / 100, 100, 6400, min64},
    };
    for (const row& r : rows)
        EXPECT_EQ(scale_sample(r.sample, r.volume, r.master), r.expected)
            << r.sample << " at " << r.volume << "% and master " << r.master;
}

TEST_F(sound_level, a_muted_process_is_silent_but_the_level_still_follows)
{
    set_global_mute(true);
    EXPECT_TRUE(is_globally_muted());
    for (std::int64_t sample : {std::int64_t{1}, std::int64_t{-32768}, max64})
        EXPECT_EQ(scale_sample(sample, 100, 100), 0);

    auto_level state;
    state.reset();
    auto block = constant_block(2048, 3000);
    audio_block_stats stats;
    process_audio_block(stats, state, block.data(), block.size(), 2, 48000, 100, 100);
    EXPECT_EQ(stats.peak, 0);
    for (std::int16_t sample : block)
        ASSERT_EQ(sample, 0);
    // The gain is still worked out from the unmuted input, so unmuting does not start from a stale
    // level.
    EXPECT_DOUBLE_EQ(stats.gain, 2.0);  // 6000 / 3000
    EXPECT_DOUBLE_EQ(state.level(), 3000.0);
}

TEST_F(sound_level, soft_knee_bends_loud_samples_and_never_reaches_minus_32768)
{
    struct row {
        std::int64_t in;
        std::int16_t out;
        bool clipped;
    };
    // The rows fit 24576 + e * 8191 / (e + 8191), where e is the excess over 24576 and the
    // division truncates. For 28000, e is 3424 and the bend gives 2414, hence 26990. For 24577 the
    // bend gives 0, so the output equals the knee but still counts as clipped.
    const row rows[] = {
        {24576, 24576, false}, {-24576, -24576, false}, {24577, 24576, true}, {28000, 26990, true},
        {32767, 28671, true},  {-32768, -28671, true},  {max64, 32767, true}, {min64, -32767, true},
        {0, 0, false},
    };
    for (const row& r : rows) {
        // Starts as the opposite of the expected answer, so a call that leaves the flag unwritten
        // fails in both cases.
        bool clipped = !r.clipped;
        EXPECT_EQ(scale_sample_with_knee(r.in, 100, 100, &clipped), r.out) << r.in;
        EXPECT_EQ(clipped, r.clipped) << r.in;
    }
    auto_level state;
    state.reset();
    // After reset the automatic gain changes nothing, so apply gives the same knee results as the
    // table.
    EXPECT_EQ(state.apply(32767, 100), 28671);
    EXPECT_EQ(state.apply(-32768, 100), -28671);
}

TEST_F(sound_level, level_blocks_report_peak_and_knee_without_automatic_gain)
{
    std::vector<std::int16_t> samples{1000, -30000, 24576, 20000};
    audio_block_stats stats;
    // 50 % of 200 % is unity, so only the knee can change a sample: -30000 exceeds it by 5424 and
    // becomes -27839, while 24576 sits exactly on it and stays.
    level_block(stats, samples.data(), samples.size(), 50, 200);
    EXPECT_EQ(samples, (std::vector<std::int16_t>{1000, -27839, 24576, 20000}));
    EXPECT_EQ(stats.peak, 27839);
    EXPECT_EQ(stats.knee_samples, 1);
    EXPECT_DOUBLE_EQ(stats.gain, 1.0);

    const std::vector<std::int32_t> mix{40000, -100, 0};
    std::vector<std::int16_t> out(3);
    level_block(stats, mix.data(), out.data(), mix.size(), 100, 100);
    EXPECT_EQ(out, (std::vector<std::int16_t>{29925, -100, 0}));
    // Still 1 after a second call on the same stats: each call counts afresh.
    EXPECT_EQ(stats.knee_samples, 1);
    // The RMS is taken from the mix before the knee, so it uses 40000 and not the 29925 that was
    // written.
    EXPECT_NEAR(stats.rms, std::sqrt((40000.0 * 40000.0 + 100.0 * 100.0) / 3.0), 1e-9);
}

TEST_F(sound_level, automatic_level_jumps_on_the_first_loud_block_and_ignores_silence)
{
    auto_level state;
    state.reset();
    EXPECT_EQ(state.level(), 0.0);

    // The board scaled its mix to 25 %: the measurement is normalised, the samples are not.
    std::vector<std::int32_t> mix(2048, 3000);
    std::vector<std::int16_t> out(mix.size());
    audio_block_stats stats;
    // 3000 at a master of 25 % is normalised to 3000 * 100 / 25 = 12000, which sets the gain. The
    // output is 3000 * 0.5 = 1500, with no second cut by the master.
    process_audio_block(stats, state, mix.data(), out.data(), mix.size(), 2, 85333, 100, 25);
    EXPECT_DOUBLE_EQ(stats.rms, 3000.0);
    EXPECT_DOUBLE_EQ(stats.gain, 0.5);  // 6000 / 12000
    EXPECT_EQ(out[0], 1500);
    EXPECT_EQ(stats.peak, 1500);

    // Normalised RMS below 64 leaves everything as it was.
    std::vector<std::int32_t> hush(2048, 60);
    process_audio_block(stats, state, hush.data(), out.data(), hush.size(), 2, 85333, 100, 100);
    EXPECT_DOUBLE_EQ(stats.gain, 0.5);
    EXPECT_DOUBLE_EQ(state.level(), 12000.0);

    // Quieter music lowers the measurement slowly (3 s), louder raises it fast (0.15 s).
    std::vector<std::int32_t> quiet(2048, 1000);
    // 1024 stereo frames at 85333 Hz last 12 ms, about 1/250 of the 3 s constant, so a single
    // block moves the level only slightly and the lower bound of 11900 holds.
    process_audio_block(stats, state, quiet.data(), out.data(), quiet.size(), 2, 85333, 100, 100);
    EXPECT_GT(state.level(), 11900.0);
    EXPECT_LT(state.level(), 12000.0);
    EXPECT_GT(stats.gain, 0.5);
    std::vector<std::int32_t> loud(85333 * 2, 20000);  // one second
    process_audio_block(stats, state, loud.data(), out.data(), 2048, 2, 85333, 100, 100);
    // The output is not looked at, and out is too small for a full second. The temporary vector
    // lives until the call returns, so its pointer stays valid. One second is over six time
    // constants of 0.15 s, which leaves a gap of about 10 from 20000.
    process_audio_block(stats, state, loud.data(), std::vector<std::int16_t>(loud.size()).data(), loud.size(), 2,
                        85333, 100, 100);
    EXPECT_NEAR(state.level(), 20000.0, 20.0);
    EXPECT_LT(stats.gain, 0.5);
}

TEST_F(sound_level, early_returns_leave_neutral_stats)
{
    auto_level state;
    state.reset();
    std::vector<std::int16_t> block(4, 1000);
    // Filled with sevens so that the checks below prove the early return resets the stats and does
    // not merely leave them alone.
    audio_block_stats stats{7, 7, 7.0, 7.0};
    process_audio_block(stats, state, block.data(), 0, 2, 48000, 100, 100);
    EXPECT_EQ(stats.peak, 0);
    EXPECT_EQ(stats.knee_samples, 0);
    EXPECT_EQ(stats.rms, 0.0);
    EXPECT_EQ(stats.gain, 1.0);
    for (int channels : {0, -1}) {
        stats = {7, 7, 7.0, 7.0};
        process_audio_block(stats, state, block.data(), block.size(), channels, 48000, 100, 100);
        EXPECT_EQ(stats.gain, 1.0);
    }
    process_audio_block(stats, state, block.data(), block.size(), 2, 0, 100, 100);
    EXPECT_EQ(stats.peak, 0);
    // Separate input and output pointers select the 32-bit mix form; null pointers return early
    // even with a sample count of 4.
    process_audio_block(stats, state, nullptr, nullptr, 4, 2, 48000, 100, 100);
    EXPECT_EQ(stats.peak, 0);
    // The 16-bit form works in place, so an early return must also leave the samples as they were.
    EXPECT_EQ(block, std::vector<std::int16_t>(4, 1000));
}

TEST_F(sound_level, an_explosion_after_steady_music_fires_one_burst_then_cools_down)
{
    auto_level state;
    state.reset();
    std::size_t phase = 0;
    std::mt19937 random(5);
    int bursts = 0;
    auto feed = [&](const std::vector<std::int16_t>& window) {
        // Zero means no burst; a burst reports a strength from 0.2 to 1.
        const float intensity = detect_bursts(state, window.data(), window.size(), 1);
        if (intensity > 0.0f) {
            ++bursts;
            EXPECT_GE(intensity, 0.2f);
            EXPECT_LE(intensity, 1.0f);
        }
        return intensity;
    };
    for (int i = 0; i < 560; ++i)  // about three seconds
        feed(window_of_music(phase));
    EXPECT_EQ(bursts, 0);
    // The count of baseline windows stops at 8, however many windows have been fed.
    EXPECT_EQ(state.baseline_windows, 8u);

    EXPECT_GT(feed(window_of_explosion(random)), 0.0f);
    EXPECT_EQ(state.cooldown, 14u);
    // These four windows and the three loud ones after them use up 7 of the 14 cooldown windows,
    // so the loud ones must not fire. The 20 quiet windows that follow outlast the rest.
    for (int i = 0; i < 4; ++i)
        feed(window_of_music(phase));
    for (int i = 0; i < 3; ++i)  // within the next 13 windows
        feed(window_of_explosion(random));
    EXPECT_EQ(bursts, 1);
    for (int i = 0; i < 20; ++i)
        feed(window_of_music(phase));
    EXPECT_GT(feed(window_of_explosion(random)), 0.0f);
    EXPECT_EQ(bursts, 2);
}

TEST_F(sound_level, blocks_feed_the_rumble_with_their_burst_and_short_blocks_feed_nothing)
{
    auto_level state;
    state.reset();
    std::size_t phase = 0;
    std::mt19937 random(9);
    for (int i = 0; i < 40; ++i) {
        auto window = window_of_music(phase);
        audio_block_stats stats;
        process_audio_block(stats, state, window.data(), window.size(), 1, 48000, 100, 100);
    }
    EXPECT_EQ(rumble_take_audio_peak(), 0.0f);
    auto bang = window_of_explosion(random);
    audio_block_stats stats;
    process_audio_block(stats, state, bang.data(), bang.size(), 1, 48000, 100, 100);
    // The threshold lies just under 0.2, the smallest strength a burst reports.
    EXPECT_GT(rumble_take_audio_peak(), 0.19f);

    // The 32-bit mix is judged by its 16-bit output, after the automatic gain.
    auto_level mix_state;
    mix_state.reset();
    std::vector<std::int32_t> mix(512), quiet(512, 0);
    std::vector<std::int16_t> out(512);
    // Twenty silent windows give the new state a baseline to compare with before the bang arrives.
    for (int i = 0; i < 20; ++i)
        process_audio_block(stats, mix_state, quiet.data(), out.data(), quiet.size(), 2, 48000, 100, 100);
    for (std::size_t i = 0; i < mix.size(); ++i)
        mix[i] = bang[i / 2];
    process_audio_block(stats, mix_state, mix.data(), out.data(), mix.size(), 2, 48000, 100, 100);
    EXPECT_GT(rumble_take_audio_peak(), 0.19f);

    // One sample in two channels is less than a frame, so nothing enters the detector. The earlier
    // blocks each filled a whole window, which is why window_frames is still 0.
    std::int16_t lone = 30000;
    process_audio_block(stats, state, &lone, 1, 2, 48000, 100, 100);
    EXPECT_EQ(rumble_take_audio_peak(), 0.0f);
    EXPECT_EQ(state.window_frames, 0);
}
