// Where the ROM and CHD folders are, and the required-sets report.
#pragma once

#include <filesystem>
#include <string>

// The per-user data folder, or the working folder when none is known.
std::filesystem::path data_root();
// Both read settings.ini afresh on every call; neither creates nor tests the folder.
std::string rom_directory();
std::string chd_directory();
// The ROM folder used while the setting is empty.
std::string default_rom_directory();

// Why the library finds nothing in the folder, for a screen: "does not exist", "is not a folder" or "cannot be
// read (<why>)"; empty when it can be listed.
std::string folder_problem(const std::string& utf8_folder);
// "The ROM folder <path> does not exist." and the like, or empty: for the places that show what the library holds.
std::string rom_folder_problem();

std::string describe_required_sets();
