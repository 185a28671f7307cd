/*
 * Keeps one process-wide list of game rows: the constant built-in table followed by a row for each
 * installed plugin. set_plugin_games replaces the plugin list and then has all_games rebuild the
 * rows, because a plugin's row points into the strings of the stored plugin and both lists have to
 * change together. Lookups scan the lists in order and hand out pointers into them. The other
 * functions combine a row's layout, working flag and board into answers about playing it and about
 * its cabinets. There is no lock around the lists, so a rebuild must not run while another thread
 * reads them.
 */
#include "romset/catalogue.h"

#include <array>
#include <cstring>
#include <utility>

namespace {

using enum board_type;
constexpr auto L0 = cabinet_layout::single_screen;
constexpr auto L1 = cabinet_layout::alternating;
constexpr auto L2 = cabinet_layout::shared_screen;
constexpr auto L3 = cabinet_layout::twin_cabinet;
constexpr const char* c71_c74 = "namcoc71.zip + namcoc74.zip";

// Order matters: the required-sets report and every catalogue listing walk it as is.
constexpr std::array<game_catalogue_entry, builtin_game_count> builtin_games{{
    {"ridgerac", "Ridge Racer (World, RR2 Ver.B)", system22, "", c71_c74, true, L0, "Namco"},
    {"ridgera2", "Ridge Racer 2 (World, RRS2)", system22, "", c71_c74, true, L3, "Namco"},
    {"raverace", "Rave Racer (World, RV2 Ver.B)", system22, "", c71_c74, true, L3, "Namco"},
    {"acedrive", "Ace Driver: Racing Evolution (World, AD2)", system22, "", c71_c74, true, L0, "Namco"},
    {"victlap", "Ace Driver: Victory Lap (World, ADV2 Ver.B)", system22, "", c71_c74, true, L0, "Namco"},
    {"cybrcomm", "Cyber Commando (Japan, CY1)", system22, "", c71_c74, true, L0, "Namco"},
    {"timecris", "Time Crisis (World, TS2 Ver.B)", system22, "", "namcoc71.zip", true, L0, "Namco"},
    {"dirtdash", "Dirt Dash (World, DT2 Ver.C)", system22, "", "namcoc71.zip", true, L0, "Namco"},
    {"aquajet", "Aqua Jet (World, AJ2 Ver.B)", system22, "", "namcoc71.zip", true, L0, "Namco"},
    {"ridgeracf", "Ridge Racer Full Scale (World, RRF2)", system22, "", c71_c74, false, L0, "Namco"},
    {"rrvac", "Ridge Racer V: Arcade Battle (RRV3 Ver.A)", system246, "", "rrv1-a.chd", true, L0, "Namco"},
    {"motogp", "MotoGP", system246, "", "motogp_hdd.chd", true, L0, "Namco"},
    {"vformula", "Virtua Formula", model1, "vr.zip", "", true, L0, "Sega"},
    {"vf", "Virtua Fighter", model1, "", "", true, L0, "Sega"},
    {"swa", "Star Wars Arcade (US)", model1, "", "", true, L0, "Sega"},
    {"wingwar", "Wing War (World)", model1, "", "", true, L0, "Sega"},
    {"srallyc", "Sega Rally Championship (Revision C)", model2, "", "", true, L3, "Sega"},
    {"vcop2", "Virtua Cop 2 (Model 2A)", model2, "", "", true, L2, "Sega"},
    {"vcop", "Virtua Cop (Model 2)", model2, "", "", true, L2, "Sega"},
    {"daytona", "Daytona USA (Revision A)", model2, "", "model1io.zip", true, L3, "Sega"},
    {"vf2", "Virtua Fighter 2 (Version 2.1)", model2, "", "", true, L2, "Sega"},
    {"manxttc", "Manx TT Superbike - Twin (Revision C)", model2, "", "", true, L3, "Sega"},
    {"motoraid", "Motor Raid - Twin", model2, "", "", true, L3, "Sega"},
    {"phoenix", "Phoenix (Amstar, set 1)", phoenix, "", "", true, L1, "Amstar"},
    {"galaxian", "Galaxian (Namco set 1)", galaxian, "", "", true, L1, "Namco"},
    {"mooncrst", "Moon Cresta (Nichibutsu)", galaxian, "", "", true, L1, "Nichibutsu"},
    {"uniwars", "UniWar S (Irem)", galaxian, "", "", true, L1, "Irem"},
    {"warofbug", "War of the Bugs", galaxian, "", "", true, L1, "Armenia / Food and Fun"},
    {"aliensyn", "Alien Syndrome (System 16B)", system16b, "", "", true, L2, "Sega"},
    {"aurail", "Aurail (System 16B)", system16b, "", "", true, L1, "Sega / Westone"},
    {"riotcity", "Riot City (System 16B)", system16b, "", "", true, L2, "Sega / Westone"},
    {"goldnaxe2", "Golden Axe (System 16B)", system16b, "goldnaxe.zip", "", true, L2, "Sega"},
    {"altbeast", "Altered Beast (System 16B)", system16b, "", "", true, L2, "Sega"},
    {"ddux1", "Dynamite Dux (System 16B)", system16b, "ddux.zip", "", true, L2, "Sega"},
    {"tturfu", "Tough Turf (System 16B)", system16b, "tturf.zip", "", true, L2, "Sega / Sunsoft"},
    {"bayroute1", "Bay Route (System 16B, set 1 US)", system16b, "bayroute.zip",
     "bayroute1.zip for the unprotected set-1 chips", true, L2, "Sunsoft / Sega"},
    {"eswatd", "Cyber Police E-SWAT (System 16B)", system16b, "eswat.zip", "", true, L1, "Sega"},
    {"wb33d", "Wonder Boy III: Monster Lair (System 16B)", system16b, "wb3.zip", "", true, L2, "Sega / Westone"},
    {"shinobi4", "Shinobi (System 16B, set 4)", system16b, "shinobi.zip",
     "shinobi6.zip for unencrypted sound ROM in split collections", true, L1, "Sega"},
    {"contcirc", "Continental Circus (Taito Z System)", taito_z, "", "", true, L0, "Taito"},
    {"gng", "Ghosts'n Goblins (World? set 1)", capcom_gng, "", "", true, L1, "Capcom"},
    {"galaga", "Galaga (Namco rev. B)", namco_galaga, "", "", true, L1, "Namco"},
    {"galaga88", "Galaga '88 (World)", namco_system1, "", "", true, L1, "Namco"},
    {"pacmania", "Pac-Mania (World)", namco_system1, "", "", true, L1, "Namco"},
    {"kinst", "Killer Instinct (v1.5d)", midway, "", "kinst.chd", false, L2, "Midway / Rare"},
    {"kinst2", "Killer Instinct 2 (v1.4)", midway, "", "kinst2.chd", false, L2, "Midway / Rare"},
}};

// Set names that game_play_style accepts as true twin cabinets. A model2 row with the
// multi-cabinet layout whose name is missing here is reported as a linked network.
constexpr std::array<const char*, 4> twin_game_sets{"galagat", "shinobia", "manxttc", "motoraid"};

std::vector<game_catalogue_entry>& catalogue_storage()
{
    // Filled on the first call, so lookups find the built-in games even before any plugin list is
    // set. The table has exactly builtin_game_count rows; if that constant grew without a new row,
    // the spare slot would hold null texts, which find_game would then compare against.
    static std::vector<game_catalogue_entry> rows(builtin_games.begin(), builtin_games.end());
    return rows;
}

std::vector<plugin_game>& plugin_storage()
{
    // Owns the strings that the plugin rows of the catalogue point to, so replacing an element
    // here leaves its row dangling until all_games has run.
    static std::vector<plugin_game> plugins;
    return plugins;
}

}  // namespace

