// The Namco parent sets (Galaga, Pac-Mania, Galaga '88): which one a folder or zip archive holds,
// and the one loader both Namco boards and the ROM audit read them with. Every file is checked
// by name (letter case exact), size and CRC-32; a failure is a message, never an exception.
#pragma once

#include "romset/rom_archive.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

using namco_set_id = uint8_t;  // 0 none, 1 galaga, 2 pacmania, 3 galaga88

// Each set by the size and CRC-32 of its first program ROM.
namco_set_id identify_namco_set(const std::string& path);
// The files its matcher tells each set by.
std::vector<rom_archive::set_key_file> namco_key_files();
const char* namco_set_name(namco_set_id id);
const char* namco_set_title(namco_set_id id);

struct namco_rom_file {
    const char* name;
    uint64_t size;
    uint32_t crc;
};

// Where each Galaga file sits in galaga_image.
namespace galaga_layout {
inline constexpr std::size_t image_size = 0x9320;
inline constexpr std::size_t main_program = 0x0000;
inline constexpr std::size_t sub_program = 0x4000;
inline constexpr std::size_t sound_program = 0x5000;
inline constexpr std::size_t tiles = 0x6000;
inline constexpr std::size_t sprites = 0x7000;
inline constexpr std::size_t palette_prom = 0x9000;
inline constexpr std::size_t tile_lookup = 0x9020;
inline constexpr std::size_t sprite_lookup = 0x9120;
inline constexpr std::size_t wave_prom = 0x9220;
}  // namespace galaga_layout

using namco_bytes = std::vector<uint8_t>;

struct namco_rom_set {
    namco_set_id set = 0;
    std::array<uint8_t, galaga_layout::image_size> galaga_image{};
    bool galaga_complete = false;
    namco_bytes pacmania_program6, pacmania_program7, pacmania_sound0, pacmania_sound1, pacmania_mcu, pacmania_voice0;
    std::array<namco_bytes, 4> pacmania_chr;
    namco_bytes pacmania_chr_mask, pacmania_obj0, pacmania_obj1;
    bool pacmania_complete = false;
    std::array<namco_bytes, 5> galaga88_program;
    std::array<namco_bytes, 2> galaga88_sound;
    namco_bytes galaga88_mcu;
    std::array<namco_bytes, 6> galaga88_voice;
    std::array<namco_bytes, 4> galaga88_chr;
    namco_bytes galaga88_chr_mask;
    std::array<namco_bytes, 6> galaga88_obj;
    bool galaga88_complete = false;
    std::string error;  // one line for each file of the set that failed; empty on success

    // The complete flag of the set the loader identified; false for set 0.
    bool detected_complete() const;
};

// One whole file: folder/name, else the first regular file of that exact name in the tree; a
// path that is not a folder is a zip archive, its members matched by the text after the last '/'.
bool read_namco_rom(const std::string& path, const std::string& name, namco_bytes& out);
// Reads and checks one file. The size is checked before anything is allocated or read; error is
// replaced by "Missing ROM file: <name>", "Wrong size for <name>" or the CRC message.
bool read_checked_namco_rom(const std::string& path, const namco_rom_file& row, namco_bytes& out, std::string& error);
// The same into destination + offset; the destination is untouched on failure.
bool copy_checked_namco_rom(const std::string& path, const namco_rom_file& row, uint8_t* destination,
                            std::size_t offset, std::string& error);

// Identifies the set and loads that set's files only, stopping at the first failure.
namco_rom_set load_namco_roms(const std::string& path);
