// The System 22 scene on llvmpipe: every pixel of small synthetic scenes against a CPU reference
// written from the drawing rules (texel addressing, pens, shade, clip, text layer, Super blending).
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "config/paths.h"
#include "tests/app/test_env.h"
#include "tests/video/system22_fixture.h"
#include "video/polygon_renderer_gpu.h"
#include "tests/video/video_test_hooks.h"

namespace {

using namespace system22_fixture;

// Draws small scenes with a real renderer and compares the scene target it reads back with colours
// worked out on the CPU from the same memories. SetUp submits the noise textures and palette with
// the text layer off. A test then edits memories, submits the edited ones again, queues polygons,
// calls render_scene and reads the target. The renderer hooks are shared between tests, so they
// are reset on both sides of each one.
struct system22_gl_test : testing::Test {
    // Members are built in this order and destroyed in reverse, so the home exists before the
    // renderer does and outlives it.
    test_env::fake_home home;
    test_env::scoped_env env{"VELK_HEADLESS"};
    polygon_renderer_gpu renderer;
    memories memory;
    rgba_color background{10, 20, 30, 0};

    void SetUp() override
    {
        if (!std::getenv("DISPLAY"))
            GTEST_SKIP() << "needs the test X server";
        unsetenv("VELK_HEADLESS");
        renderer_hooks() = {};
        // Lets a test tell from back_buffer() whether a scene was presented: it stays empty until
        // then.
        renderer_hooks().keep_back_buffer = true;
        emulator_settings settings;
        settings.vsync = false;
        ASSERT_TRUE(renderer.initialize(settings));
        renderer.submit_textures(memory.texture.data(), memory.texture.size(), memory.tile_map.data(),
                                 memory.tile_map.size(), memories::offset, 8, true);
        renderer.submit_palette(memory.palette.data(), memory.palette.size());
        // Mask 0 leaves the text layer out while polygons still draw. Tests that want text set the
        // mask to 4.
        renderer.set_system22_layer_mask(0);
    }
    // gtest runs this after a skipped or failed SetUp as well, so changed hooks don't reach the
    // next test.
    void TearDown() override { renderer_hooks() = {}; }

