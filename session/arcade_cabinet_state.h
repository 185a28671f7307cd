#pragma once
// The cabinet's DIP switches, shared by the shell, every session and the operator menus and kept
// across game and ROM switches for one run of the program (never saved).
#include <cstdint>

struct arcade_cabinet_state {
    std::uint16_t system22_dips = 0xFFFF;  // 16 switches, active low (bit clear = ON)
    std::uint16_t system16b_dips = 0x7CFF; // low byte bank 1 (coinage), high byte bank 2
    std::uint16_t gng_dips = 0xFBDF;       // low byte bank 1, high byte bank 2
    std::uint8_t system1_dips = 0xFF;      // 8 switches, active low
    std::uint8_t spare = 0;

    bool operator==(const arcade_cabinet_state&) const = default;
};

static_assert(sizeof(arcade_cabinet_state) == 8);
