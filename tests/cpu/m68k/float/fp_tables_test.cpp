// Hand-worked cases of the soft float: (operands, mode, precision) -> (bits, flags), flags cleared before each case.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <vector>

#include "cpu/m68k/float/fp.h"

namespace {

// Common shape for the result of one operation. An extended puts its sign and exponent in high and
// its significand in low, a quad uses both words, and anything of 64 bits or fewer sits in low
// with high at 0. That lets one table mix floats, integers and truth values.
struct outcome {
  std::uint64_t high, low;
  unsigned flags;
  // Memberwise equality includes the flags, so a row with the right bits but a missing or extra
  // flag still fails.
  bool operator==(const outcome&) const = default;
};

// GoogleTest finds this printer by argument-dependent lookup, so it has to stay in the same
// namespace as outcome. Without it a failing row would be shown as raw bytes rather than as the
// hex words used in the tables.
void PrintTo(const outcome& o, std::ostream* os) {
  *os << std::hex << "{0x" << o.high << ", 0x" << o.low << ", flags 0x" << o.flags << "}";
}

// The return type of the tested operation selects the overload, so a row never names its format.
// The flags stay 0 here because run fills them in after the call.
outcome bits_of(fp_extended x) { return {x.sign_exponent, x.significand, 0}; }
outcome bits_of(fp_quad x) { return {x.high, x.low, 0}; }
outcome bits_of(std::uint64_t x) { return {0, x, 0}; }
outcome bits_of(std::uint32_t x) { return {0, x, 0}; }
// Going through the unsigned 32-bit type first zero-extends a negative result: -6 becomes
// 0xFFFFFFFA in low, which is how the tables write it, and not 0xFFFFFFFFFFFFFFFA.
outcome bits_of(std::int32_t x) { return {0, static_cast<std::uint32_t>(x), 0}; }
outcome bits_of(std::int64_t x) { return {0, static_cast<std::uint64_t>(x), 0}; }

// Runs one operation under a mode and precision from cleared flags.
template <class F>
outcome run(int mode, int precision, F f) {
  // The operations take mode and precision from globals, not from arguments, so both must be in
  // place before f is called.
  fp_rounding_mode = static_cast<std::uint8_t>(mode);
  fp_extended_precision = static_cast<std::int8_t>(precision);
  // Flags only accumulate inside the library, so without this reset a row would also report what
  // the row before it raised.
  fp_exception_flags = 0;
  // The call and the reading of the flags are separate statements, which guarantees that the flags
  // are read after the operation has finished.
  outcome o = bits_of(f());
  o.flags = fp_exception_flags;
  // The defaults are put back so that later tests start from nearest rounding at precision 80. The
  // flags are not cleared on the way out; the next run does that itself.
  fp_rounding_mode = 0;
  fp_extended_precision = 80;
  // The tininess mode is reset here but not set at the start, so a callable may choose it for
  // itself and the choice lasts for that one run.
  fp_tininess_mode = 0;
  return o;
}

// One table line. The operation is kept as a callable, not as a finished value, so it executes
// inside check_rows under its own trace. The text is not owned and must outlive the row; the
// string literals from CASE do.
struct row {
  const char* what;
  std::function<outcome()> actual;
  outcome expected;
};

// Builds a row whose description is the source text of the expression with its mode and precision.
// The inner lambda returns the operation's own type, which then picks the bits_of overload.
// Neither lambda captures, so an expression may use only literals and names of namespace scope.
// Commas inside a braced operand are harmless as long as they stand within the parentheses of the
// call.
#define CASE(mode, precision, expr, high, low, flags)                                                          \
  row {                                                                                                        \
#expr " mode " #mode " precision " #precision, [] { return run(mode, precision, [] { return expr; }); }, { \
      high, low, flags                                                                                         \
    }                                                                                                          \
  }

// Expectations are non-fatal, so one failing row does not hide the rows after it.
void check_rows(const std::vector<row>& rows) {
  for (const row& r : rows) {
    // Since all rows fail on the same source line, the trace is what tells which expression was at
    // fault.
    SCOPED_TRACE(r.what);
    EXPECT_EQ(r.actual(), r.expected);
  }
}

