#pragma once
// The Model 2 frame fixture shared by the OpenGL and Vulkan scene tests: noise memories, a back
// layer that names its pixels and camera-facing squares.
#include <array>
#include <cstdint>
#include <vector>

#include "video/polygon_renderer_gpu.h"

namespace model2_fixture {

inline std::vector<uint8_t> noise(std::size_t size, uint32_t seed)
{
    std::vector<uint8_t> bytes(size);
    uint32_t state = seed * 2654435761u + 7;
    for (uint8_t& byte : bytes) {
        state = state * 1664525u + 1013904223u;
        byte = static_cast<uint8_t>(state >> 24);
    }
    return bytes;
}

constexpr int width = 496;
constexpr int height = 384;

inline uint32_t back_pixel(int x, int y) { return uint32_t(x & 255) | uint32_t(y & 255) << 8 | 0x40u << 16 | 0xFFu << 24; }

// A square facing the camera at depth z, covering screen columns x0..x1 and rows y0..y1 (top
// down) of a full-screen window centred at (248, 192).
inline model2_polygon square(int x0, int x1, int y0, int y1, float z)
{
    model2_polygon record;
    record.vertex_count = 4;
    record.kind = 0;
    record.header = 0x100;
    record.window = {0, 0, 495, 383};
    record.centre = {248, 192};
    auto corner = [z](int x, int y) {
        return model2_polygon_vertex{(x - 248) * z, (192 - y) * z, z, 4.3f, 4.3f};
    };
    record.vertices = {corner(x0, y0), corner(x1, y0), corner(x1, y1), corner(x0, y1)};
    return record;
}

inline model2_gpu_frame full_frame(uint8_t sheet_byte)
{
    model2_gpu_frame frame;
    frame.back_layer.resize(width * height);
    frame.front_layer.assign(width * height, 0);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            frame.back_layer[y * width + x] = back_pixel(x, y);
            if (y < 10)
                frame.front_layer[y * width + x] = 0xFF030201u;
        }
    frame.texture_sheet0.assign(1048576, sheet_byte);
    frame.texture_sheet1.assign(1048576, sheet_byte);
    frame.luma_table = noise(32768, 1);
    frame.palette = noise(16384, 2);
    frame.color_levels = noise(49152, 3);
    return frame;
}
} // namespace model2_fixture
