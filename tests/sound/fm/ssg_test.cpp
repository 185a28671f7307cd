/*
 * Tests the SSG sound unit, alone and behind the converter that matches its step rate to an output
 * rate. Direct tests set registers, advance the unit one step at a time and compare channel levels
 * with exact values. Converter tests let the converter do the stepping: they count the steps it
 * takes through the envelope position, or check the averaged and mixed levels it writes. Unit and
 * converter share state, since each conversion moves the unit it was given.
 */
#include <gtest/gtest.h>

#include "sound/fm/ssg.h"
#include "tests/sound/fm/test_bus.h"

namespace {

struct ssg_fixture {
  fm_test::test_bus bus;
  fm::ssg_unit ssg{bus};
  ssg_fixture() { ssg.reset(); }
  // Steps before sampling, so the first result is the state after one step, not the state left by
  // the register writes.
  std::array<int32_t, 3> next() {
    ssg.step();
    return ssg.sample();
  }
};

TEST(Ssg, FixedLevelsIgnoreTheMixerWhenAllSourcesAreOff) {
  ssg_fixture f;
  f.ssg.write(7, 0x3F);
  f.ssg.write(8, 15);
  f.ssg.write(9, 1);
  f.ssg.write(10, 0);
  // Channel A's tone still gets a period, which shows that a running tone with its mixer bit off
  // leaves the level steady.
  f.ssg.write(0, 3);
  for (int i = 0; i < 50; ++i) EXPECT_EQ(f.next(), (std::array<int32_t, 3>{16382, 141, 0}));
}

TEST(Ssg, ToneToggleEveryPeriodSteps) {
  ssg_fixture f;
  f.ssg.write(7, 0x38);  // tones on, noise off
  f.ssg.write(8, 15);
  f.ssg.write(0, 0);  // period 0 acts as 1: flips every step
  f.ssg.write(2, 3);
  f.ssg.write(3, 0);
  std::vector<int32_t> a, b;
  for (int i = 0; i < 12; ++i) {
    auto s = f.next();
    a.push_back(s[0]);
    b.push_back(s[1]);
  }
  EXPECT_EQ(a, (std::vector<int32_t>{16382, 0, 16382, 0, 16382, 0, 16382, 0, 16382, 0, 16382, 0}));
  // Channel B has level 0: silent whatever its tone does.
  for (int32_t v : b) EXPECT_EQ(v, 0);
  f.ssg.write(9, 15);
  int toggles = 0;
  int32_t last = f.next()[1];
  // Sixty steps hold exactly 60 / 3 = 20 flips wherever the tone counter stands at the start, so
  // the earlier steps do not affect the count.
  for (int i = 0; i < 60; ++i) {
    int32_t v = f.next()[1];
    toggles += v != last;
    last = v;
  }
  EXPECT_EQ(toggles, 20);  // period 3
}

TEST(Ssg, EnvelopeShapes) {
  auto run = [](uint8_t shape, int steps) {
    ssg_fixture f;
    f.ssg.write(7, 0x3F);
    // Bit 4 makes channel A follow the envelope instead of a fixed level.
    f.ssg.write(8, 0x10);
    f.ssg.write(11, 1);  // one envelope step per SSG step
    f.ssg.write(13, shape);
    std::vector<int> e;
    // The 32 output levels are all different, so finding a sample in the table gives back its
    // envelope level. A value not in the table yields 32, which no expected sequence contains.
    static const int32_t amp[32] = {0,    32,   78,   141,  178,  222,   262,   306,   369,   441,  509,
                                    585,  701,  836,  965,  1112, 1334,  1595,  1853,  2146,  2576, 3081,
                                    3576, 4135, 5000, 6006, 7023, 8155, 9963, 11976, 14132, 16382};
    // Sampled before any step, so that the list begins with the level the shape starts from.
    e.push_back(static_cast<int>(std::find(amp, amp + 32, f.ssg.sample()[0]) - amp));
    for (int i = 1; i < steps; ++i) e.push_back(static_cast<int>(std::find(amp, amp + 32, f.next()[0]) - amp));
    return e;
  };
  auto ramp = [](int from, int to) {
    std::vector<int> r;
    // Both ends are included and the direction follows from their order, so ramp(31, 0) gives 32
    // falling values.
    for (int v = from; from <= to ? v <= to : v >= to; v += from <= to ? 1 : -1) r.push_back(v);
    return r;
  };
  auto concat = [](std::vector<int> a, const std::vector<int>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
  };
  // Shapes with bit 3 set either alternate (0x0E), repeat (0x08) or hold at the top (0x0D and
  // 0x0B). Shapes 0x00 and 0x04 run one ramp and then stay at 0.
  EXPECT_EQ(run(0x0E, 96), concat(concat(ramp(0, 31), ramp(31, 0)), ramp(0, 31)));
  EXPECT_EQ(run(0x0D, 48), concat(ramp(0, 31), std::vector<int>(16, 31)));
  EXPECT_EQ(run(0x0B, 48), concat(ramp(31, 0), std::vector<int>(16, 31)));
  EXPECT_EQ(run(0x08, 64), concat(ramp(31, 0), ramp(31, 0)));
  for (uint8_t shape : {0x00, 0x04})
    EXPECT_EQ(run(shape, 48), concat(shape ? ramp(0, 31) : ramp(31, 0), std::vector<int>(16, 0)));

  // Rewriting the shape restarts it.
  ssg_fixture f;
  f.ssg.write(11, 1);
  f.ssg.write(13, 0x0E);
  for (int i = 0; i < 10; ++i) f.next();
  EXPECT_EQ(f.ssg.envelope_position(), 10u);
  // The value is the same as before: the write itself restarts the envelope, at once and without a
  // step.
  f.ssg.write(13, 0x0E);
  EXPECT_EQ(f.ssg.envelope_position(), 0u);
}

TEST(Ssg, NoiseGatesTheChannel) {
  ssg_fixture f;
  f.ssg.write(7, 0x37);  // tone off, noise on for A
  f.ssg.write(8, 15);
  f.ssg.write(6, 0);
  int on = 0, changes = 0;
  int32_t last = -1;
  for (int i = 0; i < 4000; ++i) {
    int32_t v = f.next()[0];
    on += v != 0;
    // The -1 start value keeps the first sample from counting as a change.
    changes += last >= 0 && v != last;
    last = v;
  }
  // The noise should be on about half the time, 2000 of 4000 steps; the wide bounds allow for its
  // irregular pattern.
  EXPECT_GT(on, 1000);
  EXPECT_LT(on, 3000);
  EXPECT_LE(changes, 2000);  // noise shifts at most every second step
  EXPECT_GT(changes, 500);
}

TEST(Ssg, IoPortWritesReachTheBusOnlyAsOutputs) {
  ssg_fixture f;
  f.ssg.write(14, 0x12);
  f.ssg.write(7, 0x40);
  f.ssg.write(14, 0x34);
  f.ssg.write(15, 0x56);
  // Bits 6 and 7 of register 7 make ports A and B outputs. Turning port B into an output does not
  // send the 0x56 stored earlier; only the next write to register 15 reaches the bus.
  f.ssg.write(7, 0x80);
  f.ssg.write(15, 0x78);
  using w = std::tuple<fm::external_space, uint32_t, uint8_t>;
  EXPECT_EQ(f.bus.writes, (std::vector<w>{{fm::external_space::io_port, 0, 0x34}, {fm::external_space::io_port, 1, 0x78}}));
  // Port A is no longer an output here, yet the read returns the stored byte; the test bus would
  // have answered 0.
  EXPECT_EQ(f.ssg.read(14), 0x34);
  EXPECT_EQ(f.ssg.read(15), 0x78);
}

// Counts SSG steps per output sample through the envelope position (period 1).
std::vector<uint32_t> steps_per_output(fm::ssg_conversion conversion, fm::ssg_rate_converter::kind kind, int outputs) {
  ssg_fixture f;
  f.ssg.write(11, 1);
  f.ssg.write(13, 0x08);
  fm::ssg_rate_converter conv(f.ssg, kind);
  conv.select(conversion);
  std::vector<uint32_t> steps;
  int32_t frame[4];
  for (int i = 0; i < outputs; ++i) {
    // The difference equals the step count only while the position does not wrap. The longest case
    // takes 27 steps, less than one 32-step ramp.
    uint32_t before = f.ssg.envelope_position();
    conv.convert(frame, 4, 1);
    steps.push_back(f.ssg.envelope_position() - before);
  }
  return steps;
}

TEST(SsgConverter, StepsPerOutputFollowTheRatio) {
  using k = fm::ssg_rate_converter;
  using c = fm::ssg_conversion;
  // A ratio names outputs, then steps: 2 : 3 spreads three steps over two outputs as 2 + 1. Where
  // outputs outnumber steps, a 0 means the output took no new step.
  EXPECT_EQ(steps_per_output(c::r2_3, k::separate, 6), (std::vector<uint32_t>{2, 1, 2, 1, 2, 1}));
  EXPECT_EQ(steps_per_output(c::r2_9, k::mixed, 6), (std::vector<uint32_t>{5, 4, 5, 4, 5, 4}));
  EXPECT_EQ(steps_per_output(c::r4_1, k::separate, 8), (std::vector<uint32_t>{1, 0, 0, 0, 1, 0, 0, 0}));
  EXPECT_EQ(steps_per_output(c::r2_1, k::separate, 4), (std::vector<uint32_t>{1, 0, 1, 0}));
  EXPECT_EQ(steps_per_output(c::r4_3, k::separate, 8), (std::vector<uint32_t>{1, 1, 1, 0, 1, 1, 1, 0}));
  EXPECT_EQ(steps_per_output(c::r1_3, k::separate, 2), (std::vector<uint32_t>{3, 3}));
  EXPECT_EQ(steps_per_output(c::r1_6, k::separate, 2), (std::vector<uint32_t>{6, 6}));
}

TEST(SsgConverter, AveragesAndMixes) {
  ssg_fixture f;
  fm::ssg_unit& ssg = f.ssg;
  ssg.write(7, 0x3F);
  for (uint32_t r = 8; r < 11; ++r) ssg.write(r, 15);
  fm::ssg_rate_converter mixed(ssg, fm::ssg_rate_converter::mixed);
  mixed.select(fm::ssg_conversion::r1_1);
  int32_t frame[3] = {};
  mixed.convert(frame, 3, 1);
  // Mixing scales the sum of the three channels by 2/3: 3 * 16382 * 2 / 3 = 32764, which still
  // fits in 16 bits. Averaging a constant level at 2 : 9 must leave it unchanged.
  EXPECT_EQ(frame[0], 32764);
  mixed.select(fm::ssg_conversion::r2_9);
  mixed.convert(frame, 3, 1);
  EXPECT_EQ(frame[0], 32764);

  // A square of period 1 (flips every step) averages to half its level at 1 : 6.
  ssg.write(7, 0x3E);
  ssg.write(0, 1);
  fm::ssg_rate_converter sep(ssg, fm::ssg_rate_converter::separate);
  sep.select(fm::ssg_conversion::r1_6);
  int32_t frames[4 * 4] = {};
  sep.convert(frames, 4, 4);
  for (int i = 0; i < 4; ++i) {
    // Six steps hold three high and three low values, so A averages 3 * 16382 / 6 = 8191, while B,
    // with its tone off, keeps its full level.
    EXPECT_EQ(frames[4 * i], 16382 / 2) << i;
    EXPECT_EQ(frames[4 * i + 1], 16382) << i;
  }
  EXPECT_EQ(sep.index(), 4u);
}

}  // namespace