    void submit_text(bool super)
    {
        renderer.submit_text_layer(memory.characters.data(), memory.characters.size(), memory.text_map.data(),
                                   memory.text_map.size(), memory.scroll.data(), memory.registers.data(),
                                   memory.registers.size(), super);
    }
    rgba pixel(const std::vector<uint8_t>& target, int x, int y) const // y counted from the top
    {
        // The target's rows run from the bottom up, so the top row, y 0, is stored as row 479.
        const std::size_t at = (static_cast<std::size_t>(479 - y) * 640 + x) * 4;
        return {target[at], target[at + 1], target[at + 2], target[at + 3]};
    }
    rgba clear_pixel() const { return {background.red, background.green, background.blue, 0}; }
    // Pixels differing from `expected` by more than `tolerance` in any channel.
    template <typename Expected>
    int mismatches(const std::vector<uint8_t>& target, Expected expected, int tolerance)
    {
        int wrong = 0;
        for (int y = 0; y < 480; ++y)
            for (int x = 0; x < 640; ++x)
                if (!close(pixel(target, x, y), expected(x, y), tolerance)) {
                    // Only the first three positions are printed, which keeps a wholly wrong
                    // picture from flooding the output; the full count is still returned.
                    if (wrong < 3)
                        ADD_FAILURE() << "pixel " << x << "," << y;
                    ++wrong;
                }
        return wrong;
    }
};

TEST_F(system22_gl_test, direct_polygons_match_the_texel_pen_and_shade_rules_at_every_pixel)
{
    // The Part's case: u 0x123, v 0x456 in bank 1 reads map row 0x145, column 0x12 and the high
    // nibble of attribute byte 0xA289; mirrored x gives ix 12, iy 6; texel 0xD8 in mode 6 is pen 2.
    const uint32_t map_index = 0x145 * 256 + 0x12;
    // Map words are little-endian, so these two bytes give tile 0x2345.
    memory.tile_map[2 * map_index] = 0x45;
    memory.tile_map[2 * map_index + 1] = 0x23;
    memory.tile_map[0x200000 + 0xA289] = 0x5A; // attribute 5: keep the tile, mirror x
    // That tile starts at 0x234500, above the 0x200000 offset below which the CPU reader takes
    // texels as 0.
    memory.texture[0x2345 * 256 + 6 * 16 + 12] = 0xD8;
    renderer.submit_textures(memory.texture.data(), memory.texture.size(), memory.tile_map.data(),
                             memory.tile_map.size(), memories::offset, 8, true);

    struct paint_case {
        int color_mode;
        uint32_t object_flags;
        std::array<float, 4> clip;
    };
    // Mode 6 takes two-bit pens, modes 0 and 1 whole bytes, and 0xB the low nibble with the upper
    // pen group. Mode 1 also marks the polygon as over the text, and object flag 2 swaps the
    // texture for the flat colour. Clip rows 200 to 259 are off centre, so counting them from the
    // bottom would show as 220 to 279.
    const paint_case cases[] = {
        {6, 0, {0, 639, 0, 479}},
        {0, 0, {0, 639, 0, 479}},
        {0xB, 0, {300, 339, 200, 259}},
        {1, 0, {0, 639, 0, 479}},
        {0, 2, {0, 639, 0, 479}},
    };
    for (const paint_case& c : cases) {
        SCOPED_TRACE(c.color_mode);
        // Centred on 320,240, the quad covers columns 270 to 369 and rows 190 to 289. Fifty texels
        // over 100 pixels make half a texel a pixel.
        polygon_object polygon = direct_quad(-50, 50, -50, 50, 0x100, 0x100 + 50, 0x440, 0x440 + 50, 40);
        polygon.texture_bank = 1;
        polygon.palette = 0x80 | 0x13; // bit 7 ignored
        polygon.color_mode = c.color_mode;
        polygon.object_flags = c.object_flags;
        // Only the low bits pick a colour: the expected index is 0x1234, without the 0xAB above
        // it.
        polygon.flat_color = 0x00AB1234;
        polygon.clip_rect = c.clip;
        renderer.submit_polygons(&polygon, 1);
        renderer.render_scene(identity(), background);
        const auto target = renderer.read_scene_target(false);
        ASSERT_EQ(target.size(), 640u * 480 * 4);
        // Brightness 40 shades by 40.5 / 64, about 0.63; flat polygons keep their palette colour
        // unshaded.
        const double shade = c.object_flags ? 1.0 : 40.5 / 64.0;
        auto expected = [&](int x, int y) -> rgba {
            // The quad's right and bottom edges are exclusive but the clip limits are inclusive:
            // with a limit of 339, column 339 is still drawn.
            if (x < 270 || x >= 370 || y < 190 || y >= 290 || x < c.clip[0] || x > c.clip[1] || y < c.clip[2] ||
                y > c.clip[3])
                return clear_pixel();
            // Texture coordinates are taken at the pixel centre with half a texel added. Column
            // 339 gives 0x100 + 0.5 + 34.75, which truncates to 0x123.
            const double u = 0x100 + 0.5 + (x - 270 + 0.5) * 0.5;
            const double v = 0x440 + 0.5 + (y - 190 + 0.5) * 0.5;
            const uint32_t tx = static_cast<uint32_t>(u) & 0xFFF;
            // The row wraps within 4096 before the bank is added, so bank 1 puts v 0x456 at row
            // 0x1456.
            const uint32_t ty = (static_cast<uint32_t>(v) & 0xFFF) | (1u << 12);
            const uint32_t index = c.object_flags ? 0x1234 : memories::pen_index(0x1300, c.color_mode, memory.texel(tx, ty));
            const auto color = memory.color(index);
            const int over_text = (c.color_mode & 7) == 1 ? 255 : 0;
            return {shade_byte(color[0], shade), shade_byte(color[1], shade), shade_byte(color[2], shade), over_text};
        };
        // One step of tolerance allows for rounding differences between the GPU and the CPU sum.
        EXPECT_EQ(mismatches(target, expected, 1), 0);
        if (c.color_mode == 6) {
            // Pen 2 is worked out by hand here: 0xD8 shifted right by two, low two bits. This
            // check doesn't go through the CPU texel reader, so a mistake made alike in reader and
            // shader would still show. Columns 339 and 340 both fall on texel column 0x123.
            const auto color = memory.color(0x1300 + 0xEC + 2);
            for (int x : {270 + 69, 270 + 70})
                EXPECT_TRUE(close(pixel(target, x, 190 + 43), {shade_byte(color[0], shade), shade_byte(color[1], shade),
                                                              shade_byte(color[2], shade), 0}, 1));
        }
    }
}

TEST_F(system22_gl_test, wrong_layouts_print_and_keep_the_old_memories_short_inputs_are_silent)
{
    polygon_object polygon = direct_quad(-50, 50, -50, 50, 0x100, 0x100 + 50, 0x440, 0x440 + 50, 64);
    renderer.submit_polygons(&polygon, 1);
    renderer.render_scene(identity(), background);
    const auto before = renderer.read_scene_target(false);

    // Large enough for nine banks, so in the first call the bank count and the matching size are
    // what is wrong, not the buffer.
    const std::vector<uint8_t> zeros(memories::offset + 9 * 0x200000, 0);
    // A byte of 0xFF holds two pens of 15, the transparent one. This valid text layer draws
    // nothing even once the mask turns text on.
    std::fill(memory.characters.begin(), memory.characters.end(), 0xFF); // every pen transparent
    submit_text(false);
    testing::internal::CaptureStderr();
    renderer.submit_textures(zeros.data(), zeros.size(), zeros.data(), 0x280000, memories::offset, 9, true);
    // One byte short of the 0x280000 the tile map needs; the sprite call below is one byte short
    // of 16 MiB.
    renderer.submit_textures(zeros.data(), zeros.size(), zeros.data(), 2621439, memories::offset, 8, true);
    renderer.submit_sprites(zeros.data(), 16777215);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "Texture region must use the 16 MiB System 22 layout\n"
              "Texture region must use the 16 MiB System 22 layout\n"
              "Sprite region must use the 16 MiB Super System 22 layout\n");
    testing::internal::CaptureStderr();
    // One byte short of three 32768-byte colour planes. Were the zeros taken, the polygon would
    // turn black.
    renderer.submit_palette(zeros.data(), 98303);
    renderer.set_system22_layer_mask(4);
    renderer.submit_text_layer(zeros.data(), 131071, zeros.data(), 8192, zeros.data(), zeros.data(), 32, false);
    // These sizes would do but for the register block: 16 bytes are too few when the Super flag is
    // set.
    renderer.submit_text_layer(zeros.data(), 131072, zeros.data(), 8192, zeros.data(), zeros.data(), 16, true);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    renderer.submit_polygons(&polygon, 1);
    renderer.render_scene(identity(), background);
    EXPECT_EQ(renderer.read_scene_target(false), before); // pen 0 of the short layers would show
}

