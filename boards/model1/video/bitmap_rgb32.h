// A 32-bit pixel target: row pitch, height and pixels 0x00RRGGBB, rows packed one after the other.
#pragma once

#include <cstdint>
#include <vector>

struct bitmap_rgb32 {
    int pitch = 0;
    int height = 0;
    std::vector<uint32_t> pixels;

    bitmap_rgb32() = default;
    bitmap_rgb32(int row_pitch, int rows)
        : pitch(row_pitch), height(rows), pixels(static_cast<std::size_t>(row_pitch) * rows, 0) {}

    uint32_t* row(int y) { return pixels.data() + static_cast<std::size_t>(y) * pitch; }
    uint32_t at(int x, int y) const { return pixels[static_cast<std::size_t>(y) * pitch + x]; }
};
