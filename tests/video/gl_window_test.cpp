// The OpenGL output window under the test X server: start-up, placement, composed pixels,
// read-back, title capture, the video link and the backend requests.
#include <gtest/gtest.h>

#include <GL/glew.h>
#include <SDL3/SDL.h>

#include <array>
#include <cstdio>
#include <deque>
#include <memory>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "app/tool_mode.h"
#include "config/paths.h"
#include "config/settings.h"
#include "tests/app/test_env.h"
#include "video/arcade_video_worker.h"
#include "video/bezel_library.h"
#include "video/polygon_renderer_gpu.h"
#include "tests/video/video_test_hooks.h"

namespace {

// One window's title, size and position, filled by velk_windows from the X server's text and by
// the wall test from SDL's answers. A listing line whose geometry can't be parsed leaves the
// numbers at 0.
struct window_info {
    std::string title;
    int width = 0;
    int height = 0;
    int x = 0;
    int y = 0;
};

// Top-level windows whose title starts with "VELK", as the X server has them.
std::vector<window_info> velk_windows()
{
    std::vector<window_info> found;
    // The separate xwininfo program reports what the X server really holds, independent of SDL's
    // own idea of its windows. Its error text is discarded. When the pipe can't be opened, or the
    // program prints nothing, the result is an empty list.
    std::FILE* pipe = popen("xwininfo -root -children 2>/dev/null", "r");
    if (!pipe)
        return found;
    char line[512];
    while (std::fgets(line, sizeof line, pipe)) {
        const std::string text(line);
        const auto open = text.find("\"VELK");
        if (open == std::string::npos)
            continue;
        // Without a closing quote, close is npos: the title then takes the rest of the line and
        // the geometry search below finds nothing.
        const auto close = text.find('"', open + 1);
        window_info info;
        info.title = text.substr(open + 1, close - open - 1);
        // The search starts at the parenthesis that ends the class names, so digits in the title
        // or class are not taken for the size. From "1280x960+320+60" the scan reads width 1280,
        // height 960, x 320, y 60.
        const auto geometry = text.find_first_of("0123456789", text.find(')', close));
        if (geometry != std::string::npos)
            std::sscanf(text.c_str() + geometry, "%dx%d+%d+%d", &info.width, &info.height, &info.x, &info.y);
        found.push_back(info);
    }
    pclose(pipe);
    return found;
}

// RGBA test picture, top row first, whose colours depend on the position, so a flip, a swap of
// channels or a shift by less than 256 pixels shows up in a comparison. Values wrap at 256: pixel
// (300, 10) is red 44, green 10 and blue 2130 mod 256 = 82.
std::vector<unsigned char> pattern_frame(int width, int height)
{
    std::vector<unsigned char> pixels(static_cast<std::size_t>(width) * height * 4);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            unsigned char* p = &pixels[(static_cast<std::size_t>(y) * width + x) * 4];
            p[0] = static_cast<unsigned char>(x);
            p[1] = static_cast<unsigned char>(y);
            p[2] = static_cast<unsigned char>(x * 7 + y * 3);
            p[3] = 255;
        }
    return pixels;
}

// RGBA picture of one opaque colour, tightly packed at width * height * 4 bytes. Any place inside
// the picture can then be sampled without working out which source pixel lands there.
std::vector<unsigned char> solid_frame(int width, int height, unsigned char r, unsigned char g, unsigned char b)
{
    std::vector<unsigned char> pixels(static_cast<std::size_t>(width) * height * 4);
    for (std::size_t i = 0; i < pixels.size(); i += 4) {
        pixels[i] = r;
        pixels[i + 1] = g;
        pixels[i + 2] = b;
        pixels[i + 3] = 255;
    }
    return pixels;
}

// One pixel of the last back buffer, counted from the top-left corner; -1s (and a failure) outside it.
std::array<int, 3> window_pixel(const polygon_renderer_gpu& renderer, int x, int y)
{
    // The size test also covers the time before the first present, when the kept buffer is still
    // empty. The failure is non-fatal, so the caller goes on with -1s, which no real colour byte
    // can equal.
    if (x < 0 || y < 0 || x >= renderer.back_buffer_width() || y >= renderer.back_buffer_height() ||
        renderer.back_buffer().size() < static_cast<std::size_t>(renderer.back_buffer_width()) *
                                              renderer.back_buffer_height() * 4) {
        ADD_FAILURE() << "(" << x << ", " << y << ") is outside the kept back buffer";
        return {-1, -1, -1};
    }
    // The kept buffer has its bottom row first, the way OpenGL reads pixels back, so y is
    // mirrored. With a height of 960, y = 0 reads row 959.
    const int row = renderer.back_buffer_height() - 1 - y;
    const auto& buffer = renderer.back_buffer();
    const std::size_t at = (static_cast<std::size_t>(row) * renderer.back_buffer_width() + x) * 4;
    return {buffer[at], buffer[at + 1], buffer[at + 2]};
}

// Compares channel by channel, the tolerance included. The default of 1 absorbs rounding in the
// shaders; tests that need the exact colour pass 0.
bool near(const std::array<int, 3>& pixel, int r, int g, int b, int tolerance = 1)
{
    return std::abs(pixel[0] - r) <= tolerance && std::abs(pixel[1] - g) <= tolerance &&
           std::abs(pixel[2] - b) <= tolerance;
}

