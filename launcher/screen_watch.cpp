/*
 * Defines watch_screen with an empty body, so calling it does nothing.
 */
#include "launcher/launcher_menu_impl.h"

void watch_screen(SDL_Renderer*, const screen_view&) {}