constexpr std::uint64_t top = 0x8000000000000000ull;
constexpr fp_extended x_zero{0, 0}, x_neg_zero{0x8000, 0};
// The exponent bias is 0x3FFF, so 0x3FFE means 2^-1, and 0x8000 added to it is the sign.
constexpr fp_extended x_half{0x3FFE, top}, x_neg_half{0xBFFE, top};
constexpr fp_extended x_one{0x3FFF, top}, x_one_half{0x3FFF, 0xC000000000000000ull};
// 5 is 1.25 * 2^2: exponent 0x3FFF + 2 = 0x4001 and significand 1.01 in binary, which is 0xA at
// the top. 7 is 1.75 * 2^2, so its top digit is 0xE.
constexpr fp_extended x_two{0x4000, top}, x_five{0x4001, 0xA000000000000000ull}, x_seven{0x4001, 0xE000000000000000ull};
constexpr fp_extended x_inf{0x7FFF, top}, x_neg_inf{0xFFFF, top};
// Bit 62 separates the two kinds: set in the quiet NaN, clear in the signalling one. Their
// payloads differ, 0x123 against 0x456, so a result shows which operand was passed on.
constexpr fp_extended x_qnan{0x7FFF, 0xC000000000000123ull}, x_snan{0x7FFF, 0x8000000000000456ull};
constexpr fp_extended x_largest{0x7FFE, 0xFFFFFFFFFFFFFFFFull};
// Exponent field 0 with the integer bit clear. The negative one has only its last bit set and is
// the smallest magnitude the format holds.
constexpr fp_extended x_denormal{0x0000, 0x4000000000000000ull}, x_neg_denormal{0x8000, 0x0000000000000001ull};
// Significand expected when an invalid operation has no NaN operand to pass on; the rows pair it
// with 0xFFFF in the high word.
constexpr std::uint64_t x_nan_bits = 0xFFFFFFFFFFFFFFFFull;

// Singles and doubles are plain integers holding the encoding, so an operand must be written as
// its bit pattern: 1 here would be the smallest denormal, not one.
constexpr fp_single s_zero = 0, s_neg_zero = 0x80000000u, s_one = 0x3F800000u, s_two = 0x40000000u,
                    s_three = 0x40400000u, s_qnan = 0x7FC00000u;
constexpr fp_double d_zero = 0, d_inf = 0x7FF0000000000000ull, d_two = 0x4000000000000000ull,
                    d_five = 0x4014000000000000ull, d_seven = 0x401C000000000000ull;

}  // namespace

// Calls the operations directly instead of through run, because run clears the flags before each
// operation and would hide the accumulation tested here.
TEST(FpTables, FlagsAccumulateAndAreNeverCleared) {
  fp_rounding_mode = 0;
  fp_exception_flags = 0;
  EXPECT_EQ(fp_single_divide(s_one, s_three), 0x3EAAAAABu);
  EXPECT_EQ(fp_exception_flags, fp_flag_inexact);
  // 0/0 raises invalid on top of the inexact left by 1/3, and the expected flags therefore hold
  // both.
  EXPECT_EQ(fp_single_divide(s_zero, s_zero), 0xFFFFFFFFu);
  EXPECT_EQ(fp_exception_flags, fp_flag_invalid | fp_flag_inexact);
  EXPECT_EQ(fp_single_add(s_one, s_one), s_two);  // an exact result keeps what was raised
  // Ties the named flags to the numbers used in the tables: invalid 0x01 and inexact 0x20 together
  // give 0x21.
  EXPECT_EQ(fp_exception_flags, 0x21);
  // Direct calls bypass the reset in run, so the test removes what it raised before the next one
  // starts.
  fp_exception_flags = 0;
}

// Passes after other tests only because run restores mode, precision and tininess. A test that
// sets one of these globals directly must put it back, or this one fails depending on the order of
// execution.
TEST(FpTables, StateStartsAsDocumented) {
  // Other tests restore these; a fresh process starts here too.
  EXPECT_EQ(fp_rounding_mode, 0);
  EXPECT_EQ(fp_tininess_mode, 0);
  EXPECT_EQ(fp_extended_precision, 80);
}