// Replaces the network end of the video link. Frames the renderer submits pile up in sent for the
// test to inspect, and frames the test puts in incoming are handed to the renderer oldest first.
class fake_video_link : public network_video_link {
public:
    explicit fake_video_link(int32_t role) { link_role = role; }
    int32_t role() const override { return link_role; }
    void submit_frame(video_link_frame&& frame) override { sent.push_back(std::move(frame)); }
    // Gives out one frame per call. With nothing queued it returns false and leaves the caller's
    // frame untouched.
    bool take_frame(video_link_frame& frame) override
    {
        if (incoming.empty())
            return false;
        frame = std::move(incoming.front());
        incoming.pop_front();
        return true;
    }
    std::vector<video_link_frame> sent;
    std::deque<video_link_frame> incoming;
};

// Fixture for the tests here: a home directory of its own, an environment without the cabinet and
// link variables, and renderer hooks reset before and after each test.
struct gl_window_test : testing::Test {
    test_env::fake_home home;
    test_env::scoped_env env{"VELK_HEADLESS",   "VELK_VIDEO_ROLE",  "VELK_VIDEO_PORT",   "VELK_CABINET_COUNT",
                             "VK_DRIVER_FILES", "VK_ICD_FILENAMES", "VELK_CABINET_ALONE"};
    void SetUp() override
    {
        // A skip in SetUp leaves this function at once and the test body does not run, so machines
        // without an X server report a skip instead of failures.
        if (!std::getenv("DISPLAY"))
            GTEST_SKIP() << "needs the test X server";
        for (const char* name :
             {"VELK_HEADLESS", "VELK_VIDEO_ROLE", "VELK_VIDEO_PORT", "VELK_CABINET_COUNT", "VELK_CABINET_ALONE"})
            unsetenv(name);
        setenv("XDG_DATA_HOME", (home.home() / "data").c_str(), 1);
        // The hooks are shared by the whole process, so they are cleared before one is set.
        // keep_back_buffer has to be on before the first present, since window_pixel and the
        // buffer comparisons read that copy.
        renderer_hooks() = {};
        renderer_hooks().keep_back_buffer = true;
    }
    // Clearing matters here because make_video_link captures this fixture, and a renderer in a
    // later test would otherwise call into a destroyed object.
    void TearDown() override { renderer_hooks() = {}; }
    // The renderer's next video link is a fake of this role; the reference sees it once made.
    fake_video_link*& install_fake_link(int32_t role)
    {
        // Must be installed before the renderer is initialized. The renderer owns the link through
        // the unique_ptr; fake_link is a plain observer and is valid only as long as the renderer
        // keeps that link.
        renderer_hooks().make_video_link = [this, role] {
            auto made = std::make_unique<fake_video_link>(role);
            fake_link = made.get();
            return made;
        };
        return fake_link;
    }
    fake_video_link* fake_link = nullptr;
    // Base settings for most of the tests, which change a few fields on their own copy. They are
    // also passed to apply_display_settings to return to the plain window.
    static emulator_settings quick_settings()
    {
        emulator_settings settings;
        // Presents need not wait for the display's refresh.
        settings.vsync = false;
        settings.show_renderer = false; // no status line over the picture
        return settings;
    }
};

TEST_F(gl_window_test, worker_opens_one_placed_window_and_closes_it)
{
    auto worker = std::make_unique<arcade_video_worker>();
    // The capture has to begin before start, because the driver, version and initialized lines are
    // printed while the window is being opened.
    testing::internal::CaptureStdout();
    ASSERT_TRUE(worker->start(emulator_settings{}));
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("SDL video driver: x11\n"), std::string::npos) << out;
    EXPECT_NE(out.find("OpenGL version: "), std::string::npos);
    EXPECT_NE(out.find("GPU renderer initialized\n"), std::string::npos);
    const auto windows = velk_windows();
    ASSERT_EQ(windows.size(), 1u);
    EXPECT_EQ(windows[0].title, "VELK - OpenGL");
    EXPECT_EQ(windows[0].width, 1280);
    EXPECT_EQ(windows[0].height, 960);
    // This is the centre of a 1920x1080 screen: (1920 - 1280) / 2 = 320 and (1080 - 960) / 2 = 60.
    // Other tests that expect the plain window use the same numbers.
    EXPECT_EQ(windows[0].x, 320);
    EXPECT_EQ(windows[0].y, 60);
    const auto frame = pattern_frame(640, 480);
    worker->present_rgba_frame(frame.data(), 640, 480, 0, 0);
    std::vector<uint32_t> read(640 * 480);
    worker->read_framebuffer(read.data());
    // The six values come back as picture x, y, width, height, then output width and height. A
    // 640x480 picture doubled fills the 1280x960 window exactly, hence the offsets of 0.
    int32_t geometry[6] = {};
    ASSERT_TRUE(worker->picture_geometry(geometry[0], geometry[1], geometry[2], geometry[3], geometry[4],
                                         geometry[5]));
    EXPECT_EQ(std::vector<int32_t>(geometry, geometry + 6), (std::vector<int32_t>{0, 0, 1280, 960, 1280, 960}));
    worker->stop();
    EXPECT_TRUE(velk_windows().empty());
}

TEST_F(gl_window_test, lifecycle_tool_runs_on_a_window)
{
    // Writable arrays, because argv takes char* and not const char*. The list ends in a null
    // pointer as main's does, and the count passed leaves that out.
    char program[] = "velk";
    char option[] = "--video-lifecycle-test";
    char* argv[] = {program, option, nullptr};
    testing::internal::CaptureStdout();
    const tool_mode_result result = run_tool_mode(2, argv);
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_TRUE(result.handled);
    EXPECT_EQ(result.exit_code, 0) << out;
    EXPECT_NE(out.find("GPU renderer initialized\n"), std::string::npos);
}

