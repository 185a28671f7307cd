/*
 * Answers key queries from SDL's keyboard state under the input device lock; scancodes past SDL's
 * array, or a missing array, read as up.
 */
#include "boards/wolfunit/wolfunit_parts.h"

#include "input/input_controller.h"

#include <SDL3/SDL.h>

#include <cstddef>
#include <mutex>

void wolfunit_held_keys(std::span<const int> codes, std::span<bool> held)
{
    std::lock_guard lock(input_device_mutex());
    int count = 0;
    const bool* state = SDL_GetKeyboardState(&count);
    for (std::size_t i = 0; i < codes.size(); ++i)
        held[i] = state && codes[i] < count && state[codes[i]];
}
