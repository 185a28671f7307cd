// Round-and-pack for the four formats, their normalising forms, and rounding to 32- and 64-bit integers.
#include "cpu/m68k/float/fp.h"
#include "cpu/m68k/float/fp_wide.h"

using namespace fp_wide;

namespace {

// The "increment" flag of the two-word steps: whether the bits beyond the kept ones round the value up.
bool increments(bool sign, std::uint64_t beyond) {
  switch (fp_rounding_mode) {
    case fp_round_toward_zero:
      return false;
    case fp_round_down:
      // Directed modes move only inexact values, and only on the side of zero where the move is
      // away from it.
      return sign && beyond;
    case fp_round_up:
      return !sign && beyond;
    default:
      // Half or more rounds up here; an exact half is made even afterwards by the callers, which
      // clear the lowest kept bit.
      return (beyond >> 63) != 0;
  }
}

// Overflow goes to the largest finite value when rounding cannot move away from zero.
bool overflow_saturates(bool sign) {
  return fp_rounding_mode == fp_round_toward_zero || (fp_rounding_mode == fp_round_down && !sign) ||
         (fp_rounding_mode == fp_round_up && sign);
}

fp_extended pack_extended(bool sign, std::int32_t exponent, std::uint64_t significand) {
  return {static_cast<std::uint16_t>((sign ? 0x8000 : 0) | exponent), significand};
}

}  // namespace

namespace {

// Single and double: the significand has its leading 1 just below the sign bit's position and `round_count`
// round bits at the bottom; the exponent is the biased exponent minus 1 (packing adds the leading 1 to it).
template <class T, int round_count, int fraction_bits>
T round_and_pack_narrow(bool sign, std::int32_t exponent, T significand) {
  constexpr int width = sizeof(T) * 8;
  constexpr T round_mask = (T{1} << round_count) - 1;
  constexpr T half = T{1} << (round_count - 1);
  constexpr T sign_bit = T{1} << (width - 1);
  constexpr std::int32_t limit = (1 << (width - 1 - fraction_bits)) - 3;  // 0xFD, 0x7FD
  // The all-ones exponent with a zero fraction, so subtracting 1 from it gives the largest finite
  // value.
  constexpr T infinity = static_cast<T>(limit + 2) << fraction_bits;
  bool nearest_even = nearest();
  T increment = nearest_even ? half : rounds_away(sign) ? round_mask : 0;
  T round_bits = significand & round_mask;
  // The unsigned comparison catches both a negative exponent and one at or above the limit,
  // keeping ordinary results on a single test.
  if (static_cast<std::uint32_t>(exponent) >= static_cast<std::uint32_t>(limit)) {
    // At the limit itself the value overflows only if rounding carries into the sign bit's
    // position.
    if (exponent > limit || (exponent == limit && ((significand + increment) & sign_bit))) {
      fp_raise(fp_flag_overflow | fp_flag_inexact);
      // A zero increment means that this mode does not move away from zero, so infinity steps back
      // to the largest finite value: 0x7F800000 becomes 0x7F7FFFFF.
      return ((sign ? sign_bit : 0) | infinity) - (increment == 0);
    }
    if (exponent < 0) {
      // With fp_tininess_mode 1 a result counts as tiny before rounding; otherwise one just below
      // the smallest normal is not tiny if rounding carries it up.
      bool tiny = fp_tininess_mode == 1 || exponent < -1 || significand + increment < sign_bit;
      significand = fp_shift_right_jamming(significand, -exponent);
      exponent = 0;
      // The shift has brought new bits into the round field, so the earlier value no longer
      // applies; underflow needs both tininess and lost bits.
      round_bits = significand & round_mask;
      if (tiny && round_bits) fp_raise(fp_flag_underflow);
    }
  }
  if (round_bits) fp_raise(fp_flag_inexact);
  significand = (significand + increment) >> round_count;
  // An exact half was rounded up, so clearing the lowest bit picks the even neighbour.
  if (nearest_even && round_bits == half) significand &= ~T{1};
  if (significand == 0) exponent = 0;
  // Adding, not ORing, lets the leading 1 raise the exponent. For single 1.0 the exponent is 0x7E
  // and the rounded significand 0x00800000: 0x3F000000 + 0x00800000 = 0x3F800000.
  return (sign ? sign_bit : 0) + (static_cast<T>(exponent) << fraction_bits) + significand;
}

}  // namespace

