// 680x0 disassembler: one 68000-68040 instruction (integer, FPU, MMU, cache) into one line of
// assembler text and its length. Table-driven: a lookup of 65,536 printers built at first use.
// All state is process-wide and unguarded: one call at a time, from one thread at a time.
#pragma once

#include <cstdint>

// Disassembles one instruction from opcode, whose first byte stands for address pc, into
// destination (at least 128 characters) and returns its length in bytes; arguments is not used.
// opcode is read as a 32-byte image: fetches beyond it read 0. A cpu_type outside 1-9
// (m68k_cpu_type) returns 0 and leaves destination untouched.
unsigned m68k_dasm_disassemble_raw(char* destination, std::uint32_t pc, const std::uint8_t* opcode,
                                   const std::uint8_t* arguments, std::uint32_t cpu_type);

// The same, reading the words through the calling thread's current m68k_memory (made current
// by the caller), with addresses masked to the model's bus.
unsigned m68k_dasm_disassemble(char* destination, std::uint32_t pc, std::uint32_t cpu_type);

// The same into a text of the disassembler's own, valid until the next call; empty for a
// cpu_type outside 1-9.
const char* m68k_dasm_disassemble_static(std::uint32_t pc, std::uint32_t cpu_type);

// 1 when the word starts an instruction of that model, else 0. Fetches nothing.
int m68k_dasm_is_valid_instruction(std::uint32_t word, std::uint32_t cpu_type);
