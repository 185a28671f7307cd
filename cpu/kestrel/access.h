// Kestrel's memory, prefetch-queue, effective-address and operand primitives. Every option is a template
// argument, so each combination is straight-line code; the only run-time tests are the watchpoint bit and,
// on the 68020 core, the 24-bit addressing of the M68EC020. None of them counts cycles and none checks
// alignment: a handler's one sync carries the cost, and the bus sees odd addresses unchanged.
#pragma once

#include "cpu/kestrel/kestrel.h"
#include "cpu/kestrel/m68000_cpu.h"

namespace kestrel {

// The board's core is final and keeps Kestrel's own sync, so its cycle reports skip the virtual slot.
KESTREL_INLINE void Kestrel::syncCycles(int cycles) {
  // The static_cast is unchecked, so boardCore may only be set for an object that really is a
  // m68000_cpu::core.
  if (boardCore) [[likely]] static_cast<m68000_cpu::core*>(this)->m68000_cpu::core::sync(cycles);
  else sync(cycles);
}

KESTREL_INLINE u8 Kestrel::busRead8(u32 address) { return bus->read8(address); }

KESTREL_INLINE u16 Kestrel::busRead16(u32 address) { return bus->read16(address); }

KESTREL_INLINE void Kestrel::busWrite8(u32 address, u8 value) { bus->write8(address, value); }

KESTREL_INLINE void Kestrel::busWrite16(u32 address, u16 value) { bus->write16(address, value); }

// Masking happens only here, at the bus: registers and computed addresses keep all 32 bits, and
// watchpoints see the unmasked address. On the 68000, 0xFF001000 reaches the bus as 0x001000.
template <Core C>
KESTREL_INLINE u32 Kestrel::busAddress(u32 address) const {
  if constexpr (C == Core::C68020) return cpuModel == Model::M68EC020 ? address & 0x00FFFFFF : address;
  return address & 0x00FFFFFF;
}

template <Core C, AddressSpace AS, Size S, u32 O>
KESTREL_INLINE u32 Kestrel::readM(u32 address) {
  // Set before the access, because readFC() builds the function code from fcl and the bus may ask
  // for it during the access.
  fcl = static_cast<u8>(AS);
  if (flags & flagCheckWatchpoints) [[unlikely]] checkWatchpoint(address, static_cast<u32>(S));
  if constexpr (S == Size::Long) {
    const u32 high = busRead16(busAddress<C>(address));
    // The interrupt lines are latched just before the last bus access, so a level that changes
    // during the first word still counts, and one that changes during the second waits for the
    // next sample. checkForIrq() looks at this latched copy.
    if constexpr ((O & SAMPLE_IPL) != 0) reg.ipl = ipl;
    // Each half is masked separately, so on a 24-bit bus a long at 0xFFFFFE takes its low word
    // from address 0.
    return high << 16 | busRead16(busAddress<C>(address + 2));
  } else {
    if constexpr ((O & SAMPLE_IPL) != 0) reg.ipl = ipl;
    if constexpr (S == Size::Byte) return busRead8(busAddress<C>(address));
    return busRead16(busAddress<C>(address));
  }
}

template <Core C, Size S, u32 O>
KESTREL_INLINE void Kestrel::writeM(u32 address, u32 value) {
  fcl = static_cast<u8>(AddressSpace::DATA);
  if (flags & flagCheckWatchpoints) [[unlikely]] checkWatchpoint(address, static_cast<u32>(S));
  if constexpr (S == Size::Long) {
    // The order changes only what the bus sees first; both words land at the same addresses either
    // way, and the sample still precedes the last access.
    if constexpr ((O & LOW_WORD_FIRST) != 0) {
      busWrite16(busAddress<C>(address + 2), static_cast<u16>(value));
      if constexpr ((O & SAMPLE_IPL) != 0) reg.ipl = ipl;
      busWrite16(busAddress<C>(address), static_cast<u16>(value >> 16));
    } else {
      busWrite16(busAddress<C>(address), static_cast<u16>(value >> 16));
      if constexpr ((O & SAMPLE_IPL) != 0) reg.ipl = ipl;
      busWrite16(busAddress<C>(address + 2), static_cast<u16>(value));
    }
  } else {
    if constexpr ((O & SAMPLE_IPL) != 0) reg.ipl = ipl;
    if constexpr (S == Size::Byte) busWrite8(busAddress<C>(address), static_cast<u8>(value));
    else busWrite16(busAddress<C>(address), static_cast<u16>(value));
  }
}

template <Core C, Size S, u32 O>
KESTREL_INLINE void Kestrel::push(u32 value) {
  // The stack pointer moves before the write, so a bus access that throws leaves A7 already
  // lowered; pop() moves it only after its read succeeded.
  reg.a(7) -= static_cast<u32>(S);
  writeM<C, S, O>(reg.a(7), value);
}

template <Core C, Size S>
KESTREL_INLINE u32 Kestrel::pop() {
  const u32 value = readM<C, AddressSpace::DATA, S>(reg.a(7));
  reg.a(7) += static_cast<u32>(S);
  return value;
}

// Expects irc to hold the word at pc. Afterwards ird holds that opcode, pc0 its address and irc
// the word at pc + 2, while pc itself stays; the execution loop adds the 2 before it calls the
// handler.
template <Core C, u32 O>
KESTREL_INLINE void Kestrel::prefetch() {
  reg.pc0 = reg.pc;
  queue.ird = queue.irc;
  queue.irc = static_cast<u16>(readM<C, AddressSpace::PROGRAM, Size::Word, O>(reg.pc + 2));
  readBuffer = queue.irc;
}

// Needed after pc has been changed, when both queue words are stale: it reads pc, then pc + 2. The
// options in O, such as the interrupt sample, apply to the second read only.
template <Core C, u32 O>
KESTREL_INLINE void Kestrel::fullPrefetch() {
  queue.irc = static_cast<u16>(readM<C, AddressSpace::PROGRAM, Size::Word>(reg.pc));
  prefetch<C, O>();
}

template <Core C>
KESTREL_INLINE void Kestrel::fetchNextWord() {
  // While a handler consumes extension words, pc is the address of the word in irc; moving one
  // without the other would break PC-relative addresses.
  reg.pc += 2;
  queue.irc = static_cast<u16>(readM<C, AddressSpace::PROGRAM, Size::Word>(reg.pc));
}

template <Core C>
KESTREL_INLINE u32 Kestrel::fetchNextLong() {
  // With 0x0001 in irc and 0x2345 behind it, the result is 0x00012345, pc has advanced by 4 and
  // irc holds the word after the operand.
  const u32 high = queue.irc;
  fetchNextWord<C>();
  const u32 low = queue.irc;
  fetchNextWord<C>();
  return high << 16 | low;
}

template <Core C, Size S>
KESTREL_INLINE u32 Kestrel::readExt() {
  u32 value;
  if constexpr (S == Size::Long) {
    value = fetchNextLong<C>();
  } else {
    // A byte immediate still occupies a whole extension word: 0x12FF yields 0xFF, and pc moves by
    // 2.
    value = S == Size::Byte ? queue.irc & 0xFF : queue.irc;
    fetchNextWord<C>();
  }
  readBuffer = queue.irc;
  return value;
}

namespace detail {

// Byte accesses through A7 move it by 2, which keeps the stack pointer even.
template <Size S>
constexpr u32 step(int n) {
  return S == Size::Byte && n == 7 ? 2 : static_cast<u32>(S);
}

// The brief-format index: a whole register or its sign-extended low word; scaled on the 68020 core only.
template <Core C>
inline u32 indexValue(const Registers& reg, u16 ext) {
  // The top four bits select one of all sixteen registers, data and address alike.
  const u32 r = reg.r[ext >> 12];
  u32 index = ext & 0x0800 ? r : static_cast<u32>(static_cast<i32>(static_cast<i16>(r)));
  if constexpr (C == Core::C68020) index <<= (ext >> 9) & 3;
  return index;
}

}  // namespace detail

// Leaves An untouched even for predecrement, where the caller must store the lowered value itself.
// Operand data is not accessed; only the 68020 full format may read memory, for its pointer.
template <Core C, Mode M, Size S, u32 O>
inline u32 Kestrel::computeEA(int n) {
  // The last extension word of an address: JMP and JSR step over it and reload the queue themselves.
  auto takeLast = [this] {
    if constexpr ((O & NO_EXT_FETCH) != 0) reg.pc += 2;
    else fetchNextWord<C>();
  };
  if constexpr (M == Mode::AddrInd || M == Mode::PostInc) {
    return reg.a(n);
  } else if constexpr (M == Mode::PreDec) {
    return reg.a(n) - detail::step<S>(n);
  } else if constexpr (M == Mode::Disp || M == Mode::PcDisp) {
    // Base and displacement must be taken before takeLast() moves pc and overwrites irc. For an
    // opcode at 0x1000 the extension word is at 0x1002, so a displacement of 0x0010 gives 0x1012.
    const u32 base = M == Mode::Disp ? reg.a(n) : reg.pc;
    const u32 disp = static_cast<u32>(static_cast<i32>(static_cast<i16>(queue.irc)));
    takeLast();
    return base + disp;
  } else if constexpr (M == Mode::Index || M == Mode::PcIndex) {
    const u32 base = M == Mode::Index ? reg.a(n) : reg.pc;
    if constexpr (C == Core::C68020) {
      // Bit 8 marks the full extension format, which the 68020 core alone knows; the other cores
      // read the same word as a brief one.
      if (queue.irc & 0x0100) {
        return computeEAfull<C, M == Mode::Index ? AddressSpace::DATA : AddressSpace::PROGRAM>(base);
      }
    }
    const u16 ext = queue.irc;
    takeLast();
    return base + static_cast<u32>(static_cast<i32>(static_cast<i8>(ext))) + detail::indexValue<C>(reg, ext);
  } else if constexpr (M == Mode::AbsShort) {
    readBuffer = queue.irc;
    // Sign extension puts the upper half of the range at the top of memory: 0x8000 becomes
    // 0xFFFF8000.
    const u32 address = static_cast<u32>(static_cast<i32>(static_cast<i16>(queue.irc)));
    takeLast();
    return address;
  } else if constexpr (M == Mode::AbsLong) {
    const u32 high = queue.irc;
    fetchNextWord<C>();
    readBuffer = queue.irc;
    const u32 low = queue.irc;
    takeLast();
    return high << 16 | low;
  } else {
    static_assert(M == Mode::AddrInd, "computeEA takes modes 2-10 only");
    return 0;
  }
}

template <Core C, AddressSpace AS>
inline u32 Kestrel::computeEAfull(u32 base) {
  const u16 ext = queue.irc;
  fetchNextWord<C>();
  auto displacement = [this](int words) -> u32 {
    if (words == 1) {
      const u32 value = static_cast<u32>(static_cast<i32>(static_cast<i16>(queue.irc)));
      fetchNextWord<C>();
      return value;
    }
    return words == 2 ? fetchNextLong<C>() : 0;
  };
  // The displacements follow the extension word in this order, and each call consumes its words
  // from the queue, so the two lines cannot be swapped.
  const u32 baseDisp = displacement(baseDispWords(ext));
  const u32 outerDisp = displacement(outerDispWords(ext));
  if (ext & 0x80) base = 0;
  const u32 index = ext & 0x40 ? 0 : detail::indexValue<C>(reg, ext);
  u32 address;
  // Bit 2 adds the index after the pointer is fetched, otherwise before. With base 0x1000, base
  // displacement 0x10, index 8 and outer displacement 4, the pointer comes from 0x1010 and gains
  // 12, or comes from 0x1018 and gains 4.
  if (ext & 0x04) {
    address = readM<C, AS, Size::Long>(base + baseDisp) + index + outerDisp;
  } else {
    address = base + baseDisp + index;
    // With the low two bits clear there is no pointer to fetch, and the sum is already the
    // operand's address.
    if (ext & 0x03) address = readM<C, AS, Size::Long>(address) + outerDisp;
  }
  // Added rather than assigned, so an instruction with two such operands collects both penalties.
  penaltyCycles += indexPenaltyCycles(ext);
  return address;
}

inline int Kestrel::indexPenaltyCycles(u16 ext) {
  static constexpr u8 table[64] = {
      0, 0, 0,  0,  0, 0,  0,  0,  0, 0,  0,  0,  0, 0,  0,  0,   //
      0, 5, 7,  7,  0, 5,  7,  7,  0, 5,  7,  7,  0, 5,  7,  7,   //
      2, 7, 9,  9,  0, 7,  9,  9,  0, 7,  9,  9,  0, 7,  9,  9,   //
      6, 11, 13, 13, 0, 11, 13, 13, 0, 11, 13, 13, 0, 11, 13, 13,  //
  };
  return ext & 0x0100 ? table[ext & 0x3F] : 0;
}

// Hands back the address in ea so that a read-modify-write handler can store through the writeOp()
// that takes one; computing it again would consume extension words or step An twice.
template <Core C, Mode M, Size S, u32 O>
inline u32 Kestrel::readOp(int n, u32& ea, u32& value) {
  if constexpr (M == Mode::AddrInd) {
    ea = reg.a(n);
    value = readM<C, AddressSpace::DATA, S, O>(ea);
  } else if constexpr (M == Mode::PostInc) {
    ea = reg.a(n);
    value = readM<C, AddressSpace::DATA, S, O>(ea);
    // An moves only after the read, so a read that throws leaves it unchanged; the predecrement
    // below stores An first and keeps the new value.
    postincrementAn<S>(n);
  } else if constexpr (M == Mode::PreDec) {
    ea = reg.a(n) - detail::step<S>(n);
    reg.a(n) = ea;
    value = readM<C, AddressSpace::DATA, S, O>(ea);
  } else if constexpr (M == Mode::PcDisp || M == Mode::PcIndex) {
    ea = computeEA<C, M, S, O>(n);
    // PC-relative operands are read from program space, which changes the function code.
    value = readM<C, AddressSpace::PROGRAM, S, O>(ea);
  } else {
    ea = computeEA<C, M, S, O>(n);
    value = readM<C, AddressSpace::DATA, S, O>(ea);
  }
  return value;
}

template <Core C, Mode M, Size S, u32 O>
inline void Kestrel::writeOp(int n, u32 value) {
  // A long leaves its high word here: 0x12345678 stores 0x1234.
  writeBuffer = static_cast<u16>(S == Size::Long ? value >> 16 : value);
  u32 ea;
  if constexpr (M == Mode::AddrInd || M == Mode::PostInc) {
    ea = reg.a(n);
  } else if constexpr (M == Mode::PreDec) {
    ea = reg.a(n) - detail::step<S>(n);
    reg.a(n) = ea;
  } else {
    ea = computeEA<C, M, S, O>(n);
  }
  writeM<C, S, O>(ea, value);
  if constexpr (M == Mode::PostInc) postincrementAn<S>(n);
}

template <Core C, Mode M, Size S, u32 O>
inline void Kestrel::writeOp(int, u32 ea, u32 value) {
  writeBuffer = static_cast<u16>(S == Size::Long ? value >> 16 : value);
  writeM<C, S, O>(ea, value);
}

template <Size S>
inline void Kestrel::writeR(int n, u32 value) {
  // Here n indexes the whole register file. Narrow writes keep the upper bits: byte 0xFF into
  // 0x12345678 gives 0x123456FF.
  u32& r = reg.r[n];
  if constexpr (S == Size::Byte) r = (r & 0xFFFFFF00) | (value & 0xFF);
  else if constexpr (S == Size::Word) r = (r & 0xFFFF0000) | (value & 0xFFFF);
  else r = value;
}

template <Size S>
inline void Kestrel::predecrementAn(int n) {
  reg.a(n) -= detail::step<S>(n);
}

template <Size S>
inline void Kestrel::postincrementAn(int n) {
  reg.a(n) += detail::step<S>(n);
}

}  // namespace kestrel