TEST_F(gl_window_test, nearest_and_sharp_bilinear_scale_by_two)
{
    polygon_renderer_gpu renderer;
    ASSERT_TRUE(renderer.initialize(quick_settings()));
    const auto frame = pattern_frame(640, 480);
    renderer.present_rgba_frame(frame.data(), 640, 480, 0, 0);
    const picture_placement placed = renderer.last_picture_placement();
    EXPECT_EQ(placed.x, 0);
    EXPECT_EQ(placed.y, 0);
    EXPECT_EQ(placed.width, 1280);
    EXPECT_EQ(placed.height, 960);
    EXPECT_EQ(placed.output_width, 1280);
    EXPECT_EQ(placed.output_height, 960);
    ASSERT_EQ(renderer.back_buffer_width(), 1280);
    int mismatches = 0;
    for (int y = 0; y < 480; y += 7)
        for (int x = 0; x < 640; x += 5) {
            const unsigned char* source = &frame[(static_cast<std::size_t>(y) * 640 + x) * 4];
            // At twice the size, source pixel (x, y) covers window columns 2x and 2x + 1 and the
            // matching two rows; the second of each is sampled. Source (5, 7) is looked up at
            // window (11, 15).
            if (window_pixel(renderer, 2 * x + 1, 2 * y + 1) != std::array<int, 3>{source[0], source[1], source[2]})
                ++mismatches;
        }
    EXPECT_EQ(mismatches, 0);
    // A copy, because back_buffer returns a reference and the next present refills the buffer
    // behind it.
    const std::vector<uint8_t> nearest = renderer.back_buffer();

    emulator_settings linear = quick_settings();
    linear.linear_filtering = true;
    renderer.apply_display_settings(linear);
    renderer.present_rgba_frame(frame.data(), 640, 480, 0, 0);
    const std::vector<uint8_t>& smooth = renderer.back_buffer();
    ASSERT_EQ(smooth.size(), nearest.size());
    int worst = 0;
    for (std::size_t i = 0; i < smooth.size(); ++i)
        worst = std::max(worst, std::abs(int(smooth[i]) - int(nearest[i])));
    // At a scale of exactly two no window pixel straddles a texel edge, so the sharp filter has
    // nothing to blend and may differ from nearest by one rounding step at most.
    EXPECT_LE(worst, 1);
}

TEST_F(gl_window_test, sharp_bilinear_blends_one_pixel_per_texel_edge)
{
    emulator_settings stretched = quick_settings();
    stretched.linear_filtering = true;
    // With whole-number scaling off, seven texels spread over 1280 pixels, about 182.86 each. The
    // inner edges then fall inside window pixels, which is where the filter has to blend.
    stretched.integer_scaling = false;
    polygon_renderer_gpu renderer;
    ASSERT_TRUE(renderer.initialize(stretched));
    // Black with white columns 1, 3 and 5, so both outer columns are black and the row crosses six
    // edges.
    std::vector<unsigned char> stripes = solid_frame(7, 5, 0, 0, 0);
    for (int y = 0; y < 5; ++y)
        for (int x = 1; x < 7; x += 2)
            for (int c = 0; c < 3; ++c)
                stripes[(static_cast<std::size_t>(y) * 7 + x) * 4 + c] = 255;
    renderer.present_rgba_frame(stripes.data(), 7, 5, 4, 3);
    ASSERT_EQ(renderer.last_picture_placement().width, 1280);
    int blended = 0;
    int previous = -1;
    int changes = 0;
    // Walks one window row and counts clean colour changes and in-between values separately. A
    // blended pixel leaves previous alone: the run 0, 120, 255 counts as one blended pixel and one
    // change. The starting -1 keeps the first pixel from counting as a change.
    for (int x = 0; x < 1280; ++x) {
        const int value = window_pixel(renderer, x, 480)[0];
        if (value != 0 && value != 255)
            ++blended;
        else if (value != previous && previous >= 0 && (previous == 0 || previous == 255))
            ++changes;
        if (value == 0 || value == 255)
            previous = value;
    }
    EXPECT_EQ(changes, 6);
    // Six edges allow at most one blended pixel each. The lower bound leaves room for an edge that
    // rounds to pure black or white, while still proving that blending takes place.
    EXPECT_GE(blended, 4);
    EXPECT_LE(blended, 6);
}

// Without a window manager X11 has nobody to grant full screen, so only the way back is checked
// here; the full-screen layout itself is pure arithmetic (placement_layout_test).
TEST_F(gl_window_test, leaving_fullscreen_restores_the_settings_window)
{
    emulator_settings fullscreen = quick_settings();
    fullscreen.fullscreen = true;
    polygon_renderer_gpu renderer;
    ASSERT_TRUE(renderer.initialize(fullscreen));
    const auto frame = solid_frame(640, 480, 9, 9, 9);
    renderer.present_rgba_frame(frame.data(), 640, 480, 0, 0);
    renderer.apply_display_settings(quick_settings());
    renderer.present_rgba_frame(frame.data(), 640, 480, 0, 0);
    // Size and position are read from the X server and not from the renderer, so the window itself
    // must have returned to its centred place.
    const auto windows = velk_windows();
    ASSERT_EQ(windows.size(), 1u);
    EXPECT_EQ(windows[0].width, 1280);
    EXPECT_EQ(windows[0].height, 960);
    EXPECT_EQ(windows[0].x, 320);
    EXPECT_EQ(windows[0].y, 60);
    EXPECT_EQ(renderer.last_picture_placement().width, 1280);
}

