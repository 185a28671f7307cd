#pragma once
// A solid-colour RGBA picture for the browser's art callbacks, with a generation of its own; found
// again in a frame by its colour.
#include <cstdint>
#include <vector>

#include "launcher/launcher_browser.h"

struct solid_art {
    solid_art(int w, int h, std::uint8_t r, std::uint8_t g, std::uint8_t b) : width(w), height(h)
    {
        static std::uint64_t made = std::uint64_t{1} << 40; // apart from the generations a test gives by hand
        generation = ++made;
        for (int i = 0; i < w * h; ++i) pixels.insert(pixels.end(), {r, g, b, 255});
    }
    art_view view() const { return {pixels.data(), width, height, generation}; }
    std::vector<std::uint8_t> pixels;
    int width, height;
    std::uint64_t generation;
};
