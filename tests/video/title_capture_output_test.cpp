// The title capture under each output (OpenGL, Vulkan, software): every board path's frame counts through the
// worker, drawn or passed over, and the picture the output shows on the 1,800th frame becomes the game's title
// file, written once, with nothing drawn for it on the render thread.
#include <GL/glew.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "platform/background_saver.h"
#include "tests/app/test_env.h"
#include "tests/video/presenter_test_kit.h"
#include "tests/video/system22_fixture.h"
#include "tests/video/video_test_hooks.h"
#include "video/arcade_video_worker.h"
#include "video/title_capture.h"

namespace {

using namespace presenter_kit;

struct title_capture_output_test : testing::TestWithParam<int32_t> {
    test_env::scoped_env env{"VELK_HEADLESS", "VELK_VIDEO_ROLE", "VELK_CABINET_COUNT", "VELK_CABINET_NODE"};
    void SetUp() override
    {
        if (!std::getenv("DISPLAY"))
            GTEST_SKIP() << "needs the test X server";
        for (const char* name : {"VELK_HEADLESS", "VELK_VIDEO_ROLE", "VELK_CABINET_COUNT", "VELK_CABINET_NODE"})
            unsetenv(name);
        renderer_hooks() = {};
        presenter_hooks() = {};
    }
};

using picture_colour = std::vector<int>;

// A BMP's pixel, x from the left and y from the top (its rows are stored bottom first).
picture_colour bmp_pixel(const std::string& bmp, int width, int height, int x, int y)
{
    const std::size_t row = (static_cast<std::size_t>(width) * 3 + 3) & ~std::size_t{3};
    const std::size_t at = 54 + row * static_cast<std::size_t>(height - 1 - y) + static_cast<std::size_t>(x) * 3;
    return {static_cast<uint8_t>(bmp[at + 2]), static_cast<uint8_t>(bmp[at + 1]), static_cast<uint8_t>(bmp[at])};
}

model2_gpu_frame model2_frame(uint8_t r, uint8_t g, uint8_t b)
{
    model2_gpu_frame frame;
    frame.back_layer.assign(496 * 384, r | g << 8 | b << 16 | 0xFFu << 24);
    frame.front_layer.assign(496 * 384, 0);
    return frame;
}

TEST_P(title_capture_output_test, each_board_path_writes_the_picture_of_its_1800th_frame)
{
    const char* output = GetParam() == 0 ? "opengl" : GetParam() == 1 ? "vulkan" : "software";
    emulator_settings settings = quick_settings(GetParam());
    settings.window_width = 320;
    arcade_video_worker worker;
    testing::internal::CaptureStdout();
    const bool started = worker.start(settings);
    testing::internal::GetCapturedStdout();
    ASSERT_TRUE(started);
    worker.set_system22_layer_mask(0);
    // Passed-over scenes: a newer one is nearly always queued, so few are drawn.
    const auto black_scenes = [&](int count) {
        for (int i = 0; i < count; ++i)
            worker.render_scene(system22_fixture::identity(), rgba_color{0, 0, 0, 0});
        worker.run_modal([] {});
    };
    // What the render thread draws while `step` runs, counted by OpenGL on that thread.
    const auto primitives_while = [&](const std::function<void()>& step) {
        GLuint query = 0;
        worker.run_modal([&] {
            glGenQueries(1, &query);
            glBeginQuery(GL_PRIMITIVES_GENERATED, query);
        });
        step();
        GLuint count = 0;
        worker.run_modal([&] {
            glEndQuery(GL_PRIMITIVES_GENERATED);
            glGetQueryObjectuiv(query, GL_QUERY_RESULT, &count);
            glDeleteQueries(1, &query);
        });
        return count;
    };
    // Top-down, its top-left pixel red: the file must keep the picture's way up.
    std::vector<uint8_t> frame = solid(64, 48, 200, 40, 90);
    frame[0] = 250;
    frame[1] = frame[2] = 0;

    const struct {
        const char* path;
        std::function<void()> frame_1800;  // then one more frame, which must not be the one taken
        int width, height;
        picture_colour top_left, bottom_right;
    } paths[] = {
        {"frame",
         [&] {
             worker.present_rgba_frame(frame.data(), 64, 48, 4, 3);
             worker.run_modal([] {});
             const auto later = solid(64, 48, 1, 2, 3);
             worker.present_rgba_frame(later.data(), 64, 48, 4, 3);
         },
         64, 48, {250, 0, 0}, {200, 40, 90}},
        // Queued back to back: the scene the capture falls due on is drawn though a newer one waits. Its board
        // colour as the screen shows it: faded (red by half, blue by one and a half), then each channel's gamma
        // (red turned over, green halved).
        {"scene",
         [&] {
             std::vector<uint8_t> gamma(768);
             for (int i = 0; i < 256; ++i) {
                 gamma[static_cast<std::size_t>(i)] = static_cast<uint8_t>(255 - i);
                 gamma[static_cast<std::size_t>(256 + i)] = static_cast<uint8_t>(i / 2);
                 gamma[static_cast<std::size_t>(512 + i)] = static_cast<uint8_t>(i);
             }
             worker.submit_gamma(gamma.data(), gamma.size());
             const std::vector<uint8_t> characters(131072, 0), map(8192, 0), scroll(16, 0);
             std::vector<uint8_t> registers(32, 0);
             registers[18] = 0x80;                         // red 0x0080
             registers[19] = 0x01;                         // green 0x0100
             registers[21] = 0x01, registers[22] = 0x80;   // blue 0x0180
             worker.submit_text_layer(characters.data(), characters.size(), map.data(), map.size(), scroll.data(),
                                      registers.data(), registers.size(), false);
             worker.render_scene(system22_fixture::identity(), rgba_color{30, 160, 60, 0});
             worker.render_scene(system22_fixture::identity(), rgba_color{1, 2, 3, 0});
         },
         640, 480, {240, 80, 90}, {240, 80, 90}},
        {"model2",
         [&] {
             worker.present_model2_frame(model2_frame(10, 120, 240));
             worker.run_modal([] {});
             worker.present_model2_frame(model2_frame(1, 2, 3));
         },
         496, 384, {10, 120, 240}, {10, 120, 240}},
    };
    for (const auto& path : paths) {
        SCOPED_TRACE(path.path);
        const std::string name = std::string(path.path) + "_" + output;
        const std::filesystem::path file = title_capture_path(name);
        std::filesystem::remove(file);
        worker.arm_title_capture(name);
        black_scenes(1799);
        platform::finish_background_saves();
        EXPECT_FALSE(std::filesystem::exists(file)) << "written before its frame";
        const GLuint drawn_with_capture = primitives_while(path.frame_1800);
        platform::finish_background_saves();  // the capture is handed to the saver
        if (!std::filesystem::exists(file)) {
            ADD_FAILURE() << "no title capture";
            continue;
        }
        const std::string bmp = test_env::read_file(file);
        if (bmp.size() != 54u + static_cast<std::size_t>(path.width) * path.height * 3) {
            ADD_FAILURE() << "a capture of " << bmp.size() << " bytes";
            continue;
        }
        EXPECT_EQ(bmp_pixel(bmp, path.width, path.height, 0, 0), path.top_left);
        EXPECT_EQ(bmp_pixel(bmp, path.width, path.height, path.width - 1, path.height - 1), path.bottom_right);
        if (std::string(path.path) == "frame") {
            ASSERT_TRUE(write_title_capture("expected", frame.data(), 64, 48, true));
            EXPECT_EQ(bmp, test_env::read_file(title_capture_path("expected"))) << "not the frame as it came";
            std::filesystem::remove(title_capture_path("expected"));
        }
        // Every 60 frames the log tells how many are left: a test on a slow renderer waits on these lines.
        std::vector<std::string> counted, expected;
        for (const std::string& line : test_env::lines_of(log_text()))
            if (line == "title capture armed for " + name || line == "title captured for " + name ||
                line.rfind("title capture for " + name + " ", 0) == 0)
                counted.push_back(line);
        expected.push_back("title capture armed for " + name);
        for (int left = 1740; left > 0; left -= 60)
            expected.push_back("title capture for " + name + " in " + std::to_string(left) + " frames");
        expected.push_back("title captured for " + name);
        EXPECT_EQ(counted, expected);
        std::filesystem::remove(file);
        // The same frames with no capture due (the scenes' draws hang on when the render thread takes them): a
        // software driver would build a pass for a draw of the capture's own on the render thread, a tenth of a
        // second beside busy programs, so the capture only reads the picture.
        if (std::string(path.path) != "scene") {
            EXPECT_EQ(drawn_with_capture, primitives_while(path.frame_1800)) << "the capture drew on the render thread";
        }
    }

    // A capture that exists is never armed again, nor replaced; an empty name arms nothing.
    const std::string kept = std::string("kept_") + output;
    test_env::write_file(title_capture_path(kept), "mine");
    worker.arm_title_capture(kept);
    worker.arm_title_capture("");
    black_scenes(1801);
    platform::finish_background_saves();
    EXPECT_EQ(test_env::read_file(title_capture_path(kept)), "mine");
    EXPECT_EQ(count_of(log_text(), "title capture armed for " + kept), 0u);
    std::filesystem::remove(title_capture_path(kept));
    worker.stop();
}

INSTANTIATE_TEST_SUITE_P(outputs, title_capture_output_test, testing::Values(0, 1, 2),
                         [](const testing::TestParamInfo<int32_t>& info) {
                             return std::string(info.param == 0 ? "opengl" : info.param == 1 ? "vulkan" : "software");
                         });

} // namespace
