// Kestrel's 68020-family handlers: the bit fields, CAS and CAS2, CHK2 and CMP2, the long multiply and divide,
// PACK and UNPK, TRAPcc, CALLM and RTM, and the stubs of the line-F groups (coprocessor interface, 68030 MMU,
// 68040 MMU and caches, MOVE16, FPU). Only the 68020 core has instances. Register numbers: x is opcode bits
// 11-9, n (or y) bits 2-0.
#pragma once

#include <bit>
#include <stdexcept>

#include "cpu/kestrel/exec_control.h"

namespace kestrel {

namespace detail {

// w one-bits at the top of a long, w in 1-32; formed in 64 bits so no shift reaches 32.
constexpr u32 topBits(u32 w) { return static_cast<u32>((~u64{0} << (32 - w)) & 0xFFFFFFFF); }

// The low w bits of value placed at the top of a long.
constexpr u32 placeTop(u32 value, u32 w) { return static_cast<u32>(u64{value} << (32 - w)); }

// The extension word of a bit field: offset (signed when it comes from a register), width 1-32 and the
// data register of BFEXTS, BFEXTU, BFFFO and BFINS.
struct FieldSpec {
  i32 offset;
  u32 width;
  int dreg;
};

inline FieldSpec fieldSpec(const Kestrel& k, u16 ext) {
  FieldSpec f;
  f.offset = ext & 0x0800 ? static_cast<i32>(k.reg.d((ext >> 6) & 7)) : static_cast<i32>((ext >> 6) & 31);
  f.width = (ext & 0x0020 ? k.reg.d(ext & 7) : ext) & 31;
  if (f.width == 0) f.width = 32;
  f.dreg = (ext >> 12) & 7;
  return f;
}

constexpr bool fieldExtracts(Instr i) { return i == Instr::BFEXTU || i == Instr::BFEXTS || i == Instr::BFFFO; }

// BFCHG, BFCLR and BFSET applied to data under mask; BFTST leaves it.
template <Instr I>
constexpr u32 fieldChange(u32 data, u32 mask) {
  if constexpr (I == Instr::BFCHG) return data ^ mask;
  else if constexpr (I == Instr::BFCLR) return data & ~mask;
  else if constexpr (I == Instr::BFSET) return data | mask;
  else return data;
}

// A left-justified field extracted to the right: logically for BFEXTU, arithmetically for BFEXTS.
template <Instr I>
constexpr u32 fieldExtract(u32 justified, u32 w) {
  if (w == 32) return justified;
  if constexpr (I == Instr::BFEXTS) return static_cast<u32>(static_cast<i32>(justified) >> (32 - w));
  return justified >> (32 - w);
}

template <Instr I>
constexpr int bitFieldRegisterTime() {
  switch (I) {
    case Instr::BFCHG: case Instr::BFCLR: case Instr::BFSET: return 12;
    case Instr::BFEXTS: case Instr::BFEXTU: return 8;
    case Instr::BFFFO: return 18;
    case Instr::BFINS: return 10;
    default: return 6;
  }
}

// Memory forms: the (An) time, and what the other modes add to it.
template <Instr I>
constexpr int bitFieldMemoryTime() {
  switch (I) {
    case Instr::BFCHG: case Instr::BFCLR: case Instr::BFSET: return 24;
    case Instr::BFEXTS: case Instr::BFEXTU: return 19;
    case Instr::BFFFO: return 32;
    case Instr::BFINS: return 21;
    default: return 17;
  }
}

template <Mode M>
constexpr int displacedExtra() {
  return M == Mode::Disp || M == Mode::PcDisp ? 1 : M == Mode::Index || M == Mode::PcIndex ? 3 : 0;
}

template <Core C, Mode M, Size S>
inline u32 controlAddress(Kestrel& k, int n) {
  if constexpr (M == Mode::AddrInd) return k.reg.a(n);
  else return k.computeEA<C, M, S>(n);
}

// The TRAPcc Instr values in condition order T, F, HI, LS, CC, CS, NE, EQ, VC, VS, PL, MI, GE, LT, GT, LE.
constexpr int trapCondition(Instr i) {
  switch (i) {
    case Instr::TRAPT: return 0;
    case Instr::TRAPF: return 1;
    case Instr::TRAPHI: return 2;
    case Instr::TRAPLS: return 3;
    case Instr::TRAPCC: return 4;
    case Instr::TRAPCS: return 5;
    case Instr::TRAPNE: return 6;
    case Instr::TRAPEQ: return 7;
    case Instr::TRAPVC: return 8;
    case Instr::TRAPVS: return 9;
    case Instr::TRAPPL: return 10;
    case Instr::TRAPMI: return 11;
    case Instr::TRAPGE: return 12;
    case Instr::TRAPLT: return 13;
    case Instr::TRAPGT: return 14;
    default: return 15;
  }
}

// The four long products: the result in 64 bits, N, Z, V and C set, X untouched.
namespace mullHelpers {

inline u64 unsigned32(Kestrel& k, u32 src, u32 dst) {
  const u64 p = u64{src} * dst;
  k.reg.sr.n = (p >> 31) & 1;
  k.reg.sr.z = static_cast<u32>(p) == 0;
  k.reg.sr.v = (p >> 32) != 0;
  k.reg.sr.c = false;
  return p;
}

inline u64 unsigned64(Kestrel& k, u32 src, u32 dst) {
  const u64 p = u64{src} * dst;
  k.reg.sr.n = p >> 63;
  k.reg.sr.z = p == 0;
  k.reg.sr.v = k.reg.sr.c = false;
  return p;
}

inline u64 signed32(Kestrel& k, u32 src, u32 dst) {
  const i64 p = i64{static_cast<i32>(src)} * static_cast<i32>(dst);
  k.reg.sr.n = (static_cast<u64>(p) >> 31) & 1;
  k.reg.sr.z = static_cast<u32>(p) == 0;
  k.reg.sr.v = p != i64{static_cast<i32>(static_cast<u32>(p))};
  k.reg.sr.c = false;
  return static_cast<u64>(p);
}

inline u64 signed64(Kestrel& k, u32 src, u32 dst) {
  const i64 p = i64{static_cast<i32>(src)} * static_cast<i32>(dst);
  k.reg.sr.n = p < 0;
  k.reg.sr.z = p == 0;
  k.reg.sr.v = k.reg.sr.c = false;
  return static_cast<u64>(p);
}

}  // namespace mullHelpers

// The four long quotients: remainder in the high half, quotient in the low half; false on an overflow, which
// sets V and keeps N, Z and C. All in 64-bit arithmetic with the unrepresentable cases decided beforehand.
namespace divlHelpers {

inline bool overflow(Kestrel& k) {
  k.reg.sr.v = true;
  return false;
}

inline void quotientFlags(Kestrel& k, u32 q) {
  k.reg.sr.n = q >> 31;
  k.reg.sr.z = q == 0;
  k.reg.sr.v = k.reg.sr.c = false;
}

inline bool unsigned32(Kestrel& k, u32 dividend, u32 divisor, u64& out) {
  const u32 q = dividend / divisor;
  quotientFlags(k, q);
  out = u64{dividend % divisor} << 32 | q;
  return true;
}

inline bool unsigned64(Kestrel& k, u64 dividend, u32 divisor, u64& out) {
  const u64 q = dividend / divisor;
  if (q > 0xFFFFFFFF) return overflow(k);
  quotientFlags(k, static_cast<u32>(q));
  out = (dividend % divisor) << 32 | q;
  return true;
}

// 0x80000000 / -1 does not fit in 32 signed bits: an overflow like the 64-bit form's.
inline bool signed32(Kestrel& k, u32 dividend, u32 divisor, u64& out) {
  const i64 n = static_cast<i32>(dividend);
  const i64 d = static_cast<i32>(divisor);
  const i64 q = n / d;
  if (q > INT32_MAX) return overflow(k);
  quotientFlags(k, static_cast<u32>(q));
  out = u64{static_cast<u32>(n % d)} << 32 | static_cast<u32>(q);
  return true;
}

inline bool signed64(Kestrel& k, u64 dividend, u32 divisor, u64& out) {
  const i64 n = static_cast<i64>(dividend);
  const i64 d = static_cast<i32>(divisor);
  if (n == INT64_MIN && d == -1) return overflow(k);
  const i64 q = n / d;
  if (q < INT32_MIN || q > INT32_MAX) return overflow(k);
  quotientFlags(k, static_cast<u32>(q));
  out = u64{static_cast<u32>(n % d)} << 32 | static_cast<u32>(q);
  return true;
}

}  // namespace divlHelpers

// By source mode 0-11.
inline constexpr int mullCycles[12] = {43, 0, 47, 47, 48, 48, 50, 47, 47, 48, 50, 47};
inline constexpr int divlCycles[12] = {84, 0, 88, 88, 89, 89, 91, 88, 88, 89, 91, 88};

// The line-F stubs that raise an exception: nothing is consumed, the frame holds the opcode's address.
template <Core C>
inline void lineF(Kestrel& k) {
  begin<C>(k);
  k.execException<C>(ExceptionType::LineF, 0);
  report<C>(k, 34, 34, 34);
}

// cpSAVE and cpRESTORE: privileged before they are unimplemented.
template <Core C>
inline void privilegedLineF(Kestrel& k) {
  begin<C>(k);
  k.execException<C>(k.reg.sr.s ? ExceptionType::LineF : ExceptionType::Privilege, 0);
  report<C>(k, 34, 34, 34);
}

[[noreturn]] inline void unsupported(Kestrel& k, const char* text) {
  k.penaltyCycles = 0;
  throw std::runtime_error(text);
}

inline constexpr const char* unsupported68030 = "Attempt to execute an unsupported 68030 instruction.";
inline constexpr const char* unsupported68040 = "Attempt to execute an unsupported 68040 instruction.";
inline constexpr const char* unsupportedFpu = "Attempt to execute an unsupported FPU instruction.";

}  // namespace detail

// N from the field's first bit, Z from the bits under the mask; BFFFO takes its data left-justified and
// returns the offset plus the zeros before the field's first one (offset + width for an empty field).
template <Instr I>
inline u32 Kestrel::bitfield(u32 data, u32 offset, u32 width, u32 mask) {
  reg.sr.v = reg.sr.c = false;
  if constexpr (I == Instr::BFFFO) {
    reg.sr.n = data >> 31;
    const u32 field = width == 32 ? data : data >> (32 - width);
    reg.sr.z = field == 0;
    return offset + width - static_cast<u32>(std::bit_width(field));
  } else {
    reg.sr.n = std::rotl(data, static_cast<int>(offset & 31)) >> 31;
    reg.sr.z = (data & mask) == 0;
    return detail::fieldChange<I>(data, mask);
  }
}

// A register field counts from bit 31 and wraps from bit 0 to bit 31.
template <Core C, Instr I, Mode M, Size S>
void Kestrel::execBitFieldDn(u16 opcode) {
  detail::begin<C>(*this);
  const detail::FieldSpec f = detail::fieldSpec(*this, static_cast<u16>(readExt<C, Size::Word>()));
  u32& dn = reg.d(opcode & 7);
  const int rotation = static_cast<int>(static_cast<u32>(f.offset) & 31);
  if constexpr (I == Instr::BFINS) {
    const u32 inserted = detail::placeTop(reg.d(f.dreg), f.width);
    reg.sr.n = inserted >> 31;
    reg.sr.z = inserted == 0;
    reg.sr.v = reg.sr.c = false;
    dn = (dn & ~std::rotr(detail::topBits(f.width), rotation)) | std::rotr(inserted, rotation);
  } else if constexpr (I == Instr::BFFFO) {
    reg.d(f.dreg) = bitfield<I>(std::rotl(dn, rotation), static_cast<u32>(f.offset), f.width, 0);
  } else if constexpr (detail::fieldExtracts(I)) {
    const u32 justified = std::rotl(dn, rotation);
    const u32 result = detail::fieldExtract<I>(justified, f.width);
    reg.sr.n = justified >> 31;
    reg.sr.z = result == 0;
    reg.sr.v = reg.sr.c = false;
    reg.d(f.dreg) = result;
  } else {
    const u32 result = bitfield<I>(dn, static_cast<u32>(f.offset), f.width, std::rotr(detail::topBits(f.width), rotation));
    if constexpr (I != Instr::BFTST) dn = result;
  }
  sync(detail::bitFieldRegisterTime<I>() + penaltyCycles);
  prefetch<C, SAMPLE_IPL>();
}

// A memory field starts at bit 7 - s of the byte at ea + offset / 8 (rounded down) and may reach a fifth
// byte; the long is read (and written) first, then the fifth byte.
template <Core C, Instr I, Mode M, Size S>
void Kestrel::execBitFieldEa(u16 opcode) {
  detail::begin<C>(*this);
  const detail::FieldSpec f = detail::fieldSpec(*this, static_cast<u16>(readExt<C, Size::Word>()));
  const u32 ea = detail::controlAddress<C, M, Size::Long>(*this, opcode & 7);
  const u32 base = ea + static_cast<u32>(f.offset >> 3);
  const u32 s = static_cast<u32>(f.offset & 7);
  const u64 mask = (~u64{0} << (64 - f.width)) >> s;
  const u32 longMask = static_cast<u32>(mask >> 32);
  const u32 byteMask = static_cast<u32>(mask >> 24) & 0xFF;
  const bool fifth = s + f.width > 32;
  constexpr AddressSpace space = detail::pcRelative(M) ? AddressSpace::PROGRAM : AddressSpace::DATA;
  if constexpr (detail::fieldExtracts(I)) {
    u32 justified = readM<C, space, Size::Long>(base) << s;
    if (fifth) justified |= readM<C, space, Size::Byte>(base + 4) >> (8 - s);
    if constexpr (I == Instr::BFFFO) {
      reg.d(f.dreg) = bitfield<I>(justified, static_cast<u32>(f.offset), f.width, 0);
    } else {
      const u32 result = detail::fieldExtract<I>(justified, f.width);
      reg.sr.n = justified >> 31;
      reg.sr.z = result == 0;
      reg.sr.v = reg.sr.c = false;
      reg.d(f.dreg) = result;
    }
  } else if constexpr (I == Instr::BFINS) {
    const u32 value = reg.d(f.dreg);
    const u32 inserted = detail::placeTop(value, f.width);
    reg.sr.n = inserted >> 31;
    reg.sr.z = inserted == 0;
    reg.sr.v = reg.sr.c = false;
    const u32 old = readM<C, AddressSpace::DATA, Size::Long>(base);
    writeM<C, Size::Long>(base, (old & ~longMask) | (inserted >> s));
    if (fifth) {
      const u32 spill = s + f.width - 32;
      const u32 placed = (value << (8 - spill)) & 0xFF;
      const u32 byte = readM<C, AddressSpace::DATA, Size::Byte>(base + 4);
      writeM<C, Size::Byte>(base + 4, placed | (byte & ~byteMask));
      if (placed) reg.sr.z = false;
    }
  } else {
    const u32 old = readM<C, space, Size::Long>(base);
    const u32 result = bitfield<I>(old, s, f.width, longMask);
    if constexpr (I != Instr::BFTST) writeM<C, Size::Long>(base, result);
    if (fifth) {
      const u32 byte = readM<C, space, Size::Byte>(base + 4);
      if constexpr (I != Instr::BFTST) writeM<C, Size::Byte>(base + 4, detail::fieldChange<I>(byte, byteMask));
      if (byte & byteMask) reg.sr.z = false;
    }
  }
  sync(detail::bitFieldMemoryTime<I>() + detail::displacedExtra<M>() + penaltyCycles);
  prefetch<C, SAMPLE_IPL>();
}

// Equal: Du is written where the operand was read. Unequal: the operand goes to Dc at the size.
template <Core C, Instr I, Mode M, Size S>
void Kestrel::execCas(u16 opcode) {
  detail::begin<C>(*this);
  const u16 ext = queue.irc;
  fetchNextWord<C>();
  u32 ea, operand;
  readOp<C, M, S>(opcode & 7, ea, operand);
  cmp<C, S>(reg.d(ext & 7), operand);
  constexpr int unequal = M == Mode::PreDec || M == Mode::Disp ? 17 : M == Mode::Index ? 19 : 16;
  if (reg.sr.z) {
    writeM<C, S>(ea, reg.d((ext >> 6) & 7));
    sync(unequal + 3 + penaltyCycles);
  } else {
    writeD<S>(ext & 7, operand);
    sync(unequal + penaltyCycles);
  }
  prefetch<C, SAMPLE_IPL>();
}

// Both operands are read before either compare; memory changes only when both compare equal. On a failure
// each Dc takes its operand at the size (for words the low word only, whatever kind of register Rn is).
template <Core C, Instr I, Mode M, Size S>
void Kestrel::execCas2(u16) {
  detail::begin<C>(*this);
  const u16 ext1 = queue.irc;
  fetchNextWord<C>();
  const u16 ext2 = queue.irc;
  fetchNextWord<C>();
  const u32 address1 = reg.r[ext1 >> 12];
  const u32 address2 = reg.r[ext2 >> 12];
  const u32 operand1 = readM<C, AddressSpace::DATA, S>(address1);
  const u32 operand2 = readM<C, AddressSpace::DATA, S>(address2);
  cmp<C, S>(reg.d(ext1 & 7), operand1);
  if (reg.sr.z) cmp<C, S>(reg.d(ext2 & 7), operand2);
  const bool swap = reg.sr.z;
  if (swap) {
    writeM<C, S>(address1, reg.d((ext1 >> 6) & 7));
    writeM<C, S>(address2, reg.d((ext2 >> 6) & 7));
  } else {
    writeD<S>(ext1 & 7, operand1);
    writeD<S>(ext2 & 7, operand2);
  }
  prefetch<C, SAMPLE_IPL>();
  sync((swap ? 15 : 12) + penaltyCycles);
}

// Bit 11 of the extension word tells CHK2 (traps when out of bounds) from CMP2. Both bounds are signed at the
// size; a data register is compared at the size, an address register with all 32 bits.
template <Core C, Instr I, Mode M, Size S>
void Kestrel::execChkCmp2(u16 opcode) {
  detail::begin<C>(*this);
  const u16 ext = queue.irc;
  fetchNextWord<C>();
  u32 ea, lower;
  readOp<C, M, S>(opcode & 7, ea, lower);
  constexpr AddressSpace space = detail::pcRelative(M) ? AddressSpace::PROGRAM : AddressSpace::DATA;
  const u32 upper = readM<C, space, S>(ea + static_cast<u32>(S));
  const int r = ext >> 12;
  const i32 value = static_cast<i32>(r >= 8 ? reg.r[r] : detail::signExtend<S>(reg.r[r] & detail::sizeMask<S>()));
  const i32 low = static_cast<i32>(detail::signExtend<S>(lower));
  const i32 high = static_cast<i32>(detail::signExtend<S>(upper));
  reg.sr.c = value < low || value > high;
  reg.sr.z = value == low || value == high;
  if ((ext & 0x0800) && reg.sr.c) {
    execException<C>(ExceptionType::Chk, 0);
    sync(40 + penaltyCycles);
    return;
  }
  prefetch<C, SAMPLE_IPL>();
  constexpr int base = M == Mode::Index ? 25 : M == Mode::Disp || detail::pcRelative(M) ? 23 : 22;
  sync(base + penaltyCycles);
}

// The extension word first, then the source; the product is stored after the prefetch (Dh before Dl, so
// Dh = Dl keeps the low half).
template <Core C, Mode M>
inline void Kestrel::mullOp(u16 opcode) {
  const u16 ext = static_cast<u16>(readExt<C, Size::Word>());
  const u32 src = detail::fetchSource<C, M, Size::Long>(*this, opcode & 7);
  prefetch<C, SAMPLE_IPL>();
  const int dl = (ext >> 12) & 7;
  const int dh = ext & 7;
  const u32 multiplicand = reg.d(dl);
  switch ((ext >> 10) & 3) {
    case 0: reg.d(dl) = static_cast<u32>(detail::mullHelpers::unsigned32(*this, src, multiplicand)); return;
    case 2: reg.d(dl) = static_cast<u32>(detail::mullHelpers::signed32(*this, src, multiplicand)); return;
    default: {
      const u64 p = ext & 0x0800 ? detail::mullHelpers::signed64(*this, src, multiplicand)
                                 : detail::mullHelpers::unsigned64(*this, src, multiplicand);
      reg.d(dh) = static_cast<u32>(p >> 32);
      reg.d(dl) = static_cast<u32>(p);
    }
  }
}

template <Core C, Instr I, Mode M, Size S>
void Kestrel::execMull(u16 opcode) {
  detail::begin<C>(*this);
  mullOp<C, M>(opcode);
  sync(detail::mullCycles[static_cast<int>(M)] + penaltyCycles);
}

// False after a zero divisor (vector 5 taken, nothing changed). A fault while the divisor is read passes
// on like every other handler's.
template <Core C, Mode M>
inline bool Kestrel::divlOp(u16 opcode, bool& zeroDivisor) {
  const u16 ext = static_cast<u16>(readExt<C, Size::Word>());
  const u32 divisor = detail::fetchSource<C, M, Size::Long>(*this, opcode & 7);
  if (divisor == 0) {
    execException<C>(ExceptionType::DivideByZero, 0);
    zeroDivisor = true;
    return false;
  }
  prefetch<C, SAMPLE_IPL>();
  const int dq = (ext >> 12) & 7;
  const int dr = ext & 7;
  const u64 dividend64 = u64{reg.d(dr)} << 32 | reg.d(dq);
  u64 out;
  bool done;
  switch ((ext >> 10) & 3) {
    case 0: done = detail::divlHelpers::unsigned32(*this, reg.d(dq), divisor, out); break;
    case 1: done = detail::divlHelpers::unsigned64(*this, dividend64, divisor, out); break;
    case 2: done = detail::divlHelpers::signed32(*this, reg.d(dq), divisor, out); break;
    default: done = detail::divlHelpers::signed64(*this, dividend64, divisor, out); break;
  }
  if (done) {
    reg.d(dr) = static_cast<u32>(out >> 32);
    reg.d(dq) = static_cast<u32>(out);
  }
  return true;
}

template <Core C, Instr I, Mode M, Size S>
void Kestrel::execDivl(u16 opcode) {
  detail::begin<C>(*this);
  bool zeroDivisor = false;
  if (divlOp<C, M>(opcode, zeroDivisor)) sync(detail::divlCycles[static_cast<int>(M)] + penaltyCycles);
  else if (zeroDivisor) sync(38 + penaltyCycles);
}

// PACK: two unpacked digits (plus the adjustment) into one byte. In memory the byte at the higher address
// is read first and forms bits 15-8. No flag changes.
template <Core C, Instr I, Mode M, Size S>
void Kestrel::execPack(u16 opcode) {
  detail::begin<C>(*this);
  const int x = (opcode >> 9) & 7;
  const int y = opcode & 7;
  const auto pack = [](u32 v) { return ((v >> 4) & 0xF0) + (v & 0x0F); };
  if constexpr (M == Mode::Dn) {
    const u32 v = reg.d(y) + readExt<C, Size::Word>();
    writeD<Size::Byte>(x, pack(v));
    prefetch<C, SAMPLE_IPL>();
    sync(6 + penaltyCycles);
  } else {
    predecrementAn<Size::Byte>(y);
    const u32 first = readM<C, AddressSpace::DATA, Size::Byte>(reg.a(y));
    const u32 adjustment = readExt<C, Size::Word>();
    predecrementAn<Size::Byte>(y);
    const u32 second = readM<C, AddressSpace::DATA, Size::Byte>(reg.a(y));
    predecrementAn<Size::Byte>(x);
    writeM<C, Size::Byte>(reg.a(x), pack((first << 8 | second) + adjustment));
    prefetch<C, SAMPLE_IPL>();
    sync(13 + penaltyCycles);
  }
}

// UNPK: one byte's digits into the low nibbles of a word, plus the adjustment; in memory the high half goes
// to the higher address, written first. No flag changes.
template <Core C, Instr I, Mode M, Size S>
void Kestrel::execUnpk(u16 opcode) {
  detail::begin<C>(*this);
  const int x = (opcode >> 9) & 7;
  const int y = opcode & 7;
  const auto unpack = [](u32 b) { return ((b << 4) & 0x0F00) + (b & 0x0F); };
  if constexpr (M == Mode::Dn) {
    const u32 adjustment = readExt<C, Size::Word>();
    writeD<Size::Word>(x, unpack(reg.d(y)) + adjustment);
    prefetch<C, SAMPLE_IPL>();
    sync(8 + penaltyCycles);
  } else {
    predecrementAn<Size::Byte>(y);
    const u32 b = readM<C, AddressSpace::DATA, Size::Byte>(reg.a(y));
    const u32 c = unpack(b) + readExt<C, Size::Word>();
    predecrementAn<Size::Byte>(x);
    writeM<C, Size::Byte>(reg.a(x), c >> 8);
    predecrementAn<Size::Byte>(x);
    writeM<C, Size::Byte>(reg.a(x), c);
    prefetch<C, SAMPLE_IPL>();
    sync(13 + penaltyCycles);
  }
}

// The size is the operand form: Byte none, Word one extension word, Long two. The operand is consumed (and
// dropped) before the test, so a trap stacks the address behind it.
template <Core C, Instr I, Mode M, Size S>
void Kestrel::execTrapcc(u16) {
  detail::begin<C>(*this);
  if constexpr (S != Size::Byte) readExt<C, S>();
  if (evalCond<detail::trapCondition(I)>()) {
    execException<C>(ExceptionType::Trapv, 0);
    sync(20 + penaltyCycles);
    return;
  }
  sync(S == Size::Byte ? 4 : (S == Size::Word ? 6 : 8) + penaltyCycles);
  prefetch<C, SAMPLE_IPL>();
}

// Timing only: the address is formed from the words behind the opcode (the argument count among them), one
// byte is read there, one more word is consumed; no module call is made.
template <Core C, Instr I, Mode M, Size S>
void Kestrel::execCallm(u16 opcode) {
  detail::begin<C>(*this);
  u32 ea, value;
  readOp<C, M, Size::Byte>(opcode & 7, ea, value);
  fetchNextWord<C>();
  prefetch<C, SAMPLE_IPL>();
  constexpr int time = M == Mode::Index || M == Mode::PcIndex ? 67 : M == Mode::Disp || M == Mode::PcDisp ? 65 : 64;
  sync(time + penaltyCycles);
}

// A 19-cycle no-operation.
template <Core C, Instr I, Mode M, Size S>
void Kestrel::execRtm(u16) {
  detail::begin<C>(*this);
  fullPrefetch<C, SAMPLE_IPL>();
  sync(19 + penaltyCycles);
}

template <Core C, Instr I, Mode M, Size S>
void Kestrel::execCpBcc(u16) {
  detail::lineF<C>(*this);
}

template <Core C, Instr I, Mode M, Size S>
void Kestrel::execCpGen(u16) {
  detail::lineF<C>(*this);
}

template <Core C, Instr I, Mode M, Size S>
void Kestrel::execCpScc(u16) {
  detail::lineF<C>(*this);
}

template <Core C, Instr I, Mode M, Size S>
void Kestrel::execCpTrapcc(u16) {
  detail::lineF<C>(*this);
}

template <Core C, Instr I, Mode M, Size S>
void Kestrel::execCpDbcc(u16) {
  detail::lineF<C>(*this);
}

template <Core C, Instr I, Mode M, Size S>
void Kestrel::execCpSave(u16) {
  detail::privilegedLineF<C>(*this);
}

template <Core C, Instr I, Mode M, Size S>
void Kestrel::execCpRestore(u16) {
  detail::privilegedLineF<C>(*this);
}

// The 68030 MMU group: the forms the decoder knows stop the run; the rest are illegal instructions. The
// extension word is looked at, not consumed. A word with none of bits 15, 13 and 7-0 set (0x0100 among them)
// is an illegal instruction.
template <Core C, Instr I, Mode M, Size S>
void Kestrel::execPGen(u16) {
  detail::begin<C>(*this);
  const u16 ext = queue.irc;
  if ((ext & 0xFDE0) == 0x2000 || (ext & 0xFE00) == 0x2400 || (ext & 0xE200) == 0x2000 ||
      (ext & 0xE000) == 0x8000 || (ext & 0xFDFF) == 0x6000) {
    detail::unsupported(*this, detail::unsupported68030);
  }
  execException<C>(ExceptionType::Illegal, 0);
  sync(20 + penaltyCycles);
}

template <Core C, Instr I, Mode M, Size S>
void Kestrel::execPflush40(u16) {
  detail::unsupported(*this, detail::unsupported68040);
}

template <Core C, Instr I, Mode M, Size S>
void Kestrel::execPtest40(u16) {
  detail::unsupported(*this, detail::unsupported68040);
}

// No privilege test and no cache effect.
template <Core C, Instr I, Mode M, Size S>
void Kestrel::execCinv(u16) {
  detail::lineF<C>(*this);
}

template <Core C, Instr I, Mode M, Size S>
void Kestrel::execCpush(u16) {
  detail::lineF<C>(*this);
}

// Form: which of the five addressing forms; all of them end in the line-F handler.
template <Core C, Instr I, Mode M, Size S, int Form>
void Kestrel::execMove16(u16 opcode) {
  execLineF<C, Instr::LINE_F, Mode::Implied, Size::Unsized>(opcode);
}

#define KESTREL_FPU_STUB(handler)                            \
  template <Core C, Instr I, Mode M, Size S>                 \
  void Kestrel::handler(u16) {                               \
    detail::unsupported(*this, detail::unsupportedFpu);      \
  }
KESTREL_FPU_STUB(execFGen)
KESTREL_FPU_STUB(execFBcc)
KESTREL_FPU_STUB(execFDbcc)
KESTREL_FPU_STUB(execFScc)
KESTREL_FPU_STUB(execFTrapcc)
KESTREL_FPU_STUB(execFSave)
KESTREL_FPU_STUB(execFRestore)
#undef KESTREL_FPU_STUB

// Family traits.
#define KESTREL_68020_FAMILY(Name, handler)                                     \
  struct Name {                                                                 \
    template <Core C, Instr I, Mode M, Size S>                                  \
    static constexpr Kestrel::ExecHandler exec = &Kestrel::handler<C, I, M, S>; \
  };

KESTREL_68020_FAMILY(BitFieldDnFamily, execBitFieldDn)
KESTREL_68020_FAMILY(BitFieldEaFamily, execBitFieldEa)
KESTREL_68020_FAMILY(CasFamily, execCas)
KESTREL_68020_FAMILY(Cas2Family, execCas2)
KESTREL_68020_FAMILY(ChkCmp2Family, execChkCmp2)
KESTREL_68020_FAMILY(MullFamily, execMull)
KESTREL_68020_FAMILY(DivlFamily, execDivl)
KESTREL_68020_FAMILY(PackFamily, execPack)
KESTREL_68020_FAMILY(UnpkFamily, execUnpk)
KESTREL_68020_FAMILY(TrapccFamily, execTrapcc)
KESTREL_68020_FAMILY(CallmFamily, execCallm)
KESTREL_68020_FAMILY(RtmFamily, execRtm)
KESTREL_68020_FAMILY(CpBccFamily, execCpBcc)
KESTREL_68020_FAMILY(CpGenFamily, execCpGen)
KESTREL_68020_FAMILY(CpSccFamily, execCpScc)
KESTREL_68020_FAMILY(CpTrapccFamily, execCpTrapcc)
KESTREL_68020_FAMILY(CpDbccFamily, execCpDbcc)
KESTREL_68020_FAMILY(CpSaveFamily, execCpSave)
KESTREL_68020_FAMILY(CpRestoreFamily, execCpRestore)
KESTREL_68020_FAMILY(PGenFamily, execPGen)
KESTREL_68020_FAMILY(Pflush40Family, execPflush40)
KESTREL_68020_FAMILY(Ptest40Family, execPtest40)
KESTREL_68020_FAMILY(CinvFamily, execCinv)
KESTREL_68020_FAMILY(CpushFamily, execCpush)
KESTREL_68020_FAMILY(FGenFamily, execFGen)
KESTREL_68020_FAMILY(FBccFamily, execFBcc)
KESTREL_68020_FAMILY(FDbccFamily, execFDbcc)
KESTREL_68020_FAMILY(FSccFamily, execFScc)
KESTREL_68020_FAMILY(FTrapccFamily, execFTrapcc)
KESTREL_68020_FAMILY(FSaveFamily, execFSave)
KESTREL_68020_FAMILY(FRestoreFamily, execFRestore)
#undef KESTREL_68020_FAMILY

template <int Form>
struct Move16Family {
  template <Core C, Instr I, Mode M, Size S>
  static constexpr Kestrel::ExecHandler exec = &Kestrel::execMove16<C, I, M, S, Form>;
};

}  // namespace kestrel
