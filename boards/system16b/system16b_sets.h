// The eleven System 16B sets: which one a folder or zip archive holds, their names and titles,
// the file readers (one subfolder level, zip members by base name, sibling parent archives) and
// the loader that lays a whole set out in one record. Files are accepted by name and size only.
#pragma once

#include "romset/rom_archive.h"

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include <unzip.h>

// 0 none, 1 shinobi4, 2 aliensyn, 3 aurail, 4 riotcity, 5 goldnaxe2, 6 altbeast, 7 ddux1,
// 8 tturfu, 9 bayroute1, 10 eswatd, 11 wb33d
using system16b_set_id = uint8_t;

// Probes the container alone (no sibling archives) for each set's characteristic files.
system16b_set_id identify_system16b_set(const std::string& path);
// The files its matcher tells each set by.
std::vector<rom_archive::set_key_file> system16b_key_files();
const char* system16b_set_name(system16b_set_id id);
const char* system16b_set_title(system16b_set_id id);
// False for ddux1 and wb33d, which carry no sound-data ROMs.
bool system16b_set_has_sound_data(system16b_set_id id);

namespace system16b {

constexpr std::size_t program_size = 0x80000;
constexpr std::size_t tile_plane_size = 0x40000;
constexpr std::size_t sprite_size = 0x200000;
constexpr std::size_t sound_program_size = 0x8000;
constexpr std::size_t sound_data_size = 0x40000;
constexpr std::size_t mcu_program_size = 4096;
// Anything recorded larger is no ROM of these sets: it is not found and nothing is allocated for it.
constexpr uint64_t largest_rom_file = 16u << 20;

}  // namespace system16b

struct system16b_rom_set {
    system16b_set_id set_id = 0;
    std::vector<uint8_t> program_rom = std::vector<uint8_t>(system16b::program_size, 0);  // big-endian
    std::array<std::vector<uint8_t>, 3> tile_planes{std::vector<uint8_t>(system16b::tile_plane_size, 0),
                                                    std::vector<uint8_t>(system16b::tile_plane_size, 0),
                                                    std::vector<uint8_t>(system16b::tile_plane_size, 0)};
    std::vector<uint8_t> sprite_rom = std::vector<uint8_t>(system16b::sprite_size, 0);
    std::vector<uint8_t> sound_program = std::vector<uint8_t>(system16b::sound_program_size, 0);
    std::vector<uint8_t> sound_data = std::vector<uint8_t>(system16b::sound_data_size, 0);
    std::vector<uint8_t> mcu_program;  // empty or exactly 4,096 bytes
    // Empty on success, else one line for each file of the set the board cannot run without and did not get.
    std::string error_text;
    // The files the board runs without (sprites, sound program, sound data), one line each ("missing sprite pair
    // <even> + <odd>", or why a file there does not read): the set is incomplete, though it loads.
    std::vector<std::string> left_out;
};

// The named file of the folder (or one subfolder down) or of the zip archive at container.
bool read_system16b_rom_file(const std::string& container, const std::string& name, std::vector<uint8_t>& bytes);
// As above, then in the parent set archives ("shinobi.zip", "bayroute.zip", ...) beside the container.
bool find_system16b_rom_file(const std::string& container, const std::string& name, std::vector<uint8_t>& bytes);
// Where find_system16b_rom_file looks, in its order: the container, then those parent archives.
std::vector<std::string> system16b_search_places(const std::string& container);
// A folder file counts only when it holds at least one byte; an empty zip member is found.
bool read_system16b_folder_file(const std::string& folder, const std::string& name, std::vector<uint8_t>& bytes);
bool read_system16b_zip_member(unzFile archive, const std::string& name, std::vector<uint8_t>& bytes);

// Never throws for a missing or malformed file: error_text names every file that stopped the load.
system16b_rom_set load_system16b_roms(const std::string& path);
// The program and each tile plane hold a non-zero byte.
bool system16b_rom_set_usable(const system16b_rom_set& set);
