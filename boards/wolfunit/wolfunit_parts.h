#pragma once
// The Wolf unit session's look at the players' keys: SDL's keyboard state in the program, in an object of its
// own (wolfunit_parts.cpp) that a test program replaces with keys it holds itself.
#include <span>

// Sets held[i] to whether the key of SDL scancode codes[i] is down (the spans are as long). Main thread.
void wolfunit_held_keys(std::span<const int> codes, std::span<bool> held);
