// Disassembly of the add, subtract and decimal families: ABCD, SBCD, ADDX, SUBX, ADDI, SUBI, ADDQ, SUBQ, and
// ADD and SUB in both directions. None of them refuses what it reads.
#pragma once

#include "cpu/kestrel/dasm_operands.h"

namespace kestrel {

namespace detail {

constexpr const char* mnemonic(Instr i) {
  switch (i) {
    case Instr::ABCD: return "abcd";
    case Instr::SBCD: return "sbcd";
    case Instr::ADDX: return "addx";
    case Instr::SUBX: return "subx";
    case Instr::ADDI: return "addi";
    case Instr::SUBI: return "subi";
    case Instr::ADDQ: return "addq";
    case Instr::SUBQ: return "subq";
    case Instr::ADD: return "add";
    case Instr::SUB: return "sub";
    case Instr::AND: return "and";
    case Instr::ANDI: case Instr::ANDI_CCR: case Instr::ANDI_SR: return "andi";
    case Instr::OR: return "or";
    case Instr::ORI: case Instr::ORI_CCR: case Instr::ORI_SR: return "ori";
    case Instr::EOR: return "eor";
    case Instr::EORI: case Instr::EORI_CCR: case Instr::EORI_SR: return "eori";
    case Instr::CMPI: return "cmpi";
    default: return "?";
  }
}

}  // namespace detail

// Dy,Dx or -(Ay),-(Ax); opcode bit 3 picks the form, the instance's mode says the same.
template <Instr I, Mode M, Size S>
void Kestrel::dasmAbcdSbcd(DasmWriter& out, u32& address, u16 opcode) const {
  const DasmEa src = dasmOperand<M, S>(*this, opcode & 7, address);
  const DasmEa dst = dasmOperand<M, S>(*this, opcode >> 9 & 7, address);
  out << detail::mnemonic(I);
  out.writeTab().template writeEa<M, S>(src).writeSep().template writeEa<M, S>(dst);
}

template <Instr I, Mode M, Size S>
void Kestrel::dasmAddxSubx(DasmWriter& out, u32& address, u16 opcode) const {
  const DasmEa src = dasmOperand<M, S>(*this, opcode & 7, address);
  const DasmEa dst = dasmOperand<M, S>(*this, opcode >> 9 & 7, address);
  out << detail::mnemonic(I);
  out.writeSizeSuffix<S>().writeTab().template writeEa<M, S>(src).writeSep().template writeEa<M, S>(dst);
}

// The immediate comes first in the stream, then the destination's words; it is signed in every syntax.
template <Instr I, Mode M, Size S>
void Kestrel::dasmAddiSubi(DasmWriter& out, u32& address, u16 opcode) const {
  const u32 imm = dasmImmediate<S>(*this, address);
  const DasmEa dst = dasmOperand<M, S>(*this, opcode & 7, address);
  out << detail::mnemonic(I);
  out.writeSizeSuffix<S>().writeTab().template writeImmediateSigned<S>(imm).writeSep().template writeEa<M, S>(dst);
}

template <Instr I, Mode M, Size S>
void Kestrel::dasmAddqSubq(DasmWriter& out, u32& address, u16 opcode) const {
  const u32 q = (opcode >> 9 & 7) ? opcode >> 9 & 7 : 8;
  const DasmEa dst = dasmOperand<M, S>(*this, opcode & 7, address);
  out << detail::mnemonic(I);
  out.writeSizeSuffix<S>().writeTab();
  if (out.plain()) out.writeQuick(q);
  else out.writeImmediateSigned<S>(q);
  out.writeSep().template writeEa<M, S>(dst);
}

template <Instr I, Mode M, Size S>
void Kestrel::dasmAddEaRg(DasmWriter& out, u32& address, u16 opcode) const {
  const DasmEa src = dasmOperand<M, S>(*this, opcode & 7, address);
  out << detail::mnemonic(I);
  out.writeSizeSuffix<S>().writeTab().template writeEa<M, S>(src).writeSep().writeDn(opcode >> 9 & 7);
}

template <Instr I, Mode M, Size S>
void Kestrel::dasmAddRgEa(DasmWriter& out, u32& address, u16 opcode) const {
  const DasmEa dst = dasmOperand<M, S>(*this, opcode & 7, address);
  out << detail::mnemonic(I);
  out.writeSizeSuffix<S>().writeTab().writeDn(opcode >> 9 & 7).writeSep().template writeEa<M, S>(dst);
}

// Family traits of the printers, as registration picks them.
#define KESTREL_DASM_FAMILY(Name)                                    \
  struct Name##Printer {                                             \
    template <Instr I, Mode M, Size S>                               \
    static constexpr Kestrel::DasmHandler dasm = &Kestrel::Name<I, M, S>; \
  };
KESTREL_DASM_FAMILY(dasmAbcdSbcd)
KESTREL_DASM_FAMILY(dasmAddxSubx)
KESTREL_DASM_FAMILY(dasmAddiSubi)
KESTREL_DASM_FAMILY(dasmAddqSubq)
KESTREL_DASM_FAMILY(dasmAddEaRg)
KESTREL_DASM_FAMILY(dasmAddRgEa)

}  // namespace kestrel
