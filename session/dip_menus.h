#pragma once
// DIP-switch pages built from a board's DIP word, and the appliers that write one edit back into
// it. Each builder reads the word exactly as its applier writes it, so a page rebuilt after an
// edit shows the word as it now is.
#include <cstdint>
#include <string>

#include "video/operator_menu.h"

// Ghosts'n Goblins: low byte switch bank 1, high byte bank 2; factory word 0xFBDF.
constexpr std::uint16_t gng_factory_dips = 0xFBDF;
operator_menu_definition make_gng_dip_menu(std::uint16_t dips);
void gng_apply_dip_setting(std::uint16_t& dips, const operator_menu_edit& edit);

// Sega System 16B, laid out for Shinobi: low byte the coinage bank, high byte the option bank;
// factory word 0x7CFF.
constexpr std::uint16_t system16b_factory_dips = 0x7CFF;
operator_menu_definition make_system16b_dip_menu(std::uint16_t dips);
void system16b_apply_dip_setting(std::uint16_t& dips, const operator_menu_edit& edit);

// Virtua Formula's one host-side setting; other Model 1 games get the generic page.
operator_menu_definition make_model1_operator_menu(bool attract_sound);
// Boards without a host-side editor of their own.
operator_menu_definition make_generic_operator_menu();
// Model 2: one action that opens the board's own service menu.
operator_menu_definition make_model2_operator_menu(const std::string& title, const std::string& note,
                                                   const std::string& action_label);

// System 22 and Super System 22: bit i is switch i, banks of eight; a set bit is OFF, factory word
// 0xFFFF. `set` is the system22_set id (0 unknown, 1 ridgerac ... 8 timecris, 9 dirtdash, 10 aquajet).
constexpr std::uint16_t system22_factory_dips = 0xFFFF;
// The switch's name on that game; bank 0 or 1 (its lowest bit counts), bit 0 to 7. Static text.
const char* system22_dip_switch_label(std::uint8_t set, int bank, int bit);
// Ids 0-15 switch one bit (value non-zero: ON, the bit cleared); 100 turns every switch OFF.
void system22_apply_dip_setting(std::uint16_t& dips, const operator_menu_edit& edit);
operator_menu_definition make_system22_dip_menu(std::uint16_t dips, std::uint8_t set);
