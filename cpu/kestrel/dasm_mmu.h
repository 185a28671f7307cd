// Disassembly of the MMU instructions: the 68030's general opcodes, whose extension word decides between
// PLOAD, PFLUSHA, PFLUSH, PTEST and PMOVE, and the 68040's PFLUSH and PTEST, which the opcode alone names.
// The 68030 sub-printers check their extension word in the GNU syntaxes only; a word that fits no
// instruction is one data word in every syntax.
#pragma once

#include "cpu/kestrel/dasm_68020.h"

namespace kestrel {

namespace dasm020 {

// The implied mode has no operand and stands as "???".
template <Mode M, Size S>
DasmWriter& writeMmuOperand(DasmWriter& out, const DasmEa& ea) {
  if constexpr (M == Mode::Implied) return out << "???";
  else return out.template writeEa<M, S>(ea);
}

// The PMOVE register of an extension word: its name, or null when the word names none; format 3 words
// carry a register number as well. A PSR-format word moves a word, every other a long.
struct MmuRegister {
  const char* name = nullptr;
  bool numbered = false;
  bool word = false;
};

constexpr MmuRegister mmuRegister(u32 ext) {
  const unsigned field = ext >> 10 & 7;
  switch (ext >> 13 & 7) {
    case 0: return {field == 2 ? "tt0" : field == 3 ? "tt1" : nullptr};
    case 2: {
      constexpr const char* names[8] = {"tc", "drp", "srp", "crp", "cal", "val", "scc", "ac"};
      return {names[field]};
    }
    case 3: {
      constexpr const char* names[8] = {"psr", "pcsr", nullptr, nullptr, "bad", "bac", nullptr, nullptr};
      return {names[field], field >= 2, true};
    }
    default: return {};
  }
}

}  // namespace dasm020

// PLOAD, PTEST and PMOVE by I, entered with the address on the opcode.
template <Instr I, Mode M, Size S>
void Kestrel::dasmMmu(DasmWriter& out, u32& address, u16 opcode) const {
  static_assert(I == Instr::PLOAD || I == Instr::PMOVE || I == Instr::PTEST);
  const u32 start = address;
  const u32 ext = dasmReadWord<Size::Word>(address);
  // PLOAD fetches its operand before the check, the others only when they print it.
  DasmEa ea;
  if constexpr (I == Instr::PLOAD) ea = dasmOperand<M, Size::Long>(*this, opcode & 7, address);
  if (out.gnu() && !isValidExtMMU(I, M, opcode, static_cast<u16>(ext))) {
    address = start;
    return dasmIllegal<I, M, S>(out, address, opcode);
  }
  const char direction = ext & 0x200 ? 'r' : 'w';
  if constexpr (I == Instr::PLOAD) {
    out << "pload" << direction;
    out.writeTab().writeFc(ext & 0x1F).writeSep();
    dasm020::writeMmuOperand<M, Size::Long>(out, ea);
  } else if constexpr (I == Instr::PTEST) {
    ea = dasmOperand<M, Size::Word>(*this, opcode & 7, address);
    out << "ptest" << direction;
    out.writeTab().writeFc(ext & 0x1F).writeSep();
    dasm020::writeMmuOperand<M, Size::Word>(out, ea).writeSep() << (ext >> 10 & 7);
    if (ext & 0x100) out.writeSep().writeAn(ext >> 5 & 7);
  } else {
    out << "pmove";
    if (ext & 0x100) out << "fd";
    out.writeTab();
    const dasm020::MmuRegister r = dasm020::mmuRegister(ext);
    const auto registerText = [&] {
      if (out.mit()) out << '%';
      if (r.name) out << r.name;
      if (r.numbered) out.writeSigned(ext >> 2 & 7);
    };
    if (!r.name) return registerText();
    if (r.word) ea = dasmOperand<M, Size::Word>(*this, opcode & 7, address);
    else ea = dasmOperand<M, Size::Long>(*this, opcode & 7, address);
    const auto operand = [&] {
      if (r.word) dasm020::writeMmuOperand<M, Size::Word>(out, ea);
      else dasm020::writeMmuOperand<M, Size::Long>(out, ea);
    };
    if (ext & 0x200) registerText(), out.writeSep(), operand();
    else operand(), out.writeSep(), registerText();
  }
}

// The 68030 PFLUSH by function code and mask, and with mode field 110 an operand as well.
template <Instr I, Mode M, Size S>
void Kestrel::dasmPflush(DasmWriter& out, u32& address, u16 opcode) const {
  const u32 start = address;
  const u32 ext = dasmReadWord<Size::Word>(address);
  if (out.gnu() && !isValidExtMMU(Instr::PFLUSH, M, opcode, static_cast<u16>(ext))) {
    address = start;
    return dasmIllegal<I, M, S>(out, address, opcode);
  }
  // The Motorola syntaxes read a three-bit mask.
  const bool motorola = out.syntax() == DasmSyntax::motorola || out.syntax() == DasmSyntax::motorola_mit;
  const u32 mask = ext >> 5 & (motorola ? 7 : 15);
  out << "pflush";
  out.writeTab().writeFc(ext & 0x1F).writeSep().writeImmediateUnsigned<Size::Long>(mask);
  if ((ext >> 10 & 7) != 6) return;
  out.writeSep();
  const DasmEa ea = dasmOperand<M, Size::Word>(*this, opcode & 7, address);
  dasm020::writeMmuOperand<M, Size::Word>(out, ea);
}

template <Instr I, Mode M, Size S>
void Kestrel::dasmPGen(DasmWriter& out, u32& address, u16 opcode) const {
  const u32 ext = dasmReadWord<Size::Word>(address);
  address -= 2;
  if ((ext & 0xFDE0) == 0x2000) return dasmMmu<Instr::PLOAD, M, S>(out, address, opcode);
  if ((ext & 0xFE00) == 0x2400) {
    dasmReadWord<Size::Word>(address);
    if (out.gnu() && !isValidExtMMU(Instr::PFLUSHA, M, opcode, static_cast<u16>(ext))) {
      address -= 2;
      return dasmIllegal<I, M, S>(out, address, opcode);
    }
    out.writePflushaMnemonic();
    return;
  }
  if ((ext & 0xE200) == 0x2000) return dasmPflush<Instr::PFLUSH, M, S>(out, address, opcode);
  if ((ext & 0xE000) == 0x8000) return dasmMmu<Instr::PTEST, M, S>(out, address, opcode);
  if ((ext & 0xA0FF) == 0 || (ext & 0xFDFF) == 0x6000) return dasmMmu<Instr::PMOVE, M, S>(out, address, opcode);
  dasmIllegal<I, M, S>(out, address, opcode);
}

// The 68040 PFLUSH family by opcode bits 3-4: one page, non-global or any, or all entries.
template <Instr I, Mode M, Size S>
void Kestrel::dasmPflush40(DasmWriter& out, u32& address, u16 opcode) const {
  switch (opcode >> 3 & 3) {
    case 0: out << "pflushn"; break;
    case 1: out << "pflush"; break;
    case 2: out << "pflushan"; return;
    default: out.writePflushaMnemonic(); return;
  }
  out.writeTab().writeEaIndirect(dasm020::registerOperand(opcode, address));
}

template <Instr I, Mode M, Size S>
void Kestrel::dasmPtest40(DasmWriter& out, u32& address, u16 opcode) const {
  out << "ptest" << (opcode & 0x20 ? 'r' : 'w');
  out.writeTab().writeEaIndirect(dasm020::registerOperand(opcode, address));
}

KESTREL_DASM_FAMILY(dasmPGen)
KESTREL_DASM_FAMILY(dasmPflush40)
KESTREL_DASM_FAMILY(dasmPtest40)

}  // namespace kestrel
