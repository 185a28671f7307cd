// Native System 22 and Model 2 scenes on lavapipe against the OpenGL scene programs on llvmpipe:
// the same fixtures drawn both ways, the frame sheet read back and compared with the OpenGL target.
#include <gtest/gtest.h>

#include <SDL3/SDL.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "config/paths.h"
#include "tests/app/test_env.h"
#include "tests/video/presenter_test_kit.h"
#include "tests/video/model2_fixture.h"
#include "tests/video/system22_fixture.h"
#include "tests/video/x11_probe.h"
#include "video/output_presenter.h"
#include "video/polygon_renderer_gpu.h"
#include "video/vulkan_output.h"
#include "tests/video/video_test_hooks.h"

namespace {

using namespace presenter_kit;

// The real presenter, with a switch that sends scenes to OpenGL.
class switch_presenter final : public output_presenter {
public:
    // Takes ownership of the real presenter, which must not be null because the overrides
    // dereference it unchecked.
    explicit switch_presenter(std::unique_ptr<output_presenter> real) : inner(std::move(real)) {}
    // While true, the two scene calls return false without reaching the real presenter, and the
    // renderer falls back to its OpenGL scene programs. Other calls still go through.
    bool scenes_to_opengl = false;
    // Gives tests the presenter behind the switch, so they can send scene records straight to it
    // without the renderer.
    output_presenter& real() { return *inner; }

    void shutdown() override { inner->shutdown(); }
    int32_t output_backend() const override { return inner->output_backend(); }
    SDL_Window* output_window() const override { return inner->output_window(); }
    void output_size(int32_t& w, int32_t& h) const override { inner->output_size(w, h); }
    void place_output_window(const emulator_settings& s) override { inner->place_output_window(s); }
    bool present_rgba(const uint8_t* p, int32_t w, int32_t h, bool t, const overlay_images& i, bool s, int32_t aw,
                      int32_t ah) override
    {
        return inner->present_rgba(p, w, h, t, i, s, aw, ah);
    }
    bool present_again() override { return inner->present_again(); }
    bool present_system22_scene(const system22_scene_record& scene) override
    {
        // The switch is tested first, so a refused scene leaves no trace in the real presenter's
        // log or counters.
        return !scenes_to_opengl && inner->present_system22_scene(scene);
    }
    bool present_model2_scene(const model2_scene_record& scene) override
    {
        return !scenes_to_opengl && inner->present_model2_scene(scene);
    }
    bool upload_sheet(int32_t i, const uint8_t* b, std::size_t n) override { return inner->upload_sheet(i, b, n); }
    bool upload_model2_color_table(const uint8_t* b, std::size_t n) override
    {
        return inner->upload_model2_color_table(b, n);
    }
    bool upload_gamma_table(const uint8_t* b, std::size_t n) override { return inner->upload_gamma_table(b, n); }
    void set_bezel_image(const uint8_t* p, int32_t w, int32_t h, int32_t x, int32_t y, int32_t sw, int32_t sh) override
    {
        inner->set_bezel_image(p, w, h, x, y, sw, sh);
    }
    bool read_back_frame(std::vector<uint8_t>& p, int32_t& w, int32_t& h) override
    {
        return inner->read_back_frame(p, w, h);
    }
    bool present_composited(const uint8_t* p, int32_t w, int32_t h, const uint8_t* o, int32_t ow, int32_t oh, bool s,
                            int32_t aw, int32_t ah) override
    {
        return inner->present_composited(p, w, h, o, ow, oh, s, aw, ah);
    }
    bool fitted_picture(screen_rect& r, int32_t& w, int32_t& h) const override { return inner->fitted_picture(r, w, h); }

private:
    std::unique_ptr<output_presenter> inner;
};

struct vulkan_scene_test : testing::Test {
    test_env::scoped_env env{"VELK_HEADLESS", "VELK_VIDEO_ROLE", "VELK_CABINET_COUNT", "VELK_CABINET_NODE"};
    polygon_renderer_gpu renderer;
    // Not owned: the renderer holds the object, and the factory in SetUp points this at the newest
    // one each time it makes an output. An address saved before a change of backend must not be
    // used after it.
    switch_presenter* presenter = nullptr;
    // Read once, in SetUp, before the renderer starts. A derived fixture has to set it before
    // calling this SetUp.
    bool without_dual_source = false;

