// Disassembly of the coprocessor interface of the 68020 and 68030: cpBcc, cpGEN, cpScc, cpRESTORE, cpSAVE,
// cpDBcc and cpTRAPcc for any coprocessor id, printed without knowing the coprocessor. The id is one
// decimal digit in front of the mnemonic and the words the coprocessor would read are shown as they stand.
// The GNU syntaxes print every one of them as a data word.
#pragma once

#include "cpu/kestrel/dasm_68020.h"

namespace kestrel {

namespace dasm020 {

// The id digit and the mnemonic stem; the id is decimal whatever the number style.
inline DasmWriter& coprocessorMnemonic(DasmWriter& out, u16 opcode, const char* stem) {
  return out.writeSignedDec(opcode >> 9 & 7) << stem;
}

inline DasmWriter& coprocessorExtension(DasmWriter& out, u32 ext) {
  return out.writeSigned(ext & 0xFFFF) << ") (2-3)";
}

}  // namespace dasm020

template <Instr I, Mode M, Size S>
void Kestrel::dasmCpBcc(DasmWriter& out, u32& address, u16 opcode) const {
  if (out.gnu()) return dasmIllegal<I, M, S>(out, address, opcode);
  const u32 start = address;
  const u32 ext = dasmReadWord<Size::Word>(address);
  u32 displacement;
  if constexpr (S == Size::Long) displacement = dasmReadLong(address);
  else displacement = static_cast<u32>(static_cast<i32>(static_cast<i16>(dasmReadWord<Size::Word>(address))));
  const u32 word = dasmReadWord<Size::Word>(address);
  dasm020::coprocessorMnemonic(out, opcode, "b").writeFpuCond(opcode & 0x3F);
  out.writeTab().writeImmediateSigned<Size::Word>(word) << "; ";
  out.writeUnsigned(start + 2 + displacement) << " (extension = ";
  dasm020::coprocessorExtension(out, ext);
}

template <Instr I, Mode M, Size S>
void Kestrel::dasmCpGen(DasmWriter& out, u32& address, u16 opcode) const {
  if (out.gnu()) return dasmIllegal<I, M, S>(out, address, opcode);
  const u32 command = dasmReadLong(address);
  dasm020::coprocessorMnemonic(out, opcode, "gen").writeTab().writeImmediateUnsigned<Size::Long>(command) << "; (2-3)";
}

template <Instr I, Mode M, Size S>
void Kestrel::dasmCpScc(DasmWriter& out, u32& address, u16 opcode) const {
  if (out.gnu()) return dasmIllegal<I, M, S>(out, address, opcode);
  const u32 condition = dasmReadWord<Size::Word>(address);
  const u32 ext = dasmReadWord<Size::Word>(address);
  const DasmEa ea = dasmOperand<M, S>(*this, opcode & 7, address);
  dasm020::coprocessorMnemonic(out, opcode, "s").writeFpuCond(condition & 0x3F);
  out.writeTab().template writeEa<M, S>(ea) << "; (extension = ";
  dasm020::coprocessorExtension(out, ext);
}

// One space, not the tab, before the operand.
template <Instr I, Mode M, Size S>
void Kestrel::dasmCpRestore(DasmWriter& out, u32& address, u16 opcode) const {
  if (out.gnu()) return dasmIllegal<I, M, S>(out, address, opcode);
  const DasmEa ea = dasmOperand<M, Size::Word>(*this, opcode & 7, address);
  dasm020::coprocessorMnemonic(out, opcode, "restore ").template writeEa<M, Size::Word>(ea) << "; (2-3)";
}

template <Instr I, Mode M, Size S>
void Kestrel::dasmCpSave(DasmWriter& out, u32& address, u16 opcode) const {
  if (out.gnu()) return dasmIllegal<I, M, S>(out, address, opcode);
  const DasmEa ea = dasmOperand<M, Size::Word>(*this, opcode & 7, address);
  dasm020::coprocessorMnemonic(out, opcode, "save").writeTab().template writeEa<M, Size::Word>(ea) << "; (2-3)";
}

// Four words: the condition, the coprocessor's extension, the displacement and one more, shown as an
// immediate.
template <Instr I, Mode M, Size S>
void Kestrel::dasmCpDbcc(DasmWriter& out, u32& address, u16 opcode) const {
  if (out.gnu()) return dasmIllegal<I, M, S>(out, address, opcode);
  const u32 start = address;
  const u32 condition = dasmReadWord<Size::Word>(address);
  const u32 ext = dasmReadWord<Size::Word>(address);
  const i16 displacement = static_cast<i16>(dasmReadWord<Size::Word>(address));
  const u32 word = dasmReadWord<Size::Word>(address);
  dasm020::coprocessorMnemonic(out, opcode, "db").writeFpuCond(condition & 0x3F);
  out.writeTab().writeDn(opcode & 7) << ',';
  out.writeImmediateSigned<Size::Word>(word) << "; ";
  out.writeUnsigned(start + 2 + static_cast<u32>(static_cast<i32>(displacement))) << " (extension = ";
  dasm020::coprocessorExtension(out, ext);
}

// Operation modes 2 to 4 carry a word, a long or no operand; 5 to 7 are no cpTRAPcc and print as one word.
template <Instr I, Mode M, Size S>
void Kestrel::dasmCpTrapcc(DasmWriter& out, u32& address, u16 opcode) const {
  if (out.gnu()) return dasmIllegal<I, M, S>(out, address, opcode);
  const u32 start = address;
  const u32 condition = dasmReadWord<Size::Word>(address);
  const u32 ext = dasmReadWord<Size::Word>(address);
  const unsigned form = opcode & 7;
  u32 operand = 0;
  if (form == 2) operand = dasmReadWord<Size::Word>(address);
  else if (form == 3) operand = dasmReadLong(address);
  else if (form != 4) {
    address = start;
    if ((opcode >> 9 & 7) == 0) out << "MMU 001 group";
    else out << "dc.w ", out.writeTab().writeImm<16>(opcode) << "; opcode 1111";
    return;
  }
  dasm020::coprocessorMnemonic(out, opcode, "trap").writeFpuCond(condition & 0x3F);
  out.writeTab(9);
  if (form != 4) out.writeTab(10).writeImmediateUnsigned<Size::Long>(operand);
  out << "; (extension = ";
  dasm020::coprocessorExtension(out, ext);
}

KESTREL_DASM_FAMILY(dasmCpBcc)
KESTREL_DASM_FAMILY(dasmCpGen)
KESTREL_DASM_FAMILY(dasmCpScc)
KESTREL_DASM_FAMILY(dasmCpRestore)
KESTREL_DASM_FAMILY(dasmCpSave)
KESTREL_DASM_FAMILY(dasmCpDbcc)
KESTREL_DASM_FAMILY(dasmCpTrapcc)

}  // namespace kestrel
