/*
 * Builds each picture on an unrotated canvas from back to front, so later layers cover earlier
 * ones, then copies it rotated into the frame. Sprites and characters take two-bit pixels from
 * graphics ROM, map them through a lookup PROM to a palette index and leave index 15 transparent;
 * they share one plotter for flipping and clipping. The star register carries over between frames,
 * so drawing the starfield twice in one frame would also advance it twice.
 */
#include "boards/namco/galaga_video.h"

#include "boards/namco/galaga_machine.h"

#include <array>

namespace namco::galaga_video {

namespace {

constexpr int width = galaga_machine::canvas_width;
constexpr int height = galaga_machine::canvas_height;

uint16_t step_stars(uint16_t a, int count)
{
    for (int i = 0; i < count; ++i)
        a = next_star_state(a);
    return a;
}

uint32_t star_colour(uint16_t a)
{
    // Six register bits, inverted, give two bits each of red, green and blue. With all six clear,
    // as in 0x7800, e is 0x3F and the star is 222, 222, 222.
    static constexpr std::array<uint32_t, 4> levels{0, 71, 151, 222};
    unsigned e = ((a << 3) & 0x18u) | ((a >> 5) & 7u) | ((a << 2) & 0x20u);
    e ^= 0x3F;
    return rgba(levels[e & 3], levels[(e >> 2) & 3], levels[e >> 4]);
}

// Flipped (unless the link overrides it) and clipped.
struct plotter {
    uint32_t* canvas;
    bool flip;