    void SetUp() override
    {
        // The skip returns from this function alone, so a derived SetUp that calls it must check
        // IsSkipped before going on.
        if (!std::getenv("DISPLAY"))
            GTEST_SKIP() << "needs the test X server";
        for (const char* name : {"VELK_HEADLESS", "VELK_VIDEO_ROLE", "VELK_CABINET_COUNT", "VELK_CABINET_NODE"})
            unsetenv(name);
        presenter_hooks() = {};
        presenter_hooks().no_dual_source_blending = without_dual_source;
        renderer_hooks() = {};
        renderer_hooks().keep_back_buffer = true;
        // The hooks must be in place before initialize, which makes the first presenter through
        // this factory. The lambda captures the fixture, so it must not outlive it; TearDown
        // clears it.
        renderer_hooks().make_presenter = [this](int32_t backend, int32_t w, int32_t h, const emulator_settings& s)
            -> std::unique_ptr<output_presenter> {
            auto real = create_output_window(backend, w, h, s);
            // A failed window is passed on as null and leaves the presenter pointer as it was,
            // which is why SetUp asserts that pointer as well as the result of initialize.
            if (!real)
                return nullptr;
            auto made = std::make_unique<switch_presenter>(std::move(real));
            presenter = made.get();
            return made;
        };
        emulator_settings settings;
        settings.vsync = false;
        settings.show_renderer = false;
        settings.renderer = 1;
        testing::internal::CaptureStdout();
        // The result is kept and asserted after the capture has ended: a failing ASSERT returns at
        // once and would leave stdout captured.
        const bool up = renderer.initialize(settings);
        testing::internal::GetCapturedStdout();
        ASSERT_TRUE(up);
        ASSERT_TRUE(presenter);
    }
    void TearDown() override
    {
        // GoogleTest calls this after a skipped or failed SetUp too, so shutdown can run on a
        // renderer that was not initialized. The hooks are cleared last, since they are global and
        // refer to this fixture.
        renderer.shutdown();
        renderer_hooks() = {};
        presenter_hooks() = {};
    }

    std::vector<uint8_t> native_frame(int32_t expect_width, int32_t expect_height)
    {
        std::vector<uint8_t> pixels;
        int32_t w = 0, h = 0;
        // These are EXPECTs, so a failed or wrongly sized read still returns its pixels;
        // equal_share then gives 0 for the size mismatch and the comparison fails too.
        EXPECT_TRUE(presenter->read_back_frame(pixels, w, h));
        EXPECT_EQ(w, expect_width);
        EXPECT_EQ(h, expect_height);
        return pixels;
    }
    // Share of pixels (RGB) where the top-down native frame equals the bottom-up OpenGL target.
    static double equal_share(const std::vector<uint8_t>& native, const std::vector<uint8_t>& opengl, int w, int h)
    {
        // Both buffers must hold four bytes a pixel, 640 * 480 * 4 = 1228800 for System 22. A
        // mismatch counts as nothing equal and also keeps the loops inside the buffers.
        if (native.size() != opengl.size() || native.size() != static_cast<size_t>(w) * h * 4)
            return 0.0;
        size_t equal = 0;
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                const uint8_t* a = &native[(static_cast<size_t>(y) * w + x) * 4];
                // The row is flipped: for a height of 480, native row 0 is compared with OpenGL
                // row 479. Alpha is left out of the comparison.
                const uint8_t* b = &opengl[(static_cast<size_t>(h - 1 - y) * w + x) * 4];
                equal += a[0] == b[0] && a[1] == b[1] && a[2] == b[2];
            }
        return static_cast<double>(equal) / (static_cast<double>(w) * h);
    }
    // Pixels of a frame other than (r, g, b): a comparison of two empty pictures proves nothing.
    static int drawn(const std::vector<uint8_t>& pixels, int r, int g, int b)
    {
        int n = 0;
        for (size_t i = 0; i + 3 < pixels.size(); i += 4)
            n += pixels[i] != r || pixels[i + 1] != g || pixels[i + 2] != b;
        return n;
    }
};

using namespace system22_fixture;

