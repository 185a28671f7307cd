// The Taito Z sound board and its output on OpenAL's null device: the resampler's budget, the
// chip's bus (sample memory, timers, IRQ), pause, the levels, a tone's pitch and the worker.
#include <gtest/gtest.h>

#include "boards/taitoz/taitoz_audio.h"
#include "tests/boards/board_test_kit.h"
#include "tests/boards/taitoz/taitoz_fixture.h"

#include <chrono>
#include <cstdlib>
#include <thread>
#include <vector>

namespace {

// Plays the part of the Z80 by writing chip registers directly, with most blocks rendered on the
// test's own thread. Every test builds a fresh system over two sample memories filled with 0x11
// and 0x22, so a byte read back tells which memory it came from. Register writes change the chip,
// render_buffer produces the next block, and the checks read that block, the peak or the count of
// chip samples. Only the last test calls initialize and lets the worker render.
struct taitoz_audio : ::testing::Test {
    // OpenAL Soft reads this variable when it picks its output, so it is set before the suite's
    // first test and replaces any value from the environment.
    static void SetUpTestSuite() { setenv("ALSOFT_DRIVERS", "null", 1); }

    // Both memories are declared ahead of audio because members are built in that order and
    // audio's initializer takes their addresses.
    std::vector<uint8_t> samples_a = std::vector<uint8_t>(0x100000, 0x11);
    std::vector<uint8_t> samples_b = std::vector<uint8_t>(0x80000, 0x22);
    taitoz_audio_system audio{[this] {
        auto board = taitoz_audio_system::create_sound_board();
        board->set_adpcm_a_rom(samples_a.data(), samples_a.size());
        board->set_adpcm_b_rom(samples_b.data(), samples_b.size());
        return board;
    }()};

