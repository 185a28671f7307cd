// The output presenter with the Khronos validation layer on (VELK_VK_VALIDATION=1 for this
// program): bridge frames and a swapchain rebuild raise no report, and a disabled layer is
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
    test_env::scoped_env env{"VK_LOADER_LAYERS_DISABLE"};
    void SetUp() override
    {
        if (!std::getenv("DISPLAY"))
            GTEST_SKIP() << "needs the test X server";
        ASSERT_TRUE(SDL_Init(SDL_INIT_VIDEO)) << SDL_GetError();
    }
    void TearDown() override { SDL_Quit(); }
    static emulator_settings quick_settings()
    {
        emulator_settings settings;
        settings.vsync = false;
        settings.renderer = 1;
        return settings;
    }
};

// Both cases share one process log, so they run as one test.
TEST_F(vulkan_validation_test, bridge_frames_raise_no_report_and_a_missing_layer_is_survived)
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
    for (int i = 0; i < 120; ++i) {
        if (i == 60) {
            settings.window_width = 640;
            presenter->place_output_window(settings);
        }
        ASSERT_TRUE(presenter->present_composited(picture.data(), 496, 384, nullptr, 0, 0, true, 4, 3));
    }
    presenter->shutdown();
    std::string log = test_env::read_file(session_log_path());
    EXPECT_NE(log.find("validation layer active"), std::string::npos);
    EXPECT_EQ(log.find("VALIDATION:"), std::string::npos) << log;

    setenv("VK_LOADER_LAYERS_DISABLE", "VK_LAYER_KHRONOS_validation", 1);
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    presenter = create_output_window(1, 640, 480, quick_settings());
    testing::internal::GetCapturedStdout();
    const std::string err = testing::internal::GetCapturedStderr();
    ASSERT_TRUE(presenter);
    EXPECT_NE(err.find("vkCreateInstance failed (Vulkan result -6)"), std::string::npos) << err;
    log = test_env::read_file(session_log_path());
    EXPECT_NE(log.find("validation layer unavailable"), std::string::npos);
    EXPECT_EQ(log.find("validation layer active"), log.rfind("validation layer active"));
    presenter->shutdown();
}

} // namespace
