// The System 16B sound: the silent PCM chip, the YM2151 sound system on OpenAL's null device (its
// blocks read back exactly), and the session's sound hooks.
#include <gtest/gtest.h>

#include "boards/session_factory.h"
#include "boards/system16b/system16b_audio.h"
#include "boards/system16b/system16b_emulator.h"
#include "input/rumble.h"
#include "tests/boards/system16b/system16b_fixture.h"
#include "tests/boards/system16b/system16b_tone.h"
#include "tests/boards/wave_output.h"
#include "video/arcade_video_worker.h"

#include <chrono>
#include <thread>

namespace {

using board_kit::bytes;
namespace fx = system16b_fixture;

// Two chips are used so that rendering one can be checked against the other, which stays at its
// reset state. With no sample memory attached the output has to be written as zeros, not left
// alone.
TEST(system16b_pcm_chip, without_sample_memory_it_is_silent_and_keeps_its_own_countdowns)
{
    system16b_pcm a, b;
    a.reset();
    b.reset();
    for (uint32_t reg = 0; reg < 16; ++reg)
        a.write(reg, 0x80);
    // 0x1020 and 0x103F both land in bank[1], and 0x1030 reads it back, so the low five address
    // bits do not choose the bank. 0x1200 lies past the banks: its write leaves bank[1] at 0x22
    // and its read gives 0.
    a.write(0x1020, 0x11);
    EXPECT_EQ(a.bank[1], 0x11);
    a.write(0x103F, 0x22);
    EXPECT_EQ(a.bank[1], 0x22);
    a.write(0x1200, 0x33);
    EXPECT_EQ(a.read(0x1200), 0);
    EXPECT_EQ(a.read(0x1030), 0x22);
    std::array<int16_t, 480> left{}, right{};
    // Both buffers start at 7, so the zeros found later prove that render wrote all 480 samples.
    left.fill(7);
    right.fill(7);
    a.render(left.data(), right.data(), 480, 48000);
    for (std::size_t i = 0; i < left.size(); ++i) {
        ASSERT_EQ(left[i], 0);
        ASSERT_EQ(right[i], 0);
    }
    // The other chip's channels have not moved.
    EXPECT_NE(a.countdown, b.countdown);
    EXPECT_EQ(b.countdown, (std::array<int32_t, 16>{}));
    // There is no expectation here; the test fails only if the missing left buffer makes the call
    // crash.
    a.render(nullptr, right.data(), 10, 48000);  // nothing happens without both outputs
}

// Each test gets its own audio system with fresh chips. Until initialize and start are called, a
// test fills the blocks itself with fill_block, so the results do not depend on timing.
struct system16b_audio : ::testing::Test {
    system16b_audio_system audio{std::make_unique<system16b_chips>()};

