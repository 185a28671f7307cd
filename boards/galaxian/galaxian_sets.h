// Which Galaxian-family set (Phoenix, Galaxian, Moon Cresta, UniWar S, War of the Bugs) a
// zip archive or folder holds, and the audit's loader that assembles a whole set into one image.
#pragma once

#include "romset/rom_archive.h"

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

using galaxian_set_id = uint8_t;  // 0 none, 1 phoenix, 2 galaxian, 3 mooncrst, 4 uniwars, 5 warofbug

// The first set, in probe order, of which at least two of its three probe files exist.
galaxian_set_id identify_galaxian_set(const std::string& path);
// The files its matcher tells each set by.
std::vector<rom_archive::set_key_file> galaxian_key_files();
const char* galaxian_set_name(galaxian_set_id id);
// "Unsupported Galaxian-family ROM set" for 0 and every value above 5.
const char* galaxian_set_title(galaxian_set_id id);

// name (ASCII case ignored) in the ".zip" archive or the folder at path; with want_data the
// whole file, which must be at most max_size bytes, goes to out. out is empty on failure.
bool find_galaxian_rom_member(const std::string& path, const std::string& name, std::vector<uint8_t>& out,
                              bool want_data, std::size_t max_size = 0x10000);

// The whole set at fixed places; see the offsets below.
inline constexpr std::size_t galaxian_image_size = 0xA220;
inline constexpr std::size_t galaxian_program_offset = 0x0000;
inline constexpr std::size_t galaxian_program_size = 0x4000;
inline constexpr std::size_t phoenix_background_offset = 0x6000;
inline constexpr std::size_t phoenix_foreground_offset = 0x7000;
inline constexpr std::size_t phoenix_prom_offset = 0x8000;
inline constexpr std::size_t galaxian_palette_offset = 0x8200;
inline constexpr std::size_t galaxian_graphics_offset = 0x8220;
inline constexpr std::size_t galaxian_graphics_size = 0x2000;

struct galaxian_rom_set {
    galaxian_set_id set = 0;
    std::vector<uint8_t> image = std::vector<uint8_t>(galaxian_image_size);  // all zero after any failure
    std::string errors;  // empty on success, else one line ending in "\n" for each file that failed
};

struct galaxian_rom_place {
    const char* name;
    std::size_t offset;
};

// The loader's steps; each appends a failure line to errors for each of its files that failed, and returns false.
bool load_galaxian_program_roms(const std::string& path, std::span<const char* const> names, uint8_t* image,
                                std::string& errors);
bool load_galaxian_graphics_roms(const std::string& path, std::span<const char* const> names, uint8_t* graphics,
                                 std::string& errors);
bool load_galaxian_palette_prom(const std::string& path, const char* name, uint8_t* palette, std::string& errors);
bool load_galaxian_rom_pair(const std::string& path, std::span<const galaxian_rom_place, 2> pair, uint8_t* region,
                            std::string& errors);

galaxian_rom_set load_galaxian_roms(const std::string& path);
// A Phoenix image with all four areas filled, or another set's program, graphics and palette.
bool galaxian_rom_set_complete(std::span<const uint8_t> image);
