// Kestrel's add, subtract and decimal handlers: ADD and SUB in both directions, ADDA/SUBA, ADDI/SUBI,
// ADDQ/SUBQ, ADDX/SUBX, ABCD/SBCD and NBCD. Each family is one template per form; the Instr picks the
// operation, and every instance ends with one sync of its core's total (68020: plus penaltyCycles).
// Register numbers: x is opcode bits 11-9, n (or y) bits 2-0.
#pragma once

#include "cpu/kestrel/alu.h"
#include "cpu/kestrel/exec_system.h"

namespace kestrel {

namespace detail {

// The 68000's effective-address times by mode 0-11, Byte/Word and Long.
inline constexpr int eaTimeShort[12] = {0, 0, 4, 4, 6, 8, 10, 8, 12, 8, 10, 4};
inline constexpr int eaTimeLong[12] = {0, 0, 8, 8, 10, 12, 14, 12, 16, 12, 14, 8};
// The 68020's base for an instruction that reads a source into a register; a read-modify-write
// destination costs two more.
inline constexpr int sourceBase020[12] = {2, 2, 6, 6, 7, 7, 9, 6, 6, 7, 9, 4};

template <Mode M, Size S>
constexpr int eaTime() {
  return (S == Size::Long ? eaTimeLong : eaTimeShort)[static_cast<int>(M)];
}

template <Mode M, Size S>
constexpr int sourceTime020() {
  return M == Mode::Immediate && S == Size::Long ? 6 : sourceBase020[static_cast<int>(M)];
}

template <Mode M>
constexpr int rmwTime020() {
  return sourceBase020[static_cast<int>(M)] + 2;
}

// ADD.L and ADDA.L into a register: the 68010 saves two cycles on register and immediate sources.
template <Core C, Mode M>
constexpr int longIntoRegister() {
  if constexpr (M == Mode::Dn || M == Mode::An) return C == Core::C68000 ? 8 : 6;
  if constexpr (M == Mode::Immediate) return C == Core::C68000 ? 16 : 14;
  return 6 + eaTime<M, Size::Long>();
}

template <Core C>
inline void begin(Kestrel& k) {
  if constexpr (C == Core::C68020) k.penaltyCycles = 0;
}

// classic: the 68000 and 68010 total; base020: the 68020 base.
template <Core C>
inline void finish(Kestrel& k, int classic, int base020) {
  k.syncCycles(C == Core::C68020 ? base020 + k.penaltyCycles : classic);
}

// The quick field 000 stands for 8.
constexpr u32 quick(u16 opcode) {
  const u32 q = (opcode >> 9) & 7;
  return q ? q : 8;
}

// A source operand reduced to its size: registers straight, immediates from the queue, memory through readOp.
template <Core C, Mode M, Size S>
inline u32 fetchSource(Kestrel& k, int n) {
  if constexpr (M == Mode::Dn || M == Mode::An) {
    return k.reg.r[M == Mode::An ? 8 + n : n] & sizeMask<S>();
  } else if constexpr (M == Mode::Immediate) {
    return k.readExt<C, S>();
  } else {
    u32 ea, value;
    return k.readOp<C, M, S>(n, ea, value);
  }
}

// The end of a register-destination form: the 68000 samples inside its prefetch, the later cores copy the
// lines first and then prefetch plainly; the loop instances sample and keep the queue.
template <Core C, bool L>
inline void endIntoRegister(Kestrel& k) {
  if constexpr (L) {
    k.reg.ipl = k.ipl;
    k.loopEnd();
  } else if constexpr (C == Core::C68000) {
    k.prefetch<C, SAMPLE_IPL>();
  } else {
    k.reg.ipl = k.ipl;
    k.prefetch<C>();
  }
}

// The -(Ay),-(Ax) forms of ADDX, SUBX, ABCD and SBCD: source then destination, the result written back
// after the prefetch. Byte and word sample the lines between the two reads; the long form never samples.
template <Core C, Size S, bool L, class Operation>
inline void predecrementPair(Kestrel& k, u16 opcode, Operation operation) {
  const int x = (opcode >> 9) & 7;
  const int y = opcode & 7;
  k.predecrementAn<S>(y);
  const u32 src = k.readM<C, AddressSpace::DATA, S>(k.reg.a(y));
  if constexpr (S != Size::Long) k.reg.ipl = k.ipl;
  k.predecrementAn<S>(x);
  const u32 address = k.reg.a(x);
  const u32 dst = k.readM<C, AddressSpace::DATA, S>(address);
  const u32 result = operation(src, dst);
  if constexpr (L) k.loopEnd();
  else k.prefetch<C>();
  k.writeM<C, S>(address, result);
}

}  // namespace detail

template <Core C, Instr I, Mode M, Size S, bool L>
void Kestrel::execAddEaRg(u16 opcode) {
  detail::begin<C>(*this);
  const int x = (opcode >> 9) & 7;
  const u32 src = detail::fetchSource<C, M, S>(*this, opcode & 7);
  writeD<S>(x, arith<C, I, S>(src, reg.d(x)));
  detail::endIntoRegister<C, L>(*this);
  constexpr int classic = S == Size::Long ? detail::longIntoRegister<C, M>() : 4 + detail::eaTime<M, S>();
  detail::finish<C>(*this, classic, detail::sourceTime020<M, S>());
}

// The loop instances neither read a program word nor sample the lines.
template <Core C, Instr I, Mode M, Size S, bool L>
void Kestrel::execAddRgEa(u16 opcode) {
  detail::begin<C>(*this);
  u32 ea, dst;
  readOp<C, M, S>(opcode & 7, ea, dst);
  const u32 result = arith<C, I, S>(reg.d((opcode >> 9) & 7), dst);
  if constexpr (L) loopEnd();
  else prefetch<C, SAMPLE_IPL>();
  writeM<C, S>(ea, result);
  detail::finish<C>(*this, (S == Size::Long ? 12 : 8) + detail::eaTime<M, S>(), detail::rmwTime020<M>());
}

// Over all 32 bits, a word source sign-extended; no flag changes. A source through the destination
// register itself sees it already stepped.
template <Core C, Instr I, Mode M, Size S, bool L>
void Kestrel::execAdda(u16 opcode) {
  detail::begin<C>(*this);
  const u32 src = detail::signExtend<S>(detail::fetchSource<C, M, S>(*this, opcode & 7));
  u32& an = reg.a((opcode >> 9) & 7);
  an = I == Instr::ADDA ? an + src : an - src;
  detail::endIntoRegister<C, L>(*this);
  constexpr int classic = S == Size::Long ? detail::longIntoRegister<C, M>() : 8 + detail::eaTime<M, S>();
  detail::finish<C>(*this, classic, detail::sourceTime020<M, S>());
}

template <Core C, Instr I, Mode M, Size S>
void Kestrel::execAddiRg(u16 opcode) {
  detail::begin<C>(*this);
  const int n = opcode & 7;
  const u32 result = arith<C, I, S>(readExt<C, S>(), reg.d(n));
  prefetch<C, SAMPLE_IPL>();
  writeD<S>(n, result);
  detail::finish<C>(*this, S != Size::Long ? 8 : C == Core::C68000 ? 16 : 14, 2);
}

// The immediate words come before the destination's extension words; the lines are sampled at the write
// (for a long, between its two words), not at the prefetch.
template <Core C, Instr I, Mode M, Size S>
void Kestrel::execAddiEa(u16 opcode) {
  detail::begin<C>(*this);
  const int n = opcode & 7;
  const u32 imm = readExt<C, S>();
  u32 ea, dst;
  readOp<C, M, S>(n, ea, dst);
  const u32 result = arith<C, I, S>(imm, dst);
  prefetch<C>();
  writeOp<C, M, S, SAMPLE_IPL>(n, ea, result);
  detail::finish<C>(*this, (S == Size::Long ? 20 : 12) + detail::eaTime<M, S>(), detail::rmwTime020<M>());
}

template <Core C, Instr I, Mode M, Size S>
void Kestrel::execAddqDn(u16 opcode) {
  detail::begin<C>(*this);
  const int n = opcode & 7;
  const u32 result = arith<C, I, S>(detail::quick(opcode), reg.d(n));
  prefetch<C, SAMPLE_IPL>();
  writeD<S>(n, result);
  detail::finish<C>(*this, S == Size::Long ? 8 : 4, 2);
}

// Whole register, word size too, and no flag changes.
template <Core C, Instr I, Mode M, Size S>
void Kestrel::execAddqAn(u16 opcode) {
  detail::begin<C>(*this);
  u32& an = reg.a(opcode & 7);
  const u32 q = detail::quick(opcode);
  const u32 value = an;
  prefetch<C, SAMPLE_IPL>();
  an = I == Instr::ADDQ ? value + q : value - q;
  detail::finish<C>(*this, C == Core::C68010 && S == Size::Word ? 4 : 8, 2);
}

template <Core C, Instr I, Mode M, Size S>
void Kestrel::execAddqEa(u16 opcode) {
  detail::begin<C>(*this);
  const int n = opcode & 7;
  u32 ea, dst;
  readOp<C, M, S>(n, ea, dst);
  const u32 result = arith<C, I, S>(detail::quick(opcode), dst);
  prefetch<C, SAMPLE_IPL>();
  writeOp<C, M, S>(n, ea, result);
  detail::finish<C>(*this, (S == Size::Long ? 12 : 8) + detail::eaTime<M, S>(), detail::rmwTime020<M>());
}

template <Core C, Instr I, Mode M, Size S>
void Kestrel::execAddxRg(u16 opcode) {
  detail::begin<C>(*this);
  const int x = (opcode >> 9) & 7;
  const u32 result = arith<C, I, S>(reg.d(opcode & 7), reg.d(x));
  detail::endIntoRegister<C, false>(*this);
  writeD<S>(x, result);
  detail::finish<C>(*this, S != Size::Long ? 4 : C == Core::C68000 ? 8 : 6, 2);
}

// An address error from either read leaves the registers as before the instruction and carries this
// handler's record.
template <Core C, Instr I, Mode M, Size S, bool L>
void Kestrel::execAddxEa(u16 opcode) {
  detail::begin<C>(*this);
  const int x = (opcode >> 9) & 7;
  const int y = opcode & 7;
  constexpr u32 options = C == Core::C68000 ? 0 : FaultSswData;
  predecrementAn<S>(y);
  u32 src;
  try {
    src = readM<C, AddressSpace::DATA, S>(reg.a(y));
  } catch (const AddressError&) {
    const u32 address = reg.a(y);
    postincrementAn<S>(y);
    throw AddressError(makeFrame<options>(address));
  }
  if constexpr (S != Size::Long) reg.ipl = ipl;
  predecrementAn<S>(x);
  const u32 address = reg.a(x);
  u32 dst;
  try {
    dst = readM<C, AddressSpace::DATA, S>(address);
  } catch (const AddressError&) {
    postincrementAn<S>(x);
    postincrementAn<S>(y);
    throw AddressError(makeFrame<options>(address));
  }
  const u32 result = arith<C, I, S>(src, dst);
  if constexpr (L) loopEnd();
  else prefetch<C>();
  writeM<C, S>(address, result);
  detail::finish<C>(*this, S == Size::Long ? 30 : 18, 12);
}

template <Core C, Instr I, Mode M, Size S>
void Kestrel::execAbcdRg(u16 opcode) {
  detail::begin<C>(*this);
  const int x = (opcode >> 9) & 7;
  const u32 result = bcd<C, I>(reg.d(opcode & 7), reg.d(x));
  prefetch<C, SAMPLE_IPL>();
  writeD<Size::Byte>(x, result);
  detail::finish<C>(*this, 6, 4);
}

template <Core C, Instr I, Mode M, Size S, bool L>
void Kestrel::execAbcdEa(u16 opcode) {
  detail::begin<C>(*this);
  detail::predecrementPair<C, Size::Byte, L>(*this, opcode, [this](u32 src, u32 dst) { return bcd<C, I>(src, dst); });
  detail::finish<C>(*this, 18, 16);
}

// NBCD is the decimal 0 - operand - X.
template <Core C, Instr I, Mode M, Size S>
void Kestrel::execNbcdRg(u16 opcode) {
  detail::begin<C>(*this);
  const int n = opcode & 7;
  prefetch<C, SAMPLE_IPL>();
  writeD<Size::Byte>(n, bcd<C, Instr::SBCD>(reg.d(n), 0));
  detail::finish<C>(*this, 6, 6);
}

template <Core C, Instr I, Mode M, Size S, bool L>
void Kestrel::execNbcdEa(u16 opcode) {
  detail::begin<C>(*this);
  u32 ea, value;
  readOp<C, M, Size::Byte>(opcode & 7, ea, value);
  if constexpr (L) loopEnd();
  else prefetch<C, SAMPLE_IPL>();
  writeM<C, Size::Byte>(ea, bcd<C, Instr::SBCD>(value, 0));
  detail::finish<C>(*this, 8 + detail::eaTime<M, Size::Byte>(), detail::rmwTime020<M>() + 2);
}

// Family traits: the execution handlers of each family; rows name their printer tables apart.
#define KESTREL_ARITH_FAMILY(Name, handler)                                          \
  struct Name {                                                                      \
    template <Core C, Instr I, Mode M, Size S>                                       \
    static constexpr Kestrel::ExecHandler exec = &Kestrel::handler<C, I, M, S>;      \
    template <Instr I, Mode M, Size S>                                               \
    static constexpr Kestrel::ExecHandler loop = &Kestrel::handler<Core::C68010, I, M, S, true>; \
  };

KESTREL_ARITH_FAMILY(AddEaRgFamily, execAddEaRg)
KESTREL_ARITH_FAMILY(AddRgEaFamily, execAddRgEa)
KESTREL_ARITH_FAMILY(AddaFamily, execAdda)
KESTREL_ARITH_FAMILY(AddxEaFamily, execAddxEa)
KESTREL_ARITH_FAMILY(AbcdEaFamily, execAbcdEa)
KESTREL_ARITH_FAMILY(NbcdEaFamily, execNbcdEa)
#undef KESTREL_ARITH_FAMILY

#define KESTREL_ARITH_FAMILY(Name, handler)                                     \
  struct Name {                                                                 \
    template <Core C, Instr I, Mode M, Size S>                                  \
    static constexpr Kestrel::ExecHandler exec = &Kestrel::handler<C, I, M, S>; \
  };

KESTREL_ARITH_FAMILY(AddiRgFamily, execAddiRg)
KESTREL_ARITH_FAMILY(AddiEaFamily, execAddiEa)
KESTREL_ARITH_FAMILY(AddqDnFamily, execAddqDn)
KESTREL_ARITH_FAMILY(AddqAnFamily, execAddqAn)
KESTREL_ARITH_FAMILY(AddqEaFamily, execAddqEa)
KESTREL_ARITH_FAMILY(AddxRgFamily, execAddxRg)
KESTREL_ARITH_FAMILY(AbcdRgFamily, execAbcdRg)
KESTREL_ARITH_FAMILY(NbcdRgFamily, execNbcdRg)
#undef KESTREL_ARITH_FAMILY

}  // namespace kestrel
