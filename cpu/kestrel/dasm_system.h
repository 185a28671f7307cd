// Disassembly of the special-register moves (SR, CCR, USP), MOVEC, MOVES, MOVEM, MOVEP, and the trap, frame and
// register instructions: BKPT, TRAP, STOP, LINK, UNLK, SWAP, EXTB, RESET and TRAPV. Only MOVES refuses: a
// word with reserved bits, or a disassembler model without it.
#pragma once

#include "cpu/kestrel/dasm_arith.h"

namespace kestrel {

template <Instr I, Mode M, Size S>
void Kestrel::dasmMoveFromSrEa(DasmWriter& out, u32& address, u16 opcode) const {
  const DasmEa ea = dasmOperand<M, Size::Word>(*this, opcode & 7, address);
  out << "move";
  if (!out.plain()) out.writeSizeSuffix<Size::Word>();
  out.writeTab().writeSr().writeSep().template writeEa<M, Size::Word>(ea);
}

template <Instr I, Mode M, Size S>
void Kestrel::dasmMoveFromSrRg(DasmWriter& out, u32& address, u16 opcode) const {
  dasmMoveFromSrEa<I, Mode::Dn, S>(out, address, opcode);
}

template <Instr I, Mode M, Size S>
void Kestrel::dasmMoveToSr(DasmWriter& out, u32& address, u16 opcode) const {
  const DasmEa ea = dasmOperand<M, Size::Word>(*this, opcode & 7, address);
  out << "move";
  if (!out.plain()) out.writeSizeSuffix<Size::Word>();
  out.writeTab().template writeEa<M, Size::Word>(ea).writeSep().writeSr();
}

// MOVE from CCR is a 68010 instruction; only the plain syntax says so.
template <Instr I, Mode M, Size S>
void Kestrel::dasmMoveFromCcrEa(DasmWriter& out, u32& address, u16 opcode) const {
  const DasmEa ea = dasmOperand<M, Size::Word>(*this, opcode & 7, address);
  out << "move";
  if (!out.plain()) out.writeSizeSuffix<Size::Word>();
  out.writeTab().writeCcr().writeSep().template writeEa<M, Size::Word>(ea);
  if (out.plain()) out << "; (1+)";
}

template <Instr I, Mode M, Size S>
void Kestrel::dasmMoveFromCcrRg(DasmWriter& out, u32& address, u16 opcode) const {
  dasmMoveFromCcrEa<I, Mode::Dn, S>(out, address, opcode);
}

// The same word in every syntax; the GNU syntaxes print it as a word, the others as the byte the CCR takes.
template <Instr I, Mode M, Size S>
void Kestrel::dasmMoveToCcr(DasmWriter& out, u32& address, u16 opcode) const {
  const DasmEa ea = dasmOperand<M, Size::Word>(*this, opcode & 7, address);
  out << "move";
  if (!out.plain()) out.writeSizeSuffix<Size::Word>();
  out.writeTab();
  if (out.gnu()) out.writeEa<M, Size::Word>(ea);
  else out.writeEa<M, Size::Byte>(ea);
  out.writeSep().writeCcr();
}

template <Instr I, Mode M, Size S>
void Kestrel::dasmMoveAnUsp(DasmWriter& out, u32&, u16 opcode) const {
  out << "move";
  if (out.gnu()) out.writeSizeSuffix<Size::Long>();
  out.writeTab().writeAn(opcode & 7).writeSep().writeUsp();
}

template <Instr I, Mode M, Size S>
void Kestrel::dasmMoveUspAn(DasmWriter& out, u32&, u16 opcode) const {
  out << "move";
  if (out.gnu()) out.writeSizeSuffix<Size::Long>();
  out.writeTab().writeUsp().writeSep().writeAn(opcode & 7);
}

// Any control-register number is printed as the writer names it, unknown ones included.
template <Instr I, Mode M, Size S>
void Kestrel::dasmMovecRcRx(DasmWriter& out, u32& address, u16) const {
  const u16 ext = static_cast<u16>(dasmReadWord<Size::Word>(address));
  out << "movec";
  out.writeTab().writeControlReg(ext & 0x0FFF).writeSep().writeRn(ext >> 12).writeControlRegisterAvailability(ext);
}

template <Instr I, Mode M, Size S>
void Kestrel::dasmMovecRxRc(DasmWriter& out, u32& address, u16) const {
  const u16 ext = static_cast<u16>(dasmReadWord<Size::Word>(address));
  out << "movec";
  out.writeTab().writeRn(ext >> 12).writeSep().writeControlReg(ext & 0x0FFF).writeControlRegisterAvailability(ext);
}

// Bit 11 of the word: 1 register to memory, the register first. The plain syntax checks nothing.
template <Instr I, Mode M, Size S>
void Kestrel::dasmMoves(DasmWriter& out, u32& address, u16 opcode) const {
  const u32 start = address;
  const u16 ext = static_cast<u16>(dasmReadWord<Size::Word>(address));
  const DasmEa ea = dasmOperand<M, S>(*this, opcode & 7, address);
  if (!out.plain() && !isAvailable(dasmModel, I, M, S, ext)) {
    address = start;
    return dasmIllegal<I, M, S>(out, address, opcode);
  }
  out << "moves";
  out.writeSizeSuffix<S>().writeTab();
  if (ext & 0x0800) out.writeRn(ext >> 12).writeSep().template writeEa<M, S>(ea);
  else out.writeEa<M, S>(ea).writeSep().writeRn(ext >> 12);
  out.writeAvailability<I, M, S>();
}

// The mask word comes first, then the operand's words.
template <Instr I, Mode M, Size S>
void Kestrel::dasmMovemEaRg(DasmWriter& out, u32& address, u16 opcode) const {
  const u16 mask = static_cast<u16>(dasmReadWord<Size::Word>(address));
  const DasmEa ea = dasmOperand<M, S>(*this, opcode & 7, address);
  out << "movem";
  out.writeSizeSuffix<S>().writeTab().template writeEa<M, S>(ea).writeSep().writeMovemList(mask);
}

// The -(An) form's mask runs from A7 at bit 0 to D0 at bit 15.
template <Instr I, Mode M, Size S>
void Kestrel::dasmMovemRgEa(DasmWriter& out, u32& address, u16 opcode) const {
  u16 mask = static_cast<u16>(dasmReadWord<Size::Word>(address));
  const DasmEa ea = dasmOperand<M, S>(*this, opcode & 7, address);
  if constexpr (M == Mode::PreDec) {
    u16 reversed = 0;
    for (int bit = 0; bit < 16; ++bit)
      if (mask >> bit & 1) reversed |= static_cast<u16>(1u << (15 - bit));
    mask = reversed;
  }
  out << "movem";
  out.writeSizeSuffix<S>().writeTab().writeMovemList(mask).writeSep().template writeEa<M, S>(ea);
}

template <Instr I, Mode M, Size S>
void Kestrel::dasmMovepDxEa(DasmWriter& out, u32& address, u16 opcode) const {
  const DasmEa ea = dasmOperand<Mode::Disp, S>(*this, opcode & 7, address);
  out << "movep";
  out.writeSizeSuffix<S>().writeTab().writeDn(opcode >> 9 & 7).writeSep().writeEaDisplacement(ea);
}

template <Instr I, Mode M, Size S>
void Kestrel::dasmMovepEaDx(DasmWriter& out, u32& address, u16 opcode) const {
  const DasmEa ea = dasmOperand<Mode::Disp, S>(*this, opcode & 7, address);
  out << "movep";
  out.writeSizeSuffix<S>().writeTab().writeEaDisplacement(ea).writeSep().writeDn(opcode >> 9 & 7);
}

// Three forms: an immediate, a bare number in the GNU syntaxes, a decimal quick value with its note in plain.
template <Instr I, Mode M, Size S>
void Kestrel::dasmBkpt(DasmWriter& out, u32&, u16 opcode) const {
  const u32 vector = opcode & 7;
  out << "bkpt";
  out.writeTab();
  if (out.plain()) out.writeQuick(vector) << "; (1+)";
  else if (out.gnu()) out.writeSigned(vector);
  else out.writeImmediateUnsigned<Size::Long>(vector);
}

template <Instr I, Mode M, Size S>
void Kestrel::dasmTrap(DasmWriter& out, u32&, u16 opcode) const {
  out << "trap";
  out.writeTab().writeImmediateUnsigned<Size::Long>(opcode & 0xF);
}

template <Instr I, Mode M, Size S>
void Kestrel::dasmStop(DasmWriter& out, u32& address, u16) const {
  const u32 sr = dasmReadWord<Size::Word>(address);
  out << "stop";
  out.writeTab().writeImmediateSigned<Size::Word>(sr);
}

// Only the GNU syntaxes name the size; the others tell the long form by its note.
template <Instr I, Mode M, Size S>
void Kestrel::dasmLink(DasmWriter& out, u32& address, u16 opcode) const {
  const u32 displacement = S == Size::Long ? dasmReadLong(address) : dasmReadWord<Size::Word>(address);
  out << "link";
  if (out.gnu()) out.writeSizeSuffix<S>();
  out.writeTab().writeAn(opcode & 7).writeSep().template writeImmediateSigned<S>(displacement);
  if constexpr (S == Size::Long) out.writeAvailability<I, M, S>();
}

template <Instr I, Mode M, Size S>
void Kestrel::dasmUnlk(DasmWriter& out, u32&, u16 opcode) const {
  out << "unlk";
  out.writeTab().writeAn(opcode & 7);
}

template <Instr I, Mode M, Size S>
void Kestrel::dasmSwap(DasmWriter& out, u32&, u16 opcode) const {
  out << "swap";
  out.writeTab().writeDn(opcode & 7);
}

template <Instr I, Mode M, Size S>
void Kestrel::dasmExtb(DasmWriter& out, u32&, u16 opcode) const {
  out << "extb";
  out.writeSizeSuffix<Size::Long>().writeTab().writeDn(opcode & 7).writeAvailability<I, M, S>();
}

template <Instr I, Mode M, Size S>
void Kestrel::dasmReset(DasmWriter& out, u32&, u16) const {
  out << "reset";
}

template <Instr I, Mode M, Size S>
void Kestrel::dasmTrapv(DasmWriter& out, u32&, u16) const {
  out << "trapv";
}

KESTREL_DASM_FAMILY(dasmMoveFromSrEa)
KESTREL_DASM_FAMILY(dasmMoveFromSrRg)
KESTREL_DASM_FAMILY(dasmMoveToSr)
KESTREL_DASM_FAMILY(dasmMoveFromCcrEa)
KESTREL_DASM_FAMILY(dasmMoveFromCcrRg)
KESTREL_DASM_FAMILY(dasmMoveToCcr)
KESTREL_DASM_FAMILY(dasmMoveAnUsp)
KESTREL_DASM_FAMILY(dasmMoveUspAn)
KESTREL_DASM_FAMILY(dasmMovecRcRx)
KESTREL_DASM_FAMILY(dasmMovecRxRc)
KESTREL_DASM_FAMILY(dasmMoves)
KESTREL_DASM_FAMILY(dasmMovemEaRg)
KESTREL_DASM_FAMILY(dasmMovemRgEa)
KESTREL_DASM_FAMILY(dasmMovepDxEa)
KESTREL_DASM_FAMILY(dasmMovepEaDx)
KESTREL_DASM_FAMILY(dasmBkpt)
KESTREL_DASM_FAMILY(dasmTrap)
KESTREL_DASM_FAMILY(dasmStop)
KESTREL_DASM_FAMILY(dasmLink)
KESTREL_DASM_FAMILY(dasmUnlk)
KESTREL_DASM_FAMILY(dasmSwap)
KESTREL_DASM_FAMILY(dasmExtb)
KESTREL_DASM_FAMILY(dasmReset)
KESTREL_DASM_FAMILY(dasmTrapv)

}  // namespace kestrel
