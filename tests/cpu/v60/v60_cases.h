// A table row for one instruction run from 0x1000: registers, memory words and flags before, the length,
// and what must hold after (every register compared, so nothing else may change).
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "tests/cpu/v60/v60_harness.h"

namespace v60_test {

// Flag masks as the PSW holds them.
inline constexpr uint8_t Z = 1, S = 2, V = 4, C = 8;

// An instruction of the one-operand class: the opcode's bit 0 is the specifier's m.
inline std::vector<uint8_t> one(uint8_t even_opcode, const specifier& s) {
  std::vector<uint8_t> out{static_cast<uint8_t>(even_opcode | s.m)};
  out.insert(out.end(), s.bytes.begin(), s.bytes.end());
  return out;
}

inline void set_flags(v60_device& cpu, uint8_t flags) {
  cpu.flag_z = flags & Z ? 1 : 0;
  cpu.flag_s = flags & S ? 1 : 0;
  cpu.flag_ov = flags & V ? 1 : 0;
  cpu.flag_cy = flags & C ? 1 : 0;
}

inline uint8_t flags_of(const v60_device& cpu) {
  return static_cast<uint8_t>((cpu.flag_z ? Z : 0) | (cpu.flag_s ? S : 0) | (cpu.flag_ov ? V : 0) |
                              (cpu.flag_cy ? C : 0));
}

inline std::string flag_text(uint8_t flags) {
  std::string out;
  out += flags & Z ? 'Z' : '.';
  out += flags & S ? 'S' : '.';
  out += flags & V ? 'V' : '.';
  out += flags & C ? 'C' : '.';
  return out;
}

// Whole words of one kind, as the log shows them byte by byte.
inline std::vector<bus_access> words(char kind, std::initializer_list<std::pair<uint32_t, uint32_t>> list) {
  std::vector<bus_access> out;
  for (const auto& [a, v] : list) expect_bytes(out, a, kind, v, 4);
  return out;
}

struct instruction_case {
  const char* name;
  std::vector<uint8_t> bytes;
  std::vector<std::pair<int, uint32_t>> registers;   // before
  std::vector<std::pair<uint32_t, uint32_t>> words;  // memory before
  uint8_t flags;                                     // before
  uint32_t length;
  std::vector<std::pair<int, uint32_t>> registers_after;
  std::vector<std::tuple<uint32_t, int, uint32_t>> memory_after;  // address, bytes, value
  uint8_t flags_after;
};

inline void run_case(const instruction_case& c) {
  SCOPED_TRACE(c.name);
  v60_rig rig;
  rig.code(c.bytes);
  for (const auto& [r, v] : c.registers) rig.cpu.registers[r] = v;
  for (const auto& [a, v] : c.words) rig.bus.put32(a, v);
  set_flags(rig.cpu, c.flags);
  auto expected = rig.cpu.registers;
  for (const auto& [r, v] : c.registers_after) expected[r] = v;
  expected[v60_device::reg_pc] = 0x1000 + c.length;
  EXPECT_EQ(rig.step(), c.length);
  for (int r = 0; r < v60_device::reg_count; ++r)
    EXPECT_EQ(rig.cpu.registers[r], expected[r]) << "register " << r << std::hex << " = 0x" << rig.cpu.registers[r];
  for (const auto& [a, size, v] : c.memory_after) EXPECT_EQ(rig.bus.get(a, size), v) << std::hex << a;
  EXPECT_EQ(flag_text(flags_of(rig.cpu)), flag_text(c.flags_after));
}

}  // namespace v60_test
