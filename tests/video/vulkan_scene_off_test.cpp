// VELK_VK_SYSTEM22=0 for this program: on the Vulkan backend OpenGL draws the System 22 scene and
// the presenter shows that picture.
#include <gtest/gtest.h>

#include <SDL3/SDL.h>

#include <cstdlib>
#include <string>

#include "config/paths.h"
#include "tests/app/test_env.h"
#include "tests/video/system22_fixture.h"
#include "tests/video/x11_probe.h"
#include "video/output_presenter.h"
#include "video/polygon_renderer_gpu.h"
#include "tests/video/video_test_hooks.h"

namespace {

using namespace system22_fixture;

// With mask 0 and no polygons submitted, the picture is the clear colour alone, so one pixel is
// enough to judge it.
TEST(system22_scene_off, opengl_draws_the_scene_and_the_window_shows_it)
{
    if (!std::getenv("DISPLAY"))
        GTEST_SKIP() << "needs the test X server";
    // The variable has to be in the environment before the program starts; the test does not set
    // it, it stops if it is absent.
    ASSERT_STREQ(std::getenv("VELK_VK_SYSTEM22"), "0");
    test_env::fake_home home;
    std::filesystem::create_directories(log_directory());
    open_session_log();
    renderer_hooks() = {};
    presenter_hooks() = {};
    polygon_renderer_gpu renderer;
    emulator_settings settings;
    settings.vsync = false;
    settings.show_renderer = false;
    settings.renderer = 1;
    testing::internal::CaptureStdout();
    ASSERT_TRUE(renderer.initialize(settings));
    testing::internal::GetCapturedStdout();
    renderer.set_system22_layer_mask(0);
    testing::internal::CaptureStderr();
    for (int i = 0; i < 2; ++i)
        renderer.render_scene(view_matrix{}, rgba_color{10, 200, 30, 255});
    testing::internal::GetCapturedStderr();
    int count = 0;
    SDL_Window** windows = SDL_GetWindows(&count);
    SDL_Window* vulkan = nullptr;
    for (int i = 0; i < count; ++i)
        if (std::string(SDL_GetWindowTitle(windows[i])) == "VELK - Vulkan")
            vulkan = windows[i];
    // This frees the array SDL allocated, not the windows it lists, so the pointer kept in vulkan
    // stays valid.
    SDL_free(windows);
    ASSERT_TRUE(vulkan);
    x11_probe::display x;
    // The result is dropped on purpose: after a timeout the EXPECT_EQ below still runs and prints
    // the colour that was found.
    x11_probe::settles([&] { return x.pixel(vulkan, 640, 480) == std::array<int, 3>{10, 200, 30}; });
    EXPECT_EQ(x.pixel(vulkan, 640, 480), (std::array<int, 3>{10, 200, 30}));
    const std::string log = test_env::read_file(session_log_path());
    // The native scene path writes "scene: " to the log, so its absence shows that OpenGL drew the
    // picture.
    EXPECT_EQ(log.find("scene: "), std::string::npos);
    EXPECT_NE(log.find("presenting via transfer bridge"), std::string::npos);
    renderer.shutdown();
}

} // namespace