// First the choice and quieting of NaNs, then the bit helpers that the arithmetic rests on. The
// helpers with reference outputs cannot be written as rows, since a row holds one returned value,
// so they are checked one by one after the table.
TEST(FpTables, NanRulesAndHelpers) {
  // Leading zeros of 0x00010000 are 15 because bit 16 is the highest one set, and a zero operand
  // gives the full width. Jamming keeps a trace of lost bits: 5 shifted by 64 is 1, not 0, so
  // later rounding still sees an inexact value, while a true 0 stays 0 for a shift of 200. The
  // widened single checks out directly: 0x3F6A - 0x3FFF = -149.
  check_rows({
      // Two signalling NaNs: the second, quieted, with invalid; a quiet first beats a signalling second.
      CASE(0, 80, fp_extended_propagate_nan(fp_extended{0x7FFF, 0x8000000000000001ull}, x_snan), 0x7FFF,
           0xC000000000000456ull, 0x01),
      CASE(0, 80, fp_extended_propagate_nan(x_qnan, x_snan), 0x7FFF, 0xC000000000000123ull, 0x01),
      CASE(0, 80, fp_extended_propagate_nan(x_one, x_qnan), 0x7FFF, 0xC000000000000123ull, 0),
      // Quieting sets the integer bit as well.
      CASE(0, 80, fp_extended_propagate_nan(fp_extended{0x7FFF, 1}, fp_extended{0x7FFF, 1}), 0x7FFF,
           0xC000000000000001ull, 0x01),
      CASE(0, 80, fp_single_propagate_nan(0x7F800001u, 0xFF800002u), 0, 0xFFC00002u, 0x01),
      CASE(0, 80, fp_double_propagate_nan(0x7FF8000000000001ull, 0x7FF0000000000002ull), 0, 0x7FF8000000000001ull,
           0x01),
      CASE(0, 80, fp_quad_propagate_nan(fp_quad{0x7FFF000000000000ull, 1}, fp_quad{0x7FFF000000000000ull, 2}),
           0x7FFF800000000000ull, 2, 0x01),
      CASE(0, 80, fp_count_leading_zeros32(0x00010000u), 0, 15, 0),
      CASE(0, 80, fp_count_leading_zeros32(0), 0, 32, 0),
      CASE(0, 80, fp_count_leading_zeros64(1), 0, 63, 0),
      CASE(0, 80, fp_count_leading_zeros64(0), 0, 64, 0),
      // Shifts at or beyond the width jam to 1 or 0.
      CASE(0, 80, fp_shift_right_jamming(0x80000001u, 1), 0, 0x40000001u, 0),
      CASE(0, 80, fp_shift_right_jamming(0x80000000u, 32), 0, 1, 0),
      CASE(0, 80, fp_shift_right_jamming(std::uint64_t{0}, 200), 0, 0, 0),
      CASE(0, 80, fp_shift_right_jamming(std::uint64_t{5}, 64), 0, 1, 0),
      // A single denormal 2^-149 normalises to exponent -22 (widening shows it: 0x3F80 - 22, leading 1 on top).
      CASE(0, 80, fp_single_to_extended(0x00000001u), 0x3F6A, top, 0),
  });
  std::uint64_t z0, z1, z2;
  // The three words form one 192-bit number. A shift by 130 is two whole words and two bits, so
  // bit 63 of the first word arrives at bit 61 of the third, and no set bit is lost that would
  // have to be jammed.
  fp_shift_right_jamming(0x8000000000000000ull, 0, 0, 130, z0, z1, z2);
  EXPECT_EQ(z0, 0u);
  EXPECT_EQ(z1, 0u);
  EXPECT_EQ(z2, 0x2000000000000000ull);
  // At the full width of 192 everything has been shifted out, and only the jammed 1 remains.
  fp_shift_right_jamming(0, 1, 1, 192, z0, z1, z2);
  EXPECT_EQ(z2, 1u);
  // 2^64 shifted by 65 would be one half, so the pair becomes 0 and a jammed 1.
  fp_shift_right_jamming(1, 0, 65, z0, z1);
  EXPECT_EQ(z0, 0u);
  EXPECT_EQ(z1, 1u);
  EXPECT_TRUE(fp_extended_is_signaling_nan(x_snan));
  EXPECT_FALSE(fp_extended_is_signaling_nan(x_qnan));
  EXPECT_FALSE(fp_extended_is_nan(fp_extended{0x7FFF, 0}));  // infinity whatever bit 63 holds
  // One set bit in the low word is enough to make a quad a NaN, and the sign plays no part.
  EXPECT_TRUE(fp_quad_is_nan(fp_quad{0xFFFF000000000000ull, 1}));
  EXPECT_TRUE(fp_single_is_signaling_nan(0xFF800001u));
  EXPECT_FALSE(fp_double_is_nan(0xFFF0000000000000ull));
  // The exponent has to be signed, since normalising a subnormal takes it below zero.
  std::int32_t e;
  std::uint64_t high, low;
  // Bit 0 must move up to bit 112, the place of the implicit one. A subnormal counts as exponent
  // 1, so the result is 1 - 112 = -111.
  fp_quad_normalize_subnormal(0, 1, e, high, low);
  EXPECT_EQ(e, -111);
  EXPECT_EQ(high, 0x0001000000000000ull);
  EXPECT_EQ(low, 0u);
  // Bit 63 needs a shift of 49 to reach bit 112, giving 1 - 49 = -48; the lowest bit moves by the
  // same 49 places within the low word.
  fp_quad_normalize_subnormal(0, 0x8000000000000001ull, e, high, low);
  EXPECT_EQ(e, -48);
  EXPECT_EQ(high, 0x0001000000000000ull);  // bit 63 of the low word moves to bit 48
  EXPECT_EQ(low, 0x0002000000000000ull);
}

