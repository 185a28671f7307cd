// The Model 2 frame on llvmpipe: layers, polygons from the shade palette and luma table, the
// first-drawn rule, checkerboard and transparency, and frames that are dropped or reuse memories.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <vector>

#include "tests/app/test_env.h"
#include "video/polygon_renderer_gpu.h"

namespace {

using rgba = std::array<int, 4>;

std::vector<uint8_t> noise(std::size_t size, uint32_t seed)
{
    std::vector<uint8_t> bytes(size);
    uint32_t state = seed * 2654435761u + 7;
    for (uint8_t& byte : bytes) {
        state = state * 1664525u + 1013904223u;
        byte = static_cast<uint8_t>(state >> 24);
    }
    return bytes;
}

constexpr int width = 496;
constexpr int height = 384;

uint32_t back_pixel(int x, int y) { return uint32_t(x & 255) | uint32_t(y & 255) << 8 | 0x40u << 16 | 0xFFu << 24; }

// A square facing the camera at depth z, covering screen columns x0..x1 and rows y0..y1 (top
// down) of a full-screen window centred at (248, 192).
model2_polygon square(int x0, int x1, int y0, int y1, float z)
{
    model2_polygon record;
    record.vertex_count = 4;
    record.kind = 0;
    record.header = 0x100;
    record.window = {0, 0, 495, 383};
    record.centre = {248, 192};
    auto corner = [z](int x, int y) {
        return model2_polygon_vertex{(x - 248) * z, (192 - y) * z, z, 4.3f, 4.3f};
    };
    record.vertices = {corner(x0, y0), corner(x1, y0), corner(x1, y1), corner(x0, y1)};
    return record;
}

struct model2_gl_test : testing::Test {
    test_env::fake_home home;
    test_env::scoped_env env{"VELK_HEADLESS"};
    polygon_renderer_gpu renderer;

    void SetUp() override
    {
        if (!std::getenv("DISPLAY"))
            GTEST_SKIP() << "needs the test X server";
        unsetenv("VELK_HEADLESS");
        renderer_hooks() = {};
        emulator_settings settings;
        settings.vsync = false;
        ASSERT_TRUE(renderer.initialize(settings));
    }

    static model2_gpu_frame full_frame(uint8_t sheet_byte)
    {
        model2_gpu_frame frame;
        frame.back_layer.resize(width * height);
        frame.front_layer.assign(width * height, 0);
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x) {
                frame.back_layer[y * width + x] = back_pixel(x, y);
                if (y < 10)
                    frame.front_layer[y * width + x] = 0xFF030201u;
            }
        frame.texture_sheet0.assign(1048576, sheet_byte);
        frame.texture_sheet1.assign(1048576, sheet_byte);
        frame.luma_table = noise(32768, 1);
        frame.palette = noise(16384, 2);
        frame.color_levels = noise(49152, 3);
        return frame;
    }
    rgba pixel(const std::vector<uint8_t>& target, int x, int y) const // y from the top
    {
        const std::size_t at = (static_cast<std::size_t>(height - 1 - y) * width + x) * 4;
        return {target[at], target[at + 1], target[at + 2], target[at + 3]};
    }
    // Mismatching pixels against layers plus `covered` (which returns false for uncovered ones).
    template <typename Covered>
    int mismatches(const std::vector<uint8_t>& target, Covered covered)
    {
        int wrong = 0;
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x) {
                rgba expected;
                const uint32_t back = back_pixel(x, y);
                if (y < 10)
                    expected = {1, 2, 3, 255};
                else if (!covered(x, y, expected))
                    expected = {int(back & 255), int(back >> 8 & 255), int(back >> 16 & 255), 255};
                if (pixel(target, x, y) != expected) {
                    if (wrong < 3)
                        ADD_FAILURE() << "pixel " << x << "," << y;
                    ++wrong;
                }
            }
        return wrong;
    }
    static rgba shade_color(const std::vector<uint8_t>& shades, int color, int luma)
    {
        const std::size_t at = (static_cast<std::size_t>(luma) * 1024 + color) * 3;
        return {shades[at], shades[at + 1], shades[at + 2], 255};
    }
};

