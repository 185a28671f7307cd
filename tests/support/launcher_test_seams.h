// For test programs only: the launcher's clock and screen watcher, linked in place of the program's
// (velk_launcher_test_seams), so the shipped program holds neither.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "launcher/launcher_menu.h"

// The milliseconds every animation reads; empty restores SDL's ticks.
void set_launcher_clock(std::function<std::uint64_t()> clock);

// fn sees every frame after it is drawn and before it is presented; during the call read_launcher_frame gives
// that frame as W x 720 RGBA (empty outside the call). An empty fn turns it off.
void set_screen_observer(std::function<void(const launcher_screen_record&)> fn);
std::vector<std::uint8_t> read_launcher_frame();
