// Galaxian tried as a new user would: the program started on a Galaxian zip under the test X
// server, a coin put in on the keyboard, the title capture and the 1,000 Hz tone checked.
#include <gtest/gtest.h>

#include <cctype>

#include "tests/boards/galaxian/discrete_fixture.h"
#include "tests/boards/program_run.h"
#include "tests/boards/rom_set_kit.h"

#include <cstdint>
#include <cstdlib>
#include <string>

namespace {

TEST(galaxian_end_to_end, a_coin_shows_on_the_title_capture_and_the_tone_plays)
{
    rom_fixture::temp_home home;
    const board_kit::end_to_end_env env(home.root());
    const auto zip = board_kit::write_rom_zip(home.root() / "roms" / "galaxian.zip",
                                              discrete_fixture::set_files(discrete_fixture::galaxian_kind));

    board_kit::program_run velk({VELK_PROGRAM, zip.string()});
    ASSERT_TRUE(velk.started());
    ASSERT_TRUE(velk.focus_window("VELK", board_kit::window_deadline_ms)) << velk.out() << velk.err();
    ASSERT_TRUE(velk.wait_for_output("Galaxian frame 600 ", board_kit::window_deadline_ms)) << velk.out();
    EXPECT_TRUE(velk.tap_key("5"));
    const auto capture = home.data() / "VELK" / "titles" / "galaxian.bmp";
    const testing::AssertionResult captured = velk.wait_for_title_capture(capture);
    const int status = velk.terminate();
    const std::string out = velk.out();
    ASSERT_TRUE(captured) << out << velk.err();
    EXPECT_EQ(status, 0) << velk.err();

    EXPECT_NE(out.find("Galaxian initialized\n"), std::string::npos) << out;
    bool traced = false;
    const std::string audio = board_kit::line_after(out, "Galaxian frame 600 audio=", &traced);
    ASSERT_TRUE(traced) << out;
    EXPECT_GT(std::atoi(audio.c_str()), 0) << audio;

    const std::string bmp = test_env::read_file(capture);
    ASSERT_GT(bmp.size(), 54u);
    const auto [width, height] = board_kit::bmp_size(bmp);
    ASSERT_EQ(width, 224);
    ASSERT_EQ(height, 256);
    // Tile 1 every frame (palette entry 3, red); tile 2 below it once the coin was seen (entry 1, blue).
    for (int y = 0; y < 8; ++y)
        for (int x = 216; x < 224; ++x)
            ASSERT_EQ(board_kit::bmp_pixel(bmp, x, y), 0xFF0000u) << x << "," << y;
    for (int y = 8; y < 16; ++y)
        for (int x = 216; x < 224; ++x)
            ASSERT_EQ(board_kit::bmp_pixel(bmp, x, y), 0x0000FFu) << x << "," << y;

    const board_kit::wav_capture sound = board_kit::read_wav(env.wav());
    ASSERT_EQ(sound.rate, 48000u);
    ASSERT_GT(sound.samples.size(), 48000u);
    const double peak = board_kit::peak_frequency(board_kit::played_second(sound), 48000, 100, 12000, 5);
    EXPECT_NEAR(peak, 1000.0, 10.0);
}

// A member of the zip whose data no longer matches its CRC (a damaged download) is said to be damaged where the
// start's failure is told (standard error, session.log, the launcher's screen), not missing: it is there.
TEST(galaxian_end_to_end, a_damaged_member_is_named_damaged_when_the_start_fails)
{
    const test_env::temp_dir dir;
    const auto zip = board_kit::write_rom_zip(dir.path() / "galaxian.zip",
                                              discrete_fixture::set_files(discrete_fixture::galaxian_kind));
    const std::string name = "galmidw.u";
    board_kit::damage_member_data(zip, name, 100);

    board_kit::run_options options;
    options.temporary_home = true;
    options.headless = true;
    options.watchdog_ms = 60000;
    options.environment = {{"ALSOFT_DRIVERS", "null"}};
    board_kit::program_run velk({VELK_PROGRAM, zip.string()}, options);
    ASSERT_TRUE(velk.started());
    EXPECT_EQ(velk.wait_exit(90000), 1) << velk.out() << velk.err();
    const std::string log = test_env::read_file(velk.home() / "data" / "VELK" / "session.log");
    bool damaged = false;
    for (const std::string& line : test_env::lines_of(log)) {
        if (line.find(name) == std::string::npos) continue;
        std::string lowered = line;
        for (char& c : lowered) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        EXPECT_EQ(lowered.find("missing"), std::string::npos) << line;
        damaged = damaged || lowered.find("damaged") != std::string::npos;
    }
    EXPECT_TRUE(damaged) << log;
}

}  // namespace
