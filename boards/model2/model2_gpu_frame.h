// The hand-over of one finished Model 2 frame: the polygon records and both drawn layers every frame,
// the texture sheets and the colour tables only when their change counters moved since the last frame
// that carried them. Pure computation over the board's memory; the session's worker thread only.
#pragma once

#include "boards/model2/model2_video.h"
#include "video/scene_records.h"

#include <cstdint>
#include <span>
#include <vector>

namespace model2_video {

// The board memory a frame is built from.
struct frame_sources {
    std::span<const model2_polygon> polygons;
    const video_buffers* video = nullptr;
    std::span<const uint8_t> texture_sheet0;
    std::span<const uint8_t> texture_sheet1;
    std::span<const uint8_t> luma_table;
    std::span<const uint8_t> palette_ram;
    std::span<const uint8_t> colour_table;
    uint64_t texture_generation = 0;
    uint64_t palette_generation = 0;
    int16_t crtc_x_offset = 0;
    int16_t crtc_y_offset = 0;
};

// The generations last copied into a frame. A reset puts both back to 0 (and raises every change
// counter), so the first frame after it carries everything.
struct generations_sent {
    uint64_t texture = 0;
    uint64_t palette = 0;
};

model2_gpu_frame build_gpu_frame(const frame_sources& sources, generations_sent& sent);

// Draws both layers again when the layer generation moved since drawn_generation; true when it did.
bool update_layers(video_buffers& video, uint64_t& drawn_generation, uint64_t layer_generation,
                   const std::vector<uint8_t>& tile_ram, const std::vector<uint8_t>& tile_data,
                   std::span<const uint8_t> palette_ram, std::span<const uint8_t> colour_table);

} // namespace model2_video
