/*
 * Checks the timers, interrupt line, key handling and channel sweep of the FM engine, mainly
 * through a YM2151 on a recording bus. The chip asks the bus for a timer by number and clock
 * count, with -1 meaning stop, and the bus reports the expiry back once its clock has advanced
 * that far. opm_fixture::render advances the bus 64 clocks after each sample, so tests can count
 * periods in samples or call bus.advance directly. The logs accumulate, so a test clears them
 * before the step whose calls it compares exactly.
 */
#include <gtest/gtest.h>

#include "sound/fm/opn_chips.h"
#include "tests/sound/fm/opm_fixture.h"

namespace {

using fm_test::opm_fixture;
using call = fm_test::test_bus::timer_call;

// Two equal neighbours would mean that the line was reported without having changed. A log of
// fewer than two calls passes.
void expect_alternating(const std::vector<bool>& calls) {
  for (size_t i = 1; i < calls.size(); ++i) EXPECT_NE(calls[i], calls[i - 1]) << "update_irq repeated at " << i;
}

// Timer B counts in units of 16 samples: with 200 loaded, 256 - 200 = 56 units remain, or 896
// samples. Loading after 5 samples takes those off the first period, (896 - 5) * 64 = 57024
// clocks, and the following period is the full 57344.
TEST(FmEngineTimers, TimerBLoadIsAdjustedByTotalClocksAndRearmsFullPeriod) {
  opm_fixture f;
  f.write(0x12, 200);
  f.render(5);  // total clocks & 15 == 5
  f.clear_log();
  f.write(0x14, 0x02);
  ASSERT_EQ(f.bus.timer_calls.size(), 2u);
  EXPECT_EQ(f.bus.timer_calls[0], (call{1, (16 * 56 - 5) * 64}));
  // Timer A's load bit is clear in the same write, so it is told to stop, after timer B has been
  // handled.
  EXPECT_EQ(f.bus.timer_calls[1], (call{0, -1}));
  f.clear_log();
  f.bus.advance((16 * 56 - 5) * 64);
  EXPECT_EQ(f.bus.expiries[1], 1);
  ASSERT_EQ(f.bus.timer_calls.size(), 1u);
  EXPECT_EQ(f.bus.timer_calls[0], (call{1, 16 * 56 * 64}));
}

TEST(FmEngineTimers, ClearLoadBitsStopTimerBThenTimerA) {
  opm_fixture f;
  f.write(0x14, 0x00);
  EXPECT_EQ(f.bus.timer_calls, (std::vector<call>{{1, -1}, {0, -1}}));
  // 1 << 20 clocks is more than the longest period of either timer (65536 for A, 262144 for B), so
  // a timer left running would have expired.
  f.bus.advance(1 << 20);
  EXPECT_EQ(f.bus.expiries[0] + f.bus.expiries[1], 0);
}

TEST(FmEngineTimers, ReloadWhileRunningKeepsPeriodUntilExpiry) {
  opm_fixture f;
  // Register 0x10 holds the upper eight bits of the ten-bit value: 250 * 4 = 1000, leaving 1024 -
  // 1000 = 24 samples.
  f.write(0x10, 250);  // TA = 1000: 24 samples
  f.write(0x14, 0x01);
  EXPECT_EQ(f.bus.timer_calls.back(), (call{0, 24 * 64}));
  f.write(0x10, 200);  // TA = 800: 224 samples, from the next period on
  f.clear_log();
  f.write(0x14, 0x01);
  // Only the stop for timer B is logged. A load bit that is already set does not arm timer A
  // again, so its running period is kept.
  EXPECT_EQ(f.bus.timer_calls, (std::vector<call>{{1, -1}}));
  f.bus.advance(24 * 64);
  EXPECT_EQ(f.bus.expiries[0], 1);
  EXPECT_EQ(f.bus.timer_calls.back(), (call{0, 224 * 64}));
}

// Follows one interrupt line through both flags. In register 0x14, bits 0 and 1 load timers A and
// B, bits 2 and 3 enable their flags, and bits 4 and 5 clear them.
TEST(FmEngineTimers, FlagsRaiseAndLowerTheIrqLineOnChangesOnly) {
  opm_fixture f;
  f.write(0x10, 250);
  f.write(0x12, 255);  // TB: 16 samples
  f.write(0x14, 0x05);  // load and enable A
  // One sample short of the 24-sample period, to pin the expiry to the exact sample.
  f.render(23);
  EXPECT_EQ(f.chip.read_status() & 0x03, 0);
  EXPECT_TRUE(f.bus.irq_calls.empty());
  f.render(1);
  EXPECT_EQ(f.chip.read_status() & 0x03, 0x01);
  EXPECT_EQ(f.bus.irq_calls, std::vector<bool>{true});

  // Another expiry with the flag already set reports nothing new.
  f.render(24);
  EXPECT_EQ(f.bus.irq_calls, std::vector<bool>{true});

  // Flag B joins; clearing A keeps the line up and reports nothing.
  f.write(0x14, 0x0F);
  // Two periods of timer B, enough for its flag to join the one timer A has already set.
  f.render(32);
  EXPECT_EQ(f.chip.read_status() & 0x03, 0x03);
  f.write(0x14, 0x1F);
  EXPECT_EQ(f.chip.read_status() & 0x01, 0x00);
  EXPECT_EQ(f.bus.irq_calls, std::vector<bool>{true});
  // Clearing B (with A stopped) lowers it once.
  f.write(0x14, 0x2A);
  EXPECT_EQ(f.chip.read_status() & 0x03, 0);
  EXPECT_EQ(f.bus.irq_calls, (std::vector<bool>{true, false}));

  // A reset while raised lowers it and stops both timers.
  f.write(0x14, 0x0F);
  f.render(32);
  // The line has to be up before the reset, or the single falling report expected below could not
  // occur.
  ASSERT_TRUE(f.bus.irq);
  expect_alternating(f.bus.irq_calls);
  f.clear_log();
  f.chip.reset();
  EXPECT_FALSE(f.bus.irq);
  EXPECT_EQ(f.bus.irq_calls, std::vector<bool>{false});
  EXPECT_EQ(f.bus.timer_calls, (std::vector<call>{{1, -1}, {0, -1}}));
  EXPECT_EQ(f.chip.read_status() & 0x03, 0);
}

// Without the enable bit an expiry sets no flag, yet the timer must go on: 255 * 4 + 3 = 1023
// leaves one sample, so ten samples give ten expiries.
TEST(FmEngineTimers, DisabledFlagStillRearms) {
  opm_fixture f;
  f.write(0x10, 0xFF);
  f.write(0x11, 0x03);  // TA = 1023: one sample
  f.write(0x14, 0x01);
  f.render(10);
  EXPECT_EQ(f.bus.expiries[0], 10);
  EXPECT_EQ(f.chip.read_status() & 0x03, 0);
  EXPECT_TRUE(f.bus.irq_calls.empty());
}

// No channel is keyed by hand here, so a key state of 1 can only come from the timer A expiry in
// CSM mode.
TEST(FmEngineTimers, CsmExpiryKeysAllChannelsUntilNextSweep) {
  opm_fixture f;
  for (uint32_t ch = 0; ch < 8; ++ch) f.setup_sine(ch, 0x4A);
  f.write(0x10, 0xFF);
  f.write(0x11, 0x00);  // TA = 1020: 4 samples
  f.render(1);
  f.write(0x14, 0x81);  // CSM, load A, flag disabled
  f.clear_log();
  // The bus advances after each sample is generated, so the expiry falls after the fourth and the
  // key-on is seen in the sample rendered next.
  f.render(4);
  EXPECT_EQ(f.bus.expiries[0], 1);
  EXPECT_EQ(f.bus.timer_calls, (std::vector<call>{{0, 4 * 64}}));
  f.write(0x14, 0x80);  // stop the timer so no further CSM key-on follows
  f.render(1);
  for (uint32_t op = 0; op < 32; ++op) {
    EXPECT_EQ(f.chip.engine().op(op).key_state(), 1u) << op;
  }
  EXPECT_EQ(f.chip.engine().active_channels(), 0xFFu);
  // The CSM key lasts one sweep: the next write's sweep sees it off.
  f.write(0x18, 0x00);
  f.render(1);
  for (uint32_t op = 0; op < 32; ++op) EXPECT_EQ(f.chip.engine().op(op).key_state(), 0u) << op;
}

// On this bus the timers loaded and enabled through 0x14 have nothing to run them, so the status
// must stay zero while the tone still plays.
TEST(FmEngine, BusOverridingNothingStillSoundsAndNeverFlags) {
  fm_test::plain_bus bus;
  fm::ym2151 chip(bus, 0);
  chip.reset();
  auto w = [&](uint8_t r, uint8_t d) {
    chip.write_address(r);
    chip.write_data(d);
  };
  w(0x10, 0xFF);
  w(0x11, 0x03);
  w(0x14, 0x0F);
  w(0x20, 0xC7);
  w(0x28, 0x4A);
  w(0x80, 0x1F);
  w(0x08, 0x08);
  std::vector<fm::ym2151::output_data> out(2000);
  chip.generate(out.data(), 2000);
  int32_t peak = 0;
  for (auto& s : out) peak = std::max(peak, std::abs(s.data[0]));
  EXPECT_GT(peak, 7000);
  EXPECT_EQ(chip.read_status(), 0);

  fm::ym2203 opn(bus);
  opn.reset();
  opn.write(0, 0x27);
  opn.write(1, 0x3F);
  fm::ym2203::output_data frames[8];
  opn.generate(frames, 8);
  EXPECT_EQ(opn.engine().status(), 0);
}

TEST(FmEngine, SilentChannelsDropOutAtThePeriodicSweep) {
  opm_fixture f;
  f.setup_sine(0, 0x4A);
  f.key_on(0);
  f.render(200);
  EXPECT_EQ(f.chip.engine().active_channels() & 1, 1u);
  // Inaudible and inactive are separate: the channel bit is dropped by a sweep, not at the key-off
  // itself, so the test renders well past the release.
  f.key_off(0);  // RR 15: the release finishes in a few hundred samples
  f.render(1);
  auto tail = f.render_left(5000);
  EXPECT_EQ(f.chip.engine().active_channels(), 0u);
  // Once released the channel contributes nothing.
  for (size_t i = 1000; i < tail.size(); ++i) ASSERT_EQ(tail[i], 0) << i;
}

TEST(FmEngine, ChannelMaskZeroStillStepsCountersAndDeactivates) {
  opm_fixture f;
  f.setup_sine(0, 0x4A);
  f.key_on(0);
  f.render(10);
  uint32_t env = f.chip.engine().envelope_counter();
  uint32_t phase = f.chip.engine().op(0).phase();
  f.write(0x18, 0);  // force a sweep
  // With a mask of zero no operator is clocked, which is why the phase below is unchanged, while
  // the envelope counter still moves on.
  f.chip.engine().clock_sample(0);
  EXPECT_EQ(f.chip.engine().active_channels(), 0u);
  EXPECT_NE(f.chip.engine().envelope_counter(), env);
  EXPECT_EQ(f.chip.engine().op(0).phase(), phase);
}

// The low two bits run 1, 2, 0, so the counter goes 1, 2, 4, 5, 6, 8 and three clocks advance it
// by four.
TEST(FmEngine, EnvelopeCounterSkipsThree) {
  opm_fixture f;
  std::vector<uint32_t> low;
  for (int i = 0; i < 9; ++i) low.push_back(f.chip.engine().clock_sample(0xFF) & 3);
  EXPECT_EQ(low, (std::vector<uint32_t>{1, 2, 0, 1, 2, 0, 1, 2, 0}));
}

}  // namespace
