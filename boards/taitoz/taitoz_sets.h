// Continental Circus, the one Taito Z set: whether a folder or zip archive holds it, and the
// loader that reads its 15 files into the nine regions the machine and the sound board take.
#pragma once

#include "romset/rom_archive.h"

#include <cstdint>
#include <string>
#include <vector>

struct taitoz_rom_set {
    uint8_t set_id = 0;
    std::vector<uint8_t> program_a;      // 68000 CPU A, 68000 byte order
    std::vector<uint8_t> program_b;      // 68000 CPU B
    std::vector<uint8_t> sound_program;  // Z80
    std::vector<uint8_t> gfx_1;          // tiles, each byte pair swapped
    std::vector<uint8_t> gfx_2;          // sprites, four files interleaved by words
    std::vector<uint8_t> gfx_3;          // road
    std::vector<uint8_t> gfx_4;          // sprite map
    std::vector<uint8_t> adpcm_a;
    std::vector<uint8_t> adpcm_b;
    std::string error;  // empty, or one line for each file of the set it did not get

    // Every region at exactly its size.
    bool is_complete() const;
};

namespace taitoz {

struct rom_row {
    const char* name;
    uint32_t size;
};

// The 15 rows in load order.
const std::vector<rom_row>& rom_rows();

// 1 when both "b33-ww.ic25" and "b33-01.3" read (sizes are the loader's business), else 0.
uint8_t looks_like_rom_set(const std::string& path);
// The files its matcher tells each set by.
std::vector<rom_archive::set_key_file> key_files();

// One file from the folder (or one subfolder level down) or the archive (exact member name, else
// the first member with the same last component). A file or member larger than 16 MiB is not read.
bool read_rom_file(const std::string& path, const std::string& name, std::vector<uint8_t>& bytes);

// One row: a missing file, or one of another size (not read then), writes the message into error.
bool load_rom(const std::string& path, const rom_row& row, std::vector<uint8_t>& bytes, std::string& error);

// Never throws for a missing or bad file: the record's error names every file it did not get.
taitoz_rom_set find_rom_set(const std::string& path);

}  // namespace taitoz

const char* taitoz_set_name(uint8_t id);
const char* taitoz_set_title(uint8_t id);
