// A hand-assembled boot program entered from the reset vector: it sets up the interrupt stack and the
// vector base, enables interrupts, sums 4 KiB with a dbr loop, passes the sum through a call frame, and
// meanwhile takes an interrupt raised between runs whose handler counts and returns with retis.
#include <gtest/gtest.h>

#include "tests/cpu/v60/v60_cases.h"

namespace {

using namespace v60_test;

constexpr uint32_t boot = 0x1000, sub = 0x2000, handler = 0x3000, data = 0x10000, data_size = 0x1000;

std::vector<uint8_t> displacement16(uint32_t from, uint32_t to) {
  const uint32_t d = to - from;
  return {static_cast<uint8_t>(d), static_cast<uint8_t>(d >> 8)};
}

TEST(v60_boot, the_program_ends_with_the_sum_and_the_interrupt_count) {
  v60_rig rig;
  recording_bus& bus = rig.bus;
  std::vector<uint8_t> code = cat({
      two(0x12, immediate(0x8000, 4), quick(0)),               // ldpr #0x8000, isp
      two(0x12, immediate(0x4000, 4), quick(5)),               // ldpr #0x4000, sbr
      two(0x2D, immediate(0x8000, 4), rf(31)),                 // mov.w #0x8000, sp
      two(0x13, immediate(0x40000, 4), immediate(0x40000, 4)),  // updpsw.w: interrupts on
      two(0x2D, quick(0), rf(0)),                              // mov.w #0, r0
      two(0x2D, immediate(data_size, 4), rf(3)),               // mov.w #0x1000, r3
      two(0x2D, immediate(data, 4), rf(4)),                    // mov.w #0x10000, r4
  });
  const uint32_t loop = boot + static_cast<uint32_t>(code.size());
  code = cat({code, two(0x0D, autoinc(4), rf(5)), two(0x84, reg(5), rf(0))});  // movz.bw [r4+], r5; add.w r5, r0
  code = cat({code, {0xC6, 0xA3}, displacement16(boot + static_cast<uint32_t>(code.size()), loop)});  // dbr r3
  code = cat({code,
              one(0xDE, immediate(16, 4)),                   // prepare #16
              one(0xEE, reg(0)),                             // push r0
              two(0x49, direct(sub), reg_indirect(31)),      // call /sub, [sp]
              {0xCC}});                                      // dispose
  const uint32_t done = boot + static_cast<uint32_t>(code.size());
  code.insert(code.end(), {0x6A, 0x00});  // br done
  bus.load(boot, code);
  bus.load(sub, cat({two(0x2D, reg_indirect(29), rf(6)), two(0x84, reg(6), rf(6)), one(0xE2, quick(4))}));
  bus.load(handler, cat({one(0xDC, reg(10)), one(0xFA, quick(0))}));  // inc.w r10; retis #0
  bus.put32(0x4100, handler);                                         // vector 64
  bus.load(0xFFFFFFF0, cat({{0x7A}, displacement16(0xFFFFFFF0, boot)}));  // br boot
  uint32_t sum = 0;
  for (uint32_t i = 0; i < data_size; ++i) {
    const auto byte = static_cast<uint8_t>(i * 7 + 3);
    bus.memory[data + i] = byte;
    sum += byte;
  }

  rig.cpu.reset();
  rig.cpu.registers[29] = 0xA0A0;
  rig.cpu.registers[30] = 0xF0F0;
  int raised = 0;
  for (int chunk = 0; chunk < 200; ++chunk) {
    bus.log.clear();
    rig.cpu.run(800);
    if (chunk == 0) continue;  // interrupts are on from the fourth instruction
    rig.cpu.set_input_line(0, 2);
    ++raised;
  }
  rig.cpu.run(800);
  EXPECT_EQ(rig.cpu.pc(), done);
  EXPECT_EQ(rig.cpu.registers[0], sum);
  EXPECT_EQ(rig.cpu.registers[6], 2 * sum);
  EXPECT_EQ(rig.cpu.registers[10], static_cast<uint32_t>(raised));
  EXPECT_EQ(rig.cpu.registers[3], 0u);
  EXPECT_EQ(rig.cpu.registers[4], data + data_size);
  EXPECT_EQ(rig.cpu.sp(), 0x8000u);
  EXPECT_EQ(rig.cpu.registers[30], 0xF0F0u);
  EXPECT_EQ(rig.cpu.registers[29], 0xA0A0u);
  EXPECT_EQ(rig.cpu.psw() & 0xFFFFFFF0, 0x10040000u);
}

}  // namespace