// Feeds the rounding steps with unpacked values directly, which reaches overflow, underflow and
// exact ties without hunting for operands that produce them. Modes are 0 nearest even, 1 toward
// zero, 2 down and 3 up. Overflow appears as 0x28, which is overflow 0x08 with inexact 0x20, and
// underflow as 0x30, which is 0x10 with inexact.
TEST(FpTables, RoundAndPack) {
  // Single, double and quad packing take an exponent one below the final field, because the
  // leading significand bit carries into it: 0xFE with 0x40000000 already overflows. The 32-bit
  // integer rounding takes seven fraction bits, so 0x2C0 is 704/128 = 5.5 and gives 6, while
  // -0x281 is just beyond -5 and gives -6 when rounding down. In the normalising rows a lone bit 0
  // is shifted up by 127 or 112 places and the exponent drops by the same amount.
  check_rows({
      // Precision 80 at the top of the range: nearest overflows, toward zero saturates.
      CASE(0, 80, fp_extended_round_and_pack(80, false, 0x7FFE, ~0ull, top), 0x7FFF, top, 0x28),
      CASE(1, 80, fp_extended_round_and_pack(80, false, 0x7FFE, ~0ull, top), 0x7FFE, ~0ull, 0x20),
      CASE(3, 80, fp_extended_round_and_pack(80, true, 0x7FFF, top, 0), 0xFFFE, ~0ull, 0x28),
      // Exponent 0 that rounds up to the smallest normal is not tiny; one binade lower it is.
      CASE(0, 80, fp_extended_round_and_pack(80, false, 0, ~0ull, top), 0x0001, top, 0x20),
      CASE(0, 80, fp_extended_round_and_pack(80, false, -1, ~0ull, top), 0x0000, 0x4000000000000000ull, 0x30),
      // Ties to even at precision 64 (round bits 0x400) and 32 (0x8000000000).
      CASE(0, 64, fp_extended_round_and_pack(64, false, 0x3FFF, 0x8000000000000400ull, 0), 0x3FFF, top, 0x20),
      CASE(0, 64, fp_extended_round_and_pack(64, false, 0x3FFF, 0x8000000000000C00ull, 0), 0x3FFF,
           0x8000000000001000ull, 0x20),
      CASE(0, 64, fp_extended_round_and_pack(64, false, 0x3FFF, 0x8000000000000400ull, 1), 0x3FFF,
           0x8000000000000800ull, 0x20),
      CASE(0, 32, fp_extended_round_and_pack(32, false, 0x3FFF, 0x8000008000000000ull, 0), 0x3FFF, top, 0x20),
      CASE(0, 32, fp_extended_round_and_pack(32, false, 0x3FFF, 0x8000018000000000ull, 0), 0x3FFF,
           0x8000020000000000ull, 0x20),
      CASE(1, 64, fp_extended_round_and_pack(64, false, 0x7FFF, top, 0), 0x7FFE, 0xFFFFFFFFFFFFF800ull, 0x28),
      CASE(0, 77, fp_extended_round_and_pack(77, false, 0x3FFF, 0x8000000000000400ull, 0), 0x3FFF,
           0x8000000000000400ull, 0),  // any other precision acts as 80
      CASE(2, 80, fp_single_round_and_pack(false, 0xFE, 0x40000000u), 0, 0x7F7FFFFFu, 0x28),
      CASE(0, 80, fp_single_round_and_pack(false, 0xFE, 0x40000000u), 0, 0x7F800000u, 0x28),
      CASE(0, 80, fp_double_round_and_pack(true, 0x7FD, 0x7FFFFFFFFFFFFE00ull), 0, 0xFFF0000000000000ull, 0x28),
      CASE(0, 80, fp_quad_round_and_pack(false, 0x7FFD, 0x0001FFFFFFFFFFFFull, ~0ull, top), 0x7FFF000000000000ull, 0,
           0x28),
      CASE(1, 80, fp_quad_round_and_pack(false, 0x7FFD, 0x0001FFFFFFFFFFFFull, ~0ull, top), 0x7FFEFFFFFFFFFFFFull,
           ~0ull, 0x20),
      CASE(0, 80, fp_round_to_int32(true, 0x80000000ull << 7), 0, 0x80000000u, 0),
      CASE(0, 80, fp_round_to_int32(true, 0x80000001ull << 7), 0, 0x80000000u, 0x01),
      CASE(0, 80, fp_round_to_int32(false, 0x80000000ull << 7), 0, 0x7FFFFFFFu, 0x01),
      CASE(0, 80, fp_round_to_int32(false, 0x2C0), 0, 6, 0x20),  // 5.5 rounds to even
      CASE(2, 80, fp_round_to_int32(true, 0x281), 0, 0xFFFFFFFAu, 0x20),
      CASE(0, 80, fp_round_to_int64(true, top, 0), 0, top, 0),
      CASE(0, 80, fp_round_to_int64(false, top, 0), 0, 0x7FFFFFFFFFFFFFFFull, 0x01),
      CASE(3, 80, fp_round_to_int64(false, ~0ull, 1), 0, 0x7FFFFFFFFFFFFFFFull, 0x01),
      CASE(0, 80, fp_extended_normalize_round_and_pack(80, true, 0x3FFF + 127, 0, 1), 0xBFFF, top, 0),
      CASE(0, 80, fp_quad_normalize_round_and_pack(false, 0x3FFE + 112, 0, 1), 0x3FFF000000000000ull, 0, 0),
  });
}

