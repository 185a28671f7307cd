// Ghosts'n Goblins tried as a new user would: the program started on a set folder under the test
// X server, a coin put in on the keyboard, the title capture and the sound checked.
#include <gtest/gtest.h>

#include "tests/boards/gng/gng_fixture.h"
#include "tests/boards/program_run.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

// Runs the built program on a synthetic set folder and judges it by what it leaves behind. The
// environment sends OpenAL's output to a WAV file and turns tracing on; the test then waits for
// frame 600, taps the coin key and waits for the title capture. After the program has ended, its
// printed output, the BMP and the WAV are checked in turn.
TEST(gng_end_to_end, a_coin_shows_on_the_title_capture_and_the_tone_plays)
{
    rom_fixture::temp_home home;
    test_env::scoped_env env{"ALSOFT_CONF", "ALSOFT_DRIVERS", "VELK_TRACE", "VELK_HEADLESS"};
    const auto folder = board_kit::write_rom_folder(home.root() / "roms" / "gng", gng_fixture::set_files());
    const auto wav = home.root() / "sound.wav";
    board_kit::write_wave_writer_config(home.root() / "alsoft.conf", wav);
    // The program inherits this environment, so it has to be complete before program_run starts
    // it. A leftover ALSOFT_DRIVERS would override the driver chosen in the config file.
    setenv("ALSOFT_CONF", (home.root() / "alsoft.conf").c_str(), 1);
    unsetenv("ALSOFT_DRIVERS");
    unsetenv("VELK_HEADLESS");
    setenv("VELK_TRACE", "1", 1);

    board_kit::program_run velk({VELK_PROGRAM, folder.string()});
    ASSERT_TRUE(velk.started());
    ASSERT_TRUE(velk.focus_window("VELK", board_kit::window_deadline_ms)) << velk.out() << velk.err();
    ASSERT_TRUE(velk.wait_for_output("GnG frame 600 ", board_kit::window_deadline_ms)) << velk.out();
    EXPECT_TRUE(velk.tap_key("5"));
    const auto capture = home.data() / "VELK" / "titles" / "gng.bmp";
    const testing::AssertionResult captured = velk.wait_for_title_capture(capture);
    // Ending the program before the checks means its output is collected even when the capture
    // failed, and can be shown in the message.
    const int status = velk.terminate();
    const std::string out = velk.out();
    ASSERT_TRUE(captured) << out << velk.err();
    EXPECT_EQ(status, 0) << velk.err();

    EXPECT_NE(out.find("Ghosts'n Goblins (Capcom 1985) initialized\n"), std::string::npos) << out;
    const std::size_t trace = out.find("GnG frame 600 pc=");
    ASSERT_NE(trace, std::string::npos) << out;
    const std::string line = out.substr(trace, out.find('\n', trace) - trace);
    // The length check keeps the fixed offsets below in range: the prefix is 17 characters, the pc
    // 4 digits and " audio=" 7, so the level starts at 28.
    ASSERT_GT(line.size(), std::strlen("GnG frame 600 pc=0000 audio="));
    EXPECT_EQ(line.substr(21, 7), " audio=") << line;
    EXPECT_GT(std::atoi(line.c_str() + 28), 0) << line;

    const std::string bmp = test_env::read_file(capture);
    ASSERT_GT(bmp.size(), 54u);
    // The left cell is drawn from the start; the right one appears once the interrupt handler has
    // seen the coin.
    EXPECT_EQ(board_kit::cell_mismatch(bmp, 0, 0, 0xFF0000u), "");
    EXPECT_EQ(board_kit::cell_mismatch(bmp, 8, 0, 0x00FF00u), "");

    const board_kit::wav_capture sound = board_kit::read_wav(wav);
    ASSERT_EQ(sound.rate, 48000u);
    ASSERT_GT(sound.samples.size(), 48000u);
    const std::vector<int16_t> middle = board_kit::played_second(sound);
    EXPECT_NEAR(board_kit::peak_frequency(middle, 48000, 100, 5000, 1), 625.0, 6.25);
}

}  // namespace