    void put(int x, int y, uint32_t colour) const
    {
        // Both axes are reflected before the clip test, so (0, 0) lands on (287, 223) and a sprite
        // hanging over an edge loses just its outside part.
        if (flip) {
            x = width - 1 - x;
            y = height - 1 - y;
        }
        if (x >= 0 && x < width && y >= 0 && y < height)
            canvas[y * width + x] = colour;
    }
};

plotter plotter_for(galaga_machine& m)
{
    return plotter{m.canvas.data(), m.flip_screen && !m.link_mode};
}

// 2 x bit (k + 4) + bit k, with k = 3 - (column mod 4).
constexpr unsigned pixel_value(uint8_t byte, int column)
{
    // Column 0 reads bits 7 and 3, column 3 reads bits 4 and 0; byte 0x88 gives 3 in column 0.
    const int k = 3 - (column & 3);
    return ((byte >> (k + 4)) & 1u) << 1 | ((byte >> k) & 1u);
}

}  // namespace

void draw_starfield(galaga_machine& m)
{
    const auto& control = m.star_control;
    if (!control[5]) {
        // Reseeding while the stars are off makes the field start from the same pattern when it is
        // switched on again.
        m.star_lfsr = 0x7FFF;
        return;
    }
    static constexpr std::array<int, 8> scroll{0, 1, 2, 3, -4, -3, -2, -1};
    const int speed = control[0] + 2 * control[1] + 4 * control[2];
    // 5,632 steps here, 57,344 over the 224 rows of 256 pixels and 2,560 at the end make 65,536;
    // the scroll adds -4 to 3, so speed 5 gives -3.
    uint16_t a = step_stars(m.star_lfsr, 5632 + scroll[static_cast<std::size_t>(speed)]);
    // One set out of 0 and 1 and one out of 2 and 3 are lit together.
    const int set_a = control[3];
    const int set_b = control[4] + 2;
    for (int y = 0; y < height; ++y) {
        uint32_t* row = m.canvas.data() + y * width;
        for (int x = 16; x < 272; ++x) {
            if ((a & 0xFA14) == 0x7800) {
                const int set = 2 * ((a >> 10) & 1) + ((a >> 8) & 1);
                if (set == set_a || set == set_b)
                    row[x] = star_colour(a);
            }
            a = next_star_state(a);
        }
    }
    m.star_lfsr = step_stars(a, 2560);
}

void draw_sprites(galaga_machine& m)
{
    const plotter out = plotter_for(m);
    const uint8_t* ram = m.ram.data();
    const uint8_t* rom = m.sprite_rom();
    const uint8_t* lookup = m.sprite_lookup();
    for (int n = 0; n < 64; ++n) {
        const int code = ram[0x0B80 + 2 * n] & 0x7F;
        const int colour = ram[0x0B81 + 2 * n] & 0x3F;
        const int y_byte = ram[0x1380 + 2 * n];
        const int x = 256 * (ram[0x1B81 + 2 * n] & 3) + ram[0x1381 + 2 * n];
        const int flags = ram[0x1B80 + 2 * n];
        const int mirror_x = flags & 1, mirror_y = (flags >> 1) & 1;
        const int wide = (flags >> 2) & 1, tall = (flags >> 3) & 1;
        const int x0 = x - 40;
        // A larger byte moves the sprite up, wrapping at 256 before the offset is taken: byte 100
        // gives 125, or 109 when tall.
        const int y0 = ((257 - y_byte - 16 * tall) & 0xFF) - 32;
        for (int i = 0; i <= tall; ++i) {
            for (int j = 0; j <= wide; ++j) {
                // Mirroring a double sprite swaps its halves as well as its pixels: code 4, wide
                // and mirrored, puts tile 5 on the left and 4 on the right.
                const int tile = (code + (j ^ (mirror_x & wide)) + 2 * (i ^ (mirror_y & tall))) & 0x7F;
                const uint8_t* bytes = rom + tile * 64;
                for (int r = 0; r < 16; ++r) {
                    const int sr = mirror_y ? 15 - r : r;
                    for (int c = 0; c < 16; ++c) {
                        const int sc = mirror_x ? 15 - c : c;
                        // A tile is eight strips, each four pixels wide and eight bytes long, top
                        // half first: row 9, column 6 is in byte 41.
                        const unsigned value = pixel_value(bytes[(sr & 7) + 8 * (4 * (sr >> 3) + (sc >> 2))], sc);
                        const unsigned index = lookup[4 * colour + static_cast<int>(value)] & 0x0F;
                        if (index != 15)
                            out.put(x0 + 16 * j + c, y0 + 16 * i + r, m.palette[index]);
                    }
                }
            }
        }
    }
}

void draw_characters(galaga_machine& m)
{
    const plotter out = plotter_for(m);
    const uint8_t* rom = m.tile_rom();
    const uint8_t* lookup = m.tile_lookup();
    static constexpr std::array<int, 4> edge{0, 32, 960, 992};  // columns 32, 33, -2, -1
    for (int t = 0; t < 28; ++t) {
        for (int b = -2; b < 34; ++b) {
            int p;
            // The middle 32 columns run along each row from cell 64; the side columns lie in the
            // strips before and after them.
            if (b >= 0 && b < 32)
                p = 64 + 32 * t + b;
            else
                p = t + 2 + edge[static_cast<std::size_t>(b >= 32 ? b - 32 : b + 4)];
            const int code = m.ram[static_cast<std::size_t>(p)];
            const int colour = m.ram[static_cast<std::size_t>(0x400 + p)] & 0x3F;
            const uint8_t* bytes = rom + code * 16;
            for (int r = 0; r < 8; ++r) {
                for (int c = 0; c < 8; ++c) {
                    // The left four pixels come from bytes 8-15, the right four from bytes 0-7.
                    const unsigned value = pixel_value(bytes[c < 4 ? r + 8 : r], c);
                    const unsigned index = lookup[4 * colour + static_cast<int>(value)] & 0x0F;
                    if (index != 15)
                        out.put(8 * (b + 2) + c, 8 * t + r, m.palette[16 + index]);
                }
            }
        }
    }
}

void render_frame(galaga_machine& m)
{
    // Stars write lit pixels only, so the last frame has to be wiped first.
    m.canvas.fill(rgba(0, 0, 0));
    draw_starfield(m);
    draw_sprites(m);
    draw_characters(m);
    constexpr int out_width = galaga_machine::frame_width;
    for (int r = 0; r < galaga_machine::frame_height; ++r)
        for (int k = 0; k < out_width; ++k)
            m.frame[static_cast<std::size_t>(r * out_width + k)] =
                m.canvas[static_cast<std::size_t>((height - 1 - k) * width + r)];
}

}  // namespace namco::galaga_video
