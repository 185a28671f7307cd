/*
 * Answers two lookups, the spec lines of a board and the art image of a set, from a compiled-in
 * table and an optional JSON file. The JSON is parsed on the first lookup that needs it into a
 * catalogue that is then shared and not changed. Board lookups weigh the file's sheet against the
 * built-in one, while art comes from the file alone. Spec lookups hand out references into static
 * tables or the given catalogue, so nothing is copied.
 */
#include "catalog/spec_sheets.h"

#include "catalog/folders.h"
#include "romset/rom_archive.h"

#include <nlohmann/json.hpp>

#include <fstream>

namespace fs = std::filesystem;
using json = nlohmann::json;

namespace {

// Built on the first call and kept until the program ends, so references to its sheets stay valid
// for callers.
const std::map<std::string, std::vector<spec_line>>& builtin_table()
{
    static const std::map<std::string, std::vector<spec_line>> table{
        {"phoenix",
         {{"Main CPU", "Z80 @ 2.75 MHz"},
          {"Sound", "2 x custom analogue sound circuits (TMS36xx melody generator plus discrete noise)"},
          {"Video resolution", "208 x 256 (vertical)"},
          {"Colours", "8 colours from a 16-entry palette PROM"},
          {"Board composition", "Single PCB"},
          {"Hardware Features", "Two independent scrolling tile layers with per-layer palette selection, no "
                                "sprite hardware - everything is drawn from character tiles."}}},
        {"capcom_gng",
         {{"Main CPU", "2 x MC6809 @ 1.5 MHz"},
          {"Sound CPU", "Z80 @ 3 MHz"},
          {"Sound chip", "2 x YM2203 @ 1.5 MHz"},
          {"Video resolution", "256 x 224"},
          {"Colours", "256 colours from a 1024-entry palette"},
          {"Board composition", "Two stacked PCBs"},
          {"Hardware Features", "Scrolling background tilemap, separate text layer and hardware sprites with "
                                "per-sprite palette selection."}}},
        {"galaxian",
         {{"Main CPU", "Z80 @ 3.072 MHz"},
          {"Sound", "Custom Namco discrete/WSG audio circuits"},
          {"Video resolution", "224 x 256 (vertical)"},
          {"Colours", "32 colours from PROM"},
          {"Board composition", "Single PCB"},
          {"Hardware Features", "One scrolling star field, one tilemap layer and 7 hardware sprites - the "
                                "template countless 1979-82 arcade boards were built from."}}},
    };
    return table;
}

// Gives lookups that return a reference something lasting to refer to when nothing is found.
const std::vector<spec_line>& no_lines()
{
    static const std::vector<spec_line> empty;
    return empty;
}

}  // namespace

fs::path catalog_json_directory()
{
    return data_root() / "VELK" / "artwork" / "system16";
}

hardware_catalog load_catalog_json()
{
    hardware_catalog result;
    const fs::path folder = catalog_json_directory();
    std::ifstream in(folder / "catalog.json", std::ios::binary);
    if (!in)
        return result;
    // With exceptions turned off, malformed text yields a discarded value instead of a throw, and
    // the next check turns that into an empty catalogue.
    const json root = json::parse(in, nullptr, false, false);
    if (root.is_discarded() || !root.is_object())
        return result;
    // items() names array elements by index, as the file format wants.
    if (const auto boards = root.find("boards"); boards != root.end() && boards->is_structured()) {
        for (const auto& board : boards->items()) {
            // A board without "specs" gets no entry at all, while one whose specs hold no usable
            // line gets an empty sheet; board_specs_from falls through to the built-in sheet in
            // both cases.
            if (!board.value().is_object() || !board.value().contains("specs"))
                continue;
            const json& specs = board.value()["specs"];
            // Values that are not strings are dropped: {"CPU": "Z80", "Year": 1980} leaves one
            // line. An object's lines come out sorted by label, since this json type keeps its
            // keys ordered, not in the order of the file.
            std::vector<spec_line> lines;
            if (specs.is_structured())
                for (const auto& line : specs.items())
                    if (line.value().is_string())
                        lines.emplace_back(line.key(), line.value().get<std::string>());
            result.board_specs_by_key[board.key()] = std::move(lines);
        }
    }
    if (const auto sets = root.find("mame_map"); sets != root.end() && sets->is_structured()) {
        for (const auto& set : sets->items()) {
            if (!set.value().is_object())
                continue;
            const auto art = set.value().find("art");
            if (art == set.value().end() || !art->is_string())
                continue;
            const fs::path file = folder / rom_archive::from_utf8(art->get<std::string>());
            // Existence is checked once, at load; catalog_art_path later returns the stored path
            // without looking at the disk again.
            if (rom_archive::is_file(file))
                result.art_paths[set.key()] = rom_archive::to_utf8(file);
        }
    }
    return result;
}

const hardware_catalog& catalog_json()
{
    // Initialised once even when several threads make the first call together. Since the object
    // outlives its callers, board_specs can return references into it.
    static const hardware_catalog loaded = load_catalog_json();
    return loaded;
}

const std::vector<spec_line>& builtin_board_specs(const std::string& board_key)
{
    const auto& table = builtin_table();
    const auto found = table.find(board_key);
    // Both branches are const lvalues of the same type, so this returns a reference to a stored
    // sheet and makes no temporary.
    return found == table.end() ? no_lines() : found->second;
}

const std::vector<spec_line>& board_specs(const std::string& board_key)
{
    return board_specs_from(catalog_json(), board_key);
}

const std::vector<spec_line>& board_specs_from(const hardware_catalog& catalog, const std::string& board_key)
{
    const auto& from_file = catalog.board_specs_by_key;
    const auto found = from_file.find(board_key);
    // A two-line sheet for "galaxian" in the file loses to the six built-in lines; with three
    // lines it would win, even though it is the shorter one.
    if (found != from_file.end() && found->second.size() >= 3)
        return found->second;
    if (const auto& builtin = builtin_board_specs(board_key); !builtin.empty())
        return builtin;
    // Reached when there is no built-in sheet, so a file sheet of one or two lines is still better
    // than none.
    return found != from_file.end() ? found->second : no_lines();
}

std::string catalog_art_path(const std::string& set_name)
{
    const auto& art = catalog_json().art_paths;
    const auto found = art.find(set_name);
    // An empty string means the set has no art entry or its image did not exist at load.
    return found == art.end() ? std::string() : found->second;
}