struct system22_scene : vulkan_scene_test {
    memories memory;
    const rgba_color background{10, 20, 30, 0};
    void SetUp() override
    {
        vulkan_scene_test::SetUp();
        // A fatal failure or skip in the base SetUp does not stop this one, and without the check
        // the uploads would go to a renderer that is not running.
        if (IsSkipped() || HasFatalFailure())
            return;
        renderer.submit_textures(memory.texture.data(), memory.texture.size(), memory.tile_map.data(),
                                 memory.tile_map.size(), memories::offset, 8, true);
        renderer.submit_palette(memory.palette.data(), memory.palette.size());
        renderer.submit_text_layer(memory.characters.data(), memory.characters.size(), memory.text_map.data(),
                                   memory.text_map.size(), memory.scroll.data(), memory.registers.data(),
                                   memory.registers.size(), false);
    }
    // Both ways: the scene as OpenGL draws it, then natively.
    void draw_both(const std::vector<polygon_object>& polygons, std::vector<uint8_t>& native,
                   std::vector<uint8_t>& opengl)
    {
        // The OpenGL pass goes first and its target is read before the second pass. The polygons
        // are submitted again for the native pass, and the switch is left at native for whatever
        // the test does next.
        presenter->scenes_to_opengl = true;
        renderer.submit_polygons(polygons.data(), polygons.size());
        renderer.render_scene(identity(), background);
        opengl = renderer.read_scene_target(false);
        presenter->scenes_to_opengl = false;
        renderer.submit_polygons(polygons.data(), polygons.size());
        renderer.render_scene(identity(), background);
        native = native_frame(640, 480);
    }
};

TEST_F(system22_scene, polygons_and_text_match_the_opengl_scene)
{
    renderer.set_system22_layer_mask(4);
    std::vector<polygon_object> polygons;
    for (int i = 0; i < 6; ++i) {
        // From its position arguments a quad spans 80 by 160 units, and the next one starts 90
        // further along and 40 further down: the first is -300 to -220 by -200 to -40, the last
        // 150 to 230 by 0 to 160.
        polygon_object quad = direct_quad(-300 + i * 90, -220 + i * 90, -200 + i * 40, -40 + i * 40, 0x100 + i * 7,
                                          0x180, 0x440, 0x4A0 + i, 20 + i * 8);
        // The six quads alternate between texture banks 0 and 1 and take palettes 0x10 to 0x15 and
        // colour modes 0 to 5, so one picture covers all these cases.
        quad.texture_bank = i & 1;
        quad.palette = 0x10 + i;
        quad.color_mode = i;
        quad.vertices[1].x += 17.5f; // slanted edges
        polygons.push_back(quad);
    }
    std::vector<uint8_t> native, opengl;
    draw_both(polygons, native, opengl);
    // Of 307200 pixels at most 307 may differ, which leaves room for edge pixels the two
    // rasterizers decide differently but not for a wrong texture or palette.
    EXPECT_GE(equal_share(native, opengl, 640, 480), 0.999);
    // The second round leaves the text layer out, so the count of drawn pixels below measures the
    // polygons alone. Six quads of 80 by 160 make 76800, above the floor of 60000.
    renderer.set_system22_layer_mask(0);
    draw_both(polygons, native, opengl);
    EXPECT_GT(drawn(native, 10, 20, 30), 60000);
    EXPECT_GE(equal_share(native, opengl, 640, 480), 0.999);
    // Guards against a silent fallback: if OpenGL had drawn both pictures they would match, but
    // this log line would be missing.
    EXPECT_NE(log_text().find("scene: "), std::string::npos);
}

TEST_F(system22_scene, no_vertices_with_the_text_flag_draw_only_the_text_layer)
{
    renderer.set_system22_layer_mask(4);
    std::vector<uint8_t> native, opengl;
    draw_both({}, native, opengl);
    // With no polygon edges to round differently, the two pictures must agree in every pixel.
    EXPECT_EQ(equal_share(native, opengl, 640, 480), 1.0);
    // Transparent text pens leave the cleared target.
    int checked = 0;
    for (int y = 0; y < 480; y += 7)
        for (int x = 0; x < 640; x += 5) {
            // A negative index marks a transparent pen, where the background passed to
            // render_scene must still show.
            const int index = memory.text_index(x, y);
            const uint8_t* p = &native[(static_cast<size_t>(y) * 640 + x) * 4];
            const std::array<int, 3> expected =
                index < 0 ? std::array<int, 3>{10, 20, 30} : memory.color(static_cast<uint32_t>(index));
            checked += p[0] == expected[0] && p[1] == expected[1] && p[2] == expected[2];
        }
    // The steps visit rows 0, 7, ... 476, which is 69, and columns 0, 5, ... 635, which is 128, so
    // all 8832 samples must match.
    EXPECT_EQ(checked, (480 / 7 + 1) * (640 / 5));
}

