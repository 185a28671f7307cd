// Kestrel's program flow: relative branches, jumps and address loads, returns, DBcc with the 68010 loop
// mode, Scc, EXT/EXTB, SWAP, LINK, UNLK and NOP. The condition of a Bcc, DBcc or Scc instance is fixed by
// its Instr, so no table of conditions is consulted at run time. n is opcode bits 2-0, x bits 11-9.
#pragma once

#include "cpu/kestrel/exec_arith.h"

namespace kestrel {

namespace detail {

// The condition field value (0 T, 1 F, 2 HI ... 15 LE) of a branch, DBcc or Scc Instr.
constexpr int conditionOf(Instr i) {
  // These codes must agree with the tests in evalCond. An even code and the odd one after it are
  // opposites, as NE is 6 and EQ is 7. BSR shares code 1, but execBsr branches without testing a
  // condition.
  switch (i) {
    case Instr::BRA: case Instr::DBT: case Instr::ST: return 0;
    case Instr::BSR: case Instr::DBF: case Instr::SF: return 1;
    case Instr::BHI: case Instr::DBHI: case Instr::SHI: return 2;
    case Instr::BLS: case Instr::DBLS: case Instr::SLS: return 3;
    case Instr::BCC: case Instr::DBCC: case Instr::SCC: return 4;
    case Instr::BCS: case Instr::DBCS: case Instr::SCS: return 5;
    case Instr::BNE: case Instr::DBNE: case Instr::SNE: return 6;
    case Instr::BEQ: case Instr::DBEQ: case Instr::SEQ: return 7;
    case Instr::BVC: case Instr::DBVC: case Instr::SVC: return 8;
    case Instr::BVS: case Instr::DBVS: case Instr::SVS: return 9;
    case Instr::BPL: case Instr::DBPL: case Instr::SPL: return 10;
    case Instr::BMI: case Instr::DBMI: case Instr::SMI: return 11;
    case Instr::BGE: case Instr::DBGE: case Instr::SGE: return 12;
    case Instr::BLT: case Instr::DBLT: case Instr::SLT: return 13;
    case Instr::BGT: case Instr::DBGT: case Instr::SGT: return 14;
    case Instr::BLE: case Instr::DBLE: case Instr::SLE: return 15;
    default: return -1;
  }
}

// Only the low byte counts, so a whole opcode may be passed in. 0xFE becomes 0xFFFFFFFE, and
// adding that to a u32 address wraps round to a step back of 2.
constexpr u32 signExtend8(u32 v) { return static_cast<u32>(static_cast<i32>(static_cast<i8>(v))); }
constexpr u32 signExtend16(u32 v) { return static_cast<u32>(static_cast<i32>(static_cast<i16>(v))); }

template <Core C>
constexpr int pick(int m68000, int m68010, int m68020) {
  return C == Core::C68000 ? m68000 : C == Core::C68010 ? m68010 : m68020;
}

// Cycle tables by mode: (An), (d16,An), (d8,An,Xn), abs.w, abs.l, (d16,PC), (d8,PC,Xn).
constexpr int controlIndex(Mode m) {
  // The numbers are the columns of the four tables below. Any mode not named here lands in the
  // last column, so only control modes belong in these instances.
  switch (m) {
    case Mode::AddrInd: return 0;
    case Mode::Disp: return 1;
    case Mode::Index: return 2;
    case Mode::AbsShort: return 3;
    case Mode::AbsLong: return 4;
    case Mode::PcDisp: return 5;
    default: return 6;
  }
}
// Row 0 holds the 68000 and 68010 totals, row 1 the 68020 ones. JMP abs.l, column 4, costs 12 or
// 4.
inline constexpr int jmpCycles[2][7] = {{8, 10, 14, 10, 12, 10, 14}, {4, 5, 7, 4, 4, 5, 7}};
// In row 0 each entry is the JMP time plus 8, for the pushed return address; row 1 equals that of
// JMP.
inline constexpr int jsrCycles[2][7] = {{16, 18, 22, 18, 20, 18, 22}, {4, 5, 7, 4, 4, 5, 7}};
inline constexpr int leaCycles[2][7] = {{4, 8, 12, 8, 12, 8, 12}, {6, 7, 9, 6, 6, 7, 9}};
// Each entry is the LEA time plus the push: 8 more in row 0, 3 more in row 1.
inline constexpr int peaCycles[2][7] = {{12, 16, 20, 16, 20, 16, 20}, {9, 10, 12, 9, 9, 10, 12}};

// The table is a template argument, so each instance is tied to its own pair of totals at compile
// time.
template <Core C, Mode M, const int (&table)[2][7]>
inline void finishControl(Kestrel& k) {
  finish<C>(k, table[0][controlIndex(M)], table[1][controlIndex(M)]);
}

}  // namespace detail

template <int Cond>
inline bool Kestrel::evalCond() const {
  const StatusRegister& f = reg.sr;
  // The signed tests compare N with V because an overflow inverts the sign. Comparing the byte
  // 0x80 with 0x01 leaves 0x7F with N clear and V set, so they differ and LT holds, as -128 is
  // less than 1.
  if constexpr (Cond == 0) return true;
  else if constexpr (Cond == 1) return false;
  else if constexpr (Cond == 2) return !f.c && !f.z;
  else if constexpr (Cond == 3) return f.c || f.z;
  else if constexpr (Cond == 4) return !f.c;
  else if constexpr (Cond == 5) return f.c;
  else if constexpr (Cond == 6) return !f.z;
  else if constexpr (Cond == 7) return f.z;
  else if constexpr (Cond == 8) return !f.v;
  else if constexpr (Cond == 9) return f.v;
  else if constexpr (Cond == 10) return !f.n;
  else if constexpr (Cond == 11) return f.n;
  else if constexpr (Cond == 12) return f.n == f.v;
  else if constexpr (Cond == 13) return f.n != f.v;
  else if constexpr (Cond == 14) return !f.z && f.n == f.v;
  else return f.z || f.n != f.v;
}

// The target of a taken branch: the base is the address of the word after the opcode.
template <Core C, Size S>
inline u32 Kestrel::branchTarget(u16 opcode) {
  // The displacement is the opcode's own low byte. With the opcode at 0x1000 the base is 0x1002,
  // so a byte of 0xFE branches back to 0x1000, the branch itself.
  if constexpr (S == Size::Byte) return reg.pc + detail::signExtend8(opcode);
  else if constexpr (S == Size::Word) return reg.pc + detail::signExtend16(queue.irc);
  else {
    // The base and the high word are saved first, because the fetch moves pc on and replaces irc
    // with the low word. Words 0x0001 and 0x0000 give a displacement of 0x00010000.
    const u32 base = reg.pc;
    const u32 high = queue.irc;
    fetchNextWord<C>();
    return base + (high << 16 | queue.irc);
  }
}

template <Core C, Instr I, Mode M, Size S>
void Kestrel::execBcc(u16 opcode) {
  detail::begin<C>(*this);
  if (I == Instr::BRA || evalCond<detail::conditionOf(I)>()) {
    // pc must hold the target before the refill, which reads the queue anew from there. That is
    // why the extension words of a taken branch need no skipping.
    reg.pc = branchTarget<C, S>(opcode);
    fullPrefetch<C, SAMPLE_IPL>();
    detail::finish<C>(*this, 10, I == Instr::BRA ? 10 : 6);
    return;
  }
  // Not taken, the displacement words still stand between pc and the next instruction: one for
  // Word, two for Long, none for Byte.
  if constexpr (S == Size::Word) fetchNextWord<C>();
  if constexpr (S == Size::Long) {
    fetchNextWord<C>();
    fetchNextWord<C>();
  }
  prefetch<C, SAMPLE_IPL>();
  // The 68000 takes 8 or 12 and the 68010 takes 6 or 10. The 68020 total is the last argument of
  // finish.
  constexpr int classic = S == Size::Byte ? detail::pick<C>(8, 6, 0) : detail::pick<C>(12, 10, 0);
  detail::finish<C>(*this, classic, S == Size::Byte ? 4 : 6);
}

// BSR: the 68000 samples in its refill, the later cores inside the push.
template <Core C, Instr I, Mode M, Size S>
void Kestrel::execBsr(u16 opcode) {
  detail::begin<C>(*this);
  // The target comes first, since the long form moves pc past one of its two words. With the
  // opcode at 0x1000, back is then 0x1002 for Byte, 0x1004 for Word and 0x1006 for Long.
  const u32 target = branchTarget<C, S>(opcode);
  const u32 back = S == Size::Byte ? reg.pc : reg.pc + 2;
  if constexpr (C == Core::C68000) {
    push<C, Size::Long>(back);
    reg.pc = target;
    fullPrefetch<C, SAMPLE_IPL>();
  } else {
    push<C, Size::Long, SAMPLE_IPL>(back);
    reg.pc = target;
    fullPrefetch<C, 0>();
  }
  detail::finish<C>(*this, 18, 7);
}

template <Core C, Instr I, Mode M, Size S>
void Kestrel::execJmp(u16 opcode) {
  detail::begin<C>(*this);
  const int n = opcode & 7;
  // Execution goes on at the target, where the whole queue is refilled. LEA and PEA continue in
  // line, so they call computeEA without NO_EXT_FETCH.
  reg.pc = M == Mode::AddrInd ? reg.a(n) : computeEA<C, M, Size::Long, NO_EXT_FETCH>(n);
  fullPrefetch<C, SAMPLE_IPL>();
  detail::finishControl<C, M, detail::jmpCycles>(*this);
}

// JSR forms its target before the push, so JSR (A7) jumps to A7 as it was.
template <Core C, Instr I, Mode M, Size S>
void Kestrel::execJsr(u16 opcode) {
  detail::begin<C>(*this);
  const int n = opcode & 7;
  const u32 target = M == Mode::AddrInd ? reg.a(n) : computeEA<C, M, Size::Long, NO_EXT_FETCH>(n);
  const u32 back = reg.pc;  // past every extension word
  if constexpr (C == Core::C68000) {
    push<C, Size::Long>(back);
    reg.pc = target;
    fullPrefetch<C, SAMPLE_IPL>();
  } else {
    push<C, Size::Long, SAMPLE_IPL>(back);
    reg.pc = target;
    fullPrefetch<C, 0>();
  }
  detail::finishControl<C, M, detail::jsrCycles>(*this);
}

template <Core C, Instr I, Mode M, Size S>
void Kestrel::execLea(u16 opcode) {
  detail::begin<C>(*this);
  const int n = opcode & 7;
  const u32 address = M == Mode::AddrInd ? reg.a(n) : computeEA<C, M, Size::Long>(n);
  // All 32 bits are written and no flag changes; the operand at that address is not read.
  reg.a((opcode >> 9) & 7) = address;
  prefetch<C, SAMPLE_IPL>();
  detail::finishControl<C, M, detail::leaCycles>(*this);
}

template <Core C, Instr I, Mode M, Size S>
void Kestrel::execPea(u16 opcode) {
  detail::begin<C>(*this);
  const int n = opcode & 7;
  // The address is formed before the push lowers A7. PEA (A7) with A7 at 0x2000 therefore stores
  // 0x2000 at 0x1FFC.
  const u32 address = M == Mode::AddrInd ? reg.a(n) : computeEA<C, M, Size::Long>(n);
  // The bus order depends on the mode: absolute addresses are pushed before the prefetch, the
  // others after it. In the absolute case the 68000 samples the interrupt lines in that later
  // prefetch, the other cores just before the push.
  if constexpr (M == Mode::AbsShort || M == Mode::AbsLong) {
    if constexpr (C != Core::C68000) reg.ipl = ipl;
    push<C, Size::Long>(address);
    if constexpr (C == Core::C68000) prefetch<C, SAMPLE_IPL>();
    else prefetch<C>();
  } else {
    prefetch<C, SAMPLE_IPL>();
    push<C, Size::Long>(address);
  }
  detail::finishControl<C, M, detail::peaCycles>(*this);
}

template <Core C, Instr I, Mode M, Size S>
void Kestrel::execRts(u16) {
  detail::begin<C>(*this);
  const u32 back = readM<C, AddressSpace::DATA, Size::Long>(reg.a(7));
  reg.a(7) += 4;
  reg.pc = back;
  fullPrefetch<C, SAMPLE_IPL>();
  detail::finish<C>(*this, 16, 10);
}

template <Core C, Instr I, Mode M, Size S>
void Kestrel::execRtr(u16) {
  detail::begin<C>(*this);
  // The stack holds a word with the CCR, then the return address. From A7 at 0x2000 the long is
  // read at 0x2002 and A7 ends at 0x2006.
  const u32 ccr = readM<C, AddressSpace::DATA, Size::Word>(reg.a(7));
  reg.a(7) += 2;
  const u32 back = readM<C, AddressSpace::DATA, Size::Long>(reg.a(7));
  reg.a(7) += 4;
  // Only the low byte is passed on, so the upper half of SR is not restored from the stack.
  setCCR(static_cast<u8>(ccr));
  reg.pc = back;
  fullPrefetch<C, SAMPLE_IPL>();
  detail::finish<C>(*this, 20, 14);
}

template <Core C, Instr I, Mode M, Size S>
void Kestrel::execRtd(u16) {
  detail::begin<C>(*this);
  const u32 back = readM<C, AddressSpace::DATA, Size::Long>(reg.a(7));
  // The displacement is still in irc and has to be used before the refill replaces it. With a
  // displacement of 8, A7 goes from 0x2000 to 0x200C: 4 for the address, 8 for the caller's
  // arguments.
  reg.a(7) += 4 + detail::signExtend16(queue.irc);
  reg.pc = back;
  fullPrefetch<C, SAMPLE_IPL>();
  detail::finish<C>(*this, 16, 10);
}

// DBcc outside loop mode; the 68010 splits its reports around the refill and may enter loop mode. In loop
// mode (L) the displacement is -4, nothing is read for the loop and nothing is reported.
template <Core C, Instr I, Mode M, Size S, bool L>
void Kestrel::execDbcc(u16 opcode) {
  const int n = opcode & 7;
  if constexpr (L) {
    // On entry pc is at the displacement word, so adding 2 reaches the next instruction. The queue
    // holds only the loop's two words at this point and has to be refilled in full.
    auto leave = [this] {
      reg.pc += 2;
      fullPrefetch<C, SAMPLE_IPL>();
      flags &= ~flagLooping;
    };
    if (evalCond<detail::conditionOf(I)>()) {
      leave();
      return;
    }
    // The count is tested before the decrement, so it ends on the pass that turns 0 into 0xFFFF. A
    // start value of 2 gives three passes through the body.
    const u32 old = reg.d(n) & 0xFFFF;
    writeD<Size::Word>(n, old - 1);
    if (old == 0) {
      leave();
      return;
    }
    reg.pc -= 4;
    reg.pc0 = reg.pc;
    // The two queue words change places: the body opcode moves up to run next and this DBcc waits
    // behind it. No bus access is needed to go round.
    queue.ird = queue.irc;
    queue.irc = opcode;
    // No prefetch takes place on this path, so the interrupt lines are sampled by hand.
    reg.ipl = ipl;
    return;
  } else {
    detail::begin<C>(*this);
    const int penalty = C == Core::C68020 ? penaltyCycles : 0;
    if (evalCond<detail::conditionOf(I)>()) {
      // A true condition ends the loop with the counter untouched. The 68010 total is 12, given as
      // 2 before the refill and 10 after it.
      sync(detail::pick<C>(12, 2, 6 + penalty));
      reg.pc += 2;
      fullPrefetch<C, SAMPLE_IPL>();
      if constexpr (C == Core::C68010) sync(10);
      return;
    }
    const u32 displacement = detail::signExtend16(queue.irc);
    const u32 old = reg.d(n) & 0xFFFF;
    writeD<Size::Word>(n, old - 1);
    if (old != 0) {
      reg.pc += displacement;
      fullPrefetch<C, SAMPLE_IPL>();
      if constexpr (C == Core::C68010) {
        // A one-word body just before the DBcc with a loop instance: the queue now holds the loop.
        if (displacement == 0xFFFFFFFC && loop[queue.ird]) {
          // With the DBcc at 0x1002, pc was 0x1004 and is now 0x1000, the body. From here on irc
          // must hold the DBcc opcode, since the loop instance takes its next words from the
          // queue.
          flags |= flagLooping;
          queue.irc = opcode;
        }
      }
      sync(detail::pick<C>(10, 12, 6 + penalty));
      return;
    }
    // The counter has run out. This reads the first word of the following instruction, which the
    // refill below reads again, so the access shows on the bus but its value has no effect.
    readM<C, AddressSpace::PROGRAM, Size::Word>(reg.pc + 2);  // read and dropped
    sync(detail::pick<C>(14, 8, 10 + penalty));
    reg.pc += 2;
    fullPrefetch<C, SAMPLE_IPL>();
    if constexpr (C == Core::C68010) sync(10);
  }
}

template <Core C, Instr I, Mode M, Size S>
void Kestrel::execSccRg(u16 opcode) {
  detail::begin<C>(*this);
  const bool holds = evalCond<detail::conditionOf(I)>();
  prefetch<C, SAMPLE_IPL>();
  // Only bits 7-0 of the register change. Just the 68000 charges for the outcome, 6 when the
  // condition holds and 4 when it does not.
  writeD<Size::Byte>(opcode & 7, holds ? 0xFF : 0x00);
  detail::finish<C>(*this, C == Core::C68000 ? (holds ? 6 : 4) : 4, 4);
}

// The 68000 reads the destination byte first and drops it; the later cores only form the address.
template <Core C, Instr I, Mode M, Size S>
void Kestrel::execSccEa(u16 opcode) {
  detail::begin<C>(*this);
  const int n = opcode & 7;
  u32 ea;
  if constexpr (C == Core::C68000) {
    u32 value;
    readOp<C, M, Size::Byte>(n, ea, value);
  } else if constexpr (M == Mode::AddrInd) {
    ea = reg.a(n);
  } else if constexpr (M == Mode::PostInc) {
    // The address is taken before the register steps. On the 68000 readOp does this stepping, so
    // it must not be repeated there.
    ea = reg.a(n);
    postincrementAn<Size::Byte>(n);
  } else if constexpr (M == Mode::PreDec) {
    ea = reg.a(n) - detail::step<Size::Byte>(n);
    reg.a(n) = ea;
  } else {
    ea = computeEA<C, M, Size::Byte>(n);
  }
  prefetch<C, SAMPLE_IPL>();
  const u32 value = evalCond<detail::conditionOf(I)>() ? 0xFF : 0x00;
  writeBuffer = static_cast<u16>(value);
  writeM<C, Size::Byte>(ea, value);
  // Both tables are indexed by the numeric value of Mode, so their order is tied to that enum.
  constexpr int classic[9] = {0, 0, 12, 12, 14, 16, 18, 16, 20};
  constexpr int base020[9] = {0, 0, 10, 10, 11, 11, 13, 10, 10};
  detail::finish<C>(*this, classic[static_cast<int>(M)], base020[static_cast<int>(M)]);
}

// EXT.W and EXT.L (S), and EXTB.L (Instr EXTB).
template <Core C, Instr I, Mode M, Size S>
void Kestrel::execExt(u16 opcode) {
  detail::begin<C>(*this);
  const int n = opcode & 7;
  u32 value;
  if constexpr (I == Instr::EXTB) {
    value = detail::signExtend8(reg.d(n));
    reg.d(n) = value;
  } else if constexpr (S == Size::Word) {
    // The mask keeps the upper half out of the value. D0 at 0x12345680 gives 0xFF80 and becomes
    // 0x1234FF80, with N set from bit 15.
    value = detail::signExtend8(reg.d(n)) & 0xFFFF;
    writeD<Size::Word>(n, value);
  } else {
    value = detail::signExtend16(reg.d(n));
    reg.d(n) = value;
  }
  reg.sr.n = value & detail::msb<S>();
  reg.sr.z = (value & detail::sizeMask<S>()) == 0;
  reg.sr.v = reg.sr.c = false;
  prefetch<C, SAMPLE_IPL>();
  detail::finish<C>(*this, 4, 4);
}

template <Core C, Instr I, Mode M, Size S>
void Kestrel::execSwap(u16 opcode) {
  detail::begin<C>(*this);
  const int n = opcode & 7;
  const u32 old = reg.d(n);
  prefetch<C, SAMPLE_IPL>();
  reg.d(n) = old << 16 | old >> 16;
  // Bit 15 of the old value becomes bit 31 of the result, so N can be read from it directly. The
  // swap cannot change whether the register is zero.
  reg.sr.n = old & 0x8000;
  reg.sr.z = old == 0;
  reg.sr.v = reg.sr.c = false;
  detail::finish<C>(*this, 4, 4);
}

// LINK: for LINK A7 the long pushed is the lowered A7.
template <Core C, Instr I, Mode M, Size S>
void Kestrel::execLink(u16 opcode) {
  detail::begin<C>(*this);
  const int n = opcode & 7;
  const u32 old_sp = reg.a(7);
  const u32 raw = readExt<C, S>();
  const u32 displacement = S == Size::Word ? detail::signExtend16(raw) : raw;
  reg.ipl = ipl;
  push<C, Size::Long>(n == 7 ? old_sp - 4 : reg.a(n));
  // This must come before the displacement is added, or LINK A7 would lose it. With A7 at 0x2000
  // and a displacement of -8, An is saved at 0x1FFC and becomes 0x1FFC, and A7 ends at 0x1FF4.
  reg.a(n) = old_sp - 4;
  reg.a(7) += displacement;
  prefetch<C>();
  detail::finish<C>(*this, 16, S == Size::Word ? 5 : 6);
}

template <Core C, Instr I, Mode M, Size S>
void Kestrel::execUnlk(u16 opcode) {
  detail::begin<C>(*this);
  const int n = opcode & 7;
  reg.a(7) = reg.a(n);
  reg.a(n) = readM<C, AddressSpace::DATA, Size::Long, SAMPLE_IPL>(reg.a(7));
  // For UNLK A7 the long just read is itself the new A7, so it must not be stepped. Otherwise the
  // step removes the saved register and undoes the push of LINK.
  if (n != 7) reg.a(7) += 4;
  prefetch<C>();
  detail::finish<C>(*this, 12, 6);
}

template <Core C, Instr I, Mode M, Size S>
void Kestrel::execNop(u16) {
  detail::begin<C>(*this);
  prefetch<C, SAMPLE_IPL>();
  detail::finish<C>(*this, 4, 2);
}

// Each family struct turns a set of template arguments into a pointer to the matching handler
// instance.
#define KESTREL_FLOW_FAMILY(Name, handler)                                      \
  struct Name {                                                                 \
    template <Core C, Instr I, Mode M, Size S>                                  \
    static constexpr Kestrel::ExecHandler exec = &Kestrel::handler<C, I, M, S>; \
  };
KESTREL_FLOW_FAMILY(BccFamily, execBcc)
KESTREL_FLOW_FAMILY(BsrFamily, execBsr)
KESTREL_FLOW_FAMILY(JmpFamily, execJmp)
KESTREL_FLOW_FAMILY(JsrFamily, execJsr)
KESTREL_FLOW_FAMILY(LeaFamily, execLea)
KESTREL_FLOW_FAMILY(PeaFamily, execPea)
KESTREL_FLOW_FAMILY(RtsFamily, execRts)
KESTREL_FLOW_FAMILY(RtrFamily, execRtr)
KESTREL_FLOW_FAMILY(RtdFamily, execRtd)
KESTREL_FLOW_FAMILY(SccRgFamily, execSccRg)
KESTREL_FLOW_FAMILY(SccEaFamily, execSccEa)
KESTREL_FLOW_FAMILY(ExtFamily, execExt)
KESTREL_FLOW_FAMILY(SwapFamily, execSwap)
KESTREL_FLOW_FAMILY(LinkFamily, execLink)
KESTREL_FLOW_FAMILY(UnlkFamily, execUnlk)
KESTREL_FLOW_FAMILY(NopFamily, execNop)
#undef KESTREL_FLOW_FAMILY

struct DbccFamily {
  // Written out by hand because execDbcc also has a loop form. exec leaves L at its default, while
  // loop sets it and is fixed to the 68010, the one core here with loop mode.
  template <Core C, Instr I, Mode M, Size S>
  static constexpr Kestrel::ExecHandler exec = &Kestrel::execDbcc<C, I, M, S>;
  template <Instr I, Mode M, Size S>
  static constexpr Kestrel::ExecHandler loop = &Kestrel::execDbcc<Core::C68010, I, M, S, true>;
};

}  // namespace kestrel
