// The real instructions: operands from registers, fp registers and constants, single results rounded only
// when they land in a register, AC's rounding control, conversions with their range rule, and compares.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <limits>

#include "tests/cpu/i960/i960_harness.h"

namespace i960_test {
namespace {

// Turning a float into its bits lets register checks be exact: -0.0f and 0.0f differ here, while a
// float comparison would call them equal.
uint32_t single(float f) { return std::bit_cast<uint32_t>(f); }
float as_single(uint32_t bits) { return std::bit_cast<float>(bits); }
// The low word goes into the named register and the high word into the next one. Nothing is
// rounded to an even number here, so callers must pass the first register of the pair themselves.
void put_double(machine& m, uint32_t first, double d) {
  const auto bits = std::bit_cast<uint64_t>(d);
  m.cpu.regs[first] = static_cast<uint32_t>(bits);
  m.cpu.regs[first + 1] = static_cast<uint32_t>(bits >> 32);
}
double get_double(const machine& m, uint32_t first) {
  return std::bit_cast<double>(uint64_t{m.cpu.regs[first]} | uint64_t{m.cpu.regs[first + 1]} << 32);
}

TEST(i960_float, single_results_round_in_registers_and_stay_double_in_fp_registers) {
  machine m;
  m.cpu.fp_regs[1] = 0.1;
  m.cpu.regs[g(2)] = single(0.2f);
  // The sum is formed in double from 0.1 and the widened 0.2f, so it carries more bits than a
  // single can hold. That is what lets the next checks tell a rounded result from an unrounded
  // one.
  const double sum = 0.1 + static_cast<double>(0.2f);
  EXPECT_EQ(m.run_words({reg(0x78F, g(3), 1, g(2), lit1)}), 10);  // addr fp1, g2, g3
  EXPECT_EQ(m.cpu.regs[g(3)], single(static_cast<float>(sum)));
  // With lit3 the destination field 2 means fp2, so the same single-precision opcode must leave
  // the whole double there.
  EXPECT_EQ(m.run_words({reg(0x78F, 2, 1, g(2), lit1 | lit3)}), 10);  // addr fp1, g2, fp2
  EXPECT_EQ(m.cpu.fp_regs[2], sum);
  // Guards the test itself: if the sum happened to fit a single, the check above could not detect
  // an early rounding.
  EXPECT_NE(m.cpu.fp_regs[2], static_cast<double>(static_cast<float>(sum)));
}

TEST(i960_float, arithmetic_puts_s2_first_and_long_forms_use_register_pairs) {
  machine m;
  m.cpu.regs[g(0)] = single(3.0f);
  m.cpu.regs[g(1)] = single(12.0f);
  // With s1 = 3 and s2 = 12 the order of the operands shows: 0x78B gives 12 / 3 = 4 and 0x78D
  // gives 12 - 3 = 9. The swapped forms would give 0.25 and -9.
  const struct {
    uint32_t key;
    float result;
    int32_t cost;
  } singles[] = {{0x78B, 4.0f, 35}, {0x78C, 36.0f, 18}, {0x78D, 9.0f, 10}, {0x78F, 15.0f, 10}};
  for (const auto& c : singles) {
    EXPECT_EQ(m.run_words({reg(c.key, g(4), g(0), g(1))}), c.cost);
    EXPECT_EQ(as_single(m.cpu.regs[g(4)]), c.result) << std::hex << c.key;
  }
  put_double(m, g(6), 0.5);
  put_double(m, g(8), 1e300);
  // Destination g11 becomes the pair g10:g11 and source g7 becomes g6:g7, so this computes 1e300 -
  // 0.5. The value 1e300 lies beyond single range, so a detour through a single would not survive.
  EXPECT_EQ(m.run_words({reg(0x79D, g(11), g(7), g(8))}), 13);  // subrl rounds the pair numbers to even
  EXPECT_EQ(get_double(m, g(10)), 1e300 - 0.5);
  EXPECT_EQ(m.run_words({reg(0x79B, g(10), g(6), g(8))}), 77);
  EXPECT_EQ(get_double(m, g(10)), 2e300);
}

TEST(i960_float, real_literals_select_fp_registers_one_or_zero) {
  machine m;
  m.cpu.fp_regs = {0.25, 0.5, 2.0, 8.0};
  // Under a literal flag, fields 2 and 3 read fp registers, 22 reads +1.0, and 16 reads 0.0. Field
  // 5, which is neither a register nor the code for one, also reads 0.0. No case uses field 0,
  // because fp0 is the destination and is overwritten each time.
  const struct {
    uint32_t field;
    double value;
  } cases[] = {{22, 1.0}, {16, 0.0}, {5, 0.0}, {2, 2.0}, {3, 8.0}};
  for (const auto& c : cases) {
    EXPECT_EQ(m.run_words({reg(0x6D9, 0, c.field, 0, lit1 | lit3)}), 6);  // movrl literal, fp0
    EXPECT_EQ(m.cpu.fp_regs[0], c.value) << c.field;
  }
}

TEST(i960_float, movrl_copies_doubles_and_rejects_a_literal_destination_past_fp3) {
  machine m;
  // One third has no exact single form, so a copy that lost precision on the way to fp3 or back
  // would fail.
  put_double(m, g(0), 1.0 / 3.0);
  EXPECT_EQ(m.run_words({reg(0x6D9, 3, g(0), 0, lit3)}), 6);
  EXPECT_EQ(m.cpu.fp_regs[3], 1.0 / 3.0);
  EXPECT_EQ(m.run_words({reg(0x6D9, g(5), 3, 0, lit1)}), 6);  // back to the pair g4:g5
  EXPECT_EQ(get_double(m, g(4)), 1.0 / 3.0);
  // Field 5 under lit3 lies past fp3, and a destination has no constants to fall back on, so the
  // write is fatal. The long and single moves are told apart by their messages, set_rifl and
  // set_rif.
  EXPECT_EQ(fatal_message([&] { m.run_words({reg(0x6D9, 5, g(0), 0, lit3)}); }),
            "I960: 1000: set_rifl on literal?\n");
  EXPECT_EQ(fatal_message([&] { m.run_words({reg(0x6C9, 4, g(0), 0, lit3)}); }),
            "I960: 1000: set_rif on literal?\n");
}

TEST(i960_float, rounding_follows_the_rounding_control) {
  // Control 0 rounds to nearest with ties away from zero (2.5 to 3, -2.5 to -3), not to even.
  // Control 1 rounds down, 2 rounds up and 3 cuts toward zero, so -2.5 under 1 gives -3.
  const struct {
    float value;
    uint32_t control;
    float rounded;
  } cases[] = {{2.5f, 0, 3.0f}, {2.5f, 1, 2.0f}, {2.5f, 3, 2.0f}, {2.5f, 2, 3.0f}, {-2.5f, 0, -3.0f},
               {-0.25f, 2, -0.0f}, {-2.5f, 1, -3.0f}};
  for (const auto& c : cases) {
    machine m;
    // The rounding control sits in the top two bits of AC, hence the shift by 30.
    m.cpu.ac = c.control << 30;
    m.cpu.regs[g(0)] = single(c.value);
    EXPECT_EQ(m.run_words({reg(0x68B, g(1), g(0), 0)}), 69);  // roundr
    // Compared as bits so that -0.25 rounded up has to give -0.0, keeping its sign.
    EXPECT_EQ(m.cpu.regs[g(1)], single(c.rounded)) << c.value << " control " << c.control;
  }
}

TEST(i960_float, conversions_to_integers_round_or_truncate_and_saturate_out_of_range) {
  struct convert_case {
    uint32_t key;
    float value;
    uint32_t control;
    uint32_t result;
    int32_t cost;
  };
  const float nan = std::numeric_limits<float>::quiet_NaN();
  // 0x6C0 follows the rounding control, so 1.5 gives 1 under control 3 and 2 under control 2.
  // 0x6C2 truncates whatever the control says: -1.9 gives -1 under control 0. NaN and values
  // outside the signed 32-bit range give 0x80000000, the same word that -2147483648.0 yields as a
  // proper result.
  const convert_case cases[] = {
      {0x6C0, 1.5f, 3, 1, 33},          {0x6C0, 1.5f, 2, 2, 33},
      {0x6C0, -1.5f, 0, 0xFFFFFFFE, 33}, {0x6C0, 3.0e10f, 0, 0x80000000, 33},
      {0x6C0, nan, 0, 0x80000000, 33},  {0x6C2, -1.9f, 0, 0xFFFFFFFF, 43},
      {0x6C2, -2147483648.0f, 0, 0x80000000, 43}, {0x6C2, 2147483648.0f, 0, 0x80000000, 43},
  };
  for (const convert_case& c : cases) {
    machine m;
    m.cpu.ac = c.control << 30;
    m.cpu.regs[g(0)] = single(c.value);
    EXPECT_EQ(m.run_words({reg(c.key, g(1), g(0), 0)}), c.cost);
    EXPECT_EQ(m.cpu.regs[g(1)], c.result) << std::hex << c.key << " of " << c.value;
  }

  machine m;
  // Singles near 3.0e10 are 2048 apart, so the literal is stored as -30000001024. The expected
  // integer is that stored value, not -30000000000.
  m.cpu.regs[g(0)] = single(-3.0e10f);
  EXPECT_EQ(m.run_words({reg(0x6C1, g(2), g(0), 0)}), 35);  // cvtril
  EXPECT_EQ(uint64_t{m.cpu.regs[g(2)]} | uint64_t{m.cpu.regs[g(3)]} << 32,
            static_cast<uint64_t>(int64_t{-30000001024}));
  // 1.0e19 exceeds 2^63, so the 64-bit conversion returns its most negative value: low word 0 and
  // high word 0x80000000.
  m.cpu.regs[g(0)] = single(1.0e19f);
  EXPECT_EQ(m.run_words({reg(0x6C3, g(2), g(0), 0)}), 44);  // cvtzril out of range
  EXPECT_EQ(m.cpu.regs[g(2)], 0u);
  EXPECT_EQ(m.cpu.regs[g(3)], 0x80000000u);
}

TEST(i960_float, conversions_from_integers_and_scaling) {
  machine m;
  // Read as a signed word this is -7. An unsigned reading would convert to 4294967289 instead.
  m.cpu.regs[g(0)] = 0xFFFFFFF9;
  EXPECT_EQ(m.run_words({reg(0x674, g(1), g(0), 0)}), 30);  // cvtir
  EXPECT_EQ(as_single(m.cpu.regs[g(1)]), -7.0f);
  EXPECT_EQ(m.run_words({reg(0x675, g(2), g(0), 0)}), 30);  // cvtilr
  EXPECT_EQ(get_double(m, g(2)), -7.0);
  m.cpu.regs[g(4)] = single(3.0f);
  // The scale count is an integer operand, so field 4 with lit1 is the number 4 and not a
  // floating-point constant: 3.0 * 2^4 = 48.
  EXPECT_EQ(m.run_words({reg(0x677, g(5), 4, g(4), lit1)}), 30);  // scaler
  EXPECT_EQ(as_single(m.cpu.regs[g(5)]), 48.0f);
  put_double(m, g(6), 3.0);
  // A count of -1 halves the value, 3.0 * 2^-1 = 1.5, which shows that the count is signed.
  m.cpu.regs[g(0)] = 0xFFFFFFFF;
  EXPECT_EQ(m.run_words({reg(0x676, 1, g(0), g(6), lit3)}), 30);  // scalerl into fp1
  EXPECT_EQ(m.cpu.fp_regs[1], 1.5);
}

TEST(i960_float, compares_set_the_condition_code_and_nan_is_unordered) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  // The codes are 4 for less, 2 for equal and 1 for greater, comparing s1 with s2. A NaN on either
  // side leaves all three bits clear.
  const struct {
    float a, b;
    uint32_t cc;
  } cases[] = {{1.0f, 2.0f, 4}, {2.0f, 2.0f, 2}, {3.0f, 2.0f, 1}, {nan, 2.0f, 0}, {1.0f, nan, 0}};
  for (const auto& c : cases) {
    machine m;
    // AC starts with every condition bit set and both rounding bits set, so a compare has to clear
    // the stale bits and leave the rounding control alone.
    m.cpu.ac = 0xC0000007;
    m.cpu.regs[g(0)] = single(c.a);
    m.cpu.regs[g(1)] = single(c.b);
    EXPECT_EQ(m.run_words({reg(0x685, 0, g(0), g(1))}), 10);
    EXPECT_EQ(m.cpu.ac, 0xC0000000 | c.cc) << c.a << " vs " << c.b;
  }
  machine m;
  put_double(m, g(0), 1.0);
  EXPECT_EQ(m.run_words({reg(0x695, 0, g(0), 22, lit2)}), 12);  // cmprl with +1.0
  EXPECT_EQ(m.cpu.ac & 7, 2u);
}

TEST(i960_float, functions_follow_the_host_library) {
  machine m;
  m.cpu.regs[g(0)] = single(8.0f);
  EXPECT_EQ(m.run_words({reg(0x68A, g(1), g(0), 0)}), 37);  // logbnr
  EXPECT_EQ(as_single(m.cpu.regs[g(1)]), 3.0f);
  EXPECT_EQ(m.run_words({reg(0x688, g(1), g(0), 0)}), 104);  // sqrtr
  // The library root is taken in double and then narrowed, matching the one rounding that happens
  // when the result lands in a register.
  EXPECT_EQ(as_single(m.cpu.regs[g(1)]), static_cast<float>(std::sqrt(8.0)));
  m.cpu.regs[g(2)] = single(-1.0f);
  EXPECT_EQ(m.run_words({reg(0x688, g(1), g(2), 0)}), 104);
  // NaN is unequal to itself, so an equality check could not confirm this result.
  EXPECT_TRUE(std::isnan(as_single(m.cpu.regs[g(1)])));
  EXPECT_EQ(m.run_words({reg(0x682, g(1), g(0), 22, lit2)}), 438);  // logr: 1 * log2(8)
  EXPECT_EQ(as_single(m.cpu.regs[g(1)]), 3.0f);
  EXPECT_EQ(m.run_words({reg(0x689, g(1), 22, 0, lit1)}), 334);  // expr: 2^1 - 1
  EXPECT_EQ(as_single(m.cpu.regs[g(1)]), 1.0f);
  // s1 is 1.0 and s2 is 0.0, and s2 is the first argument of atan2. Swapped, the result would be
  // about 1.57 instead of 0.
  EXPECT_EQ(m.run_words({reg(0x680, g(1), 22, 16, lit1 | lit2)}), 267);  // atanr: atan2(0, 1)
  EXPECT_EQ(as_single(m.cpu.regs[g(1)]), 0.0f);
  EXPECT_EQ(m.run_words({reg(0x69C, g(4), 16, 0, lit1)}), 441);  // sinrl of +0.0
  EXPECT_EQ(get_double(m, g(4)), 0.0);
}

TEST(i960_float, cpysre_and_movre) {
  machine m;
  put_double(m, g(0), -2.0);
  // The magnitude comes from s1 (-2.0) and the sign from s2. A source of -0.0 gives +2.0, so a
  // negative zero does not count as negative here.
  const struct {
    double sign_source, result;
  } signs[] = {{-1.0, -2.0}, {-0.0, 2.0}, {0.0, 2.0}};
  for (const auto& c : signs) {
    put_double(m, g(2), c.sign_source);
    EXPECT_EQ(m.run_words({reg(0x6E2, g(4), g(0), g(2))}), 8);
    EXPECT_EQ(get_double(m, g(4)), c.result) << c.sign_source;
  }

  m.cpu.regs[g(8)] = 1;
  m.cpu.regs[g(9)] = 2;
  // The third word of the triple carries 16 meaningful bits, so the upper half 0xABCD must be gone
  // from r6 afterwards.
  m.cpu.regs[g(10)] = 0xABCD1234;
  EXPECT_EQ(m.run_words({reg(0x6E1, r(5), g(9), 0)}), 8);  // both triples rounded down to even
  EXPECT_EQ(m.cpu.regs[r(4)], 1u);
  EXPECT_EQ(m.cpu.regs[r(5)], 2u);
  EXPECT_EQ(m.cpu.regs[r(6)], 0x1234u);
  EXPECT_EQ(m.run_words({reg(0x6E1, g(14), g(8), 0)}), 8);  // the third word has no register
  EXPECT_EQ(m.cpu.regs[g(14)], 1u);
  EXPECT_EQ(m.cpu.regs[fp], 2u);
  // A literal flag on either the source or the destination would name an fp register, and movre
  // rejects both instead of moving anything.
  EXPECT_EQ(fatal_message([&] { m.run_words({reg(0x6E1, r(4), 1, 0, lit1)}); }),
            "I960: 1000: movre with a floating-point operand\n");
  EXPECT_EQ(fatal_message([&] { m.run_words({reg(0x6E1, 1, g(8), 0, lit3)}); }),
            "I960: 1000: movre with a floating-point operand\n");
}

}  // namespace
}  // namespace i960_test
