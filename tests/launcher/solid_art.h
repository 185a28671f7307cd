#pragma once
// A solid-colour RGBA picture for the browser's art callbacks; found again in a frame by its colour.
#include <cstdint>
#include <vector>

#include "launcher/launcher_browser.h"

struct solid_art {
    solid_art(int w, int h, std::uint8_t r, std::uint8_t g, std::uint8_t b) : width(w), height(h)
    {
        for (int i = 0; i < w * h; ++i) pixels.insert(pixels.end(), {r, g, b, 255});
    }
    art_view view() const { return {pixels.data(), width, height}; }
    std::vector<std::uint8_t> pixels;
    int width, height;
};
