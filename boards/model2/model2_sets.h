// Model 2 sets: which set an archive or folder holds, the per-set constants, and loading a set's
// files (found by name anywhere in the zip or folder tree, checked for size and CRC-32) into the
// seventeen regions the board reads. Every problem becomes one line of text. No state is kept
// between calls; any thread may load.
#pragma once

#include "romset/rom_archive.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

enum class model2_set : uint8_t { none = 0, srallyc, vcop2, vcop, daytona, vf2, manxttc, motoraid };

// Presence of both program ROMs of a set, nothing read.
model2_set identify_model2_set(const std::string& path);
// The files its matcher tells each set by.
std::vector<rom_archive::set_key_file> model2_key_files();
const char* model2_set_name(model2_set set);
const char* model2_set_title(model2_set set);

struct model2_set_profile {
    uint32_t multipcm_sound = 0;  // 1: MultiPCM sound board (regions 8, 13, 14), 0: SCSP (8, 9)
    uint32_t profile_kind = 0;    // input mapping 0..5; 4 and 5 have the Z80 I/O board
    uint8_t light_gun = 0;
    const char* short_name = "srallyc";
    uint8_t first_generation = 0;
};

// The srallyc row for none and unknown ids.
model2_set_profile model2_set_profile_of(model2_set set);

struct model2_rom_entry {
    const char* name;
    uint64_t size;
    uint32_t crc;  // zlib CRC-32 of the whole file
};

struct model2_rom_images {
    static constexpr std::size_t region_count = 17;
    using region_bytes = std::vector<uint8_t>;

    region_bytes program_rom;             // 0: i960 program, 2 MiB
    region_bytes data_rom;                // 1: i960 data windows
    region_bytes tgp_data_rom;            // 2: TGP banked data
    region_bytes polygon_rom;             // 3
    region_bytes texture_coordinate_rom;  // 4
    region_bytes tgp_function_rom;        // 5: sine, arc tangent, reciprocal, inverse root tables
    region_bytes aux_rom_6;
    region_bytes aux_rom_7;
    region_bytes sound_program_rom;  // 8
    region_bytes scsp_sample_rom;    // 9
    region_bytes aux_rom_10;
    region_bytes aux_rom_11;
    region_bytes billboard_rom;    // 12: optional
    region_bytes multipcm_bank_a;  // 13
    region_bytes multipcm_bank_b;  // 14
    region_bytes io_board_rom;     // 15: Z80 I/O board program
    region_bytes default_eeprom;   // 16: optional
    model2_set set_id = model2_set::none;

    region_bytes& region(std::size_t index);
    const region_bytes& region(std::size_t index) const;
    // Every checked region has the size the loader gives it for set_id.
    bool check_sizes() const;
};

struct model2_rom_load_result {
    model2_set set_id = model2_set::none;
    model2_rom_images images;
    std::string errors;  // one line per problem, in the order they arose; empty when everything loaded
};

// False for none and unknown ids.
bool check_model2_region_sizes(model2_set set, const model2_rom_images& images);

// An existing folder, or an existing regular file named ".zip" in any case.
bool is_archive_or_folder(const std::string& path);
// The first file of that name (ASCII case ignored, only a member's last path component counts) in a
// ".zip" archive or a folder tree; with read set also its bytes, found only when every byte arrived
// (the archive's own CRC check included). out is emptied first.
bool find_model2_rom_file(const std::string& container, const std::string& name, std::vector<uint8_t>& out,
                          bool read);
// The entry's file at its size and CRC-32; a failure appends its line to messages (the missing line
// only when report_missing is set) and leaves out empty. A size is compared before anything is read.
bool load_model2_rom_file(const std::string& container, const model2_rom_entry& entry, std::vector<uint8_t>& out,
                          std::string& messages, bool report_missing);

// Placing operations: each loads the entry (missing reported) and places it, or appends the
// overflow line and leaves the region unchanged when it would not fit.
// File byte i to region offset + i.
bool copy_model2_rom_region(const std::string& container, const model2_rom_entry& entry,
                            std::vector<uint8_t>& region, std::size_t offset, std::string& messages);
// File byte i to region offset + 4i.
void copy_model2_rom_byte_lane(const std::string& container, const model2_rom_entry& entry,
                               std::vector<uint8_t>& region, std::size_t offset, std::string& messages);
// Each 16-bit word's two bytes exchanged.
void copy_model2_rom_swapped(const std::string& container, const model2_rom_entry& entry,
                             std::vector<uint8_t>& region, std::size_t offset, std::string& messages);
// File bytes 2i, 2i + 1 to region offset + 4i, offset + 4i + 1: the files at o and o + 2 make the
// low and high halves of little-endian 32-bit words.
void copy_model2_rom_word_lane(const std::string& container, const model2_rom_entry& entry,
                               std::vector<uint8_t>& region, std::size_t offset, std::string& messages);

model2_rom_load_result load_model2_roms(const std::string& path);
