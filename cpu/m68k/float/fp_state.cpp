// Soft-float state, constant tables, NaN propagation, leading-zero counts, jamming shifts and the two estimates.
#include "cpu/m68k/float/fp.h"
#include "cpu/m68k/float/fp_wide.h"

using namespace fp_wide;

// These settings are plain globals shared by all callers and not kept per thread. Subtraction
// reads the rounding mode directly to choose the sign of an exact zero.
std::uint8_t fp_rounding_mode = fp_round_nearest_even;
std::uint8_t fp_exception_flags = 0;
std::uint8_t fp_tininess_mode = 0;
std::int8_t fp_extended_precision = 80;

// clang-format off
const std::uint8_t fp_leading_zeros_table[256] = {
    8, 7, 6, 6, 5, 5, 5, 5, 4, 4, 4, 4, 4, 4, 4, 4, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3,
    2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2,
    1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1,
    1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1,
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
};
// clang-format on

const std::uint16_t fp_sqrt_adjust_even[16] = {2605, 2223, 1882, 1577, 1306, 1065, 854, 670,
                                               512,  377,  265,  175,  104,  52,   18,  2};
const std::uint16_t fp_sqrt_adjust_odd[16] = {4,   34,   93,   177,  285,  415,  566,  736,
                                              924, 1128, 1349, 1585, 1835, 2098, 2374, 2663};

// ---- NaN propagation ----
// Rule for every format: a quiet a wins; a signalling a yields to a NaN b; a non-NaN a yields to b.

namespace {

// At least one operand must be a NaN: if a is not, b is quieted and returned without a further
// check. A signalling operand raises invalid even when the other operand's payload is the one
// returned. One-operand callers pass the same value twice.
template <class T, class IsNan, class IsSignaling, class Quiet>
T propagate(T a, T b, IsNan is_nan, IsSignaling is_signaling, Quiet quiet) {
  bool a_nan = is_nan(a), b_nan = is_nan(b);
  bool a_signal = is_signaling(a);
  if (a_signal || is_signaling(b)) fp_raise(fp_flag_invalid);
  return quiet(a_nan ? (a_signal && b_nan ? b : a) : b);
}

}  // namespace

fp_single fp_single_propagate_nan(fp_single a, fp_single b) {
  return propagate(a, b, fp_single_is_nan, fp_single_is_signaling_nan, [](fp_single x) { return x | 0x00400000u; });
}

fp_double fp_double_propagate_nan(fp_double a, fp_double b) {
  return propagate(a, b, fp_double_is_nan, fp_double_is_signaling_nan,
                   [](fp_double x) { return x | 0x0008000000000000ull; });
}

// Quieting an extended NaN also sets its integer bit.
fp_extended fp_extended_propagate_nan(fp_extended a, fp_extended b) {
  return propagate(a, b, fp_extended_is_nan, fp_extended_is_signaling_nan, [](fp_extended x) {
    x.significand |= 0xC000000000000000ull;
    return x;
  });
}

fp_quad fp_quad_propagate_nan(fp_quad a, fp_quad b) {
  return propagate(a, b, fp_quad_is_nan, fp_quad_is_signaling_nan, [](fp_quad x) {
    x.high |= 0x0000800000000000ull;
    return x;
  });
}

// ---- Leading zeros ----

int fp_count_leading_zeros32(std::uint32_t a) {
  // Two conditional shifts bring the leading 1 into the top byte, and the table finishes the
  // count. 0x00800000 takes the 8-bit shift and returns 8; zero takes both and returns 16 + 8 + 8
  // = 32.
  int count = 0;
  if (a < 0x10000u) {
    count += 16;
    a <<= 16;
  }
  if (a < 0x1000000u) {
    count += 8;
    a <<= 8;
  }
  return count + fp_leading_zeros_table[a >> 24];
}

int fp_count_leading_zeros64(std::uint64_t a) {
  if ((a >> 32) == 0) return 32 + fp_count_leading_zeros32(static_cast<std::uint32_t>(a));
  return fp_count_leading_zeros32(static_cast<std::uint32_t>(a >> 32));
}