TEST_F(gl_window_test, read_framebuffer_returns_the_picture_bgra_bottom_row_first)
{
    polygon_renderer_gpu renderer;
    ASSERT_TRUE(renderer.initialize(quick_settings()));
    // The filler makes sure the zeros counted below were written by read_framebuffer and were not
    // there before.
    std::vector<uint32_t> read(640 * 480, 0xDEADBEEF);
    renderer.read_framebuffer(read.data());
    EXPECT_EQ(std::count(read.begin(), read.end(), 0u), 640 * 480); // nothing presented yet
    const auto frame = pattern_frame(640, 480);
    renderer.present_rgba_frame(frame.data(), 640, 480, 0, 0);
    renderer.read_framebuffer(read.data());
    int mismatches = 0;
    for (int y = 0; y < 480; ++y)
        for (int x = 0; x < 640; ++x) {
            // Row y of the result is source row 479 - y, and the words hold alpha, red, green,
            // blue from the top byte down, which is B, G, R, A in little-endian memory. Source
            // pixel (300, 10) is expected in row 469 as 0xFF2C0A52.
            const unsigned char* p = &frame[(static_cast<std::size_t>(479 - y) * 640 + x) * 4];
            const uint32_t expected = 0xFF000000u | uint32_t(p[0]) << 16 | uint32_t(p[1]) << 8 | p[2];
            mismatches += read[static_cast<std::size_t>(y) * 640 + x] != expected;
        }
    EXPECT_EQ(mismatches, 0);
}

TEST_F(gl_window_test, dual_windowed_output_frames_the_picture_in_a_player_pair)
{
    emulator_settings dual = quick_settings();
    // Selects the output with a window for each of two players.
    dual.output = 1;
    polygon_renderer_gpu renderer;
    ASSERT_TRUE(renderer.initialize(dual));
    const auto frame = solid_frame(640, 480, 200, 100, 50);
    for (int i = 0; i < 3; ++i)
        renderer.present_rgba_frame(frame.data(), 640, 480, 0, 0);
    ASSERT_NE(renderer.player2_window(), nullptr);
    int width = 0;
    int height = 0;
    SDL_GetWindowSize(renderer.main_window(), &width, &height);
    // The height follows from 4:3: 950 * 3 / 4 = 712.5, cut to 712. Side by side, two such windows
    // with the 19 pixels between them take 1919 of the screen's 1920 columns.
    EXPECT_EQ(width, 950);
    EXPECT_EQ(height, 712);
    EXPECT_STREQ(SDL_GetWindowTitle(renderer.main_window()), "VELK - Player 1");
    EXPECT_STREQ(SDL_GetWindowTitle(renderer.player2_window()), "VELK - Player 2");
    int x1 = 0;
    int x2 = 0;
    int y = 0;
    SDL_GetWindowPosition(renderer.main_window(), &x1, &y);
    SDL_GetWindowPosition(renderer.player2_window(), &x2, &y);
    EXPECT_EQ(x1, 0);
    EXPECT_EQ(x2, 969);
    // Centred vertically: (1080 - 712) / 2 = 184.
    EXPECT_EQ(y, 184);

    // Picture at 1x inside the inset, then the 3-pixel cyan band and the dark band to 10 pixels.
    const screen_rect picture = picture_rect({0, 0, 950, 712}, true, true, 640, 480, 640, 480);
    const picture_placement placed = renderer.last_picture_placement();
    EXPECT_EQ(placed.width, 640);
    EXPECT_EQ(placed.x, picture.x);
    // picture_rect counts y from the bottom while window_pixel counts from the top, so the
    // picture's upper edge is the window height less the rectangle's top end. Half of the 480 rows
    // further down is the middle.
    const int top = 712 - (picture.y + picture.height);
    const int middle = top + 240;
    EXPECT_TRUE(near(window_pixel(renderer, picture.x + 320, middle), 200, 100, 50));
    // The samples stay off the borders between bands: 2 pixels out lies in the cyan, 8 in the dark
    // band, and 12 is past both, on black.
    EXPECT_TRUE(near(window_pixel(renderer, picture.x - 2, middle), 56, 199, 255));
    EXPECT_TRUE(near(window_pixel(renderer, picture.x - 8, middle), 13, 28, 38));
    EXPECT_TRUE(near(window_pixel(renderer, picture.x - 12, middle), 0, 0, 0));
    EXPECT_TRUE(near(window_pixel(renderer, picture.x + 320, top - 2), 56, 199, 255));
    EXPECT_TRUE(near(window_pixel(renderer, picture.x + 320, top - 5), 13, 28, 38));

    // A game that uses one screen: the pair goes, the picture is no longer framed.
    renderer.set_single_screen_only(true);
    EXPECT_EQ(renderer.player2_window(), nullptr);
    // No picture is presented in between, so set_single_screen_only itself has to bring the kept
    // back buffer up to date with the new layout.
    EXPECT_FALSE(near(window_pixel(renderer, picture.x - 2, middle), 56, 199, 255));
    renderer.set_single_screen_only(false);
    EXPECT_NE(renderer.player2_window(), nullptr);

    renderer.apply_display_settings(quick_settings());
    renderer.present_rgba_frame(frame.data(), 640, 480, 0, 0);
    EXPECT_EQ(renderer.player2_window(), nullptr);
    EXPECT_STREQ(SDL_GetWindowTitle(renderer.main_window()), "VELK");
}

