#pragma once
// The software output window: SDL's "software" renderer shows the picture OpenGL composed, with
// the player 2 mirror window beside it.
#include <memory>

#include "video/output_presenter.h"

// Null when the window or its renderer cannot be created (the reason is on standard error).
std::unique_ptr<output_presenter> create_software_output_window(int32_t width, int32_t height,
                                                                const emulator_settings& settings);
// The plain window's fixed 4:3 size for a requested width on its display.
void size_output_window(SDL_Window* window, int32_t requested_width);
// Top-left of the display at `index`, centred on each axis when asked and the window nearly fits.
bool move_window_to_display(SDL_Window* window, int32_t index, bool centred);
