// Disassembly of the logic and compare-immediate families: ANDI, ORI and EORI to an operand, CCR or SR,
// CMPI, AND, OR and EOR in both directions, and EXG. None of them refuses what it reads.
#pragma once

#include "cpu/kestrel/dasm_arith.h"

namespace kestrel {

namespace detail {

// With toSr this splits the immediate forms at compile time: those with a status register as
// destination have no effective address to fetch.
constexpr bool toCcr(Instr i) { return i == Instr::ANDI_CCR || i == Instr::ORI_CCR || i == Instr::EORI_CCR; }
constexpr bool toSr(Instr i) { return i == Instr::ANDI_SR || i == Instr::ORI_SR || i == Instr::EORI_SR; }

}  // namespace detail

template <Instr I, Mode M, Size S>
void Kestrel::dasmLogicImmediate(DasmWriter& out, u32& address, u16 opcode) const {
  // The immediate precedes the destination's extension words in the stream, so it must be read
  // first.
  const u32 imm = dasmImmediate<S>(*this, address);
  out << detail::mnemonic(I);
  if constexpr (detail::toCcr(I) || detail::toSr(I)) {
    // The plain syntax drops the size suffix and prints the value unsigned; the others give the
    // suffix and a signed value, so a CCR byte of 0xFF reads as -1.
    if (out.plain()) {
      out.writeTab();
      // The SR word goes through the long writer, which leaves all 16 bits.
      if constexpr (detail::toCcr(I)) out.writeImmediateUnsigned<Size::Byte>(imm);
      else out.writeImmediateUnsigned<Size::Long>(imm & 0xFFFF);
    } else {
      out.writeSizeSuffix<S>().writeTab().template writeImmediateSigned<S>(imm);
    }
    out.writeSep();
    if constexpr (detail::toCcr(I)) out.writeCcr();
    else out.writeSr();
  } else {
    const DasmEa dst = dasmOperand<M, S>(*this, opcode & 7, address);
    out.writeSizeSuffix<S>().writeTab();
    // A byte of 0xF0 is 240 in the plain syntax and -16 in the rest. Outside the plain syntax only
    // a data register destination gets the usual separator; other modes get a bare comma.
    if (out.plain()) out.writeImmediateUnsigned<S>(imm).writeSep();
    else if (M == Mode::Dn) out.writeImmediateSigned<S>(imm).writeSep();
    else out.writeImmediateSigned<S>(imm) << ',';
    out.writeEa<M, S>(dst);
  }
}

// Unlike the logic immediates, the value is signed in every syntax. The availability note appears
// only for PC-relative operands outside the GNU syntaxes.
template <Instr I, Mode M, Size S>
void Kestrel::dasmCmpi(DasmWriter& out, u32& address, u16 opcode) const {
  const u32 imm = dasmImmediate<S>(*this, address);
  const DasmEa dst = dasmOperand<M, S>(*this, opcode & 7, address);
  out << "cmpi";
  out.writeSizeSuffix<S>().writeTab().template writeImmediateSigned<S>(imm).writeSep().template writeEa<M, S>(dst);
  out.writeAvailability<I, M, S>();
}

template <Instr I, Mode M, Size S>
void Kestrel::dasmAndEaRg(DasmWriter& out, u32& address, u16 opcode) const {
  dasmAddEaRg<I, M, S>(out, address, opcode);
}

template <Instr I, Mode M, Size S>
void Kestrel::dasmAndRgEa(DasmWriter& out, u32& address, u16 opcode) const {
  dasmAddRgEa<I, M, S>(out, address, opcode);
}

// Both registers sit in the opcode, so the address is left alone: 0xC342 exchanges d1, from bits
// 9-11, with d2, from bits 0-2.
template <Instr I, Mode M, Size S>
void Kestrel::dasmExgDxDy(DasmWriter& out, u32&, u16 opcode) const {
  out << "exg";
  out.writeTab().writeDn(opcode >> 9 & 7).writeSep().writeDn(opcode & 7);
}

template <Instr I, Mode M, Size S>
void Kestrel::dasmExgAxAy(DasmWriter& out, u32&, u16 opcode) const {
  out << "exg";
  out.writeTab().writeAn(opcode >> 9 & 7).writeSep().writeAn(opcode & 7);
}

// The data register is always the one in bits 9-11: 0xC38A is d1 with a2.
template <Instr I, Mode M, Size S>
void Kestrel::dasmExgDxAy(DasmWriter& out, u32&, u16 opcode) const {
  out << "exg";
  out.writeTab().writeDn(opcode >> 9 & 7).writeSep().writeAn(opcode & 7);
}

KESTREL_DASM_FAMILY(dasmLogicImmediate)
KESTREL_DASM_FAMILY(dasmCmpi)
KESTREL_DASM_FAMILY(dasmAndEaRg)
KESTREL_DASM_FAMILY(dasmAndRgEa)
KESTREL_DASM_FAMILY(dasmExgDxDy)
KESTREL_DASM_FAMILY(dasmExgAxAy)
KESTREL_DASM_FAMILY(dasmExgDxAy)

}  // namespace kestrel