// 24 significant bits and 7 round bits fill the 31 places below the sign bit; the double form
// below uses 53 and 10 for 63.
fp_single fp_single_round_and_pack(bool sign, std::int32_t exponent, std::uint32_t significand) {
  return round_and_pack_narrow<std::uint32_t, 7, 23>(sign, exponent, significand);
}

fp_double fp_double_round_and_pack(bool sign, std::int32_t exponent, std::uint64_t significand) {
  return round_and_pack_narrow<std::uint64_t, 10, 52>(sign, exponent, significand);
}

namespace {

// Precision 64 or 32: the result keeps 53 or 24 significant bits inside the extended format.
fp_extended round_extended_reduced(std::uint64_t mask, std::uint64_t half, bool sign, std::int32_t exponent,
                                   std::uint64_t high, std::uint64_t low) {
  bool nearest_even = nearest();
  // The lower word only matters as nonzero, so it becomes a sticky bit at the bottom of the round
  // field.
  high |= low != 0;
  std::uint64_t increment = nearest_even ? half : rounds_away(sign) ? mask : 0;
  std::uint64_t round_bits = high & mask;
  bool done = false;
  // Exponents 1 to 0x7FFD pass straight through; 0x7FFE is the top finite exponent and needs the
  // check for a rounding carry.
  if (static_cast<std::uint32_t>(exponent - 1) >= 0x7FFD) {
    if (exponent > 0x7FFE || (exponent == 0x7FFE && high + increment < high)) {
      fp_raise(fp_flag_overflow | fp_flag_inexact);
      // All kept bits set and the round bits clear, the largest value this precision can hold.
      if (overflow_saturates(sign)) return pack_extended(sign, 0x7FFE, ~mask);
      return pack_extended(sign, 0x7FFF, 0x8000000000000000ull);
    }
    if (exponent <= 0) {
      bool tiny = fp_tininess_mode == 1 || exponent < 0 || high <= high + increment;
      high = fp_shift_right_jamming(high, 1 - exponent);
      exponent = 0;
      round_bits = high & mask;
      if (tiny && round_bits) fp_raise(fp_flag_underflow);
      if (round_bits) fp_raise(fp_flag_inexact);
      high += increment;
      // Rounding a denormal up can reach bit 63, and the result is then the smallest normal
      // number.
      if (high >> 63) exponent = 1;
      done = true;
    }
  }
  if (!done) {
    if (round_bits) fp_raise(fp_flag_inexact);
    high += increment;
    // The addition wrapped, so the significand rounded up to the next power of two.
    if (high < increment) {
      ++exponent;
      high = 0x8000000000000000ull;
    }
  }
  // Twice the round bits equals mask + 1 only at an exact half: with mask 0x7FF, 0x400 doubled is
  // 0x800. The lowest kept bit is then cleared.
  if (nearest_even && (round_bits << 1) == mask + 1) high &= ~(mask + 1);
  high &= ~mask;
  if (high == 0) exponent = 0;
  return pack_extended(sign, exponent, high);
}

}  // namespace

