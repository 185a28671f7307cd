// One game, one picture: each board's frames (its own size and shape, through its own path) fullscreen on the
// test X server's 1920 x 1080 screen and on a portrait 1080 x 1920 one under OpenGL, Vulkan (its native pass and
// its transfer bridge) and the software presenter, framed by the bezel the artwork library makes (its generated
// frame: the download is refused). The picture's rectangle, its shape and the bezel's pixels read back from each
// window agree within a pixel, at the output's start and after every change of output backend in play, and the
// picture is as large against the screen as the generated frame's window makes it.
#include <gtest/gtest.h>

#include <SDL3/SDL.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "media/bezel_library.h"
#include "tests/app/private_x_server.h"
#include "tests/app/test_env.h"
#include "tests/video/pixel_box.h"
#include "tests/video/presenter_test_kit.h"
#include "tests/video/video_test_hooks.h"
#include "tests/video/x11_probe.h"
#include "video/polygon_renderer_gpu.h"

namespace {

using namespace presenter_kit;

// Each board's frames as its session hands them over: size and shape (0 x 0: the frame's own).
enum class board_path { rgba, system22_scene, model2_frame };
struct board_picture {
    const char* name;
    board_path path;
    int width, height, display_width, display_height;
};
const board_picture boards[] = {
    {"ridgerac", board_path::system22_scene, 640, 480, 0, 0},
    {"vformula", board_path::rgba, 496, 384, 4, 3},
    {"srallyc", board_path::model2_frame, 496, 384, 4, 3},
    {"aliensyn", board_path::rgba, 320, 224, 4, 3},
    {"contcirc", board_path::rgba, 320, 224, 4, 3},
    {"gng", board_path::rgba, 256, 224, 4, 3},
    {"galaxian", board_path::rgba, 224, 256, 3, 4},
    {"galaga", board_path::rgba, 224, 288, 3, 4},
    {"pacmania", board_path::rgba, 224, 288, 3, 4},
    {"kinst", board_path::rgba, 320, 240, 0, 0},
};

// The picture is one colour, told apart from black and from the generated bezel's two.
constexpr int picture_rgb[3] = {200, 40, 90};
constexpr int panel_rgb[3] = {13, 29, 39};
constexpr int line_rgb[3] = {56, 198, 255};

using test_pixels::box;

// What a window shows: where the picture is and where the bezel's panel and line are.
struct shown {
    box picture, panel, line;
    int width = 0, height = 0;
    // A frame around a vertical game on a landscape screen is under a tenth of it.
    bool bezel() const { return panel.count * 20 > long{width} * height; }
};

std::string describe(const box& b)
{
    std::ostringstream out;
    out << b.width() << "x" << b.height() << "+" << b.x0 << "+" << b.y0;
    return out.str();
}

std::string describe(const shown& s)
{
    return "picture " + describe(s.picture) + ", panel " + describe(s.panel) + " (" + std::to_string(s.panel.count) +
           " pixels), line " + describe(s.line);
}

bool near(int r, int g, int b, const int (&rgb)[3], int by)
{
    return std::abs(r - rgb[0]) <= by && std::abs(g - rgb[1]) <= by && std::abs(b - rgb[2]) <= by;
}

shown look(const x11_probe::display& x, SDL_Window* window)
{
    shown s;
    const x11_probe::geometry g = x.of(window);
    s.width = g.width;
    s.height = g.height;
    x.each_pixel(window, 1, [&](int px, int py, int r, int g, int b) {
        if (near(r, g, b, picture_rgb, 3))
            s.picture.add(px, py);
        else if (near(r, g, b, panel_rgb, 1))
            s.panel.add(px, py);
        else if (near(r, g, b, line_rgb, 1))
            s.line.add(px, py);
    });
    return s;
}

bool within_a_pixel(const box& a, const box& b)
{
    return std::abs(a.x0 - b.x0) <= 1 && std::abs(a.y0 - b.y0) <= 1 && std::abs(a.x1 - b.x1) <= 1 &&
           std::abs(a.y1 - b.y1) <= 1;
}

// Agree within a pixel: the picture's rectangle, the panel's and the line's, and the panel's pixels within a line's
// worth of them (edges filtered apart).
testing::AssertionResult agree(const shown& a, const shown& b)
{
    const long slack = 2L * (a.width + a.height);
    if (within_a_pixel(a.picture, b.picture) && within_a_pixel(a.panel, b.panel) && within_a_pixel(a.line, b.line) &&
        std::abs(a.panel.count - b.panel.count) <= slack && std::abs(a.line.count - b.line.count) <= slack)
        return testing::AssertionSuccess();
    return testing::AssertionFailure() << describe(a) << "\n  against " << describe(b);
}

// The picture keeps the game's shape within a pixel.
testing::AssertionResult game_shaped(const shown& s, const board_picture& board)
{
    const long dw = board.display_width > 0 ? board.display_width : board.width;
    const long dh = board.display_height > 0 ? board.display_height : board.height;
    const long w = s.picture.width(), h = s.picture.height();
    if (w > 0 && std::abs(w * dh - h * dw) <= dw + dh)
        return testing::AssertionSuccess();
    return testing::AssertionFailure() << "picture " << describe(s.picture) << " for a " << dw << ":" << dh
                                       << " game";
}

// The generated frame's window, whatever the screen's and the game's shapes: the picture it would have without a
// bezel, less an eighth, centred (on a portrait screen a vertical game keeps seven eighths of its width; a
// landscape game on a landscape screen is as in a 4:3 frame), the window's line around the picture.
testing::AssertionResult sized_as_generated(const shown& s, const board_picture& board)
{
    const long dw = board.display_width > 0 ? board.display_width : board.width;
    const long dh = board.display_height > 0 ? board.display_height : board.height;
    const bool width_limited = dw * s.height > dh * s.width;
    const long bare_w = width_limited ? s.width : s.height * dw / dh;
    const long bare_h = width_limited ? s.width * dh / dw : s.height;
    const long w = bare_w - bare_w / 8, h = bare_h - bare_h / 8;
    const long x = (s.width - w) / 2, y = (s.height - h) / 2;
    // No bars inside the window: its line, min(width, height) / 160 thick, runs around the picture itself.
    const int line = std::min(s.width, s.height) / 160;
    const bool hugged = std::abs(s.picture.x0 - s.line.x0 - line) <= 2 && std::abs(s.line.x1 - s.picture.x1 - line) <= 2 &&
                        std::abs(s.picture.y0 - s.line.y0 - line) <= 2 && std::abs(s.line.y1 - s.picture.y1 - line) <= 2;
    // The frame ends where the bare picture would: the rest of the screen is left clear, not drawn.
    const long bare_x = (s.width - bare_w) / 2, bare_y = (s.height - bare_h) / 2;
    const bool framed_as_bare = std::abs(s.panel.x0 - bare_x) <= 2 && std::abs(s.panel.y0 - bare_y) <= 2 &&
                                std::abs(s.panel.width() - bare_w) <= 2 && std::abs(s.panel.height() - bare_h) <= 2;
    if (std::abs(s.picture.width() - w) <= 2 && std::abs(s.picture.height() - h) <= 2 &&
        std::abs(s.picture.x0 - x) <= 2 && std::abs(s.picture.y0 - y) <= 2 && hugged && framed_as_bare)
        return testing::AssertionSuccess();
    return testing::AssertionFailure() << "picture " << describe(s.picture) << " in the line " << describe(s.line)
                                       << " and the frame " << describe(s.panel) << " on " << s.width << "x"
                                       << s.height << " for a " << dw << ":" << dh << " game, not " << w << "x" << h
                                       << "+" << x << "+" << y << " with the line around it in " << bare_w << "x"
                                       << bare_h << "+" << bare_x << "+" << bare_y;
}

struct one_picture_test : testing::Test {
    test_env::scoped_env env{"VELK_HEADLESS", "VELK_VIDEO_ROLE", "VELK_CABINET_COUNT", "VELK_CABINET_NODE",
                             "VELK_ARTWORK_BASE_URL", "DISPLAY"};
    std::optional<x11_probe::display> x_server;
    const x11_probe::display& x() const { return *x_server; }
    std::vector<uint8_t> rgba;
    model2_gpu_frame model2;

