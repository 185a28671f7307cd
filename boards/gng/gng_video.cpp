// The picture: graphics expanded to one byte per pixel at load, then per frame the palette, the
// scrolling background, the sprites, the background pixels that cover sprites and the characters.
#include "boards/gng/gng_machine.h"

namespace gng {

namespace {

// Bit e of a region: bit 0 is the most significant bit of its first byte.
inline unsigned bit(const uint8_t* region, uint32_t e)
{
    // For e = 10 this takes byte 1 and shifts it right by 5.
    return (region[e >> 3] >> (7 - (e & 7))) & 1u;
}

struct source_position {
    int x;
    int y;
};

// Maps screen row i and column j to the unscrolled picture, whose visible lines are 16 to 239. The
// top left pixel comes from (0, 16), or from (255, 239) when flipped.
inline source_position source_of(int i, int j, bool flip)
{
    return flip ? source_position{255 - j, 239 - i} : source_position{j, i + 16};
}

struct background_pixel {
    uint8_t colour;  // palette index
    uint8_t covers;  // priority over sprites
};

inline background_pixel background_at(const machine_state& s, source_position p)
{
    const unsigned X = static_cast<unsigned>(s.scroll_x + p.x);
    const unsigned Y = static_cast<unsigned>(s.scroll_y + p.y);
    // The map is stored column by column and wraps at 512 pixels both ways. X = 0x123 and Y = 0x45
    // give column 18, row 4, so index 18 * 32 + 4 = 580.
    const unsigned index = ((X >> 4) & 31) * 32 + ((Y >> 4) & 31);
    const uint8_t attribute = s.memory[0x2C00 + index];
    // Attribute bits 6 and 7 become code bits 8 and 9, so the code stays below the 1024 decoded
    // tiles.
    const unsigned code = s.memory[0x2800 + index] + (attribute & 0xC0u) * 4;
    unsigned tx = X & 15, ty = Y & 15;
    if (attribute & 0x10)
        tx = 15 - tx;
    if (attribute & 0x20)
        ty = 15 - ty;
    const uint8_t pen = s.tile_pixels[code * 256 + ty * 16 + tx];
    // Background colours use palette entries 0 to 63. Pens 0 and 6 never cover a sprite, even in a
    // tile with the priority bit.
    return {static_cast<uint8_t>((attribute & 7) * 8 + pen),
            static_cast<uint8_t>((attribute & 0x08) && pen != 0 && pen != 6 ? 1 : 0)};
}

}  // namespace

void machine::decode_graphics()
{
    machine_state& s = *state_;
    const uint8_t* chars = s.rom_image.data() + image_chars;
    const uint8_t* tiles = s.rom_image.data() + image_tiles;
    const uint8_t* sprites = s.rom_image.data() + image_sprites;
    // Bit offsets of the pixels in a row. Each character byte holds four pixels, one plane in each
    // nibble, which is why columns jump from 3 to 8 and the second plane is read at e + 4.
    static constexpr uint32_t char_columns[8] = {0, 1, 2, 3, 8, 9, 10, 11};
    // The right half of a tile lies 16 bytes after the left half; its three planes are 0x40000
    // bits, or 32 KiB, apart.
    static constexpr uint32_t tile_columns[16] = {0, 1, 2, 3, 4, 5, 6, 7, 128, 129, 130, 131, 132, 133, 134, 135};
    // The right half of a sprite lies 32 bytes on, and the second pair of planes 64 KiB on.
    static constexpr uint32_t sprite_columns[16] = {0, 1, 2, 3, 8, 9, 10, 11, 256, 257, 258, 259, 264, 265, 266, 267};
    for (uint32_t n = 0; n < 1024; ++n) {
        for (uint32_t y = 0; y < 8; ++y)
            for (uint32_t x = 0; x < 8; ++x) {
                const uint32_t e = 128 * n + 16 * y + char_columns[x];
                s.char_pixels[n * 64 + y * 8 + x] = static_cast<uint8_t>(bit(chars, e + 4) * 2 + bit(chars, e));
            }
        for (uint32_t y = 0; y < 16; ++y)
            for (uint32_t x = 0; x < 16; ++x) {
                const uint32_t t = 256 * n + 8 * y + tile_columns[x];
                s.tile_pixels[n * 256 + y * 16 + x] =
                    static_cast<uint8_t>(bit(tiles, t + 0x80000) * 4 + bit(tiles, t + 0x40000) * 2 + bit(tiles, t));
                const uint32_t p = 512 * n + 16 * y + sprite_columns[x];
                s.sprite_pixels[n * 256 + y * 16 + x] =
                    static_cast<uint8_t>(bit(sprites, p + 0x80004) * 8 + bit(sprites, p + 0x80000) * 4 +
                                         bit(sprites, p + 4) * 2 + bit(sprites, p));
            }
    }
}

void machine::render_frame()
{
    machine_state& s = *state_;
    for (unsigned k = 0; k < 256; ++k) {
        const uint8_t p = s.memory[0x3800 + k];
        const uint8_t q = s.memory[0x3900 + k];
        // Multiplying by 17 spreads four bits over the full range: 15 becomes 255.
        s.palette[k] = rgba(static_cast<uint8_t>((p >> 4) * 17), static_cast<uint8_t>((p & 15) * 17),
                            static_cast<uint8_t>((q >> 4) * 17));
    }
    const bool flip = s.flip_screen != 0;
    uint32_t* frame = s.frame.data();

    for (int i = 0; i < screen_height; ++i)
        for (int j = 0; j < screen_width; ++j) {
            const background_pixel b = background_at(s, source_of(i, j, flip));
            frame[i * screen_width + j] = s.palette[b.colour];
            s.priority_mask[i * screen_width + j] = b.covers;
        }

    // Drawn from the last entry to the first, so that lower entries end up on top.
    for (int entry = 127; entry >= 0; --entry) {
        const uint8_t* sprite = s.sprite_buffer.data() + entry * 4;
        const uint8_t attribute = sprite[1];
        // Bit 0 lets a sprite slide in from the left edge: position 250 becomes -6.
        int x0 = sprite[3] - ((attribute & 1) ? 256 : 0);
        int y0 = sprite[2];
        bool flip_x = (attribute & 0x04) != 0;
        bool flip_y = (attribute & 0x08) != 0;
        const unsigned colour = (attribute >> 4) & 3;
        const unsigned code = sprite[0] + (attribute & 0xC0u) * 4;
        if (flip) {
            // 240 is 256 less the sprite's 16 pixels, so the mirrored position is again a left or
            // top edge.
            x0 = 240 - x0;
            y0 = 240 - y0;
            flip_x = !flip_x;
            flip_y = !flip_y;
        }
        const uint8_t* pixels = s.sprite_pixels.data() + code * 256;
        for (int r = 0; r < 16; ++r) {
            const int row = y0 + r - 16;
            if (row < 0 || row >= screen_height)
                continue;
            const uint8_t* line = pixels + (flip_y ? 15 - r : r) * 16;
            for (int c = 0; c < 16; ++c) {
                const int column = x0 + c;
                if (column < 0 || column >= screen_width)
                    continue;
                const uint8_t pen = line[flip_x ? 15 - c : c];
                // Pen 15 is transparent; sprite colours use palette entries 64 to 127.
                if (pen != 15)
                    frame[row * screen_width + column] = s.palette[64 + colour * 16 + pen];
            }
        }
    }

    for (int i = 0; i < screen_height; ++i)
        for (int j = 0; j < screen_width; ++j) {
            const source_position p = source_of(i, j, flip);
            uint32_t& out = frame[i * screen_width + j];
            // Puts the covering background pixel back over whatever sprite was drawn there.
            if (s.priority_mask[i * screen_width + j])
                out = s.palette[background_at(s, p).colour];
            // Characters do not scroll and, unlike the background, are stored row by row: x = 20,
            // y = 40 gives 5 * 32 + 2 = 162.
            const unsigned index = static_cast<unsigned>((p.y >> 3) * 32 + (p.x >> 3));
            const uint8_t attribute = s.memory[0x2400 + index];
            const unsigned code = s.memory[0x2000 + index] + (attribute & 0xC0u) * 4;
            unsigned tx = p.x & 7, ty = p.y & 7;
            if (attribute & 0x10)
                tx = 7 - tx;
            if (attribute & 0x20)
                ty = 7 - ty;
            const uint8_t pen = s.char_pixels[code * 64 + ty * 8 + tx];
            // Pen 3 is transparent; characters use palette entries 128 to 191.
            if (pen != 3)
                out = s.palette[128 + (attribute & 15) * 4 + pen];
        }
}

}  // namespace gng
