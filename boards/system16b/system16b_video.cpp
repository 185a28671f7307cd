// The System 16B picture in software: two scrolling tile layers, the text layer and the sprites,
// drawn again every frame from board memory, with each drawn pixel's palette word converted as it goes.
#include "boards/system16b/system16b_board.h"

#include <array>

namespace system16b {

namespace {

// These are byte offsets into text RAM, read through text_word; index 0 serves the see-through
// front layer and index 1 the opaque back layer.
constexpr uint32_t page_select[2] = {0xE80, 0xE82};
constexpr uint32_t vertical_scroll[2] = {0xE90, 0xE92};
constexpr uint32_t horizontal_scroll[2] = {0xE98, 0xE9A};
constexpr uint32_t row_scroll[2] = {0xF80, 0xFC0};

// Each 5-bit level as 0-255: (c x 255 + 15) / 31.
constexpr std::array<uint8_t, 32> expand5 = [] {
    // The added 15 rounds to the nearest level: 16 gives 4095 / 31 = 132, and 31 gives exactly
    // 255.
    std::array<uint8_t, 32> table{};
    for (uint32_t c = 0; c < 32; ++c)
        table[c] = static_cast<uint8_t>((c * 255 + 15) / 31);
    return table;
}();

// Reads a big-endian word without a bounds check, so callers mask or limit the offset first.
uint16_t word_at(const uint8_t* memory, std::size_t byte_offset)
{
    return static_cast<uint16_t>(memory[byte_offset] << 8 | memory[byte_offset + 1]);
}

}  // namespace

// The palette word as red, green and blue 5-bit levels; bit 15 is not used.
inline board::rgb color_of(uint32_t w)
{
    // Each level's lowest bit is stored apart from its other four, in bits 12 to 14. For 0x100F
    // red is 15 x 2 + 1 = 31, while green and blue stay 0.
    const uint32_t red = (w & 0xF) << 1 | ((w >> 12) & 1);
    const uint32_t green = ((w >> 4) & 0xF) << 1 | ((w >> 13) & 1);
    const uint32_t blue = ((w >> 8) & 0xF) << 1 | ((w >> 14) & 1);
    return {expand5[red], expand5[green], expand5[blue]};
}

board::rgb board::palette_color(int entry) const
{
    return color_of(word_at(palette_ram.data(), static_cast<std::size_t>(entry & 0x7FF) * 2));
}

// Converted as each pixel is drawn, so a palette write shows in the very next picture.
inline void board::put_pixel(int x, int y, int entry)
{
    // The mask wraps the entry to the 2,048 palette words. The position is not checked here, so
    // every caller must keep x and y on the screen.
    const rgb c = color_of(word_at(palette_ram.data(), static_cast<std::size_t>(entry & 0x7FF) * 2));
    frame_buffer[static_cast<std::size_t>(y * screen_width + x)] =
        uint32_t{c.red} | uint32_t{c.green} << 8 | uint32_t{c.blue} << 16 | 0xFF000000u;
}

// For each screen pixel, works back to a position in a world 1,024 pixels wide and 512 high, made
// of four pages of 64 x 32 tiles, and fetches the tile found there.
void board::draw_tile_layer(int layer, bool opaque)
{
    layer &= 1;
    const uint16_t pages = text_word(page_select[layer]);
    const uint16_t scroll = text_word(horizontal_scroll[layer]);
    const uint32_t vscroll = text_word(vertical_scroll[layer]) & 0x1FF;
    for (int y = 0; y < screen_height; ++y) {
        const uint32_t hs = scroll & 0x8000 ? text_word(row_scroll[layer] + static_cast<uint32_t>(y / 8) * 2) : scroll;
        const uint32_t v = vscroll + static_cast<uint32_t>(y);
        const uint32_t tile_row = (v >> 3) & 31, pixel_row = v & 7, vertical_half = (v >> 8) & 1;
        // The tile entry and its row of pixels change only every eighth world column.
        uint32_t tile_column = ~0u;
        int colour = 0;
        uint8_t row0 = 0, row1 = 0, row2 = 0;
        for (int x = 0; x < screen_width; ++x) {
            // Unsigned wrap and the mask keep the result in 0-1023 whatever the scroll: x = 0 with
            // a scroll of 200 gives -8, which becomes 1016. The mask also drops the scroll word's
            // upper bits.
            const uint32_t wx = (static_cast<uint32_t>(x) + 192 - hs) & 1023;
            if ((wx >> 3) != tile_column) {
                tile_column = wx >> 3;
                const uint32_t horizontal_half = (wx >> 9) & 1;
                const uint32_t page = (pages >> (4 * horizontal_half + 8 * vertical_half)) & 0xF;
                const uint16_t entry = word_at(tile_ram.data(), (page * 2048 + tile_row * 64 + (tile_column & 63)) * 2);
                // Bit 12 of the entry picks one of two bank registers, each of which moves the
                // 12-bit code in steps of 4,096 tiles.
                const uint32_t code = (entry & 0xFFFu) + 4096u * tile_bank[(entry >> 12) & 1];
                // A tile takes eight bytes in each plane, one per row; the mask wraps codes beyond
                // the end of the plane.
                const std::size_t at = (static_cast<std::size_t>(code) * 8 + pixel_row) & (tile_plane_size - 1);
                row0 = tile_plane0[at];
                row1 = tile_plane1[at];
                row2 = tile_plane2[at];
                // The palette bits overlap the code and bank bits, so a tile's number also limits
                // its colours. The result stays within entries 0-1023, below those of the sprites.
                colour = ((entry >> 6) & 0x7F) * 8;
            }
            const int bit = 7 - static_cast<int>(wx & 7);
            const int value = ((row0 >> bit) & 1) | ((row1 >> bit) & 1) << 1 | ((row2 >> bit) & 1) << 2;
            // The opaque layer draws value 0 as well, so it covers the whole screen; otherwise
            // value 0 lets the picture below show through.
            if (opaque || value != 0)
                put_pixel(x, y, colour + value);
        }
    }
}

void board::draw_text_layer()
{
    for (int y = 0; y < screen_height; ++y)
        for (int cell = 0; cell < screen_width / 8; ++cell) {
            const uint16_t entry = text_word(static_cast<uint32_t>(((y >> 3) * 64 + cell + 24) * 2));
            const std::size_t at = ((entry & 0x1FFu) * 8u + static_cast<std::size_t>(y & 7)) & (tile_plane_size - 1);
            const uint8_t row0 = tile_plane0[at], row1 = tile_plane1[at], row2 = tile_plane2[at];
            // Value 0 is transparent, so a row with no bit set in any plane has nothing to draw.
            if ((row0 | row1 | row2) == 0)
                continue;
            const int colour = ((entry >> 9) & 7) * 8;
            for (int column = 0; column < 8; ++column) {
                const int bit = 7 - column;
                const int value = ((row0 >> bit) & 1) | ((row1 >> bit) & 1) << 1 | ((row2 >> bit) & 1) << 2;
                if (value != 0)
                    put_pixel(cell * 8 + column, y, colour + value);
            }
        }
}

void board::draw_sprites()
{
    // Later entries are drawn over earlier ones, and the first entry with bit 15 of its third word
    // set ends the list.
    for (std::size_t n = 0; n < 128; ++n) {
        const uint8_t* e = sprite_ram.data() + n * 16;
        const uint16_t w0 = word_at(e, 0), w1 = word_at(e, 2), w2 = word_at(e, 4), w3 = word_at(e, 6);
        const uint16_t w4 = word_at(e, 8), w5 = word_at(e, 10);
        if (w2 & 0x8000)
            break;
        const int top = w0 & 0xFF, bottom = w0 >> 8;
        const int bank_code = (w4 >> 8) & 0xF;
        // Skips hidden sprites, those with no height, and those whose bank is mapped to 255, which
        // marks it as absent.
        if ((w2 & 0x4000) || top >= bottom || (sprite_bank_map && sprite_bank_map[bank_code] == 255))
            continue;
        // The remainder keeps the bank below sprite_bank_count, which must not be zero. A bank
        // holds 65,536 words, so the 16-bit address and cursor wrap inside it.
        const uint32_t bank = static_cast<uint32_t>(sprite_bank_map ? sprite_bank_map[bank_code] : bank_code) %
                              static_cast<uint32_t>(sprite_bank_count);
        const uint8_t* words = sprite_rom.data() + bank * 0x20000;
        const int x_position = w1 & 0x1FF;
        const bool flip = (w2 & 0x100) != 0;
        // The low byte is signed: 0xFE becomes 0xFFFE, which moves the address back two words per
        // line.
        const auto pitch = static_cast<uint16_t>(static_cast<int8_t>(w2 & 0xFF));
        const int colour_base = 1024 + 16 * (w4 & 0x3F);
        const uint32_t vzoom = (w5 >> 5) & 0x1F, hzoom = w5 & 0x1F;
        uint16_t address = w3;
        uint32_t vaccumulator = 0;
        for (int y = top; y < bottom; ++y) {
            // The address moves before the line is drawn, so the first line reads from the stored
            // address plus one pitch.
            address = static_cast<uint16_t>(address + pitch);
            // Shrinks vertically by skipping source rows: a zoom of 16 adds 0x4000 per line, so
            // every second line steps the address twice.
            vaccumulator += vzoom << 10;
            if (vaccumulator & 0x8000) {
                address = static_cast<uint16_t>(address + pitch);
                vaccumulator &= ~0x8000u;
            }
            if (y >= screen_height)
                continue;
            int column = x_position - 189;
            uint32_t haccumulator = 4 * hzoom;
            uint16_t cursor = address;
            for (;;) {
                const uint16_t word = word_at(words, static_cast<std::size_t>(cursor) * 2);
                cursor = static_cast<uint16_t>(flip ? cursor - 1 : cursor + 1);
                int last_pen = 0;
                for (int i = 0; i < 4; ++i) {
                    const int pen = flip ? (word >> (4 * i)) & 0xF : (word >> (12 - 4 * i)) & 0xF;
                    // Noted before the zoom test, so an end mark still ends the line when its own
                    // pixel is dropped.
                    last_pen = pen;
                    // A source pixel is dropped when the sum reaches 0x40. A zoom of 16 runs 16,
                    // 32, 48, 64, losing one pixel in four; a zoom of 0 loses none.
                    haccumulator = (haccumulator & 0x3F) + hzoom;
                    if (haccumulator >= 0x40)
                        continue;
                    // Pens 0 and 15 are both transparent, but only a 15 in the last pixel read
                    // from a word ends the line.
                    if (pen != 0 && pen != 15 && column >= 0 && column < screen_width)
                        put_pixel(column, y, colour_base + pen);
                    ++column;
                }
                // Columns only grow: past the right edge nothing more of the line can show.
                if (last_pen == 15 || column > x_position + 323 || column >= screen_width)
                    break;
            }
        }
    }
}

void board::render_frame()
{
    // Drawing runs from back to front, since each step simply overwrites what the earlier ones
    // left.
    frame_buffer.fill(0);
    draw_tile_layer(1, true);
    draw_tile_layer(0, false);
    draw_text_layer();
    draw_sprites();
}

}  // namespace system16b