    void SetUp() override
    {
        if (!std::getenv("DISPLAY"))
            GTEST_SKIP() << "needs the test X server";
        x_server.emplace();
        for (const char* name : {"VELK_HEADLESS", "VELK_VIDEO_ROLE", "VELK_CABINET_COUNT", "VELK_CABINET_NODE"})
            unsetenv(name);
        // The download is refused at once: the library makes its own frame, as it does off line.
        setenv("VELK_ARTWORK_BASE_URL", "http://127.0.0.1:9", 1);
        renderer_hooks() = {};
        presenter_hooks() = {};
        bezel::install_library();
        const uint32_t colour = uint32_t(picture_rgb[0]) | uint32_t(picture_rgb[1]) << 8 |
                                uint32_t(picture_rgb[2]) << 16 | 0xFF000000u;
        model2.back_layer.assign(496 * 384, colour);
        model2.front_layer.assign(496 * 384, 0);
        model2.texture_sheet0.assign(1048576, 0);
        model2.texture_sheet1.assign(1048576, 0);
        model2.luma_table.assign(32768, 0);
        model2.palette.assign(16384, 0);
        model2.color_levels.assign(49152, 0);
    }
    void TearDown() override
    {
        bezel::installed_source_maker() = nullptr;
        presenter_hooks() = {};
    }

