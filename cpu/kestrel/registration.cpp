// registerGroup: expands one registration row into the four tables.
#include "cpu/kestrel/registration.h"

namespace kestrel {

namespace {

// Only the array entries below each count are set; the rest stay uninitialized.
struct Fields {
  u16 fixedMask = 0;
  u16 fixedBits = 0;
  u16 freeMask = 0;
  int sizeBits[16];  // bit positions, most significant first
  int sizeCount = 0;
  int modeBits[3];
  int modeCount = 0;
  int regBits[3];
  int regCount = 0;
};

// Walks down from bit 15, spaces taking no bit, so a pattern needs sixteen other characters, with
// at most three 'm' and three 'r'. A leading 1101 gives fixedBits 0xD000.
Fields parse(std::string_view pattern) {
  Fields f;
  int bit = 15;
  for (char c : pattern) {
    if (c == ' ') continue;
    const u16 mask = static_cast<u16>(1u << bit);
    if (c == '0' || c == '1') {
      f.fixedMask |= mask;
      if (c == '1') f.fixedBits |= mask;
    } else if (c == 's') {
      f.sizeBits[f.sizeCount++] = bit;
    } else if (c == 'm') {
      f.modeBits[f.modeCount++] = bit;
    } else if (c == 'r') {
      f.regBits[f.regCount++] = bit;
    } else {
      f.freeMask |= mask;
    }
    --bit;
  }
  return f;
}

// Spreads the low bits of value over the given positions, most significant first.
u16 scatter(u32 value, const int* bits, int count) {
  // Value 2 over positions 7 and 6 gives 0x80. A count of 0 gives 0, so a row without a size field
  // adds no bits.
  u16 out = 0;
  for (int i = 0; i < count; ++i)
    if (value >> (count - 1 - i) & 1) out |= static_cast<u16>(1u << bits[i]);
  return out;
}

void store(Kestrel& core, const RegGroup& row, Core instances, bool registerDasm, u16 opcode, Mode mode, Size size) {
  core.exec[opcode] = row.exec->get(instances, mode, size);
  if (registerDasm) core.dasm[opcode] = row.dasm->get(mode, size);
  core.info[opcode] = {row.instr, mode, size};
  if (row.loop && (row.loopModes & modeBit(mode))) core.loop[opcode] = row.loop->get(mode, size);
}

}  // namespace

void registerGroup(Kestrel& core, const RegGroup& row, Core instances, bool registerDasm) {
  const Fields f = parse(row.pattern);
  for (int s = 0; s < row.sizeCount; ++s) {
    const SizeCode sc = row.sizes[s];
    const u16 sizeBits = scatter(sc.code, f.sizeBits, f.sizeCount);
    for (int m = 0; m < modeCount; ++m) {
      const Mode mode = static_cast<Mode>(m);
      if (!(row.modes & modeBit(mode))) continue;
      // Modes 0-6 take any register; 7-11 are the field 111 with register 0-4.
      const bool hasEa = f.modeCount == 3 && f.regCount == 3;
      // Mode 9 encodes as field 7 with register 2. A row lacking the field makes one pass, and its
      // mode reaches the tables but not the opcode.
      const int firstReg = !hasEa ? 0 : m < 7 ? 0 : m - 7;
      const int lastReg = !hasEa ? 0 : m < 7 ? 7 : m - 7;
      for (int r = firstReg; r <= lastReg; ++r) {
        const u16 eaBits =
            hasEa ? static_cast<u16>(scatter(m < 7 ? m : 7, f.modeBits, 3) | scatter(r, f.regBits, 3)) : 0;
        const u16 base = static_cast<u16>(f.fixedBits | sizeBits | eaBits);
        u16 free = 0;
        do {
          store(core, row, instances, registerDasm, static_cast<u16>(base | free), mode, sc.size);
          // The subtraction borrows across the bits outside the mask, stepping free through each
          // of its values: for 0x0E00 that is 0, 0x0200, 0x0400 and so on to 0x0E00, then 0 ends
          // the loop. A zero mask stores once.
          free = static_cast<u16>((free - f.freeMask) & f.freeMask);
        } while (free != 0);
      }
    }
  }
}

// Has to run before any registerGroup, whose entries it would otherwise overwrite.
void registerDefaults(Kestrel& core, Core instances, bool registerDasm) {
  const auto fill = [&](u32 first, u32 last, const ExecFamily& exec, const DasmFamily& dasm, Instr instr) {
    // The 32-bit counter can pass 0xFFFF; a 16-bit one would wrap to 0 and never end.
    for (u32 op = first; op <= last; ++op) {
      core.exec[op] = exec.get(instances, Mode::Implied, Size::Unsized);
      if (registerDasm) core.dasm[op] = dasm.get(Mode::Implied, Size::Unsized);
      core.info[op] = {instr, Mode::Implied, Size::Unsized};
    }
  };
  fill(0x0000, 0xFFFF, execIllegalFamily, dasmIllegalFamily, Instr::ILLEGAL);
  for (u32 op = 0; op <= 0xFFFF; ++op) core.loop[op] = nullptr;
  // These two fills must follow the illegal one, as they replace part of its range.
  fill(0xA000, 0xAFFF, execLineAFamily, dasmLineAFamily, Instr::LINE_A);
  fill(0xF000, 0xFFFF, execLineFFamily, dasmLineFFamily, Instr::LINE_F);
}

}  // namespace kestrel
