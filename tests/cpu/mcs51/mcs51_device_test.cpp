// The device around the interpreter: ports and latches, SFR side effects, reset, input lines, the run loop's
// budget rule and the messages of the error stream.
#include <gtest/gtest.h>

#include <string>

#include "tests/cpu/mcs51/mcs51_harness.h"

namespace {

using cpu_t = mcs51_cpu_device;

// Runs small machine-code programs and direct register writes on an emulated 8051-family chip, and
// checks the effects around the instructions. Programs go through a rig that supplies pin levels
// and records port reads and writes, so a test can tell whether an instruction used the port's
// latch or its pins. Tests that need no program drive a bare CPU object, in most cases after a
// reset. Expected cycle counts, timer values and port stamps all follow from the machine cycles
// each instruction takes.
TEST(mcs51Ports, ReadModifyWriteReadsTheLatchAndWritesThroughTheHook) {
  mcs51_rig rig;
  rig.pins[1] = 0x00;
  rig.load({0x53, 0x90, 0x0F, 0xE5, 0x90});  // ANL P1,#0Fh ; MOV A,P1
  rig.step();
  EXPECT_EQ(rig.port_reads[1], 0);
  ASSERT_EQ(rig.port_writes[1].size(), 1u);
  EXPECT_EQ(rig.port_writes[1][0], 0x0F);
  EXPECT_EQ(rig.cpu.sfr[cpu_t::P1], 0x0F);
  rig.pins[1] = 0x36;
  rig.step();
  EXPECT_EQ(rig.port_reads[1], 1);
  EXPECT_EQ(rig.cpu.sfr[cpu_t::ACC], 0x06);  // pins ANDed with the latch
}

TEST(mcs51Ports, JbcReadsTheLatchAndWritesTheWholeByteBack) {
  mcs51_rig rig;
  rig.pins[1] = 0x00;
  // Pins are low while the latch is 0xFF after reset, so the jump happens only if the latch is
  // tested. The target is the 3-byte instruction length plus 0x10, that is 0x13.
  rig.load({0x10, 0x90, 0x10});  // JBC P1.0,+10h
  rig.step();
  EXPECT_EQ(rig.cpu.pc, 0x13);
  ASSERT_EQ(rig.port_writes[1].size(), 1u);
  EXPECT_EQ(rig.port_writes[1][0], 0xFE);
  // The flag marks a latch read for this instruction only and must be down again before the next
  // one.
  EXPECT_FALSE(rig.cpu.latch_read);
}

TEST(mcs51Ports, AssertedIntLinesPullTheirP3PinsLow) {
  mcs51_rig rig;
  rig.load({0xE5, 0xB0, 0xE5, 0xB0});  // MOV A,P3 twice
  rig.cpu.set_input_line(cpu_t::int0_line, 1);
  rig.step();
  // INT0 shares pin P3.2 and INT1 pin P3.3, so asserting them clears 0x04 and 0x08: 0xFB, then
  // 0xF7 once INT0 is released.
  EXPECT_EQ(rig.cpu.sfr[cpu_t::ACC], 0xFB);
  rig.cpu.set_input_line(cpu_t::int0_line, 0);
  rig.cpu.set_input_line(cpu_t::int1_line, 1);
  rig.step();
  EXPECT_EQ(rig.cpu.sfr[cpu_t::ACC], 0xF7);
}

TEST(mcs51Ports, UnconnectedPortsReadTheirLatch) {
  i8751_cpu cpu;
  cpu.reset();
  cpu.sfr_write(cpu_t::P2, 0xA5);
  EXPECT_EQ(cpu.sfr_read(cpu_t::P2), 0xA5);
  // 0x5A is the complement of 0xA5, so the forced bits fill exactly those the latch leaves low.
  cpu.forced_inputs[2] = 0x5A;
  EXPECT_EQ(cpu.sfr_read(cpu_t::P2), 0xFF);
}

TEST(mcs51Reset, PortsGoHighThroughTheirHooksAndRegistersClear) {
  mcs51_rig rig;  // constructed with reset, then the record cleared
  rig.cpu.pc = 0x123;
  rig.cpu.sfr[cpu_t::ACC] = 0x55;
  rig.cpu.sfr[cpu_t::SCON] = 0x50;
  rig.cpu.internal_ram[0x30] = 0x99;
  rig.cpu.reset();
  for (int port = 0; port < 4; ++port) {
    ASSERT_EQ(rig.port_writes[port].size(), 1u) << port;
    EXPECT_EQ(rig.port_writes[port][0], 0xFF);
  }
  // Reset keeps the old program counter here before clearing pc.
  EXPECT_EQ(rig.cpu.previous_pc, 0x123);
  EXPECT_EQ(rig.cpu.pc, 0);
  EXPECT_EQ(rig.cpu.sfr[cpu_t::SP], 0x07);
  EXPECT_EQ(rig.cpu.sfr[cpu_t::ACC], 0);
  EXPECT_EQ(rig.cpu.sfr[cpu_t::SCON], 0);
  EXPECT_EQ(rig.cpu.active_priority, -1);
  // Internal RAM is not touched by reset, unlike the registers above.
  EXPECT_EQ(rig.cpu.internal_ram[0x30], 0x99);
}

TEST(mcs51Sfr, SbufReadsTheLastByteWrittenAndStartsTransmission) {
  mcs51_rig rig;
  rig.cpu.sfr_write(cpu_t::SBUF, 0x55);
  EXPECT_EQ(rig.cpu.tx_state, 2);
  EXPECT_EQ(rig.cpu.tx_data, 0x55);
  rig.load({0xE5, 0x99});  // MOV A,SBUF
  rig.step();
  EXPECT_EQ(rig.cpu.sfr[cpu_t::ACC], 0x55);
}

TEST(mcs51Sfr, UnimplementedSfrsReadFfAndStoreNothing) {
  i8751_cpu cpu;
  cpu.reset();
  for (uint8_t address : {0x84, 0xC8, 0xCA, 0xF8, 0xFF}) {
    cpu.sfr_write(address, 0x12);
    EXPECT_EQ(cpu.sfr_read(address), 0xFF) << int(address);
    // Looks at the backing array too, because a read of 0xFF alone would not show whether the
    // write had been stored.
    EXPECT_EQ(cpu.sfr[address], 0) << int(address);
  }
}

TEST(mcs51Sfr, IpDecodesSourcePriorities) {
  i8751_cpu cpu;
  // 0x12 sets bits 1 and 4, and each bit number is the index of the source it raises.
  cpu.sfr_write(cpu_t::IP, 0x12);
  EXPECT_EQ(cpu.source_priority[1], 1);
  EXPECT_EQ(cpu.source_priority[4], 1);
  EXPECT_EQ(cpu.source_priority[0], 0);
}

TEST(mcs51Run, BudgetRules) {
  mcs51_rig rig;
  rig.load({0x00, 0x02, 0x00, 0x10});  // NOP ; LJMP 0010h
  rig.cpu.run(0);
  EXPECT_EQ(rig.cpu.pc, 1);  // a budget of nothing still runs one instruction
  EXPECT_EQ(rig.cpu.cycles_left, -1);
  // The two-cycle LJMP overruns a budget of 1 and leaves -1. The earlier -1 is not carried over,
  // or the result would be -2.
  rig.cpu.run(1);
  EXPECT_EQ(rig.cpu.pc, 0x10);
  EXPECT_EQ(rig.cpu.cycles_left, -1);
  // Memory after the program reads as NOPs, so ten cycles advance pc by ten, from 0x10 to 0x1A.
  rig.cpu.run(10);
  EXPECT_EQ(rig.cpu.pc, 0x1A);
  EXPECT_EQ(rig.cpu.cycles_left, 0);
}

TEST(mcs51Run, EveryCycleOfAnInstructionClocksTheTimers) {
  mcs51_rig rig;
  rig.load({0xA4});  // MUL AB
  rig.cpu.sfr[cpu_t::TMOD] = 0x01;
  rig.cpu.sfr[cpu_t::TCON] = cpu_t::TR0;
  rig.step();
  // MUL AB takes four machine cycles, and timer 0 counts all of them.
  EXPECT_EQ(rig.cpu.sfr[cpu_t::TL0], 4);
}

TEST(mcs51Run, PortWritesAreStampedToTheMachineCycle) {
  mcs51_rig rig;
  int now = 0;
  std::vector<int> stamps;
  rig.cpu.port_write[1] = [&](uint8_t) { stamps.push_back(now); };
  // NOP ; NOP ; CPL P1.0 ; MUL AB ; CPL P1.0
  rig.load({0x00, 0x00, 0xB2, 0x90, 0xA4, 0xB2, 0x90});
  // The clock moves only after a step returns, so a hook sees the cycles used by earlier
  // instructions: two NOPs give 2, then CPL (1) and MUL (4) give 7.
  for (int i = 0; i < 5; ++i) now += rig.step();
  EXPECT_EQ(stamps, (std::vector<int>{2, 7}));
}

TEST(mcs51Lines, MissingLinesEndTheProgramWithTheirMessage) {
  // This style re-runs the test binary for each death check instead of continuing from a plain
  // fork.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  i8751_cpu cpu;
  EXPECT_DEATH(cpu.set_input_line(4, 1), "^mcs51: Trying to set T2_LINE on a non I8052 type cpu\\.\n$");
  EXPECT_DEATH(cpu.set_input_line(5, 1), "^mcs51: Trying to set T2EX_LINE on a non I8052 type cpu\\.\n$");
  // Level 0 ends the program as well, so the line number alone decides.
  EXPECT_DEATH(cpu.set_input_line(6, 0),
               "^mcs51: Trying to set DS5002FP_PFI_LINE on a non DS5002FP type cpu\\.\n$");
}

TEST(mcs51Lines, LevelModeForgetsAPulseEdgeModeKeepsIt) {
  i8751_cpu cpu;
  cpu.reset();
  cpu.set_input_line(cpu_t::int0_line, 1);
  EXPECT_TRUE(cpu.sfr[cpu_t::TCON] & cpu_t::IE0);
  cpu.set_input_line(cpu_t::int0_line, 0);
  EXPECT_FALSE(cpu.sfr[cpu_t::TCON] & cpu_t::IE0);
  // Setting IT0 and IT1 switches both inputs to edge mode; plain assignment also clears the rest
  // of TCON.
  cpu.sfr[cpu_t::TCON] = cpu_t::IT0 | cpu_t::IT1;
  cpu.set_input_line(cpu_t::int0_line, 1);
  cpu.set_input_line(cpu_t::int0_line, 0);
  EXPECT_TRUE(cpu.sfr[cpu_t::TCON] & cpu_t::IE0);
  cpu.sfr[cpu_t::TCON] &= ~cpu_t::IE0;
  cpu.set_input_line(cpu_t::int0_line, 0);
  cpu.set_input_line(cpu_t::int0_line, 0);  // no edge, no flag
  EXPECT_FALSE(cpu.sfr[cpu_t::TCON] & cpu_t::IE0);
  cpu.set_input_line(cpu_t::int1_line, 1);
  EXPECT_EQ(cpu.sfr[cpu_t::TCON] & (cpu_t::IE0 | cpu_t::IE1), cpu_t::IE1);
}

TEST(mcs51Lines, CounterInputsCountRisingEdgesWhileTheTimerRuns) {
  i8751_cpu cpu;
  cpu.reset();
  cpu.set_input_line(cpu_t::t0_line, 1);  // TR0 clear: not counted
  // Lowered again before the timer is enabled, so that the first edge in the loop is a real rise.
  cpu.set_input_line(cpu_t::t0_line, 0);
  cpu.sfr[cpu_t::TCON] = cpu_t::TR0;
  cpu.sfr[cpu_t::TMOD] = 0x05;  // counter, mode 1
  for (int i = 0; i < 3; ++i) {
    cpu.set_input_line(cpu_t::t0_line, 1);
    // Repeating the high level is not an edge: six high calls make three events.
    cpu.set_input_line(cpu_t::t0_line, 1);
    cpu.set_input_line(cpu_t::t0_line, 0);
  }
  EXPECT_EQ(cpu.t0_events, 3);
  // One cycle is passed, yet TL0 gains 3, because in counter mode the pending events are added and
  // then cleared.
  cpu.update_timer0(1);
  EXPECT_EQ(cpu.sfr[cpu_t::TL0], 3);
  EXPECT_EQ(cpu.t0_events, 0);
}

struct scon_writes {
  i8751_cpu cpu;
  scon_writes() { cpu.reset(); }
  // Writes 0 first so that REN goes from clear to set on each call. Without it a second call would
  // find REN already set and have no effect on the receiver.
  void enable(uint8_t mode_bits) {
    cpu.sfr_write(cpu_t::SCON, 0x00);
    cpu.sfr_write(cpu_t::SCON, static_cast<uint8_t>(mode_bits | cpu_t::REN));
  }
};

TEST(mcs51Serial, ModeZeroReceptionWarnsOnEachEnablingWrite) {
  scon_writes s;
  // A non-zero marker, so that the later check for 0 proves the enabling write restarted the
  // receiver.
  s.cpu.rx_state = 5;
  testing::internal::CaptureStderr();
  s.enable(0x00);
  s.cpu.sfr_write(cpu_t::SCON, cpu_t::REN);  // REN stays set: nothing
  EXPECT_EQ(s.cpu.rx_state, 0);
  s.cpu.rx_state = 5;
  s.enable(0x40);  // mode 1: silent, receiver restarts
  EXPECT_EQ(s.cpu.rx_state, 0);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "mode 0 serial input is not emulated\n");
}

TEST(mcs51Serial, ModeZeroWarningsAreLimitedPerEmulatedSecond) {
  scon_writes s;
  testing::internal::CaptureStderr();
  // Of twenty enabling writes, sixteen warn, the next prints the suppression notice and the last
  // three are silent.
  for (int i = 0; i < 20; ++i) s.enable(0x00);
  std::string expected;
  for (int i = 0; i < 16; ++i) expected += "mode 0 serial input is not emulated\n";
  expected += "mcs51: further mode 0 serial input warnings suppressed\n";
  EXPECT_EQ(testing::internal::GetCapturedStderr(), expected);

  // Stops one cycle short of the window, where warnings must still be held back; the single cycle
  // run afterwards reaches it and allows them again. Time here is emulated cycles, not host time.
  s.cpu.run(static_cast<int32_t>(cpu_t::mode0_warning_window) - 1);  // NOPs
  testing::internal::CaptureStderr();
  s.enable(0x00);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  s.cpu.run(1);
  testing::internal::CaptureStderr();
  s.enable(0x00);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "mode 0 serial input is not emulated\n");
}

}  // namespace
