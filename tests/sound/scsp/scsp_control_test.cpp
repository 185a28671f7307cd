/*
 * Drives the chip's timers, interrupt levels, MIDI FIFOs, slot monitor, history window and DMA
 * purely through register reads and writes. Each case builds a fresh scsp_fixture, advances time
 * with run_ticks or render, then checks reg() and the level last passed to the fixture's irq
 * handler. Nothing is shared between tests, but inside one the order of writes matters, because
 * arming, resetting and reading each change what follows.
 */
#include <gtest/gtest.h>

#include "tests/sound/scsp/scsp_fixture.h"

namespace {

TEST(ScspTimers, ArmedTimerCountsToItsPendingBitByPrescale) {
  // The bits above the low byte are a power-of-two prescale. 0x03FC counts 0xFC to 0xFF in three
  // steps of 2^3 = 8 ticks, so tick 23 must leave the bit clear and tick 24 must set it.
  struct { uint16_t arm; uint32_t ticks_before; } cases[] = {
      {0x00FE, 0},          // start 0xFE, prescale 1: one tick
      {0x03FC, 3 * 8 - 1},  // prescale 8, three counts
  };
  for (const auto& c : cases) {
    scsp_fixture f;
    f.chip.write16(0x418, c.arm);
    f.chip.run_ticks(c.ticks_before);
    EXPECT_EQ(f.chip.reg(0x420) & 0x40, 0) << std::hex << c.arm;
    f.chip.run_ticks(1);
    EXPECT_EQ(f.chip.reg(0x420) & 0x40, 0x40) << std::hex << c.arm;
    EXPECT_EQ(f.chip.reg(0x418) & 0xFF, 0xFF);
  }
}

TEST(ScspTimers, RenderRunsTicksAt441PerThousandOf48) {
  scsp_fixture f;
  f.chip.write16(0x41A, 0x0000);  // timer B from 0, prescale 1
  std::vector<int32_t> mix(2 * 800);
  f.chip.render(mix.data(), 32, 1.0f, 100);
  // The 0.4 tick left over is carried into the next block: 768 frames make 705.6, and 705.6 + 0.4
  // = 706. Dropping it would give 705.
  EXPECT_EQ(f.chip.last_ticks(), 29u);  // 29.4
  EXPECT_EQ(f.chip.reg(0x41A) & 0xFF, 29);
  f.chip.render(mix.data(), 768, 1.0f, 100);
  EXPECT_EQ(f.chip.last_ticks(), 706u);  // 800 frames make 735 ticks in all
  EXPECT_EQ(f.chip.reg(0x420) & 0x80, 0x80);
}

TEST(ScspInterrupts, LevelComesFromTheThreeLevelRegisters) {
  struct { uint16_t enable, pend, lv0, lv1, lv2; int level; } cases[] = {
      {0x40, 0x40, 0, 0, 0, 1},            // all levels 0 still drive level 1
      {0x40, 0x40, 0x40, 0, 0x40, 5},
      {0x80, 0x80, 0, 0x80, 0, 2},         // timer B
      {0x100, 0x100, 0x80, 0x80, 0x80, 7}, // timer C shares source 7
      {0x08, 0x08, 0x08, 0x08, 0, 3},      // MIDI input
      {0x48, 0x48, 0x08, 0x08, 0x40, 4},   // timer A wins over MIDI
      {0x00, 0x40, 0x40, 0, 0, 0},         // not enabled
  };
  for (const auto& c : cases) {
    scsp_fixture f;
    // Each level register supplies one bit, 0x424 the 1, 0x426 the 2 and 0x428 the 4, so 0x40 in
    // the first and third gives 5. They go in before the enable and pending words so that the last
    // level reported rests on all of them.
    f.chip.write16(0x424, c.lv0);
    f.chip.write16(0x426, c.lv1);
    f.chip.write16(0x428, c.lv2);
    f.chip.write16(0x41E, c.enable);
    f.chip.write16(0x420, c.pend);
    EXPECT_EQ(f.irq, c.level) << std::hex << c.enable << " " << c.pend;
  }
}

TEST(ScspInterrupts, ResetKeepsAnExpiredTimersRequestUntilArmedAgain) {
  scsp_fixture f;
  f.chip.write16(0x41E, 0x48);
  f.chip.write16(0x418, 0x00FE);
  f.chip.run_ticks(1);
  EXPECT_EQ(f.irq, 1);
  // The counter still stands at 0xFF, so the request survives this reset. After 0x418 is armed
  // with 0x10, the same write clears it.
  f.chip.write16(0x422, 0x40);
  EXPECT_EQ(f.chip.reg(0x420) & 0x40, 0x40);
  EXPECT_EQ(f.irq, 1);
  f.chip.write16(0x418, 0x0010);
  f.chip.write16(0x422, 0x40);
  EXPECT_EQ(f.chip.reg(0x420) & 0x40, 0);
  EXPECT_EQ(f.irq, 0);
  f.chip.write16(0x420, 0x08);
  f.chip.write16(0x422, 0x08);
  EXPECT_EQ(f.chip.reg(0x420) & 0x08, 0);
}

TEST(ScspMidi, InputFifoPendsPopsAndAnswers0xFFWhenEmpty) {
  scsp_fixture f;
  f.chip.write16(0x41E, 0x08);
  for (uint8_t b = 0; b < 32; ++b) EXPECT_TRUE(f.chip.push_midi_input(static_cast<uint8_t>(0x80 + b)));
  EXPECT_FALSE(f.chip.push_midi_input(0x01)) << "32 bytes fill the FIFO";
  EXPECT_EQ(f.chip.reg(0x420) & 0x08, 0) << "pending only once the move is done";
  f.chip.midi_input_moved();
  EXPECT_EQ(f.chip.reg(0x420) & 0x08, 0x08);
  EXPECT_EQ(f.irq, 1);
  f.chip.write8(0x404, 0x5A);
  EXPECT_EQ(f.chip.read16(0x404), 0x5A80) << "register byte over the popped byte";
  EXPECT_EQ(f.chip.read8(0x405), 0x81);
  for (int i = 2; i < 32; ++i) f.chip.read8(0x405);
  EXPECT_EQ(f.chip.reg(0x420) & 0x08, 0) << "taking the last byte clears the request";
  EXPECT_EQ(f.irq, 0);
  // Raising the bit by hand over an empty FIFO shows that a read clears the request even with no
  // byte to take.
  f.chip.write16(0x420, 0x08);
  EXPECT_EQ(f.chip.read8(0x405), 0xFF);
  EXPECT_EQ(f.chip.reg(0x420) & 0x08, 0);
}

TEST(ScspMidi, OutputTakesWordLowBytesAndByteWritesAndDropsWhenFull) {
  scsp_fixture f;
  f.chip.write16(0x406, 0x12AB);
  f.chip.write8(0x407, 0xCD);
  f.chip.write8(0x406, 0xEE);  // the high byte alone sends nothing
  EXPECT_EQ(f.chip.midi_output_count(), 2u);
  EXPECT_EQ(f.chip.pop_midi_output(), 0xAB);
  EXPECT_EQ(f.chip.pop_midi_output(), 0xCD);
  for (int i = 0; i < 40; ++i) f.chip.write8(0x407, static_cast<uint8_t>(i));
  EXPECT_EQ(f.chip.midi_output_count(), 32u);
  EXPECT_EQ(f.chip.pop_midi_output(), 0);
}

TEST(ScspRegisters, MonitorHistoryAndDmaWindows) {
  scsp_fixture f;
  f.slot_reg(5, 6, 0xFFFF);
  f.slot_reg(5, 8, 31);
  f.key_on(5, 0x20);
  f.render(1);
  f.chip.write16(0x408, 5 << 11);
  // stage 1 (decay), level 1 -> (1023 >> 5) ^ 31 = 0
  EXPECT_EQ(f.chip.read16(0x408), 1 << 5);

  f.chip.write16(0x600 + 2 * 7, 0x8123);
  EXPECT_EQ(f.chip.history(7), static_cast<int16_t>(0x8123));
  EXPECT_EQ(f.chip.read8(0x600 + 2 * 7), 0x81);
  EXPECT_EQ(f.chip.read8(0x600 + 2 * 7 + 1), 0x23);

  // RAM -> registers: two words into slot 9's LSA and LEA; the DMA registers keep their values.
  f.put16(0x10020, 0x0111);
  f.put16(0x10022, 0x0222);
  f.chip.write16(0x412, 0x0020);
  // The 0x1000 supplies bit 16 of the RAM address, making 0x10020, and the low bits are the
  // register address 0x124. In 0x416, 0x1000 starts the move and 4 is its length in bytes.
  f.chip.write16(0x414, static_cast<uint16_t>(0x1000 | (9 * 32 + 4)));
  f.chip.write16(0x416, 0x1004);
  EXPECT_EQ(f.chip.reg(9 * 32 + 4), 0x0111);
  EXPECT_EQ(f.chip.reg(9 * 32 + 6), 0x0222);
  EXPECT_EQ(f.chip.reg(0x414), 0x1000 | (9 * 32 + 4));
  EXPECT_EQ(f.chip.reg(0x416) & 0x1000, 0) << "DEXE clears";
  // Registers -> RAM, gated: zeros.
  f.chip.write16(0x412, 0x0040);
  f.chip.write16(0x414, 9 * 32 + 4);
  f.ram[0x40] = 0x77;
  // 0x2000 turns the move towards RAM and 0x4000 gates its data to zero. The 0x77 stored first
  // proves that zeros are really written.
  f.chip.write16(0x416, 0x7002);
  EXPECT_EQ(f.ram[0x40], 0);
  f.chip.write16(0x416, 0x3002);
  EXPECT_EQ(f.ram[0x40], 0x01);
  EXPECT_EQ(f.ram[0x41], 0x11);
}

}  // namespace
