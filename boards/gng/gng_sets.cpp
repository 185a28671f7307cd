#include "boards/gng/gng_sets.h"

#include "romset/rom_archive.h"

namespace gng {

uint8_t identify_rom_set(const std::string& path)
{
    if (path.empty())
        return 0;
    const auto found = rom_archive::locate_whole_tree(path, "mm_c_04");
    return found && rom_archive::located_file_matches(path, *found, 0x4000, 0x4f94130f) ? 1 : 0;
}

}  // namespace gng

const char* gng_set_name(uint8_t id)
{
    return id == 1 ? "gng" : "";
}
