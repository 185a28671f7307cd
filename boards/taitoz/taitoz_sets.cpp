#include "boards/taitoz/taitoz_sets.h"

#include "romset/rom_archive.h"

namespace taitoz {

uint8_t looks_like_rom_set(const std::string& path)
{
    if (path.empty() || !rom_archive::path_exists(rom_archive::from_utf8(path)))
        return 0;
    return rom_archive::one_level_file_present(path, "b33-ww.ic25") && rom_archive::one_level_file_present(path, "b33-01.3") ? 1 : 0;
}

}  // namespace taitoz

const char* taitoz_set_name(uint8_t id)
{
    return id == 1 ? "contcirc" : "";
}
