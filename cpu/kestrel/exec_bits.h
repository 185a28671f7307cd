// Kestrel's single-bit, shift and rotate, and register-exchange handlers: BTST, BCHG, BCLR and BSET in their
// four forms, the eight shifts and rotates by an opcode count, by a register count and on a memory word (with
// the 68010 loop instances of the latter), and EXG. The Instr picks the operation; every instance ends with
// one sync of its core's total. Register numbers: x is opcode bits 11-9, y bits 2-0.
#pragma once

#include <utility>

#include "cpu/kestrel/exec_arith.h"

namespace kestrel {

namespace detail {

// The register forms' 68000 and 68010 totals by Instr: BTST, BCHG, BCLR, BSET.
template <Instr I>
constexpr int bitRegisterTime() {
  return I == Instr::BTST ? 6 : I == Instr::BCLR ? 10 : 8;
}

// A memory byte's bit: BTST only tests; the others write the byte back after the prefetch, changed or not,
// straight to the bus (no write buffer).
template <Core C, Instr I>
inline void bitOnByte(Kestrel& k, u32 ea, u32 value, u32 bit) {
  if constexpr (I == Instr::BTST) {
    k.reg.sr.z = ((value >> bit) & 1) == 0;
    k.prefetch<C, SAMPLE_IPL>();
  } else {
    const u32 result = k.bitOp<C, I>(value, bit);
    k.prefetch<C, SAMPLE_IPL>();
    k.writeM<C, Size::Byte>(ea, result);
  }
}

// A data register's bit (modulo 32); the register is written after the prefetch.
template <Core C, Instr I>
inline void bitOnRegister(Kestrel& k, int y, u32 bit) {
  u32& dy = k.reg.d(y);
  if constexpr (I == Instr::BTST) {
    k.reg.sr.z = ((dy >> (bit & 31)) & 1) == 0;
    k.prefetch<C, SAMPLE_IPL>();
  } else {
    const u32 result = k.bitOp<C, I>(dy, bit);
    k.prefetch<C, SAMPLE_IPL>();
    dy = result;
  }
}

template <Core C, Instr I, Mode M>
inline u32 bitMemoryOperand(Kestrel& k, int n, u32& ea) {
  if constexpr (M == Mode::Immediate) {
    return k.readExt<C, Size::Byte>();
  } else {
    u32 value;
    k.readOp<C, M, Size::Byte>(n, ea, value);
    return value;
  }
}

// The 68020's shift bases by Instr: opcode count, register count (plus the count), memory.
template <Instr I>
constexpr int shiftBaseImmediate() {
  switch (I) {
    case Instr::ASL: case Instr::ROL: case Instr::ROR: return 8;
    case Instr::ASR: return 6;
    case Instr::LSL: case Instr::LSR: return 4;
    default: return 12;
  }
}

template <Instr I>
constexpr int shiftBaseRegister() {
  switch (I) {
    case Instr::ASL: case Instr::ROL: case Instr::ROR: return 8;
    case Instr::ASR: case Instr::LSL: case Instr::LSR: return 6;
    default: return 12;
  }
}

template <Instr I>
constexpr int shiftBaseMemory() {
  return I == Instr::ASL ? 10 : I == Instr::ROL || I == Instr::ROR ? 11 : 9;
}

// Shifts a register's low byte, word or all of it, keeping the bits above the size.
template <Core C, Instr I, Size S>
inline void shiftRegister(Kestrel& k, int y, int count) {
  k.writeD<S>(y, k.shift<C, I, S>(count, k.reg.d(y) & sizeMask<S>()));
}

template <Core C, Size S>
inline void finishShiftRegister(Kestrel& k, int count, int base020) {
  finish<C>(k, (S == Size::Long ? 8 : 6) + 2 * count, base020);
}

template <Core C>
inline void exchange(Kestrel& k, u32& a, u32& b) {
  begin<C>(k);
  std::swap(a, b);
  k.prefetch<C, SAMPLE_IPL>();
  finish<C>(k, 6, 2);
}

}  // namespace detail

template <Core C, Instr I, Mode M, Size S>
void Kestrel::execBitDxDy(u16 opcode) {
  detail::begin<C>(*this);
  detail::bitOnRegister<C, I>(*this, opcode & 7, reg.d((opcode >> 9) & 7) & 31);
  detail::finish<C>(*this, detail::bitRegisterTime<I>(), 4);
}

// The bit number is the low byte of the extension word.
template <Core C, Instr I, Mode M, Size S>
void Kestrel::execBitImDy(u16 opcode) {
  detail::begin<C>(*this);
  const u32 bit = readExt<C, Size::Byte>() & 31;
  detail::bitOnRegister<C, I>(*this, opcode & 7, bit);
  detail::finish<C>(*this, detail::bitRegisterTime<I>() + 4, 4);
}

// BTST also reads PC-relative bytes and the immediate byte. The 68010 takes two more for BCLR.
template <Core C, Instr I, Mode M, Size S>
void Kestrel::execBitDxEa(u16 opcode) {
  detail::begin<C>(*this);
  const u32 bit = reg.d((opcode >> 9) & 7) & 7;
  u32 ea = 0;
  const u32 value = detail::bitMemoryOperand<C, I, M>(*this, opcode & 7, ea);
  detail::bitOnByte<C, I>(*this, ea, value, bit);
  constexpr int classic = (I == Instr::BTST ? 4 : 8) + (I == Instr::BCLR && C == Core::C68010 ? 2 : 0) +
                          detail::eaTime<M, Size::Byte>();
  detail::finish<C>(*this, classic, detail::rmwTime020<M>());
}

// The bit-number word comes before the address's extension words.
template <Core C, Instr I, Mode M, Size S>
void Kestrel::execBitImEa(u16 opcode) {
  detail::begin<C>(*this);
  const u32 bit = readExt<C, Size::Byte>() & 7;
  u32 ea = 0;
  const u32 value = detail::bitMemoryOperand<C, I, M>(*this, opcode & 7, ea);
  detail::bitOnByte<C, I>(*this, ea, value, bit);
  detail::finish<C>(*this, (I == Instr::BTST ? 8 : 12) + detail::eaTime<M, Size::Byte>(), detail::rmwTime020<M>());
}

// The count field 000 stands for 8; the 68020's time does not depend on the count.
template <Core C, Instr I, Mode M, Size S>
void Kestrel::execShiftIm(u16 opcode) {
  detail::begin<C>(*this);
  prefetch<C, SAMPLE_IPL>();
  const int count = static_cast<int>(detail::quick(opcode));
  detail::shiftRegister<C, I, S>(*this, opcode & 7, count);
  detail::finishShiftRegister<C, S>(*this, count, detail::shiftBaseImmediate<I>());
}

// The count is Dx modulo 64 for every size, read before anything else (so Dx = Dy shifts by its old value).
template <Core C, Instr I, Mode M, Size S>
void Kestrel::execShiftRg(u16 opcode) {
  detail::begin<C>(*this);
  const int count = static_cast<int>(reg.d((opcode >> 9) & 7) & 63);
  prefetch<C, SAMPLE_IPL>();
  detail::shiftRegister<C, I, S>(*this, opcode & 7, count);
  detail::finishShiftRegister<C, S>(*this, count, count + detail::shiftBaseRegister<I>());
}

// One bit of a memory word, written back at the address read, odd or not. The loop instances read no
// program word and sample nothing.
template <Core C, Instr I, Mode M, Size S, bool L>
void Kestrel::execShiftEa(u16 opcode) {
  detail::begin<C>(*this);
  u32 ea, value;
  readOp<C, M, Size::Word>(opcode & 7, ea, value);
  if constexpr (L) loopEnd();
  else prefetch<C, SAMPLE_IPL>();
  writeM<C, Size::Word>(ea, shift<C, I, Size::Word>(1, value));
  detail::finish<C>(*this, 8 + detail::eaTime<M, Size::Word>(),
                    detail::shiftBaseMemory<I>() + detail::sourceBase020[static_cast<int>(M)] - 6);
}

// A7 is the register slot itself: the banked stack pointers stay as they are.
template <Core C, Instr I, Mode M, Size S>
void Kestrel::execExgDxDy(u16 opcode) {
  detail::exchange<C>(*this, reg.d((opcode >> 9) & 7), reg.d(opcode & 7));
}

template <Core C, Instr I, Mode M, Size S>
void Kestrel::execExgDxAy(u16 opcode) {
  detail::exchange<C>(*this, reg.d((opcode >> 9) & 7), reg.a(opcode & 7));
}

template <Core C, Instr I, Mode M, Size S>
void Kestrel::execExgAxAy(u16 opcode) {
  detail::exchange<C>(*this, reg.a((opcode >> 9) & 7), reg.a(opcode & 7));
}

// Family traits: the execution handlers of each family; rows name their printer tables apart.
#define KESTREL_BITS_FAMILY(Name, handler)                                      \
  struct Name {                                                                 \
    template <Core C, Instr I, Mode M, Size S>                                  \
    static constexpr Kestrel::ExecHandler exec = &Kestrel::handler<C, I, M, S>; \
  };

KESTREL_BITS_FAMILY(BitDxDyFamily, execBitDxDy)
KESTREL_BITS_FAMILY(BitImDyFamily, execBitImDy)
KESTREL_BITS_FAMILY(BitDxEaFamily, execBitDxEa)
KESTREL_BITS_FAMILY(BitImEaFamily, execBitImEa)
KESTREL_BITS_FAMILY(ShiftImFamily, execShiftIm)
KESTREL_BITS_FAMILY(ShiftRgFamily, execShiftRg)
KESTREL_BITS_FAMILY(ExgDxDyFamily, execExgDxDy)
KESTREL_BITS_FAMILY(ExgDxAyFamily, execExgDxAy)
KESTREL_BITS_FAMILY(ExgAxAyFamily, execExgAxAy)
#undef KESTREL_BITS_FAMILY

struct ShiftEaFamily {
  template <Core C, Instr I, Mode M, Size S>
  static constexpr Kestrel::ExecHandler exec = &Kestrel::execShiftEa<C, I, M, S>;
  template <Instr I, Mode M, Size S>
  static constexpr Kestrel::ExecHandler loop = &Kestrel::execShiftEa<Core::C68010, I, M, S, true>;
};

}  // namespace kestrel
