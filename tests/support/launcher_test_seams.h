// For test programs only: the launcher's clock, font list and screen watcher, linked in place of the program's
// (velk_launcher_test_seams), so the shipped program holds none of them.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "launcher/launcher_menu.h"
#include "launcher/launcher_menu_impl.h"

// What a screen showed in one frame.
struct launcher_screen_record {
    std::string screen; // the operation's name: "choose", "choose_line", "input_text", ...
    std::string title;
    std::string prompt; // or the message, or the caption
    std::vector<std::string> rows;
    std::int32_t selected = -1;
    std::int32_t first_row = 0;
    std::string hint;
    std::int32_t scroll = 0;
    std::string status;  // the status line the menu holds, drawn by the screens that show it
};

// The font candidates every new window tries; nullopt restores the defaults.
void set_launcher_font_candidates(std::optional<launcher_font_candidates> candidates);

// The milliseconds every animation reads; empty restores SDL's ticks.
void set_launcher_clock(std::function<std::uint64_t()> clock);

// fn sees every frame after it is drawn and before it is presented; during the call read_launcher_frame gives
// that frame as W x 720 RGBA (empty outside the call). An empty fn turns it off.
void set_screen_observer(std::function<void(const launcher_screen_record&)> fn);
std::vector<std::uint8_t> read_launcher_frame();
