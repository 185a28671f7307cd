// Kestrel's logic, compare, clear, test and negate handlers: AND, OR and EOR in both directions, their
// immediate, CCR and SR forms, CMP, CMPA, CMPM, CMPI, CLR, TST, NEG, NEGX and NOT. As in exec_arith.h, the
// Instr picks the operation and every instance ends with one sync of its core's total.
// Register numbers: x is opcode bits 11-9, n (or y) bits 2-0.
#pragma once

#include "cpu/kestrel/exec_arith.h"

namespace kestrel {

namespace detail {

// The 68000's read-modify-write totals: 8 (Long 12) plus the effective-address time.
template <Mode M, Size S>
constexpr int rmwTime() {
  return (S == Size::Long ? 12 : 8) + eaTime<M, S>();
}

// The 68010 writes CLR's zero without reading the operand first.
inline constexpr int clrTime010Short[9] = {4, 0, 8, 8, 10, 12, 14, 12, 14};
inline constexpr int clrTime010Long[9] = {6, 0, 12, 12, 14, 16, 20, 16, 20};

// An instruction that changes SR or CCR: the prefetch samples, the 68000 (and every core for SR) first
// reads the word the prefetch is about to load, in data space, and throws it away.
template <Core C, bool DiscardedRead>
inline void endStatusChange(Kestrel& k) {
  if constexpr (DiscardedRead) k.readM<C, AddressSpace::DATA, Size::Word>(k.reg.pc + 2);
  k.prefetch<C, SAMPLE_IPL>();
}

inline void setClearedFlags(StatusRegister& sr) {
  sr.n = sr.v = sr.c = false;
  sr.z = true;
}

}  // namespace detail

template <Core C, Instr I, Mode M, Size S, bool L>
void Kestrel::execAndEaRg(u16 opcode) {
  detail::begin<C>(*this);
  const int x = (opcode >> 9) & 7;
  const u32 src = detail::fetchSource<C, M, S>(*this, opcode & 7);
  writeD<S>(x, logic<C, I, S>(src, reg.d(x) & detail::sizeMask<S>()));
  detail::endIntoRegister<C, L>(*this);
  constexpr int classic = S == Size::Long ? detail::longIntoRegister<C, M>() : 4 + detail::eaTime<M, S>();
  detail::finish<C>(*this, classic, detail::sourceTime020<M, S>());
}

// EOR Dx,Dy writes Dy after its prefetch; the memory forms write last, the loop instances without sampling.
template <Core C, Instr I, Mode M, Size S, bool L>
void Kestrel::execAndRgEa(u16 opcode) {
  detail::begin<C>(*this);
  const int n = opcode & 7;
  const u32 src = reg.d((opcode >> 9) & 7) & detail::sizeMask<S>();
  if constexpr (M == Mode::Dn) {
    const u32 result = logic<C, I, S>(src, reg.d(n) & detail::sizeMask<S>());
    prefetch<C, SAMPLE_IPL>();
    writeD<S>(n, result);
    detail::finish<C>(*this, S != Size::Long ? 4 : C == Core::C68000 ? 8 : 6, 2);
  } else {
    u32 ea, dst;
    readOp<C, M, S>(n, ea, dst);
    const u32 result = logic<C, I, S>(src, dst);
    if constexpr (L) loopEnd();
    else prefetch<C, SAMPLE_IPL>();
    writeOp<C, M, S>(n, ea, result);
    detail::finish<C>(*this, detail::rmwTime<M, S>(), detail::rmwTime020<M>());
  }
}

template <Core C, Instr I, Mode M, Size S>
void Kestrel::execAndiRg(u16 opcode) {
  detail::begin<C>(*this);
  const int n = opcode & 7;
  const u32 result = logic<C, I, S>(readExt<C, S>(), reg.d(n) & detail::sizeMask<S>());
  prefetch<C, SAMPLE_IPL>();
  writeD<S>(n, result);
  detail::finish<C>(*this, S != Size::Long ? 8 : C == Core::C68000 ? 16 : 14, 2);
}

// Unlike ADDI, the lines are sampled in the prefetch and the write does not sample again.
template <Core C, Instr I, Mode M, Size S>
void Kestrel::execAndiEa(u16 opcode) {
  detail::begin<C>(*this);
  const int n = opcode & 7;
  const u32 imm = readExt<C, S>();
  u32 ea, dst;
  readOp<C, M, S>(n, ea, dst);
  const u32 result = logic<C, I, S>(imm, dst);
  prefetch<C, SAMPLE_IPL>();
  writeOp<C, M, S>(n, ea, result);
  detail::finish<C>(*this, (S == Size::Long ? 20 : 12) + detail::eaTime<M, S>(), detail::rmwTime020<M>());
}

// Privileged: in user mode the immediate word is never read. setSR always asks for an interrupt check, so
// a lowered mask lets a pending level in before the next instruction.
template <Core C, Instr I, Mode M, Size S>
void Kestrel::execAndiSr(u16) {
  detail::begin<C>(*this);
  if (!reg.sr.s) {
    execException<C>(ExceptionType::Privilege, 0);
    detail::finish<C>(*this, C == Core::C68000 ? 34 : 38, 34);
    return;
  }
  const u32 imm = readExt<C, Size::Word>();
  setSR(static_cast<u16>(detail::bitwise<I>(imm, getSR())));
  detail::endStatusChange<C, true>(*this);
  detail::finish<C>(*this, C == Core::C68000 ? 20 : 16, 12);
}

template <Core C, Instr I, Mode M, Size S>
void Kestrel::execAndiCcr(u16) {
  detail::begin<C>(*this);
  const u32 imm = readExt<C, Size::Byte>();
  setCCR(static_cast<u8>(detail::bitwise<I>(imm, getCCR())));
  detail::endStatusChange<C, C == Core::C68000>(*this);
  detail::finish<C>(*this, C == Core::C68000 ? 20 : 16, 12);
}

template <Core C, Instr I, Mode M, Size S>
void Kestrel::execCmpiRg(u16 opcode) {
  detail::begin<C>(*this);
  const u32 imm = readExt<C, S>();
  prefetch<C, SAMPLE_IPL>();
  cmp<C, S>(imm, reg.d(opcode & 7));
  detail::finish<C>(*this, S != Size::Long ? 8 : C == Core::C68000 ? 14 : 12, 2);
}

// A PC-relative operand is addressed from its displacement word, which follows the immediate.
template <Core C, Instr I, Mode M, Size S>
void Kestrel::execCmpiEa(u16 opcode) {
  detail::begin<C>(*this);
  const u32 imm = readExt<C, S>();
  u32 ea, dst;
  readOp<C, M, S>(opcode & 7, ea, dst);
  prefetch<C, SAMPLE_IPL>();
  cmp<C, S>(imm, dst);
  detail::finish<C>(*this, (S == Size::Long ? 12 : 8) + detail::eaTime<M, S>(), detail::sourceBase020[static_cast<int>(M)]);
}

template <Core C, Instr I, Mode M, Size S, bool L>
void Kestrel::execCmp(u16 opcode) {
  detail::begin<C>(*this);
  const u32 src = detail::fetchSource<C, M, S>(*this, opcode & 7);
  cmp<C, S>(src, reg.d((opcode >> 9) & 7));
  detail::endIntoRegister<C, L>(*this);
  constexpr int classic = S != Size::Long                           ? 4 + detail::eaTime<M, S>()
                          : M == Mode::Dn || M == Mode::An          ? 6
                          : M == Mode::Immediate                    ? 14
                                                                    : 6 + detail::eaTime<M, S>();
  detail::finish<C>(*this, classic, detail::sourceTime020<M, S>());
}

// Over all 32 bits, a word source sign-extended first.
template <Core C, Instr I, Mode M, Size S, bool L>
void Kestrel::execCmpa(u16 opcode) {
  detail::begin<C>(*this);
  const u32 src = detail::signExtend<S>(detail::fetchSource<C, M, S>(*this, opcode & 7));
  cmp<C, Size::Long>(src, reg.a((opcode >> 9) & 7));
  detail::endIntoRegister<C, L>(*this);
  detail::finish<C>(*this, 6 + detail::eaTime<M, S>(), detail::sourceTime020<M, S>() + 2);
}

// Each register steps right after its own read. The 68000 samples the lines between the two reads, the
// later cores and the loop instances after both.
template <Core C, Instr I, Mode M, Size S, bool L>
void Kestrel::execCmpm(u16 opcode) {
  detail::begin<C>(*this);
  const int x = (opcode >> 9) & 7;
  const int y = opcode & 7;
  u32 src, dst;
  if constexpr (C == Core::C68000) {
    src = readM<C, AddressSpace::DATA, S>(reg.a(y));
    postincrementAn<S>(y);
    reg.ipl = ipl;
    dst = readM<C, AddressSpace::DATA, S>(reg.a(x));
    postincrementAn<S>(x);
  } else {
    u32 ea;
    readOp<C, Mode::PostInc, S>(y, ea, src);
    readOp<C, Mode::PostInc, S>(x, ea, dst);
    reg.ipl = ipl;
  }
  cmp<C, S>(src, dst);
  if constexpr (L) loopEnd();
  else prefetch<C>();
  detail::finish<C>(*this, S == Size::Long ? 20 : 12, 9);
}

// The 68000 and 68020 read the operand before writing the zero; the 68010 only writes, sampling the lines
// in the write for (An), (An)+ and -(An) (a long to -(An) low word first) and in the prefetch otherwise.
template <Core C, Instr I, Mode M, Size S, bool L>
void Kestrel::execClr(u16 opcode) {
  detail::begin<C>(*this);
  const int n = opcode & 7;
  if constexpr (M == Mode::Dn) {
    if constexpr (C == Core::C68010) {
      writeD<S>(n, 0);
      prefetch<C, SAMPLE_IPL>();
    } else {
      prefetch<C, SAMPLE_IPL>();
      writeD<S>(n, 0);
    }
  } else if constexpr (C != Core::C68010) {
    u32 ea, discarded;
    readOp<C, M, S>(n, ea, discarded);
    prefetch<C, SAMPLE_IPL>();
    writeOp<C, M, S>(n, ea, 0);
  } else if constexpr (M == Mode::AddrInd || M == Mode::PostInc || M == Mode::PreDec) {
    writeBuffer = 0;
    if constexpr (M == Mode::PreDec) {
      writeM<C, S, SAMPLE_IPL | LOW_WORD_FIRST>(reg.a(n) - detail::step<S>(n), 0);
      predecrementAn<S>(n);
    } else {
      writeM<C, S, SAMPLE_IPL>(reg.a(n), 0);
      if constexpr (M == Mode::PostInc) postincrementAn<S>(n);
    }
    if constexpr (L) loopEnd();
    else prefetch<C>();
  } else {
    const u32 ea = computeEA<C, M, S>(n);
    if constexpr (M == Mode::Disp || M == Mode::Index) detail::setClearedFlags(reg.sr);
    prefetch<C, SAMPLE_IPL>();
    writeBuffer = 0;
    writeM<C, S, LOW_WORD_FIRST>(ea, 0);
  }
  detail::setClearedFlags(reg.sr);
  constexpr int m = static_cast<int>(M);
  constexpr int classic = C == Core::C68010 ? (S == Size::Long ? detail::clrTime010Long[m] : detail::clrTime010Short[m])
                          : M == Mode::Dn   ? (S == Size::Long ? 6 : 4)
                                            : detail::rmwTime<M, S>();
  detail::finish<C>(*this, classic, M == Mode::Dn ? 2 : detail::rmwTime020<M>());
}

// The 68020 also tests An, PC-relative operands and immediates. The loop instances do not sample.
template <Core C, Instr I, Mode M, Size S, bool L>
void Kestrel::execTst(u16 opcode) {
  detail::begin<C>(*this);
  const u32 value = detail::fetchSource<C, M, S>(*this, opcode & 7);
  reg.sr.n = value & detail::msb<S>();
  reg.sr.z = value == 0;
  reg.sr.v = reg.sr.c = false;
  if constexpr (L) loopEnd();
  else prefetch<C, SAMPLE_IPL>();
  detail::finish<C>(*this, 4 + detail::eaTime<M, S>(),
                    M == Mode::Immediate ? 6 : detail::sourceBase020[static_cast<int>(M)]);
}

template <Core C, Instr I, Mode M, Size S>
void Kestrel::execNegRg(u16 opcode) {
  detail::begin<C>(*this);
  const int n = opcode & 7;
  const u32 result = logic<C, I, S>(reg.d(n) & detail::sizeMask<S>());
  prefetch<C, SAMPLE_IPL>();
  writeD<S>(n, result);
  detail::finish<C>(*this, S == Size::Long ? 6 : 4, 2);
}

// A long result goes high word first in every mode, -(An) included.
template <Core C, Instr I, Mode M, Size S, bool L>
void Kestrel::execNegEa(u16 opcode) {
  detail::begin<C>(*this);
  const int n = opcode & 7;
  u32 ea, value;
  readOp<C, M, S>(n, ea, value);
  const u32 result = logic<C, I, S>(value);
  if constexpr (L) loopEnd();
  else prefetch<C, SAMPLE_IPL>();
  writeOp<C, M, S>(n, ea, result);
  detail::finish<C>(*this, detail::rmwTime<M, S>(), detail::rmwTime020<M>());
}

// Family traits: the execution handlers of each family; rows name their printer tables apart.
#define KESTREL_LOGIC_FAMILY(Name, handler)                                                      \
  struct Name {                                                                                  \
    template <Core C, Instr I, Mode M, Size S>                                                   \
    static constexpr Kestrel::ExecHandler exec = &Kestrel::handler<C, I, M, S>;                  \
    template <Instr I, Mode M, Size S>                                                           \
    static constexpr Kestrel::ExecHandler loop = &Kestrel::handler<Core::C68010, I, M, S, true>; \
  };

KESTREL_LOGIC_FAMILY(AndEaRgFamily, execAndEaRg)
KESTREL_LOGIC_FAMILY(AndRgEaFamily, execAndRgEa)
KESTREL_LOGIC_FAMILY(CmpFamily, execCmp)
KESTREL_LOGIC_FAMILY(CmpaFamily, execCmpa)
KESTREL_LOGIC_FAMILY(CmpmFamily, execCmpm)
KESTREL_LOGIC_FAMILY(ClrFamily, execClr)
KESTREL_LOGIC_FAMILY(TstFamily, execTst)
KESTREL_LOGIC_FAMILY(NegEaFamily, execNegEa)
#undef KESTREL_LOGIC_FAMILY

#define KESTREL_LOGIC_FAMILY(Name, handler)                                     \
  struct Name {                                                                 \
    template <Core C, Instr I, Mode M, Size S>                                  \
    static constexpr Kestrel::ExecHandler exec = &Kestrel::handler<C, I, M, S>; \
  };

KESTREL_LOGIC_FAMILY(AndiRgFamily, execAndiRg)
KESTREL_LOGIC_FAMILY(AndiEaFamily, execAndiEa)
KESTREL_LOGIC_FAMILY(AndiSrFamily, execAndiSr)
KESTREL_LOGIC_FAMILY(AndiCcrFamily, execAndiCcr)
KESTREL_LOGIC_FAMILY(CmpiRgFamily, execCmpiRg)
KESTREL_LOGIC_FAMILY(CmpiEaFamily, execCmpiEa)
KESTREL_LOGIC_FAMILY(NegRgFamily, execNegRg)
#undef KESTREL_LOGIC_FAMILY

}  // namespace kestrel
