// Kestrel's operation primitives: results and condition codes of add and subtract (with and without X),
// compare and packed decimal. They touch nothing but the flags and count no cycles; operands come in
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

}  // namespace kestrel
