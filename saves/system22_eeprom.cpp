/*
 * Loads and saves one fixed-size EEPROM image per set name, under a folder that
 * cabinet_file_suffix can vary per cabinet. The load decides whether a later save may replace the
 * file, so a caller should keep may_save until exit.
 */
#include "saves/system22_eeprom.h"

#include "config/paths.h"
#include "platform/atomic_file.h"
#include "saves/bad_file.h"
#include "saves/saved_data.h"

#include <string>
#include <system_error>

namespace fs = std::filesystem;

fs::path system22_eeprom_path(std::string_view set_name)
{
    return nvram_directory() / cabinet_file_suffix(std::string(set_name)) / "eeprom";
}

bool load_system22_eeprom(std::string_view set_name, void* buffer, uint64_t length, bool* may_save)
{
    if (may_save) *may_save = true;
    if (length != system22_eeprom_size || set_name.empty()) return false;
    const fs::path path = system22_eeprom_path(set_name);
    std::error_code ec;
    if (!fs::is_regular_file(path, ec)) return false;  // first run
    // A failed read may already have overwritten part of the buffer, so its contents count only
    // when the result is true.
    if (read_whole_file(path, buffer, system22_eeprom_size)) return true;
    const uintmax_t size = fs::file_size(path, ec);
    // A 4096-byte file gives "expected 8192 bytes, found 4096"; a file of the right size that
    // fails gets the general reason.
    const std::string reason = !ec && size != system22_eeprom_size
                                   ? "expected " + std::to_string(system22_eeprom_size) + " bytes, found " +
                                         std::to_string(size)
                                   : "it could not be read";
    if (!set_aside_bad_file(path, "System 22 EEPROM", reason) && may_save) *may_save = false;
    return false;
}

bool save_system22_eeprom(std::string_view set_name, const void* bytes, uint64_t length)
{
    if (length != system22_eeprom_size || set_name.empty()) return false;
    return platform::write_file_atomically(system22_eeprom_path(set_name), bytes, system22_eeprom_size);
}
