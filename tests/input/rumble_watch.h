#pragma once
// For test programs only: the record of every motor command a controller sends, linked in place of the program's
// watch (velk_rumble_watch), so the shipped program holds none.
#include <cstdint>

// Sees every motor command with the controller's frame number; null turns it off. Set it while no controller is
// updating.
using rumble_command_observer = void (*)(void* user, std::uint16_t low, std::uint16_t high, std::uint32_t ms,
                                         std::uint64_t frame);
void set_rumble_command_observer(rumble_command_observer observer, void* user);
