// Kestrel's system control: traps and CHK, STOP and RTE, the SR, CCR and USP moves, MOVEC, MOVES, RESET,
// TAS and TRAPV, each on the cores where its totals or its frame differ.
#include <gtest/gtest.h>

#include <algorithm>

#include "cpu/kestrel/kestrel.h"
#include "tests/cpu/kestrel/kestrel_instruction_fixture.h"

namespace {

using namespace kestrel_test;
using kestrel::Instr;
using kestrel::Kestrel;
using kestrel::Mode;

// The two stacks start far apart, so a frame pushed on the wrong one shows in the checks. The
// handler base is where use() points the vectors.
constexpr std::uint32_t ssp = 0x8000;
constexpr std::uint32_t usp = 0x5000;
constexpr std::uint32_t handler = 0x3000;

// Tests call use() first, then supervisor() or user(), then run(), which puts the given words at
// start and returns the cycles spent. Exception tests read the result back through vectored() and
// the frame words on the bus.
struct KestrelControl : KestrelInstruction {
  // Every vector leads to its own handler address, handler + 0x10 * vector.
  void use(Model model) {
    core.setModel(model, model);
    for (std::uint32_t v = 2; v < 48; ++v) bus.put_long(v * 4, handler + 0x10 * v);
  }
  // S is set by hand before setSR, so setSR sees no change from user state. A7 and USP are written
  // last and overwrite whatever banking setSR did. With M in sr on a 68020, A7 stands for the MSP
  // from here on.
  void supervisor(std::uint16_t sr = 0x2700) {
    core.reg.sr = {};
    core.reg.sr.s = true;
    core.setSR(sr);
    core.reg.a(7) = ssp;
    core.reg.usp = usp;
  }
  // A cleared SR already means user state, so A7 is the USP. The ISP is filled in because
  // exception entry switches to it, and the frame checks count down from ssp.
  void user(std::uint16_t sr = 0x0000) {
    core.reg.sr = {};
    core.setSR(sr);
    core.reg.a(7) = usp;
    core.reg.isp = ssp;
  }
  // Turns the PC back into a vector number: 0x32F0 gives 0x2F0 / 0x10 = 47. The division drops the
  // remainder, so this holds while the PC is within the 16 bytes that belong to one handler.
  std::uint32_t vectored() const { return (core.reg.pc - handler) / 0x10; }
};

// TRAP #n pushes the next instruction's address and loads vector 32 + n.
struct trap_case {
  const char* name;
  Model model;
  std::uint16_t opcode;
  std::uint32_t vector;
  int cycles;
  // Six bytes hold the SR and the PC; eight add the word with the format and the vector offset.
  std::uint32_t frame;  // bytes
};

void PrintTo(const trap_case& c, std::ostream* os) { *os << c.name; }

class KestrelTraps : public KestrelControl, public testing::WithParamInterface<trap_case> {};

// The mask of 7 in the starting SR makes the stacked SR differ from zeroed memory. USP must come
// out unchanged, since the frame belongs on the interrupt stack.
TEST_P(KestrelTraps, UserTrapEntersSupervisorOnTheInterruptStack) {
  const trap_case& c = GetParam();
  use(c.model);
  user(0x0700);
  EXPECT_EQ(run({c.opcode}), c.cycles);
  EXPECT_TRUE(core.reg.sr.s);
  EXPECT_EQ(core.reg.a(7), ssp - c.frame);
  EXPECT_EQ(core.reg.usp, usp);
  EXPECT_EQ(bus.word_at(ssp - c.frame), 0x0700);
  EXPECT_EQ(bus.long_at(ssp - c.frame + 2), start + 2);
  // The fourth word has format 0 in its top four bits, so it equals the vector offset alone:
  // vector 47 gives 0xBC.
  if (c.frame == 8) {
    EXPECT_EQ(bus.word_at(ssp - 2), c.vector * 4);
  }
  EXPECT_EQ(vectored(), c.vector);
}

INSTANTIATE_TEST_SUITE_P(Trap, KestrelTraps,
                         testing::Values(trap_case{"Trap15On68000", m68000, 0x4E4F, 47, 34, 6},
                                         trap_case{"Trap3On68000", m68000, 0x4E43, 35, 34, 6},
                                         trap_case{"Trap15On68010", m68010, 0x4E4F, 47, 38, 8},
                                         trap_case{"Trap15On68020", m68020, 0x4E4F, 47, 20, 8}),
                         case_name{});

// V is bit 1 of the SR, so 0x2702 traps and 0x2700 falls through. The first access must be the
// prefetch at start + 4, ahead of the frame writes.
TEST_F(KestrelControl, TrapvReadsTheNextWordBeforeItsFrameOnlyWhenVIsSet) {
  use(m68000);
  supervisor(0x2702);
  EXPECT_EQ(run({0x4E76, 0x4E71, 0x1234}), 34);
  EXPECT_EQ(order().front(), step(kind::read16, start + 4));
  EXPECT_EQ(bus.long_at(core.reg.a(7) + 2), start + 2);
  EXPECT_EQ(vectored(), 7u);

  // Without V the instruction costs one prefetch: 4 cycles, the PC one word on and the NOP moved
  // up into IRD.
  supervisor(0x2700);
  EXPECT_EQ(run({0x4E76, 0x4E71}), 4);
  EXPECT_EQ(core.reg.pc, start + 2);
  EXPECT_EQ(core.queue.ird, 0x4E71);
}

// CHK D1,D0: the bound in D1, the low word of D0 checked.
struct chk_case {
  const char* name;
  Model model;
  // Both values are loaded as whole registers, so a row can put bits above the low word and show
  // that the word form ignores them.
  std::uint32_t d0, bound;
  // The flags before the instruction, set so that a row can tell a flag that CHK clears from one
  // it leaves alone.
  std::uint8_t ccr;
  bool traps;
  std::uint8_t ccr_after;
  int cycles;
};

void PrintTo(const chk_case& c, std::ostream* os) { *os << c.name; }

class KestrelChk : public KestrelControl, public testing::WithParamInterface<chk_case> {};

// A trapping row must stack the address after CHK, start + 2. A passing row must simply end there.
TEST_P(KestrelChk, TrapsAboveTheBoundOrBelowZero) {
  const chk_case& c = GetParam();
  use(c.model);
  supervisor(static_cast<std::uint16_t>(0x2700 | c.ccr));
  core.reg.d(0) = c.d0;
  core.reg.d(1) = c.bound;
  EXPECT_EQ(run({0x4181, 0x4E71}), c.cycles);
  EXPECT_EQ(core.getCCR(), c.ccr_after);
  if (c.traps) {
    EXPECT_EQ(vectored(), 6u);
    EXPECT_EQ(bus.long_at(core.reg.a(7) + 2), start + 2);
  } else {
    EXPECT_EQ(core.reg.pc, start + 2);
  }
}

// Operands compare as signed words: 0xFFFF is -1 and traps as negative, while 0x7FFF is above the
// bound 0x8000, which is -32768. At the bound, N, X and C going in leave N and X, so C is cleared
// although nothing traps.
INSTANTIATE_TEST_SUITE_P(
    Chk, KestrelChk,
    testing::Values(chk_case{"AboveTheBoundTrapsWithNClear", m68000, 101, 100, N, true, 0, 40},
                    chk_case{"NegativeTrapsWithNSet", m68000, 0xFFFF, 100, 0, true, N, 40},
                    chk_case{"AtTheBoundKeepsN", m68000, 100, 100, N | X | C, false, N | X, 10},
                    chk_case{"ZeroSetsZ", m68000, 0, 100, 0, false, Z, 10},
                    chk_case{"OnlyTheLowWordCounts", m68000, 0x10005, 10, 0, false, 0, 10},
                    chk_case{"AboveANegativeBoundIsTestedFirst", m68000, 0x7FFF, 0x8000, N, true, 0, 40},
                    chk_case{"TrapOn68010", m68010, 101, 100, 0, true, 0, 44},
                    chk_case{"NoTrapOn68010", m68010, 5, 100, 0, false, 0, 8},
                    chk_case{"TrapOn68020", m68020, 101, 100, 0, true, 0, 40}),
    case_name{});

// Both models trap with the same operands; what differs is the first bus access, a prefetch on the
// 68010 and a frame write on the 68000.
TEST_F(KestrelControl, Chk68010PrefetchesBeforeItsFrame) {
  use(m68010);
  supervisor();
  core.reg.d(0) = 101;
  core.reg.d(1) = 100;
  run({0x4181, 0x4E71});
  EXPECT_EQ(order().front(), step(kind::read16, start + 4));

  use(m68000);
  supervisor();
  // This run relies on D0 and D1 still holding 101 and 100 from the first half. Without the trap
  // there would be no write to find.
  run({0x4181, 0x4E71});
  EXPECT_EQ(order().front().first, kind::write16);
}

// 0x10005 is above 10 as a long, but its low word, 5, would pass a word check, so the trap proves
// the long comparison.
TEST_F(KestrelControl, ChkLongOn68020ComparesTheWholeRegister) {
  use(m68020);
  supervisor();
  core.reg.d(0) = 0x10005;
  core.reg.d(1) = 10;
  EXPECT_EQ(run({0x4101, 0x4E71}), 40);
  EXPECT_EQ(vectored(), 6u);
  // The low bits hold the vector offset, 6 * 4 = 0x18. The long behind this word is the address of
  // the CHK itself, while the PC field of such a frame holds the return address.
  EXPECT_EQ(bus.word_at(core.reg.a(7) + 6), 0x2018);  // format 2
  EXPECT_EQ(bus.long_at(core.reg.a(7) + 8), start);
}

// The immediate 0x2000 drops the mask to 0, so that level 1 can later wake the core. Both PC and
// PC0 already stand past the immediate, and that address is what the interrupt frame must hold.
TEST_F(KestrelControl, StopWaitsForAnInterruptWhoseFrameHoldsTheNextInstruction) {
  use(m68000);
  supervisor();
  EXPECT_EQ(run({0x4E72, 0x2000, 0x4E71}), 4);
  EXPECT_EQ(core.getSR(), 0x2000);
  EXPECT_TRUE(core.flags & Kestrel::flagStopped);
  EXPECT_EQ(core.reg.pc0, start + 4);
  EXPECT_EQ(core.reg.pc, start + 4);
  // The hook's time is the clock before the 4 cycles were added, which shows that it runs ahead of
  // the instruction's work.
  EXPECT_EQ(core.hooks, (std::vector<instruction_hook>{
                            {"will", "execStop", Instr::STOP, Mode::Implied, Size::Word, 0x4E72, core.clock - 4}}));
  // With nothing pending, each step of a stopped core spends one cycle and stays stopped.
  for (int i = 0; i < 3; ++i) {
    const std::int64_t before = core.clock;
    core.execute();
    EXPECT_EQ(core.clock - before, 1);
  }
  core.setIPL(1);
  // Waking takes two steps: the first samples the interrupt lines, the second enters vector 24 + 1
  // = 25.
  core.execute();
  core.execute();
  EXPECT_FALSE(core.flags & Kestrel::flagStopped);
  EXPECT_EQ(vectored(), 25u);
  EXPECT_EQ(bus.long_at(core.reg.a(7) + 2), start + 4);
}

// STOP itself completes and loads an SR with S clear, which banks A7 to the USP. The violation
// comes in the following step and stacks the address of the STOP, although the PC has moved past
// it.
TEST_F(KestrelControl, StopIntoUserStateRaisesThePrivilegeViolationAtTheStop) {
  use(m68000);
  supervisor();
  run({0x4E72, 0x0000, 0x4E71});
  EXPECT_EQ(core.reg.a(7), usp);
  const std::int64_t before = core.clock;
  core.execute();
  EXPECT_EQ(core.clock - before, 4);
  EXPECT_EQ(vectored(), 8u);
  EXPECT_EQ(core.reg.a(7), ssp - 6);
  EXPECT_EQ(bus.long_at(ssp - 4), start);
}

// The stacked SR is still 0x0015, so the immediate 0x2700 was not loaded before the privilege
// check. One hook is recorded even though the instruction is refused.
TEST_F(KestrelControl, StopInUserStateTakesNoImmediate) {
  use(m68000);
  user(0x0015);
  EXPECT_EQ(run({0x4E72, 0x2700}), 34);
  EXPECT_EQ(vectored(), 8u);
  EXPECT_EQ(bus.long_at(core.reg.a(7) + 2), start);
  EXPECT_EQ(bus.word_at(core.reg.a(7)), 0x0015);
  EXPECT_EQ(core.hooks.size(), 1u);
}

// The popped SR of 0 clears S, so A7 becomes the USP, and the supervisor stack, 6 bytes higher
// after the pop, is kept in the ISP.
TEST_F(KestrelControl, Rte68000IntoUserStateBanksTheSupervisorStack) {
  use(m68000);
  supervisor();
  bus.word(ssp, 0x0000);
  bus.put_long(ssp + 2, handler);
  EXPECT_EQ(run({0x4E73}), 20);
  EXPECT_FALSE(core.reg.sr.s);
  EXPECT_EQ(core.reg.a(7), usp);
  EXPECT_EQ(core.reg.isp, ssp + 6);
  EXPECT_EQ(core.reg.pc, handler);

  user();
  EXPECT_EQ(run({0x4E73}), 34);
  EXPECT_EQ(vectored(), 8u);
}

// Each round starts from an acceptable format 8 frame and spoils one word: first the format word,
// turned into format 2, then the word at offset 26, made non-zero.
TEST_F(KestrelControl, Rte68010RejectsOtherFormatsAndFaultedFrames) {
  use(m68010);
  for (const auto& [offset, value] : {std::pair{6u, 0x2018}, std::pair{26u, 0x0400}}) {
    supervisor();
    bus.word(ssp + 6, 0x8008);
    bus.word(ssp + 26, 0);
    bus.word(ssp + offset, static_cast<std::uint16_t>(value));
    // The refused RTE adds no cycles. Its format error is vector 14, and the stack pointer is not
    // moved past the rejected frame.
    EXPECT_EQ(run({0x4E73}), 0) << offset;
    EXPECT_EQ(vectored(), 14u);
    EXPECT_EQ(core.reg.a(7), ssp - 8);  // the error's own frame below the rejected one
    EXPECT_EQ(bus.long_at(ssp - 6), start + 2);
  }
}

// A format 8 frame with zero at offset 26 is accepted. All 58 bytes come off the stack, though
// just the SR and the PC are checked as restored.
TEST_F(KestrelControl, Rte68010UnstacksAFormat8Frame) {
  use(m68010);
  supervisor();
  bus.word(ssp, 0x2015);
  bus.put_long(ssp + 2, handler);
  bus.word(ssp + 6, 0x8008);
  bus.word(ssp + 26, 0);
  EXPECT_EQ(run({0x4E73}), 24);
  EXPECT_EQ(core.reg.a(7), ssp + 58);
  EXPECT_EQ(core.getSR(), 0x2015);
  EXPECT_EQ(core.reg.pc, handler);
}

// Two frames are unstacked in one RTE. The format 1 frame at the MSP supplies SR 0x2700, which
// clears M and moves A7 to the ISP; its PC, 0x1234, is dropped. The format 0 frame at 0x9000 then
// supplies the final SR and PC. Each stack ends 8 bytes higher.
TEST_F(KestrelControl, Rte68020FollowsAThrowawayFrameToTheInterruptStack) {
  use(m68020);
  supervisor(0x3700);  // M set: A7 is the MSP
  core.reg.isp = 0x9000;
  bus.word(ssp, 0x2700);
  bus.put_long(ssp + 2, 0x1234);
  bus.word(ssp + 6, 0x1064);
  bus.word(0x9000, 0x0004);
  bus.put_long(0x9002, handler);
  bus.word(0x9006, 0x0064);
  core.syncs.clear();
  EXPECT_EQ(run({0x4E73}), 20);
  // The whole cost is reported in a single sync of 20 cycles, not one per frame.
  EXPECT_EQ(core.syncs, std::vector<int>{20});
  EXPECT_EQ(core.getSR(), 0x0004);
  EXPECT_EQ(core.reg.pc, handler);
  EXPECT_EQ(core.reg.msp, ssp + 8);
  EXPECT_EQ(core.reg.isp, 0x9008u);

  // Format 8, which the 68010 accepts, is a format error here.
  supervisor();
  bus.word(ssp + 6, 0x8008);
  EXPECT_EQ(run({0x4E73}), 4);
  EXPECT_EQ(vectored(), 14u);
}

// The 68000 lets user code read the SR and changes just the low word of D0. On the 68010 the same
// opcode traps, and D0 must keep its old value.
TEST_F(KestrelControl, MoveFromSrIsPrivilegedFromThe68010) {
  use(m68000);
  user(0x0013);
  core.reg.d(0) = 0xABCD0000;
  EXPECT_EQ(run({0x40C0, 0x4E71}), 6);
  EXPECT_EQ(core.reg.d(0), 0xABCD0013);

  use(m68010);
  user(0x0013);
  core.reg.d(0) = 0xABCD0000;
  EXPECT_EQ(run({0x40C0, 0x4E71}), 38);
  EXPECT_EQ(core.reg.d(0), 0xABCD0000u);
  EXPECT_EQ(vectored(), 8u);
}

// The opcode stores the SR through -(A7). The 68000 reads the destination before the prefetch and
// the write; the 68010 leaves that read out, yet both take 14 cycles.
TEST_F(KestrelControl, MoveFromSrToMemoryReadsFirstOnlyOnThe68000) {
  use(m68000);
  supervisor(0x2705);
  EXPECT_EQ(run({0x40E7, 0x4E71}), 14);
  EXPECT_EQ(order(), (std::vector<step>{{kind::read16, ssp - 2}, {kind::read16, start + 4}, {kind::write16, ssp - 2}}));
  EXPECT_EQ(core.reg.a(7), ssp - 2);
  EXPECT_EQ(bus.word_at(ssp - 2), 0x2705);
  EXPECT_EQ(core.writeBuffer, 0x2705);

  use(m68010);
  supervisor(0x2705);
  EXPECT_EQ(run({0x40E7, 0x4E71}), 14);
  EXPECT_EQ(order(), (std::vector<step>{{kind::read16, start + 4}, {kind::write16, ssp - 2}}));
}

// The low five bits of 0xFFE0 are zero, so the flags clear. The ones above them must not reach the
// SR, whose upper byte stays 0x27.
TEST_F(KestrelControl, MoveToCcrTakesOnlyTheFlagBits) {
  use(m68000);
  supervisor(0x271F);
  EXPECT_EQ(run({0x44FC, 0xFFE0, 0x4E71}), 16);
  EXPECT_EQ(core.getSR(), 0x2700);
  // The word behind the next opcode is read twice.
  EXPECT_EQ(order(),
            (std::vector<step>{{kind::read16, start + 4}, {kind::read16, start + 6}, {kind::read16, start + 6}}));
}

// 0x7700 sets T0, S, M and mask 7. Where M sticks, A7 changes to the MSP at 0x9000 and the old A7
// is kept in the ISP; on the two earlier models A7 stays at ssp.
TEST_F(KestrelControl, MoveToSrSetsMAndT0OnlyFromThe68020) {
  for (Model model : {m68000, m68010, m68020}) {
    use(model);
    supervisor();
    core.reg.msp = 0x9000;
    run({0x46FC, 0x7700, 0x4E71});
    const bool later = model == m68020;
    EXPECT_EQ(core.reg.sr.m, later);
    EXPECT_EQ(core.reg.sr.t0, later);
    EXPECT_EQ(core.reg.a(7), later ? 0x9000u : ssp);
    if (later) {
      EXPECT_EQ(core.reg.isp, ssp);
    }
  }
}

// The second run reads back what the first one stored, so their order matters. In user state the
// same opcode is a privilege violation.
TEST_F(KestrelControl, UspMovesCopyBothWays) {
  use(m68000);
  supervisor();
  core.reg.a(0) = 0x1234;
  EXPECT_EQ(run({0x4E60, 0x4E71}), 4);  // MOVE A0,USP
  EXPECT_EQ(core.reg.usp, 0x1234u);
  EXPECT_EQ(run({0x4E69, 0x4E71}), 4);  // MOVE USP,A1
  EXPECT_EQ(core.reg.a(1), 0x1234u);
  user();
  EXPECT_EQ(run({0x4E60, 0x4E71}), 34);
  EXPECT_EQ(vectored(), 8u);
}

// The extension word holds the register in its top four bits and the control register number
// below. 0x9801 has the top bit set, so it names an address register: A1 and number 0x801.
TEST_F(KestrelControl, MovecKeepsThreeFunctionCodeBitsAndReachesAddressRegisters) {
  use(m68010);
  supervisor();
  core.reg.d(0) = 0xFFFFFFFF;
  EXPECT_EQ(run({0x4E7B, 0x0000, 0x4E71}), 10);  // MOVEC D0,SFC
  EXPECT_EQ(core.reg.sfc, 7u);
  core.reg.vbr = 0x00ABCDE0;
  EXPECT_EQ(run({0x4E7A, 0x9801, 0x4E71}), 12);  // MOVEC VBR,A1
  EXPECT_EQ(core.reg.a(1), 0x00ABCDE0u);
}

// The first access is a prefetch, so the extension word has been consumed before the frame is
// written. The destination register must stay untouched.
TEST_F(KestrelControl, MovecRejectsCacrOnThe68010AfterItsExtensionWord) {
  use(m68010);
  supervisor();
  core.reg.d(0) = 0x5555;
  EXPECT_EQ(run({0x4E7A, 0x0002, 0x4E71}), 38);
  EXPECT_EQ(core.reg.d(0), 0x5555u);
  EXPECT_EQ(vectored(), 4u);
  EXPECT_EQ(order().front(), step(kind::read16, start + 4));
}

// The three numbers in the inner loop are expected to be refused on each of the five models. CAAR,
// number 0x802, divides them: refused on the 68010, stored on the others.
TEST_F(KestrelControl, MovecNumbersPerModel) {
  for (Model model : {Model::M68010, Model::M68EC020, Model::M68020, Model::M68030, Model::M68040}) {
    for (std::uint16_t number : {0x003, 0x805, 0xFFF}) {
      use(model);
      supervisor();
      run({0x4E7B, number, 0x4E71});
      EXPECT_EQ(vectored(), 4u) << static_cast<int>(model) << " " << number;
    }
    use(model);
    supervisor();
    core.reg.d(2) = 0x12345678;
    run({0x4E7B, 0x2802, 0x4E71});  // MOVEC D2,CAAR
    // The loop does not clear CAAR itself. With the 68010 first, a value stored by an accepting
    // model cannot disturb its check for 0.
    const bool accepted = model != Model::M68010;
    EXPECT_EQ(core.reg.caar, accepted ? 0x12345678u : 0u) << static_cast<int>(model);
  }
}

// With M clear the active stack is the ISP and lives in A7, so reading ISP must give A7. Writing
// the MSP then changes the stored field and leaves A7 alone.
TEST_F(KestrelControl, MovecStackPointersFollowM) {
  use(m68020);
  supervisor();
  core.reg.msp = 0x9000;
  run({0x4E7A, 0x0804, 0x4E71});  // MOVEC ISP,D0 with M = 0: A7
  EXPECT_EQ(core.reg.d(0), ssp);
  core.reg.d(1) = 0x7777;
  run({0x4E7B, 0x1803, 0x4E71});  // MOVEC D1,MSP writes the field
  EXPECT_EQ(core.reg.msp, 0x7777u);
  EXPECT_EQ(core.reg.a(7), ssp);
  core.reg.d(1) = 0x12345;
  // The low two bits of 0x12345 are 01, which leaves 1 in the register.
  run({0x4E7B, 0x1002, 0x4E71});  // MOVEC D1,CACR: masked, the hook sees the value as given
  EXPECT_EQ(core.reg.cacr, 0x1u);
  EXPECT_EQ(core.events.back(), (std::pair<std::string, std::uint32_t>{"cacr", 0x12345}));
}

// The source register is also the one being stepped, and the value stored is the address after the
// increment, data + 4.
TEST_F(KestrelControl, MovesStoresTheSteppedRegisterThroughDfc) {
  use(m68010);
  supervisor();
  core.reg.dfc = 3;
  core.reg.a(1) = data;
  std::vector<unsigned> codes;
  // The function code is read while the bus access is under way, because the core goes back to its
  // normal source afterwards. The long is written as two words, so two codes are collected.
  bus.during = [&](const bus_call& call) {
    if (call.kind == kind::write16 && call.address >= data && call.address < data + 4) codes.push_back(core.readFC());
  };
  EXPECT_EQ(run({0x0E99, 0x9800, 0x4E71}), 22);  // MOVES.L A1,(A1)+
  EXPECT_EQ(bus.long_at(data), data + 4);
  EXPECT_EQ(core.reg.a(1), data + 4);
  EXPECT_EQ(codes, (std::vector<unsigned>{3, 3}));
  EXPECT_EQ(core.fcSource, 0);
}

// The privilege check must come before the operand write, so no bus call may carry the data
// address.
TEST_F(KestrelControl, MovesInUserStateTouchesNoOperand) {
  use(m68010);
  user();
  core.reg.a(1) = data;
  EXPECT_EQ(run({0x0E99, 0x9800, 0x4E71}), 38);
  EXPECT_EQ(vectored(), 8u);
  for (const bus_call& call : bus.calls) EXPECT_NE(call.address, data);
}

// A word loaded into A2 fills the whole register: 0x8001 becomes 0xFFFF8001.
TEST_F(KestrelControl, MovesLoadsSignExtendedIntoAddressRegisters) {
  use(m68020);
  supervisor();
  core.reg.a(1) = data;
  bus.word(data, 0x8001);
  EXPECT_EQ(run({0x0E51, 0xA000, 0x4E71}), 11);  // MOVES.W (A1),A2 on the M68020: 9 + 2
  EXPECT_EQ(core.reg.a(2), 0xFFFF8001u);
  // The word at data is left over from the first half. On this model the instruction takes 9
  // cycles, without the 2 extra, and for a data register just the low word is checked.
  use(Model::M68030);
  supervisor();
  core.reg.a(1) = data;
  EXPECT_EQ(run({0x0E51, 0x2000, 0x4E71}), 9);  // MOVES.W (A1),D2
  EXPECT_EQ(core.reg.d(2) & 0xFFFF, 0x8001u);
}

// The hook is stamped with the clock after all 132 cycles. In user state the instruction is
// refused before it gets that far, so the list stays empty.
TEST_F(KestrelControl, ResetSpendsItsCyclesBeforeTheHook) {
  use(m68000);
  supervisor();
  const std::int64_t before = core.clock;
  EXPECT_EQ(run({0x4E70, 0x4E71}), 132);
  EXPECT_EQ(core.hooks, (std::vector<instruction_hook>{
                            {"did", "execReset", Instr::RESET, Mode::Implied, Size::Long, 0x4E70, before + 132}}));
  core.hooks.clear();
  user();
  EXPECT_EQ(run({0x4E70, 0x4E71}), 34);
  EXPECT_EQ(vectored(), 8u);
  EXPECT_TRUE(core.hooks.empty());
}

TEST_F(KestrelControl, TasSetsBitSevenAfterTheHook) {
  use(m68000);
  supervisor(0x2710);
  core.reg.a(0) = data;
  // Bus calls go into the same event list as the hooks, so that their relative order can be
  // compared.
  bus.during = [&](const bus_call& call) { core.events.emplace_back("bus", call.address); };
  EXPECT_EQ(run({0x4AD0, 0x4E71}), 14);
  // Gives an event's first position in the list, or the list's length when it is missing, so a
  // missing hook fails the comparison too.
  const auto at = [&](const std::pair<std::string, std::uint32_t>& event) {
    return std::find(core.events.begin(), core.events.end(), event) - core.events.begin();
  };
  EXPECT_LT(at({"will execTasEa", 0x4AD0}), at({"bus", data}));
  EXPECT_EQ(core.hooks.front(), (instruction_hook{"will", "execTasEa", Instr::TAS, Mode::AddrInd, Size::Byte,
                                                  0x4AD0, core.clock - 14}));
  // The flags describe the byte before bit 7 was set: it was zero, so Z is set and N clear, and X
  // survives.
  EXPECT_EQ(bus.ram[data], 0x80);
  EXPECT_EQ(core.getCCR(), X | Z);
  EXPECT_EQ(order(), (std::vector<step>{{kind::read8, data}, {kind::write8, data}, {kind::read16, start + 4}}));

  // The register form changes the low byte alone and needs no operand access, hence 4 cycles.
  core.reg.d(3) = 0x12345600;
  EXPECT_EQ(run({0x4AC3, 0x4E71}), 4);
  EXPECT_EQ(core.reg.d(3), 0x12345680u);
  EXPECT_EQ(core.getCCR(), X | Z);
}

// The stacked PC is the address of the breakpoint opcode itself, not the one after it. The hook
// still runs although the instruction ends in vector 4.
TEST_F(KestrelControl, BkptIsAnIllegalInstructionAtItsOwnAddress) {
  use(m68010);
  supervisor();
  EXPECT_EQ(run({0x484B, 0x4E71}), 38);
  EXPECT_EQ(vectored(), 4u);
  EXPECT_EQ(bus.long_at(core.reg.a(7) + 2), start);
  EXPECT_EQ(core.hooks.front().name, "execBkpt");
}

}  // namespace