// Both runs round the same value to the same bits; the tininess mode decides only whether
// underflow, 0x10, joins inexact, 0x20.
TEST(FpTables, TininessBeforeRoundingIsHonoured) {
  // Just below the smallest normal single, rounding up to it: tiny only when detected before rounding.
  EXPECT_EQ(run(0, 80, [] { return fp_single_round_and_pack(false, -1, 0x7FFFFFFFu); }),
            (outcome{0, 0x00800000u, 0x20}));
  EXPECT_EQ(run(0, 80,
                [] {
                  // Set inside the callable because run has no parameter for it and resets it
                  // afterwards, so the setting cannot leak into another case.
                  fp_tininess_mode = 1;
                  return fp_single_round_and_pack(false, -1, 0x7FFFFFFFu);
                }),
            (outcome{0, 0x00800000u, 0x30}));
}

// Covers signed zeros, operands that are not normalised, invalid operations and the special paths
// of remainder, square root and rounding to an integer. Exact results expect flags of 0, which
// also catches a spurious inexact.
TEST(FpTables, ExtendedArithmetic) {
  // Remainder uses the nearest integer quotient, ties to even: 5/2 = 2.5 takes 2 and leaves 1, 7/2
  // = 3.5 takes 4 and leaves -1. Square roots halve the unbiased exponent: 0x4002 with 0x9 on top
  // is 9, so the root is 3. Significand 1 at exponent 2 first normalises to 2 - 63 = -61, and
  // (16383 - 61) / 2 = 0x1FE1. When rounding to an integer, 2^63 - 0.5 is a tie that goes to the
  // even 2^63 and so steps the exponent to 0x403E.
  check_rows({
      CASE(0, 80, fp_extended_add(x_zero, x_neg_zero), 0, 0, 0),
      CASE(2, 80, fp_extended_add(x_zero, x_neg_zero), 0x8000, 0, 0),
      CASE(0, 80, fp_extended_subtract(x_five, x_five), 0, 0, 0),
      CASE(1, 80, fp_extended_subtract(x_five, x_five), 0, 0, 0),
      CASE(2, 80, fp_extended_subtract(x_five, x_five), 0x8000, 0, 0),
      CASE(3, 64, fp_extended_subtract(x_neg_half, x_neg_half), 0, 0, 0),
      // Two denormals carrying into bit 63 give exponent 1.
      CASE(0, 80, fp_extended_add(fp_extended{0, 0x4000000000000000ull}, fp_extended{0, 0x4000000000000000ull}), 0x0001,
           top, 0),
      // An unnormal (exponent set, bit 63 clear) is taken as it stands: the sum gains bit 63 and an exponent step.
      CASE(0, 80, fp_extended_add(fp_extended{0x3FFF, 0x4000000000000000ull}, fp_extended{0x3FF0, top}), 0x4000,
           0xA000800000000000ull, 0),
      CASE(0, 80, fp_extended_multiply(x_inf, x_zero), 0xFFFF, x_nan_bits, 0x01),
      CASE(0, 80, fp_extended_multiply(x_inf, x_neg_denormal), 0xFFFF, top, 0),
      CASE(0, 80, fp_extended_divide(x_one, x_zero), 0x7FFF, top, 0x04),
      CASE(0, 80, fp_extended_divide(x_zero, x_zero), 0xFFFF, x_nan_bits, 0x01),
      CASE(0, 80, fp_extended_divide(x_one, x_inf), 0, 0, 0),
      CASE(0, 80, fp_extended_subtract(x_inf, x_inf), 0xFFFF, x_nan_bits, 0x01),
      CASE(0, 80, fp_extended_add(x_snan, x_one), 0x7FFF, 0xC000000000000456ull, 0x01),
      CASE(0, 80, fp_extended_remainder(x_five, x_two), 0x3FFF, top, 0),
      CASE(0, 80, fp_extended_remainder(x_seven, x_two), 0xBFFF, top, 0),
      CASE(0, 64, fp_extended_remainder(x_seven, x_inf), 0x4001, 0xE000000000000000ull, 0),
      CASE(0, 80, fp_extended_remainder(x_inf, x_two), 0xFFFF, x_nan_bits, 0x01),
      CASE(0, 80, fp_extended_remainder(x_two, x_zero), 0xFFFF, x_nan_bits, 0x01),
      CASE(0, 80, fp_extended_remainder(x_neg_zero, x_two), 0x8000, 0, 0),
      // The remainder rounds at 80 whatever precision is selected: (5 + 2^-61) rem 2 = -(1 - 2^-61), 61 bits.
      CASE(0, 32, fp_extended_remainder(fp_extended{0x4001, 0xA000000000000001ull}, x_two), 0xBFFE,
           0xFFFFFFFFFFFFFFF8ull, 0),
      // Largest exponent difference: the reduction loop runs to the end.
      CASE(0, 80, fp_extended_remainder(x_largest, fp_extended{0x0001, top}), 0, 0, 0),
      CASE(0, 80, fp_extended_square_root(x_neg_zero), 0x8000, 0, 0),
      CASE(0, 80, fp_extended_square_root(x_inf), 0x7FFF, top, 0),
      CASE(0, 80, fp_extended_square_root(x_neg_inf), 0xFFFF, x_nan_bits, 0x01),
      CASE(0, 80, fp_extended_square_root(x_neg_denormal), 0xFFFF, x_nan_bits, 0x01),
      CASE(0, 80, fp_extended_square_root(fp_extended{0x4002, 0x9000000000000000ull}), 0x4000, 0xC000000000000000ull,
           0),
      CASE(0, 80, fp_extended_square_root(x_two), 0x3FFF, 0xB504F333F9DE6484ull, 0x20),
      CASE(0, 32, fp_extended_square_root(x_two), 0x3FFF, 0xB504F30000000000ull, 0x20),
      // Unnormals (bit 63 clear, exponent not 0) are normalised first; a pseudo-denormal counts as exponent 1.
      CASE(0, 80, fp_extended_square_root(fp_extended{0x3FFF, 0x4000000000000000ull}), 0x3FFE, 0xB504F333F9DE6484ull,
           0x20),
      CASE(0, 80, fp_extended_square_root(fp_extended{0x4003, 0x2000000000000000ull}), 0x4000, top, 0),
      CASE(0, 80, fp_extended_square_root(fp_extended{0x0002, 1}), 0x1FE1, top, 0),
      CASE(0, 80, fp_extended_square_root(fp_extended{0x3FFF, 0}), 0, 0, 0),
      CASE(0, 80, fp_extended_square_root(fp_extended{0xBFFF, 0}), 0x8000, 0, 0),
      CASE(0, 80, fp_extended_square_root(fp_extended{0xBFFF, 0x4000000000000000ull}), 0xFFFF, x_nan_bits, 0x01),
      CASE(0, 80, fp_extended_square_root(fp_extended{0, top}), 0x2000, top, 0),
      CASE(0, 80, fp_extended_round_to_integer(x_half), 0, 0, 0x20),
      CASE(0, 80, fp_extended_round_to_integer(x_one_half), 0x4000, top, 0x20),
      CASE(2, 80, fp_extended_round_to_integer(x_neg_half), 0xBFFF, top, 0x20),
      CASE(3, 80, fp_extended_round_to_integer(x_neg_half), 0x8000, 0, 0x20),
      CASE(0, 80, fp_extended_round_to_integer(fp_extended{0x3FFE, 0xC000000000000000ull}), 0x3FFF, top, 0x20),
      CASE(0, 80, fp_extended_round_to_integer(fp_extended{0x403D, ~0ull}), 0x403E, top, 0x20),
      CASE(0, 80, fp_extended_round_to_integer(x_largest), 0x7FFE, ~0ull, 0),
      CASE(0, 80, fp_extended_round_to_integer(x_denormal), 0, 0, 0x20),
  });
}

