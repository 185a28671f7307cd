// The Sega tile generator's two scrolling layers: pages, scroll words, line tables and page-select masks
// read straight from tile RAM, 4-bit patterns from character RAM. Colours come from the caller's sink, so
// Model 1 and Model 2 share the decoding. Stateless; any thread may call it on its own buffers.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

// Receives the tile word and the pattern pixel (0-15) of a drawn pixel and returns the value to store.
using tile_pixel_sink = std::function<uint32_t(uint16_t tile_word, uint32_t pixel)>;

// priority: -1 for all tiles, 0 or 1 for tiles whose bit 15 equals it. With opaque false, pattern pixel
// 0 leaves the destination untouched. Invalid arguments (an empty sink among them) draw nothing.
void render_tilemap_layer(uint32_t* destination, int width, int height, const std::vector<uint8_t>& tile_ram,
                          const std::vector<uint8_t>& character_ram, int layer, int priority, bool opaque,
                          const tile_pixel_sink& sink);

namespace tilemap_detail {

struct tile_words {
    const uint8_t* bytes;
    std::size_t count;
    uint32_t operator[](uint32_t index) const
    {
        if (index >= count)
            return 0;
        return static_cast<uint32_t>(bytes[index * 2]) | (static_cast<uint32_t>(bytes[index * 2 + 1]) << 8);
    }
};

} // namespace tilemap_detail

// One picture a layer walk draws into: the tiles of a priority (-1: every tile) and whether pen 0 is drawn.
struct tilemap_target {
    uint32_t* destination = nullptr;  // the picture's top row
    int priority = -1;
    bool opaque = false;
};

namespace tilemap_detail {

inline bool valid_target(const tilemap_target& t) { return t.destination && t.priority >= -1 && t.priority <= 1; }

// Rows first_row up to end_row of one layer into one or two targets: each tile is read once for both. The sink
// is any callable, called directly rather than through std::function, once for every pixel drawn.
template <typename Sink>
void render_rows(const tilemap_target* targets, int target_count, int width, int height, int first_row, int end_row,
                 const std::vector<uint8_t>& tile_ram, const std::vector<uint8_t>& character_ram, int layer,
                 const Sink& sink)
{
    if (width <= 0 || height <= 0 || (layer != 0 && layer != 1) || character_ram.size() < 32 ||
        tile_ram.size() < 65536)
        return;
    first_row = std::max(first_row, 0);
    end_row = std::min(end_row, height);

    const tile_words words{tile_ram.data(), tile_ram.size() / 2};
    const uint8_t* chars = character_ram.data();
    const std::size_t char_size = character_ram.size();
    const uint32_t L = static_cast<uint32_t>(layer);
    const uint32_t page_low = 2 * L;
    const uint32_t page_high = 2 * L + 1;
    const uint32_t x0 = words[0x5000 + 2 * L];
    const uint32_t y0 = words[0x5004 + 2 * L];
    const uint32_t mode = (y0 >> 13) & 3;
    if (mode != 0 && (y0 & 0x8000))
        return;

    // count pixels of page p at vertical position v from horizontal u on (both wrap at 512), starting at
    // picture offset at, one tile at a time: a tile's word and pattern row are read once for all its pixels in
    // the run and for every target, and a transparent row whose eight pixels are all pen 0 is skipped whole.
    const uint8_t* tile_bytes = tile_ram.data();  // every cell index below is under 16,384 words
    auto draw_run = [&](std::size_t at, int count, uint32_t page, uint32_t v, uint32_t u) {
        v &= 0x1FF;
        const uint32_t cells = page * 4096 + ((v >> 3) & 63) * 64;
        const std::size_t row_offset = (v & 7) * 4;
        for (int x = 0; x < count;) {
            const uint32_t first = (u + static_cast<uint32_t>(x)) & 0x1FF;
            const uint32_t start = first & 7;
            const int pixels = std::min(count - x, static_cast<int>(8 - start));
            const std::size_t cell = cells + ((first >> 3) & 63);
            const uint32_t tile = static_cast<uint32_t>(tile_bytes[2 * cell]) |
                                  (static_cast<uint32_t>(tile_bytes[2 * cell + 1]) << 8);
            const std::size_t row = static_cast<std::size_t>(tile & 0x3FFF) * 32 + row_offset;
            const uint32_t high = (tile >> 15) & 1;
            for (int t = 0; t < target_count; ++t) {
                const tilemap_target& target = targets[t];
                if ((target.priority >= 0 && high != static_cast<uint32_t>(target.priority)) || row + 4 > char_size)
                    continue;
                const uint8_t* pattern = chars + row;
                // Pixels 0-7 of the row are the nibbles of bytes 1, 0, 3, 2, high nibble first.
                const uint32_t pens = static_cast<uint32_t>(pattern[1]) << 24 | static_cast<uint32_t>(pattern[0]) << 16 |
                                      static_cast<uint32_t>(pattern[3]) << 8 | static_cast<uint32_t>(pattern[2]);
                uint32_t* to = target.destination + at + static_cast<std::size_t>(x);
                if (pens == 0) {
                    if (target.opaque)
                        for (int k = 0; k < pixels; ++k)
                            to[k] = sink(static_cast<uint16_t>(tile), 0u);
                } else {
                    for (int k = 0; k < pixels; ++k) {
                        const uint32_t pixel = (pens >> (28 - 4 * (start + static_cast<uint32_t>(k)))) & 15;
                        if (target.opaque || pixel != 0)
                            to[k] = sink(static_cast<uint16_t>(tile), pixel);
                    }
                }
            }
            x += pixels;
        }
    };

    for (int n = first_row; n < end_row; ++n) {
        const std::size_t out = static_cast<std::size_t>(n) * static_cast<std::size_t>(width);
        const uint32_t line = static_cast<uint32_t>(n);
        if (mode == 0) {
            const uint32_t y_high = words[0x5005 + 2 * L];
            const uint32_t x_high = words[0x5001 + 2 * L];
            const uint32_t h_low = (x0 & 0x8000) ? words[0x4000 + 512 * page_low + line] : x0;
            const uint32_t h_high = (x_high & 0x8000) ? words[0x4000 + 512 * page_high + line] : x_high;
            const uint32_t mask_base = 0x6000 + 0x800 * L + 4 * line;
            // The page-select bit covers 8 screen columns; neighbouring columns on the same page continue one
            // run, since each starts where the last one ended.
            for (int x = 0; x < width;) {
                const auto high_at = [&](int column_at) {
                    const uint32_t column = static_cast<uint32_t>(column_at);
                    return ((words[mask_base + (column >> 7)] >> (15 - ((column >> 3) & 15))) & 1) != 0;
                };
                const bool high = high_at(x);
                int end = x + 8;
                while (end < width && high_at(end) == high)
                    end += 8;
                const uint32_t y = high ? y_high : y0;
                if (!(y & 0x8000))
                    draw_run(out + static_cast<std::size_t>(x), std::min(end, width) - x, high ? page_high : page_low,
                             y + line, static_cast<uint32_t>(x) - (high ? h_high : h_low));
                x = end;
            }
        } else if (mode == 1) {
            const uint32_t m = 0u - y0;
            const uint32_t split = m & 0x1FF;
            const uint32_t first = (m & 0x200) ? page_low : page_high;
            const uint32_t page = line >= split ? (first ^ 1) : first;
            const uint32_t h = (x0 & 0x8000) ? words[0x4000 + 0x400 * L + line] : x0;
            draw_run(out, width, page, y0 + line, 0u - h);
        } else {
            const uint32_t w = (x0 & 0x8000) ? words[0x4000 + 0x400 * L + line] : x0;
            const uint32_t split = w & 0x1FF;
            const uint32_t first = (w & 0x200) ? page_low : page_high;
            const int before = std::min(static_cast<int>(split), width);
            draw_run(out, before, first, y0 + line, 0u - w);
            draw_run(out + static_cast<std::size_t>(before), width - before, first ^ 1, y0 + line,
                     static_cast<uint32_t>(before) - w);
        }
    }
}

} // namespace tilemap_detail