TEST_F(gl_window_test, second_display_missing_puts_player_2_beside_player_1)
{
    emulator_settings dual = quick_settings();
    dual.output = 1;
    // Asks for the second player's window on another display. With none present, the window must
    // still open at a usable place.
    dual.dual_output_displays = true;
    polygon_renderer_gpu renderer;
    ASSERT_TRUE(renderer.initialize(dual));
    const auto frame = solid_frame(640, 480, 1, 1, 1);
    renderer.present_rgba_frame(frame.data(), 640, 480, 0, 0);
    ASSERT_NE(renderer.player2_window(), nullptr);
    EXPECT_STREQ(SDL_GetWindowTitle(renderer.main_window()), "VELK - Player 1");
    // Window moves on X11 are asynchronous. Without this wait the position read below could still
    // be the one from before the move.
    SDL_SyncWindow(renderer.player2_window());
    int x = 0;
    int y = 0;
    SDL_GetWindowPosition(renderer.player2_window(), &x, &y);
    // Player 1's centred position, 320 and 60, shifted by 48 pixels both ways so that neither
    // window hides the other.
    EXPECT_EQ(x, 320 + 48);
    EXPECT_EQ(y, 60 + 48);
}

TEST_F(gl_window_test, board_colour_pass_applies_the_screen_fade)
{
    polygon_renderer_gpu renderer;
    ASSERT_TRUE(renderer.initialize(quick_settings()));
    const unsigned char pixel[4] = {0, 200, 255, 255};
    GLuint texture = 0;
    // These calls need the OpenGL context that initialize made current, so the texture can't be
    // created any earlier.
    glGenTextures(1, &texture);
    glBindTexture(GL_TEXTURE_2D, texture);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, 1, 1, 0, GL_RGBA, GL_UNSIGNED_BYTE, pixel);
    renderer.set_screen_fade(0x180, 0x80, 0x200, false);
    renderer.present_frame(texture, 1, 1, true, false, 4, 3);
    // The numbers fit a scale where 0x100 leaves a colour unchanged: green at 0x80 halves from 200
    // to 100, and blue at 0x200 would reach 510 but stops at 255. Red 0 is expected to come out as
    // 1.
    EXPECT_EQ(window_pixel(renderer, 640, 480), (std::array<int, 3>{1, 100, 255}));
    renderer.set_screen_fade(0x180, 0x80, 0x200, true); // Super System 22: the fade is not applied here
    renderer.present_frame(texture, 1, 1, true, false, 4, 3);
    EXPECT_EQ(window_pixel(renderer, 640, 480), (std::array<int, 3>{0, 200, 255}));
    // Deleted while the renderer, and with it the context, still exists.
    glDeleteTextures(1, &texture);
}

TEST_F(gl_window_test, missing_fonts_fail_the_start)
{
    ASSERT_EQ(std::getenv("WINDIR"), nullptr);
    // The real search, before any hook replaces it: the machine running the test must offer at
    // least one font, and the first candidate must be an existing .ttf file.
    const auto fonts = find_ui_font();
    ASSERT_FALSE(fonts.empty());
    EXPECT_TRUE(std::filesystem::exists(fonts.front()));
    EXPECT_EQ(fonts.front().extension(), ".ttf");

    // Each file tried is named with the library's reason; with none to try, every place looked in.
    const std::string absent = (home.home() / "absent.ttf").string(), gone = (home.home() / "gone.ttf").string();
    // Each case pairs the font files to try with pieces of the expected message. The pieces break
    // off at the opening parenthesis because the font library's wording follows there and is not
    // fixed by the test.
    const struct {
        std::vector<std::filesystem::path> candidates;
        std::vector<std::string> named;
    } cases[] = {
        {{absent, gone}, {"Could not open a settings font: tried " + absent + " (", "); " + gone + " ("}},
        {{},
         {"Could not open a settings font: no TrueType font was found; looked for ",
          "fontconfig's sans-serif face as a .ttf file (it offered ", "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf"}},
    };
    for (const auto& c : cases) {
        // The lambda refers to the current case, which outlives the worker made in the same pass.
        // The next pass replaces the hook and TearDown clears it.
        renderer_hooks().font_candidates = [&] { return c.candidates; };
        arcade_video_worker worker;
        testing::internal::CaptureStderr();
        EXPECT_FALSE(worker.start(emulator_settings{}));
        const std::string err = testing::internal::GetCapturedStderr();
        for (const std::string& said : c.named) EXPECT_NE(err.find(said), std::string::npos) << said << "\n" << err;
        EXPECT_EQ(err.find("()"), std::string::npos) << "a reason left empty: " << err;
        // A start that fails leaves a stop code of 2 and must already have taken its window down,
        // while the worker object is still alive.
        EXPECT_EQ(worker.host_stop_code(), 2);
        EXPECT_TRUE(velk_windows().empty());
    }
}

