// Kestrel's reset, execution step, interrupts, exception entry and faults, and the board-facing wrapper.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <future>
#include <stdexcept>
#include <thread>
#include <typeinfo>

#include "cpu/kestrel/m68000_cpu.h"
#include "tests/cpu/kestrel/kestrel_test_bus.h"

namespace {

using namespace kestrel_test;
using kestrel::Kestrel;
using kestrel::Model;

// Reset loads these from addresses 0 and 4. They lie clear of the vector table and of the handlers
// at 0x4000 and above.
constexpr std::uint32_t reset_sp = 0x8000;
constexpr std::uint32_t reset_pc = 0x1000;

// Vector v points at 0x4000 + 16 v; every opcode there and at the reset PC is ILLEGAL unless a test says so.
std::uint32_t handler(std::uint32_t vector) { return 0x4000 + 16 * vector; }

// Two opcodes are placed at each target because the prefetch queue holds two words. A test that
// keeps stepping therefore runs ILLEGAL again and again and lands in handler(4).
void load_vectors(flat_bus& bus) {
  bus.put_long(0, reset_sp);
  bus.put_long(4, reset_pc);
  for (std::uint32_t v = 2; v < 256; ++v) {
    bus.put_long(v * 4, handler(v));
    bus.words(handler(v), {0x4AFC, 0x4AFC});
  }
  bus.words(reset_pc, {0x4AFC, 0x4AFC});
}

// The bus logs its accesses and the core logs its hooks as events, so tests can check their order
// as well as the final state.
struct KestrelStep : testing::Test {
  recording_bus bus;
  hook_core core{bus};