TEST_F(system22_gl_test, empty_polygon_list_clears_draws_the_text_layer_and_presents)
{
    memory.registers[7] = 0x85; // palette base 0x500
    submit_text(false);
    renderer.set_system22_layer_mask(4);
    // Over-text polygons stay in front of the text; others go under it.
    polygon_object under = direct_quad(-200, 0, -100, 100, 0, 0, 0, 0, 64);
    under.object_flags = 2;
    under.flat_color = 0x0777;
    polygon_object over = direct_quad(0, 200, -100, 100, 0, 0, 0, 0, 64);
    over.object_flags = 2;
    over.flat_color = 0x0888;
    over.color_mode = 1;
    const polygon_object pair[2] = {under, over};
    // Nothing has been presented yet, which gives the check after render_scene its meaning.
    EXPECT_TRUE(renderer.back_buffer().empty());
    renderer.submit_polygons(pair, 2);
    renderer.render_scene(identity(), background);
    EXPECT_FALSE(renderer.back_buffer().empty()); // presented
    // The tests run from front to back: the over-text polygon, the text, the polygon under it,
    // then the background. Text and over-text pixels carry alpha 255, the others 0.
    auto scene = [&](int x, int y, bool polygons) -> rgba {
        if (polygons && y >= 140 && y < 340 && x >= 320 && x < 520) {
            const auto c = memory.color(0x888);
            return {c[0], c[1], c[2], 255};
        }
        const int text = memory.text_index(x, y);
        if (text >= 0) {
            const auto c = memory.color(static_cast<uint32_t>(text));
            return {c[0], c[1], c[2], 255};
        }
        if (polygons && y >= 140 && y < 340 && x >= 120 && x < 320) {
            const auto c = memory.color(0x777);
            return {c[0], c[1], c[2], 0};
        }
        return clear_pixel();
    };
    EXPECT_EQ(mismatches(renderer.read_scene_target(false), [&](int x, int y) { return scene(x, y, true); }, 0), 0);

    // render_scene uses up the submitted list, so a second call draws the text over a cleared
    // background with no polygons.
    renderer.render_scene(identity(), background); // nothing submitted since
    EXPECT_EQ(mismatches(renderer.read_scene_target(false), [&](int x, int y) { return scene(x, y, false); }, 0), 0);
}

