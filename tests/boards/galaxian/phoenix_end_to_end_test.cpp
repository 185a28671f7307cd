// Phoenix tried as a new user would: the program started on a Phoenix zip under the test X
// server, a coin put in on the keyboard, the title capture and the sound checked.
#include <gtest/gtest.h>

#include "tests/boards/galaxian/phoenix_fixture.h"
#include "tests/boards/program_run.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string>

namespace {

TEST(phoenix_end_to_end, a_coin_shows_on_the_title_capture_and_the_tone_plays)
{
    rom_fixture::temp_home home;
    const board_kit::end_to_end_env env(home.root());
    const auto zip = board_kit::write_rom_zip(home.root() / "roms" / "phoenix.zip", phoenix_fixture::set_files());

    board_kit::program_run velk({VELK_PROGRAM, zip.string()});
    ASSERT_TRUE(velk.started());
    ASSERT_TRUE(velk.focus_window("VELK", board_kit::window_deadline_ms)) << velk.out() << velk.err();
    ASSERT_TRUE(velk.wait_for_output("Phoenix frame 600 ", board_kit::window_deadline_ms)) << velk.out();
    EXPECT_TRUE(velk.tap_key("5"));
    const auto capture = home.data() / "VELK" / "titles" / "phoenix.bmp";
    const testing::AssertionResult captured = velk.wait_for_title_capture(capture);
    // The third trace line, which the capture's 1800 frames have passed already.
    const testing::AssertionResult traced_three = captured ? velk.wait_for_output("Phoenix frame 1800 ") : captured;
    const int status = velk.terminate();
    const std::string out = velk.out();
    ASSERT_TRUE(captured) << out << velk.err();
    EXPECT_EQ(status, 0) << velk.err();

    EXPECT_NE(out.find("Phoenix initialized\n"), std::string::npos) << out;
    // A trace line's level is that of the one block the sound thread made last. The tone fades out over 0.3 s
    // unless a block finds control B changed since the block before, and the game flips it once a frame: a game
    // held back that long while the sound went on (a loaded machine), or a run of blocks that each took two
    // flips, leaves that block silent. One of three lines, 10 s apart, hears the tone.
    ASSERT_TRUE(traced_three) << out;
    int loudest = 0;
    for (const char* frame : {"600", "1200", "1800"}) {
        bool traced = false;
        const std::string line =
            board_kit::line_after(out, std::string("Phoenix frame ") + frame + " audio=", &traced);
        ASSERT_TRUE(traced) << out;
        loudest = std::max(loudest, std::atoi(line.c_str()));
        const std::size_t at = line.find(" latch=");
        ASSERT_NE(at, std::string::npos) << line;
        const std::string latch = line.substr(at + 7);
        EXPECT_TRUE(latch == "00/1f" || latch == "00/3f") << line;
    }
    EXPECT_GT(loudest, 0) << out;

    const std::string bmp = test_env::read_file(capture);
    ASSERT_GT(bmp.size(), 54u);
    for (int y = 16; y < 24; ++y)
        for (int x = 192; x < 200; ++x)
            ASSERT_EQ(board_kit::bmp_pixel(bmp, x, y), 0xFFFFFFu) << x << "," << y;
    for (int y = 24; y < 32; ++y)
        for (int x = 192; x < 200; ++x)
            ASSERT_EQ(board_kit::bmp_pixel(bmp, x, y), 0xD31FD2u) << x << "," << y;

    const board_kit::wav_capture sound = board_kit::read_wav(env.wav());
    ASSERT_EQ(sound.rate, 48000u);
    ASSERT_GT(sound.samples.size(), 48000u);
    const double peak = board_kit::peak_frequency(board_kit::played_second(sound), 48000, 100, 12000, 5);
    EXPECT_NEAR(peak, 3600.0, 36.0);
}

}  // namespace
