#pragma once
// The frame being shown, kept as a PPM picture in $VELK_NOTICE_SHOTS (when set) for a record of what a player saw.
// Call from a screen observer.
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "launcher/launcher_menu.h"
#include "tests/support/launcher_test_seams.h"

inline void shoot_launcher_frame(const std::string& name)
{
    const char* folder = std::getenv("VELK_NOTICE_SHOTS");
    if (!folder) return;
    const std::vector<std::uint8_t> frame = read_launcher_frame();
    const int width = launcher_menu::logical_width();
    const int height = width > 0 ? static_cast<int>(frame.size() / 4 / static_cast<std::size_t>(width)) : 0;
    if (height == 0) return;
    std::ofstream out(std::filesystem::path(folder) / (name + ".ppm"), std::ios::binary);
    out << "P6\n" << width << " " << height << "\n255\n";
    for (std::size_t i = 0; i + 3 < frame.size(); i += 4) out.write(reinterpret_cast<const char*>(&frame[i]), 3);
}