TEST_F(gl_window_test, vulkan_requests_fail_or_keep_opengl)
{
    // Both names the Vulkan loader knows for its driver list point to a file that doesn't exist,
    // so no driver is found even on a machine that has one.
    setenv("VK_DRIVER_FILES", (home.home() / "missing_icd.json").c_str(), 1);
    setenv("VK_ICD_FILENAMES", (home.home() / "missing_icd.json").c_str(), 1);
    {
        emulator_settings vulkan = quick_settings();
        // 1 selects Vulkan and 0 OpenGL, the same numbering that backend returns below.
        vulkan.renderer = 1;
        polygon_renderer_gpu renderer;
        testing::internal::CaptureStderr();
        EXPECT_FALSE(renderer.initialize(vulkan));
        // The failure, then the setting and the file to change.
        EXPECT_NE(testing::internal::GetCapturedStderr().find(
                      "Requested vulkan output could not be initialized\nTo start with OpenGL instead, set "
                      "renderer=opengl in " + settings_path().string() + "\n"),
                  std::string::npos);
        EXPECT_FALSE(renderer.is_initialized());
    }
    polygon_renderer_gpu renderer;
    ASSERT_TRUE(renderer.initialize(quick_settings()));
    emulator_settings vulkan = quick_settings();
    vulkan.renderer = 1;
    testing::internal::CaptureStderr();
    // Unlike at start-up, a failed switch on a running renderer is not fatal. OpenGL stays, the
    // stored setting goes back to 0 so that it matches, and the next picture must still be drawn.
    renderer.apply_display_settings(vulkan);
    EXPECT_NE(testing::internal::GetCapturedStderr().find("Keeping opengl output after vulkan switch failed\n"),
              std::string::npos);
    EXPECT_EQ(renderer.backend(), 0);
    EXPECT_EQ(renderer.current_settings().renderer, 0);
    const auto frame = solid_frame(640, 480, 10, 220, 30);
    renderer.present_rgba_frame(frame.data(), 640, 480, 0, 0);
    EXPECT_TRUE(near(window_pixel(renderer, 640, 480), 10, 220, 30, 0));
}

TEST_F(gl_window_test, display_side_shows_received_frames_and_drops_malformed_ones)
{
    // Role 2 is the receiving side. The reference is taken before the renderer exists and becomes
    // non-null when initialize makes the link.
    fake_video_link*& link = install_fake_link(2);
    polygon_renderer_gpu renderer;
    ASSERT_TRUE(renderer.initialize(quick_settings()));
    ASSERT_NE(link, nullptr);
    const auto local = solid_frame(640, 480, 255, 0, 0);
    renderer.present_rgba_frame(local.data(), 640, 480, 0, 0);
    EXPECT_TRUE(near(window_pixel(renderer, 640, 480), 255, 0, 0, 0)); // nothing received yet

    video_link_frame remote;
    remote.rgba = solid_frame(64, 48, 0, 0, 255);
    remote.width = 64;
    remote.height = 48;
    remote.flip_y = true;
    // Pushes a copy, since remote serves below as the pattern for the malformed frames. Once it is
    // taken, the received blue picture replaces the local red one.
    link->incoming.push_back(remote);
    renderer.present_rgba_frame(local.data(), 640, 480, 0, 0);
    EXPECT_TRUE(near(window_pixel(renderer, 640, 480), 0, 0, 255, 0));
    EXPECT_EQ(renderer.last_picture_placement().width, 1280);

    video_link_frame bad = remote;
    bad.rgba = solid_frame(64, 48, 0, 255, 0);
    // Three ways to be malformed: 12287 bytes where 64 * 48 * 4 = 12288 are needed, a width of 0,
    // and a width of 100000. The last has a buffer of the right length, so it must be refused for
    // its size alone.
    video_link_frame short_frame = bad;
    short_frame.rgba.pop_back();
    video_link_frame empty = bad;
    empty.width = 0;
    video_link_frame huge = bad;
    huge.width = 100000;
    huge.height = 1;
    huge.rgba.assign(100000u * 4u, 0x80);
    for (const video_link_frame& dropped : {short_frame, empty, huge}) {
        link->incoming.push_back(dropped);
        renderer.present_rgba_frame(local.data(), 640, 480, 0, 0);
        // Still the blue of the last good frame: a dropped one neither shows its own colour nor
        // brings the local red picture back.
        EXPECT_TRUE(near(window_pixel(renderer, 640, 480), 0, 0, 255, 0));
    }
}

TEST_F(gl_window_test, sender_submits_every_second_picture)
{
    // Role 1 is the sending side.
    fake_video_link*& link = install_fake_link(1);
    emulator_settings small = quick_settings();
    small.window_width = 320;
    polygon_renderer_gpu renderer;
    ASSERT_TRUE(renderer.initialize(small));
    const auto frame = pattern_frame(32, 24);
    for (int i = 0; i < 6; ++i)
        renderer.present_rgba_frame(frame.data(), 32, 24, 0, 0);
    ASSERT_EQ(link->sent.size(), 3u);
    for (uint32_t i = 0; i < 3; ++i) {
        // Sequence numbers count the frames sent, not the pictures presented: six presents give 1,
        // 2 and 3 without gaps.
        EXPECT_EQ(link->sent[i].sequence, i + 1);
        EXPECT_EQ(link->sent[i].width, 32);
        EXPECT_TRUE(link->sent[i].flip_y);
        EXPECT_FALSE(link->sent[i].apply_board_color);
    }
    EXPECT_EQ(link->sent[0].rgba, frame); // texture rows as uploaded: top first
}