    void ym(uint8_t reg, uint8_t value)
    {
        audio.write_ym(0, reg);
        audio.write_ym(1, value);
    }
    // The fixture's sound program, as register writes: channel 1, FNUM 0x400, block 4.
    void key_on_tone()
    {
        for (const auto& [reg, value] : taitoz_fixture::tone_registers())
            ym(reg, value);
    }
    bool silent() const
    {
        for (int16_t s : audio.block())
            if (s != 0)
                return false;
        return true;
    }
};

// The chip makes one sample per 144 clocks of 8 MHz, 55,555.6 a second; the tolerance of 1 lets
// the fraction and the resampler's rounding fall either way.
TEST_F(taitoz_audio, a_second_of_output_takes_55555_chip_samples)
{
    taitoz_sound_board& board = audio.board();
    std::vector<int16_t> frames(2 * 48000);
    board.render(frames.data(), 48000);
    EXPECT_NEAR(double(board.chip_samples), 55555.0, 1.0);
}

TEST_F(taitoz_audio, the_bus_reads_sample_memory_and_keeps_two_timers)
{
    taitoz_fm_interface& bus = audio.board().bus;
    EXPECT_EQ(bus.external_read(fm::external_space::adpcm_a_rom, 0xFFFFF), 0x11);
    EXPECT_EQ(bus.external_read(fm::external_space::adpcm_a_rom, 0x100000), 0);
    EXPECT_EQ(bus.external_read(fm::external_space::adpcm_b_rom, 0x7FFFF), 0x22);
    EXPECT_EQ(bus.external_read(fm::external_space::adpcm_b_rom, 0x80000), 0);
    EXPECT_EQ(bus.external_read(fm::external_space::io_port, 0), 0);

    // Copies are taken first: there are two timers, 0 and 1, so setting numbers 2 and 7 must
    // change neither array.
    const auto enabled = bus.timer_enabled;
    const auto remaining = bus.remaining;
    bus.set_timer(2, 100);
    bus.set_timer(7, -1);
    EXPECT_EQ(bus.timer_enabled, enabled);
    EXPECT_EQ(bus.remaining, remaining);

    // Timer A at its longest count through the chip's registers, with its flag and IRQ enabled.
    ym(0x24, 0xFF);
    ym(0x25, 0x03);
    ym(0x27, 0x05);
    ASSERT_TRUE(bus.timer_enabled[0]);
    const int64_t period = bus.remaining[0];
    ASSERT_GT(period, 0);
    // One clock short of the period leaves the flag and the IRQ down, and the next single clock
    // raises both, so an expiry that is early or late by one clock fails.
    audio.advance_timers(static_cast<unsigned>(period - 1));
    EXPECT_EQ(audio.read_ym_status(0) & 0x01, 0);
    EXPECT_FALSE(audio.read_irq_line());
    audio.advance_timers(1);
    EXPECT_EQ(audio.read_ym_status(0) & 0x01, 0x01);
    EXPECT_TRUE(audio.read_irq_line());
    EXPECT_TRUE(audio.read_irq_line_locked());
}

TEST_F(taitoz_audio, paused_blocks_are_silent_and_the_chip_stands_still)
{
    key_on_tone();
    audio.render_buffer();
    audio.render_buffer();
    EXPECT_FALSE(silent());
    audio.set_paused(true);
    const uint64_t before = audio.board().chip_samples;
    for (int block = 0; block < 3; ++block) {
        ym(0xA1, uint8_t(block));  // the emulation side keeps going
        audio.advance_timers(1000);
        audio.render_buffer();
        EXPECT_TRUE(silent());
    }
    // Register writes and timer clocks went in during the pause, yet none of them may make the
    // chip produce a sample.
    EXPECT_EQ(audio.board().chip_samples, before);
    EXPECT_EQ(audio.peak(), 0);
    audio.set_paused(false);
    audio.render_buffer();
    EXPECT_GT(audio.board().chip_samples, before);
}

TEST_F(taitoz_audio, level_1_scales_the_mix_and_level_2_stays_out_of_it)
{
    key_on_tone();
    audio.render_buffer();
    audio.set_volumes(100, 100, 0);
    audio.render_buffer();
    EXPECT_FALSE(silent());
    EXPECT_EQ(audio.level_2(), 0);
    // Level 1 is now 0 and level 2 is 100: silence shows that the tone passes through level 1
    // alone and that a new level covers the whole next block.
    audio.set_volumes(100, 0, 100);
    audio.render_buffer();
    EXPECT_TRUE(silent());
    // Out-of-range levels are clamped: 300 becomes the master's limit of 200, and -5 becomes 0.
    audio.set_volumes(300, -5, 50);
    EXPECT_EQ(audio.master_volume(), 200);
    EXPECT_EQ(audio.level_1(), 0);
}

TEST_F(taitoz_audio, the_tone_plays_at_434_hz)
{
    key_on_tone();
    std::vector<int16_t> left;
    for (int block = 0; block < 60; ++block) {
        audio.render_buffer();
        for (std::size_t i = 0; i < audio.block().size(); i += 2)
            left.push_back(audio.block()[i]);
    }
    // Dropping 9,600 frames, 0.2 s at 48 kHz, keeps the tone's start out of the measurement; the
    // 60 blocks must hold more than that.
    const std::vector<int16_t> settled(left.begin() + 9600, left.end());
    EXPECT_NEAR(board_kit::peak_frequency(settled, 48000, 200, 2000, 0.5), taitoz_fixture::tone_hz,
                taitoz_fixture::tone_hz * 0.01);
}

TEST_F(taitoz_audio, the_worker_streams_until_stopped_and_shutdown_releases_openal)
{
    ASSERT_TRUE(audio.initialize());
    EXPECT_TRUE(audio.initialize());
    EXPECT_TRUE(audio.ready());
    key_on_tone();
    audio.start();
    EXPECT_TRUE(audio.running());
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    // The worker renders on its own thread, so the peak is polled; the deadline turns a stuck
    // worker into a failed check below instead of a hang.
    while (audio.peak() == 0 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_GT(audio.peak(), 0);
    audio.stop();
    EXPECT_FALSE(audio.running());
    audio.shutdown();
    EXPECT_FALSE(audio.ready());
    audio.shutdown();
}

}  // namespace
