// Timers, the serial port and the interrupt controller, and the variant feature flags.
#include <gtest/gtest.h>

#include <vector>

#include "tests/cpu/mcs51/mcs51_harness.h"

namespace {

using cpu_t = mcs51_cpu_device;

struct timer_case {
  const char* name;
  uint8_t tmod, tl0, th0;
  uint8_t tl0_after, th0_after;
  bool overflow;
};

TEST(mcs51Timers, OneCountInEachModeOfTimer0) {
  const timer_case cases[] = {
      {"mode 0 wraps", 0x00, 0x1F, 0xFF, 0x00, 0x00, true},
      {"mode 0 drops TL0's upper bits", 0x00, 0xE5, 0x00, 0x06, 0x00, false},
      {"mode 1 carries into TH0", 0x01, 0xFF, 0x12, 0x00, 0x13, false},
      {"mode 1 wraps", 0x01, 0xFF, 0xFF, 0x00, 0x00, true},
      {"mode 2 reloads", 0x02, 0xFF, 0x80, 0x80, 0x80, true},
      {"mode 3 low half", 0x03, 0xFF, 0x10, 0x00, 0x10, true},
  };
  for (const auto& c : cases) {
    i8751_cpu cpu;
    cpu.sfr[cpu_t::TMOD] = c.tmod;
    cpu.sfr[cpu_t::TCON] = cpu_t::TR0;
    cpu.sfr[cpu_t::TL0] = c.tl0;
    cpu.sfr[cpu_t::TH0] = c.th0;
    cpu.update_timer0(1);
    EXPECT_EQ(cpu.sfr[cpu_t::TL0], c.tl0_after) << c.name;
    EXPECT_EQ(cpu.sfr[cpu_t::TH0], c.th0_after) << c.name;
    EXPECT_EQ((cpu.sfr[cpu_t::TCON] & cpu_t::TF0) != 0, c.overflow) << c.name;
  }
}

TEST(mcs51Timers, GateCountsOnlyWhileIe0IsSet) {
  i8751_cpu cpu;
  cpu.reset();
  cpu.sfr[cpu_t::TMOD] = 0x09;  // GATE0, mode 1
  cpu.sfr[cpu_t::TCON] = cpu_t::TR0;
  cpu.update_timer0(1);
  EXPECT_EQ(cpu.sfr[cpu_t::TL0], 0);
  cpu.set_input_line(cpu_t::int0_line, 1);
  cpu.update_timer0(1);
  cpu.update_timer0(1);
  EXPECT_EQ(cpu.sfr[cpu_t::TL0], 2);
  cpu.set_input_line(cpu_t::int0_line, 0);
  cpu.update_timer0(1);
  EXPECT_EQ(cpu.sfr[cpu_t::TL0], 2);
}

TEST(mcs51Timers, SplitTimer0OwnsTf1AndTimer1OnlyClocksTheSerialPort) {
  i8751_cpu cpu;
  cpu.reset();
  cpu.sfr[cpu_t::TMOD] = 0x23;  // timer 1 mode 2, timer 0 mode 3
  cpu.sfr[cpu_t::TCON] = cpu_t::TR1;
  cpu.sfr[cpu_t::TH0] = 0xFF;
  cpu.sfr[cpu_t::TL1] = 0xFF;
  cpu.sfr[cpu_t::TH1] = 0xF0;
  cpu.update_timer0(1);
  EXPECT_EQ(cpu.sfr[cpu_t::TH0], 0x00);
  EXPECT_TRUE(cpu.sfr[cpu_t::TCON] & cpu_t::TF1);
  cpu.sfr[cpu_t::TCON] = 0;  // TR1 clear does not stop timer 1 now
  cpu.update_timer1(1);
  EXPECT_EQ(cpu.sfr[cpu_t::TL1], 0xF0);
  EXPECT_FALSE(cpu.sfr[cpu_t::TCON] & cpu_t::TF1);
  EXPECT_EQ(cpu.baud_halver, 1);  // the overflow reached the serial port
}

TEST(mcs51Timers, Timer1CountsInItsModesAndHoldsInMode3) {
  i8751_cpu cpu;
  cpu.reset();
  cpu.sfr[cpu_t::TCON] = cpu_t::TR1;
  cpu.sfr[cpu_t::TMOD] = 0x10;
  cpu.sfr[cpu_t::TL1] = 0xFF;
  cpu.sfr[cpu_t::TH1] = 0xFF;
  cpu.update_timer1(1);
  EXPECT_TRUE(cpu.sfr[cpu_t::TCON] & cpu_t::TF1);
  cpu.sfr[cpu_t::TMOD] = 0x30;
  cpu.update_timer1(1);
  EXPECT_EQ(cpu.sfr[cpu_t::TL1], 0x00);
}

// Serial mode 1 at timer 1 reload 0xFD, SMOD 0: 96 machine cycles per bit.
struct serial_rig : mcs51_rig {
  int now = 0;
  std::vector<bool> rx_bits;  // one entry per machine cycle; past the end the line idles high
  std::vector<std::pair<int, uint8_t>> p3_writes;

