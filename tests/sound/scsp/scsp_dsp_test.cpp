/*
 * Runs small effect programs on a bare DSP, and once through the whole chip, and checks the
 * accumulator path, the float format and the delay ring in sound RAM. A program is written word by
 * word, takes effect when word 0xBF0 is written, and then runs once per step() on the inputs added
 * since the last one. Results are read from EFREG, from the register window or from RAM.
 */
#include <gtest/gtest.h>

#include <vector>

#include "sound/scsp/scsp_dsp.h"
#include "tests/sound/scsp/scsp_fixture.h"

namespace {

using scsp::scsp_dsp;

// A step takes 8 bytes, four 16-bit words. Step 126 word 0 lands on 0x800 + 1008 = 0xBF0, the
// commit word.
uint32_t step_word(int step, int word) { return 0x800 + static_cast<uint32_t>(step) * 8 + static_cast<uint32_t>(word) * 2; }

struct dsp_fixture {
  std::vector<uint8_t> ram = std::vector<uint8_t>(512 * 1024, 0);
  scsp_dsp dsp;
  dsp_fixture() { dsp.reset(ram.data(), ram.size()); }
  // Writing back the value just read triggers the commit without changing the program.
  void commit() { dsp.write_register(0xBF0, dsp.read_register(0xBF0)); }
  // Step 0: ACC = MIXS[0] << 4 times COEF 0 (0x7FF8 -> 4095 / 4096). Step 1: EFREG[0] += ACC >> 8.
  void gain_program(uint16_t ira_field) {
    dsp.write_register(0x700, 0x7FF8);
    dsp.write_register(step_word(0, 1), static_cast<uint16_t>(0x8000 | 1 << 13 | ira_field << 6));
    dsp.write_register(step_word(0, 2), 0x0002);  // ZERO: B = 0
    dsp.write_register(step_word(1, 2), 0x1002);  // EWT to EFREG 0, SHIFT 0
    commit();
  }
};

TEST(ScspDsp, IdleUntilCommittedAndTheLengthEndsAtTheLastUsedStep) {
  dsp_fixture f;
  f.dsp.write_register(step_word(5, 2), 0x0002);
  f.dsp.step();
  EXPECT_TRUE(f.dsp.idle());
  EXPECT_EQ(f.dsp.mdec_ct(), 0u);
  f.commit();
  EXPECT_FALSE(f.dsp.idle());
  EXPECT_EQ(f.dsp.program_length(), 6);
  f.dsp.write_register(step_word(126, 3), 0x0001);
  f.dsp.write_register(step_word(127, 0), 0x0101);
  EXPECT_EQ(f.dsp.program_length(), 6) << "only the commit word recounts";
  // The commit word belongs to step 126, yet the count reaches 128 because step 127 was given a
  // nonzero word just before.
  f.dsp.write_register(step_word(126, 0), 0);
  EXPECT_EQ(f.dsp.program_length(), 128);
}

TEST(ScspDsp, AnAllZeroProgramStaysActiveAndTheRingCounterWraps) {
  dsp_fixture f;
  f.gain_program(32);
  f.dsp.add_input(0, 0x1000);
  f.dsp.step();
  EXPECT_NE(f.dsp.efreg(0), 0);
  // The sweep passes over 0xBF0 at step 126, so it commits the empty program by itself.
  for (int s = 0; s < 128; ++s)
    for (int w = 0; w < 4; ++w) f.dsp.write_register(step_word(s, w), 0);
  EXPECT_EQ(f.dsp.program_length(), 0);
  EXPECT_FALSE(f.dsp.idle());
  f.dsp.step();
  EXPECT_EQ(f.dsp.efreg(0), 0);
  EXPECT_EQ(f.dsp.mdec_ct(), 0xFFFFFFFEu) << "counts down, wrapping unsigned";
}

TEST(ScspDsp, InputsFeedTheMultiplierAndAnOutOfRangeInputSkipsTheStep) {
  struct { uint16_t ira; int16_t efreg; } cases[] = {
      {32, 0xFF},  // MIXS 0x1000 << 4 = 0x10000, x 4095 >> 12 = 0xFFF0, >> 8
      {50, 0},
  };
  for (const auto& c : cases) {
    dsp_fixture f;
    f.gain_program(c.ira);
    f.dsp.add_input(0, 0x1000);
    f.dsp.step();
    EXPECT_EQ(f.dsp.efreg(0), c.efreg) << c.ira;
    EXPECT_EQ(f.dsp.read_register(0xE80 + 2), 0) << "MIXS clears after the sample";
  }
}

TEST(ScspDsp, SendsAreClearedEverySampleWhileIdle) {
  dsp_fixture f;
  for (int i = 0; i < 100; ++i) {
    // Fifty of these nearly fill a signed 32-bit sum, so a hundred would overflow if an idle
    // step() left them in place.
    f.dsp.add_input(3, 0x7FFFFFFF / 50);
    f.dsp.step();
  }
  f.dsp.add_input(3, 5);
  EXPECT_EQ(f.dsp.read_register(0xE80 + 3 * 4 + 2), 5);
}

TEST(ScspDsp, FloatWordEncodesAndDecodes) {
  struct { int32_t value; uint16_t word; } cases[] = {
      {0x7FFFFF, 0x07FF},
      {0x000001, 0x6001},
      {0, 0x6000},
      {-0x800000, 0x8000},
      {0x100000, 0x1000},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(scsp_dsp::encode_float(c.value), c.word) << std::hex << c.value;
  }
  // These values have no low bits that the 16-bit word would drop, so the round trip must be
  // exact.
  for (int32_t v : {0x7FF800, 0x100000, 0x400, -0x400000, -0x1000, 0}) {
    EXPECT_EQ(scsp_dsp::decode_float(scsp_dsp::encode_float(v)), v) << std::hex << v;
  }
}

TEST(ScspDsp, DelayRingWritesAndReadsSoundRamAtTheCounter) {
  dsp_fixture f;
  // The ring starts at word 4096, which is why the byte addresses below add 4096 before doubling.
  f.dsp.set_ring(1, 8192);
  f.dsp.write_register(0x780, 0x0010);  // MADRS 0
  // Step 0: ACC = MIXS[0] << 4 (COEF 0x7FF8). Step 1: write SHIFTED >> 8 (NOFL) at MADRS 0 + MDEC_CT.
  f.dsp.write_register(0x700, 0x7FF8);
  f.dsp.write_register(step_word(0, 1), static_cast<uint16_t>(0x8000 | 1 << 13 | 32 << 6));
  f.dsp.write_register(step_word(0, 2), 0x0002);
  f.dsp.write_register(step_word(1, 2), 0x4000);  // MWT, SHIFT 0
  f.dsp.write_register(step_word(1, 3), 0x8000);  // NOFL, MASA 0
  f.commit();
  f.dsp.add_input(0, 0x1000);
  f.dsp.step();
  const uint32_t byte = (0x10 + 4096) * 2;
  EXPECT_EQ(f.ram[byte] << 8 | f.ram[byte + 1], 0xFF);
  // The counter goes from 0 to -1 after the first sample, so MADRS 0x10 now points to word 0x0F.
  f.dsp.add_input(0, 0x1000);
  f.dsp.step();  // the counter moved: the next word down
  const uint32_t below = (0x0F + 4096) * 2;
  EXPECT_EQ(f.ram[below] << 8 | f.ram[below + 1], 0xFF);
}

TEST(ScspDsp, SlotSendGoesThroughTheProgramToTheEffectOutput) {
  scsp_fixture f;
  f.flat_slot(0x1000, 0x00E0);  // no direct output, EFSDL 7, EFPAN 0
  f.slot_reg(0, 20, 7);        // ISEL 0, IMXL 7: full send
  f.chip.write16(0x700, 0x7FF8);
  f.chip.write16(0x800 + 2, static_cast<uint16_t>(0x8000 | 1 << 13 | 32 << 6));
  f.chip.write16(0x800 + 4, 0x0002);
  f.chip.write16(0x808 + 4, 0x1002);
  // This commits the program and has to come after the step words, or the slot's send would reach
  // an idle DSP.
  f.chip.write16(0xBF0, 0);
  f.key_on(0);
  const auto out = f.render(1);
  // send 0x1000 x 16 = 0x10000 -> << 4, x 4095 >> 12, >> 8 = 0xFFF
  EXPECT_EQ(out[0], 0xFFF);
  EXPECT_EQ(out[1], 0xFFF);
  EXPECT_EQ(f.chip.read16(0xEC0), 0xFFF);
}

}  // namespace
