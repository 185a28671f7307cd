// The pause menu as the built program's window shows it: where its lit row is, read back from the
// window's pixels, and the pixels kept as a picture for a person to look at.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

// Where the screen shows the menu's highlight: the lit row's band, in the menu image's rows.
struct lit_band {
    int top = -1;
    int height = 0;
    bool operator==(const lit_band&) const = default;
};

inline std::string describe(const lit_band& band)
{
    return band.height == 0 ? "no lit row" : "lit rows " + std::to_string(band.top) + " + " +
                                                 std::to_string(band.height);
}

// The menu image is 560 x 510, drawn 1:1 at the top centre of a window that holds it. Its highlight
// (19, 75, 101) at alpha 245 over the game's black picture; the column runs left of the row's text.
inline lit_band find_lit_band(const std::vector<uint32_t>& pixels, int width, int height)
{
    const int x = (width - 560) / 2 + 20;
    const auto lit = [&](int y) {
        const uint32_t p = pixels[static_cast<std::size_t>(y) * width + x];
        const int r = (p >> 16) & 255, g = (p >> 8) & 255, b = p & 255;
        return std::abs(r - 18) <= 8 && std::abs(g - 72) <= 10 && std::abs(b - 97) <= 10;
    };
    lit_band band;
    if (x < 0 || height < 510)
        return band;
    for (int y = 4; y < 506; ++y) {
        if (!lit(y))
            continue;
        int end = y;
        while (end < 506 && lit(end))
            ++end;
        if (end - y >= 20)
            return {y, end - y};
        y = end;
    }
    return band;
}

inline void save_ppm(const std::filesystem::path& file, const std::vector<uint32_t>& pixels, int width, int height)
{
    std::ofstream out(file, std::ios::binary);
    out << "P6\n" << width << ' ' << height << "\n255\n";
    for (const uint32_t p : pixels) {
        const char rgb[3] = {static_cast<char>(p >> 16), static_cast<char>(p >> 8), static_cast<char>(p)};
        out.write(rgb, 3);
    }
}
