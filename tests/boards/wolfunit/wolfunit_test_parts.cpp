/*
 * Answers which SDL scancodes are down, from a test's own function while one is installed and from
 * SDL's keyboard state otherwise.
 */
#include "tests/boards/wolfunit/wolfunit_test_parts.h"

#include "boards/wolfunit/wolfunit_parts.h"
#include "input/input_controller.h"

#include <SDL3/SDL.h>

#include <cstddef>
#include <mutex>
#include <utility>

namespace {

std::function<bool(int)>& keys_override()
{
    // One slot for the whole process: a second override replaces the first, and destroying either
    // clears it.
    static std::function<bool(int)> held;
    return held;
}

}  // namespace

void wolfunit_held_keys(std::span<const int> codes, std::span<bool> held)
{
    if (const auto& keys = keys_override()) {
        for (std::size_t i = 0; i < codes.size(); ++i)
            held[i] = keys(codes[i]);
        return;
    }
    std::lock_guard lock(input_device_mutex());
    int count = 0;
    const bool* state = SDL_GetKeyboardState(&count);
    // Without a state array, or for a code at or past count, the key reads as up.
    for (std::size_t i = 0; i < codes.size(); ++i)
        held[i] = state && codes[i] < count && state[codes[i]];
}

wolfunit_keys_override::wolfunit_keys_override(std::function<bool(int)> held) { keys_override() = std::move(held); }

wolfunit_keys_override::~wolfunit_keys_override() { keys_override() = nullptr; }
