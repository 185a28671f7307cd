// Model 2 sets for tests: the seven sets' files with their exact names, sizes and CRC-32s, built
// from a program image and a sound program image (dealt into their files as the board wires them,
// every other byte zero), forged to their CRCs and written as a folder or a zip with the companion
// archives beside it. Also a function ROM with chosen table words.
#pragma once

#include "boards/model2/model2_sets.h"
#include "tests/boards/rom_set_kit.h"

#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace model2_kit {

using board_kit::bytes;
using board_kit::rom_set;

enum class where : uint8_t {
    placed,        // in the game archive
    optional,      // left out of a complete set
    alternative,   // a fallback name, left out
    io_companion,  // in "model1io.zip" beside the game
};

struct row {
    const char* name;
    std::size_t size;
    uint32_t crc;
    uint8_t region;
    std::size_t offset;
    where kind;
};

// Every placement of the set in load order (a file placed twice appears twice).
const std::vector<row>& rows(model2_set set);
const row& find_row(model2_set set, const std::string& name);

struct images {
    bytes program;        // region 0 from offset 0, dealt into its word-lane files
    bytes sound_program;  // region 8 from offset 0, byte-swapped into its files
};

// The file as it is written: its part of the images, zeros elsewhere, the last four bytes forged.
bytes kit_file(model2_set set, const std::string& name, const images& given = {});
// Every placed file once, in load order. Companions are not part of it.
rom_set complete_set(model2_set set, const images& given = {});
// The companion files of the set (the Daytona USA I/O firmware).
rom_set companion_set(model2_set set);

// dir/<short name>.zip (deflated) with the companions beside it as dir/model1io.zip, or
// dir/<short name>/ with them inside it (where the loader looks for a folder's companions).
std::filesystem::path write_set(const rom_set& set, model2_set id, const std::filesystem::path& dir, bool zip);

// A 0x40000-byte function ROM: zero except the given little-endian words.
bytes function_rom(const std::map<uint32_t, uint32_t>& words);

}  // namespace model2_kit
