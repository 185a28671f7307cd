#pragma once
// The Model 2 frame: display-list preparation shared with the board (visible order, window clip,
// GPU vertices, shade palette) and the GLSL sources of the polygon and layer programs.
#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "video/scene_records.h"

namespace model2_video {

constexpr int target_width = 496;
constexpr int target_height = 384;
constexpr std::size_t layer_pixels = 190464;
constexpr std::size_t sheet_bytes = 1048576;
constexpr std::size_t max_gpu_vertices = 196608;
constexpr std::size_t shade_palette_bytes = 196608;

struct model2_clipped_polygon {
    std::array<model2_polygon_vertex, 8> vertices{};
    uint8_t vertex_count = 0;
};

// 19 floats, in the order of the polygon program's attributes.
struct model2_gpu_vertex {
    float x, y, z, u, v;
    float centre_x, centre_y;
    float clip[4]; // x min, x max, y min, y max in target pixels, y downwards
    float header[3];
    float palette_index;
    float shade;
    float kind;
    float lod_base;
    float order;
};
static_assert(sizeof(model2_gpu_vertex) == 76);

std::vector<std::size_t> visible_polygon_order(const std::vector<model2_polygon>& records);
model2_clipped_polygon clip_polygon(const model2_polygon& record);
// The same clip into storage the caller keeps; returns the vertex count (0 when nothing remains) and
// writes nothing past it.
int clip_polygon(const model2_polygon& record, std::array<model2_polygon_vertex, 8>& vertices);
std::vector<model2_gpu_vertex> build_gpu_vertices(const model2_gpu_frame& frame);
// The same vertices into storage a caller keeps from frame to frame: its capacity stays, so a steady
// picture neither allocates nor touches fresh pages.
struct gpu_vertex_buffers {
    std::vector<model2_gpu_vertex> vertices;
    std::vector<uint64_t> keys;
    std::vector<uint64_t> scratch;
};
void build_gpu_vertices(const model2_gpu_frame& frame, gpu_vertex_buffers& buffers);
// Empty when the palette holds fewer than 0x4000 bytes or the colour levels fewer than 0xC000.
std::vector<uint8_t> build_shade_palette(const model2_gpu_frame& frame);

} // namespace model2_video

namespace model2_gl {

// Renderer-side bookkeeping of the Model 2 path; counters let tests see what went to the GPU.
struct frame_state {
    unsigned polygon_program = 0;
    unsigned layer_program = 0;
    unsigned polygon_vertex_array = 0;
    unsigned polygon_vertex_buffer = 0;
    unsigned layer_vertex_array = 0;
    bool vertex_limit_logged = false;
    int64_t layer_uploads = 0;
    int64_t sheet_uploads = 0;
    int64_t table_uploads = 0;
    int64_t vertex_uploads = 0;
    int64_t frames_drawn = 0;
};

extern const char* const polygon_vertex_source;
extern const char* const polygon_fragment_source;
extern const char* const layer_fragment_source;

} // namespace model2_gl
