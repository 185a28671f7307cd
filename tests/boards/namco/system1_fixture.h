// Namco System 1 sets for the tests: Pac-Mania's 13 files and Galaga '88's 25 at their exact sizes,
// each forged to its CRC-32 away from code, tile 0 and the vectors, around a hand-assembled program:
// the main CPU opens the clip window, makes colour 0x801 red and 0x802 green, puts tile 1 at the top
// right of fixed layer 4 and, once the MCU's copy of port 1 shows coin 1, tile 2 below it; the sub
// CPU idles on its own code; the MCU copies port 1 to shared RAM; the sound CPU keys a 439.9 Hz tone.
#pragma once

#include "tests/boards/board_test_kit.h"

#include <array>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

namespace system1_fixture {

using board_kit::bytes;
using board_kit::rom_file;

struct row {
    const char* name;
    std::size_t size;
    uint32_t crc;
    std::size_t forge_at;  // where the four CRC bytes go; 0: the last four
};

inline constexpr std::array<row, 13> pacmania_rows{{
    {"pn_prg-6.bin", 131072, 0xfe94900c, 0},      {"pn2_p7.bin", 65536, 0x462fa4fd, 0x8000},
    {"pn2_s0.bin", 65536, 0xc10370fa, 0x8000},    {"pn2_s1.bin", 65536, 0xf761ed5a, 0},
    {"cus64-64a1.mcu", 4096, 0xffb5c0bd, 0x800},  {"pn2_v0.bin", 65536, 0x1ad5788f, 0},
    {"pn_chr-0.bin", 131072, 0x7c57644c, 0},      {"pn_chr-1.bin", 131072, 0x7eaa67ed, 0},
    {"pn_chr-2.bin", 131072, 0x27e739ac, 0},      {"pn_chr-3.bin", 131072, 0x1dfda293, 0},
    {"pn2_c8.bin", 65536, 0xf3afd65d, 0},         {"pn_obj-0.bin", 131072, 0xfda57e8b, 0},
    {"pnx_obj1.bin", 131072, 0x4c08affe, 0},
}};

inline constexpr std::array<row, 25> galaga88_rows{{
    {"g81_p0.bin", 65536, 0x0f0778ca, 0},   {"g81_p1.bin", 65536, 0xe68cb351, 0},
    {"g81_p5.bin", 65536, 0x4fbd3f6c, 0},   {"g82_p6.bin", 65536, 0x403d01c1, 0},
    {"g82_p7.bin", 65536, 0xdf75b7fc, 0x8000}, {"g81_s0.bin", 65536, 0x164a3fdc, 0x8000},
    {"g81_s1.bin", 65536, 0x16a4b784, 0},   {"cus64-64a1.mcu", 4096, 0xffb5c0bd, 0x800},
    {"g8_chr-8.bin", 131072, 0x3862ed0a, 0}, {"g81_v0.bin", 65536, 0x86921dd4, 0},
    {"g81_v1.bin", 65536, 0x9c300e16, 0},   {"g81_v2.bin", 65536, 0x5316b4b0, 0},
    {"g81_v3.bin", 65536, 0xdc077af4, 0},   {"g81_v4.bin", 65536, 0xac0279a7, 0},
    {"g81_v5.bin", 65536, 0x014ddba1, 0},   {"g8_chr-0.bin", 131072, 0x68559c78, 0},
    {"g8_chr-1.bin", 131072, 0x3dc0f93f, 0}, {"g8_chr-2.bin", 131072, 0xdbf26f1f, 0},
    {"g8_chr-3.bin", 131072, 0xf5d6cac5, 0}, {"g8_obj-0.bin", 131072, 0xd7112e3f, 0},
    {"g8_obj-1.bin", 131072, 0x680db8e7, 0}, {"g8_obj-2.bin", 131072, 0x13c97512, 0},
    {"g8_obj-3.bin", 131072, 0x3ed3941b, 0}, {"g8_obj-4.bin", 131072, 0x370ff4ad, 0},
    {"g8_obj-5.bin", 131072, 0xb0645169, 0},
}};

inline void put(bytes& data, std::size_t at, std::initializer_list<uint8_t> code)
{
    for (uint8_t b : code)
        data[at++] = b;
}

// MC6809 store of an immediate: LDA #value; STA address.
inline void store(std::vector<uint8_t>& code, uint16_t address, uint8_t value)
{
    for (uint8_t b : {uint8_t{0x86}, value, uint8_t{0xB7}, uint8_t(address >> 8), uint8_t(address)})
        code.push_back(b);
}

// The main CPU at 0xE000 (the top 8 KiB of pn2_p7.bin). Window 1 is palette block 1
// (0x2E2000), window 2 the fixed layers' part of video RAM (0x2F6000), window 3 wavetable and
// shared RAM (0x2FE000).
inline std::vector<uint8_t> main_program()
{
    std::vector<uint8_t> c;
    for (auto [reg, value] : std::initializer_list<std::pair<uint16_t, uint8_t>>{
             {0xE200, 0x01}, {0xE201, 0x71}, {0xE400, 0x01}, {0xE401, 0x7B}, {0xE600, 0x01}, {0xE601, 0x7F}})
        store(c, reg, value);
    // Clip window: registers 0-3 = 0x0000, 0x0200, 0x0000, 0x0200.
    for (uint16_t reg = 0x3800; reg < 0x3808; ++reg)
        store(c, reg, (reg == 0x3802 || reg == 0x3806) ? 0x02 : 0x00);
    store(c, 0x2001, 0xFF);  // colour 0x801 red
    store(c, 0x2802, 0xFF);  // colour 0x802 green
    store(c, 0x5056, 0x00);  // layer 4 row 0 column 35: tile 1
    store(c, 0x5057, 0x01);
    store(c, 0x7001, 0xFF);  // no coin until the MCU says otherwise
    store(c, 0xFC00, 0xC6);  // the sub's top window: 0x78C000, pn2_p7.bin offset 0xC000
    store(c, 0xF000, 0x01);  // release the sub, sound CPU and MCU
    const std::size_t loop = c.size();
    for (uint8_t b : {0xB6, 0x70, 0x01, 0x85, 0x10, 0x26, 0x00})  // LDA $7001; BITA #$10; BNE loop
        c.push_back(b);
    c.back() = static_cast<uint8_t>(loop - c.size());
    store(c, 0x509E, 0x00);  // row 1: tile 2
    store(c, 0x509F, 0x02);
    c.push_back(0x20);  // BRA loop
    c.push_back(static_cast<uint8_t>(loop - (c.size() + 1)));
    return c;
}

// The sound CPU at 0xC000 (pn2_s0.bin): channel 0 on every operator, KC 0x4A, KF 0, MUL 1, keyed.
inline std::vector<uint8_t> sound_program()
{
    std::vector<uint8_t> c;
    auto ym = [&](uint8_t reg, uint8_t value) {
        store(c, 0x4000, reg);
        store(c, 0x4001, value);
    };
    ym(0x20, 0xC7);
    ym(0x28, 0x4A);
    ym(0x30, 0x00);
    for (uint8_t op : {0x00, 0x08, 0x10, 0x18}) {
        ym(static_cast<uint8_t>(0x40 + op), 0x01);
        ym(static_cast<uint8_t>(0x60 + op), 0x00);
        ym(static_cast<uint8_t>(0x80 + op), 0x1F);
        ym(static_cast<uint8_t>(0xE0 + op), 0x0F);
    }
    ym(0x08, 0x78);
    c.push_back(0x20);  // BRA *
    c.push_back(0xFE);
    return c;
}

// The contents before the CRC is forged, by file name.
inline bytes pacmania_contents(const row& r)
{
    bytes data(r.size, 0);
    const std::string name = r.name;
    if (name == "pn2_p7.bin") {
        const std::vector<uint8_t> main = main_program();
        std::copy(main.begin(), main.end(), data.begin() + 0xE000);
        put(data, 0xFFFE, {0xE0, 0x00});
        put(data, 0xC000, {0x20, 0xFE});  // the sub: BRA *
        put(data, 0xDFFE, {0xE0, 0x00});
    } else if (name == "pn2_s0.bin") {
        const std::vector<uint8_t> sound = sound_program();
        std::copy(sound.begin(), sound.end(), data.begin());
        put(data, 0x3FFE, {0xC0, 0x00});
    } else if (name == "cus64-64a1.mcu") {
        put(data, 0x000, {0x96, 0x02, 0xB7, 0xC0, 0x01, 0x20, 0xF9});  // LDAA $02; STAA $C001; BRA
        put(data, 0xFFE, {0xF0, 0x00});
    } else if (name == "pn_chr-0.bin") {
        std::fill(data.begin() + 64, data.begin() + 128, 1);   // tile 1: value 1
        std::fill(data.begin() + 128, data.begin() + 192, 2);  // tile 2: value 2
    } else if (name == "pn2_c8.bin") {
        std::fill(data.begin() + 8, data.begin() + 24, 0xFF);  // tiles 1 and 2 opaque
    }
    return data;
}

inline bytes forged(bytes data, const row& r)
{
    board_kit::forge_crc_at(data, r.forge_at ? r.forge_at : data.size() - 4, r.crc);
    return data;
}

inline std::vector<rom_file> pacmania_files()
{
    std::vector<rom_file> files;
    for (const row& r : pacmania_rows)
        files.push_back({r.name, forged(pacmania_contents(r), r)});
    return files;
}

// Zero-filled, forged; its main CPU runs through zeroed RAM without faulting.
inline std::vector<rom_file> galaga88_files()
{
    std::vector<rom_file> files;
    for (const row& r : galaga88_rows)
        files.push_back({r.name, forged(bytes(r.size, 0), r)});
    return files;
}

}  // namespace system1_fixture
