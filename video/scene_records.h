#pragma once
// The plain records in which boards hand their video to the render thread.
#include <array>
#include <cstdint>
#include <type_traits>
#include <vector>

// One corner of a System 22 polygon or sprite quad.
struct polygon_vertex {
    float x = 0.0f;
    float y = 0.0f;
    float z = 0.0f;
    int32_t u = 0;
    int32_t v = 0;
    int32_t brightness = 0; // 8.6 fixed point, 64 is unity
};

// One System 22 polygon or sprite quad; at most 10,000 form a frame.
struct polygon_object {
    uint32_t sort_key = 0; // larger draws first, 24 bits used
    int32_t texture_bank = 0;
    int32_t palette = 0;
    int32_t color_mode = 0;
    uint32_t fog_depth = 0;
    uint32_t fog_select = 0;
    uint32_t flat_color = 0;
    uint32_t object_flags = 0; // non-zero: untextured
    std::array<uint8_t, 3> fog_color{};
    uint8_t fog_factor = 0;
    uint8_t sprite = 0;
    uint32_t sprite_tile = 0;
    uint32_t sprite_alpha = 0;
    std::array<float, 2> viewport_offset{};
    std::array<float, 4> clip_rect{}; // x min, x max, y min, y max
    std::array<polygon_vertex, 4> vertices{};
    uint8_t direct = 0; // screen-space, never clipped
};

// 4x4 camera matrix, row by row, applied to column vectors.
struct view_matrix {
    std::array<float, 16> values{};
};

struct rgba_color {
    uint8_t red = 0;
    uint8_t green = 0;
    uint8_t blue = 0;
    uint8_t alpha = 0;
};

struct model2_polygon_vertex {
    float x = 0.0f;
    float y = 0.0f;
    float z = 0.0f;
    float u = 0.0f; // texels
    float v = 0.0f;
};

// One display-list record of the Model 2 geometry processor.
struct model2_polygon {
    std::array<model2_polygon_vertex, 4> vertices{};
    uint8_t vertex_count = 0; // 3 or 4
    uint8_t shade = 0;
    uint8_t centre_index = 0;
    uint32_t header = 0;
    uint32_t uv_index = 0;
    uint32_t attribute_index = 0;
    uint32_t source_word = 0; // 0xFFFFFFFF for direct polygons
    uint16_t object_number = 0;
    uint16_t palette_index = 0;
    uint16_t depth_key = 0;
    uint16_t window_number = 0;
    int32_t lod_base = 0; // log2 in 1/128 steps
    uint8_t kind = 0;
    uint8_t back_facing = 0;
    uint8_t rejected = 0;
    std::array<uint16_t, 4> attributes{};
    std::array<int16_t, 4> window{}; // x min, y min, x max, y max
    std::array<int16_t, 2> centre{};
};

// One Model 2 frame, moved whole through the worker. Empty sheets or tables mean "unchanged
// since the last frame that carried them".
struct model2_gpu_frame {
    std::vector<model2_polygon> display_list;
    std::vector<uint32_t> back_layer;  // 496 x 384
    std::vector<uint32_t> front_layer; // 496 x 384
    std::vector<uint8_t> texture_sheet0;
    std::vector<uint8_t> texture_sheet1;
    std::vector<uint8_t> luma_table;
    std::vector<uint8_t> palette;
    std::vector<uint8_t> color_levels;
    uint64_t texture_generation = 0;
    uint64_t table_generation = 0;
    int16_t crtc_offset_x = 0;
    int16_t crtc_offset_y = 0;
};

static_assert(std::is_trivially_copyable_v<polygon_object>);
static_assert(std::is_trivially_copyable_v<view_matrix>);
static_assert(std::is_trivially_copyable_v<rgba_color>);
static_assert(std::is_trivially_copyable_v<model2_polygon>);
static_assert(std::is_nothrow_move_constructible_v<model2_gpu_frame>);
