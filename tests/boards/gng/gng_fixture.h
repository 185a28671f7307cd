// A synthetic Ghosts'n Goblins set: all 19 files at their sizes with their CRCs forged well away
// from code, vectors and inspected pixels. The main program clears I, counts IRQs at 0x0200, sets
// two palette entries to red and green, draws character 1 at 0x2040 and, once its IRQ handler
// sees a coin, character 1 in colour 1 at 0x2041; then latches 75 and releases the sound CPU. The
// sound program waits for the latch and plays it as SSG A's period on chip 1: 625 Hz.
#pragma once

#include "boards/gng/gng_sets.h"
#include "tests/boards/board_test_kit.h"

#include <cstdint>
#include <string>
#include <vector>

namespace gng_fixture {

using board_kit::bytes;

constexpr uint16_t irq_counter = 0x0200;
constexpr uint16_t main_entry = 0x8000;
constexpr uint16_t irq_entry = 0x8030;

inline void put(bytes& rom, std::size_t at, std::initializer_list<uint8_t> code)
{
    for (uint8_t b : code)
        rom[at++] = b;
}

inline bytes main_program()
{
    bytes rom(0x8000, 0x12);  // NOP
    put(rom, 0x0000, {
        0x10, 0xCE, 0x1D, 0x00,  // LDS #$1D00
        0x1C, 0xEF,              // ANDCC #$EF
        0x86, 0xF0, 0xB7, 0x38, 0x81,  // palette 129 red
        0x86, 0x0F, 0xB7, 0x38, 0x85,  // palette 133 green
        0x7F, 0x39, 0x81, 0x7F, 0x39, 0x85,
        0x86, 0x01, 0xB7, 0x20, 0x40,  // character 1 at row 2, column 0
        0x86, 0x4B, 0xB7, 0x3A, 0x00,  // sound latch 75
        0x86, 0x01, 0xB7, 0x3D, 0x01,  // sound CPU out of reset
        0x20, 0xFE,                    // BRA *
    });
    put(rom, irq_entry - 0x8000, {
        0x7C, 0x02, 0x00,        // INC $0200
        0xB6, 0x30, 0x00,        // LDA $3000
        0x85, 0x40,              // BITA #$40 (coin 1, active low)
        0x26, 0x08,              // BNE done
        0x86, 0x01, 0xB7, 0x20, 0x41, 0xB7, 0x24, 0x41,
        0x3B,                    // done: RTI
    });
    put(rom, 0x7FF8, {irq_entry >> 8, irq_entry & 0xFF});
    put(rom, 0x7FFE, {main_entry >> 8, main_entry & 0xFF});
    return rom;
}

inline bytes sound_program()
{
    board_kit::z80_program z80;
    z80.ld_sp(0xC800).bytes({0xED, 0x56, 0xFB})  // IM 1, EI
        .label("wait").ld_a_from(0xC800).bytes({0xB7}).jr(0x28, "wait").bytes({0x47});  // OR A; LD B,A
    const auto reg = [&](uint8_t r) { z80.ld_a(r).ld_a_to(0xE000); };
    reg(0x00);
    z80.bytes({0x78}).ld_a_to(0xE001);  // period low = latch
    reg(0x01);
    z80.ld_a(0).ld_a_to(0xE001);
    reg(0x07);
    z80.ld_a(0x3E).ld_a_to(0xE001);  // tone A only
    reg(0x08);
    z80.ld_a(0x0F).ld_a_to(0xE001);
    z80.label("idle").jr(0x18, "idle");
    bytes rom = z80.build(0x38, 0x00);
    // IRQ at 0x38: count into RAM 0xC000.
    const bytes handler = {0xF5, 0x3A, 0x00, 0xC0, 0x3C, 0x32, 0x00, 0xC0, 0xF1, 0xFB, 0xC9};
    rom.insert(rom.end(), handler.begin(), handler.end());
    rom.resize(0x8000, 0x00);
    return rom;
}

// Character 0 all pen 3 (transparent), character 1 all pen 1, the rest transparent.
inline bytes characters()
{
    bytes rom(0x4000, 0xFF);
    for (int i = 0; i < 16; ++i)
        rom[16 + i] = 0xF0;
    return rom;
}

inline bytes content_of(const gng::rom_row& row)
{
    const std::string name = row.name;
    if (name == "mm_c_03")
        return main_program();
    if (name == "gg2.bin")
        return sound_program();
    if (name == "gg1.bin")
        return characters();
    if (name == "mm_c_04") {
        bytes rom(0x4000, 0x44);
        std::fill(rom.begin() + 0x2000, rom.end(), 0x46);
        return rom;
    }
    if (name == "mm_c_05") {
        bytes rom(0x8000);
        for (std::size_t i = 0; i < rom.size(); ++i)
            rom[i] = static_cast<uint8_t>(0x50 + i / 0x2000);
        return rom;
    }
    if (row.offset >= gng::image_sprites && row.offset < gng::image_proms)  // all transparent
        return bytes(row.size, 0xFF);
    return bytes(row.size, 0x00);
}

// Where the four solved bytes go: the middle of the main program's free space, else the end.
inline std::size_t forge_position(const gng::rom_row& row)
{
    const std::string name = row.name;
    if (name == "mm_c_03" || name == "gg2.bin")
        return 0x4000;
    return row.size - 4;
}

inline bytes file_for(const gng::rom_row& row)
{
    bytes data = content_of(row);
    board_kit::forge_crc_at(data, forge_position(row), row.crc);
    return data;
}

// Every file of the set; a name in replace gets those bytes instead.
inline std::vector<board_kit::rom_file> set_files(const std::string& replace = "", const bytes& with = {})
{
    std::vector<board_kit::rom_file> files;
    for (const gng::rom_row& row : gng::rom_rows())
        files.push_back({row.name, row.name == replace ? with : file_for(row)});
    return files;
}

}  // namespace gng_fixture

namespace gng_fixture {

// The set as the loader lays it out, built in memory.
inline gng_rom_set loaded_set()
{
    gng_rom_set set;
    set.set_id = 1;
    std::fill(set.image.begin() + gng::image_sprites, set.image.begin() + gng::image_proms, 0xFF);
    for (const gng::rom_row& row : gng::rom_rows()) {
        const bytes data = file_for(row);
        std::copy(data.begin(), data.end(), set.image.begin() + row.offset);
    }
    set.complete = 1;
    return set;
}

}  // namespace gng_fixture
