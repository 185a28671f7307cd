// Sprite lists to quads. Every word is a bounded big-endian read: outside the image it is 0.
#include "boards/system22/system22_sprites.h"

#include <algorithm>
#include <utility>

namespace {
// One cap for the whole build: the quads of every list count towards it, because they all land in
// the same vector.
constexpr std::size_t max_objects = 10000;

uint32_t word_at(std::span<const uint8_t> image, std::size_t at)
{
    // Testing the offset first keeps the subtraction from wrapping. With 16 bytes, an offset of 14
    // leaves 2, too few for a word, so it reads as 0.
    if (at > image.size() || image.size() - at < 4)
        return 0;
    return uint32_t(image[at]) << 24 | uint32_t(image[at + 1]) << 16 | uint32_t(image[at + 2]) << 8 | image[at + 3];
}

// What the groups of one build share. The output is a reference, so the cap sees the quads of
// earlier lists; the tile count is a divisor and must not be zero.
struct sprite_frame {
    std::span<const uint8_t> sprite_ram;
    int deltax;
    int deltay;
    uint32_t tiles;
    std::vector<polygon_object>& out;
};

// False when the object vector is full: that ends the whole build.
bool draw_group(sprite_frame& f, std::span<const uint8_t> area, std::size_t records, std::size_t attributes,
                unsigned count, bool half)
{
    for (unsigned i = 0; i < count; ++i) {
        const std::size_t record = records + 16 * std::size_t(i);
        const std::size_t attribute = attributes + 8 * std::size_t(i);
        // Later records lie further on, so the group can stop here. Returning true still lets the
        // next list be drawn.
        if (record + 16 > area.size() || attribute + 8 > area.size())
            return true;
        const uint32_t w0 = word_at(area, record), w1 = word_at(area, record + 4);
        const uint32_t w2 = word_at(area, record + 8), w3 = word_at(area, record + 12);
        const int w = int(w1 >> 16), h = int(w1 & 0xFFFF);
        // A tile count of 0 in either three-bit field means 8.
        const int rows = (w2 & 7) ? int(w2 & 7) : 8;
        const int columns = ((w2 >> 4) & 7) ? int((w2 >> 4) & 7) : 8;
        const int width = columns * w, height = rows * h;
        int x = int(w0 >> 16) - f.deltax;
        int y = int(w0 & 0xFFFF) - f.deltay;
        // These two bits make the position the far edge instead of the near one: with a width of
        // 32, x 100 becomes 69.
        if (w2 & 0x200)
            x -= width - 1;
        if (w2 & 0x100)
            y -= height - 1;
        int ystep = h, xstep = w;
        // A flipped sprite starts at its far end and steps backwards. Two rows of height 16 at y
        // 100 start from 131 and then 115.
        if (w2 & 0x08) {
            y += height - 1;
            ystep = -h;
        }
        if (w2 & 0x80) {
            x += width - 1;
            xstep = -w;
        }
        // Doubling comes after alignment and flipping, which work on the undoubled height: y 50
        // with step 16 becomes 100 with step 32.
        if (half) {
            y *= 2;
            ystep *= 2;
        }
        if (xstep == 0 || ystep == 0)
            continue;
        // Three bits pick one of eight clip windows of 8 bytes each. They are read from sprite RAM
        // even when the record itself came from the list RAM.
        const std::size_t window = 0x200 + 8 * ((w2 >> 24) & 7);
        const uint32_t c0 = word_at(f.sprite_ram, window), c1 = word_at(f.sprite_ram, window + 4);
        // Window edges are signed, move by the same offsets as the sprite and are then limited to
        // 640 by 480. A window left with low above high drops the record.
        const float clip_x_low = float(std::max(int(int16_t(c0 >> 16)) - f.deltax, 0));
        const float clip_x_high = float(std::min(int(int16_t(c0)) - f.deltax, 639));
        const float clip_y_low = float(std::max(int(int16_t(c1 >> 16)) - f.deltay, 0));
        const float clip_y_high = float(std::min(int(int16_t(c1)) - f.deltay, 479));
        if (clip_x_low > clip_x_high || clip_y_low > clip_y_high)
            continue;
        const uint32_t a0 = word_at(area, attribute), a1 = word_at(area, attribute + 4);
        const uint32_t link = (w2 >> 16) & 0xFF;
        const uint32_t tile_number = w3 >> 16;
        const bool flip_x = w2 & 0x80, flip_y = w2 & 0x08;
        polygon_object p;
        p.sort_key = a0 & 0xFFFFFF;
        p.palette = int32_t((a1 >> 16) & 0xFF);
        p.color_mode = (a1 & 0xFF) == 0xFE ? 1 : 0;
        p.sprite = 1;
        p.sprite_alpha = (w3 >> 8) & 0xFF;
        p.clip_rect = {clip_x_low, clip_x_high, clip_y_low, clip_y_high};
        p.direct = 1;
        // The step direction only places the tiles; mirroring inside each 32 by 32 tile is done by
        // swapping its texture edges.
        const int32_t u_left = flip_x ? 31 : 0, v_top = flip_y ? 31 : 0;
        unsigned k = 0;
        int row_y = y;
        for (int r = 0; r < rows; ++r, row_y += ystep) {
            int col_x = x;
            for (int c = 0; c < columns; ++c, col_x += xstep, ++k) {
                if (f.out.size() >= max_objects)
                    return false;
                uint32_t tile = tile_number + k;
                if (link != 0xFF) {
                    // Link 2 with the fourth tile (k 3) reads the offset at 0x800 + 16 + 6 =
                    // 0x816. Beyond four tiles a sprite runs on into the entries of the next link.
                    // Link 0xFF takes consecutive tile numbers instead.
                    const std::size_t entry = 0x800 + 8 * std::size_t(link) + 2 * std::size_t(k);
                    tile = tile_number;
                    if (entry + 2 <= f.sprite_ram.size())
                        tile += uint32_t(f.sprite_ram[entry]) << 8 | f.sprite_ram[entry + 1];
                }
                // The remainder keeps the tile inside the graphics whatever the record and link
                // table add up to.
                p.sprite_tile = tile % f.tiles;
                // Sorting the edges gives the same corner order for positive and negative steps:
                // top left, top right, bottom right, bottom left.
                const float x0 = float(std::min(col_x, col_x + xstep)), x1 = float(std::max(col_x, col_x + xstep));
                const float y0 = float(std::min(row_y, row_y + ystep)), y1 = float(std::max(row_y, row_y + ystep));
                const float xs[4] = {x0, x1, x1, x0}, ys[4] = {y0, y0, y1, y1};
                for (int v = 0; v < 4; ++v) {
                    polygon_vertex& out = p.vertices[v];
                    out.x = xs[v];
                    out.y = ys[v];
                    out.z = 1.0f;
                    const bool right = v == 1 || v == 2, bottom = v >= 2;
                    out.u = right ? 31 - u_left : u_left;
                    out.v = bottom ? 31 - v_top : v_top;
                    out.brightness = 64;
                }
                f.out.push_back(p);
            }
        }
    }
    return true;
}
}  // namespace

