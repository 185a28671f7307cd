// Title capture files: folder rules, the BMP layout and the atomic write.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "platform/background_saver.h"
#include "tests/app/test_env.h"
#include "video/title_capture.h"

namespace {

using test_env::read_file;

// SetUp points XDG_DATA_HOME into the fake home, so titles() names the folder the writer picks
// under the first of the folder rules. A change to that rule must be made in titles() too.
struct title_capture_test : testing::Test {
    test_env::fake_home home;
    void SetUp() override { setenv("XDG_DATA_HOME", (home.home() / "data").c_str(), 1); }
    std::filesystem::path titles() const { return home.home() / "data" / "VELK" / "titles"; }
};

// Joins four bytes, lowest first, so 3A 00 00 00 reads as 58. The caller must have checked that at
// + 3 lies inside the string.
uint32_t le32(const std::string& bytes, std::size_t at)
{
    // Each char goes through uint8_t because a signed char of 0x80 or more would spread its sign
    // over the higher bytes. The top byte is widened to uint32_t before its shift, which could
    // otherwise reach the sign bit of an int.
    return static_cast<uint8_t>(bytes[at]) | static_cast<uint8_t>(bytes[at + 1]) << 8 |
           static_cast<uint8_t>(bytes[at + 2]) << 16 | static_cast<uint32_t>(static_cast<uint8_t>(bytes[at + 3])) << 24;
}

TEST_F(title_capture_test, folder_follows_xdg_then_home_then_the_working_folder)
{
    setenv("XDG_DATA_HOME", "/data", 1);
    EXPECT_EQ(title_capture_path("galaga"), "/data/VELK/titles/galaga.bmp");
    setenv("XDG_DATA_HOME", "", 1);
    setenv("HOME", "/home/a", 1);
    // Set only to show that LOCALAPPDATA has no say here: the expected path still starts from
    // HOME.
    setenv("LOCALAPPDATA", "/ignored", 1);
    EXPECT_EQ(title_capture_path("galaga"), "/home/a/.local/share/VELK/titles/galaga.bmp");
    unsetenv("XDG_DATA_HOME");
    unsetenv("HOME");
    EXPECT_EQ(title_capture_path("galaga"), "./.local/share/VELK/titles/galaga.bmp");
}

TEST_F(title_capture_test, one_pixel_gives_58_bytes_with_the_header_fields)
{
    const unsigned char pixel[4] = {10, 20, 30, 255};
    ASSERT_TRUE(write_title_capture("one", pixel, 1, 1, true));
    const std::string file = read_file(titles() / "one.bmp");
    // An ASSERT, since the reads below index fixed offsets and need the whole file. 58 is 54 bytes
    // of headers plus one row: 3 colour bytes padded to 4.
    ASSERT_EQ(file.size(), 58u);
    EXPECT_EQ(file.substr(0, 2), "BM");
    EXPECT_EQ(le32(file, 2), 58u);
    // The pixels start after the 14-byte file header and the 40-byte info header, whose own size
    // is the next field.
    EXPECT_EQ(le32(file, 10), 54u);
    EXPECT_EQ(le32(file, 14), 40u);
    EXPECT_EQ(le32(file, 18), 1u);
    EXPECT_EQ(le32(file, 22), 1u);
    EXPECT_EQ(file[26], 1);
    EXPECT_EQ(file[28], 24);
    EXPECT_EQ(le32(file, 30), 0u);
    EXPECT_EQ(le32(file, 34), 4u);
    // RGBA 10, 20, 30 is stored as blue, green, red: 1E 14 0A. The explicit length keeps the
    // closing zero, the row's padding, in the expected string.
    EXPECT_EQ(file.substr(54), std::string("\x1E\x14\x0A\x00", 4));
    EXPECT_FALSE(std::filesystem::exists(titles() / "one.bmp.tmp"));
}

TEST_F(title_capture_test, rows_are_padded_and_stored_bottom_first)
{
    const unsigned char red_green[8] = {255, 0, 0, 255, 0, 255, 0, 255};
    ASSERT_TRUE(write_title_capture("pair", red_green, 2, 1, true));
    const std::string pair = read_file(titles() / "pair.bmp");
    ASSERT_EQ(pair.size(), 62u);
    EXPECT_EQ(pair.substr(54), std::string("\x00\x00\xFF\x00\xFF\x00\x00\x00", 8));

    // One pixel wide and two high: each row is 3 bytes padded to 4, so the rows start at 54 and
    // 58.
    const unsigned char red_over_blue[8] = {255, 0, 0, 255, 0, 0, 255, 255};
    ASSERT_TRUE(write_title_capture("tall", red_over_blue, 1, 2, true));
    const std::string tall = read_file(titles() / "tall.bmp");
    ASSERT_EQ(tall.size(), 62u);
    EXPECT_EQ(tall.substr(54, 4), std::string("\xFF\x00\x00\x00", 4)); // blue first
    EXPECT_EQ(tall.substr(58, 4), std::string("\x00\x00\xFF\x00", 4));
    // With false the first row in memory is taken as the bottom one, so red is now stored first.
    ASSERT_TRUE(write_title_capture("tall_bottom_up", red_over_blue, 1, 2, false));
    EXPECT_EQ(read_file(titles() / "tall_bottom_up.bmp").substr(54, 4), std::string("\x00\x00\xFF\x00", 4));

    // Four pixels make 12 bytes, already a multiple of 4, so no padding may be added; rounding up
    // regardless would give 16.
    const std::vector<unsigned char> four(4 * 4, 7);
    ASSERT_TRUE(write_title_capture("four", four.data(), 4, 1, true));
    EXPECT_EQ(read_file(titles() / "four.bmp").size(), 54u + 12u);
}

TEST_F(title_capture_test, bad_input_and_unwritable_folder_leave_no_file)
{
    const unsigned char pixel[4] = {};
    EXPECT_FALSE(write_title_capture("none", nullptr, 1, 1, true));
    EXPECT_FALSE(write_title_capture("none", pixel, 0, 1, true));
    EXPECT_FALSE(write_title_capture("none", pixel, 1, -1, true));
    // Refused input must not even create the folder.
    EXPECT_FALSE(std::filesystem::exists(titles()));

    // A file where the folder should be: nothing can be created inside it, whatever our rights.
    test_env::write_file(titles(), "not a folder");
    EXPECT_FALSE(write_title_capture("locked", pixel, 1, 1, true));
    EXPECT_FALSE(std::filesystem::exists(titles() / "locked.bmp"));
    EXPECT_FALSE(std::filesystem::exists(titles() / "locked.bmp.tmp"));
}

// A capture handed over in play is written by the same writer as a direct one: a failure of both is one line.
TEST_F(title_capture_test, a_capture_in_play_and_a_direct_one_fail_with_one_line)
{
    const unsigned char pixel[4] = {};
    ASSERT_TRUE(write_title_capture("first", pixel, 1, 1, true));  // a save that went through: the next failure tells
    std::filesystem::remove_all(titles());
    test_env::write_file(titles(), "not a folder");
    testing::internal::CaptureStderr();
    EXPECT_FALSE(write_title_capture("locked", pixel, 1, 1, true));
    // True although the write fails: the result covers only the handover, and the failure shows
    // later on stderr.
    EXPECT_TRUE(save_title_capture("locked", std::vector<uint8_t>(pixel, pixel + 4), 1, 1, true, {}));
    // The background write must be over before stderr is read, or its message could be missed by
    // the comparison.
    platform::finish_background_saves();
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "Could not save the title capture to " + (titles() / "locked.bmp").string() + "\n");
    EXPECT_FALSE(std::filesystem::exists(titles() / "locked.bmp"));
}

