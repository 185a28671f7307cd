// What every disassembly handler shares: the word and long fetch through read16Dasm, the operand records
// (DasmEaIndex, DasmEaAbsoluteLong and the rule by mode), the writer's size-dependent operations, and the
// fallbacks that print an opcode as data (dasmIllegal, dasmLineA, dasmLineF). Handlers fetch every extension
// word here and leave the running address on the last word they read.
#pragma once

#include "cpu/kestrel/kestrel.h"

namespace kestrel {

template <Size S>
inline u32 Kestrel::dasmReadWord(u32& address) const {
  address += 2;
  // Handlers are const; only the read hook, which a subclass may give state, is not.
  return const_cast<Kestrel*>(this)->read16Dasm(address);
}

inline u32 Kestrel::dasmReadLong(u32& address) const {
  const u32 high = dasmReadWord<Size::Word>(address);
  return high << 16 | dasmReadWord<Size::Word>(address);
}

// A (d8,An,Xn) or (d8,PC,Xn) record: the index word, then the base and outer displacements of a full word.
template <Mode M, Size S>
inline void DasmEaIndex(DasmEa& ea, const Kestrel& core, int reg, u32& address) {
  static_assert(M == Mode::Index || M == Mode::PcIndex);
  ea.reg = static_cast<u16>(reg);
  ea.pc = address;
  const u32 ext = core.dasmReadWord<S>(address);
  ea.extValue = ext;
  ea.baseDisp = 0;
  ea.outerDisp = 0;
  if (!(ext & 0x100)) return;
  ea.baseWords = static_cast<u8>(Kestrel::baseDispWords(static_cast<u16>(ext)));
  ea.outerWords = static_cast<u8>(Kestrel::outerDispWords(static_cast<u16>(ext)));
  // The plain syntax reads no outer displacement for a suppressed index with post-indexing.
  if (core.instrStyle.syntax == DasmSyntax::plain && (ext & 0x47) > 0x43) ea.outerWords = 0;
  const auto displacement = [&](int words) -> i32 {
    if (words == 1) return static_cast<i16>(core.dasmReadWord<Size::Word>(address));
    if (words == 2) return static_cast<i32>(core.dasmReadLong(address));
    return 0;
  };
  ea.baseDisp = displacement(ea.baseWords);
  ea.outerDisp = displacement(ea.outerWords);
}

template <Size S>
inline void DasmEaAbsoluteLong(DasmEa& ea, const Kestrel& core, int reg, u32& address) {
  ea.reg = static_cast<u16>(reg);
  ea.pc = address;
  const u32 high = core.dasmReadWord<Size::Word>(address);
  ea.extValue = high << 16 | core.dasmReadWord<Size::Word>(address);
}

// The operand of mode M and register reg, with its extension words fetched in stream order.
template <Mode M, Size S>
inline DasmEa dasmOperand(const Kestrel& core, int reg, u32& address) {
  DasmEa ea;
  if constexpr (M == Mode::Index || M == Mode::PcIndex) {
    DasmEaIndex<M, S>(ea, core, reg, address);
  } else if constexpr (M == Mode::AbsLong) {
    DasmEaAbsoluteLong<S>(ea, core, reg, address);
  } else {
    ea.pc = address;
    ea.reg = static_cast<u16>(reg);
    if constexpr (M == Mode::Disp || M == Mode::AbsShort || M == Mode::PcDisp) {
      ea.extValue = core.dasmReadWord<Size::Word>(address);
    } else if constexpr (M == Mode::Immediate) {
      ea.extValue = S == Size::Long ? core.dasmReadLong(address) : core.dasmReadWord<S>(address);
    }
  }
  return ea;
}

// An immediate of size S as the instruction stream holds it: one word for byte and word, two for long.
template <Size S>
inline u32 dasmImmediate(const Kestrel& core, u32& address) {
  if constexpr (S == Size::Long) return core.dasmReadLong(address);
  else return core.dasmReadWord<S>(address);
}

template <Size S>
inline DasmWriter& DasmWriter::writeSizeSuffix() {
  const bool dot = syntax() == DasmSyntax::motorola || syntax() == DasmSyntax::plain;
  const char letter = S == Size::Byte ? 'b' : S == Size::Word ? 'w' : 'l';
  if (dot) *this << '.';
  return *this << letter;
}

template <Size S>
inline DasmWriter& DasmWriter::writeBranchSizeSuffix() {
  if (plain()) return *this;
  const char letter = S == Size::Byte ? 's' : S == Size::Word ? 'w' : 'l';
  if (syntax() == DasmSyntax::motorola) *this << '.';
  return *this << letter;
}

template <Size S>
inline DasmWriter& DasmWriter::writeImmediateSigned(u32 value) {
  i64 v;
  if constexpr (S == Size::Byte) v = static_cast<i8>(value);
  else if constexpr (S == Size::Word) v = static_cast<i16>(value);
  else v = static_cast<i32>(value);
  return *this << '#', writeSigned(v);
}

template <Size S>
inline DasmWriter& DasmWriter::writeImmediateUnsigned(u32 value) {
  if constexpr (S == Size::Byte) value &= 0xFF;
  else if constexpr (S == Size::Word) value &= 0xFFFF;
  return *this << '#', writeUnsigned(value);
}

namespace detail {

constexpr bool isBranch(Instr i) {
  return (i >= Instr::BCC && i <= Instr::BVS) || i == Instr::BRA || i == Instr::BSR;
}

}  // namespace detail

// One fixed note per instruction form; none in the GNU syntaxes.
template <Instr I, Mode M, Size S>
inline DasmWriter& DasmWriter::writeAvailability(u32) {
  if (gnu()) return *this;
  if constexpr (I == Instr::MOVE16) return *this << "; (4)";
  else if constexpr (detail::isBranch(I) && S == Size::Long) return *this << "; (2+)";
  else if constexpr (I == Instr::CMPI && (M == Mode::PcDisp || M == Mode::PcIndex)) return *this << "; (1+)";
  else if constexpr (I == Instr::RTD || I == Instr::MOVES) return *this << "; (1+)";
  else if constexpr ((I == Instr::CHK || I == Instr::LINK) && S == Size::Long) return *this << "; (2+)";
  else if constexpr (I == Instr::TST && (M == Mode::An || M == Mode::PcDisp || M == Mode::PcIndex ||
                                         M == Mode::Immediate))
    return *this << "; (2+)";
  else if constexpr (I == Instr::EXTB) return *this << "; (2+)";
  else return *this;
}

template <Instr I>
inline DasmWriter& DasmWriter::writeMulDivMnemonic() {
  static_assert(I == Instr::DIVS || I == Instr::DIVU || I == Instr::MULS || I == Instr::MULU);
  return *this << (I == Instr::DIVS ? "divs" : I == Instr::DIVU ? "divu" : I == Instr::MULS ? "muls" : "mulu");
}

template <Size S>
inline DasmWriter& DasmWriter::writeEaImmediate(const DasmEa& ea) {
  return gnu() ? writeImmediateSigned<S>(ea.extValue) : writeImmediateUnsigned<S>(ea.extValue);
}

template <Mode M, Size S>
inline DasmWriter& DasmWriter::writeEa(const DasmEa& ea) {
  if constexpr (M == Mode::Dn) return writeEaDn(ea);
  else if constexpr (M == Mode::An) return writeEaAn(ea);
  else if constexpr (M == Mode::AddrInd) return writeEaIndirect(ea);
  else if constexpr (M == Mode::PostInc) return writeEaPostIncrement(ea);
  else if constexpr (M == Mode::PreDec) return writeEaPreDecrement(ea);
  else if constexpr (M == Mode::Disp) return writeEaDisplacement(ea);
  else if constexpr (M == Mode::Index) return writeEaIndex(ea);
  else if constexpr (M == Mode::AbsShort) return writeEaAbsoluteShort(ea);
  else if constexpr (M == Mode::AbsLong) return writeEaAbsoluteLong(ea);
  else if constexpr (M == Mode::PcDisp) return writeEaPcDisplacement(ea);
  else if constexpr (M == Mode::PcIndex) return writeEaPcIndex(ea);
  else if constexpr (M == Mode::Immediate) return writeEaImmediate<S>(ea);
  else return *this;
}

// The opcode as a data word: ".short" and the plain number in the GNU syntaxes, otherwise "dc.w", the
// four-digit word and what the word is; the plain syntax tabs only the line-A and line-F words.
inline void dasmDataWord(DasmWriter& out, u16 opcode, const char* note, bool tabInPlain) {
  if (out.gnu()) {
    out << ".short ", out.writeSigned(opcode);
    return;
  }
  out << "dc.w ";
  if (!out.plain() || tabInPlain) out.writeTab();
  out.writeImm<16>(opcode) << note;
}

template <Instr I, Mode M, Size S>
void Kestrel::dasmIllegal(DasmWriter& out, u32&, u16 opcode) const {
  dasmDataWord(out, opcode, "; ILLEGAL", false);
}

template <Instr I, Mode M, Size S>
void Kestrel::dasmLineA(DasmWriter& out, u32&, u16 opcode) const {
  dasmDataWord(out, opcode, "; opcode 1010", true);
}

template <Instr I, Mode M, Size S>
void Kestrel::dasmLineF(DasmWriter& out, u32&, u16 opcode) const {
  dasmDataWord(out, opcode, "; opcode 1111", true);
}

}  // namespace kestrel