std::vector<polygon_object> build_system22_sprites(std::span<const uint8_t> sprite_ram,
                                                   std::span<const uint8_t> sprite_list_ram,
                                                   std::span<const uint8_t> sprite_registers,
                                                   std::size_t graphics_size, bool dirtdash)
{
    std::vector<polygon_object> out;
    // Besides the image sizes this guarantees at least one tile, which the remainder in draw_group
    // relies on.
    if (sprite_ram.size() < 0x30000 || sprite_list_ram.size() < 0x10000 || sprite_registers.size() < 128 ||
        graphics_size < 1024)
        return out;
    const uint32_t w0 = word_at(sprite_ram, 0), w1 = word_at(sprite_ram, 4);
    const uint32_t w2 = word_at(sprite_ram, 8), w3 = word_at(sprite_ram, 12);
    sprite_frame f{sprite_ram,
                   int(w1 & 0xFFFF) + int(w2 & 0xFFFF) + 45,
                   int(w3 >> 16) + ((w0 & 0x40000) ? 42 : 21),
                   uint32_t(graphics_size / 1024),
                   out};

    const uint32_t base = w0 & 0xFFFF;
    // The list's end is inclusive, hence n + 1 records. An end below the base wraps to a huge
    // value and fails the 1022 limit, so the list is skipped.
    const uint32_t n = (w1 >> 16) - base;
    if (!(w0 & 0x10000) && n <= 1022 &&
        !draw_group(f, sprite_ram, 0x4000 + 16 * std::size_t(base), 0x20000 + 8 * std::size_t(base), n + 1,
                    !(w0 & 0x40000)))
        return out;

    const uint32_t control = word_at(sprite_registers, 0x30);
    if (control & 0x1000000)
        return out;
    const bool half = !(control & 0x4000000);
    if (dirtdash) {
        const uint32_t records = word_at(sprite_registers, 0x48) & 0xFFFF;
        // Bit 14 of the record offset selects which of two words, at 0 or 0x4000, holds the count;
        // its low byte gives 1 to 256 sprites.
        const unsigned count = 1 + (word_at(sprite_list_ram, records & 0x4000) & 0xFF);
        draw_group(f, sprite_list_ram, records, word_at(sprite_registers, 0x58) & 0xFFFF, count, half);
        return out;
    }
    // Each list has its count, record offset and attribute offset at +0, +8 and +0x18, so the
    // first uses 0x40, 0x48 and 0x58. A zero count skips just that list; a full vector ends both.
    for (std::size_t list : {std::size_t{0x40}, std::size_t{0x60}}) {
        const unsigned count = (word_at(sprite_registers, list) >> 4) & 0x1FF;
        if (count != 0 && !draw_group(f, sprite_list_ram, word_at(sprite_registers, list + 8) & 0xFFFF,
                                      word_at(sprite_registers, list + 0x18) & 0xFFFF, count, half))
            break;
    }
    return out;
}
