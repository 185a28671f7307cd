/*
 * Holds a fixed table of games with their board and working flag, and offers it whole as a span or
 * row by row through a name lookup. The table is a compile-time constant, so the spans and
 * pointers handed out stay valid for the whole run and callers own nothing.
 */
#include "saves/saved_data_games.h"

#include <array>

namespace {

using enum board_type;

// Catalogue order matters: the layouts are listed in it.
constexpr std::array rows{
    saved_data_game{"ridgerac", "Ridge Racer (World, RR2 Ver.B)", system22, true},
    saved_data_game{"ridgera2", "Ridge Racer 2 (World, RRS2)", system22, true},
    saved_data_game{"raverace", "Rave Racer (World, RV2 Ver.B)", system22, true},
    saved_data_game{"acedrive", "Ace Driver: Racing Evolution (World, AD2)", system22, true},
    saved_data_game{"victlap", "Ace Driver: Victory Lap (World, ADV2 Ver.B)", system22, true},
    saved_data_game{"cybrcomm", "Cyber Commando (Japan, CY1)", system22, true},
    saved_data_game{"timecris", "Time Crisis (World, TS2 Ver.B)", system22, true},
    saved_data_game{"dirtdash", "Dirt Dash (World, DT2 Ver.C)", system22, true},
    saved_data_game{"aquajet", "Aqua Jet (World, AJ2 Ver.B)", system22, true},
    saved_data_game{"ridgeracf", "Ridge Racer Full Scale (World, RRF2)", system22, false},
    saved_data_game{"rrvac", "Ridge Racer V: Arcade Battle (RRV3 Ver.A)", system246, true},
    saved_data_game{"motogp", "MotoGP", system246, true},
    saved_data_game{"vformula", "Virtua Formula", model1, true},
    saved_data_game{"vf", "Virtua Fighter", model1, true},
    saved_data_game{"swa", "Star Wars Arcade (US)", model1, true},
    saved_data_game{"wingwar", "Wing War (World)", model1, true},
    saved_data_game{"srallyc", "Sega Rally Championship (Revision C)", model2, true},
    saved_data_game{"vcop2", "Virtua Cop 2 (Model 2A)", model2, true},
    saved_data_game{"vcop", "Virtua Cop (Model 2)", model2, true},
    saved_data_game{"daytona", "Daytona USA (Revision A)", model2, true},
    saved_data_game{"vf2", "Virtua Fighter 2 (Version 2.1)", model2, true},
    saved_data_game{"manxttc", "Manx TT Superbike - Twin (Revision C)", model2, true},
    saved_data_game{"motoraid", "Motor Raid - Twin", model2, true},
};

} // namespace

// Rows whose working flag is false are included, so a caller that wants playable games must test
// the flag itself.
std::span<const saved_data_game> saved_data_games() { return rows; }

// Scans the rows from the top and compares whole names, so "vf" does not match "vf2". The working
// flag plays no part: "ridgeracf" returns its row with working false.
const saved_data_game* find_saved_data_game(std::string_view short_name)
{
    for (const saved_data_game& game : rows)
        if (short_name == game.short_name) return &game;
    return nullptr;
}