fp_extended fp_extended_round_and_pack(std::int8_t precision, bool sign, std::int32_t exponent, std::uint64_t high,
                                       std::uint64_t low) {
  // Masks of 11 and 40 low bits leave 53 and 24 significant bits. Any other precision value falls
  // through to full 64-bit rounding.
  if (precision == 64) return round_extended_reduced(0x7FF, 0x400, sign, exponent, high, low);
  if (precision == 32) return round_extended_reduced(0xFFFFFFFFFFull, 0x8000000000ull, sign, exponent, high, low);
  bool nearest_even = nearest();
  bool increment = increments(sign, low);
  if (static_cast<std::uint32_t>(exponent - 1) >= 0x7FFD) {
    if (exponent > 0x7FFE || (exponent == 0x7FFE && high == 0xFFFFFFFFFFFFFFFFull && increment)) {
      fp_raise(fp_flag_overflow | fp_flag_inexact);
      if (overflow_saturates(sign)) return pack_extended(sign, 0x7FFE, 0xFFFFFFFFFFFFFFFFull);
      return pack_extended(sign, 0x7FFF, 0x8000000000000000ull);
    }
    if (exponent <= 0) {
      bool tiny = fp_tininess_mode == 1 || exponent < 0 || !increment || high < 0xFFFFFFFFFFFFFFFFull;
      fp_shift_right_jamming(high, low, 1 - exponent, high, low);
      exponent = 0;
      if (tiny && low) fp_raise(fp_flag_underflow);
      if (low) fp_raise(fp_flag_inexact);
      // Decided afresh, because the shift has replaced the bits in low on which the first decision
      // rested.
      if (increments(sign, low)) {
        ++high;
        if (nearest_even && (low << 1) == 0) high &= ~1ull;
        if (high >> 63) exponent = 1;
      }
      return pack_extended(sign, exponent, high);
    }
  }
  if (low) fp_raise(fp_flag_inexact);
  if (increment) {
    ++high;
    // An all-ones significand rounded up wraps to 0, which stands for 1.0 at the next exponent. No
    // tie fix is needed there, as the result is already even.
    if (high == 0) {
      ++exponent;
      // Reached with nearest rounding only when the top bit of low is set, so low shifted to zero
      // means an exact half.
      high = 0x8000000000000000ull;
    } else if (nearest_even && (low << 1) == 0) {
      high &= ~1ull;
    }
  } else if (high == 0) {
    exponent = 0;
  }
  return pack_extended(sign, exponent, high);
}

fp_quad fp_quad_round_and_pack(bool sign, std::int32_t exponent, std::uint64_t word0, std::uint64_t word1,
                               std::uint64_t word2) {
  constexpr u128 largest_significand{0x0001FFFFFFFFFFFFull, 0xFFFFFFFFFFFFFFFFull};
  bool nearest_even = nearest();
  bool increment = increments(sign, word2);
  std::uint64_t sign_bit = sign ? 0x8000000000000000ull : 0;
  if (static_cast<std::uint32_t>(exponent) >= 0x7FFD) {
    // The exponent is one below its biased value, so 0x7FFD is the last finite one and overflows
    // only when an all-ones significand rounds up.
    if (exponent > 0x7FFD || (exponent == 0x7FFD && eq({word0, word1}, largest_significand) && increment)) {
      fp_raise(fp_flag_overflow | fp_flag_inexact);
      if (overflow_saturates(sign)) return {sign_bit | 0x7FFEFFFFFFFFFFFFull, 0xFFFFFFFFFFFFFFFFull};
      return {sign_bit | 0x7FFF000000000000ull, 0};
    }
    if (exponent < 0) {
      bool tiny = fp_tininess_mode == 1 || exponent < -1 || !increment || lt({word0, word1}, largest_significand);
      fp_shift_right_jamming(word0, word1, word2, -exponent, word0, word1, word2);
      exponent = 0;
      if (tiny && word2) fp_raise(fp_flag_underflow);
      // The shift changed word2, so the rounding decision must be taken again before the common
      // path uses it.
      increment = increments(sign, word2);
    }
  }
  if (word2) fp_raise(fp_flag_inexact);
  if (increment) {
    u128 z = add({word0, word1}, {0, 1});
    word0 = z.hi;
    word1 = z.lo;
    if (nearest_even && (word2 << 1) == 0) word1 &= ~1ull;
  } else if (word0 == 0 && word1 == 0) {
    exponent = 0;
  }
  // A rounding carry needs no special case. With exponent 0x3FFE, an all-ones significand plus 1
  // is 0x0002000000000000, which adds 2 to the exponent field and encodes 0x4000, or 2.0.
  return {sign_bit + (static_cast<std::uint64_t>(exponent) << 48) + word0, word1};
}

fp_single fp_single_normalize_round_and_pack(bool sign, std::int32_t exponent, std::uint32_t significand) {
  // Brings the leading 1 to bit 30, where the rounding step expects it. Bit 31 must be clear on
  // entry, or the shift count would be -1.
  int shift = fp_count_leading_zeros32(significand) - 1;
  return fp_single_round_and_pack(sign, exponent - shift, significand << shift);
}