    static emulator_settings fullscreen_on(int32_t backend)
    {
        emulator_settings settings = quick_settings(backend);
        settings.fullscreen = true;
        settings.show_fps = false;
        return settings;
    }

    void present(polygon_renderer_gpu& renderer, const board_picture& board)
    {
        switch (board.path) {
        case board_path::system22_scene:
            renderer.set_system22_layer_mask(0);  // the background alone
            renderer.render_scene(view_matrix{}, rgba_color{uint8_t(picture_rgb[0]), uint8_t(picture_rgb[1]),
                                                            uint8_t(picture_rgb[2]), 255});
            break;
        case board_path::model2_frame: {
            model2_gpu_frame frame = model2;
            renderer.present_model2_frame(frame);
            break;
        }
        case board_path::rgba:
            rgba = solid(board.width, board.height, picture_rgb[0], picture_rgb[1], picture_rgb[2]);
            renderer.present_rgba_frame(rgba.data(), board.width, board.height, board.display_width,
                                        board.display_height);
            break;
        }
    }

    static SDL_Window* output_of(const polygon_renderer_gpu& renderer)
    {
        static const char* const titles[] = {"VELK - OpenGL", "VELK - Vulkan", "VELK - Software"};
        if (renderer.backend() == 0)
            return renderer.main_window();
        int count = 0;
        SDL_Window** windows = SDL_GetWindows(&count);
        SDL_Window* found = nullptr;
        for (int i = 0; i < count; ++i)
            if (std::string(SDL_GetWindowTitle(windows[i])) == titles[renderer.backend()])
                found = windows[i];
        SDL_free(windows);
        return found;
    }

    // Frames until the window shows the picture framed by a bezel the same two looks running (the bezel is made
    // off the render thread), for at most `bound_ms`; what it shows then.
    // Every board under every renderer on the screen of `x()`, `screen_width` x `screen_height`.
    void every_board_under_every_renderer(int screen_width, int screen_height);