// A scene passed over (a newer one was queued) presents nothing, but its markers are held for the next scene
// as a drawn one's are, and the palette it brought is the one the next picture shows.
TEST_F(system22_gl_test, a_passed_scene_holds_its_markers_and_the_next_picture_shows_its_palette)
{
    // The upper limits lie below the lower ones, so no pixel passes the clip.
    const std::array<float, 4> nowhere{0, -1, 0, -1};
    polygon_object marker;
    marker.palette = 0x42;
    for (polygon_vertex& corner : marker.vertices)
        corner = {0, 0, 1, 11, 15, 0}; // zero area: counted, never rasterised
    marker.clip_rect = nowhere;
    polygon_object quad = direct_quad(0, 200, -100, 100, 0, 0, 0, 0, 64);
    quad.object_flags = 2;
    quad.flat_color = 0x0888;
    quad.color_mode = 1;

    const std::size_t at = 8 * 256 + 0x88; // pen 0x888
    // The palette holds its red, green and blue planes 32768 bytes apart, so pen 0x888 becomes
    // 0x21, 0x51, 0x81.
    for (std::size_t plane = 0; plane < 3; ++plane)
        memory.palette[plane * 32768 + at] = static_cast<uint8_t>(0x21 + 0x30 * plane);
    renderer.submit_palette(memory.palette.data(), memory.palette.size());
    renderer.submit_polygons(&marker, 1);
    // The new palette is submitted before the skipped scene and not again, so the colour check
    // below can pass only if skipping kept it.
    renderer.skip_scene();
    EXPECT_TRUE(renderer.back_buffer().empty()) << "a passed scene was presented";
    EXPECT_EQ(renderer.system22_state().held_markers.size(), 1u);

    renderer.submit_polygons(&quad, 1);
    renderer.render_scene(identity(), background);
    EXPECT_FALSE(renderer.back_buffer().empty());
    // Each four-cornered polygon is drawn as two triangles: six vertices for the quad and six for
    // the held marker.
    EXPECT_EQ(renderer.system22_state().vertices_drawn, 12u) << "the passed scene's marker was not held";
    // Column 420, row 240 lies inside the quad, which covers columns 320 to 519 and rows 140 to
    // 339.
    const rgba shown = pixel(renderer.read_scene_target(false), 420, 240);
    EXPECT_EQ(shown, (rgba{0x21, 0x51, 0x81, 255})) << "the passed scene's palette was not shown";
}

