// Disassembly of the one-operand and compare families: CHK, CLR, CMP, CMPA, CMPM, TST, ADDA and SUBA, LEA,
// PEA, EXT, NEG, NEGX and NOT, Scc and TAS. Only CHK refuses, and only a form its disassembler model lacks.
#pragma once

#include "cpu/kestrel/dasm_arith.h"

namespace kestrel {

namespace detail {

// Gives the handlers that serve several instructions their mnemonic: dasmAdda, the NEG pair and
// the Scc pair, the last also on behalf of TAS. An Instr without a case prints as "?", so an
// instruction newly routed to one of those handlers needs its case here too.
constexpr const char* unaryMnemonic(Instr i) {
  switch (i) {
    case Instr::NEG: return "neg";
    case Instr::NEGX: return "negx";
    case Instr::NOT: return "not";
    case Instr::ADDA: return "adda";
    case Instr::SUBA: return "suba";
    case Instr::TAS: return "tas";
    case Instr::ST: return "st";
    case Instr::SF: return "sf";
    case Instr::SHI: return "shi";
    case Instr::SLS: return "sls";
    case Instr::SCC: return "scc";
    case Instr::SCS: return "scs";
    case Instr::SNE: return "sne";
    case Instr::SEQ: return "seq";
    case Instr::SVC: return "svc";
    case Instr::SVS: return "svs";
    case Instr::SPL: return "spl";
    case Instr::SMI: return "smi";
    case Instr::SGE: return "sge";
    case Instr::SLT: return "slt";
    case Instr::SGT: return "sgt";
    case Instr::SLE: return "sle";
    default: return "?";
  }
}

}  // namespace detail

// The plain syntax prints every form; the others refuse one the disassembler model lacks (CHK.L before the
// 68020), giving back the words already read.
template <Instr I, Mode M, Size S>
void Kestrel::dasmChk(DasmWriter& out, u32& address, u16 opcode) const {
  const u32 start = address;
  const DasmEa ea = dasmOperand<M, S>(*this, opcode & 7, address);
  if (!out.plain() && !isAvailable(dasmModel, I, M, S)) {
    // The rewind comes before dasmIllegal because that call gets the same reference and so starts
    // where this method did. Nothing has been written to out yet, so no half-printed chk is left
    // in front of its text.
    address = start;
    return dasmIllegal<I, M, S>(out, address, opcode);
  }
  out << "chk";
  // The low three opcode bits gave the operand's register, bits 9 to 11 give Dn. For 0x4581 the
  // first is 1 and 0x4581 >> 9 & 7 is 2, so the text names D1, then D2.
  out.writeSizeSuffix<S>().writeTab().template writeEa<M, S>(ea).writeSep().writeDn(opcode >> 9 & 7);
  out.writeAvailability<I, M, S>();
}

// dasmOperand moves address behind the extension words it reads, so the call matters for the
// length of the instruction as well as for the text.
template <Instr I, Mode M, Size S>
void Kestrel::dasmClr(DasmWriter& out, u32& address, u16 opcode) const {
  const DasmEa ea = dasmOperand<M, S>(*this, opcode & 7, address);
  out << "clr";
  out.writeSizeSuffix<S>().writeTab().template writeEa<M, S>(ea);
}

// The operand stands first because CMP sets the flags from Dn minus the operand.
template <Instr I, Mode M, Size S>
void Kestrel::dasmCmp(DasmWriter& out, u32& address, u16 opcode) const {
  const DasmEa ea = dasmOperand<M, S>(*this, opcode & 7, address);
  out << "cmp";
  out.writeSizeSuffix<S>().writeTab().template writeEa<M, S>(ea).writeSep().writeDn(opcode >> 9 & 7);
}

// S is the size of the source alone: CMPA sign-extends a word source and compares all 32 bits of
// An, so cmpa.w still tests the whole register.
template <Instr I, Mode M, Size S>
void Kestrel::dasmCmpa(DasmWriter& out, u32& address, u16 opcode) const {
  const DasmEa ea = dasmOperand<M, S>(*this, opcode & 7, address);
  out << "cmpa";
  out.writeSizeSuffix<S>().writeTab().template writeEa<M, S>(ea).writeSep().writeAn(opcode >> 9 & 7);
}

// Both operands are decoded as PostInc whatever M is. The low register field is the source and is
// printed first, bits 9 to 11 are the destination: 0xB509 yields 1 and 2, so A1 is printed before
// A2.
template <Instr I, Mode M, Size S>
void Kestrel::dasmCmpm(DasmWriter& out, u32& address, u16 opcode) const {
  const DasmEa src = dasmOperand<Mode::PostInc, S>(*this, opcode & 7, address);
  const DasmEa dst = dasmOperand<Mode::PostInc, S>(*this, opcode >> 9 & 7, address);
  out << "cmpm";
  out.writeSizeSuffix<S>().writeTab().writeEaPostIncrement(src).writeSep().writeEaPostIncrement(dst);
}

// The An, PC-relative and immediate forms carry the 68020 note.
template <Instr I, Mode M, Size S>
void Kestrel::dasmTst(DasmWriter& out, u32& address, u16 opcode) const {
  const DasmEa ea = dasmOperand<M, S>(*this, opcode & 7, address);
  out << "tst";
  out.writeSizeSuffix<S>().writeTab().template writeEa<M, S>(ea).template writeAvailability<I, M, S>();
}

// ADDA and SUBA, by the instance's Instr.
template <Instr I, Mode M, Size S>
void Kestrel::dasmAdda(DasmWriter& out, u32& address, u16 opcode) const {
  const DasmEa ea = dasmOperand<M, S>(*this, opcode & 7, address);
  out << detail::unaryMnemonic(I);
  out.writeSizeSuffix<S>().writeTab().template writeEa<M, S>(ea).writeSep().writeAn(opcode >> 9 & 7);
}

// The operand is decoded and printed as Long whatever S is, and no suffix is written, since LEA
// has only the one size.
template <Instr I, Mode M, Size S>
void Kestrel::dasmLea(DasmWriter& out, u32& address, u16 opcode) const {
  const DasmEa ea = dasmOperand<M, Size::Long>(*this, opcode & 7, address);
  out << "lea";
  out.writeTab().template writeEa<M, Size::Long>(ea).writeSep().writeAn(opcode >> 9 & 7);
}

template <Instr I, Mode M, Size S>
void Kestrel::dasmPea(DasmWriter& out, u32& address, u16 opcode) const {
  const DasmEa ea = dasmOperand<M, Size::Long>(*this, opcode & 7, address);
  out << "pea";
  out.writeTab().template writeEa<M, Size::Long>(ea);
}

// S is the size of the result: ext.w widens a byte to a word, ext.l a word to a long. There is no
// operand to decode, so address is not touched.
template <Instr I, Mode M, Size S>
void Kestrel::dasmExt(DasmWriter& out, u32&, u16 opcode) const {
  out << "ext";
  out.writeSizeSuffix<S>().writeTab().writeDn(opcode & 7);
}

template <Instr I, Mode M, Size S>
void Kestrel::dasmNegEa(DasmWriter& out, u32& address, u16 opcode) const {
  const DasmEa ea = dasmOperand<M, S>(*this, opcode & 7, address);
  out << detail::unaryMnemonic(I);
  out.writeSizeSuffix<S>().writeTab().template writeEa<M, S>(ea);
}

// The register sits in the low three opcode bits and no extension word follows, so this form needs
// no dasmOperand and leaves address alone.
template <Instr I, Mode M, Size S>
void Kestrel::dasmNegRg(DasmWriter& out, u32&, u16 opcode) const {
  out << detail::unaryMnemonic(I);
  out.writeSizeSuffix<S>().writeTab().writeDn(opcode & 7);
}

// Scc and TAS name no size, although their instances are Byte.
template <Instr I, Mode M, Size S>
void Kestrel::dasmSccEa(DasmWriter& out, u32& address, u16 opcode) const {
  const DasmEa ea = dasmOperand<M, Size::Byte>(*this, opcode & 7, address);
  out << detail::unaryMnemonic(I);
  out.writeTab().template writeEa<M, Size::Byte>(ea);
}

template <Instr I, Mode M, Size S>
void Kestrel::dasmSccRg(DasmWriter& out, u32&, u16 opcode) const {
  out << detail::unaryMnemonic(I);
  out.writeTab().writeDn(opcode & 7);
}

template <Instr I, Mode M, Size S>
void Kestrel::dasmTasEa(DasmWriter& out, u32& address, u16 opcode) const {
  dasmSccEa<I, M, S>(out, address, opcode);
}

template <Instr I, Mode M, Size S>
void Kestrel::dasmTasRg(DasmWriter& out, u32& address, u16 opcode) const {
  dasmSccRg<I, M, S>(out, address, opcode);
}

// Each Kestrel template of this header is named here once; keep the list in step when a handler is
// added, renamed or removed.
KESTREL_DASM_FAMILY(dasmChk)
KESTREL_DASM_FAMILY(dasmClr)
KESTREL_DASM_FAMILY(dasmCmp)
KESTREL_DASM_FAMILY(dasmCmpa)
KESTREL_DASM_FAMILY(dasmCmpm)
KESTREL_DASM_FAMILY(dasmTst)
KESTREL_DASM_FAMILY(dasmAdda)
KESTREL_DASM_FAMILY(dasmLea)
KESTREL_DASM_FAMILY(dasmPea)
KESTREL_DASM_FAMILY(dasmExt)
KESTREL_DASM_FAMILY(dasmNegEa)
KESTREL_DASM_FAMILY(dasmNegRg)
KESTREL_DASM_FAMILY(dasmSccEa)
KESTREL_DASM_FAMILY(dasmSccRg)
KESTREL_DASM_FAMILY(dasmTasEa)
KESTREL_DASM_FAMILY(dasmTasRg)

}  // namespace kestrel
