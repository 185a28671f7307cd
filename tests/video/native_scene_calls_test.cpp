// With an output presenter the System 22 and Model 2 paths hand their memories over and ask the
// presenter to draw the scene first; OpenGL draws only what it declines. A recording presenter
// stands in for the Vulkan one.
#include <gtest/gtest.h>

#include <SDL3/SDL.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "tests/app/test_env.h"
#include "tests/video/x11_probe.h"
#include "video/output_presenter.h"
#include "video/polygon_renderer_gpu.h"
#include "tests/video/video_test_hooks.h"

namespace {

// Runs polygon_renderer_gpu against a presenter supplied through a test hook and checks what
// reaches it, in what order and what OpenGL then does. The fixture owns one call_record; the
// presenter holds a reference to it, writes uploads, scenes and presents there, and answers with
// its two accept flags. A test therefore sets the flags before a frame and reads the lists after
// it. The hook has to be in place before the renderer initializes. The last test leaves the
// recorder out, turns the native path off and reads a pixel of the window itself.
struct call_record {
    // Sheet number and byte size in call order, so comparing the whole list also checks the order
    // of the uploads.
    std::vector<std::pair<int32_t, std::size_t>> sheets;
    std::size_t gamma_bytes = 0;
    std::size_t color_table_bytes = 0;
    std::vector<system22_scene_record> system22_scenes;
    std::vector<model2_scene_record> model2_scenes;
    std::vector<std::pair<int32_t, int32_t>> native_presents; // display size of each present_rgba
    int composited = 0;
    // Both flags are read at the moment of the call, so a test can change the answer between two
    // frames. Left at false, a scene is declined.
    bool accept_scene = false;
    bool accept_present = false;
};

class recording_presenter final : public output_presenter {
public:
    recording_presenter(int32_t backend, call_record& calls) : backend(backend), calls(calls) {}
    void shutdown() override {}
    int32_t output_backend() const override { return backend; }
    SDL_Window* output_window() const override { return nullptr; }
    void output_size(int32_t& width, int32_t& height) const override
    {
        width = 1280;
        height = 960;
    }
    void place_output_window(const emulator_settings&) override {}
    bool present_rgba(const uint8_t* pixels, int32_t width, int32_t height, bool, const overlay_images&, bool,
                      int32_t aspect_width, int32_t aspect_height) override
    {
        // A native present arrives with null pixels and a size of 0 x 0. A present that carries
        // pixels gets the same answer but is not recorded, which keeps native_presents to the
        // native ones.
        if (!pixels && width == 0 && height == 0)
            calls.native_presents.emplace_back(aspect_width, aspect_height);
        return calls.accept_present;
    }
    bool present_again() override { return false; }
    bool present_system22_scene(const system22_scene_record& scene) override
    {
        // Stores a copy, so the test can look at the record after the renderer's own has gone out
        // of scope.
        calls.system22_scenes.push_back(scene);
        return calls.accept_scene;
    }
    bool present_model2_scene(const model2_scene_record& scene) override
    {
        calls.model2_scenes.push_back(scene);
        return calls.accept_scene;
    }
    bool upload_sheet(int32_t sheet, const uint8_t*, std::size_t size) override
    {
        // Only the number and size are kept; the bytes themselves are not compared by these tests.
        calls.sheets.emplace_back(sheet, size);
        return true;
    }
    bool upload_model2_color_table(const uint8_t*, std::size_t size) override
    {
        calls.color_table_bytes = size;
        return true;
    }
    bool upload_gamma_table(const uint8_t*, std::size_t size) override
    {
        calls.gamma_bytes = size;
        return true;
    }
    void set_bezel_image(const uint8_t*, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t) override {}
    bool read_back_frame(std::vector<uint8_t>&, int32_t&, int32_t&) override { return false; }
    bool present_composited(const uint8_t*, int32_t, int32_t, const uint8_t*, int32_t, int32_t, bool, int32_t,
                            int32_t) override
    {
        // Taken whatever the accept flags say, so each frame OpenGL composes and hands over adds
        // one to the count.
        ++calls.composited;
        return true;
    }
    bool fitted_picture(screen_rect&, int32_t&, int32_t&) const override { return false; }

private:
    int32_t backend;
    // The record has to outlive the presenter.
    call_record& calls;
};

// A renderer on backend 1 (or the one given), without status line, quiet about its start.
bool start_on_vulkan(polygon_renderer_gpu& renderer, int32_t backend = 1)
{
    emulator_settings settings;
    settings.vsync = false;
    settings.show_renderer = false;
    settings.renderer = backend;
    testing::internal::CaptureStdout();
    // The result is kept until the capture has ended, so a failed start does not leave stdout
    // redirected for the rest of the run.
    const bool up = renderer.initialize(settings);
    testing::internal::GetCapturedStdout();
    return up;
}

struct native_scene_calls : testing::Test {
    test_env::fake_home home;
    test_env::scoped_env env{"VELK_HEADLESS", "VELK_VIDEO_ROLE", "VELK_CABINET_COUNT"};
    // Declared before the renderer: members are destroyed in reverse order, so the record is still
    // there while the renderer goes away.
    call_record calls;
    polygon_renderer_gpu renderer;
    void SetUp() override
    {
        if (!std::getenv("DISPLAY"))
            GTEST_SKIP() << "needs the test X server";
        for (const char* name : {"VELK_HEADLESS", "VELK_VIDEO_ROLE", "VELK_CABINET_COUNT"})
            unsetenv(name);
        renderer_hooks() = {};
        // Must be set before the renderer starts below. The lambda captures the fixture, so
        // TearDown has to remove it before the fixture is destroyed.
        renderer_hooks().make_presenter = [this](int32_t backend, int32_t, int32_t, const emulator_settings&) {
            return std::make_unique<recording_presenter>(backend, calls);
        };
        ASSERT_TRUE(start_on_vulkan(renderer, backend()));
    }
    // Called from SetUp and not from a constructor, so a derived fixture's override takes effect
    // and the same setup starts another backend.
    virtual int32_t backend() const { return 1; }
    void TearDown() override
    {
        // GoogleTest runs TearDown after a skip or a failed assertion in SetUp too, so this call
        // can meet a renderer that was never initialized.
        renderer.shutdown();
        renderer_hooks() = {};
    }

