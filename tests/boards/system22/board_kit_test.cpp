/*
 * Checks the helpers other board tests rely on: running a child program with its own environment
 * and a watchdog, and measuring the pitch of recorded sound from its zero crossings. The signals
 * are computed here, so the expected rates are known.
 */
#include "tests/boards/program_run.h"
#include "tests/boards/wave_output.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>

namespace {

TEST(board_kit_run, environment_both_streams_and_the_exit_code)
{
    board_kit::run_options options;
    options.temporary_home = true;
    options.headless = true;
    options.environment = {{"VELK_KIT_PROBE", "seen"}};
    board_kit::program_run run(
        {"/bin/sh", "-c", "echo \"home=$HOME $VELK_HEADLESS $VELK_KIT_PROBE\"; echo oops >&2; exit 3"}, options);
    EXPECT_EQ(run.wait_exit(10000), 3);
    EXPECT_TRUE(run.wait_for_line("oops", 100));
    // Comparing the whole text also shows that the "oops" sent to stderr does not leak into this
    // stream.
    EXPECT_EQ(run.out(), "home=" + run.home().string() + " 1 seen\n");
    EXPECT_EQ(std::getenv("VELK_KIT_PROBE"), nullptr);  // the test's own environment is back
    EXPECT_FALSE(run.watchdog_fired());
}

TEST(board_kit_run, the_watchdog_kills_a_program_that_hangs)
{
    board_kit::run_options options;
    options.watchdog_ms = 200;
    board_kit::program_run run({"/bin/sleep", "30"}, options);
    // 128 + 9 is the shell's way of reporting death by SIGKILL. The wait of 20 s is shorter than
    // the 30 s sleep, so only the watchdog can end the program in time.
    EXPECT_EQ(run.wait_exit(20000), 128 + 9);
    EXPECT_TRUE(run.watchdog_fired());
}

TEST(board_kit_wave, configuration_and_zero_crossings)
{
    const test_env::temp_dir dir;
    const board_kit::wave_output wave(dir.path(), 44100);
    const std::string conf = test_env::read_file(wave.conf);
    EXPECT_NE(conf.find("drivers = wave"), std::string::npos);
    EXPECT_NE(conf.find("file = " + wave.wav.string()), std::string::npos);

    std::vector<int16_t> tone(48000);
    for (std::size_t i = 0; i < tone.size(); ++i)
        tone[i] = static_cast<int16_t>(10000 * std::sin(2 * 3.14159265358979 * 440.0 * (i + 0.5) / 48000.0));
    // A sine crosses zero twice a cycle, so the rate is halved to get hertz.
    EXPECT_NEAR(board_kit::zero_crossing_rate(tone, 48000) / 2, 440.0, 2.0);

    // A square wave with dither around its steps and a moment of silence keeps its rate.
    std::vector<int16_t> square(48000);
    for (std::size_t i = 0; i < square.size(); ++i)
        square[i] = static_cast<int16_t>((i / 36) % 2 ? -12000 : 12000);
    // Each step's first sample keeps the sign of the half period before it, which moves the
    // crossing by one sample without adding any.
    for (std::size_t i = 36; i < square.size(); i += 36)
        square[i] = static_cast<int16_t>(i % 72 ? 1 : -1);
    // The 33 zeros, samples 20000 to 20032, cover the step at 20016. 48000 / 36 gives the expected
    // 1333.3 crossings a second.
    std::fill(square.begin() + 20000, square.begin() + 20033, int16_t{0});
    EXPECT_NEAR(board_kit::steady_zero_crossing_rate(square, 48000, 1000), 1333.3, 1.0);
}

}  // namespace
