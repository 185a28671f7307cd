/*
 * Gives the launcher its time in milliseconds since SDL started.
 */
#include "launcher/launcher_menu_impl.h"

std::uint64_t launcher_ticks() { return SDL_GetTicks(); }
