/*
 * Checks the YM2203, YM2610 and YM3438 as whole chips: port writes, output pacing, pitch, SSG
 * mixing, the DAC and SSG-EG envelopes. Tests program registers through a fixture, render samples,
 * and compare the output or the engine state with values worked out from the clock dividers. The
 * two fixtures defined here generate samples without advancing the bus clock, so timer expiries
 * and the end of the busy time need an explicit bus.advance. Output entries 0 and 1 carry FM and,
 * on the chips with an SSG, entry 2 carries that part.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "tests/sound/fm/opn_fixture.h"

namespace {

using fm_test::opnb_fixture;
using fm_test::opnb_rate;
using fm_test::test_bus;

// The bus is declared before the chip because the chip is constructed with a reference to it.
// Fidelity is set ahead of the reset, so a test starts with the pacing already chosen.
struct opn_fixture {
  test_bus bus;
  fm::ym2203 chip{bus};
  explicit opn_fixture(fm::output_fidelity fidelity = fm::fidelity_low) {
    chip.set_output_fidelity(fidelity);
    chip.reset();
  }
  void write(uint8_t reg, uint8_t data) {
    chip.write(0, reg);
    chip.write(1, data);
  }
  // Algorithm 7 with only the first operator audible gives a plain sine; key-on is left to the
  // caller.
  void setup_sine(uint32_t ch, uint32_t block, uint32_t fnum) {
    write(static_cast<uint8_t>(0xB0 + ch), 0x07);
    for (uint32_t slot : {0u, 4u, 8u, 12u}) {
      write(static_cast<uint8_t>(0x30 + ch + slot), 0x01);
      write(static_cast<uint8_t>(0x40 + ch + slot), slot == 0 ? 0x00 : 0x7F);
      write(static_cast<uint8_t>(0x50 + ch + slot), 0x1F);
      write(static_cast<uint8_t>(0x80 + ch + slot), 0x0F);
    }
    // The high byte goes first because the pitch takes effect with the write to 0xA0. Block 5 with
    // fnum 1384 (0x568) gives 5 << 3 | 5 = 0x2D, then 0x68.
    write(static_cast<uint8_t>(0xA4 + ch), static_cast<uint8_t>(block << 3 | fnum >> 8));
    write(static_cast<uint8_t>(0xA0 + ch), static_cast<uint8_t>(fnum));
  }
  std::vector<fm::ym2203::output_data> render(size_t n) {
    std::vector<fm::ym2203::output_data> out(n);
    chip.generate(out.data(), static_cast<uint32_t>(n));
    return out;
  }
};

TEST(Ym2203, ToneFrequencyFollowsFnumAndBlock) {
  opn_fixture f;  // low fidelity: 1.5 MHz / 24 = 62,500 outputs per second
  f.setup_sine(0, 5, 1384);
  f.write(0x28, 0x10);
  std::vector<double> x;
  // Two seconds of output, about 880 cycles, which makes a tolerance of 0.05 Hz workable.
  for (const auto& fr : f.render(125000)) x.push_back(fr.data[0]);
  EXPECT_NEAR(fm_test::measure_frequency(x, 62500.0), 439.96, 0.05);
  // 1384 x 2^4 x (1.5 MHz / 72) / 2^20.
  EXPECT_NEAR(1384 * 16 * (1.5e6 / 72) / 1048576.0, 439.96, 0.005);
}

// At prescale 6 an FM sample lasts 72 clocks and an output 24, hence the hold of three. The SSG
// steps every 16 clocks, three steps for two outputs, so six outputs take nine.
TEST(Ym2203, LowFidelityPrescale6StepsFmTwiceAndSsgNineTimesPerSixOutputs) {
  opn_fixture f;
  EXPECT_EQ(f.chip.fm_hold_count(), 3u);
  f.write(11, 1);  // SSG envelope period 1: its position counts steps
  f.write(13, 0x08);
  uint32_t env = f.chip.engine().envelope_counter();
  uint32_t ssg = f.chip.ssg().envelope_position();
  f.render(6);
  EXPECT_EQ(f.chip.engine().envelope_counter() - env, 2u);  // 1, 2: two FM samples
  EXPECT_EQ(f.chip.ssg().envelope_position() - ssg, 9u);
  // Splitting the call gives the same pacing.
  f.render(2);
  // The split at two falls inside a three-output hold, so the chip has to carry its position from
  // one generate call to the next. The counter skips 3, which is why four FM samples read as 5.
  f.render(4);
  EXPECT_EQ(f.chip.engine().envelope_counter() - env, 5u);  // 1, 2, 4, 5: four FM samples
  EXPECT_EQ(f.chip.ssg().envelope_position() - ssg, 18u);
}

// Writing one of these addresses is enough to change the prescale; no data write follows. 0x2E
// gives 3 only when coming from 6: after 0x2F it leaves the 2 in place. The hold of 0 marks
// prescale 3, where an FM sample lasts one and a half outputs and cannot simply be repeated.
TEST(Ym2203, PrescaleAddressWrites) {
  opn_fixture f;
  struct { uint8_t address; uint32_t prescale, hold; } seq[] = {
      {0x2F, 2, 1}, {0x2E, 2, 1}, {0x2D, 6, 3}, {0x2E, 3, 0}, {0x2E, 3, 0}, {0x2F, 2, 1}};
  for (const auto& s : seq) {
    f.chip.write(0, s.address);
    EXPECT_EQ(f.chip.engine().prescale(), s.prescale) << std::hex << int(s.address);
    EXPECT_EQ(f.chip.fm_hold_count(), s.hold);
  }
  EXPECT_TRUE(f.bus.busy_calls.empty());
  EXPECT_EQ(f.chip.ssg_converter().selected(), fm::ssg_conversion::r1_6);
  // Full fidelity table rows.
  opn_fixture full(fm::fidelity_full);
  // Full fidelity outputs every 4 clocks, so a 72-clock FM sample is held 18 times; at prescale 3
  // it is 36 clocks and 9 times.
  EXPECT_EQ(full.chip.fm_hold_count(), 18u);
  EXPECT_EQ(full.chip.ssg_converter().selected(), fm::ssg_conversion::r4_1);
  full.chip.write(0, 0x2E);
  EXPECT_EQ(full.chip.fm_hold_count(), 9u);
  opn_fixture medium(fm::fidelity_medium);
  EXPECT_EQ(medium.chip.fm_hold_count(), 6u);
  EXPECT_EQ(medium.chip.ssg_converter().selected(), fm::ssg_conversion::r4_3);
}

TEST(Ym2203, ThreeHalvesInterpolatesEverySecondOfThreeFrames) {
  // Reference: full fidelity at prescale 3 holds each FM sample for 9 frames.
  opn_fixture ref(fm::fidelity_full);
  opn_fixture f;
  // Both chips get the same writes in the same order, so their FM samples match one for one and
  // differ only in how they are spread over the outputs.
  for (auto* c : {&ref, &f}) {
    c->chip.write(0, 0x2E);
    c->setup_sine(0, 4, 1000);
    c->write(0x28, 0x10);
  }
  auto r = ref.render(9 * 40);
  auto x = f.render(3 * 20);
  for (int n = 0; n < 20; ++n) {
    // Three outputs cover two FM samples. For n = 1 these are the reference frames 18 and 27,
    // compared with outputs 3, 4 and 5.
    int32_t s1 = r[9 * (2 * n)].data[0], s2 = r[9 * (2 * n + 1)].data[0];
    EXPECT_EQ(x[3 * n].data[0], s1) << n;
    EXPECT_EQ(x[3 * n + 1].data[0], (s1 + s2) / 2) << n;
    EXPECT_EQ(x[3 * n + 2].data[0], s2) << n;
  }
}

TEST(Ym2203, PortsBusyAndTimers) {
  opn_fixture f;
  // Selecting an address costs no busy time; only the data write that follows reports 192 clocks.
  f.chip.write(0, 0x07);
  EXPECT_TRUE(f.bus.busy_calls.empty());
  // Bit 6 of SSG register 7 turns port A into an output, which the write to register 14 below
  // depends on.
  f.chip.write(1, 0x40);
  EXPECT_EQ(f.bus.busy_calls, std::vector<uint32_t>{192});
  EXPECT_EQ(f.chip.ssg().envelope_position(), 0u);
  f.write(14, 0x5A);  // port A as output: reaches the bus
  ASSERT_EQ(f.bus.writes.size(), 1u);
  EXPECT_EQ(f.bus.writes[0], std::make_tuple(fm::external_space::io_port, 0u, uint8_t(0x5A)));

  // Timer A period (1024 - TA) x 12 x prescale clocks; a prescale change is used by the next load.
  f.write(0x24, 0xFF);
  // 0xFF * 4 + 2 = 1022 leaves two counts, so the period is 2 * 72 = 144 clocks at prescale 6 and
  // 2 * 24 = 48 at prescale 2.
  f.write(0x25, 0x02);  // TA = 1022
  f.bus.timer_calls.clear();
  f.write(0x27, 0x05);
  EXPECT_EQ(f.bus.timer_calls.back(), (test_bus::timer_call{0, 2 * 72}));
  f.chip.write(0, 0x2F);
  // The timer has to be stopped first: a load bit that stays set would not start a new period, and
  // the new prescale would not show.
  f.write(0x27, 0x00);
  f.write(0x27, 0x05);
  EXPECT_EQ(f.bus.timer_calls.back(), (test_bus::timer_call{0, 2 * 24}));
  f.bus.advance(48);
  EXPECT_EQ(f.chip.engine().status() & 1, 1);
}

TEST(Ym2610, ReadPorts) {
  opnb_fixture f;
  f.write(0x02, 0x9C);
  // 0xFF reads 1, the port registers read 0xFF, an SSG register reads back what was written, and
  // the FM address 0x30 reads 0.
  struct { uint32_t address; uint8_t value; } cases[] = {{0xFF, 0x01}, {0x0E, 0xFF}, {0x0F, 0xFF}, {0x02, 0x9C}, {0x30, 0x00}};
  for (const auto& c : cases) {
    f.chip.write(0, static_cast<uint8_t>(c.address));
    EXPECT_EQ(f.chip.read(1), c.value) << std::hex << c.address;
  }
  // Selecting the same number through the upper address port must not give the 1 read above, since
  // the bank is part of the address.
  f.chip.write(2, 0xFF);
  EXPECT_EQ(f.chip.read(1), 0);
  EXPECT_EQ(f.chip.read(3), 0);
  // Lets the busy time of the earlier register write run out, so that status bit 7 can be seen
  // clear before the next write sets it.
  f.bus.advance(1000);
  EXPECT_EQ(f.chip.read(0), 0);
  f.write(0x30, 0x01);
  EXPECT_EQ(f.chip.read(0), 0x80);
}

// The chip keeps one address together with the bank it was selected in, and data is taken only
// through the port of that bank. A refused write changes no register and reports no busy time.
TEST(Ym2610, WrongBankDataWritesAreIgnored) {
  opnb_fixture f;
  f.bus.busy_calls.clear();
  f.chip.write(2, 0x30);
  f.chip.write(1, 0x71);
  f.chip.write(0, 0x30);
  f.chip.write(3, 0x72);
  EXPECT_TRUE(f.bus.busy_calls.empty());
  EXPECT_EQ(f.chip.engine().regs().byte(0x30), 0);
  EXPECT_EQ(f.chip.engine().regs().byte(0x130), 0);
  // The address selected through port 0 is still valid after the refused write to port 3, so this
  // one is accepted without selecting it again.
  f.chip.write(1, 0x73);
  f.chip.write(2, 0x30);
  f.chip.write(3, 0x74);
  EXPECT_EQ(f.chip.engine().regs().byte(0x30), 0x73);
  EXPECT_EQ(f.chip.engine().regs().byte(0x130), 0x74);
  EXPECT_EQ(f.bus.busy_calls, (std::vector<uint32_t>{192, 192}));
}

TEST(Ym2610, ChannelMaskSilencesMissingChannels) {
  for (uint32_t ch = 0; ch < 6; ++ch) {
    // 0x36 is binary 110110: channels 1, 2, 4 and 5 are present, 0 and 3 are not. A missing one
    // must give exactly zero, not just a low level.
    opnb_fixture f(0x36);
    f.setup_sine(ch, 4, 1000);
    f.key_on(ch);
    int32_t peak = 0;
    for (const auto& fr : f.render(1000)) peak = std::max({peak, std::abs(fr.data[0]), std::abs(fr.data[1])});
    bool present = (0x36 >> ch) & 1;
    EXPECT_EQ(peak > 3000, present) << ch;
    if (!present) {
      EXPECT_EQ(peak, 0) << ch;
    }
  }
}

TEST(Ym2610, ToneAndSsgPitchAtLowFidelity) {
  opnb_fixture f;
  f.setup_sine(4, 4, 1000);
  f.key_on(4);
  f.write(0x00, 200);  // SSG A period 200
  // The bits of register 7 are active low: 0x3E leaves only tone A on, so the level in entry 2
  // comes from a single channel.
  f.write(0x07, 0x3E);
  f.write(0x08, 0x0F);
  auto frames = f.render(40000);
  std::vector<double> fm_left, ssg;
  for (const auto& fr : frames) {
    fm_left.push_back(fr.data[0]);
    ssg.push_back(fr.data[2]);
  }
  // fnum 1000 in block 4 is scaled by 2^(4 - 1) = 8, and 2^20 phase units make one cycle.
  double tone = 1000 * 8 * opnb_rate / 1048576.0;
  EXPECT_NEAR(fm_test::measure_frequency(fm_left, opnb_rate), tone, tone * 2e-4);
  double square = fm_test::opnb_clock / (64 * 200);
  EXPECT_NEAR(fm_test::measure_frequency(ssg, opnb_rate), square, square * 2e-3);
  // Mixed SSG: one channel at level 15 is 16382 x 2 / 3 when high.
  double hi = 0;
  for (double v : ssg) hi = std::max(hi, v);
  // In integers this is 32764 / 3 = 10921; the exact comparison also rules out overshoot from the
  // rate conversion.
  EXPECT_EQ(hi, 16382 * 2 / 3);
}

TEST(Ym2610, FidelitySelectsHoldCountAndKeepsPitch) {
  opnb_fixture low;
  EXPECT_EQ(low.chip.fm_hold_count(), 1u);
  test_bus bus;
  // No fidelity is set on this chip, so the hold of 9 checked below shows that full is the
  // default.
  fm::ym2610 full(bus, 0x3F);
  full.reset();
  EXPECT_EQ(full.fm_hold_count(), 9u);
  // At full fidelity the FM engine steps once per 9 outputs (clock / 16).
  uint32_t env = full.engine().envelope_counter();
  std::vector<fm::ym2610::output_data> out(18);
  full.generate(out.data(), 18);
  EXPECT_EQ(full.engine().envelope_counter() - env, 2u);
  full.set_output_fidelity(fm::fidelity_medium);
  EXPECT_EQ(full.fm_hold_count(), 1u);
  full.set_output_fidelity(fm::fidelity_full);
  EXPECT_EQ(full.fm_hold_count(), 9u);
}

// Registers from 0x100 up belong to the second bank, which write_banked selects. render1 gives one
// sample at a time, so a test can look at the engine state between samples.
struct opn2_fixture {
  test_bus bus;
  fm::ym3438 chip{bus};
  opn2_fixture() { chip.reset(); }
  void write(uint32_t reg, uint8_t data) { fm_test::write_banked(chip, reg, data); }
  fm::ym3438::output_data render1() {
    fm::ym3438::output_data o{};
    chip.generate(&o, 1);
    return o;
  }
};

// The 8-bit value is centred on 0x80 and doubled, and bit 3 of 0x2C adds the lowest bit: 0xFF
// gives 127 * 2 = 254, or 255 with that bit set, and 0x00 gives -256. Scaled by 128 / 6 with
// truncation, 254 comes out as 5418.
TEST(Ym3438, DacReplacesChannelFive) {
  struct { uint8_t value; uint8_t low_bit; int32_t d; } cases[] = {
      {0x80, 0x00, 0}, {0xFF, 0x00, 254}, {0x00, 0x00, -256}, {0xFF, 0x08, 255}, {0x81, 0x00, 2}};
  for (const auto& c : cases) {
    opn2_fixture f;
    f.write(0x2B, 0x80);
    f.write(0x2A, c.value);
    f.write(0x2C, c.low_bit);
    auto o = f.render1();
    EXPECT_EQ(o.data[0], c.d * 128 / 6) << int(c.value);
    EXPECT_EQ(o.data[1], c.d * 128 / 6) << int(c.value);
  }
  opn2_fixture f;
  f.write(0x2B, 0x80);
  f.write(0x2A, 0xFF);
  EXPECT_EQ(f.chip.engine().regs().byte(0x2A), 0);  // not stored in the register set
  // The DAC takes its panning from channel 5's register: 0x80 leaves the left side only and 0x00
  // silences both.
  f.write(0x1B6, 0x80);
  auto o = f.render1();
  EXPECT_EQ(o.data[0], 254 * 128 / 6);
  EXPECT_EQ(o.data[1], 0);
  f.write(0x1B6, 0x00);
  o = f.render1();
  EXPECT_EQ(o.data[0], 0);
  EXPECT_EQ(o.data[1], 0);
  f.chip.reset();  // the DAC state survives a reset
  EXPECT_TRUE(f.chip.dac_enabled());
  EXPECT_EQ(f.chip.dac_value(), 254u);
}

TEST(Ym3438, ChannelFiveSoundsOnlyWithDacOffAndSumsUnclamped) {
  auto peak = [](bool dac, uint8_t pan5) {
    opn2_fixture f;
    f.write(0x2B, dac ? 0x80 : 0x00);
    // 0x80 is the DAC's zero level, so with the DAC on, anything heard would have to come from
    // channel 5's own operators.
    f.write(0x2A, 0x80);
    f.write(0x1B2, 0x07);
    f.write(0x1B6, pan5);
    for (uint32_t slot : {0u, 4u, 8u, 12u}) {
      f.write(0x132 + slot, 0x01);
      f.write(0x142 + slot, slot == 0 ? 0x00 : 0x7F);
      f.write(0x152 + slot, 0x1F);
    }
    f.write(0x1A6, 0x22);
    f.write(0x1A2, 0x69);
    // Key-on numbers channels with a gap: 0 to 2, then 4 to 6. Channel 5 is therefore 6, and the
    // upper digit 1 keys its first operator only.
    f.write(0x28, 0x16);
    int32_t p = 0;
    for (int i = 0; i < 1000; ++i) p = std::max(p, std::abs(f.render1().data[0]));
    return p;
  };
  EXPECT_GT(peak(false, 0xC0), 5000);
  EXPECT_EQ(peak(true, 0xC0), 0);
  EXPECT_EQ(peak(false, 0x00), 0);

  // Six channels at full level, all carriers: each clips at -257..256 after the shift by 5.
  opn2_fixture f;
  for (uint32_t ch = 0; ch < 6; ++ch) {
    // Channels 3 to 5 repeat the registers of 0 to 2 in the second bank; channel 4, for example,
    // has base 0x101.
    uint32_t base = (ch / 3) * 0x100 + ch % 3;
    f.write(base + 0xB0, 0x07);
    for (uint32_t slot : {0u, 4u, 8u, 12u}) {
      f.write(base + 0x30 + slot, 0x01);
      f.write(base + 0x50 + slot, 0x1F);
    }
    f.write(base + 0xA4, 0x22);
    f.write(base + 0xA0, 0x69);
    f.write(0x28, static_cast<uint8_t>(0xF0 | (ch / 3) << 2 | ch % 3));
  }
  int32_t p = 0;
  for (int i = 0; i < 1000; ++i) p = std::max(p, std::abs(f.render1().data[0]));
  // The scaling follows the sum: 6 * 257 * 128 / 6 is exactly 32896, while truncating each channel
  // first would give 6 * 5482 = 32892. The result does not fit in a signed 16-bit sample.
  EXPECT_EQ(p, 6 * 257 * 128 / 6);  // 32,896: no chip-side clamp
}

TEST(Ym3438, StatusBusyAndTimers) {
  opn2_fixture f;
  f.bus.advance(1000);
  EXPECT_EQ(f.chip.read_status(), 0);
  f.write(0x26, 0xFF);  // TB = 255: 16 samples
  f.bus.timer_calls.clear();
  // Loads timer B and enables its flag. The period is 16 samples of 144 clocks, 2304 in all, which
  // also outlasts the busy time, so the status read after it holds the timer flag alone.
  f.write(0x27, 0x0A);
  EXPECT_EQ(f.bus.timer_calls.front(), (test_bus::timer_call{1, 16 * 144}));
  EXPECT_EQ(f.chip.read_status(), 0x80);
  f.bus.advance(16 * 144);
  EXPECT_EQ(f.chip.read_status(), 0x02);
  EXPECT_EQ(f.bus.irq_calls, std::vector<bool>{true});
}

}  // namespace

namespace {

// 0x3D leaves only tone B on. Period 100 gives 1.5 MHz / 3200 = 468.75 Hz, measured over one
// second of output.
TEST(Ym2203, SsgPitchAtPrescaleSix) {
  opn_fixture f;
  f.write(0x02, 100);  // SSG B period 100
  f.write(0x07, 0x3D);
  f.write(0x09, 0x0F);
  std::vector<double> x;
  for (const auto& fr : f.render(62500)) x.push_back(fr.data[2]);
  double expected = 1.5e6 / (32 * 100);
  EXPECT_NEAR(fm_test::measure_frequency(x, 62500.0), expected, expected * 1e-3);
}

// SSG-EG on op1 of a YM3438 channel: fast decay reaches 0x200 within a few samples.
struct ssg_eg_case {
  // The low three bits of register 0x90; the test adds 0x08, which switches SSG-EG on.
  uint8_t mode;
  // Internal envelope level once the mode has settled. When inverted it is not the audible level:
  // 0x200 then plays as 0.
  uint32_t held_attenuation;
  bool inverted;
};

// Runs a note long enough for its one decay to end, checks the level it holds, then keys it off.
// The key-off has to turn the inverted level into a plain one before releasing, or the loud note
// would jump to the attenuation 0x200.
TEST(OpnSsgEg, HoldModesSettleOnTheirLevel) {
  const ssg_eg_case cases[] = {{1, 0x3FF, false}, {7, 0x3FF, false}, {3, 0x200, true}, {5, 0x200, true}};
  for (const auto& c : cases) {
    opn2_fixture f;
    f.write(0xB0, 0x07);
    f.write(0x30, 0x01);
    f.write(0x50, 0x1F);
    f.write(0x60, 0x1F);  // D1R 31
    f.write(0x80, 0xF0);  // SL 15
    f.write(0x90, static_cast<uint8_t>(0x08 | c.mode));
    f.write(0xA4, 0x22);
    f.write(0xA0, 0x69);
    f.write(0x28, 0x10);
    for (int i = 0; i < 200; ++i) f.render1();
    // A reference, not a copy, so the checks after the key-off see the operator's new state.
    const auto& op = f.chip.engine().op(0);
    EXPECT_EQ(op.env_attenuation(), c.held_attenuation) << int(c.mode);
    EXPECT_EQ(op.ssg_inverted(), c.inverted) << int(c.mode);
    // Inverted at 0x200 plays at full level; held at 0x3FF is silent.
    int32_t p = 0;
    for (int i = 0; i < 200; ++i) p = std::max(p, std::abs(f.render1().data[0]));
    EXPECT_EQ(p > 5000, c.inverted) << int(c.mode);
    f.write(0x28, 0x00);
    f.render1();
    EXPECT_EQ(op.env_state(), fm::env_release);
    EXPECT_FALSE(op.ssg_inverted());
    if (c.inverted) {
      EXPECT_LE(op.env_attenuation(), 8u) << int(c.mode);  // released from (0x200 - 0x200) & 0x3FF = 0
    }
  }
}

// Attack rate 31 is instant, so a restart shows as a drop in attenuation from one sample to the
// next, and counting drops counts the repeats.
TEST(OpnSsgEg, RepeatModeRestartsTheAttack) {
  opn2_fixture f;
  f.write(0xB0, 0x07);
  f.write(0x30, 0x01);
  f.write(0x50, 0x1F);
  f.write(0x60, 0x10);  // D1R 16
  f.write(0x80, 0xF0);
  f.write(0x90, 0x08);  // mode 0: saw-tooth repeat
  f.write(0xA4, 0x22);
  f.write(0xA0, 0x69);
  f.write(0x28, 0x10);
  const auto& op = f.chip.engine().op(0);
  int restarts = 0;
  uint32_t last = 0;
  for (int i = 0; i < 20000; ++i) {
    f.render1();
    if (op.env_attenuation() < last) ++restarts;
    last = op.env_attenuation();
    // Decay moves in steps and may pass 0x200 before the restart is noticed; the margin of 32
    // allows for that but not for a decay that runs on towards silence.
    ASSERT_LE(last, 0x200u + 32);
  }
  EXPECT_GT(restarts, 3);
}

}  // namespace
