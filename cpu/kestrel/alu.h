// Kestrel's operation primitives: results and condition codes of add and subtract (with and without X),
// compare, the logical operations and negation, packed decimal, shifts, single bits, and the word multiply
// and divide. They touch nothing but the flags and count no cycles; operands come in
// reduced to their size, and results keep whatever lies above it (callers store at the operand size).
#pragma once

#include "cpu/kestrel/access.h"

namespace kestrel {

namespace detail {

template <Size S>
constexpr u32 sizeMask() {
  return S == Size::Byte ? 0xFF : S == Size::Word ? 0xFFFF : 0xFFFFFFFF;
}

template <Size S>
constexpr u32 msb() {
  return S == Size::Byte ? 0x80 : S == Size::Word ? 0x8000 : 0x80000000;
}

template <Size S>
constexpr int sizeBits() {
  return S == Size::Byte ? 8 : S == Size::Word ? 16 : 32;
}

template <Size S>
constexpr u32 signExtend(u32 value) {
  if constexpr (S == Size::Byte) return static_cast<u32>(static_cast<i32>(static_cast<i8>(value)));
  if constexpr (S == Size::Word) return static_cast<u32>(static_cast<i32>(static_cast<i16>(value)));
  return value;
}

constexpr bool isAdd(Instr i) { return i == Instr::ADD || i == Instr::ADDI || i == Instr::ADDQ || i == Instr::ADDX; }
constexpr bool withExtend(Instr i) { return i == Instr::ADDX || i == Instr::SUBX || i == Instr::NEGX; }

// The AND, OR and EOR groups each name their register, immediate, CCR and SR forms.
constexpr bool isAnd(Instr i) { return i == Instr::AND || i == Instr::ANDI || i == Instr::ANDI_CCR || i == Instr::ANDI_SR; }
constexpr bool isOr(Instr i) { return i == Instr::OR || i == Instr::ORI || i == Instr::ORI_CCR || i == Instr::ORI_SR; }
constexpr bool isEor(Instr i) { return i == Instr::EOR || i == Instr::EORI || i == Instr::EORI_CCR || i == Instr::EORI_SR; }

// The bitwise operation of a two-operand logical Instr, with no flags.
template <Instr I>
constexpr u32 bitwise(u32 src, u32 dst) {
  static_assert(isAnd(I) || isOr(I) || isEor(I));
  if constexpr (isAnd(I)) return dst & src;
  else if constexpr (isOr(I)) return dst | src;
  else return dst ^ src;
}

}  // namespace detail

template <Core C, Instr I, Size S>
inline u32 Kestrel::arith(u32 src, u32 dst) {
  constexpr u32 mask = detail::sizeMask<S>();
  constexpr u32 top = detail::msb<S>();
  src &= mask;
  dst &= mask;
  const u64 extend = detail::withExtend(I) && reg.sr.x ? 1 : 0;
  // Formed in 64 bits, so bit 8, 16 or 32 is the carry out, or for a difference the borrow.
  const u64 wide = detail::isAdd(I) ? u64{dst} + src + extend : u64{dst} - src - extend;
  const u32 r = static_cast<u32>(wide);
  reg.sr.c = reg.sr.x = (wide >> detail::sizeBits<S>()) & 1;
  reg.sr.n = r & top;
  reg.sr.v = (detail::isAdd(I) ? (src ^ r) & (dst ^ r) : (src ^ dst) & (dst ^ r)) & top;
  // The extend forms only ever clear Z, so a chain over several parts keeps Z only if every part was 0.
  if constexpr (detail::withExtend(I)) {
    if (r & mask) reg.sr.z = false;
  } else {
    reg.sr.z = (r & mask) == 0;
  }
  return r;
}

template <Core C, Size S>
inline void Kestrel::cmp(u32 src, u32 dst) {
  constexpr u32 mask = detail::sizeMask<S>();
  constexpr u32 top = detail::msb<S>();
  src &= mask;
  dst &= mask;
  const u64 wide = u64{dst} - src;
  const u32 r = static_cast<u32>(wide);
  reg.sr.c = (wide >> detail::sizeBits<S>()) & 1;
  reg.sr.n = r & top;
  reg.sr.z = (r & mask) == 0;
  reg.sr.v = (src ^ dst) & (dst ^ r) & top;
}

// AND, OR and EOR take both operands and return the result within the size; NOT, NEG and NEGX take the
// operand as src, NOT returning all 32 bits inverted and the negations the subtract rule's result from 0.
template <Core C, Instr I, Size S>
inline u32 Kestrel::logic(u32 src, u32 dst) {
  if constexpr (I == Instr::NEG) {
    return arith<C, Instr::SUB, S>(src, 0);
  } else if constexpr (I == Instr::NEGX) {
    return arith<C, Instr::SUBX, S>(src, 0);
  } else {
    constexpr u32 mask = detail::sizeMask<S>();
    u32 r;
    if constexpr (I == Instr::NOT) r = ~src;
    else r = detail::bitwise<I>(src, dst) & mask;
    reg.sr.n = r & detail::msb<S>();
    reg.sr.z = (r & mask) == 0;
    reg.sr.v = reg.sr.c = false;
    return r;
  }
}

// Where the manual leaves N and V undefined, these rules define them; the 68020 clears V.
template <Core C, Instr I>
inline u32 Kestrel::bcd(u32 src, u32 dst) {
  static_assert(I == Instr::ABCD || I == Instr::SBCD);
  const i32 s = static_cast<i32>(src & 0xFF);
  const i32 d = static_cast<i32>(dst & 0xFF);
  const i32 x = reg.sr.x ? 1 : 0;
  u32 r;
  bool carry;
  bool v;
  if constexpr (I == Instr::ABCD) {
    const i32 low = (s & 0x0F) + (d & 0x0F) + x;
    const u32 uncorrected = static_cast<u32>(low + (s & 0xF0) + (d & 0xF0));
    r = uncorrected;
    if (low > 9) r += 6;
    carry = (r & 0x3F0) > 0x90;
    if (carry) r += 0x60;
    v = (r & 0x80) && !(uncorrected & 0x80);
  } else {
    const i32 low = (d & 0x0F) - x - (s & 0x0F);
    const u32 high = static_cast<u32>((d & 0xF0) - (s & 0xF0)) & 0xFFFF;
    r = high + (static_cast<u32>(low) & 0xFFFF);
    if (low < 0) {
      r -= 6;
      carry = d - 6 - x - s < 0;
    } else {
      carry = d - x - s < 0;
    }
    if (d - s - (carry ? 1 : 0) < 0) r -= 0x60;
    v = ((d - x - s) & 0x80) && !(r & 0x80);
  }
  reg.sr.x = reg.sr.c = carry;
  reg.sr.v = C != Core::C68020 && v;
  reg.sr.n = r & 0x80;
  if (r & 0xFF) reg.sr.z = false;
  return r;
}

// One bit per step, count times (0-63): counts past the width simply shift further. Count 0 keeps the value
// and X, clears V and C (C = X for the rotates through X).
template <Core C, Instr I, Size S>
inline u32 Kestrel::shift(int count, u64 value) {
  constexpr u32 mask = detail::sizeMask<S>();
  constexpr u32 top = detail::msb<S>();
  constexpr bool throughX = I == Instr::ROXL || I == Instr::ROXR;
  u32 v = static_cast<u32>(value) & mask;
  bool x = reg.sr.x;
  bool out = false;
  bool changed = false;
  for (int i = 0; i < count; ++i) {
    if constexpr (I == Instr::ASL || I == Instr::LSL || I == Instr::ROL || I == Instr::ROXL) {
      out = v & top;
      v = (v << 1) & mask;
      if constexpr (I == Instr::ASL) changed |= out != bool(v & top);
      if constexpr (I == Instr::ROL) v |= out ? 1 : 0;
      if constexpr (I == Instr::ROXL) v |= x ? 1 : 0;
    } else {
      out = v & 1;
      if constexpr (I == Instr::ASR) v = (v >> 1) | (v & top);
      else if constexpr (I == Instr::LSR) v >>= 1;
      else if constexpr (I == Instr::ROR) v = (v >> 1) | (out ? top : 0);
      else v = (v >> 1) | (x ? top : 0);
    }
    if constexpr (throughX) x = out;
  }
  if constexpr (throughX) {
    reg.sr.x = reg.sr.c = x;
  } else {
    reg.sr.c = count != 0 && out;
    if constexpr (I != Instr::ROL && I != Instr::ROR) {
      if (count != 0) reg.sr.x = reg.sr.c;
    }
  }
  reg.sr.v = I == Instr::ASL && changed;
  reg.sr.n = v & top;
  reg.sr.z = v == 0;
  return v;
}

// BCHG, BCLR and BSET on the bit number modulo 32; Z tells whether the bit was clear.
template <Core C, Instr I>
inline u32 Kestrel::bitOp(u32 value, u32 bit) {
  const u32 b = u32{1} << (bit & 31);
  reg.sr.z = (value & b) == 0;
  if constexpr (I == Instr::BCHG) return value ^ b;
  else if constexpr (I == Instr::BCLR) return value & ~b;
  else return value | b;
}

namespace detail {

inline void productFlags(StatusRegister& sr, u32 product) {
  sr.n = product & 0x80000000;
  sr.z = product == 0;
  sr.v = sr.c = false;
}

}  // namespace detail

template <Core C>
inline u32 Kestrel::muluW(u16 src, u16 dst) {
  const u32 product = u32{src} * u32{dst};
  detail::productFlags(reg.sr, product);
  return product;
}

template <Core C>
inline u32 Kestrel::mulsW(u16 src, u16 dst) {
  const u32 product = static_cast<u32>(i32{static_cast<i16>(src)} * i32{static_cast<i16>(dst)});
  detail::productFlags(reg.sr, product);
  return product;
}

// Overflow sets V and keeps N, Z, C and the dividend. Formed in 64 bits, so no operand pair can trap.
template <Core C>
inline u32 Kestrel::divuW(u32 dividend, u16 divisor) {
  const u64 q = u64{dividend} / divisor;
  const u64 r = u64{dividend} % divisor;
  if (q > 0xFFFF) {
    reg.sr.v = true;
    return dividend;
  }
  reg.sr.n = q & 0x8000;
  reg.sr.z = q == 0;
  reg.sr.v = reg.sr.c = false;
  return static_cast<u32>(r << 16 | q);
}

template <Core C>
inline u32 Kestrel::divsW(u32 dividend, u16 divisor) {
  const i64 a = static_cast<i32>(dividend);
  const i64 b = static_cast<i16>(divisor);
  const i64 q = a / b;
  const i64 r = a - q * b;
  if (q < -32768 || q > 32767) {
    reg.sr.v = true;
    return dividend;
  }
  reg.sr.n = q & 0x8000;
  reg.sr.z = q == 0;
  reg.sr.v = reg.sr.c = false;
  return (static_cast<u32>(r) & 0xFFFF) << 16 | (static_cast<u32>(q) & 0xFFFF);
}

}  // namespace kestrel
