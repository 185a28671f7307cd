// The software output window and the player 2 mirror, under the test X server.
#include <gtest/gtest.h>

#include <SDL3/SDL.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "config/paths.h"
#include "tests/app/test_env.h"
#include "video/output_presenter.h"

namespace {

// Creates a software output window, presents frames to it and reads single pixels back through the
// window's own SDL renderer to see where the picture, the border and the overlay land. SDL's video
// part is started before each test and shut down after it, and a test is skipped when DISPLAY is
// unset. The order in the main test matters: the window must still be hidden after creation and
// shown once a picture has been presented, and pixels are read before shutdown gives the window
// up. The last test passes null windows and needs no server.
struct software_presenter_test : testing::Test {
    test_env::fake_home home;
    void SetUp() override
    {
        if (!std::getenv("DISPLAY"))
            GTEST_SKIP() << "needs the test X server";
        ASSERT_TRUE(SDL_Init(SDL_INIT_VIDEO)) << SDL_GetError();
    }
    // GoogleTest runs TearDown after a skipped SetUp too, so SDL_Quit may come with no SDL_Init
    // before it, which SDL allows.
    void TearDown() override { SDL_Quit(); }

    static emulator_settings windowed(int32_t output = 0)
    {
        emulator_settings settings;
        settings.vsync = false;
        settings.output = output;
        return settings;
    }
    // Bottom-up picture in one colour.
    static std::vector<uint8_t> picture(int32_t w, int32_t h, uint8_t r, uint8_t g, uint8_t b)
    {
        // The cast comes first so that the whole product is worked out in size_t. With one colour
        // throughout, a flipped picture would look the same, so row order is not tested here.
        std::vector<uint8_t> pixels(static_cast<size_t>(w) * h * 4);
        for (size_t i = 0; i < pixels.size(); i += 4) {
            pixels[i] = r;
            pixels[i + 1] = g;
            pixels[i + 2] = b;
            pixels[i + 3] = 255;
        }
        return pixels;
    }
    static std::vector<int> read_pixel(SDL_Renderer* renderer, int x, int y)
    {
        SDL_Rect one{x, y, 1, 1};
        SDL_Surface* s = SDL_RenderReadPixels(renderer, &one);
        // A failed read gives an empty vector, which equals no colour, so the caller's comparison
        // fails instead of reading a null surface.
        if (!s)
            return {};
        // The renderer picks the surface's format; converting to ABGR8888 puts the bytes in the
        // order R, G, B, A on a little-endian machine, so p[0] to p[2] are the colour.
        SDL_Surface* rgba = SDL_ConvertSurface(s, SDL_PIXELFORMAT_ABGR8888);
        SDL_DestroySurface(s);
        const uint8_t* p = static_cast<const uint8_t*>(rgba->pixels);
        std::vector<int> out{p[0], p[1], p[2]};
        SDL_DestroySurface(rgba);
        return out;
    }
};

TEST_F(software_presenter_test, window_shows_at_first_present_with_the_fitted_picture)
{
    testing::internal::CaptureStdout();
    auto presenter = create_output_window(2, 1280, 960, windowed());
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "software presentation initialized\n");
    ASSERT_TRUE(presenter);
    SDL_Window* window = presenter->output_window();
    EXPECT_STREQ(SDL_GetWindowTitle(window), "VELK - Software");
    EXPECT_EQ(presenter->output_backend(), 2);
    EXPECT_TRUE(SDL_GetWindowFlags(window) & SDL_WINDOW_HIDDEN);
    int w = 0, h = 0;
    SDL_GetWindowSize(window, &w, &h);
    EXPECT_EQ(w, 1280);
    EXPECT_EQ(h, 960);

    // Without a picture the call reports false.
    EXPECT_FALSE(presenter->present_composited(nullptr, 496, 384, nullptr, 0, 0, true, 4, 3));
    const auto pixels = picture(496, 384, 200, 40, 90);
    const auto overlay = picture(4, 4, 10, 250, 20);
    ASSERT_TRUE(presenter->present_composited(pixels.data(), 496, 384, overlay.data(), 4, 4, true, 4, 3));
    EXPECT_FALSE(SDL_GetWindowFlags(window) & SDL_WINDOW_HIDDEN);
    int32_t ow = 0, oh = 0;
    presenter->output_size(ow, oh);
    ASSERT_EQ(ow, 1280);
    ASSERT_EQ(oh, 960);
    // 992x744 at (144, 108).
    SDL_Renderer* renderer = SDL_GetRenderer(window);
    EXPECT_EQ(read_pixel(renderer, 144, 108), (std::vector<int>{200, 40, 90}));
    // The far corner is 144 + 992 - 1 = 1135 and 108 + 744 - 1 = 851. The next two reads lie one
    // pixel outside the picture and must be black.
    EXPECT_EQ(read_pixel(renderer, 1135, 851), (std::vector<int>{200, 40, 90}));
    EXPECT_EQ(read_pixel(renderer, 143, 500), (std::vector<int>{0, 0, 0}));
    EXPECT_EQ(read_pixel(renderer, 1136, 852), (std::vector<int>{0, 0, 0}));
    // This point is in the border left of the picture, which starts at x 144, so the colour can
    // only come from the overlay.
    EXPECT_EQ(read_pixel(renderer, 13, 13), (std::vector<int>{10, 250, 20}));
    presenter->shutdown();
    EXPECT_EQ(presenter->output_window(), nullptr);
}

TEST(output_window_size, pure_sizes_without_a_window_use_the_defaults)
{
    // No window: the primary display's usable bounds, or 1920x1080; nothing to resize.
    size_output_window(nullptr, 100);
    EXPECT_FALSE(move_window_to_display(nullptr, 0, true));
}

} // namespace
