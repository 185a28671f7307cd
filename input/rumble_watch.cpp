/*
 * Defines the rumble hook as an empty function that ignores its arguments.
 */
#include "input/rumble.h"

void before_rumble_command(std::uint16_t, std::uint16_t, std::uint32_t, std::uint64_t) {}
