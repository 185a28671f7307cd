#include "boards/model2/model2_video.h"

#include <algorithm>
#include <array>
#include <bit>

#include "boards/model1/video/tilemap_layer.h"

namespace model2_video {

static_assert(std::endian::native == std::endian::little, "RGBA words are stored as bytes R, G, B, A");

namespace {

// Rows drawn together: every pass of a band, and its RGBA copy, while the band's rows are in the cache.
constexpr int band_rows = 8;
constexpr std::size_t band_pixels = static_cast<std::size_t>(band_rows) * target_width;
static_assert(target_height % band_rows == 0);

// A trip count known here and buffers that do not overlap let the compiler convert many pixels at once.
void fill_band(uint32_t* __restrict to, uint32_t value)
{
    for (std::size_t i = 0; i < band_pixels; ++i)
        to[i] = value;
}

void convert_band(const uint32_t* __restrict back, const uint32_t* __restrict front, uint32_t* __restrict back_rgba,
                  uint32_t* __restrict front_rgba)
{
    for (std::size_t i = 0; i < band_pixels; ++i) {
        back_rgba[i] = opaque_rgba(back[i]);
        const uint32_t f = front[i];
        front_rgba[i] = f == transparent_pixel ? 0 : opaque_rgba(f);
    }
}

} // namespace

void render_layers(video_buffers& video, const std::vector<uint8_t>& tile_ram, const std::vector<uint8_t>& tile_data,
                   std::span<const uint8_t> palette_ram, std::span<const uint8_t> colour_table)
{
    // Every colour a tile pixel can take, worked out once rather than per pixel: the layers' column of the colour
    // table holds 32 levels a channel, and a channel's entries lie past the table only where the later channels'
    // do too, so three small tables give what colour_table_lookup gives.
    std::array<std::array<uint32_t, 32>, 3> levels;
    const std::size_t entries = colour_table.size() / 2;
    for (uint32_t channel = 0; channel < 3; ++channel)
        for (uint32_t level = 0; level < 32; ++level) {
            const std::size_t index = channel * 8192 + (level << 8) + 64;
            levels[channel][level] =
                index < entries ? uint32_t{colour_levels[colour_table[2 * index]]} << (16 - 8 * channel) : 0;
        }
    std::array<uint32_t, 4096> colours;
    for (std::size_t i = 0; i < colours.size(); ++i) {
        const uint32_t entry = palette_entry(palette_ram, i);
        colours[i] = levels[0][entry & 0x1F] | levels[1][(entry >> 5) & 0x1F] | levels[2][(entry >> 10) & 0x1F];
    }
    const auto sink = [&colours](uint16_t tile_word, uint32_t pen) {
        return colours[((tile_word >> 7) & 0xFF) * 16 + (pen & 15)];
    };

    const uint32_t background = colour_table_lookup(palette_entry(palette_ram, 0), colour_table, 64);
    uint32_t* back = video.back_layer.data();
    uint32_t* front = video.front_layer.data();
    for (int row = 0; row < target_height; row += band_rows) {
        const std::size_t at = static_cast<std::size_t>(row) * target_width;
        const int end = row + band_rows;
        fill_band(back + at, background);
        fill_band(front + at, transparent_pixel);
        // Each picture takes layer 1 and then layer 0, as four passes would: back = layer 1 opaque, then layer 0's
        // priority 0 tiles; front = the priority 1 tiles of layer 1, then of layer 0.
        render_tilemap_rows_into_two_with(tilemap_target{back, -1, true}, tilemap_target{front, 1, false},
                                          target_width, target_height, row, end, tile_ram, tile_data, 1, sink);
        render_tilemap_rows_into_two_with(tilemap_target{back, 0, false}, tilemap_target{front, 1, false},
                                          target_width, target_height, row, end, tile_ram, tile_data, 0, sink);
        convert_band(back + at, front + at, video.back_rgba.data() + at, video.front_rgba.data() + at);
    }
}

} // namespace model2_video
