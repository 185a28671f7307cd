#include <gtest/gtest.h>

#include <cmath>

#include "tests/sound/fm/opm_fixture.h"

namespace {

using fm_test::opm_fixture;
using fm_test::opm_rate;

double peak_of(const std::vector<double>& x, size_t from = 0) {
  double p = 0;
  for (size_t i = from; i < x.size(); ++i) p = std::max(p, std::fabs(x[i]));
  return p;
}

TEST(Ym2151Registers, LfoDepthSplitAndDroppedDirectWrite) {
  opm_fixture f;
  f.write(0x19, 0x33);  // AM depth
  f.write(0x19, 0x85);  // PM depth 5
  const auto& regs = f.chip.engine().regs();
  EXPECT_EQ(regs.byte(0x1A), 0x85);
  EXPECT_EQ(regs.byte(0x19), 0x33);
  f.write(0x1A, 0x7F);
  EXPECT_EQ(regs.byte(0x1A), 0x85);
}

TEST(Ym2151Registers, CtPinsAndWaveformFromRegister1B) {
  opm_fixture f;
  f.write(0x1B, 0xC2);
  EXPECT_EQ(f.chip.engine().regs().lfo_waveform(), 2u);
  ASSERT_EQ(f.bus.writes.size(), 1u);
  EXPECT_EQ(f.bus.writes[0], std::make_tuple(fm::external_space::io_port, 0u, uint8_t(3)));
  f.write(0x1B, 0x40);
  EXPECT_EQ(std::get<2>(f.bus.writes.back()), 1);  // CT1 in bit 0
  f.write(0x1C, 0xC0);
  EXPECT_EQ(f.bus.writes.size(), 2u);
}

TEST(Ym2151Registers, BusyForSixtyFourClocksAfterEveryDataWrite) {
  opm_fixture f;
  EXPECT_EQ(f.chip.read_status() & 0x80, 0);
  f.chip.write_address(0x20);
  EXPECT_TRUE(f.bus.busy_calls.empty());
  f.chip.write_data(0xC7);
  f.write(0x14, 0x00);  // the mode register is a data write too
  EXPECT_EQ(f.bus.busy_calls, (std::vector<uint32_t>{64, 64}));
  EXPECT_EQ(f.chip.read_status() & 0x80, 0x80);
  f.bus.advance(63);
  EXPECT_EQ(f.chip.read_status() & 0x80, 0x80);
  f.bus.advance(1);
  EXPECT_EQ(f.chip.read_status() & 0x80, 0);
}

TEST(Ym2151Registers, ResetRestoresOutputEnablesOnly) {
  opm_fixture f;
  f.write(0x20, 0x3F);
  f.write(0x60, 0x12);
  f.chip.reset();
  for (uint32_t r = 0; r < 256; ++r)
    EXPECT_EQ(f.chip.engine().regs().byte(r), (r >= 0x20 && r < 0x28) ? 0xC0 : 0) << r;
}

TEST(Ym2151Output, SilentAfterResetAndWithoutKeyOn) {
  opm_fixture f;
  for (const auto& s : f.render(4200)) ASSERT_EQ(s.data[0] | s.data[1], 0);
  f.setup_sine(0, 0x4A);
  for (const auto& s : f.render(500)) ASSERT_EQ(s.data[0] | s.data[1], 0);
}

TEST(Ym2151Output, KeyOnProducesTheTableFrequency) {
  // step = table(f) >> (7 - block); tone = step * rate / 2^20.
  struct { uint8_t kc, kf, mul, dt2; double step; } cases[] = {
      {0x4A, 0, 1, 0, 8248},             // A4
      {0x3A, 0, 1, 0, 4124},             // an octave lower
      {0x4E, 0, 1, 0, 9808},             // note 14 is C, semitone 11
      {0x4A, 0, 0, 0, 4124},             // MUL 0 halves
      {0x4A, 0, 3, 0, 24744},            // MUL 3
      {0x4A, 0, 1, 1, 46656 / 4},        // DT2 +384 crosses into the next octave
      {0x4A, 32 << 2, 1, 0, 67904 / 8},  // half a semitone up: entry 544
  };
  for (const auto& c : cases) {
    opm_fixture f;
    f.setup_sine(0, c.kc, c.kf, c.mul);
    f.write(0xC0, static_cast<uint8_t>(c.dt2 << 6));
    f.key_on(0, 1);
    auto x = f.render_left(40000);
    double expected = c.step * opm_rate / 1048576.0;
    EXPECT_NEAR(fm_test::measure_frequency(x, opm_rate), expected, expected * 2e-4) << int(c.kc) << "/" << int(c.mul);
  }
  EXPECT_EQ(fm::opm_registers::phase_step_entry(544), 67904u);
}

TEST(Ym2151Output, OutputEnablesRouteLeftAndRight) {
  struct { uint8_t reg20; bool left, right; } cases[] = {{0x47, true, false}, {0x87, false, true}, {0xC7, true, true}, {0x07, false, false}};
  for (const auto& c : cases) {
    opm_fixture f;
    f.setup_sine(0, 0x4A);
    f.write(0x20, c.reg20);
    f.key_on(0);
    double l = 0, r = 0;
    for (const auto& s : f.render(500)) {
      l = std::max(l, std::fabs(double(s.data[0])));
      r = std::max(r, std::fabs(double(s.data[1])));
    }
    EXPECT_EQ(l > 7000, c.left) << int(c.reg20);
    EXPECT_EQ(r > 7000, c.right) << int(c.reg20);
    EXPECT_EQ(l == 0, !c.left);
    EXPECT_EQ(r == 0, !c.right);
  }
}

TEST(Ym2151Output, AlgorithmsSumTheirCarriers) {
  // With every modulator-only operator silent, each carrier is an in-phase sine.
  const int carriers[8] = {1, 1, 1, 1, 2, 3, 3, 4};
  for (uint32_t algo = 0; algo < 8; ++algo) {
    opm_fixture f;
    f.setup_sine(0, 0x4A);
    f.write(0x20, static_cast<uint8_t>(0xC0 | algo));
    for (uint32_t slot = 0; slot < 4; ++slot) f.write(0x60 + 8 * slot, 0x00);
    f.write(0x20, static_cast<uint8_t>(0xC0 | algo));
    // Silence what modulates: put TL 127 on every operator that is not a carrier.
    // Operator order: op1 = M1 (slot 0), op2 = C1 (slot 2), op3 = M2 (slot 1), op4 = C2 (slot 3).
    static const uint16_t words[8] = {53, 58, 100, 113, 305, 787, 769, 896};
    bool is_carrier[4] = {(words[algo] & 0x80) != 0, (words[algo] & 0x100) != 0, (words[algo] & 0x200) != 0, true};
    const uint32_t slot_of[4] = {0, 2, 1, 3};
    for (uint32_t op = 0; op < 4; ++op)
      if (!is_carrier[op]) f.write(0x60 + 8 * slot_of[op], 0x7F);
    f.key_on(0);
    double peak = peak_of(f.render_left(1000), 100);
    EXPECT_NEAR(peak / 8168.0, carriers[algo], 0.02 * carriers[algo]) << algo;
  }
}

TEST(Ym2151Output, ModulationAndFeedbackAddHarmonics) {
  auto harmonic_ratio = [](uint8_t reg20, uint8_t m1_tl) {
    opm_fixture f;
    f.setup_sine(0, 0x4A);
    f.write(0x20, reg20);
    f.write(0x60, m1_tl);           // M1 = op1
    f.write(0x60 + 24, 0x00);       // C2 = op4 carrier
    f.key_on(0);
    auto x = f.render_left(8192);
    double base = 8248 * opm_rate / 1048576.0;
    return fm_test::goertzel(x, 2 * base, opm_rate) / fm_test::goertzel(x, base, opm_rate);
  };
  // Algorithm 0 chain with op2, op3 silent: op4 unmodulated is a pure sine; op1 alone does not reach it.
  EXPECT_LT(harmonic_ratio(0xC0, 0x20), 1e-3);
  // Algorithm 4 and 6: op1 modulates op2, not op4; algorithm 5: op1 modulates op2, op3 and op4.
  EXPECT_LT(harmonic_ratio(0xC4, 0x20), 1e-3);
  EXPECT_LT(harmonic_ratio(0xC6, 0x20), 1e-3);
  EXPECT_GT(harmonic_ratio(0xC5, 0x20), 1e-2);
  // Feedback on a lone carrier (algorithm 7, op1 only) adds a second harmonic.
  auto fb_ratio = [](uint8_t fb) {
    opm_fixture f;
    f.setup_sine(0, 0x4A);
    f.write(0x20, static_cast<uint8_t>(0xC7 | fb << 3));
    f.key_on(0);
    auto x = f.render_left(8192);
    double base = 8248 * opm_rate / 1048576.0;
    return fm_test::goertzel(x, 2 * base, opm_rate) / fm_test::goertzel(x, base, opm_rate);
  };
  EXPECT_LT(fb_ratio(0), 1e-3);
  EXPECT_GT(fb_ratio(6), fb_ratio(3));
  EXPECT_GT(fb_ratio(3), 1e-4);
}

TEST(Ym2151Envelope, AttackStepsAreExponential) {
  struct { uint8_t ar; uint32_t first, second; } cases[] = {
      {24, 959, 899},  // rate 48: increment 1
      {30, 511, 255},  // rate 60: increment 8
  };
  for (const auto& c : cases) {
    opm_fixture f;
    f.setup_sine(0, 0x00);
    f.write(0x80, c.ar);
    f.key_on(0, 1);
    std::vector<uint32_t> seen;
    for (int i = 0; i < 12 && seen.size() < 3; ++i) {
      f.render(1);
      uint32_t att = f.chip.engine().op(0).env_attenuation();
      if (seen.empty() ? att != 0x3FF : att != seen.back()) seen.push_back(att);
    }
    ASSERT_GE(seen.size(), 2u);
    EXPECT_EQ(seen[0], c.first);
    EXPECT_EQ(seen[1], c.second);
  }
}

TEST(Ym2151Envelope, RateSixtyTwoAttacksAtOnceAndKeyEdgesOnly) {
  opm_fixture f;
  f.setup_sine(0, 0x4A);
  f.key_on(0, 1);
  f.render(1);
  const auto& op = f.chip.engine().op(0);
  EXPECT_EQ(op.env_attenuation(), 0u);
  f.render(100);
  // Re-keying a keyed operator changes nothing: no phase reset, no new attack.
  uint32_t phase = op.phase();
  f.key_on(0, 1);
  f.render(1);
  EXPECT_NE(op.phase(), 0u);
  EXPECT_GT(op.phase(), phase);
  // A key-on and key-off between two samples cancel out.
  f.key_off(0);
  f.key_on(0, 1);
  f.render(1);
  EXPECT_EQ(op.key_state(), 1u);
  EXPECT_NE(op.env_state(), fm::env_release);
  f.key_on(0, 1);
  f.key_off(0);
  f.render(1);
  EXPECT_EQ(op.env_state(), fm::env_release);
}

TEST(Ym2151Envelope, KeyOnDuringReleaseAttacksFromCurrentLevel) {
  opm_fixture f;
  f.setup_sine(0, 0x00);
  f.write(0x80, 0x18);  // AR 24
  f.write(0xE0, 0x0A);  // RR 10: rate 42, a slow release
  f.key_on(0, 1);
  f.render(400);
  f.key_off(0);
  f.render(300);
  const auto& op = f.chip.engine().op(0);
  uint32_t level = op.env_attenuation();
  ASSERT_GT(level, 0u);
  ASSERT_LT(level, 0x380u);
  f.key_on(0, 1);
  f.render(1);
  EXPECT_EQ(op.env_state(), fm::env_attack);
  EXPECT_LE(op.env_attenuation(), level);
  EXPECT_GT(op.env_attenuation(), level / 2);
}

TEST(Ym2151Envelope, DecayAtRate22HalvesEvery16384Samples) {
  opm_fixture f;
  f.setup_sine(0, 0x4A);
  f.write(0xA0, 10);    // D1R 10, KS 0: rate 20 + (18 >> 3) = 22
  f.write(0xE0, 0xFF);  // D1L 15, RR 15
  f.key_on(0, 1);
  auto x = f.render_left(2000 + 65536 + 1000);
  auto peaks = fm_test::window_peaks(x, 500);
  double t0 = 4 * 500 + 250, t1 = (4 + 131) * 500 + 250;
  double halvings = std::log2(peaks[4] / peaks[4 + 131]);
  double per_halving = (t1 - t0) / halvings;
  EXPECT_NEAR(per_halving, 16384, 16384 * 0.02);
  EXPECT_EQ(f.chip.engine().op(0).cache().rates[fm::env_decay], 22);
}

TEST(Ym2151Lfo, ResetBitHoldsLfoAndNoiseLatchesEverySampleAtNfrq31) {
  opm_fixture f;
  f.write(0x18, 0xFF);
  f.write(0x01, 0x02);
  f.render(100);
  EXPECT_EQ(f.chip.engine().regs().lfo_counter(), 0u);
  // Noise entry 1 keeps being refreshed from the LFSR while position 0 holds.
  const auto& regs = f.chip.engine().regs();
  EXPECT_EQ(regs.lfo_wave_entry(3, 1), 0x101 * ((regs.noise_lfsr() >> 17) & 0xFF));
  f.write(0x01, 0x00);
  f.render(100);
  EXPECT_GT(f.chip.engine().regs().lfo_counter(), 0u);

  // NFRQ 31: the noise state follows LFSR bit 17 after every sample.
  f.write(0x0F, 0x9F);
  for (int i = 0; i < 50; ++i) {
    f.render(1);
    EXPECT_EQ(regs.noise_state(), (regs.noise_lfsr() >> 17) & 1);
  }
}

TEST(Ym2151Lfo, NoiseReplacesChannelSevenCarrier) {
  opm_fixture f;
  f.setup_sine(7, 0x4A);
  f.write(0x60 + 7, 0x7F);       // op1 silent
  f.write(0x60 + 7 + 24, 0x00);  // C2 audible
  f.write(0x0F, 0x80 | 0x10);
  f.key_on(7);
  auto x = f.render_left(3000);
  int pos = 0, neg = 0;
  for (size_t i = 100; i < x.size(); ++i) {
    ASSERT_TRUE(x[i] == 2044 || x[i] == -2048) << x[i];  // +-2046 through the DAC
    (x[i] > 0 ? pos : neg)++;
  }
  EXPECT_GT(pos, 100);
  EXPECT_GT(neg, 100);
}

TEST(Ym2151Lfo, PhaseModulationSweepsPitch) {
  opm_fixture f;
  f.setup_sine(0, 0x4A);
  f.write(0x38, 0x70);  // PMS 7
  f.write(0x18, 0xC0);  // fast LFO
  f.write(0x1B, 0x00);  // sawtooth
  f.write(0x19, 0xFF);  // PM depth 127
  f.key_on(0, 1);
  f.render(1);
  EXPECT_EQ(f.chip.engine().op(0).cache().step, 1u);
  uint32_t lo = ~0u, hi = 0, last = f.chip.engine().op(0).phase();
  for (int i = 0; i < 20000; ++i) {
    f.render(1);
    uint32_t p = f.chip.engine().op(0).phase(), d = p - last;
    last = p;
    lo = std::min(lo, d);
    hi = std::max(hi, d);
  }
  EXPECT_LT(lo, 8248u * 0.8);
  EXPECT_GT(hi, 8248u * 1.2);
}

}  // namespace

