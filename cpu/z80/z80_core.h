// Clock-tick Z80: one tick is one T-state; all traffic goes through the pin mask (cpu/z80/z80_pins.h).
#pragma once

#include <array>
#include <cstdint>
#include <type_traits>

#include "cpu/z80/z80_pins.h"

namespace z80_tables {

constexpr std::array<uint8_t, 256> make_flags() {
  std::array<uint8_t, 256> table{};
  for (int v = 0; v < 256; ++v) {
    int ones = 0;
    for (int b = 0; b < 8; ++b) ones += (v >> b) & 1;
    table[v] = static_cast<uint8_t>((v & 0xA8) | (v == 0 ? 0x40 : 0) | ((ones & 1) == 0 ? 0x04 : 0));
  }
  return table;
}

constexpr std::array<uint8_t, 256> make_hl_operands() {
  std::array<uint8_t, 256> table{};
  for (int op : {0x34, 0x35, 0x36, 0x46, 0x4E, 0x56, 0x5E, 0x66, 0x6E, 0x70, 0x71, 0x72, 0x73, 0x74, 0x75, 0x77,
                 0x7E, 0x86, 0x8E, 0x96, 0x9E, 0xA6, 0xAE, 0xB6, 0xBE})
    table[op] = 1;
  return table;
}

}  // namespace z80_tables

struct z80_core {
  uint16_t step;
  uint16_t effective_address;
  uint8_t data_latch;
  uint8_t opcode;
  uint8_t index_select;  // 0 HL, 1 IX, 2 IY
  bool in_prefix;
  uint64_t last_pins;
  uint64_t pending_interrupts;  // z80_nmi: edge seen, not yet taken; z80_int: last INT input
  uint16_t pc;
  uint16_t af;
  uint16_t bc;
  uint16_t de;
  uint16_t hl;
  uint16_t ix;
  uint16_t iy;
  uint16_t wz;
  uint16_t sp;
  uint16_t ir;
  uint16_t af_alt;
  uint16_t bc_alt;
  uint16_t de_alt;
  uint16_t hl_alt;
  uint8_t im;
  bool iff1;
  bool iff2;

  static uint64_t init(z80_core& cpu);
  static uint64_t reset(z80_core& cpu);
  static uint64_t set_pc(z80_core& cpu, uint16_t address);
  static uint64_t tick(z80_core& cpu, uint64_t pins);
  static bool at_instruction_start(const z80_core& cpu);

  // S, Z, Y, X and even parity of each byte value; H, N, C clear.
  static constexpr std::array<uint8_t, 256> flag_table = z80_tables::make_flags();
  // 1 for opcodes that take a memory operand through (HL), so need a displacement after DD/FD.
  static constexpr std::array<uint8_t, 256> hl_operand_table = z80_tables::make_hl_operands();

  // Highest step number the core ever stores.
  static constexpr uint16_t last_step = 1708;
};

static_assert(sizeof(z80_core) == 56);
static_assert(std::is_trivially_copyable_v<z80_core>);
static_assert(std::is_standard_layout_v<z80_core>);
