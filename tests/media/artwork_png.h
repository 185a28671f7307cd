// Test pictures written in memory.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace artwork_png {

// width x height opaque pixels of one colour, with an optional transparent rectangle.
std::string solid(int width, int height, uint8_t red = 200, int hole_x = 0, int hole_y = 0, int hole_w = 0,
                  int hole_h = 0);
// A baseline JPEG of width x height colour pixels.
std::string jpeg(int width, int height);
// A 24-bit BMP and a TGA of width x height colour pixels.
std::string bmp(int width, int height);
std::string tga(int width, int height);

}  // namespace artwork_png
