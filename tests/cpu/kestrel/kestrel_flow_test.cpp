// Kestrel's program flow: branch, jump and return costs and targets, DBcc on each core with the 68010 loop
// mode and its exits, Scc, LINK, UNLK, EXT and SWAP, and what the builders register for them.
#include <gtest/gtest.h>

#include "cpu/kestrel/registration.h"
#include "tests/cpu/kestrel/kestrel_instruction_fixture.h"

namespace kestrel_test {
namespace {

using kestrel::Instr;
using kestrel::InstrInfo;
using kestrel::Kestrel;
using kestrel::Mode;

struct KestrelFlow : KestrelInstruction {
  int program_reads() const {
    int reads = 0;
    for (const bus_call& call : bus.calls) reads += call.kind == kind::read16 && call.fcl == 2;
    return reads;
  }
};

TEST_F(KestrelFlow, BranchesCountAndLandByModel) {
  core.setCCR(0);
  EXPECT_EQ(run({0x6702}), 8);  // BEQ.B not taken
  EXPECT_EQ(core.reg.pc0, start + 2);
  EXPECT_EQ(run({0x6700, 0x0010}), 12);  // BEQ.W not taken steps over its word
  EXPECT_EQ(core.reg.pc0, start + 4);
  EXPECT_EQ(run({0x6610}), 10);  // BNE.B taken
  EXPECT_EQ(core.reg.pc0, start + 2 + 0x10);
  EXPECT_EQ(run({0x60FE}), 10);  // BRA.B -2 branches to itself
  EXPECT_EQ(core.reg.pc0, start);
  EXPECT_EQ(run({0x60FF}), 10);  // displacement -1: an odd target, no exception
  EXPECT_EQ(core.reg.pc0, start + 1);

  core.reg.a(7) = data + 0x100;
  EXPECT_EQ(run({0x6100, 0x0020}), 18);  // BSR.W pushes the word after its displacement
  EXPECT_EQ(bus.long_at(data + 0xFC), start + 4);
  core.reg.a(7) = data + 0x100;
  EXPECT_EQ(run({0x6110}), 18);  // BSR.B
  EXPECT_EQ(bus.long_at(data + 0xFC), start + 2);

  core.setCCR(X);  // BHI ignores X
  run({0x6210});
  EXPECT_EQ(core.reg.pc0, start + 2 + 0x10);

  core.setModel(Model::M68010, Model::M68010);
  core.setCCR(0);
  EXPECT_EQ(run({0x6702}), 6);
}

TEST_F(KestrelFlow, JumpsReturnsAndAddressLoads) {
  core.reg.a(7) = data + 0x100;
  run({0x4E97});  // JSR (A7): the target is A7 before the push
  EXPECT_EQ(core.reg.pc0, data + 0x100);
  EXPECT_EQ(bus.long_at(data + 0xFC), start + 2);

  core.reg.a(7) = data + 0x100;
  run({0x4EB9, 0x0000, 0x3000});  // JSR abs.l
  EXPECT_EQ(bus.long_at(data + 0xFC), start + 6);
  core.reg.a(7) = data + 0x100;
  core.reg.d(0) = 0;
  run({0x4EBB, 0x0000});  // JSR (d8,PC,D0)
  EXPECT_EQ(bus.long_at(data + 0xFC), start + 4);
  EXPECT_EQ(core.reg.pc0, start + 2);

  core.reg.a(7) = data + 0x100;
  run({0x4857});  // PEA (A7) pushes A7 as it was
  EXPECT_EQ(bus.long_at(data + 0xFC), data + 0x100);
  run({0x41F8, 0x8000});  // LEA $8000.w,A0
  EXPECT_EQ(core.reg.a(0), 0xFFFF8000u);

  // JMP (d8,PC,Xn) on the 68000 ignores bit 8 of its extension word.
  core.reg.d(0) = 0;
  run({0x4EFB, 0x0110});
  EXPECT_EQ(core.reg.pc0, start + 2 + 0x10);

  core.reg.sr.s = true;
  core.reg.sr.ipl = 5;
  core.reg.a(7) = data;
  bus.word(data, 0xFF1F);
  bus.put_long(data + 2, 0x4000);
  EXPECT_EQ(run({0x4E77}), 20);  // RTR
  EXPECT_EQ(core.getCCR(), X | N | Z | V | C);
  EXPECT_TRUE(core.reg.sr.s);
  EXPECT_EQ(core.reg.sr.ipl, 5);
  EXPECT_EQ(core.reg.pc0, 0x4000u);

  core.setModel(Model::M68010, Model::M68010);
  core.reg.a(7) = data;
  bus.put_long(data, 0x5000);
  EXPECT_EQ(run({0x4E74, 0x0000}), 16);  // RTD #0 is RTS
  EXPECT_EQ(core.reg.a(7), data + 4);
  EXPECT_EQ(core.reg.pc0, 0x5000u);
}

struct dbcc_case {
  const char* name;
  Model model;
  std::uint16_t opcode;
  std::uint32_t d0, d0_after;
  bool branches;
  std::vector<int> reports;  // the cycles of each sync call, in order
};

void PrintTo(const dbcc_case& c, std::ostream* os) { *os << c.name; }

class KestrelDbcc : public KestrelInstruction, public testing::WithParamInterface<dbcc_case> {};

TEST_P(KestrelDbcc, CountsAndReports) {
  const dbcc_case& c = GetParam();
  core.setModel(c.model, c.model);
  core.reg.d(0) = c.d0;
  core.syncs.clear();
  run({c.opcode, 0x0010});
  EXPECT_EQ(core.reg.d(0), c.d0_after);
  EXPECT_EQ(core.reg.pc0, c.branches ? start + 2 + 0x10 : start + 4);
  EXPECT_EQ(core.syncs, c.reports);
}

INSTANTIATE_TEST_SUITE_P(
    Table, KestrelDbcc,
    testing::Values(dbcc_case{"DbfFromFFFF", m68000, 0x51C8, 0xFFFF, 0xFFFE, true, {10}},
                    dbcc_case{"DbfExpires", m68000, 0x51C8, 0x00010000, 0x0001FFFF, false, {14}},
                    dbcc_case{"DbfFromOne", m68000, 0x51C8, 1, 0, true, {10}},
                    dbcc_case{"DbtNeverCounts", m68000, 0x50C8, 5, 5, false, {12}},
                    dbcc_case{"DbfBranches68010", m68010, 0x51C8, 1, 0, true, {12}},
                    dbcc_case{"DbfExpires68010", m68010, 0x51C8, 0, 0xFFFF, false, {8, 10}},
                    dbcc_case{"DbtTrue68010", m68010, 0x50C8, 5, 5, false, {2, 10}}),
    case_name{});

TEST_F(KestrelFlow, AnExpiringDbccReadsTheWordAfterItsDisplacementAndDropsIt) {
  core.reg.d(0) = 0;
  run({0x51C8, 0x0010});
  EXPECT_EQ(order(), (std::vector<step>{{kind::read16, start + 4}, {kind::read16, start + 4},
                                        {kind::read16, start + 6}}));
}

// CLR.B (A0)+ then DBF D0,-4: one DBcc from the normal table enters loop mode, three CLR passes follow
// without program reads, and the last DBcc leaves at the word after the displacement.
TEST_F(KestrelFlow, The68010RunsATwoWordLoopFromTheQueue) {
  core.setModel(Model::M68010, Model::M68010);
  bus.words(start, {0x4218, 0x51C8, 0xFFFC, 0x4E71});
  for (int i = 0; i < 8; ++i) bus.ram[data + static_cast<std::uint32_t>(i)] = 0xEE;
  core.reg.a(0) = data;
  core.reg.d(0) = 3;
  core.reg.pc = core.reg.pc0 = start;
  core.queue.ird = 0x4218;
  core.queue.irc = 0x51C8;
  core.execute();  // CLR from the normal table
  core.syncs.clear();
  core.execute();  // the DBcc
  EXPECT_EQ(core.syncs, (std::vector<int>{12}));
  EXPECT_TRUE(core.flags & Kestrel::flagLooping);
  bus.calls.clear();
  core.syncs.clear();
  for (int i = 0; i < 6; ++i) core.execute();  // three CLR and three DBcc passes
  EXPECT_EQ(core.syncs, (std::vector<int>{8, 8, 8}));
  EXPECT_FALSE(core.flags & Kestrel::flagLooping);
  EXPECT_EQ(program_reads(), 2);  // only the refill that leaves the loop
  EXPECT_EQ(core.reg.pc0, start + 6);
  EXPECT_EQ(core.queue.ird, 0x4E71);
  EXPECT_EQ(core.reg.d(0) & 0xFFFF, 0xFFFFu);
  for (int i = 0; i < 8; ++i) EXPECT_EQ(bus.ram[data + static_cast<std::uint32_t>(i)], i < 4 ? 0 : 0xEE) << i;

  // Displacement -6, or the 68000, never enters loop mode.
  for (const auto& [model, displacement] : {std::pair{Model::M68010, std::uint16_t{0xFFFA}},
                                            std::pair{Model::M68000, std::uint16_t{0xFFFC}}}) {
    core.setModel(model, model);
    core.reg.d(0) = 3;
    run({0x51C8, displacement});
    EXPECT_FALSE(core.flags & Kestrel::flagLooping);
  }
}

// Loop mode and exceptions: a trace and an opcode without a loop instance leave the loop table behind
// (a bus fault in a pass is the core tests' case).
TEST_F(KestrelFlow, LoopModeEndsOnExceptionsAndFallsBackToTheNormalTable) {
  core.setModel(Model::M68010, Model::M68010);
  core.reg.sr.s = true;
  core.reg.a(7) = 0x8000;
  core.reg.vbr = 0;
  bus.put_long(9 * 4, 0x6000);  // trace vector
  bus.word(0x6000, 0x4E71);

  // Forced loop mode over a NOP (no loop instance) runs the NOP from the normal table.
  core.flags |= Kestrel::flagLooping;
  core.syncs.clear();
  run({0x4E71});
  EXPECT_EQ(core.syncs, (std::vector<int>{4}));

  // A trace taken while looping clears the loop mode, and the handler runs from the normal table.
  core.flags |= Kestrel::flagLooping | Kestrel::flagTraceException;
  core.reg.pc = core.reg.pc0 = start;
  core.queue.ird = 0x4218;
  core.queue.irc = 0x51C8;
  core.execute();
  EXPECT_FALSE(core.flags & Kestrel::flagLooping);
  EXPECT_EQ(core.reg.pc0, 0x6000u);
}

TEST_F(KestrelFlow, SccReadsOnlyOnThe68000) {
  core.reg.a(0) = data;
  bus.ram[data] = 0x55;
  run({0x51D0});  // SF (A0)
  EXPECT_EQ(order(), (std::vector<step>{{kind::read8, data}, {kind::read16, start + 4}, {kind::write8, data}}));
  EXPECT_EQ(bus.ram[data], 0);
  EXPECT_EQ(core.writeBuffer, 0x0000);

  core.setCCR(0);
  core.reg.d(3) = 0x12345600;
  EXPECT_EQ(run({0x56C3}), 6);  // SNE D3, true
  EXPECT_EQ(core.reg.d(3), 0x123456FFu);
  core.setCCR(Z);
  EXPECT_EQ(run({0x56C3}), 4);
  EXPECT_EQ(core.reg.d(3), 0x12345600u);

  core.reg.a(7) = data;
  core.setCCR(N);
  run({0x5FDF});  // SLE (A7)+ with N = 1, V = 0: true
  EXPECT_EQ(core.reg.a(7), data + 2);
  EXPECT_EQ(bus.ram[data], 0xFF);
  EXPECT_EQ(core.writeBuffer, 0x00FF);

  core.setModel(Model::M68010, Model::M68010);
  core.reg.a(0) = data;
  core.setCCR(0);
  EXPECT_EQ(run({0x56C3}), 4);
  run({0x51D0});
  EXPECT_EQ(order(), (std::vector<step>{{kind::read16, start + 4}, {kind::write8, data}}));
}

TEST_F(KestrelFlow, StackFramesAndRegisterOperations) {
  const std::uint32_t s = data + 0x100;
  core.reg.a(7) = s;
  core.reg.a(6) = 0xABCD0000;
  EXPECT_EQ(run({0x4E56, 0xFFF8}), 16);  // LINK A6,#-8
  EXPECT_EQ(bus.long_at(s - 4), 0xABCD0000u);
  EXPECT_EQ(core.reg.a(6), s - 4);
  EXPECT_EQ(core.reg.a(7), s - 12);

  core.reg.a(7) = s;
  run({0x4E57, 0x0000});  // LINK A7,#0
  EXPECT_EQ(bus.long_at(s - 4), s - 4);
  EXPECT_EQ(core.reg.a(7), s - 4);

  bus.put_long(data, 0x11112222);
  core.reg.a(6) = data;
  run({0x4E5E});  // UNLK A6
  EXPECT_EQ(core.reg.a(7), data + 4);
  EXPECT_EQ(core.reg.a(6), 0x11112222u);
  core.reg.a(7) = data;
  run({0x4E5F});  // UNLK A7
  EXPECT_EQ(core.reg.a(7), 0x11112222u);

  core.reg.d(1) = 0x123400F0;
  run({0x4881});  // EXT.W D1
  EXPECT_EQ(core.reg.d(1), 0x1234FFF0u);
  EXPECT_EQ(core.getCCR(), N);
  core.reg.d(2) = 0x00008000;
  run({0x4842});  // SWAP D2
  EXPECT_EQ(core.reg.d(2), 0x80000000u);
  EXPECT_EQ(core.getCCR(), N);

  core.setModel(Model::M68020, Model::M68020);
  core.reg.d(3) = 0xFFFFFF7F;
  run({0x49C3});  // EXTB.L D3
  EXPECT_EQ(core.reg.d(3), 0x7Fu);
  EXPECT_EQ(core.getCCR(), 0);
}

TEST_F(KestrelFlow, BuildersRegisterEveryProgramFlowOpcode) {
  for (int op = 0x6000; op <= 0x6FFF; ++op)
    EXPECT_NE(core.getInfo(static_cast<std::uint16_t>(op)).instr, Instr::ILLEGAL) << std::hex << op;
  int dbcc = 0, dbcc_loops = 0, scc = 0;
  for (int op = 0x5000; op <= 0x5FFF; ++op) {
    const Instr i = core.getInfo(static_cast<std::uint16_t>(op)).instr;
    const bool is_dbcc = (op & 0xF8) == 0xC8;
    dbcc += is_dbcc && i != Instr::ILLEGAL;
    dbcc_loops += is_dbcc && core.loop[op] != nullptr;
    scc += (op & 0xC0) == 0xC0 && !is_dbcc && i != Instr::ILLEGAL;
  }
  EXPECT_EQ(dbcc, 128);
  EXPECT_EQ(dbcc_loops, 128);
  EXPECT_EQ(scc, 800);
  EXPECT_EQ(core.getInfo(0x51C8), (InstrInfo{Instr::DBF, Mode::Implied, Size::Word}));
  EXPECT_NE(core.loop[0x51C8], nullptr);
  EXPECT_EQ(core.getInfo(0x54C8).instr, Instr::DBCC);
  EXPECT_EQ(core.getInfo(0x4E74).instr, Instr::ILLEGAL);
  core.setModel(Model::M68010, Model::M68010);
  EXPECT_EQ(core.getInfo(0x4E74), (InstrInfo{Instr::RTD, Mode::Implied, Size::Long}));
  core.setModel(Model::M68020, Model::M68020);
  EXPECT_EQ(core.getInfo(0x60FF), (InstrInfo{Instr::BRA, Mode::Implied, Size::Long}));
  EXPECT_EQ(core.getInfo(0x6000), (InstrInfo{Instr::BRA, Mode::Implied, Size::Word}));
}

}  // namespace
}  // namespace kestrel_test
