// The process-wide System 1 YM2151: timers in emulated time, the IRQ line, rendering at 48 kHz.
#include <gtest/gtest.h>

#include "boards/namco/system1_ym.h"

#include <algorithm>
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
