// Persistent 8 KiB board EEPROM of the System 22 games: <nvram>/<set>[-cabN]/eeprom.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string_view>

inline constexpr uint64_t system22_eeprom_size = 8192;

std::filesystem::path system22_eeprom_path(std::string_view set_name);
// True with the saved image in the buffer. A file that is there but refused is moved aside as .bad and the
// board starts from its defaults; when it cannot be moved, `may_save` (if given) turns false so that the
// session leaves it in place at exit.
bool load_system22_eeprom(std::string_view set_name, void* buffer, uint64_t length, bool* may_save = nullptr);
bool save_system22_eeprom(std::string_view set_name, const void* bytes, uint64_t length);
