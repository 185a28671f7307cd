// The Vulkan device, swapchain and transfer bridge on the test X server: the window shows the
// scaled picture pixel for pixel.
#include <gtest/gtest.h>
#include <SDL3/SDL.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <cstdlib>
#include <vector>
#include "tests/app/test_env.h"
#include "tests/video/x11_probe.h"
#include "video/vulkan_output.h"

namespace {

// Presents a generated gradient through the Vulkan bridge and reads the X11 window back to compare
// sampled pixels with values computed from the same gradient. The picture must land centred,
// scaled and flipped vertically, with black around it. Without DISPLAY the test skips before SDL
// starts.
TEST(vulkan_bridge, picture_reaches_the_window)
{
    test_env::fake_home home;
    if (!std::getenv("DISPLAY"))
        GTEST_SKIP() << "needs the test X server";
    ASSERT_TRUE(SDL_Init(SDL_INIT_VIDEO));
    SDL_Window* window = SDL_CreateWindow("VELK - Vulkan", 1280, 960, SDL_WINDOW_VULKAN);
    ASSERT_TRUE(window) << SDL_GetError();
    emulator_settings s;
    s.vsync = false;
    vulkan_output out;
    // Capture has to start before init_vulkan, since the check below compares everything printed
    // during that call with the one format line.
    testing::internal::CaptureStdout();
    ASSERT_TRUE(out.init_vulkan(window, s));
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Vulkan swapchain format: B8G8R8A8_UNORM\n");
    const int sw = 496, sh = 384;
    std::vector<uint8_t> pic(sw * sh * 4);
    for (int r = 0; r < sh; ++r)
        for (int c = 0; c < sw; ++c) {
            uint8_t* p = &pic[(r * sw + c) * 4];
            // Red encodes the column and green the row, both wrapping at 256, so a shifted,
            // mirrored or channel-swapped picture gives wrong values.
            p[0] = c & 255; p[1] = r & 255; p[2] = 77; p[3] = 255;
        }
    for (int i = 0; i < 3; ++i)
        ASSERT_TRUE(out.present_via_bridge(pic.data(), sw, sh, nullptr, 0, 0, true, 4, 3));
    EXPECT_TRUE(out.presented());
    Display* d = XOpenDisplay(nullptr);
    SDL_PropertiesID props = SDL_GetWindowProperties(window);
    Window xw = (Window)SDL_GetNumberProperty(props, SDL_PROP_WINDOW_X11_WINDOW_NUMBER, 0);
    // Pixels that differ from the scaled picture, or -1 when the window cannot be read.
    const auto bad_pixels = [&] {
        XSync(d, False);
        XImage* img = XGetImage(d, xw, 0, 0, 1280, 960, AllPlanes, ZPixmap);
        if (!img)
            return -1;
        int bad = 0;
        for (int y = 0; y < 960; y += 7)
            for (int x = 0; x < 1280; x += 5) {
                unsigned long px = XGetPixel(img, x, y);
                int r = (px >> 16) & 255, g = (px >> 8) & 255, b = px & 255;
                // The 496-wide picture doubles to 992, and 4:3 makes that 744 high; centring
                // leaves (1280-992)/2 = 144 and (960-744)/2 = 108.
                int j = x - 144, k = y - 108;
                int er = 0, eg = 0, eb = 0;
                if (j >= 0 && j < 992 && k >= 0 && k < 744) {
                    // Rows run bottom up: k = 0 expects source row 383, so green 127, and k = 743
                    // expects row 0.
                    er = (j / 2) & 255; eg = ((sh - 1) - k * sh / 744) & 255; eb = 77;
                }
                if (r != er || g != eg || b != eb) ++bad;
            }
        XDestroyImage(img);
        return bad;
    };
    x11_probe::settles([&] { return bad_pixels() == 0; });
    // Reading again makes a failure report the mismatch count, or -1.
    EXPECT_EQ(bad_pixels(), 0);
    XCloseDisplay(d);
    out.destroy_device();
    SDL_DestroyWindow(window);
    SDL_Quit();
}

} // namespace
