// Galaga tried as a new user would: the program started on a Galaga zip under the test X server,
// a coin put in on the keyboard, the title capture and the sound checked.
#include <gtest/gtest.h>

#include "tests/boards/namco/galaga_fixture.h"
#include "tests/boards/program_run.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

// RRGGBB at column x, row y (top row 0) of a 24-bit bottom-up BMP.
uint32_t bmp_pixel(const std::string& bmp, int x, int y)
{
    // The header fields sit at fixed offsets: width at byte 18, height at 22, and the pixels begin
    // at 54 after the two headers.
    int32_t width = 0, height = 0;
    std::memcpy(&width, bmp.data() + 18, 4);
    std::memcpy(&height, bmp.data() + 22, 4);
    // BMP rows are padded to a multiple of four bytes. A width of 224 needs no padding (672
    // bytes), but a width of 225 would turn 675 into 676.
    const std::size_t row_size = (static_cast<std::size_t>(width) * 3 + 3) & ~std::size_t{3};
    const std::size_t at = 54 + static_cast<std::size_t>(height - 1 - y) * row_size + static_cast<std::size_t>(x) * 3;
    // Going through uint8_t keeps a byte such as 0xFF from being sign-extended and spilling into
    // the other channels.
    const auto byte = [&](std::size_t i) { return static_cast<uint32_t>(static_cast<uint8_t>(bmp[i])); };
    return byte(at + 2) << 16 | byte(at + 1) << 8 | byte(at);
}

TEST(galaga_end_to_end, a_coin_shows_on_the_title_capture_and_the_square_wave_plays)
{
    rom_fixture::temp_home home;
    test_env::scoped_env env{"ALSOFT_CONF", "ALSOFT_DRIVERS", "VELK_TRACE", "VELK_HEADLESS", "VELK_INPUT_LINK",
                             "VELK_CABINET_NODE"};
    const auto zip = board_kit::write_rom_zip(home.root() / "roms" / "galaga.zip", galaga_fixture::set_files());
    const auto wav = home.root() / "sound.wav";
    // OpenAL Soft's wave back end writes the mix to a file instead of a device, so the test can
    // measure what was played. The rate set here is the one checked and used for the frequency
    // measurement below.
    test_env::write_file(home.root() / "alsoft.conf", "drivers = wave\nfrequency = 48000\nchannels = mono\n"
                                                      "sample-type = int16\n[wave]\nfile = " + wav.string() + "\n");
    setenv("ALSOFT_CONF", (home.root() / "alsoft.conf").c_str(), 1);
    for (const char* name : {"ALSOFT_DRIVERS", "VELK_HEADLESS", "VELK_INPUT_LINK", "VELK_CABINET_NODE"})
        unsetenv(name);
    setenv("VELK_TRACE", "1", 1);

    board_kit::program_run velk({VELK_PROGRAM, zip.string()});
    ASSERT_TRUE(velk.started());
    ASSERT_TRUE(velk.focus_window("VELK", board_kit::window_deadline_ms)) << velk.out() << velk.err();
    // The coin waits for frame 600, so the key press reaches a program that is already running
    // frames.
    ASSERT_TRUE(velk.wait_for_output("Galaga frame 600 ", board_kit::window_deadline_ms)) << velk.out() << velk.err();
    EXPECT_TRUE(velk.tap_key("5"));
    const auto capture = home.data() / "VELK" / "titles" / "galaga.bmp";
    const testing::AssertionResult captured = velk.wait_for_title_capture(capture);
    // The program is ended before the capture result is asserted, so a failure can print its whole
    // output.
    const int status = velk.terminate();
    const std::string out = velk.out();
    ASSERT_TRUE(captured) << out << velk.err();
    EXPECT_EQ(status, 0) << velk.err();

    EXPECT_NE(out.find("Galaga (Namco 1981) initialized\n"), std::string::npos) << out;
    const std::size_t trace = out.find("Galaga frame 600 pc=");
    ASSERT_NE(trace, std::string::npos) << out;
    const std::string line = out.substr(trace, out.find('\n', trace) - trace);
    const std::string prefix = "Galaga frame 600 pc=";
    ASSERT_GT(line.size(), prefix.size() + 5) << line;
    for (char c : line.substr(prefix.size(), 4))
        EXPECT_TRUE(std::isxdigit(static_cast<unsigned char>(c))) << line;
    ASSERT_EQ(line.substr(prefix.size() + 4, 7), " audio=") << line;
    // The offset 11 skips the four hex digits of pc and the seven characters of " audio=".
    EXPECT_GT(std::atoi(line.c_str() + prefix.size() + 11), 0) << line;

    const std::string bmp = test_env::read_file(capture);
    ASSERT_GT(bmp.size(), 54u);
    // Address 0x8185 is cell 0x185 = 389, and 389 - 64 = 10 * 32 + 5, so column 5, row 10. On the
    // turned picture that is rows 56-63 and columns 223 - 87 = 136 to 223 - 80 = 143.
    for (int y = 56; y < 64; ++y)
        for (int x = 136; x < 144; ++x)
            ASSERT_EQ(bmp_pixel(bmp, x, y), 0xFF0000u) << x << "," << y;
    // The cell at 0x8186 is one column on, so eight rows lower here. It turns green once the
    // program has seen a credit, which proves that the key press reached the coin input.
    for (int y = 64; y < 72; ++y)
        for (int x = 136; x < 144; ++x)
            ASSERT_EQ(bmp_pixel(bmp, x, y), 0x00FF00u) << x << "," << y;

    const board_kit::wav_capture sound = board_kit::read_wav(wav);
    ASSERT_EQ(sound.rate, 48000u);
    // At 48,000 mono samples a second this asks for more than one second of sound.
    ASSERT_GT(sound.samples.size(), 48000u);
    EXPECT_NEAR(board_kit::peak_frequency(board_kit::played_second(sound), 48000, 100, 12000, 5), 1500.0, 15.0);
}

}  // namespace
