// The sound board on the fixture's sound program, through OpenAL's null device: silence until the
// main CPU releases the reset line, the tick and sample budget of a block, the interrupt period,
// the held reset, the tone, and the worker.
#include <gtest/gtest.h>

#include "boards/gng/gng_audio.h"
#include "boards/gng/gng_machine.h"
#include "tests/boards/gng/gng_fixture.h"

#include <chrono>
#include <cstdlib>
#include <thread>

namespace {

struct gng_audio : ::testing::Test {
    static void SetUpTestSuite() { setenv("ALSOFT_DRIVERS", "null", 1); }

    gng::audio_system audio;
    void SetUp() override
    {
        static const gng_rom_set set = gng_fixture::loaded_set();
        ::testing::internal::CaptureStdout();
        ASSERT_TRUE(audio.initialize(set));
        EXPECT_EQ(::testing::internal::GetCapturedStdout(), "Ghosts'n Goblins audio: Z80 + dual YM2203 enabled\n");
    }
    bool silent() const
    {
        for (int16_t sample : audio.samples())
            if (sample != 0)
                return false;
        return true;
    }
};

TEST_F(gng_audio, silent_until_released_then_each_block_runs_50000_ticks_and_4_interrupts)
{
    audio.set_sound_latch(75);
    for (int block = 0; block < 5; ++block) {
        audio.render_block();
        ASSERT_TRUE(silent());
        EXPECT_EQ(audio.board().ticks, 0u);
    }
    audio.set_sound_reset(false);
    uint64_t samples = 0;
    for (int block = 1; block <= 6; ++block) {
        audio.render_block();
        const gng::sound_board& board = audio.board();
        EXPECT_EQ(board.ticks, 50000u * block);
        EXPECT_EQ(board.irq_requests, 4u * block);
        const uint64_t made = board.chip_samples - samples;
        EXPECT_TRUE(made == 1041 || made == 1042) << made;
        samples = board.chip_samples;
    }
    // The program's own count of acknowledged interrupts: the 24th request came on the last tick.
    EXPECT_EQ(audio.board().ram[0], 23);
    EXPECT_FALSE(silent());
    EXPECT_GT(audio.peak(), 0);
}

TEST_F(gng_audio, the_main_programs_write_of_0x3d01_releases_the_board)
{
    rom_fixture::temp_home home;
    auto machine = gng::make_machine();
    ASSERT_TRUE(machine->load(gng_fixture::loaded_set()));
    machine->set_sound_callbacks([this](uint8_t v) { audio.set_sound_latch(v); },
                                 [this](bool held) { audio.set_sound_reset(held); });
    for (int block = 0; block < 3; ++block) {
        audio.render_block();
        ASSERT_TRUE(silent());
    }
    machine->run_frame();  // latches 75, then writes 1 to 0x3D01
    audio.render_block();
    audio.render_block();
    EXPECT_EQ(audio.board().ticks, 100000u);
    EXPECT_FALSE(silent());
}

TEST_F(gng_audio, a_reset_held_across_a_block_start_restarts_the_z80)
{
    audio.set_sound_latch(75);
    audio.set_sound_reset(false);
    audio.render_block();
    audio.render_block();
    ASSERT_NE(audio.board().ram[0], 0);

    // A hold that begins and ends between two block starts changes nothing.
    audio.set_sound_reset(true);
    audio.set_sound_reset(false);
    audio.render_block();
    EXPECT_EQ(audio.board().ticks, 150000u);

    audio.set_sound_reset(true);
    audio.render_block();
    EXPECT_TRUE(silent());
    const gng::sound_board& board = audio.board();
    EXPECT_EQ(board.ram[0], 0);
    EXPECT_EQ(board.ticks, 0u);
    EXPECT_EQ(board.z80.pc, 0);
    audio.render_block();  // still held: no second reset, still silent
    EXPECT_TRUE(silent());
    audio.set_sound_reset(false);
    audio.render_block();
    EXPECT_EQ(board.ticks, 50000u);
    EXPECT_EQ(board.irq_requests, 4u);  // at ticks 12,500, 25,000, 37,500 and 50,000
}

TEST_F(gng_audio, the_latch_becomes_a_625_hz_tone)
{
    audio.set_sound_latch(75);
    audio.set_sound_reset(false);
    std::vector<int16_t> second;
    for (int block = 0; block < 70; ++block) {
        audio.render_block();
        if (block >= 10)
            second.insert(second.end(), audio.samples().begin(), audio.samples().end());
    }
    EXPECT_NEAR(board_kit::peak_frequency(second, 48000, 300, 1200, 1), 625.0, 6.25);
}

TEST_F(gng_audio, volumes_are_clamped_and_scale_the_block)
{
    audio.set_volumes(300, -5, 150);
    EXPECT_EQ(audio.master_volume(), 200);
    EXPECT_EQ(audio.level_1(), 0);
    EXPECT_EQ(audio.level_2(), 100);
    audio.set_volumes(100, 0, 0);
    audio.set_sound_latch(75);
    audio.set_sound_reset(false);
    for (int block = 0; block < 3; ++block)
        audio.render_block();
    EXPECT_TRUE(silent());
}

TEST_F(gng_audio, the_worker_streams_until_stopped_and_pauses)
{
    audio.set_sound_reset(false);
    audio.start();
    EXPECT_TRUE(audio.running());
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (audio.blocks_rendered() < 6 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_GE(audio.blocks_rendered(), 6u);  // the four buffers and more
    audio.paused.store(1);
    // A block already being made when the pause came may still land, later on a loaded machine: paused means the
    // count then stands still for a while.
    const auto pause_deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    uint64_t held = audio.blocks_rendered();
    do {
        held = audio.blocks_rendered();
        std::this_thread::sleep_for(std::chrono::milliseconds(60));
    } while (audio.blocks_rendered() != held && std::chrono::steady_clock::now() < pause_deadline);
    EXPECT_EQ(audio.blocks_rendered(), held);
    audio.paused.store(0);
    audio.stop();
    EXPECT_FALSE(audio.running());
    EXPECT_FALSE(audio.initialized());
    EXPECT_EQ(audio.board().ticks, 50000u * audio.blocks_rendered());
}

}  // namespace
