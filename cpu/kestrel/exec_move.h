// Kestrel's data-movement handlers: MOVE (one template per destination, D), MOVEA and MOVEQ. What a
// device on the bus can see while a MOVE runs is fixed per core, destination, size and source class:
// which word of a long goes first, whether the refill comes before or after the write, the one point
// where the interrupt lines are sampled, and the flags during the writes. Register numbers: x is
// opcode bits 11-9, n bits 2-0.
#pragma once

#include <bit>

#include "cpu/kestrel/exec_arith.h"

namespace kestrel {

namespace detail {

// The 68000's destination times by mode 0-8, Byte/Word and Long; the 68020's destination times.
inline constexpr int moveDestShort[9] = {0, 0, 4, 4, 4, 8, 10, 8, 12};
inline constexpr int moveDestLong[9] = {0, 0, 8, 8, 8, 12, 14, 12, 16};
inline constexpr int moveDest020[9] = {0, 0, 2, 2, 3, 3, 5, 2, 4};

template <Core C, Mode D, Mode M, Size S>
constexpr int moveCycles() {
  constexpr int dest = (S == Size::Long ? moveDestLong : moveDestShort)[static_cast<int>(D)];
  constexpr int classic = 4 + eaTime<M, S>() + dest + (C == Core::C68010 && D == Mode::PreDec && S == Size::Long ? 2 : 0);
  return classic;
}

enum class SourceClass { Register, Immediate, Memory };

template <Mode M>
constexpr SourceClass sourceClass() {
  if constexpr (M == Mode::Dn || M == Mode::An) return SourceClass::Register;
  if constexpr (M == Mode::Immediate) return SourceClass::Immediate;
  return SourceClass::Memory;
}

}  // namespace detail

// The three flag settings of MOVE; X is never written.
template <Size S>
inline void Kestrel::moveFinalFlags(u32 value) {
  reg.sr.n = value & detail::msb<S>();
  reg.sr.z = (value & detail::sizeMask<S>()) == 0;
  reg.sr.v = reg.sr.c = false;
}

inline void Kestrel::moveLowWordFlags(u32 value) {
  reg.sr.n = value & 0x8000;
  reg.sr.z = (value & 0xFFFF) == 0;
  reg.sr.v = reg.sr.c = false;
}

inline void Kestrel::moveHighWordFlags(u32 value) {
  reg.sr.n = value & 0x80000000;
  if (value >> 16) reg.sr.z = false;
}

template <Mode D, Core C, Instr I, Mode M, Size S, bool L>
void Kestrel::execMove(u16 opcode) {
  using detail::SourceClass;
  constexpr SourceClass source = detail::sourceClass<M>();
  constexpr bool memorySource = source == SourceClass::Memory;
  constexpr bool later = C != Core::C68000;  // the 68010 and 68020 orders
  detail::begin<C>(*this);
  const int x = (opcode >> 9) & 7;
  const u32 value = detail::fetchSource<C, M, S>(*this, opcode & 7);
  const u16 firstWord = static_cast<u16>(S == Size::Long ? value >> 16 : value);

  // The closing refill: sampling or plain; the loop instances keep the queue instead.
  auto refill = [this](bool sampling) {
    if constexpr (L) {
      loopEnd();
    } else if (sampling) {
      prefetch<C, SAMPLE_IPL>();
    } else {
      prefetch<C>();
    }
  };
  // A loop instance samples only where its sequence samples outside the refill.
  auto sample = [this] { reg.ipl = ipl; };

  if constexpr (D == Mode::Dn) {
    moveFinalFlags<S>(value);
    writeD<S>(x, value);
    refill(true);
  } else if constexpr (D == Mode::AddrInd || D == Mode::PostInc) {
    const u32 ea = reg.a(x);
    writeBuffer = firstWord;
    if constexpr (later && !memorySource) {
      // No early flags: the write runs with the flags of before.
      sample();
      writeM<C, S>(ea, value);
      if constexpr (D == Mode::PostInc) postincrementAn<S>(x);
      moveFinalFlags<S>(value);
      refill(false);
    } else if constexpr (D == Mode::AddrInd) {
      if constexpr (S == Size::Long && !memorySource) {
        writeM<C, S, SAMPLE_IPL>(ea, value);
        moveFinalFlags<S>(value);
        refill(false);
      } else {
        moveLowWordFlags(value);
        writeM<C, S>(ea, value);
        moveFinalFlags<S>(value);
        refill(true);
      }
    } else {  // (An)+
      if constexpr (S != Size::Long || memorySource) moveLowWordFlags(value);
      writeM<C, S, SAMPLE_IPL>(ea, value);
      postincrementAn<S>(x);
      if constexpr (later) {
        // The 68010 refills first and only then sets the final flags.
        refill(false);
        moveFinalFlags<S>(value);
      } else {
        moveFinalFlags<S>(value);
        refill(false);
      }
    }
  } else if constexpr (D == Mode::PreDec) {
    moveFinalFlags<S>(value);
    refill(true);
    const u32 ea = reg.a(x) - detail::step<S>(x);
    writeBuffer = static_cast<u16>(value);  // a long goes low word first
    if constexpr (S == Size::Long) writeM<C, S, LOW_WORD_FIRST>(ea, value);
    else writeM<C, S>(ea, value);
    reg.a(x) = ea;
  } else if constexpr (D == Mode::Disp || D == Mode::Index) {
    if constexpr (S == Size::Long && !memorySource) {
      moveHighWordFlags(value);
      const u32 ea = computeEA<C, D, S>(x);
      writeBuffer = firstWord;
      writeM<C, S, SAMPLE_IPL>(ea, value);
      moveFinalFlags<S>(value);
      refill(false);
    } else {
      moveFinalFlags<S>(value);
      const u32 ea = computeEA<C, D, S>(x);
      writeBuffer = firstWord;
      writeM<C, S>(ea, value);
      refill(true);
    }
  } else if constexpr (D == Mode::AbsShort || (D == Mode::AbsLong && !memorySource)) {
    moveFinalFlags<S>(value);
    const u32 ea = computeEA<C, D, S>(x);
    writeBuffer = firstWord;
    writeM<C, S>(ea, value);
    refill(true);
  } else {
    // abs.l from memory: the write comes between the second address word and the word after it, and
    // the write buffer keeps its old value.
    static_assert(D == Mode::AbsLong);
    moveLowWordFlags(value);
    const u32 high = queue.irc;
    fetchNextWord<C>();
    const u32 ea = high << 16 | queue.irc;
    moveFinalFlags<S>(value);
    writeM<C, S>(ea, value);
    fetchNextWord<C>();
    refill(true);
  }
  detail::finish<C>(*this, detail::moveCycles<C, D, M, S>(),
                    detail::sourceTime020<M, S>() + detail::moveDest020[static_cast<int>(D)]);
}

// MOVEA writes its register after the refill, so MOVEA.W (A0)+,A0 keeps the loaded value.
template <Core C, Instr I, Mode M, Size S>
void Kestrel::execMovea(u16 opcode) {
  detail::begin<C>(*this);
  const int x = (opcode >> 9) & 7;
  u32 value;
  if constexpr (M == Mode::Dn || M == Mode::An) {
    value = detail::fetchSource<C, M, S>(*this, opcode & 7);
  } else {
    // An address error from the source read carries this handler's record; #imm records address 0.
    u32 ea = 0;
    try {
      if constexpr (M == Mode::Immediate) value = readExt<C, S>();
      else readOp<C, M, S>(opcode & 7, ea, value);
    } catch (const AddressError&) {
      constexpr bool minus2 = M == Mode::Disp || M == Mode::Index || M == Mode::PcDisp || M == Mode::PcIndex;
      constexpr bool plus2 = M == Mode::PreDec && S == Size::Word;
      throw AddressError(makeFrame<FaultSswData | (minus2 ? FaultPcMinus2 : 0) | (plus2 ? FaultPcPlus2 : 0)>(ea));
    }
  }
  prefetch<C>();
  reg.a(x) = detail::signExtend<S>(value);
  detail::finish<C>(*this, 4 + detail::eaTime<M, S>(), detail::sourceTime020<M, S>());
}

// MOVEQ writes its register and flags before the refill.
template <Core C, Instr I, Mode M, Size S>
void Kestrel::execMoveq(u16 opcode) {
  detail::begin<C>(*this);
  const u32 value = detail::signExtend<Size::Byte>(opcode & 0xFF);
  reg.d((opcode >> 9) & 7) = value;
  moveFinalFlags<Size::Byte>(value);
  prefetch<C>();
  detail::finish<C>(*this, 4, 2);
}

namespace detail {

// MOVEM's base cycles by mode 0-10: memory to registers, registers to memory, and the 68020's.
inline constexpr int movemToRegisters[11] = {0, 0, 12, 12, 0, 16, 18, 16, 20, 16, 18};
inline constexpr int movemToRegisters020[11] = {0, 0, 12, 8, 0, 13, 15, 12, 12, 9, 11};
inline constexpr int movemToMemory[9] = {0, 0, 8, 0, 8, 12, 14, 12, 16};
inline constexpr int movemToMemory020[9] = {0, 0, 8, 0, 4, 9, 11, 8, 8};

}  // namespace detail

// MOVEM memory to registers: words are sign-extended into whole registers; one word is read and dropped,
// before the registers for longs and after them for words.
template <Core C, Instr I, Mode M, Size S>
void Kestrel::execMovemEaRg(u16 opcode) {
  detail::begin<C>(*this);
  const int n = opcode & 7;
  const u16 mask = static_cast<u16>(readExt<C, Size::Word>());
  u32 address;
  if constexpr (M == Mode::AddrInd || M == Mode::PostInc) address = reg.a(n);
  else address = computeEA<C, M, S>(n);
  constexpr AddressSpace space =
      M == Mode::PcDisp || M == Mode::PcIndex ? AddressSpace::PROGRAM : AddressSpace::DATA;
  if constexpr (S == Size::Long) readM<C, AddressSpace::DATA, Size::Word>(address);
  int count = 0;
  for (u32 left = mask; left; left &= left - 1) {
    reg.r[std::countr_zero(left)] = detail::signExtend<S>(readM<C, space, S>(address));
    address += static_cast<u32>(S);
    ++count;
  }
  if constexpr (M == Mode::PostInc) reg.a(n) = address;
  if constexpr (S == Size::Word) readM<C, AddressSpace::DATA, Size::Word>(address);
  prefetch<C, SAMPLE_IPL>();
  constexpr int base = detail::movemToRegisters[static_cast<int>(M)];
  detail::finish<C>(*this, base + (S == Size::Long ? 8 : 4) * count,
                    detail::movemToRegisters020[static_cast<int>(M)] + 4 * count);
}

// MOVEM registers to memory; -(An) reads its mask in reverse, goes down from A7 to D0 and writes An as it
// was when the instruction began.
template <Core C, Instr I, Mode M, Size S>
void Kestrel::execMovemRgEa(u16 opcode) {
  detail::begin<C>(*this);
  const int n = opcode & 7;
  const u16 mask = static_cast<u16>(readExt<C, Size::Word>());
  int count = 0;
  if constexpr (M == Mode::PreDec) {
    u32 address = reg.a(n);
    // Mask bit b names register 15 - b.
    for (u32 left = mask; left; left &= left - 1) {
      address -= static_cast<u32>(S);
      writeM<C, S, LOW_WORD_FIRST>(address, reg.r[15 - std::countr_zero(left)]);
      ++count;
    }
    reg.a(n) = address;
  } else {
    u32 address;
    if constexpr (M == Mode::AddrInd) address = reg.a(n);
    else address = computeEA<C, M, S>(n);
    for (u32 left = mask; left; left &= left - 1) {
      writeM<C, S>(address, reg.r[std::countr_zero(left)]);
      address += static_cast<u32>(S);
      ++count;
    }
  }
  prefetch<C, SAMPLE_IPL>();
  constexpr int base = detail::movemToMemory[static_cast<int>(M)];
  detail::finish<C>(*this, base + (S == Size::Long ? 8 : 4) * count,
                    detail::movemToMemory020[static_cast<int>(M)] + 4 * count);
}

// MOVEP Dx,(d16,Ay): every second byte, most significant first.
template <Core C, Instr I, Mode M, Size S>
void Kestrel::execMovepDxEa(u16 opcode) {
  detail::begin<C>(*this);
  const u32 value = reg.d((opcode >> 9) & 7);
  const u32 ea = computeEA<C, Mode::Disp, S>(opcode & 7);
  constexpr int bytes = S == Size::Long ? 4 : 2;
  for (int i = 0; i < bytes; ++i)
    writeM<C, Size::Byte>(ea + 2 * static_cast<u32>(i), value >> (8 * (bytes - 1 - i)));
  prefetch<C, SAMPLE_IPL>();
  detail::finish<C>(*this, S == Size::Long ? 24 : 16, S == Size::Long ? 17 : 11);
}

// MOVEP (d16,Ay),Dx samples the lines just before its last byte read.
template <Core C, Instr I, Mode M, Size S>
void Kestrel::execMovepEaDx(u16 opcode) {
  detail::begin<C>(*this);
  const int x = (opcode >> 9) & 7;
  const u32 ea = computeEA<C, Mode::Disp, S>(opcode & 7);
  constexpr int bytes = S == Size::Long ? 4 : 2;
  u32 value = 0;
  for (int i = 0; i < bytes; ++i) {
    if (i == bytes - 1) reg.ipl = ipl;
    value = value << 8 | readM<C, AddressSpace::DATA, Size::Byte>(ea + 2 * static_cast<u32>(i));
  }
  writeD<S>(x, value);
  prefetch<C>();
  detail::finish<C>(*this, S == Size::Long ? 24 : 16, S == Size::Long ? 18 : 12);
}

template <Mode D>
struct MoveFamily {
  template <Core C, Instr I, Mode M, Size S>
  static constexpr Kestrel::ExecHandler exec = &Kestrel::execMove<D, C, I, M, S>;
  template <Instr I, Mode M, Size S>
  static constexpr Kestrel::ExecHandler loop = &Kestrel::execMove<D, Core::C68010, I, M, S, true>;
};

struct MoveaFamily {
  template <Core C, Instr I, Mode M, Size S>
  static constexpr Kestrel::ExecHandler exec = &Kestrel::execMovea<C, I, M, S>;
};

#define KESTREL_MOVE_FAMILY(Name, handler)                                      \
  struct Name {                                                                 \
    template <Core C, Instr I, Mode M, Size S>                                  \
    static constexpr Kestrel::ExecHandler exec = &Kestrel::handler<C, I, M, S>; \
  };
KESTREL_MOVE_FAMILY(MovemEaRgFamily, execMovemEaRg)
KESTREL_MOVE_FAMILY(MovemRgEaFamily, execMovemRgEa)
KESTREL_MOVE_FAMILY(MovepDxEaFamily, execMovepDxEa)
KESTREL_MOVE_FAMILY(MovepEaDxFamily, execMovepEaDx)
#undef KESTREL_MOVE_FAMILY

struct MoveqFamily {
  template <Core C, Instr I, Mode M, Size S>
  static constexpr Kestrel::ExecHandler exec = &Kestrel::execMoveq<C, I, M, S>;
};

}  // namespace kestrel