    shown settle(polygon_renderer_gpu& renderer, const board_picture& board, int bound_ms)
    {
        shown last;
        shown seen;
        x11_probe::settles(
            [&] {
                present(renderer, board);
                last = seen;
                seen = look(x(), output_of(renderer));
                return seen.bezel() && seen.picture.count > 0 && within_a_pixel(seen.picture, last.picture) &&
                       seen.panel.count == last.panel.count;
            },
            bound_ms);
        return seen;
    }
};

void one_picture_test::every_board_under_every_renderer(int screen_width, int screen_height)
{
    // The transfer bridge (what Vulkan shows when its native pass declines) is fitted as the software presenter
    // is; a landscape and a vertical game stand for every board there.
    struct output {
        const char* name;
        int32_t backend;
        bool bridge;
    };
    const output outputs[] = {{"opengl", 0, false}, {"vulkan", 1, false}, {"vulkan bridge", 1, true},
                              {"software", 2, false}};
    const auto bridged = [](const board_picture& board) {
        return std::string(board.name) == "gng" || std::string(board.name) == "galaga";
    };
    std::vector<std::vector<shown>> seen(std::size(outputs), std::vector<shown>(std::size(boards)));
    for (std::size_t o = 0; o < std::size(outputs); ++o) {
        SCOPED_TRACE(outputs[o].name);
        presenter_hooks().native_path_off = outputs[o].bridge;
        polygon_renderer_gpu renderer;
        testing::internal::CaptureStdout();
        const bool up = renderer.initialize(fullscreen_on(outputs[o].backend));
        testing::internal::GetCapturedStdout();
        ASSERT_TRUE(up);
        ASSERT_EQ(renderer.backend(), outputs[o].backend);
        // An output that shows no bezel for one game shows none for the next either: no long wait for each.
        int bound_ms = 60000;
        for (std::size_t b = 0; b < std::size(boards); ++b) {
            const board_picture& board = boards[b];
            if (outputs[o].bridge && !bridged(board))
                continue;
            SCOPED_TRACE(board.name);
            renderer.set_board_name(board.name);
            shown& s = seen[o][b] = settle(renderer, board, bound_ms);
            // The figures, for a person to compare, when asked for.
            if (std::getenv("VELK_ONE_PICTURE_FIGURES"))
                std::printf("%dx%d %s %s: picture %s, bezel %s\n", s.width, s.height, board.name, outputs[o].name,
                            describe(s.picture).c_str(), s.bezel() ? "yes" : "no");
            EXPECT_EQ(std::vector<int>({s.width, s.height}), std::vector<int>({screen_width, screen_height}));
            EXPECT_TRUE(s.bezel()) << describe(s);
            EXPECT_TRUE(game_shaped(s, board));
            EXPECT_TRUE(sized_as_generated(s, board));
            if (!s.bezel())
                bound_ms = 3000;
        }
        renderer.shutdown();
    }
    for (std::size_t o = 1; o < std::size(outputs); ++o)
        for (std::size_t b = 0; b < std::size(boards); ++b)
            if (!outputs[o].bridge || bridged(boards[b])) {
                EXPECT_TRUE(agree(seen[o][b], seen[0][b])) << boards[b].name << " under " << outputs[o].name
                                                           << " against opengl";
            }
}

TEST_F(one_picture_test, every_board_shows_one_picture_and_bezel_under_every_renderer)
{
    every_board_under_every_renderer(1920, 1080);
}

// A cabinet's screen on its side, as a vertical game's stands: a server of the test's own, 1080 x 1920.
TEST_F(one_picture_test, every_board_shows_one_picture_and_bezel_on_a_portrait_screen)
{
    // Kept to the end of the process, which it ends with: the display connection the renderer keeps would end the
    // process if the server went first.
    static const private_x_server* const portrait = new private_x_server({}, "1080x1920x24");
    ASSERT_FALSE(portrait->display().empty()) << "no Xvfb";
    setenv("DISPLAY", portrait->display().c_str(), 1);
    x_server.emplace();
    every_board_under_every_renderer(1080, 1920);
}

TEST_F(one_picture_test, a_change_of_output_backend_in_play_keeps_the_picture_and_its_bezel)
{
    const board_picture& board = boards[5];  // gng
    polygon_renderer_gpu renderer;
    testing::internal::CaptureStdout();
    const bool up = renderer.initialize(fullscreen_on(1));
    testing::internal::GetCapturedStdout();
    ASSERT_TRUE(up);
    renderer.set_board_name(board.name);
    const shown first = settle(renderer, board, 60000);
    ASSERT_TRUE(first.bezel()) << describe(first);
    // Every change: Vulkan to OpenGL and back (the bezel was taken by the first Vulkan output), to the software
    // presenter, to OpenGL, to Vulkan; none resizes the output.
    int bound_ms = 60000;
    for (const int32_t backend : {0, 1, 2, 0, 1}) {
        SCOPED_TRACE("to backend " + std::to_string(backend));
        renderer.apply_display_settings(fullscreen_on(backend));
        ASSERT_EQ(renderer.backend(), backend);
        const shown now = settle(renderer, board, bound_ms);
        EXPECT_TRUE(agree(now, first));
        if (!now.bezel())
            bound_ms = 3000;
    }
    renderer.shutdown();
}

}  // namespace
