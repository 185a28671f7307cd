// Kestrel's guard lists, soft stop and software-trap map.
#include <gtest/gtest.h>

#include "tests/cpu/kestrel/kestrel_test_bus.h"

namespace {

using namespace kestrel_test;
using kestrel::Kestrel;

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
  for (std::uint32_t a = 0x200; a < 0x205; ++a) list.setAt(a);
  EXPECT_EQ(list.count, 6);
  EXPECT_EQ(list.capacity, 8);
  EXPECT_TRUE(list.guardNr(5)->enabled);
  EXPECT_EQ(list.guardNr(5)->addr, 0x204u);
  EXPECT_EQ(list.guardNr(6), nullptr);

  list.removeAt(0x200);
  EXPECT_EQ(list.count, 5);
  EXPECT_EQ(list.guardNr(1)->addr, 0x201u);
  EXPECT_TRUE(core.flags & Kestrel::flagCheckBreakpoints);
}

TEST_F(KestrelDebugger, AGuardCoversTheAccessRangeAndSpendsItsIgnoreCount) {
  debugger.watchpoints.setAt(0x1001, 2);
  EXPECT_TRUE(core.flags & Kestrel::flagCheckWatchpoints);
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
  debugger.softStop = 0x300;
  debugger.breakpoints.removeAt(0x100);
  EXPECT_FALSE(core.flags & Kestrel::flagCheckBreakpoints);
  EXPECT_TRUE(debugger.softStop);

  EXPECT_FALSE(debugger.softstopMatches(0x302));
  EXPECT_TRUE(debugger.softstopMatches(0x300));
  EXPECT_FALSE(debugger.softStop);

  debugger.catchpoints.setAt(4);
  core.flags = Kestrel::flagCheckBreakpoints;
  debugger.reset();
  EXPECT_EQ(core.flags, 0u);  // catchpoints are not re-derived
}

TEST_F(KestrelDebugger, SoftwareTrapsMapLineAOpcodes) {
  kestrel::SoftwareTraps& traps = debugger.softwareTraps;
  EXPECT_EQ(traps.set(0xA010, 0x4E71), 0xA010);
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
  EXPECT_EQ(debugger.logBuffer[300 % 256].pc, 44u);  // the oldest kept is the 45th
}

}  // namespace
