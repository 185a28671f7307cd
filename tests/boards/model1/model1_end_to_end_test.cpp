// Virtua Formula tried as a new user would: the program started on the boot set's zip under the test
// X server, a coin put in on the keyboard, its sound recorded by OpenAL's wave writer, the title capture
// of frame 1,800 and the NVRAM file checked, and a second run, without a coin, on the file the first
// one left.
#include <gtest/gtest.h>

#include "tests/boards/model1/vformula_boot.h"
#include "tests/boards/program_run.h"
#include "tests/catalog/rom_fixture.h"

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

namespace {

TEST(model1_end_to_end, VirtuaFormulaShowsItsPicturePlaysItsToneAndKeepsItsNvram)
{
    rom_fixture::temp_home home;
    const auto zip = model1_kit::write_set(vformula_boot::set(), vformula_boot::kind, home.root() / "roms", true);
    const auto capture = home.data() / "VELK" / "titles" / "vformula.bmp";
    const auto nvram = home.config() / "VELK" / "nvram" / "vformula.nv";
    // The program marks byte 4 while coin 1 is in; only the file can carry the mark into the second run.
    const std::string expected_nvram = std::string("SEGA\x01") + std::string(123, '\0');

    for (int run = 0; run < 2; ++run) {
        SCOPED_TRACE(run);
        const auto folder = home.root() / ("run" + std::to_string(run));
        std::filesystem::create_directories(folder);
        const board_kit::end_to_end_env env(folder);
        std::filesystem::remove(capture);
        board_kit::program_run velk({VELK_PROGRAM, zip.string()});
        ASSERT_TRUE(velk.started());
        if (run == 0) {
            ASSERT_TRUE(velk.focus_window("VELK", board_kit::window_deadline_ms)) << velk.out() << velk.err();
            ASSERT_TRUE(velk.wait_for_output("Model 1 frame=600 ", board_kit::window_deadline_ms)) << velk.out();
            EXPECT_TRUE(velk.tap_key("5"));
        }
        const testing::AssertionResult captured = velk.wait_for_title_capture(capture);
        const testing::AssertionResult traced =
            velk.wait_for_output("Model 1 frame=1800 ", board_kit::window_deadline_ms);
        const int status = velk.terminate();
        const std::string out = velk.out();
        ASSERT_TRUE(captured) << out << velk.err();
        EXPECT_TRUE(traced) << out;
        EXPECT_EQ(status, 0) << velk.err();
        std::size_t at = 0;
        for (const std::string& line : {std::string("Initializing native Sega Model 1 backend...\n"),
                                        "ROM path: " + zip.string() + "\n",
                                        std::string("Model 1 audio initialized: 68000 10MHz, YM3438 8MHz, "
                                                    "2x MultiPCM 10MHz\n"),
                                        std::string("Virtua Formula Model 1 machine initialized\n")}) {
            at = out.find(line, at);
            EXPECT_NE(at, std::string::npos) << line << " in " << out;
            if (at == std::string::npos)
                at = 0;
        }

        const std::string bmp = test_env::read_file(capture);
        ASSERT_GT(bmp.size(), 54u);
        const auto [width, height] = board_kit::bmp_size(bmp);
        EXPECT_EQ(width, 496);
        EXPECT_EQ(height, 384);
        if (width == 496 && height == 384) {
            EXPECT_EQ(board_kit::bmp_pixel(bmp, 250, 195), 0x00FF00u);
            EXPECT_EQ(board_kit::bmp_pixel(bmp, 10, 10), 0xFF0000u);
            EXPECT_EQ(board_kit::bmp_pixel(bmp, 495, 383), 0xFF0000u);
        }

        const board_kit::wav_capture sound = board_kit::read_wav(env.wav());
        ASSERT_EQ(sound.rate, 48000u);
        ASSERT_GT(sound.samples.size(), 6u * 48000u);
        const std::vector<int16_t> second(sound.samples.begin() + 5 * 48000, sound.samples.begin() + 6 * 48000);
        EXPECT_NEAR(board_kit::peak_frequency(second, 48000, 300, 2000, 0.5), 697.5, 6.975);

        EXPECT_EQ(test_env::read_file(nvram), expected_nvram);
    }
}

}  // namespace
