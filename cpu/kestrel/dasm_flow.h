// Disassembly of the relative branches (Bcc, BRA and BSR in their byte, word and long forms), DBcc, the jumps
// and the returns. None of them refuses what it reads but the plain syntax's byte branch of -1.
#pragma once

#include "cpu/kestrel/dasm_arith.h"

namespace kestrel {

namespace detail {

constexpr const char* branchMnemonic(Instr i) {
  switch (i) {
    case Instr::BRA: return "bra";
    case Instr::BSR: return "bsr";
    case Instr::BHI: return "bhi";
    case Instr::BLS: return "bls";
    case Instr::BCC: return "bcc";
    case Instr::BCS: return "bcs";
    case Instr::BNE: return "bne";
    case Instr::BEQ: return "beq";
    case Instr::BVC: return "bvc";
    case Instr::BVS: return "bvs";
    case Instr::BPL: return "bpl";
    case Instr::BMI: return "bmi";
    case Instr::BGE: return "bge";
    case Instr::BLT: return "blt";
    case Instr::BGT: return "bgt";
    case Instr::BLE: return "ble";
    default: return "?";
  }
}

}  // namespace detail

// The target is taken from the word behind the opcode and is not masked to 24 bits.
template <Instr I, Mode M, Size S>
void Kestrel::dasmBcc(DasmWriter& out, u32& address, u16 opcode) const {
  const u32 base = address + 2;
  i32 displacement;
  if constexpr (S == Size::Byte) displacement = static_cast<i8>(opcode & 0xFF);
  else if constexpr (S == Size::Word) displacement = static_cast<i16>(dasmReadWord<Size::Word>(address));
  else displacement = static_cast<i32>(dasmReadLong(address));
  const u32 target = base + static_cast<u32>(displacement);
  // The plain syntax reads a byte displacement of -1 as the long form's marker.
  if constexpr (S == Size::Byte) {
    if (out.plain() && (opcode & 0xFF) == 0xFF) return dasmIllegal<I, M, S>(out, address, opcode);
  }
  out << detail::branchMnemonic(I);
  if (out.gnu()) out.writeBranchSizeSuffix<S>();
  out.writeTab().writeUnsigned(target);
  out.writeAvailability<I, M, S>();
}

template <Instr I, Mode M, Size S>
void Kestrel::dasmBra(DasmWriter& out, u32& address, u16 opcode) const {
  dasmBcc<I, M, S>(out, address, opcode);
}

template <Instr I, Mode M, Size S>
void Kestrel::dasmBsr(DasmWriter& out, u32& address, u16 opcode) const {
  dasmBcc<I, M, S>(out, address, opcode);
}

template <Instr I, Mode M, Size S>
void Kestrel::dasmDbcc(DasmWriter& out, u32& address, u16 opcode) const {
  const u32 base = address + 2;
  const u32 target = base + static_cast<u32>(static_cast<i32>(static_cast<i16>(dasmReadWord<Size::Word>(address))));
  // DBCC to DBVS run in the order of BCC to BVS, so each shares its branch's mnemonic behind a "d".
  if constexpr (I == Instr::DBF) out << (out.gnu() ? "dbf" : "dbra");
  else if constexpr (I == Instr::DBT) out << "dbt";
  else out << 'd' << detail::branchMnemonic(static_cast<Instr>(static_cast<int>(I) - static_cast<int>(Instr::DBCC) +
                                                               static_cast<int>(Instr::BCC)));
  out.writeTab().writeDn(opcode & 7).writeSep().writeUnsigned(target);
}

template <Instr I, Mode M, Size S>
void Kestrel::dasmJmp(DasmWriter& out, u32& address, u16 opcode) const {
  const DasmEa ea = dasmOperand<M, Size::Long>(*this, opcode & 7, address);
  out << "jmp";
  out.writeTab().template writeEa<M, Size::Long>(ea);
}

template <Instr I, Mode M, Size S>
void Kestrel::dasmJsr(DasmWriter& out, u32& address, u16 opcode) const {
  const DasmEa ea = dasmOperand<M, Size::Long>(*this, opcode & 7, address);
  out << "jsr";
  out.writeTab().template writeEa<M, Size::Long>(ea);
}

// The displacement is signed in every syntax, unlike an immediate operand.
template <Instr I, Mode M, Size S>
void Kestrel::dasmRtd(DasmWriter& out, u32& address, u16) const {
  const u32 displacement = dasmReadWord<Size::Word>(address);
  out << "rtd";
  out.writeTab().writeImmediateSigned<Size::Word>(displacement).template writeAvailability<I, M, S>();
}

template <Instr I, Mode M, Size S>
void Kestrel::dasmNop(DasmWriter& out, u32&, u16) const {
  out << "nop";
}

template <Instr I, Mode M, Size S>
void Kestrel::dasmRte(DasmWriter& out, u32&, u16) const {
  out << "rte";
}

template <Instr I, Mode M, Size S>
void Kestrel::dasmRtr(DasmWriter& out, u32&, u16) const {
  out << "rtr";
}

template <Instr I, Mode M, Size S>
void Kestrel::dasmRts(DasmWriter& out, u32&, u16) const {
  out << "rts";
}

KESTREL_DASM_FAMILY(dasmBcc)
KESTREL_DASM_FAMILY(dasmBra)
KESTREL_DASM_FAMILY(dasmBsr)
KESTREL_DASM_FAMILY(dasmDbcc)
KESTREL_DASM_FAMILY(dasmJmp)
KESTREL_DASM_FAMILY(dasmJsr)
KESTREL_DASM_FAMILY(dasmNop)
KESTREL_DASM_FAMILY(dasmRtd)
KESTREL_DASM_FAMILY(dasmRte)
KESTREL_DASM_FAMILY(dasmRtr)
KESTREL_DASM_FAMILY(dasmRts)

}  // namespace kestrel