  // The vectors must be in memory before reset reads them. Both logs are cleared last, so a test
  // sees just what its own steps caused.
  void SetUp() override {
    load_vectors(bus);
    core.reset();
    bus.core = &core;
    bus.calls.clear();
    core.events.clear();
  }
  // The word and long the 68000 short frame holds.
  std::uint16_t stacked_sr() { return bus.word_at(core.reg.a(7)); }
  std::uint32_t stacked_pc() { return bus.long_at(core.reg.a(7) + 2); }
};

// Odd start values show the rounding: a stack of 0x12345 becomes 0x12344 and a PC of 0x1001
// becomes 0x1000. The refill then takes IRD and IRC from 0x1000 and 0x1002.
TEST(KestrelReset, LoadsStackAndPcFromTheFirstEightBytesAndKeepsTheClock) {
  flat_bus bus;
  m68000_cpu::core core(bus);
  EXPECT_EQ(core.flags, 0u);
  EXPECT_EQ(core.queue.ird, 0);
  EXPECT_EQ(core.fcl, 2);

  bus.words(0, {0x0001, 0x2345, 0x0000, 0x1001});
  bus.words(0x1000, {0x4AFC, 0x1234});
  // Both are set to odd-looking values so that the test can tell what reset keeps, the clock, from
  // what it clears, the interrupt level.
  core.clock = 777;
  core.ipl = 5;
  core.reset();
  EXPECT_EQ(core.getSR(), 0x2700);
  EXPECT_EQ(core.reg.a(7), 0x00012344u);
  EXPECT_EQ(core.reg.isp, 0x00012344u);
  EXPECT_EQ(core.reg.usp, 0u);
  EXPECT_EQ(core.reg.pc, 0x1000u);
  EXPECT_EQ(core.reg.pc0, 0x1000u);
  EXPECT_EQ(core.queue.ird, 0x4AFC);
  EXPECT_EQ(core.queue.irc, 0x1234);
  EXPECT_EQ(core.flags, Kestrel::flagCheckIrq);
  EXPECT_EQ(core.ipl, 0);
  EXPECT_EQ(core.clock, 777);

  m68000_cpu cpu(bus);
  cpu.hold_irq(4);
  cpu.reset();
  EXPECT_EQ(cpu.sr(), 0x2700);
  EXPECT_EQ(cpu.address_register(7), 0x00012344u);
  // Register numbers 7 and 15 both name A7.
  EXPECT_EQ(cpu.address_register(15), 0x00012344u);
  EXPECT_EQ(cpu.pc(), 0x1000u);
  EXPECT_EQ(cpu.irq_level(), 0);
}

// The watchpoint sits on the second word that the refill reads. It must stay silent during reset,
// yet its check flag must still be set afterwards and the halted flag gone.
TEST(KestrelReset, EndsTheHaltedStateAndSkipsWatchpointsWhileRefillingTheQueue) {
  flat_bus flat;
  hook_core core(flat);
  load_vectors(flat);
  core.debugger.watchpoints.setAt(reset_pc + 2);
  core.halt();
  core.reset();
  EXPECT_EQ(core.events.back().first, "reset");
  EXPECT_EQ(core.flags, Kestrel::flagCheckIrq | Kestrel::flagCheckWatchpoints);
  for (const auto& event : core.events) EXPECT_NE(event.first, "watchpoint");
}

// Zero and negative budgets return 0 without a single bus access, so the registers keep their
// reset values.
TEST(KestrelM68000Cpu, ANonPositiveBudgetRunsNothing) {
  recording_bus bus;
  load_vectors(bus);
  m68000_cpu cpu(bus);
  cpu.reset();
  bus.calls.clear();
  EXPECT_EQ(cpu.execute(0), 0);
  EXPECT_EQ(cpu.execute(-5), 0);
  EXPECT_TRUE(bus.calls.empty());
  EXPECT_EQ(cpu.pc(), reset_pc);
  EXPECT_EQ(cpu.sr(), 0x2700);
  EXPECT_EQ(cpu.address_register(7), reset_sp);
}

// The core calls its bus through the field, so a bus swapped in between runs gets the next access.
TEST(KestrelM68000CpuCore, AccessesGoToTheBusTheFieldNamesNow) {
  // Both buses hold the same vectors, so the core can carry on after the swap and the call logs
  // alone tell which bus was used.
  recording_bus first, second;
  load_vectors(first);
  load_vectors(second);
  m68000_cpu::core core(first);
  core.reset();
  core.bus = &second;
  first.calls.clear();
  core.execute();
  EXPECT_TRUE(first.calls.empty());
  EXPECT_FALSE(second.calls.empty());
}

// Dispatch rebuilds each handler with a zero this-adjustment; on every table entry that must be the same handler.
TEST(KestrelDispatch, EveryHandlerIsTheSameWithItsAdjustmentWrittenAsZero) {
  flat_bus bus;
  m68000_cpu::core core(bus);
  for (Model model : {Model::M68000, Model::M68010, Model::M68020}) {
    core.setModel(model, model);
    // Mismatches are counted over the whole table and checked once per model, so a failure gives
    // one message instead of one for each opcode.
    int differing = 0;
    for (int op = 0; op < Kestrel::tableSize; ++op) {
      differing += Kestrel::plainHandler(core.exec[op]) != core.exec[op];
      // Loop table entries can be null, so they are tested before the comparison; entries of the
      // normal table are compared as they are.
      if (core.loop[op]) differing += Kestrel::plainHandler(core.loop[op]) != core.loop[op];
    }
    EXPECT_EQ(differing, 0) << "model " << static_cast<int>(model);
  }
}

// The wrapper returns the 10 cycles asked for, although the ILLEGAL it ran costs 34. The complete
// frame on the stack proves that the instruction was not cut short.
TEST(KestrelM68000Cpu, ABudgetRunsWholeInstructionsAndReturnsItself) {
  flat_bus bus;
  load_vectors(bus);
  m68000_cpu cpu(bus);
  cpu.reset();
  const std::uint16_t old_sr = cpu.sr();
  EXPECT_EQ(cpu.execute(10), 10);
  EXPECT_EQ(cpu.address_register(7), reset_sp - 6);
  EXPECT_EQ(bus.word_at(reset_sp - 6), old_sr);
  EXPECT_EQ(bus.long_at(reset_sp - 4), reset_pc);
  // 0x10 is the table slot of vector 4, the illegal instruction.
  EXPECT_EQ(cpu.pc(), bus.long_at(0x10));

  // The same run on the bare core: one ILLEGAL overshoots the 10-cycle target to 34.
  m68000_cpu::core core(bus);
  core.reset();
  core.clock = 100;
  core.executeCycles(10);
  EXPECT_EQ(core.clock, 134);
}

// Also fixes the hook order around exception entry: one before it, one at the jump to the handler
// and one after, each given the vector number.
TEST_F(KestrelStep, IllegalStacksItsOwnAddressAndCosts34) {
  const std::uint16_t old_sr = core.getSR();
  core.execute();
  using event = std::pair<std::string, std::uint32_t>;
  EXPECT_EQ(core.events, (std::vector<event>{{"will", 4}, {"jump", 4}, {"did", 4}}));
  EXPECT_EQ(core.clock, 34);
  EXPECT_EQ(core.reg.a(7), reset_sp - 6);
  EXPECT_EQ(stacked_sr(), old_sr);
  EXPECT_EQ(stacked_pc(), reset_pc);
  EXPECT_EQ(core.reg.pc, handler(4));
  EXPECT_EQ(core.exception, 4u);
}

struct line_case {
  Model model;
  std::uint16_t opcode;
  std::uint32_t vector;
  int cycles;
  int frame_bytes;
};

// Runs one unimplemented opcode per row and checks where it leads, what it costs and how large its
// frame is.
class KestrelLineOpcodes : public KestrelStep, public testing::WithParamInterface<line_case> {};

TEST_P(KestrelLineOpcodes, VectorStackAndCost) {
  const line_case c = GetParam();
  core.setModel(c.model, c.model);
  bus.words(reset_pc, {c.opcode, 0x4E71});
  // SetUp's reset has already prefetched the ILLEGAL, so a second reset is needed to get the new
  // opcode into the queue. It leaves the clock at 0, which lets the test compare the clock with
  // the cost directly.
  core.reset();
  core.execute();
  EXPECT_EQ(core.clock, c.cycles);
  EXPECT_EQ(core.reg.pc, handler(c.vector));
  EXPECT_EQ(core.reg.a(7), reset_sp - c.frame_bytes);
  EXPECT_EQ(stacked_pc(), reset_pc);
  // Eight-byte frames end with the vector offset, with format 0 above it: vector 10 gives 0x28.
  if (c.frame_bytes == 8) {
    EXPECT_EQ(bus.word_at(core.reg.a(7) + 6), c.vector * 4);
  }
}

INSTANTIATE_TEST_SUITE_P(Models, KestrelLineOpcodes,
                         testing::Values(line_case{Model::M68000, 0xA123, 10, 34, 6},
                                         line_case{Model::M68000, 0xF000, 11, 34, 6},
                                         line_case{Model::M68010, 0xA123, 10, 4, 8},
                                         line_case{Model::M68010, 0xF000, 11, 38, 8},
                                         line_case{Model::M68010, 0x4AFC, 4, 38, 8},
                                         line_case{Model::M68020, 0xA123, 10, 20, 8},
                                         line_case{Model::M68020, 0xF000, 11, 34, 8}));

// With the low bit of the VBR dropped, vector 4 is read at 0x1000 + 16 = 0x1010. The four words of
// the 68010 frame go out first, so the vector fetch is call number 4, counted from zero.
TEST_F(KestrelStep, The68010FetchesVectorsRelativeToVbrWithBitZeroCleared) {
  core.setModel(Model::M68010, Model::M68010);
  core.reset();
  core.reg.vbr = 0x1001;
  bus.put_long(0x1010, 0x6000);
  bus.calls.clear();
  core.execute();
  ASSERT_GE(bus.calls.size(), 4u);
  EXPECT_EQ(bus.calls[4].address, 0x1010u);  // after the four frame writes
  EXPECT_EQ(core.reg.pc, 0x6000u);
}

// An interrupt takes two steps, as the core acts on the level it sampled during the previous
// instruction. The acknowledge raises the mask to the level taken and, as the level was held,
// takes it off the lines.
TEST(KestrelM68000CpuCore, HeldLevelIsTakenAfterAnInstructionSampledItAndThenWithdrawn) {
  flat_bus bus;
  load_vectors(bus);
  m68000_cpu::core core(bus);
  core.reset();
  core.setSR(0x2500);
  core.held_irq_level = 6;  // what hold_irq(6) leaves, on a core with mask 5
  core.setIPL(6);
  core.execute();  // the ILLEGAL's refill samples the lines
  EXPECT_EQ(core.reg.ipl, 6);
  EXPECT_EQ(core.reg.pc, handler(4));
  core.execute();
  EXPECT_EQ(core.reg.pc, handler(24 + 6));
  EXPECT_EQ(core.reg.sr.ipl, 6);
  EXPECT_EQ(core.ipl, 0);
  EXPECT_EQ(core.held_irq_level, 0);
}

// Level 7 gets through even with the mask at 7 after reset. The three parts differ in whether the
// level is withdrawn once it has been taken.
TEST(KestrelM68000Cpu, HeldAndLevelInterruptsAtLevelSeven) {
  flat_bus bus;
  load_vectors(bus);
  m68000_cpu cpu(bus);
  cpu.reset();
  cpu.hold_irq(7);
  // The ILLEGAL uses 34 of the 40 cycles, so the budget still has room for a second step, which
  // takes the interrupt.
  cpu.execute(40);  // ILLEGAL samples, then level 7 is taken whatever the mask
  EXPECT_EQ(cpu.irq_level(), 0);
  EXPECT_EQ(cpu.sr() & 0x0700, 0x0700);
  EXPECT_EQ(bus.word_at(cpu.address_register(7)), 0x2700);

  // Below the mask nothing is taken and the held level stays on the lines.
  cpu.reset();
  cpu.hold_irq(6);
  cpu.execute(100);
  EXPECT_EQ(cpu.irq_level(), 6);
  EXPECT_EQ(bus.long_at(cpu.address_register(7) + 2), handler(4));  // only ILLEGAL frames

  // A level set after a hold is no longer withdrawn by the acknowledge.
  cpu.reset();
  cpu.hold_irq(7);
  // Setting the level, even to the same value, ends the hold, so 7 is still on the lines after the
  // acknowledge.
  cpu.set_irq_level(7);
  cpu.execute(40);
  EXPECT_EQ(cpu.irq_level(), 7);

  cpu.hold_irq(3);
  cpu.reset();
  EXPECT_EQ(cpu.irq_level(), 0);
}

// Here the level is set without a hold, so taking vector 30 must leave it in place.
TEST_F(KestrelStep, LevelSetInterruptStaysOnTheLines) {
  core.setSR(0x2500);
  core.setIPL(6);
  core.execute();
  core.execute();
  EXPECT_EQ(core.reg.pc, handler(30));
  EXPECT_EQ(core.ipl, 6);
}

// Level 5 against mask 5 is not enough. The first step samples the level and keeps the check flag;
// the second compares, finds nothing to take and clears the flag, so later steps need not look
// again.
TEST_F(KestrelStep, LevelAtTheMaskIsNotTakenAndTheCheckEnds) {
  core.setSR(0x2500);
  core.setIPL(5);
  core.execute();
  EXPECT_TRUE(core.flags & Kestrel::flagCheckIrq);
  core.execute();
  EXPECT_FALSE(core.flags & Kestrel::flagCheckIrq);
  EXPECT_EQ(core.exception, 4u);
  EXPECT_EQ(core.reg.sr.ipl, 5);
}

// The flag is requested when the level changes, not when the same value is set again. Out-of-range
// values are pulled to the nearest end: 9 to 7 and -1 to 0.
TEST_F(KestrelStep, SetIplRequestsOneCheckPerChangeAndClampsToSeven) {
  core.flags = 0;
  core.setIPL(3);
  EXPECT_EQ(core.flags, Kestrel::flagCheckIrq);
  core.flags = 0;
  core.setIPL(3);
  EXPECT_EQ(core.flags, 0u);
  core.setIPL(9);
  EXPECT_EQ(core.ipl, 7);
  core.setIPL(-1);
  EXPECT_EQ(core.ipl, 0);
}

// The PC has different halves, so the log shows which half is written when: low word at sp + 4, SR
// at sp, high word at sp + 2.
TEST_F(KestrelStep, InterruptWritesLowPcThenSrThenHighPcAndCostsNothing) {
  core.setSR(0x2000);
  core.reg.pc = 0x00123456;
  core.setIPL(3);
  // Writing the sampled level by hand saves the instruction that would sample it, so the very
  // first step takes the interrupt.
  core.reg.ipl = 3;
  const std::uint32_t sp = core.reg.a(7) - 6;
  // Level 3 uses vector 24 + 3 = 27, whose slot is 27 * 4 = 0x6C.
  bus.put_long(0x6C, 0x5000);
  bus.calls.clear();
  core.execute();
  EXPECT_EQ(core.clock, 0);
  ASSERT_GE(bus.calls.size(), 5u);
  EXPECT_EQ(bus.calls[0], (bus_call{access::write16, sp + 4, 0x3456, 0, 1}));
  EXPECT_EQ(bus.calls[1], (bus_call{access::write16, sp, 0x2000, 0, 1}));
  EXPECT_EQ(bus.calls[2], (bus_call{access::write16, sp + 2, 0x0012, 0, 1}));
  EXPECT_EQ(bus.calls[3].address, 0x6Cu);
  EXPECT_EQ(bus.calls[4].address, 0x6Eu);
  EXPECT_EQ(core.reg.a(7), sp);
  EXPECT_EQ(core.reg.pc, 0x5000u);
  EXPECT_EQ(core.events.front(), (std::pair<std::string, std::uint32_t>{"interrupt", 3}));
}

// Level 4 beats mask 3, but the step that samples it still costs a cycle and leaves the core
// stopped. The next step takes vector 28 and adds no cycles.
TEST_F(KestrelStep, StoppedCoreSamplesOneCycleAtATimeAndWakesOnTheSecondStep) {
  core.setSR(0x2300);
  core.flags = Kestrel::flagStopped;
  core.execute();
  EXPECT_EQ(core.clock, 1);
  core.setIPL(4);
  core.execute();  // samples only
  EXPECT_EQ(core.clock, 2);
  EXPECT_TRUE(core.flags & Kestrel::flagStopped);
  core.execute();
  EXPECT_EQ(core.reg.pc, handler(28));
  EXPECT_FALSE(core.flags & Kestrel::flagStopped);
  EXPECT_EQ(core.clock, 2);
}

// A stopped core has its PC past the STOP and its immediate, at 0x2004. The violation must stack
// 0x2000, the address of the STOP.
TEST_F(KestrelStep, StoppedInUserModeRaisesAPrivilegeViolation) {
  core.setSR(0x0000);
  core.flags = Kestrel::flagStopped;
  core.reg.pc = 0x2004;
  core.execute();
  EXPECT_EQ(core.clock, 4);
  EXPECT_EQ(core.reg.pc, handler(8));
  EXPECT_EQ(stacked_pc(), 0x2002u - 2);  // PC - 2 after the step's own - 2
  EXPECT_FALSE(core.flags & Kestrel::flagStopped);
}

// Clearing S puts the USP in A7 and stores the old A7 in the ISP; setting it swaps them back.
TEST_F(KestrelStep, SetSrBanksTheStackPointersAndKeepsT0AndMOnA68000) {
  core.reg.usp = 0x3000;
  core.setSR(0x5F00);  // T0, M set, S clear
  EXPECT_EQ(core.reg.a(7), 0x3000u);
  EXPECT_EQ(core.reg.isp, reset_sp);
  EXPECT_FALSE(core.reg.sr.t0);
  EXPECT_FALSE(core.reg.sr.m);
  core.setSR(0x2700);
  EXPECT_EQ(core.reg.a(7), reset_sp);
  EXPECT_EQ(core.reg.usp, 0x3000u);
  EXPECT_EQ(core.getSR(), 0x2700);
  // Writing all ones shows which bits this model has: 0xA71F is T1, S, the three mask bits and the
  // five flags. T1 is also what turns on the tracing flag.
  core.setSR(0xFFFF);
  EXPECT_EQ(core.getSR(), 0xA71F);
  EXPECT_TRUE(core.flags & Kestrel::flagTracing);
}

// The software trap costs no cycles and leaves the PC in place, so the stacked PC is still
// reset_pc. The second step enters vector 9 before the replaced NOP runs, and both trace flags are
// then off.
TEST_F(KestrelStep, TraceIsTakenAtTheStartOfTheNextStepWithoutAnInstruction) {
  core.debugger.softwareTraps.set(0xA001, 0x4E71);
  bus.word(reset_pc, 0xA001);
  core.reset();
  core.setSR(0xA700);
  core.execute();  // the software trap: traced, costs nothing
  EXPECT_TRUE(core.flags & Kestrel::flagTraceException);
  bus.calls.clear();
  core.execute();
  EXPECT_EQ(core.clock, 0);
  EXPECT_EQ(core.reg.pc, handler(9));
  EXPECT_EQ(stacked_pc(), reset_pc);
  // The stacked SR keeps T1, since it is the state from before the entry.
  EXPECT_EQ(stacked_sr(), 0xA700);
  EXPECT_EQ(core.flags & (Kestrel::flagTracing | Kestrel::flagTraceException), 0u);
}

// The first step just swaps the original opcode into IRD and reports the trap; IRC and the PC do
// not move. The second step runs that opcode as if it had been fetched from there.
TEST_F(KestrelStep, SoftwareTrapRunsTheReplacedWordAtItsOwnAddress) {
  core.debugger.softwareTraps.set(0xA005, 0x4AFC);
  bus.words(reset_pc, {0xA005, 0x1234});
  core.reset();
  core.execute();
  EXPECT_EQ(core.clock, 0);
  EXPECT_EQ(core.events.back(), (std::pair<std::string, std::uint32_t>{"softwareTrap", reset_pc}));
  EXPECT_EQ(core.queue.ird, 0x4AFC);
  EXPECT_EQ(core.queue.irc, 0x1234);
  EXPECT_EQ(core.reg.pc, reset_pc);
  core.execute();
  EXPECT_EQ(core.clock, 34);
  EXPECT_EQ(stacked_pc(), reset_pc);
  EXPECT_EQ(core.debugger.softwareTraps.resolve(0xA005), 0x4AFC);
  // An opcode with no registered trap resolves to itself.
  EXPECT_EQ(core.debugger.softwareTraps.resolve(0xA006), 0xA006);
}

// The trap resolves to its own opcode, so each step costs nothing and changes nothing. A run that
// waits for the clock alone would not end.
TEST_F(KestrelStep, ZeroCycleStepsEndARunInsteadOfSpinning) {
  core.debugger.softwareTraps.set(0xA000, 0xA000);
  bus.word(reset_pc, 0xA000);
  core.reset();
  // Shared with the thread, because the thread is detached and the promise must live until it has
  // been set.
  auto done = std::make_shared<std::promise<void>>();
  std::future<void> finished = done->get_future();
  // Detached because joining would hang the test in the very case it looks for. On a timeout the
  // process aborts, since the thread would still be using the fixture's core.
  std::thread([this, done] {
    core.executeCycles(1000);
    done->set_value();
  }).detach();
  if (finished.wait_for(std::chrono::seconds(10)) != std::future_status::ready) {
    ADD_FAILURE() << "executeCycles did not return";
    std::abort();
  }
  EXPECT_EQ(core.clock, 0);
}

// 0x10 is the vector slot of the ILLEGAL, so the fault strikes inside exception entry. The core
// halts with the PC back at the opcode, and each later step costs 2 cycles without touching the
// bus.
TEST_F(KestrelStep, DoubleFaultHaltsAndAHaltedCoreOnlyBurnsTwoCycles) {
  bus.during = [](const bus_call& call) {
    if (call.address == 0x10) throw kestrel::DoubleFault();
  };
  core.execute();
  EXPECT_TRUE(core.flags & Kestrel::flagHalted);
  EXPECT_EQ(core.reg.pc, reset_pc);
  const std::int64_t before = core.clock;
  bus.calls.clear();
  core.execute();
  core.execute();
  EXPECT_EQ(core.clock, before + 4);
  EXPECT_TRUE(bus.calls.empty());
  // The hook is removed before reset, which is what ends the halted state.
  bus.during = nullptr;
  core.reset();
  EXPECT_FALSE(core.flags & Kestrel::flagHalted);
}

// The frame is 14 bytes, so A7 ends at 0x8000 - 14 = 0x7FF2. From the lowest address up it holds
// the status word, the fault address as a long, the opcode, the SR and the PC.
TEST_F(KestrelStep, AddressErrorWritesTheSevenWordFaultFrame) {
  core.processException(kestrel::AddressError({0x4A55, 0x1001, 0x4A50, 0x2700, 0x1000, 5, 5}));
  EXPECT_EQ(core.reg.a(7), 0x7FF2u);
  const std::uint16_t expected[7] = {0x4A55, 0x0000, 0x1001, 0x4A50, 0x2700, 0x0000, 0x1000};
  for (int i = 0; i < 7; ++i) EXPECT_EQ(bus.word_at(0x7FF2 + 2 * i), expected[i]) << i;
  EXPECT_EQ(core.reg.pc, handler(3));
  EXPECT_EQ(core.clock, 0);
}

// The fault carries an SR of 0, but the frame must hold 0x2700, the SR of the core itself. The
// format word is 8 in the top four bits plus offset 2 * 4, and the fault address follows the word
// at offset 8.
TEST_F(KestrelStep, The68010WritesFormatEightForABusError) {
  core.setModel(Model::M68010, Model::M68010);
  core.reset();
  core.processException(kestrel::BusError({0x4A55, 0x1001, 0x4A50, 0x0000, 0x1000, 5, 0x1105}));
  EXPECT_EQ(core.reg.a(7), reset_sp - 58);
  EXPECT_EQ(bus.word_at(core.reg.a(7)), 0x2700);
  EXPECT_EQ(bus.word_at(core.reg.a(7) + 6), 0x8000 + 2 * 4);
  EXPECT_EQ(bus.word_at(core.reg.a(7) + 8), 0x1105);
  EXPECT_EQ(bus.long_at(core.reg.a(7) + 10), 0x1001u);
  EXPECT_EQ(core.reg.pc, handler(2));
}

// ADD.W (A0),D0 looping behind a DBcc, its operand read failing: the fault is processed as from the normal
// table, and the loop ends so that the handler's own opcodes run next.
TEST_F(KestrelStep, ABusErrorInALoopStepTakesTheFaultTrapAndEndsTheLoop) {
  core.setModel(Model::M68010, Model::M68010);
  core.reset();
  core.reg.a(0) = 0x3000;
  bus.during = [](const bus_call& call) {
    if (call.address == 0x3000) throw kestrel::BusError({0xD050, 0x3000, 0xD050, 0x2700, 0x1000, 5, 0x0105});
  };
  // The queue and the flag are set by hand to the state in the middle of a loop, with the ADD next
  // and the DBcc behind it, so that execute() goes through the loop table at once.
  core.queue.ird = 0xD050;
  core.queue.irc = 0x51C9;
  core.flags = Kestrel::flagLooping;
  EXPECT_NO_THROW(core.execute());
  // Taken off before the next step, so that the handler's own accesses run without the hook.
  bus.during = nullptr;
  EXPECT_EQ(core.reg.pc, handler(2));
  EXPECT_FALSE(core.flags & Kestrel::flagLooping);
  core.execute();  // the ILLEGAL at the handler, through the normal table
  EXPECT_EQ(core.reg.pc, handler(4));
}

// The caller gets a std::exception, not the runtime_error thrown on the bus, so the original type
// and message do not get through. The typeid check is exact and would reject a derived class.
TEST_F(KestrelStep, AnyOtherExceptionReachesTheCallerAsAPlainOne) {
  bus.during = [](const bus_call& call) {
    if (call.address == 0x10) throw std::runtime_error("unsupported");
  };
  try {
    core.execute();
    FAIL() << "nothing thrown";
  } catch (const std::exception& e) {
    EXPECT_EQ(typeid(e), typeid(std::exception));
  }
}

// A trap returns to the instruction after it, so the PC is stacked as it stands. A privilege
// violation points at the opcode, so 2 is taken off: 0x2002 becomes 0x2000.
TEST_F(KestrelStep, TrapKindsPushTheirReturnAddressAndVector) {
  core.reg.pc = 0x2002;  // inside a handler, two past its opcode
  core.execException(kestrel::ExceptionType::Trap, 15);
  EXPECT_EQ(core.reg.pc, handler(47));
  EXPECT_EQ(stacked_pc(), 0x2002u);

  core.reg.pc = 0x2002;
  core.execException(kestrel::ExceptionType::Privilege, 0);
  EXPECT_EQ(stacked_pc(), 0x2000u);

  // A bus error raised directly writes the 92-byte format B, even on the 68000.
  const std::uint32_t sp = core.reg.a(7);
  // This frame takes its PC from PC0, so PC0 is set here; the format word 0xB008 is format B plus
  // offset 2 * 4.
  core.reg.pc0 = 0x2000;
  core.execException(kestrel::ExceptionType::BusError, 0);
  EXPECT_EQ(core.reg.a(7), sp - 92);
  EXPECT_EQ(bus.word_at(core.reg.a(7) + 6), 0xB008);
  EXPECT_EQ(bus.long_at(core.reg.a(7) + 2), 0x2000u);
}

// The 12-byte frame holds two addresses: where to go on, 0x2004 from the PC, and the dividing
// instruction, 0x2000 from PC0. Vector 5 gives the offset 0x14 below the format.
TEST_F(KestrelStep, The68020WritesFormatTwoForDivideByZero) {
  core.setModel(Model::M68020, Model::M68020);
  core.reset();
  core.reg.pc0 = 0x2000;
  core.reg.pc = 0x2004;
  core.execException(kestrel::ExceptionType::DivideByZero, 0);
  EXPECT_EQ(core.reg.a(7), reset_sp - 12);
  EXPECT_EQ(bus.long_at(core.reg.a(7) + 2), 0x2004u);
  EXPECT_EQ(bus.word_at(core.reg.a(7) + 6), 0x2014);
  EXPECT_EQ(bus.long_at(core.reg.a(7) + 8), 0x2000u);
}

// The first frame goes on the master stack with format 0 and the old SR, M included. M is then
// cleared, A7 changes to the ISP, and a second frame with format 1 and the same PC is written
// there. Level 2 gives vector 26 in both.
TEST_F(KestrelStep, The68020StacksAThrowawayFrameOnTheInterruptStackWhenMasterWasSet) {
  core.setModel(Model::M68020, Model::M68020);
  core.reset();
  core.reg.msp = 0x6000;
  core.setSR(0x3000);  // S and M, mask 0: A7 is now the MSP
  core.reg.pc = 0x2468;
  core.setIPL(2);
  core.reg.ipl = 2;
  core.execute();
  EXPECT_EQ(core.reg.msp, 0x6000u - 8);
  EXPECT_EQ(bus.word_at(0x6000 - 8), 0x3000);
  EXPECT_EQ(bus.word_at(0x6000 - 2), 26 * 4);
  EXPECT_FALSE(core.reg.sr.m);
  EXPECT_EQ(core.reg.a(7), reset_sp - 8);
  EXPECT_EQ(bus.word_at(core.reg.a(7) + 6), 0x1000 + 26 * 4);
  EXPECT_EQ(bus.long_at(core.reg.a(7) + 2), 0x2468u);
  EXPECT_EQ(core.reg.pc, handler(26));
}

// The 68020 keeps the two lowest bits, while the hook is given the full value. CAAR is stored
// unmasked.
TEST_F(KestrelStep, CacrIsMaskedByModelAndTheHookSeesTheValuePassed) {
  core.setModel(Model::M68020, Model::M68020);
  core.setCACR(0xFFFFFFFF);
  EXPECT_EQ(core.reg.cacr, 0x3u);
  EXPECT_EQ(core.events.back(), (std::pair<std::string, std::uint32_t>{"cacr", 0xFFFFFFFF}));
  core.setCAAR(0x12345678);
  EXPECT_EQ(core.reg.caar, 0x12345678u);
  // In supervisor state the function code is 4 plus the low part; with the source set to 2 it
  // comes from DFC instead.
  EXPECT_EQ(core.readFC(), 4 + core.fcl);
  core.fcSource = 2;
  core.reg.dfc = 5;
  EXPECT_EQ(core.readFC(), 5);
}

// The ILLEGAL at the reset PC jumps to the marked address, and the breakpoint is reported at the
// end of that step, while the instruction there has yet to run. Removing the last breakpoint turns
// the check flag off.
TEST_F(KestrelStep, BreakpointsAndSoftStopFireBeforeTheInstructionAtTheirAddress) {
  core.debugger.breakpoints.setAt(handler(4));
  core.execute();
  ASSERT_FALSE(core.events.empty());
  EXPECT_EQ(core.events.back(), (std::pair<std::string, std::uint32_t>{"breakpoint", handler(4)}));
  core.debugger.breakpoints.removeAt(handler(4));
  EXPECT_FALSE(core.flags & Kestrel::flagCheckBreakpoints);

  core.debugger.softStop = -1;
  // The check is requested by hand, because removing the breakpoint has just switched it off.
  // After firing once, the soft stop clears itself and the flag goes off again.
  core.debugger.breakpoints.setNeedsCheck(true);
  core.events.clear();
  core.execute();
  EXPECT_EQ(core.events.back(), (std::pair<std::string, std::uint32_t>{"softstop", handler(4)}));
  EXPECT_FALSE(core.debugger.softStop);
  EXPECT_FALSE(core.flags & Kestrel::flagCheckBreakpoints);
}

// The check flag is cleared on purpose, and the catchpoint on vector 4 must still fire. It comes
// after the first hook and before the jump hook, with the handler's opcode already in the queue.
TEST_F(KestrelStep, CatchpointFiresAfterTheQueueIsRefilledWhateverTheFlags) {
  core.debugger.catchpoints.setAt(4);
  core.flags &= ~Kestrel::flagCheckCatchpoints;
  core.execute();
  using event = std::pair<std::string, std::uint32_t>;
  EXPECT_EQ(core.events, (std::vector<event>{{"will", 4}, {"catchpoint", 4}, {"jump", 4}, {"did", 4}}));
  EXPECT_EQ(core.queue.ird, 0x4AFC);
}

}  // namespace
