// The discrete sound model: creation state and constants, the register writes, the noise and tone
// counters, silence, output bounds, and one run through the audio system's block path.
#include <gtest/gtest.h>

#include "boards/galaxian/galaxian_discrete_sound.h"
#include "input/rumble.h"
#include "tests/boards/board_test_kit.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace {

// Tests the sound model by writing registers, rendering samples and reading its public fields
// between calls. synth() takes the object over from the factory's base pointer, and its cast
// relies on the factory returning exactly this type. Where a counter or ramp matters, tests render
// one sample at a time and compare the fields before and after; some set a field by hand to skip a
// slow rise. The last test goes through the audio system's queue and block path and measures the
// pitch that comes out.
std::unique_ptr<galaxian_discrete_sound_synth> synth(uint8_t mode)
{
    auto made = make_galaxian_discrete_sound_synth(mode);
    return std::unique_ptr<galaxian_discrete_sound_synth>(static_cast<galaxian_discrete_sound_synth*>(made.release()));
}

std::vector<int16_t> render(galaxian_discrete_sound_synth& s, int count, int music = 100, int effects = 100)
{
    // The buffer starts at 0x7777, so a sample that render failed to write can't pass for silence.
    std::vector<int16_t> out(static_cast<std::size_t>(count), 0x7777);
    s.render(out.data(), count, music, effects);
    return out;
}

bool silent(const std::vector<int16_t>& samples)
{
    return std::all_of(samples.begin(), samples.end(), [](int16_t v) { return v == 0; });
}

TEST(galaxian_discrete_sound, creation_state_coefficients_and_tone_table)
{
    for (uint8_t mode : {0, 1}) {
        auto s = synth(mode);
        EXPECT_EQ(s->mode, mode);
        EXPECT_EQ(s->pitch, 255);
        EXPECT_EQ(s->noise_lfsr, 1u);
        EXPECT_EQ(s->noise_output, -1.0);
        EXPECT_EQ(s->noise_held, -1.0);
        EXPECT_EQ(s->osc_charging, (std::array<uint8_t, 3>{1, 1, 1}));
        EXPECT_EQ(s->fire_charging, 1);
        EXPECT_EQ(s->activity(), 0);
        // These comparisons are exact, so a change in the last bit of a coefficient fails. The
        // formulas below allow a small tolerance.
        EXPECT_EQ(s->coef_tone, 0.011711848510381428);
        EXPECT_EQ(s->coef_hit_low, 0.037249427109432465);
        EXPECT_EQ(s->coef_hit_band, 0.18363565753055877);
        EXPECT_EQ(s->coef_background, 0.06058693718652419);
        EXPECT_EQ(s->coef_fire_control, 0.0002014626179296375);
        EXPECT_EQ(s->coef_fire_release, 0.0002083116334513635);
        EXPECT_EQ(s->coef_fire_coupling, 0.6850379206134758);
        EXPECT_EQ(s->coef_dc, 0.002081164700700744);
        EXPECT_EQ(s->coef_hit_decay, 0.9999449451378437);
    }
    // The constants are the one-pole factors they stand for.
    const auto pole = [](double f) { return 1.0 - std::exp(-2.0 * 3.14159265358979323846 * f / 48000.0); };
    // The same factor from a time constant in seconds: about 18 microseconds against a sample of
    // 20.8 gives 1 - exp(-1.155), about 0.685.
    const auto tau = [](double t) { return 1.0 - std::exp(-(1.0 / 48000.0) / t); };
    auto s = synth(1);
    EXPECT_NEAR(s->coef_tone, pole(90), 1e-15);
    EXPECT_NEAR(s->coef_hit_band, pole(1550), 1e-15);
    EXPECT_NEAR(s->coef_fire_coupling, tau(1803.27868852459 * 1e-8), 1e-13);
    EXPECT_NEAR(s->coef_hit_decay, std::exp(-(1.0 / 48000.0) / 0.3784), 1e-15);

    std::array<double, 64> table{};
    fill_divider_table(table);
    EXPECT_EQ(table, s->tone_table);
    // Bit 0 of the index adds about 0.8 and bit 2 about 1.2, so index 5 is -1.0 + 0.8 + 1.2 = 1.0.
    const double group0[8] = {-1.0, -0.2, -1.0, -0.2, 0.2, 1.0, 0.2, 1.0};
    for (int i = 0; i < 16; ++i) {
        EXPECT_NEAR(table[i], group0[i & 7], 0.01) << i;
        EXPECT_GT(table[i], -1.0);
        EXPECT_LT(table[i], 1.0);
        if (!(i & 2)) {
            EXPECT_EQ(table[i], table[i + 2]) << i;  // bit 1 plays no part
        }
    }
    // Entry 48 is counter value 0 in the last group of sixteen; its level is far closer to zero
    // than the -1.0 of entry 0.
    EXPECT_NEAR(table[48], -0.175, 0.01);
}