// ---- Shifts with jamming ----

std::uint32_t fp_shift_right_jamming(std::uint32_t a, int n) {
  // The early returns also keep both shift counts between 1 and 31, since shifting by the full
  // width is undefined. Shifting 0x21 right by 4 gives 2 with a 1 lost, so the result is 3.
  if (n <= 0) return a;
  if (n >= 32) return a != 0;
  return (a >> n) | ((a << (32 - n)) != 0);
}

std::uint64_t fp_shift_right_jamming(std::uint64_t a, int n) {
  if (n <= 0) return a;
  if (n >= 64) return a != 0;
  return (a >> n) | ((a << (64 - n)) != 0);
}

void fp_shift_right_jamming(std::uint64_t a0, std::uint64_t a1, int n, std::uint64_t& z0, std::uint64_t& z1) {
  if (n <= 0) {
    z0 = a0;
    z1 = a1;
  } else if (n < 64) {
    z0 = a0 >> n;
    z1 = (a1 >> n) | (a0 << (64 - n)) | ((a1 << (64 - n)) != 0);
  } else if (n == 64) {
    // Handled on its own because the neighbouring formulas would shift by 64 here.
    z0 = 0;
    z1 = a0 | (a1 != 0);
  } else if (n < 128) {
    z0 = 0;
    z1 = (a0 >> (n - 64)) | (((a0 << (128 - n)) | a1) != 0);
  } else {
    z0 = 0;
    z1 = (a0 | a1) != 0;
  }
}

void fp_shift_right_jamming(std::uint64_t a0, std::uint64_t a1, std::uint64_t a2, int n, std::uint64_t& z0,
                            std::uint64_t& z1, std::uint64_t& z2) {
  if (n <= 0) {
    z0 = a0;
    z1 = a1;
    z2 = a2;
    return;
  }
  // Whole words first, then the remaining bits, collecting everything lost in a sticky bit.
  bool sticky = false;
  // This also limits the word loop below to two passes.
  if (n >= 192) {
    sticky = (a0 | a1 | a2) != 0;
    a0 = a1 = a2 = 0;
  } else {
    for (; n >= 64; n -= 64) {
      sticky |= a2 != 0;
      a2 = a1;
      a1 = a0;
      a0 = 0;
    }
    if (n > 0) {
      // Lost bits must be collected before a2 is overwritten, and the words are updated from low
      // to high because each takes bits from its still unshifted neighbour.
      sticky |= (a2 << (64 - n)) != 0;
      a2 = (a2 >> n) | (a1 << (64 - n));
      a1 = (a1 >> n) | (a0 << (64 - n));
      a0 >>= n;
    }
  }
  z0 = a0;
  z1 = a1;
  z2 = a2 | sticky;
}

// ---- Estimates ----

std::uint64_t fp_estimate_divide_128_by_64(std::uint64_t a0, std::uint64_t a1, std::uint64_t b) {
  // The quotient would not fit in 64 bits, so it saturates.
  if (b <= a0) return 0xFFFFFFFFFFFFFFFFull;
  std::uint64_t b0 = b >> 32;
  // Long division with 32-bit digits that uses only the top half of b. Ignoring the lower half can
  // make the digit too large, so the loop takes back one digit unit at a time, adding b * 2^32 to
  // the remainder.
  std::uint64_t z = (b0 << 32) <= a0 ? 0xFFFFFFFF00000000ull : (a0 / b0) << 32;
  u128 rem = sub({a0, a1}, mul(b, z));
  while (negative(rem)) {
    z -= 0x100000000ull;
    rem = add(rem, {b0, b << 32});
  }
  std::uint64_t r = (rem.hi << 32) | (rem.lo >> 32);
  // The second digit is not corrected, so the result may exceed the true quotient. Callers that
  // need exact rounding bits check the remainder themselves.
  z |= (b0 << 32) <= r ? 0xFFFFFFFFull : r / b0;
  return z;
}

