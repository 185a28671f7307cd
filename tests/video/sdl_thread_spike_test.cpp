// Which thread SDL treats as its main thread when the launcher (main thread) and the game
// (render thread) take turns with the video subsystem, the gamepad subsystem staying up on
// the main thread throughout.
#include <SDL3/SDL.h>
#include <SDL3/SDL_opengl.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <thread>

namespace {

struct sdl_state {
    bool main_thread;
    bool video;
    bool gamepad;
    bool operator==(const sdl_state&) const = default;
};

std::ostream& operator<<(std::ostream& out, const sdl_state& s)
{
    return out << "{main " << s.main_thread << ", video " << s.video << ", gamepad " << s.gamepad << "}";
}

sdl_state observe()
{
    return {SDL_IsMainThread(), SDL_WasInit(SDL_INIT_VIDEO) != 0, SDL_WasInit(SDL_INIT_GAMEPAD) != 0};
}

struct game_side {
    sdl_state before_init{};
    sdl_state after_init{};
    sdl_state after_quit{};
    bool gl_window = false;
    bool plain_window = false;
    bool main_callback_inline = false;        // SDL_RunOnMainThread ran at once on this thread
    bool main_callback_ran_here = false;      // ... or later, but on this thread, while it pumped
};

// What the render thread does for one game: GL 4.3 output window plus a plain window of the
// kind the in-game menus open, swap, present, pump, then give video back.
game_side play_one_game()
{
    game_side side;
    side.before_init = observe();
    if (!SDL_InitSubSystem(SDL_INIT_VIDEO))
        return side;
    side.after_init = observe();
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 4);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
    SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
    SDL_Window* output = SDL_CreateWindow("VELK", 160, 120, SDL_WINDOW_OPENGL);
    SDL_GLContext context = output ? SDL_GL_CreateContext(output) : nullptr;
    if (context && SDL_GL_MakeCurrent(output, context)) {
        glClearColor(0.0f, 0.0f, 1.0f, 1.0f);
        glClear(GL_COLOR_BUFFER_BIT);
        side.gl_window = SDL_GL_SwapWindow(output);
    }
    SDL_Window* menu = SDL_CreateWindow("VELK menu", 160, 120, 0);
    SDL_Renderer* menu_renderer = menu ? SDL_CreateRenderer(menu, nullptr) : nullptr;
    if (menu_renderer) {
        SDL_RenderClear(menu_renderer);
        side.plain_window = SDL_RenderPresent(menu_renderer);
    }

    static thread_local bool callback_ran;
    static SDL_ThreadID callback_thread;
    callback_ran = false;
    callback_thread = 0;
    SDL_RunOnMainThread(
        [](void*) {
            callback_ran = true;
            callback_thread = SDL_GetCurrentThreadID();
        },
        nullptr, false);
    side.main_callback_inline = callback_ran;
    SDL_Event event;
    for (int i = 0; i < 10; ++i) {
        SDL_PumpEvents();
        while (SDL_PollEvent(&event)) {
        }
        SDL_Delay(2);
    }
    side.main_callback_ran_here = callback_thread == SDL_GetCurrentThreadID();

    if (menu_renderer)
        SDL_DestroyRenderer(menu_renderer);
    if (menu)
        SDL_DestroyWindow(menu);
    if (context)
        SDL_GL_DestroyContext(context);
    if (output)
        SDL_DestroyWindow(output);
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
    side.after_quit = observe();
    return side;
}

game_side on_render_thread()
{
    game_side side;
    std::thread render([&side] { side = play_one_game(); });
    render.join();
    return side;
}

void launcher_frame()
{
    SDL_Window* launcher = SDL_CreateWindow("VELK launcher", 160, 120, 0);
    ASSERT_NE(launcher, nullptr) << SDL_GetError();
    SDL_PumpEvents();
    SDL_DestroyWindow(launcher);
}

class SdlThreadSpike : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "no X display: run the tests through scripts/test";
        ASSERT_TRUE(SDL_Init(SDL_INIT_GAMEPAD)) << SDL_GetError();
    }
    void TearDown() override { SDL_Quit(); }
};

TEST_F(SdlThreadSpike, VideoChangesHandsBetweenLauncherAndRenderThread)
{
    for (int cycle = 0; cycle < 2; ++cycle) {
        SCOPED_TRACE("cycle " + std::to_string(cycle));
        ASSERT_TRUE(SDL_InitSubSystem(SDL_INIT_VIDEO)) << SDL_GetError();
        // Bringing video up from zero makes this thread SDL's main thread again.
        EXPECT_EQ(observe(), (sdl_state{true, true, true}));
        launcher_frame();
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
        EXPECT_EQ(observe(), (sdl_state{true, false, true}));

        const game_side game = on_render_thread();
        EXPECT_EQ(game.before_init, (sdl_state{false, false, true}));
        EXPECT_EQ(game.after_init, (sdl_state{true, true, true}));
        EXPECT_TRUE(game.gl_window);
        EXPECT_TRUE(game.plain_window);
        EXPECT_TRUE(game.main_callback_inline);
        EXPECT_EQ(game.after_quit, (sdl_state{true, false, true}));

        // SDL's main thread stays with the render thread until video comes up here again.
        EXPECT_EQ(observe(), (sdl_state{false, false, true}));
    }
}

TEST_F(SdlThreadSpike, LauncherStillHoldingVideoLeavesRenderThreadSecondClass)
{
    ASSERT_TRUE(SDL_InitSubSystem(SDL_INIT_VIDEO)) << SDL_GetError();
    launcher_frame();
    const game_side game = on_render_thread();
    // Only a reference is added: SDL's main thread stays on the launcher's thread.
    EXPECT_EQ(game.after_init, (sdl_state{false, true, true}));
    // Windows still open under X11, but main-thread work is no longer run at once, and the
    // render thread's pump then runs it on the wrong thread.
    EXPECT_TRUE(game.gl_window);
    EXPECT_FALSE(game.main_callback_inline);
    EXPECT_TRUE(game.main_callback_ran_here);
    EXPECT_EQ(game.after_quit, (sdl_state{false, true, true}));
    EXPECT_EQ(observe(), (sdl_state{true, true, true}));
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
}

} // namespace
