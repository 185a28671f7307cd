#pragma once
// The System 22 scene: the state the submits keep, the CPU steps of render_scene (markers, order,
// near-plane clip, vertex build) as plain functions, and the GLSL sources of its two programs.
#include <array>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <vector>

#include "video/scene_records.h"

namespace system22 {

constexpr int max_polygons = 10000;
constexpr int vertices_per_polygon = 12;
constexpr int max_vertices = max_polygons * vertices_per_polygon; // 120,000
constexpr float near_z = 0.00001f;
constexpr std::size_t tile_bank_bytes = 2097152;
constexpr std::size_t tile_map_bytes = 2621440;
constexpr std::size_t sprite_bytes = 16777216;
constexpr std::size_t palette_bytes = 98304;
constexpr std::size_t character_bytes = 131072;
constexpr std::size_t text_map_bytes = 8192;

// One vertex of the System 22 program: 25 floats.
struct gpu_vertex {
    float position[3];
    float u_over_z;
    float v_over_z;
    float brightness_over_z;
    float one_over_z;
    float palette[2]; // palette base, alpha palette
    float color_mode;
    float texture_bank;
    float direct;
    float fog;
    float fog_color[3];
    float viewport[2];
    float clip_rect[4];
    float render_flags[3]; // sprite, sprite alpha, object flags
};
static_assert(sizeof(gpu_vertex) == 100);

enum held_marker_state : int32_t { markers_fresh = 0, markers_reused = 1, markers_none = 2 };

// The mixer and text-layer values decoded from the register block.
struct mixer_state {
    bool super_system22 = false;
    std::array<uint8_t, 3> super_fade_color{0, 0, 0};
    uint8_t super_fade_factor = 0;
    uint8_t super_mixer_flags = 0;
    std::array<uint8_t, 3> poly_fade_color{255, 255, 255};
    bool poly_fade_enabled = false;
    uint8_t poly_alpha_color = 0;
    uint8_t poly_alpha_pen = 0;
    uint8_t poly_alpha_factor = 0;
    int32_t text_scroll_x = 0;
    int32_t text_scroll_y = 0;
    int32_t text_palette_base = 0;
    std::array<int32_t, 3> screen_fade{256, 256, 256};
    bool screen_fade_latched = false;
};

struct scene_state {
    std::mutex scene_mutex;
    std::vector<polygon_object> pending; // guarded by scene_mutex
    int pending_count = 0;               // guarded by scene_mutex
    std::vector<polygon_object> held_markers;
    int32_t marker_state = markers_none;
    uint32_t texture_address_base = 0x800000;
    bool texture_tile_high_bit_from_attr = true;
    mixer_state mixer;
    std::vector<polygon_object> frame;    // reused each frame
    std::vector<gpu_vertex> vertices;     // reserved for 12 per polygon
    bool vertex_limit_logged = false;
    int64_t vertex_uploads = 0;
    std::size_t vertices_drawn = 0; // last frame
    unsigned text_program = 0;
    unsigned text_vertex_array = 0;
};

uint32_t palette_base(const polygon_object& polygon);
bool is_marker(const polygon_object& polygon, bool super_system22);
// Step 2 of render_scene: copies this frame's markers, or appends the held ones for one frame.
void apply_held_markers(std::vector<polygon_object>& frame, std::vector<polygon_object>& held, int32_t& state,
                        bool super_system22);
// Larger keys first; a run of equal keys ends in reverse submission order.
void order_for_drawing(std::vector<polygon_object>& frame);
// Clips against z = near_z; returns the corner count (0 when fewer than 3 remain, at most 8).
int clip_near(const polygon_object& polygon, polygon_vertex (&out)[8]);
gpu_vertex make_vertex(const polygon_object& polygon, const polygon_vertex& corner);
// Fans of every polygon in drawing order, appended to `out` (cleared first).
void build_vertices(const std::vector<polygon_object>& frame, std::vector<gpu_vertex>& out);
// Register block decode of submit_text_layer (sizes already checked); returns whether the Super
// flag changed.
bool decode_text_registers(mixer_state& mixer, const unsigned char* scroll16, const unsigned char* registers,
                           std::size_t register_size, bool super_flag);
// Words as the GPU textures take them.
void tile_map_words(const unsigned char* tile_map, std::vector<uint16_t>& words);
void text_map_words(const unsigned char* text_map, std::vector<uint16_t>& words);

extern const char* const polygon_vertex_source;
extern const char* const polygon_fragment_source;
extern const char* const text_vertex_source;
extern const char* const text_fragment_source;

} // namespace system22
