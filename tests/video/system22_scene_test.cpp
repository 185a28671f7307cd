// render_scene's CPU steps and the register decode, without OpenGL; and every GLSL stage of the
// scene programs through glslangValidator.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "tests/app/test_env.h"
#include "video/model2_frame.h"
#include "video/system22_scene.h"

namespace {

using namespace system22;

// Corner i sits at x = i & 1, y = i >> 1, so the corners run (0,0), (1,0), (0,1), (1,1), row by
// row and not around the outline. u, v and brightness follow the depth; u = 10i and v = 20i differ
// per corner, so a test can tell which corner a value came from.
polygon_object quad_at_depths(float z0, float z1, float z2, float z3)
{
    polygon_object polygon;
    const float depths[4] = {z0, z1, z2, z3};
    for (int i = 0; i < 4; ++i)
        polygon.vertices[i] = {float(i & 1), float(i >> 1), depths[i], 10 * i, 20 * i, 64};
    return polygon;
}

// Builds the one polygon that is_marker accepts for the given board. The super form is known by
// palette 1, color mode 5 and texture bank 2 and keeps the quad's own u, v and brightness; the
// other form needs palette 0x42, and its corners all carry u 11, v 15 and brightness 0.
polygon_object marker(bool super)
{
    polygon_object polygon = quad_at_depths(1, 1, 1, 1);
    polygon.palette = super ? 1 : 0x42;
    polygon.color_mode = super ? 5 : 0;
    polygon.texture_bank = super ? 2 : 0;
    for (polygon_vertex& corner : polygon.vertices) {
        corner.u = super ? corner.u : 11;
        corner.v = super ? corner.v : 15;
        corner.brightness = super ? 64 : 0;
    }
    return polygon;
}

// Larger keys come first, and equal keys come out in reverse order of submission. Keys 3, 7, 3, 7,
// 3 give 3, 1 for key 7 and then 4, 2, 0 for key 3, so a plain stable sort would fail here.
TEST(system22_scene, equal_keys_draw_the_first_submitted_last)
{
    std::vector<polygon_object> frame(5);
    const uint32_t keys[5] = {3, 7, 3, 7, 3};
    for (int i = 0; i < 5; ++i) {
        frame[i].sort_key = keys[i];
        // The palette serves as a tag holding the submission index, so the order can be read back
        // after the sort.
        frame[i].palette = i;
    }
    order_for_drawing(frame);
    std::vector<int> order;
    for (const polygon_object& polygon : frame)
        order.push_back(polygon.palette);
    EXPECT_EQ(order, (std::vector<int>{3, 1, 4, 2, 0}));
}

TEST(system22_scene, near_plane_clip_gives_fans_or_nothing)
{
    polygon_vertex out[8];
    // One corner behind: a pentagon, cut corners exactly on the plane with lerped attributes.
    const polygon_object one_behind = quad_at_depths(-1, 1, 1, 1);
    // Three corners stay and the two edges that meet at corner 0 are each cut once: 3 + 2 = 5.
    ASSERT_EQ(clip_near(one_behind, out), 5);
    int on_plane = 0;
    for (int i = 0; i < 5; ++i)
        on_plane += out[i].z == near_z;
    EXPECT_EQ(on_plane, 2);
    EXPECT_EQ(out[0].z, near_z); // the edge from corner 3 into corner 0 comes first
    // Depth falls from 1 at corner 3 to -1 at corner 0, a span of 2, so the cut lies (1 - near_z)
    // / 2 of the way along; y goes from 1 to 0 over the same edge.
    EXPECT_NEAR(out[0].y, 1.0f - 0.5f * (1.0f - near_z), 1e-4);
    // A depth of 0.000009 is positive but still nearer than near_z, so the whole quad is dropped.
    EXPECT_EQ(clip_near(quad_at_depths(-1, -1, -2, 0.000009f), out), 0);
    // One corner in front leaves that corner and two cuts, a triangle.
    EXPECT_EQ(clip_near(quad_at_depths(-1, -1, 1, -1), out), 3);

    std::vector<polygon_object> frame = {one_behind, quad_at_depths(-1, -1, -1, -1)};
    frame.push_back(quad_at_depths(-1, -1, -1, -1));
    frame.back().direct = 1; // direct polygons are never clipped
    frame.back().vertices[0].z = 2.0f;
    std::vector<gpu_vertex> vertices;
    build_vertices(frame, vertices);
    // The pentagon becomes a fan of three triangles, 9 vertices; the quad wholly behind adds none;
    // the direct quad keeps two triangles, 6 vertices, though three of its corners have negative
    // depth. Index 9 is therefore the direct quad's first vertex.
    ASSERT_EQ(vertices.size(), 9u + 6u);
    EXPECT_FLOAT_EQ(vertices[9].one_over_z, 2.0f); // w is z itself for direct polygons
    // u is 0 at corner 0; the half added to it is multiplied by w, as for the other polygons.
    EXPECT_FLOAT_EQ(vertices[9].u_over_z, 0.5f * 2.0f);
    EXPECT_FLOAT_EQ(vertices[2].one_over_z, 1.0f);
    EXPECT_FLOAT_EQ(vertices[0].one_over_z, 1.0f / near_z);
}

TEST(system22_scene, vertex_fields_and_palette_base)
{
    polygon_object polygon = quad_at_depths(4, 4, 4, 4);
    polygon.palette = 0xC5;
    polygon.flat_color = 0x00AB9876;
    polygon.color_mode = 0x1E;
    polygon.texture_bank = 0x13;
    polygon.fog_factor = 51;
    polygon.fog_color = {255, 0, 51};
    polygon.sprite_alpha = 0x1234;
    polygon.clip_rect = {1, 2, 3, 4};
    // The palette's top bit is dropped before it becomes the high byte: 0xC5 & 0x7F = 0x45.
    EXPECT_EQ(palette_base(polygon), 0x4500u);
    polygon.object_flags = 1;
    // Flag 1 adds an offset from bits 16 to 23 of flat_color, masked by the palette: 0xC5 | 0x1F =
    // 0xDF, 0xAB & 0xDF = 0x8B, and & 0x7F leaves 0x0B, so the base is 0x450B.
    EXPECT_EQ(palette_base(polygon), 0x4500u + (0xAB & (0xC5 | 0x1F) & 0x7F));
    polygon.object_flags = 4;
    // Flag 4 takes the base from the low half of flat_color instead and ignores the palette:
    // 0x9876 without its top bit is 0x1876.
    EXPECT_EQ(palette_base(polygon), 0x1876u);
    const gpu_vertex vertex = make_vertex(polygon, polygon.vertices[2]);
    EXPECT_FLOAT_EQ(vertex.one_over_z, 0.25f);
    EXPECT_FLOAT_EQ(vertex.v_over_z, 40.5f * 0.25f);
    EXPECT_FLOAT_EQ(vertex.brightness_over_z, 64.5f * 0.25f);
    EXPECT_FLOAT_EQ(vertex.palette[0], float(0x1876));
    EXPECT_FLOAT_EQ(vertex.palette[1], float(0x45));
    // Bit 4 is masked off both values, so 0x1E becomes 14 and, below, 0x13 becomes 3.
    EXPECT_FLOAT_EQ(vertex.color_mode, 14.0f);
    EXPECT_FLOAT_EQ(vertex.texture_bank, 3.0f);
    // Fog factor and fog color are scaled from bytes to 0..1: 51 / 255 = 0.2.
    EXPECT_FLOAT_EQ(vertex.fog, 0.2f);
    EXPECT_FLOAT_EQ(vertex.fog_color[2], 0.2f);
    // Just the low byte of sprite_alpha 0x1234 gets through.
    EXPECT_FLOAT_EQ(vertex.render_flags[1], float(0x34));
    EXPECT_FLOAT_EQ(vertex.render_flags[2], 4.0f);
    EXPECT_FLOAT_EQ(vertex.clip_rect[3], 4.0f);
    polygon.sprite = 1;
    polygon.sprite_tile = 777;
    // For a sprite the texture_bank field carries the tile number, unmasked.
    EXPECT_FLOAT_EQ(make_vertex(polygon, polygon.vertices[0]).texture_bank, 777.0f);
}

// held and state live across calls and drive the steps: a frame with a marker stores it and sets
// markers_fresh, the next frame without one gets the copy appended and sets markers_reused, and
// one more without clears both.
TEST(system22_scene, markers_are_held_for_exactly_one_frame_without_new_ones)
{
    for (bool super : {false, true}) {
        SCOPED_TRACE(super);
        std::vector<polygon_object> held;
        int32_t state = markers_none;
        std::vector<polygon_object> frame = {quad_at_depths(1, 1, 1, 1), marker(super)};
        apply_held_markers(frame, held, state, super);
        EXPECT_EQ(frame.size(), 2u);
        EXPECT_EQ(held.size(), 1u);
        EXPECT_EQ(state, markers_fresh);
        frame = {quad_at_depths(1, 1, 1, 1)};
        apply_held_markers(frame, held, state, super);
        EXPECT_EQ(frame.size(), 2u); // the old marker once
        EXPECT_EQ(state, markers_reused);
        frame = {quad_at_depths(1, 1, 1, 1)};
        apply_held_markers(frame, held, state, super);
        EXPECT_EQ(frame.size(), 1u);
        EXPECT_EQ(state, markers_none);
        EXPECT_TRUE(held.empty());
        // The other board's form is no marker.
        frame = {marker(!super)};
        apply_held_markers(frame, held, state, super);
        EXPECT_EQ(state, markers_none);
    }
    polygon_object direct_marker = marker(false);
    direct_marker.direct = 1;
    EXPECT_FALSE(is_marker(direct_marker, false));
    polygon_object bright = marker(false);
    // A single corner with other brightness is enough to reject the marker, so checking the first
    // corner alone won't do.
    bright.vertices[3].brightness = 1;
    EXPECT_FALSE(is_marker(bright, false));
}

// One mixer goes through all the decodes in order, since the fade latch and the super fields
// depend on what earlier calls left behind.
TEST(system22_scene, register_decode_scroll_super_and_the_screen_fade_latch)
{
    mixer_state mixer;
    const unsigned char scroll[16] = {0x03, 0xFF, 0x12, 0x34};
    std::vector<unsigned char> registers(32, 0);
    registers[7] = 0x93;
    EXPECT_FALSE(decode_text_registers(mixer, scroll, registers.data(), registers.size(), false));
    // Scroll words are big-endian and wrap at 10 bits: 0x3FF + 164 = 1187, which wraps to 163. For
    // y, 0x1234 keeps 0x234.
    EXPECT_EQ(mixer.text_scroll_x, (0x3FF + 164) & 0x3FF);
    EXPECT_EQ(mixer.text_scroll_y, 0x234);
    EXPECT_EQ(mixer.text_palette_base, 0x1300);
    EXPECT_EQ(mixer.screen_fade, (std::array<int32_t, 3>{256, 256, 256})); // zeros before any fade
    registers[20] = 0x40;                                                  // green 0x0040
    decode_text_registers(mixer, scroll, registers.data(), registers.size(), false);
    EXPECT_EQ(mixer.screen_fade, (std::array<int32_t, 3>{0, 0x40, 0}));
    registers[20] = 0;
    // The blue fade word ends at byte 22, so 22 bytes fall one short and the previous fade must
    // stay, even though register 20 is zero by now.
    decode_text_registers(mixer, scroll, registers.data(), 22, false); // too short to hold the fade
    EXPECT_EQ(mixer.screen_fade, (std::array<int32_t, 3>{0, 0x40, 0}));
    decode_text_registers(mixer, scroll, registers.data(), registers.size(), false);
    EXPECT_EQ(mixer.screen_fade, (std::array<int32_t, 3>{0, 0, 0})); // latched: zeros followed

    for (int i = 0; i < 32; ++i)
        registers[i] = static_cast<unsigned char>(0x40 + i);
    EXPECT_TRUE(decode_text_registers(mixer, scroll, registers.data(), registers.size(), true));
    EXPECT_EQ(mixer.text_palette_base, (0x40 + 27) * 256 & 0x7F00);
    EXPECT_EQ(mixer.poly_fade_color, (std::array<uint8_t, 3>{0x40, 0x41, 0x42}));
    EXPECT_TRUE(mixer.poly_fade_enabled);
    EXPECT_EQ(mixer.poly_alpha_color, 0x40 + 15);
    EXPECT_EQ(mixer.poly_alpha_pen, 0x40 + 16);
    EXPECT_EQ(mixer.poly_alpha_factor, 0x40 + 17);
    EXPECT_EQ(mixer.super_fade_color, (std::array<uint8_t, 3>{0x40 + 22, 0x40 + 23, 0x40 + 24}));
    EXPECT_EQ(mixer.super_fade_factor, 0x40 + 25);
    EXPECT_EQ(mixer.super_mixer_flags, 0x40 + 26);
    // A super decode puts the screen fade back to the neutral 256 and drops the latch.
    EXPECT_EQ(mixer.screen_fade, (std::array<int32_t, 3>{256, 256, 256}));
    EXPECT_FALSE(mixer.screen_fade_latched);
    // White is the neutral polygon fade color, so all three at 255 switch the fade off.
    registers[0] = registers[1] = registers[2] = 255;
    decode_text_registers(mixer, scroll, registers.data(), registers.size(), true);
    EXPECT_FALSE(mixer.poly_fade_enabled);
    // Going back to the other board's layout clears the super fields, so factor 0x59 doesn't
    // linger.
    EXPECT_TRUE(decode_text_registers(mixer, scroll, registers.data(), registers.size(), false));
    EXPECT_EQ(mixer.super_fade_factor, 0);
}

TEST(system22_scene, map_words_tile_map_little_endian_text_map_big_endian)
{
    std::vector<unsigned char> bytes(tile_map_bytes, 0);
    bytes[0] = 0x34;
    bytes[1] = 0x12;
    std::vector<uint16_t> words;
    tile_map_words(bytes.data(), words);
    EXPECT_EQ(words.size(), 1048576u);
    EXPECT_EQ(words[0], 0x1234);
    // The same vector is passed again and must shrink from 1048576 words to 4096, not grow.
    text_map_words(bytes.data(), words);
    EXPECT_EQ(words.size(), 4096u);
    EXPECT_EQ(words[0], 0x3412);
}

TEST(scene_shaders, every_stage_passes_the_reference_compiler)
{
    // The shell's lookup exits with nonzero when the tool is missing; the test is then skipped,
    // not failed.
    if (std::system("command -v glslangValidator >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "glslangValidator is not installed";
    test_env::temp_dir dir;
    struct stage {
        const char* name;
        const char* source;
    };
    const stage stages[] = {
        {"polygon.vert", polygon_vertex_source}, {"polygon.frag", polygon_fragment_source},
        {"text.vert", text_vertex_source},       {"text.frag", text_fragment_source},
        {"model2_polygon.vert", model2_gl::polygon_vertex_source},
        {"model2_polygon.frag", model2_gl::polygon_fragment_source},
        {"model2_layer.frag", model2_gl::layer_fragment_source},
    };
    for (const stage& s : stages) {
        // glslangValidator picks the shader stage from the .vert or .frag suffix, so the names in
        // the table matter.
        const auto path = dir.path() / s.name;
        // The unnamed stream closes at the end of this statement, which puts the whole source on
        // disk before the command reads it.
        std::ofstream(path) << s.source;
        const std::string command = "glslangValidator --quiet " + path.string() + " >/dev/null 2>&1";
        EXPECT_EQ(std::system(command.c_str()), 0) << s.name;
    }
}

} // namespace
