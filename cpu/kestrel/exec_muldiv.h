// Kestrel's word multiply and divide handlers: MULU.W, MULS.W, DIVU.W and DIVS.W on the three cores. The
// times are fixed per core and source mode; no operand value enters them. Register numbers: x is opcode
// bits 11-9 (the destination), n bits 2-0.
#pragma once

#include "cpu/kestrel/exec_arith.h"

namespace kestrel {

namespace detail {

// The product is formed and stored after the prefetch, so a fault there leaves Dn and the flags alone.
template <Core C, Mode M, class Multiply>
inline void multiply(Kestrel& k, u16 opcode, int time010, Multiply product) {
  begin<C>(k);
  const int x = (opcode >> 9) & 7;
  const u32 src = fetchSource<C, M, Size::Word>(k, opcode & 7);
  k.prefetch<C, SAMPLE_IPL>();
  k.reg.d(x) = product(static_cast<u16>(src), static_cast<u16>(k.reg.d(x)));
  constexpr int ea = eaTime<M, Size::Word>();
  finish<C>(k, (C == Core::C68000 ? 54 : time010) + ea, 25 + sourceBase020[static_cast<int>(M)]);
}

// A zero divisor raises vector 5 with nothing changed and no prefetch of its own; otherwise Dn and the
// flags change before the prefetch, and an overflow costs the full time.
template <Core C, Mode M, class Divide>
inline void divide(Kestrel& k, u16 opcode, int time000, int time010, int base020, Divide quotient) {
  begin<C>(k);
  const int x = (opcode >> 9) & 7;
  const u32 divisor = fetchSource<C, M, Size::Word>(k, opcode & 7);
  if (divisor == 0) {
    k.execException<C>(ExceptionType::DivideByZero, 0);
    finish<C>(k, C == Core::C68000 ? 38 : 44, 38);
    return;
  }
  k.reg.d(x) = quotient(k.reg.d(x), static_cast<u16>(divisor));
  k.prefetch<C, SAMPLE_IPL>();
  constexpr int ea = eaTime<M, Size::Word>();
  finish<C>(k, (C == Core::C68000 ? time000 : time010) + ea, base020 + sourceBase020[static_cast<int>(M)]);
}

}  // namespace detail

template <Core C, Instr I, Mode M, Size S>
void Kestrel::execMulu(u16 opcode) {
  detail::multiply<C, M>(*this, opcode, 30, [this](u16 src, u16 dst) { return muluW<C>(src, dst); });
}

// The 68010 charges MULS two cycles more than MULU.
template <Core C, Instr I, Mode M, Size S>
void Kestrel::execMuls(u16 opcode) {
  detail::multiply<C, M>(*this, opcode, 32, [this](u16 src, u16 dst) { return mulsW<C>(src, dst); });
}

template <Core C, Instr I, Mode M, Size S>
void Kestrel::execDivu(u16 opcode) {
  detail::divide<C, M>(*this, opcode, 140, 108, 42, [this](u32 dividend, u16 divisor) { return divuW<C>(dividend, divisor); });
}

template <Core C, Instr I, Mode M, Size S>
void Kestrel::execDivs(u16 opcode) {
  detail::divide<C, M>(*this, opcode, 158, 122, 54, [this](u32 dividend, u16 divisor) { return divsW<C>(dividend, divisor); });
}

#define KESTREL_MULDIV_FAMILY(Name, handler)                                    \
  struct Name {                                                                 \
    template <Core C, Instr I, Mode M, Size S>                                  \
    static constexpr Kestrel::ExecHandler exec = &Kestrel::handler<C, I, M, S>; \
  };

KESTREL_MULDIV_FAMILY(MuluFamily, execMulu)
KESTREL_MULDIV_FAMILY(MulsFamily, execMuls)
KESTREL_MULDIV_FAMILY(DivuFamily, execDivu)
KESTREL_MULDIV_FAMILY(DivsFamily, execDivs)
#undef KESTREL_MULDIV_FAMILY

}  // namespace kestrel
