// Kestrel's guard lists, soft stop and stepping, snapshot log, vector names and software-trap map.
#include <gtest/gtest.h>

#include "tests/cpu/kestrel/kestrel_test_bus.h"

namespace {

using namespace kestrel_test;
using kestrel::Kestrel;

// Exercises the debugger attached to a Kestrel core on a flat memory bus. The list, log and trap
// cases call the debugger directly and read the result back from it and from core.flags, the
// shared word in which the lists arm the core's checks. The stepping cases build on the same
// fixture: they load a short program, arm a stop, run execute() and read the events the core
// recorded. Members are built in declaration order, so bus has to stay ahead of core and core
// ahead of the debugger reference.
struct KestrelDebugger : testing::Test {
  flat_bus bus;
  hook_core core{bus};
  kestrel::Debugger& debugger = core.debugger;
};

TEST_F(KestrelDebugger, SetAtKeepsOneEntryPerAddressAndGrows) {
  kestrel::Guards& list = debugger.breakpoints;
  list.setAt(0x100);
  list.setAt(0x100);
  EXPECT_EQ(list.count, 1);
  // Five new addresses join the single 0x100 entry, giving six. Numbers run from 0 and end at
  // count, not capacity: 5 is the last entry, and 6 gives nullptr although the capacity is 8.
  for (std::uint32_t a = 0x200; a < 0x205; ++a) list.setAt(a);
  EXPECT_EQ(list.count, 6);
  EXPECT_EQ(list.capacity, 8);
  EXPECT_TRUE(list.guardNr(5)->enabled);
  EXPECT_EQ(list.guardNr(5)->addr, 0x204u);
  EXPECT_EQ(list.guardNr(6), nullptr);

  // Removal closes the gap, so 0x201 moves from number 2 to number 1. Entry numbers are not stable
  // across a removal; addresses are.
  list.removeAt(0x200);
  EXPECT_EQ(list.count, 5);
  EXPECT_EQ(list.guardNr(1)->addr, 0x201u);
  EXPECT_TRUE(core.flags & Kestrel::flagCheckBreakpoints);
}

TEST_F(KestrelDebugger, AGuardCoversTheAccessRangeAndSpendsItsIgnoreCount) {
  debugger.watchpoints.setAt(0x1001, 2);
  EXPECT_TRUE(core.flags & Kestrel::flagCheckWatchpoints);
  // An access of 2 bytes at 0x1002 misses the guard at 0x1001 and must not use up its ignore count
  // of 2. The same access at 0x1000 covers 0x1001: two hits are swallowed and the third reports.
  EXPECT_FALSE(debugger.watchpointMatches(0x1002, 2));
  EXPECT_FALSE(debugger.watchpointMatches(0x1000, 2));
  EXPECT_FALSE(debugger.watchpointMatches(0x1000, 2));
  EXPECT_TRUE(debugger.watchpointMatches(0x1000, 2));
  ASSERT_TRUE(debugger.watchpoints.hit);
  EXPECT_EQ(debugger.watchpoints.hit->addr, 0x1001u);

  debugger.watchpoints.guards[0].enabled = false;
  EXPECT_FALSE(debugger.watchpointMatches(0x1001, 1));
  debugger.watchpoints.removeAt(0x1001);
  EXPECT_FALSE(core.flags & Kestrel::flagCheckWatchpoints);
  EXPECT_FALSE(debugger.watchpointMatches(0x1001, 1));
}

TEST_F(KestrelDebugger, RemovingTheLastBreakpointOrAResetDisarmsASoftStop) {
  debugger.breakpoints.setAt(0x100);
  // Written directly, so the check flag comes from the breakpoint alone. Removing that breakpoint
  // clears the flag but leaves the pending address in place.
  debugger.softStop = 0x300;
  debugger.breakpoints.removeAt(0x100);
  EXPECT_FALSE(core.flags & Kestrel::flagCheckBreakpoints);
  EXPECT_TRUE(debugger.softStop);

  // A miss keeps the soft stop, while a match consumes it.
  EXPECT_FALSE(debugger.softstopMatches(0x302));
  EXPECT_TRUE(debugger.softstopMatches(0x300));
  EXPECT_FALSE(debugger.softStop);

  debugger.catchpoints.setAt(4);
  // The assignment replaces the earlier flags with one that the now empty breakpoint list does not
  // justify, so reset() has to drop it.
  core.flags = Kestrel::flagCheckBreakpoints;
  debugger.reset();
  EXPECT_EQ(core.flags, 0u);  // catchpoints are not re-derived
}

TEST_F(KestrelDebugger, SoftwareTrapsMapLineAOpcodes) {
  kestrel::SoftwareTraps& traps = debugger.softwareTraps;
  EXPECT_EQ(traps.set(0xA010, 0x4E71), 0xA010);
  // Setting a mapped opcode again replaces its instruction. An unmapped opcode resolves to itself.
  EXPECT_EQ(traps.set(0xA010, 0x4E75), 0xA010);
  EXPECT_EQ(traps.resolve(0xA010), 0x4E75);
  EXPECT_EQ(traps.resolve(0xA011), 0xA011);
  EXPECT_EQ(traps.find(0xA011), nullptr);
}

TEST_F(KestrelDebugger, LoggingKeepsTheLast256Snapshots) {
  for (int i = 0; i < 300; ++i) {
    core.reg.pc = static_cast<std::uint32_t>(i);
    debugger.logInstruction();
  }
  EXPECT_EQ(debugger.logCnt, 300);
  EXPECT_EQ(debugger.logBuffer[299 % 256].pc, 299u);
  // Slot 300 % 256 = 44 is the next to be overwritten, so it still holds the oldest snapshot.
  EXPECT_EQ(debugger.logBuffer[300 % 256].pc, 44u);  // the oldest kept is the 45th
  EXPECT_EQ(debugger.loggedInstructions(), 256);
  // logEntry counts back from the newest snapshot and logEntryAbs forward from the oldest, so with
  // a full log entry n of one is entry 255 - n of the other.
  EXPECT_EQ(debugger.logEntry(0).pc, 299u);
  EXPECT_EQ(debugger.logEntry(255).pc, 44u);
  EXPECT_EQ(debugger.logEntryAbs(0).pc, 44u);
  EXPECT_EQ(debugger.logEntryAbs(255).pc, 299u);
  debugger.enableLogging();
  EXPECT_TRUE(core.flags & Kestrel::flagLogging);
  debugger.disableLogging();
  EXPECT_FALSE(core.flags & Kestrel::flagLogging);
}

TEST_F(KestrelDebugger, EntriesAreEditedByNumberOrAddress) {
  kestrel::Guards& list = debugger.catchpoints;
  list.setAt(27);
  list.setAt(45);
  EXPECT_EQ(list.guardAddr(1), 45u);
  EXPECT_FALSE(list.guardAddr(2));
  list.replace(0, 45);  // taken: nothing changes
  EXPECT_EQ(list.guardAddr(0), 27u);
  list.replace(0, 28);
  EXPECT_EQ(list.guardAddr(0), 28u);
  list.setEnableAt(45, false);
  EXPECT_TRUE(list.isDisabledAt(45));
  EXPECT_TRUE(list.isEnabledNr(0));
  // No entry has address 99, so both questions answer false; one is not the negation of the other.
  EXPECT_FALSE(list.isEnabledAt(99));
  EXPECT_FALSE(list.isDisabledAt(99));
  list.setEnable(false);
  EXPECT_TRUE(list.isDisabledNr(0));
  list.setEnableNr(0, true);
  // With an ignore count of 1 the first match is swallowed and the second reports. The entry had
  // to be enabled again first.
  list.ignore(0, 1);
  EXPECT_FALSE(debugger.catchpointMatches(28));
  EXPECT_TRUE(debugger.catchpointMatches(28));
  list.remove(0);
  // Only one entry is left, so number 5 is out of range and the call changes nothing.
  list.remove(5);
  EXPECT_EQ(list.count, 1);
  EXPECT_EQ(list.guardAddr(0), 45u);
}

TEST_F(KestrelDebugger, TrapsAreCreatedFromTheLowestFreeLineAOpcode) {
  kestrel::SoftwareTraps& traps = debugger.softwareTraps;
  traps.set(0xA000, 0x4E71);
  traps.set(0xA001, 0x4E71);
  traps.set(0xA003, 0x4E71);
  // The gap at 0xA002 is filled first; the next call has to pass the taken 0xA003.
  EXPECT_EQ(traps.create(0x4E75), 0xA002);
  EXPECT_EQ(traps.resolve(0xA002), 0x4E75);
  EXPECT_EQ(traps.create(0x4E75), 0xA004);
}

TEST_F(KestrelDebugger, VectorsHaveTheirNames) {
  const std::pair<int, const char*> names[] = {
      {0, "Reset SP"},   {4, "Illegal instruction"}, {11, "Line F instruction"}, {14, "Reserved"},
      {15, "Uninitialized IRQ vector"}, {24, "Spurious interrupt"}, {27, "Level 3 interrupt"},
      {45, "Trap #13"},  {48, "Reserved"}, {64, "User interrupt vector"}, {255, "User interrupt vector"},
  };
  for (const auto& [vector, name] : names) EXPECT_EQ(kestrel::Debugger::vectorName(vector), name) << vector;
}

// Puts the initial stack pointer and PC in vectors 0 and 1 before reset() loads them. The program
// is NOP, ORI.L #$12345678,D0, NOP, and the event list is emptied so that a test sees only its own
// stops.
struct KestrelStepping : KestrelDebugger {
  void SetUp() override {
    bus.put_long(0, 0x8000);
    bus.put_long(4, 0x1000);
    bus.words(0x1000, {0x4E71, 0x0080, 0x1234, 0x5678, 0x4E71});
    core.reset();
    core.events.clear();
  }
};

TEST_F(KestrelStepping, StepIntoStopsAfterTheNextInstructionAndDisarms) {
  debugger.stepInto();
  EXPECT_TRUE(core.flags & Kestrel::flagCheckBreakpoints);
  core.execute();  // the check sees the next instruction's address
  EXPECT_EQ(core.events, (std::vector<std::pair<std::string, std::uint32_t>>{{"softstop", 0x1002}}));
  EXPECT_FALSE(debugger.softStop);
  EXPECT_FALSE(core.flags & Kestrel::flagCheckBreakpoints);
}

TEST_F(KestrelStepping, StepOverStopsBehindTheWholeInstruction) {
  core.execute();
  ASSERT_EQ(core.reg.pc, 0x1002u);
  debugger.stepOver();
  EXPECT_EQ(debugger.softStop, 0x1008);  // ORI.L #imm,D0 is 6 bytes
  core.execute();
  EXPECT_EQ(core.events, (std::vector<std::pair<std::string, std::uint32_t>>{{"softstop", 0x1008}}));
}

TEST_F(KestrelStepping, JumpRefillsTheQueueAtAnEvenAddress) {
  // The odd target is rounded down to 0x1002. Both queue words must be reloaded, or execute()
  // would run the NOP fetched from 0x1000.
  debugger.jump(0x1003);
  EXPECT_EQ(core.reg.pc, 0x1002u);
  EXPECT_EQ(core.queue.ird, 0x0080);
  EXPECT_EQ(core.queue.irc, 0x1234);
  core.execute();
  EXPECT_EQ(core.reg.d(0), 0x12345678u);
}

}  // namespace