TEST_F(gl_window_test, wall_column_grid_cell_and_fitted_sizes)
{
    emulator_settings wall = quick_settings();
    wall.wall_count = 3;
    // Slots count from 0, so 2 is the rightmost of three columns.
    wall.wall_slot = 2;
    polygon_renderer_gpu renderer;
    ASSERT_TRUE(renderer.initialize(wall));
    // Asks SDL afresh at each call, so the same helper serves after each change of layout.
    const auto placed = [&renderer] {
        window_info info;
        SDL_GetWindowPosition(renderer.main_window(), &info.x, &info.y);
        SDL_GetWindowSize(renderer.main_window(), &info.width, &info.height);
        return std::array<int, 4>{info.x, info.y, info.width, info.height};
    };
    // The numbers fit columns with 24 pixels between them: (1920 - 48) / 3 = 624, and the third
    // begins at 2 * (624 + 24) = 1296.
    EXPECT_EQ(placed(), (std::array<int, 4>{1296, 0, 624, 1080}));
    EXPECT_TRUE(SDL_GetWindowFlags(renderer.main_window()) & SDL_WINDOW_BORDERLESS);

    // The focused column grows once the countdown of place_gl_window runs out.
    test_env::write_file(wall_focus_path(), "2\n");
    const auto frame = solid_frame(64, 48, 1, 2, 3);
    renderer.present_rgba_frame(frame.data(), 64, 48, 0, 0);
    // Focused, the column takes half of the 1872 usable pixels, 936. The other two get 468 each,
    // so this one begins at 2 * (468 + 24) = 984 and still ends at 1920.
    EXPECT_EQ(placed(), (std::array<int, 4>{984, 0, 936, 1080}));

    emulator_settings twin = quick_settings();
    twin.twin_one_screen = true;
    setenv("VELK_CABINET_NODE", "3", 1);
    setenv("VELK_CABINET_COUNT", "4", 1);
    renderer.apply_display_settings(twin);
    // Four cabinets share the screen as a two by two grid of 960x540 cells. Nodes count from 1, so
    // node 3 is the first cell of the lower row.
    EXPECT_EQ(placed(), (std::array<int, 4>{0, 540, 960, 540}));

    int32_t width = 0;
    int32_t height = 0;
    fit_window_size(nullptr, 4000, width, height);
    // A width of 4000 doesn't fit, so the height of 1080 decides: 1080 * 4 / 3 = 1440. Node 1
    // below is held to half the screen, 960, which gives 720 rows.
    EXPECT_EQ(width, 1440); // node 3: no half-width limit
    setenv("VELK_CABINET_NODE", "1", 1);
    fit_window_size(nullptr, 4000, width, height);
    EXPECT_EQ(width, 960);
    EXPECT_EQ(height, 720);
    // Alone on its machine (a lobby's link), cabinet 1 has no display to share: a lone game's size.
    setenv("VELK_CABINET_ALONE", "1", 1);
    fit_window_size(nullptr, 4000, width, height);
    EXPECT_EQ(width, 1440);
    unsetenv("VELK_CABINET_ALONE");
    // The fixture does not clear VELK_CABINET_NODE, so a test that sets it has to remove it before
    // it ends.
    unsetenv("VELK_CABINET_NODE");
    fit_window_size(nullptr, 4000, width, height);
    EXPECT_EQ(width, 1440);
    fit_window_size(nullptr, 100, width, height);
    // Requests that are too small are raised: a width of 100 would give 75 rows, but the height
    // does not go below 240.
    EXPECT_EQ(height, 240);
}

// Windowed on a display that is not there (index -1): cabinets sharing the machine fall back to their node's grid
// cell; a cabinet alone on its machine is centred at a lone game's size, as a game without a link is.
TEST_F(gl_window_test, a_window_without_its_display_takes_a_grid_cell_only_when_cabinets_share_the_machine)
{
    // One arrangement and the x, y, width and height expected for it. A null node means the
    // variable is not set at all.
    struct row {
        const char* node;
        bool alone;
        std::array<int, 4> placed;
    };
    const row rows[] = {
        {"3", false, {0, 540, 960, 540}},
        {"3", true, {320, 60, 1280, 960}},
        {"1", true, {320, 60, 1280, 960}},
        {nullptr, false, {320, 60, 1280, 960}},
    };
    // One renderer serves all rows, so the second row also checks that a window can leave its grid
    // cell for the centred place.
    polygon_renderer_gpu renderer;
    ASSERT_TRUE(renderer.initialize(quick_settings()));
    // The count stays at 4 for every row, which shows that the count without a node number does
    // not lead to a grid cell.
    setenv("VELK_CABINET_COUNT", "4", 1);
    for (const row& r : rows) {
        SCOPED_TRACE(std::string(r.node ? r.node : "no node") + (r.alone ? ", alone" : ", sharing"));
        // The last row has no node, so the loop also leaves the variable unset for later tests.
        r.node ? setenv("VELK_CABINET_NODE", r.node, 1) : unsetenv("VELK_CABINET_NODE");
        r.alone ? setenv("VELK_CABINET_ALONE", "1", 1) : unsetenv("VELK_CABINET_ALONE");
        emulator_settings windowed = quick_settings();
        windowed.display_index = -1;
        renderer.apply_display_settings(windowed);
        std::array<int, 4> placed{};
        SDL_GetWindowPosition(renderer.main_window(), &placed[0], &placed[1]);
        SDL_GetWindowSize(renderer.main_window(), &placed[2], &placed[3]);
        EXPECT_EQ(placed, r.placed);
    }
}

