// Disassembly of MOVE (one printer table per destination mode), MOVEA and MOVEQ. None of them refuses what
// it reads: every extension word is printed as the operand writers make it.
#pragma once

#include "cpu/kestrel/dasm_arith.h"

namespace kestrel {

// The source's words come first, so a destination record's address is the one after the source's last word.
template <Instr I, Mode M, Size S, Mode D>
void Kestrel::dasmMove(DasmWriter& out, u32& address, u16 opcode) const {
  const DasmEa src = dasmOperand<M, S>(*this, opcode & 7, address);
  if constexpr (I == Instr::MOVEA) {
    out << "movea";
    out.writeSizeSuffix<S>().writeTab().template writeEa<M, S>(src).writeSep().writeAn(opcode >> 9 & 7);
  } else {
    const DasmEa dst = dasmOperand<D, S>(*this, opcode >> 9 & 7, address);
    out << "move";
    out.writeSizeSuffix<S>().writeTab().template writeEa<M, S>(src).writeSep().template writeEa<D, S>(dst);
  }
}

template <Instr I, Mode M, Size S>
void Kestrel::dasmMoveq(DasmWriter& out, u32&, u16 opcode) const {
  out << "moveq";
  out.writeTab().writeImmediateSigned<Size::Byte>(opcode & 0xFF).writeSep().writeDn(opcode >> 9 & 7);
}

template <Mode D>
struct dasmMovePrinter {
  template <Instr I, Mode M, Size S>
  static constexpr Kestrel::DasmHandler dasm = &Kestrel::dasmMove<I, M, S, D>;
};
KESTREL_DASM_FAMILY(dasmMoveq)

}  // namespace kestrel
