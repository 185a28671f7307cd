// Continental Circus tried as a new user would: the program started on a set folder under the
// test X server, a coin put in on the keyboard, the title capture and the sound checked.
#include <gtest/gtest.h>

#include "tests/boards/program_run.h"
#include "tests/boards/taitoz/taitoz_fixture.h"
#include "tests/boards/wave_output.h"

#include <string>

namespace {

// Runs the built program as a separate process and judges it by its output, a screen capture and
// recorded sound. The coin key is tapped only after frame 600 is reported, when the set's programs
// have long drawn the first character. Green in the second cell then proves the whole path: key,
// input port 2, CPU B's copy in shared RAM, CPU A's text write. The recording is read after the
// program has ended.
TEST(taitoz_end_to_end, a_coin_turns_the_second_character_green_and_the_tone_plays)
{
    rom_fixture::temp_home home;
    const board_kit::end_to_end_env env(home.root());
    const auto folder = taitoz_fixture::set_files().write_folder(home.root() / "roms" / "contcirc");

    board_kit::program_run velk({VELK_PROGRAM, folder.string()});
    ASSERT_TRUE(velk.started());
    ASSERT_TRUE(velk.focus_window("VELK", 60000)) << velk.out() << velk.err();
    ASSERT_TRUE(velk.wait_for_output("Taito Z frame 600 ", 60000)) << velk.out() << velk.err();
    EXPECT_TRUE(velk.tap_key("5"));
    const auto capture = home.data() / "VELK" / "titles" / "contcirc.bmp";
    const testing::AssertionResult captured = velk.wait_for_title_capture(capture);
    // The capture's result is held back until the program has been ended, so a failure leaves no
    // process behind and can print the full output.
    const int status = velk.terminate();
    const std::string out = velk.out();
    ASSERT_TRUE(captured) << out << velk.err();
    EXPECT_EQ(status, 0) << velk.err();
    EXPECT_NE(out.find("Continental Circus (Taito Z System) initialized\n"), std::string::npos) << out;

    const std::string bmp = test_env::read_file(capture);
    // A BMP's two headers take 14 + 40 = 54 bytes, so anything larger holds pixel data.
    ASSERT_GT(bmp.size(), 54u);
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x) {
            ASSERT_EQ(board_kit::bmp_pixel(bmp, x, y), 0xFF0000u) << x << "," << y;
            ASSERT_EQ(board_kit::bmp_pixel(bmp, x + 8, y), 0x00FF00u) << x + 8 << "," << y;
        }

    const board_kit::wav_capture sound = board_kit::read_wav(env.wav());
    ASSERT_EQ(sound.rate, 48000u);
    ASSERT_GT(sound.samples.size(), 48000u);
    EXPECT_NEAR(board_kit::peak_frequency(board_kit::played_second(sound), 48000, 200, 2000, 0.5),
                taitoz_fixture::tone_hz, taitoz_fixture::tone_hz * 0.01);
}

}  // namespace
