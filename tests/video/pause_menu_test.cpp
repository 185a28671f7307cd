// The pause menu on screen while the game stands paused, under OpenGL and under the Vulkan native
// path: after each key (and a window resize) the session only asks for the last frame again, and
// the window must show the menu as it now is, or no menu once it is closed.
#include <gtest/gtest.h>

#include <SDL3/SDL.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "tests/app/test_env.h"
#include "tests/video/presenter_test_kit.h"
#include "tests/video/video_test_hooks.h"
#include "tests/video/x11_probe.h"
#include "video/polygon_renderer_gpu.h"

namespace {

using namespace presenter_kit;

SDL_Window* shown_window(const polygon_renderer_gpu& renderer)
{
    if (renderer.backend() == 0)
        return renderer.main_window();
    int count = 0;
    SDL_Window** windows = SDL_GetWindows(&count);
    SDL_Window* found = nullptr;
    for (int i = 0; i < count; ++i)
        if (std::string(SDL_GetWindowTitle(windows[i])) == "VELK - Vulkan")
            found = windows[i];
    SDL_free(windows);
    return found;
}

void push_key(SDL_Keycode key)
{
    SDL_Event event{};
    event.type = SDL_EVENT_KEY_DOWN;
    event.key.key = key;
    event.key.down = true;
    SDL_PushEvent(&event);
}

struct pause_menu_test : testing::TestWithParam<int32_t> {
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
        x = new x11_probe::display;
    }
    void TearDown() override
    {
        delete x;
        presenter_hooks() = {};
    }

    // Pixels of the menu's place (560 x 510 at the window's top centre) that differ from the menu
    // image over the black picture, or from black without the menu; every 5th pixel.
    int wrong_pixels(SDL_Window* window, const std::vector<uint8_t>* menu) const
    {
        const x11_probe::geometry g = x->of(window);
        const int left = (g.width - 560) / 2;
        int wrong = 0;
        x->each_pixel(window, 5, [&](int px, int py, int r, int g2, int b) {
            const int j = px - left;
            if (j < 0 || j >= 560 || py >= 510)
                return;
            int want[3] = {0, 0, 0};
            if (menu) {
                const uint8_t* p = menu->data() + (static_cast<std::size_t>(py) * 560 + j) * 4;
                for (int c = 0; c < 3; ++c)
                    want[c] = (p[c] * p[3] + 127) / 255;
            }
            if (std::abs(r - want[0]) > 3 || std::abs(g2 - want[1]) > 3 || std::abs(b - want[2]) > 3)
                ++wrong;
        });
        return wrong;
    }
};

TEST_P(pause_menu_test, every_change_of_the_menu_is_presented_while_paused)
{
    polygon_renderer_gpu renderer;
    testing::internal::CaptureStdout();
    ASSERT_TRUE(renderer.initialize(quick_settings(GetParam())));
    testing::internal::GetCapturedStdout();
    ASSERT_EQ(renderer.backend(), GetParam());
    const auto black = solid(320, 240, 0, 0, 0);
    renderer.present_rgba_frame(black.data(), 320, 240, 4, 3);
    renderer.present_rgba_frame(black.data(), 320, 240, 4, 3);
    SDL_Window* window = shown_window(renderer);
    ASSERT_TRUE(window);

    const struct {
        const char* step;
        SDL_Keycode key;  // 0: the window is made smaller instead
        bool menu;
    } steps[] = {
        {"P", SDLK_P, true},
        {"Down", SDLK_DOWN, true},
        {"Down", SDLK_DOWN, true},
        {"Enter: the settings page", SDLK_RETURN, true},
        {"Down", SDLK_DOWN, true},
        {"a smaller window", 0, true},
        {"Backspace: the pause page", SDLK_BACKSPACE, true},
        {"P: closed", SDLK_P, false},
    };
    for (const auto& s : steps) {
        if (s.key) {
            push_key(s.key);
            renderer.pump_events();
        } else {
            emulator_settings smaller = renderer.current_settings();
            smaller.window_width = 1000;
            renderer.apply_display_settings(smaller);
        }
        // What the session does on every turn while the game is paused.
        renderer.refresh_output();
        ASSERT_EQ(renderer.overlay_is_open(), s.menu) << s.step;
        const std::vector<uint8_t>* menu = s.menu ? &renderer.overlay_image() : nullptr;
        x11_probe::settles([&] { return wrong_pixels(window, menu) == 0; }, 15000);
        ASSERT_EQ(wrong_pixels(window, menu), 0) << "after " << s.step;
    }
    renderer.shutdown();
}

INSTANTIATE_TEST_SUITE_P(renderers, pause_menu_test, testing::Values(0, 1),
                         [](const testing::TestParamInfo<int32_t>& info) {
                             return std::string(info.param == 0 ? "opengl" : "vulkan");
                         });

}  // namespace
