// The Vulkan native path on lavapipe under the test X server: frames drawn by the present pass,
// overlay slots, the bezel, sheet uploads, declines and the permanent give-up.
#include <gtest/gtest.h>

#include <SDL3/SDL.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "config/paths.h"
#include "tests/app/test_env.h"
#include "tests/video/presenter_test_kit.h"
#include "tests/video/system22_fixture.h"
#include "tests/video/x11_probe.h"
#include "video/arcade_video_worker.h"
#include "video/output_presenter.h"
#include "video/polygon_renderer_gpu.h"
#include "video/vulkan_output.h"
#include "tests/video/video_test_hooks.h"

namespace {

using namespace presenter_kit;

using rgb = std::array<int, 3>;

// Runs the presenter and the renderers above it against a live X server and checks the result from
// outside: window pixels read back through the probe, text in the log or on stderr, and presenter
// counters. Most tests open a Vulkan window, present one or more frames, poll until the screen
// shows the expected pixels and only then assert. The hooks are shared by the whole process, so
// they are reset before each test and any change to them comes before the window is opened. SDL
// starts with the first call of `open`; tests that go through a renderer or worker leave that to
// it.
struct vulkan_native_test : testing::Test {
    test_env::scoped_env env{"VELK_HEADLESS", "VELK_VIDEO_ROLE", "VELK_CABINET_COUNT", "VELK_CABINET_NODE"};
    x11_probe::display* x = nullptr;
    // Set only by `open`, so TearDown quits SDL just for tests that started it here.
    bool sdl_up = false;
    void SetUp() override
    {
        // A skip in SetUp still runs TearDown. `x` is then null and `sdl_up` false, so nothing is
        // torn down that was never built.
        if (!std::getenv("DISPLAY"))
            GTEST_SKIP() << "needs the test X server";
        for (const char* name : {"VELK_HEADLESS", "VELK_VIDEO_ROLE", "VELK_CABINET_COUNT", "VELK_CABINET_NODE"})
            unsetenv(name);
        // The hooks are reached by reference and outlive a test, so a value left by an earlier one
        // would change this one.
        renderer_hooks() = {};
        presenter_hooks() = {};
        x = new x11_probe::display;
    }
    void TearDown() override
    {
        // Presenters are locals of the test bodies, so their windows are gone before SDL shuts
        // down here.
        if (sdl_up)
            SDL_Quit();
        delete x;
        presenter_hooks() = {};
    }
    std::unique_ptr<output_presenter> open(const emulator_settings& settings, int32_t width = 1280,
                                           int32_t height = 960)
    {
        // A test may open more than one window; SDL is initialised for the first and stays up
        // until TearDown.
        if (!sdl_up) {
            sdl_up = SDL_Init(SDL_INIT_VIDEO);
            EXPECT_TRUE(sdl_up) << SDL_GetError();
        }
        // GoogleTest allows one stdout capture at a time, so a caller must not hold its own while
        // calling `open`.
        testing::internal::CaptureStdout();
        auto made = create_output_window(1, width, height, settings);
        testing::internal::GetCapturedStdout();
        return made;
    }
};

// Two frames are presented but the window may announce its first showing only once, and the bridge
// message must be absent: together they show that the native path drew the picture.
TEST_F(vulkan_native_test, renderer_1_frame_goes_straight_to_vulkan)
{
    polygon_renderer_gpu renderer;
    testing::internal::CaptureStdout();
    ASSERT_TRUE(renderer.initialize(quick_settings(1)));
    testing::internal::GetCapturedStdout();
    const auto frame = pattern(640, 480);
    renderer.present_rgba_frame(frame.data(), 640, 480, 4, 3);
    renderer.present_rgba_frame(frame.data(), 640, 480, 4, 3);
    const std::string log = log_text();
    EXPECT_EQ(count_of(log, "first present succeeded - showing"), 1u);
    EXPECT_EQ(log.find("presenting via transfer bridge"), std::string::npos);
    int count = 0;
    SDL_Window** windows = SDL_GetWindows(&count);
    SDL_Window* vulkan = nullptr;
    for (int i = 0; i < count; ++i)
        if (std::string(SDL_GetWindowTitle(windows[i])) == "VELK - Vulkan")
            vulkan = windows[i];
    SDL_free(windows);
    ASSERT_TRUE(vulkan);
    // 640x480 doubles exactly into 1280x960, so each source pixel covers a 2x2 block and the
    // sample is its lower right corner. Source (23, 37) is read at window (47, 75) and must be
    // {23, 37, 77}; column 276 wraps to red 20.
    const auto wrong = [&] {
        int count = 0;
        for (int y = 0; y < 480; y += 37)
            for (int x0 = 0; x0 < 640; x0 += 23)
                if (x->pixel(vulkan, 2 * x0 + 1, 2 * y + 1) != rgb{x0 & 255, y & 255, 77})
                    ++count;
        return count;
    };
    // Only waits; the assertion after it compares again, so a timeout is reported with the number
    // of wrong samples.
    x11_probe::settles([&] { return wrong() == 0; });
    EXPECT_EQ(wrong(), 0);
    renderer.shutdown();
}

// Both ways of giving the worker a picture must end in the same placement, reported as x, y,
// width, height and then the output size. A 4:3 picture fills the 1280x960 window, hence no
// offset.
TEST_F(vulkan_native_test, the_light_gun_reads_the_fitted_picture_through_the_worker_on_every_path)
{
    const auto frame = pattern(640, 480);
    const struct {
        const char* name;
        std::function<void(arcade_video_worker&)> present;
    } paths[] = {
        {"frame", [&](arcade_video_worker& w) { w.present_rgba_frame(frame.data(), 640, 480, 4, 3); }},
        {"System 22 scene",
         [](arcade_video_worker& w) { w.render_scene(system22_fixture::identity(), rgba_color{10, 20, 30, 0}); }},
    };
    for (const auto& path : paths) {
        // A new worker for each path, so the geometry starts out unknown and cannot come from the
        // path before.
        arcade_video_worker worker;
        testing::internal::CaptureStdout();
        const bool started = worker.start(quick_settings(1));
        testing::internal::GetCapturedStdout();
        ASSERT_TRUE(started) << path.name;
        int32_t g[6] = {};
        EXPECT_FALSE(worker.picture_geometry(g[0], g[1], g[2], g[3], g[4], g[5])) << path.name;
        path.present(worker);
        std::vector<uint32_t> read(640 * 480);
        worker.read_framebuffer(read.data());  // runs after the present
        ASSERT_TRUE(worker.picture_geometry(g[0], g[1], g[2], g[3], g[4], g[5])) << path.name;
        EXPECT_EQ(std::vector<int32_t>(g, g + 6), (std::vector<int32_t>{0, 0, 1280, 960, 1280, 960})) << path.name;
        worker.stop();
    }
}

// Each limit is tested at its edge: one byte short is refused, the exact size or more is taken.
// Sheet 3 needs 98304 bytes, so 98303 fails and 100000 passes, while sheet 2 is content with 1000.
TEST_F(vulkan_native_test, sheet_uploads_check_their_sizes)
{
    auto presenter = open(quick_settings());
    ASSERT_TRUE(presenter);
    // Larger than every size passed below, so each accepted upload reads inside the buffer.
    std::vector<uint8_t> bytes(262144, 7);
    EXPECT_FALSE(presenter->upload_sheet(3, bytes.data(), 98303));
    EXPECT_NE(log_text().find("sheet 3 upload refused: 98303 bytes, image needs 98304"), std::string::npos);
    EXPECT_TRUE(presenter->upload_sheet(3, bytes.data(), 100000));
    // The size is one that sheet 3 just accepted, so the index alone causes these two refusals.
    EXPECT_FALSE(presenter->upload_sheet(12, bytes.data(), 100000));
    EXPECT_FALSE(presenter->upload_sheet(-1, bytes.data(), 100000));
    EXPECT_TRUE(presenter->upload_sheet(2, bytes.data(), 1000));
    EXPECT_FALSE(presenter->upload_model2_color_table(bytes.data(), 196607));
    EXPECT_TRUE(presenter->upload_model2_color_table(bytes.data(), 196608));
    EXPECT_FALSE(presenter->upload_gamma_table(bytes.data(), 767));
    EXPECT_TRUE(presenter->upload_gamma_table(bytes.data(), 768));
    // Pending deferred uploads ride along with the next frame.
    const auto frame = solid(64, 48, 1, 2, 3);
    EXPECT_TRUE(presenter->present_rgba(frame.data(), 64, 48, true, overlay_images{}, true, 0, 0));
    presenter.reset();

    testing::internal::CaptureStdout();
    // Made without `open`, relying on SDL still being up from the first window. The software
    // presenter refuses the same uploads and frame that the Vulkan one accepted, which tells the
    // caller to compose the picture itself.
    auto software = create_output_window(2, 640, 480, quick_settings(2));
    testing::internal::GetCapturedStdout();
    ASSERT_TRUE(software);
    EXPECT_FALSE(software->upload_sheet(3, bytes.data(), 100000));
    EXPECT_FALSE(software->upload_model2_color_table(bytes.data(), 196608));
    EXPECT_FALSE(software->present_rgba(frame.data(), 64, 48, true, overlay_images{}, true, 0, 0));
}

// 98304 bytes is exactly what sheet 3 needs, so its refusal here comes from the missing blend
// feature and not from the size.
TEST_F(vulkan_native_test, without_dual_source_blending_every_sheet_is_refused)
{
    presenter_hooks().no_dual_source_blending = true;
    auto presenter = open(quick_settings());
    ASSERT_TRUE(presenter);
    std::vector<uint8_t> bytes(262144, 7);
    EXPECT_FALSE(presenter->upload_sheet(3, bytes.data(), 98304));
    // The buffer holds 262144 bytes, so the size passed is clamped to that and never claims more
    // than is there.
    EXPECT_FALSE(presenter->upload_sheet(7, bytes.data(), 761856 > bytes.size() ? bytes.size() : 761856));
    EXPECT_NE(log_text().find("scene pipelines: dual_src=0"), std::string::npos);
}

TEST_F(vulkan_native_test, present_again_declines_until_a_picture_is_retained_then_shows_it)
{
    auto presenter = open(quick_settings());
    ASSERT_TRUE(presenter);
    // Taken before the loop so that lines already in the log do not count towards the ten
    // expected.
    const size_t before = count_of(log_text(), "declined: no retained scene");
    testing::internal::CaptureStderr();
    for (int i = 0; i < 10; ++i)
        EXPECT_FALSE(presenter->present_again());
    const std::string err = testing::internal::GetCapturedStderr();
    // Each decline is logged, but stderr hears of it once, so a caller that retries on every frame
    // does not flood the console.
    EXPECT_EQ(count_of(log_text(), "declined: no retained scene") - before, 10u);
    EXPECT_EQ(count_of(err, "Vulkan frame declined: no retained scene to present\n"), 1u);
    const auto frame = solid(320, 240, 40, 80, 120);
    ASSERT_TRUE(presenter->present_rgba(frame.data(), 320, 240, true, overlay_images{}, true, 0, 0));
    ASSERT_TRUE(presenter->present_again());
    x11_probe::settles([&] { return x->pixel(presenter->output_window(), 640, 480) == rgb{40, 80, 120}; });
    EXPECT_EQ(x->pixel(presenter->output_window(), 640, 480), (rgb{40, 80, 120}));
}

// Giving up is a latch: the first failed frame sets it, later frames are declined without another
// warning, and only the composited path still puts a picture up.
TEST_F(vulkan_native_test, native_path_off_gives_up_once_and_the_bridge_takes_over)
{
    presenter_hooks().native_path_off = true;
    auto presenter = open(quick_settings());
    ASSERT_TRUE(presenter);
    const auto frame = solid(320, 240, 40, 80, 120);
    testing::internal::CaptureStderr();
    for (int i = 0; i < 3; ++i)
        EXPECT_FALSE(presenter->present_rgba(frame.data(), 320, 240, true, overlay_images{}, true, 0, 0));
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(count_of(err, "Vulkan native render path unavailable; falling back to the transfer blit path\n"), 1u);
    const std::string log = log_text();
    EXPECT_EQ(count_of(log, "native path gave up permanently"), 1u);
    EXPECT_GE(count_of(log, "native path already gave up"), 3u);
    // The bridge takes rows bottom-up; a solid colour looks the same either way, so the rows need
    // no flipping.
    const auto bottom_up = solid(320, 240, 40, 80, 120);
    EXPECT_TRUE(presenter->present_composited(bottom_up.data(), 320, 240, nullptr, 0, 0, true, 0, 0));
    EXPECT_NE(log_text().find("presenting via transfer bridge"), std::string::npos);
}

TEST_F(vulkan_native_test, bezel_frames_the_picture_and_slots_follow_their_images)
{
    auto presenter = open(quick_settings());
    ASSERT_TRUE(presenter);
    SDL_Window* window = presenter->output_window();
    // An opaque red bezel of 1000x750 with a transparent screen window at (100, 50) 800x600.
    auto bezel = solid(1000, 750, 255, 0, 0);
    for (int y = 50; y < 650; ++y)
        for (int x0 = 100; x0 < 900; ++x0)
            bezel[(static_cast<size_t>(y) * 1000 + x0) * 4 + 3] = 0;
    // The bezel scales by 1280 / 1000 = 1.28 to fill the window, and its opening goes with it:
    // (100, 50) 800x600 becomes (128, 64) 1024x768, which a 4:3 picture fills completely.
    presenter->set_bezel_image(bezel.data(), 1000, 750, 100, 50, 800, 600);
    const auto frame = solid(320, 240, 0, 200, 0);
    ASSERT_TRUE(presenter->present_rgba(frame.data(), 320, 240, true, overlay_images{}, true, 4, 3));
    ASSERT_TRUE(presenter->present_rgba(frame.data(), 320, 240, true, overlay_images{}, true, 4, 3));
    x11_probe::settles([&] { return x->pixel(window, 640, 480) == rgb{0, 200, 0}; });
    EXPECT_EQ(x->pixel(window, 40, 30), (rgb{255, 0, 0}));
    EXPECT_EQ(x->pixel(window, 640, 480), (rgb{0, 200, 0}));
    screen_rect fitted;
    int32_t ow = 0, oh = 0;
    ASSERT_TRUE(presenter->fitted_picture(fitted, ow, oh));
    EXPECT_EQ(fitted, (screen_rect{128, 64, 1024, 768}));
    // A vertical picture keeps its own shape inside the window, as it does without a bezel.
    const auto tall = solid(224, 288, 0, 200, 0);
    // At 3:4 the full height of 768 allows a width of 576, centred in the opening: 128 + (1024 -
    // 576) / 2 = 352.
    ASSERT_TRUE(presenter->present_rgba(tall.data(), 224, 288, true, overlay_images{}, true, 3, 4));
    ASSERT_TRUE(presenter->present_rgba(tall.data(), 224, 288, true, overlay_images{}, true, 3, 4));
    // (240, 480) lies inside the opening but left of the narrower picture, so it stops being green
    // once the wide picture has gone.
    x11_probe::settles([&] { return x->pixel(window, 240, 480) != rgb{0, 200, 0}; });
    ASSERT_TRUE(presenter->fitted_picture(fitted, ow, oh));
    EXPECT_EQ(fitted, (screen_rect{352, 64, 576, 768}));
    EXPECT_EQ(x->pixel(window, 640, 480), (rgb{0, 200, 0}));
    EXPECT_NE(x->pixel(window, 240, 480), (rgb{0, 200, 0}));

    // Slot 0 shows a status image at (12, 12); a 1x1 image hides it, a missing one keeps it.
    presenter->set_bezel_image(nullptr, 0, 0, 0, 0, 0, 0);
    const auto status = solid(40, 20, 250, 250, 0);
    overlay_images images;
    images.status_pixels = status.data();
    images.status_width = 40;
    images.status_height = 20;
    ASSERT_TRUE(presenter->present_rgba(frame.data(), 320, 240, true, images, true, 4, 3));
    // No status image is passed here, yet the one from the frame before must still be visible.
    ASSERT_TRUE(presenter->present_rgba(frame.data(), 320, 240, true, overlay_images{}, true, 4, 3));
    x11_probe::settles([&] { return x->pixel(window, 20, 20) == rgb{250, 250, 0}; });
    EXPECT_EQ(x->pixel(window, 20, 20), (rgb{250, 250, 0}));
    const uint8_t clear_pixel[4] = {0, 0, 0, 0};
    images.status_pixels = clear_pixel;
    images.status_width = images.status_height = 1;
    ASSERT_TRUE(presenter->present_rgba(frame.data(), 320, 240, true, images, true, 4, 3));
    x11_probe::settles([&] { return x->pixel(window, 20, 20) == rgb{0, 200, 0}; });
    EXPECT_EQ(x->pixel(window, 20, 20), (rgb{0, 200, 0}));
}

// An upload and a draw must share one submission: 20 frames with an upload each may add 20
// submissions, not 40.
TEST_F(vulkan_native_test, steady_frames_wait_for_nothing_and_submit_once)
{
    auto presenter = open(quick_settings());
    ASSERT_TRUE(presenter);
    std::vector<uint8_t> palette(98304, 3);
    const auto frame = pattern(320, 240);
    // Warm-up frames, so that work done once at the start stays out of the counted range.
    for (int i = 0; i < 3; ++i) {
        ASSERT_TRUE(presenter->upload_sheet(3, palette.data(), palette.size()));
        ASSERT_TRUE(presenter->present_rgba(frame.data(), 320, 240, true, overlay_images{}, true, 0, 0));
    }
    const presenter_counter_values start = presenter_counters();
    for (int i = 0; i < 20; ++i) {
        ASSERT_TRUE(presenter->upload_sheet(3, palette.data(), palette.size()));
        ASSERT_TRUE(presenter->present_rgba(frame.data(), 320, 240, true, overlay_images{}, true, 0, 0));
    }
    const presenter_counter_values end = presenter_counters();
    EXPECT_EQ(end.device_idle_waits - start.device_idle_waits, 0u);
    EXPECT_EQ(end.queue_submissions - start.queue_submissions, 20u);
    EXPECT_EQ(end.images_created - start.images_created, 0u);
}

TEST_F(vulkan_native_test, linear_filtering_changes_the_next_frame_without_new_images)
{
    emulator_settings settings = quick_settings();
    settings.integer_scaling = false;
    auto presenter = open(settings);
    ASSERT_TRUE(presenter);
    // 300x225 into 1280x960: a scale that is not whole, so texel borders blend when filtered.
    auto frame = pattern(300, 225);
    for (size_t i = 0; i < frame.size(); i += 4)
        frame[i] = (i / 4 % 300) & 1 ? 255 : 0; // columns alternate dark and bright
    // Collects one full window row, to compare the picture pixel by pixel before and after the
    // filter change.
    const auto row = [&] {
        std::vector<rgb> pixels;
        x->each_pixel(presenter->output_window(), 1, [&](int px, int py, int r, int g, int b) {
            if (py == 481 && px < 1280)
                pixels.push_back({r, g, b});
        });
        return pixels;
    };
    for (int i = 0; i < 2; ++i)
        ASSERT_TRUE(presenter->present_rgba(frame.data(), 300, 225, true, overlay_images{}, true, 0, 0));
    // A window that has not been drawn yet has no full red, so this waits for the real picture
    // before the reference row is taken.
    x11_probe::settles([&] {
        const auto pixels = row();
        return std::any_of(pixels.begin(), pixels.end(), [](const rgb& p) { return p[0] == 255; });
    });
    const auto nearest = row();
    const uint64_t images = presenter_counters().images_created;
    settings.linear_filtering = true;
    // Hands the new settings to the live presenter; the filter must take effect without reopening
    // the window or creating images.
    presenter->place_output_window(settings);
    ASSERT_TRUE(presenter->present_rgba(frame.data(), 300, 225, true, overlay_images{}, true, 0, 0));
    x11_probe::settles([&] { return row() != nearest; });
    const auto linear = row();
    EXPECT_EQ(presenter_counters().images_created, images);
    // The loop below indexes both rows by the length of the first, so they must match.
    ASSERT_EQ(nearest.size(), linear.size());
    int blended = 0, kept = 0;
    for (size_t i = 0; i < nearest.size(); ++i)
        (nearest[i] == linear[i] ? kept : blended) += 1;
    // Texel interiors stay flat; about one pixel at each border blends.
    EXPECT_GT(blended, 50);
    EXPECT_GT(kept, 600);
}

} // namespace
