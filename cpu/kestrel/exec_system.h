// Kestrel's default handlers: ILLEGAL (every opcode no family claims), line A with its software traps, and
// line F. Each raises its exception and then reports the whole cost, exception processing included.
#pragma once

#include "cpu/kestrel/access.h"

namespace kestrel {

namespace detail {

// The 68020 totals are reported plus penaltyCycles, which its handlers zero on entry.
template <Core C>
constexpr int cycles(int c68000, int c68010, int c68020) {
  return C == Core::C68000 ? c68000 : C == Core::C68010 ? c68010 : c68020;
}

}  // namespace detail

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

// The text of these three comes with the disassembler's writer; until then they write nothing.
template <Instr I, Mode M, Size S>
void Kestrel::dasmIllegal(DasmWriter&, u32&, u16) const {}

template <Instr I, Mode M, Size S>
void Kestrel::dasmLineA(DasmWriter&, u32&, u16) const {}

template <Instr I, Mode M, Size S>
void Kestrel::dasmLineF(DasmWriter&, u32&, u16) const {}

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
