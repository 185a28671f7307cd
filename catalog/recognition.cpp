/*
 * Settles what a file in a ROM folder is, in two steps of different cost. The name test compares a
 * path against the catalogue, the companion table and the legacy names without opening anything;
 * recognition then reads the file and reports a game, a companion or neither. Both steps use the
 * companion table, so a row added there is admitted by name and labelled too. The two lookup
 * helpers answer whether a named file sits inside an archive or in a folder.
 */
#include "catalog/recognition.h"

#include "boards/system22/system22_sets.h"
#include "catalog/identify.h"
#include "romset/rom_archive.h"

namespace fs = std::filesystem;
using namespace rom_archive;

// Every archive a board's loader reads beside (or inside) a game's own: firmware and parents.
const std::array<companion_archive, 8> companion_archives{{
    {"namcoc71", board_type::system22, "namcoc71.zip (C71 device firmware)"},
    {"namcoc74", board_type::system22, "namcoc74.zip (C74 device firmware)"},
    {"vr", board_type::model1, "vr.zip (vformula parent)"},
    {"segabill", board_type::model2, "segabill.zip (optional billboard CPU)"},
    {"model1io", board_type::model2, "model1io.zip (daytona I/O board firmware)"},
    {"shinobi", board_type::system16b, "shinobi.zip (Shinobi merged parent)"},
    {"shinobi6", board_type::system16b, "shinobi6.zip (Shinobi sound companion)"},
    {"bayroute", board_type::system16b, "bayroute.zip (Bay Route merged parent)"},
}};

// Admitted by name alone: recognition does not consult this list, so such an archive gets a game
// only if identify_rom_set finds one.
const std::array<const char*, 6> legacy_set_names{"ridgera28",        "virtua_formula", "virtua_fighter",
                                                  "star_wars_arcade", "wing_war",       "manxtt"};

bool classify_library_file(const fs::path& path)
{
    // Disc images match on the whole file name and return here, so "KINST.CHD" passes while
    // "ridgera28.chd" fails although its stem is listed.
    if (lower_extension(path) == ".chd") {
        const std::string name = lower_ascii(to_utf8(path.filename()));
        return name == "rrv1-a.chd" || name == "kinst.chd" || name == "kinst2.chd";
    }
    const std::string stem = lower_stem(path);
    for (const game_catalogue_entry& game : game_catalogue())
        if (stem == game.short_name)
            return true;
    for (const companion_archive& companion : companion_archives)
        if (stem == companion.stem)
            return true;
    for (const char* legacy : legacy_set_names)
        if (stem == legacy)
            return true;
    return false;
}

// A null game with companion false means nothing was recognised; board then still holds its
// default and says nothing about the file.
archive_recognition describe_recognition(const fs::path& path)
{
    archive_recognition recognition;
    if (lower_extension(path) == ".chd") {
        if (validate_rrv_disc_image(to_utf8(path)).error.empty()) {
            recognition.board = board_type::system246;
            recognition.companion = true;
            recognition.disc_image = true;
            recognition.note = "rrv1-a.chd (Ridge Racer V disc)";
        }
        return recognition;
    }
    // Contents come before the name: a vr.zip that identifies as a game is reported as that game,
    // and the companion table is tried only when identification fails.
    if (const auto identified = identify_rom_set(to_utf8(path))) {
        recognition.game = find_game(identified->set_name);
        recognition.board = identified->board;
        return recognition;
    }
    const std::string stem = lower_stem(path);
    for (const companion_archive& companion : companion_archives) {
        if (stem == companion.stem) {
            recognition.board = companion.board;
            recognition.companion = true;
            recognition.note = companion.label;
            break;
        }
    }
    return recognition;
}

bool zip_has_member(const fs::path& archive, std::string_view name)
{
    return zip_has_member_ignoring_case(to_utf8(archive), name);
}

bool folder_has_file(const fs::path& path, std::string_view name)
{
    // The parent of a path need not be an existing folder, so the result is checked again before
    // its entries are searched.
    const fs::path folder = is_folder(path) ? path : path.parent_path();
    return is_folder(folder) && folder_has_entry_ignoring_case(folder, name);
}
