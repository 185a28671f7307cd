// V60/V70 disassembler: one instruction as one line of text (no address, no bytes, no line end) with its
// length and kind of control flow in the result word. Reads code only through the caller's byte reader
// and keeps no state, so any thread may call it whose reader and stream are safe to use there.
#pragma once

#include <cstdint>
#include <ostream>

#include "cpu/disasm_interface.h"

class v60_disassembler : public util::disasm_interface {
 public:
  // Added to a size code: the operand is a bit address, which moves where "@" is written.
  static constexpr unsigned bit_address_marker = 0x80;

  uint32_t instruction_alignment() const override { return 1; }
  uint32_t disassemble(std::ostream& stream, uint32_t pc, const data_reader& opcodes) override;

  // One operand specifier at address under mode bit m (pc is the instruction's address, the base of every
  // PC-relative target); size is 0-3 plus the marker. Returns the specifier's length.
  static uint32_t decode_am(uint32_t pc, uint32_t address, int m, unsigned size, const data_reader& opcodes,
                            std::ostream& stream);
};
