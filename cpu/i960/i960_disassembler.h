// i960 disassembler: one instruction word (and a MEMB displacement word) into a line of assembler text,
// mnemonic padded to eight columns, operands comma-separated, numbers in hex. Keeps no state; code is read
// only through the caller's byte reader.
#pragma once

#include <cstdint>
#include <ostream>

#include "cpu/disasm_interface.h"

class i960_disassembler : public util::disasm_interface {
 public:
  uint32_t instruction_alignment() const override { return 4; }
  uint32_t disassemble(std::ostream& stream, uint32_t pc, const data_reader& opcodes) override;
};
