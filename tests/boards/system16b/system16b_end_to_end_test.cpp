// System 16B tried as a new user would: the program started on an aliensyn folder under the test X
// server, a coin put in on the keyboard, the title capture and the YM2151 tone checked.
#include <gtest/gtest.h>

#include "tests/boards/program_run.h"
#include "tests/boards/system16b/system16b_fixture.h"
#include "tests/boards/system16b/system16b_tone.h"
#include "tests/boards/wave_output.h"

#include <cstdlib>
#include <cstring>
#include <string>

namespace {

using board_kit::bytes;
namespace fx = system16b_fixture;

board_kit::rom_set coin_set()
{
    board_kit::m68k_code main(fx::main_origin);
    main.move_w_imm_abs(0x100F, 0x840002)  // palette entry 1: red
        .move_w_imm_abs(0x20F0, 0x840012)  // palette entry 9: green
        .move_w_imm_abs(0x0001, 0x410030)  // text row 0, columns 0-7: tile 1, colour 0
        .label("wait")
        .word(0x0839).word(0).long_word(0xC41001)  // BTST #0,(0xC41001).L: coin 1, active low
        .bcc_s(board_kit::m68k_code::ne, "wait")
        .move_w_imm_abs(0x0201, 0x410032)  // columns 8-15: tile 1, colour 1
        .bra_self();
    board_kit::z80_program z80;
    z80.ld_sp(0x0000).bytes({0xF3});
    for (const auto& [reg, value] : fx::tone_writes())
        z80.ld_a(reg).bytes({0xD3, 0x00}).ld_a(value).bytes({0xD3, 0x01});
    z80.label("idle").jr(0x18, "idle");
    auto set = fx::aliensyn(fx::program_image(0x30000, main, 0xFFFF00), z80.build(0x8000));
    // Tile 1 of plane 0 is 0xFF in every row; one byte far off keeps planes 1 and 2 from being blank.
    bytes plane0(0x10000, 0), other(0x10000, 0);
    std::fill(plane0.begin() + 8, plane0.begin() + 16, uint8_t{0xFF});
    plane0.back() = other.back() = 0x01;
    set.at("epr-10702.b9") = plane0;
    set.at("epr-10703.b10") = other;
    set.at("epr-10704.b11") = other;
    return set;
}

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
    EXPECT_EQ(board_kit::cell_mismatch(bmp, 8, 0, 0x00FF00u), "");

    const board_kit::wav_capture sound = board_kit::read_wav(wav);
    ASSERT_EQ(sound.rate, 48000u);
    ASSERT_GT(sound.samples.size(), 48000u);
    const std::vector<int16_t> middle = board_kit::played_second(sound);
    EXPECT_NEAR(board_kit::peak_frequency(middle, 48000, 100, 5000, 1), fx::tone_hz, fx::tone_hz / 100);
}

}  // namespace
