// Kestrel's logic, compare, clear, test and negate handlers: results, flags and totals per core, the bus
// sequences (discarded reads, CLR's read before write, long write order), the sampling points, the status
// register forms and their consequences, the 68010 loop instances, and what the builders register.
#include <gtest/gtest.h>

#include <map>
#include <vector>

#include "tests/cpu/kestrel/kestrel_instruction_fixture.h"

namespace {

using namespace kestrel_test;
using kestrel::Instr;
using kestrel::InstrInfo;
using kestrel::Kestrel;
using kestrel::Mode;

// Runs logic, compare, clear, test and negate opcodes on the recording bus and checks registers,
// flags, cycle totals and the order of bus accesses. Plain in-and-out cases are rows for the
// shared parameterised tests. The written-out tests follow what happens inside an instruction,
// mostly through the `bus.during` hook, which sees an access while the instruction is still
// running. They start as a 68000 in supervisor mode with the stack at 0x8000; a test that needs
// another model calls setModel before it sets up the status register and runs. The last test
// executes nothing and inspects the dispatch tables.
struct KestrelLogic : KestrelInstruction {
  // Vectors for the exceptions these tests take: privilege 8, trace 9 and the level-2 autovector 26.
  void SetUp() override {
    // The base step ties the bus to the core. Each vector then gets its own handler address,
    // 0x5080, 0x5090 and 0x51A0 for 8, 9 and 26, so the PC after an exception tells which one was
    // taken.
    KestrelInstruction::SetUp();
    for (std::uint32_t v : {8u, 9u, 26u}) bus.put_long(v * 4, 0x5000 + 0x10 * v);
    core.reg.sr.s = true;
    core.reg.a(7) = 0x8000;
  }
  // Both helpers read through the current A7, so they are valid only straight after exception
  // entry, while A7 still points at the frame: status word first, return address two bytes above
  // it.
  std::uint16_t stacked_sr() { return bus.word_at(core.reg.a(7)); }
  std::uint32_t stacked_pc() { return bus.long_at(core.reg.a(7) + 2); }
};

// Values run in the order of the register_case fields: D0, D1, A0 and flags in, then D0, A0 and
// flags out, then cycles. Compares leave X alone: 0x7FFF - 0x8000 gives 0xFFFF with a borrow and a
// signed overflow, so N, V and C join the X that was set. CMPA.W widens its source first: 0 -
// 0xFFFF8000 is 0x00008000, hence C without N. NEGX can clear Z but not set it, so a zero result
// keeps whatever Z was before; with X set, 0 - 0 - 1 gives 0xFF and Z goes.
INSTANTIATE_TEST_SUITE_P(
    Logic, KestrelRegisterCases,
    testing::Values(
        register_case{"AndiByteKeepsXAndClearsTheRest", m68000, {0x0200, 0x000F}, 0xF3, 0, 0, X | N | Z | V | C, 0x03, 0, X, 8},
        register_case{"EoriWordOfAllOnes", m68000, {0x0A40, 0xFFFF}, 0x8000, 0, 0, N, 0x7FFF, 0, 0, 8},
        register_case{"EoriWordToZeroSetsZ", m68000, {0x0A40, 0x8000}, 0x8000, 0, 0, 0, 0, 0, Z, 8},
        register_case{"OriLongOfZeroSetsZAndClearsVAndC", m68000, {0x0080, 0x0000, 0x0000}, 0, 0, 0, V | C, 0, 0, Z, 16},
        register_case{"OriByteUsesTheLowByteOfItsWord", m68000, {0x0000, 0xAB55}, 0x12345600, 0, 0, 0, 0x12345655, 0, 0, 8},
        register_case{"AndiLongOn68010", m68010, {0x0280, 0xFFFF, 0x0000}, 0x12345678, 0, 0, 0, 0x12340000, 0, 0, 14},
        register_case{"AndByteLooksAtTheLowByteOnly", m68000, {0xC001}, 0x12345680, 0xFFFFFF80, 0, 0, 0x12345680, 0, N, 4},
        register_case{"OrLongImmediateOn68000", m68000, {0x80BC, 0x8000, 0x0000}, 1, 0, 0, X, 0x80000001, 0, X | N, 16},
        register_case{"OrLongImmediateOn68020", m68020, {0x80BC, 0x0000, 0x0000}, 0, 0, 0, 0, 0, 0, Z, 6},
        register_case{"EorLongOfItselfClearsTheRegister", m68000, {0xB180}, 0xFFFF, 0, 0, 0, 0, 0, Z, 8},
        register_case{"EorLongRegisterOn68010", m68010, {0xB380}, 0xFFFF, 0xFFFF, 0, 0, 0, 0, Z, 6},
        register_case{"CmpiWordSignedOverflow", m68000, {0x0C40, 0x8000}, 0x7FFF, 0, 0, X, 0x7FFF, 0, X | N | V | C, 8},
        register_case{"CmpiByteTakesTheLowByteOnly", m68000, {0x0C00, 0x0000}, 0x12345600, 0, 0, 0, 0x12345600, 0, Z, 8},
        register_case{"CmpiLongRegisterOn68010", m68010, {0x0C80, 0x0000, 0x0005}, 5, 0, 0, 0, 5, 0, Z, 12},
        register_case{"CmpByteOverflowAndBorrow", m68000, {0xB001}, 0x7F, 0xFF, 0, 0, 0x7F, 0, N | V | C, 4},
        register_case{"CmpWordOfItselfSetsZOnly", m68000, {0xB040}, 0x1234, 0, 0, X | N | V | C, 0x1234, 0, X | Z, 4},
        register_case{"CmpLongImmediateOn68000", m68000, {0xB0BC, 0x0000, 0x0001}, 1, 0, 0, 0, 1, 0, Z, 14},
        register_case{"CmpaWordSignExtendsTheSource", m68000, {0xB0C0}, 0x8000, 0, 0, 0, 0x8000, 0, C, 6},
        register_case{"CmpaWordOfAllOnesIsEqual", m68020, {0xB0C0}, 0xFFFF, 0, 0xFFFFFFFF, 0, 0xFFFF, 0xFFFFFFFF, Z, 4},
        register_case{"TstByteNegativeKeepsX", m68000, {0x4A00}, 0x80, 0, 0, X | V | C, 0x80, 0, X | N, 4},
        register_case{"TstLongOfZeroKeepsX", m68000, {0x4A80}, 0, 0, 0, X | N, 0, 0, X | Z, 4},
        register_case{"TstWordOfAnOn68020", m68020, {0x4A48}, 0, 0, 0x00018000, 0, 0, 0x00018000, N, 2},
        register_case{"TstLongImmediateOn68020", m68020, {0x4ABC, 0x0000, 0x0000}, 0, 0, 0, 0, 0, 0, Z, 6},
        register_case{"ClrByteKeepsTheUpperBytes", m68000, {0x4200}, 0x12345678, 0, 0, X | N | V | C, 0x12345600, 0, X | Z, 4},
        register_case{"ClrLongCostsSixOn68000", m68000, {0x4280}, 0xFFFFFFFF, 0, 0, 0, 0, 0, Z, 6},
        register_case{"NegByteOfTheMinimum", m68000, {0x4400}, 0xAB80, 0, 0, 0, 0xAB80, 0, X | N | V | C, 4},
        register_case{"NegOfZero", m68000, {0x4440}, 0, 0, 0, X | C, 0, 0, Z, 4},
        register_case{"NegxOfZeroWithXGivesAllOnes", m68000, {0x4000}, 0, 0, 0, X | Z, 0xFF, 0, X | N | C, 4},
        register_case{"NegxOfZeroWithoutXKeepsZ", m68000, {0x4040}, 0, 0, 0, Z, 0, 0, Z, 4},
        register_case{"NegxOfZeroWithoutXKeepsZClear", m68000, {0x4080}, 0, 0, 0, 0, 0, 0, 0, 6},
        register_case{"NotWordKeepsXAndClearsVAndC", m68000, {0x4640}, 0x12340000, 0, 0, X | V | C, 0x1234FFFF, 0, X | N, 4},
        register_case{"NotByteOfAllOnes", m68020, {0x4600}, 0xFF, 0, 0, N, 0, 0, Z, 2}),
    case_name{});

// The operand lies at `data`, so A0 must lead there: predecrement rows start at data + 4, and
// absolute rows carry `data` in their extension words and leave A0 at 0. The indexed rows use
// extension word 0x0000, which adds D0.W and no displacement, so they reach `data` only while D0's
// low word is zero. Compare and test rows repeat the operand as its own result, because nothing
// may be written back. In the NEGX row 0 - 1 - 1 gives 0xFFFE with a borrow.
INSTANTIATE_TEST_SUITE_P(
    Logic, KestrelMemoryCases,
    testing::Values(
        memory_case{"AndWordPostincrementWritesTheOldAddress", m68000, {0xC358}, Size::Word, data, 0xFF00, 0x0FF0, X, data + 2, 0x0F00, X, 12},
        memory_case{"EorLongPredecrement", m68000, {0xB3A0}, Size::Long, data + 4, 0xFFFFFFFF, 1, 0, data, 0xFFFFFFFE, N, 22},
        memory_case{"OrByteAbsLongOn68020", m68020, {0x8339, 0x0000, data}, Size::Byte, 0, 0x01, 0x80, 0, 0, 0x81, N, 8},
        memory_case{"AndiByteToMemory", m68000, {0x0210, 0x000F}, Size::Byte, data, 0xF3, 0, X | N, data, 0x03, X, 16},
        memory_case{"EoriLongIndexed", m68000, {0x0AB0, 0xFFFF, 0xFFFF, 0x0000}, Size::Long, data, 0, 0, 0, data, 0xFFFFFFFF, N, 34},
        memory_case{"CmpiByteLeavesTheOperand", m68000, {0x0C10, 0x0001}, Size::Byte, data, 0, 0, X, data, 0, X | N | C, 12},
        memory_case{"CmpiWordPostincrementSteps", m68000, {0x0C58, 0x0001}, Size::Word, data, 1, 0, 0, data + 2, 1, Z, 12},
        memory_case{"CmpLongIndirectIntoD1", m68000, {0xB290}, Size::Long, data, 1, 1, 0, data, 1, Z, 14},
        memory_case{"TstWordAbsShort", m68000, {0x4A78, data}, Size::Word, 0, 0x8000, 0, 0, 0, 0x8000, N, 12},
        memory_case{"ClrWordIndirectOn68010", m68010, {0x4250}, Size::Word, data, 0xFFFF, 0, N, data, 0, Z, 8},
        memory_case{"ClrLongIndexedOn68010", m68010, {0x42B0, 0x0000}, Size::Long, data, 0xFFFFFFFF, 0, 0, data, 0, Z, 20},
        memory_case{"ClrByteAbsLongOn68010", m68010, {0x4239, 0x0000, data}, Size::Byte, 0, 0xFF, 0, 0, 0, 0, Z, 14},
        memory_case{"NotBytePostincrement", m68000, {0x4618}, Size::Byte, data, 0xFF, 0, 0, data + 1, 0, Z, 12},
        memory_case{"NegxWordDisplacementOn68020", m68020, {0x4068, 0x0000}, Size::Word, data, 1, 0, X, data, 0xFFFE, X | N | C, 9}),
    case_name{});

// One row for each Instr that the table census below expects to have loop entries; the immediate
// forms have none. `samples` is true for AND into a register, the three compares and CLR, and
// false for TST and for the rows that read, modify and write memory. A change to one of those
// handlers' loop variants should be checked against its row here.
INSTANTIATE_TEST_SUITE_P(Logic, KestrelLoopCases,
                         testing::Values(loop_case{"AndWordIndirectIntoD0", 0xC050, 8, true},
                                         loop_case{"OrLongD0IntoIndirect", 0x8190, 20, false},
                                         loop_case{"EorBytePostincrement", 0xB118, 12, false},
                                         loop_case{"CmpWordPostincrement", 0xB058, 8, true},
                                         loop_case{"CmpaLongPredecrement", 0xB1E0, 16, true},
                                         loop_case{"CmpmWord", 0xB148, 12, true},
                                         loop_case{"ClrLongPredecrement", 0x42A0, 14, true},
                                         loop_case{"TstByteIndirect", 0x4A10, 8, false},
                                         loop_case{"NegWordPostincrement", 0x4458, 12, false},
                                         loop_case{"NegxLongIndirect", 0x4090, 20, false},
                                         loop_case{"NotBytePredecrement", 0x4620, 14, false}),
                         case_name{});

// AND <ea>,Dn writes Dn before its prefetch, EOR Dn,Dy after it.
TEST_F(KestrelLogic, EorIntoARegisterWritesAfterThePrefetchAndIntoRegisterBefore) {
  // 0xC001 is AND.B D1,D0 and 0xB300 is EOR.B D1,D0. With 0x0F and 0xF3 the results are 0x03 and
  // 0xFC, both different from the old D0, so the value seen during the prefetch shows whether the
  // write had already happened.
  for (const auto& [opcode, written_before] : {std::pair{std::uint16_t{0xC001}, true}, {std::uint16_t{0xB300}, false}}) {
    core.reg.d(0) = 0x0F;
    core.reg.d(1) = 0xF3;
    std::uint32_t seen = 0;
    // A one-word instruction refills the queue from start + 4, so this access is the prefetch. If
    // it never came, `seen` would stay 0, which matches neither outcome.
    bus.during = [&](const bus_call& call) {
      if (call.address == start + 4) seen = core.reg.d(0);
    };
    EXPECT_EQ(run({opcode}), 4);
    // The hook holds a reference to `seen`, which dies with this pass of the loop, so it has to be
    // removed before then.
    bus.during = nullptr;
    EXPECT_EQ(seen, written_before ? core.reg.d(0) : 0x0Fu) << std::hex << opcode;
  }
}

// The lines are sampled in the prefetch, not at the write, and the write buffer holds the result.
TEST_F(KestrelLogic, AndiToMemorySamplesInThePrefetch) {
  core.reg.a(0) = data;
  bus.word(data, 0xFFFF);
  core.ipl = 2;
  // The level rises from 2 to 5 only once the result is being written. A core that sampled at the
  // write would latch 5, so the 2 expected below pins the sample to an earlier access.
  bus.during = [&](const bus_call& call) {
    if (call.kind == kind::write16 && call.address == data) core.ipl = 5;
  };
  EXPECT_EQ(run({0x0250, 0x0FF0}), 16);
  bus.during = nullptr;
  // The opcode and the immediate are already in the queue, so neither start nor start + 2 is read.
  // Four accesses of four cycles make up the 16.
  const std::vector<step> expected = {
      {kind::read16, start + 4}, {kind::read16, data}, {kind::read16, start + 6}, {kind::write16, data}};
  EXPECT_EQ(order(), expected);
  EXPECT_EQ(core.reg.ipl, 2);
  EXPECT_EQ(core.writeBuffer, 0x0FF0);
}

TEST_F(KestrelLogic, AndiToSrInUserModeIsAPrivilegeViolationWithoutReadingTheImmediate) {
  for (const Model model : {m68000, m68010}) {
    core.setModel(model, model);
    // The first pass ends in supervisor mode, so the state is rebuilt for each model. Clearing the
    // status register directly makes the A7 set next the user stack, while isp says where the
    // frame will go.
    core.reg.sr = {};
    core.reg.a(7) = 0x9000;
    core.reg.isp = 0x8000;
    core.setCCR(N | C);
    EXPECT_EQ(run({0x027C, 0xFFFF}), model == m68000 ? 34 : 38);
    // Taking the immediate out of the queue would refill it from start + 4, so the absence of that
    // read shows the privilege check comes first.
    for (const bus_call& call : bus.calls) EXPECT_NE(call.address, start + 4);
    // The saved status word has S clear, so it was copied before the switch to supervisor mode.
    // The saved PC is that of the instruction itself, not of the next one, and the old A7 ends up
    // in usp.
    EXPECT_EQ(stacked_sr(), N | C);
    EXPECT_EQ(stacked_pc(), start);
    EXPECT_EQ(core.reg.pc, 0x5080u);
    EXPECT_TRUE(core.reg.sr.s);
    EXPECT_EQ(core.reg.usp, 0x9000u);
  }
}

TEST_F(KestrelLogic, AndiToSrReadsTheWordAfterTheNextOpcodeTwice) {
  for (const auto& [model, cycles] : {std::pair{m68000, 20}, {m68010, 16}, {m68020, 12}}) {
    core.setModel(model, model);
    // The mask of all ones leaves 0x2700 unchanged, so the second read of start + 6 does not
    // depend on the mode or the interrupt mask really changing.
    core.setSR(0x2700);
    EXPECT_EQ(run({0x027C, 0xFFFF}), cycles);
    const std::vector<step> expected = {{kind::read16, start + 4}, {kind::read16, start + 6}, {kind::read16, start + 6}};
    EXPECT_EQ(order(), expected);
    // The two reads of the same address differ in function code: 1 is data space, 2 is program
    // space. Only the second one belongs to the instruction stream.
    EXPECT_EQ(bus.calls[1].fcl, 1);
    EXPECT_EQ(bus.calls[2].fcl, 2);
    EXPECT_EQ(core.getSR(), 0x2700);
  }
}

TEST_F(KestrelLogic, LoweringTheMaskLetsAPendingInterruptInBeforeTheNextInstruction) {
  core.setSR(0x2700);
  // Level 2 is pending but held off by mask 7. The immediate 0xF8FF clears just the three mask
  // bits, 0x2700 to 0x2000, after which level 2 may enter.
  core.ipl = 2;
  run({0x027C, 0xF8FF});
  EXPECT_EQ(core.reg.sr.ipl, 0);
  EXPECT_EQ(core.reg.ipl, 2);
  // This step takes the interrupt instead of the instruction at start + 4, so that address is
  // stacked as the return point and the mask rises to the accepted level.
  core.execute();
  EXPECT_EQ(core.reg.sr.ipl, 2);
  EXPECT_EQ(core.reg.pc, 0x5000u + 0x10 * 26);
  EXPECT_EQ(stacked_pc(), start + 4);
}

TEST_F(KestrelLogic, ClearingSupervisorSwitchesToTheUserStackAtOnce) {
  core.setSR(0x2700);
  core.reg.usp = 0x9000;
  // EORI flips only the S bit, 0x2700 to 0x0700. The supervisor A7 of 0x8000 must be kept in isp
  // as usp is loaded into A7, or the next exception would push its frame on the wrong stack.
  run({0x0A7C, 0x2000});
  EXPECT_FALSE(core.reg.sr.s);
  EXPECT_EQ(core.reg.a(7), 0x9000u);
  EXPECT_EQ(core.reg.isp, 0x8000u);
}

TEST_F(KestrelLogic, SettingTraceTracesTheInstructionAfterIt) {
  core.setSR(0x2700);
  // run() writes only the two words it is given, so the instruction to be traced is placed by
  // hand.
  bus.word(start + 4, 0x4A40);  // TST.W D0
  run({0x007C, 0x8000});
  EXPECT_TRUE(core.reg.sr.t1);
  // The first step completes the TST with no exception yet. The trace is taken by the step after
  // it, with start + 6, the address behind the TST, as its return point.
  core.execute();
  EXPECT_EQ(core.reg.pc0, start + 6);
  EXPECT_EQ(core.exception, 0u);
  core.execute();
  EXPECT_EQ(core.exception, 9u);
  EXPECT_EQ(stacked_pc(), start + 6);
  EXPECT_EQ(core.reg.pc, 0x5000u + 0x10 * 9);
}

// Only the 68000 reads the word after the next opcode in data space first.
TEST_F(KestrelLogic, CcrFormsCombineAllFiveFlags) {
  struct ccr_case {
    std::uint16_t opcode, immediate;
    std::uint8_t before, after;
  };
  for (const auto& [model, cycles] : {std::pair{m68000, 20}, {m68010, 16}, {m68020, 12}}) {
    core.setModel(model, model);
    // The EORI row turns 0x14 into 0x0B by way of 0x1F and shows that the immediate's upper byte,
    // 0xAB, is ignored. The last row sets only bits above the five flags, which must not stick, so
    // Z stays alone.
    for (const ccr_case& c : {ccr_case{0x023C, 0x0000, 0x1F, 0}, ccr_case{0x003C, 0x001F, 0, 0x1F},
                              ccr_case{0x0A3C, 0xAB1F, X | Z, N | V | C}, ccr_case{0x003C, 0xFFE0, Z, Z}}) {
      SCOPED_TRACE(testing::Message() << std::hex << c.opcode << " " << c.immediate);
      core.setSR(0x2700 | c.before);
      EXPECT_EQ(run({c.opcode, c.immediate}), cycles);
      EXPECT_EQ(core.getSR(), 0x2700 | c.after);
      std::vector<step> expected = {{kind::read16, start + 4}, {kind::read16, start + 6}};
      // The additional read goes between the two common ones and accounts for the four cycles the
      // 68000 needs over the 68010.
      if (model == m68000) expected.insert(expected.begin() + 1, {kind::read16, start + 6});
      EXPECT_EQ(order(), expected);
      EXPECT_EQ(bus.calls[1].fcl, model == m68000 ? 1 : 2);
      EXPECT_EQ(bus.calls.back().fcl, 2);
      EXPECT_EQ(core.reg.pc0, start + 4);
    }
  }
}

TEST_F(KestrelLogic, CmpiLongCostsFourteenIntoARegisterAndTwentyFromMemory) {
  // A3 matters only to the second opcode; the first compares D3. Both refill three words, 12
  // cycles. The register form adds 2 internal cycles, the memory form two operand reads of 4 each.
  core.reg.a(3) = data;
  EXPECT_EQ(run({0x0C83, 0x0000, 0x0001}), 14);
  EXPECT_EQ(run({0x0C93, 0x0000, 0x0001}), 20);
}

TEST_F(KestrelLogic, CmpiPcRelativeOn68010AddressesFromItsDisplacementWord) {
  core.setModel(m68010, m68010);
  // The displacement is the third word, at start + 4, and the PC base is that word's own address:
  // 0x1004 + 0x10 = 0x1014. Counting from the immediate's word would give 0x1012 and miss the
  // operand.
  bus.word(start + 4 + 0x10, 0x1234);
  EXPECT_EQ(run({0x0C7A, 0x1234, 0x0010}), 16);
  EXPECT_EQ(core.getCCR(), Z);
  // The clock is copied from the recorded call, so the comparison covers kind, address, value and
  // function code but not the timing. Code 2 shows that a PC-relative operand is read from program
  // space.
  EXPECT_EQ(bus.calls[2], (bus_call{kind::read16, start + 0x14, 0x1234, bus.calls[2].clock, 2}));
}

TEST_F(KestrelLogic, CmpmThroughA7StepsByTwoPerOperand) {
  core.reg.a(7) = data;
  // Byte steps through A7 are two wide to keep the stack pointer even. The source is read first,
  // so the destination is the byte at data + 2; with the operands swapped, 0x10 - 0x20 would set N
  // and C.
  bus.ram[data] = 0x10;
  bus.ram[data + 2] = 0x20;
  EXPECT_EQ(run({0xBF0F}), 12);
  const std::vector<step> expected = {{kind::read8, data}, {kind::read8, data + 2}, {kind::read16, start + 4}};
  EXPECT_EQ(order(), expected);
  EXPECT_EQ(core.reg.a(7), data + 4);
  EXPECT_EQ(core.getCCR(), 0);  // 0x20 - 0x10
}

// A change of the lines during the destination read is seen by the 68010 and not by the 68000.
TEST_F(KestrelLogic, CmpmSamplesBetweenItsReadsOnlyOnThe68000) {
  for (const Model model : {m68000, m68010}) {
    core.setModel(model, model);
    core.reg.a(0) = data;
    core.reg.a(1) = data + 0x10;
    bus.word(data, 0x1234);
    bus.word(data + 0x10, 0x1234);
    core.ipl = 1;
    // 0xB149 is CMPM.W (A1)+,(A0)+, so the source comes from data + 0x10 and the read at `data` is
    // the second one. Raising the level there leaves 1 in a core that sampled before it and 4 in
    // one that samples later.
    bus.during = [&](const bus_call& call) {
      if (call.address == data) core.ipl = 4;
    };
    EXPECT_EQ(run({0xB149}), 12);
    bus.during = nullptr;
    EXPECT_EQ(core.reg.ipl, model == m68000 ? 1 : 4);
    EXPECT_EQ(core.getCCR(), Z);
    EXPECT_EQ(core.reg.a(0), data + 2);
    EXPECT_EQ(core.reg.a(1), data + 0x12);
  }
}

TEST_F(KestrelLogic, ClrReadsBeforeItWritesOnThe68000Only) {
  core.reg.a(0) = data;
  bus.word(data, 0xFFFF);
  EXPECT_EQ(run({0x4250}), 12);
  // Besides dropping the read, the 68010 swaps the remaining two accesses: the 68000 prefetches
  // and then writes, the 68010 writes and then prefetches.
  const std::vector<step> read_first = {{kind::read16, data}, {kind::read16, start + 4}, {kind::write16, data}};
  EXPECT_EQ(order(), read_first);
  EXPECT_EQ(core.writeBuffer, 0);

  core.setModel(m68010, m68010);
  EXPECT_EQ(run({0x4250}), 8);
  const std::vector<step> write_only = {{kind::write16, data}, {kind::read16, start + 4}};
  EXPECT_EQ(order(), write_only);
}

TEST_F(KestrelLogic, The68010ClearsALongBelowAnLowWordFirst) {
  core.setModel(m68010, m68010);
  core.reg.a(0) = data;
  core.ipl = 3;
  std::uint32_t a0_at_write = 0;
  // The hook fires on both writes and keeps the value from the later one, at data - 4. Finding A0
  // still at `data` there proves that the register is updated only after both halves are out.
  bus.during = [&](const bus_call& call) {
    if (call.kind == kind::write16 && call.address < data) a0_at_write = core.reg.a(0);
  };
  EXPECT_EQ(run({0x42A0}), 14);
  bus.during = nullptr;
  const std::vector<step> expected = {{kind::write16, data - 2}, {kind::write16, data - 4}, {kind::read16, start + 4}};
  EXPECT_EQ(order(), expected);
  EXPECT_EQ(a0_at_write, data);
  EXPECT_EQ(core.reg.a(0), data - 4);
  EXPECT_EQ(core.reg.ipl, 3);
}

TEST_F(KestrelLogic, NegLongPredecrementWritesTheHighWordAtTheNewAddressFirst) {
  core.reg.a(0) = data + 4;
  bus.put_long(data, 1);
  EXPECT_EQ(run({0x44A0}), 22);
  // Reads and writes both go high word first, unlike the 68010's CLR.L with predecrement, and the
  // prefetch sits between them. Five accesses take 20 cycles and the predecrement adds 2.
  const std::vector<step> expected = {{kind::read16, data},      {kind::read16, data + 2}, {kind::read16, start + 4},
                                      {kind::write16, data},     {kind::write16, data + 2}};
  EXPECT_EQ(order(), expected);
  EXPECT_EQ(bus.long_at(data), 0xFFFFFFFFu);
  EXPECT_EQ(core.writeBuffer, 0xFFFF);
  EXPECT_EQ(core.getCCR(), X | N | C);
}

// Registered opcodes and loop entries per Instr, and the sample opcodes.
TEST_F(KestrelLogic, BuildersRegisterEveryLogicCompareClearTestAndNegateOpcode) {
  // The counts follow from the addressing modes. There are 50 data-alterable operands, so three
  // sizes give 150 for ANDI or CLR. AND has 53 sources into 8 registers and 42 memory destinations
  // from 8, each in three sizes: 1272 + 1008 = 2280. Loop entries cover only (An), (An)+ and
  // -(An), so CLR has 3 * 8 * 3 = 72.
  const std::map<Instr, std::pair<int, int>> expected = {
      {Instr::AND, {2280, 1152}},   {Instr::OR, {2280, 1152}},    {Instr::EOR, {1200, 576}},
      {Instr::ANDI, {150, 0}},      {Instr::ORI, {150, 0}},       {Instr::EORI, {150, 0}},
      {Instr::ANDI_CCR, {1, 0}},    {Instr::ORI_CCR, {1, 0}},     {Instr::EORI_CCR, {1, 0}},
      {Instr::ANDI_SR, {1, 0}},     {Instr::ORI_SR, {1, 0}},      {Instr::EORI_SR, {1, 0}},
      {Instr::CMP, {1400, 576}},    {Instr::CMPA, {976, 384}},    {Instr::CMPI, {150, 0}},
      {Instr::CMPM, {192, 192}},    {Instr::CLR, {150, 72}},      {Instr::TST, {150, 72}},
      {Instr::NEG, {150, 72}},      {Instr::NEGX, {150, 72}},     {Instr::NOT, {150, 72}}};
  // Counts what the tables hold, skipping any Instr not listed above. An Instr with no opcode at
  // all gets no key, so it fails the map comparison rather than passing as zero.
  const auto census = [&](const Kestrel& k) {
    std::map<Instr, std::pair<int, int>> counts;
    for (int op = 0; op < Kestrel::tableSize; ++op) {
      const Instr instr = k.info[op].instr;
      if (!expected.count(instr)) continue;
      ++counts[instr].first;
      if (k.loop[op]) ++counts[instr].second;
    }
    return counts;
  };
  EXPECT_EQ(census(core), expected);

  const InstrInfo illegal{Instr::ILLEGAL, Mode::Implied, Size::Unsized};
  EXPECT_EQ(core.getInfo(0x0C3A), illegal);
  // Encodings next to valid ones that must stay unclaimed on the 68000, such as AND from an
  // address register (0xC048), EOR into an immediate (0xB13C) and a long form of the status
  // register slot (0x0ABC).
  for (std::uint16_t op : {0xC048, 0xB13C, 0x4A48, 0x4A3C, 0x0ABC, 0x4208, 0x0C3C})
    EXPECT_EQ(core.getInfo(op), illegal) << std::hex << op;
  // CMPM occupies the slots where EOR would have an address register as destination, so 0xB108 and
  // 0xB100 differ only in the mode bits. In the same way the immediate-mode slots of EORI and ORI
  // hold the CCR and SR forms.
  EXPECT_EQ(core.getInfo(0xB108), (InstrInfo{Instr::CMPM, Mode::PostInc, Size::Byte}));
  EXPECT_EQ(core.getInfo(0xB100), (InstrInfo{Instr::EOR, Mode::Dn, Size::Byte}));
  EXPECT_EQ(core.getInfo(0x0A3C), (InstrInfo{Instr::EORI_CCR, Mode::Immediate, Size::Byte}));
  EXPECT_EQ(core.getInfo(0x007C), (InstrInfo{Instr::ORI_SR, Mode::Immediate, Size::Word}));
  EXPECT_EQ(core.getInfo(0xB1FC), (InstrInfo{Instr::CMPA, Mode::Immediate, Size::Long}));
  EXPECT_EQ(core.getInfo(0x4480), (InstrInfo{Instr::NEG, Mode::Dn, Size::Long}));
  EXPECT_TRUE(core.loop[0xB100] == nullptr);
  EXPECT_TRUE(core.loop[0x4A28] == nullptr);
  // The loop entry is the 68010 instance even though this core is a 68000, which is why the loop
  // counts expected above are the same for every model.
  EXPECT_TRUE(core.exec[0xB110] == (&Kestrel::execAndRgEa<kestrel::Core::C68000, Instr::EOR, Mode::AddrInd, Size::Byte>));
  EXPECT_TRUE(core.loop[0xB110] ==
              (&Kestrel::execAndRgEa<kestrel::Core::C68010, Instr::EOR, Mode::AddrInd, Size::Byte, true>));

  // This core only has its tables read. It must not execute here, because the bus is still tied to
  // the fixture's own core.
  hook_core m68010_core(bus);
  m68010_core.setModel(m68010, m68010);
  auto with_pc_relative = expected;
  // Two PC-relative modes in three sizes add 6 to the 150.
  with_pc_relative[Instr::CMPI].first = 156;
  EXPECT_EQ(census(m68010_core), with_pc_relative);
  EXPECT_EQ(m68010_core.getInfo(0x0C3A), (InstrInfo{Instr::CMPI, Mode::PcDisp, Size::Byte}));
  EXPECT_EQ(m68010_core.getInfo(0x0CBB), (InstrInfo{Instr::CMPI, Mode::PcIndex, Size::Long}));
  EXPECT_EQ(m68010_core.getInfo(0x4A48), illegal);

  hook_core m68020_core(bus);
  m68020_core.setModel(m68020, m68020);
  // The 68020 adds 25 to TST's 150: 16 address register forms, word and long only, 6 PC-relative
  // and 3 immediate. CMPI keeps its 156, since the map is carried over from the 68010.
  with_pc_relative[Instr::TST].first = 175;
  EXPECT_EQ(census(m68020_core), with_pc_relative);
  EXPECT_EQ(m68020_core.getInfo(0x4A48), (InstrInfo{Instr::TST, Mode::An, Size::Word}));
  EXPECT_EQ(m68020_core.getInfo(0x4ABC), (InstrInfo{Instr::TST, Mode::Immediate, Size::Long}));
  EXPECT_EQ(m68020_core.getInfo(0x4A08), illegal);
  EXPECT_EQ(m68020_core.getInfo(0x0C3C), illegal);
}

}  // namespace
