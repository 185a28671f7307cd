// The output window's events, hot keys, status line, titles, labels, overlay images and
// crosshair, with real SDL events (and one real X key press) under the test X server.
#include <gtest/gtest.h>

#include <SDL3/SDL.h>
#include <SDL3_ttf/SDL_ttf.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "app/link_status.h"
#include "config/paths.h"
#include "session/dip_menus.h"
#include "tests/app/test_env.h"
#include "video/arcade_video_worker.h"
#include "video/polygon_renderer_gpu.h"
#include "tests/video/model2_fixture.h"
#include "tests/video/video_test_hooks.h"

namespace {

// Feeds SDL events and menu keys to the renderer, or to the video worker that runs it, and checks
// what comes out: window size and title, settings changes, log lines, overlay pixels and text
// boxes. A pushed event waits in SDL's queue until pump_events takes it, so tests that hold a
// renderer push, pump and then look, while the worker tests poll until the state appears. Drawing
// is checked on the overlay's own image or on the back buffer kept after a present. The renderer
// hooks are shared by all tests in the process, so the fixture resets them on both sides of each
// one.
struct output_window_test : testing::Test {
    test_env::fake_home home;
    test_env::scoped_env env{"VELK_HEADLESS", "VELK_VIDEO_ROLE", "VELK_CABINET_COUNT"};
    void SetUp() override
    {
        if (!std::getenv("DISPLAY"))
            GTEST_SKIP() << "needs the test X server";
        for (const char* name : {"VELK_HEADLESS", "VELK_VIDEO_ROLE", "VELK_CABINET_COUNT"})
            unsetenv(name);
        renderer_hooks() = {};
        // window_pixel reads the kept back buffer and fails when it holds no pixels, so keeping is
        // on by default here.
        renderer_hooks().keep_back_buffer = true;
    }
    void TearDown() override { renderer_hooks() = {}; }

