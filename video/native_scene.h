#pragma once
// What the renderer hands an output presenter to draw a System 22 or Model 2 scene itself.
// The vertex arrays are borrowed for the call.
#include <array>
#include <cstddef>
#include <cstdint>

#include "video/model2_frame.h"
#include "video/system22_scene.h"

struct system22_scene_parameters {
    std::array<float, 16> view_matrix{}; // column order
    std::array<uint8_t, 3> super_fade_color{};
    std::array<uint8_t, 3> poly_fade_color{};
    uint32_t texture_address_base = 0;
    bool texture_tile_high_bit_from_attr = false;
    bool super_system22 = false;
    uint8_t super_fade_factor = 0;
    uint8_t super_mixer_flags = 0;
    bool poly_fade_enabled = false;
    uint8_t poly_alpha_color = 0;
    uint8_t poly_alpha_pen = 0;
    uint8_t poly_alpha_factor = 0;
};

struct system22_text_parameters {
    int32_t scroll_x = 0;
    int32_t scroll_y = 0;
    int32_t palette_base = 0;
    std::array<uint8_t, 3> super_fade_color{};
    bool super_system22 = false;
    uint8_t super_fade_factor = 0;
    uint8_t super_mixer_flags = 0;
};

struct system22_scene_record {
    uint32_t width = 640;
    uint32_t height = 480;
    const system22::gpu_vertex* vertices = nullptr;
    std::size_t vertex_count = 0;
    system22_scene_parameters scene;
    bool text_layer = false;
    system22_text_parameters text;
    bool apply_board_color = true;
    bool super_system22 = false;
    std::array<uint32_t, 3> screen_fade{256, 256, 256};
    // The board's background: the target is cleared to it, with alpha 0, before the polygons.
    std::array<uint8_t, 3> background{};
};

struct model2_scene_record {
    uint32_t width = 496;
    uint32_t height = 384;
    const model2_video::model2_gpu_vertex* vertices = nullptr;
    std::size_t vertex_count = 0;
    float crtc_offset_x = 0.0f;
    float crtc_offset_y = 0.0f;
};

// Sheet numbers of `output_presenter::upload_sheet`.
enum native_sheet : int32_t {
    sheet_system22_textures = 0,
    sheet_system22_tile_map = 1,
    sheet_system22_tile_attributes = 2,
    sheet_system22_palette = 3,
    sheet_system22_sprites = 4,
    sheet_system22_characters = 5,
    sheet_system22_text_map = 6,
    sheet_model2_back_layer = 7,
    sheet_model2_front_layer = 8,
    sheet_model2_textures = 9,
    sheet_model2_luma = 10,
};
