// Galaga sets for the tests: all thirteen files with the set's CRC-32s forged into their last
// four bytes, around a hand-assembled main and sound program, one solid character and the few
// colours the tests look for.
#pragma once

#include "tests/boards/board_test_kit.h"
#include "tests/boards/namco/system1_fixture.h"

#include <array>

namespace galaga_fixture {

using board_kit::bytes;
using board_kit::rom_file;

struct row {
    const char* name;
    std::size_t size;
    uint32_t crc;
};

inline constexpr std::array<row, 13> rows{{
    {"gg1_1b.3p", 4096, 0xab036c9f}, {"gg1_2b.3m", 4096, 0xd9232240}, {"gg1_3.2m", 4096, 0x753ce503},
    {"gg1_4b.2l", 4096, 0x499fcc76}, {"gg1_5b.3f", 4096, 0xbb5caae3}, {"gg1_7b.2c", 4096, 0xd016686b},
    {"gg1_9.4l", 4096, 0x58b2f47c},  {"gg1_11.4d", 4096, 0xad447c80}, {"gg1_10.4f", 4096, 0xdd6f1afc},
    {"prom-5.5n", 32, 0x54603c6b},   {"prom-4.2n", 256, 0x59b6edab},  {"prom-3.1c", 256, 0x4a04bb6b},
    {"prom-1.1d", 256, 0x7a2815b4},
}};

// Starts the subs, sets 1/1 coinage and credit mode, then each pass writes character 1 at 0x8185
// and, once the credit byte its NMI handler copies is non-zero, at 0x8186 in colour 1.
inline bytes main_program()
{
    board_kit::z80_program p;
    p.ld_sp(0x8A00).ld_a(1).ld_a_to(0x6823);
    p.ld_a(0xA1).ld_a_to(0x7100);
    for (uint8_t value : {0x01, 0x01, 0x01, 0x01, 0x01, 0x02})
        p.ld_a(value).ld_a_to(0x7000);
    p.ld_a(0x71).ld_a_to(0x7100);
    p.jp(0xC3, "loop");
    while (p.here() < 0x66)
        p.bytes({0x00});
    // NMI: the three custom I/O data bytes into 0x8900-0x8902.
    p.bytes({0xF5}).ld_a_from(0x7000).ld_a_to(0x8900).ld_a_from(0x7000).ld_a_to(0x8901);
    p.ld_a_from(0x7000).ld_a_to(0x8902).bytes({0xF1, 0xED, 0x45});
    p.label("loop").ld_a(1).ld_a_to(0x8185);
    p.ld_a_from(0x8900).bytes({0xB7}).jr(0x28, "loop");
    p.ld_a(1).ld_a_to(0x8186).ld_a_to(0x8586);
    p.jp(0xC3, "loop");
    return p.build(4096, 0x00);
}

// Voice 0 on the square wave at volume 15 and frequency 0x04000 (1,500 Hz), then idle.
inline bytes sound_program()
{
    board_kit::z80_program p;
    p.bytes({0xF3}).ld_a(0).ld_a_to(0x6805).ld_a(15).ld_a_to(0x6815).ld_a(4).ld_a_to(0x6813);
    p.label("idle").jr(0x18, "idle");
    return p.build(4096, 0x00);
}

inline bytes idle_program()
{
    board_kit::z80_program p;
    p.bytes({0xF3}).label("idle").jr(0x18, "idle");
    return p.build(4096, 0x00);
}

// The contents before the CRC is forged, by file name.
inline bytes contents(const std::string& name)
{
    if (name == "gg1_1b.3p")
        return main_program();
    if (name == "gg1_5b.3f")
        return idle_program();
    if (name == "gg1_7b.2c")
        return sound_program();
    if (name == "gg1_9.4l") {
        bytes tiles(4096, 0);
        for (int i = 16; i < 32; ++i)
            tiles[static_cast<std::size_t>(i)] = 0xFF;  // tile 1: every pixel value 3
        return tiles;
    }
    if (name == "prom-5.5n") {
        bytes palette(32, 0);
        palette[17] = 0x07;  // red
        palette[18] = 0x38;  // green
        return palette;
    }
    if (name == "prom-4.2n") {
        bytes lookup(256, 0x0F);
        lookup[3] = 1;  // colour 0, value 3: palette 17
        lookup[7] = 2;  // colour 1, value 3: palette 18
        return lookup;
    }
    if (name == "prom-3.1c")
        return bytes(256, 0x0F);
    if (name == "prom-1.1d") {
        bytes waves(256, 0);
        for (int i = 0; i < 16; ++i)
            waves[static_cast<std::size_t>(i)] = 15;  // waveform 0: a square
        return waves;
    }
    for (const row& r : rows)
        if (name == r.name)
            return bytes(r.size, 0);
    return {};
}

inline std::vector<rom_file> set_files()
{
    std::vector<rom_file> files;
    for (const row& r : rows)
        files.push_back({r.name, rom_fixture::forge_crc(contents(r.name), r.crc)});
    return files;
}

// A Pac-Mania set at full size with forged CRCs, file i filled with i; the file named corrupt gets
// one byte changed.
inline std::vector<rom_file> pacmania_files(const std::string& corrupt = "")
{
    std::vector<rom_file> files;
    for (std::size_t i = 0; i < system1_fixture::pacmania_rows.size(); ++i) {
        const system1_fixture::row& r = system1_fixture::pacmania_rows[i];
        bytes data = rom_fixture::forge_crc(r.size, r.crc, static_cast<uint8_t>(i));
        if (corrupt == r.name)
            data[0] ^= 0x01;
        files.push_back({r.name, data});
    }
    return files;
}

}  // namespace galaga_fixture
