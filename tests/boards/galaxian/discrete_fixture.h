// Sets of the four discrete-sound Galaxian boards for the tests: the exact files of each set around
// a program, graphics planes and a palette PROM, Moon Cresta programs stored encrypted, and the
// test program the board, session and end-to-end tests run.
#pragma once

#include "boards/galaxian/galaxian_discrete_board.h"
#include "boards/galaxian/galaxian_rom_readers.h"
#include "tests/boards/board_test_kit.h"

#include <array>
#include <utility>
#include <vector>

namespace discrete_fixture {

using board_kit::bytes;
using board_kit::rom_file;

inline constexpr discrete_board_kind galaxian_kind = 0;
inline constexpr discrete_board_kind mooncrst_kind = 1;
inline constexpr discrete_board_kind uniwars_kind = 2;
inline constexpr discrete_board_kind warofbug_kind = 3;

struct set_layout {
    const char* set;
    const char* title;
    std::vector<const char*> program;
    std::vector<const char*> graphics;
    const char* palette;
};

inline const set_layout& layout(discrete_board_kind kind)
{
    static const std::array<set_layout, 4> sets{{
        {"galaxian", "Galaxian", {"galmidw.u", "galmidw.v", "galmidw.w", "galmidw.y", "7l"}, {"1h.bin", "1k.bin"},
         "6l.bpr"},
        {"mooncrst", "Moon Cresta", {"mc1", "mc2", "mc3", "mc4", "mc5.7r", "mc6.8d", "mc7.8e", "mc8"},
         {"mcs_b", "mcs_d", "mcs_a", "mcs_c"}, "mmi6331.6l"},
        {"uniwars", "UniWar S",
         {"f07_1a.bin", "h07_2a.bin", "k07_3a.bin", "m07_4a.bin", "d08p_5a.bin", "gg6", "m08p_7a.bin", "n08p_8a.bin"},
         {"egg10", "h01_2.bin", "egg9", "k01_2.bin"}, "uniwars.clr"},
        {"warofbug", "War of the Bugs", {"warofbug.u", "warofbug.v", "warofbug.w", "warofbug.y", "warofbug.z"},
         {"warofbug.1k", "warofbug.1j"}, "warofbug.clr"},
    }};
    return sets.at(kind);
}

// The stored form of plain Moon Cresta bytes: what decrypt_mooncrst turns back into them.
inline bytes encrypt_mooncrst(const bytes& plain)
{
    std::array<std::array<uint8_t, 256>, 2> inverse{};
    for (int a = 0; a < 256; ++a) {
        uint8_t pair[2] = {static_cast<uint8_t>(a), static_cast<uint8_t>(a)};
        galaxian::decrypt_mooncrst(pair, 2);
        inverse[0][pair[0]] = static_cast<uint8_t>(a);
        inverse[1][pair[1]] = static_cast<uint8_t>(a);
    }
    bytes stored(plain.size());
    for (std::size_t i = 0; i < plain.size(); ++i)
        stored[i] = inverse[i & 1][plain[i]];
    return stored;
}

struct map_addresses {
    uint16_t work, video, objects, in0, in1, nmi, pitch;
};

inline map_addresses addresses(discrete_board_kind kind)
{
    if (kind == mooncrst_kind)
        return {0x8000, 0x9000, 0x9800, 0xA000, 0xA800, 0xB000, 0xB800};
    return {0x4000, 0x5000, 0x5800, 0x6000, 0x6800, 0x7001, 0x7800};
}

// Enables the NMI and sets pitch 0x40 (a 1,000 Hz tone on the Galaxian circuit), then idles. The
// NMI handler counts itself at work RAM 0x10, writes tile 1 at video 0x40 and, once IN0 bit 0 (the
// coin) has read 1, tile 2 at video 0x41.
inline bytes test_program(discrete_board_kind kind)
{
    const map_addresses at = addresses(kind);
    const auto lo = [](uint16_t v) { return static_cast<uint8_t>(v); };
    const auto hi = [](uint16_t v) { return static_cast<uint8_t>(v >> 8); };
    const uint16_t count = static_cast<uint16_t>(at.work + 0x10);
    board_kit::z80_program p;
    p.ld_sp(static_cast<uint16_t>(at.work + 0x400));
    p.ld_a(1).ld_a_to(at.nmi);
    p.ld_a(0x40).ld_a_to(at.pitch);
    p.label("idle").jr(0x18, "idle");
    p.fill_to(0x66);
    p.bytes({0xF5, 0xE5, 0x21, lo(count), hi(count), 0x34});  // push af; push hl; ld hl,count; inc (hl)
    p.ld_a(1).ld_a_to(static_cast<uint16_t>(at.video + 0x40));
    p.ld_a_from(at.in0).and_a(0x01).jr(0x28, "no_coin");
    p.ld_a(1).ld_a_to(at.work);
    p.label("no_coin").ld_a_from(at.work).bytes({0xB7}).jr(0x28, "done");
    p.ld_a(2).ld_a_to(static_cast<uint16_t>(at.video + 0x41));
    p.label("done").bytes({0xE1, 0xF1, 0xED, 0x45});  // pop hl; pop af; retn
    return p.build(0x4000);
}

inline std::size_t graphics_size(discrete_board_kind kind)
{
    return layout(kind).graphics.size() * 0x800;
}

// Tile 1 with both planes 0xFF and tile 2 with plane 0 only, plus the given 8-byte cells (code x 8)
// with plane 0 set (and plane 1 when the flag says so).
inline bytes graphics(discrete_board_kind kind, std::initializer_list<std::pair<unsigned, bool>> cells = {})
{
    bytes image(graphics_size(kind), 0);
    const std::size_t plane1 = image.size() / 2;
    const auto solid = [&](unsigned cell, bool both) {
        for (unsigned l = 0; l < 8; ++l) {
            image[8 * cell + l] = 0xFF;
            if (both)
                image[plane1 + 8 * cell + l] = 0xFF;
        }
    };
    solid(1, true);
    solid(2, false);
    for (const auto& [cell, both] : cells)
        solid(cell, both);
    return image;
}

// Colour 0: 1 blue, 3 red; colour 1: 3 green.
inline bytes palette_prom()
{
    bytes prom(32, 0);
    prom[1] = 0xC0;
    prom[3] = 0x07;
    prom[7] = 0x38;
    return prom;
}

// program: the plain 16 KiB image; Moon Cresta's is stored encrypted.
inline std::vector<rom_file> set_files(discrete_board_kind kind, const bytes& program, const bytes& graphics_image,
                                       const bytes& prom = palette_prom())
{
    const set_layout& set = layout(kind);
    const bytes stored = kind == mooncrst_kind ? encrypt_mooncrst(program) : program;
    std::vector<rom_file> files;
    for (std::size_t i = 0; i < set.program.size(); ++i)
        files.push_back({set.program[i], bytes(stored.begin() + i * 0x800, stored.begin() + (i + 1) * 0x800)});
    for (std::size_t i = 0; i < set.graphics.size(); ++i)
        files.push_back(
            {set.graphics[i], bytes(graphics_image.begin() + i * 0x800, graphics_image.begin() + (i + 1) * 0x800)});
    files.push_back({set.palette, prom});
    return files;
}

inline std::vector<rom_file> set_files(discrete_board_kind kind)
{
    return set_files(kind, test_program(kind), graphics(kind));
}

}  // namespace discrete_fixture
