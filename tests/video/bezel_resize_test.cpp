// The renderer on the Vulkan presenter under the test X server: its bezel asked for at the size of the
// window it is drawn in, asked again when the window changes size, and the one shown kept until the new
// one comes in.
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "tests/app/test_env.h"
#include "tests/video/presenter_test_kit.h"
#include "tests/video/x11_probe.h"
#include "video/bezel_library.h"
#include "video/polygon_renderer_gpu.h"

namespace {

using namespace presenter_kit;

// Asks are recorded; a bezel of the last asked size is handed over only when the test says so.
struct held_bezels {
    std::vector<std::pair<std::string, bezel::drawn_size>> asks;
    std::vector<bezel::finished_bezel> ready;
};
held_bezels& held()
{
    static held_bezels state;
    return state;
}

class held_source final : public bezel::source {
public:
    void request(const std::string& name, bezel::drawn_size size) override { held().asks.emplace_back(name, size); }
    std::vector<bezel::finished_bezel> take_finished() override { return std::exchange(held().ready, {}); }
};

// An opaque bezel the asked size with its screen window at (x, y), w x h.
void hand_over(int32_t x, int32_t y, int32_t w, int32_t h)
{
    const auto& [name, size] = held().asks.back();
    bezel::finished_bezel made{name, solid(size.width, size.height, 200, 0, 0), size.width, size.height,
                               {x, y, w, h, true}, size};
    held().ready.push_back(std::move(made));
}

struct bezel_resize_test : testing::Test {
    test_env::scoped_env env{"VELK_HEADLESS", "VELK_VIDEO_ROLE", "VELK_CABINET_COUNT", "VELK_CABINET_NODE"};
    void SetUp() override
    {
        if (!std::getenv("DISPLAY"))
            GTEST_SKIP() << "needs the test X server";
        for (const char* name : {"VELK_HEADLESS", "VELK_VIDEO_ROLE", "VELK_CABINET_COUNT", "VELK_CABINET_NODE"})
            unsetenv(name);
        held() = {};
        bezel::installed_source_maker() = []() -> std::unique_ptr<bezel::source> {
            return std::make_unique<held_source>();
        };
    }
    void TearDown() override { bezel::installed_source_maker() = nullptr; }
};

std::vector<int> placed(const polygon_renderer_gpu& renderer)
{
    const picture_placement p = renderer.last_picture_placement();
    return {p.x, p.y, p.width, p.height, p.output_width, p.output_height};
}

TEST_F(bezel_resize_test, the_bezel_follows_the_window_size_and_the_old_one_stays_until_the_new_one_is_in)
{
    polygon_renderer_gpu renderer;
    testing::internal::CaptureStdout();
    const bool up = renderer.initialize(quick_settings(1));
    testing::internal::GetCapturedStdout();
    ASSERT_TRUE(up);
    ASSERT_EQ(renderer.backend(), 1);
    const auto frame = pattern(320, 240);
    renderer.set_board_name("vf");
    renderer.present_rgba_frame(frame.data(), 320, 240, 4, 3);
    ASSERT_FALSE(held().asks.empty());
    EXPECT_EQ(held().asks.back().first, "vf");
    EXPECT_TRUE(held().asks.back().second == (bezel::drawn_size{1280, 960, 4, 3}));

    // The 1280 x 960 bezel frames the picture in its window.
    hand_over(320, 240, 640, 480);
    renderer.present_rgba_frame(frame.data(), 320, 240, 4, 3);
    renderer.present_rgba_frame(frame.data(), 320, 240, 4, 3);
    EXPECT_EQ(placed(renderer), (std::vector<int>{320, 240, 640, 480, 1280, 960}));
    const std::size_t asks_before = held().asks.size();

    // A smaller window: the bezel is asked for at its size once, and until it comes the old one,
    // drawn smaller, still frames the picture.
    emulator_settings smaller = quick_settings(1);
    smaller.window_width = 640;
    renderer.apply_display_settings(smaller);
    ASSERT_TRUE(x11_probe::settles([&] {
        renderer.present_rgba_frame(frame.data(), 320, 240, 4, 3);
        return held().asks.back().second == bezel::drawn_size{640, 480, 4, 3};
    }));
    renderer.present_rgba_frame(frame.data(), 320, 240, 4, 3);
    EXPECT_EQ(held().asks.size(), asks_before + 1);
    EXPECT_EQ(placed(renderer), (std::vector<int>{160, 120, 320, 240, 640, 480}));

    // The new one, made at 640 x 480 with its window elsewhere, takes over.
    hand_over(0, 0, 320, 240);
    renderer.present_rgba_frame(frame.data(), 320, 240, 4, 3);
    renderer.present_rgba_frame(frame.data(), 320, 240, 4, 3);
    EXPECT_EQ(placed(renderer), (std::vector<int>{0, 0, 320, 240, 640, 480}));
    renderer.shutdown();
}

// Asked with the game's shape, which the generated frame's window takes; with two pictures side by side, at the
// size of one pane, each framed.
TEST_F(bezel_resize_test, the_bezel_is_asked_for_with_the_games_shape_and_for_one_pane_of_two)
{
    polygon_renderer_gpu renderer;
    emulator_settings two = quick_settings(1);
    two.fullscreen = true;
    two.output = 1;
    testing::internal::CaptureStdout();
    const bool up = renderer.initialize(two);
    testing::internal::GetCapturedStdout();
    ASSERT_TRUE(up);
    ASSERT_EQ(renderer.backend(), 1);
    const auto frame = pattern(224, 288);
    renderer.set_board_name("galaga");
    renderer.present_rgba_frame(frame.data(), 224, 288, 3, 4);
    ASSERT_FALSE(held().asks.empty());
    EXPECT_TRUE(held().asks.back().second == (bezel::drawn_size{948, 1080, 3, 4}))
        << held().asks.back().second.width << " x " << held().asks.back().second.height << " for "
        << held().asks.back().second.picture_width << ":" << held().asks.back().second.picture_height;
    renderer.shutdown();
}

}  // namespace