    void submit_system22_memories()
    {
        const std::vector<uint8_t> textures(2 * 2097152, 0);
        // 2621440 bytes is 2097152 + 524288: the one buffer reaches the presenter as two uploads,
        // sheets 1 and 2.
        const std::vector<uint8_t> tile_map(2621440, 0);
        renderer.submit_textures(textures.data(), textures.size(), tile_map.data(), tile_map.size(), 0, 2, true);
        const std::vector<uint8_t> sprites(16777216, 0);
        renderer.submit_sprites(sprites.data(), sprites.size());
        const std::vector<uint8_t> palette(98304, 0);
        renderer.submit_palette(palette.data(), palette.size());
        const std::vector<uint8_t> gamma(768, 0);
        renderer.submit_gamma(gamma.data(), gamma.size());
        // Of these four only the characters and the map turn up as sheets, 5 and 6; the scroll
        // values and registers cause no upload of their own.
        const std::vector<uint8_t> characters(131072, 0), map(8192, 0), scroll(16, 0), registers(8, 0);
        renderer.submit_text_layer(characters.data(), characters.size(), map.data(), map.size(), scroll.data(),
                                   registers.data(), registers.size(), false);
    }
    void render()
    {
        view_matrix view;
        // Sixteen different values, so that a transposed matrix can be told from an untouched one.
        view.values = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
        renderer.render_scene(view, rgba_color{10, 20, 30, 255});
    }
};

TEST_F(native_scene_calls, system22_memories_go_to_the_presenter_and_a_declined_scene_to_opengl)
{
    submit_system22_memories();
    using sheet = std::pair<int32_t, std::size_t>;
    // The order is that of the submit calls, not of the sheet numbers: the sprites (4) are
    // submitted before the palette (3).
    EXPECT_EQ(calls.sheets, (std::vector<sheet>{{0, 4194304},
                                                {1, 2097152},
                                                {2, 524288},
                                                {4, 16777216},
                                                {3, 98304},
                                                {5, 131072},
                                                {6, 8192}}));
    // The gamma table goes through its own upload call and so is missing from the sheet list.
    EXPECT_EQ(calls.gamma_bytes, 768u);

    testing::internal::CaptureStderr();
    render();
    // A second declined frame: the presenter is asked again, but the message is expected only
    // once.
    render();
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "System 22 native path declined: scene=FAILED present=FAILED - falling back to OpenGL\n");
    ASSERT_EQ(calls.system22_scenes.size(), 2u);
    const system22_scene_record& scene = calls.system22_scenes[0];
    EXPECT_EQ(scene.width, 640u);
    EXPECT_EQ(scene.height, 480u);
    EXPECT_EQ(scene.vertex_count, 0u);
    EXPECT_TRUE(scene.text_layer);
    EXPECT_TRUE(scene.apply_board_color);
    // Index 1 held 2 going in; 5 is the value from index 4, so rows and columns have changed
    // places.
    EXPECT_EQ(scene.scene.view_matrix[1], 5.0f); // column order
    EXPECT_EQ(scene.scene.texture_address_base, 0u);
    EXPECT_TRUE(scene.scene.texture_tile_high_bit_from_attr);
    // A declined scene is not followed by a native present, so present=FAILED in the message also
    // covers a present that was not tried.
    EXPECT_TRUE(calls.native_presents.empty());
    // OpenGL drew both frames and handed them over composed.
    EXPECT_EQ(calls.composited, 2);
}

