// Disassembly of NBCD, the shifts and rotates in their three forms, the single-bit instructions in their four
// forms, and the word multiply and divide. None of them refuses what it reads.
#pragma once

#include "cpu/kestrel/dasm_arith.h"

namespace kestrel {

namespace detail {

constexpr const char* shiftMnemonic(Instr i) {
  switch (i) {
    case Instr::ASL: return "asl";
    case Instr::ASR: return "asr";
    case Instr::LSL: return "lsl";
    case Instr::LSR: return "lsr";
    case Instr::ROL: return "rol";
    case Instr::ROR: return "ror";
    case Instr::ROXL: return "roxl";
    case Instr::ROXR: return "roxr";
    default: return "?";
  }
}

constexpr const char* bitMnemonic(Instr i) {
  switch (i) {
    case Instr::BTST: return "btst";
    case Instr::BCHG: return "bchg";
    case Instr::BCLR: return "bclr";
    case Instr::BSET: return "bset";
    default: return "?";
  }
}

// The tab, an immediate bit number from the low byte (signed in the GNU syntaxes only) and the separator.
inline DasmWriter& writeBitNumber(DasmWriter& out, u32 bit) {
  out.writeTab();
  if (out.gnu()) out.writeImmediateSigned<Size::Byte>(bit);
  else out.writeImmediateUnsigned<Size::Byte>(bit);
  return out.writeSep();
}

}  // namespace detail

template <Instr I, Mode M, Size S>
void Kestrel::dasmNbcd(DasmWriter& out, u32& address, u16 opcode) const {
  const DasmEa ea = dasmOperand<M, Size::Byte>(*this, opcode & 7, address);
  out << "nbcd";
  out.writeTab().template writeEa<M, Size::Byte>(ea);
}

// The memory form shifts by one and names no count.
template <Instr I, Mode M, Size S>
void Kestrel::dasmShiftEa(DasmWriter& out, u32& address, u16 opcode) const {
  const DasmEa ea = dasmOperand<M, Size::Word>(*this, opcode & 7, address);
  out << detail::shiftMnemonic(I);
  out.writeSizeSuffix<Size::Word>().writeTab().template writeEa<M, Size::Word>(ea);
}

// The count field 0 stands for 8; it is decimal whatever the number style.
template <Instr I, Mode M, Size S>
void Kestrel::dasmShiftIm(DasmWriter& out, u32&, u16 opcode) const {
  const unsigned count = opcode >> 9 & 7;
  out << detail::shiftMnemonic(I);
  out.writeSizeSuffix<S>().writeTab().writeQuick(count ? count : 8).writeSep().writeDn(opcode & 7);
}

template <Instr I, Mode M, Size S>
void Kestrel::dasmShiftRg(DasmWriter& out, u32&, u16 opcode) const {
  out << detail::shiftMnemonic(I);
  out.writeSizeSuffix<S>().writeTab().writeDn(opcode >> 9 & 7).writeSep().writeDn(opcode & 7);
}

template <Instr I, Mode M, Size S>
void Kestrel::dasmBitDxDy(DasmWriter& out, u32&, u16 opcode) const {
  out << detail::bitMnemonic(I);
  out.writeTab().writeDn(opcode >> 9 & 7).writeSep().writeDn(opcode & 7);
}

// BTST also takes an immediate operand here (BTST Dx,#imm).
template <Instr I, Mode M, Size S>
void Kestrel::dasmBitDxEa(DasmWriter& out, u32& address, u16 opcode) const {
  const DasmEa ea = dasmOperand<M, Size::Byte>(*this, opcode & 7, address);
  out << detail::bitMnemonic(I);
  out.writeTab().writeDn(opcode >> 9 & 7).writeSep().template writeEa<M, Size::Byte>(ea);
}

// The bit number is the low byte of its word, printed whole: it is not reduced to the operand's width.
template <Instr I, Mode M, Size S>
void Kestrel::dasmBitImDy(DasmWriter& out, u32& address, u16 opcode) const {
  const u32 bit = dasmReadWord<Size::Byte>(address);
  detail::writeBitNumber(out << detail::bitMnemonic(I), bit).writeDn(opcode & 7);
}

template <Instr I, Mode M, Size S>
void Kestrel::dasmBitImEa(DasmWriter& out, u32& address, u16 opcode) const {
  const u32 bit = dasmReadWord<Size::Byte>(address);
  const DasmEa ea = dasmOperand<M, Size::Byte>(*this, opcode & 7, address);
  detail::writeBitNumber(out << detail::bitMnemonic(I), bit).template writeEa<M, Size::Byte>(ea);
}

template <Instr I, Mode M, Size S>
void Kestrel::dasmDiv(DasmWriter& out, u32& address, u16 opcode) const {
  const DasmEa ea = dasmOperand<M, Size::Word>(*this, opcode & 7, address);
  out.writeMulDivMnemonic<I>();
  out.writeSizeSuffix<Size::Word>().writeTab().template writeEa<M, Size::Word>(ea).writeSep().writeDn(opcode >> 9 & 7);
}

template <Instr I, Mode M, Size S>
void Kestrel::dasmMul(DasmWriter& out, u32& address, u16 opcode) const {
  dasmDiv<I, M, S>(out, address, opcode);
}

KESTREL_DASM_FAMILY(dasmNbcd)
KESTREL_DASM_FAMILY(dasmShiftEa)
KESTREL_DASM_FAMILY(dasmShiftIm)
KESTREL_DASM_FAMILY(dasmShiftRg)
KESTREL_DASM_FAMILY(dasmBitDxDy)
KESTREL_DASM_FAMILY(dasmBitDxEa)
KESTREL_DASM_FAMILY(dasmBitImDy)
KESTREL_DASM_FAMILY(dasmBitImEa)
KESTREL_DASM_FAMILY(dasmDiv)
KESTREL_DASM_FAMILY(dasmMul)

}  // namespace kestrel
