// The 48 kHz output on OpenAL Soft's null device, its write queue and its volumes; blocks are
// rendered without a worker where the test needs to see them.
#include <gtest/gtest.h>

#include "boards/galaxian/galaxian_audio.h"

#include <chrono>
#include <cstdlib>
#include <thread>
#include <memory>
#include <string>
#include <vector>

namespace {

// Checks the audio system from both ends: a synth that logs each call as text shows what reaches
// the generator, and the getters show the state kept outside it. Most tests queue writes and call
// render_block themselves, so the log order is fixed; one starts the worker and waits for a peak.
// The synth holds its log by reference, so the vector has to be built before the audio system and
// outlive it, which the order of the fixture's members ensures.
struct recording_synth : galaxian_sound_synth {
    explicit recording_synth(std::vector<std::string>& log) : log(log) {}
    void reset() override { log.push_back("reset"); }
    void write(unsigned int address, unsigned int value) override
    {
        log.push_back("write " + std::to_string(address) + "=" + std::to_string(value));
    }
    void render(int16_t* samples, int count, int music, int effects) override
    {
        log.push_back("render " + std::to_string(count) + " " + std::to_string(music) + " " + std::to_string(effects));
        // Alternating -8000 and 8000 gives every block a non-zero peak, which the peak_level
        // checks wait for.
        for (int i = 0; i < count; ++i)
            samples[i] = static_cast<int16_t>(i % 2 ? 8000 : -8000);
    }
    int activity() override { return 0; }
    std::vector<std::string>& log;
};

struct audio_fixture : ::testing::Test {
    std::vector<std::string> log;
    galaxian_audio_system audio{std::make_unique<recording_synth>(log)};

    // OpenAL Soft takes its driver list from the environment when it starts up, so this has to run
    // before the first device is opened.
    static void SetUpTestSuite() { setenv("ALSOFT_DRIVERS", "null", 1); }
};

TEST_F(audio_fixture, initialize_twice_opens_one_device)
{
    ::testing::internal::CaptureStdout();
    ASSERT_TRUE(audio.initialize());
    ALCdevice* device = audio.device();
    EXPECT_TRUE(audio.initialize());
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "Galaxian audio: 48 kHz mono via OpenAL streaming worker\n");
    EXPECT_EQ(audio.device(), device);
    // One "reset" after two calls shows that the second initialize leaves the generator alone.
    EXPECT_EQ(log, std::vector<std::string>{"reset"});
    audio.start();
    audio.start();
    EXPECT_TRUE(audio.worker_alive());
    audio.stop();
    EXPECT_FALSE(audio.initialized());
    EXPECT_EQ(audio.device(), nullptr);
}

TEST_F(audio_fixture, start_before_initialize_starts_nothing)
{
    audio.start();
    EXPECT_FALSE(audio.worker_alive());
    EXPECT_FALSE(audio.running());
}

TEST_F(audio_fixture, volumes_are_clamped)
{
    // The master level may go up to 200, while music and effects stop at 100; -5 becomes 0.
    audio.set_volumes(-5, 150, 101);
    EXPECT_EQ(audio.master_volume(), 0);
    EXPECT_EQ(audio.music_level(), 100);
    EXPECT_EQ(audio.effects_level(), 100);
    audio.set_volumes(250, 40, 60);
    EXPECT_EQ(audio.master_volume(), 200);
    EXPECT_EQ(audio.music_level(), 40);
}

TEST_F(audio_fixture, writes_reach_the_generator_in_order_before_the_next_block)
{
    audio.set_volumes(100, 40, 60);
    audio.queue_write(9, 1);
    audio.queue_write(9, 2);
    audio.queue_write(9, 0x1FF);
    audio.render_block();
    EXPECT_EQ(log, (std::vector<std::string>{"write 9=1", "write 9=2", "write 9=255", "render 800 40 60"}));
    // Register 9 is found in latch 1 (9 & 7), cut to its low byte: 0x1FF is kept as 0xFF.
    EXPECT_EQ(audio.sound_latch(1), 0xFF);
    EXPECT_EQ(audio.sound_latch(8), 0);
    EXPECT_GT(audio.peak_level(), 0);
}

TEST_F(audio_fixture, stop_drops_writes_that_no_worker_applied)
{
    // The comma expression starts the capture before initialize prints, and the assertion tests
    // only the second operand.
    ASSERT_TRUE((::testing::internal::CaptureStdout(), audio.initialize()));
    ::testing::internal::GetCapturedStdout();
    audio.queue_write(1, 0x1F);
    audio.stop();
    // Removes the reset logged by initialize, so a surviving write 1=31 would stand out before the
    // render line.
    log.clear();
    audio.render_block();
    EXPECT_EQ(log, std::vector<std::string>{"render 800 100 100"});
}

TEST_F(audio_fixture, a_running_worker_streams_levelled_blocks_until_stopped)
{
    std::vector<std::string> worker_log;
    galaxian_audio_system streaming{std::make_unique<recording_synth>(worker_log)};
    ::testing::internal::CaptureStdout();
    ASSERT_TRUE(streaming.initialize());
    ::testing::internal::GetCapturedStdout();
    streaming.start();
    // Polls for about a second at least (500 waits of 2 ms) but leaves as soon as a block has been
    // measured.
    for (int i = 0; i < 500 && streaming.peak_level() == 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    EXPECT_GT(streaming.peak_level(), 0);
    streaming.set_paused(true);
    streaming.queue_write(3, 4);
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    streaming.set_paused(false);
    streaming.stop();
    EXPECT_TRUE(streaming.running() == false && !streaming.worker_alive());
    // The worker appends to this vector without a lock, so it is read only after stop.
    EXPECT_GE(worker_log.size(), 5u);  // the reset and the four first blocks at least
}

TEST_F(audio_fixture, the_queue_keeps_the_newest_writes)
{
    // Two writes too many push out values 0 and 1, so the log starts with 2 and holds max_pending
    // writes plus one render.
    for (unsigned i = 0; i < galaxian_audio_system::max_pending + 2; ++i)
        audio.queue_write(0, i & 0xFF);
    audio.render_block();
    ASSERT_EQ(log.size(), galaxian_audio_system::max_pending + 1);
    EXPECT_EQ(log.front(), "write 0=2");
}

}  // namespace
