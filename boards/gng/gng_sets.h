// Whether a folder or zip archive holds the Ghosts'n Goblins parent set, and the loader that lays
// its 19 files out in the one ROM image the machine and the sound board copy their parts from.
#pragma once

#include "romset/rom_archive.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace gng {

constexpr std::size_t rom_image_size = 0x5C200;

// Image layout the machine, the video and the sound board rely on.
constexpr std::size_t image_main_04 = 0x04000;     // banked page 4 and fixed 0x6000-0x7FFF
constexpr std::size_t image_main_03 = 0x08000;     // fixed 0x8000-0xFFFF
constexpr std::size_t image_main_banks = 0x10000;  // banks 0-3, 8 KiB each
constexpr std::size_t image_sound = 0x18000;
constexpr std::size_t image_chars = 0x20000;
constexpr std::size_t image_tiles = 0x24000;
constexpr std::size_t image_sprites = 0x3C000;
constexpr std::size_t image_proms = 0x5C000;

struct rom_row {
    const char* name;
    uint32_t size;
    uint32_t crc;
    uint32_t offset;  // into the image
};

// The 19 rows in load order.
const std::vector<rom_row>& rom_rows();

// 1 when "mm_c_04" is exactly 16,384 bytes with CRC-32 0x4f94130f, else 0.
uint8_t identify_rom_set(const std::string& path);
// The files its matcher tells each set by.
std::vector<rom_archive::set_key_file> key_files();

// One file from the folder (the whole tree) or the archive (by each member's last component).
// The file's or member's size is compared with expected_size before anything is read; a
// mismatch leaves bytes empty, sets size_mismatch and reports the size found in actual_size.
struct read_result {
    bool found = false;
    bool size_mismatch = false;
    uint64_t actual_size = 0;
};
read_result read_rom_file(const std::string& path, const std::string& name, uint32_t expected_size,
                          std::vector<uint8_t>& bytes);

// One row with its size and CRC checks, copied into image at its offset; the message on failure.
bool load_rom(const std::string& path, const rom_row& row, uint8_t* image, std::string& error);

}  // namespace gng

struct gng_rom_set {
    uint8_t set_id = 0;
    std::vector<uint8_t> image = std::vector<uint8_t>(gng::rom_image_size, 0);
    uint8_t complete = 0;
    std::string error;  // empty, or one line for each file of the set it did not get
};

const char* gng_set_name(uint8_t id);
const char* gng_set_title(uint8_t id);

// Never throws for bad input: the record's error names every file it did not get.
gng_rom_set load_gng_roms(const std::string& path);
