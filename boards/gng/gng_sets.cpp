/*
 * Recognises the set by one key file, then fills the ROM image from a table of names, sizes,
 * checksums and offsets. The loader goes through the whole table even after a failure, gathering
 * one message per bad file, and marks the set complete only if no message was gathered. Exceptions
 * end up in the same error text.
 */
#include "boards/gng/gng_sets.h"

#include "romset/rom_archive.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace gng {

namespace {

// Turns an offset within the sprite region into one within the whole image: 0x10000 becomes
// 0x4C000.
constexpr uint32_t sprite(uint32_t offset)
{
    return static_cast<uint32_t>(image_sprites) + offset;
}

}  // namespace

const std::vector<rom_row>& rom_rows()
{
    static const std::vector<rom_row> rows = {
        {"mm_c_04", 0x4000, 0x4f94130f, 0x04000},       {"mm_c_03", 0x8000, 0x1def138a, 0x08000},
        {"mm_c_05", 0x8000, 0xed28e86e, 0x10000},       {"gg2.bin", 0x8000, 0x615f5b6f, 0x18000},
        {"gg1.bin", 0x4000, 0xecfccf07, 0x20000},       {"gg11.bin", 0x4000, 0xddd56fa9, 0x24000},
        {"gg10.bin", 0x4000, 0x7302529d, 0x28000},      {"gg9.bin", 0x4000, 0x20035bda, 0x2C000},
        {"gg8.bin", 0x4000, 0xf12ba271, 0x30000},       {"gg7.bin", 0x4000, 0xe525207d, 0x34000},
        {"gg6.bin", 0x4000, 0x2d77e9b2, 0x38000},       {"gg17.bin", 0x4000, 0x93e50a8f, sprite(0x0000)},
        {"gg16.bin", 0x4000, 0x06d7e5ca, sprite(0x4000)}, {"gg15.bin", 0x4000, 0xbc1fe02d, sprite(0x8000)},
        {"gg14.bin", 0x4000, 0x6aaf12f9, sprite(0x10000)}, {"gg13.bin", 0x4000, 0xe80c3fca, sprite(0x14000)},
        {"gg12.bin", 0x4000, 0x7780a925, sprite(0x18000)}, {"tbp24s10.14k", 0x100, 0x0eaf5158, 0x5C000},
        {"63s141.2e", 0x100, 0x4a1285a4, 0x5C100},
    };
    return rows;
}

uint8_t identify_rom_set(const std::string& path)
{
    if (path.empty())
        return 0;
    const auto found = rom_archive::locate_whole_tree(path, "mm_c_04");
    // The test of found comes first, so the dereference happens only when the file was located.
    return found && rom_archive::located_file_matches(path, *found, 0x4000, 0x4f94130f) ? 1 : 0;
}

std::vector<rom_archive::set_key_file> key_files()
{
    return {{"gng", "mm_c_04"}};
}

// There are three kinds of result: found with bytes, found with size_mismatch and no bytes, and
// not found. A file that was located but could not be read counts as not found, though actual_size
// is already set.
read_result read_rom_file(const std::string& path, const std::string& name, uint32_t expected_size,
                          std::vector<uint8_t>& bytes)
{
    bytes.clear();
    read_result result;
    if (path.empty())
        return result;
    const auto found = rom_archive::locate_whole_tree(path, name);
    if (!found)
        return result;
    result.actual_size = found->size;
    if (found->size != expected_size) {
        // Reported as found so that load_rom names the wrong size instead of a missing file.
        result.found = true;
        result.size_mismatch = true;
        return result;
    }
    const bool read = found->member ? rom_archive::read_zip_member(path, *found->member, bytes)
                                    : rom_archive::read_file_bytes(found->file, expected_size, bytes) && !bytes.empty();
    result.found = read;
    if (!read)
        bytes.clear();
    return result;
}

// The caller must supply an image with room for the row's offset plus its size; nothing here
// checks it.
bool load_rom(const std::string& path, const rom_row& row, uint8_t* image, std::string& error)
{
    std::vector<uint8_t> bytes;
    const read_result read = read_rom_file(path, row.name, row.size, bytes);
    if (!read.found) {
        // Something of the name that does not read (a damaged member, a folder, a file this user may not open) is
        // not missing.
        error = rom_archive::rom_fault_or(path, row.name, std::string("Missing ROM file: ") + row.name);
        return false;
    }
    // Tested before the checksum, because bytes is empty on a mismatch and its CRC would say
    // nothing useful.
    if (read.size_mismatch) {
        error = std::string("Wrong size for ") + row.name + ": got " + std::to_string(read.actual_size) +
                ", expected " + std::to_string(row.size);
        return false;
    }
    const uint32_t crc = rom_archive::crc_of_bytes(bytes);
    if (crc != row.crc) {
        char message[96];
        std::snprintf(message, sizeof message, "Wrong CRC for %s: got %08x, expected %08x", row.name, crc, row.crc);
        error = message;
        return false;
    }
    std::memcpy(image + row.offset, bytes.data(), bytes.size());
    return true;
}

}  // namespace gng

const char* gng_set_name(uint8_t id)
{
    return id == 1 ? "gng" : "";
}

const char* gng_set_title(uint8_t id)
{
    return id == 1 ? "Ghosts'n Goblins (World? set 1)" : "Unknown Ghosts'n Goblins set";
}

gng_rom_set load_gng_roms(const std::string& path)
{
    gng_rom_set set;
    try {
        if (gng::identify_rom_set(path) == 0) {
            set.error = "Not the supported Ghosts'n Goblins parent ROM set";
            return set;
        }
        set.set_id = 1;
        // The sprite files leave 0x0C000-0x0FFFF and 0x1C000-0x1FFFF of their region unfilled.
        // With all bits set there, sprite codes 768 to 1023 decode to pen 15, which the renderer
        // skips; zeros would draw solid blocks.
        std::fill(set.image.begin() + gng::image_sprites, set.image.begin() + gng::image_proms, 0xFF);
        // Every row is read, so that the error names every file the set lacks, one line each.
        for (const gng::rom_row& row : gng::rom_rows()) {
            std::string error;
            if (!gng::load_rom(path, row, set.image.data(), error))
                rom_archive::add_line(set.error, error);
        }
        // After a failed row set_id is still 1, so complete is what tells a usable set.
        set.complete = set.error.empty() ? 1 : 0;
    } catch (const std::exception& e) {
        set.complete = 0;
        set.error = e.what();
    }
    return set;
}
