// The renderer's headless switch and the video-lifecycle tool run on it.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "app/tool_mode.h"
#include "video/polygon_renderer_gpu.h"
#include "video/video_lifecycle_test.h"

namespace {

// Runs the renderer with no display, first directly and then through run_tool_mode, and checks
// what is printed, returned and read back. scoped_env holds an environment variable at a chosen
// value, or unset, for one scope and restores the earlier state on destruction, so settings do not
// leak from one test to the next. It copies the old value before changing anything, because setenv
// may invalidate the pointer from getenv. The name is kept as a bare pointer and must outlive the
// object, as string literals do.
class scoped_env {
public:
    scoped_env(const char* name, std::optional<std::string> value) : name(name)
    {
        if (const char* old = std::getenv(name))
            saved = old;
        if (value)
            setenv(name, value->c_str(), 1);
        else
            unsetenv(name);
    }
    ~scoped_env()
    {
        if (saved)
            setenv(name, saved->c_str(), 1);
        else
            unsetenv(name);
    }

private:
    const char* name;
    std::optional<std::string> saved;
};

TEST(HeadlessRenderer, SwitchValues)
{
    // The off values are matched exactly: "0" and "false" are off, but "00" and "False" are on.
    const std::vector<std::pair<std::optional<std::string>, bool>> cases{
        {std::nullopt, false}, {"", false},     {"0", false},     {"false", false},
        {"1", true},           {"yes", true},   {"False", true},  {"FALSE", true}, {"00", true}};
    for (const auto& [value, headless] : cases) {
        scoped_env env("VELK_HEADLESS", value);
        EXPECT_EQ(headless_requested(), headless) << "VELK_HEADLESS=" << value.value_or("(unset)");
    }
}

TEST(HeadlessRenderer, InitializesWithoutDisplayAndReadsZeros)
{
    scoped_env env("VELK_HEADLESS", "1");
    polygon_renderer_gpu renderer;
    testing::internal::CaptureStdout();
    ASSERT_TRUE(renderer.initialize(emulator_settings{}));
    EXPECT_TRUE(renderer.initialize(emulator_settings{})); // already up: no second announcement
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "No display available, initializing headless mode\nGPU renderer initialized (headless)\n");
    EXPECT_TRUE(renderer.headless());
    // Filled with ones first, so a zero can only come from read_framebuffer writing there.
    std::vector<uint32_t> pixels(640 * 480, 0xFFFFFFFF);
    renderer.read_framebuffer(pixels.data());
    EXPECT_EQ(pixels.front(), 0u);
    EXPECT_EQ(pixels.back(), 0u);
    EXPECT_EQ(renderer.pump_events(), 0);
}

TEST(VideoLifecycleTool, TwentySessionBoundariesOnOneWorker)
{
    // The process id keeps test processes running at the same time out of each other's directory.
    const auto home = std::filesystem::temp_directory_path() / ("velk-video-home-" + std::to_string(getpid()));
    std::filesystem::create_directories(home);
    scoped_env home_env("HOME", home.string());
    scoped_env headless("VELK_HEADLESS", "1");
    char program[] = "velk";
    char option[] = "--video-lifecycle-test";
    char* argv[] = {program, option, nullptr};
    testing::internal::CaptureStdout();
    const tool_mode_result result = run_tool_mode(2, argv);
    const std::string out = testing::internal::GetCapturedStdout();
    std::filesystem::remove_all(home);
    EXPECT_TRUE(result.handled);
    EXPECT_EQ(result.exit_code, 0);
    // The whole output is compared, so a second pair of initialization lines during the 20
    // boundaries would fail here.
    EXPECT_EQ(out, "No display available, initializing headless mode\n"
                   "GPU renderer initialized (headless)\n"
                   "Persistent video worker: 20 session boundaries passed\n");
}

} // namespace