    // Vsync is off so that presents need not wait for the screen. With show_renderer off the
    // status line starts out empty, which the overlay image test relies on.
    static emulator_settings quick_settings(int32_t width = 1280)
    {
        emulator_settings settings;
        settings.vsync = false;
        settings.show_renderer = false;
        settings.window_width = width;
        return settings;
    }
    // Starts the renderer and takes the window's own first events.
    void start(polygon_renderer_gpu& renderer, const emulator_settings& settings)
    {
        // The capture keeps startup messages out of the test output. A failed ASSERT here leaves
        // only this helper, and the calling test runs on.
        testing::internal::CaptureStdout();
        ASSERT_TRUE(renderer.initialize(settings));
        testing::internal::GetCapturedStdout();
        renderer.pump_events();
    }
    static SDL_WindowID window_id(const polygon_renderer_gpu& renderer)
    {
        return SDL_GetWindowID(renderer.main_window());
    }
    // Queues a key-down with no key-up after it and no window id. Nothing reacts until the queue
    // is pumped.
    static void push_key(SDL_Keycode key, bool repeat = false, SDL_Keymod mods = SDL_KMOD_NONE)
    {
        // The modifiers ride on the event, as a desktop's do; the global state is left as the window left it.
        SDL_Event event{};
        event.type = SDL_EVENT_KEY_DOWN;
        event.key.key = key;
        event.key.mod = mods;
        event.key.down = true;
        event.key.repeat = repeat;
        // SDL copies the event into its queue, so the local one may go out of scope.
        SDL_PushEvent(&event);
    }
    static void push_window_event(SDL_EventType type, SDL_WindowID id)
    {
        SDL_Event event{};
        event.type = type;
        event.window.windowID = id;
        SDL_PushEvent(&event);
    }
    std::string log_text() const { return test_env::read_file(session_log_path()); }
};

// Polls every 5 ms for up to 5 seconds. The condition is tested before the clock, so one that
// already holds returns at once, and the steady clock keeps a change of system time from
// stretching or cutting the wait.
bool wait_for(const std::function<bool()>& condition)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

std::array<int, 4> image_pixel(const uint8_t* image, int width, int x, int y)
{
    // Rows are stored without padding, four bytes to a pixel, and the bounds are the caller's
    // duty. At width 560, pixel (100, 1) starts at byte (560 + 100) * 4 = 2640.
    const uint8_t* p = image + (static_cast<std::size_t>(y) * width + x) * 4;
    return {p[0], p[1], p[2], p[3]};
}

// One pixel of the last back buffer, counted from the top-left corner; -1s (and a failure) outside it.
std::array<int, 3> window_pixel(const polygon_renderer_gpu& renderer, int x, int y)
{
    if (x < 0 || y < 0 || x >= renderer.back_buffer_width() || y >= renderer.back_buffer_height() ||
        renderer.back_buffer().size() < static_cast<std::size_t>(renderer.back_buffer_width()) *
                                              renderer.back_buffer_height() * 4) {
        ADD_FAILURE() << "(" << x << ", " << y << ") is outside the kept back buffer";
        return {-1, -1, -1};
    }
    // The buffer begins with the bottom row, as OpenGL reads pixels, so y is turned over: of 255
    // rows, y 0 is row 254 and y 254 is row 0.
    const int row = renderer.back_buffer_height() - 1 - y;
    const auto& buffer = renderer.back_buffer();
    const std::size_t at = (static_cast<std::size_t>(row) * renderer.back_buffer_width() + x) * 4;
    return {buffer[at], buffer[at + 1], buffer[at + 2]};
}

std::vector<unsigned char> solid_frame(int width, int height, unsigned char r, unsigned char g, unsigned char b)
{
    // Everything starts at 255 and the loop sets three bytes in four, which leaves alpha opaque.
    std::vector<unsigned char> pixels(static_cast<std::size_t>(width) * height * 4, 255);
    for (std::size_t i = 0; i < pixels.size(); i += 4) {
        pixels[i] = r;
        pixels[i + 1] = g;
        pixels[i + 2] = b;
    }
    return pixels;
}

TEST_F(output_window_test, escape_quit_and_close_request)
{
    std::filesystem::create_directories(log_directory());
    // The log has to be open before the first key, because the stop lines checked at the end are
    // written while events are pumped.
    ASSERT_TRUE(open_session_log());
    polygon_renderer_gpu renderer;
    start(renderer, quick_settings(320));
    push_key(SDLK_ESCAPE);
    // pump_events answers 1 for Escape, 2 for a quit event and 0 when the host may go on.
    EXPECT_EQ(renderer.pump_events(), 1);
    // A held key repeats, and a repeated Escape must not count as a second request to stop.
    push_key(SDLK_ESCAPE, true);
    EXPECT_EQ(renderer.pump_events(), 0);
    // With the overlay open, Escape still asks the host to stop; it does not close the overlay.
    renderer.toggle_pause_overlay();
    push_key(SDLK_ESCAPE);
    EXPECT_EQ(renderer.pump_events(), 1);
    EXPECT_TRUE(renderer.overlay_is_open());

    const SDL_WindowID id = window_id(renderer);
    // A close request from the desktop is written to the log but does not stop the host, unlike
    // SDL_EVENT_QUIT below.
    push_window_event(SDL_EVENT_WINDOW_CLOSE_REQUESTED, id);
    EXPECT_EQ(renderer.pump_events(), 0);
    SDL_Event quit{};
    quit.type = SDL_EVENT_QUIT;
    SDL_PushEvent(&quit);
    EXPECT_EQ(renderer.pump_events(), 2);
    const std::string log = log_text();
    EXPECT_NE(log.find("compositor asked window " + std::to_string(id) + " to close"), std::string::npos) << log;
    // 768 is SDL_EVENT_KEY_DOWN (0x300) and 256 in the next check is SDL_EVENT_QUIT (0x100).
    EXPECT_NE(log.find("host stop requested: sdl event 768 (quit=0 escape=1)"), std::string::npos);
    EXPECT_NE(log.find("host stop requested: sdl event 256 (quit=1 escape=0)"), std::string::npos);
}

TEST_F(output_window_test, ctrl_keys_resize_and_alt_enter_toggles_fullscreen)
{
    polygon_renderer_gpu renderer;
    start(renderer, quick_settings());
    SDL_Window* window = renderer.main_window();
    emulator_settings taken;
    struct step {
        SDL_Keycode key;
        int32_t width;
        int32_t height;
    };
    // The steps build on one another from 1280. Each press moves the width by 20 and the height
    // follows at 3/4 of it: 1280 + 20 = 1300, and 1300 * 3 / 4 = 975.
    for (const step& s : {step{SDLK_PLUS, 1300, 975}, step{SDLK_EQUALS, 1320, 990}, step{SDLK_KP_PLUS, 1340, 1005},
                          step{SDLK_MINUS, 1320, 990}, step{SDLK_KP_MINUS, 1300, 975}}) {
        push_key(s.key, false, SDL_KMOD_LCTRL);
        EXPECT_EQ(renderer.pump_events(), 0);
        int width = 0;
        int height = 0;
        SDL_GetWindowSize(window, &width, &height);
        EXPECT_EQ(width, s.width) << s.key;
        EXPECT_EQ(height, s.height) << s.key;
        ASSERT_TRUE(renderer.take_settings_change(taken));
        EXPECT_EQ(taken.window_width, s.width);
        // A change is handed over once; taking it again before another key finds nothing.
        EXPECT_FALSE(renderer.take_settings_change(taken));
    }
    push_key(SDLK_PLUS); // no Ctrl: nothing
    renderer.pump_events();
    EXPECT_FALSE(renderer.take_settings_change(taken));

    // 320 is the narrowest size the minus key gives: the window stays at 320 x 240 instead of
    // going to 300, and there is still a settings change to take.
    emulator_settings small = renderer.current_settings();
    small.window_width = 320;
    renderer.apply_display_settings(small);
    push_key(SDLK_MINUS, false, SDL_KMOD_RCTRL);
    renderer.pump_events();
    int width = 0;
    int height = 0;
    SDL_GetWindowSize(window, &width, &height);
    EXPECT_EQ(width, 320);
    EXPECT_EQ(height, 240);
    ASSERT_TRUE(renderer.take_settings_change(taken));
    EXPECT_EQ(taken.window_width, 320);

    // The place is noted before going fullscreen, because leaving it must bring back the position
    // as well as the size.
    int x = 0;
    int y = 0;
    SDL_GetWindowPosition(window, &x, &y);
    push_key(SDLK_RETURN, false, SDL_KMOD_LALT);
    renderer.pump_events();
    EXPECT_TRUE(renderer.current_settings().fullscreen);
    ASSERT_TRUE(renderer.take_settings_change(taken));
    EXPECT_TRUE(taken.fullscreen);
    push_key(SDLK_RETURN, false, SDL_KMOD_RALT);
    renderer.pump_events();
    ASSERT_TRUE(renderer.take_settings_change(taken));
    EXPECT_FALSE(taken.fullscreen);
    int x2 = 0;
    int y2 = 0;
    SDL_GetWindowSize(window, &width, &height);
    SDL_GetWindowPosition(window, &x2, &y2);
    EXPECT_EQ((std::array<int, 4>{width, height, x2, y2}), (std::array<int, 4>{320, 240, x, y}));
    // The modifier state belongs to the whole process, so it is cleared for the tests that follow.
    SDL_SetModState(SDL_KMOD_NONE);
}

// The settings panel's Fullscreen and Window size rows show what the window is and takes: on the test
// server, which has no window manager, a fullscreen window fills the screen; a cabinet node's window
// on its display fits half the screen's width, so 1280 asked for is 960 x 720, and the row says so
// before the press.
TEST_F(output_window_test, fullscreen_and_window_size_rows_show_what_the_window_does)
{
    test_env::scoped_env node{"VELK_CABINET_NODE"};
    // The variable is set before the renderer is made, so the whole life of the window is that of
    // a cabinet node.
    setenv("VELK_CABINET_NODE", "1", 1);
    polygon_renderer_gpu renderer;
    emulator_settings settings = quick_settings(1280);
    settings.fullscreen = true;
    settings.display_index = 0;  // a cabinet node's own display
    start(renderer, settings);
    SDL_Window* window = renderer.main_window();
    // Asks SDL for the size at each call and writes it in the form the settings row uses, so the
    // two can be compared as text.
    const auto size = [&] {
        int width = 0;
        int height = 0;
        SDL_GetWindowSize(window, &width, &height);
        return std::to_string(width) + " x " + std::to_string(height);
    };
    renderer.toggle_pause_overlay();
    // Two downs reach the third item of the pause page, Return opens the settings panel, and three
    // more downs go from row 0 to row 3. The ASSERT below stops the test if the menu's order has
    // changed.
    for (const SDL_Keycode key : {SDLK_DOWN, SDLK_DOWN, SDLK_RETURN, SDLK_DOWN, SDLK_DOWN, SDLK_DOWN})
        renderer.overlay_key(key);
    ASSERT_EQ(renderer.settings_row_index(), 3);
    EXPECT_EQ(renderer.settings_row_text(3), "ON");
    EXPECT_EQ(size(), "1920 x 1080");
    // Still fullscreen, the row already gives the size to come: 1920 / 2 = 960, and 960 * 3 / 4 =
    // 720.
    EXPECT_EQ(renderer.settings_row_text(4), "960 x 720");
    renderer.overlay_key(SDLK_RETURN);
    EXPECT_EQ(renderer.settings_row_text(3), "OFF");
    EXPECT_EQ(size(), "960 x 720");
    EXPECT_EQ(renderer.settings_row_text(4), "960 x 720");
    emulator_settings taken;
    ASSERT_TRUE(renderer.take_settings_change(taken));
    EXPECT_FALSE(taken.fullscreen);
    renderer.overlay_key(SDLK_RETURN);
    EXPECT_EQ(renderer.settings_row_text(3), "ON");
    EXPECT_EQ(size(), "1920 x 1080");
}

TEST_F(output_window_test, worker_pauses_on_p_and_leaves_from_the_menu)
{
    arcade_video_worker worker;
    testing::internal::CaptureStdout();
    ASSERT_TRUE(worker.start(quick_settings(320)));
    testing::internal::GetCapturedStdout();
    push_key(SDLK_P);
    // The worker handles the key in its own time, so the test waits for the overlay. The menu keys
    // must come after that, when there is a menu to take them.
    ASSERT_TRUE(wait_for([&] { return worker.overlay_is_open(); }));
    EXPECT_TRUE(worker.is_paused());
    for (int i = 0; i < 5; ++i)
        push_key(SDLK_DOWN);
    // The queue keeps its order, so the five downs are taken before this Return. The item they
    // reach stops the host with code 1, the same value pump_events gives for Escape.
    push_key(SDLK_RETURN);
    EXPECT_TRUE(wait_for([&] { return worker.host_stop_code() == 1; }));
    worker.stop();
}

TEST_F(output_window_test, real_key_press_opens_the_pause_page)
{
    // The shell's "command -v" returns nonzero when the tool is not installed, and then the test
    // is skipped rather than failed.
    if (std::system("command -v xdotool >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "needs xdotool";
    arcade_video_worker worker;
    testing::internal::CaptureStdout();
    ASSERT_TRUE(worker.start(quick_settings(320)));
    testing::internal::GetCapturedStdout();
    // This process's window, not another test's on the same server.
    Sint64 xid = 0;
    // The window is looked up through the worker instead of from the test's thread. xid is
    // captured by reference and read right after, which relies on run_modal returning once the
    // call has finished.
    worker.run_modal([&xid] {
        int count = 0;
        SDL_Window** windows = SDL_GetWindows(&count);
        if (windows && count > 0)
            xid = SDL_GetNumberProperty(SDL_GetWindowProperties(windows[0]), SDL_PROP_WINDOW_X11_WINDOW_NUMBER, 0);
        // SDL_GetWindows allocates the list, so the list is freed here; the windows in it are not.
        // If there was no window, xid is still 0 and the next check fails.
        SDL_free(windows);
    });
    ASSERT_NE(xid, 0);
    // XTest presses P in the focused window.
    const std::string command = "xdotool windowfocus " + std::to_string(xid) + " key p >/dev/null 2>&1";
    // One xdotool call sets the focus and then sends the key, in that order, because the key goes
    // to whichever window has the focus.
    ASSERT_EQ(std::system(command.c_str()), 0);
    EXPECT_TRUE(wait_for([&] { return worker.overlay_is_open() && worker.is_paused(); }));
    worker.stop();
}

TEST_F(output_window_test, backend_row_keeps_opengl_when_vulkan_fails_and_opens_software)
{
    test_env::scoped_env drivers{"VK_DRIVER_FILES", "VK_ICD_FILENAMES"};
    // Both variables name a file that the test does not create, so the Vulkan loader finds no
    // driver. Older loaders know only VK_ICD_FILENAMES, and newer ones prefer VK_DRIVER_FILES.
    setenv("VK_DRIVER_FILES", (home.home() / "missing_icd.json").c_str(), 1);
    setenv("VK_ICD_FILENAMES", (home.home() / "missing_icd.json").c_str(), 1);
    polygon_renderer_gpu renderer;
    start(renderer, quick_settings(320));
    renderer.toggle_pause_overlay();
    renderer.overlay_key(SDLK_DOWN);
    renderer.overlay_key(SDLK_DOWN);
    renderer.overlay_key(SDLK_RETURN); // the settings panel
    // Walks down to the backend row, 8, by its index, so the number of presses need not be known.
    // The loop ends only if the panel has such a row.
    while (renderer.settings_row_index() != 8)
        renderer.overlay_key(SDLK_DOWN);
    testing::internal::CaptureStderr();
    // Return steps on to Vulkan, which cannot start, so OpenGL stays. Left then steps the other
    // way from OpenGL and opens software. One capture spans both keys, so the log must hold the
    // first failure and not the second.
    renderer.overlay_key(SDLK_RETURN);
    renderer.overlay_key(SDLK_LEFT);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("Keeping opengl output after vulkan switch failed"), std::string::npos) << err;
    EXPECT_EQ(err.find("Keeping opengl output after software switch failed"), std::string::npos) << err;
    EXPECT_EQ(settings_row_value(8, renderer.current_settings(), false, false), "SOFTWARE");
    EXPECT_EQ(renderer.backend(), 2);
}

TEST_F(output_window_test, cabinet_status_sets_titles_and_raises_node_1_once)
{
    setenv("VELK_CABINET_NODE", "1", 1);
    {
        polygon_renderer_gpu renderer;
        start(renderer, quick_settings(320));
        renderer.set_cabinet_status("LINK WAIT");
        EXPECT_STREQ(SDL_GetWindowTitle(renderer.main_window()), "VELK - LINK WAIT");
        EXPECT_EQ(renderer.status_text(), "LINK WAIT");
        // The title is changed behind the renderer's back. If setting the same status again
        // touched the window, the marker would be overwritten.
        SDL_SetWindowTitle(renderer.main_window(), "marker");
        renderer.set_cabinet_status("LINK WAIT"); // the same status: nothing changes
        EXPECT_STREQ(SDL_GetWindowTitle(renderer.main_window()), "marker");
        // An empty status takes the suffix off and leaves the plain title.
        renderer.set_cabinet_status("");
        EXPECT_STREQ(SDL_GetWindowTitle(renderer.main_window()), "VELK");
        // The link comes up, drops and comes up again, yet the window is raised once in all, so a
        // link that flickers does not keep taking the front. Both "LINKED 2/2" and "LINKED" are
        // used as linked statuses.
        renderer.set_cabinet_status("LINKED 2/2");
        renderer.set_cabinet_status("LINK WAIT");
        renderer.set_cabinet_status("LINKED");
        EXPECT_EQ(renderer.linked_raise_count(), 1);
    }
    setenv("VELK_CABINET_NODE", "2", 1);
    polygon_renderer_gpu renderer;
    start(renderer, quick_settings(320));
    renderer.set_cabinet_status("LINKED");
    EXPECT_STREQ(SDL_GetWindowTitle(renderer.main_window()), "VELK - LINKED");
    // Node 2 takes the title but is not raised, which leaves the front to node 1.
    EXPECT_EQ(renderer.linked_raise_count(), 0);
}

TEST_F(output_window_test, overlay_images_follow_output_and_overlay)
{
    polygon_renderer_gpu renderer;
    start(renderer, quick_settings(320));
    overlay_images images;
    renderer.collect_overlay_images(images);
    // An image with nothing to show is one fully clear pixel, not a null pointer, so whoever draws
    // the images needs no special case.
    const auto transparent = [](const uint8_t* pixels, int32_t width, int32_t height) {
        return width == 1 && height == 1 && image_pixel(pixels, 1, 0, 0) == std::array<int, 4>{0, 0, 0, 0};
    };
    EXPECT_TRUE(transparent(images.status_pixels, images.status_width, images.status_height));
    EXPECT_TRUE(transparent(images.overlay_pixels, images.overlay_width, images.overlay_height));
    EXPECT_TRUE(transparent(images.player1_label_pixels, images.player1_label_width, images.player1_label_height));
    EXPECT_TRUE(transparent(images.player2_label_pixels, images.player2_label_width, images.player2_label_height));

    emulator_settings dual = renderer.current_settings();
    // Output 1 brings in the two player labels, and show_fps gives the status line something to
    // draw.
    dual.output = 1;
    dual.show_fps = true;
    renderer.apply_display_settings(dual);
    renderer.collect_overlay_images(images);
    // The struct points into the renderer's own image instead of holding a copy, so it has to be
    // collected again after the renderer redraws.
    EXPECT_EQ(images.status_pixels, renderer.status_image().data());
    EXPECT_EQ(images.status_width, renderer.status_width());
    // SDL3_ttf counts its starts, so this TTF_Init and the TTF_Quit below do not end the library
    // for another user. The font must be closed before that TTF_Quit.
    ASSERT_TRUE(TTF_Init());
    const auto fonts = find_ui_font();
    ASSERT_FALSE(fonts.empty());
    TTF_Font* font = TTF_OpenFont(fonts.front().string().c_str(), 20.0f);
    ASSERT_NE(font, nullptr);
    const char* texts[2] = {"PLAYER 1", "PLAYER 2"};
    const int32_t widths[2] = {images.player1_label_width, images.player2_label_width};
    const int32_t heights[2] = {images.player1_label_height, images.player2_label_height};
    for (int player = 0; player < 2; ++player) {
        int width = 0;
        int height = 0;
        ASSERT_TRUE(TTF_GetStringSize(font, texts[player], 0, &width, &height));
        // The label is the text measured in the same font at size 20, plus 16 pixels of width and
        // 8 of height for the plate around it.
        EXPECT_EQ(widths[player], width + 16);
        EXPECT_EQ(heights[player], height + 8);
    }
    TTF_CloseFont(font);
    TTF_Quit();
    EXPECT_EQ(image_pixel(images.player1_label_pixels, images.player1_label_width, 0, 0),
              (std::array<int, 4>{8, 13, 20, 200}));

    renderer.toggle_pause_overlay();
    renderer.collect_overlay_images(images);
    EXPECT_EQ(images.overlay_width, 560);
    EXPECT_EQ(images.overlay_height, 510);
    EXPECT_EQ(images.overlay_pixels, renderer.overlay_image().data());
    // Row 1 lies in the solid bar along the top edge, and row 40 in the panel's body, which lets a
    // little of the picture through at alpha 238.
    EXPECT_EQ(image_pixel(images.overlay_pixels, 560, 100, 1), (std::array<int, 4>{56, 198, 255, 255}));
    EXPECT_EQ(image_pixel(images.overlay_pixels, 560, 100, 40), (std::array<int, 4>{8, 13, 20, 238}));
    // The open overlay takes the player labels away, back to the clear pixel.
    EXPECT_TRUE(transparent(images.player1_label_pixels, images.player1_label_width, images.player1_label_height));
    EXPECT_TRUE(transparent(images.player2_label_pixels, images.player2_label_width, images.player2_label_height));
}

TEST_F(output_window_test, small_window_draws_the_overlay_at_half_size_top_centre)
{
    polygon_renderer_gpu renderer;
    start(renderer, quick_settings(320));
    SDL_Window* window = renderer.main_window();
    // The size limits are lifted so that none set earlier can alter the 280 x 255 asked for below;
    // a maximum of 0 means no limit.
    SDL_SetWindowMinimumSize(window, 1, 1);
    SDL_SetWindowMaximumSize(window, 0, 0);
    const auto frame = solid_frame(320, 240, 40, 50, 60);
    renderer.toggle_pause_overlay();
    // The overlay is 560 x 510, so half size is 280 x 255. The first window is exactly that wide;
    // the second leaves (400 - 280) / 2 = 60 columns on each side.
    for (const int width : {280, 400}) {
        SDL_SetWindowSize(window, width, 255);
        // A resize under X11 completes later, so the test waits for it before pumping the events
        // it causes.
        SDL_SyncWindow(window);
        renderer.pump_events();
        // The drawable follows the window at the next swap.
        renderer.present_rgba_frame(frame.data(), 320, 240, 0, 0);
        renderer.present_rgba_frame(frame.data(), 320, 240, 0, 0);
        ASSERT_EQ(renderer.back_buffer_width(), width);
        ASSERT_EQ(renderer.back_buffer_height(), 255);
        const int left = (width - 280) / 2;
        // The bar strips, 2 rows each at half size, mark the overlay's edges.
        EXPECT_EQ(window_pixel(renderer, left + 140, 0), (std::array<int, 3>{56, 198, 255}));
        EXPECT_EQ(window_pixel(renderer, left + 140, 254), (std::array<int, 3>{56, 198, 255}));
        EXPECT_NE(window_pixel(renderer, left + 140, 4), (std::array<int, 3>{56, 198, 255}));
        // At width 280 there is no column left of the overlay to read. At 400, columns 58 and 61
        // stand on either side of its edge at 60.
        if (left > 0) {
            EXPECT_EQ(window_pixel(renderer, left - 2, 0), (std::array<int, 3>{0, 0, 0}));
            EXPECT_EQ(window_pixel(renderer, left + 1, 0), (std::array<int, 3>{56, 198, 255}));
        }
    }
}

// Every text of the pause page and of the settings panel (with each row selected in turn) lies inside the
// panel, above its bottom bar, and clear of every other text.
TEST_F(output_window_test, overlay_texts_stay_inside_the_panel_and_apart)
{
    polygon_renderer_gpu renderer;
    start(renderer, quick_settings(320));
    const auto check = [&](const std::string& page) {
        // Drawing first makes the text boxes those of the present page and selection, since keys
        // alone may leave the old ones in place.
        renderer.draw_overlay_menu();
        const auto& boxes = renderer.overlay_text_boxes();
        ASSERT_FALSE(boxes.empty()) << page;
        for (std::size_t i = 0; i < boxes.size(); ++i) {
            const auto& a = boxes[i];
            // The panel is 510 rows high with a bar of 4 at the top and at the bottom, so text may
            // use rows 4 up to 506.
            EXPECT_TRUE(a.x >= 0 && a.y >= 4 && a.x + a.width <= 560 && a.y + a.height <= 506)
                << page << ": \"" << a.text << "\" at " << a.x << "," << a.y << " size " << a.width << "x"
                << a.height;
            // Starting at i + 1 looks at each pair once and keeps a text from being compared with
            // itself.
            for (std::size_t j = i + 1; j < boxes.size(); ++j) {
                const auto& b = boxes[j];
                // Two boxes are apart when one ends at or before the start of the other in either
                // direction, so touching edges are allowed.
                const bool apart = a.x + a.width <= b.x || b.x + b.width <= a.x || a.y + a.height <= b.y ||
                                   b.y + b.height <= a.y;
                EXPECT_TRUE(apart) << page << ": \"" << a.text << "\" and \"" << b.text << "\"";
            }
        }
    };
    renderer.toggle_pause_overlay();
    check("pause page");
    renderer.overlay_key(SDLK_DOWN);
    renderer.overlay_key(SDLK_DOWN);
    renderer.overlay_key(SDLK_RETURN);  // the settings panel
    for (int row = 0; row < 15; ++row) {
        check("settings row " + std::to_string(row));
        const auto& boxes = renderer.overlay_text_boxes();
        const auto shown = [&](const char* text) {
            return std::any_of(boxes.begin(), boxes.end(), [&](const auto& b) { return b.text == text; });
        };
        EXPECT_TRUE(shown(">")) << "the selected row " << row << " is shown";
        // The footer says what A (Return) does there: it steps a setting to its next value, or opens the row.
        EXPECT_TRUE(shown(row < 12    ? "STICK / D-PAD: CHANGE  A: NEXT VALUE"
                          : row == 12 ? "STICK / D-PAD: SELECT  A: RESUME"
                                      : "STICK / D-PAD: SELECT  A: OPEN"))
            << "the footer of row " << row;
        if (row == 14) {
            EXPECT_TRUE(shown("Operator / DIP settings"));
        }
        renderer.overlay_key(SDLK_DOWN);
    }

    // System 22's DIP page of every game, with each row selected in turn: the long reserved labels stay clear of
    // the value column, and the note is drawn whole within the panel, wrapped when it must be.
    renderer.overlay_key(SDLK_BACKSPACE);
    while (renderer.pause_item_index() != 1)
        renderer.overlay_key(SDLK_DOWN);
    renderer.overlay_key(SDLK_RETURN);
    ASSERT_TRUE(renderer.overlay_operator_panel());
    for (std::uint8_t set = 0; set <= 10; ++set) {
        const operator_menu_definition dips = make_system22_dip_menu(0xFFFF, set);
        renderer.set_operator_menu(dips);
        for (std::size_t row = 0; row < dips.items.size(); ++row) {
            const std::string page = "System 22 set " + std::to_string(set) + " DIP row " + std::to_string(row);
            check(page);
            // A picture of Ridge Racer's page for a person to look at, when asked for.
            if (const char* shots = std::getenv("VELK_OVERLAY_SHOTS"); shots && set == 1 && row == 0) {
                // A binary PPM is a short text header and then three bytes a pixel, so the loop
                // writes R, G and B of each pixel and passes over alpha. It comes after check,
                // which has just drawn this page.
                std::ofstream out(std::filesystem::path(shots) / "system22-dip-page.ppm", std::ios::binary);
                out << "P6\n560 510\n255\n";
                for (std::size_t i = 0; i + 3 < renderer.overlay_image().size(); i += 4)
                    out.write(reinterpret_cast<const char*>(renderer.overlay_image().data() + i), 3);
            }
            const auto& boxes = renderer.overlay_text_boxes();
            // The whole note must be the text of one box. A note shortened to fit would not
            // compare equal.
            EXPECT_TRUE(std::any_of(boxes.begin(), boxes.end(), [&](const auto& b) { return b.text == dips.note; }))
                << page << ": the note is cut";
            renderer.overlay_key(SDLK_DOWN);
        }
    }
}

TEST_F(output_window_test, panels_draw_highlights_gauges_and_cut_notes)
{
    polygon_renderer_gpu renderer;
    start(renderer, quick_settings(320));
    // Counts pixels whose red is above 60. The panel (8), the highlight (19), the empty gauge (46)
    // and the bars (56) all stay below that, so what is counted is lettering.
    const auto text_pixels = [&](int y0, int y1) {
        int count = 0;
        for (int y = y0; y < y1; ++y)
            for (int x = 24; x < 540; ++x)
                if (image_pixel(renderer.overlay_image().data(), 560, x, y)[0] > 60)
                    ++count;
        return count;
    };
    renderer.toggle_pause_overlay();
    renderer.overlay_key(SDLK_DOWN);
    renderer.overlay_key(SDLK_DOWN);
    renderer.overlay_key(SDLK_RETURN);
    renderer.draw_overlay_menu();
    const uint8_t* image = renderer.overlay_image().data();
    // Master volume 100 of 200: half the gauge filled; row 0 selected.
    EXPECT_EQ(image_pixel(image, 560, 300 + 70, 58 + 9), (std::array<int, 4>{56, 198, 255, 255}));
    EXPECT_EQ(image_pixel(image, 560, 300 + 75, 58 + 9), (std::array<int, 4>{46, 57, 65, 255}));
    EXPECT_EQ(image_pixel(image, 560, 18, 58), (std::array<int, 4>{19, 75, 101, 245}));
    // Row 0 begins at y 58, and 29 rows further down its highlight has ended and the plain panel
    // shows again.
    EXPECT_EQ(image_pixel(image, 560, 18, 58 + 29), (std::array<int, 4>{8, 13, 20, 238}));

    operator_menu_item info;
    info.label = "Information";
    operator_menu_item choice;
    choice.id = 4;
    choice.label = "Difficulty";
    choice.options = {"Easy", "Hard"};
    choice.selectable = true;
    // The first note has 64 letters and then a character of two bytes, the 65th and 66th. A cut
    // between them would leave broken UTF-8, which might not draw at all. The second is 69 plain
    // letters.
    for (const std::string& note : {std::string(64, 'a') + "\xC3\xA9" + std::string(10, 'b'), std::string(69, 'a')}) {
        renderer.set_operator_menu({"DIP", note, {info, choice}});
        // Backspace leaves whichever panel is open: the settings panel the first time round, the
        // operator panel the second.
        renderer.overlay_key(SDLK_BACKSPACE);
        while (renderer.pause_item_index() != 1)
            renderer.overlay_key(SDLK_DOWN);
        renderer.overlay_key(SDLK_RETURN); // the operator panel
        ASSERT_TRUE(renderer.overlay_operator_panel());
        renderer.draw_overlay_menu();
        // The pointer is taken again after the redraw, because the image's storage may have moved.
        image = renderer.overlay_image().data();
        EXPECT_GT(text_pixels(50, 74), 100) << note; // the cut note still draws
        // Too wide for one line, the cut note wraps, and the rows begin below it.
        const auto& boxes = renderer.overlay_text_boxes();
        // The note is found by its place, since its top is at y 50.
        const auto drawn = std::find_if(boxes.begin(), boxes.end(), [](const auto& b) { return b.y == 50; });
        ASSERT_NE(drawn, boxes.end());
        EXPECT_LE(drawn->x + drawn->width, 536) << note;
        // Rows begin at 85, or 8 pixels below the note when that is lower. A note 20 high gives 50
        // + 20 + 8 = 78, so 85 holds; one 40 high pushes the rows down to 98.
        const int top = std::max(85, 50 + drawn->height + 8);
        // The info line is skipped and not highlighted; the choice is.
        EXPECT_EQ(image_pixel(image, 560, 18, top + 1), (std::array<int, 4>{8, 13, 20, 238}));
        // Rows are 32 pixels apart, so the second item starts at top + 32.
        EXPECT_EQ(image_pixel(image, 560, 18, top + 32 + 1), (std::array<int, 4>{19, 75, 101, 245}));
    }
}

TEST_F(output_window_test, crosshair_cursors_are_built_once_and_hidden_by_the_overlay)
{
    polygon_renderer_gpu renderer;
    start(renderer, quick_settings(320));
    renderer.set_lightgun_cursor(true, 0);
    renderer.set_lightgun_cursor(true, 1);
    // Style 0 is asked for a second time and its first cursor is used again, so three calls make
    // two builds.
    renderer.set_lightgun_cursor(true, 0);
    EXPECT_EQ(renderer.crosshair_build_count(), 2);
    EXPECT_TRUE(renderer.lightgun_cursor_visible());
    EXPECT_EQ(renderer.lightgun_cursor_style(), 0);
    renderer.pump_events();
    EXPECT_NE(SDL_GetCursor(), SDL_GetDefaultCursor());
    // The overlay puts the default cursor back at the next pump, but the request for a crosshair
    // is kept, as the visible flag still shows.
    renderer.toggle_pause_overlay();
    renderer.pump_events();
    EXPECT_EQ(SDL_GetCursor(), SDL_GetDefaultCursor());
    EXPECT_TRUE(renderer.lightgun_cursor_visible());

    // An unchanged overlay is drawn once, not every frame.
    renderer_hooks().keep_back_buffer = false;
    const auto frame = solid_frame(64, 48, 10, 20, 30);
    const int32_t before = renderer.overlay_draw_count();
    for (int i = 0; i < 600; ++i) {
        renderer.present_rgba_frame(frame.data(), 64, 48, 0, 0);
        renderer.pump_events();
    }
    // The overlay is open but not yet drawn when the count is noted, so the first present adds one
    // and the other 599 add none.
    EXPECT_EQ(renderer.overlay_draw_count(), before + 1);
    // Hiding the crosshair ignores the style passed with it: 1 is given and 0 remains.
    renderer.set_lightgun_cursor(false, 1);
    EXPECT_FALSE(renderer.lightgun_cursor_visible());
    EXPECT_EQ(renderer.lightgun_cursor_style(), 0);
}

TEST_F(output_window_test, wall_focus_gain_writes_the_slot)
{
    const std::filesystem::path focus = wall_focus_path();
    emulator_settings wall = quick_settings(320);
    wall.wall_count = 3;
    wall.wall_slot = 2;
    polygon_renderer_gpu renderer;
    start(renderer, wall);
    // Starting the window may already have brought a focus event, so the flag and the file are
    // cleared to make sure the pushed event is what sets them.
    renderer.focus_changed = false;
    std::filesystem::remove(focus);
    push_window_event(SDL_EVENT_WINDOW_FOCUS_GAINED, window_id(renderer));
    renderer.pump_events();
    // The file holds the wall slot of the window that has the focus, as a number and a newline.
    EXPECT_EQ(test_env::read_file(focus), "2\n");
    EXPECT_TRUE(renderer.focus_changed);
    EXPECT_TRUE(renderer.focus_gained);
    push_window_event(SDL_EVENT_WINDOW_FOCUS_LOST, window_id(renderer));
    renderer.pump_events();
    EXPECT_FALSE(renderer.focus_gained);

    // A link planted there is not followed.
    std::filesystem::remove(focus);
    const std::filesystem::path target = home.home() / "target";
    // The stream is a temporary and closes at the end of this statement, so the "x" is on disk
    // before the link is made.
    std::ofstream(target) << "x";
    std::filesystem::create_symlink(target, focus);
    push_window_event(SDL_EVENT_WINDOW_FOCUS_GAINED, window_id(renderer));
    renderer.pump_events();
    // If the write had gone through the link, the target would now hold the slot number.
    EXPECT_EQ(test_env::read_file(target), "x");

    // Outside a wall focus changes nothing.
    std::filesystem::remove(focus);
    // A wall of one screen is no wall, so the same event must set no flag and write no file.
    wall.wall_count = 1;
    renderer.apply_display_settings(wall);
    renderer.focus_changed = false;
    push_window_event(SDL_EVENT_WINDOW_FOCUS_GAINED, window_id(renderer));
    renderer.pump_events();
    EXPECT_FALSE(renderer.focus_changed);
    EXPECT_FALSE(std::filesystem::exists(focus));
}

TEST_F(output_window_test, status_line_sits_in_the_top_left_corner)
{
    emulator_settings settings = quick_settings(320);
    settings.show_renderer = true;
    polygon_renderer_gpu renderer;
    start(renderer, settings);
    const auto frame = solid_frame(320, 240, 200, 200, 200);
    renderer.present_rgba_frame(frame.data(), 320, 240, 0, 0);
    EXPECT_EQ(renderer.status_text(), "OPENGL");
    // The plate (8, 13, 20) at alpha 220 over the light picture, 12 pixels from the corner.
    const auto plate = window_pixel(renderer, 13, 13);
    // Red works out at 8 * 220 / 255 + 200 * 35 / 255, about 34, so a value below 40 shows the
    // plate was blended over the picture.
    EXPECT_LT(plate[0], 40);
    EXPECT_EQ(window_pixel(renderer, 10, 10), (std::array<int, 3>{200, 200, 200}));
    // The plate covers columns 12 to 12 + width - 1, so this column is just past its right edge
    // and shows the bare picture.
    EXPECT_EQ(window_pixel(renderer, 13 + renderer.status_width(), 13), (std::array<int, 3>{200, 200, 200}));
}

// On the software output window a Model 2 frame is drawn with OpenGL and read back, and the output window's
// own drawing runs between two of the renderer's calls. A status set then (a link's wait, its countdown) is
// uploaded in the renderer's context from the plate's own rows, and the plate the window shows is the line's.
TEST_F(output_window_test, the_status_plate_on_the_software_output_window_beside_model2_frames)
{
    emulator_settings settings = quick_settings(640);
    settings.renderer = 2;
    polygon_renderer_gpu renderer;
    start(renderer, settings);
    ASSERT_EQ(renderer.backend(), 2);
    // The context left current by start is the one the renderer draws with. Each later status must
    // find and leave this one current.
    const SDL_GLContext own = SDL_GL_GetCurrentContext();
    ASSERT_NE(own, nullptr);
    // The lines differ in length, so the plate changes its width from one to the next and an old
    // size kept by mistake would show.
    for (const std::string status : {"CABINET 1  |  STARTING UP", "WAITING FOR CABINET 2  |  16s THEN BACK TO THE LOBBY",
                                     "LINKED 2/2", "NETPLAY  |  PLAYER 1  |  3 FRAMES BUFFERED  |  PING 12 ms"}) {
        SCOPED_TRACE(status);
        model2_gpu_frame frame = model2_fixture::full_frame(0x77);
        renderer.present_model2_frame(frame);
        // The status is set between two presents, when the output window's own drawing may have
        // switched the context.
        renderer.set_cabinet_status(status);
        EXPECT_EQ(SDL_GL_GetCurrentContext(), own) << "the plate went to another context";
        ASSERT_EQ(renderer.status_text(), status);
        ASSERT_GT(renderer.status_width(), 0);
        // Rows must be packed with no padding: the upload takes width * height * 4 bytes, and a
        // longer stride would slant the text.
        ASSERT_EQ(renderer.status_image().size(),
                  static_cast<std::size_t>(renderer.status_width()) * renderer.status_height() * 4);
        model2_gpu_frame next = model2_fixture::full_frame(0x77);
        renderer.present_model2_frame(next);
    }
}

// The netplay wait line with the longest machine name (23 of the widest letter) fits a window from 800 wide up,
// in lines broken between its parts, and none of it is lost: whom it waits for and the countdown alike.
TEST_F(output_window_test, a_wait_line_with_the_longest_name_fits_the_window)
{
    const std::string name(23, 'W');
    for (const int32_t width : {800, 1024}) {
        SCOPED_TRACE(width);
        polygon_renderer_gpu renderer;
        start(renderer, quick_settings(width));
        int window_width = 0, window_height = 0;
        ASSERT_TRUE(SDL_GetWindowSizeInPixels(renderer.main_window(), &window_width, &window_height));
        // The plate is measured in pixels, so the test first makes sure that one window unit is
        // one pixel here.
        ASSERT_EQ(window_width, width);
        // 16 is the number of seconds that comes back in the countdown part of the line.
        const std::string text = netplay_partner_wait_text(1, 2, name, 16, 3);
        renderer.set_cabinet_status(text);
        EXPECT_GT(renderer.status_width(), 0);
        EXPECT_LE(12 + renderer.status_width() + 12, window_width) << "the plate keeps 12 pixels from either edge";
        std::string lines = renderer.status_plate_lines();
        EXPECT_NE(lines.find("16s THEN BACK TO THE LOBBY"), std::string::npos) << lines;
        // Each line break becomes the separator it replaced, and as that holds no line break
        // itself, the loop ends. Equality with the text then proves both that nothing was dropped
        // and that lines break only between parts.
        for (std::size_t at; (at = lines.find('\n')) != std::string::npos;) lines.replace(at, 1, "  |  ");
        EXPECT_EQ(lines, text) << "every part is on the plate";

        // A short line keeps a plate of its own width.
        renderer.set_cabinet_status("CABINET 3  |  STARTING UP");
        EXPECT_EQ(renderer.status_plate_lines(), "CABINET 3  |  STARTING UP");
        // The long line's plate was set just before, so this shows that the width shrinks again
        // with the text.
        EXPECT_LT(renderer.status_width(), window_width / 2);
    }
}

} // namespace