TEST_F(gl_window_test, window_operations)
{
    polygon_renderer_gpu renderer;
    ASSERT_TRUE(renderer.initialize(quick_settings()));
    renderer.set_board_name("galaga");
    renderer.set_board_name("galaga");
    renderer.set_board_name("");
    renderer.set_board_name("pacman");
    // A name repeated in a row is requested once, and an empty name makes no request.
    EXPECT_EQ(renderer.bezel_requests().requests(), (std::vector<std::string>{"galaga", "pacman"}));

    renderer.set_host_window_visible(false);
    EXPECT_TRUE(SDL_GetWindowFlags(renderer.main_window()) & SDL_WINDOW_HIDDEN);
    renderer.set_host_window_visible(true);
    EXPECT_FALSE(SDL_GetWindowFlags(renderer.main_window()) & SDL_WINDOW_HIDDEN);

    // Refresh shows the last picture again.
    const auto frame = solid_frame(320, 240, 40, 50, 60);
    renderer.refresh_output(); // nothing presented: nothing happens
    EXPECT_TRUE(renderer.back_buffer().empty());
    renderer.present_rgba_frame(frame.data(), 320, 240, 0, 0);
    // Copied so that the refreshed buffer can be compared with it byte by byte.
    const std::vector<uint8_t> first = renderer.back_buffer();
    renderer.refresh_output();
    EXPECT_EQ(renderer.back_buffer(), first);
    EXPECT_TRUE(near(window_pixel(renderer, 640, 480), 40, 50, 60, 0));

    renderer.toggle_pause_overlay();
    ASSERT_TRUE(renderer.overlay_is_open());
    // A new session must not inherit an open overlay or a pause from the one before.
    renderer.reset_session();
    EXPECT_FALSE(renderer.overlay_is_open());
    EXPECT_FALSE(renderer.is_paused());

    SDL_Event quit{};
    quit.type = SDL_EVENT_QUIT;
    SDL_PushEvent(&quit);
    // The quit event is reported as 2 and used up, so the second call finds nothing and returns 0.
    EXPECT_EQ(renderer.pump_events(), 2);
    EXPECT_EQ(renderer.pump_events(), 0);
    renderer.shutdown();
    EXPECT_EQ(renderer.main_window(), nullptr);
    EXPECT_TRUE(velk_windows().empty());
}

} // namespace

namespace {

// A bezel the size asked for: its frame one colour at the alpha given, its screen window (the middle half) clear.
struct framed_source final : bezel::source {
    // Static because the renderer makes its source through the installed maker and the test never
    // holds the object. It has to be set before the bezel is requested.
    static inline uint8_t alpha = 255;
    std::vector<bezel::finished_bezel> ready;
    void request(const std::string& name, bezel::drawn_size size) override
    {
        // A request without a usable size is ignored and produces no bezel.
        if (size.width <= 0 || size.height <= 0) return;
        // The clear window starts a quarter in and spans half of each side: for 1280x960 that is
        // 640x480 at (320, 240).
        bezel::finished_bezel made{name, {}, size.width, size.height,
                                   {size.width / 4, size.height / 4, size.width / 2, size.height / 2, true}, size};
        made.rgba.resize(std::size_t(size.width) * std::size_t(size.height) * 4);
        for (int32_t y = 0; y < size.height; ++y)
            for (int32_t x = 0; x < size.width; ++x) {
                const bool clear = x >= size.width / 4 && x < size.width / 4 + size.width / 2 &&
                                   y >= size.height / 4 && y < size.height / 4 + size.height / 2;
                uint8_t* p = &made.rgba[(std::size_t(y) * std::size_t(size.width) + std::size_t(x)) * 4];
                // The red stays in the clear part too, so the alpha of 0 alone must keep it from
                // showing over the picture.
                p[0] = 200, p[1] = 0, p[2] = 0, p[3] = clear ? 0 : alpha;
            }
        ready.push_back(std::move(made));
    }
    // Hands over the finished bezels and leaves the list empty, so none is delivered twice.
    std::vector<bezel::finished_bezel> take_finished() override { return std::exchange(ready, {}); }
};

}  // namespace

// The bezel's frame over the black around the picture: an opaque one as it is, a translucent one blended.
TEST_F(gl_window_test, an_opaque_bezel_frame_is_drawn_as_it_is_and_a_translucent_one_blended)
{
    // Installed before the renderer is created, so that the renderer gets this source instead of
    // the usual one.
    bezel::installed_source_maker() = []() -> std::unique_ptr<bezel::source> {
        return std::make_unique<framed_source>();
    };
    // Over black, alpha 255 keeps the red of 200, while 128 gives 200 * 128 / 255, about 100.
    for (const auto& [alpha, red] : {std::pair<uint8_t, int>{255, 200}, {128, 100}}) {
        SCOPED_TRACE(int(alpha));
        framed_source::alpha = alpha;
        polygon_renderer_gpu renderer;
        ASSERT_TRUE(renderer.initialize(quick_settings()));
        renderer.set_board_name("galaga");
        const auto frame = solid_frame(320, 240, 40, 50, 60);
        // The bezel comes in with the pictures after the window has its size.
        for (int i = 0; i < 20 && !(renderer.back_buffer_width() > 0 && window_pixel(renderer, 2, 2)[0] != 0); ++i)
            renderer.present_rgba_frame(frame.data(), 320, 240, 4, 3);
        // Pixel (2, 2) lies in the bezel's frame and the window's middle in its clear part. The
        // loop above checks the width first, because window_pixel records a test failure while no
        // back buffer has been kept.
        EXPECT_TRUE(near(window_pixel(renderer, 2, 2), red, 0, 0));
        EXPECT_TRUE(near(window_pixel(renderer, renderer.back_buffer_width() / 2, renderer.back_buffer_height() / 2),
                         40, 50, 60));
        renderer.shutdown();
    }
    // TearDown resets the renderer hooks but not this maker, so it is taken out here to keep later
    // tests from getting the red frame.
    bezel::installed_source_maker() = nullptr;
}
