#pragma once
// DIP-switch pages built from a board's DIP word, and the appliers that write one edit back into
// it. Each builder reads the word exactly as its applier writes it, so a page rebuilt after an
// edit shows the word as it now is.
#include <cstdint>

#include "video/operator_menu.h"

// Ghosts'n Goblins: low byte switch bank 1, high byte bank 2; factory word 0xFBDF.
constexpr std::uint16_t gng_factory_dips = 0xFBDF;
operator_menu_definition make_gng_dip_menu(std::uint16_t dips);
std::uint16_t gng_apply_dip_setting(std::uint16_t dips, const operator_menu_edit& edit);
