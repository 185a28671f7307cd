// Model 2 display-list preparation: visibility, drawing order, window clip, GPU vertices and the
// shade palette.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <numeric>
#include <vector>

#include "video/model2_frame.h"

namespace {

using namespace model2_video;

// Checks the steps that turn a display list into GPU input on plain data, without creating a
// renderer. Most tests start from copies of this square, which is drawable as it stands, and
// change only the fields under test, so a different result can be traced to those fields. Records
// are first filtered and ordered by visible_polygon_order, then cut to their window by
// clip_polygon; build_gpu_vertices yields the triangles that result from both. The shade palette
// is built separately from the frame's palette and color_levels bytes.
model2_polygon square(float x0, float x1, float z = 1.0f)
{
    model2_polygon record;
    record.vertex_count = 4;
    record.kind = 2;
    record.header = 0x100;
    record.window = {-100, -100, 100, 100};
    record.vertices[0] = {x0, -10, z, 0, 0};
    record.vertices[1] = {x1, -10, z, 8, 0};
    record.vertices[2] = {x1, 10, z, 8, 8};
    record.vertices[3] = {x0, 10, z, 0, 8};
    return record;
}

TEST(model2_builders, visibility_rules)
{
    // Records 0 and 3 are the only ones left drawable. Their window and depth are equal, so the
    // later record comes first: 3, 0.
    std::vector<model2_polygon> records(7, square(-10, 10));
    records[1].kind = 1;         // never drawn
    records[2].back_facing = 1;  // back-facing without bit 17
    records[3].back_facing = 1;  // ... and with it
    records[3].header |= 0x20000;
    records[4].rejected = 1;
    records[5].header = 0x20000; // bits 8-9 both clear
    records[6].vertex_count = 2;
    EXPECT_EQ(visible_polygon_order(records), (std::vector<std::size_t>{3, 0}));
}

TEST(model2_builders, order_by_window_then_depth_then_later_record_first)
{
    std::vector<model2_polygon> records(5, square(-10, 10));
    // The higher window number goes first, then the smaller depth. Window 2 gives record 4 (depth
    // 1) and 1 (depth 9); window 1 gives 2 (depth 3), then the tie at depth 5 as 3, 0.
    const uint16_t windows[5] = {1, 2, 1, 1, 2};
    const uint16_t depths[5] = {5, 9, 3, 5, 1};
    for (int i = 0; i < 5; ++i) {
        records[i].window_number = windows[i];
        records[i].depth_key = depths[i];
    }
    EXPECT_EQ(visible_polygon_order(records), (std::vector<std::size_t>{4, 1, 2, 3, 0}));
}

TEST(model2_builders, order_over_wide_window_numbers_and_depth_keys)
{
    // Keys that differ in every byte, with repeats, against the rule applied by a plain comparison.
    std::vector<model2_polygon> records(600, square(-10, 10));
    for (uint32_t i = 0; i < records.size(); ++i) {
        const uint32_t n = i * 2654435761u;
        // Multiplying by 0x0101 puts the same value in both bytes, giving 0, 0x0101 or 0x0202.
        // Every seventh record shares depth 0x1234, so ties within a window reach the index rule.
        records[i].window_number = static_cast<uint16_t>((n >> 28) % 3 * 0x0101);
        records[i].depth_key = static_cast<uint16_t>(i % 7 == 0 ? 0x1234 : n >> 8);
    }
    std::vector<std::size_t> expected(records.size());
    std::iota(expected.begin(), expected.end(), 0);
    std::sort(expected.begin(), expected.end(), [&](std::size_t a, std::size_t b) {
        if (records[a].window_number != records[b].window_number)
            return records[a].window_number > records[b].window_number;
        if (records[a].depth_key != records[b].depth_key)
            return records[a].depth_key < records[b].depth_key;
        // Comparing indices last leaves no two records equal, so the expected order is unique
        // although std::sort is not stable.
        return a > b;
    });
    EXPECT_EQ(visible_polygon_order(records), expected);
}

TEST(model2_builders, kept_vertex_buffers_match_a_fresh_build_frame_after_frame)
{
    model2_gpu_frame large;
    for (int i = 0; i < 40; ++i) {
        // With the window at x -100 to 100, records 0 to 9 stick out on the left and 31 to 39 on
        // the right.
        large.display_list.push_back(square(-150.0f + 5.0f * i, -50.0f + 5.0f * i)); // some cut by x min
        large.display_list.back().depth_key = static_cast<uint16_t>(i * 37 % 11);
    }
    model2_gpu_frame small;
    small.display_list = {square(-10, 10), square(-300, -200)};
    gpu_vertex_buffers kept;
    // The large frame goes first so that the small one must shrink buffers already in use;
    // leftover vertices would change the size or the bytes.
    for (const model2_gpu_frame* frame : {&large, &small}) {
        build_gpu_vertices(*frame, kept);
        const std::vector<model2_gpu_vertex> fresh = build_gpu_vertices(*frame);
        ASSERT_EQ(kept.vertices.size(), fresh.size());
        EXPECT_EQ(std::memcmp(kept.vertices.data(), fresh.data(), fresh.size() * sizeof(model2_gpu_vertex)), 0);
    }
    // Only the first square of the small frame is inside its window: one quad, two triangles, six
    // vertices.
    EXPECT_EQ(kept.vertices.size(), 6u);
}

TEST(model2_builders, window_clip_cases)
{
    EXPECT_EQ(clip_polygon(square(-10, 10)).vertex_count, 4);
    EXPECT_EQ(clip_polygon(square(-300, -200)).vertex_count, 0); // beyond x min
    EXPECT_EQ(clip_polygon(square(-10, 10, -1.0f)).vertex_count, 0); // all z negative
    model2_polygon corner = square(0, 0);
    // A diamond whose left tip lies outside x = -100. The cut replaces that tip with two points,
    // at y about 16.7 and -16.7, so four vertices become five.
    corner.vertices[0] = {-150, 0, 1, 0, 0};
    corner.vertices[1] = {0, 50, 1, 0, 0};
    corner.vertices[2] = {50, 0, 1, 0, 0};
    corner.vertices[3] = {0, -50, 1, 0, 0};
    const model2_clipped_polygon cut = clip_polygon(corner);
    ASSERT_EQ(cut.vertex_count, 5);
    for (int i = 0; i < 5; ++i)
        EXPECT_GE(cut.vertices[i].x, -100.0f - 1e-3f);
    // A record with five vertices gives an empty result, although clipping itself can produce
    // five.
    model2_polygon five = square(-10, 10);
    five.vertex_count = 5;
    EXPECT_EQ(clip_polygon(five).vertex_count, 0);

    model2_gpu_frame frame;
    frame.display_list = {corner, square(-300, -200), square(-10, 10)};
    frame.display_list[2].attributes = {1, 2, 3, 0};
    frame.display_list[2].palette_index = 77;
    frame.display_list[2].shade = 200;
    frame.display_list[2].lod_base = -5;
    frame.display_list[2].centre = {3, -4};
    frame.crtc_offset_x = 7;
    frame.crtc_offset_y = -2;
    const auto vertices = build_gpu_vertices(frame);
    // The square is two triangles (6 vertices) and the five-sided cut corner is three (9).
    ASSERT_EQ(vertices.size(), 6u + 9u); // later record first: the square, then the cut corner
    const model2_gpu_vertex& v = vertices[0];
    // The expected values follow (position + 1) / (records + 1). With three records the square is
    // at position 0, giving 1/4, and the corner at position 2, giving 3/4.
    EXPECT_FLOAT_EQ(v.order, 1.0f / 4.0f);
    EXPECT_FLOAT_EQ(vertices[6].order, 3.0f / 4.0f); // the clipped-away record still counts
    EXPECT_FLOAT_EQ(v.centre_x, 3.0f);
    EXPECT_FLOAT_EQ(v.centre_y, -4.0f);
    // The display offset moves the clip window: x becomes -100 + 7 and 100 + 7, and y becomes 282
    // and 482 after adding -2. The record's centre does not enter.
    EXPECT_FLOAT_EQ(v.clip[0], -93.0f);
    EXPECT_FLOAT_EQ(v.clip[1], 107.0f);
    EXPECT_FLOAT_EQ(v.clip[2], 384.0f - 100.0f - 2.0f);
    EXPECT_FLOAT_EQ(v.clip[3], 384.0f + 100.0f - 2.0f);
    EXPECT_FLOAT_EQ(v.header[2], 3.0f);
    EXPECT_FLOAT_EQ(v.palette_index, 77.0f);
    EXPECT_FLOAT_EQ(v.shade, 200.0f);
    EXPECT_FLOAT_EQ(v.kind, 2.0f);
    EXPECT_FLOAT_EQ(v.lod_base, -5.0f);
    EXPECT_TRUE(build_gpu_vertices(model2_gpu_frame{}).empty());
}

TEST(model2_builders, shade_palette_levels_and_short_inputs)
{
    model2_gpu_frame frame;
    frame.palette.assign(0x4000, 0);
    frame.color_levels.assign(0xC000, 0);
    // Colour 5: red level 1, green level 2, blue level 3.
    const uint16_t word = 1 | 2 << 5 | 3 << 10;
    // Palette words are stored low byte first. Colour 5 is entry 4096 + 5 = 4101, so its bytes are
    // 8202 and 8203.
    frame.palette[2 * (4096 + 5)] = word & 0xFF;
    frame.palette[2 * (4096 + 5) + 1] = word >> 8;
    auto set_level = [&](std::size_t entry, uint8_t value) { frame.color_levels[2 * entry] = value; };
    // An entry is the channel's base (0, 8192 or 16384) plus the 5-bit level times 256 plus the
    // luma. Blue level 3 at luma 10 is 16384 + 768 + 10 = 17162.
    set_level(0 + (1 << 8) + 10, 64);
    set_level(8192 + (2 << 8) + 10, 255);
    set_level(16384 + (3 << 8) + 10, 200);
    frame.color_levels[2 * (16384 + (3 << 8) + 10) + 1] = 0xEE; // only the low byte counts
    const auto table = build_shade_palette(frame);
    ASSERT_EQ(table.size(), 196608u);
    // The table has 64 luma rows of 1024 colours with three bytes each, so this colour starts at
    // byte 30735.
    const std::size_t at = (10 * 1024 + 5) * 3;
    EXPECT_EQ(table[at], 0);
    EXPECT_EQ(table[at + 1], 255);
    // Levels 64 to 255 are stretched to 0 to 255 in integer arithmetic: 136 * 255 / 191 gives 181.
    EXPECT_EQ(table[at + 2], (200 - 64) * 255 / 191);
    frame.palette.resize(0x3FFF);
    EXPECT_TRUE(build_shade_palette(frame).empty());
    // The palette goes back to full size first, so the next empty result is due to color_levels
    // alone being one byte short.
    frame.palette.resize(0x4000);
    frame.color_levels.resize(0xBFFF);
    EXPECT_TRUE(build_shade_palette(frame).empty());
}

} // namespace
