// The System 22 and Super System 22 ROM tables and the loader that fills the board's regions.
#pragma once

#include "boards/system22/system22_sets.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

const char* system22_set_title(system22_set set);

struct system22_rom_entry {
    std::string name;
    uint64_t size = 0;
    std::optional<uint32_t> crc;  // empty: checked by size only
    uint64_t placement = 0;       // main ROM: byte lane 0-3; other regions: byte offset
};

struct system22_rom_set {
    std::vector<uint8_t> main_rom;
    bool super_system22 = false;
    std::vector<uint8_t> data_rom;
    std::vector<uint8_t> texture_rom;
    uint64_t texture_address_base = 0x800000;
    uint64_t texture_banks = 4;
    bool texture_tile_high_bit_from_attr = true;
    std::vector<uint8_t> tilemap_rom;
    std::vector<uint8_t> sprite_rom;
    std::vector<uint8_t> point_rom;
    std::vector<uint8_t> sample_rom;
    std::vector<uint8_t> gamma_rom;
    std::vector<uint8_t> eeprom_default;
    std::vector<uint8_t> c71_firmware;
    std::vector<uint8_t> c74_firmware;
    // One line per game ROM that did not load ("Missing ROM: ", "Wrong size for ", ...), as printed.
    std::string rom_problems;
    // One line per firmware row not found good: the places looked in, or the damaged copies.
    std::string firmware_problems;
    // A part that is not there because its copy is damaged, not missing: said as such.
    bool c71_damaged = false;
    bool c74_damaged = false;
    bool data_damaged = false;
};

// The sizes of a set's regions that decide whether it can play: one rule for the game's start and the audit.
struct system22_region_sizes {
    bool super_system22 = false;
    std::size_t program = 0, data = 0, texture = 0, tilemap = 0, sprite = 0, point = 0, samples = 0, gamma = 0,
                c71 = 0, c74 = 0;
};
system22_region_sizes system22_region_sizes_of(const system22_rom_set& set);
// The program at its full size (4 MiB Super System 22, else 2 MiB); data, texture, tilemap, point and samples
// there; Super System 22: sprites, a 0x2000-byte C71 firmware and a 0x80000-byte data ROM; else the gamma ROM
// and the 0x2000- and 0x4000-byte C71 and C74 firmware.
bool system22_regions_complete(const system22_region_sizes& sizes);
// What a set that fails the rule is told with, at its start and in the audit.
inline constexpr const char* system22_incomplete_text =
    "One or more game ROMs or required device firmware archives are missing or invalid.";

// One set's files and layout, as constant data.
struct system22_rom_table {
    system22_set set = system22_set::unknown;
    const char* title = "";
    std::vector<system22_rom_entry> main, data, sprites, texture, tilemap, point, samples;
    std::optional<system22_rom_entry> eeprom;
    uint64_t texture_address_base = 0;
    uint64_t texture_banks = 0;
    bool texture_tile_high_bit_from_attr = false;
    uint64_t point_size = 0;
    uint64_t data_mirror = 0;   // 0: none
    uint64_t sample_swap = 0;   // bytes of the sample ROM whose byte pairs are swapped
};

// The table of a loadable set; null for unknown and ridgeracf.
const system22_rom_table* find_system22_rom_table(system22_set set);
bool system22_super_set(system22_set set);

// A path whose extension (lower-cased) is ".zip" is an archive, anything else a folder. Each problem goes to
// standard error as one line, and to problems too when given.
bool load_system22_rom_file(const std::string& source, const system22_rom_entry& entry, std::vector<uint8_t>& out,
                            std::string* problems = nullptr);
// damaged, when given, is set when the region failed on a file that was there and did not read whole.
bool copy_system22_rom_region(const std::string& source, const std::vector<system22_rom_entry>& entries,
                              std::size_t region_size, std::vector<uint8_t>& region, uint8_t fill,
                              bool* damaged = nullptr, std::string* problems = nullptr);
// The four byte lanes of the 68020's big-endian words.
bool copy_system22_main_rom(const std::string& source, const std::vector<system22_rom_entry>& entries,
                            std::size_t region_size, std::vector<uint8_t>& region, std::string* problems = nullptr);

// Each row not found good gives one line on standard error naming where it was looked for, or which copy is
// damaged and how.
bool find_device_firmware(const std::string& path, const std::string& companion, const system22_rom_entry& entry,
                          std::vector<uint8_t>& out);
void load_system22_device_firmware(const std::string& path, system22_rom_set& set, bool include_c74);

system22_rom_set load_system22_roms(const std::string& rom_path, const std::string& second_path);
