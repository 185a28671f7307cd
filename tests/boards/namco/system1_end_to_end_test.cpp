// Pac-Mania tried as a new user would: the audit on the set's folder, then the program started on it
// under the test X server with OpenAL's wave writer, a coin put in on the keyboard, the title capture
// and the tone checked.
#include <gtest/gtest.h>

#include "tests/boards/namco/system1_fixture.h"
#include "tests/boards/program_run.h"

#include <cctype>
#include <cstdlib>
#include <string>

namespace {

TEST(system1_end_to_end, the_audit_passes_the_set)
{
    rom_fixture::temp_home home;
    const auto folder = board_kit::write_rom_folder(home.root() / "pacmania", system1_fixture::pacmania_files());
    board_kit::run_options options;
    options.temporary_home = true;
    options.headless = true;
    options.watchdog_ms = 60000;
    board_kit::program_run run({VELK_PROGRAM, "--audit-roms", folder.string()}, options);
    ASSERT_TRUE(run.started());
    // The 90-second wait is longer than the 60-second watchdog_ms given to the run.
    EXPECT_EQ(run.wait_exit(90000), 0) << run.out() << run.err();
    EXPECT_NE(run.out().find("OK  pacmania: All required entries passed this loader's validation checks.\n"),
              std::string::npos)
        << run.out();
}

TEST(system1_end_to_end, a_coin_shows_on_the_title_capture_and_the_tone_plays)
{
    rom_fixture::temp_home home;
    const board_kit::end_to_end_env env(home.root());
    const auto folder = board_kit::write_rom_folder(home.root() / "roms" / "pacmania", system1_fixture::pacmania_files());

    board_kit::program_run velk({VELK_PROGRAM, folder.string()});
    ASSERT_TRUE(velk.started());
    ASSERT_TRUE(velk.focus_window("VELK", 60000)) << velk.out() << velk.err();
    ASSERT_TRUE(velk.wait_for_output("Pac-Mania frame=60 ", 60000)) << velk.out() << velk.err();
    // Sent only once the window has focus and frame 60 is reported; the press must reach the
    // machine before the title capture is taken, or the second cell checked below stays black.
    EXPECT_TRUE(velk.tap_key("5"));
    const auto capture = home.data() / "VELK" / "titles" / "pacmania.bmp";
    // Kept rather than asserted here, so that the program is stopped and its full output collected
    // before a missed capture ends the test.
    const testing::AssertionResult captured = velk.wait_for_title_capture(capture);
    const int status = velk.terminate();
    const std::string out = velk.out();
    ASSERT_TRUE(captured) << out << velk.err();
    EXPECT_EQ(status, 0) << velk.err();

    EXPECT_NE(out.find("Pac-Mania (Namco System 1, 1987) initialized\n"), std::string::npos) << out;
    const std::string line = board_kit::line_after(out, "Pac-Mania frame=60 pc=");
    // The fixed offsets below rely on this length: four hex digits of pc, then the 15 characters "
    // fault=0 audio=", so the audio number starts at index 19.
    ASSERT_GT(line.size(), 20u) << out;
    for (char c : line.substr(0, 4))
        EXPECT_TRUE(std::isxdigit(static_cast<unsigned char>(c))) << line;
    ASSERT_EQ(line.substr(4, 15), " fault=0 audio=") << line;
    EXPECT_GT(std::atoi(line.c_str() + 19), 0) << line;
    EXPECT_NE(out.find("Pac-Mania input frame="), std::string::npos) << out;

    const std::string bmp = test_env::read_file(capture);
    // A BMP's two headers take 14 + 40 bytes, so anything longer holds pixel data.
    ASSERT_GT(bmp.size(), 54u);
    // The raster is turned into portrait: layer 4's row 0, column 35 lands at the top left, and
    // row 1 of that column lands 8 pixels to its right.
    EXPECT_EQ(board_kit::cell_mismatch(bmp, 0, 0, 0xFF0000), "");  // tile 1, red
    EXPECT_EQ(board_kit::cell_mismatch(bmp, 8, 0, 0x00FF00), "");  // the coin's tile 2, green
    EXPECT_EQ(board_kit::bmp_pixel(bmp, 16, 0), 0u);
    EXPECT_EQ(board_kit::bmp_pixel(bmp, 0, 8), 0u);

    const board_kit::wav_capture sound = board_kit::read_wav(env.wav());
    ASSERT_EQ(sound.rate, 48000u);
    ASSERT_GT(sound.samples.size(), 48000u);
    // The tolerance is 1% of the pitch, well inside the roughly 26 Hz to the next semitone.
    EXPECT_NEAR(board_kit::peak_frequency(board_kit::played_second(sound), 48000, 300, 600, 0.5), 439.9, 4.4);
}

}  // namespace