TEST_F(native_scene_calls, an_accepted_scene_is_presented_natively_and_opengl_stays_idle)
{
    calls.accept_scene = true;
    calls.accept_present = true;
    testing::internal::CaptureStderr();
    render();
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    // Here the shape handed over is the scene's own size.
    EXPECT_EQ(calls.native_presents, (std::vector<std::pair<int32_t, int32_t>>{{640, 480}}));
    EXPECT_EQ(calls.composited, 0);
    // While the presenter shows the frames the palette still reaches it.
    calls.sheets.clear();
    const std::vector<uint8_t> palette(98304, 0);
    renderer.submit_palette(palette.data(), palette.size());
    EXPECT_EQ(calls.sheets, (std::vector<std::pair<int32_t, std::size_t>>{{3, 98304}}));

    // The scene was taken but its present failed: OpenGL draws, and the line says which half.
    calls.accept_present = false;
    testing::internal::CaptureStderr();
    render();
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "System 22 native path declined: scene=ok present=FAILED - falling back to OpenGL\n");
    // The accepted frame before added nothing, so the one composed frame is the one whose present
    // failed.
    EXPECT_EQ(calls.composited, 1);
}

// A Model 2 scene the presenter draws has the game's 4:3 shape on screen, as OpenGL shows it, not its target's
// 496 x 384.
TEST_F(native_scene_calls, an_accepted_model2_scene_is_shown_in_the_games_shape)
{
    calls.accept_scene = true;
    calls.accept_present = true;
    model2_gpu_frame frame;
    // 190464 is 496 x 384, one entry per pixel: an opaque black back layer under a front layer of
    // zeros. The texture sheets and tables stay empty, and the scene is still offered.
    frame.back_layer.assign(190464, 0xFF000000u);
    frame.front_layer.assign(190464, 0);
    renderer.present_model2_frame(frame);
    EXPECT_EQ(calls.native_presents, (std::vector<std::pair<int32_t, int32_t>>{{4, 3}}));
    EXPECT_EQ(calls.composited, 0);
}

