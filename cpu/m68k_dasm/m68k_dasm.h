// 680x0 disassembler entry used by board traces.
#pragma once

#include <cstdint>

// Disassembles one instruction from opdata, whose first byte stands for address pc, into
// destination and returns its length in bytes; argdata is not used. A cpu_type outside 1-9
// returns 0 and leaves destination untouched.
unsigned m68k_dasm_disassemble_raw(char* destination, std::uint32_t pc, const unsigned char* opdata,
                                   const unsigned char* argdata, unsigned cpu_type);
