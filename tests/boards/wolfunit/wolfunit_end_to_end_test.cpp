// Killer Instinct tried as a new user would: the program started on a set folder with its disc
// image under the test X server. The boot ROM loads the game from the CHD, the game paints its
// page, counts vertical blanks and writes a sector; the title capture and the NVRAM file show it.
#include <gtest/gtest.h>

#include "tests/boards/program_run.h"
#include "tests/boards/wave_output.h"
#include "tests/boards/wolfunit/wolfunit_kit.h"

#include <cstdint>
#include <cstring>
#include <string>

namespace {

TEST(wolfunit_end_to_end, the_game_loads_from_the_disc_paints_and_keeps_its_sector)
{
    test_env::temp_dir root;
    board_kit::rom_set set = wolfunit_kit::kinst_set(wolfunit_kit::disc_boot_program());
    set.add("kinst.chd", wolfunit_kit::lzma_disc(wolfunit_kit::disc_program()));
    const auto folder = set.write_folder(root.path() / "roms" / "kinst");
    const board_kit::wave_output wave(root.path());

    board_kit::run_options options;
    options.temporary_home = true;
    options.alsoft_conf = wave.conf.string();
    options.environment = {{"VELK_HEADLESS", std::nullopt}, {"ALSOFT_DRIVERS", std::nullopt}};
    board_kit::program_run velk({VELK_PROGRAM, folder.string()}, options);
    ASSERT_TRUE(velk.started());
    ASSERT_TRUE(velk.focus_window("VELK", 60000)) << velk.out() << velk.err();
    const auto capture = velk.home() / "data" / "VELK" / "titles" / "kinst.bmp";
    const testing::AssertionResult captured = velk.wait_for_title_capture(capture);
    const int status = velk.terminate();
    const std::string err = velk.err();
    ASSERT_TRUE(captured) << velk.out() << err;
    EXPECT_EQ(status, 0) << err;
    EXPECT_NE(err.find("[KI IDE] READ SECTORS LBA=0 count=8\n"), std::string::npos) << err;

    const std::string bmp = test_env::read_file(capture);
    ASSERT_GT(bmp.size(), 54u);
    const auto [width, height] = board_kit::bmp_size(bmp);
    EXPECT_EQ(width, 320);
    EXPECT_EQ(height, 240);
    for (int y = 0; y < 240; y += 7)
        for (int x = 0; x < 320; x += 13)
            ASSERT_EQ(board_kit::bmp_pixel(bmp, x, y), y < 120 ? 0x844221u : 0xFF0052u) << x << "," << y;

    const std::string nvram = test_env::read_file(velk.home() / ".local/share/VELK/nvram/kinst.nvram");
    ASSERT_EQ(nvram.size(), 520u);
    EXPECT_EQ(nvram.substr(0, 8), std::string("\0\0\0\0\0\0\0\x64", 8));
    for (int i = 0; i < 256; ++i) {
        ASSERT_EQ(uint8_t(nvram[8 + 2 * i]), 0xA5) << i;
        ASSERT_EQ(uint8_t(nvram[9 + 2 * i]), 0x5A) << i;
    }
    EXPECT_FALSE(std::filesystem::exists(wave.wav)) << "the board is silent";
}

}  // namespace
