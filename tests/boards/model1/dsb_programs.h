// Digital sound board programs the tests and benchmarks share, put together with the board kit.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tests/boards/board_test_kit.h"

namespace dsb_programs {

constexpr std::size_t program_size = 0x20000;

// Waits for a UART byte and leaves it in A.
inline void get_byte(board_kit::z80_program& p, const std::string& label)
{
    p.label(label).bytes({0xDB, 0xF1}).and_a(0x02).jr(0x28, label).bytes({0xDB, 0xF0});
}

// Takes (port, value) pairs from the UART and writes each value to its port with OUT (C),A.
inline std::vector<uint8_t> poke_program()
{
    board_kit::z80_program p;
    p.bytes({0xF3}).ld_sp(0xFFF0).label("loop");
    get_byte(p, "port");
    p.bytes({0x4F});  // LD C,A
    get_byte(p, "value");
    p.bytes({0xED, 0x79}).jr(0x18, "loop");
    return p.build(program_size);
}

}  // namespace dsb_programs