  serial_rig() {
    cpu.sfr[cpu_t::TMOD] = 0x20;
    cpu.sfr[cpu_t::TH1] = 0xFD;
    cpu.sfr[cpu_t::TL1] = 0xFD;
    cpu.sfr[cpu_t::TCON] = cpu_t::TR1;
    cpu.port_read[3] = [this] {
      const bool high = now >= static_cast<int>(rx_bits.size()) || rx_bits[now];
      return static_cast<uint8_t>(high ? 0xFF : 0xFE);
    };
    cpu.port_write[3] = [this](uint8_t value) { p3_writes.emplace_back(now, value); };
  }
  void drive_frame(uint8_t data, bool stop, int idle_before) {
    rx_bits.resize(now, true);
    rx_bits.insert(rx_bits.end(), idle_before, true);
    rx_bits.insert(rx_bits.end(), 96, false);
    for (int bit = 0; bit < 8; ++bit) rx_bits.insert(rx_bits.end(), 96, (data >> bit) & 1);
    rx_bits.insert(rx_bits.end(), 96, stop);
  }
  void run_cycles(int cycles) {  // over NOPs
    for (int end = now + cycles; now < end;) now += step();
  }
};

TEST(mcs51Serial, Mode1ReceivesAFrameAndLosesOneWhileRiIsSet) {
  serial_rig rig;
  rig.cpu.sfr_write(cpu_t::SCON, 0x50);  // mode 1, REN
  rig.drive_frame(0x5A, true, 200);
  rig.run_cycles(200 + 10 * 96 + 50);
  EXPECT_EQ(rig.cpu.sfr[cpu_t::SBUF], 0x5A);
  EXPECT_EQ(rig.cpu.sfr[cpu_t::SCON] & (cpu_t::RI | cpu_t::RB8), cpu_t::RI | cpu_t::RB8);

  rig.cpu.sfr[cpu_t::SCON] &= ~cpu_t::RB8;
  rig.drive_frame(0xC3, true, 100);
  rig.run_cycles(100 + 10 * 96 + 50);
  EXPECT_EQ(rig.cpu.sfr[cpu_t::SBUF], 0x5A);
  EXPECT_EQ(rig.cpu.sfr[cpu_t::SCON] & (cpu_t::RI | cpu_t::RB8), cpu_t::RI);

  rig.cpu.sfr[cpu_t::SCON] &= ~cpu_t::RI;  // taken: the next frame arrives
  rig.drive_frame(0xC3, true, 100);
  rig.run_cycles(100 + 10 * 96 + 50);
  EXPECT_EQ(rig.cpu.sfr[cpu_t::SBUF], 0xC3);
}

TEST(mcs51Serial, Mode1FalseStartAndMissingStopBit) {
  serial_rig rig;
  rig.cpu.sfr_write(cpu_t::SCON, 0x70);  // mode 1, SM2, REN: RI needs a valid stop bit
  rig.rx_bits.assign(100, true);
  rig.rx_bits.insert(rig.rx_bits.end(), 20, false);  // a glitch shorter than half a bit
  rig.run_cycles(300);
  EXPECT_EQ(rig.cpu.rx_state, 1);
  rig.drive_frame(0x81, false, 0);
  rig.run_cycles(10 * 96 + 20);
  EXPECT_EQ(rig.cpu.sfr[cpu_t::SBUF], 0x81);  // loaded even though RI is withheld
  EXPECT_FALSE(rig.cpu.sfr[cpu_t::SCON] & cpu_t::RI);
}

TEST(mcs51Serial, Mode1TransmitsAFrameAtNinetySixCyclesPerBit) {
  serial_rig rig;
  rig.cpu.sfr_write(cpu_t::SCON, 0x40);
  rig.run_cycles(200);  // the idle step raises TXD (already high after reset: no write)
  rig.p3_writes.clear();
  rig.cpu.sfr_write(cpu_t::SBUF, 0xA6);
  rig.run_cycles(11 * 96);
  ASSERT_GE(rig.p3_writes.size(), 2u);
  // Decode the TXD level at the middle of each bit from the first falling edge.
  const int start = rig.p3_writes[0].first;
  EXPECT_FALSE(rig.p3_writes[0].second & 0x02);
  auto txd_at = [&](int cycle) {
    bool level = true;
    for (const auto& [when, value] : rig.p3_writes)
      if (when <= cycle) level = value & 0x02;
    return level;
  };
  uint8_t data = 0;
  for (int bit = 0; bit < 8; ++bit)
    if (txd_at(start + 96 * (bit + 1) + 48)) data |= static_cast<uint8_t>(1 << bit);
  EXPECT_EQ(data, 0xA6);
  EXPECT_TRUE(txd_at(start + 96 * 9 + 48));  // stop bit
  EXPECT_TRUE(rig.cpu.sfr[cpu_t::SCON] & cpu_t::TI);
}

TEST(mcs51Serial, Mode3WithSmodSendsTb8AtFortyEightCyclesPerBit) {
  serial_rig rig;
  rig.cpu.sfr[cpu_t::PCON] = cpu_t::SMOD;
  rig.cpu.sfr_write(cpu_t::SCON, 0xC8);  // mode 3, TB8
  rig.run_cycles(100);
  rig.p3_writes.clear();
  rig.cpu.sfr_write(cpu_t::SBUF, 0x0F);
  rig.run_cycles(12 * 48);
  ASSERT_FALSE(rig.p3_writes.empty());
  const int start = rig.p3_writes[0].first;
  std::vector<bool> levels;  // TXD at the middle of bits 0-7, the ninth bit and the stop bit
  for (int bit = 1; bit <= 10; ++bit) {
    bool level = true;
    for (const auto& [when, value] : rig.p3_writes)
      if (when <= start + 48 * bit + 24) level = value & 0x02;
    levels.push_back(level);
  }
  EXPECT_EQ(levels, (std::vector<bool>{1, 1, 1, 1, 0, 0, 0, 0, 1, 1}));
  EXPECT_TRUE(rig.cpu.sfr[cpu_t::SCON] & cpu_t::TI);
}

TEST(mcs51Serial, TransmitDoneRaisesTheSerialInterrupt) {
  serial_rig rig;
  rig.load({0x32}, 0x23);  // RETI
  rig.cpu.sfr[cpu_t::IE] = 0x90;
  rig.cpu.sfr_write(cpu_t::SCON, 0x40);
  rig.cpu.sfr_write(cpu_t::SBUF, 0x00);
  rig.run_cycles(11 * 96);
  EXPECT_EQ(rig.cpu.active_priority, 0);  // the routine entered and, with TI still set, re-entered
  EXPECT_TRUE(rig.cpu.sfr[cpu_t::SCON] & cpu_t::TI);
}

TEST(mcs51Serial, Mode0ShiftsOneBitPerMachineCycle) {
  mcs51_rig rig;
  rig.cpu.sfr_write(cpu_t::SBUF, 0x35);
  std::vector<uint8_t> writes;
  rig.cpu.port_write[3] = [&](uint8_t value) { writes.push_back(value); };
  for (int tick = 0; tick < 10; ++tick) {
    rig.cpu.serial_clock(0);
    EXPECT_EQ((rig.cpu.sfr[cpu_t::SCON] & cpu_t::TI) != 0, tick >= 8) << tick;
  }
  ASSERT_EQ(writes.size(), 10u);
  EXPECT_EQ(writes[0] & 3, 3);
  for (int bit = 0; bit < 8; ++bit) EXPECT_EQ(writes[1 + bit] & 3, (0x35 >> bit) & 1) << bit;
  EXPECT_EQ(writes[9] & 3, 3);
  rig.cpu.serial_clock(0);
  EXPECT_EQ(writes.size(), 10u);
}

TEST(mcs51Serial, Mode2GetsThreeTicksPerCycle) {
  i8751_cpu cpu;
  cpu.reset();
  cpu.sfr[cpu_t::SCON] = 0x80;
  cpu.serial_clock(0);
  EXPECT_EQ(cpu.tx_ticks, 3);
  cpu.sfr[cpu_t::PCON] = cpu_t::SMOD;
  cpu.serial_clock(0);
  EXPECT_EQ(cpu.tx_ticks, 9);
}

// Interrupts: a fixture with the vectors holding NOPs and RETI.
struct irq_rig : mcs51_rig {
  irq_rig() {
    for (uint16_t vector : {0x03, 0x0B, 0x13, 0x1B, 0x23}) load({0x00, 0x32}, vector);  // NOP ; RETI
    load({0x80, 0xFE}, 0x40);  // SJMP to itself
    cpu.pc = 0x40;
    cpu.sfr[cpu_t::IE] = 0x9F;
  }
};

TEST(mcs51Interrupts, EntryCostsTwoCyclesAndPushesTheReturnAddress) {
  irq_rig rig;
  rig.cpu.sfr[cpu_t::TCON] = cpu_t::TF0;
  EXPECT_EQ(rig.step(), 3);  // entry, then the NOP at the vector
  EXPECT_EQ(rig.cpu.pc, 0x0C);
  EXPECT_FALSE(rig.cpu.sfr[cpu_t::TCON] & cpu_t::TF0);
  EXPECT_EQ(rig.cpu.internal_ram[0x08], 0x40);
  EXPECT_EQ(rig.cpu.active_priority, 0);
  rig.step();  // RETI
  EXPECT_EQ(rig.cpu.pc, 0x40);
  EXPECT_EQ(rig.cpu.active_priority, -1);
  EXPECT_EQ(rig.cpu.active_levels, 0);
}

TEST(mcs51Interrupts, EqualPrioritiesGoInPollingOrderBackToBack) {
  irq_rig rig;
  rig.cpu.sfr[cpu_t::TCON] = cpu_t::TF1 | cpu_t::TF0;
  rig.step();
  EXPECT_EQ(rig.cpu.previous_pc, 0x0B);
  rig.step();  // RETI, then timer 1 at once
  EXPECT_EQ(rig.cpu.pc, 0x1B);
  rig.step();
  rig.step();
  EXPECT_EQ(rig.cpu.pc, 0x40);
}

TEST(mcs51Interrupts, HighPriorityPreemptsLowWaitsForItsReti) {
  irq_rig rig;
  rig.cpu.sfr_write(cpu_t::IP, 0x08);  // timer 1 high
  rig.cpu.sfr[cpu_t::TCON] = cpu_t::TF0;
  rig.step();  // into timer 0, NOP
  rig.cpu.sfr[cpu_t::TCON] |= cpu_t::TF1;
  rig.step();  // timer 1 preempts before the RETI runs
  EXPECT_EQ(rig.cpu.previous_pc, 0x1B);
  EXPECT_EQ(rig.cpu.active_levels, 3);
  rig.cpu.sfr[cpu_t::TCON] |= cpu_t::TF0;  // low request during the high routine
  rig.step();  // RETI of timer 1: back to timer 0's RETI
  EXPECT_EQ(rig.cpu.pc, 0x0C);
  EXPECT_EQ(rig.cpu.active_priority, 0);
  rig.step();  // timer 0's RETI, then the pending timer 0 again
  EXPECT_EQ(rig.cpu.previous_pc, 0x0C);
  EXPECT_EQ(rig.cpu.pc, 0x0B);
}

TEST(mcs51Interrupts, LevelModeRequestStaysUntilTheLineDrops) {
  irq_rig rig;
  rig.cpu.set_input_line(cpu_t::int0_line, 1);
  rig.step();
  EXPECT_TRUE(rig.cpu.sfr[cpu_t::TCON] & cpu_t::IE0);  // level mode: not cleared on entry
  rig.cpu.sfr[cpu_t::TCON] = cpu_t::IT0;
  rig.cpu.set_input_line(cpu_t::int0_line, 0);
  rig.cpu.set_input_line(cpu_t::int0_line, 1);
  rig.step();  // RETI
  rig.step();  // taken again, edge mode clears IE0
  EXPECT_EQ(rig.cpu.previous_pc, 0x03);
  EXPECT_FALSE(rig.cpu.sfr[cpu_t::TCON] & cpu_t::IE0);
}

TEST(mcs51Interrupts, JbPollingLoopResumesBehindTheLoop) {
  irq_rig rig;
  rig.load({0x20, 0xB2, 0xFD, 0x00}, 0x50);  // JB P3.2,self ; NOP
  rig.cpu.pc = 0x50;
  rig.step();
  rig.step();
  EXPECT_EQ(rig.cpu.pc, 0x50);
  rig.cpu.set_input_line(cpu_t::int0_line, 1);  // pin low, and IE0 in level mode
  rig.step();  // the JB falls through anyway; the interrupt is taken after it
  EXPECT_EQ(rig.cpu.previous_pc, 0x03);
  rig.cpu.set_input_line(cpu_t::int0_line, 0);
  rig.step();
  EXPECT_EQ(rig.cpu.pc, 0x53);

  // Taken while the JB still loops: the return address skips the loop.
  rig.cpu.pc = 0x50;
  rig.step();
  rig.cpu.sfr[cpu_t::TCON] |= cpu_t::IE0;
  rig.step();  // JB at 0x50 loops, then the check moves the return address behind it
  EXPECT_EQ(rig.cpu.internal_ram[rig.cpu.sfr[cpu_t::SP] - 1], 0x53);
}

TEST(mcs51Interrupts, NothingIsTakenWithEaClear) {
  irq_rig rig;
  rig.cpu.sfr[cpu_t::IE] = 0x1F;
  rig.cpu.sfr[cpu_t::TCON] = cpu_t::TF0;
  rig.step();
  EXPECT_EQ(rig.cpu.pc, 0x40);
}

// Variant features: nothing in the system turns them on; one check each.
TEST(mcs51Features, Timer2AutoReloadsAndIsASixthSource) {
  mcs51_cpu_device cpu(12, 7, cpu_t::feature_8052);
  cpu.reset();
  EXPECT_EQ(cpu.interrupt_source_count, 6);
  cpu.sfr[cpu_t::T2CON] = cpu_t::TR2;
  cpu.sfr[cpu_t::TL2] = 0xFF;
  cpu.sfr[cpu_t::TH2] = 0xFF;
  cpu.sfr[cpu_t::RCAP2L] = 0x34;
  cpu.sfr[cpu_t::RCAP2H] = 0x12;
  cpu.sfr[cpu_t::IE] = 0xA0;
  cpu.program_rom[0] = 0x00;
  cpu.run(1);  // the NOP overflows and reloads; the entry's two cycles count on from there
  EXPECT_EQ(cpu.sfr[cpu_t::TH2] << 8 | cpu.sfr[cpu_t::TL2], 0x1236);
  EXPECT_EQ(cpu.pc, 0x2B);
  cpu.set_input_line(cpu_t::t2ex_line, 1);  // accepted with the feature
  EXPECT_TRUE(cpu.sfr[cpu_t::T2CON] & cpu_t::EXF2);
}

TEST(mcs51Features, CmosIdleStopsUntilAnEnabledInterrupt) {
  mcs51_cpu_device cpu(12, 7, cpu_t::feature_cmos);
  cpu.reset();
  cpu.sfr[cpu_t::PCON] = cpu_t::IDL;
  cpu.run(10);
  EXPECT_EQ(cpu.pc, 0);
  EXPECT_EQ(cpu.cycles_left, 0);
  cpu.sfr[cpu_t::IE] = 0x82;
  cpu.sfr[cpu_t::TCON] = cpu_t::TF0;
  cpu.run(1);
  EXPECT_FALSE(cpu.sfr[cpu_t::PCON] & cpu_t::IDL);
  cpu.sfr[cpu_t::PCON] = cpu_t::PD;
  cpu.run(5);
  EXPECT_EQ(cpu.cycles_left, 0);
}

TEST(mcs51Features, The80c52ClearsItsExtraSfrsAtReset) {
  mcs51_cpu_device cpu(13, 8, cpu_t::feature_80c52);
  cpu.sfr[0xA9] = cpu.sfr[0xB7] = cpu.sfr[0xB9] = 0x55;
  cpu.reset();
  EXPECT_EQ(cpu.sfr[0xA9] | cpu.sfr[0xB7] | cpu.sfr[0xB9], 0);
  EXPECT_EQ(cpu.ram_mask, 0xFFu);
  EXPECT_EQ(cpu.program_size, 8192u);
}

TEST(mcs51Features, Ds5002fpPartitionsExternalData) {
  mcs51_cpu_device cpu(12, 7, cpu_t::feature_ds5002fp);
  cpu.reset();
  EXPECT_EQ(cpu.random_ready_delay, 160);
  cpu.sfr[cpu_t::MCON] = 0x10;  // partition from 0x1000, range 0x1FFF
  EXPECT_EQ(cpu.external_ram_address(0x0FFF, 0xFFFF), 0x0FFFu);
  EXPECT_EQ(cpu.external_ram_address(0x1800, 0xFFFF), 0x11800u);
  EXPECT_EQ(cpu.external_ram_address(0x2000, 0xFFFF), 0x2000u);
  cpu.set_input_line(cpu_t::pfi_line, 1);
  EXPECT_TRUE(cpu.sfr[cpu_t::PCON] & cpu_t::PFW);
}

}  // namespace