TEST_F(system22_gl_test, super_sprites_blend_by_their_alpha_unless_the_alpha_palette_keeps_them_opaque)
{
    memory.registers[0] = memory.registers[1] = memory.registers[2] = 255; // polygon fade off
    memory.registers[15] = 0x21; // alpha palette
    memory.registers[16] = 0x33; // alpha pen
    submit_text(true);
    auto sprite_pen = [](int ix, int iy) {
        // Along the diagonals, one texel in five is the transparent pen 0xFF and the next is the
        // alpha pen 0x33, so both special pens lie among ordinary ones.
        const int k = (ix + iy) % 5;
        return k == 0 ? 0xFF : k == 1 ? 0x33 : (ix * 7 + iy * 3) & 0xFF;
    };
    for (int iy = 0; iy < 32; ++iy)
        for (int ix = 0; ix < 32; ++ix)
            memory.sprites[5 * 1024 + iy * 32 + ix] = static_cast<uint8_t>(sprite_pen(ix, iy));
    renderer.submit_sprites(memory.sprites.data(), memory.sprites.size());
    auto sprite = [](float x, int palette) {
        polygon_object quad;
        quad.sprite = quad.direct = 1;
        quad.palette = palette;
        quad.sprite_tile = 5;
        quad.sprite_alpha = 0x180; // low byte 0x80
        quad.clip_rect = {0, 639, 0, 479};
        // Sprite corners are screen pixels counted from the top left, unlike those of direct_quad,
        // which are measured from the centre with y up.
        quad.vertices[0] = {x, 100, 1.0f, 0, 0, 64};
        quad.vertices[1] = {x + 62, 100, 1.0f, 31, 0, 64};
        quad.vertices[2] = {x + 62, 162, 1.0f, 31, 31, 64};
        quad.vertices[3] = {x, 162, 1.0f, 0, 31, 64};
        return quad;
    };
    const polygon_object sprites[2] = {sprite(100, 0x10), sprite(300, 0x21)};
    renderer.submit_polygons(sprites, 2);
    renderer.render_scene(identity(), background);
    auto expected = [&](int x, int y) -> rgba {
        const int left = x >= 300 ? 300 : 100;
        if (y < 100 || y >= 162 || x < 100 || x >= 362 || (x >= 162 && x < 300))
            return clear_pixel();
        // 31 texel steps over 62 pixels make half a texel a pixel. With the half texel added,
        // texels 0 and 31 get one column each and those between get two.
        const int ix = std::clamp(static_cast<int>(0.5 + (x - left + 0.5) * 0.5), 0, 31);
        const int iy = std::clamp(static_cast<int>(0.5 + (y - 100 + 0.5) * 0.5), 0, 31);
        const int pen = sprite_pen(ix, iy);
        if (pen == 0xFF)
            return clear_pixel();
        const int palette = left == 300 ? 0x21 : 0x10;
        const auto c = memory.color(static_cast<uint32_t>(palette * 256 + pen));
        // In the alpha palette 0x21 only pen 0x33 still blends; in palette 0x10 each visible pen
        // does.
        const bool opaque = palette == 0x21 && pen != 0x33;
        // The low alpha byte 0x80 leaves the sprite a weight of 127 / 256. A channel of 200 over a
        // background of 10 gives 99.2 + 5.0, rounded to 104.
        const double a = opaque ? 1.0 : 127.0 / 256.0;
        const rgba bg = clear_pixel();
        rgba out{0, 0, 0, 0};
        for (int i = 0; i < 3; ++i)
            out[i] = static_cast<int>(std::lround(c[i] * a + bg[i] * (1.0 - a)));
        return out;
    };
    EXPECT_EQ(mismatches(renderer.read_scene_target(false), expected, 1), 0);
}

