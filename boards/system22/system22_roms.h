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
    // One line per firmware row not found good: the places looked in, or the damaged copies.
    std::string firmware_problems;
};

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

// A path whose extension (lower-cased) is ".zip" is an archive, anything else a folder.
bool load_system22_rom_file(const std::string& source, const system22_rom_entry& entry, std::vector<uint8_t>& out);
bool copy_system22_rom_region(const std::string& source, const std::vector<system22_rom_entry>& entries,
                              std::size_t region_size, std::vector<uint8_t>& region, uint8_t fill);
// The four byte lanes of the 68020's big-endian words.
bool copy_system22_main_rom(const std::string& source, const std::vector<system22_rom_entry>& entries,
                            std::size_t region_size, std::vector<uint8_t>& region);

// Each row not found good gives one line on standard error naming where it was looked for, or which copy is
// damaged and how.
bool find_device_firmware(const std::string& path, const std::string& companion, const system22_rom_entry& entry,
                          std::vector<uint8_t>& out);
void load_system22_device_firmware(const std::string& path, system22_rom_set& set, bool include_c74);

system22_rom_set load_system22_roms(const std::string& rom_path, const std::string& second_path);
