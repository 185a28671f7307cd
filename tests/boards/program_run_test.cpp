// The board test kit's waits on programs that are slow, stopped or dead, and its tone window on a
// capture with a stall in it. The stall deadlines are short, so a passing run is quick.
#include "tests/boards/board_test_kit.h"
#include "tests/boards/program_run.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <string>

namespace {

TEST(board_kit_waits, a_program_busy_for_longer_than_the_deadline_is_waited_for)
{
    // At least three seconds of work before the line: a wait with a one-second deadline sees it only by the progress.
    board_kit::program_run run({"/bin/bash", "-c", "while [ $SECONDS -lt 4 ]; do :; done; echo 'frame 600'"});
    ASSERT_TRUE(run.started());
    EXPECT_TRUE(run.wait_for_output("frame 600", 1000)) << run.wait_failure();
    EXPECT_EQ(run.wait_exit(board_kit::window_deadline_ms), 0);
}

TEST(board_kit_waits, a_stopped_program_fails_at_the_deadline_and_an_ended_one_says_how_it_ended)
{
    const struct {
        const char* script;
        const char* why;  // how wait_failure() starts
    } cases[] = {
        {"echo started; kill -STOP $$", "no 'frame 600' line: no progress for "},
        {"exit 3", "no 'frame 600' line: the program ended with exit status 3"},
        {"kill -SEGV $$", "no 'frame 600' line: the program ended by signal 11 ("},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.script);
        board_kit::program_run run({"/bin/bash", "-c", c.script});
        ASSERT_TRUE(run.started());
        const testing::AssertionResult seen = run.wait_for_output("frame 600\n", 1000);
        EXPECT_FALSE(seen);
        EXPECT_EQ(run.wait_failure().rfind(c.why, 0), 0u) << run.wait_failure();
        // The failure is the one line an assertion on the wait prints.
        EXPECT_EQ(seen.message(), run.wait_failure());
    }
}

TEST(board_kit_waits, a_failed_title_capture_wait_says_why_once_in_its_result)
{
    board_kit::program_run run({"/bin/bash", "-c", "exit 3"});
    ASSERT_TRUE(run.started());
    const test_env::temp_dir data;
    ::testing::internal::CaptureStderr();
    const testing::AssertionResult captured =
        run.wait_for_title_capture(data.path() / "VELK" / "titles" / "galaxian.bmp", 1000);
    const std::string printed = ::testing::internal::GetCapturedStderr();
    EXPECT_FALSE(captured);
    EXPECT_STREQ(captured.message(), "no title capture for galaxian: the program ended with exit status 3");
    EXPECT_EQ(printed, "") << "the assertion on the result prints it, once";
}

TEST(board_kit_waits, a_program_that_runs_on_without_the_line_fails_at_the_bound)
{
    // Busy without a word, or talking but never saying the line: either is progress, and only the bound ends
    // the wait. The stall deadline is longer than the bound, so nothing else can.
    for (const char* script : {"while :; do :; done", "while :; do echo 'frame 601'; sleep 0.05; done"}) {
        SCOPED_TRACE(script);
        board_kit::program_run run({"/bin/bash", "-c", script});
        ASSERT_TRUE(run.started());
        const auto start = std::chrono::steady_clock::now();
        const testing::AssertionResult seen = run.wait_for_output("frame 600", 5000, 3000);
        EXPECT_FALSE(seen);
        EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(3000));
        EXPECT_TRUE(run.running());
        const std::string why = run.wait_failure();
        EXPECT_EQ(why.rfind("no 'frame 600' line in ", 0), 0u) << why;
        EXPECT_TRUE(why.ends_with(" s while the program ran")) << why;
        EXPECT_EQ(seen.message(), why);
    }
}

TEST(board_kit_tone, the_tone_is_judged_where_the_program_played)
{
    // Half a second of 440 Hz, two seconds of the silence the output writes while the program stalls,
    // then a second and a half more: the middle of the recording is silent.
    board_kit::wav_capture wav;
    wav.rate = 48000;
    wav.channels = 1;
    wav.bits = 16;
    const auto tone = [&](std::size_t count) {
        for (std::size_t i = 0; i < count; ++i)
            wav.samples.push_back(static_cast<int16_t>(8000 * std::sin(2 * 3.14159265358979 * 440 * i / 48000.0)));
    };
    tone(24000);
    wav.samples.insert(wav.samples.end(), 96000, 0);
    tone(72000);
    const std::vector<int16_t> played = board_kit::played_second(wav);
    ASSERT_EQ(played.size(), 48000u);
    EXPECT_NEAR(board_kit::peak_frequency(played, 48000, 300, 600, 0.5), 440.0, 1.0);

    wav.samples.assign(48000, 0);
    EXPECT_TRUE(board_kit::played_second(wav).empty());
}

}  // namespace
