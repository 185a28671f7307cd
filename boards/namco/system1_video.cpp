// The Namco System 1 picture: six tile layers by priority into an indexed bitmap with a priority
// byte per pixel, 127 sprites over them (126 first, so the lower entries end on top), the clip window
// of palette registers 0-3, then the 288 x 224 landscape raster turned into a 224 x 288 portrait.
#include "boards/namco/system1_core.h"

#include <algorithm>
#include <cstring>

namespace namco_system1_machine {

namespace {

struct layer_geometry {
    int width;   // in tiles
    int height;
    uint32_t map;  // offset in video RAM
    int x_offset;
    int y_offset;
    bool scrolling;
};

// Entries are two bytes, so a 64 x 64 map fills 0x2000 bytes and the first four maps follow one
// another. The fixed maps are 36 x 28 tiles, exactly 288 x 224 pixels.
constexpr layer_geometry layers[6] = {
    {64, 64, 0x0000, 25, -8, true},  {64, 64, 0x2000, 27, -8, true}, {64, 64, 0x4000, 28, -8, true},
    {64, 32, 0x6000, 29, -8, true},  {36, 28, 0x7010, 73, 16, false}, {36, 28, 0x7810, 73, 16, false},
};

constexpr int control_byte[6] = {16, 17, 18, 19, 20, 21};
constexpr int colour_byte[6] = {24, 25, 26, 27, 28, 29};
constexpr int sprite_sizes[4] = {16, 8, 32, 4};

inline int wrap(int value, int size)
{
    // The remainder takes the sign of value: -3 in a 512-pixel layer stays -3 here and becomes 509
    // below.
    const int r = value % size;
    return r < 0 ? r + size : r;
}

// Works backwards from each pixel of the clip window to a layer position, so scroll, flip and
// wrap-around are plain coordinate arithmetic.
void draw_layer(machine_state& m, int j, uint8_t priority)
{
    const layer_geometry& g = layers[j];
    const int w = g.width * 8, h = g.height * 8;
    int xs = 0, ys = 0;
    if (g.scrolling) {
        const uint8_t* scroll = m.playfield_control + 4 * j;
        // Big-endian scroll words less the layer's offset: with both words zero, layer 0 has xs =
        // -25 and ys = 8, so bitmap pixel (73, 16) reads layer pixel (48, 24) when not flipped.
        xs = (scroll[0] << 8 | scroll[1]) - g.x_offset;
        ys = (scroll[2] << 8 | scroll[3]) - g.y_offset;
    } else {
        xs = -73;
        ys = -16;
    }
    const bool flip = m.flip_screen != 0;
    const uint16_t bank = static_cast<uint16_t>(0x800 + (m.playfield_control[colour_byte[j]] & 7) * 256);
    const uint8_t* map = m.video_ram + g.map;
    for (int y = m.y_min; y <= m.y_max; ++y) {
        int ly = y + ys;
        if (flip)
            ly = h - 1 - ly;
        ly = wrap(ly, h);
        const uint8_t* row = map + (ly >> 3) * g.width * 2;
        const int tile_row = ly & 7;
        uint16_t* out = m.bitmap + y * bitmap_width;
        uint8_t* out_priority = m.priority + y * bitmap_width;
        for (int x = m.x_min; x <= m.x_max; ++x) {
            int lx = x + xs;
            if (flip)
                lx = w - 1 - lx;
            lx = wrap(lx, w);
            const uint8_t* entry = row + (lx >> 3) * 2;
            const uint32_t tile = (entry[0] << 8 | entry[1]) & 0x3FFFu;
            const int column = lx & 7;
            // One mask bit per pixel, leftmost highest. A clear bit leaves the colour and priority
            // already there.
            if (!(m.char_mask_rom[tile * 8 + tile_row] & (0x80 >> column)))
                continue;
            out[x] = static_cast<uint16_t>(m.char_rom[(tile * 8 + tile_row) * 8 + column] + bank);
            out_priority[x] = priority;
        }
    }
}

inline uint8_t sprite_pixel(const machine_state& m, uint32_t number, int r, int c)
{
    // A sprite number covers 32 x 32 pixels in four 16 x 16 quarters of 128 bytes, two pixels a
    // byte, the even column in the high half. Row 17, column 18 is byte 256 + 128 + 8 + 1 = 393,
    // high half.
    const uint8_t byte = m.sprite_rom[number * 512 + (r >= 16 ? 256 : 0) + (c >= 16 ? 128 : 0) + (r & 15) * 8 +
                                      ((c >> 1) & 7)];
    return c & 1 ? byte & 0x0F : byte >> 4;
}

void draw_sprite(machine_state& m, int entry)
{
    const uint8_t* s = m.sprite_ram + entry * 16;
    const int w = sprite_sizes[s[10] >> 6];
    const int h = sprite_sizes[(s[14] >> 1) & 3];
    const int k = s[12] >> 1;
    const uint8_t q = s[14] >> 5;
    // Smaller sprites pick a part of the 32 x 32 cell, and the mask drops the bits their size
    // already spans: 0x18 becomes 16 with w = 16 and 0 with w = 32.
    const int column_offset = (s[10] & 0x18) & ~(w - 1);
    const int row_offset = (s[14] & 0x18) & ~(h - 1);
    const uint32_t number = static_cast<uint32_t>((s[10] & 7) << 8 | s[11]);
    bool x_flip = (s[10] & 0x20) != 0;
    bool y_flip = (s[14] & 1) != 0;
    const uint8_t* control = m.sprite_ram + 0x7F0;
    const int xsum = (s[12] & 1) * 256 + s[13] + (control[4] & 1) * 256 + control[5];
    int left, top;
    if (!m.flip_screen) {
        left = xsum & 0x1FF;
        // A larger s[15] moves the sprite up: with h = 16 and no shared offset, 200 gives (-199 &
        // 0xFF) - 16 = 41. The result runs from -16 to 239.
        top = ((17 - s[15] - h - control[7]) & 0xFF) - 16;
    } else {
        left = (-xsum - w) & 0x1FF;
        top = ((s[15] + control[7] + 17) & 0xFF) - 16;
        x_flip = !x_flip;
        y_flip = !y_flip;
    }
    for (int t = 0; t < h; ++t) {
        const int y = top + t;
        if (y < m.y_min || y > m.y_max)
            continue;
        const int source_row = row_offset + (y_flip ? h - 1 - t : t);
        uint16_t* out = m.bitmap + y * bitmap_width;
        uint8_t* out_priority = m.priority + y * bitmap_width;
        for (int u = 0; u < w; ++u) {
            const int x = left + u;
            if (x < m.x_min || x > m.x_max)
                continue;
            const uint8_t pixel = sprite_pixel(m, number, source_row, column_offset + (x_flip ? w - 1 - u : u));
            // Pen 15 is transparent, and a tile wins only with a priority above q; a tie goes to
            // the sprite.
            if (pixel == 15 || out_priority[x] > q)
                continue;
            // A shadow leaves the priority alone. It turns 0x9A5 into 0x11A5, which is outside the
            // tested range, so overlapping shadows darken a pixel once.
            if (k == 127) {
                // Shadow darkens tile pixels only: their colours move to the shadowed block.
                if (out[x] >= 0x800 && out[x] <= 0xFFF)
                    out[x] = static_cast<uint16_t>(out[x] + 0x800);
            } else {
                out[x] = static_cast<uint16_t>(k * 16 + pixel);
                // 31 exceeds every q (0-7), so sprites and shadows drawn later skip this pixel.
                out_priority[x] = 31;
            }
        }
    }
}

}  // namespace

void compose()
{
    machine_state& m = state();
    for (int block = 0; block < 4; ++block) {
        const uint8_t* planes = m.palette_ram + block * 0x2000;
        std::memcpy(m.red + block * 2048, planes, 2048);
        std::memcpy(m.green + block * 2048, planes + 0x800, 2048);
        std::memcpy(m.blue + block * 2048, planes + 0x1000, 2048);
    }
    const int32_t r0 = m.palette_registers[0], r1 = m.palette_registers[1];
    const int32_t r2 = m.palette_registers[2], r3 = m.palette_registers[3];
    // The registers can shrink the 288 x 224 window but not grow it, which keeps drawing within
    // columns 73-360 and rows 16-239. For example, r0 = 74 and r1 = 362 give the full width.
    m.x_min = std::max(r0 - 1, 73);
    m.x_max = std::min(r1 - 2, 360);
    m.y_min = std::max(r2 - 17, 16);
    m.y_max = std::min(r3 - 18, 239);
    // Clearing comes before the empty-window return, so a closed window shows colour 0 everywhere.
    std::memset(m.bitmap, 0, sizeof m.bitmap);
    std::memset(m.priority, 0, sizeof m.priority);
    if (m.x_max < m.x_min || m.y_max < m.y_min)
        return;
    // Ascending passes put higher priorities on top; within one pass the higher layer number wins.
    // Control bit 3 hides a layer.
    for (uint8_t p = 0; p < 8; ++p)
        for (int j = 0; j < 6; ++j) {
            const uint8_t control = m.playfield_control[control_byte[j]];
            if (!(control & 0x08) && (control & 7) == p)
                draw_layer(m, j, p);
        }
    for (int entry = 126; entry >= 0; --entry)
        draw_sprite(m, entry);
}

void render_rgb(uint32_t* out)
{
    compose();
    const machine_state& m = state();
    for (int r = 0; r < output_height; ++r) {
        // A quarter turn: output row 0 comes from bitmap column 360 and row 287 from column 73,
        // while bitmap row 16 becomes output column 0.
        const int column = 73 + 287 - r;
        for (int c = 0; c < output_width; ++c) {
            const uint16_t index = m.bitmap[(16 + c) * bitmap_width + column];
            out[r * output_width + c] = static_cast<uint32_t>(m.red[index]) << 16 |
                                        static_cast<uint32_t>(m.green[index]) << 8 | m.blue[index];
        }
    }
}

}  // namespace namco_system1_machine
