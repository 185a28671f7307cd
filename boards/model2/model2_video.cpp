#include "boards/model2/model2_video.h"

#include <algorithm>
#include <array>
#include <bit>

#include "boards/model1/video/tilemap_layer.h"

namespace model2_video {

static_assert(std::endian::native == std::endian::little, "RGBA words are stored as bytes R, G, B, A");

void render_layers(video_buffers& video, const std::vector<uint8_t>& tile_ram, const std::vector<uint8_t>& tile_data,
                   std::span<const uint8_t> palette_ram, std::span<const uint8_t> colour_table)
{
    // Every colour a tile pixel can take, worked out once rather than per pixel.
    std::array<uint32_t, 4096> colours;
    for (std::size_t i = 0; i < colours.size(); ++i)
        colours[i] = colour_table_lookup(palette_entry(palette_ram, i), colour_table, 64);
    const auto sink = [&colours](uint16_t tile_word, uint32_t pen) {
        return colours[((tile_word >> 7) & 0xFF) * 16 + (pen & 15)];
    };

    const uint32_t background = colour_table_lookup(palette_entry(palette_ram, 0), colour_table, 64);
    std::fill(video.back_layer.begin(), video.back_layer.end(), background);
    render_tilemap_layer_with(video.back_layer.data(), target_width, target_height, tile_ram, tile_data, 1, -1, true, sink);
    render_tilemap_layer_with(video.back_layer.data(), target_width, target_height, tile_ram, tile_data, 0, 0, false, sink);
    std::fill(video.front_layer.begin(), video.front_layer.end(), transparent_pixel);
    render_tilemap_layer_with(video.front_layer.data(), target_width, target_height, tile_ram, tile_data, 1, 1, false, sink);
    render_tilemap_layer_with(video.front_layer.data(), target_width, target_height, tile_ram, tile_data, 0, 1, false, sink);
    for (std::size_t i = 0; i < layer_pixels; ++i) {
        video.back_rgba[i] = opaque_rgba(video.back_layer[i]);
        const uint32_t front = video.front_layer[i];
        video.front_rgba[i] = front == transparent_pixel ? 0 : opaque_rgba(front);
    }
}

} // namespace model2_video
