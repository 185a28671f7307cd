#pragma once
// A launcher window for benchmarks: SDL's software renderer in a 1280 x 720 window, vsync off, with
// the window's first events already gone. Needs an X server (DISPLAY).
#include <cstdlib>
#include <memory>

#include "launcher/launcher_menu.h"
#include "launcher/launcher_menu_impl.h"

namespace {

inline std::unique_ptr<launcher_menu> make_menu()
{
    setenv("VELK_MENU_WINDOWED", "1", 1);
    SDL_SetHint(SDL_HINT_RENDER_DRIVER, "software");
    auto menu = std::make_unique<launcher_menu>();
    // The drawing is measured, not the wait for the display's refresh.
    int count = 0;
    if (SDL_Window** windows = SDL_GetWindows(&count)) {
        if (count > 0) SDL_SetRenderVSync(SDL_GetRenderer(windows[0]), 0);
        SDL_free(windows);
    }
    // Let the window's first events (shown, exposed, focus) pass before anything is measured.
    for (int i = 0; i < 30; ++i) {
        SDL_PumpEvents();
        SDL_Delay(10);
    }
    SDL_FlushEvents(SDL_EVENT_FIRST, SDL_EVENT_LAST);
    return menu;
}

inline void poke()
{
    SDL_Event e{};
    e.type = SDL_EVENT_USER;
    SDL_PushEvent(&e);
}

} // namespace
