// Sound 68000 programs and a sample ROM the Model 1 sound tests, the boot set and the benchmark
// share, put together with the board kit's 680x0 builder. Images are as the 68000 sees them
// (big-endian words); swap_words gives the file as the set stores it.
#pragma once

#include "tests/boards/m68k_code.h"

#include <cstdint>

namespace model1_sound_programs {

using board_kit::bytes;
using board_kit::m68k_code;

constexpr std::size_t program_region = 0xC0000;
constexpr std::size_t program_file = 0x20000;
constexpr uint32_t stack_top = 0xF10000;
constexpr uint32_t start = 0x400;
constexpr uint32_t handler = 0x800;

// MultiPCM 1 register reg of slot 0 set to value (0xC40003 slot, 0xC40005 register, 0xC40001 data).
inline void pcm1_register(m68k_code& code, uint8_t reg, uint8_t value)
{
    code.move_b_imm_abs(0, 0xC40003).move_b_imm_abs(reg, 0xC40005).move_b_imm_abs(value, 0xC40001);
}

// Sets SR 0x2000 and idles; its level-2 handler reads the UART and on 0x01 keys MultiPCM 1 slot 0:
// sample 0, pan 0, octave 1, fnum 0, total level 0 direct.
inline bytes key_on_program(std::size_t size = program_region)
{
    bytes image(size, 0);
    board_kit::put_vectors(image, stack_top, start);
    board_kit::put_autovector(image, 2, handler);
    m68k_code(start).move_sr(0x2000).label("idle").bra_self().place(image);
    m68k_code isr(handler);
    isr.move_b_abs(0xC20001, 0).cmpi_b(0x01, 0).bcc_s(m68k_code::eq, "key").rte().label("key");
    for (const auto& [reg, value] : {std::pair<uint8_t, uint8_t>{0, 0x00}, {1, 0x00}, {2, 0x00}, {3, 0x10},
                                     {5, 0x01}, {4, 0x80}})
        pcm1_register(isr, reg, value);
    isr.rte().place(image);
    return image;
}

// Stopped with interrupts open; its level-2 handler sends each received byte straight back out.
inline bytes echo_program()
{
    bytes image(program_region, 0);
    board_kit::put_vectors(image, stack_top, start);
    board_kit::put_autovector(image, 2, handler);
    m68k_code(start).label("wait").stop(0x2000).bra_s("wait").place(image);
    m68k_code(handler).move_b_abs_abs(0xC20001, 0xC20001).rte().place(image);
    return image;
}

// Stopped with every interrupt masked: received bytes stay in the UART.
inline bytes deaf_program()
{
    bytes image(program_region, 0);
    board_kit::put_vectors(image, stack_top, start);
    m68k_code(start).label("wait").stop(0x2700).bra_s("wait").place(image);
    return image;
}

// Sample 0: 8-bit, start 0x100, loop 0, end 64, attack 15, key scaling off; 32 x 0x40 then 32 x 0xC0,
// a 697.5 Hz square wave at one ROM sample per 44,642 Hz frame.
inline bytes tone_samples(std::size_t size = 0x200000)
{
    bytes rom(size, 0);
    const uint8_t header[12] = {0x00, 0x01, 0x00, 0x00, 0x00, 0xFF, 0xC0, 0x00, 0xF0, 0x00, 0xF0, 0x00};
    std::copy(std::begin(header), std::end(header), rom.begin());
    std::fill(rom.begin() + 0x100, rom.begin() + 0x120, 0x40);
    std::fill(rom.begin() + 0x120, rom.begin() + 0x140, 0xC0);
    return rom;
}

// The file bytes of a byte-swapped program ROM.
inline bytes swap_words(bytes image)
{
    for (std::size_t i = 0; i + 1 < image.size(); i += 2)
        std::swap(image[i], image[i + 1]);
    return image;
}

}  // namespace model1_sound_programs