TEST_F(system22_gl_test, record_and_vertex_limits_markers_and_one_log_line)
{
    std::filesystem::create_directories(home.home() / ".local/share/VELK");
    // The log may already be open in this process, in which case opening it again need not
    // succeed.
    ASSERT_TRUE(open_session_log() || log_is_open());
    const std::string log_path = session_log_path();
    auto log_lines = [&] {
        std::ifstream in(log_path);
        int count = 0;
        for (std::string line; std::getline(in, line);)
            count += line.find("System 22 frame of") != std::string::npos;
        return count;
    };
    // Earlier tests may have written the same line, so only the difference is checked.
    const int lines_before = log_lines();
    const std::array<float, 4> nowhere{0, -1, 0, -1}; // every fragment discarded: cheap to draw
    // One record more than the 10,000 that are drawn, so the last must be dropped.
    std::vector<polygon_object> quads(10001, direct_quad(0, 0, -1, 1, 0, 0, 0, 0, 64));
    for (auto& quad : quads)
        quad.clip_rect = nowhere;
    renderer.submit_polygons(quads.data(), static_cast<int>(quads.size()));
    renderer.render_scene(identity(), background);
    EXPECT_EQ(renderer.system22_state().vertices_drawn, 60000u); // the first 10,000 records

    polygon_object marker;
    marker.palette = 0x42;
    for (polygon_vertex& corner : marker.vertices)
        corner = {0, 0, 1, 11, 15, 0}; // zero area: counted, never rasterised
    marker.clip_rect = nowhere;
    polygon_object pentagon = marker;
    pentagon.palette = 3;
    // Cutting one corner off a quad at the near plane leaves five corners: three triangles, or
    // nine vertices a record.
    pentagon.vertices[0].z = -1; // one corner behind the near plane
    const std::vector<polygon_object> markers(10000, marker);
    const std::vector<polygon_object> pentagons(10000, pentagon);
    const int64_t uploads_before = renderer.system22_state().vertex_uploads;
    // Markers are drawn once more in the following frame, pentagons are not. Frame 0 draws 10,000
    // * 6. Frames 1 and 4 would need 60,000 held plus 90,000 new vertices and stop at the limit of
    // 120,000. Frame 2 has no held markers left and draws 90,000.
    const std::size_t expected[5] = {60000, 120000, 90000, 60000, 120000};
    for (int frame = 0; frame < 5; ++frame) {
        const auto& list = frame == 0 || frame == 3 ? markers : pentagons;
        renderer.submit_polygons(list.data(), 10000);
        renderer.render_scene(identity(), background);
        EXPECT_EQ(renderer.system22_state().vertices_drawn, expected[frame]) << frame;
    }
    EXPECT_EQ(renderer.system22_state().vertex_uploads - uploads_before, 5); // one sub-range a frame
    // Several frames went over a limit, yet the message is logged only once.
    EXPECT_EQ(log_lines() - lines_before, 1);
}

TEST_F(system22_gl_test, camera_space_polygon_goes_through_the_view_matrix_viewport_offset_and_perspective)
{
    // Row 0 carries an x translation of 40: uploaded transposed, it must move the picture, not w.
    view_matrix view = identity();
    view.values[3] = 40.0f;
    polygon_object polygon;
    polygon.texture_bank = 2;
    polygon.palette = 0x31;
    polygon.color_mode = 2; // 4-bit pens, high nibble
    // The offset moves the picture right and down in pixels, after the perspective division. The
    // left edge is 320 + (-100 + 40) / 2 + 10 = 300, and the top edge is 240 - 60 / 2 + 5 = 215.
    polygon.viewport_offset = {10.0f, 5.0f};
    polygon.clip_rect = {0, 639, 0, 479};
    // Camera x -100..100 and y 60..-60 at depth 2: screen columns 300..400, rows 215..275.
    polygon.vertices[0] = {-100, 60, 2.0f, 0x100, 0x300, 48};
    polygon.vertices[1] = {100, 60, 2.0f, 0x100 + 50, 0x300, 48};
    polygon.vertices[2] = {100, -60, 2.0f, 0x100 + 50, 0x300 + 30, 48};
    polygon.vertices[3] = {-100, -60, 2.0f, 0x100, 0x300 + 30, 48};
    renderer.submit_polygons(&polygon, 1);
    renderer.render_scene(view, background);
    const double shade = 48.5 / 64.0;
    auto expected = [&](int x, int y) -> rgba {
        if (x < 300 || x >= 400 || y < 215 || y >= 275)
            return clear_pixel();
        const double u = 0x100 + 0.5 + (x - 300 + 0.5) * 0.5;
        const double v = 0x300 + 0.5 + (y - 215 + 0.5) * 0.5;
        const uint32_t tx = static_cast<uint32_t>(u) & 0xFFF;
        const uint32_t ty = (static_cast<uint32_t>(v) & 0xFFF) | (2u << 12);
        // Palette 0x31 gives base 0x3100, and mode 2 adds 0xE0 and the texel's high nibble.
        const auto color = memory.color(memories::pen_index(0x3100, 2, memory.texel(tx, ty)));
        return {shade_byte(color[0], shade), shade_byte(color[1], shade), shade_byte(color[2], shade), 0};
    };
    EXPECT_EQ(mismatches(renderer.read_scene_target(false), expected, 1), 0);
}