TEST_F(system22_scene, the_window_shows_the_scene_through_the_board_fade_and_gamma)
{
    // Screen fade: red halved, green doubled (a zero becomes 1 first), blue unchanged.
    memory.registers[17] = 0x00, memory.registers[18] = 0x80;
    // Each factor is two bytes, high byte first, with 0x100 as one: red 0x0080, green 0x0200, blue
    // 0x0100. The same three values are given to fade below.
    memory.registers[19] = 0x02, memory.registers[20] = 0x00;
    memory.registers[21] = 0x01, memory.registers[22] = 0x00;
    // The registers travel with the text layer, and SetUp sent them before they were changed here,
    // so the layer is submitted again.
    renderer.submit_text_layer(memory.characters.data(), memory.characters.size(), memory.text_map.data(),
                               memory.text_map.size(), memory.scroll.data(), memory.registers.data(),
                               memory.registers.size(), false);
    std::vector<uint8_t> gamma(768);
    // Each run of 256 entries maps v to 255 - v. An inverted ramp makes a skipped gamma step
    // visible at almost any colour.
    for (int i = 0; i < 768; ++i)
        gamma[static_cast<size_t>(i)] = static_cast<uint8_t>(255 - i % 256);
    renderer.submit_gamma(gamma.data(), gamma.size());
    renderer.set_system22_layer_mask(4);
    for (int i = 0; i < 2; ++i)
        renderer.render_scene(identity(), background);
    // The sheet read back holds the scene before fade and gamma; the lambdas below apply both to
    // it to get the colours the window should have.
    const auto frame = native_frame(640, 480);
    x11_probe::display x;
    const auto fade = [](int c, int factor) {
        // A zero channel at 0x200 becomes 1 and then 2, so the window shows 253 after gamma. A
        // channel of 200 gives 400, is held at 255 and shows 0.
        if (factor > 256 && c == 0)
            c = 1;
        return std::min((c * factor) >> 8, 255);
    };
    const auto wrong = [&](SDL_Window* window) {
        // The -1 differs from 0, so settles keeps waiting for a window that is not mapped yet, and
        // the check fails if it never is.
        if (!x.of(window).mapped)
            return -1;  // not on the screen
        int count = 0;
        for (int y = 3; y < 480; y += 41)
            for (int x0 = 5; x0 < 640; x0 += 37) {
                const uint8_t* p = &frame[(static_cast<size_t>(y) * 640 + x0) * 4];
                // For the background 10, 20, 30 the fade gives 5, 40, 30 and the gamma then gives
                // 250, 215, 225.
                const std::array<int, 3> expected{255 - fade(p[0], 0x80), 255 - fade(p[1], 0x200),
                                                  255 - fade(p[2], 0x100)};
                // The window shows the 640 x 480 picture at twice its size, so frame pixel (5, 3)
                // is looked up at window pixel (11, 7), inside its 2 x 2 block.
                count += x.pixel(window, 2 * x0 + 1, 2 * y + 1) != expected;
            }
        return count;
    };
    x11_probe::settles([&] { return wrong(presenter->output_window()) == 0; });
    EXPECT_EQ(wrong(presenter->output_window()), 0);

    // The game paused, the output changed: the next window shows the scene the native path drew, through the
    // same fade and gamma, from the one refresh a paused game asks for.
    for (const int32_t backend : {0, 2}) {
        emulator_settings changed = renderer.current_settings();
        changed.renderer = backend;
        renderer.apply_display_settings(changed);
        ASSERT_EQ(renderer.backend(), backend);
        // No scene is rendered after the change, so the new window can get its picture only from
        // what the renderer kept.
        renderer.refresh_output();
        // Backend 0 shows its picture in the renderer's own window; for backend 2 the factory has
        // already pointed presenter at the new output.
        SDL_Window* window = backend == 0 ? renderer.main_window() : presenter->output_window();
        x11_probe::settles([&] { return wrong(window) == 0; }, 15000);
        EXPECT_EQ(wrong(window), 0) << "after the change to backend " << backend;
    }
}

