// Rows of the trap instructions and of the line 1010 and line 1111 spaces.
#include "cpu/m68k/m68k_internal.h"

namespace {

const m68k_opcode_row rows[] = {
    {&m68k_line_a_handler, 0xF000, 0xA000, {4, 4, 4, 4, 4}},
    {&m68k_line_f_handler, 0xF000, 0xF000, {4, 4, 4, 4, 4}},
    {&m68k_trap_handler, 0xFFF0, 0x4E40, {4, 4, 4, 4, 4}},
    {&m68k_illegal_opcode_handler, 0xFFFF, 0x4AFC, {4, 4, 4, 4, 4}},
};

}  // namespace

std::span<const m68k_opcode_row> m68k_system_rows() { return rows; }
