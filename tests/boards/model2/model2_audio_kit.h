// The Model 2 sound board's kit: sound 68000 programs from the shared m68k_code builder, placed in a
// sound program ROM in the loaded region's byte order (the 68000's, big-endian), and a sample ROM
// holding a 64-sample 16-bit square wave at its start.
#pragma once

#include "tests/boards/m68k_code.h"

#include <cstdint>
#include <cstdlib>
#include <functional>

namespace model2_kit {

using board_kit::bytes;
using board_kit::m68k_code;

constexpr uint32_t program_rom_bytes = 0x80000;
constexpr uint32_t program_base = 0x600000;  // where the 68000 sees the program ROM
constexpr uint32_t entry = program_base + 0x100;
constexpr uint32_t stack_top = 0x80000;
constexpr uint32_t scsp_base = 0x100000;
constexpr uint32_t scipd_low = scsp_base + 0x421;  // bit 3: MIDI input pending
constexpr uint32_t midi_pop = scsp_base + 0x405;
constexpr uint32_t square_ram = 0x2000;  // where the programs copy the square wave
constexpr uint32_t command_seen = 0x1000;  // RAM byte: the command popped

// Code built at its 68000 address inside the program ROM.
inline void place(bytes& rom, const m68k_code& code, uint32_t origin)
{
    const bytes built = code.build();
    std::copy(built.begin(), built.end(), rom.begin() + (origin - program_base));
}

// The program ROM: vectors (stack at the top of sound RAM, entry point in the ROM), then the code
// that `body` writes from the entry point on.
inline bytes program_rom(const std::function<void(m68k_code&)>& body)
{
    bytes rom(program_rom_bytes, 0xFF);
    board_kit::put_vectors(rom, stack_top, entry);
    m68k_code code(entry);
    body(code);
    place(rom, code, entry);
    return rom;
}

// 64 samples of 16-bit PCM, 32 high then 32 low, at offset 0 of a 1 MiB sample ROM.
inline bytes square_sample_rom(std::size_t size = 0x100000)
{
    bytes rom(size, 0);
    for (uint32_t i = 0; i < 64; ++i) {
        const uint16_t v = i < 32 ? 0x4000 : 0xC000;
        rom[2 * i] = static_cast<uint8_t>(v >> 8);
        rom[2 * i + 1] = static_cast<uint8_t>(v);
    }
    return rom;
}

// Stops with interrupts masked: every execute call uses its whole budget.
inline void idle(m68k_code& c)
{
    c.label("idle").stop(0x2700).bra_s("idle");
}

// A tight loop that never stops.
inline void busy(m68k_code& c)
{
    c.label("busy").nop().nop().bra_s("busy");
}

// Copies the square wave from the sample ROM (0x800000) into sound RAM.
inline void copy_square(m68k_code& c)
{
    c.movea_l_imm(0x800000, 0).movea_l_imm(square_ram, 1).moveq(63, 0);
    c.label("copy").move_w_postinc(0, 1).dbf(0, "copy");
}

// Waits for a command byte (polling the pending bit), pops it into RAM.
inline void wait_command(m68k_code& c)
{
    c.label("wait").btst_imm_abs(3, scipd_low).bcc_s(m68k_code::eq, "wait");
    c.move_b_abs_abs(midi_pop, command_seen);
}

// Slot 0 looping forwards over the square wave at OCT 0, FNS 0, no envelope, full send, centre.
inline void play_square(m68k_code& c)
{
    c.move_w_imm_abs(15, scsp_base + 0x400);  // MVOL
    c.move_w_imm_abs(static_cast<uint16_t>(square_ram), scsp_base + 2);
    c.move_w_imm_abs(0, scsp_base + 4);     // LSA
    c.move_w_imm_abs(64, scsp_base + 6);    // LEA
    c.move_w_imm_abs(0x100, scsp_base + 12);  // SDIR: full level
    c.move_w_imm_abs(0, scsp_base + 16);    // OCT 0, FNS 0
    c.move_w_imm_abs(0xE000, scsp_base + 22);  // DISDL 7, DIPAN 0
    c.move_w_imm_abs(0x1820, scsp_base + 0);   // KYONEX, KYONB, LPCTL 1
}

// Keys nothing until a command byte arrives, then plays the square wave.
inline bytes square_on_command_rom()
{
    return program_rom([](m68k_code& c) {
        copy_square(c);
        wait_command(c);
        play_square(c);
        c.bra_self();
    });
}

// Echoes every command byte to the MIDI output.
inline bytes echo_rom()
{
    return program_rom([](m68k_code& c) {
        c.label("next");
        wait_command(c);
        c.move_b_abs_abs(command_seen, scsp_base + 0x407).bra_s("next");
    });
}

// OpenAL's null output for a test program that opens OpenAL in its own process.
inline void use_null_output()
{
    setenv("ALSOFT_DRIVERS", "null", 1);
}

}  // namespace model2_kit