// Between formats and to or from integers. Out-of-range values saturate by sign with invalid, but
// a NaN gives the largest positive integer even when its sign bit is set, unlike negative
// infinity.
TEST(FpTables, Conversions) {
  // The most negative integer needs its own rows because its magnitude has no positive
  // counterpart: -2^31 converts without a flag and +2^31 is invalid. 16777217 is 2^24 + 1, halfway
  // between two singles, and goes to the even 2^24. A NaN payload moves with the fraction, by 29
  // bits from single to double and 49 from extended to quad. Quad to extended drops 49 bits, so
  // bit 48 of the low word is an exact tie and bit 49 is the last one kept.
  check_rows({
      CASE(0, 80, fp_extended_to_int32(x_qnan), 0, 0x7FFFFFFFu, 0x01),
      CASE(0, 80, fp_extended_to_int32(fp_extended{0xFFFF, 0xC000000000000000ull}), 0, 0x7FFFFFFFu, 0x01),
      CASE(0, 80, fp_extended_to_int32(x_neg_inf), 0, 0x80000000u, 0x01),
      // -2147483648.4 rounds to -2^31; 2147483647.5 rounds to 2^31, out of range.
      CASE(0, 80, fp_extended_to_int32(fp_extended{0xC01E, 0x8000000066666666ull}), 0, 0x80000000u, 0x20),
      CASE(0, 80, fp_extended_to_int32(fp_extended{0x401D, 0xFFFFFFFF00000000ull}), 0, 0x7FFFFFFFu, 0x01),
      CASE(0, 80, fp_extended_to_int32_toward_zero(fp_extended{0xC01E, top}), 0, 0x80000000u, 0),
      CASE(0, 80, fp_extended_to_int32_toward_zero(fp_extended{0xC01E, 0x80000000E6666666ull}), 0, 0x80000000u, 0x20),
      CASE(0, 80, fp_extended_to_int32_toward_zero(fp_extended{0x401E, top}), 0, 0x7FFFFFFFu, 0x01),
      CASE(0, 80, fp_extended_to_int32_toward_zero(x_qnan), 0, 0x7FFFFFFFu, 0x01),
      CASE(0, 80, fp_extended_to_int64(x_neg_inf), 0, top, 0x01),
      CASE(0, 80, fp_extended_to_int64(fp_extended{0xFFFF, 0xC000000000000000ull}), 0, 0x7FFFFFFFFFFFFFFFull, 0x01),
      CASE(0, 80, fp_extended_to_int64_toward_zero(fp_extended{0xC03E, top}), 0, top, 0),
      CASE(0, 80, fp_double_to_int64_toward_zero(0xC3E0000000000000ull), 0, top, 0),
      CASE(0, 80, fp_single_to_int32_toward_zero(0xCF000000u), 0, 0x80000000u, 0),
      CASE(0, 80, fp_single_to_int64_toward_zero(0xDF000000u), 0, top, 0),
      CASE(0, 80, fp_single_to_int32(0xFFC00000u), 0, 0x7FFFFFFFu, 0x01),
      CASE(0, 80, fp_double_to_int32(0xFFF0000000000000ull), 0, 0x80000000u, 0x01),
      CASE(0, 80, fp_quad_to_int64_toward_zero(fp_quad{0xC03E000000000000ull, 0x0001FFFFFFFFFFFFull}), 0, top, 0x20),
      CASE(0, 80, fp_quad_to_int32(fp_quad{0x7FFF000000000000ull, 1}), 0, 0x7FFFFFFFu, 0x01),
      CASE(0, 80, fp_int32_to_single(16777217), 0, 0x4B800000u, 0x20),
      CASE(0, 80, fp_int32_to_single(INT32_MIN), 0, 0xCF000000u, 0),
      CASE(0, 80, fp_int64_to_double(INT64_MIN), 0, 0xC3E0000000000000ull, 0),
      CASE(0, 80, fp_int32_to_extended(INT32_MIN), 0xC01E, top, 0),
      CASE(0, 80, fp_int32_to_extended(0x7FFFFFFF), 0x401D, 0xFFFFFFFE00000000ull, 0),
      CASE(0, 80, fp_int64_to_extended(INT64_MIN), 0xC03E, top, 0),
      CASE(0, 80, fp_int64_to_quad(-1), 0xBFFF000000000000ull, 0, 0),
      CASE(0, 80, fp_single_to_extended(0x7F800001u), 0x7FFF, 0xC000010000000000ull, 0x01),
      CASE(0, 80, fp_single_to_double(0xFF800001u), 0, 0xFFF8000020000000ull, 0x01),
      CASE(0, 80, fp_double_to_quad(0x0000000000000001ull), 0x3BCD000000000000ull, 0, 0),
      CASE(0, 80, fp_extended_to_quad(x_snan), 0x7FFF800000000000ull, 0x0456ull << 49, 0x01),
      // Extended denormals are not normalised on the way to a narrower format: they underflow.
      CASE(3, 80, fp_extended_to_single(x_denormal), 0, 0x00000001u, 0x30),
      CASE(0, 80, fp_extended_to_double(x_denormal), 0, 0, 0x30),
      CASE(0, 80, fp_extended_to_double(x_largest), 0, 0x7FF0000000000000ull, 0x28),
      CASE(1, 80, fp_extended_to_double(x_largest), 0, 0x7FEFFFFFFFFFFFFFull, 0x28),
      CASE(0, 80, fp_extended_to_single(x_snan), 0, 0x7FC00000u, 0x01),
      CASE(0, 80, fp_quad_to_extended(fp_quad{0x3FFF000000000000ull, 0x0001000000000000ull}), 0x3FFF, top, 0x20),
      // Quad to extended rounds at 80 whatever precision is selected.
      CASE(0, 32, fp_quad_to_extended(fp_quad{0x3FFF000000000000ull, 0x0002000000000000ull}), 0x3FFF, top | 1, 0),
      CASE(0, 80, fp_quad_to_double(fp_quad{0x7FFF000000000000ull, 1}), 0, 0x7FF8000000000000ull, 0x01),
  });
}

