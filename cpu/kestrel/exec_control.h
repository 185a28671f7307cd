// Kestrel's system control: TRAP, TRAPV, CHK, BKPT, STOP, RTE, RESET, TAS, the moves to and from SR, CCR
// and USP, MOVEC and MOVES. A privileged handler tests S before anything else and in user state only raises
// the privilege violation. Every instance ends with one sync of its core's total (68020: plus penaltyCycles);
// n is opcode bits 2-0, x bits 11-9.
#pragma once

#include "cpu/kestrel/exec_flow.h"

namespace kestrel {

namespace detail {

template <Core C>
inline void report(Kestrel& k, int c68000, int c68010, int c68020) {
  k.sync(C == Core::C68020 ? c68020 + k.penaltyCycles : cycles<C>(c68000, c68010, c68020));
}

// False, with the privilege violation raised and its cycles reported, in user state.
template <Core C>
inline bool supervisor(Kestrel& k) {
  if (k.reg.sr.s) return true;
  k.execException<C>(ExceptionType::Privilege, 0);
  report<C>(k, 34, 38, 34);
  return false;
}

constexpr bool displaced(Mode m) {
  return m == Mode::Disp || m == Mode::Index || m == Mode::PcDisp || m == Mode::PcIndex;
}

constexpr bool pcRelative(Mode m) { return m == Mode::PcDisp || m == Mode::PcIndex; }

}  // namespace detail

template <Core C, Instr I, Mode M, Size S>
void Kestrel::execTrap(u16 opcode) {
  detail::begin<C>(*this);
  execException<C>(ExceptionType::Trap, opcode & 0xF);
  detail::report<C>(*this, 34, 38, 20);
}

// A taken TRAPV reads the word the prefetch would have loaded and drops it.
template <Core C, Instr I, Mode M, Size S>
void Kestrel::execTrapv(u16) {
  detail::begin<C>(*this);
  if (reg.sr.v) {
    readM<C, AddressSpace::PROGRAM, Size::Word>(reg.pc + 2);
    execException<C>(ExceptionType::Trapv, 0);
    detail::report<C>(*this, 34, 34, 20);
  } else {
    prefetch<C, SAMPLE_IPL>();
    detail::report<C>(*this, 4, 4, 4);
  }
}

// CHK: Dn above the bound is tested before Dn below zero; N changes only when the trap is taken.
template <Core C, Instr I, Mode M, Size S>
void Kestrel::execChk(u16 opcode) {
  detail::begin<C>(*this);
  const int n = opcode & 7;
  u32 bound;
  if constexpr (M == Mode::Dn) {
    bound = reg.d(n);
  } else {
    u32 ea = M == Mode::Immediate ? reg.pc : 0;
    try {
      if constexpr (M == Mode::Immediate) bound = readExt<C, S>();
      else readOp<C, M, S>(n, ea, bound);
    } catch (const AddressError&) {
      if constexpr (C == Core::C68000) {
        constexpr u32 options = detail::displaced(M) ? FaultPcMinus2 : M == Mode::PreDec ? FaultPcPlus2 : 0;
        throw AddressError(makeFrame<options>(ea));
      } else {
        constexpr AddressSpace space =
            detail::pcRelative(M) || M == Mode::Immediate ? AddressSpace::PROGRAM : AddressSpace::DATA;
        readBuffer = static_cast<u16>(readM<C, space, S>(ea & ~1u));
        if constexpr (M == Mode::PostInc) postincrementAn<S>(n);
        constexpr bool minus2 = detail::displaced(M) || M == Mode::Immediate;
        throw AddressError(makeFrame<FaultSswData | (minus2 ? FaultPcMinus2 : 0)>(ea));
      }
    }
  }
  const i32 limit = static_cast<i32>(detail::signExtend<S>(bound));
  const i32 d = static_cast<i32>(detail::signExtend<S>(reg.d((opcode >> 9) & 7)));
  reg.sr.z = d == 0;
  reg.sr.v = reg.sr.c = false;
  if constexpr (C == Core::C68010) prefetch<C, SAMPLE_IPL>();
  if (d > limit || d < 0) {
    reg.sr.n = d < 0;
    execException<C>(ExceptionType::Chk, 0);
    detail::report<C>(*this, 40, 44, 40);
    return;
  }
  if constexpr (C != Core::C68010) prefetch<C, SAMPLE_IPL>();
  constexpr int ea = detail::eaTimeShort[static_cast<int>(M)];
  detail::report<C>(*this, 10 + ea, 8 + ea, 6 + detail::sourceTime020<M, S>());
}

// The breakpoint number is not used and no acknowledge cycle is run: an illegal-instruction exception.
template <Core C, Instr I, Mode M, Size S>
void Kestrel::execBkpt(u16 opcode) {
  detail::begin<C>(*this);
  willExecute("execBkpt", Instr::BKPT, Mode::Implied, Size::Long, opcode);
  execException<C>(ExceptionType::Illegal, 0);
  detail::report<C>(*this, 34, 38, 20);
}

// No prefetch: IRD keeps the STOP and PC is the next instruction's address until the loop leaves the stop.
template <Core C, Instr I, Mode M, Size S>
void Kestrel::execStop(u16 opcode) {
  detail::begin<C>(*this);
  willExecute("execStop", Instr::STOP, Mode::Implied, Size::Word, opcode);
  if (!detail::supervisor<C>(*this)) return;
  setSR(static_cast<u16>(readExt<C, Size::Word>()));
  flags |= flagStopped;
  reg.pc0 = reg.pc;
  detail::report<C>(*this, 4, 4, 8);
}

// RTE: the 68000 pops SR and PC; the 68010 takes formats 0 and 8, the 68020 formats 0, 1, 2 and B; any
// other frame is a format error with the stack untouched.
template <Core C, Instr I, Mode M, Size S>
void Kestrel::execRte(u16) {
  detail::begin<C>(*this);
  if (!detail::supervisor<C>(*this)) return;
  const auto word = [this](u32 a) { return static_cast<u16>(readM<C, AddressSpace::DATA, Size::Word>(a)); };
  const auto longAt = [this](u32 a) { return readM<C, AddressSpace::DATA, Size::Long>(a); };
  u16 sr;
  u32 pc;
  if constexpr (C == Core::C68000) {
    sr = static_cast<u16>(pop<C, Size::Word>());
    pc = pop<C, Size::Long>();
  } else if constexpr (C == Core::C68010) {
    const u32 sp = reg.a(7);
    const int format = word(sp + 6) >> 12;
    if (format == 0) {
      sr = word(sp);
      pc = longAt(sp + 2);
      reg.a(7) = sp + 8;
    } else if (format == 8) {
      sr = word(sp);
      pc = longAt(sp + 2);
      word(sp + 8);
      longAt(sp + 10);
      if (word(sp + 26) & 0x3C00) {
        execException<C>(ExceptionType::FormatError, 0);
        return;
      }
      for (u32 offset : {28u, 14u, 16u, 18u, 20u, 22u, 24u}) word(sp + offset);
      for (u32 offset : {34u, 36u, 38u, 42u, 46u, 50u, 54u}) longAt(sp + offset);
      reg.a(7) = sp + 58;
    } else {
      longAt(sp + 2);
      execException<C>(ExceptionType::FormatError, 0);
      return;
    }
  } else {
    for (;;) {
      const int format = word(reg.a(7) + 6) >> 12;
      const auto skip = [this](int words, int longs) {
        for (int i = 0; i < words; ++i) pop<C, Size::Word>();
        for (int i = 0; i < longs; ++i) pop<C, Size::Long>();
      };
      if (format == 1) {
        // The throwaway frame: its SR may move A7 to the stack that holds the real frame.
        const u16 throwaway = static_cast<u16>(pop<C, Size::Word>());
        skip(0, 1);
        skip(1, 0);
        setSR(throwaway);
        continue;
      }
      if (format != 0 && format != 2 && format != 0xB) {
        execException<C>(ExceptionType::FormatError, 0);
        detail::report<C>(*this, 4, 4, 4);
        return;
      }
      sr = static_cast<u16>(pop<C, Size::Word>());
      pc = pop<C, Size::Long>();
      skip(1, 0);
      if (format == 2) skip(0, 1);
      if (format == 0xB) {
        skip(4, 1);
        skip(2, 6);
        skip(1, 1);
        skip(1, 9);
      }
      break;
    }
  }
  setSR(sr);
  reg.pc = pc;
  fullPrefetch<C, SAMPLE_IPL>();
  detail::report<C>(*this, 20, 24, 20);
}

// RESET signals nothing by itself: a host resets its devices in didExecute.
template <Core C, Instr I, Mode M, Size S>
void Kestrel::execReset(u16 opcode) {
  detail::begin<C>(*this);
  if (!detail::supervisor<C>(*this)) return;
  prefetch<C, SAMPLE_IPL>();
  detail::report<C>(*this, 132, 130, 518);
  didExecute("execReset", Instr::RESET, Mode::Implied, Size::Long, opcode);
}

namespace detail {

inline void tasFlags(Kestrel& k, u32 value) {
  k.reg.sr.n = value & 0x80;
  k.reg.sr.z = (value & 0xFF) == 0;
  k.reg.sr.v = k.reg.sr.c = false;
}

// TAS on memory by mode 2-8 on the 68000 and 68010.
inline constexpr int tasCycles[9] = {0, 0, 14, 14, 16, 18, 20, 18, 22};

}  // namespace detail

// The read and the write are two plain byte cycles back to back; the refill comes after the write.
template <Core C, Instr I, Mode M, Size S>
void Kestrel::execTasEa(u16 opcode) {
  detail::begin<C>(*this);
  willExecute("execTasEa", Instr::TAS, M, Size::Byte, opcode);
  u32 ea, value;
  readOp<C, M, Size::Byte>(opcode & 7, ea, value);
  detail::tasFlags(*this, value);
  value |= 0x80;
  writeBuffer = static_cast<u16>(value);
  writeM<C, Size::Byte>(ea, value);
  prefetch<C, SAMPLE_IPL>();
  const int classic = detail::tasCycles[static_cast<int>(M)];
  detail::report<C>(*this, classic, classic, detail::rmwTime020<M>());
}

template <Core C, Instr I, Mode M, Size S>
void Kestrel::execTasRg(u16 opcode) {
  detail::begin<C>(*this);
  willExecute("execTasRg", Instr::TAS, Mode::Dn, Size::Byte, opcode);
  const int n = opcode & 7;
  detail::tasFlags(*this, reg.d(n));
  writeD<Size::Byte>(n, reg.d(n) | 0x80);
  prefetch<C, SAMPLE_IPL>();
  detail::report<C>(*this, 4, 4, 2);
}

namespace detail {

// MOVE from SR or CCR by destination mode 0, 2-8: 68000, 68010 and 68020 for SR; 68010 and 68020 for CCR.
inline constexpr int fromSrCycles[3][9] = {{6, 0, 12, 12, 14, 16, 18, 16, 20},
                                           {4, 0, 12, 12, 14, 16, 18, 16, 20},
                                           {8, 0, 12, 12, 13, 13, 15, 12, 12}};
inline constexpr int fromCcrCycles[2][9] = {{4, 0, 12, 12, 14, 16, 18, 16, 20}, {4, 0, 8, 8, 9, 9, 11, 8, 8}};
// MOVE to SR or CCR by source mode 0-11: 68000 and 68010 (both), 68020 SR, 68020 CCR.
inline constexpr int toSrCycles[3][12] = {{12, 0, 16, 16, 18, 20, 22, 20, 24, 20, 22, 16},
                                          {8, 0, 12, 12, 13, 13, 15, 12, 12, 13, 15, 10},
                                          {4, 0, 8, 8, 9, 9, 11, 8, 8, 9, 11, 6}};

template <Mode M>
constexpr int at() {
  return static_cast<int>(M);
}

// The 68010-and-later form: no read before the write; (An)+ steps after the write, -(An) before it.
template <Core C, Mode M>
inline void writeStatusWord(Kestrel& k, int n, u16 value) {
  u32 ea;
  if constexpr (M == Mode::AddrInd || M == Mode::PostInc) {
    ea = k.reg.a(n);
  } else if constexpr (M == Mode::PreDec) {
    k.predecrementAn<Size::Word>(n);
    ea = k.reg.a(n);
  } else {
    ea = k.computeEA<C, M, Size::Word>(n);
  }
  k.prefetch<C>();
  k.writeM<C, Size::Word, SAMPLE_IPL>(ea, value);
  if constexpr (M == Mode::PostInc) k.postincrementAn<Size::Word>(n);
}

// The source word of MOVE to SR or CCR.
template <Core C, Mode M>
inline u16 statusSource(Kestrel& k, int n) {
  return static_cast<u16>(fetchSource<C, M, Size::Word>(k, n));
}

// After the new SR or CCR: the word behind the next opcode is read twice, the second time sampling.
template <Core C>
inline void endStatusWrite(Kestrel& k) {
  k.readM<C, AddressSpace::PROGRAM, Size::Word>(k.reg.pc + 2);
  k.prefetch<C, SAMPLE_IPL>();
}

}  // namespace detail

template <Core C, Instr I, Mode M, Size S>
void Kestrel::execMoveFromSrRg(u16 opcode) {
  detail::begin<C>(*this);
  if constexpr (C != Core::C68000) {
    if (!detail::supervisor<C>(*this)) return;
  }
  prefetch<C, SAMPLE_IPL>();
  writeD<Size::Word>(opcode & 7, getSR());
  detail::report<C>(*this, 6, 4, 8);
}

// The 68000 reads the destination before it writes SR there.
template <Core C, Instr I, Mode M, Size S>
void Kestrel::execMoveFromSrEa(u16 opcode) {
  detail::begin<C>(*this);
  constexpr int m = detail::at<M>();
  if constexpr (C == Core::C68000) {
    u32 ea, discarded;
    readOp<C, M, Size::Word>(opcode & 7, ea, discarded);
    prefetch<C>();
    writeBuffer = getSR();
    writeM<C, Size::Word, SAMPLE_IPL>(ea, getSR());
  } else {
    if (!detail::supervisor<C>(*this)) return;
    detail::writeStatusWord<C, M>(*this, opcode & 7, getSR());
  }
  detail::report<C>(*this, detail::fromSrCycles[0][m], detail::fromSrCycles[1][m], detail::fromSrCycles[2][m]);
}

template <Core C, Instr I, Mode M, Size S>
void Kestrel::execMoveToSr(u16 opcode) {
  detail::begin<C>(*this);
  if (!detail::supervisor<C>(*this)) return;
  setSR(detail::statusSource<C, M>(*this, opcode & 7));
  detail::endStatusWrite<C>(*this);
  constexpr int m = detail::at<M>();
  detail::report<C>(*this, detail::toSrCycles[0][m], detail::toSrCycles[0][m], detail::toSrCycles[1][m]);
}

template <Core C, Instr I, Mode M, Size S>
void Kestrel::execMoveFromCcrRg(u16 opcode) {
  detail::begin<C>(*this);
  prefetch<C, SAMPLE_IPL>();
  writeD<Size::Word>(opcode & 7, getCCR());
  detail::report<C>(*this, 4, 4, 4);
}

template <Core C, Instr I, Mode M, Size S>
void Kestrel::execMoveFromCcrEa(u16 opcode) {
  detail::begin<C>(*this);
  detail::writeStatusWord<C, M>(*this, opcode & 7, getCCR());
  constexpr int m = detail::at<M>();
  detail::report<C>(*this, detail::fromCcrCycles[0][m], detail::fromCcrCycles[0][m], detail::fromCcrCycles[1][m]);
}

template <Core C, Instr I, Mode M, Size S>
void Kestrel::execMoveToCcr(u16 opcode) {
  detail::begin<C>(*this);
  setCCR(static_cast<u8>(detail::statusSource<C, M>(*this, opcode & 7)));
  detail::endStatusWrite<C>(*this);
  constexpr int m = detail::at<M>();
  detail::report<C>(*this, detail::toSrCycles[0][m], detail::toSrCycles[0][m], detail::toSrCycles[2][m]);
}

template <Core C, Instr I, Mode M, Size S>
void Kestrel::execMoveAnUsp(u16 opcode) {
  detail::begin<C>(*this);
  if (!detail::supervisor<C>(*this)) return;
  prefetch<C, SAMPLE_IPL>();
  reg.usp = reg.a(opcode & 7);
  detail::report<C>(*this, 4, 6, 2);
}

template <Core C, Instr I, Mode M, Size S>
void Kestrel::execMoveUspAn(u16 opcode) {
  detail::begin<C>(*this);
  if (!detail::supervisor<C>(*this)) return;
  prefetch<C, SAMPLE_IPL>();
  reg.a(opcode & 7) = reg.usp;
  detail::report<C>(*this, 4, 6, 2);
}

namespace detail {

// The control registers a core accepts: the 68010 SFC, DFC, USP and VBR; the 68020 for every model also
// CACR, CAAR, MSP and ISP.
template <Core C>
constexpr bool controlRegister(u32 number) {
  switch (number) {
    case 0x000: case 0x001: case 0x800: case 0x801: return true;
    case 0x002: case 0x802: case 0x803: case 0x804: return C == Core::C68020;
    default: return false;
  }
}

}  // namespace detail

// With M = 0 the ISP is A7 and the MSP its saved field; with M = 1 the other way round.
template <Core C, Instr I, Mode M, Size S>
void Kestrel::execMovecRcRx(u16 opcode) {
  detail::begin<C>(*this);
  if (!detail::supervisor<C>(*this)) return;
  const u16 ext = static_cast<u16>(readExt<C, Size::Word>());
  const u32 number = ext & 0xFFF;
  if (!detail::controlRegister<C>(number)) {
    execIllegal<C, Instr::ILLEGAL, Mode::Implied, Size::Unsized>(opcode);
    return;
  }
  u32 value = 0;
  switch (number) {
    case 0x000: value = reg.sfc; break;
    case 0x001: value = reg.dfc; break;
    case 0x002: value = reg.cacr; break;
    case 0x800: value = reg.usp; break;
    case 0x801: value = reg.vbr; break;
    case 0x802: value = reg.caar; break;
    case 0x803: value = reg.sr.m ? reg.a(7) : reg.msp; break;
    case 0x804: value = reg.sr.m ? reg.isp : reg.a(7); break;
  }
  reg.r[ext >> 12] = value;
  prefetch<C, SAMPLE_IPL>();
  detail::report<C>(*this, 0, 12, 6);
}

template <Core C, Instr I, Mode M, Size S>
void Kestrel::execMovecRxRc(u16 opcode) {
  detail::begin<C>(*this);
  if (!detail::supervisor<C>(*this)) return;
  const u16 ext = static_cast<u16>(readExt<C, Size::Word>());
  const u32 number = ext & 0xFFF;
  if (!detail::controlRegister<C>(number)) {
    execIllegal<C, Instr::ILLEGAL, Mode::Implied, Size::Unsized>(opcode);
    return;
  }
  const u32 value = reg.r[ext >> 12];
  switch (number) {
    case 0x000: reg.sfc = value & 7; break;
    case 0x001: reg.dfc = value & 7; break;
    case 0x002: setCACR(value); break;
    case 0x800: reg.usp = value; break;
    case 0x801: reg.vbr = value; break;
    case 0x802: setCAAR(value); break;
    case 0x803: (reg.sr.m ? reg.a(7) : reg.msp) = value; break;
    case 0x804: (reg.sr.m ? reg.isp : reg.a(7)) = value; break;
  }
  prefetch<C, SAMPLE_IPL>();
  detail::report<C>(*this, 0, 10, 12);
}

namespace detail {

// MOVES by mode 2-8: the 68010's byte and word, its long, and the 68020's every size.
inline constexpr int movesCycles[3][9] = {{0, 0, 18, 18, 20, 26, 30, 26, 30},
                                          {0, 0, 22, 22, 28, 32, 36, 32, 36},
                                          {0, 0, 9, 9, 10, 10, 12, 9, 9}};

}  // namespace detail

// MOVES: the memory access runs with SFC (read) or DFC (write) as its function code, which goes back to
// the lines on every way out, faults included.
template <Core C, Instr I, Mode M, Size S>
void Kestrel::execMoves(u16 opcode) {
  detail::begin<C>(*this);
  if (!detail::supervisor<C>(*this)) return;
  const u16 ext = queue.irc;
  readExt<C, Size::Word>();
  const int n = opcode & 7;
  const int r = ext >> 12;
  u32 ea;
  if constexpr (M == Mode::AddrInd) {
    ea = reg.a(n);
  } else if constexpr (M == Mode::PostInc) {
    ea = reg.a(n);
    postincrementAn<S>(n);
  } else if constexpr (M == Mode::PreDec) {
    predecrementAn<S>(n);
    ea = reg.a(n);
  } else {
    ea = computeEA<C, M, S>(n);
  }
  // A stepped EA register is stored with its new value.
  const u32 value = reg.r[r];
  [[maybe_unused]] const bool narrowModel = cpuModel == Model::M68EC020 || cpuModel == Model::M68020;
  if (ext & 0x0800) {
    fcSource = 2;
    try {
      writeM<C, S>(ea, value);
    } catch (const AddressError& e) {
      fcSource = 0;
      writeBuffer = static_cast<u16>(S == Size::Long ? value >> 16 : value);
      queue.irc = ext;
      throw AddressError(e.fault);
    } catch (...) {
      fcSource = 0;
      throw;
    }
    fcSource = 0;
    if constexpr (C == Core::C68020 && S == Size::Long) {
      if (narrowModel) penaltyCycles += 2;
    }
  } else {
    fcSource = 1;
    u32 loaded;
    try {
      loaded = readM<C, AddressSpace::DATA, S>(ea);
    } catch (...) {
      fcSource = 0;
      throw;
    }
    if (r < 8) writeR<S>(r, loaded);
    else reg.r[r] = detail::signExtend<S>(loaded);
    fcSource = 0;
    if constexpr (C == Core::C68020) {
      if (narrowModel) penaltyCycles += 2;
    }
  }
  prefetch<C>();
  constexpr int m = detail::at<M>();
  detail::report<C>(*this, 0, detail::movesCycles[S == Size::Long ? 1 : 0][m], detail::movesCycles[2][m]);
}

// Family traits: registration picks an instance by (core, Instr, Mode, Size) through these.
#define KESTREL_CONTROL_FAMILY(Name, handler)                                   \
  struct Name {                                                                 \
    template <Core C, Instr I, Mode M, Size S>                                  \
    static constexpr Kestrel::ExecHandler exec = &Kestrel::handler<C, I, M, S>; \
  };
KESTREL_CONTROL_FAMILY(TrapFamily, execTrap)
KESTREL_CONTROL_FAMILY(TrapvFamily, execTrapv)
KESTREL_CONTROL_FAMILY(ChkFamily, execChk)
KESTREL_CONTROL_FAMILY(BkptFamily, execBkpt)
KESTREL_CONTROL_FAMILY(StopFamily, execStop)
KESTREL_CONTROL_FAMILY(RteFamily, execRte)
KESTREL_CONTROL_FAMILY(ResetFamily, execReset)
KESTREL_CONTROL_FAMILY(TasEaFamily, execTasEa)
KESTREL_CONTROL_FAMILY(TasRgFamily, execTasRg)
KESTREL_CONTROL_FAMILY(MoveFromSrRgFamily, execMoveFromSrRg)
KESTREL_CONTROL_FAMILY(MoveFromSrEaFamily, execMoveFromSrEa)
KESTREL_CONTROL_FAMILY(MoveToSrFamily, execMoveToSr)
KESTREL_CONTROL_FAMILY(MoveFromCcrRgFamily, execMoveFromCcrRg)
KESTREL_CONTROL_FAMILY(MoveFromCcrEaFamily, execMoveFromCcrEa)
KESTREL_CONTROL_FAMILY(MoveToCcrFamily, execMoveToCcr)
KESTREL_CONTROL_FAMILY(MoveAnUspFamily, execMoveAnUsp)
KESTREL_CONTROL_FAMILY(MoveUspAnFamily, execMoveUspAn)
KESTREL_CONTROL_FAMILY(MovecRcRxFamily, execMovecRcRx)
KESTREL_CONTROL_FAMILY(MovecRxRcFamily, execMovecRxRc)
KESTREL_CONTROL_FAMILY(MovesFamily, execMoves)
#undef KESTREL_CONTROL_FAMILY

}  // namespace kestrel
