/*
 * Copies the board's polygons, layers and offsets into a frame that owns its data. The generation
 * numbers travel in each frame, while the sheets and tables are copied only on a mismatch with the
 * caller's generations_sent, which is then brought up to date. That record must therefore persist
 * from one call to the next.
 */
#include "boards/model2/model2_gpu_frame.h"

namespace model2_video {

namespace {

std::vector<uint8_t> copy_of(std::span<const uint8_t> memory)
{
    return std::vector<uint8_t>(memory.begin(), memory.end());
}

} // namespace

model2_gpu_frame build_gpu_frame(const frame_sources& sources, generations_sent& sent)
{
    model2_gpu_frame frame;
    frame.display_list.assign(sources.polygons.begin(), sources.polygons.end());
    if (sources.video) {
        frame.back_layer = sources.video->back_rgba;
        frame.front_layer = sources.video->front_rgba;
    }
    frame.texture_generation = sources.texture_generation;
    // The test is inequality, not greater-than, so a counter that went backwards also triggers a
    // copy.
    if (sources.texture_generation != sent.texture) {
        frame.texture_sheet0 = copy_of(sources.texture_sheet0);
        frame.texture_sheet1 = copy_of(sources.texture_sheet1);
        sent.texture = sources.texture_generation;
    }
    frame.table_generation = sources.palette_generation;
    if (sources.palette_generation != sent.palette) {
        frame.luma_table = copy_of(sources.luma_table);
        frame.palette = copy_of(sources.palette_ram);
        frame.color_levels = copy_of(sources.colour_table);
        sent.palette = sources.palette_generation;
    }
    frame.crtc_offset_x = sources.crtc_x_offset;
    frame.crtc_offset_y = sources.crtc_y_offset;
    return frame;
}

// Run this before build_gpu_frame on the same buffers, since the frame copies whatever pixels they
// hold then.
bool update_layers(video_buffers& video, uint64_t& drawn_generation, uint64_t layer_generation,
                   const std::vector<uint8_t>& tile_ram, const std::vector<uint8_t>& tile_data,
                   std::span<const uint8_t> palette_ram, std::span<const uint8_t> colour_table)
{
    if (layer_generation == drawn_generation)
        return false;
    render_layers(video, tile_ram, tile_data, palette_ram, colour_table);
    drawn_generation = layer_generation;
    return true;
}

} // namespace model2_video
