// Loading a Model 1 set: every file of its table found by name (in the zip, anywhere below the
// folder, and for vformula also in its parent "vr" beside it), checked for size and CRC-32 and
// placed into the thirteen regions the board reads. Every problem becomes one line of text.
#pragma once

#include "boards/model1/model1_sets.h"

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

struct model1_rom_record {
    const char* name;
    uint64_t size;
    uint32_t crc;  // zlib CRC-32 of the whole file
};

// Region 0 program (by V60 address), 1 sound program (words byte-swapped), 2 and 3 sample ROMs,
// 4 and 5 digital sound board program and samples, 6 polygon data, 7 TGP data, 8 TGP function
// tables, 9 region 9, 10 I/O board program, 11 NVRAM defaults, 12 TGP program.
struct model1_rom_images {
    static constexpr std::size_t region_count = 13;
    model1_set_kind kind = 0;
    std::array<std::vector<uint8_t>, region_count> regions;
    std::string message;  // empty when every file loaded

    // The eight fixed-size regions have their full sizes; regions 4, 5, 10, 11, 12 are not checked.
    bool is_complete() const;
};

const char* model1_set_title(model1_set_kind kind);

// The ROM path, then each candidate that exists, in order.
std::vector<std::string> rom_search_locations(const std::string& path, const std::vector<std::string>& candidates);
// The entries of the path's parent folder named "vr.zip" or "vr" (any case), in the folder's order.
std::vector<std::string> parent_set_candidates(const std::string& path);

// Looks for the file (ASCII case ignored, only a stored path's last component counts) in one
// location, a ".zip" archive or a folder tree; declared_size is the size the zip records or the
// file's status gives. Reading happens only when declared_size equals expected_size: then true
// means every byte arrived, and a read or close error counts as not found (bytes emptied).
// Without a read bytes are left as they were.
bool find_rom_file(const std::string& location, std::string_view name, std::vector<uint8_t>& bytes, bool read,
                   uint64_t expected_size, uint64_t& declared_size);

// The file from the first location that has it, at its record's size and CRC; a failure appends
// its line to messages (missing only when required) and leaves bytes empty.
bool load_rom_file(const std::vector<std::string>& locations, const model1_rom_record& record,
                   std::vector<uint8_t>& bytes, std::string& messages, bool required);
// The first record, in order, present in some location, loaded; when none is, the missing line
// (when required) names the first.
bool load_rom_alternatives(const std::vector<std::string>& locations, const model1_rom_record* records,
                           std::size_t count, std::vector<uint8_t>& bytes, std::string& messages, bool required);

// Placing operations: each loads the file (required) and places it, or appends the overflow line
// and places nothing when it would not fit.
// File byte j to region byte offset + j.
bool load_rom_at(const std::vector<std::string>& locations, const model1_rom_record& record,
                 std::vector<uint8_t>& region, std::size_t offset, std::string& messages);
// File byte j to region byte offset + stride * j.
bool load_rom_interleaved(const std::vector<std::string>& locations, const model1_rom_record& record,
                          std::vector<uint8_t>& region, std::size_t offset, std::size_t stride, std::string& messages);
// File bytes 2j, 2j + 1 to region bytes offset + 4j, offset + 4j + 1.
bool load_rom_words(const std::vector<std::string>& locations, const model1_rom_record& record,
                    std::vector<uint8_t>& region, std::size_t offset, std::string& messages);

model1_rom_images load_model1_roms(const std::string& path);