namespace {

TEST(Ym2151Registers, PhaseStepEdges) {
  fm::opm_registers regs;
  fm::operator_cache cache;
  auto step = [&](uint8_t kc, uint8_t kf, uint8_t pms, int32_t pm, uint8_t mul = 1) {
    uint32_t ch = 0, mask = 0;
    regs.store_register(0x28, kc, ch, mask);
    regs.store_register(0x30, kf, ch, mask);
    regs.store_register(0x38, static_cast<uint8_t>(pms << 4), ch, mask);
    regs.store_register(0x40, mul, ch, mask);
    regs.fill_operator_cache(0, 0, cache);
    return regs.phase_step_for(0, 0, cache, pm);
  };
  const auto entry = fm::opm_registers::phase_step_entry;
  // Note 15, fraction 63: f = 831 reads the next octave's entry 63.
  EXPECT_EQ(step(0x4F, 63 << 2, 0, 0), entry(63) >> 2);
  // Octave 7 beyond the table, and octave 6 two octaves beyond: the fixed top step.
  EXPECT_EQ(step(0x7F, 0xFC, 0, 0), 82976u);
  EXPECT_EQ(step(0x6F, 0xFC, 7, 508), 82976u);
  // Octave 0 below the table: the fixed bottom step.
  EXPECT_EQ(step(0x00, 0, 7, -100), 324u);
  // Negative PM in a higher octave borrows from the octave below.
  EXPECT_EQ(step(0x40, 0, 7, -16), entry(768 - 64) >> 4);
  EXPECT_EQ(step(0x4A, 0, 0, 0, 0), 8248u / 2);
}

}  // namespace
