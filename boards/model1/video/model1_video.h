// The Model 1 software renderer: two tilemap layers in priority passes around a polygon layer built
// from the game's display list (transform, cull, light, clip, project, depth sort, quad fill), composed
// into a 496 x 384 RGBA picture. Pure: it reads the copies it is handed and owns everything else.
// Runs only on the machine's video thread; it takes no lock.
#pragma once

#include <cstdint>
#include <vector>

#include "boards/model1/video/bitmap_rgb32.h"

class model1_video {
public:
    static constexpr int width = 496;
    static constexpr int height = 384;
    static constexpr std::size_t vertex_pool_size = 400000;
    static constexpr std::size_t polygon_pool_size = 200000;
    // Object records one display-list walk reads at most, a pool's worth of polygons: records that
    // never end (memory the game filled with anything) still leave a frame that finishes.
    static constexpr uint32_t object_records_per_walk = polygon_pool_size;
    // What one frame may draw: the real board manages a few thousand polygons and a few screens of
    // overdraw, so these leave ample room, while a list that would draw more (memory the game filled
    // with screen-sized quads) has the rest of it dropped and its frame still takes a bounded time.
    static constexpr uint32_t polygons_per_frame = 24000;
    static constexpr uint64_t pixels_per_frame = 16ull * width * height;

    struct material_t {
        float ambient = 0;
        float diffuse = 0;
        float third = 0;
        uint32_t fourth = 0;
    };

    struct view_t {
        int32_t origin_x = 0, origin_y = 0;
        int32_t left = 0, top = 0, right = 0, bottom = 0;
        float scale_x = 0, scale_y = 0;
        float offset_x = 0, offset_y = 0;
        float top_slope = 0, bottom_slope = 0, left_slope = 0, right_slope = 0;
        float matrix[12] = {};
        float light[3] = {};
        material_t materials[32] = {};
    };

    struct point_t {
        float x = 0, y = 0, z = 0;
        float px = 0, py = 0;
        int32_t sx = 0, sy = 0;
    };

    struct polygon_t {
        point_t* v[4] = {};
        float depth = 0;
        uint32_t colour = 0;
    };

    struct statistics_t {
        uint64_t polygons = 0;
        uint32_t command = 0;
        uint64_t pixels = 0;  // covered by the polygon fill, stippled spans in full
    };

    struct rect_t {
        int32_t left, top, right, bottom;
    };

    struct clip_plane_t {
        bool (*outside)(const view_t&, const point_t&);
        void (*cut)(const view_t&, point_t& made, const point_t& p, const point_t& q);
    };

    model1_video();

    void reset();
    void load_polygon_rom(const std::vector<uint8_t>& rom);
    void render_frame(const std::vector<uint8_t>& list0, const std::vector<uint8_t>& list1,
                      const std::vector<uint8_t>& tile_ram, const std::vector<uint8_t>& character_ram,
                      const std::vector<uint8_t>& palette_ram, const std::vector<uint8_t>& shading_ram,
                      uint16_t control, uint16_t polygon_enable);

    // The RGBA picture of the last frame, 496 x 384 x 4 bytes.
    const std::vector<uint8_t>& output() const { return output_; }
    const bitmap_rgb32& target() const { return target_; }
    statistics_t frame_statistics() const { return statistics_; }
    const view_t& view() const { return view_; }

    void draw_tile_pair(bitmap_rgb32& target, const std::vector<uint8_t>& tile_ram,
                        const std::vector<uint8_t>& character_ram, int layer, int priority, bool opaque);

    // Widens a 15-bit colour word to 0x00RRGGBB.
    static uint32_t widen_colour(uint32_t word);
    // Every float-to-integer conversion: NaN gives 0, values beyond +-2^30 are clamped, the rest truncate.
    static int32_t saturate(float value);

private:
    void render_polygons(bitmap_rgb32& target, const rect_t& clip);
    void draw_object(uint32_t colour_index_address, uint32_t data_address, uint32_t limit, float& shared_depth);
    uint32_t draw_screen_strip(uint32_t position, uint32_t budget, uint32_t& used);
    void transform_point(point_t& point) const;
    void project(point_t& point) const;
    void clip_polygon(int plane, const polygon_t& polygon);
    void queue_polygon(const polygon_t& polygon);
    uint32_t polygon_colour(uint32_t colour_index_address, uint32_t level, bool stipple) const;
    void recompute_slopes();

    void flush_polygons(bitmap_rgb32& target, const rect_t& clip, bool sort);
    void fill_quad(bitmap_rgb32& target, const rect_t& viewport, const polygon_t& polygon);
    void fill_spans(bitmap_rgb32& target, const rect_t& viewport, uint32_t colour, int64_t& first_x,
                    int64_t& second_x, int64_t first_slope, int64_t second_slope, int32_t first_row, int32_t end_row);
    void fill_span(bitmap_rgb32& target, const rect_t& viewport, uint32_t colour, int32_t row, int64_t x_from,
                   int64_t x_to);

    // The shared edge (a, b) after a record with new vertices c and d.
    static void follow_edge(uint32_t link, point_t*& a, point_t*& b, point_t* c, point_t* d);
    point_t* new_point();
    uint32_t list_word(uint32_t position) const;
    uint32_t list_long(uint32_t position) const;
    float list_float(uint32_t position) const;
    uint32_t data_word(uint32_t address, uint32_t offset) const;
    float data_float(uint32_t address, uint32_t offset) const;

    view_t view_;
    std::vector<point_t> vertices_;
    std::vector<polygon_t> polygons_;
    std::vector<polygon_t*> sort_;
    std::size_t vertex_cursor_ = 0;
    std::size_t polygon_end_ = 0;
    std::vector<uint16_t> lists_[2];
    const std::vector<uint16_t>* current_list_ = nullptr;
    std::vector<uint32_t> polygon_rom_;
    std::vector<uint32_t> polygon_ram_;
    std::vector<uint16_t> colour_index_ram_;
    std::vector<uint16_t> palette_;
    std::vector<uint32_t> palette_rgb_;
    std::vector<uint16_t> shading_;
    uint16_t control_ = 0;
    uint16_t polygon_enable_ = 0;
    uint64_t frame_counter_ = 0;
    clip_plane_t planes_[5] = {};
    bitmap_rgb32 target_;
    std::vector<uint8_t> output_;
    statistics_t statistics_;
    uint32_t object_records_left_ = 0;  // of this walk's object_records_per_walk
    uint32_t polygons_left_ = 0;        // of this frame's polygons_per_frame
    bool frame_full_ = false;           // a budget ran out: the rest of the list is dropped
    point_t scratch_[2];
};
