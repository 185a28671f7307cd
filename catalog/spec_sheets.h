// Hardware spec sheets per board: built-in ones, and the optional catalog.json beside the
// artwork, which can replace them and name an art image per set.
#pragma once

#include <filesystem>
#include <map>
#include <string>
#include <utility>
#include <vector>

using spec_line = std::pair<std::string, std::string>;  // label, value

struct hardware_catalog {
    std::map<std::string, std::vector<spec_line>> board_specs_by_key;
    std::map<std::string, std::string> art_paths;  // set name -> UTF-8 path of an existing file
};

std::filesystem::path catalog_json_directory();
// Never fails: an absent or unusable file gives an empty (or partial) result, silently.
hardware_catalog load_catalog_json();
// Loaded on the first call and kept for the rest of the run.
const hardware_catalog& catalog_json();
const std::vector<spec_line>& builtin_board_specs(const std::string& board_key);
// catalog.json's sheet when it has three lines or more, else the built-in one, else
// whatever catalog.json gave.
const std::vector<spec_line>& board_specs(const std::string& board_key);
// The same rule over a given catalogue; the result lives as long as it does (or forever).
const std::vector<spec_line>& board_specs_from(const hardware_catalog& catalog, const std::string& board_key);
std::string catalog_art_path(const std::string& set_name);
