// The software frame renderer: layers, then the polygons front to back with a drawn-once mark per
// pixel (the drawing order puts the nearest first), or the bitmap framebuffer; then the front layer,
// the non-black count and the picture's hash. A pure function of its inputs: either thread may call it.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "boards/model2/model2_video.h"

namespace model2_video {

struct frame_memory {
    const std::vector<uint8_t>& tile_ram;
    const std::vector<uint8_t>& tile_data;
    std::span<const uint8_t> palette_ram;
    std::span<const uint8_t> colour_table;
    std::span<const uint8_t> framebuffer0; // 16-bit pixels, rows of 1,024 bytes from byte 0x20000
    std::span<const uint8_t> framebuffer1;
    std::span<const uint8_t> texture_sheet0;
    std::span<const uint8_t> texture_sheet1;
    std::span<const uint8_t> luma_table; // rows of 128 bytes
};

// frame_select bit 0 picks framebuffer 1; mode bit 0 selects the bitmap picture.
void render_frame(video_buffers& video, const frame_memory& memory, const std::vector<model2_polygon>& polygons,
                  uint32_t frame_select, uint32_t mode, int16_t x_offset, int16_t y_offset);

struct texture_sample {
    bool present = false;
    uint8_t intensity = 0; // 0..127
};

// The texel at (u, v) in texels for a pixel at view depth z, with the level of detail and the detail
// texture the record asks for.
texture_sample sample_texture(const model2_polygon& record, std::span<const uint8_t> sheet0,
                              std::span<const uint8_t> sheet1, float u, float v, float z);

// One filtered sample at a level (coordinates in 1/256 texel): intensity in bits 0-7, coverage in 16-23.
uint32_t sample_texture_level(const model2_polygon& record, std::span<const uint8_t> sheet0,
                              std::span<const uint8_t> sheet1, int level, int32_t u, int32_t v, bool detail);

// The fixed-point base-2 logarithm of a depth (256 units per power of two) the level choice compares.
int32_t depth_logarithm(float z);

} // namespace model2_video
