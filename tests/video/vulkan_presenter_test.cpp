// The Vulkan output presenter on lavapipe under the test X server: the renderer handing its
// frames over, the bridged picture on screen, the overlay, player 2, title capture and device loss.
#include <gtest/gtest.h>

#include <SDL3/SDL.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "config/paths.h"
#include "tests/app/test_env.h"
#include "tests/video/held_frame_rate_clock.h"
#include "tests/video/presenter_test_kit.h"
#include "tests/video/x11_probe.h"
#include "video/output_presenter.h"
#include "video/polygon_renderer_gpu.h"
#include "video/vulkan_output.h"
#include "tests/video/video_test_hooks.h"

namespace {

using namespace presenter_kit;  // one home and one log for the whole process

// Checks presentation through the transfer bridge, with the native path switched off by a hook in
// every fixture setup. Tests on the base fixture let the renderer create SDL, its OpenGL window
// and the presenter; those on the derived one start SDL themselves and drive a presenter or the
// Vulkan output directly. Windows are found by title because presenters create and destroy them as
// settings change, so null means that no such window exists now. Pixels, window geometry and
// logged text are then compared with worked-out values. Device loss persists for the process and
// therefore runs in a child.
SDL_Window* window_titled(const char* title)
{
    int count = 0;
    SDL_Window** windows = SDL_GetWindows(&count);
    SDL_Window* found = nullptr;
    for (int i = 0; i < count; ++i)
        if (std::string(SDL_GetWindowTitle(windows[i])) == title)
            found = windows[i];
    SDL_free(windows);
    return found;
}

// Base for tests that go through a renderer. It does not start SDL, and after a skip `x` stays
// null.
struct vulkan_presenter_test : testing::Test {
    test_env::scoped_env env{"VELK_HEADLESS", "VELK_VIDEO_ROLE", "VELK_CABINET_COUNT", "VELK_CABINET_NODE"};
    x11_probe::display* x = nullptr;
    void SetUp() override
    {
        if (!std::getenv("DISPLAY"))
            GTEST_SKIP() << "needs the test X server";
        for (const char* name : {"VELK_HEADLESS", "VELK_VIDEO_ROLE", "VELK_CABINET_COUNT", "VELK_CABINET_NODE"})
            unsetenv(name);
        renderer_hooks() = {};
        presenter_hooks() = {};
        // Must follow the reset above, which would otherwise wipe it. With it set, native frames
        // are declined and the bridge has to show them.
        presenter_hooks().native_path_off = true;
        x = new x11_probe::display;
    }
    void TearDown() override
    {
        delete x;
        presenter_hooks() = {};
    }
    // The bridged picture of a top-down `pattern` frame in `rect` of the window, black elsewhere.
    int wrong_pixels(SDL_Window* window, const screen_rect& rect, int source_width, int source_height) const
    {
        int wrong = 0;
        x->each_pixel(window, 7, [&](int px, int py, int r, int g, int b) {
            const int j = px - rect.x, k = py - rect.y;
            int er = 0, eg = 0, eb = 0;
            if (j >= 0 && j < rect.width && k >= 0 && k < rect.height) {
                er = (j * source_width / rect.width) & 255;
                eg = (k * source_height / rect.height) & 255;
                eb = 77;
            }
            if (r != er || g != eg || b != eb)
                ++wrong;
        });
        return wrong;
    }
};

// Follows one renderer from start-up through its first frame, a resize and the opened menu,
// checking after each step where the picture sits and what the light gun is told.
TEST_F(vulkan_presenter_test, renderer_1_bridges_every_frame_into_the_vulkan_window)
{
    polygon_renderer_gpu renderer;
    testing::internal::CaptureStdout();
    ASSERT_TRUE(renderer.initialize(quick_settings(1)));
    const std::string out = testing::internal::GetCapturedStdout();
    const size_t format = out.find("Vulkan swapchain format: B8G8R8A8_UNORM\n");
    const size_t up = out.find("vulkan presentation initialized\n");
    const size_t gl = out.find("OpenGL version: ");
    const size_t done = out.find("GPU renderer initialized\n");
    ASSERT_NE(done, std::string::npos) << out;
    // Checks order and presence at once: `done` is known to be found, and a missing message gives
    // npos, which is the largest value and breaks the chain.
    EXPECT_TRUE(format < up && up < gl && gl < done) << out;
    EXPECT_NE(log_text().find("renderer up: wanted=1 actual=1 window=1 headless=0"), std::string::npos);
    EXPECT_EQ(renderer.backend(), 1);

    SDL_Window* vulkan = window_titled("VELK - Vulkan");
    ASSERT_TRUE(vulkan);
    // Neither window is shown until there is a picture, so the user never sees an empty one.
    EXPECT_FALSE(x->of(renderer.main_window()).mapped);
    // The window is centred in 1920x1080: (1920 - 1280) / 2 = 320 and (1080 - 960) / 2 = 60. The
    // same sum gives (640, 300) for the 640x480 window further down.
    EXPECT_EQ(x->of(vulkan), (x11_probe::geometry{320, 60, 1280, 960, false}));

    const auto frame = pattern(496, 384);
    renderer.present_rgba_frame(frame.data(), 496, 384, 4, 3);
    EXPECT_TRUE(x->of(vulkan).mapped);
    EXPECT_FALSE(x->of(renderer.main_window()).mapped);
    EXPECT_EQ(count_of(log_text(), "first present succeeded via bridge - showing"), 1u);
    renderer.present_rgba_frame(frame.data(), 496, 384, 4, 3);
    // The width takes the largest whole scale, 2 * 496 = 992, and 4:3 makes the height 744.
    // Centring leaves (1280 - 992) / 2 = 144 at the sides and (960 - 744) / 2 = 108 above and
    // below.
    x11_probe::settles([&] { return wrong_pixels(vulkan, {144, 108, 992, 744}, 496, 384) == 0; });
    EXPECT_EQ(wrong_pixels(vulkan, {144, 108, 992, 744}, 496, 384), 0);
    // The light gun aims at the presenter's picture, not at the 1:1 composition.
    picture_placement placed = renderer.last_picture_placement();
    EXPECT_EQ((std::vector<int>{placed.x, placed.y, placed.width, placed.height, placed.output_width,
                                placed.output_height}),
              (std::vector<int>{144, 108, 992, 744, 1280, 960}));

    // A new window width resizes the window; the next frame rebuilds the swapchain and fits it.
    emulator_settings smaller = quick_settings(1);
    smaller.window_width = 640;
    renderer.apply_display_settings(smaller);
    renderer.present_rgba_frame(frame.data(), 496, 384, 4, 3);
    renderer.present_rgba_frame(frame.data(), 496, 384, 4, 3);
    // Waits for the window and the picture together, as the X server may apply the resize before
    // the new frame arrives. At 640x480 the width scale drops to 1, giving 496x372 at (72, 54).
    x11_probe::settles([&] {
        return x->of(vulkan) == x11_probe::geometry{640, 300, 640, 480, true} &&
               wrong_pixels(vulkan, {72, 54, 496, 372}, 496, 384) == 0;
    });
    EXPECT_EQ(x->of(vulkan), (x11_probe::geometry{640, 300, 640, 480, true}));
    placed = renderer.last_picture_placement();
    EXPECT_EQ((std::vector<int>{placed.x, placed.y, placed.width, placed.height, placed.output_width,
                                placed.output_height}),
              (std::vector<int>{72, 54, 496, 372, 640, 480}));
    EXPECT_EQ(wrong_pixels(vulkan, {72, 54, 496, 372}, 496, 384), 0);

    // With the menu open OpenGL composes at the window's size, so the presenter shows it 1:1.
    renderer.toggle_pause_overlay();
    renderer.present_rgba_frame(frame.data(), 496, 384, 4, 3);
    placed = renderer.last_picture_placement();
    EXPECT_EQ((std::vector<int>{placed.x, placed.y, placed.width, placed.height}), (std::vector<int>{0, 0, 640, 480}));
    renderer.shutdown();
}

// Only one of the two windows may be visible: the software window hides the OpenGL one, and
// switching back destroys the first and maps the second.
TEST_F(vulkan_presenter_test, renderer_2_opens_the_software_window)
{
    polygon_renderer_gpu renderer;
    testing::internal::CaptureStdout();
    ASSERT_TRUE(renderer.initialize(quick_settings(2)));
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("software presentation initialized\n"), std::string::npos) << out;
    EXPECT_EQ(renderer.backend(), 2);
    SDL_Window* software = window_titled("VELK - Software");
    ASSERT_TRUE(software);
    const auto frame = solid(320, 240, 30, 160, 220);
    renderer.present_rgba_frame(frame.data(), 320, 240, 0, 0);
    EXPECT_TRUE(x->of(software).mapped);
    EXPECT_FALSE(x->of(renderer.main_window()).mapped);
    // Back to OpenGL: the presenter goes, the OpenGL window comes back.
    renderer.apply_display_settings(quick_settings(0));
    EXPECT_FALSE(window_titled("VELK - Software"));
    EXPECT_STREQ(SDL_GetWindowTitle(renderer.main_window()), "VELK - OpenGL");
    EXPECT_TRUE(x->of(renderer.main_window()).mapped);
    renderer.shutdown();
}