// Rows first_row up to end_row of the same picture (destination is still its top row), so that a caller can draw
// every layer of a band of rows while the band is in the cache.
template <typename Sink>
void render_tilemap_rows_with(uint32_t* destination, int width, int height, int first_row, int end_row,
                              const std::vector<uint8_t>& tile_ram, const std::vector<uint8_t>& character_ram,
                              int layer, int priority, bool opaque, const Sink& sink)
{
    const tilemap_target target{destination, priority, opaque};
    if (tilemap_detail::valid_target(target))
        tilemap_detail::render_rows(&target, 1, width, height, first_row, end_row, tile_ram, character_ram, layer,
                                    sink);
}

// The same into two pictures at once, as two walks of the layer would draw them, each tile read once: for a
// caller drawing one layer's tiles of one priority into one picture and of another into a second.
template <typename Sink>
void render_tilemap_rows_into_two_with(const tilemap_target& first, const tilemap_target& second, int width,
                                       int height, int first_row, int end_row, const std::vector<uint8_t>& tile_ram,
                                       const std::vector<uint8_t>& character_ram, int layer, const Sink& sink)
{
    if (!tilemap_detail::valid_target(first) || !tilemap_detail::valid_target(second))
        return;
    const tilemap_target targets[2] = {first, second};
    tilemap_detail::render_rows(targets, 2, width, height, first_row, end_row, tile_ram, character_ram, layer, sink);
}

// The whole picture.
template <typename Sink>
void render_tilemap_layer_with(uint32_t* destination, int width, int height, const std::vector<uint8_t>& tile_ram,
                               const std::vector<uint8_t>& character_ram, int layer, int priority, bool opaque,
                               const Sink& sink)
{
    render_tilemap_rows_with(destination, width, height, 0, height, tile_ram, character_ram, layer, priority, opaque,
                             sink);
}
