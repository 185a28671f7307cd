// Picture files made at test time, with the pixels a correct decoder gives for them: every PNG colour
// type and depth (Adam7 too), JPEG baseline and progressive, BMP bottom-up and top-down, and the
// damaged and oversized shapes a downloaded media pack can hold.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace picture_files {

struct made {
    std::string bytes;
    std::vector<uint8_t> rgba;  // rows top first
    int width = 0;
    int height = 0;
};

// PNG colour types: 0 gray, 2 RGB, 3 palette, 4 gray + alpha, 6 RGBA.
struct png_kind {
    int colour = 6;
    int depth = 8;
    bool transparency = false;  // a tRNS chunk (gray, RGB or palette)
    bool interlaced = false;    // Adam7
};
// Every row filtered with one of the five filters in turn. A 16-bit sample gives its high byte, a
// lower depth is spread over 0..255 (a 1-bit 1 is 255).
made png(int width, int height, png_kind kind);

std::string chunk(const char* type, const std::string& data);  // length, type, data and CRC
std::string crc_broken(std::string chunk_bytes);
std::string signature();
std::string header(uint32_t width, uint32_t height, int depth, int colour, bool interlaced = false);
std::string deflated(const std::string& raw, int level = 6);
// A zlib stream of `prefix` and then `zeros` zero bytes, at about a thousandth of their size, made
// without packing them all: one flushed run of zeros is packed once and repeated.
std::string zero_stream(const std::string& prefix, uint64_t zeros);

// A smooth colour ramp, so the expected pixels hold within a few levels after JPEG's loss. `components`
// 1 writes it gray, 4 as CMYK (the ramp as cyan, magenta, yellow with black 255 - blue, stored
// inverted as Adobe's tools store it).
made jpeg(int width, int height, bool progressive, bool subsampled, int components = 3);

// A 24-bit BMP, or with `bits` 32 a 32-bit one without masks (its fourth byte unused, 0), rows stored bottom first
// unless `top_down` (a negative height); and a run-length one.
made bmp(int width, int height, bool top_down, int bits = 24);
std::string rle8_bmp(int width, int height);
// An 8-bit palette BMP (rows bottom first) of `entries` stated and stored palette entries (entry i is
// red 7i, green 5i, blue 3i), pixel x, y naming entry (x + y) % `indexed`, its pixels at `data_at`
// (below 0: right after the palette, as a sound file has them).
made bmp8(int width, int height, int entries, int indexed, int64_t data_at = -1);

}  // namespace picture_files
