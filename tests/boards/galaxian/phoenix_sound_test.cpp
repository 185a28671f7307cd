// The Phoenix generator: what each control value starts, the tunes' timing and the two levels.
#include <gtest/gtest.h>

#include "boards/galaxian/phoenix_sound.h"
#include "tests/boards/board_test_kit.h"

#include <vector>

namespace {

// Feeds control values to a phoenix_sound_synth and checks both its public state and the samples
// it makes. write(0, v) sets control A and write(1, v) control B; frequencies and envelopes follow
// at the next render(), so tests render a single sample before looking at them. SetUp() resets the
// synth, and tests that try several values reset it again so that each starts from silence.
struct phoenix_sound : ::testing::Test {
    phoenix_sound_synth synth;
    std::vector<int16_t> samples = std::vector<int16_t>(800);

    void SetUp() override { synth.reset(); }
    void render(int count, int music = 100, int effects = 100)
    {
        samples.resize(count);
        synth.render(samples.data(), count, music, effects);
    }
};

TEST_F(phoenix_sound, reset_restores_the_decays_and_the_noise_register)
{
    synth.noise_lfsr = 5;
    synth.control_a = 9;
    synth.tune = 2;
    synth.reset();
    EXPECT_EQ(synth.melody1_decay, 0.5);
    EXPECT_EQ(synth.melody2_decay, 1.05);
    EXPECT_EQ(synth.noise_lfsr, 0x1FFFFu);
    EXPECT_EQ(synth.control_a, 0);
    EXPECT_EQ(synth.activity(), 0);
    // There is no control 2: the value must reach neither register. Of two writes to control A
    // before a render, the later one stands.
    synth.write(2, 0x55);
    synth.write(0, 0x11);
    synth.write(0, 0x22);
    EXPECT_EQ(synth.control_a, 0x22);
    EXPECT_EQ(synth.control_b, 0);
}

TEST_F(phoenix_sound, control_values_give_their_tone_frequencies)
{
    struct tone_case {
        uint8_t control_b;
        double hz;
    };
    // Bit 4 picks a base of 3600 or 2150 Hz, which is divided by 16 minus the low four bits: 0x10
    // gives 3600 / 16 = 225. Bit 5 is added to the zero case because writing 0 after a reset would
    // change nothing and start no tone.
    for (const tone_case c : {tone_case{0x00 | 0x20, 134.375}, tone_case{0x1F, 3600.0}, tone_case{0x0F, 2150.0},
                              tone_case{0x10, 225.0}}) {
        synth.reset();
        synth.write(1, c.control_b);
        render(1);
        EXPECT_DOUBLE_EQ(synth.tone_b_freq, c.hz) << int(c.control_b);
        EXPECT_GT(synth.tone_b_env, 0.99);
    }
    synth.reset();
    synth.write(0, 0x0F);
    render(1);
    EXPECT_DOUBLE_EQ(synth.tone_a_freq, 2600.0);
    // Tone A follows the same rule from 2600 Hz, 2600 / 16 = 162.5, and bit 6 starts the noise.
    synth.write(0, 0x40);
    render(1);
    EXPECT_DOUBLE_EQ(synth.tone_a_freq, 162.5);
    EXPECT_GT(synth.noise_env, 0.99);
}

TEST_F(phoenix_sound, a_tune_change_alone_does_not_retrigger_the_tone)
{
    synth.write(1, 0x1F);
    render(800);
    const double env = synth.tone_b_env;
    // 0x1F and 0x5F differ in bit 6 alone, which selects tune 1. The envelope must go on falling
    // from where it was.
    synth.write(1, 0x5F);
    render(1);
    EXPECT_EQ(synth.activity(), 1);
    EXPECT_LT(synth.tone_b_env, env);
}

TEST_F(phoenix_sound, tune_one_steps_every_10080_samples)
{
    synth.write(1, 0x40);
    render(1);
    EXPECT_EQ(synth.melody1_freq, 1769.0);
    EXPECT_EQ(synth.melody2_freq, 884.0);
    // Samples 1 to 10080 belong to step 0, and the new frequency shows on sample 10081. At 48000
    // Hz a step lasts 0.21 s.
    render(10079);
    EXPECT_EQ(synth.melody1_freq, 1769.0);
    render(1);
    EXPECT_EQ(synth.melody1_freq, 2651.0);
    // This brings the total to 80640, or 8 x 10080, the last sample of step 7.
    render(10080 * 7 - 1);
    EXPECT_EQ(synth.melody2_freq, 884.0);
    render(1);
    EXPECT_EQ(synth.melody2_freq, 3539.0);  // step 8
}

TEST_F(phoenix_sound, each_level_silences_only_its_own_part)
{
    synth.write(1, 0x40);  // tune 1, no effect
    render(800, 0, 100);
    for (int16_t s : samples)
        ASSERT_EQ(s, 0);
    synth.reset();
    synth.write(1, 0x1F);  // the tone, no tune
    render(800, 100, 0);
    for (int16_t s : samples)
        ASSERT_EQ(s, 0);
    synth.reset();
    synth.write(1, 0x1F);
    // 4800 samples are a tenth of a second, enough to resolve the 10 Hz search step.
    render(4800);
    EXPECT_NEAR(board_kit::peak_frequency(samples, 48000, 3000, 4200, 10), 3600.0, 36.0);
}

}  // namespace
