// System 16B tried as a new user would: the program started on an aliensyn folder under the test X
// server, a coin put in on the keyboard, the title capture and the YM2151 tone checked.
#include <gtest/gtest.h>

#include "tests/boards/program_run.h"
#include "tests/boards/system16b/system16b_coin_set.h"
#include "tests/boards/wave_output.h"

#include <cstdlib>
#include <cstring>
#include <string>

namespace {

namespace fx = system16b_fixture;
using fx::coin_set;

// Runs the real program as a separate process on the coin_set ROM folder and checks its picture
// and sound from the files it leaves. The environment is set first because the process inherits
// it: OpenAL is pointed at a wave file and the trace is turned on. The coin key goes in after
// frame 600 is traced, the title capture is awaited, and the program is then ended before its
// output, bitmap and recording are examined.
TEST(system16b_end_to_end, a_coin_shows_on_the_title_capture_and_the_tone_plays)
{
    rom_fixture::temp_home home;
    test_env::scoped_env env{"ALSOFT_CONF", "ALSOFT_DRIVERS", "VELK_TRACE", "VELK_HEADLESS"};
    const auto folder = coin_set().write_folder(home.root() / "roms" / "aliensyn");
    const auto wav = home.root() / "sound.wav";
    board_kit::write_wave_writer_config(home.root() / "alsoft.conf", wav);
    setenv("ALSOFT_CONF", (home.root() / "alsoft.conf").c_str(), 1);
    unsetenv("ALSOFT_DRIVERS");
    unsetenv("VELK_HEADLESS");
    setenv("VELK_TRACE", "1", 1);

    board_kit::program_run velk({VELK_PROGRAM, folder.string()});
    ASSERT_TRUE(velk.started());
    ASSERT_TRUE(velk.focus_window("VELK", board_kit::window_deadline_ms)) << velk.out() << velk.err();
    ASSERT_TRUE(velk.wait_for_output("Shinobi frame 600 ", 60000)) << velk.out() << velk.err();
    EXPECT_TRUE(velk.tap_key("5"));
    const auto capture = home.data() / "VELK" / "titles" / "aliensyn.bmp";
    // The result is kept and asserted after terminate, so the program is stopped even when no
    // capture appears, and the failure message carries its output.
    const testing::AssertionResult captured = velk.wait_for_title_capture(capture);
    const int status = velk.terminate();
    const std::string out = velk.out();
    ASSERT_TRUE(captured) << out << velk.err();
    EXPECT_EQ(status, 0) << velk.err();

    EXPECT_NE(out.find("Shinobi audio: YM2151 at 48 kHz via OpenAL worker\n"), std::string::npos) << out;
    EXPECT_NE(out.find("Shinobi (Sega System 16B) initialized\n"), std::string::npos) << out;
    bool traced = false;
    const std::string level = board_kit::line_after(out, "Shinobi frame 600 audio=", &traced);
    ASSERT_TRUE(traced) << out;
    EXPECT_GT(std::atoi(level.c_str()), 0) << level;

    const std::string bmp = test_env::read_file(capture);
    ASSERT_GT(bmp.size(), 54u);
    EXPECT_EQ(board_kit::cell_mismatch(bmp, 0, 0, 0xFF0000u), "");
    // The program draws this green cell only after coin 1's bit reads 0, so it shows that the key
    // press reached the 68000.
    EXPECT_EQ(board_kit::cell_mismatch(bmp, 8, 0, 0x00FF00u), "");

    const board_kit::wav_capture sound = board_kit::read_wav(wav);
    ASSERT_EQ(sound.rate, 48000u);
    ASSERT_GT(sound.samples.size(), 48000u);
    const std::vector<int16_t> middle = board_kit::played_second(sound);
    EXPECT_NEAR(board_kit::peak_frequency(middle, 48000, 100, 5000, 1), fx::tone_hz, fx::tone_hz / 100);
}

}  // namespace
