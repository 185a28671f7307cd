// Branches, jumps, calls and returns, frames and the stack instructions (frames checked word by word in
// the bus log, SP before and after), and the decrement-and-branch loops.
#include <gtest/gtest.h>

#include "tests/cpu/v60/v60_cases.h"

namespace {

using namespace v60_test;

// Each test places hand-encoded bytes at the current PC, steps them on a rig and checks where PC,
// SP, AP and FP end up, with stack traffic compared in order through data_log. Several tests run a
// pair on one rig, such as bsr then rsr or call then ret, so the second half depends on the frame
// the first half left. Branch and loop tests rewind PC to run the same bytes again under other
// flags. Displacements count from the first byte of the branching instruction, not from the one
// after it.
constexpr int ap = 29, fp = 30, sp = 31;

// The data accesses of one step, code fetches left out.
std::string data_log(const v60_rig& rig, uint32_t code_at, uint32_t code_size = 16) {
  return to_string(rig.bus.outside(code_at, code_size));
}

TEST(v60_branch, each_condition_code_taken_and_not_taken) {
  struct branch_case {
    uint8_t code;
    uint8_t taken_flags, untaken_flags;
  };
  // Each row picks flags that separate its condition from similar ones. Code 12 is taken with V
  // alone and not with S and V together, so it compares the two. Codes 14 and 15 both see S equal
  // to V, which leaves Z to decide.
  const branch_case cases[] = {
      {0, V, S | Z | C},  {1, Z, V},         {2, C, V | Z},      {3, V, C},       {4, Z, C | S | V},
      {5, C, Z},          {6, C, S},         {7, S | V, Z},      {8, S, Z | V | C}, {9, Z, S},
      {10, 0, 0xFF},      {12, V, S | V},    {13, S | V, S},     {14, Z | S | V, S | V}, {15, S | V, Z | S | V},
  };
  for (const branch_case& c : cases) {
    for (bool long_form : {false, true}) {
      SCOPED_TRACE(testing::Message() << "code " << int(c.code) << (long_form ? " long" : " short"));
      const uint8_t opcode = static_cast<uint8_t>((long_form ? 0x70 : 0x60) + c.code);
      v60_rig rig;
      rig.code(long_form ? std::vector<uint8_t>{opcode, 0x20, 0x00} : std::vector<uint8_t>{opcode, 0x20});
      set_flags(rig.cpu, c.taken_flags);
      rig.step();
      // The short and long forms reach the same target, since the displacement is added to the
      // instruction's start and not to its end.
      EXPECT_EQ(rig.cpu.pc(), 0x1020u);
      if (c.code == 10) continue;  // br has no untaken case
      rig.cpu.pc() = 0x1000;
      set_flags(rig.cpu, c.untaken_flags);
      EXPECT_EQ(rig.step(), long_form ? 3u : 2u);
    }
  }
  // bnh on CY or Z; bgt not taken when S differs from OV even with Z clear.
  for (uint8_t flags : {C, Z, uint8_t(C | Z)}) {
    v60_rig rig;
    rig.code({0x66, 0x10});
    set_flags(rig.cpu, flags);
    rig.step();
    EXPECT_EQ(rig.cpu.pc(), 0x1010u);
  }
  v60_rig rig;
  rig.code({0x6F, 0x10});
  set_flags(rig.cpu, S);
  // With S set, V clear and Z clear the branch must fall through, so testing Z alone would not be
  // enough.
  EXPECT_EQ(rig.step(), 2u);
}

TEST(v60_branch, displacements_are_signed_and_wrap) {
  v60_rig rig;
  rig.code({0x6A, 0xFE});  // br -2
  rig.step();
  EXPECT_EQ(rig.cpu.pc(), 0x0FFEu);
  rig.cpu.pc() = 0x1000;
  rig.code({0x6A, 0x00});
  rig.step();
  // Displacement 0 leads back to the branch itself, which again shows that it counts from the
  // instruction's start.
  EXPECT_EQ(rig.cpu.pc(), 0x1000u);

  v60_rig far(0x2000);
  far.code({0x74, 0x00, 0x80});  // be -0x8000
  // Z is still clear here, so the first step falls through over three bytes. The second is taken:
  // 0x2000 - 0x8000 wraps to 0xFFFFA000.
  EXPECT_EQ(far.step(), 3u);
  far.cpu.pc() = 0x2000;
  far.cpu.flag_z = 1;
  far.step();
  EXPECT_EQ(far.cpu.pc(), 0xFFFFA000u);
  EXPECT_TRUE(far.bus.outside(0x2000, 3).empty());
}

TEST(v60_branch, bsr_jsr_and_rsr) {
  v60_rig rig(0x100);
  rig.cpu.registers[sp] = 0x1000;
  rig.code({0x48, 0x50, 0x00});  // bsr +0x50
  rig.step();
  EXPECT_EQ(rig.cpu.pc(), 0x150u);
  EXPECT_EQ(rig.cpu.registers[sp], 0xFFCu);
  // The pushed return address is 0x100 + 3, the byte after bsr, while the target 0x150 is counted
  // from bsr itself.
  EXPECT_EQ(data_log(rig, 0x100, 3), to_string(words('w', {{0xFFC, 0x103}})));
  rig.code({0xCA});  // rsr
  rig.step();
  EXPECT_EQ(rig.cpu.pc(), 0x103u);
  EXPECT_EQ(rig.cpu.registers[sp], 0x1000u);

  // jsr [r3+]: the target is decoded (and R3 stepped) before the return address is pushed.
  v60_rig call;
  call.cpu.registers[sp] = 0x1000;
  call.cpu.registers[3] = 0x2000;
  call.code(one(0xE8, autoinc(3)));
  call.step();
  EXPECT_EQ(call.cpu.pc(), 0x2000u);
  EXPECT_EQ(call.cpu.registers[3], 0x2001u);
  EXPECT_EQ(call.cpu.registers[sp], 0xFFCu);
  EXPECT_EQ(data_log(call, 0x1000, 2), to_string(words('w', {{0xFFC, 0x1002}})));

  v60_rig jump;
  jump.cpu.registers[3] = 0x2000;
  jump.code(one(0xD6, disp8(3, 0x10)));  // jmp 0x10[r3]
  jump.step();
  EXPECT_EQ(jump.cpu.pc(), 0x2010u);
  // Unlike jsr, jmp leaves no data access at all: it uses the computed address as target without
  // reading through it and pushes nothing.
  EXPECT_TRUE(jump.bus.outside(0x1000, 3).empty());
}

TEST(v60_branch, call_and_ret_build_and_remove_the_frame) {
  v60_rig rig(0x200);
  rig.cpu.registers[sp] = 0x1000;
  rig.cpu.registers[ap] = 0x500;
  rig.cpu.registers[3] = 0x3000;
  rig.cpu.registers[4] = 0x600;
  rig.code(two(0x49, reg_indirect(3), reg_indirect(4)));  // call [r3], [r4]
  rig.step();
  EXPECT_EQ(rig.cpu.pc(), 0x3000u);
  EXPECT_EQ(rig.cpu.registers[ap], 0x600u);
  EXPECT_EQ(rig.cpu.registers[sp], 0xFF8u);
  // The old AP is pushed first and the return address last, so ret finds the address on top. AP
  // then takes the address of the second operand, 0x600, not the contents of memory there.
  EXPECT_EQ(data_log(rig, 0x200, 4), to_string(words('w', {{0xFFC, 0x500}, {0xFF8, 0x204}})));

  rig.code(one(0xE2, quick(8)));  // ret #8
  rig.step();
  EXPECT_EQ(rig.cpu.pc(), 0x204u);
  EXPECT_EQ(rig.cpu.registers[ap], 0x500u);
  // Popping two words brings SP from 0xFF8 back to 0x1000. The operand 8 is added after that,
  // which drops the caller's arguments and gives 0x1008.
  EXPECT_EQ(rig.cpu.registers[sp], 0x1008u);
  EXPECT_EQ(data_log(rig, 0x3000, 2), to_string(words('r', {{0xFF8, 0x204}, {0xFFC, 0x500}})));
}

TEST(v60_branch, prepare_and_dispose) {
  v60_rig rig;
  rig.cpu.registers[sp] = 0x1000;
  rig.cpu.registers[fp] = 0x7777;
  rig.code(one(0xDE, immediate(16, 4)));  // prepare #16
  EXPECT_EQ(rig.step(), 6u);
  EXPECT_EQ(rig.cpu.registers[fp], 0xFFCu);
  // The old FP goes to 0xFFC, FP takes that address, and the 16 bytes of locals lie below it:
  // 0xFFC - 0x10 = 0xFEC. Dispose needs no size, because it can recover SP from FP.
  EXPECT_EQ(rig.cpu.registers[sp], 0xFECu);
  EXPECT_EQ(data_log(rig, 0x1000, 6), to_string(words('w', {{0xFFC, 0x7777}})));
  rig.code({0xCC});  // dispose
  EXPECT_EQ(rig.step(), 1u);
  EXPECT_EQ(rig.cpu.registers[fp], 0x7777u);
  EXPECT_EQ(rig.cpu.registers[sp], 0x1000u);
}

TEST(v60_branch, pushm_and_popm_keep_register_order_and_the_psw_low_half) {
  v60_rig rig;
  rig.cpu.registers[sp] = 0x1000;
  rig.cpu.registers[0] = 0x00000A0A;
  rig.cpu.registers[2] = 0x00000B0B;
  rig.cpu.psw() = 0x10040000;
  set_flags(rig.cpu, Z | C);
  // Mask bits 31, 2 and 0 select the PSW, R2 and R0. The PSW is pushed first and the registers
  // follow from high to low, so R0 ends at the lowest address and popm can restore in ascending
  // order.
  rig.code(one(0xEC, immediate(0x80000005, 4)));  // pushm
  EXPECT_EQ(rig.step(), 6u);
  EXPECT_EQ(rig.cpu.registers[sp], 0xFF4u);
  EXPECT_EQ(data_log(rig, 0x1000, 6),
            to_string(words('w', {{0xFFC, 0x10040009}, {0xFF8, 0x00000B0B}, {0xFF4, 0x00000A0A}})));

  rig.cpu.registers[0] = rig.cpu.registers[2] = 0;
  rig.cpu.psw() = 0x10000000;  // the upper half stays as it is now
  set_flags(rig.cpu, S | V);
  rig.code(one(0xE4, immediate(0x80000005, 4)));  // popm
  EXPECT_EQ(rig.step(), 6u);
  EXPECT_EQ(rig.cpu.registers[0], 0x0A0Au);
  EXPECT_EQ(rig.cpu.registers[2], 0x0B0Bu);
  EXPECT_EQ(rig.cpu.registers[sp], 0x1000u);
  // The saved word was 0x10040009, but bit 18 does not come back: popm takes the flags from the
  // low half and keeps the current upper half.
  EXPECT_EQ(rig.cpu.psw(), 0x10000009u);
  EXPECT_EQ(flags_of(rig.cpu), Z | C);
}

TEST(v60_branch, push_reads_before_sp_moves_and_pop_writes_after) {
  v60_rig rig(0x3000);
  rig.cpu.registers[sp] = 0x1000;
  rig.bus.put32(0x1000, 0x11111111);
  rig.bus.put32(0xFFC, 0x22222222);
  rig.code(one(0xEE, disp8(sp, 0)));  // push 0[sp]
  EXPECT_EQ(rig.step(), 3u);
  EXPECT_EQ(rig.cpu.registers[sp], 0xFFCu);
  // The operand was read through the old SP of 0x1000. Had SP moved first, the value pushed would
  // have been 0x22222222.
  EXPECT_EQ(rig.bus.get32(0xFFC), 0x11111111u);

  rig.bus.put32(0xFFC, 0xAAAAAAAA);
  rig.bus.put32(0x1000, 0xBBBBBBBB);
  rig.code(one(0xE6, disp8(sp, 0)));  // pop 0[sp]
  EXPECT_EQ(rig.step(), 3u);
  EXPECT_EQ(rig.cpu.registers[sp], 0x1000u);
  // Pop reads at 0xFFC, raises SP and only then works out its destination, so 0[sp] means 0x1000.
  // The old order would have written the word back to 0xFFC.
  EXPECT_EQ(rig.bus.get32(0x1000), 0xAAAAAAAAu);
  std::vector<bus_access> expected = words('r', {{0xFFC, 0xAAAAAAAA}});
  expect_bytes(expected, 0x1000, 'w', 0xAAAAAAAA, 4);
  EXPECT_EQ(data_log(rig, 0x3000), to_string(expected));

  // Without a write hook the push is dropped but SP still moves.
  v60_device cpu;
  recording_bus bus;
  cpu.program.read_hook = [&](uint32_t a) { return bus.read(a); };
  cpu.start();
  cpu.pc() = 0x1000;
  cpu.sp() = 0x2000;
  bus.load(0x1000, one(0xEE, reg(1)));
  cpu.run(1);
  EXPECT_EQ(cpu.sp(), 0x1FFCu);
}

TEST(v60_loops, dbr_runs_its_loop_body_once_per_count) {
  v60_rig rig;
  // A3 packs slot 5 in the upper three bits and register 3 in the lower five. The displacement of
  // -2 counts from dbr at 0x1002, so it returns to the two-byte inc at 0x1000.
  rig.code(cat({one(0xDC, reg(4)), {0xC6, 0xA3, 0xFE, 0xFF}}));  // top: inc.w r4; dbr r3, top
  rig.cpu.registers[3] = 3;
  std::vector<uint32_t> seen;
  for (int i = 0; i < 3; ++i) {
    rig.step();
    rig.step();
    seen.push_back(rig.cpu.registers[3]);
  }
  // The register is decremented before it is tested, so a count of 3 branches twice and falls
  // through on the third pass to 0x1006.
  EXPECT_EQ(seen, (std::vector<uint32_t>{2, 1, 0}));
  EXPECT_EQ(rig.cpu.registers[4], 3u);
  EXPECT_EQ(rig.cpu.pc(), 0x1006u);
}

TEST(v60_loops, every_slot_tests_its_condition) {
  struct loop_case {
    uint8_t opcode, slot;
    uint8_t taken_flags, untaken_flags;
  };
  // The C7 rows leave out slot 5, which is tb and follows a different rule: it does not decrement.
  const loop_case cases[] = {
      {0xC6, 0, V, S | Z | C}, {0xC6, 1, C, Z},     {0xC6, 2, Z, C},         {0xC6, 3, Z, S | V},
      {0xC6, 4, S, Z | V | C}, {0xC6, 5, 0, 0xFF},  {0xC6, 6, S, S | V},     {0xC6, 7, Z | S | V, S | V},
      {0xC7, 0, S, V},         {0xC7, 1, Z, C},     {0xC7, 2, C, Z},         {0xC7, 3, S | V, C},
      {0xC7, 4, Z, S},         {0xC7, 6, S | V, V}, {0xC7, 7, S | V, Z | S | V},
  };
  for (const loop_case& c : cases) {
    SCOPED_TRACE(testing::Message() << std::hex << int(c.opcode) << " slot " << int(c.slot));
    v60_rig rig;
    rig.code({c.opcode, static_cast<uint8_t>(c.slot << 5 | 7), 0xFC, 0xFF});
    rig.cpu.registers[7] = 5;
    set_flags(rig.cpu, c.taken_flags);
    rig.step();
    EXPECT_EQ(rig.cpu.pc(), 0x0FFCu);
    EXPECT_EQ(rig.cpu.registers[7], 4u);
    // The decrement must not disturb the flags, since a loop may still need the result of a
    // comparison made in its body.
    EXPECT_EQ(flags_of(rig.cpu), c.taken_flags);
    if (c.opcode == 0xC6 && c.slot == 5) continue;
    rig.cpu.pc() = 0x1000;
    set_flags(rig.cpu, c.untaken_flags);
    EXPECT_EQ(rig.step(), 4u);
    // The register drops from 4 to 3 although the branch is not taken, so the decrement does not
    // depend on the condition.
    EXPECT_EQ(rig.cpu.registers[7], 3u);
  }
  // A register reaching 0 ends the loop whatever the flags; from 0 it wraps and branches.
  v60_rig rig;
  rig.code({0xC6, 0xA7, 0xFC, 0xFF});
  rig.cpu.registers[7] = 1;
  EXPECT_EQ(rig.step(), 4u);
  EXPECT_EQ(rig.cpu.registers[7], 0u);
  rig.cpu.pc() = 0x1000;
  rig.step();
  EXPECT_EQ(rig.cpu.registers[7], 0xFFFFFFFFu);
  EXPECT_EQ(rig.cpu.pc(), 0x0FFCu);
}

TEST(v60_loops, tb_branches_on_zero_and_leaves_the_register) {
  v60_rig rig;
  rig.code({0xC7, 0xA3, 0x10, 0x00});  // tb r3, +0x10
  // R3 is 0 at this point, so the branch is taken to 0x1000 + 0x10. The later run with 5 falls
  // through, and in neither run does R3 change.
  rig.step();
  EXPECT_EQ(rig.cpu.pc(), 0x1010u);
  EXPECT_EQ(rig.cpu.registers[3], 0u);
  rig.cpu.pc() = 0x1000;
  rig.cpu.registers[3] = 5;
  EXPECT_EQ(rig.step(), 4u);
  EXPECT_EQ(rig.cpu.registers[3], 5u);
}

}  // namespace
