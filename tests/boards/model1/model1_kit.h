// Model 1 sets for tests: the four sets' files with their exact names, sizes and CRC-32s, built
// from the contents a test gives per file (every other byte zero) and written as a folder or a
// stored zip, for vformula with part of it in its parent "vr" beside it.
#pragma once

#include "boards/model1/model1_sets.h"
#include "tests/boards/rom_set_kit.h"

#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace model1_kit {

using board_kit::bytes;
using board_kit::rom_set;

struct row {
    const char* name;
    std::size_t size;
    uint32_t crc;
};

// Every file of the set in load order; of two alternatives the first, optional files included.
const std::vector<row>& rows(model1_set_kind kind);
const row& find_row(model1_set_kind kind, const std::string& name);
// The file that holds V60 address 0xFFFFF0: its last 16 bytes are the reset code.
const char* reset_file(model1_set_kind kind);

using contents = std::map<std::string, bytes>;
using forge_places = std::map<std::string, std::size_t>;

// Each file at its size, given contents first, its CRC forged in four bytes the contents leave
// free: where forge_at names, else the last four (for the reset file the four before its last
// 16). Contents that reach the default place of an unnamed file throw.
rom_set complete_set(model1_set_kind kind, const contents& given = {}, const forge_places& forge_at = {});
// One file as complete_set makes it.
bytes kit_file(model1_set_kind kind, const std::string& name, const bytes& content = {},
               std::size_t forge_at = SIZE_MAX);

// The set as dir/<short name>.zip (stored) or dir/<short name>/.
std::filesystem::path write_set(const rom_set& set, model1_set_kind kind, const std::filesystem::path& dir, bool zip);
// vformula with the named files moved into its parent beside it, dir/vr.zip or dir/vr/.
std::filesystem::path write_with_parent(rom_set set, const std::filesystem::path& dir,
                                        const std::vector<std::string>& parent_files, bool zip, bool parent_zip);

// A set that boots a hand-assembled program. Code goes in by V60 address within the top program
// files (0xFC0000-0xFFFFFF, for swa 0xF80000-0xFFFFFF; 0xFFFFF0 is where the V60 starts); their
// CRCs are forged at boot_forge_address (in the lower file at the same offset), which code must leave
// free. The TGP program region (8,192 bytes, words from mb86233_code) and the Z80 I/O board program
// replace the set's; empty keeps the zero-filled file. Named optional files are left out (vformula
// without "vr-tgp.bin" runs the host-code TGP).
struct boot_program {
    std::map<uint32_t, bytes> code;
    bytes tgp_program;
    bytes io_program;
    std::vector<std::string> omit;
    contents files;  // any other file's contents by name, its CRC forged where complete_set puts it
};
constexpr uint32_t boot_forge_address = 0xFFFF00;
rom_set boot_set(model1_set_kind kind, const boot_program& program);

}  // namespace model1_kit
