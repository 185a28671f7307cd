// Disassembly of the relative branches: Bcc, BRA and BSR in their byte, word and long forms.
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

KESTREL_DASM_FAMILY(dasmBcc)
KESTREL_DASM_FAMILY(dasmBra)
KESTREL_DASM_FAMILY(dasmBsr)

}  // namespace kestrel