// A NaN operand makes every predicate here false; the variants differ in when they raise invalid.
// Ordered and signaling forms raise it for a quiet NaN, while plain equality and the quiet forms
// do so only for a signalling one. Encodings are sign and magnitude, so -2 (0xC0000000) must be
// less than -1 (0xBF800000) although its bits are larger, and the two zeros compare equal.
TEST(FpTables, Predicates) {
  check_rows({
      CASE(0, 80, fp_single_equal(s_zero, s_neg_zero), 0, 1, 0),
      CASE(0, 80, fp_single_less(s_neg_zero, s_zero), 0, 0, 0),
      CASE(0, 80, fp_single_less_equal(s_neg_zero, s_zero), 0, 1, 0),
      CASE(0, 80, fp_single_less_equal(s_qnan, s_one), 0, 0, 0x01),
      CASE(0, 80, fp_single_less_equal_quiet(s_qnan, s_one), 0, 0, 0),
      CASE(0, 80, fp_single_less_quiet(s_one, 0x7F800001u), 0, 0, 0x01),
      CASE(0, 80, fp_single_equal(s_qnan, s_qnan), 0, 0, 0),
      CASE(0, 80, fp_single_equal_signaling(s_qnan, s_one), 0, 0, 0x01),
      CASE(0, 80, fp_single_equal_signaling(s_one, s_one), 0, 1, 0),
      CASE(0, 80, fp_single_less(0xC0000000u, 0xBF800000u), 0, 1, 0),
      CASE(0, 80, fp_double_less(0x8000000000000001ull, 0), 0, 1, 0),
      CASE(0, 80, fp_extended_less(x_neg_inf, x_neg_zero), 0, 1, 0),
      CASE(0, 80, fp_extended_equal(x_zero, x_neg_zero), 0, 1, 0),
      CASE(0, 80, fp_extended_equal_signaling(x_one, x_qnan), 0, 0, 0x01),
      CASE(0, 80, fp_quad_less_equal(fp_quad{0x8000000000000000ull, 0}, fp_quad{0, 0}), 0, 1, 0),
      CASE(0, 80, fp_quad_less(fp_quad{0xBFFF000000000000ull, 1}, fp_quad{0xBFFF000000000000ull, 0}), 0, 1, 0),
      CASE(0, 80, fp_quad_less_quiet(fp_quad{0x7FFF800000000000ull, 0}, fp_quad{0, 0}), 0, 0, 0),
  });
}

