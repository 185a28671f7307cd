#include "video/title_capture.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <vector>

namespace {

const char* non_empty_env(const char* name)
{
    const char* value = std::getenv(name);
    return value && *value ? value : nullptr;
}

void put16(unsigned char* at, uint32_t value)
{
    at[0] = static_cast<unsigned char>(value);
    at[1] = static_cast<unsigned char>(value >> 8);
}

void put32(unsigned char* at, uint32_t value)
{
    put16(at, value);
    put16(at + 2, value >> 16);
}

bool write_bmp(std::FILE* file, const unsigned char* pixels, int width, int height, bool top_row_first)
{
    const uint32_t row_size = (static_cast<uint32_t>(width) * 3u + 3u) & ~3u;
    const uint32_t image_size = row_size * static_cast<uint32_t>(height);
    unsigned char header[54] = {'B', 'M'};
    put32(header + 2, image_size + 54u);
    put32(header + 10, 54);
    put32(header + 14, 40);
    put32(header + 18, static_cast<uint32_t>(width));
    put32(header + 22, static_cast<uint32_t>(height));
    put16(header + 26, 1);
    put16(header + 28, 24);
    put32(header + 34, image_size);
    if (std::fwrite(header, 1, sizeof header, file) != sizeof header)
        return false;
    std::vector<unsigned char> row(row_size, 0);
    const std::size_t stride = static_cast<std::size_t>(width) * 4u;
    for (int k = 0; k < height; ++k) {
        const int source_row = top_row_first ? height - 1 - k : k;
        const unsigned char* source = pixels + static_cast<std::size_t>(source_row) * stride;
        for (int i = 0; i < width; ++i) {
            row[3 * i] = source[4 * i + 2];
            row[3 * i + 1] = source[4 * i + 1];
            row[3 * i + 2] = source[4 * i];
        }
        if (std::fwrite(row.data(), 1, row.size(), file) != row.size())
            return false;
    }
    return true;
}

} // namespace

std::string title_capture_dir()
{
    std::string base;
    if (const char* data = non_empty_env("XDG_DATA_HOME"))
        base = data;
    else if (const char* home = non_empty_env("HOME"))
        base = std::string(home) + "/.local/share";
    else
        base = "./.local/share";
    return base + "/VELK/titles";
}

std::string title_capture_path(const std::string& short_name) { return title_capture_dir() + "/" + short_name + ".bmp"; }

bool write_title_capture(const std::string& short_name, const unsigned char* pixels, int width, int height,
                         bool top_row_first)
{
    if (width < 1 || height < 1 || !pixels)
        return false;
    std::error_code ignored;
    std::filesystem::create_directories(title_capture_dir(), ignored);
    const std::string target = title_capture_path(short_name);
    const std::string temporary = target + ".tmp";
    std::FILE* file = std::fopen(temporary.c_str(), "wb");
    if (!file)
        return false;
    bool ok = write_bmp(file, pixels, width, height, top_row_first);
    ok = std::fclose(file) == 0 && ok;
    if (ok)
        ok = std::rename(temporary.c_str(), target.c_str()) == 0;
    if (!ok)
        std::remove(temporary.c_str());
    return ok;
}
