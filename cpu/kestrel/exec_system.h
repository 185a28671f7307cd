// Kestrel's default handlers: ILLEGAL (every opcode no family claims), line A with its software traps, and
// line F. Each raises its exception and then reports the whole cost, exception processing included. Also the
// fault-record builders that intercepting handlers use to replace an address error with their own record.
#pragma once

#include "cpu/kestrel/access.h"
#include "cpu/kestrel/dasm_operands.h"

namespace kestrel {

namespace detail {

// The 68020 totals are reported plus penaltyCycles, which its handlers zero on entry.
template <Core C>
constexpr int cycles(int c68000, int c68010, int c68020) {
  return C == Core::C68000 ? c68000 : C == Core::C68010 ? c68010 : c68020;
}

}  // namespace detail

template <u32 O>
inline FaultRecord Kestrel::makeFrame(u32 address, u32 pc) {
  static_assert(!((O & FaultPcPlus2) && (O & FaultPcMinus2)) && !((O & FaultSswData) && (O & FaultSswInstr)));
  const u16 ird = queue.ird;
  const u16 sr = getSR();
  // The space options change the lines for good, not only the record.
  if constexpr ((O & FaultSpaceData) != 0) fcl = 1;
  if constexpr ((O & FaultSpaceProgram) != 0) fcl = 2;
  const u16 fc = readFC();
  FaultRecord record{};
  const u16 kind = ((O & FaultWrite) ? 0 : 0x10) | ((O & FaultNotInstr) ? 0x08 : 0);
  record.code = static_cast<u16>((ird & 0xFFE0) | fc | kind);
  record.addr = (O & FaultAddrPlus2) ? address + 2 : address;
  record.ird = ird;
  record.sr = sr;
  record.pc = (O & FaultPcPlus2) ? pc + 2 : (O & FaultPcMinus2) ? pc - 2 : pc;
  record.fc = fc;
  record.ssw = static_cast<u16>(fc | ((O & FaultSswData) ? 0x1100 : (O & FaultSswInstr) ? 0x2100 : 0));
  return record;
}

inline FaultRecord Kestrel::makeFrame(u32 address, u32 pc, u16 sr, u16 ird) {
  fcl = 1;
  const u16 fc = readFC();
  return FaultRecord{static_cast<u16>((ird & 0xFFE0) | fc), address, ird, sr, pc, fc, fc};
}

template <Core C, Instr I, Mode M, Size S>
void Kestrel::execIllegal(u16) {
  if constexpr (C == Core::C68020) penaltyCycles = 0;
  execException<C>(ExceptionType::Illegal, 0);
  sync(detail::cycles<C>(34, 38, 20) + (C == Core::C68020 ? penaltyCycles : 0));
}

template <Core C, Instr I, Mode M, Size S>
void Kestrel::execLineA(u16 opcode) {
  if constexpr (C == Core::C68020) penaltyCycles = 0;
  if (const SoftwareTraps::Trap* trap = debugger.softwareTraps.find(opcode)) {
    // The replaced word runs next, as if it stood at the trap's address; this step costs nothing.
    reg.pc = reg.pc0;
    queue.irc = trap->instruction;
    prefetch<C>();
    softwareTrapReached(reg.pc0);
    return;
  }
  execException<C>(ExceptionType::LineA, 0);
  sync(detail::cycles<C>(34, 4, 20) + (C == Core::C68020 ? penaltyCycles : 0));
}

template <Core C, Instr I, Mode M, Size S>
void Kestrel::execLineF(u16) {
  if constexpr (C == Core::C68020) penaltyCycles = 0;
  execException<C>(ExceptionType::LineF, 0);
  sync(detail::cycles<C>(34, 38, 34) + (C == Core::C68020 ? penaltyCycles : 0));
}

// Family traits: registration picks an instance by (core, Instr, Mode, Size) through these.
struct IllegalFamily {
  template <Core C, Instr I, Mode M, Size S>
  static constexpr Kestrel::ExecHandler exec = &Kestrel::execIllegal<C, I, M, S>;
  template <Instr I, Mode M, Size S>
  static constexpr Kestrel::DasmHandler dasm = &Kestrel::dasmIllegal<I, M, S>;
};

struct LineAFamily {
  template <Core C, Instr I, Mode M, Size S>
  static constexpr Kestrel::ExecHandler exec = &Kestrel::execLineA<C, I, M, S>;
  template <Instr I, Mode M, Size S>
  static constexpr Kestrel::DasmHandler dasm = &Kestrel::dasmLineA<I, M, S>;
};

struct LineFFamily {
  template <Core C, Instr I, Mode M, Size S>
  static constexpr Kestrel::ExecHandler exec = &Kestrel::execLineF<C, I, M, S>;
  template <Instr I, Mode M, Size S>
  static constexpr Kestrel::DasmHandler dasm = &Kestrel::dasmLineF<I, M, S>;
};

}  // namespace kestrel