// The screen's board colour pass, as the saver's thread gives it to a capture: a fade (a zero brightened under one
// above unity, none with the super flag), then each channel's own gamma table; alpha as it was.
TEST(title_colour, the_board_colour_pass_fades_then_looks_each_channel_up)
{
    title_colour colour;
    for (int i = 0; i < 256; ++i) {
        // Three 256-entry tables in a row for red, green and blue, each with a different curve so
        // that a mixed-up channel changes the result.
        colour.gamma[static_cast<std::size_t>(i)] = static_cast<uint8_t>(255 - i);
        colour.gamma[static_cast<std::size_t>(256 + i)] = static_cast<uint8_t>(i / 2);
        colour.gamma[static_cast<std::size_t>(512 + i)] = static_cast<uint8_t>(i);
    }
    // 0x100 is unity, so red is halved, green kept and blue multiplied by 1.5.
    colour.fade = {0x80, 0x100, 0x180};
    struct row {
        const char* name;
        bool apply;
        bool super;
        std::vector<uint8_t> in, out;
    };
    // In the faded row, red 30 becomes 15 and then 255 - 15 = 240, green 160 stays and is looked
    // up as 80, and blue 60 becomes 90. In the clamped row, blue 200 would reach 300 and stops at
    // 255. The super row skips the fade, so red 30 gives 225.
    const row rows[] = {
        {"no board colour", false, false, {30, 160, 60, 7}, {30, 160, 60, 7}},
        {"faded, then each channel's table", true, false, {30, 160, 60, 7}, {240, 80, 90, 7}},
        {"a zero brightened under a fade above unity only", true, false, {0, 0, 0, 0}, {255, 0, 1, 0}},
        {"a fade above unity stops at 255", true, false, {255, 255, 200, 255}, {128, 127, 255, 255}},
        {"the super flag: no fade", true, true, {30, 160, 60, 7}, {225, 80, 60, 7}},
        {"two pixels", true, false, {30, 160, 60, 7, 2, 4, 2, 9}, {240, 80, 90, 7, 254, 2, 3, 9}},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        colour.apply = r.apply;
        colour.super_system22 = r.super;
        // The pass works in place, so it gets a copy and the table row stays intact.
        std::vector<uint8_t> pixels = r.in;
        apply_title_colour(pixels, colour);
        EXPECT_EQ(pixels, r.out);
    }
}

} // namespace
