// The process-wide System 1 YM2151: timers in emulated time, the IRQ line, rendering at 48 kHz.
#include <gtest/gtest.h>

#include "boards/namco/system1_ym.h"

#include <algorithm>
#include <chrono>
#include <future>
#include <cstdlib>
#include <thread>
#include <vector>

namespace {

class system1_ym : public ::testing::Test {
protected:
    void SetUp() override { system1_ym_reset(); }
    void TearDown() override { system1_ym_reset(); }
    static void write(uint8_t reg, uint8_t value)
    {
        system1_ym_write_address(reg);
        system1_ym_write_data(value);
    }
    static system1_ym_interface& bus() { return system1_ym_interface_object(); }
};

TEST_F(system1_ym, advances_convert_sound_cpu_cycles_into_chip_clocks)
{
    system1_ym_advance(0);
    EXPECT_EQ(bus().timer[0], -1);

    // 3 clocks: one cycle brings 2 ticks (remainder 507,545), the next 2 more.
    bus().set_timer(0, 3);
    system1_ym_advance(1);
    EXPECT_EQ(bus().timer[0], 1);
    bus().set_timer(1, 1000);
    system1_ym_advance(1);
    EXPECT_EQ(bus().timer[1], 998);
    EXPECT_NE(bus().timer[0], 1);  // expired and re-armed by the chip at its full period
}

TEST_F(system1_ym, a_timer_expires_on_the_advance_that_reaches_it_and_drops_the_overshoot)
{
    bus().set_timer(0, 10);
    system1_ym_advance(4);  // 9 ticks
    EXPECT_EQ(bus().timer[0], 1);
    system1_ym_reset();
    bus().set_timer(0, 10);
    system1_ym_advance(5);  // 11 ticks: expired, re-armed at the full period (64 x 1024), not 2 short
    EXPECT_EQ(bus().timer[0], 64 * 1024);

    bus().set_timer(2, 100);
    EXPECT_EQ(bus().timer[0], 64 * 1024);
    EXPECT_EQ(bus().timer[1], -1);
    bus().set_timer(0, -5);
    EXPECT_EQ(bus().timer[0], -1);
}

TEST_F(system1_ym, timer_a_raises_the_status_bit_and_the_irq_until_cleared)
{
    write(0x10, 0xFF);
    write(0x11, 0x03);  // 64 clocks
    write(0x14, 0x05);  // load and flag timer A
    EXPECT_EQ(bus().timer[0], 64);
    EXPECT_FALSE(system1_ym_irq());
    system1_ym_advance(30);  // 69 ticks
    EXPECT_TRUE(system1_ym_irq());
    EXPECT_EQ(system1_ym_read_status() & 0x01, 0x01);
    write(0x14, 0x15);  // reset the flag, keep the timer
    EXPECT_FALSE(system1_ym_irq());
    EXPECT_EQ(system1_ym_read_status() & 0x01, 0x00);
}

TEST_F(system1_ym, rendering_makes_mono_samples_at_the_level_and_ignores_empty_requests)
{
    system1_ym_render(nullptr, 100, 100);
    std::vector<int16_t> silent(8, 123);
    system1_ym_render(silent.data(), 0, 100);
    EXPECT_EQ(silent[0], 123);
    system1_ym_render(silent.data(), 8, 100);
    EXPECT_EQ(silent, std::vector<int16_t>(8, 0));  // a reset chip is silent

    // A tone on channel 0: algorithm 7 (all carriers), full output to both sides, key on.
    write(0x20, 0xC7);                  // RL on, feedback 0, connect 7
    write(0x28, 0x4A);                  // key code
    for (uint8_t op : {0x00, 0x08, 0x10, 0x18}) {
        write(0x40 + op, 0x01);         // DT1/MUL
        write(0x60 + op, 0x00);         // TL: loudest
        write(0x80 + op, 0x1F);         // attack rate
        write(0xE0 + op, 0x0F);         // sustain, release
    }
    write(0x08, 0x78);                  // key on every operator of channel 0
    std::vector<int16_t> full(2000), quiet(2000);
    system1_ym_render(full.data(), 2000, 100);
    int peak = 0;
    for (int16_t v : full)
        peak = std::max(peak, std::abs(int(v)));
    EXPECT_GT(peak, 1000);
    system1_ym_render(quiet.data(), 2000, 0);
    EXPECT_EQ(quiet, std::vector<int16_t>(2000, 0));
}

TEST_F(system1_ym, the_synth_mixes_music_and_effects_into_one_level)
{
    EXPECT_EQ(system1_mix_level(100, 0), 75);
    EXPECT_EQ(system1_mix_level(0, 100), 25);
    EXPECT_EQ(system1_mix_level(100, 100), 100);
    EXPECT_EQ(system1_mix_level(-1, 0), 0);   // -3 / 4 truncates to 0 as well
    EXPECT_EQ(system1_mix_level(-2, 0), 0);
    EXPECT_EQ(system1_mix_level(200, 200), 100);
    const auto synth = make_system1_sound_synth();
    EXPECT_EQ(synth->activity(), 0);
}

TEST_F(system1_ym, a_keyed_tone_plays_through_the_galaxian_family_output)
{
    galaxian_audio_system audio(make_system1_sound_synth());
    ASSERT_TRUE(audio.initialize());  // OpenAL's null output in the tests
    write(0x20, 0xC7);
    write(0x28, 0x4A);
    for (uint8_t op : {0x00, 0x08, 0x10, 0x18}) {
        write(0x40 + op, 0x01);
        write(0x60 + op, 0x00);
        write(0x80 + op, 0x1F);
        write(0xE0 + op, 0x0F);
    }
    write(0x08, 0x78);
    int peak = 0;
    for (int block = 0; block < 4; ++block) {
        const int16_t* samples = audio.render_block();
        for (int i = 0; i < galaxian_audio_system::block_samples; ++i)
            peak = std::max(peak, std::abs(int(samples[i])));
    }
    EXPECT_GT(peak, 500);
    audio.stop();
}

TEST_F(system1_ym, empty_advances_and_renders_take_no_lock)
{
    std::lock_guard held(system1_ym_mutex());
    auto calls = std::async(std::launch::async, [] {
        system1_ym_advance(0);
        system1_ym_render(nullptr, 800, 100);
        int16_t one = 7;
        system1_ym_render(&one, 0, 100);
        system1_ym_render(&one, -1, 100);
        return one;
    });
    ASSERT_EQ(calls.wait_for(std::chrono::seconds(2)), std::future_status::ready);
    EXPECT_EQ(calls.get(), 7);
}

// Against a twin chip given the same writes: each output sample is the mean of one or two chip
// samples, each the truncated (left + right) / 2, scaled by the level.
TEST_F(system1_ym, output_samples_average_the_chip_samples_they_cover)
{
    system1_ym_interface twin_bus;
    fm::ym2151 twin(twin_bus, 0);
    twin.reset();
    const auto both = [&](uint8_t reg, uint8_t value) {
        write(reg, value);
        twin.write_address(reg);
        twin.write_data(value);
    };
    both(0x20, 0xC7);
    both(0x28, 0x3A);
    for (uint8_t op : {0x00, 0x08, 0x10, 0x18}) {
        both(0x40 + op, 0x02);
        both(0x60 + op, 0x08);
        both(0x80 + op, 0x1F);
        both(0xE0 + op, 0x0F);
    }
    both(0x08, 0x78);
    std::vector<int16_t> got(1000);
    system1_ym_render(got.data(), 1000, 60);
    uint64_t accumulator = 0;
    for (int i = 0; i < 1000; ++i) {
        accumulator += 3'579'545;
        const int n = static_cast<int>(accumulator / 3'072'000);
        accumulator %= 3'072'000;
        int32_t sum = 0;
        for (int k = 0; k < n; ++k) {
            fm::ym2151::output_data frame;
            twin.generate(&frame, 1);
            sum += (frame.data[0] + frame.data[1]) / 2;
        }
        const int64_t v = 60 * (sum / n);
        ASSERT_EQ(got[i], static_cast<int16_t>(std::clamp<int64_t>(v / 100, -32768, 32767))) << i;
    }
}

// Render on the sound thread against writes and advances on the emulation thread.
TEST_F(system1_ym, two_threads_share_the_chip_under_its_lock)
{
    std::thread sound([] {
        std::vector<int16_t> block(800);
        for (int i = 0; i < 50; ++i)
            system1_ym_render(block.data(), 800, 75);
    });
    for (int i = 0; i < 2000; ++i) {
        write(static_cast<uint8_t>(0x28 + (i & 7)), static_cast<uint8_t>(i));
        system1_ym_advance(97);
        (void)system1_ym_irq();
        (void)system1_ym_read_status();
    }
    sound.join();
    SUCCEED();
}

}  // namespace
