/*
 * Checks how the OPN chips decode register writes: frequency latches, key-on, register offsets,
 * reset values, and the way LFO and frequency registers feed pitch and level. Tests that go
 * through the chip's ports must generate a sample before they look at operator caches or key
 * states, because writes show up there only then. Others use the register class directly, with no
 * chip running, and call each store, LFO step and cache fill by hand.
 */
#include <gtest/gtest.h>

#include "sound/fm/opn_chips.h"
#include "tests/sound/fm/test_bus.h"

namespace {

using fm_test::test_bus;

struct opna_fixture {
  test_bus bus;
  fm::ym3438 chip{bus};
  opna_fixture() { chip.reset(); }
  void write(uint32_t reg, uint8_t data) { fm_test::write_banked(chip, reg, data); }
  const fm::opn_registers_base<true>& regs() { return chip.engine().regs(); }
  // Generates one sample first so that pending writes reach the operator cache, then reads the
  // channel's op1. Several tests call it only for that side effect, and each call moves the chip
  // on by a sample.
  uint32_t block_fnum(uint32_t channel) {
    chip.generate(&frame, 1);
    return chip.engine().op(fm::opn_registers_base<true>::operator_layout(channel)[0]).cache().block_fnum;
  }
  fm::ym3438::output_data frame{};
};

TEST(OpnRegisters, FrequencyLatchIsSharedAndReused) {
  opna_fixture f;
  f.write(0xA4, 0x2A);  // block 5, FNUM high 2
  EXPECT_EQ(f.block_fnum(0), 0u);  // latched only
  f.write(0xA0, 0x34);
  EXPECT_EQ(f.block_fnum(0), 0x2A34u);
  f.write(0xA1, 0x10);  // the same latch feeds channel 1
  EXPECT_EQ(f.block_fnum(1), 0x2A10u);
  f.write(0x1A4, 0x11);  // second bank, shared latch
  f.write(0xA0, 0x56);
  EXPECT_EQ(f.block_fnum(0), 0x1156u);
  // The latched 0x11 went to channel 0 through the 0xA0 write; without a low-byte write in the
  // second bank, nothing is stored at 0x1A4.
  EXPECT_EQ(f.regs().byte(0x1A4), 0);
  // 0xA8-0xAE use the other latch.
  f.write(0xAC, 0x3F);
  // Using a latch does not empty it: this low byte picks up the 0x11 still held from 0x1A4, not
  // the 0x3F just put in the other latch.
  f.write(0xA0, 0x01);
  EXPECT_EQ(f.block_fnum(0), 0x1101u);
  f.write(0xA8, 0x02);
  // The write to 0xA8 is what moved the latched 0x3F into 0xAC.
  EXPECT_EQ(f.regs().byte(0xAC), 0x3F);
}

TEST(OpnRegisters, DroppedRegistersStoreNothing) {
  opna_fixture f;
  for (uint32_t r : {0xA3u, 0xA7u, 0xABu, 0xAFu, 0x1A3u, 0x1AFu, 0xB8u, 0xB9u, 0xBAu, 0xBFu, 0x1B8u, 0x1BFu}) {
    f.write(r, 0x5A);
    EXPECT_EQ(f.regs().byte(r), 0) << std::hex << r;
  }
  EXPECT_EQ(f.regs().byte(0xB8), 0);
  // Registers above the latch pair are stored as written.
  for (uint32_t r : {0xB0u, 0xC0u, 0xFFu, 0x1C0u, 0x1FFu}) {
    f.write(r, 0x3A);
    EXPECT_EQ(f.regs().byte(r), 0x3A) << std::hex << r;
  }
}

TEST(OpnRegisters, SixChannelResetEnablesBothOutputs) {
  opna_fixture f;
  f.write(0x40, 0x11);
  f.write(0x1B5, 0x00);
  f.chip.reset();
  // The sweep covers both banks: 0x40 must lose its 0x11, while 0x1B5, cleared above, must come
  // back as 0xC0.
  for (uint32_t r = 0; r < 512; ++r) {
    bool pan = (r >= 0xB4 && r <= 0xB6) || (r >= 0x1B4 && r <= 0x1B6);
    EXPECT_EQ(f.regs().byte(r), pan ? 0xC0 : 0) << std::hex << r;
  }
}

TEST(OpnRegisters, KeyOnRegisterSelectsChannelAndOperators) {
  // The low three bits hold the bank in bit 2 and the channel within it in bits 0-1, so 0xF4 is
  // channel 3. Values 3 and 7 name no channel; -1 matches no loop index, so every channel must
  // stay off.
  struct { uint8_t data; int channel; } six[] = {{0xF0, 0}, {0xF2, 2}, {0xF4, 3}, {0xF6, 5}, {0xF3, -1}, {0xF7, -1}};
  for (const auto& c : six) {
    opna_fixture f;
    f.write(0x28, c.data);
    f.block_fnum(0);
    for (uint32_t ch = 0; ch < 6; ++ch) {
      auto layout = fm::opn_registers_base<true>::operator_layout(ch);
      EXPECT_EQ(f.chip.engine().op(layout[0]).key_state(), int(ch) == c.channel ? 1u : 0u) << int(c.data) << "/" << ch;
    }
  }
  // Operator mask bits 4-7 are op1..op4 (register slots +0, +8, +4, +12).
  opna_fixture f;
  f.write(0x28, 0x21);  // op2 of channel 1
  f.block_fnum(0);
  for (uint32_t i = 0; i < 4; ++i)
    EXPECT_EQ(f.chip.engine().op(fm::opn_registers_base<true>::operator_layout(1)[i]).key_state(), i == 1 ? 1u : 0u);
  EXPECT_EQ(f.chip.engine().op(fm::opn_registers_base<true>::operator_layout(1)[1]).operator_offset(), 1u + 8);

  // The three-channel set ignores bit 2.
  test_bus bus;
  fm::ym2203 opn(bus);
  opn.reset();
  opn.write(0, 0x28);
  // With bit 2 ignored, 0xF4 acts as 0xF0 and keys all four operators of channel 0.
  opn.write(1, 0xF4);
  fm::ym2203::output_data frames[18];
  opn.generate(frames, 18);
  for (uint32_t i = 0; i < 4; ++i)
    EXPECT_EQ(opn.engine().op(fm::opn_registers_base<false>::operator_layout(0)[i]).key_state(), 1u);
}

TEST(OpnRegisters, OffsetsAndLayout) {
  using six = fm::opn_registers_base<true>;
  using three = fm::opn_registers_base<false>;
  EXPECT_EQ(six::channel_offset(4), 0x101u);
  // Operators 12-23 are in the second bank. Within a bank, index n sits at n + n / 3, since every
  // fourth address is skipped: 23 is n = 11, giving 11 + 3 = 14, or 0x10E.
  EXPECT_EQ(six::operator_offset(13), 0x101u);
  EXPECT_EQ(six::operator_offset(23), 0x10Eu);
  EXPECT_EQ(three::operator_offset(11), 14u);
  // Layouts are in op1..op4 order, while indices follow register order, so op2 lies six indices up
  // and op3 only three.
  EXPECT_EQ(six::operator_layout(4), (std::array<uint8_t, 4>{13, 19, 16, 22}));
  EXPECT_EQ(three::operator_layout(2), (std::array<uint8_t, 4>{2, 8, 5, 11}));
}

TEST(OpnRegisters, MultiFrequencyModeGivesChannelTwoOperatorsOwnFrequencies) {
  opna_fixture f;
  // Channel 2's own pair comes first. Op4 keeps using it in multi-frequency mode, when the other
  // three operators switch to the 0xA8-0xAE registers.
  f.write(0xA6, 0x22);
  f.write(0xA2, 0x22);
  f.write(0xAD, 0x13);
  f.write(0xA9, 0x33);  // op1
  f.write(0xAE, 0x14);
  f.write(0xAA, 0x44);  // op2
  f.write(0xAC, 0x15);
  f.write(0xA8, 0x55);  // op3
  auto layout = fm::opn_registers_base<true>::operator_layout(2);
  // Reads the cache as it stands, so a sample has to be generated after each register change
  // before this is used.
  auto bf = [&](int i) { return f.chip.engine().op(layout[i]).cache().block_fnum; };
  f.block_fnum(2);
  for (int i = 0; i < 4; ++i) EXPECT_EQ(bf(i), 0x2222u);
  f.write(0x27, 0x40);
  f.block_fnum(2);
  EXPECT_EQ(bf(0), 0x1333u);
  EXPECT_EQ(bf(1), 0x1444u);
  EXPECT_EQ(bf(2), 0x1555u);
  EXPECT_EQ(bf(3), 0x2222u);
}

TEST(OpnLfo, DisabledLfoGivesFullAmDepthToAmOperators) {
  opna_fixture f;
  f.block_fnum(0);
  EXPECT_EQ(f.regs().lfo_am_level(), 63u);
  const uint8_t pan[4] = {0xC0, 0xD0, 0xE0, 0xF0};
  // The level of 63 is scaled by the depth in bits 4-5: 0, 63 >> 2 = 15, 63, and 63 << 1 = 126.
  // Bits 6-7 keep both outputs on.
  const uint32_t expected[4] = {0, 15, 63, 126};
  for (uint32_t ams = 0; ams < 4; ++ams) {
    f.write(0xB4, pan[ams]);
    EXPECT_EQ(f.regs().am_attenuation(0), expected[ams]) << ams;
  }
  // 126 units = 126/64 halvings quieter at the output.
  auto peak = [](bool am) {
    opna_fixture g;
    g.write(0xB4, 0xF0);
    g.write(0xB0, 0x07);
    g.write(0xA4, 0x22);
    g.write(0xA0, 0x69);
    g.write(0x30, 0x01);
    g.write(0x50, 0x1F);
    g.write(0x60, am ? 0x80 : 0x00);
    for (uint32_t r : {0x48u, 0x44u, 0x4Cu}) g.write(r, 0x7F);
    g.write(0x28, 0x10);
    int32_t p = 0;
    // The step is 0x269 * 8 = 4936 out of 2^20 per cycle, about 212 samples, so 2000 samples span
    // several full cycles and catch the true peak.
    for (int i = 0; i < 2000; ++i) {
      g.chip.generate(&g.frame, 1);
      p = std::max(p, std::abs(g.frame.data[0]));
    }
    return static_cast<double>(p);
  };
  EXPECT_NEAR(peak(true) / peak(false), std::exp2(-126.0 / 64.0), 0.02);
}

TEST(OpnLfo, Rate7StepsAfterSevenSamplesThenEveryFive) {
  fm::opn_registers_base<true> regs;
  uint32_t ch = 0, mask = 0;
  regs.store_register(0x22, 0x0F, ch, mask);
  std::vector<int> steps;
  uint32_t last = 0;
  for (int i = 1; i <= 40; ++i) {
    regs.step_lfo();
    uint32_t value = (regs.lfo_position() >> 8) & 0x7F;
    if (value != last) steps.push_back(i);
    last = value;
  }
  ASSERT_GE(steps.size(), 4u);
  EXPECT_EQ(steps[0], 7);
  EXPECT_EQ(steps[1], 12);
  EXPECT_EQ(steps[2], 17);
  // Changes at samples 7, 12, 17, 22, 27, 32 and 37 make seven within the 40 steps, each lowering
  // AM by one.
  EXPECT_EQ(regs.lfo_am_level(), 63u - 7);

  // Over a full period AM falls to 0 and rises back; PM stays within +-7.
  regs.store_register(0x22, 0x0F, ch, mask);
  uint32_t min_am = 63, max_am = 0;
  int min_pm = 0, max_pm = 0;
  // The position has 128 values and each lasts 5 samples at this rate, so 640 steps cover one
  // period from any starting point.
  for (int i = 0; i < 128 * 5; ++i) {
    int pm = regs.step_lfo();
    min_am = std::min(min_am, regs.lfo_am_level());
    max_am = std::max(max_am, regs.lfo_am_level());
    min_pm = std::min(min_pm, pm);
    max_pm = std::max(max_pm, pm);
  }
  EXPECT_EQ(min_am, 0u);
  EXPECT_EQ(max_am, 63u);
  EXPECT_EQ(min_pm, -7);
  EXPECT_EQ(max_pm, 7);
}

TEST(OpnLfo, PhaseStepIsDynamicOnlyWithLfoAndPms) {
  struct { uint8_t lfo, pms; bool dynamic; } cases[] = {{0x08, 0, false}, {0x08, 3, true}, {0x00, 3, false}};
  for (const auto& c : cases) {
    opna_fixture f;
    f.write(0x22, c.lfo);
    f.write(0xB4, static_cast<uint8_t>(0xC0 | c.pms));
    f.write(0xA4, 0x22);
    f.write(0xA0, 0x69);
    f.block_fnum(0);
    // A cached step of 1 marks a phase step that is worked out per sample. The fixed step here is
    // 4936 / 2 = 2468, as MUL is 0, so the two cannot be confused.
    EXPECT_EQ(f.chip.engine().op(0).cache().step == 1, c.dynamic) << int(c.lfo) << "/" << int(c.pms);
  }
}

TEST(OpnRegisters, PhaseStepFormulaAndMultiple) {
  fm::opn_registers_base<false> regs;
  fm::operator_cache cache;
  uint32_t ch = 0, mask = 0;
  regs.store_register(0xA4, 5 << 3 | (1384 >> 8), ch, mask);
  regs.store_register(0xA0, 1384 & 0xFF, ch, mask);
  // At block 5 the base step is FNUM << 4, or 22144; MUL scales it, except that 0 means one half.
  struct { uint8_t mul; uint32_t step; } cases[] = {{1, 1384 * 16}, {0, 1384 * 8}, {2, 1384 * 32}, {15, 1384 * 16 * 15}};
  for (const auto& c : cases) {
    regs.store_register(0x30, c.mul, ch, mask);
    regs.fill_operator_cache(0, 0, cache);
    EXPECT_EQ(cache.step, c.step) << int(c.mul);
  }
  // Key code: block 5 and FNUM bits 10-7 = 0b1010 give (5 << 2) | 2 | 1; rates follow from it.
  regs.store_register(0x30, 1, ch, mask);
  regs.store_register(0x50, 0xC0 | 10, ch, mask);  // KS 3, AR 10
  regs.fill_operator_cache(0, 0, cache);
  // The attack rate is twice AR plus the key code, which KS 3 adds unshifted: 20 + 23 = 43.
  EXPECT_EQ(cache.rates[fm::env_attack], 20 + 23);
}

}  // namespace
