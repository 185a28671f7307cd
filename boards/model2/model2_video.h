// The board's picture buffers, the colour table and the two tilemap layers: a fully opaque back layer
// behind the polygons and a front layer transparent wherever no high-priority tile pixel lies. Pure
// computation over the caller's copies of video memory; either the board's worker or a test may call it.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <vector>

#include "video/model2_frame.h"

namespace model2_video {

// Marks a front-layer pixel that shows what lies behind it.
constexpr uint32_t transparent_pixel = 0x1000000;

struct video_buffers {
    std::vector<uint32_t> output = std::vector<uint32_t>(layer_pixels);      // 0x00RRGGBB, rows from the top
    std::vector<uint32_t> output_rgba = std::vector<uint32_t>(layer_pixels); // bytes R, G, B, A
    std::vector<uint32_t> back_layer = std::vector<uint32_t>(layer_pixels);
    std::vector<uint32_t> front_layer = std::vector<uint32_t>(layer_pixels); // or transparent_pixel
    std::vector<uint32_t> back_rgba = std::vector<uint32_t>(layer_pixels);
    std::vector<uint32_t> front_rgba = std::vector<uint32_t>(layer_pixels); // all 0 where transparent
    std::vector<float> depth = std::vector<float>(layer_pixels);
    uint64_t non_black_pixels = 0;
    uint64_t hash = 0;
};

// A 16-bit little-endian palette entry; 0 past the end of the palette RAM.
inline uint32_t palette_entry(std::span<const uint8_t> palette_ram, std::size_t index)
{
    if (2 * index + 1 >= palette_ram.size())
        return 0;
    return static_cast<uint32_t>(palette_ram[2 * index] | palette_ram[2 * index + 1] << 8);
}

// One channel level of the colour table (its low byte) as an 8-bit output.
constexpr uint32_t colour_level(uint32_t v) { return v <= 64 ? 0 : v == 255 ? 255 : (v - 64) * 255 / 191; }

// colour_level of every byte, for the lookups made per pixel and per polygon.
inline constexpr std::array<uint8_t, 256> colour_levels = [] {
    std::array<uint8_t, 256> levels{};
    for (uint32_t v = 0; v < 256; ++v)
        levels[v] = static_cast<uint8_t>(colour_level(v));
    return levels;
}();

// A 15-bit colour (red in bits 0-4) at a column of the colour table (three blocks of 8,192 16-bit
// entries: red, green, blue), as 0x00RRGGBB. Channels whose entry lies past the table stay 0, and so
// do the ones after them.
inline uint32_t colour_table_lookup(uint32_t colour, std::span<const uint8_t> colour_table, uint32_t column)
{
    const std::size_t entries = colour_table.size() / 2;
    uint32_t result = 0;
    for (uint32_t channel = 0; channel < 3; ++channel) {
        const std::size_t index = channel * 8192 + (((colour >> (5 * channel)) & 0x1F) << 8) + column;
        if (index >= entries)
            break;
        result |= uint32_t{colour_levels[colour_table[2 * index]]} << (16 - 8 * channel);
    }
    return result;
}

// 0x00RRGGBB to bytes R, G, B, 255 in memory.
constexpr uint32_t opaque_rgba(uint32_t rgb)
{
    return 0xFF000000u | (rgb & 0xFF) << 16 | (rgb & 0xFF00) | (rgb >> 16 & 0xFF);
}

// Redraws both layers and their RGBA copies.
void render_layers(video_buffers& video, const std::vector<uint8_t>& tile_ram, const std::vector<uint8_t>& tile_data,
                   std::span<const uint8_t> palette_ram, std::span<const uint8_t> colour_table);

} // namespace model2_video