TEST_F(native_scene_calls, model2_frames_hand_over_layers_sheets_tables_and_the_scene)
{
    model2_gpu_frame frame;
    frame.back_layer.assign(190464, 0xFF000000u);
    frame.front_layer.assign(190464, 0);
    frame.texture_sheet0.assign(1048576, 1);
    frame.texture_sheet1.assign(1048576, 2);
    frame.luma_table.assign(32768, 3);
    frame.palette.assign(16384, 4);
    frame.color_levels.assign(49152, 5);
    // The two offsets differ in size and sign, so swapped axes or a lost sign would show in the
    // scene record.
    frame.crtc_offset_x = 3;
    frame.crtc_offset_y = -2.0f;
    testing::internal::CaptureStderr();
    renderer.present_model2_frame(frame);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "Model 2 native path declined: scene=FAILED present=FAILED - falling back to OpenGL\n");
    using sheet = std::pair<int32_t, std::size_t>;
    // Each layer is 190464 pixels of 4 bytes, 761856 in all. The two texture sheets of 1048576
    // entries arrive as one upload of 2097152 bytes.
    EXPECT_EQ(calls.sheets, (std::vector<sheet>{{7, 761856}, {8, 761856}, {9, 2097152}, {10, 32768}}));
    // The palette and colour levels are not sent as sheets; what the presenter receives is a
    // single colour table.
    EXPECT_EQ(calls.color_table_bytes, 196608u);
    ASSERT_EQ(calls.model2_scenes.size(), 1u);
    EXPECT_EQ(calls.model2_scenes[0].width, 496u);
    EXPECT_EQ(calls.model2_scenes[0].height, 384u);
    EXPECT_EQ(calls.model2_scenes[0].crtc_offset_x, 3.0f);
    EXPECT_EQ(calls.model2_scenes[0].crtc_offset_y, -2.0f);
    EXPECT_EQ(calls.composited, 1);
}

// The software output window shows what OpenGL composed: its scenes are drawn by OpenGL by design, and the one line
// says which path draws them and why, with no failure in it.
struct native_scene_calls_on_software : native_scene_calls {
    int32_t backend() const override { return 2; }
};

TEST_F(native_scene_calls_on_software, the_line_says_opengl_draws_the_scenes_by_design)
{
    testing::internal::CaptureStderr();
    render();
    render();
    // Two frames, one line: the message is not repeated for each frame.
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "System 22 frames are drawn with OpenGL: the software output window has no native path\n");
    EXPECT_EQ(calls.composited, 2);

    // The hook is still set, so this second renderer also gets a recording presenter that writes
    // to the same record; the composed count is checked before it starts.
    polygon_renderer_gpu model2_renderer;
    ASSERT_TRUE(start_on_vulkan(model2_renderer, 2));
    model2_gpu_frame frame;
    frame.back_layer.assign(190464, 0xFF000000u);
    frame.front_layer.assign(190464, 0);
    testing::internal::CaptureStderr();
    model2_renderer.present_model2_frame(frame);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "Model 2 frames are drawn with OpenGL: the software output window has no native path\n");
    model2_renderer.shutdown();
}

// With the native path given up the scene is declined: the OpenGL picture reaches the window.
TEST(native_scene_on_vulkan, a_declined_scene_reaches_the_bridge)
{
    if (!std::getenv("DISPLAY"))
        GTEST_SKIP() << "needs the test X server";
    test_env::fake_home home;
    // With no make_presenter set, the renderer creates its own presenter instead of the recorder.
    renderer_hooks() = {};
    presenter_hooks() = {};
    presenter_hooks().native_path_off = true;
    polygon_renderer_gpu renderer;
    ASSERT_TRUE(start_on_vulkan(renderer));
    renderer.set_system22_layer_mask(0); // the background alone
    testing::internal::CaptureStderr();
    // The first present maps the window; what it showed before that is gone.
    for (int i = 0; i < 2; ++i)
        renderer.render_scene(view_matrix{}, rgba_color{10, 200, 30, 255});
    testing::internal::GetCapturedStderr();
    int count = 0;
    // SDL allocates the array, which is freed below; the windows in it stay valid, so the pointer
    // found can be used afterwards.
    SDL_Window** windows = SDL_GetWindows(&count);
    SDL_Window* vulkan = nullptr;
    for (int i = 0; i < count; ++i)
        if (std::string(SDL_GetWindowTitle(windows[i])) == "VELK - Vulkan")
            vulkan = windows[i];
    SDL_free(windows);
    ASSERT_TRUE(vulkan);
    x11_probe::display x;
    // Polls because the X server shows a frame some time after it is presented. The result is
    // ignored: the check below reads the pixel again and reports the colour actually found.
    x11_probe::settles([&] { return x.pixel(vulkan, 640, 480) == std::array<int, 3>{10, 200, 30}; });
    EXPECT_EQ(x.pixel(vulkan, 640, 480), (std::array<int, 3>{10, 200, 30}));
    renderer.shutdown();
    presenter_hooks() = {};
}

} // namespace
