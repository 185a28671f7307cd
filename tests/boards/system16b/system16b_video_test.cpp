// The System 16B picture from board memory written directly; expected pixels follow the palette,
// layer and sprite formulas by hand.
#include <gtest/gtest.h>

#include "boards/system16b/system16b_board.h"

#include <memory>

namespace {

using system16b::board;

constexpr uint32_t red = 0xFF0000FF, green = 0xFF00FF00, blue = 0xFFFF0000, white = 0xFFFFFFFF;
// Palette entry 0 with word 0: what the opaque background leaves.
constexpr uint32_t black = 0xFF000000;

void put_word(uint8_t* memory, std::size_t byte_offset, uint16_t value)
{
    memory[byte_offset] = static_cast<uint8_t>(value >> 8);
    memory[byte_offset + 1] = static_cast<uint8_t>(value);
}

struct system16b_video : ::testing::Test {
    std::unique_ptr<board> b = std::make_unique<board>();

    void SetUp() override
    {
        b->configure_for_set(3);  // no bank map, 16 sprite banks
        b->reset();
        // Tiles 1 and 65: pixel value 1 in every row. A layer entry's colour bits 6-12 overlap its
        // code bits 0-11, so colour 1 with code bits 0 and 6 set is tile 65.
        for (int row = 0; row < 8; ++row)
            b->tile_plane0[8 + row] = b->tile_plane0[65 * 8 + row] = 0xFF;
    }
    void palette(int entry, uint16_t word) { put_word(b->palette_ram.data(), std::size_t(entry) * 2, word); }
    void text(uint32_t offset, uint16_t word) { put_word(b->text_ram.data(), offset, word); }
    void tile(int page, int row, int column, uint16_t word)
    {
        put_word(b->tile_ram.data(), std::size_t(page * 2048 + row * 64 + column) * 2, word);
    }
    void sprite(int n, std::array<uint16_t, 6> words)
    {
        for (std::size_t i = 0; i < 6; ++i)
            put_word(b->sprite_ram.data(), std::size_t(n) * 16 + i * 2, words[i]);
    }
    void sprite_word(uint32_t bank, uint32_t address, uint16_t word)
    {
        put_word(b->sprite_rom.data(), bank * 0x20000 + address * 2, word);
    }
    uint32_t pixel(int x, int y) const { return b->frame_buffer[std::size_t(y * 320 + x)]; }
};

TEST_F(system16b_video, palette_words_expand_five_bits_and_ignore_bit_15)
{
    struct row {
        uint16_t word;
        uint8_t r, g, b;
    } rows[] = {{0x0FFF, 247, 247, 247}, {0x7FFF, 255, 255, 255}, {0x8FFF, 247, 247, 247},
                {0x100F, 255, 0, 0},     {0x0001, 16, 0, 0},      {0x4000, 0, 0, 8}};
    for (const row& r : rows) {
        palette(5, r.word);
        const board::rgb c = b->palette_color(5);
        EXPECT_EQ(c.red, r.r) << std::hex << r.word;
        EXPECT_EQ(c.green, r.g) << std::hex << r.word;
        EXPECT_EQ(c.blue, r.b) << std::hex << r.word;
    }
}

TEST_F(system16b_video, the_background_paints_pixel_value_0_and_upper_layers_do_not)
{
    palette(40, 0x100F);  // entry 5 x 8 + 0
    palette(9, 0x20F0);
    for (int row = 0; row < 32; ++row)
        for (int column = 0; column < 64; ++column)
            tile(0, row, column, 5 << 6);
    // Foreground on page 1, all tile code 0; the text layer all code 0.
    text(0xE80, 0x1111);
    b->render_frame();
    EXPECT_EQ(pixel(0, 0), red);
    EXPECT_EQ(pixel(319, 223), red);
    // A non-zero foreground pixel covers it.
    tile(1, 0, 0, 0x0001 | 1 << 6);  // code 1, entry (1 x 8) + 1
    text(0xE98, 192);
    b->render_frame();
    EXPECT_EQ(pixel(0, 0), green);
    EXPECT_EQ(pixel(8, 0), red);
}

TEST_F(system16b_video, scroll_192_shows_world_column_0_of_page_nibble_0)
{
    palette(9, 0x20F0);
    text(0xE82, 0x0003);  // layer 1: nibble 0 is page 3, the others page 0
    text(0xE9A, 192);
    tile(3, 0, 0, 0x0001 | 1 << 6);
    b->render_frame();
    for (int x = 0; x < 8; ++x)
        EXPECT_EQ(pixel(x, 0), green) << x;
    EXPECT_EQ(pixel(8, 0), black);  // entry 0, palette word 0
}

TEST_F(system16b_video, with_bit_15_a_line_takes_its_row_scroll_word)
{
    palette(9, 0x20F0);
    text(0xE9A, 0x8000);
    for (int i = 0; i < 32; ++i)
        text(0xFC0 + 2 * static_cast<uint32_t>(i), i == 1 ? 192 : 200);
    for (int row = 0; row < 32; ++row)
        tile(0, row, 0, 0x0001 | 1 << 6);
    b->render_frame();
    EXPECT_EQ(pixel(0, 8), green);        // lines 8-15: scroll 192, world column 0
    EXPECT_EQ(pixel(7, 15), green);
    EXPECT_EQ(pixel(8, 8), black);
    EXPECT_EQ(pixel(8, 0), green);        // lines 0-7: scroll 200 puts world column 0 at 8
    EXPECT_EQ(pixel(0, 0), black);
}

TEST_F(system16b_video, the_text_layer_draws_non_zero_pixels_from_column_24)
{
    palette(8 * 2 + 1, 0x4F00);
    text(0, 0x0001 | 2 << 9);  // word 0 is column 24 of row 0: off screen
    text((1 * 64 + 24) * 2, 0x0001 | 2 << 9);
    b->render_frame();
    EXPECT_EQ(pixel(0, 8), blue);
    EXPECT_EQ(pixel(7, 15), blue);
    EXPECT_EQ(pixel(0, 0), black);
}

TEST_F(system16b_video, sprites_zoom_end_and_hide_by_their_rules)
{
    for (int pen = 1; pen < 15; ++pen)
        palette(1024 + pen, 0x7FFF);
    palette(1024 + 2, 0x100F);
    palette(1024 + 4, 0x20F0);
    palette(1024 + 6, 0x4F00);
    sprite_word(0, 0, 0x1234);
    sprite_word(0, 1, 0x567F);
    struct row {
        const char* what;
        uint16_t w0, w5;
        std::vector<uint32_t> line;  // columns 0.. of line 10
    } rows[] = {
        {"zoom 0 draws every pen", 0x0B0A, 0x0000, {white, red, white, green, white, blue, white, black}},
        {"zoom 0x1F drops the first pen, then every second", 0x0B0A, 0x001F, {red, green, blue, black, black}},
        {"bottom equal to top draws nothing", 0x0A0A, 0x0000, {black, black, black}},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.what);
        sprite(0, {r.w0, 189, 0x0000, 0x0000, 0x0000, r.w5});
        sprite(1, {0, 0, 0x8000, 0, 0, 0});
        b->render_frame();
        for (std::size_t x = 0; x < r.line.size(); ++x)
            EXPECT_EQ(pixel(int(x), 10), r.line[x]) << x;
    }
}

TEST_F(system16b_video, a_bank_mapped_to_255_hides_the_sprite_and_a_line_without_pen_15_still_ends)
{
    palette(1024 + 1, 0x7FFF);
    for (uint32_t a = 0; a < 0x10000; ++a)
        sprite_word(0, a, 0x1111);
    sprite(0, {0x0B0A, 189, 0x0000, 0x0000, 0x0000, 0});
    sprite(1, {0, 0, 0x8000, 0, 0, 0});
    b->render_frame();
    EXPECT_EQ(pixel(0, 10), white);
    EXPECT_EQ(pixel(319, 10), white);
    EXPECT_EQ(pixel(0, 11), black);

    b->configure_for_set(2);  // aliensyn: bank code 1 maps to 255
    sprite(0, {0x0B0A, 189, 0x0000, 0x0000, 0x0100, 0});
    b->render_frame();
    EXPECT_EQ(pixel(0, 10), black);
}

}  // namespace
