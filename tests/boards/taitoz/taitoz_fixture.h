// A synthetic Continental Circus set: the 15 files at their sizes, graphics blank, samples filled.
// CPU A sets palette 17 red and 33 green, character 1 to pen 1, the text x scroll to 23 and text
// character 1 in colour 1 at the top left, and releases the Z80; once CPU B's copy of port 2 in
// shared RAM shows the coin bit it puts character 1 in colour 2 next to it. The Z80 keys on FM
// channel 1 with FNUM 0x400 in block 4, one operator audible: 8,192 x 55,555.6 / 2^20 = 434.0 Hz.
#pragma once

#include "tests/boards/m68k_code.h"
#include "tests/boards/rom_set_kit.h"

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace taitoz_fixture {

using board_kit::bytes;

constexpr uint32_t shared_port_copy = 0x084000;  // CPU B's copy of port 2
constexpr double tone_hz = 8192.0 * (8000000.0 / 144.0) / 1048576.0;

inline bytes program_a()
{
    bytes image(0x40000, 0xFF);
    board_kit::put_vectors(image, 0x084000, 0x400);
    board_kit::m68k_code code(0x400);
    code.move_w_imm_abs(17, 0x100000).move_w_imm_abs(0x7C00, 0x100002);
    code.move_w_imm_abs(33, 0x100000).move_w_imm_abs(0x03E0, 0x100002);
    for (uint32_t at = 0x206010; at < 0x206020; at += 4)
        code.move_l_imm_abs(0xFF00FF00, at);  // character 1: plane 0 set, plane 1 clear
    code.move_w_imm_abs(23, 0x220004).move_w_imm_abs(0x0101, 0x204000);
    code.move_b_imm_abs(1, 0x090001);
    code.label("wait").btst_imm_abs(3, shared_port_copy).bcc_s(board_kit::m68k_code::eq, "wait");
    code.move_w_imm_abs(0x0201, 0x204002).bra_self();
    code.place(image);
    return image;
}

inline bytes program_b()
{
    bytes image(0x40000, 0xFF);
    board_kit::put_vectors(image, 0x084000, 0x400);
    board_kit::m68k_code code(0x400);
    code.label("copy").move_b_imm_abs(2, 0x100003).move_b_abs_abs(0x100001, shared_port_copy).bra_s("copy");
    code.place(image);
    return image;
}

// The tone's YM2610 registers (bank 0) in the order the sound program writes them.
inline std::vector<std::pair<uint8_t, uint8_t>> tone_registers()
{
    std::vector<std::pair<uint8_t, uint8_t>> out;
    for (uint8_t slot : {0x00, 0x04, 0x08, 0x0C}) {
        out.push_back({uint8_t(0x31 + slot), 0x01});                      // MUL 1
        out.push_back({uint8_t(0x41 + slot), slot == 0x0C ? 0x00 : 0x7F});  // only operator 4 audible
        out.push_back({uint8_t(0x51 + slot), 0x1F});                      // fastest attack
        out.push_back({uint8_t(0x61 + slot), 0x00});
        out.push_back({uint8_t(0x71 + slot), 0x00});
        out.push_back({uint8_t(0x81 + slot), 0x0F});
    }
    out.push_back({0xB1, 0x07});  // algorithm 7: every operator a carrier
    out.push_back({0xB5, 0xC0});  // both speakers
    out.push_back({0xA5, 0x24});  // block 4, FNUM 0x400
    out.push_back({0xA1, 0x00});
    out.push_back({0x28, 0xF1});  // key on channel 1
    return out;
}

inline bytes sound_program()
{
    board_kit::z80_program z80;
    z80.bytes({0xF3}).ld_sp(0xDFF0).jp(0xC3, "main").fill_to(0x100).label("main");
    for (const auto& [reg, value] : tone_registers())
        z80.ld_a(reg).ld_a_to(0xE000).ld_a(value).ld_a_to(0xE001);  // ports 0 and 1
    z80.label("idle").jr(0x18, "idle");
    return z80.build(0x10000, 0xFF);
}

// The programs split into their even and odd files; the sprite map all empty chunks.
inline board_kit::rom_set set_files()
{
    board_kit::rom_set set;
    const auto a = board_kit::split_lanes(program_a(), 2, 1);
    const auto b = board_kit::split_lanes(program_b(), 2, 1);
    set.add("b33-ww.ic25", a[0]).add("b33-xx.ic26", a[1]).add("b33-yy.ic35", b[0]).add("cc_36.bin", b[1]);
    set.add("b33-30.11", sound_program());
    const std::vector<std::pair<const char*, uint8_t>> filled = {
        {"b33-02.57", 0x00}, {"b33-01.3", 0x00}, {"b33-07.64", 0xFF}, {"b33-06", 0x00}, {"b33-05", 0x00},
        {"b33-04", 0x00},    {"b33-03", 0x00},   {"b33-09.18", 0x09}, {"b33-10.17", 0x10}, {"b33-08.19", 0x08},
    };
    for (const auto& [name, value] : filled)
        set.add(name, board_kit::filled(0x80000, value));
    return set;
}

}  // namespace taitoz_fixture
