// Software IEEE 754 binary floating point for the 680x0 FPU: single, double, extended (80-bit, explicit integer
// bit, the FPU register format) and quadruple precision. Pure integer code; no host floating point is used.
//
// State is four process-global bytes. They are plain unlocked globals on purpose: one 680x0 context runs at a
// time and only the thread that runs it may call this library. Flags are sticky: the library ORs bits into
// fp_exception_flags and never clears them.
#pragma once

#include <cstdint>

using fp_single = std::uint32_t;
using fp_double = std::uint64_t;

struct fp_extended {
  std::uint16_t sign_exponent;  // sign in bit 15, exponent biased by 0x3FFF
  std::uint64_t significand;    // bit 63 is the explicit integer bit
};

struct fp_quad {
  std::uint64_t high;  // sign, 15-bit exponent, top 48 fraction bits
  std::uint64_t low;
};

// ---- State (one CPU thread only) ----
enum : std::uint8_t {
  fp_round_nearest_even = 0,
  fp_round_toward_zero = 1,
  fp_round_down = 2,
  fp_round_up = 3,
};

enum : std::uint8_t {
  fp_flag_invalid = 0x01,
  fp_flag_divide_by_zero = 0x04,
  fp_flag_overflow = 0x08,
  fp_flag_underflow = 0x10,
  fp_flag_inexact = 0x20,
};

extern std::uint8_t fp_rounding_mode;      // 0-3, see above
extern std::uint8_t fp_exception_flags;    // sticky
extern std::uint8_t fp_tininess_mode;      // 0 after rounding, 1 before rounding
extern std::int8_t fp_extended_precision;  // 80, 64 or 32; anything else acts as 80

extern const std::uint8_t fp_leading_zeros_table[256];
extern const std::uint16_t fp_sqrt_adjust_even[16];
extern const std::uint16_t fp_sqrt_adjust_odd[16];

inline void fp_raise(std::uint8_t bits) { fp_exception_flags |= bits; }

// ---- Classification ----
inline bool fp_single_is_nan(fp_single x) { return static_cast<std::uint32_t>(x << 1) > 0xFF000000u; }
inline bool fp_single_is_signaling_nan(fp_single x) { return ((x >> 22) & 0x1FF) == 0x1FE && (x & 0x003FFFFF); }
inline bool fp_double_is_nan(fp_double x) { return (x << 1) > 0xFFE0000000000000ull; }
inline bool fp_double_is_signaling_nan(fp_double x) {
  return ((x >> 51) & 0xFFF) == 0xFFE && (x & 0x0007FFFFFFFFFFFFull);
}
inline bool fp_extended_is_nan(fp_extended x) {
  return (x.sign_exponent & 0x7FFF) == 0x7FFF && (x.significand << 1) != 0;
}
inline bool fp_extended_is_signaling_nan(fp_extended x) {
  return (x.sign_exponent & 0x7FFF) == 0x7FFF && !(x.significand & 0x4000000000000000ull) &&
         (x.significand & 0x3FFFFFFFFFFFFFFFull);
}
inline bool fp_quad_is_nan(fp_quad x) {
  return (x.high << 1) >= 0xFFFE000000000000ull && (x.low || (x.high & 0x0000FFFFFFFFFFFFull));
}
inline bool fp_quad_is_signaling_nan(fp_quad x) {
  return ((x.high >> 47) & 0xFFFF) == 0xFFFE && (x.low || (x.high & 0x00007FFFFFFFFFFFull));
}

// The NaN result of a two-operand operation; raises invalid when either is signalling.
fp_extended fp_extended_propagate_nan(fp_extended a, fp_extended b);
fp_quad fp_quad_propagate_nan(fp_quad a, fp_quad b);
fp_single fp_single_propagate_nan(fp_single a, fp_single b);
fp_double fp_double_propagate_nan(fp_double a, fp_double b);

constexpr fp_single fp_single_default_nan = 0xFFFFFFFFu;
constexpr fp_double fp_double_default_nan = 0xFFFFFFFFFFFFFFFFull;
constexpr fp_extended fp_extended_default_nan{0xFFFF, 0xFFFFFFFFFFFFFFFFull};
constexpr fp_quad fp_quad_default_nan{0xFFFFFFFFFFFFFFFFull, 0xFFFFFFFFFFFFFFFFull};

// ---- Integer helpers ----
int fp_count_leading_zeros32(std::uint32_t a);
int fp_count_leading_zeros64(std::uint64_t a);