// The same kinds of edge in the other three formats, where the leading one is implicit and the
// invalid result has all bits set.
TEST(FpTables, SingleDoubleQuadArithmetic) {
  // Two halves of the smallest normal single add up to it exactly, with no flag. Halving the
  // smallest normal double is exact and raises nothing, but halving its successor is a tie that
  // loses a bit, hence 0x30. At quad exponent 0x402F the whole low word is fraction, so bit 63
  // there is one half and rounds to the even 2^48. Dividing by the smallest denormal leaves no
  // remainder, because any finite single is a multiple of it.
  check_rows({
      CASE(0, 80, fp_single_add(0x00400000u, 0x00400000u), 0, 0x00800000u, 0),
      CASE(0, 80, fp_single_subtract(s_three, s_three), 0, 0, 0),
      CASE(2, 80, fp_single_subtract(s_three, s_three), 0, 0x80000000u, 0),
      CASE(0, 80, fp_double_multiply(d_inf, d_zero), 0, 0xFFFFFFFFFFFFFFFFull, 0x01),
      CASE(0, 80, fp_single_divide(s_one, s_three), 0, 0x3EAAAAABu, 0x20),
      CASE(0, 80, fp_double_divide(d_two, d_zero), 0, d_inf, 0x04),
      CASE(0, 80, fp_double_remainder(d_seven, d_two), 0, 0xBFF0000000000000ull, 0),
      CASE(0, 80, fp_double_remainder(d_five, d_two), 0, 0x3FF0000000000000ull, 0),
      CASE(0, 80, fp_single_remainder(0x3F800001u, 0x00000001u), 0, 0, 0),
      CASE(0, 80, fp_single_remainder(s_one, 0x7F800000u), 0, s_one, 0),
      CASE(0, 80, fp_single_square_root(s_two), 0, 0x3FB504F3u, 0x20),
      CASE(0, 80, fp_single_square_root(s_neg_zero), 0, s_neg_zero, 0),
      CASE(0, 80, fp_single_square_root(0xBF800000u), 0, 0xFFFFFFFFu, 0x01),
      CASE(0, 80, fp_double_square_root(d_two), 0, 0x3FF6A09E667F3BCDull, 0x20),
      CASE(0, 80, fp_quad_square_root(fp_quad{0x4000000000000000ull, 0}), 0x3FFF6A09E667F3BCull, 0xC908B2FB1366EA95ull,
           0x20),
      CASE(0, 80, fp_quad_square_root(fp_quad{0xBFFF000000000000ull, 0}), ~0ull, ~0ull, 0x01),
      CASE(0, 80, fp_quad_round_to_integer(fp_quad{0x4000400000000000ull, 0}), 0x4000000000000000ull, 0, 0x20),
      CASE(3, 80, fp_quad_round_to_integer(fp_quad{0xC000400000000000ull, 0}), 0xC000000000000000ull, 0, 0x20),
      CASE(0, 80, fp_quad_round_to_integer(fp_quad{0x402F000000000000ull, top}), 0x402F000000000000ull, 0, 0x20),
      CASE(0, 80, fp_quad_remainder(fp_quad{0x7FFEFFFFFFFFFFFFull, ~0ull}, fp_quad{0x0001000000000000ull, 0}), 0, 0, 0),
      CASE(0, 80, fp_single_round_to_integer(0x3F000000u), 0, 0, 0x20),
      CASE(2, 80, fp_double_round_to_integer(0xBFE0000000000000ull), 0, 0xBFF0000000000000ull, 0x20),
      CASE(0, 80, fp_single_multiply(0x7F000000u, 0x40000000u), 0, 0x7F800000u, 0x28),
      CASE(0, 80, fp_double_multiply(0x0010000000000000ull, 0x3FE0000000000000ull), 0, 0x0008000000000000ull, 0),
      CASE(0, 80, fp_double_multiply(0x0010000000000001ull, 0x3FE0000000000000ull), 0, 0x0008000000000000ull, 0x30),
  });
}
