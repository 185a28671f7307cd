#include "saves/system22_eeprom.h"

#include "config/paths.h"
#include "saves/saved_data.h"

#include <string>

std::filesystem::path system22_eeprom_path(std::string_view set_name)
{
    return nvram_directory() / cabinet_file_suffix(std::string(set_name)) / "eeprom";
}

bool load_system22_eeprom(std::string_view set_name, void* buffer, uint64_t length)
{
    if (length != system22_eeprom_size || set_name.empty()) return false;
    return read_whole_file(system22_eeprom_path(set_name), buffer, system22_eeprom_size);
}

bool save_system22_eeprom(std::string_view set_name, const void* bytes, uint64_t length)
{
    if (length != system22_eeprom_size || set_name.empty()) return false;
    return write_file_atomically(system22_eeprom_path(set_name), bytes, system22_eeprom_size);
}
