// Privileged registers and the PSW, level change, traps and break vectors (frames word by word with SP
// before and after), the returns, task save and load, the access checks, the instructions without effect.
#include <gtest/gtest.h>

#include <set>
#include <stdexcept>
#include <string>

#include "tests/cpu/v60/v60_cases.h"

namespace {

using namespace v60_test;

// Checks the privileged side of the CPU by comparing registers, PSW, stack frames and vector reads
// after single steps. These constants index cpu.registers, where index 33 is the PSW. The number
// used by stpr and ldpr is the distance from isp: 5 selects sbr at 41 and 1 selects l0sp at 37.
// Flags are kept apart from the PSW word, so tests set them separately and expect them merged
// wherever the PSW is stored or read. Most frame tests start from vector_rig, which supplies the
// vector table and a stack.
constexpr int sp = 31, isp = 36, l0sp = 37, l2sp = 39, sbr = 41, tr = 42, sycw = 43, tkcw = 44;

// Each row gives the bytes, registers, memory and flags before, then the length, registers, memory
// and flags after. The updpsw rows show how far each form reaches: with a full mask the halfword
// form turns 0x1004FF00 into 0x10040000 and keeps bit 18, while the word form changes bits 0-23
// and keeps the top byte.
const instruction_case register_cases[] = {
    {"stpr 5, r1", two(0x02, quick(5), rf(1)), {{sbr, 0x3000}}, {}, 0, 3, {{1, 0x3000}}, {}, 0},
    {"stpr 1, [r3]", two(0x02, quick(1), reg_indirect(3)), {{l0sp, 0x1234}, {3, 0x2000}}, {}, 0, 4, {},
     {{0x2000, 4, 0x1234}}, 0},
    {"ldpr #0x2000, 5", two(0x12, immediate(0x2000, 4), quick(5)), {}, {}, 0, 8, {{sbr, 0x2000}}, {}, 0},
    {"ldpr #quick, 6", two(0x12, quick(9), quick(6)), {}, {}, 0, 4, {{tr, 9}}, {}, 0},
    {"ldpr r2 field, 5", two(0x12, rf(2), quick(5)), {{2, 0x4000}}, {}, 0, 3, {{sbr, 0x4000}}, {}, 0},
    {"ldpr r2, r6 field", two(0x12, reg(2), rf(6)), {{2, 0x4000}, {6, 5}}, {}, 0, 3, {{sbr, 0x4000}}, {}, 0},
    {"ldpr [r3] takes the word held", two(0x12, reg_indirect(3), quick(5)), {{3, 0x2000}}, {{0x2000, 0x7000}}, 0, 4,
     {{sbr, 0x7000}}, {}, 0},
    {"ldpr to ISP leaves SP", two(0x12, reg(2), quick(0)), {{2, 0x9000}, {sp, 0x100}}, {}, 0, 4, {{isp, 0x9000}}, {},
     0},
    {"updpsw.h", two(0x4A, quick(15), immediate(0x00FF000F, 4)), {{33, 0x10000000}}, {}, 0, 8, {{33, 0x1000000F}},
     {}, Z | S | V | C},
    {"updpsw.h clears through the mask", two(0x4A, quick(0), immediate(0xFFFFFFFF, 4)), {{33, 0x1004FF00}}, {},
     Z | C, 8, {{33, 0x10040000}}, {}, 0},
    {"updpsw.w bit 18", two(0x13, immediate(0x40000, 4), immediate(0x40000, 4)), {{33, 0x10000000}}, {}, C, 12,
     {{33, 0x10040008}}, {}, C},
    {"updpsw.w cannot reach bits 24-31", two(0x13, immediate(0xFFFFFFFF, 4), immediate(0xFFFFFFFF, 4)),
     {{33, 0x10000000}}, {}, 0, 12, {{33, 0x10FFFFFF}}, {}, Z | S | V | C},
    {"chkaw", two(0x4E, quick(1), quick(2)), {}, {}, S | V | C, 4, {}, {}, Z},
    {"chkar [r3+]", two(0x4D, autoinc(3), quick(2)), {{3, 0x2000}}, {}, 0, 4, {{3, 0x2001}}, {}, Z},
    {"chkae", two(0x4F, reg(1), reg(2)), {}, {}, C, 4, {}, {}, Z},
    {"halt", {0x00}, {}, {}, C, 1, {}, {}, C},
    {"nop", {0xCD}, {}, {}, Z, 1, {}, {}, Z},
    {"clrtlb reads its operand", one(0xFE, autoinc(3)), {{3, 0x2000}}, {}, 0, 2, {{3, 0x2004}}, {}, 0},
    {"trapfl with nothing enabled", {0xCB}, {{33, 0x00001F00}}, {}, 0, 1, {}, {}, 0},
};

TEST(v60_system, registers_psw_and_checks) {
  for (const instruction_case& c : register_cases) run_case(c);
}

TEST(v60_system, getpsw_composes_the_flags_first) {
  v60_rig rig;
  rig.code(cat({two(0x80, reg(2), rf(1)), one(0xF6, reg(5))}));  // add.b r2, r1; getpsw r5
  rig.cpu.registers[1] = 0xFF;
  // 0xFF + 1 overflows the byte to 0, setting Z and CY. Their PSW bits are 1 and 8, which gives
  // the 9 in 0x10000009.
  rig.cpu.registers[2] = 1;
  rig.step();
  EXPECT_EQ(rig.step(), 2u);
  EXPECT_EQ(rig.cpu.registers[5], 0x10000009u);
}

TEST(v60_system, fatal_errors_carry_the_pc) {
  struct fatal_case {
    std::vector<uint8_t> bytes;
    const char* message;
  };
  // 29 is no valid privileged register number, and 4 is no valid level. PC must still be on the
  // failing instruction afterwards.
  const fatal_case cases[] = {
      {two(0x02, immediate(29, 4), rf(1)), "Invalid operand on STPR PC=1000\n"},
      {two(0x12, quick(0), immediate(29, 4)), "Invalid operand on LDPR PC=1000\n"},
      {two(0x4B, quick(4), quick(0)), "Illegal data field on opCHLVL, PC=1000\n"},
  };
  for (const fatal_case& c : cases) {
    v60_rig rig;
    rig.code(c.bytes);
    EXPECT_EQ(fatal_text(rig), c.message);
    EXPECT_EQ(rig.cpu.pc(), 0x1000u);
  }
  // stpr stops after its first operand: only that one's auto-increment has happened.
  v60_rig order;
  order.code(two(0x02, autoinc(3), autoinc(4)));
  order.cpu.registers[3] = 0x2000;
  order.cpu.registers[4] = 0x3000;
  // The invalid register number, 30, is read through [r3+], so R3 has advanced by 4 when the error
  // comes, and R4 has not moved.
  order.bus.put32(0x2000, 30);
  EXPECT_EQ(fatal_text(order), "Invalid operand on STPR PC=1000\n");
  EXPECT_EQ(order.cpu.registers[3], 0x2004u);
  EXPECT_EQ(order.cpu.registers[4], 0x3000u);

  v60_rig trapfl;
  trapfl.code({0xCB});
  // TKCW bit 4 together with PSW bit 8 makes trapfl fatal; the trapfl row in the table above runs
  // on with 0x1F00 in the PSW.
  trapfl.cpu.registers[tkcw] = 0x10;
  trapfl.cpu.psw() = 0x100;
  EXPECT_EQ(fatal_text(trapfl), "Hit TRAPFL! PC=1000\n");
}

// SBR 0x4000 with every vector this file uses pointing at 0x5000, on a stack at 0x2000.
struct vector_rig : v60_rig {
  vector_rig() {
    cpu.registers[sbr] = 0x4000;
    for (uint32_t offset : {0x54u, 0x60u, 0x64u, 0x68u, 0x6Cu, 0xC0u, 0xD4u}) bus.put32(0x4000 + offset, 0x5000);
    cpu.sp() = 0x2000;
  }
};

TEST(v60_system, chlvl_moves_to_the_level_stack_and_builds_four_words) {
  vector_rig rig;
  rig.cpu.psw() = 0x00040000;  // EL 0, IS clear, interrupts on
  rig.cpu.registers[l2sp] = 0x3000;
  set_flags(rig.cpu, C);
  // The immediate is one byte wide, so 0x1F7 is cut to 0xF7, the value expected in the frame.
  rig.code(two(0x4B, quick(2), immediate(0x1F7, 1)));  // chlvl #2, #0xF7
  rig.step();
  EXPECT_EQ(rig.cpu.pc(), 0x5000u);
  // The old SP is stored as the level 0 pointer and the new one starts from L2SP: 0x3000 less four
  // words is 0x2FF0.
  EXPECT_EQ(rig.cpu.registers[l0sp], 0x2000u);
  EXPECT_EQ(rig.cpu.sp(), 0x2FF0u);
  // Level 2 now stands in bits 24-25, bit 31 is set, and bit 18, the interrupt enable, is clear.
  EXPECT_EQ(rig.cpu.psw(), 0x82000008u);  // the flags go along
  EXPECT_EQ(flags_of(rig.cpu), C);
  std::vector<bus_access> frame =
      words('w', {{0x2FFC, 0xF7}, {0x2FF8, 0x1A000008}, {0x2FF4, 0x00040008}, {0x2FF0, 0x1005}});
  expect_bytes(frame, 0x4068, 'r', 0x5000, 4);
  EXPECT_EQ(to_string(rig.bus.outside(0x1000, 5)), to_string(frame));
}

TEST(v60_system, trap_frames_and_retiu_removes_them) {
  vector_rig rig;
  // IS is set, so the trap stays on the current stack and SP drops by three words, from 0x2000 to
  // 0x1FF4.
  rig.cpu.psw() = 0x10040000;
  set_flags(rig.cpu, S);
  rig.bus.load(0x5000, one(0xEA, quick(4)));  // retiu #4
  // The high digit of the operand is the condition and the low digit the vector; condition 10
  // traps here, through the vector at 0xC0.
  rig.code(one(0xF8, immediate(0xA0, 1)));     // trap #0xA0
  rig.step();
  EXPECT_EQ(rig.cpu.pc(), 0x5000u);
  EXPECT_EQ(rig.cpu.sp(), 0x1FF4u);
  EXPECT_EQ(rig.cpu.psw(), 0x90000002u);
  std::vector<bus_access> frame = words('w', {{0x1FFC, 0x30000004}, {0x1FF8, 0x10040002}, {0x1FF4, 0x1003}});
  expect_bytes(frame, 0x40C0, 'r', 0x5000, 4);
  EXPECT_EQ(to_string(rig.bus.outside(0x1000, 3)), to_string(frame));

  rig.step();
  EXPECT_EQ(rig.cpu.pc(), 0x1003u);
  // retiu takes PC and PSW, 8 bytes, and its operand removes the 4 bytes of the code word, so SP
  // is back where it was before the trap.
  EXPECT_EQ(rig.cpu.sp(), 0x2000u);
  EXPECT_EQ(rig.cpu.psw(), 0x10040002u);
  EXPECT_EQ(flags_of(rig.cpu), S);

  // Condition 4 (Z) through vector 5; condition 11 never traps.
  vector_rig z;
  z.cpu.psw() = 0x10000000;
  z.code(one(0xF8, immediate(0x45, 1)));
  EXPECT_EQ(z.step(), 3u);
  EXPECT_TRUE(z.bus.outside(0x1000, 3).empty());
  // The same instruction runs again, now with Z set, and traps; the vector number 5 appears in the
  // code word 0x35000004.
  z.cpu.pc() = 0x1000;
  z.cpu.flag_z = 1;
  z.step();
  EXPECT_EQ(z.cpu.pc(), 0x5000u);
  EXPECT_EQ(z.bus.get32(0x1FFC), 0x35000004u);
  vector_rig never;
  never.code(one(0xF8, immediate(0xB0, 1)));
  // Even with all four flags set, the trap is passed over.
  set_flags(never.cpu, 0xF);
  EXPECT_EQ(never.step(), 3u);
  EXPECT_EQ(never.cpu.sp(), 0x2000u);

  // With IS clear at EL 2 the trap moves to the level-0 stack.
  vector_rig level;
  level.cpu.psw() = 0x02000000;
  level.cpu.registers[l0sp] = 0x6000;
  level.code(one(0xF8, immediate(0xA0, 1)));
  level.step();
  // The SP in use belonged to level 2, so it is saved there before the frame goes onto the level 0
  // stack: 0x6000 - 12 = 0x5FF4. The level bits in the PSW are cleared.
  EXPECT_EQ(level.cpu.registers[l2sp], 0x2000u);
  EXPECT_EQ(level.cpu.sp(), 0x5FF4u);
  EXPECT_EQ(level.cpu.psw(), 0x80000000u);
}

TEST(v60_system, brkv_frame) {
  vector_rig rig;
  rig.cpu.psw() = 0x10000000;
  set_flags(rig.cpu, Z);
  rig.code({0xC9});
  rig.step();
  EXPECT_EQ(rig.cpu.pc(), 0x5000u);
  EXPECT_EQ(rig.cpu.sp(), 0x1FF0u);
  std::vector<bus_access> frame =
      words('w', {{0x1FFC, 0x1000}, {0x1FF8, 0x15010004}, {0x1FF4, 0x10000001}, {0x1FF0, 0x1001}});
  expect_bytes(frame, 0x4054, 'r', 0x5000, 4);
  EXPECT_EQ(to_string(rig.bus.outside(0x1000, 1)), to_string(frame));
}

TEST(v60_system, retis_returns_from_an_interrupt_to_the_level_stack) {
  vector_rig rig;
  rig.cpu.psw() = 0x00040000;
  rig.cpu.registers[isp] = 0x9000;
  rig.bus.put32(0x4100, 0x5000);
  rig.bus.load(0x5000, one(0xFA, quick(0)));  // retis #0
  set_flags(rig.cpu, V);
  // The interrupt is taken inside this call, without a step. With IS clear, SP switches to ISP and
  // two words are pushed: 0x9000 - 8 = 0x8FF8.
  rig.cpu.set_input_line(0, 2);
  EXPECT_EQ(rig.cpu.pc(), 0x5000u);
  EXPECT_EQ(rig.cpu.sp(), 0x8FF8u);
  rig.step();
  EXPECT_EQ(rig.cpu.pc(), 0x1000u);
  EXPECT_EQ(rig.cpu.psw(), 0x00040004u);
  // With IS clear in the restored PSW, SP returns to the level stack, and the emptied interrupt
  // stack pointer goes back to ISP.
  EXPECT_EQ(rig.cpu.sp(), 0x2000u);
  EXPECT_EQ(rig.cpu.registers[isp], 0x9000u);
  EXPECT_EQ(flags_of(rig.cpu), V);
}

TEST(v60_system, sttask_then_ldtask_restores_registers_and_stack_pointers) {
  v60_rig rig;
  rig.cpu.psw() = 0x00000000;
  // Bits 8 and 10 select the level 0 and level 2 pointers, so the levels between and above them
  // take no room in the block.
  rig.cpu.registers[sycw] = 0x570;  // L0SP and L2SP in the block
  rig.cpu.registers[tr] = 0x6000;
  rig.cpu.registers[tkcw] = 0xE0F0;
  rig.cpu.registers[isp] = 0x9000;
  rig.cpu.registers[l2sp] = 0x2222;
  rig.cpu.sp() = 0x1000;
  for (int r = 0; r < 4; ++r) rig.cpu.registers[r] = 0x100 + r;
  rig.code(one(0xFC, quick(0xF)));  // sttask #0xF
  EXPECT_EQ(rig.step(), 2u);
  // Saving a task also leaves it: the running SP is stored as L0SP, IS is set and SP is taken from
  // ISP.
  EXPECT_EQ(rig.cpu.psw(), 0x10000000u);
  EXPECT_EQ(rig.cpu.sp(), 0x9000u);
  EXPECT_EQ(rig.cpu.registers[l0sp], 0x1000u);
  // The block at TR holds TKCW, then the selected stack pointers, then the registers named in the
  // mask from R0 up.
  EXPECT_EQ(to_string(rig.bus.outside(0x1000, 2)),
            to_string(words('w', {{0x6000, 0xE0F0}, {0x6004, 0x1000}, {0x6008, 0x2222}, {0x600C, 0x100},
                                  {0x6010, 0x101}, {0x6014, 0x102}, {0x6018, 0x103}})));

  // Everything to be restored is cleared first, so the expected values can come only from the
  // saved block, and TR only from the operand.
  for (int r = 0; r < 4; ++r) rig.cpu.registers[r] = 0;
  rig.cpu.registers[l0sp] = rig.cpu.registers[l2sp] = 0;
  rig.cpu.registers[tkcw] = 0;
  rig.cpu.registers[tr] = 0;
  rig.cpu.sp() = 0x8800;
  rig.code(two(0x01, quick(0xF), immediate(0x6000, 4)));  // ldtask #0xF, #0x6000
  EXPECT_EQ(rig.step(), 8u);
  for (int r = 0; r < 4; ++r) EXPECT_EQ(rig.cpu.registers[r], 0x100u + r);
  EXPECT_EQ(rig.cpu.registers[l0sp], 0x1000u);
  EXPECT_EQ(rig.cpu.registers[l2sp], 0x2222u);
  EXPECT_EQ(rig.cpu.registers[tkcw], 0xE0F0u);
  EXPECT_EQ(rig.cpu.registers[tr], 0x6000u);
  // The SP of 0x8800 in use before the load is kept as ISP, and SP then becomes the restored L0SP
  // because the PSW selects level 0.
  EXPECT_EQ(rig.cpu.registers[isp], 0x8800u);
  EXPECT_EQ(rig.cpu.sp(), 0x1000u);
  EXPECT_EQ(rig.cpu.psw(), 0x00000000u);

  // A register mask operand gives the value it holds.
  rig.cpu.registers[5] = 0x1;
  rig.cpu.registers[0] = 0;
  rig.code(two(0x01, reg(5), immediate(0x6000, 4)));
  rig.step();
  EXPECT_EQ(rig.cpu.registers[0], 0x100u);
  EXPECT_EQ(rig.cpu.registers[1], 0x101u);
}

TEST(v60_system, brk_and_clrtlba_report_at_most_16_times_and_run_on) {
  v60_rig rig;
  std::vector<uint8_t> code;
  // Each pair is one brk and one clrtlba, both one byte long, so 40 instructions end at 0x1028.
  // The run budget allows 8 for each.
  for (int i = 0; i < 20; ++i) code.insert(code.end(), {0xC8, 0x10});
  rig.code(code);
  testing::internal::CaptureStderr();
  rig.cpu.run(40 * 8);
  const std::string text = testing::internal::GetCapturedStderr();
  EXPECT_EQ(rig.cpu.pc(), 0x1028u);
  // All 20 are counted although only the first 16 of each kind are printed.
  EXPECT_EQ(rig.cpu.reports_seen(v60_report::brk), 20u);
  EXPECT_EQ(rig.cpu.reports_seen(v60_report::clrtlba), 20u);
  // rfind with position 0 tests only the start of the text. The BRK message ends without a
  // newline, so the CLRTLBA message follows it on the same line.
  EXPECT_EQ(text.rfind("Skipping BRK opcode! PC=1000Skipping CLRTLBA opcode! PC=1001\n", 0), 0u);
  size_t brk = 0, clrtlba = 0;
  for (size_t at = text.find("BRK"); at != std::string::npos; at = text.find("BRK", at + 1)) ++brk;
  for (size_t at = text.find("CLRTLBA"); at != std::string::npos; at = text.find("CLRTLBA", at + 1)) ++clrtlba;
  EXPECT_EQ(brk, 16u);
  EXPECT_EQ(clrtlba, 16u);
}

TEST(v60_system, every_opcode_outside_the_54_unassigned_has_an_instruction) {
  const std::set<int> unassigned = {0x03, 0x04, 0x05, 0x06, 0x07, 0x0E, 0x0F, 0x11, 0x14, 0x15, 0x16, 0x17, 0x18,
                                    0x1A, 0x1E, 0x1F, 0x26, 0x27, 0x28, 0x2A, 0x2E, 0x2F, 0x30, 0x31, 0x32, 0x33,
                                    0x34, 0x35, 0x36, 0x37, 0x3E, 0x46, 0x4C, 0x56, 0x57, 0x5E, 0x6B, 0x7B, 0x8E,
                                    0x8F, 0x9E, 0x9F, 0xAE, 0xAF, 0xBE, 0xBF, 0xC0, 0xC1, 0xC2, 0xC3, 0xC4, 0xC5,
                                    0xCE, 0xCF};
  testing::internal::CaptureStderr();  // brk and clrtlba report
  for (int opcode = 0; opcode < 256; ++opcode) {
    if (unassigned.count(opcode)) continue;
    // A new rig for each opcode keeps a changed PC, stack or memory from affecting the next one.
    v60_rig rig;
    rig.code({static_cast<uint8_t>(opcode), 0x61, 0x61, 0x61, 0x61});  // register operands throughout
    // Only a message beginning with "Unhandled OpCode" fails. Other fatal errors are accepted,
    // such as those of the string groups for unlisted sub-opcodes, since they show that the opcode
    // itself has a handler.
    EXPECT_EQ(fatal_text(rig).rfind("Unhandled OpCode", 0), std::string::npos) << std::hex << opcode;
  }
  // Ends the capture and drops its text; gtest allows only one stderr capture at a time.
  testing::internal::GetCapturedStderr();
}

}  // namespace