// The textures a game sends once, at its start, reach a Vulkan output opened later in play.
TEST_F(system22_scene, a_vulkan_output_opened_in_play_draws_with_the_memories_sent_before_it)
{
    std::vector<polygon_object> polygons;
    for (int i = 0; i < 6; ++i) {
        polygon_object quad = direct_quad(-300 + i * 90, -220 + i * 90, -200 + i * 40, -40 + i * 40, 0x100 + i * 7,
                                          0x180, 0x440, 0x4A0 + i, 20 + i * 8);
        quad.texture_bank = i & 1;
        quad.palette = 0x10 + i;
        polygons.push_back(quad);
    }
    renderer.set_system22_layer_mask(0);
    // Going to backend 0 and back to 1 replaces the Vulkan output SetUp opened. The textures were
    // submitted to the earlier one and are not sent again here.
    for (const int32_t backend : {0, 1}) {
        emulator_settings changed = renderer.current_settings();
        changed.renderer = backend;
        renderer.apply_display_settings(changed);
        ASSERT_EQ(renderer.backend(), backend);
    }
    // The palette comes with every frame.
    renderer.submit_palette(memory.palette.data(), memory.palette.size());
    std::vector<uint8_t> native, opengl;
    draw_both(polygons, native, opengl);
    EXPECT_GT(drawn(native, 10, 20, 30), 60000);
    EXPECT_GE(equal_share(native, opengl, 640, 480), 0.999);
}

TEST_F(system22_scene, vertex_buffer_grows_to_twice_the_need_with_a_floor)
{
    output_presenter& real = presenter->real();
    std::vector<system22::gpu_vertex> vertices(20000);
    system22_scene_record record;
    record.vertices = vertices.data();
    // The 4000000 bytes for 20000 vertices are twice a need of 100 bytes a vertex. Twice the need
    // of 5000 is 1000000, so the floor of 1048576 applies; 6000 need 600000, which still fits, so
    // the buffer does not grow.
    for (const auto& [count, bytes] : {std::pair<size_t, uint64_t>{5000, 1048576}, {6000, 1048576}, {20000, 4000000}}) {
        record.vertex_count = count;
        ASSERT_TRUE(real.present_system22_scene(record));
        EXPECT_EQ(presenter_counters().vertex_buffer_bytes, bytes) << count;
    }
}

TEST_F(system22_scene, model2_geometry_is_logged_for_the_first_three_scenes_then_every_600th)
{
    output_presenter& real = presenter->real();
    // The log can already hold such lines, so the lines written before the loop are subtracted.
    const size_t before = count_of(log_text(), "model2 geometry: ");
    model2_scene_record record;
    for (int i = 1; i <= 603; ++i)
        ASSERT_TRUE(real.present_model2_scene(record)) << i;
    // Three lines come from the first scenes and one from the 600 that follow. The record has no
    // vertices, and such a scene is still accepted and logged.
    EXPECT_EQ(count_of(log_text(), "model2 geometry: ") - before, 4u);
    EXPECT_NE(log_text().find("model2 geometry: 0 vertices (0 triangles)"), std::string::npos);
}

struct without_dual_source_blending : system22_scene {
    void SetUp() override
    {
        // Must come before the base SetUp, which copies the flag into the presenter hooks and then
        // creates the output.
        without_dual_source = true;
        system22_scene::SetUp();
    }
};

TEST_F(without_dual_source_blending, both_scenes_are_drawn_by_opengl)
{
    renderer.set_system22_layer_mask(0);
    polygon_object quad = direct_quad(-100, 100, -80, 80, 0x100, 0x180, 0x440, 0x4A0, 40);
    for (int i = 0; i < 5; ++i) {
        renderer.submit_polygons(&quad, 1);
        renderer.render_scene(identity(), background);
    }
    const auto system22 = renderer.read_scene_target(false);
    // The quad spans 200 by 160, or 32000 units, so a floor of 20000 shows that it was really
    // drawn.
    EXPECT_GT(drawn(system22, 10, 20, 30), 20000);
    model2_gpu_frame frame = model2_fixture::full_frame(0x77);
    frame.display_list = {model2_fixture::square(100, 200, 50, 150, 2.0f)};
    renderer.present_model2_frame(frame);
    const auto model2 = renderer.read_scene_target(true);
    // The square covers about 100 by 100, so most of the 100000 pixels asked for have to come from
    // the layers.
    EXPECT_GT(drawn(model2, 0, 0, 0), 100000);
    const std::string log = log_text();
    // Six scenes are drawn, five System 22 and one Model 2, yet the line is expected exactly three
    // times.
    EXPECT_EQ(count_of(log, "scene pipelines: dual_src=0"), 3u);
    EXPECT_NE(log.find("pipelines=0"), std::string::npos);
}

using namespace model2_fixture;

