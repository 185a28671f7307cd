#pragma once
// The System 22 scene fixture shared by the OpenGL and Vulkan scene tests: noise memories with a
// CPU reader of their texels, pens and text, and direct quads.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "video/polygon_renderer_gpu.h"

namespace system22_fixture {

inline std::vector<uint8_t> noise(std::size_t size, uint32_t seed)
{
    std::vector<uint8_t> bytes(size);
    uint32_t state = seed * 2654435761u + 1;
    for (uint8_t& byte : bytes) {
        state = state * 1664525u + 1013904223u;
        byte = static_cast<uint8_t>(state >> 24);
    }
    return bytes;
}

using rgba = std::array<int, 4>;

struct memories {
    static constexpr uint32_t offset = 0x200000;
    std::vector<uint8_t> texture = noise(offset + 8 * 0x200000, 1);
    std::vector<uint8_t> tile_map = noise(0x280000, 2);
    std::vector<uint8_t> palette = noise(98304, 3);
    std::vector<uint8_t> characters = noise(131072, 4);
    std::vector<uint8_t> text_map = noise(8192, 5);
    std::vector<uint8_t> sprites = std::vector<uint8_t>(16777216, 0);
    std::array<uint8_t, 16> scroll{0x01, 0x23, 0x00, 0x45};
    std::vector<uint8_t> registers = std::vector<uint8_t>(32, 0);

    std::array<int, 3> color(uint32_t index) const
    {
        const std::size_t at = ((index >> 8) & 0x7F) * 256 + (index & 0xFF);
        return {palette[at], palette[32768 + at], palette[65536 + at]};
    }
    uint16_t map_word(uint32_t index) const
    {
        return static_cast<uint16_t>(tile_map[2 * index] | tile_map[2 * index + 1] << 8);
    }
    // Texel pen at texture column tx, row ty (bank included), with the high-bit rule on.
    int texel(uint32_t tx, uint32_t ty) const
    {
        const uint32_t tile_offset = ((ty << 4) & 0xFFF00) | (tx >> 4);
        uint32_t tile = map_word(tile_offset);
        const uint8_t attr_byte = tile_map[0x200000 + (tile_offset >> 1)];
        const int attr = (tile_offset & 1) ? attr_byte & 15 : attr_byte >> 4;
        if (!(attr & 1))
            tile = (tile & 0x3FFF) | 0x8000;
        int ix = tx & 15;
        int iy = ty & 15;
        if (attr & 4)
            ix = 15 - ix;
        if (attr & 2)
            iy = 15 - iy;
        if (attr & 8)
            std::swap(ix, iy);
        const uint32_t address = tile * 256 + iy * 16 + ix;
        return address >= offset ? texture[address] : 0;
    }
    // Palette index of a textured pen under a colour mode.
    static uint32_t pen_index(uint32_t base, int mode, int texel)
    {
        if (mode & 4)
            return base + 0xEC + ((mode & 8) ? 16 : 0) + ((texel >> (2 * (~mode & 3))) & 3);
        if (mode & 2)
            return base + 0xE0 + ((mode & 8) ? 16 : 0) + ((texel >> (4 * (~mode & 1))) & 15);
        return base + texel;
    }
    // Text layer at screen (x, y top-down), or -1 for a transparent pen.
    int text_index(int x, int y) const
    {
        const int scroll_x = (((scroll[0] << 8) | scroll[1]) + 164) & 0x3FF;
        const int scroll_y = ((scroll[2] << 8) | scroll[3]) & 0x3FF;
        const int sx = (x + scroll_x) & 0x3FF;
        const int sy = (y + scroll_y) & 0x3FF;
        const std::size_t cell = ((sy >> 4) & 0x3F) * 64 + ((sx >> 4) & 0x3F);
        const int entry = text_map[2 * cell] << 8 | text_map[2 * cell + 1];
        int px = sx & 15;
        int py = sy & 15;
        if (entry & 0x400)
            px = 15 - px;
        if (entry & 0x800)
            py = 15 - py;
        const int byte = characters[(entry & 0x3FF) * 128 + py * 8 + px / 2];
        const int pen = (px & 1) ? byte & 15 : byte >> 4;
        if (pen == 15)
            return -1;
        return ((registers[7] * 256) & 0x7F00) + (entry >> 12) * 16 + pen;
    }
};

inline int shade_byte(int value, double shade)
{
    return static_cast<int>(std::lround(std::min(1.0, value / 255.0 * shade) * 255.0));
}

inline bool close(const rgba& a, const rgba& b, int tolerance)
{
    for (int i = 0; i < 4; ++i)
        if (std::abs(a[i] - b[i]) > tolerance)
            return false;
    return true;
}

// A direct quad around the screen centre: x0..x1 and y0..y1 in pixels with y up; u0..u1 across,
// v0 at the top edge.
inline polygon_object direct_quad(float x0, float x1, float y0, float y1, int u0, int u1, int v0, int v1,
                           int brightness)
{
    polygon_object polygon;
    polygon.direct = 1;
    polygon.clip_rect = {0, 639, 0, 479};
    polygon.vertices[0] = {x0, y1, 1.0f, u0, v0, brightness};
    polygon.vertices[1] = {x1, y1, 1.0f, u1, v0, brightness};
    polygon.vertices[2] = {x1, y0, 1.0f, u1, v1, brightness};
    polygon.vertices[3] = {x0, y0, 1.0f, u0, v1, brightness};
    return polygon;
}

inline view_matrix identity()
{
    view_matrix view;
    for (int i = 0; i < 4; ++i)
        view.values[i * 5] = 1.0f;
    return view;
}

} // namespace system22_fixture
