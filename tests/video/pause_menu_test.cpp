// The pause menu on screen while the game stands paused, under OpenGL and under the Vulkan native
// path: after each key (and a window resize) the session only asks for the last frame again, and
// the window must show the menu as it now is, or no menu once it is closed. The output backend
// changed on the settings page, for every pair, shows the last picture and the menu at once.
#include <gtest/gtest.h>

#include <SDL3/SDL.h>

#include <algorithm>
#include <cstdlib>
#include <iterator>
#include <string>
#include <vector>

#include "tests/app/test_env.h"
#include "tests/video/presenter_test_kit.h"
#include "tests/video/video_test_hooks.h"
#include "tests/video/x11_probe.h"
#include "video/polygon_renderer_gpu.h"

namespace {

using namespace presenter_kit;

const char* backend_name(int32_t backend)
{
    return backend == 0 ? "opengl" : backend == 1 ? "vulkan" : "software";
}

SDL_Window* shown_window(const polygon_renderer_gpu& renderer)
{
    if (renderer.backend() == 0)
        return renderer.main_window();
    const std::string title = renderer.backend() == 1 ? "VELK - Vulkan" : "VELK - Software";
    int count = 0;
    SDL_Window** windows = SDL_GetWindows(&count);
    SDL_Window* found = nullptr;
    for (int i = 0; i < count; ++i)
        if (SDL_GetWindowTitle(windows[i]) == title)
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

struct pause_menu_fixture {
    test_env::scoped_env env{"VELK_HEADLESS", "VELK_VIDEO_ROLE", "VELK_CABINET_COUNT", "VELK_CABINET_NODE"};
    x11_probe::display* x = nullptr;
    bool open_display()
    {
        if (!std::getenv("DISPLAY"))
            return false;
        for (const char* name : {"VELK_HEADLESS", "VELK_VIDEO_ROLE", "VELK_CABINET_COUNT", "VELK_CABINET_NODE"})
            unsetenv(name);
        renderer_hooks() = {};
        presenter_hooks() = {};
        x = new x11_probe::display;
        return true;
    }
    void close_display()
    {
        delete x;
        x = nullptr;
        presenter_hooks() = {};
    }

    // Pixels of the menu's place (560 x 510 at the window's top centre) that differ from the menu
    // image over the black picture, or from black without the menu; every 5th pixel; -1 for a window
    // not shown.
    int wrong_pixels(SDL_Window* window, const std::vector<uint8_t>* menu) const
    {
        const x11_probe::geometry g = x->of(window);
        if (!g.mapped)
            return -1;  // not on the screen at all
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

    // Pixels of the window's rows between the fractions `from` and `to` of its height that are not the colour.
    int wrong_band(SDL_Window* window, double from, double to, const int (&colour)[3]) const
    {
        const x11_probe::geometry g = x->of(window);
        if (!g.mapped)
            return -1;
        int wrong = 0;
        x->each_pixel(window, 5, [&](int, int py, int r, int g2, int b) {
            if (py < g.height * from || py > g.height * to)
                return;
            if (std::abs(r - colour[0]) > 3 || std::abs(g2 - colour[1]) > 3 || std::abs(b - colour[2]) > 3)
                ++wrong;
        });
        return wrong;
    }
};

struct pause_menu_test : pause_menu_fixture, testing::TestWithParam<int32_t> {
    void SetUp() override
    {
        if (!open_display())
            GTEST_SKIP() << "needs the test X server";
    }
    void TearDown() override { close_display(); }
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

// Paused before the game's first picture: the menu over black, not a black window.
TEST_P(pause_menu_test, the_menu_shows_before_any_picture)
{
    polygon_renderer_gpu renderer;
    testing::internal::CaptureStdout();
    ASSERT_TRUE(renderer.initialize(quick_settings(GetParam())));
    testing::internal::GetCapturedStdout();
    push_key(SDLK_P);
    renderer.pump_events();
    renderer.refresh_output();
    ASSERT_TRUE(renderer.overlay_is_open());
    SDL_Window* window = shown_window(renderer);
    ASSERT_TRUE(window);
    const std::vector<uint8_t>& menu = renderer.overlay_image();
    x11_probe::settles([&] { return wrong_pixels(window, &menu) == 0; }, 15000);
    EXPECT_EQ(wrong_pixels(window, &menu), 0);
    renderer.shutdown();
}

INSTANTIATE_TEST_SUITE_P(renderers, pause_menu_test, testing::Values(0, 1, 2),
                         [](const testing::TestParamInfo<int32_t>& info) {
                             return std::string(backend_name(info.param));
                         });

// From one backend to another on the settings page, the game paused: the game sends no frame, so the new
// window has only what the old one showed.
struct backend_pair {
    int32_t from;
    int32_t to;
};

struct backend_change_test : pause_menu_fixture, testing::TestWithParam<backend_pair> {
    void SetUp() override
    {
        if (!open_display())
            GTEST_SKIP() << "needs the test X server";
    }
    void TearDown() override { close_display(); }
};

TEST_P(backend_change_test, the_new_window_shows_the_last_picture_and_the_menu_at_once)
{
    const backend_pair pair = GetParam();
    polygon_renderer_gpu renderer;
    testing::internal::CaptureStdout();
    ASSERT_TRUE(renderer.initialize(quick_settings(pair.from)));
    ASSERT_EQ(renderer.backend(), pair.from);
    // Black where the menu goes, the lowest quarter orange: the menu's pixels and the picture's both show.
    auto picture = solid(320, 240, 0, 0, 0);
    const int orange[3] = {230, 120, 20};
    for (std::size_t at = static_cast<std::size_t>(320) * 180 * 4; at < picture.size(); at += 4)
        std::copy(std::begin(orange), std::end(orange), picture.begin() + static_cast<std::ptrdiff_t>(at));
    renderer.present_rgba_frame(picture.data(), 320, 240, 4, 3);
    renderer.present_rgba_frame(picture.data(), 320, 240, 4, 3);

    // P, the settings page, its "Output backend" row, then one step to the new backend.
    const int direction = (pair.from + 1) % 3 == pair.to ? 1 : -1;
    std::vector<SDL_Keycode> keys = {SDLK_P, SDLK_DOWN, SDLK_DOWN, SDLK_RETURN};
    keys.insert(keys.end(), 8, SDLK_DOWN);
    keys.push_back(direction > 0 ? SDLK_RIGHT : SDLK_LEFT);
    for (const SDL_Keycode key : keys) {
        push_key(key);
        renderer.pump_events();
        // What the session does on every turn while the game is paused.
        renderer.refresh_output();
    }
    testing::internal::GetCapturedStdout();
    ASSERT_EQ(renderer.backend(), pair.to);
    ASSERT_EQ(renderer.settings_row_index(), 8);
    ASSERT_TRUE(renderer.overlay_is_open());
    SDL_Window* window = shown_window(renderer);
    ASSERT_TRUE(window);
    const std::vector<uint8_t>& menu = renderer.overlay_image();
    x11_probe::settles([&] { return wrong_pixels(window, &menu) == 0 && wrong_band(window, 0.8, 0.97, orange) == 0; },
                       15000);
    EXPECT_EQ(wrong_pixels(window, &menu), 0) << "the menu";
    EXPECT_EQ(wrong_band(window, 0.8, 0.97, orange), 0) << "the picture below it";
    renderer.shutdown();
}

INSTANTIATE_TEST_SUITE_P(pairs, backend_change_test,
                         testing::Values(backend_pair{1, 0}, backend_pair{1, 2}, backend_pair{0, 1},
                                         backend_pair{0, 2}, backend_pair{2, 0}, backend_pair{2, 1}),
                         [](const testing::TestParamInfo<backend_pair>& info) {
                             return std::string(backend_name(info.param.from)) + "_to_" +
                                    backend_name(info.param.to);
                         });

}  // namespace
