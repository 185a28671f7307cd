/*
 * Checks both ADPCM decoders of the opnb_fixture chip by playing ROM data of known content and
 * watching the output, the bus reads and the end flags. For the pitch and level checks,
 * encode_sine runs a test-side encoder over a sine, place copies the bytes into a bus ROM and a
 * setup function programs addresses and levels. setup_a_voice leaves the key-on to a later write
 * of register 0x100, whereas setup_b starts playback itself. Addresses count in 256-byte blocks
 * and a byte holds two nibbles, from which the tests derive how long to render.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "tests/sound/fm/opn_fixture.h"

namespace {

using fm_test::opnb_fixture;
using fm_test::opnb_rate;

// Test-side encoders: pick for every target the nibble whose decode lands closest.
struct a_encoder {
  // Indexed 0 to 48. The clamp in encode holds index to that range, so a change in the table's
  // length has to be repeated there.
  static constexpr int steps[49] = {16,  17,  19,  21,  23,  25,  28,  31,  34,  37,  41,  45,  50,  55,  60,  66,  73,
                                    80,  88,  97,  107, 118, 130, 143, 157, 173, 190, 209, 230, 253, 279, 307, 337, 371,
                                    408, 449, 494, 544, 598, 658, 724, 796, 876, 963, 1060, 1166, 1282, 1411, 1552};
  // Index change by nibble magnitude: small nibbles shrink the step one entry at a time, large
  // ones grow it by up to nine, so the step follows the slope of the signal.
  static constexpr int adjust[8] = {-1, -1, -1, -1, 2, 5, 7, 9};
  // acc stays in raw 12-bit form, 0 to 0xFFF, and goes through as_signed before it is compared
  // with a target.
  int acc = 0, index = 0;
  static int as_signed(int v) { return (v & 0x800) ? v - 0x1000 : v; }
  // At index 0 the step is 16, so nibble 0 adds 1 * 16 / 8 = 2 and nibble 7 adds 15 * 16 / 8 = 30;
  // bit 3 subtracts instead. The mask makes the sum wrap rather than saturate.
  int decode(int nibble) const {
    int delta = ((nibble & 7) * 2 + 1) * steps[index] / 8;
    return (acc + (nibble & 8 ? -delta : delta)) & 0xFFF;
  }
  // Tries the 16 nibbles against the current state; the strict comparison keeps the lower nibble
  // on a tie.
  int encode(int target) {
    int best = 0, best_err = 1 << 30;
    for (int n = 0; n < 16; ++n) {
      int err = std::abs(as_signed(decode(n)) - target);
      if (err < best_err) best = n, best_err = err;
    }
    // The accumulator has to move before the index does, because the nibble was chosen with the
    // old step.
    acc = decode(best);
    index = std::clamp(index + adjust[best & 7], 0, 48);
    return best;
  }
};

// Unlike a_encoder, the accumulator here is signed 16-bit and saturates, and the step is
// multiplied rather than looked up.
struct b_encoder {
  // Step multipliers in 64ths: 57 shrinks the step to about 0.89 of itself, 153 grows it to about
  // 2.39 times.
  static constexpr int scale[8] = {57, 57, 57, 57, 77, 102, 128, 153};
  int acc = 0, step = 127;
  int decode(int nibble) const {
    int delta = ((nibble & 7) * 2 + 1) * step / 8;
    return std::clamp(acc + (nibble & 8 ? -delta : delta), -32768, 32767);
  }
  int encode(int target) {
    int best = 0, best_err = 1 << 30;
    for (int n = 0; n < 16; ++n) {
      int err = std::abs(decode(n) - target);
      if (err < best_err) best = n, best_err = err;
    }
    acc = decode(best);
    int p = step * scale[best & 7];
    // 8128 is 127 * 64, so this holds the step at 127 or more. From 127, nibble 0 gives 127 * 57 =
    // 7239 and the step stays at 127, while nibble 7 gives 19431 / 64 = 303.
    step = p < 8128 ? 127 : std::min(p / 64, 24576);
    return best;
  }
};

// The period counts nibbles, not bytes: 0x1000 bytes at a period of 64 hold 8192 / 64 = 128
// cycles.
template <class Encoder>
std::vector<uint8_t> encode_sine(size_t bytes, double period_nibbles, double amplitude) {
  Encoder enc;
  std::vector<uint8_t> out(bytes);
  for (size_t i = 0; i < bytes * 2; ++i) {
    int n = enc.encode(static_cast<int>(std::lround(amplitude * std::sin(2 * M_PI * i / period_nibbles))));
    // Even nibbles go into the high half, which is played first. OR is enough because out starts
    // zeroed.
    out[i / 2] |= static_cast<uint8_t>(i & 1 ? n : n << 4);
  }
  return out;
}

// Grows the ROM when the data would pass its end and never shrinks it; a gap before the data is
// filled with zeros.
void place(std::vector<uint8_t>& rom, uint32_t at, const std::vector<uint8_t>& data) {
  if (rom.size() < at + data.size()) rom.resize(at + data.size());
  std::copy(data.begin(), data.end(), rom.begin() + at);
}

// The end block is inclusive: start 0x10 with end 0x1F plays 0x1000 to 0x1FFF. The default control
// 0xDF is both pan bits (0xC0) plus voice level 31, and the default tl is the loudest setting.
void setup_a_voice(opnb_fixture& f, uint32_t voice, uint32_t start_block, uint32_t end_block, uint8_t tl = 0x3F,
                   uint8_t control = 0xDF) {
  f.write(0x101, tl);
  f.write(0x108 + voice, control);
  f.write(0x110 + voice, static_cast<uint8_t>(start_block));
  f.write(0x118 + voice, static_cast<uint8_t>(start_block >> 8));
  f.write(0x120 + voice, static_cast<uint8_t>(end_block));
  f.write(0x128 + voice, static_cast<uint8_t>(end_block >> 8));
}

TEST(AdpcmA, DecodeTracksAnEncodedSineAtOneNibblePerThreeFmSamples) {
  opnb_fixture f;
  place(f.bus.rom_a, 0x1000, encode_sine<a_encoder>(0x1000, 64, 1000));
  setup_a_voice(f, 0, 0x10, 0x1F);
  f.write(0x100, 0x01);
  // The 8192 nibbles last three frames each; stopping 600 frames early keeps the voice playing
  // through the whole measurement.
  auto frames = f.render(3 * 2 * 0x1000 - 600);
  std::vector<double> left, right;
  for (const auto& fr : frames) {
    left.push_back(fr.data[0]);
    right.push_back(fr.data[1]);
  }
  EXPECT_EQ(left, right);
  double expected = opnb_rate / 3 / 64;
  // The first 300 frames are left out, as the step is still adapting to the sine there. One cycle
  // is 64 nibbles of three frames, 192 frames.
  EXPECT_NEAR(fm_test::measure_frequency({left.begin() + 300, left.end()}, opnb_rate), expected, expected * 1e-3);
  double peak = 0;
  for (double v : left) peak = std::max(peak, std::fabs(v));
  EXPECT_NEAR(peak, 1000 * 7.5, 1000 * 7.5 * 0.1);  // TL 63, IL 31: acc * 16 * 15 >> 5
}

TEST(AdpcmA, EndAddressIsInclusiveAndReportedOnce) {
  opnb_fixture f;
  f.bus.rom_a.assign(0x2000, 0x11);
  setup_a_voice(f, 2, 0x10, 0x10);
  f.write(0x100, 0x04);
  f.bus.reads.clear();
  // One block is 256 bytes or 512 nibbles, so 1536 frames bring the voice up to its end but not
  // past it; the flag has to rise within the next six.
  f.render(3 * 512);
  EXPECT_EQ(f.chip.end_flags() & 0x04, 0);
  EXPECT_TRUE(f.chip.adpcm_a().voice(2).playing());
  f.render(6);
  EXPECT_EQ(f.chip.end_flags() & 0x3F, 0x04);
  EXPECT_EQ(f.chip.read(2) & 0x3F, 0x04);
  EXPECT_FALSE(f.chip.adpcm_a().voice(2).playing());
  // One fetch per byte rather than per nibble, from the first byte of the block to its last.
  ASSERT_EQ(f.bus.reads.size(), 256u);
  EXPECT_EQ(f.bus.reads.front().second, 0x1000u);
  EXPECT_EQ(f.bus.reads.back().second, 0x10FFu);
  for (const auto& r : f.bus.reads) EXPECT_EQ(r.first, fm::external_space::adpcm_a_rom);
  // Flag register clears the bit; a stopped voice stays silent.
  f.write(0x1C, 0x04);
  EXPECT_EQ(f.chip.end_flags() & 0x04, 0);
  // A set bit in 0x1C masks its flag as well as clearing it, so the mask is lifted here to let a
  // second report show if there were one.
  f.write(0x1C, 0x00);
  for (const auto& fr : f.render(30)) EXPECT_EQ(fr.data[0], 0);
  EXPECT_EQ(f.chip.end_flags() & 0x3F, 0);
}

TEST(AdpcmA, AccumulatorWrapsAtTwelveBits) {
  opnb_fixture f;
  // Nibble 7 soon drives the index to 48, where the delta is 15 * 1552 / 8 = 2910. From 1000 the
  // sum 3910 then wraps to 3910 - 4096 = -186.
  f.bus.rom_a.assign(0x2000, 0x77);
  setup_a_voice(f, 0, 0x10, 0x1F);
  f.write(0x100, 0x01);
  bool wrapped = false;
  int32_t last = 0;
  for (const auto& fr : f.render(3000)) {
    // Every nibble adds: only a wrap, never saturation, can turn a large positive value negative.
    if (last > 5000 && fr.data[0] < 0) wrapped = true;
    last = fr.data[0];
  }
  EXPECT_TRUE(wrapped);
}

TEST(AdpcmA, LevelsAndKeyOnRestart) {
  // The two silent rows differ in cause: the second has both levels at zero, the third has full
  // levels but neither pan bit.
  struct { uint8_t tl, control; bool audible; } cases[] = {
      {0x3F, 0xDF, true}, {0x00, 0xC0, false}, {0x3F, 0x1F, false}, {0x20, 0xDF, true}};
  for (const auto& c : cases) {
    opnb_fixture f;
    f.bus.rom_a.assign(0x2000, 0x77);
    setup_a_voice(f, 1, 0x10, 0x1F, c.tl, c.control);
    f.write(0x100, 0x02);
    int32_t peak = 0;
    for (const auto& fr : f.render(600)) peak = std::max({peak, std::abs(fr.data[0]), std::abs(fr.data[1])});
    EXPECT_EQ(peak > 0, c.audible) << int(c.tl) << "/" << int(c.control);
  }
  opnb_fixture f;
  f.bus.rom_a.assign(0x2000, 0x77);
  setup_a_voice(f, 0, 0x10, 0x1F);
  f.write(0x100, 0x01);
  f.render(300);
  EXPECT_GT(f.chip.adpcm_a().voice(0).address(), 0x1000u);
  // A key-on while the voice is playing has to rewind the step index along with the address, or
  // the data would be decoded with a step left over from the middle.
  f.write(0x100, 0x01);
  EXPECT_EQ(f.chip.adpcm_a().voice(0).address(), 0x1000u);
  EXPECT_EQ(f.chip.adpcm_a().voice(0).step_index(), 0u);
  // Bit 7 turns the write into a key-off for the voices named in the low bits.
  f.write(0x100, 0x81);  // key off
  f.render(3);
  EXPECT_FALSE(f.chip.adpcm_a().voice(0).playing());
}

// delta_n is the advance per FM sample in 1/65536 nibble, so 0x8000 decodes a nibble every second
// sample. Register 0x10 comes last because it starts playback, which needs the addresses, rate and
// level in place.
void setup_b(opnb_fixture& f, uint32_t start_block, uint32_t end_block, uint32_t delta_n, bool repeat) {
  f.write(0x11, 0xC0);
  f.write(0x12, static_cast<uint8_t>(start_block));
  f.write(0x13, static_cast<uint8_t>(start_block >> 8));
  f.write(0x14, static_cast<uint8_t>(end_block));
  f.write(0x15, static_cast<uint8_t>(end_block >> 8));
  f.write(0x19, static_cast<uint8_t>(delta_n));
  f.write(0x1A, static_cast<uint8_t>(delta_n >> 8));
  f.write(0x1B, 0xFF);
  f.write(0x10, repeat ? 0x90 : 0x80);
}

TEST(AdpcmB, HalfRateDecodesEverySecondSampleAndInterpolatesTheMidpoint) {
  opnb_fixture f;
  place(f.bus.rom_b, 0x200, encode_sine<b_encoder>(0x400, 32, 16000));
  // Blocks 2 to 5 are exactly the 0x400 bytes placed. Their 2048 nibbles last 4096 samples at half
  // rate, so the 3000 samples below do not reach the end.
  setup_b(f, 0x02, 0x05, 0x8000, false);
  EXPECT_EQ(f.chip.adpcm_b().reg(0), 0xA0);  // external memory forced on
  std::vector<double> left;
  std::vector<uint32_t> positions;
  std::vector<int32_t> outputs;
  for (int i = 0; i < 3000; ++i) {
    left.push_back(f.render(1)[0].data[0]);
    positions.push_back(f.chip.adpcm_b().voice().position());
    outputs.push_back(f.chip.adpcm_b().voice().output_sample());
  }
  // Stops one short of the end because the midpoint check reads left[i + 1].
  for (size_t i = 100; i + 1 < left.size(); ++i) {
    ASSERT_EQ(positions[i], i % 2 ? 0u : 0x8000u) << i;
    if (positions[i] == 0x8000) {
      EXPECT_EQ(outputs[i], outputs[i - 1]) << i;  // no nibble decoded at the half step
      EXPECT_NEAR(left[i], (left[i - 1] + left[i + 1]) / 2, 1.0) << i;
    }
  }
  double expected = opnb_rate / 2 / 32;
  EXPECT_NEAR(fm_test::measure_frequency({left.begin() + 200, left.end()}, opnb_rate), expected, expected * 1e-3);
  double peak = 0;
  for (double v : left) peak = std::max(peak, std::fabs(v));
  // Level 0xFF scales by 255 / 512, which brings 16000 down to about 7969.
  EXPECT_NEAR(peak, 16000.0 * 255 / 512, 16000.0 * 255 / 512 * 0.1);
}

TEST(AdpcmB, EndWithoutRepeatSetsFlagsAndHoldsLastSample) {
  opnb_fixture f;
  place(f.bus.rom_b, 0, encode_sine<b_encoder>(0x100, 32, 8000));
  setup_b(f, 0x00, 0x00, 0x10000 - 1, false);
  // 512 nibbles at just under one per FM sample.
  f.render(500);
  EXPECT_EQ(f.chip.end_flags() & 0xC0, 0);
  f.render(100);
  EXPECT_EQ(f.chip.end_flags() & 0xC0, 0xC0);
  EXPECT_EQ(f.chip.read(2) & 0xC0, 0x80);  // bit 6 hidden by the default mask
  auto tail = f.render_side(50, 0);
  for (double v : tail) EXPECT_EQ(v, tail[0]);

  // Bit 7 is cleared and masked at once, but bit 6 drops only when the next sample is rendered, so
  // the order of the checks around render(1) matters.
  f.write(0x1C, 0x80);
  EXPECT_EQ(f.chip.end_flags() & 0xC0, 0x40);
  EXPECT_EQ(f.chip.end_flag_mask(), 0x3F);
  f.render(1);
  EXPECT_EQ(f.chip.end_flags() & 0xC0, 0x00);
  EXPECT_EQ(f.chip.read(2), 0);
}

TEST(AdpcmB, RepeatLoopsAndFlagsEveryPass) {
  opnb_fixture f;
  // Byte 0x80 is nibble 8 then nibble 0, a step down and the same step up, so the signal stays
  // near zero while the passes go by.
  f.bus.rom_b.assign(0x100, 0x80);
  setup_b(f, 0x00, 0x00, 0xFFFF, true);
  f.render(600);
  EXPECT_EQ(f.chip.end_flags() & 0x80, 0x80);
  // The first write clears the flag and masks it; the second unmasks it, without which the later
  // read(2) could not show the next pass.
  f.write(0x1C, 0x80);
  f.write(0x1C, 0x00);
  f.render(2);
  EXPECT_EQ(f.chip.end_flags() & 0xC0, 0x00);
  EXPECT_TRUE(f.chip.adpcm_b().voice().status() & fm::adpcm_b_voice::STATUS_PLAYING);
  f.render(600);
  EXPECT_EQ(f.chip.read(2) & 0x80, 0x80);
  // Stopping through the control register sets no end bit.
  f.write(0x1C, 0x80);
  f.write(0x1C, 0x00);
  f.render(2);
  f.write(0x10, 0x00);
  // A pass takes about 512 samples, so a voice that had kept running would have raised its flag
  // within these 600.
  f.render(600);
  EXPECT_EQ(f.chip.end_flags() & 0xC0, 0);
  EXPECT_FALSE(f.chip.adpcm_b().voice().status() & fm::adpcm_b_voice::STATUS_PLAYING);
}

}  // namespace

namespace {

TEST(AdpcmB, DataWritesWhileStoppedReadMemoryInSequence) {
  opnb_fixture f;
  f.bus.rom_b.assign(0x400, 0);
  // Each byte holds the low part of its own address, so a value read back tells where it came
  // from.
  for (uint32_t i = 0; i < 0x400; ++i) f.bus.rom_b[i] = static_cast<uint8_t>(i);
  f.write(0x12, 0x02);
  f.write(0x14, 0x02);
  f.write(0x10, 0x00);  // stopped: the address is unloaded
  f.bus.reads.clear();
  // With playback stopped, a write to 0x18 triggers one read and moves on by a byte; the first one
  // starts at block 2, address 0x200.
  for (int i = 0; i < 4; ++i) f.write(0x18, 0x00);
  ASSERT_EQ(f.bus.reads.size(), 4u);
  for (uint32_t i = 0; i < 4; ++i) {
    EXPECT_EQ(f.bus.reads[i].first, fm::external_space::adpcm_b_rom);
    EXPECT_EQ(f.bus.reads[i].second, 0x200u + i);
  }
  // The register holds the byte fetched last, from 0x203, and not the zero that was written.
  EXPECT_EQ(f.chip.adpcm_b().reg(0x08), 0x03);
  // Starting playback is unaffected by the reads.
  f.write(0x10, 0x80);
  EXPECT_TRUE(f.chip.adpcm_b().voice().status() & fm::adpcm_b_voice::STATUS_PLAYING);
  EXPECT_EQ(f.chip.end_flags(), 0);
}

}  // namespace