TEST(galaxian_discrete_sound, silence_from_the_start_after_reset_and_at_levels_zero)
{
    for (uint8_t mode : {0, 1}) {
        auto s = synth(mode);
        EXPECT_TRUE(silent(render(*s, 4800))) << int(mode);
        for (unsigned reg = 0x80; reg <= 0x87; ++reg)
            s->write(reg, 1);
        for (unsigned reg = 0xA0; reg <= 0xA3; ++reg)
            s->write(reg, 1);
        s->write(0x90, 0x40);
        // Sound has to be heard first, or the silence after the reset would prove nothing.
        EXPECT_FALSE(silent(render(*s, 4800)));
        s->reset();
        EXPECT_EQ(s->pitch, 255);
        EXPECT_EQ(s->latch, (std::array<uint8_t, 8>{}));
        EXPECT_TRUE(silent(render(*s, 4800))) << int(mode);

        auto quiet = synth(mode);
        for (unsigned reg = 0x80; reg <= 0x87; ++reg)
            quiet->write(reg, 1);
        quiet->write(0x90, 0x40);
        // A level of -5 is silent like 0; it must not turn the wave upside down.
        EXPECT_TRUE(silent(render(*quiet, 4800, 0, -5))) << int(mode);
    }
    auto s = synth(1);
    std::vector<int16_t> untouched(4, 0x7777);
    // A count of zero or a null buffer returns without writing a sample.
    s->render(untouched.data(), 0, 100, 100);
    s->render(nullptr, 4, 100, 100);
    EXPECT_EQ(untouched, std::vector<int16_t>(4, 0x7777));
}

TEST(galaxian_discrete_sound, writes_latches_rumble_and_activity)
{
    auto s = synth(1);
    // The peak is shared by the whole process, so one left by an earlier test is taken out first.
    rumble_take_audio_peak();
    s->write(0x83, 1);
    const float first = rumble_take_audio_peak();
    s->write(0x83, 1);
    EXPECT_NEAR(first, 0.92f, 0.001f);
    EXPECT_EQ(rumble_take_audio_peak(), 0.0f);  // already held: fed once
    EXPECT_EQ(s->hit_envelope, 1.0);
    // Only bit 0 counts, so 0x02 releases the latch.
    s->write(0x83, 0x02);
    EXPECT_EQ(s->latch[3], 0);

    // 0x88, 0x91 and 0xA4 lie just past the register ranges and must change nothing; 0xA2 is in
    // range and 3 is stored as 1.
    s->write(0x88, 1);
    s->write(0x91, 7);
    s->write(0xA4, 1);
    s->write(0xA2, 3);
    EXPECT_EQ(s->lfo_bits, (std::array<uint8_t, 4>{0, 0, 1, 0}));
    EXPECT_EQ(s->pitch, 255);

    s->write(0x90, 0x40);
    render(*s, 800);
    EXPECT_GT(s->activity(), 0);
    s->write(0x90, 255);
    // Activity drops at once with pitch 255, although the tone's envelope still needs time to
    // fade.
    EXPECT_EQ(s->activity(), 0);
    // The gate fades out; the counter then stands still.
    render(*s, 48000);
    EXPECT_LT(s->tone_envelope, 0.0001);
    // A phase set by hand would move if the counter still ran, so an unchanged 0.25 shows that it
    // has stopped.
    s->pitch_phase = 0.25;
    render(*s, 100);
    EXPECT_EQ(s->pitch_phase, 0.25);
}

