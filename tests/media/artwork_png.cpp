/*
 * Encodes generated pixels into PNG, JPEG, BMP or TGA bytes held in a string, with no file
 * involved. Each public function fills a pixel buffer and gives it to an stb_image_write encoder,
 * which sends its output through append into the string returned.
 */
#include "tests/media/artwork_png.h"

#define STB_IMAGE_WRITE_IMPLEMENTATION
#include <stb_image_write.h>

namespace artwork_png {

namespace {
// The encoder may call this several times for one picture, so bytes are added, never replaced.
void append(void* context, void* data, int size)
{
    static_cast<std::string*>(context)->append(static_cast<const char*>(data), static_cast<std::size_t>(size));
}
}  // namespace

std::string solid(int width, int height, uint8_t red, int hole_x, int hole_y, int hole_w, int hole_h)
{
    std::vector<uint8_t> pixels(static_cast<std::size_t>(width) * height * 4);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            uint8_t* p = &pixels[(static_cast<std::size_t>(y) * width + x) * 4];
            // Far edges are exclusive: hole_x 2 with hole_w 4 clears columns 2 to 5, and a zero
            // width or height clears nothing.
            const bool hole = x >= hole_x && x < hole_x + hole_w && y >= hole_y && y < hole_y + hole_h;
            p[0] = red;
            p[1] = 40;
            p[2] = 90;
            p[3] = hole ? 0 : 255;
        }
    std::string png;
    stbi_write_png_to_func(append, &png, width, height, 4, pixels.data(), width * 4);
    return png;
}

namespace {
std::vector<uint8_t> colours(int width, int height)
{
    std::vector<uint8_t> pixels(static_cast<std::size_t>(width) * height * 3);
    // The cast wraps modulo 256: byte 37 is 259, stored as 3.
    for (std::size_t i = 0; i < pixels.size(); ++i) pixels[i] = static_cast<uint8_t>(i * 7);
    return pixels;
}
}  // namespace

std::string jpeg(int width, int height)
{
    std::string out;
    // The temporary pixel buffer lives until the call returns; 90 is the JPEG quality.
    stbi_write_jpg_to_func(append, &out, width, height, 3, colours(width, height).data(), 90);
    return out;
}

std::string bmp(int width, int height)
{
    std::string out;
    stbi_write_bmp_to_func(append, &out, width, height, 3, colours(width, height).data());
    return out;
}

std::string tga(int width, int height)
{
    std::string out;
    stbi_write_tga_to_func(append, &out, width, height, 3, colours(width, height).data());
    return out;
}

}  // namespace artwork_png