TEST_F(model2_gl_test, untextured_checkerboard_and_first_drawn_polygons_over_the_back_layer)
{
    model2_gpu_frame frame = full_frame(0x77);
    const auto shades = model2_video::build_shade_palette(frame);
    model2_polygon near_late = square(100, 200, 50, 150, 2.0f); // nearer, drawn second
    near_late.palette_index = 0x123;
    near_late.shade = 0xFF; // luma 63
    near_late.window_number = 1;
    model2_polygon far_first = square(150, 250, 100, 200, 8.0f);
    far_first.palette_index = 0x3FE;
    far_first.shade = 0x47; // luma 17
    far_first.window_number = 2;
    model2_polygon mesh = square(300, 400, 200, 300, 1.0f);
    mesh.palette_index = 7;
    mesh.shade = 40;
    mesh.attributes[0] = 0x8000;
    frame.display_list = {near_late, far_first, mesh};
    renderer.present_model2_frame(frame);
    const auto target = renderer.read_scene_target(true);
    ASSERT_EQ(target.size(), std::size_t(width) * height * 4);
    EXPECT_EQ(mismatches(target, [&](int x, int y, rgba& out) {
                  if (x >= 150 && x < 250 && y >= 100 && y < 200)
                      out = shade_color(shades, 0x3FE, 17);
                  else if (x >= 100 && x < 200 && y >= 50 && y < 150)
                      out = shade_color(shades, 0x123, 63);
                  else if (x >= 300 && x < 400 && y >= 200 && y < 300 && ((x ^ y) & 1))
                      out = shade_color(shades, 7, 10);
                  else
                      return false;
                  return true;
              }),
              0);
}

TEST_F(model2_gl_test, textured_luma_path_transparent_pens_and_kept_memories)
{
    model2_gpu_frame frame = full_frame(0x77); // every texel pen 7: 0x70 at any level and weight
    const auto shades = model2_video::build_shade_palette(frame);
    const auto luma_table = frame.luma_table;
    model2_polygon textured = square(100, 200, 50, 150, 2.0f);
    textured.kind = 2;
    textured.palette_index = 0x200;
    textured.shade = 0xC0;
    textured.attributes[1] = 0x85; // luma row block 0x85
    frame.display_list = {textured};
    const int texture_luma = luma_table[0x85 * 128 + (0x70 >> 1)];
    const rgba expected_color = shade_color(shades, 0x200, std::min((texture_luma * 0xC0) >> 8, 63));
    auto textured_cover = [&](int x, int y, rgba& out) {
        if (x < 100 || x >= 200 || y < 50 || y >= 150)
            return false;
        out = expected_color;
        return true;
    };
    renderer.present_model2_frame(frame);
    EXPECT_EQ(mismatches(renderer.read_scene_target(true), textured_cover), 0);
    const model2_gl::frame_state before = renderer.model2_counters();

    // No sheets or tables: drawn with the old ones, and only the layers and vertices travel.
    model2_gpu_frame lean = full_frame(0);
    lean.texture_sheet0.clear();
    lean.texture_sheet1.clear();
    lean.luma_table.clear();
    lean.palette.clear();
    lean.color_levels.clear();
    lean.display_list = {textured};
    renderer.present_model2_frame(lean);
    EXPECT_EQ(mismatches(renderer.read_scene_target(true), textured_cover), 0);
    const model2_gl::frame_state& after = renderer.model2_counters();
    EXPECT_EQ(after.layer_uploads - before.layer_uploads, 2);
    EXPECT_EQ(after.vertex_uploads - before.vertex_uploads, 1);
    EXPECT_EQ(after.sheet_uploads, before.sheet_uploads);
    EXPECT_EQ(after.table_uploads, before.table_uploads);

    // Dropped frames: the previous picture stays and nothing is printed.
    const auto kept = renderer.read_scene_target(true);
    const int64_t drawn = renderer.model2_counters().frames_drawn;
    model2_gpu_frame one_sheet = full_frame(0xFF);
    one_sheet.texture_sheet1.clear();
    model2_gpu_frame short_layer = full_frame(0xFF);
    short_layer.front_layer.resize(190463);
    model2_gpu_frame short_table = full_frame(0xFF);
    short_table.luma_table.resize(32767);
    testing::internal::CaptureStderr();
    for (model2_gpu_frame* dropped : {&one_sheet, &short_layer, &short_table})
        renderer.present_model2_frame(*dropped);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(renderer.model2_counters().frames_drawn, drawn);
    EXPECT_EQ(renderer.read_scene_target(true), kept);

    // Renderer 3 with every texel pen 15 draws nothing; renderer 2 draws the same texels.
    model2_gpu_frame clear_pens = full_frame(0xFF);
    model2_polygon see_through = textured;
    see_through.kind = 3;
    clear_pens.display_list = {see_through};
    renderer.present_model2_frame(clear_pens);
    EXPECT_EQ(mismatches(renderer.read_scene_target(true), [](int, int, rgba&) { return false; }), 0);
    clear_pens.display_list[0].kind = 2;
    renderer.present_model2_frame(clear_pens);
    const int opaque_luma = luma_table[0x85 * 128 + (0xF0 >> 1)];
    const rgba opaque_color = shade_color(shades, 0x200, std::min((opaque_luma * 0xC0) >> 8, 63));
    EXPECT_EQ(mismatches(renderer.read_scene_target(true),
                         [&](int x, int y, rgba& out) {
                             if (x < 100 || x >= 200 || y < 50 || y >= 150)
                                 return false;
                             out = opaque_color;
                             return true;
                         }),
              0);
}

} // namespace