TEST(galaxian_discrete_sound, noise_bits_and_counter_rates)
{
    auto s = synth(1);
    std::string bits;
    for (int n = 0; n < 19; ++n) {  // 1.28 clocks a sample: 24 bits in 19 samples
        uint32_t shifted = s->noise_lfsr;
        render(*s, 1);
        // A sample holds one or two clocks, so the register is stepped at most twice until it
        // matches. That recovers the bits without knowing how many clocks fell in the sample.
        for (int k = 0; k < 2 && shifted != s->noise_lfsr; ++k) {
            // The new bit is the inverse of bit 16 XOR bit 4. From a start of 1 it gives four
            // ones, until bit 4 is set and a zero follows.
            const uint32_t b = ~((shifted >> 16) ^ (shifted >> 4)) & 1;
            shifted = ((shifted << 1) | b) & 0x1FFFF;
            bits += b ? '1' : '0';
        }
        ASSERT_EQ(shifted, s->noise_lfsr);
        EXPECT_EQ(s->noise_output, bits.back() == '1' ? 1.0 : -1.0);
    }
    EXPECT_EQ(bits, "111100000111110011100000");
    // The register holds the last 17 bits of the string above: 00111110011100000 is 0x7CE0.
    EXPECT_EQ(s->noise_lfsr, 0x7CE0u);

    // Steps per second: pitch 0 gives 6,000, pitch 0x40 8,000 (counted per sample, under 16 each).
    for (const auto& [pitch, steps] : {std::pair<uint8_t, int>{0, 6000}, std::pair<uint8_t, int>{0x40, 8000}}) {
        auto t = synth(1);
        t->write(0x90, pitch);
        t->tone_envelope = 1.0;  // past the gate's rise
        int total = 0;
        for (int n = 0; n < 48000; ++n) {
            const uint32_t before = t->pitch_counter;
            render(*t, 1);
            // The counter is compared modulo 16, so a wrap from 15 to 0 counts as one step. This
            // holds only while a sample has fewer than 16 steps.
            total += static_cast<int>((t->pitch_counter - before) & 15);
        }
        EXPECT_NEAR(total, steps, 1) << int(pitch);
    }
    // Pitch 254: 16 steps a sample, so the counter comes round to where it was with no phase left;
    // pitch 253: 10 and two thirds.
    auto t = synth(1);
    // The rate is 1,536,000 / (256 - pitch) steps a second: for 254 that is 768,000, or 16 a
    // sample.
    t->write(0x90, 254);
    t->tone_envelope = 1.0;
    t->pitch_counter = 3;
    t->pitch_phase = 0.5;
    render(*t, 1);
    EXPECT_EQ(t->pitch_counter, 3u);
    EXPECT_EQ(t->pitch_phase, 0.5);
    t->write(0x90, 253);
    t->pitch_phase = 0.0;
    render(*t, 1);
    // The counter was left at 3, and ten whole steps make 13; the remaining two thirds stay in the
    // phase.
    EXPECT_EQ(t->pitch_counter, 13u);
    EXPECT_NEAR(t->pitch_phase, 2.0 / 3.0, 1e-12);
}

