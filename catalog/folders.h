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

std::string describe_required_sets();
