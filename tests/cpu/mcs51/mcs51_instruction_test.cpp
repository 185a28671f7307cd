// Instruction semantics: flags against an oracle written from the definitions, the Must-hold cases, and the
// memory kinds as instructions reach them.
#include <gtest/gtest.h>

#include "tests/cpu/mcs51/mcs51_harness.h"

namespace {

using cpu_t = mcs51_cpu_device;

struct alu_case {
  uint8_t opcode;  // an "op A,#data" form
  uint8_t a, operand, psw_in;
  uint8_t a_out, psw_out;  // compared under CY | AC | OV
};

constexpr uint8_t arith_flags = psw_cy | psw_ac | psw_ov;

TEST(mcs51Alu, HandWorkedCases) {
  const alu_case cases[] = {
      {0x24, 0x7F, 0x01, 0, 0x80, psw_ov | psw_ac},        // ADD: signed overflow, half carry
      {0x24, 0x80, 0x80, 0, 0x00, psw_cy | psw_ov},        // ADD: carry and overflow, no half carry
      {0x94, 0x00, 0x7F, psw_cy, 0x80, psw_cy | psw_ac},   // SUBB with borrow in
      {0x34, 0xFF, 0x00, psw_cy, 0x00, psw_cy | psw_ac},   // ADDC carries through
  };
  for (const auto& c : cases) {
    mcs51_rig rig;
    rig.load({c.opcode, c.operand});
    rig.cpu.sfr[cpu_t::ACC] = c.a;
    rig.cpu.sfr[cpu_t::PSW] = c.psw_in;
    rig.step();
    EXPECT_EQ(rig.cpu.sfr[cpu_t::ACC], c.a_out) << int(c.opcode) << " " << int(c.a);
    EXPECT_EQ(rig.cpu.sfr[cpu_t::PSW] & arith_flags, c.psw_out) << int(c.opcode) << " " << int(c.a);
  }
}

// Flags from bitwise carries rather than the comparisons the core uses.
uint8_t oracle_flags(int a, int b, int c, bool subtract, uint8_t* result) {
  const int r = subtract ? a - b - c : a + b + c;
  const int low = subtract ? (a & 0xF) - (b & 0xF) - c : (a & 0xF) + (b & 0xF) + c;
  *result = static_cast<uint8_t>(r);
  const int eb = subtract ? (~b & 0xFF) : b;  // a - b - c overflows like a + ~b
  const bool ov = ((a ^ *result) & (eb ^ *result) & 0x80) != 0;
  uint8_t psw = 0;
  if (r < 0 || r > 0xFF) psw |= psw_cy;
  if (low < 0 || low > 0xF) psw |= psw_ac;
  if (ov) psw |= psw_ov;
  return psw;
}

TEST(mcs51Alu, AddAddcSubbMatchTheOracleForEveryOperandAndCarry) {
  mcs51_rig rig;
  int failures = 0;
  for (uint8_t opcode : {uint8_t{0x24}, uint8_t{0x34}, uint8_t{0x94}}) {
    for (int a = 0; a < 256; ++a) {
      for (int b = 0; b < 256; ++b) {
        for (int cy = 0; cy < 2; ++cy) {
          rig.load({opcode, static_cast<uint8_t>(b)});
          rig.cpu.pc = 0;
          rig.cpu.sfr[cpu_t::ACC] = static_cast<uint8_t>(a);
          rig.cpu.sfr[cpu_t::PSW] = cy ? psw_cy : 0;
          rig.step();
          uint8_t expected_a;
          const int carry_in = opcode == 0x24 ? 0 : cy;
          const uint8_t expected = oracle_flags(a, b, carry_in, opcode == 0x94, &expected_a);
          if (rig.cpu.sfr[cpu_t::ACC] != expected_a || (rig.cpu.sfr[cpu_t::PSW] & arith_flags) != expected) {
            if (++failures < 10)
              ADD_FAILURE() << "op " << int(opcode) << " a " << a << " b " << b << " cy " << cy;
          }
        }
      }
    }
  }
  EXPECT_EQ(failures, 0);
}

TEST(mcs51Alu, DecimalAdjustGivesTheBcdSumOfEveryDigitPair) {
  mcs51_rig rig;
  int failures = 0;
  for (int x = 0; x < 100; ++x) {
    for (int y = 0; y < 100; ++y) {
      for (int c = 0; c < 2; ++c) {
        const uint8_t bx = static_cast<uint8_t>((x / 10) << 4 | x % 10);
        const uint8_t by = static_cast<uint8_t>((y / 10) << 4 | y % 10);
        rig.load({0x34, by, 0xD4});  // ADDC A,#by ; DA A
        rig.cpu.pc = 0;
        rig.cpu.sfr[cpu_t::ACC] = bx;
        rig.cpu.sfr[cpu_t::PSW] = c ? psw_cy : 0;
        rig.step();
        rig.step();
        const int sum = x + y + c;
        const uint8_t expected = static_cast<uint8_t>((sum % 100 / 10) << 4 | sum % 10);
        if (rig.cpu.sfr[cpu_t::ACC] != expected || rig.carry_set() != (sum >= 100)) ++failures;
      }
    }
  }
  EXPECT_EQ(failures, 0);
}

TEST(mcs51Alu, DecimalAdjustOverEveryAccumulatorAndFlagInput) {
  mcs51_rig rig;
  for (int a = 0; a < 256; ++a) {
    for (int flags = 0; flags < 4; ++flags) {
      const bool ac = flags & 1, cy = flags & 2;
      rig.load({0xD4});
      rig.cpu.pc = 0;
      rig.cpu.sfr[cpu_t::ACC] = static_cast<uint8_t>(a);
      rig.cpu.sfr[cpu_t::PSW] = static_cast<uint8_t>((ac ? psw_ac : 0) | (cy ? psw_cy : 0));
      rig.step();
      int v = a;
      bool carry = cy;
      if (ac || (v & 0xF) > 9) v += 6;
      if (carry || v > 0x9F) {  // high nibble above 9, or a carry out of bit 7
        v += 0x60;
        carry = true;
      }
      ASSERT_EQ(rig.cpu.sfr[cpu_t::ACC], v & 0xFF) << a << " " << flags;
      ASSERT_EQ(rig.carry_set(), carry) << a << " " << flags;
      ASSERT_EQ((rig.cpu.sfr[cpu_t::PSW] & psw_ac) != 0, ac) << "DA leaves AC alone";
    }
  }
}

TEST(mcs51Alu, MultiplyDivideAndDecimalAdjustCases) {
  mcs51_rig rig;
  rig.load({0xA4, 0x84, 0x74, 0x99, 0x24, 0x01, 0xD4});  // MUL AB; DIV AB; MOV A,#99h; ADD A,#1; DA A
  rig.cpu.sfr[cpu_t::ACC] = 0x20;
  rig.cpu.sfr[cpu_t::B] = 0x10;
  rig.cpu.sfr[cpu_t::PSW] = psw_cy;
  EXPECT_EQ(rig.step(), 4);
  EXPECT_EQ(rig.cpu.sfr[cpu_t::ACC], 0x00);
  EXPECT_EQ(rig.cpu.sfr[cpu_t::B], 0x02);
  EXPECT_EQ(rig.cpu.sfr[cpu_t::PSW] & (psw_cy | psw_ov), psw_ov);

  rig.cpu.sfr[cpu_t::ACC] = 0x37;
  rig.cpu.sfr[cpu_t::B] = 0;
  EXPECT_EQ(rig.step(), 4);  // DIV by zero
  EXPECT_EQ(rig.cpu.sfr[cpu_t::ACC], 0x37);
  EXPECT_EQ(rig.cpu.sfr[cpu_t::B], 0);
  EXPECT_EQ(rig.cpu.sfr[cpu_t::PSW] & (psw_cy | psw_ov), psw_ov);

  rig.step();
  rig.step();
  EXPECT_EQ(rig.cpu.sfr[cpu_t::ACC], 0x9A);
  EXPECT_FALSE(rig.carry_set());
  rig.step();
  EXPECT_EQ(rig.cpu.sfr[cpu_t::ACC], 0x00);
  EXPECT_TRUE(rig.carry_set());
}

TEST(mcs51Alu, DivideLeavesQuotientAndRemainder) {
  mcs51_rig rig;
  rig.load({0x84});
  rig.cpu.sfr[cpu_t::ACC] = 251;
  rig.cpu.sfr[cpu_t::B] = 18;
  rig.cpu.sfr[cpu_t::PSW] = psw_cy | psw_ov;
  rig.step();
  EXPECT_EQ(rig.cpu.sfr[cpu_t::ACC], 13);
  EXPECT_EQ(rig.cpu.sfr[cpu_t::B], 17);
  EXPECT_EQ(rig.cpu.sfr[cpu_t::PSW] & (psw_cy | psw_ov), 0);
}

TEST(mcs51Flow, CompareAndJumpSetsCarryOnlyWhenBelow) {
  struct {
    uint8_t a;
    uint16_t pc_after;
    bool cy;
  } const cases[] = {{0x10, 3, false}, {0x0F, 3 + 5, true}, {0x11, 3 + 5, false}};
  for (const auto& c : cases) {
    mcs51_rig rig;
    rig.load({0xB4, 0x10, 0x05});  // CJNE A,#10h,+5
    rig.cpu.sfr[cpu_t::ACC] = c.a;
    rig.cpu.sfr[cpu_t::PSW] = c.cy ? 0 : psw_cy;
    EXPECT_EQ(rig.step(), 2);
    EXPECT_EQ(rig.cpu.pc, c.pc_after) << int(c.a);
    EXPECT_EQ(rig.carry_set(), c.cy) << int(c.a);
  }
}

TEST(mcs51Flow, CallsAndJumps) {
  mcs51_rig rig;
  // 07FE: ACALL 0x0123 lands in the page of the next instruction (0x0800).
  rig.load({0x31, 0x23}, 0x07FE);
  rig.cpu.pc = 0x07FE;
  rig.step();
  EXPECT_EQ(rig.cpu.pc, 0x0923);
  EXPECT_EQ(rig.cpu.sfr[cpu_t::SP], 0x09);
  EXPECT_EQ(rig.cpu.internal_ram[0x08], 0x00);  // low byte of 0x0800 first
  EXPECT_EQ(rig.cpu.internal_ram[0x09], 0x08);
  rig.load({0x22}, 0x0923);  // RET
  EXPECT_EQ(rig.step(), 2);
  EXPECT_EQ(rig.cpu.pc, 0x0800);
  EXPECT_EQ(rig.cpu.sfr[cpu_t::SP], 0x07);

  rig.load({0x12, 0x0A, 0xBC}, 0x0800);  // LCALL 0ABCh
  rig.step();
  EXPECT_EQ(rig.cpu.pc, 0x0ABC);
  EXPECT_EQ(rig.cpu.internal_ram[0x08], 0x03);

  rig.load({0x73}, 0x0ABC);  // JMP @A+DPTR
  rig.cpu.sfr[cpu_t::ACC] = 0x10;
  rig.cpu.sfr[cpu_t::DPH] = 0xFF;
  rig.cpu.sfr[cpu_t::DPL] = 0xF8;
  rig.step();
  EXPECT_EQ(rig.cpu.pc, 0x0008);

  rig.load({0x80, 0xFE}, 0x0008);  // SJMP to itself
  rig.step();
  EXPECT_EQ(rig.cpu.pc, 0x0008);
}

TEST(mcs51Flow, UndefinedOpcodeIsAOneCycleNoOperation) {
  mcs51_rig rig;
  rig.load({0xA5});
  EXPECT_EQ(rig.step(), 1);
  EXPECT_EQ(rig.cpu.pc, 1);
}

TEST(mcs51Flow, CycleCountsOfRepresentativeOpcodes) {
  struct {
    uint8_t opcode;
    int cycles;
  } const cases[] = {{0x00, 1}, {0x02, 2}, {0x75, 2}, {0x85, 2}, {0x84, 4}, {0xA4, 4}, {0xE8, 1},
                     {0xA8, 2}, {0x88, 2}, {0xE0, 2}, {0xF0, 2}, {0xD5, 2}, {0xD8, 2}, {0xC5, 1},
                     {0xA2, 1}, {0x72, 2}, {0x43, 2}, {0x42, 1}, {0xB2, 1}, {0x93, 2}, {0xA3, 2}};
  for (const auto& c : cases) {
    mcs51_rig rig;
    rig.load({c.opcode, 0x00, 0x00});
    EXPECT_EQ(rig.step(), c.cycles) << std::hex << int(c.opcode);
  }
}

TEST(mcs51Memory, ExternalDataUsesP2LatchForRegisterIndirectMovx) {
  mcs51_rig rig;
  rig.load({0xE2, 0xF0, 0xE0});  // MOVX A,@R0 ; MOVX @DPTR,A ; MOVX A,@DPTR
  rig.cpu.sfr[cpu_t::P2] = 0x12;
  rig.pins[2] = 0x00;  // the pins disagree; the latch counts
  rig.cpu.internal_ram[0] = 0x34;
  rig.step();
  ASSERT_EQ(rig.external_reads.size(), 1u);
  EXPECT_EQ(rig.external_reads[0], 0x1234u);
  EXPECT_EQ(rig.cpu.sfr[cpu_t::ACC], 0x5A);
  rig.cpu.sfr[cpu_t::DPH] = 0xBE;
  rig.cpu.sfr[cpu_t::DPL] = 0xEF;
  rig.step();
  ASSERT_EQ(rig.external_writes.size(), 1u);
  EXPECT_EQ(rig.external_writes[0], (std::pair<uint32_t, uint8_t>{0xBEEF, 0x5A}));
  rig.cpu.external_data_read = nullptr;  // an empty read hook reads 0xFF
  rig.step();
  EXPECT_EQ(rig.cpu.sfr[cpu_t::ACC], 0xFF);
}

TEST(mcs51Memory, IndirectAccessBeyondTheRamReadsFfAndDropsWrites) {
  mcs51_rig rig;
  rig.load({0xE6, 0xF6, 0xE5, 0x90});  // MOV A,@R0 ; MOV @R0,A ; MOV A,90h
  rig.cpu.internal_ram[0] = 0x90;
  rig.cpu.internal_ram[0x90] = 0x42;
  rig.pins[1] = 0x3C;
  rig.step();
  EXPECT_EQ(rig.cpu.sfr[cpu_t::ACC], 0xFF);
  rig.cpu.sfr[cpu_t::ACC] = 0x11;
  rig.step();
  EXPECT_EQ(rig.cpu.internal_ram[0x90], 0x42);
  EXPECT_TRUE(rig.port_writes[1].empty());
  rig.step();  // direct 0x90 is P1
  EXPECT_EQ(rig.cpu.sfr[cpu_t::ACC], 0x3C);
}

TEST(mcs51Memory, PushAtTopOfRamStoresNothingAndPopReadsFf) {
  mcs51_rig rig;
  rig.load({0xC0, 0xE0, 0xD0, 0xF0});  // PUSH ACC ; POP B
  rig.cpu.sfr[cpu_t::SP] = 0x7F;
  rig.cpu.sfr[cpu_t::ACC] = 0x66;
  rig.cpu.internal_ram[0x80] = 0x42;
  rig.step();
  EXPECT_EQ(rig.cpu.sfr[cpu_t::SP], 0x80);
  EXPECT_EQ(rig.cpu.internal_ram[0x80], 0x42);
  rig.step();
  EXPECT_EQ(rig.cpu.sfr[cpu_t::B], 0xFF);
  EXPECT_EQ(rig.cpu.sfr[cpu_t::SP], 0x7F);
}

TEST(mcs51Memory, PushAndPopOfSpItself) {
  mcs51_rig rig;
  rig.load({0xC0, 0x81, 0xD0, 0x81});  // PUSH SP ; POP SP
  rig.step();
  EXPECT_EQ(rig.cpu.internal_ram[0x08], 0x08);  // the incremented SP was pushed
  rig.step();
  EXPECT_EQ(rig.cpu.sfr[cpu_t::SP], 0x07);  // popped 8, then decremented
}

TEST(mcs51Memory, CodeBeyondTheStoreIsMovR7AUpToTheWrap) {
  mcs51_rig rig;
  rig.cpu.pc = 0x1000;
  rig.cpu.sfr[cpu_t::ACC] = 0x77;
  rig.cpu.run(61440);
  EXPECT_EQ(rig.cpu.pc, 0x0000);
  EXPECT_EQ(rig.cpu.cycles_left, 0);
  EXPECT_EQ(rig.cpu.internal_ram[7], 0x77);
}

TEST(mcs51Memory, MovcReadsCodeAndFfBeyondTheStore) {
  mcs51_rig rig;
  rig.load({0x93, 0x83, 0x00, 0xAB});  // MOVC A,@A+DPTR ; MOVC A,@A+PC ; NOP ; data
  rig.cpu.program_rom[0xFFF] = 0x99;
  rig.cpu.sfr[cpu_t::DPH] = 0x0F;
  rig.cpu.sfr[cpu_t::DPL] = 0xFF;
  rig.cpu.sfr[cpu_t::ACC] = 1;
  rig.step();
  EXPECT_EQ(rig.cpu.sfr[cpu_t::ACC], 0xFF);
  rig.cpu.sfr[cpu_t::ACC] = 1;
  rig.step();  // pc is 2 after the fetch: reads 2 + 1
  EXPECT_EQ(rig.cpu.sfr[cpu_t::ACC], 0xAB);
}

TEST(mcs51Memory, RegisterBanksFollowPsw) {
  mcs51_rig rig;
  rig.load({0x75, 0xD0, 0x18, 0x7F, 0x5C});  // MOV PSW,#18h ; MOV R7,#5Ch
  rig.step();
  rig.step();
  EXPECT_EQ(rig.cpu.internal_ram[0x1F], 0x5C);
  EXPECT_EQ(rig.cpu.internal_ram[0x07], 0x00);
}

TEST(mcs51Memory, BitsOfRamAndUnimplementedSfrs) {
  mcs51_rig rig;
  // SETB 20h.3 (bit 03h) ; CPL 0C8h.0 ; MOV C,0C8h.0 ; DJNZ 0C8h,-3
  rig.load({0xD2, 0x03, 0xB2, 0xC8, 0xA2, 0xC8, 0xD5, 0xC8, 0xFD});
  rig.step();
  EXPECT_EQ(rig.cpu.internal_ram[0x20], 0x08);
  rig.step();
  EXPECT_EQ(rig.cpu.last_bit_address, 0xC8);
  rig.step();
  EXPECT_TRUE(rig.carry_set());  // the unimplemented SFR's bit still reads 1
  rig.step();
  EXPECT_EQ(rig.cpu.pc, 0x0006);  // the dropped write reads back 0xFF: it jumps
}

TEST(mcs51Memory, ExchangesAndMoves) {
  mcs51_rig rig;
  // MOV 30h,#0ABh ; MOV R1,#30h ; MOV A,#12h ; XCHD A,@R1 ; XCH A,30h ; MOV 40h,30h ; SWAP A
  rig.load({0x75, 0x30, 0xAB, 0x79, 0x30, 0x74, 0x12, 0xD7, 0xC5, 0x30, 0x85, 0x30, 0x40, 0xC4});
  for (int i = 0; i < 5; ++i) rig.step();
  EXPECT_EQ(rig.cpu.sfr[cpu_t::ACC], 0xA2);
  EXPECT_EQ(rig.cpu.internal_ram[0x30], 0x1B);
  rig.step();
  rig.step();
  EXPECT_EQ(rig.cpu.internal_ram[0x40], 0x1B);  // source first in the encoding
  EXPECT_EQ(rig.cpu.sfr[cpu_t::ACC], 0x2A);
}

TEST(mcs51Memory, ParityFollowsTheAccumulatorBeforeTheNextInstruction) {
  mcs51_rig rig;
  rig.load({0x74, 0x07, 0xE5, 0xD0, 0x75, 0xD0, 0x00, 0xA2, 0xD0});
  rig.step();  // MOV A,#7
  rig.step();  // MOV A,PSW reads the recomputed P
  EXPECT_EQ(rig.cpu.sfr[cpu_t::ACC] & 1, 1);
  rig.cpu.sfr[cpu_t::ACC] = 0x07;
  rig.step();  // MOV PSW,#0 clears P, to be recomputed
  rig.step();  // MOV C,PSW.0
  EXPECT_TRUE(rig.carry_set());
}

}  // namespace