bool game_catalogue_entry::playable() const
{
    // Both conditions are needed. rrvac is stored as working, so its answer rests on
    // board_has_core(system246), while kinst is stored as not working and fails whatever its
    // board.
    return working && board_has_core(board);
}

bool game_catalogue_entry::supports_local_two_player() const
{
    // Multi-cabinet rows do not count here, since their second player sits at another cabinet. An
    // unplayable game gives false even if its layout has two seats.
    return playable() && (layout == cabinet_layout::alternating || layout == cabinet_layout::shared_screen);
}

bool game_catalogue_entry::is_twin_cabinet() const
{
    // Tests the stored layout value, which also covers linked cabinets: a playable daytona row
    // passes here although game_play_style calls it a linked network.
    return playable() && layout == cabinet_layout::twin_cabinet;
}

const std::vector<game_catalogue_entry>& game_catalogue()
{
    return catalogue_storage();
}

const std::vector<game_catalogue_entry>& supported_games()
{
    return catalogue_storage();
}

const std::vector<plugin_game>& plugin_games()
{
    return plugin_storage();
}

const std::vector<game_catalogue_entry>& all_games()
{
    auto& rows = catalogue_storage();
    // Starts again from the built-in rows, so repeated calls do not pile up plugin rows. The rows
    // are rewritten in place, so do not call this while looping over a reference from
    // game_catalogue.
    rows.assign(builtin_games.begin(), builtin_games.end());
    for (const plugin_game& plugin : plugin_storage()) {
        // The row borrows its texts through c_str() and owns nothing. Two or more seats are listed
        // as a shared screen; 1 or 0 gives a single screen.
        rows.push_back({plugin.short_name.c_str(), plugin.title.c_str(), board_type::games, "",
                        "Installed game plugin; no ROM set required", true,
                        plugin.seats > 1 ? cabinet_layout::shared_screen : cabinet_layout::single_screen,
                        plugin.publisher.c_str()});
    }
    return rows;
}

