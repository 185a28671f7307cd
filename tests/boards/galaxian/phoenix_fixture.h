// Phoenix sets for the tests: the exact files of the set around a program and foreground tiles,
// and the test program the board, session and end-to-end tests run.
#pragma once

#include "tests/boards/board_test_kit.h"

#include <array>

namespace phoenix_fixture {

using board_kit::bytes;
using board_kit::rom_file;

inline constexpr std::array<const char*, 8> program_names{"ic45",       "ic46",       "ic47",       "ic48",
                                                          "h5-ic49.5a", "h6-ic50.6a", "h7-ic51.7a", "h8-ic52.8a"};

// Each frame, paced by the fall of DIP bit 7: foreground tile 0x21 at 0x4022, and 0xC1 at 0x4023
// once the coin bit (0x7000 bit 0) has read 0; control B alternates 0x1F and 0x3F (3,600 Hz).
inline bytes test_program()
{
    board_kit::z80_program p;
    p.ld_sp(0x4F00);
    p.label("frame");
    p.label("visible").ld_a_from(0x7800).and_a(0x80).jr(0x28, "visible");
    p.label("blank").ld_a_from(0x7800).and_a(0x80).jr(0x20, "blank");
    p.ld_a(0x21).ld_a_to(0x4022);
    p.ld_a_from(0x7000).and_a(0x01).jr(0x20, "no_coin");
    p.ld_a(0x01).ld_a_to(0x4400);
    p.label("no_coin").ld_a_from(0x4400).bytes({0xB7}).jr(0x28, "no_mark");
    p.ld_a(0xC1).ld_a_to(0x4023);
    p.label("no_mark").ld_a_from(0x4401).xor_a(0x20).ld_a_to(0x4401).or_a(0x1F).ld_a_to(0x6800);
    p.jp(0xC3, "frame");
    return p.build(0x4000);
}

// Foreground plane bytes: the given tiles solid (pixel value 3), the rest empty.
inline std::array<bytes, 2> foreground_planes(std::initializer_list<uint8_t> solid_tiles)
{
    std::array<bytes, 2> planes{bytes(0x800, 0), bytes(0x800, 0)};
    for (uint8_t tile : solid_tiles)
        for (int row = 0; row < 8; ++row)
            planes[0][tile * 8 + row] = planes[1][tile * 8 + row] = 0xFF;
    return planes;
}

// The fourteen files of the set; the background tiles and PROMs carry a byte so the set audits.
inline std::vector<rom_file> set_files(const bytes& program = test_program(),
                                       const std::array<bytes, 2>& foreground = foreground_planes({0x21, 0xC1}))
{
    std::vector<rom_file> files;
    for (std::size_t i = 0; i < program_names.size(); ++i)
        files.push_back({program_names[i], bytes(program.begin() + i * 0x800, program.begin() + (i + 1) * 0x800)});
    bytes background(0x800, 0);
    background.back() = 0x5A;
    files.push_back({"ic23.3d", background});
    files.push_back({"ic24.4d", background});
    files.push_back({"b1-ic39.3b", foreground[0]});
    files.push_back({"b2-ic40.4b", foreground[1]});
    files.push_back({"mmi6301.ic40", bytes(0x100, 0x0F)});
    files.push_back({"mmi6301.ic41", bytes(0x100, 0x0E)});
    return files;
}

inline rom_file* find(std::vector<rom_file>& files, const std::string& name)
{
    for (rom_file& file : files)
        if (file.name == name)
            return &file;
    return nullptr;
}

}  // namespace phoenix_fixture
