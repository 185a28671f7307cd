// The Model 2 frame on llvmpipe: layers, polygons from the shade palette and luma table, the
// first-drawn rule, checkerboard and transparency, and frames that are dropped or reuse memories.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <vector>

#include "tests/app/test_env.h"
#include "tests/video/model2_fixture.h"
#include "video/polygon_renderer_gpu.h"
#include "tests/video/video_test_hooks.h"

namespace {

using rgba = std::array<int, 4>;

using namespace model2_fixture;

// Draws Model 2 frames on a real display and compares the whole 496 x 384 picture with colours
// worked out on the CPU. Each test fills a frame from the shared fixture, presents it, reads the
// scene target back and gives mismatches a function that says which pixels polygons cover and in
// what colour. Expected colours come from build_shade_palette through shade_color, and
// texel_reference computes filtered texels for the last test. The renderer keeps sheets and tables
// between frames, so the order of presents within a test matters.
struct model2_gl_test : testing::Test {
    test_env::fake_home home;
    test_env::scoped_env env{"VELK_HEADLESS"};
    // Declared after home and env, so it is built after them and destroyed before them.
    polygon_renderer_gpu renderer;

    void SetUp() override
    {
        if (!std::getenv("DISPLAY"))
            GTEST_SKIP() << "needs the test X server";
        // A value inherited from the shell could select headless mode, which reads back zeros, so
        // it must be gone before initialize.
        unsetenv("VELK_HEADLESS");
        renderer_hooks() = {};
        emulator_settings settings;
        settings.vsync = false;
        ASSERT_TRUE(renderer.initialize(settings));
    }