// A frame declined by the native path goes on to the bridge and so passes two places that tick the
// frame counter.
TEST_F(vulkan_presenter_test, a_declined_frame_counts_once_for_the_frame_rate)
{
    emulator_settings settings = quick_settings(1);
    settings.show_fps = true;
    polygon_renderer_gpu renderer;
    testing::internal::CaptureStdout();
    ASSERT_TRUE(renderer.initialize(settings));
    testing::internal::GetCapturedStdout();
    const auto frame = pattern(64, 48);
    // Counted, not timed: a frame the presenter declines reaches both ticks, and must count once. The
    // rate's clock stands still for six frames, then one second passes before the seventh.
    constexpr int frames = 7;
    // Nanoseconds: the clock goes from one to two seconds, so the rate is seven frames over
    // exactly one second, 7.0. Counting both ticks would give nearly twice that. With real time
    // the result could not be compared for equality.
    held_frame_rate_clock::hold(1'000'000'000);
    for (int shown = 0; shown < frames; ++shown) {
        if (shown == frames - 1)
            held_frame_rate_clock::hold(2'000'000'000);
        renderer.present_rgba_frame(frame.data(), 64, 48, 0, 0);
    }
    // The clock is held for the whole process, so it is let go before the checks.
    held_frame_rate_clock::release();
    EXPECT_EQ(renderer.frames_per_second(), static_cast<double>(frames));
    EXPECT_EQ(renderer.status_text(), "FPS   7.0");
    renderer.shutdown();
}

// Samples just outside the line's corner, just inside it and just past its right end, so both a
// moved and a stretched line are caught.
TEST_F(vulkan_presenter_test, status_line_goes_over_the_fitted_picture_at_its_own_size)
{
    emulator_settings settings = quick_settings(1);
    settings.show_renderer = true;
    settings.window_width = 320;
    polygon_renderer_gpu renderer;
    testing::internal::CaptureStdout();
    ASSERT_TRUE(renderer.initialize(settings));
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(renderer.status_text(), "VULKAN");
    // 160x120 doubles into the 320x240 window; the status line stays 1:1 at (12, 12).
    const auto frame = solid(160, 120, 200, 200, 200);
    for (int i = 0; i < 2; ++i)
        renderer.present_rgba_frame(frame.data(), 160, 120, 0, 0);
    SDL_Window* vulkan = window_titled("VELK - Vulkan");
    ASSERT_TRUE(vulkan);
    x11_probe::settles([&] { return x->pixel(vulkan, 10, 10) == std::array<int, 3>{200, 200, 200}; });
    // With an empty status line the sample past its right end would prove nothing.
    ASSERT_GT(renderer.status_width(), 0);
    EXPECT_LT(x->pixel(vulkan, 13, 13)[0], 40);
    EXPECT_EQ(x->pixel(vulkan, 10, 10), (std::array<int, 3>{200, 200, 200}));
    // Two pixels beyond the line's right edge. A line doubled along with the picture would still
    // cover this spot.
    EXPECT_EQ(x->pixel(vulkan, 14 + renderer.status_width(), 13), (std::array<int, 3>{200, 200, 200}));
    renderer.shutdown();
}

// For tests that use a presenter without a renderer, which would otherwise have started SDL.
struct bare_presenter : vulkan_presenter_test {
    void SetUp() override
    {
        vulkan_presenter_test::SetUp();
        // The skip in the base SetUp returns only from that function, so it has to be checked
        // again here or SDL would start without a display.
        if (IsSkipped())
            return;
        ASSERT_TRUE(SDL_Init(SDL_INIT_VIDEO)) << SDL_GetError();
    }
    void TearDown() override
    {
        SDL_Quit();
        vulkan_presenter_test::TearDown();
    }
    // Returns null when no window could be made, so callers assert on the result first. Its stdout
    // capture cannot be nested in another one.
    static std::unique_ptr<output_presenter> open(int32_t backend, const emulator_settings& settings)
    {
        testing::internal::CaptureStdout();
        auto made = create_output_window(backend, 1280, 960, settings);
        testing::internal::GetCapturedStdout();
        return made;
    }
};

TEST_F(bare_presenter, overlay_blends_at_twelve_and_clear_pixels_keep_the_picture)
{
    auto presenter = open(1, quick_settings());
    ASSERT_TRUE(presenter);
    // Bottom-up 496x384 in (200, 100, 50) at (144, 108) in the window.
    const auto picture = solid(496, 384, 200, 100, 50);
    // Fully clear apart from a 40x40 half-transparent patch in its first rows. The patch shows up
    // near the top of the window, so the overlay is read top-down while the picture is bottom-up.
    std::vector<uint8_t> overlay = solid(200, 200, 0, 0, 0, 0);
    for (int y = 0; y < 40; ++y)
        for (int x = 0; x < 40; ++x) {
            uint8_t* p = &overlay[(static_cast<size_t>(y) * 200 + x) * 4];
            p[0] = 255;
            p[1] = 100;
            p[2] = 7;
            p[3] = 128;
        }
    for (int i = 0; i < 2; ++i)
        ASSERT_TRUE(presenter->present_composited(picture.data(), 496, 384, overlay.data(), 200, 200, true, 4, 3));
    SDL_Window* window = presenter->output_window();
    // The patch lies left of the picture, over black, so only its own share remains, rounded: 255
    // gives 128, 100 gives 50 and 7 gives 4.
    const auto blend = [](int s) { return (s * 128 + 127) / 255; };
    x11_probe::settles([&] { return x->pixel(window, 12, 12) == std::array<int, 3>{blend(255), blend(100), blend(7)}; });
    EXPECT_EQ(x->pixel(window, 12, 12), (std::array<int, 3>{blend(255), blend(100), blend(7)}));
    // The patch starts at 12 and is 40 wide, so 51 is its last pixel and 52 the first clear one.
    EXPECT_EQ(x->pixel(window, 51, 51), (std::array<int, 3>{blend(255), blend(100), blend(7)}));
    EXPECT_EQ(x->pixel(window, 52, 52), (std::array<int, 3>{0, 0, 0}));
    EXPECT_EQ(x->pixel(window, 11, 11), (std::array<int, 3>{0, 0, 0}));
    // Inside both the picture and the clear part of the overlay, which must leave the picture's
    // colour unchanged.
    EXPECT_EQ(x->pixel(window, 150, 150), (std::array<int, 3>{200, 100, 50}));
    // The seam keeps the native path declined.
    EXPECT_FALSE(presenter->present_rgba(picture.data(), 496, 384, true, overlay_images{}, true, 4, 3));
    EXPECT_FALSE(presenter->present_again());
}

// Both backends must place the two windows alike and draw the same background and label, so one
// set of numbers serves for both.
TEST_F(bare_presenter, dual_output_mirrors_into_player_2_on_both_backends)
{
    emulator_settings dual = quick_settings();
    dual.output = 1;
    for (int32_t backend : {1, 2}) {
        auto presenter = open(backend, dual);
        ASSERT_TRUE(presenter) << backend;
        const auto picture = solid(496, 384, 90, 90, 90);
        for (int i = 0; i < 6; ++i)
            ASSERT_TRUE(presenter->present_composited(picture.data(), 496, 384, nullptr, 0, 0, false, 4, 3));
        SDL_Window* player2 = window_titled("VELK - Player 2");
        ASSERT_TRUE(player2) << backend;
        EXPECT_STREQ(SDL_GetWindowTitle(presenter->output_window()), "VELK - Player 1");
        // The windows stand side by side at 4:3, 950 * 3 / 4 = 712 rounded down, with 19 pixels
        // between them. 184 above and below plus 712 makes 1080, so they are centred vertically.
        EXPECT_EQ(x->of(presenter->output_window()), (x11_probe::geometry{0, 184, 950, 712, true})) << backend;
        EXPECT_EQ(x->of(player2), (x11_probe::geometry{969, 184, 950, 712, true})) << backend;
        const auto background = x->pixel(player2, 5, 5);
        EXPECT_EQ(background, (std::array<int, 3>{3, 7, 11})) << backend;
        // The label's dark plate, blended at 220 over the background.
        const auto plate = x->pixel(player2, 18, 18);
        // The background keeps only 35 / 255 of its value, about 1.5 of its blue 11. The margin of
        // 2 absorbs rounding differences between the backends.
        EXPECT_TRUE(std::abs(plate[0] - 8) <= 2 && std::abs(plate[1] - 13) <= 2 && std::abs(plate[2] - 20) <= 2)
            << plate[0] << "," << plate[1] << "," << plate[2];
        // Going back to a single output destroys the second window, so `player2` must not be used
        // after this; the check looks it up by title instead.
        presenter->place_output_window(quick_settings());
        EXPECT_FALSE(window_titled("VELK - Player 2"));
        EXPECT_STREQ(SDL_GetWindowTitle(presenter->output_window()), "VELK");
        presenter->shutdown();
    }
}

TEST_F(bare_presenter, backend_0_and_a_missing_driver_leave_no_window)
{
    // OpenGL presents in the renderer's own window, so backend 0 has no output window to create.
    EXPECT_FALSE(create_output_window(0, 640, 480, quick_settings()));
    test_env::scoped_env drivers{"VK_DRIVER_FILES", "VK_ICD_FILENAMES"};
    // The Vulkan loader takes its driver list from these variables, newer loaders from the first
    // and older ones from the second. Naming a file that does not exist leaves it without a
    // driver.
    setenv("VK_DRIVER_FILES", (process_home->home() / "missing_icd.json").c_str(), 1);
    setenv("VK_ICD_FILENAMES", (process_home->home() / "missing_icd.json").c_str(), 1);
    testing::internal::CaptureStderr();
    EXPECT_FALSE(create_output_window(1, 640, 480, quick_settings()));
    const std::string err = testing::internal::GetCapturedStderr();
    // SDL itself refuses a Vulkan window without a driver; an instance would fail with -9.
    EXPECT_TRUE(err.find("Output window creation failed: ") != std::string::npos ||
                err.find("vkCreateInstance failed (Vulkan result -9)") != std::string::npos)
        << err;
    // A failed creation must not leave its window behind.
    EXPECT_FALSE(window_titled("VELK - Vulkan"));
}

TEST_F(bare_presenter, swapchain_without_window_size_or_unorm_format)
{
    // The test owns this window and the two outputs below borrow it one after the other.
    SDL_Window* window = SDL_CreateWindow("VELK - Vulkan", 640, 480, SDL_WINDOW_VULKAN);
    ASSERT_TRUE(window) << SDL_GetError();
    {
        // Leaves only the sRGB format on offer, which forces the fallback and both of its
        // messages.
        presenter_hooks().surface_formats = [](std::vector<VkSurfaceFormatKHR>& formats) {
            std::erase_if(formats, [](const VkSurfaceFormatKHR& f) { return f.format != VK_FORMAT_B8G8R8A8_SRGB; });
        };
        // The scope ends before the next output starts, because a window can carry only one live
        // Vulkan swapchain at a time.
        vulkan_output srgb;
        testing::internal::CaptureStdout();
        testing::internal::CaptureStderr();
        ASSERT_TRUE(srgb.init_vulkan(window, quick_settings()));
        EXPECT_EQ(testing::internal::GetCapturedStderr(),
                  "No UNORM swapchain format available; the picture may look brighter than the board intended\n");
        EXPECT_EQ(testing::internal::GetCapturedStdout(),
                  "Vulkan swapchain format: B8G8R8A8_SRGB (will look washed out)\n");
        EXPECT_EQ(srgb.format(), VK_FORMAT_B8G8R8A8_SRGB);
        // Cleared so that the second output sees the real list of formats.
        presenter_hooks().surface_formats = nullptr;
    }
    vulkan_output out;
    testing::internal::CaptureStdout();
    ASSERT_TRUE(out.init_vulkan(window, quick_settings()));
    testing::internal::GetCapturedStdout();
    const auto picture = solid(64, 48, 1, 2, 3);
    ASSERT_TRUE(out.present_via_bridge(picture.data(), 64, 48, nullptr, 0, 0, true, 0, 0));
    EXPECT_TRUE(out.attachable()); // lavapipe's images take colour attachments: views and framebuffers exist
    // A minimised window: no swapchain can be made, the old one stays and keeps presenting.
    presenter_hooks().window_pixel_size = [](int& w, int& h) { w = h = 0; };
    for (int i = 0; i < 5; ++i)
        EXPECT_FALSE(out.create_swapchain());
    presenter_hooks().window_pixel_size = nullptr;
    EXPECT_EQ(out.extent().width, 640u);
    EXPECT_EQ(out.extent().height, 480u);
    EXPECT_EQ(count_of(log_text(), "swapchain: window has no size yet"), 3u);
    // Presenting still works because the failed attempts left the 640x480 swapchain in place.
    EXPECT_TRUE(out.present_via_bridge(picture.data(), 64, 48, nullptr, 0, 0, true, 0, 0));
    EXPECT_TRUE(out.present_succeeded());
    // The surface belongs to the window, so the Vulkan side has to go first. Leaving it to the
    // destructor of `out` would run it after the window is destroyed.
    out.destroy_device();
    SDL_DestroyWindow(window);
}

// Device loss latches for the whole process, so it runs in a child of its own.
void lose_the_device_twice()
{
    polygon_renderer_gpu renderer;
    testing::internal::CaptureStdout();
    const bool up = renderer.initialize(quick_settings(1));
    testing::internal::GetCapturedStdout();
    // Each failed step leaves with its own code, so the parent's report shows how far the child
    // got. GoogleTest assertions would not end the process.
    if (!up)
        std::exit(2);
    const auto frame = pattern(320, 240);
    renderer.present_rgba_frame(frame.data(), 320, 240, 0, 0);
    // Nothing is really lost: reporting this result is enough to set the latch, and the renderer
    // acts on it at its next frame.
    log_vulkan_failure(VK_ERROR_DEVICE_LOST, "vkQueueSubmit");
    renderer.present_rgba_frame(frame.data(), 320, 240, 0, 0);
    // The child opens its own probe, since the fixture's is not passed to this function.
    x11_probe::display x;
    if (renderer.backend() != 0 || window_titled("VELK - Vulkan") || !x.of(renderer.main_window()).mapped)
        std::exit(3);
    // A new Vulkan presenter comes up, and is dropped again at its next frame.
    renderer.apply_display_settings(quick_settings(1));
    if (renderer.backend() != 1)
        std::exit(4);
    renderer.present_rgba_frame(frame.data(), 320, 240, 0, 0);
    if (renderer.backend() != 0 || !x.of(renderer.main_window()).mapped)
        std::exit(5);
    // One line for each dropped presenter; a single one would mean that the second was never
    // noticed.
    if (count_of(log_text(), "vulkan device lost - switching to OpenGL presentation") != 2)
        std::exit(6);
    renderer.shutdown();
    // The death test passes only if the statement ends the process, so returning normally would
    // count as a failure.
    std::exit(0);
}

TEST_F(vulkan_presenter_test, device_loss_returns_to_opengl_in_a_child_process)
{
    // This style starts the test binary afresh for the child instead of only forking, which
    // matters because graphics drivers may already run threads here.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The pattern is matched against the child's stderr. It wants the failure report first and
    // then the fallback notice twice, once for each presenter, with any other output allowed
    // between them.
    EXPECT_EXIT(lose_the_device_twice(), testing::ExitedWithCode(0),
                "vkQueueSubmit failed \\(Vulkan result -4\\)\n"
                "(.|\n)*Vulkan device lost; presenting through OpenGL instead\n"
                "(.|\n)*Vulkan device lost; presenting through OpenGL instead\n");
}

} // namespace
