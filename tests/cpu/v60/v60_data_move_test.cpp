// Moves, extensions, truncations, address moves, exchanges, reversals, setf and the port instructions,
// executed from 0x1000 as hand-assembled instructions.
#include <gtest/gtest.h>

#include <string>
#include <tuple>
#include <utility>

#include "tests/cpu/v60/v60_harness.h"

namespace {

using namespace v60_test;

// One row gives the start state, the length and only what changes: registers_after is laid over a
// copy of the start registers, so a register it leaves out must keep its value. There is no column
// for the flags before, since the test runs each row with all four clear and again with all four
// set. OV has its own column because the truncating moves set or clear it whatever it was.
struct move_case {
  const char* name;
  std::vector<uint8_t> bytes;
  std::vector<std::pair<int, uint32_t>> registers;       // before
  std::vector<std::pair<uint32_t, uint32_t>> words;      // memory before
  // What step returns and how far the PC moves from 0x1000; the PC is therefore not listed in
  // registers_after.
  uint32_t length;
  std::vector<std::pair<int, uint32_t>> registers_after;
  std::vector<std::tuple<uint32_t, int, uint32_t>> memory_after;  // address, bytes, value
  int ov_after = -1;                                               // -1: OV untouched
};

// Narrow results replace only the low part of a register: mov.b of 0x11223344 into 0xAAAAAAAA
// leaves 0xAAAAAA44. Truncations store the low bits in any case and set OV when sign extension
// would not give the source back: halfword 0x0080 is 128, but its byte 0x80 means -128, so OV is
// 1, while 0xFF80 is -128 in both sizes, so OV is 0. Autoincrement steps by the operand size, 1
// for mov.b, 2 for movea.h and 8 for mov.d. movea.w of a register yields its number, 7 for R7, not
// its contents.
const move_case move_cases[] = {
    {"mov.b r1, r2", two(0x09, reg(1), rf(2)), {{1, 0x11223344}, {2, 0xAAAAAAAA}}, {}, 3, {{2, 0xAAAAAA44}}, {}},
    {"mov.h r1, r2", two(0x1B, reg(1), rf(2)), {{1, 0x11223344}, {2, 0xAAAAAAAA}}, {}, 3, {{2, 0xAAAA3344}}, {}},
    {"mov.w r1, r2", two(0x2D, reg(1), rf(2)), {{1, 0x11223344}, {2, 0xAAAAAAAA}}, {}, 3, {{2, 0x11223344}}, {}},
    {"mov.w #0xCAFEBABE, 8[r3]", two(0x2D, immediate(0xCAFEBABE, 4), disp8(3, 8)), {{3, 0x2000}}, {}, 9, {},
     {{0x2008, 4, 0xCAFEBABE}}},
    {"mov.w r4, [r3]", two(0x2D, rf(4), reg_indirect(3)), {{3, 0x2000}, {4, 0x01020304}}, {}, 3, {},
     {{0x2000, 4, 0x01020304}}},
    {"mov.h 2[r3], r5", two(0x1B, disp8(3, 2), rf(5)), {{3, 0x2000}, {5, 0xFFFFFFFF}}, {{0x2000, 0x87654321}}, 4,
     {{5, 0xFFFF8765}}, {}},
    {"mov.b r6, [r3+]", two(0x09, rf(6), autoinc(3)), {{3, 0x2000}, {6, 0x5A}}, {{0x2000, 0xFFFFFFFF}}, 3,
     {{3, 0x2001}}, {{0x2000, 4, 0xFFFFFF5A}}},
    {"movs.bh #0x80, r1", two(0x0A, immediate(0x80, 1), rf(1)), {{1, 0xAAAAAAAA}}, {}, 4, {{1, 0xAAAAFF80}}, {}},
    {"movz.bh #0x80, r1", two(0x0B, immediate(0x80, 1), rf(1)), {{1, 0xAAAAAAAA}}, {}, 4, {{1, 0xAAAA0080}}, {}},
    {"movs.bw #0x80, r1", two(0x0C, immediate(0x80, 1), rf(1)), {{1, 0xAAAAAAAA}}, {}, 4, {{1, 0xFFFFFF80}}, {}},
    {"movz.bw #0x80, r1", two(0x0D, immediate(0x80, 1), rf(1)), {{1, 0xAAAAAAAA}}, {}, 4, {{1, 0x00000080}}, {}},
    {"movs.hw r2, r1", two(0x1C, reg(2), rf(1)), {{1, 0xAAAAAAAA}, {2, 0x12348001}}, {}, 3, {{1, 0xFFFF8001}}, {}},
    {"movz.hw r2, r1", two(0x1D, reg(2), rf(1)), {{1, 0xAAAAAAAA}, {2, 0x12348001}}, {}, 3, {{1, 0x00008001}}, {}},
    {"movs.bh #0x7F, [r3]", two(0x0A, immediate(0x7F, 1), reg_indirect(3)), {{3, 0x2000}}, {{0x2000, 0xEEEEEEEE}}, 5,
     {}, {{0x2000, 4, 0xEEEE007F}}},
    {"movt.hb 0xFF80", two(0x19, immediate(0xFF80, 2), rf(1)), {{1, 0xAAAAAAAA}}, {}, 5, {{1, 0xAAAAAA80}}, {}, 0},
    {"movt.hb 0x0080", two(0x19, immediate(0x0080, 2), rf(1)), {{1, 0xAAAAAAAA}}, {}, 5, {{1, 0xAAAAAA80}}, {}, 1},
    {"movt.hb 0x017F", two(0x19, immediate(0x017F, 2), rf(1)), {{1, 0xAAAAAAAA}}, {}, 5, {{1, 0xAAAAAA7F}}, {}, 1},
    {"movt.hb 0x007F", two(0x19, immediate(0x007F, 2), rf(1)), {{1, 0xAAAAAAAA}}, {}, 5, {{1, 0xAAAAAA7F}}, {}, 0},
    {"movt.hb 0xFE80", two(0x19, immediate(0xFE80, 2), rf(1)), {{1, 0}}, {}, 5, {{1, 0x80}}, {}, 1},
    {"movt.wb 0xFFFFFF80", two(0x29, reg(2), rf(1)), {{2, 0xFFFFFF80}}, {}, 3, {{1, 0x80}}, {}, 0},
    {"movt.wb 0xFFFFFE80", two(0x29, reg(2), rf(1)), {{2, 0xFFFFFE80}}, {}, 3, {{1, 0x80}}, {}, 1},
    {"movt.wb 0x0000007F", two(0x29, reg(2), rf(1)), {{2, 0x7F}}, {}, 3, {{1, 0x7F}}, {}, 0},
    {"movt.wb 0x0000017F", two(0x29, reg(2), rf(1)), {{2, 0x17F}}, {}, 3, {{1, 0x7F}}, {}, 1},
    {"movt.wh 0xFFFF8000", two(0x2B, reg(2), rf(1)), {{1, 0xAAAAAAAA}, {2, 0xFFFF8000}}, {}, 3, {{1, 0xAAAA8000}}, {}, 0},
    {"movt.wh 0x00008000", two(0x2B, reg(2), rf(1)), {{1, 0xAAAAAAAA}, {2, 0x00008000}}, {}, 3, {{1, 0xAAAA8000}}, {}, 1},
    {"movt.wh 0x00007FFF", two(0x2B, reg(2), rf(1)), {{2, 0x7FFF}}, {}, 3, {{1, 0x7FFF}}, {}, 0},
    {"movt.wh 0xFFFE8000", two(0x2B, reg(2), rf(1)), {{2, 0xFFFE8000}}, {}, 3, {{1, 0x8000}}, {}, 1},
    {"movt.wh 0x00010000", two(0x2B, reg(2), rf(1)), {{2, 0x10000}}, {}, 3, {{1, 0}}, {}, 1},
    {"movea.w r7, r1", two(0x44, reg(7), rf(1)), {{7, 0x12345678}}, {}, 3, {{1, 7}}, {}},
    {"movea.w 16[r3], [r4]", two(0x44, disp8(3, 16), reg_indirect(4)), {{3, 0x2000}, {4, 0x3000}}, {}, 5, {},
     {{0x3000, 4, 0x2010}}},
    {"movea.h [r3+], r1", two(0x42, autoinc(3), rf(1)), {{3, 0x2000}}, {}, 3, {{1, 0x2000}, {3, 0x2002}}, {}},
    {"movea.b 3[r3](r5), r1", two(0x40, idx_disp8(5, 3, 3), rf(1)), {{3, 0x2000}, {5, 2}}, {}, 5, {{1, 0x2005}}, {}},
    {"mov.d /0x100, r4", two(0x3F, direct(0x100), rf(4)), {}, {{0x100, 0x11111111}, {0x104, 0x22222222}}, 7,
     {{4, 0x11111111}, {5, 0x22222222}}, {}},
    {"mov.d r4, [r6+]", two(0x3F, rf(4), autoinc(6)), {{4, 0x33333333}, {5, 0x44444444}, {6, 0x2000}}, {}, 3,
     {{6, 0x2008}}, {{0x2000, 4, 0x33333333}, {0x2004, 4, 0x44444444}}},
    {"mov.d r8, r10", two(0x3F, reg(8), rf(10)), {{8, 1}, {9, 2}}, {}, 3, {{10, 1}, {11, 2}}, {}},
    {"xch.w r3, r3", two(0x45, reg(3), rf(3)), {{3, 0x12345678}}, {}, 3, {{3, 0x12345678}}, {}},
    {"xch.b r1, [r3]", two(0x41, rf(1), reg_indirect(3)), {{1, 0x11223344}, {3, 0x2000}}, {{0x2000, 0xAABBCC99}}, 3,
     {{1, 0x11223399}}, {{0x2000, 4, 0xAABBCC44}}},
    {"xch.h [r3], [r4]", two(0x43, reg_indirect(3), reg_indirect(4)), {{3, 0x2000}, {4, 0x3000}},
     {{0x2000, 0x11112222}, {0x3000, 0x33334444}}, 4, {}, {{0x2000, 4, 0x11114444}, {0x3000, 4, 0x33332222}}},
    {"rvbit #0x01, r1", two(0x08, immediate(0x01, 1), rf(1)), {{1, 0xAAAAAAAA}}, {}, 4, {{1, 0xAAAAAA80}}, {}},
    {"rvbit #0x0F, r1", two(0x08, quick(15), rf(1)), {{1, 0}}, {}, 3, {{1, 0xF0}}, {}},
    {"rvbit #0xC4, r1", two(0x08, immediate(0xC4, 1), rf(1)), {{1, 0}}, {}, 4, {{1, 0x23}}, {}},
    {"rvbyt r2, r1", two(0x2C, reg(2), rf(1)), {{2, 0x11223344}}, {}, 3, {{1, 0x44332211}}, {}},
    {"setf #0x1A, r1", two(0x47, immediate(0x1A, 1), rf(1)), {{1, 0xAAAAAAAA}}, {}, 4, {{1, 0xAAAAAA01}}, {}},
    {"setf #0x0B, r1", two(0x47, quick(0x0B), rf(1)), {{1, 0xAAAAAAAA}}, {}, 3, {{1, 0xAAAAAA00}}, {}},
};

TEST(v60_data_move, instruction_table) {
  for (const move_case& c : move_cases) {
    // Two runs tell an untouched flag from one forced to a constant: a move that cleared Z would
    // pass with 0 and fail with 1.
    for (uint8_t flags : {0, 1}) {
      SCOPED_TRACE(std::string(c.name) + (flags ? " flags set" : " flags clear"));
      v60_rig rig;
      rig.code(c.bytes);
      for (const auto& [r, v] : c.registers) rig.cpu.registers[r] = v;
      for (const auto& [a, v] : c.words) rig.bus.put32(a, v);
      rig.cpu.flag_z = rig.cpu.flag_s = rig.cpu.flag_ov = rig.cpu.flag_cy = flags;
      // Copied after the row's registers are loaded and before the step, so the copy holds the
      // start state with these inputs in it.
      auto expected = rig.cpu.registers;
      for (const auto& [r, v] : c.registers_after) expected[r] = v;
      expected[v60_device::reg_pc] = 0x1000 + c.length;

      EXPECT_EQ(rig.step(), c.length);
      for (int r = 0; r < v60_device::reg_count; ++r) EXPECT_EQ(rig.cpu.registers[r], expected[r]) << "register " << r;
      for (const auto& [a, size, v] : c.memory_after) EXPECT_EQ(rig.bus.get(a, size), v) << std::hex << a;
      EXPECT_EQ(rig.cpu.flag_z, flags);
      EXPECT_EQ(rig.cpu.flag_s, flags);
      EXPECT_EQ(rig.cpu.flag_cy, flags);
      EXPECT_EQ(rig.cpu.flag_ov, c.ov_after < 0 ? flags : c.ov_after);
      EXPECT_TRUE(rig.ports.log.empty());
    }
  }
}

// The table sees only the end state, so the order of bus accesses is checked here from the log. In
// both instructions all reads come before the first write.
TEST(v60_data_move, exchanges_and_doubleword_moves_access_memory_in_order) {
  {
    v60_rig rig;
    rig.code(two(0x43, reg_indirect(3), reg_indirect(4)));  // xch.h [r3], [r4]
    rig.cpu.registers[3] = 0x2000;
    rig.cpu.registers[4] = 0x3000;
    rig.bus.put32(0x2000, 0x2222);
    rig.bus.put32(0x3000, 0x4444);
    rig.bus.log.clear();
    rig.step();
    // Each halfword moves low byte first. The 0x2222 read from 0x2000 is written to 0x3000 only
    // after 0x4444 has been read from there; writing earlier would lose it.
    const std::vector<bus_access> expected = {
        {0x2000, 'r', 0x22}, {0x2001, 'r', 0x22}, {0x3000, 'r', 0x44}, {0x3001, 'r', 0x44},
        {0x2000, 'w', 0x44}, {0x2001, 'w', 0x44}, {0x3000, 'w', 0x22}, {0x3001, 'w', 0x22}};
    EXPECT_EQ(to_string(rig.bus.outside(0x1000, 4)), to_string(expected));
  }
  {
    v60_rig rig;
    rig.code(two(0x3F, reg_indirect(3), reg_indirect(4)));  // mov.d [r3], [r4]
    rig.cpu.registers[3] = 0x2000;
    rig.cpu.registers[4] = 0x3000;
    rig.bus.put32(0x2000, 0x11111111);
    rig.bus.put32(0x2004, 0x22222222);
    rig.bus.log.clear();
    rig.step();
    // The lower word goes first in both directions. With source and destination overlapping,
    // another order could change the result.
    std::vector<bus_access> expected;
    expect_bytes(expected, 0x2000, 'r', 0x11111111, 4);
    expect_bytes(expected, 0x2004, 'r', 0x22222222, 4);
    expect_bytes(expected, 0x3000, 'w', 0x11111111, 4);
    expect_bytes(expected, 0x3004, 'w', 0x22222222, 4);
    EXPECT_EQ(to_string(rig.bus.outside(0x1000, 4)), to_string(expected));
  }
}

// The table above has all flags equal, which cannot tell one flag from another; here they are set
// one by one or in pairs.
TEST(v60_data_move, setf_tests_the_current_flags) {
  struct setf_case {
    uint8_t code;
    uint8_t z, s, ov, cy;
    uint8_t result;
  };
  // Paired codes are opposites: with Z set, 4 gives 1 and 5 gives 0; with CY set, 6 gives 1 and 7
  // gives 0. Codes 0xC, 0xD and 0xF compare S with OV: S alone makes 0xC true and 0xF false, while
  // S and OV together make 0xD and 0xF true, so looking at S by itself would fail.
  const setf_case cases[] = {
      {0x4, 1, 0, 0, 0, 1}, {0x5, 1, 0, 0, 0, 0}, {0x6, 0, 0, 0, 1, 1}, {0x7, 0, 0, 0, 1, 0},
      {0xC, 0, 1, 0, 0, 1}, {0xD, 0, 1, 1, 0, 1}, {0xE, 1, 0, 0, 0, 1}, {0xF, 0, 1, 1, 0, 1},
      {0xF, 0, 1, 0, 0, 0}, {0x0, 0, 0, 1, 0, 1}, {0x3, 0, 0, 0, 1, 0}, {0x9, 0, 1, 0, 0, 0},
  };
  for (const setf_case& c : cases) {
    v60_rig rig;
    rig.code(two(0x47, quick(c.code), rf(1)));
    rig.cpu.flag_z = c.z;
    rig.cpu.flag_s = c.s;
    rig.cpu.flag_ov = c.ov;
    rig.cpu.flag_cy = c.cy;
    rig.step();
    // setf writes only the low byte, as the table above shows, so this compare of the whole
    // register also counts on R1 being zero in a new rig.
    EXPECT_EQ(rig.cpu.registers[1], c.result) << int(c.code) << " z" << int(c.z) << " s" << int(c.s) << " ov"
                                              << int(c.ov) << " cy" << int(c.cy);
  }
}

TEST(v60_data_move, port_writes_go_to_the_io_space_low_byte_first) {
  struct out_case {
    std::vector<uint8_t> bytes;
    uint32_t length;
    std::vector<bus_access> log;
  };
  // Halfword 0x1234 goes out as 0x34 to port 0x10, then 0x12 to port 0x11. When the destination is
  // a register, its number is the port: R9 sends the word in R1 to ports 9 to 12.
  const out_case cases[] = {
      {two(0x23, immediate(0x1234, 2), direct(0x10)), 10, {{0x10, 'w', 0x34}, {0x11, 'w', 0x12}}},
      {two(0x21, immediate(0xAB, 1), direct(0x10)), 9, {{0x10, 'w', 0xAB}}},
      {two(0x25, reg(1), rf(9)), 3, {{9, 'w', 0x44}, {10, 'w', 0x33}, {11, 'w', 0x22}, {12, 'w', 0x11}}},
  };
  for (const out_case& c : cases) {
    v60_rig rig;
    rig.code(c.bytes);
    rig.cpu.registers[1] = 0x11223344;
    EXPECT_EQ(rig.step(), c.length);
    EXPECT_EQ(to_string(rig.ports.log), to_string(c.log));
  }
}

TEST(v60_data_move, port_reads_fill_the_destination_and_a_stalled_read_runs_again) {
  v60_rig rig;
  rig.ports.put32(0x20, 0xA1B2C3D4);
  rig.code(two(0x24, direct(0x20), rf(2)));  // in.w /0x20, r2
  rig.cpu.registers[2] = 0x55555555;
  // Exactly one stall: the hook holds this by reference, so the second run finds 0 and gets
  // through.
  int stalls = 1;
  // The rig's own hook is copied before it is replaced, because the new one forwards to it;
  // calling through io.read_hook instead would recurse.
  auto read = rig.cpu.io.read_hook;
  rig.cpu.io.read_hook = [&](uint32_t a) {
    // 0x23 is the last of the four ports, so three bytes are already read when the stall comes and
    // must not reach R2.
    if (stalls > 0 && a == 0x23) {
      --stalls;
      rig.cpu.stall();
    }
    return read(a);
  };
  // The stalled attempt costs the same 8 as a finished one, yet leaves the PC on the instruction
  // and R2 as it was.
  EXPECT_EQ(rig.cpu.run(1), 8);
  EXPECT_EQ(rig.cpu.pc(), 0x1000u);
  EXPECT_EQ(rig.cpu.registers[2], 0x55555555u);
  EXPECT_EQ(rig.cpu.stall_requested, 0);
  EXPECT_EQ(rig.cpu.run(1), 8);
  EXPECT_EQ(rig.cpu.pc(), 0x1007u);
  EXPECT_EQ(rig.cpu.registers[2], 0xA1B2C3D4u);

  // Byte and halfword reads into memory and a register; a register as the port gives its number.
  v60_rig small;
  small.ports.put32(0x05, 0x00008877);
  small.code(cat({two(0x22, reg(5), reg_indirect(3)), two(0x20, direct(0x06), rf(4))}));
  small.cpu.registers[3] = 0x2000;
  small.cpu.registers[4] = 0xFFFFFFFF;
  EXPECT_EQ(small.step(), 4u);
  EXPECT_EQ(small.bus.get(0x2000, 2), 0x8877u);
  EXPECT_EQ(small.step(), 7u);
  EXPECT_EQ(small.cpu.registers[4], 0xFFFFFF88u);
  EXPECT_EQ(to_string(small.ports.log), to_string({{0x05, 'r', 0x77}, {0x06, 'r', 0x88}, {0x06, 'r', 0x88}}));
}

TEST(v60_data_move, without_hooks_reads_are_all_ones_and_writes_are_dropped) {
  v60_device cpu;
  recording_bus bus;
  cpu.program.read_hook = [&](uint32_t a) { return bus.read(a); };  // no write hook
  cpu.start();
  cpu.pc() = 0x1000;
  bus.load(0x1000, cat({two(0x24, direct(0x20), rf(2)), two(0x25, reg(2), direct(0x30))}));
  // in.w takes 8 of the 16, which leaves enough for out.w to run. Its write has no hook to go to,
  // and the PC at 0x100F, 7 and 8 bytes on, shows that it finished.
  cpu.run(16);
  EXPECT_EQ(cpu.registers[2], 0xFFFFFFFFu);
  EXPECT_EQ(cpu.pc(), 0x100Fu);
}

}  // namespace