    rgba pixel(const std::vector<uint8_t>& target, int x, int y) const // y from the top
    {
        // The target starts with the bottom row, so the top row, y = 0, is row 383 and begins at
        // byte 383 * 496 * 4 = 759872.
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
                // The front layer fills these ten rows and lies over the polygons, so covered is
                // not asked here. Its pixel 0xFF030201 has red in the low byte: 1, 2, 3, 255.
                if (y < 10)
                    expected = {1, 2, 3, 255};
                else if (!covered(x, y, expected))
                    expected = {int(back & 255), int(back >> 8 & 255), int(back >> 16 & 255), 255};
                if (pixel(target, x, y) != expected) {
                    // Only the first three mismatches are reported one by one, but all are counted
                    // in the result.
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
    // The higher window number is drawn first and the first polygon drawn keeps its pixels. The
    // overlap, columns 150 to 199 and rows 100 to 149, therefore shows this polygon even though
    // near_late has the smaller z.
    far_first.window_number = 2;
    model2_polygon mesh = square(300, 400, 200, 300, 1.0f);
    mesh.palette_index = 7;
    // Without a texture the luma is the shade divided by 4: 40 gives 10, just as 0xFF gives 63 and
    // 0x47 gives 17.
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
    // Rows of the luma table are 128 bytes and the column is the texel value halved: 133 * 128 +
    // 56 = 17080.
    const int texture_luma = luma_table[0x85 * 128 + (0x70 >> 1)];
    // The table value is scaled by the shade and capped at the last luma row. With shade 0xC0, a
    // table value of 60 gives 45, and 100 gives 75, which becomes 63.
    const rgba expected_color = shade_color(shades, 0x200, std::min((texture_luma * 0xC0) >> 8, 63));
    auto textured_cover = [&](int x, int y, rgba& out) {
        if (x < 100 || x >= 200 || y < 50 || y >= 150)
            return false;
        out = expected_color;
        return true;
    };
    renderer.present_model2_frame(frame);
    EXPECT_EQ(mismatches(renderer.read_scene_target(true), textured_cover), 0);
    // Copied, so it keeps the counts from before the next frame for the differences below.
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
    // One upload each for the back and the front layer.
    EXPECT_EQ(after.layer_uploads - before.layer_uploads, 2);
    EXPECT_EQ(after.vertex_uploads - before.vertex_uploads, 1);
    EXPECT_EQ(after.sheet_uploads, before.sheet_uploads);
    EXPECT_EQ(after.table_uploads, before.table_uploads);

    // Dropped frames: the previous picture stays and nothing is printed.
    const auto kept = renderer.read_scene_target(true);
    const int64_t drawn = renderer.model2_counters().frames_drawn;
    // Each of these frames has a single fault. One sheet without the other is dropped, unlike the
    // lean frame, where both were absent; the layer and the luma table are each one element short.
    // Their display lists are empty, so drawing one would erase the square and differ from the
    // kept picture.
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
    // Pen 15 is 0xF0, column 120 of the row. The luma_table and shades taken from the first frame
    // still apply, because full_frame fills its tables from fixed seeds.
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

// The filtered texel as the drawing rules give it, for renderer 2.
struct texel_reference {
    // Held by reference, so the frame must outlive this object and keep its sheets unchanged while
    // texels are fetched.
    const model2_gpu_frame& frame;
    // Bits 0-2 and 3-5 give width and height as 32 shifted left, 0x40 and 0x80 let u and v wrap,
    // and 0x100 and 0x200 mirror them.
    uint32_t h0;
    // Bits 0-5 and 6-10 give the texture's position in steps of 32 texels, and bit 12 selects the
    // sheet.
    uint32_t h2;

    static uint32_t blend(uint32_t a, uint32_t b, int t)
    {
        // When b is below a, the difference wraps round and the mask removes the carry. For a =
        // 0x70, b = 0x30, t = 0x80 the sum is 0x01000050, and 0x50 is left.
        return (a + (((b - a) * static_cast<uint32_t>(t)) >> 8)) & 0x00FF00FFu;
    }
    uint32_t fetch(int base_x, int base_y, int x, int y, int level) const
    {
        int sx = base_x + x;
        int sy = base_y + y;
        // Columns past 1023 continue in the other 1024 rows: column 1030 of row 10 becomes column
        // 6 of row 1034.
        if (sx >= 1024) {
            sx -= 1024;
            sy ^= 1024;
        }
        // A 16-bit word holds a block of 2 x 2 texels, so a row of blocks is 512 words.
        const int address = 2 * ((sy / 2) * 512 + sx / 2);
        // Odd levels are read from the opposite sheet to even ones.
        const int sheet = ((h2 >> 12) & 1) ^ (level & 1);
        const auto& bytes = sheet ? frame.texture_sheet1 : frame.texture_sheet0;
        const uint32_t value = bytes[address] + 256u * bytes[address + 1];
        // The even row is in the high byte and the even column in the high four bits. Parity is
        // taken from x and y before the base is added.
        const uint32_t byte = (y & 1) ? value & 0xFF : value >> 8;
        return ((x & 1) ? byte : byte >> 4) & 15;
    }
    static void seam(int& a, int& b, int& fraction)
    {
        // A neighbour of 0 means the pair straddles the texture's edge. Instead of blending across
        // it, the nearer texel gets the full weight. With width 64 and the pair 63, 0, a fraction
        // of 0x90 selects texel 0, and 0x40 becomes 62, 63 with weight 0x100, which is texel 63.
        if (b != 0)
            return;
        if (fraction >= 0x80) {
            a = 0;
            b = 1;
            fraction = 0;
        } else {
            b = a;
            a -= 1;
            fraction = 0x100;
        }
    }
    uint32_t filtered(int level, int u, int v) const
    {
        const int w = (32 << (h0 & 7)) >> level;
        const int h = (32 << ((h0 >> 3) & 7)) >> level;
        // The offset is subtracted before the shift, so it disappears at level 0 but moves smaller
        // levels elsewhere. For a position field of 3, level 0 starts at column 96 and level 2 at
        // (96 - 2048) / 4 + 2048 = 1560.
        const int base_x = ((32 * int(h2 & 0x3F) - 2048) >> level) & 2047;
        const int base_y = ((32 * int((h2 >> 6) & 0x1F) - 1024) >> level) & 1023;
        u >>= level;
        v >>= level;
        const bool mirror_u = h0 & 0x100;
        const bool mirror_v = h0 & 0x200;
        // In odd repeats the coordinate runs backwards. With width 64, u = 64 * 256 is inverted
        // and ends up on texel 63, the last one before the edge.
        if (mirror_u && (u & (w * 256)))
            u = ~u;
        if (mirror_v && (v & (h * 256)))
            v = ~v;
        // Texel centres lie at half steps, so half a texel is taken off: u = 0x80 becomes texel 0
        // with fraction 0.
        u -= 0x80;
        v -= 0x80;
        int fu = u & 0xFF;
        int fv = v & 0xFF;
        // Width and height are powers of two, so the mask also brings negative coordinates into
        // range.
        int ua = (u >> 8) & (w - 1);
        int ub = (ua + 1) & (w - 1);
        int va = (v >> 8) & (h - 1);
        int vb = (va + 1) & (h - 1);
        // The edge is blended across only when the wrap bit is set and mirroring is off. In the
        // test below that holds for v but not for u.
        if (!((h0 & 0x40) && !mirror_u))
            seam(ua, ub, fu);
        if (!((h0 & 0x80) && !mirror_v))
            seam(va, vb, fv);
        // Pens are raised to 0x00-0xF0 before blending, so the low four bits can hold the result's
        // fraction.
        const uint32_t top = blend(fetch(base_x, base_y, ua, va, level) << 4, fetch(base_x, base_y, ub, va, level) << 4, fu);
        const uint32_t bottom =
            blend(fetch(base_x, base_y, ua, vb, level) << 4, fetch(base_x, base_y, ub, vb, level) << 4, fu);
        return blend(top, bottom, fv);
    }
};

TEST_F(model2_gl_test, filtered_texels_at_two_levels_with_mirror_wrap_and_level_blend)
{
    model2_gpu_frame frame = full_frame(0);
    // The sheets hold different noise, so reading the wrong sheet for a level changes the picture.
    frame.texture_sheet0 = noise(1048576, 11);
    frame.texture_sheet1 = noise(1048576, 12);
    const auto shades = model2_video::build_shade_palette(frame);
    const uint32_t h0 = 0x1 | 0x80 | 0x100; // 64 x 32, v wraps, u mirrors
    const uint32_t h2 = 3 | 5 << 6 | 1 << 12;
    struct level_case {
        float z;
        int lod_base;
        int level;
        int level_weight; // -1: no second level
    };
    // z 1: mml 0, level 0. z 2, bias -40: mml 296, level 2 blended with level 3 by 80.
    for (const level_case c : {level_case{1.0f, 0, 0, -1}, level_case{2.0f, -40, 2, 80}}) {
        SCOPED_TRACE(c.z);
        // The first pixel centre gives u * 256 = 5184.5, cut to 5184. A rounding error under half
        // a step in the renderer's interpolation cannot change that integer.
        const float a = 20.0f + 1.0f / 512.0f; // u * 256 sits half-way between integers at pixel centres
        const float b = 7.0f + 1.0f / 512.0f;
        model2_polygon record = square(100, 200, 50, 150, c.z);
        record.kind = 2;
        record.palette_index = 0x155;
        record.shade = 0xE0;
        record.lod_base = c.lod_base;
        record.attributes = {uint16_t(h0), 0x21, uint16_t(h2), 0};
        record.vertices[0].u = record.vertices[3].u = a;
        // Fifty texels over 100 pixels is half a texel per pixel. u runs from 20 to 70, past the
        // mirror edge at 64, and v from 7 to 57, past the wrap at 32.
        record.vertices[1].u = record.vertices[2].u = a + 50;
        record.vertices[0].v = record.vertices[1].v = b;
        record.vertices[2].v = record.vertices[3].v = b + 50;
        frame.display_list = {record};
        renderer.present_model2_frame(frame);
        const texel_reference reference{frame, h0, h2};
        EXPECT_EQ(mismatches(renderer.read_scene_target(true),
                             [&](int x, int y, rgba& out) {
                                 if (x < 100 || x >= 200 || y < 50 || y >= 150)
                                     return false;
                                 // All four corners have the same z, so texture coordinates change
                                 // linearly across the screen and can be computed from the pixel
                                 // centre.
                                 const int u = static_cast<int>((a + 0.5 * (x - 100 + 0.5)) * 256.0);
                                 const int v = static_cast<int>((b + 0.5 * (y - 50 + 0.5)) * 256.0);
                                 uint32_t sample = reference.filtered(c.level, u, v);
                                 if (c.level_weight >= 0)
                                     sample = texel_reference::blend(sample, reference.filtered(c.level + 1, u, v),
                                                                     c.level_weight);
                                 // Only the low byte is the filtered value, since the mask in
                                 // blend also lets bits 16-23 through. A sample of 0x5A reads
                                 // column 45 of row 0x21.
                                 const int texture_luma = frame.luma_table[0x21 * 128 + ((sample & 0xFF) >> 1)];
                                 out = shade_color(shades, 0x155, std::min((texture_luma * 0xE0) >> 8, 63));
                                 return true;
                             }),
                  0);
    }
}

} // namespace