TEST(galaxian_discrete_sound, every_latch_and_lfo_bit_stays_within_the_output_bound)
{
    for (uint8_t mode : {0, 1}) {
        auto s = synth(mode);
        for (unsigned reg = 0x80; reg <= 0x87; ++reg)
            s->write(reg, 1);
        for (unsigned reg = 0xA0; reg <= 0xA3; ++reg)
            s->write(reg, 1);
        s->write(0x90, 0xF0);
        int peak = 0;
        // 120 blocks of 800 samples are two seconds, one with the fire latch held and one after
        // its release.
        for (int block = 0; block < 120; ++block) {
            if (block == 60)
                s->write(0x85, 0);  // the fire sound's release
            for (int16_t v : render(*s, 800))
                peak = std::max(peak, std::abs(int(v)));
        }
        EXPECT_LE(peak, 23520) << int(mode);
        EXPECT_GT(peak, 0) << int(mode);
    }
}

TEST(galaxian_discrete_sound, the_lfo_restarts_at_its_lower_threshold)
{
    // All bits 0: a ramp takes about 0.177 s, all bits 1 about 1.25 s.
    struct lfo_case {
        unsigned bits;
        double seconds;
    };
    for (const lfo_case& c : {lfo_case{0, 0.177}, lfo_case{1, 1.25}}) {
        auto s = synth(1);
        for (unsigned reg = 0xA0; reg <= 0xA3; ++reg)
            s->write(reg, c.bits);
        std::vector<int> restarts;
        double previous = 0.0;
        for (int n = 0; n < 48000 * 4; ++n) {
            render(*s, 1);
            // The voltage rises during a ramp and drops only when it restarts, so a fall marks the
            // restart.
            if (s->lfo_voltage < previous)
                restarts.push_back(n);
            previous = s->lfo_voltage;
        }
        ASSERT_GE(restarts.size(), 2u) << c.bits;
        // The time is taken between two restarts, so it doesn't depend on the voltage at which the
        // first ramp began.
        EXPECT_NEAR((restarts[1] - restarts[0]) / 48000.0, c.seconds, 0.01) << c.bits;
    }
}

TEST(galaxian_discrete_sound, astable_step_keeps_its_flag_until_the_next_sample)
{
    double v = 0.0;
    uint8_t p = 1;
    // Far below the upper threshold: charges, flag 1.
    EXPECT_TRUE(galaxian_discrete_sound_synth::step_astable(v, p, 3.0, 1.5, 0.001, 0.001));
    EXPECT_GT(v, 0.0);
    EXPECT_EQ(p, 1);
    // Just under the threshold with a fast charge: crosses and turns to discharging within the sample.
    v = 2.999;
    // The fast charge reaches 3.0 almost at once and the rest of the sample discharges. That side
    // is slow, so the voltage stays just below 3.0 and far above 1.5.
    EXPECT_FALSE(galaxian_discrete_sound_synth::step_astable(v, p, 3.0, 1.5, 1e-6, 1.0));
    EXPECT_EQ(p, 0);
    EXPECT_LE(v, 3.0);
    EXPECT_GT(v, 1.5);
}

TEST(galaxian_discrete_sound, a_block_through_the_audio_system_carries_the_tone)
{
    galaxian_audio_system audio(make_galaxian_discrete_sound_synth(1));
    // The write waits in the queue until the first render_block applies it; no device or worker is
    // needed.
    audio.queue_write(0x90, 0x40);
    std::vector<int16_t> samples;
    for (int block = 0; block < 60; ++block) {
        const int16_t* out = audio.render_block();
        samples.insert(samples.end(), out, out + galaxian_audio_system::block_samples);
    }
    EXPECT_EQ(audio.sound_latch(0x90 & 7), 0x40);
    // Leaves out the first half second, while the tone's gate is still rising.
    const std::vector<int16_t> steady(samples.begin() + 24000, samples.end());
    // Pitch 0x40 steps the counter 8,000 times a second and the wave repeats every 8 steps, which
    // gives 1,000 Hz.
    EXPECT_NEAR(board_kit::peak_frequency(steady, 48000, 200, 6000, 5), 1000.0, 10.0);
}

}  // namespace
