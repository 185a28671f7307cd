// What the V60 tests share: a byte builder for hand-assembled instructions (opcodes, format bytes, one
// helper per operand-specifier form, count bytes) and a recording bus (sparse memory, every hook call
// logged in order) attached to a started core.
#pragma once

#include <cstdint>
#include <cstdio>
#include <initializer_list>
#include <map>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "cpu/v60/v60_device.h"

namespace v60_test {

// One operand specifier: its mode bit m and its bytes.
struct specifier {
  uint8_t m = 0;
  std::vector<uint8_t> bytes;
};

inline void put(std::vector<uint8_t>& out, uint32_t value, int size) {
  for (int i = 0; i < size; ++i) out.push_back(static_cast<uint8_t>(value >> (8 * i)));
}

inline specifier with(uint8_t m, std::initializer_list<uint8_t> head, uint32_t value = 0, int size = 0) {
  specifier s{m, head};
  put(s.bytes, value, size);
  return s;
}

inline uint8_t n5(int r) { return static_cast<uint8_t>(r & 0x1F); }

// m = 0 forms.
inline specifier disp8(int rn, int8_t d) { return with(0, {n5(rn)}, static_cast<uint8_t>(d), 1); }
inline specifier disp16(int rn, int16_t d) { return with(0, {uint8_t(0x20 | n5(rn))}, uint16_t(d), 2); }
inline specifier disp32(int rn, uint32_t d) { return with(0, {uint8_t(0x40 | n5(rn))}, d, 4); }
inline specifier reg_indirect(int rn) { return with(0, {uint8_t(0x60 | n5(rn))}); }
inline specifier disp_indirect8(int rn, int8_t d) { return with(0, {uint8_t(0x80 | n5(rn))}, uint8_t(d), 1); }
inline specifier disp_indirect16(int rn, int16_t d) { return with(0, {uint8_t(0xA0 | n5(rn))}, uint16_t(d), 2); }
inline specifier disp_indirect32(int rn, uint32_t d) { return with(0, {uint8_t(0xC0 | n5(rn))}, d, 4); }
inline specifier quick(int value) { return with(0, {uint8_t(0xE0 | (value & 0x0F))}); }
inline specifier pc_disp8(int8_t d) { return with(0, {0xF0}, uint8_t(d), 1); }
inline specifier pc_disp16(int16_t d) { return with(0, {0xF1}, uint16_t(d), 2); }
inline specifier pc_disp32(uint32_t d) { return with(0, {0xF2}, d, 4); }
inline specifier direct(uint32_t a) { return with(0, {0xF3}, a, 4); }
inline specifier immediate(uint32_t value, int size) { return with(0, {0xF4}, value, size); }
inline specifier pc_disp_indirect8(int8_t d) { return with(0, {0xF8}, uint8_t(d), 1); }
inline specifier pc_disp_indirect16(int16_t d) { return with(0, {0xF9}, uint16_t(d), 2); }
inline specifier pc_disp_indirect32(uint32_t d) { return with(0, {0xFA}, d, 4); }
inline specifier direct_deferred(uint32_t a) { return with(0, {0xFB}, a, 4); }

inline specifier two_displacements(uint8_t m, uint8_t first, uint32_t d, uint32_t d2, int size) {
  specifier s{m, {first}};
  put(s.bytes, d, size);
  put(s.bytes, d2, size);
  return s;
}
inline specifier pc_double8(int8_t d, int8_t d2) { return two_displacements(0, 0xFC, uint8_t(d), uint8_t(d2), 1); }
inline specifier pc_double16(int16_t d, int16_t d2) {
  return two_displacements(0, 0xFD, uint16_t(d), uint16_t(d2), 2);
}
inline specifier pc_double32(uint32_t d, uint32_t d2) { return two_displacements(0, 0xFE, d, d2, 4); }

// m = 1 forms.
inline specifier double8(int rn, int8_t d, int8_t d2) {
  return two_displacements(1, n5(rn), uint8_t(d), uint8_t(d2), 1);
}
inline specifier double16(int rn, int16_t d, int16_t d2) {
  return two_displacements(1, uint8_t(0x20 | n5(rn)), uint16_t(d), uint16_t(d2), 2);
}
inline specifier double32(int rn, uint32_t d, uint32_t d2) {
  return two_displacements(1, uint8_t(0x40 | n5(rn)), d, d2, 4);
}
inline specifier reg(int rn) { return with(1, {uint8_t(0x60 | n5(rn))}); }
inline specifier autoinc(int rn) { return with(1, {uint8_t(0x80 | n5(rn))}); }
inline specifier autodec(int rn) { return with(1, {uint8_t(0xA0 | n5(rn))}); }

// Indexed forms: first byte 110 Rx, second byte fff Rb (or 1111cccc for the PC-indexed ones).
inline specifier indexed(int rx, uint8_t second, uint32_t d = 0, int size = 0) {
  specifier s{1, {uint8_t(0xC0 | n5(rx)), second}};
  put(s.bytes, d, size);
  return s;
}
inline specifier idx_disp8(int rx, int rb, int8_t d) { return indexed(rx, n5(rb), uint8_t(d), 1); }
inline specifier idx_disp16(int rx, int rb, int16_t d) { return indexed(rx, uint8_t(0x20 | n5(rb)), uint16_t(d), 2); }
inline specifier idx_disp32(int rx, int rb, uint32_t d) { return indexed(rx, uint8_t(0x40 | n5(rb)), d, 4); }
inline specifier idx_reg_indirect(int rx, int rb) { return indexed(rx, uint8_t(0x60 | n5(rb))); }
inline specifier idx_disp_indirect8(int rx, int rb, int8_t d) {
  return indexed(rx, uint8_t(0x80 | n5(rb)), uint8_t(d), 1);
}
inline specifier idx_disp_indirect16(int rx, int rb, int16_t d) {
  return indexed(rx, uint8_t(0xA0 | n5(rb)), uint16_t(d), 2);
}
inline specifier idx_disp_indirect32(int rx, int rb, uint32_t d) { return indexed(rx, uint8_t(0xC0 | n5(rb)), d, 4); }
inline specifier pcx_disp8(int rx, int8_t d) { return indexed(rx, 0xF0, uint8_t(d), 1); }
inline specifier pcx_disp16(int rx, int16_t d) { return indexed(rx, 0xF1, uint16_t(d), 2); }
inline specifier pcx_disp32(int rx, uint32_t d) { return indexed(rx, 0xF2, d, 4); }
inline specifier direct_indexed(int rx, uint32_t a) { return indexed(rx, 0xF3, a, 4); }
inline specifier pcx_disp_indirect8(int rx, int8_t d) { return indexed(rx, 0xF8, uint8_t(d), 1); }
inline specifier pcx_disp_indirect16(int rx, int16_t d) { return indexed(rx, 0xF9, uint16_t(d), 2); }
inline specifier pcx_disp_indirect32(int rx, uint32_t d) { return indexed(rx, 0xFA, d, 4); }
inline specifier direct_deferred_indexed(int rx, uint32_t a) { return indexed(rx, 0xFB, a, 4); }

// An operand of a two-operand instruction: a specifier, or the register field of the format byte.
struct operand {
  bool field = false;
  uint8_t rn = 0;
  specifier spec;
  operand(specifier s) : spec(std::move(s)) {}  // NOLINT: implicit on purpose, reads as assembler
  static operand field_of(int rn) {
    operand o{specifier{}};
    o.field = true;
    o.rn = n5(rn);
    return o;
  }
};
inline operand rf(int rn) { return operand::field_of(rn); }

// Opcode, format byte and the specifiers of the two-operand shape.
inline std::vector<uint8_t> two(uint8_t opcode, const operand& a, const operand& b) {
  std::vector<uint8_t> out{opcode};
  if (!a.field && !b.field) {
    out.push_back(static_cast<uint8_t>(0x80 | a.spec.m << 6 | b.spec.m << 5));
    out.insert(out.end(), a.spec.bytes.begin(), a.spec.bytes.end());
    out.insert(out.end(), b.spec.bytes.begin(), b.spec.bytes.end());
  } else if (b.field) {
    out.push_back(static_cast<uint8_t>(a.spec.m << 6 | 0x20 | b.rn));
    out.insert(out.end(), a.spec.bytes.begin(), a.spec.bytes.end());
  } else {
    out.push_back(static_cast<uint8_t>(b.spec.m << 6 | a.rn));
    out.insert(out.end(), b.spec.bytes.begin(), b.spec.bytes.end());
  }
  return out;
}

// Count bytes of the extended shapes.
inline uint8_t count(int n) { return static_cast<uint8_t>(n & 0x7F); }
inline uint8_t count_in(int rn) { return static_cast<uint8_t>(0x80 | n5(rn)); }

inline std::vector<uint8_t> cat(std::initializer_list<std::vector<uint8_t>> parts) {
  std::vector<uint8_t> out;
  for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

// A group instruction: opcode, the sub-opcode carrying the m bits of a (bit 6) and b (bit 5), then the
// pieces in encoding order (the specifiers' bytes and the count bytes, as the group lays them out).
inline std::vector<uint8_t> grouped(uint8_t opcode, uint8_t sub, const specifier& a, const specifier& b,
                                    std::initializer_list<std::vector<uint8_t>> pieces) {
  std::vector<uint8_t> out{opcode, static_cast<uint8_t>(sub | a.m << 6 | b.m << 5)};
  for (const auto& p : pieces) out.insert(out.end(), p.begin(), p.end());
  return out;
}

struct bus_access {
  uint32_t address;
  char kind;  // 'r' or 'w'
  uint8_t value;
  bool operator==(const bus_access&) const = default;
};

inline std::string to_string(const std::vector<bus_access>& log) {
  std::string out;
  char line[40];
  for (const bus_access& a : log) {
    std::snprintf(line, sizeof line, "%c %08x %02x\n", a.kind, a.address, a.value);
    out += line;
  }
  return out;
}

// Sparse memory behind byte hooks; unwritten bytes read as 0. Every hook call is logged in order.
struct recording_bus {
  std::map<uint32_t, uint8_t> memory;
  std::vector<bus_access> log;

  uint8_t read(uint32_t address) {
    const auto it = memory.find(address);
    const uint8_t value = it == memory.end() ? 0 : it->second;
    log.push_back({address, 'r', value});
    return value;
  }
  void write(uint32_t address, uint8_t value) {
    memory[address] = value;
    log.push_back({address, 'w', value});
  }
  void attach(memory_space& space) {
    space.read_hook = [this](uint32_t a) { return read(a); };
    space.write_hook = [this](uint32_t a, uint8_t v) { write(a, v); };
  }
  void load(uint32_t address, const std::vector<uint8_t>& bytes) {
    for (uint8_t b : bytes) memory[address++] = b;
  }
  void put32(uint32_t address, uint32_t value) {
    for (int i = 0; i < 4; ++i) memory[address + i] = static_cast<uint8_t>(value >> (8 * i));
  }
  uint32_t get(uint32_t address, int size) const {
    uint32_t value = 0;
    for (int i = 0; i < size; ++i) {
      const auto it = memory.find(address + i);
      value |= uint32_t{it == memory.end() ? uint8_t{0} : it->second} << (8 * i);
    }
    return value;
  }
  uint32_t get32(uint32_t address) const { return get(address, 4); }
  // The log without the accesses inside [first, first + size): what remains once code fetches are removed.
  std::vector<bus_access> outside(uint32_t first, uint32_t size) const {
    std::vector<bus_access> out;
    for (const bus_access& a : log)
      if (a.address - first >= size) out.push_back(a);
    return out;
  }
};

// The bytes of one access of size bytes, little-endian, as the log shows them.
inline void expect_bytes(std::vector<bus_access>& out, uint32_t address, char kind, uint32_t value, int size) {
  for (int i = 0; i < size; ++i) out.push_back({address + i, kind, static_cast<uint8_t>(value >> (8 * i))});
}

// A started V60 on a recording program bus and a recording I/O bus.
struct v60_rig {
  v60_device cpu;
  recording_bus bus;
  recording_bus ports;

  explicit v60_rig(uint32_t pc = 0x1000) {
    bus.attach(cpu.program);
    ports.attach(cpu.io);
    cpu.start();
    cpu.pc() = pc;
  }
  // Places an instruction at PC and clears the log.
  void code(const std::vector<uint8_t>& bytes) {
    bus.load(cpu.pc(), bytes);
    bus.log.clear();
    ports.log.clear();
  }
  // One instruction: runs the budget of one and returns the PC advance.
  uint32_t step() {
    const uint32_t before = cpu.pc();
    cpu.run(1);
    return cpu.pc() - before;
  }
};

// One instruction's fatal error text, or "(nothing thrown)".
inline std::string fatal_text(v60_rig& rig) {
  try {
    rig.cpu.run(1);
  } catch (const std::runtime_error& e) {
    return e.what();
  }
  return "(nothing thrown)";
}

}  // namespace v60_test
