// The Model 2 sound board's own thread on OpenAL: the square wave it plays once a command arrives,
// read back from OpenAL Soft's wave writer, its stream after a stall on a source played by the test's clock,
// and the message when no output device exists. Each runs
// in a forked child (OpenAL reads its configuration once per process), so this program of its own
// never opens OpenAL itself.
#include "boards/model2/model2_audio_system.h"
#include "tests/boards/model2/model2_audio_kit.h"
#include "tests/boards/wave_output.h"
#include "tests/session/stepped_openal_source.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <thread>

namespace {

using namespace model2_kit;

TEST(Model2AudioOutput, TheWorkerPlaysTheSquareOnlyOnceACommandArrives)
{
    test_env::temp_dir folder;
    const std::filesystem::path conf = folder.path() / "alsoft.conf", wav = folder.path() / "capture.wav";
    test_env::write_file(conf, "drivers = wave\nfrequency = 48000\nchannels = mono\nsample-type = int16\n"
                               "period_size = 256\nperiods = 4\n[wave]\nfile = " + wav.string() + "\n");
    const board_kit::child_result child = board_kit::in_openal_child("wave", conf.c_str(), [] {
        model2_audio_system board;
        ASSERT_TRUE(board.initialize(square_on_command_rom(), square_sample_rom()));
        board.start();
        std::this_thread::sleep_for(std::chrono::milliseconds(400));
        EXPECT_TRUE(board.midi_in(0x01));
        std::this_thread::sleep_for(std::chrono::milliseconds(1200));
        EXPECT_TRUE(board.running());
        board.stop();
        EXPECT_FALSE(board.running());
    });
    ASSERT_EQ(child.status, 0) << child.err;
    const board_kit::wav_capture capture = board_kit::read_wav(wav);
    const std::vector<int16_t>& mono = capture.samples;
    ASSERT_GT(mono.size(), capture.rate);
    // Nothing but the mixer's dither for the first 300 ms, well before the command.
    const std::size_t quiet = capture.rate * 3 / 10;
    EXPECT_TRUE(std::all_of(mono.begin(), mono.begin() + static_cast<std::ptrdiff_t>(quiet),
                            [](int16_t v) { return std::abs(v) < 64; }));
    const std::size_t loud = static_cast<std::size_t>(
        std::find_if(mono.begin(), mono.end(), [](int16_t v) { return std::abs(v) > 2000; }) - mono.begin());
    EXPECT_GT(loud, quiet);
    EXPECT_LT(loud, mono.size() - capture.rate / 2) << "the tone plays for most of the last second";
    // 689.06 Hz: 1,378.1 sign changes a second.
    EXPECT_NEAR(board_kit::steady_zero_crossing_rate(mono, capture.rate, 2000), 1378.1, 13.8);
}

// The board's worker is held for 30 s (paused, as by a stopped process or a starved thread), so its source plays
// out its queue and stops; then it makes its blocks at the rate they play, on a source played by the test's
// clock: it fills its queue again before it plays, so the one restart is the last.
TEST(Model2AudioOutput, AHeldWorkerAndTenSecondsOfSteadyBlocksGiveOneRestart)
{
    const board_kit::child_result child = board_kit::in_openal_child("null", nullptr, [] {
        model2_audio_system board;
        ASSERT_TRUE(board.initialize(square_on_command_rom(), square_sample_rom()));
        const stepped_source::stepped_play play;
        board.start();
        uint64_t blocks = 0;
        ASSERT_TRUE(stepped_source::hand_over_steadily(blocks, 60, [] {})) << "the worker stalled";
        board.paused = true;
        for (int i = 0; i < 30 * 60; ++i)
            stepped_source::step();
        board.paused = false;
        const stepped_source::tally held = stepped_source::read();
        EXPECT_EQ(held.dry, 1u);
        ASSERT_TRUE(stepped_source::hand_over_steadily(blocks, 10 * 60, [] {})) << "the worker stalled";
        const stepped_source::tally after = stepped_source::read();
        EXPECT_EQ(after.plays - held.plays, 1u);
        EXPECT_EQ(after.dry - held.dry, 0u);
    });
    EXPECT_EQ(child.status, 0) << child.err;
}

TEST(Model2AudioOutput, AMissingBackEndFailsInitializeWithItsMessage)
{
    const board_kit::child_result child = board_kit::in_openal_child("no-such-driver", nullptr, [] {
        model2_audio_system board;
        EXPECT_FALSE(board.initialize(program_rom(idle), square_sample_rom()));
        EXPECT_FALSE(board.initialized());
        board.start();
        EXPECT_FALSE(board.running());
    });
    EXPECT_EQ(child.status, 0);
    EXPECT_EQ(child.err, "Model 2 OpenAL: no output device available\n");
}

}  // namespace