    void play_tone()
    {
        // Port 0 takes the register number and port 1 its value, so the two writes have to stay in
        // this order.
        for (const auto& [reg, value] : fx::tone_writes()) {
            audio.write_chip(0, reg);
            audio.write_chip(1, value);
        }
    }
    std::vector<int16_t> left_channel(int blocks)
    {
        std::vector<int16_t> out;
        for (int b = 0; b < blocks; ++b) {
            audio.fill_block();
            // The block holds interleaved stereo, left sample first, hence the step of 2.
            for (std::size_t i = 0; i < audio.block().size(); i += 2)
                out.push_back(audio.block()[i]);
        }
        return out;
    }
};

TEST_F(system16b_audio, volumes_clamp_and_a_second_initialize_opens_nothing)
{
    // One value is out of range for each volume: master stops at 200, effects at 100, and a
    // negative music volume becomes 0.
    audio.set_volumes(250, -5, 120);
    EXPECT_EQ(audio.master_volume(), 200);
    EXPECT_EQ(audio.music_volume(), 0);
    EXPECT_EQ(audio.effects_volume(), 100);
    // The capture spans both calls, so comparing the whole text with one line shows that the
    // second call printed nothing, though it also returned true.
    testing::internal::CaptureStdout();
    ASSERT_TRUE(audio.initialize());
    EXPECT_TRUE(audio.initialize());
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Shinobi audio: YM2151 at 48 kHz via OpenAL worker\n");
}

TEST_F(system16b_audio, a_timer_fires_once_when_its_clocks_run_out)
{
    opm_bus& bus = audio.chips()->bus;
    bus.set_timer(5, 10);  // no such timer
    EXPECT_EQ(bus.timers, (std::array<int64_t, 2>{-1, -1}));
    // Timer A's flag enabled, the timer itself not loaded: only the expiry below sets the flag.
    audio.write_chip(0, 0x14);
    audio.write_chip(1, 0x04);
    // Ten clocks are left. Advancing by 0 must not fire the timer; advancing by 12 passes the end
    // and sets status bit 0.
    bus.set_timer(0, 10);
    audio.advance_timers(0);
    EXPECT_EQ(bus.timers[0], 10);
    EXPECT_EQ(audio.read_status() & 1, 0);
    audio.advance_timers(12);
    EXPECT_EQ(audio.read_status() & 1, 1);
    // The engine starts its timer again with a whole period (1,024 x 64 clocks), not 10 - 12.
    EXPECT_EQ(bus.timers[0], 65536);
    audio.write_chip(0, 0x14);
    audio.write_chip(1, 0x14);  // clear the flag; not loaded, so the timer stops
    EXPECT_EQ(bus.timers[0], -1);
    // 70,000 clocks are more than a whole period of 65,536, so a timer that was still running
    // would have set the flag again.
    audio.advance_timers(70000);
    EXPECT_EQ(audio.read_status() & 1, 0);
    EXPECT_EQ(bus.timers[1], -1);
}

TEST_F(system16b_audio, the_tone_resamples_to_48_khz_and_the_mix_halves_before_the_master_volume)
{
    play_tone();
    const std::vector<int16_t> samples = left_channel(30);
    // The first 4,800 samples, a tenth of a second, are dropped so that the start of the note does
    // not disturb the measured pitch.
    const std::vector<int16_t> steady(samples.begin() + 4800, samples.end());
    EXPECT_NEAR(board_kit::peak_frequency(steady, 48000, 100, 5000, 1), fx::tone_hz, fx::tone_hz / 100);
    const double full = audio.last_stats().rms;
    audio.set_volumes(100, 100, 0);
    // The stats belong to the last filled block, so one more block is needed before the new volume
    // shows in them. The samples returned are not used.
    left_channel(1);
    EXPECT_NEAR(audio.last_stats().rms, full / 2, full / 50);
    EXPECT_GT(audio.last_level(), 0);
}

TEST_F(system16b_audio, while_paused_no_buffer_is_refilled_but_chip_writes_land)
{
    ASSERT_TRUE(audio.initialize());
    // Pausing comes before start, and the first 100 ms let the worker settle before the baseline
    // count is taken. The count must then hold for another 200 ms.
    audio.set_paused(true);
    audio.start();
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    const uint64_t blocks = audio.blocks_filled();
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_EQ(audio.blocks_filled(), blocks);
    audio.write_chip(0x85, 0x5A);
    audio.stop();
    EXPECT_EQ(audio.chips()->bus.pcm.read(0x85), 0x5A);
}

TEST(system16b_sound_hooks, port_0x80_feeds_the_rumble_only_for_a_non_zero_value)
{
    rom_fixture::temp_home home;
    test_env::scoped_env env{"VELK_HEADLESS"};
    setenv("VELK_HEADLESS", "1", 1);
    // The main program only branches to itself and the Z80 idles, so the port writes made below
    // are the ones that reach the rumble.
    board_kit::m68k_code main(fx::main_origin);
    main.bra_self();
    const auto folder =
        fx::aliensyn(fx::program_image(0x30000, main, 0xFFFF00), fx::idle_z80()).write_folder(home.root() / "aliensyn");
    auto worker = std::make_shared<arcade_video_worker>();
    auto session = make_arcade_session(board_type::system16b, worker, std::make_shared<arcade_cabinet_state>());
    auto& s16 = static_cast<system16b_emulator&>(*session);
    testing::internal::CaptureStdout();
    ASSERT_TRUE(session->initialize(folder.string(), "", emulator_settings{}));
    testing::internal::GetCapturedStdout();
    ASSERT_NE(s16.audio(), nullptr);
    s16.set_audio_paused(true);
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    // The peak collected during start-up is taken and thrown away, after a pause for a block that
    // may still be in progress. Otherwise it could show up in the check for 0.
    rumble_take_audio_peak();
    s16.sound_port_write(0x80, 0);
    EXPECT_EQ(rumble_take_audio_peak(), 0.0f);
    s16.sound_port_write(0x80, 1);
    // The tolerance is two steps of a 16-bit scale, on which 0.65 has no exact value (0.65 x 65535
    // = 42597.75).
    EXPECT_NEAR(rumble_take_audio_peak(), 0.65f, 2.0f / 65535.0f);
    // The session shares the video worker, so it is let go before the worker is stopped.
    session.reset();
    worker->stop();
}

}  // namespace