TEST_F(system22_gl_test, super_polygon_fog_fade_and_the_mixer_fade_on_polygons_and_text)
{
    memory.registers[0] = 200; // polygon fade colour: enabled as not all 255
    memory.registers[1] = 128;
    memory.registers[2] = 255;
    // Registers 23 and 24 stay 0, which makes the fade target pure red.
    memory.registers[22] = 255; // mixer fade towards red by 0x40 / 255
    memory.registers[25] = 0x40;
    memory.registers[26] = 0x03; // polygons and text
    memory.registers[27] = 0x06; // text palette base 0x600
    submit_text(true);
    renderer.set_system22_layer_mask(4);
    polygon_object flat = direct_quad(-100, 100, -100, 100, 0, 0, 0, 0, 64);
    flat.object_flags = 4; // palette index from the flat colour, unshaded
    flat.flat_color = 0x2345;
    // 51 / 255 is the 0.2 share of fog in the expected colour.
    flat.fog_factor = 51;
    flat.fog_color = {0, 255, 0};
    renderer.submit_polygons(&flat, 1);
    renderer.render_scene(identity(), background);
    auto fade = [](double value, double target) { return value + (target - value) * (0x40 / 255.0); };
    auto expected = [&](int x, int y) -> rgba {
        const int text = memory.text_index(x, y);
        if (text >= 0) {
            // text_index adds the palette base from register 7; here the base comes from register
            // 27, so the first is taken off and 0x600 added.
            const auto c = memory.color(static_cast<uint32_t>(text) - ((memory.registers[7] * 256) & 0x7F00) + 0x600);
            return {int(std::lround(fade(c[0], 255))), int(std::lround(fade(c[1], 0))),
                    int(std::lround(fade(c[2], 0))), 255};
        }
        if (x < 220 || x >= 420 || y < 140 || y >= 340)
            return clear_pixel();
        // The background above comes back unchanged: the mixer fade is set for polygons and text
        // only.
        const auto c = memory.color(0x2345);
        const double fog[3] = {0, 255, 0};
        const double poly_fade[3] = {200, 128, 255};
        rgba out{0, 0, 0, 0};
        for (int i = 0; i < 3; ++i) {
            // The order matters: fog first, then the polygon fade as a product over 256, then the
            // mixer fade. A red value of 100 becomes 80, then 62.5, then 62.5 + 192.5 * 64 / 255,
            // which rounds to 111.
            double value = c[i] + (fog[i] - c[i]) * 0.2;
            value = std::min(255.0, value * poly_fade[i] / 256.0);
            out[i] = static_cast<int>(std::lround(fade(value, i == 0 ? 255 : 0)));
        }
        return out;
    };
    EXPECT_EQ(mismatches(renderer.read_scene_target(false), expected, 1), 0);
}

} // namespace