// Shift right by n, ORing 1 into bit 0 when any 1 bit is lost; n at or beyond the width gives (a != 0).
std::uint32_t fp_shift_right_jamming(std::uint32_t a, int n);
std::uint64_t fp_shift_right_jamming(std::uint64_t a, int n);
// Two- and three-word forms: word 0 is the most significant; lost bits jam into bit 0 of the last word.
void fp_shift_right_jamming(std::uint64_t a0, std::uint64_t a1, int n, std::uint64_t& z0, std::uint64_t& z1);
void fp_shift_right_jamming(std::uint64_t a0, std::uint64_t a1, std::uint64_t a2, int n, std::uint64_t& z0,
                            std::uint64_t& z1, std::uint64_t& z2);

// A 64-bit estimate of a0:a1 / b (b with bit 63 set): never below the true quotient, at most 2 above it.
std::uint64_t fp_estimate_divide_128_by_64(std::uint64_t a0, std::uint64_t a1, std::uint64_t b);
// An estimate of the square root of the 32-bit significand a (bit 31 set), scaled by the exponent's parity.
std::uint32_t fp_estimate_sqrt_32(std::int32_t exponent, std::uint32_t a);

// Exponent and two-word fraction (leading 1 at bit 48 of the high word) of a denormal quad fraction.
void fp_quad_normalize_subnormal(std::uint64_t fraction_high, std::uint64_t fraction_low, std::int32_t& exponent,
                                 std::uint64_t& z_high, std::uint64_t& z_low);

// ---- Rounding and packing (sign is 0 or 1) ----
// Single: leading 1 at bit 30, seven round bits; double: bit 62, ten round bits; quad: bit 48 of word0, word2 the
// bits beyond. Those three take the biased exponent minus 1, because packing adds the leading 1 to the exponent
// field. Extended: leading 1 at bit 63 of high, low the bits beyond, the biased exponent itself.
fp_single fp_single_round_and_pack(bool sign, std::int32_t exponent, std::uint32_t significand);
fp_double fp_double_round_and_pack(bool sign, std::int32_t exponent, std::uint64_t significand);
fp_extended fp_extended_round_and_pack(std::int8_t precision, bool sign, std::int32_t exponent, std::uint64_t high,
                                       std::uint64_t low);
fp_quad fp_quad_round_and_pack(bool sign, std::int32_t exponent, std::uint64_t word0, std::uint64_t word1,
                               std::uint64_t word2);
fp_single fp_single_normalize_round_and_pack(bool sign, std::int32_t exponent, std::uint32_t significand);
fp_double fp_double_normalize_round_and_pack(bool sign, std::int32_t exponent, std::uint64_t significand);
fp_extended fp_extended_normalize_round_and_pack(std::int8_t precision, bool sign, std::int32_t exponent,
                                                 std::uint64_t high, std::uint64_t low);
fp_quad fp_quad_normalize_round_and_pack(bool sign, std::int32_t exponent, std::uint64_t word0, std::uint64_t word1);
std::int32_t fp_round_to_int32(bool sign, std::uint64_t magnitude);
std::int64_t fp_round_to_int64(bool sign, std::uint64_t integer_part, std::uint64_t fraction);

// ---- Extended arithmetic (rounded at fp_extended_precision; remainder always at 80) ----
fp_extended fp_extended_add(fp_extended a, fp_extended b);
fp_extended fp_extended_subtract(fp_extended a, fp_extended b);
fp_extended fp_extended_multiply(fp_extended a, fp_extended b);
fp_extended fp_extended_divide(fp_extended a, fp_extended b);
fp_extended fp_extended_remainder(fp_extended a, fp_extended b);
fp_extended fp_extended_square_root(fp_extended a);
fp_extended fp_extended_round_to_integer(fp_extended a);

// ---- Single, double and quad arithmetic ----
fp_single fp_single_add(fp_single a, fp_single b);
fp_single fp_single_subtract(fp_single a, fp_single b);
fp_single fp_single_multiply(fp_single a, fp_single b);
fp_single fp_single_divide(fp_single a, fp_single b);
fp_single fp_single_remainder(fp_single a, fp_single b);
fp_single fp_single_square_root(fp_single a);
fp_single fp_single_round_to_integer(fp_single a);

fp_double fp_double_add(fp_double a, fp_double b);
fp_double fp_double_subtract(fp_double a, fp_double b);
fp_double fp_double_multiply(fp_double a, fp_double b);
fp_double fp_double_divide(fp_double a, fp_double b);
fp_double fp_double_remainder(fp_double a, fp_double b);
fp_double fp_double_square_root(fp_double a);
fp_double fp_double_round_to_integer(fp_double a);

