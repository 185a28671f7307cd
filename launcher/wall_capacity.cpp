/*
 * Bounds the wall's columns by the smaller of a display limit and a thread limit.
 */
#include "launcher/wall_capacity.h"

#include <SDL3/SDL.h>

#include <algorithm>

int wall_column_limit(int display_width, unsigned hardware_threads)
{
    int display_limit = display_width > 0 ? std::min(8, display_width / 420) : 4;
    // One thread is set aside and each column takes three: 16 threads give (16 - 1) / 3 = 5.
    int thread_limit = hardware_threads == 0 ? 2 : (static_cast<int>(std::min(hardware_threads, 1024u)) - 1) / 3;
    return std::max(2, std::min(display_limit, thread_limit));
}

int primary_display_width()
{
    if (!SDL_WasInit(SDL_INIT_VIDEO)) return 0;
    SDL_DisplayID display = SDL_GetPrimaryDisplay();
    if (!display) return 0;
    const SDL_DisplayMode* mode = SDL_GetDesktopDisplayMode(display);
    return mode ? mode->w : 0;
}
