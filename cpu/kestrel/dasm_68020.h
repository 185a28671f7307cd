// Disassembly of the 68020 family's integer instructions: the bit fields, CAS, CAS2, CHK2/CMP2, the long
// multiply and divide, PACK, UNPK, TRAPcc, CALLM, RTM, and the 68040's MOVE16, CINV and CPUSH. The GNU
// syntaxes refuse reserved extension bits; malformed MOVE16, CINV and CPUSH words are refused in every syntax.
#pragma once

#include "cpu/kestrel/dasm_arith.h"

namespace kestrel {

namespace dasm020 {

// What a 68020-only form appends outside the GNU syntaxes, directly behind its last operand.
inline DasmWriter& note(DasmWriter& out, const char* text) { return out.gnu() ? out : out << text; }

// The separator inside a register or memory pair: ':' except in the GNU syntaxes.
inline char pairSeparator(const DasmWriter& out) { return out.gnu() ? ',' : ':'; }

constexpr const char* bitFieldMnemonic(Instr i) {
  switch (i) {
    case Instr::BFTST: return "bftst";
    case Instr::BFEXTU: return "bfextu";
    case Instr::BFCHG: return "bfchg";
    case Instr::BFEXTS: return "bfexts";
    case Instr::BFCLR: return "bfclr";
    case Instr::BFFFO: return "bfffo";
    case Instr::BFSET: return "bfset";
    case Instr::BFINS: return "bfins";
    default: return "?";
  }
}

constexpr bool bitFieldWritesRegister(Instr i) {
  return i == Instr::BFEXTS || i == Instr::BFEXTU || i == Instr::BFFFO;
}

constexpr u16 bitFieldReserved(Instr i) {
  return bitFieldWritesRegister(i) || i == Instr::BFINS ? 0x8000 : 0xF000;
}

constexpr const char* trapccMnemonic(Instr i) {
  switch (i) {
    case Instr::TRAPT: return "trapt";
    case Instr::TRAPF: return "trapf";
    case Instr::TRAPHI: return "traphi";
    case Instr::TRAPLS: return "trapls";
    case Instr::TRAPCC: return "trapcc";
    case Instr::TRAPCS: return "trapcs";
    case Instr::TRAPNE: return "trapne";
    case Instr::TRAPEQ: return "trapeq";
    case Instr::TRAPVC: return "trapvc";
    case Instr::TRAPVS: return "trapvs";
    case Instr::TRAPPL: return "trappl";
    case Instr::TRAPMI: return "trapmi";
    case Instr::TRAPGE: return "trapge";
    case Instr::TRAPLT: return "traplt";
    case Instr::TRAPGT: return "trapgt";
    case Instr::TRAPLE: return "traple";
    default: return "?";
  }
}

// The (An) or (An)+ operand of a form that fetches nothing for it.
inline DasmEa registerOperand(unsigned reg, u32 address) {
  DasmEa ea;
  ea.pc = address;
  ea.reg = static_cast<u16>(reg & 7);
  return ea;
}

// The extension word, then the operand of mode M behind it. In the GNU syntaxes a reserved bit set gives
// both back and prints the opcode as data; the caller then writes nothing.
template <Instr I, Mode M, Size S, Size OperandSize = S>
bool extensionAndOperand(const Kestrel& core, DasmWriter& out, u32& address, u16 opcode, u32 reserved, u32& ext,
                         DasmEa& ea) {
  const u32 start = address;
  ext = core.dasmReadWord<Size::Word>(address);
  ea = dasmOperand<M, OperandSize>(core, opcode & 7, address);
  if (!out.gnu() || !(ext & reserved)) return true;
  address = start;
  core.dasmIllegal<I, M, S>(out, address, opcode);
  return false;
}

}  // namespace dasm020

template <Instr I, Mode M, Size S>
void Kestrel::dasmBitField(DasmWriter& out, u32& address, u16 opcode) const {
  const u32 start = address;
  const u32 ext = dasmReadWord<Size::Word>(address);
  if (out.gnu() && (ext & dasm020::bitFieldReserved(I))) {
    address = start;
    return dasmIllegal<I, M, S>(out, address, opcode);
  }
  out << dasm020::bitFieldMnemonic(I);
  out.writeTab();
  if constexpr (I == Instr::BFINS) out.writeDn(ext >> 12 & 7).writeSep();
  const DasmEa ea = dasmOperand<M, Size::Long>(*this, opcode & 7, address);
  out.template writeEa<M, Size::Long>(ea);
  // Braces outside the GNU syntaxes, where an immediate width of 0 reads 32.
  const bool braces = !out.gnu();
  out << (braces ? " {" : ",");
  if (ext & 0x800) out.writeDn(ext >> 6 & 7);
  else out << (ext >> 6 & 31);
  out << (braces ? ":" : ",");
  if (ext & 0x20) out.writeDn(ext & 7);
  else out << ((ext & 31) == 0 && braces ? 32u : ext & 31);
  if (braces) out << '}';
  if constexpr (dasm020::bitFieldWritesRegister(I)) out.writeSep().writeDn(ext >> 12 & 7);
  dasm020::note(out, "; (2+)");
}

// The memory forms' own table entries.
template <Instr I, Mode M, Size S>
void Kestrel::dasmBitFieldEa(DasmWriter& out, u32& address, u16 opcode) const {
  dasmBitField<I, M, S>(out, address, opcode);
}

template <Instr I, Mode M, Size S>
void Kestrel::dasmCas(DasmWriter& out, u32& address, u16 opcode) const {
  u32 ext;
  DasmEa ea;
  if (!dasm020::extensionAndOperand<I, M, S>(*this, out, address, opcode, 0xFE38, ext, ea)) return;
  out << "cas";
  out.writeSizeSuffix<S>().writeTab().writeDn(ext & 7).writeSep().writeDn(ext >> 6 & 7).writeSep();
  out.template writeEa<M, S>(ea);
  dasm020::note(out, "; (2+)");
}

template <Instr I, Mode M, Size S>
void Kestrel::dasmCas2(DasmWriter& out, u32& address, u16 opcode) const {
  const u32 start = address;
  const u32 ext = dasmReadLong(address);
  if (out.gnu() && (ext & 0x0E380E38)) {
    address = start;
    return dasmIllegal<I, M, S>(out, address, opcode);
  }
  const u32 first = ext >> 16, second = ext & 0xFFFF;
  const char pair = dasm020::pairSeparator(out);
  const auto memory = [&](unsigned rn) {
    if (!out.mit()) out << '(', out.writeRn(rn) << ')';
    else if (rn >= 8) out.writeRn(rn) << '@';
    else out << "@(", out.writeRn(rn) << ')';
  };
  out << "cas2";
  out.writeSizeSuffix<S>().writeTab().writeDn(first & 7) << pair;
  out.writeDn(second & 7).writeSep().writeDn(first >> 6 & 7) << pair;
  out.writeDn(second >> 6 & 7).writeSep();
  memory(first >> 12);
  out << pair;
  memory(second >> 12);
  dasm020::note(out, "; (2+)");
}

// CHK2 and CMP2 share a row; extension bit 11 tells them apart.
template <Instr I, Mode M, Size S>
void Kestrel::dasmChkCmp2(DasmWriter& out, u32& address, u16 opcode) const {
  u32 ext;
  DasmEa ea;
  if (!dasm020::extensionAndOperand<I, M, S>(*this, out, address, opcode, 0x07FF, ext, ea)) return;
  out << (ext & 0x800 ? "chk2" : "cmp2");
  out.writeSizeSuffix<S>().writeTab().template writeEa<M, S>(ea).writeSep().writeRn(ext >> 12);
  dasm020::note(out, "; (2+)");
}

template <Instr I, Mode M, Size S>
void Kestrel::dasmDivl(DasmWriter& out, u32& address, u16 opcode) const {
  u32 ext;
  DasmEa ea;
  if (!dasm020::extensionAndOperand<I, M, S, Size::Long>(*this, out, address, opcode, 0x83F8, ext, ea)) return;
  const unsigned dq = ext >> 12 & 7, dr = ext & 7;
  if (ext & 0x800) out.writeMulDivMnemonic<Instr::DIVS>();
  else out.writeMulDivMnemonic<Instr::DIVU>();
  // The 32-bit form with its own remainder register takes an extra "l"; plain writes one register when
  // quotient and remainder are the same.
  const bool single = !(ext & 0x400) && dq == dr && out.plain();
  if (!(ext & 0x400) && !single) out << 'l';
  out.writeSizeSuffix<Size::Long>().writeTab().template writeEa<M, Size::Long>(ea).writeSep();
  if (!single) out.writeDn(dr) << dasm020::pairSeparator(out);
  out.writeDn(dq);
  dasm020::note(out, "; (2+)");
}

template <Instr I, Mode M, Size S>
void Kestrel::dasmMull(DasmWriter& out, u32& address, u16 opcode) const {
  u32 ext;
  DasmEa ea;
  if (!dasm020::extensionAndOperand<I, M, S, Size::Long>(*this, out, address, opcode, 0x83F8, ext, ea)) return;
  if (ext & 0x800) out.writeMulDivMnemonic<Instr::MULS>();
  else out.writeMulDivMnemonic<Instr::MULU>();
  out.writeSizeSuffix<Size::Long>().writeTab().template writeEa<M, Size::Long>(ea).writeSep();
  if (ext & 0x400) out.writeDn(ext & 7) << dasm020::pairSeparator(out);
  out.writeDn(ext >> 12 & 7);
  dasm020::note(out, "; (2+)");
}

// The adjustment word comes before any operand; both operands share the address after it.
template <Instr I, Mode M, Size S>
void Kestrel::dasmPackUnpk(DasmWriter& out, u32& address, u16 opcode) const {
  const u32 adjustment = dasmReadWord<Size::Word>(address);
  const DasmEa src = dasmOperand<M, Size::Word>(*this, opcode & 7, address);
  const DasmEa dst = dasmOperand<M, Size::Word>(*this, opcode >> 9 & 7, address);
  out << (I == Instr::PACK ? "pack" : "unpk");
  out.writeTab().template writeEa<M, Size::Word>(src).writeSep().template writeEa<M, Size::Word>(dst).writeSep();
  if (out.gnu()) out.writeImmediateSigned<Size::Word>(adjustment);
  else out.writeImmediateUnsigned<Size::Long>(adjustment) << "; (2+)";
}

template <Instr I, Mode M, Size S>
void Kestrel::dasmPack(DasmWriter& out, u32& address, u16 opcode) const {
  dasmPackUnpk<I, M, S>(out, address, opcode);
}

template <Instr I, Mode M, Size S>
void Kestrel::dasmUnpk(DasmWriter& out, u32& address, u16 opcode) const {
  dasmPackUnpk<I, M, S>(out, address, opcode);
}

// Byte is the form without an operand. Only the GNU syntaxes write a size suffix and a signed operand.
template <Instr I, Mode M, Size S>
void Kestrel::dasmTrapcc(DasmWriter& out, u32& address, u16) const {
  out << dasm020::trapccMnemonic(I);
  if constexpr (S == Size::Byte) {
    if (!out.gnu()) out.writeTab() << "; (2+)";
  } else {
    const u32 value = dasmImmediate<S>(*this, address);
    if (out.gnu()) out.writeSizeSuffix<S>().writeTab().template writeImmediateSigned<S>(value);
    else out.writeTab().writeImmediateUnsigned<Size::Long>(value) << "; (2+)";
  }
}

template <Instr I, Mode M, Size S>
void Kestrel::dasmCallm(DasmWriter& out, u32& address, u16 opcode) const {
  const u32 ext = dasmReadWord<Size::Word>(address);
  const DasmEa ea = dasmOperand<M, Size::Long>(*this, opcode & 7, address);
  out << "callm";
  out.writeTab();
  if (out.gnu()) out.writeImmediateSigned<Size::Byte>(ext);
  else out.writeImmediateUnsigned<Size::Long>(ext & 0xFF);
  out.writeSep().template writeEa<M, Size::Long>(ea);
  dasm020::note(out, "; (2)");
}

template <Instr I, Mode M, Size S>
void Kestrel::dasmRtm(DasmWriter& out, u32&, u16 opcode) const {
  out << "rtm";
  out.writeTab().writeRn(opcode & 15);
  dasm020::note(out, "; (2)");
}

template <Instr I, Mode M, Size S, int F>
void Kestrel::dasmMove16(DasmWriter& out, u32& address, u16 opcode) const {
  static_assert(F >= 0 && F <= 4);
  if constexpr (F == 4) {
    const u32 start = address;
    const u32 ext = dasmReadWord<Size::Word>(address);
    if ((ext & 0x8FFF) != 0x8000) {
      address = start;
      return dasmIllegal<I, M, S>(out, address, opcode);
    }
    out << "move16";
    out.writeTab().writeEaPostIncrement(dasm020::registerOperand(opcode, address)).writeSep();
    out.writeEaPostIncrement(dasm020::registerOperand(ext >> 12, address));
  } else {
    const u32 target = dasmReadLong(address);
    const DasmEa ay = dasm020::registerOperand(opcode, address);
    const auto reg = [&] {
      if constexpr (F < 2) out.writeEaPostIncrement(ay);
      else out.writeEaIndirect(ay);
    };
    out << "move16";
    out.writeTab();
    if constexpr (F % 2 == 0) reg(), out.writeSep().writeUnsigned(target);
    else out.writeUnsigned(target).writeSep(), reg();
  }
  out.writeAvailability<I, M, S>();
}

namespace dasm020 {

// CINV and CPUSH: the scope letter, the cache and, for a line or a page, the address register. Scope 0 is
// no instruction.
template <bool Push>
bool cacheOperation(DasmWriter& out, u16 opcode, u32 address) {
  const unsigned scope = opcode >> 3 & 3;
  if (scope == 0) return false;
  static constexpr const char* caches[4] = {"nc", "dc", "ic", "bc"};
  out << (Push ? "cpush" : "cinv") << "-lpa"[scope];
  out.writeTab() << caches[opcode >> 6 & 3];
  if (scope != 3) out.writeSep().writeEaIndirect(registerOperand(opcode, address));
  note(out, "; (4)");
  return true;
}

}  // namespace dasm020

template <Instr I, Mode M, Size S>
void Kestrel::dasmCinv(DasmWriter& out, u32& address, u16 opcode) const {
  if (!dasm020::cacheOperation<false>(out, opcode, address)) dasmIllegal<I, M, S>(out, address, opcode);
}

template <Instr I, Mode M, Size S>
void Kestrel::dasmCpush(DasmWriter& out, u32& address, u16 opcode) const {
  if (!dasm020::cacheOperation<true>(out, opcode, address)) dasmIllegal<I, M, S>(out, address, opcode);
}

KESTREL_DASM_FAMILY(dasmBitField)
KESTREL_DASM_FAMILY(dasmBitFieldEa)
KESTREL_DASM_FAMILY(dasmCas)
KESTREL_DASM_FAMILY(dasmCas2)
KESTREL_DASM_FAMILY(dasmChkCmp2)
KESTREL_DASM_FAMILY(dasmDivl)
KESTREL_DASM_FAMILY(dasmMull)
KESTREL_DASM_FAMILY(dasmPack)
KESTREL_DASM_FAMILY(dasmUnpk)
KESTREL_DASM_FAMILY(dasmTrapcc)
KESTREL_DASM_FAMILY(dasmCallm)
KESTREL_DASM_FAMILY(dasmRtm)
KESTREL_DASM_FAMILY(dasmCinv)
KESTREL_DASM_FAMILY(dasmCpush)

template <int F>
struct dasmMove16Printer {
  template <Instr I, Mode M, Size S>
  static constexpr Kestrel::DasmHandler dasm = &Kestrel::dasmMove16<I, M, S, F>;
};

}  // namespace kestrel