fp_quad fp_quad_add_magnitudes(fp_quad a, fp_quad b, bool sign);
fp_quad fp_quad_subtract_magnitudes(fp_quad a, fp_quad b, bool sign);
fp_quad fp_quad_add(fp_quad a, fp_quad b);
fp_quad fp_quad_subtract(fp_quad a, fp_quad b);
fp_quad fp_quad_multiply(fp_quad a, fp_quad b);
fp_quad fp_quad_divide(fp_quad a, fp_quad b);
fp_quad fp_quad_remainder(fp_quad a, fp_quad b);
fp_quad fp_quad_square_root(fp_quad a);
fp_quad fp_quad_round_to_integer(fp_quad a);

// ---- Conversions ----
fp_single fp_int32_to_single(std::int32_t a);
fp_double fp_int32_to_double(std::int32_t a);
fp_extended fp_int32_to_extended(std::int32_t a);
fp_quad fp_int32_to_quad(std::int32_t a);
fp_single fp_int64_to_single(std::int64_t a);
fp_double fp_int64_to_double(std::int64_t a);
fp_extended fp_int64_to_extended(std::int64_t a);
fp_quad fp_int64_to_quad(std::int64_t a);

std::int32_t fp_single_to_int32(fp_single a);
std::int32_t fp_single_to_int32_toward_zero(fp_single a);
std::int64_t fp_single_to_int64(fp_single a);
std::int64_t fp_single_to_int64_toward_zero(fp_single a);
std::int32_t fp_double_to_int32(fp_double a);
std::int32_t fp_double_to_int32_toward_zero(fp_double a);
std::int64_t fp_double_to_int64(fp_double a);
std::int64_t fp_double_to_int64_toward_zero(fp_double a);
std::int32_t fp_extended_to_int32(fp_extended a);
std::int32_t fp_extended_to_int32_toward_zero(fp_extended a);
std::int64_t fp_extended_to_int64(fp_extended a);
std::int64_t fp_extended_to_int64_toward_zero(fp_extended a);
std::int32_t fp_quad_to_int32(fp_quad a);
std::int32_t fp_quad_to_int32_toward_zero(fp_quad a);
std::int64_t fp_quad_to_int64(fp_quad a);
std::int64_t fp_quad_to_int64_toward_zero(fp_quad a);

fp_double fp_single_to_double(fp_single a);
fp_extended fp_single_to_extended(fp_single a);
fp_quad fp_single_to_quad(fp_single a);
fp_extended fp_double_to_extended(fp_double a);
fp_quad fp_double_to_quad(fp_double a);
fp_quad fp_extended_to_quad(fp_extended a);

fp_single fp_double_to_single(fp_double a);
fp_single fp_extended_to_single(fp_extended a);
fp_double fp_extended_to_double(fp_extended a);
fp_single fp_quad_to_single(fp_quad a);
fp_double fp_quad_to_double(fp_quad a);
fp_extended fp_quad_to_extended(fp_quad a);  // rounded at precision 80 whatever fp_extended_precision holds

// ---- Comparisons: 1 or 0 ----
int fp_single_equal(fp_single a, fp_single b);
int fp_single_less_equal(fp_single a, fp_single b);
int fp_single_less(fp_single a, fp_single b);
int fp_single_equal_signaling(fp_single a, fp_single b);
int fp_single_less_equal_quiet(fp_single a, fp_single b);
int fp_single_less_quiet(fp_single a, fp_single b);
int fp_double_equal(fp_double a, fp_double b);
int fp_double_less_equal(fp_double a, fp_double b);
int fp_double_less(fp_double a, fp_double b);
int fp_double_equal_signaling(fp_double a, fp_double b);
int fp_double_less_equal_quiet(fp_double a, fp_double b);
int fp_double_less_quiet(fp_double a, fp_double b);
int fp_extended_equal(fp_extended a, fp_extended b);
int fp_extended_less_equal(fp_extended a, fp_extended b);
int fp_extended_less(fp_extended a, fp_extended b);
int fp_extended_equal_signaling(fp_extended a, fp_extended b);
int fp_extended_less_equal_quiet(fp_extended a, fp_extended b);
int fp_extended_less_quiet(fp_extended a, fp_extended b);
int fp_quad_equal(fp_quad a, fp_quad b);
int fp_quad_less_equal(fp_quad a, fp_quad b);
int fp_quad_less(fp_quad a, fp_quad b);
int fp_quad_equal_signaling(fp_quad a, fp_quad b);
int fp_quad_less_equal_quiet(fp_quad a, fp_quad b);
int fp_quad_less_quiet(fp_quad a, fp_quad b);
