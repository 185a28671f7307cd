// The output presenter with the Khronos validation layer on (VELK_VK_VALIDATION=1 for this
// program): bridge frames, a swapchain rebuild and the native path raise no report, and a disabled layer is
// survived without it.
#include <gtest/gtest.h>

#include <SDL3/SDL.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "config/paths.h"
#include "tests/app/test_env.h"
#include "video/output_presenter.h"

namespace {

struct vulkan_validation_test : testing::Test {
    test_env::fake_home home;
    // The test body sets this variable, which would otherwise carry over to a later test in the
    // same process.
    test_env::scoped_env env{"VK_LOADER_LAYERS_DISABLE"};
    void SetUp() override
    {
        if (!std::getenv("DISPLAY"))
            GTEST_SKIP() << "needs the test X server";
        ASSERT_TRUE(SDL_Init(SDL_INIT_VIDEO)) << SDL_GetError();
    }
    // Runs after the test body, so a presenter held in a local there is already destroyed when SDL
    // goes down.
    void TearDown() override { SDL_Quit(); }
    static emulator_settings quick_settings()
    {
        emulator_settings settings;
        settings.vsync = false;
        settings.renderer = 1;
        return settings;
    }
};

// The native present pass, its overlay slots, bezel, gamma and sheet uploads, and both scene
// passes, each drawn a few times.
void exercise_native_path(output_presenter& presenter)
{
    // One table serves for all uploads: its first 768 bytes as the gamma table, its whole 262144
    // bytes as each sheet. The contents do not matter, as no picture is compared.
    std::vector<uint8_t> picture(320 * 240 * 4, 90), status(40 * 20 * 4, 200), table(262144, 5);
    overlay_images images;
    images.status_pixels = status.data();
    images.status_width = 40;
    images.status_height = 20;
    std::vector<uint8_t> bezel(100 * 75 * 4, 255);
    presenter.set_bezel_image(bezel.data(), 100, 75, 10, 5, 80, 60);
    EXPECT_TRUE(presenter.upload_gamma_table(table.data(), 768));
    for (int sheet = 0; sheet < 12; ++sheet)
        presenter.upload_sheet(sheet, table.data(), table.size());
    for (int i = 0; i < 3; ++i)
        EXPECT_TRUE(presenter.present_rgba(picture.data(), 320, 240, true, images, true, 4, 3));
    EXPECT_TRUE(presenter.present_again());
    std::vector<system22::gpu_vertex> triangle(3);
    // Makes the corners (0, 0), (100, 0) and (0, 100), with a clip rectangle whose far edges are
    // the last column and row of a 640 x 480 frame.
    for (size_t i = 0; i < 3; ++i) {
        triangle[i].position[0] = i == 1 ? 100.0f : 0.0f;
        triangle[i].position[1] = i == 2 ? 100.0f : 0.0f;
        triangle[i].direct = 1.0f;
        triangle[i].clip_rect[1] = 639;
        triangle[i].clip_rect[3] = 479;
    }
    system22_scene_record system22;
    system22.vertices = triangle.data();
    system22.vertex_count = 3;
    system22.text_layer = true;
    std::vector<model2_video::model2_gpu_vertex> model2_triangle(3);
    model2_scene_record model2;
    model2.vertices = model2_triangle.data();
    model2.vertex_count = 3;
    // The two scene kinds alternate, with a repeat after each, so the second round also covers
    // going back from Model 2 to System 22.
    for (int i = 0; i < 2; ++i) {
        EXPECT_TRUE(presenter.present_system22_scene(system22));
        EXPECT_TRUE(presenter.present_again());
        EXPECT_TRUE(presenter.present_model2_scene(model2));
        EXPECT_TRUE(presenter.present_again());
    }
    std::vector<uint8_t> frame;
    int32_t w = 0, h = 0;
    EXPECT_TRUE(presenter.read_back_frame(frame, w, h));
}

// Both cases share one process log, so they run as one test.
TEST_F(vulkan_validation_test, bridge_and_native_frames_raise_no_report_and_a_missing_layer_is_survived)
{
    ASSERT_STREQ(std::getenv("VELK_VK_VALIDATION"), "1");
    std::filesystem::create_directories(log_directory());
    ASSERT_TRUE(open_session_log());
    emulator_settings settings = quick_settings();
    testing::internal::CaptureStdout();
    auto presenter = create_output_window(1, 1280, 960, settings);
    testing::internal::GetCapturedStdout();
    ASSERT_TRUE(presenter);
    std::vector<uint8_t> picture(496 * 384 * 4, 90);
    // Sixty frames go to the first swapchain and sixty follow the change of window width, so both
    // run long enough to reuse their per-frame objects.
    for (int i = 0; i < 120; ++i) {
        if (i == 60) {
            settings.window_width = 640;
            presenter->place_output_window(settings);
        }
        ASSERT_TRUE(presenter->present_composited(picture.data(), 496, 384, nullptr, 0, 0, true, 4, 3));
    }
    exercise_native_path(*presenter);
    // The log is read after shutdown so that reports raised while Vulkan objects are destroyed are
    // counted too.
    presenter->shutdown();
    std::string log = test_env::read_file(session_log_path());
    // Checked first because a log without reports proves nothing unless the layer was running.
    EXPECT_NE(log.find("validation layer active"), std::string::npos);
    EXPECT_EQ(log.find("VALIDATION:"), std::string::npos) << log;

    // The Vulkan loader reads this variable when an instance is created, so it must be set before
    // the second window is made.
    setenv("VK_LOADER_LAYERS_DISABLE", "VK_LAYER_KHRONOS_validation", 1);
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    presenter = create_output_window(1, 640, 480, quick_settings());
    testing::internal::GetCapturedStdout();
    const std::string err = testing::internal::GetCapturedStderr();
    ASSERT_TRUE(presenter);
    // Result -6 is VK_ERROR_LAYER_NOT_PRESENT. The presenter exists all the same, so instance
    // creation was tried again without the layer.
    EXPECT_NE(err.find("vkCreateInstance failed (Vulkan result -6)"), std::string::npos) << err;
    log = test_env::read_file(session_log_path());
    EXPECT_NE(log.find("validation layer unavailable"), std::string::npos);
    // The first and last matches being the same place means one match in the shared log, the one
    // from the first presenter; the second did not report an active layer.
    EXPECT_EQ(log.find("validation layer active"), log.rfind("validation layer active"));
    presenter->shutdown();
}

} // namespace