// Approximates sqrt(a * 2^32), or sqrt(a * 2^31) for an odd exponent; a must have bit 31 set. A
// linear guess, corrected from a table by the four bits below the leading 1, is refined by two
// Newton steps. For a = 0x80000000 and an odd exponent, the guess 32764 becomes 2^31, which the
// last step keeps.
std::uint32_t fp_estimate_sqrt_32(std::int32_t exponent, std::uint32_t a) {
  int index = (a >> 27) & 15;
  std::uint32_t z;
  if (exponent & 1) {
    z = 0x4000 + (a >> 17) - fp_sqrt_adjust_odd[index];
    z = ((a / z) << 14) + (z << 15);
    a >>= 1;
  } else {
    z = 0x8000 + (a >> 17) - fp_sqrt_adjust_even[index];
    z = a / z + z;
    // From 0x20000 up the shift by 15 would overflow 32 bits, so the value is clamped.
    z = z >= 0x20000 ? 0xFFFF8000u : z << 15;
    // The signed shift keeps bit 31 set, giving (a + 2^32) / 2 rounded down, the mean that a
    // Newton step from 2^32 would produce.
    if (z <= a) return static_cast<std::uint32_t>(static_cast<std::int32_t>(a) >> 1);
  }
  return static_cast<std::uint32_t>((static_cast<std::uint64_t>(a) << 31) / z) + (z >> 1);
}

void fp_wide::square_root_words(u128 radicand, std::uint32_t estimate, std::uint64_t check_mask, std::uint64_t& d,
                                std::uint64_t& q1) {
  std::uint64_t q0 =
      fp_estimate_divide_128_by_64(radicand.hi, radicand.lo, static_cast<std::uint64_t>(estimate) << 32) +
      (static_cast<std::uint64_t>(estimate) << 30);
  // Carries twice the first root word, which is both the divisor for the next word and an output;
  // the first word itself is d >> 1.
  d = q0 << 1;
  u128 rem = sub(radicand, mul(q0, q0));
  while (negative(rem)) {
    --q0;
    d -= 2;
    rem = add(rem, {q0 >> 63, d | 1});
  }
  q1 = fp_estimate_divide_128_by_64(rem.lo, 0, d);
  if ((q1 & check_mask) <= 5) {
    // Starting at 1 lets the exact remainder decide: the loop drops back to 0 if 1 is too large.
    if (q1 == 0) q1 = 1;
    u128 cross = mul(d, q1);
    u128 square = mul(q1, q1);
    // Subtracts 2 * q0 * q1 and q1 squared, the terms of the squared two-word root not yet
    // removed, each aligned to its own word.
    u192 r3 = sub3(sub3(u192{rem.lo, 0, 0}, u192{cross.hi, cross.lo, 0}), u192{0, square.hi, square.lo});
    while (static_cast<std::int64_t>(r3.w0) < 0) {
      --q1;
      r3 = add3(r3, u192{0, d | (q1 >> 63), (q1 << 1) | 1});
    }
    q1 |= (r3.w0 | r3.w1 | r3.w2) != 0;
  }
}

// ---- Quad denormals ----

void fp_quad_normalize_subnormal(std::uint64_t fraction_high, std::uint64_t fraction_low, std::int32_t& exponent,
                                 std::uint64_t& z_high, std::uint64_t& z_low) {
  // The leading 1 must reach bit 48 of the high word, which has 15 leading zeros. The fraction as
  // a whole must not be zero.
  if (fraction_high) {
    int shift = fp_count_leading_zeros64(fraction_high) - 15;
    u128 z = shl({fraction_high, fraction_low}, shift);
    z_high = z.hi;
    z_low = z.lo;
    exponent = 1 - shift;
    return;
  }
  int shift = fp_count_leading_zeros64(fraction_low) - 15;
  // The total move is 64 + shift places, so a negative shift splits the low word across both
  // outputs. Zero takes the other branch, avoiding a shift by 64. For fraction_low = 1, shift is
  // 48, z_high is 2^48 and the exponent is -111.
  if (shift < 0) {
    z_high = fraction_low >> -shift;
    z_low = fraction_low << (64 + shift);
  } else {
    z_high = fraction_low << shift;
    z_low = 0;
  }
  exponent = -shift - 63;
}
