/*
 * Turns an RGBA picture into a 24-bit BMP and stores it under the user's data directory. The
 * render thread's call checks the size, trims the buffer and queues it; colouring, encoding and
 * the atomic write then run in the saver's callback. The colour pass has to come before the
 * encoding, because it works on four-byte RGBA pixels while the encoder drops alpha and reorders
 * the rest to blue, green, red.
 */
#include "video/title_capture.h"

#include "config/paths.h"
#include "platform/atomic_file.h"
#include "platform/background_saver.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <vector>

namespace {

const char* non_empty_env(const char* name)
{
    const char* value = std::getenv(name);
    // A variable that is set but empty counts as unset, so the caller moves on to its next
    // fallback instead of building a path from nothing.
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

std::vector<unsigned char> bmp_image(const unsigned char* pixels, int width, int height, bool top_row_first)
{
    // BMP rows are padded to a multiple of four bytes: a width of 5 gives 15 + 3 = 18, masked down
    // to 16. The image starts zeroed, so the padding is zero too.
    const uint32_t row_size = (static_cast<uint32_t>(width) * 3u + 3u) & ~3u;
    const uint32_t image_size = row_size * static_cast<uint32_t>(height);
    std::vector<unsigned char> image(54u + std::size_t{image_size}, 0);
    unsigned char* header = image.data();
    header[0] = 'B';
    header[1] = 'M';
    put32(header + 2, image_size + 54u);
    put32(header + 10, 54);
    put32(header + 14, 40);
    put32(header + 18, static_cast<uint32_t>(width));
    put32(header + 22, static_cast<uint32_t>(height));
    put16(header + 26, 1);
    put16(header + 28, 24);
    put32(header + 34, image_size);
    const std::size_t stride = static_cast<std::size_t>(width) * 4u;
    for (int k = 0; k < height; ++k) {
        // A positive height in the header means the bottom row is stored first, so a picture held
        // top row first is read from its last row upwards.
        const int source_row = top_row_first ? height - 1 - k : k;
        const unsigned char* source = pixels + static_cast<std::size_t>(source_row) * stride;
        unsigned char* row = header + 54 + static_cast<std::size_t>(k) * row_size;
        for (int i = 0; i < width; ++i) {
            row[3 * i] = source[4 * i + 2];
            row[3 * i + 1] = source[4 * i + 1];
            row[3 * i + 2] = source[4 * i];
        }
    }
    return image;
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
    static platform::save_failure_line failure;
    const std::vector<unsigned char> image = bmp_image(pixels, width, height, top_row_first);
    const std::string target = title_capture_path(short_name);
    return failure.after(platform::write_file_atomically(std::filesystem::path(target), image.data(), image.size()),
                         "Could not save the title capture to " + target);
}

void log_title_capture_countdown(const std::string& short_name, int presents_left)
{
    // With 180 presents left this logs at 180, 120 and 60, and stays silent at zero.
    if (presents_left > 0 && presents_left % 60 == 0)
        log_line("title capture for %s in %d frames", short_name.c_str(), presents_left);
}

void apply_title_colour(std::vector<uint8_t>& pixels, const title_colour& colour)
{
    if (!colour.apply)
        return;
    for (std::size_t at = 0; at + 3 < pixels.size(); at += 4) {
        for (std::size_t i = 0; i < 3; ++i) {
            uint32_t c = pixels[at + i];
            if (!colour.super_system22) {
                // A zero component brightens under a fade above unity.
                if (colour.fade[i] > 0x100u && c == 0u)
                    c = 1u;
                // The fade is fixed point with 0x100 as unity: 200 under a fade of 0x180 becomes
                // 76800 >> 8 = 300, which is held at 255 so that it stays inside the gamma table.
                c = std::min<uint32_t>((c * colour.fade[i]) >> 8u, 255u);
            }
            pixels[at + i] = colour.gamma[i * 256 + c];
        }
    }
}

bool save_title_capture(const std::string& short_name, std::vector<uint8_t> pixels, int width, int height,
                        bool top_row_first, const title_colour& colour)
{
    const std::size_t length = static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 4u;
    // A negative size makes `length` meaningless, but the first two tests reject it before the
    // value is used.
    if (width < 1 || height < 1 || pixels.size() < length)
        return false;
    pixels.resize(length);
    // The one writer of title captures runs on the saver's thread, which gives the picture its colour there.
    platform::save_in_background(
        std::filesystem::path(title_capture_path(short_name)), std::move(pixels),
        [short_name, width, height, top_row_first, colour](const std::vector<uint8_t>& picture) {
            // The saver hands over a const picture, so the colour goes onto a copy.
            std::vector<uint8_t> coloured = picture;
            apply_title_colour(coloured, colour);
            return write_title_capture(short_name, coloured.data(), width, height, top_row_first);
        },
        [short_name] { log_line("title captured for %s", short_name.c_str()); });
    return true;
}
