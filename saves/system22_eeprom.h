// Persistent 8 KiB board EEPROM of the System 22 games: <nvram>/<set>[-cabN]/eeprom.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string_view>

inline constexpr uint64_t system22_eeprom_size = 8192;

std::filesystem::path system22_eeprom_path(std::string_view set_name);
bool load_system22_eeprom(std::string_view set_name, void* buffer, uint64_t length);
bool save_system22_eeprom(std::string_view set_name, const void* bytes, uint64_t length);
