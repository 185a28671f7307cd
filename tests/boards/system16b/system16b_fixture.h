// Synthetic System 16B sets with the exact file names and sizes of their maps, built around a 68000
// program image and a Z80 program, and the small programs the machine tests run.
#pragma once

#include "tests/boards/m68k_code.h"
#include "tests/boards/rom_set_kit.h"

#include <string>

namespace system16b_fixture {

using board_kit::bytes;

// Even and odd halves of a big-endian image slice, as a program pair stores them.
inline std::pair<bytes, bytes> pair_of(const bytes& image, std::size_t offset, std::size_t file_size)
{
    const bytes slice(image.begin() + static_cast<std::ptrdiff_t>(offset),
                      image.begin() + static_cast<std::ptrdiff_t>(offset + 2 * file_size));
    const auto lanes = board_kit::split_lanes(slice, 2, 1);
    return {lanes[0], lanes[1]};
}

// A tile plane where every byte differs from zero, so the set counts as usable.
inline bytes tile_file(std::size_t size, uint8_t value = 0x11)
{
    return bytes(size, value);
}

// aliensyn: three 0x8000 program pairs, 0x10000 tiles, four plain sprite pairs, sound program and data.
inline board_kit::rom_set aliensyn(const bytes& program, const bytes& sound_program)
{
    board_kit::rom_set set;
    const char* pairs[3][2] = {{"epr-11083.a4", "epr-11080.a1"}, {"epr-11084.a5", "epr-11081.a2"},
                               {"epr-11085.a6", "epr-11082.a3"}};
    for (std::size_t i = 0; i < 3; ++i) {
        auto [even, odd] = pair_of(program, 0x10000 * i, 0x8000);
        set.add(pairs[i][0], even).add(pairs[i][1], odd);
    }
    set.add("epr-10702.b9", tile_file(0x10000)).add("epr-10703.b10", tile_file(0x10000, 0x22));
    set.add("epr-10704.b11", tile_file(0x10000, 0x33));
    const char* sprites[8] = {"epr-10713.b5", "epr-10709.b1", "epr-10714.b6", "epr-10710.b2",
                              "epr-10715.b7", "epr-10711.b3", "epr-10716.b8", "epr-10712.b4"};
    for (const char* name : sprites)
        set.add(name, bytes(0x10000, 0x5A));
    set.add("epr-10723.a7", sound_program);
    for (const char* name : {"epr-10724.a8", "epr-10725.a9", "epr-10726.a10"})
        set.add(name, bytes(0x8000, 0x6B));
    return set;
}

// altbeast: one 0x20000 program pair, 0x20000 tiles, the i8751 program; no sprites or sound data.
inline board_kit::rom_set altbeast(const bytes& program, const bytes& mcu, const bytes& sound_program)
{
    board_kit::rom_set set;
    auto [even, odd] = pair_of(program, 0, 0x20000);
    set.add("epr-11907.a7", even).add("epr-11906.a5", odd);
    set.add("opr-11674.a14", tile_file(0x20000)).add("opr-11675.a15", tile_file(0x20000));
    set.add("opr-11676.a16", tile_file(0x20000));
    set.add("epr-11671.a10", sound_program);
    set.add("317-0078.c2", mcu);
    return set;
}

// shinobi4 as a combined program image and three tile files.
inline board_kit::rom_set shinobi4(const bytes& program, std::size_t tile_size = 0x40000)
{
    board_kit::rom_set set;
    set.add("shinobi_main.bin", program);
    set.add("mpr-11363.a14", tile_file(tile_size)).add("mpr-11364.a15", tile_file(tile_size));
    set.add("mpr-11365.a16", tile_file(tile_size));
    return set;
}

constexpr uint32_t main_origin = 0x400;
constexpr uint32_t handler_origin = 0x800;

// A program image of size bytes (0xFF beyond the code): main code from 0x400, the level 4 handler
// (when given) from 0x800, the stack below ssp.
inline bytes program_image(std::size_t size, const board_kit::m68k_code& main, uint32_t ssp,
                           const board_kit::m68k_code* level4 = nullptr)
{
    bytes image(size, 0xFF);
    board_kit::put_vectors(image, ssp, main_origin);
    main.place(image);
    if (level4) {
        board_kit::put_autovector(image, 4, handler_origin);
        level4->place(image);
    }
    return image;
}

constexpr std::size_t mcu_size() { return 4096; }

inline bytes silent_z80()
{
    return bytes(0x8000, 0xFF);
}

// A Z80 that halts with interrupts off: the sound board is present but does nothing.
inline bytes idle_z80()
{
    return board_kit::z80_program().bytes({0xF3, 0x76}).build(0x8000, 0x00);
}

}  // namespace system16b_fixture
