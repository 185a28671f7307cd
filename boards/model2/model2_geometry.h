// The geometry processor: runs the game's command list from board memory once per frame and leaves the
// frame's view-space polygon list. Registers, lighting, data RAMs and tables persist between runs so that
// uploads of one frame serve later ones. Pure computation; call it from the thread that owns the board.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <vector>

#include "video/scene_records.h"

namespace model2_video {

struct model2_lighting_entry {
    float diffuse = 0.0f;
    float ambient = 0.0f;
    uint8_t exponent = 0;
    float specular = 0.0f;
};

constexpr uint32_t geometry_word_budget = 0x8000;
constexpr std::size_t max_polygon_records = 32768;

struct model2_geometry_state {
    uint32_t commands_executed = 0;
    uint32_t words_consumed = 0; // command words included
    uint32_t record_count = 0;
    // Statistics of the last run, for the status line.
    uint32_t direct_polygons = 0;
    uint32_t empty_objects = 0;
    uint32_t culled_polygons = 0;
    uint8_t ended = 0;
    uint8_t overflow = 0;
    uint32_t mode = 0; // bit 0 specular, bit 1 normals from the vertices
    std::array<float, 12> matrix{}; // M0..M8 (row i: what input axis i adds to x, y, z), then T0..T2
    std::array<float, 2> focus{};
    std::array<float, 3> light{};
    float lod_factor = 0.0f;
    std::array<float, 32> lod_scales{};
    std::array<model2_lighting_entry, 32> lighting{};
    std::array<int16_t, 4> window{}; // x min, y min, x max, y max
    std::array<std::array<int16_t, 2>, 4> centres{};
    std::vector<uint32_t> data_ram_a = std::vector<uint32_t>(32768);
    std::vector<uint32_t> data_ram_b = std::vector<uint32_t>(32768);
    std::vector<uint16_t> table_ram = std::vector<uint16_t>(65536); // texture coordinates and attributes
    std::vector<uint16_t> log_table = std::vector<uint16_t>(32768); // mantissa part of the LOD logarithm
    uint32_t z_sort_base = 0; // only the exponent bits matter
    float last_depth = 1e10f;
    uint16_t window_count = 0;
    uint8_t centre_selector = 0;
    int32_t reject_threshold = 255;
    uint8_t polygons_present = 0;
    std::vector<model2_polygon> polygons; // keeps its capacity between runs

    model2_geometry_state();
};

// Power-on values; leaves the polygons-present flag alone.
void reset_geometry(model2_geometry_state& state);

// Runs one list from start_address (masked to 17 bits) over the command window (32-bit little-endian
// words; a shorter buffer reads 0 past its end) and returns the number of records made. A reject
// threshold of 255 turns the distance reject off.
uint32_t process_geometry(model2_geometry_state& state, std::span<const uint8_t> command_window, uint32_t start_address,
                          std::span<const uint8_t> polygon_rom, std::span<const uint8_t> texture_coordinate_rom,
                          int32_t reject_threshold);

// One command-window word at a byte address masked to 17 bits; 0 unless all four bytes lie inside.
uint32_t read_window_word(std::span<const uint8_t> command_window, uint32_t address);

// The 16-bit depth key of z against the exponent of the z-sort base.
uint16_t z_sort_key(float z, uint32_t base);

} // namespace model2_video
