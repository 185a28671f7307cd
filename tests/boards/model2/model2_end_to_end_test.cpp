// Sega Rally's boot set tried as a new user would: the program started on its zip under the test X
// server with a temporary home, its sound recorded by OpenAL's wave writer. The window shows the blue
// quad on red, whole to its corners; a coin put in on the keyboard turns it green. The log and the
// status lines say the board and its sound came up, SIGTERM ends it cleanly and the saved memory it
// leaves holds the program's blank count, the coin and the EEPROM.
#include <gtest/gtest.h>

#include "tests/boards/model2/model2_boot_kit.h"
#include "tests/boards/program_run.h"
#include "tests/boards/wave_output.h"
#include "tests/catalog/rom_fixture.h"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

bool near_colour(uint32_t pixel, uint32_t expected)
{
    for (int shift : {0, 8, 16}) {
        const int a = static_cast<int>(pixel >> shift & 255), b = static_cast<int>(expected >> shift & 255);
        if (std::abs(a - b) > 2)
            return false;
    }
    return true;
}

uint32_t most_common(const std::vector<uint32_t>& pixels)
{
    std::map<uint32_t, std::size_t> counts;
    for (uint32_t p : pixels)
        ++counts[p];
    uint32_t best = 0;
    std::size_t most = 0;
    for (const auto& [pixel, n] : counts)
        if (n > most) {
            best = pixel;
            most = n;
        }
    return best;
}

// The window's copy of the picture: the box its red background fills, and the window pixel that shows a
// picture pixel.
struct shown_picture {
    int width = 0, height = 0;
    std::vector<uint32_t> pixels;
    int left = 0, top = 0, right = 0, bottom = 0;  // [left, right) x [top, bottom)

    void find_box()
    {
        left = width, top = height, right = bottom = 0;
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x)
                if (near_colour(pixels[static_cast<std::size_t>(y) * width + x], 0xFF0000)) {
                    left = std::min(left, x), right = std::max(right, x + 1);
                    top = std::min(top, y), bottom = std::max(bottom, y + 1);
                }
    }
    uint32_t at(int picture_x, int picture_y) const
    {
        const int x = left + (2 * picture_x + 1) * (right - left) / (2 * model2_kit::picture_width);
        const int y = top + (2 * picture_y + 1) * (bottom - top) / (2 * model2_kit::picture_height);
        return pixels[static_cast<std::size_t>(y) * width + x];
    }
    // Empty when the picture is the blue quad, whole to its corners, on red.
    std::string quad_mismatch(uint32_t quad) const
    {
        if (pixels.empty() || right <= left || !near_colour(most_common(pixels), 0xFF0000))
            return "no red picture";
        std::ostringstream wrong;
        wrong << std::hex;
        if (!near_colour(at(248, 192), quad))
            wrong << " centre " << at(248, 192);
        for (const model2_kit::corner_probe& probe : model2_kit::quad_corner_probes())
            if (!near_colour(at(probe.x, probe.y), probe.inside ? quad : 0xFF0000))
                wrong << std::dec << " " << probe.x << "," << probe.y << "=" << std::hex << at(probe.x, probe.y);
        return wrong.str();
    }
};

shown_picture look(board_kit::program_run& velk)
{
    shown_picture shown;
    shown.pixels = velk.window_pixels(shown.width, shown.height);
    shown.find_box();
    return shown;
}

// The picture reaches the X server some time after the frame that drew it.
std::string wait_for_quad(board_kit::program_run& velk, uint32_t quad)
{
    std::string mismatch = "no window";
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(board_kit::window_deadline_ms);
    while (velk.running() && std::chrono::steady_clock::now() < deadline) {
        mismatch = look(velk).quad_mismatch(quad);
        if (mismatch.empty())
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return mismatch;
}

TEST(model2_end_to_end, SegaRallyBootSetShowsItsQuadTakesACoinPlaysItsToneAndKeepsItsSavedMemory)
{
    rom_fixture::temp_home home;
    const auto zip = model2_kit::write_set(model2_kit::boot_set(), model2_set::srallyc, home.root() / "roms", true);
    const board_kit::end_to_end_env env(home.root());
    // The log sits beside the data: the program makes its folder.
    const auto log_folder = home.data() / "VELK";
    board_kit::program_run velk({VELK_PROGRAM, zip.string()});
    ASSERT_TRUE(velk.started());
    ASSERT_TRUE(velk.focus_window("VELK", board_kit::window_deadline_ms)) << velk.out() << velk.err();
    EXPECT_TRUE(velk.wait_for_output("Model 2 core frame=120 ", board_kit::window_deadline_ms)) << velk.out();

    EXPECT_EQ(wait_for_quad(velk, 0x0000FF), "");
    // The coin turns the quad green.
    EXPECT_TRUE(velk.tap_key("5"));
    EXPECT_EQ(wait_for_quad(velk, 0x00FF00), "");
    const int status = velk.terminate();
    const std::string out = velk.out();
    EXPECT_EQ(status, 0) << velk.err();
    for (const char* line : {"Model 2A-CRX bring-up: Sega Rally Championship (Revision C); i960 firmware running\n",
                             "Model 2 core frame=120 ", "Model 2 windows 0=1\n"})
        EXPECT_NE(out.find(line), std::string::npos) << line << " in " << out;

    const std::string log = test_env::read_file(log_folder / "session.log");
    EXPECT_NE(log.find("scsp audio up"), std::string::npos) << log;

    const auto nvram = home.config() / "VELK" / "nvram" / "srallyc";
    const std::string backup = test_env::read_file(nvram / "backup1");
    ASSERT_EQ(backup.size(), 16384u);
    const uint32_t blanks = static_cast<uint8_t>(backup[0]) | static_cast<uint8_t>(backup[1]) << 8 |
                            static_cast<uint8_t>(backup[2]) << 16 | static_cast<uint32_t>(static_cast<uint8_t>(backup[3])) << 24;
    EXPECT_GT(blanks, 100u);
    const std::size_t coin = model2_kit::coin_word - model2_kit::backup_ram_address;
    EXPECT_EQ(backup.substr(coin, 4), std::string("\x01\0\0\0", 4));
    const std::string eeprom = test_env::read_file(nvram / "eeprom");
    ASSERT_EQ(eeprom.size(), 128u);
    EXPECT_EQ(eeprom.substr(0, 4), std::string("\x94\xC8\x24\x00", 4));

    const board_kit::wav_capture sound = board_kit::read_wav(env.wav());
    ASSERT_EQ(sound.rate, 48000u);
    ASSERT_GT(sound.samples.size(), 2u * 48000u);
    // On a busy machine the sound thread falls behind at times and the output runs dry: the stretch holds
    // gaps of dithered silence, so the tone's pitch is measured where it plays.
    const std::vector<int16_t> last_second(sound.samples.end() - 48000 - 4800, sound.samples.end() - 4800);
    EXPECT_NEAR(board_kit::steady_zero_crossing_rate(last_second, 48000, 1000), 1378.0, 13.78);
}

}  // namespace
