/*
 * Checks the lookup tables and small arithmetic functions that the FM chips share. Where a formula
 * exists the tests recompute the whole table from it; elsewhere they compare selected entries. No
 * chip or bus is involved, so the tests need no setup and can run in any order.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "sound/fm/fm_tables.h"
#include "sound/fm/opm_registers.h"
#include "sound/fm/opn_registers.h"

namespace {

// quarter_sine is an attenuation in 1/256 of a halving, so it falls from 2137, near the zero
// crossing, to 0 at the peak.
TEST(FmTables, SineAndPowerEndpoints) {
  EXPECT_EQ(fm::quarter_sine(0), 2137);
  EXPECT_EQ(fm::quarter_sine(1), 1731);
  EXPECT_EQ(fm::quarter_sine(2), 1543);
  EXPECT_EQ(fm::quarter_sine(255), 0);
  for (uint32_t q = 1; q < 256; ++q) EXPECT_LE(fm::quarter_sine(q), fm::quarter_sine(q - 1)) << q;
  EXPECT_EQ(fm::power_entry(0), 8168);
  EXPECT_EQ(fm::power_entry(255), 4096);
  for (uint32_t j = 0; j < 256; ++j) {
    // For j = 0 this is 1024 * (2^(255/256) - 1), rounded to 1018, and 4 * (1024 + 1018) = 8168.
    // For j = 255 it is 0, giving 4096.
    long n = std::lround(1024.0 * (std::exp2((255.0 - j) / 256.0) - 1.0));
    EXPECT_EQ(fm::power_entry(j), 4 * (1024 + n)) << j;
  }
}

TEST(FmTables, FullSineTableHasMirroredQuartersAndNegativeHalf) {
  std::array<uint16_t, 1024> t{};
  fm::build_sine_table(t);
  fm::opm_registers opm;
  fm::opn_registers_base<true> opn;
  EXPECT_EQ(opm.sine_table(), t);
  EXPECT_EQ(opn.sine_table(), t);
  for (uint32_t i = 0; i < 256; ++i) {
    EXPECT_EQ(t[i], t[511 - i]) << i;
    // The second half repeats the first with bit 15 as the sign, which is free because the largest
    // attenuation is 2137.
    EXPECT_EQ(t[512 + i], t[i] | 0x8000) << i;
    EXPECT_FALSE(t[i] & 0x8000);
  }
}

TEST(FmTables, PhaseStepTableFollowsEqualTemperament) {
  EXPECT_EQ(fm::opm_registers::phase_step_entry(0), 41568u);
  EXPECT_EQ(fm::opm_registers::phase_step_entry(767), 82976u);
  for (uint32_t i = 0; i < 768; ++i) {
    uint32_t v = fm::opm_registers::phase_step_entry(i);
    // Entries are multiples of 32 while neighbours differ by only about 37 at the low end, so the
    // check for strict growth guards against two notes rounding to the same step.
    EXPECT_EQ(v % 32, 0u) << i;
    double ideal = 41568.0 * std::exp2(i / 768.0);
    EXPECT_NEAR(v / ideal, 1.0, 0.0014) << i;
    if (i) {
      EXPECT_GT(v, fm::opm_registers::phase_step_entry(i - 1)) << i;
    }
  }
}

// Ten signed bits hold -512 to 511 exactly; beyond that the low bits are lost, so 32767 becomes
// 511 * 64 = 32704. Input outside 16 bits gives the limit itself, unrounded.
TEST(FmTables, DacRoundTripKeepsTenBitMantissa) {
  struct { int32_t in, out; } cases[] = {
      {1001, 1000},    {16383, 16352},   {32767, 32704}, {40000, 32767}, {-40000, -32768}, {255, 255},
      {256, 256},      {-16384, -16384}, {-32768, -32768}, {0, 0},       {-1, -1},         {511, 511},
      {-1001, -1002},  // rounds toward minus infinity
  };
  for (auto c : cases) EXPECT_EQ(fm::dac_round_trip(c.in), c.out) << c.in;
}

// Rates 0 and 1 do not move the envelope. In the rows from 49 up, four more rates double the
// increments: 55 sums to 28 over its eight steps and 59 to 56.
TEST(FmTables, EnvelopeIncrementRows) {
  struct { uint32_t rate; uint32_t row[8]; } rows[] = {
      {0, {0, 0, 0, 0, 0, 0, 0, 0}},  {1, {0, 0, 0, 0, 0, 0, 0, 0}},  {4, {0, 1, 0, 1, 0, 1, 0, 1}},
      {7, {0, 1, 1, 1, 0, 1, 1, 1}},  {21, {0, 1, 0, 1, 1, 1, 0, 1}}, {47, {0, 1, 1, 1, 1, 1, 1, 1}},
      {49, {1, 1, 1, 2, 1, 1, 1, 2}}, {55, {2, 4, 4, 4, 2, 4, 4, 4}}, {57, {4, 4, 4, 8, 4, 4, 4, 8}},
      {59, {4, 8, 8, 8, 4, 8, 8, 8}}, {63, {8, 8, 8, 8, 8, 8, 8, 8}},
  };
  for (const auto& r : rows)
    for (uint32_t i = 0; i < 8; ++i) EXPECT_EQ(fm::envelope_increment(r.rate, i), r.row[i]) << r.rate << "/" << i;
}

TEST(FmTables, DetuneTableSamples) {
  EXPECT_EQ(fm::detune_value(0, 0), 0u);
  EXPECT_EQ(fm::detune_value(31, 0), 0u);
  EXPECT_EQ(fm::detune_value(0, 3), 2u);
  EXPECT_EQ(fm::detune_value(4, 3), 2u);
  EXPECT_EQ(fm::detune_value(15, 2), 5u);
  EXPECT_EQ(fm::detune_value(24, 3), 16u);
  EXPECT_EQ(fm::detune_value(28, 1), 8u);
  EXPECT_EQ(fm::detune_value(31, 3), 22u);
}

}  // namespace