// Texture sheets and tables come only in the frames that change them: a Vulkan output opened later in play is
// given the ones sent before it.
TEST_F(vulkan_scene_test, a_vulkan_output_opened_in_play_draws_model2_with_the_sheets_sent_before_it)
{
    const std::vector<model2_polygon> polygons = {square(100, 200, 50, 150, 2.0f), square(300, 420, 200, 330, 1.5f)};
    model2_gpu_frame first = full_frame(0x77);
    first.display_list = polygons;
    renderer.present_model2_frame(first);
    // The first frame was the one with sheets and tables. Leaving Vulkan and coming back opens an
    // output that has not seen that frame.
    for (const int32_t backend : {0, 1}) {
        emulator_settings changed = renderer.current_settings();
        changed.renderer = backend;
        renderer.apply_display_settings(changed);
        ASSERT_EQ(renderer.backend(), backend);
    }
    // Builds a frame as it looks in mid-play: layers and polygons, but empty sheets and tables,
    // which stand for no change. Both drawings below use it, so both depend on what the renderer
    // kept.
    const auto plain = [&] {
        model2_gpu_frame frame = full_frame(0x77);
        frame.texture_sheet0.clear();
        frame.texture_sheet1.clear();
        frame.luma_table.clear();
        frame.palette.clear();
        frame.color_levels.clear();
        frame.display_list = polygons;
        return frame;
    };
    presenter->scenes_to_opengl = true;
    model2_gpu_frame frame = plain();
    renderer.present_model2_frame(frame);
    const auto opengl = renderer.read_scene_target(true);
    presenter->scenes_to_opengl = false;
    frame = plain();
    renderer.present_model2_frame(frame);
    EXPECT_GE(equal_share(native_frame(496, 384), opengl, 496, 384), 0.999);
}

TEST_F(vulkan_scene_test, model2_polygons_over_the_back_layer_match_the_opengl_frame)
{
    auto frame_with = [](std::vector<model2_polygon> polygons) {
        model2_gpu_frame frame = full_frame(0x77);
        frame.display_list = std::move(polygons);
        return frame;
    };
    // The first two squares overlap from 150 to 200 by 100 to 150 and have different last
    // arguments, so the comparison also covers which of them ends up in front.
    const std::vector<model2_polygon> polygons = {square(100, 200, 50, 150, 2.0f), square(150, 260, 100, 220, 3.0f),
                                                  square(300, 420, 200, 330, 1.5f)};
    presenter->scenes_to_opengl = true;
    model2_gpu_frame frame = frame_with(polygons);
    renderer.present_model2_frame(frame);
    const auto opengl = renderer.read_scene_target(true);
    presenter->scenes_to_opengl = false;
    frame = frame_with(polygons);
    renderer.present_model2_frame(frame);
    const auto native = native_frame(496, 384);
    EXPECT_GE(equal_share(native, opengl, 496, 384), 0.999);
    // Only the polygons differ from the layers there.
    int covered = 0;
    // Rows 0 to 9 are skipped because the front layer covers them, as the second half of this test
    // checks.
    for (int y = 10; y < 384; ++y)
        for (int x = 0; x < 496; ++x) {
            const uint8_t* p = &native[(static_cast<size_t>(y) * 496 + x) * 4];
            // The packed colour has red in its low byte, then green, then blue: 0x030201 is the
            // colour 1, 2, 3.
            const uint32_t back = back_pixel(x, y);
            covered += p[0] != (back & 255) || p[1] != (back >> 8 & 255) || p[2] != (back >> 16 & 255);
        }
    // The squares measure 10000, 13200 and 15600, less 2500 where the first two overlap: 36300 in
    // all. The floor leaves room for polygon pixels that happen to equal the back layer.
    EXPECT_GT(covered, 30000);

    // No polygons: the back layer with the front layer blended over it.
    frame = frame_with({});
    renderer.present_model2_frame(frame);
    const auto layers = native_frame(496, 384);
    int wrong = 0;
    for (int y = 0; y < 384; y += 3)
        for (int x = 0; x < 496; x += 3) {
            const uint8_t* p = &layers[(static_cast<size_t>(y) * 496 + x) * 4];
            const uint32_t back = back_pixel(x, y);
            const std::array<int, 3> expected = y < 10 ? std::array<int, 3>{1, 2, 3}
                                                       : std::array<int, 3>{int(back & 255), int(back >> 8 & 255),
                                                                            int(back >> 16 & 255)};
            wrong += p[0] != expected[0] || p[1] != expected[1] || p[2] != expected[2];
        }
    EXPECT_EQ(wrong, 0);
    const std::string log = log_text();
    // The two native frames account for these lines; the OpenGL frame was turned away by the
    // switch before the real presenter could log it.
    EXPECT_GE(count_of(log, "model2 geometry: "), 2u);
}

} // namespace
