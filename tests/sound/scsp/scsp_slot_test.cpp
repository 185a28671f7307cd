/*
 * Checks one slot's path from key-on to output: pitch step, envelope, loop modes, sample fetch,
 * pan and level, noise, frequency modulation and LFO. Tests program a slot through the fixture,
 * key it on last, and render a few frames, often one at a time so that each change of state can be
 * seen. SDIR is set where the exact sample value matters, because it takes the envelope out of the
 * result. Internal state is read through chip.slot(), and output as interleaved left and right
 * values.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "tests/sound/scsp/scsp_fixture.h"

namespace {

// Two to the 32nd: steps and positions keep whole samples in the upper 32 bits and the fraction in
// the lower 32.
constexpr double fixed = 4294967296.0;

TEST(ScspSlot, KeyOnStartsTheAttackAt383And31StepsFromOctaveAndFraction) {
  scsp_fixture f;
  f.slot_reg(3, 16, 0);  // OCT 0, FNS 0
  f.key_on(3);
  const auto& s = f.chip.slot(3);
  EXPECT_TRUE(s.sounding);
  EXPECT_EQ(s.stage, 0);
  EXPECT_DOUBLE_EQ(s.level, 383.0 / 1023.0);
  // 0.91875 is 44100 / 48000, the source samples passed per output frame at octave 0.
  EXPECT_NEAR(s.step / fixed, 0.91875, 1e-9);
  EXPECT_EQ(f.chip.reg(3 * 32) & 0x1000, 0) << "KYONEX clears after the key execute";
  EXPECT_FALSE(f.chip.slot(4).sounding);

  // The octave is a signed four-bit field from bit 11, so 0x7800 holds 15 and means -1. The slot
  // is already sounding, so each pitch write must change the step at once.
  struct { uint16_t pitch; double step; } cases[] = {
      {0x0800, 2 * 0.91875},                      // OCT 1
      {0x7800, 0.5 * 0.91875},                    // OCT -1
      {0x0200, (1024.0 + 512) / 1024 * 0.91875},  // FNS 512
  };
  for (const auto& c : cases) {
    f.slot_reg(3, 16, c.pitch);
    EXPECT_NEAR(f.chip.slot(3).step / fixed, c.step, 1e-9) << std::hex << c.pitch;
  }
}

TEST(ScspSlot, EnvelopeRateAddsKeyScalingAndClamps) {
  // The rate is 2 x KRS + octave + the top FNS bit + 2 x field, held within 0 to 63. In the last
  // row, pitch 0x0A00 has octave 1 and the top FNS bit set, which gives 1 + 2 + 1 + 8 = 12.
  struct { uint16_t krs; uint16_t pitch; int field; int rate; } cases[] = {
      {15, 0x3800, 31, 62},  // KRS 15: no key scaling
      {14, 0x3800, 31, 63},  // 7 + 28 + 62 clamps to 63
      {0, 0x4000, 0, 0},     // OCT -8 clamps to 0
      {1, 0x0A00, 4, 1 + 2 + 1 + 8},
  };
  for (const auto& c : cases) {
    scsp_fixture f;
    f.slot_reg(0, 10, static_cast<uint16_t>(c.krs << 10));
    f.slot_reg(0, 16, c.pitch);
    EXPECT_EQ(f.chip.envelope_rate(0, c.field), c.rate) << c.krs << " " << std::hex << c.pitch;
  }
}

TEST(ScspSlot, AttackAt31ReachesFullOnTheFirstSampleAndDecayStopsAtTheDecayLevel) {
  // The decay stops at (31 - DL) x 32 / 1023. D2R is 0, so the level then stays exactly there
  // however many frames follow.
  struct { uint16_t dl; uint32_t frames; double target; } cases[] = {
      {0, 40, 31 * 32 / 1023.0},
      {31, 400, 0.0},
  };
  for (const auto& c : cases) {
    scsp_fixture f;
    f.slot_reg(0, 8, static_cast<uint16_t>(31 << 6 | 31));  // D1R 31, AR 31, D2R 0
    f.slot_reg(0, 10, static_cast<uint16_t>(c.dl << 5));
    f.slot_reg(0, 6, 0xFFFF);
    f.key_on(0, 0x20);  // loop forwards so the slot keeps sounding
    f.render(1);
    EXPECT_DOUBLE_EQ(f.chip.slot(0).level, 1.0);
    EXPECT_EQ(f.chip.slot(0).stage, 1);
    f.render(c.frames);
    EXPECT_EQ(f.chip.slot(0).stage, 2) << c.dl;
    EXPECT_DOUBLE_EQ(f.chip.slot(0).level, c.target) << c.dl;
  }
}

TEST(ScspSlot, ReleaseFallsSilentAndKeyOnDuringReleaseRestarts) {
  scsp_fixture f;
  f.slot_reg(0, 8, 31);
  f.slot_reg(0, 10, 31);  // RR 31
  f.slot_reg(0, 6, 0xFFFF);
  f.key_on(0, 0x20);
  f.render(2);
  f.key_off(0);
  EXPECT_EQ(f.chip.slot(0).stage, 3);
  // Release at rate 31 needs many frames to fall silent; 400 leaves ample room, and voices() must
  // then drop to 0.
  f.render(400);
  EXPECT_FALSE(f.chip.slot(0).sounding);
  EXPECT_EQ(f.chip.voices(), 0);
  f.key_on(0, 0x20);
  EXPECT_TRUE(f.chip.slot(0).sounding);
  EXPECT_EQ(f.chip.slot(0).stage, 0);
}

TEST(ScspSlot, ForwardLoopWrapsKeepingTheFraction) {
  scsp_fixture f;
  f.slot_reg(0, 4, 0x10);
  f.slot_reg(0, 6, 0x20);
  f.key_on(0, 0x20);  // LPCTL 1
  const uint64_t step = f.chip.slot(0).step;
  uint64_t expect = 0;
  int wraps = 0;
  for (int i = 0; i < 60; ++i) {
    f.render(1);
    expect += step;
    if ((expect >> 32) >= 0x20) {
      // The loop length is subtracted instead of jumping to LSA, so the fraction survives; losing
      // it would detune short loops. Sixty frames cover 55.1 samples, which pass the end at 32 and
      // 48, just the two wraps required below.
      expect -= uint64_t{0x10} << 32;
      ++wraps;
    }
    ASSERT_EQ(f.chip.slot(0).position, expect) << i;
  }
  EXPECT_GE(wraps, 2);
}

TEST(ScspSlot, LoopModesAtTheirEnds) {
  scsp_fixture f;
  // LPCTL 0: silent at LEA, KYONB cleared.
  f.slot_reg(0, 6, 4);
  f.key_on(0);
  // Four frames reach 4 x 0.91875 = 3.675, still below LEA 4, and the fifth reaches 4.59 and ends
  // the slot.
  f.render(4);
  EXPECT_TRUE(f.chip.slot(0).sounding);
  f.render(1);
  EXPECT_FALSE(f.chip.slot(0).sounding);
  EXPECT_EQ(f.chip.reg(0) & 0x0800, 0);

  // LPCTL 3: turns back at LEA, forwards again at LSA.
  f.slot_reg(1, 4, 2);
  f.slot_reg(1, 6, 6);
  f.key_on(1, 0x60);
  bool went_back = false, came_forward = false;
  for (int i = 0; i < 40; ++i) {
    f.render(1);
    const auto& s = f.chip.slot(1);
    EXPECT_LE(s.position >> 32, 6u);
    if (s.backwards) went_back = true;
    else if (went_back) came_forward = true;
  }
  EXPECT_TRUE(went_back);
  EXPECT_TRUE(came_forward);
  // The position may dip a little under LSA 2 before the turn, hence a bound of 1.
  EXPECT_GE(f.chip.slot(1).position >> 32, 1u);

  // LPCTL 2: past LSA it plays backwards from LEA for good, jumping back up to LEA below LSA.
  f.slot_reg(2, 4, 2);
  f.slot_reg(2, 6, 6);
  f.key_on(2, 0x40);
  // Three frames reach 2.76, past LSA 2, which is where this mode turns round.
  f.render(3);
  EXPECT_TRUE(f.chip.slot(2).backwards);
  uint64_t highest = 0;
  for (int i = 0; i < 40; ++i) {
    f.render(1);
    EXPECT_TRUE(f.chip.slot(2).backwards);
    EXPECT_GE(f.chip.slot(2).position >> 32, 1u);
    highest = std::max(highest, f.chip.slot(2).position);
  }
  EXPECT_GE(highest >> 32, 5u);
  EXPECT_LE(highest >> 32, 6u);
}

// SDIR, DISDL 7 and DIPAN 0 pass the sample straight to both outputs.
TEST(ScspSlot, ReadsAndInterpolatesSixteenAndEightBitSamples) {
  struct { bool pcm8; double a, b; } cases[] = {
      {false, 1000, 3000},
      {true, 0x10 * 256, -0x20 * 256},
  };
  for (const auto& c : cases) {
    scsp_fixture f;
    // Doubling keeps the address even, as 16-bit samples need, and 0x2468 still fits the low
    // address register.
    const uint32_t sa = 0x1234 * 2;
    if (c.pcm8) {
      f.ram[sa] = 0x10;
      f.ram[sa + 1] = 0xE0;
    } else {
      f.put16(sa, 1000);
      f.put16(sa + 2, 3000);
    }
    f.slot_reg(0, 2, static_cast<uint16_t>(sa));
    f.slot_reg(0, 6, 0xFFFF);
    f.slot_reg(0, 12, 0x100);     // SDIR
    f.slot_reg(0, 22, 0xE000);    // DISDL 7
    f.key_on(0, c.pcm8 ? 0x10 : 0);
    const auto out = f.render(2);
    EXPECT_NEAR(out[0], c.a, 1) << c.pcm8;
    EXPECT_NEAR(out[1], c.a, 1);
    // The second frame reads at position 0.91875, so 1000 and 3000 blend to 2837.5.
    EXPECT_NEAR(out[2], c.a + 0.91875 * (c.b - c.a), 1) << c.pcm8;
  }
}

TEST(ScspSlot, PanSendAndMasterVolumeScaleTheDirectOutput) {
  const double db24 = std::pow(10.0, -24 / 20.0), db6 = std::pow(10.0, -6 / 20.0);
  // DISDL fills the top three bits of the mix word and DIPAN the five below, so 0xE800 is 7 and 8.
  // Master volume is linear out of 15, so 5 gives a third.
  struct { uint16_t mix; uint16_t mvol; double left, right; } cases[] = {
      {0xE000, 15, 1, 1},
      {0xE800, 15, db24, 1},  // DIPAN 8: left down 24 dB
      {0xF800, 15, 1, db24},  // DIPAN 0x18: right down 24 dB
      {0xEF00, 15, 0, 1},     // DIPAN 15 mutes the left
      {0xC000, 15, db6, db6}, // DISDL 6: -6 dB
      {0x0000, 15, 0, 0},     // DISDL 0
      {0xE000, 5, 1 / 3.0, 1 / 3.0},
  };
  for (const auto& c : cases) {
    scsp_fixture f;
    f.flat_slot(8000, c.mix);
    f.chip.write16(0x400, c.mvol);
    f.key_on(0);
    const auto out = f.render(1);
    EXPECT_NEAR(out[0], 8000 * c.left, 1) << std::hex << c.mix;
    EXPECT_NEAR(out[1], 8000 * c.right, 1) << std::hex << c.mix;
  }
}

TEST(ScspSlot, GainAndMixLevelScaleTheBlock) {
  scsp_fixture f;
  f.flat_slot(8000, 0xE000);
  f.key_on(0);
  std::vector<int32_t> mix(2);
  // 8000 x 2.0 x 25 / 100 = 4000. flat_slot writes just two samples, so the second render, at
  // position 0.91875, is the last frame that still reads a flat 8000.
  f.chip.render(mix.data(), 1, 2.0f, 25);
  EXPECT_EQ(mix[0], 4000);
  f.chip.render(mix.data(), 1, 1.0f, 250);  // mix level clamps to 100
  EXPECT_EQ(mix[0], 8000);
}

TEST(ScspSlot, NoiseSourceAndSampleBitControl) {
  scsp_fixture f;
  f.put16(0, 0x1000);
  f.slot_reg(0, 6, 0xFFFF);
  f.slot_reg(0, 12, 0x100);
  f.slot_reg(0, 22, 0xE000);
  struct { uint16_t sbctl; int32_t out; } cases[] = {
      {0x200, 0x1000 ^ 0x7FFF},         // bit 0: XOR 0x7FFF
      {0x400, 0x1000 - 0x8000},         // bit 1: as unsigned, less 0x8000
      {0x600, (0x1000 ^ 0x7FFF) - 0x8000},
  };
  for (const auto& c : cases) {
    // The slot must be fully silent before the next key-on, so that it starts again from position
    // 0, the one nonzero sample. Clearing the control word first removes the last case's bits,
    // which key_off would otherwise preserve.
    f.slot_reg(0, 0, 0);
    f.slot_reg(0, 10, 31);
    f.key_off(0);
    f.render(400);
    f.key_on(0, c.sbctl);
    EXPECT_EQ(f.render(1)[0], c.out) << std::hex << c.sbctl;
  }
  f.key_off(0);
  f.slot_reg(0, 10, 31);
  f.render(400);
  f.key_on(0, 0x80);  // SSCTL 1: noise
  const auto out = f.render(64);
  int distinct = 0;
  // Compares neighbouring left values, 63 pairs in all. More than 50 must differ, which leaves
  // room for chance repeats.
  for (size_t i = 2; i < out.size(); i += 2) distinct += out[i] != out[i - 2];
  EXPECT_GT(distinct, 50);
}

TEST(ScspSlot, FrequencyModulationReadsTheHistoryAndStackWriteInhibitKeepsItOut) {
  scsp_fixture f;
  f.put16(0, 4);
  f.put16(2, 4);
  f.slot_reg(0, 6, 0xFFFF);
  f.slot_reg(0, 12, 0x100);  // SDIR, no direct send
  f.slot_reg(1, 6, 0xFFFF);
  f.slot_reg(1, 12, 0x300);  // SDIR and STWINH
  const uint32_t sa = 0x1000;
  // A ramp of 100 per sample makes the output show which sample was read: 400 means sample 4.
  for (uint32_t k = 0; k < 16; ++k) f.put16(sa + 2 * k, static_cast<int16_t>(100 * k));
  f.slot_reg(2, 2, static_cast<uint16_t>(sa));
  f.slot_reg(2, 6, 0xFFFF);
  f.slot_reg(2, 12, 0x100);
  f.slot_reg(2, 22, 0xE000);
  // MDL 15 shifts by 11: the history entry 8 moves the read 4 samples on. Offsets 62 from slot 2
  // land on slot 0's entry of the same sample.
  f.slot_reg(2, 14, static_cast<uint16_t>(15 << 12 | 62 << 6 | 62));
  f.key_on(0);
  f.key_on(1);
  f.key_on(2);
  const auto out = f.render(1);
  EXPECT_EQ(f.chip.history(0), 8) << "history holds 2 x level x sample";
  EXPECT_EQ(f.chip.history(1), 0) << "STWINH keeps the slot out of the history";
  EXPECT_EQ(out[0], 400);
}

TEST(ScspSlot, LfoResetAndPitchLfoBendsTheStep) {
  scsp_fixture f;
  f.slot_reg(0, 6, 0xFFFF);
  f.slot_reg(0, 18, static_cast<uint16_t>(31 << 10 | 1 << 8 | 7 << 5));  // LFOF 31, square, 494 cents
  f.key_on(0, 0x20);
  f.render(1);
  // The square wave starts at its high value, 127 of 128, so the bend is 127 / 128 x 494 cents,
  // and 153600 is 128 x 1200. slot.step itself stays unbent; only the position moves by the bent
  // step.
  const uint64_t up = static_cast<uint64_t>(f.chip.slot(0).step * std::exp2(127 * 494 / 153600.0));
  EXPECT_EQ(f.chip.slot(0).position, up);
  EXPECT_GT(f.chip.slot(0).plfo_phase, 0);
  f.slot_reg(0, 18, static_cast<uint16_t>(0x8000 | 31 << 10 | 1 << 8 | 7 << 5));
  EXPECT_EQ(f.chip.slot(0).plfo_phase, 0);
  EXPECT_EQ(f.chip.slot(0).alfo_phase, 0);
}

}  // namespace