const std::vector<game_catalogue_entry>& set_plugin_games(std::vector<plugin_game>&& games)
{
    std::vector<plugin_game> taken = std::move(games);
    // A moved-from vector is only promised to be in a valid state, so the clear is what makes the
    // caller's list surely empty.
    games.clear();
    // From here until all_games returns, the old plugin rows point at released strings. Nothing
    // may read the catalogue between these two steps.
    plugin_storage() = std::move(taken);
    return all_games();
}

const plugin_game* find_plugin_game(std::string_view name)
{
    // Accepts either the listed path or the short name, compared exactly. The first plugin in list
    // order wins, and the pointer holds until the plugin list is replaced.
    for (const plugin_game& plugin : plugin_storage())
        if (plugin.library_path == name || plugin.short_name == name)
            return &plugin;
    return nullptr;
}

const game_catalogue_entry* find_game(std::string_view short_name)
{
    // Built-in rows come first, so a plugin that reuses a built-in short name is not found here.
    // Parent archives are not searched: "goldnaxe2" is found, but "goldnaxe" gives null.
    for (const game_catalogue_entry& game : catalogue_storage())
        if (short_name == game.short_name)
            return &game;
    return nullptr;
}

bool is_twin_game_set(const char* name)
{
    if (!name)
        return false;
    for (const char* twin : twin_game_sets)
        if (std::strcmp(name, twin) == 0)
            return true;
    return false;
}

cabinet_layout game_play_style(const game_catalogue_entry& game)
{
    switch (game.layout) {
    case cabinet_layout::shared_screen:
        return cabinet_layout::shared_screen;
    case cabinet_layout::alternating:
        return cabinet_layout::alternating;
    case cabinet_layout::twin_cabinet:
        // Splits the stored multi-cabinet value in two. manxttc is model2 and in the twin list, so
        // it stays a twin cabinet; srallyc is model2 but not in the list, and ridgera2 is
        // system22, so both become linked networks.
        return game.board == board_type::model2 && is_twin_game_set(game.short_name)
                   ? cabinet_layout::twin_cabinet
                   : cabinet_layout::linked_network;
    default:
        return cabinet_layout::single_screen;
    }
}

const char* cabinet_layout_name(cabinet_layout layout)
{
    switch (layout) {
    case cabinet_layout::alternating:
        return "Single-cabinet, two seats";
    case cabinet_layout::shared_screen:
        return "Single-cabinet, shared screen";
    case cabinet_layout::twin_cabinet:
        return "Twin cabinet";
    case cabinet_layout::linked_network:
        return "Linked cabinet network";
    // Covers single_screen as well as any value outside the enum, so the result is never null.
    default:
        return "Single-screen cabinet";
    }
}