fp_double fp_double_normalize_round_and_pack(bool sign, std::int32_t exponent, std::uint64_t significand) {
  int shift = fp_count_leading_zeros64(significand) - 1;
  return fp_double_round_and_pack(sign, exponent - shift, significand << shift);
}

fp_extended fp_extended_normalize_round_and_pack(std::int8_t precision, bool sign, std::int32_t exponent,
                                                 std::uint64_t high, std::uint64_t low) {
  // With an empty upper word the lower one moves up whole, which is a shift of 64 and costs 64
  // from the exponent.
  if (high == 0) {
    high = low;
    low = 0;
    exponent -= 64;
  }
  int shift = fp_count_leading_zeros64(high);
  u128 z = shl({high, low}, shift);
  return fp_extended_round_and_pack(precision, sign, exponent - shift, z.hi, z.lo);
}

fp_quad fp_quad_normalize_round_and_pack(bool sign, std::int32_t exponent, std::uint64_t word0, std::uint64_t word1) {
  if (word0 == 0) {
    word0 = word1;
    word1 = 0;
    exponent -= 64;
  }
  // Aims the leading 1 at bit 48. The count is negative when it already lies higher, as with the
  // guard bits from subtraction, and the value then moves right with the lost bits kept in word2.
  int shift = fp_count_leading_zeros64(word0) - 15;
  std::uint64_t word2 = 0;
  if (shift >= 0) {
    u128 z = shl({word0, word1}, shift);
    word0 = z.hi;
    word1 = z.lo;
  } else {
    fp_shift_right_jamming(word0, word1, 0, -shift, word0, word1, word2);
  }
  return fp_quad_round_and_pack(sign, exponent - shift, word0, word1, word2);
}

std::int32_t fp_round_to_int32(bool sign, std::uint64_t magnitude) {
  bool nearest_even = nearest();
  // The magnitude has 7 fraction bits, so 0x40 is one half. 2.5 arrives as 0x140, rounds to 0x180
  // >> 7 = 3, and the tie step turns that into 2.
  std::uint64_t increment = nearest_even ? 0x40 : rounds_away(sign) ? 0x7F : 0;
  std::uint64_t round_bits = magnitude & 0x7F;
  std::uint64_t rounded = (magnitude + increment) >> 7;
  if (nearest_even && round_bits == 0x40) rounded &= ~1ull;
  std::uint32_t bits = static_cast<std::uint32_t>(rounded);
  std::int32_t z = static_cast<std::int32_t>(sign ? 0u - bits : bits);
  // Out of range shows either as bits above 32 or as a result whose sign disagrees with the
  // requested one. Positive 2^31 becomes negative and is rejected, while -2^31 matches and is
  // kept; zero is accepted with either sign.
  if ((rounded >> 32) || (z != 0 && (z < 0) != sign)) {
    fp_raise(fp_flag_invalid);
    return sign ? static_cast<std::int32_t>(0x80000000u) : 0x7FFFFFFF;
  }
  // Inexact is raised only for a result in range; an invalid conversion has already returned a
  // saturated value.
  if (round_bits) fp_raise(fp_flag_inexact);
  return z;
}

std::int64_t fp_round_to_int64(bool sign, std::uint64_t integer_part, std::uint64_t fraction) {
  bool invalid = false;
  if (increments(sign, fraction)) {
    ++integer_part;
    // A wrap to zero would pass the sign test below, so the overflow has to be remembered here.
    if (integer_part == 0) invalid = true;
    if (nearest() && (fraction << 1) == 0) integer_part &= ~1ull;
  }
  // Negating in unsigned arithmetic keeps the most negative value well defined, where signed
  // negation would overflow.
  std::int64_t z = static_cast<std::int64_t>(sign ? 0ull - integer_part : integer_part);
  if (invalid || (z != 0 && (z < 0) != sign)) {
    fp_raise(fp_flag_invalid);
    return sign ? static_cast<std::int64_t>(0x8000000000000000ull) : 0x7FFFFFFFFFFFFFFFll;
  }
  if (fraction) fp_raise(fp_flag_inexact);
  return z;
}
