// Extended-precision arithmetic: every result is reduced to a 128-bit significand with sticky low bits and
// rounded once by fp_extended_round_and_pack.
#include "cpu/m68k/float/fp.h"
#include "cpu/m68k/float/fp_wide.h"

using namespace fp_wide;

namespace {

// Adds, subtracts, multiplies, divides, takes remainders and square roots, and rounds to integers
// on values with a 15-bit exponent and an explicit leading bit. Operands are unpacked into sign,
// biased exponent and 64-bit significand, and exponent 0x7FFF (infinity or NaN) is settled before
// the significands are combined. Addition and subtraction choose by operand signs between two
// helpers, one summing magnitudes and one taking their difference. Results depend on the shared
// rounding mode and, except for remainder and integer rounding, on fp_extended_precision;
// exceptions are reported through fp_raise.
constexpr std::uint64_t integer_bit = 0x8000000000000000ull;

struct unpacked {
  bool sign;
  // Biased but signed, because normalize can take it below 1: significand 1 shifts by 63 and gives
  // exponent -62.
  std::int32_t exponent;
  std::uint64_t significand;
};

unpacked unpack(fp_extended x) { return {(x.sign_exponent >> 15) != 0, x.sign_exponent & 0x7FFF, x.significand}; }

// The exponent must already lie in 0 to 0x7FFF; it is ORed in unmasked, so a value outside that
// range would disturb the sign bit.
fp_extended pack(bool sign, std::int32_t exponent, std::uint64_t significand) {
  return {static_cast<std::uint16_t>((sign ? 0x8000 : 0) | exponent), significand};
}

fp_extended infinity(bool sign) { return pack(sign, 0x7FFF, integer_bit); }

fp_extended invalid() {
  fp_raise(fp_flag_invalid);
  return fp_extended_default_nan;
}

// A denormal significand moves its leading 1 to bit 63; the exponent becomes 1 minus the shift.
void normalize(unpacked& x) {
  int shift = fp_count_leading_zeros64(x.significand);
  x.significand <<= shift;
  x.exponent = 1 - shift;
}

fp_extended add_magnitudes(fp_extended a, fp_extended b, bool sign) {
  unpacked x = unpack(a), y = unpack(b);
  std::int32_t diff = x.exponent - y.exponent;
  std::int32_t exponent;
  u128 sum;
  if (diff > 0) {
    // Shifting left by one drops the integer bit, so what remains is the fraction: nonzero means
    // NaN, zero means infinity.
    if (x.exponent == 0x7FFF) return (x.significand << 1) ? fp_extended_propagate_nan(a, b) : a;
    // Exponent 0 has the same scale as exponent 1, so the distance to a denormal is one less than
    // the fields suggest: fields 5 and 0 need a shift of 4.
    if (y.exponent == 0) --diff;
    u128 shifted = shr_jam({y.significand, 0}, diff);
    exponent = x.exponent;
    sum = {x.significand + shifted.hi, shifted.lo};
  } else if (diff < 0) {
    // Built from the sign argument rather than returned as b, since fp_extended_subtract also
    // comes here with a b of the opposite sign.
    if (y.exponent == 0x7FFF) return (y.significand << 1) ? fp_extended_propagate_nan(a, b) : infinity(sign);
    if (x.exponent == 0) ++diff;
    u128 shifted = shr_jam({x.significand, 0}, -diff);
    exponent = y.exponent;
    sum = {y.significand + shifted.hi, shifted.lo};
  } else {
    if (x.exponent == 0x7FFF) return ((x.significand | y.significand) << 1) ? fp_extended_propagate_nan(a, b) : a;
    sum = {x.significand + y.significand, 0};
    if (x.exponent == 0) {
      // Two denormals: the sum is exact; a carry into bit 63 makes it normal.
      int shift = sum.hi ? fp_count_leading_zeros64(sum.hi) : 0;
      // The exponent undoes the shift when the packer denormalizes again: a sum of 1 gives shift
      // 63 and exponent -62, and the packer shifts right by 1 + 62 = 63, losing nothing.
      return fp_extended_round_and_pack(fp_extended_precision, sign, sum.hi ? 1 - shift : 0, sum.hi << shift, 0);
    }
    // Two integer bits always carry out of 64 bits.
    exponent = x.exponent;
    // The carry has already fallen off the 64-bit sum, so the halved value gets it back as the
    // integer bit: 1.0 + 1.0 wraps to 0 and becomes 0x8000000000000000 with the exponent one
    // higher.
    sum = shr_jam(sum, 1);
    sum.hi |= integer_bit;
    ++exponent;
    return fp_extended_round_and_pack(fp_extended_precision, sign, exponent, sum.hi, sum.lo);
  }
  // The larger operand has bit 63 set and the aligned one is normally below 2^63, so a clear bit
  // 63 here means that the addition wrapped and the lost carry must be put back.
  if (!(sum.hi >> 63)) {
    sum = shr_jam(sum, 1);
    sum.hi |= integer_bit;
    ++exponent;
  }
  return fp_extended_round_and_pack(fp_extended_precision, sign, exponent, sum.hi, sum.lo);
}

// Computes a minus b in magnitude, where sign is the sign of a; whenever b turns out larger the
// operands swap and the sign flips.
fp_extended subtract_magnitudes(fp_extended a, fp_extended b, bool sign) {
  unpacked x = unpack(a), y = unpack(b);
  std::int32_t diff = x.exponent - y.exponent;
  std::int32_t exponent;
  u128 difference;
  if (diff > 0) {
    if (x.exponent == 0x7FFF) return (x.significand << 1) ? fp_extended_propagate_nan(a, b) : a;
    if (y.exponent == 0) --diff;
    // A shift of up to 64 keeps every bit in the low word, so deep cancellation stays exact.
    // Sticky bits arise only at larger distances, where at most one leading bit can cancel.
    difference = sub({x.significand, 0}, shr_jam({y.significand, 0}, diff));
    exponent = x.exponent;
  } else if (diff < 0) {
    if (y.exponent == 0x7FFF) return (y.significand << 1) ? fp_extended_propagate_nan(a, b) : infinity(!sign);
    if (x.exponent == 0) ++diff;
    difference = sub({y.significand, 0}, shr_jam({x.significand, 0}, -diff));
    exponent = y.exponent;
    sign = !sign;
  } else {
    if (x.exponent == 0x7FFF) {
      if ((x.significand | y.significand) << 1) return fp_extended_propagate_nan(a, b);
      // Infinity minus infinity has no value.
      return invalid();
    }
    // Two denormals are at the scale of exponent 1, which the normalizing step counts down from.
    exponent = x.exponent == 0 ? 1 : x.exponent;
    if (y.significand < x.significand) {
      difference = {x.significand - y.significand, 0};
    } else if (x.significand < y.significand) {
      difference = {y.significand - x.significand, 0};
      sign = !sign;
    } else {
      // An exact zero is positive in every rounding mode except round-down, where it is negative,
      // whatever the operand signs were.
      return pack(fp_rounding_mode == fp_round_down, 0, 0);
    }
  }
  // Cancellation can leave the leading 1 anywhere, so the normalizing form is needed here, unlike
  // in add_magnitudes.
  return fp_extended_normalize_round_and_pack(fp_extended_precision, sign, exponent, difference.hi, difference.lo);
}

}  // namespace

fp_extended fp_extended_add(fp_extended a, fp_extended b) {
  bool a_sign = a.sign_exponent >> 15, b_sign = b.sign_exponent >> 15;
  return a_sign == b_sign ? add_magnitudes(a, b, a_sign) : subtract_magnitudes(a, b, a_sign);
}

fp_extended fp_extended_subtract(fp_extended a, fp_extended b) {
  bool a_sign = a.sign_exponent >> 15, b_sign = b.sign_exponent >> 15;
  return a_sign == b_sign ? subtract_magnitudes(a, b, a_sign) : add_magnitudes(a, b, a_sign);
}

fp_extended fp_extended_multiply(fp_extended a, fp_extended b) {
  unpacked x = unpack(a), y = unpack(b);
  bool sign = x.sign != y.sign;
  if (x.exponent == 0x7FFF) {
    if ((x.significand << 1) || (y.exponent == 0x7FFF && (y.significand << 1))) return fp_extended_propagate_nan(a, b);
    if (y.exponent == 0 && y.significand == 0) return invalid();
    return infinity(sign);
  }
  if (y.exponent == 0x7FFF) {
    if (y.significand << 1) return fp_extended_propagate_nan(a, b);
    if (x.exponent == 0 && x.significand == 0) return invalid();
    return infinity(sign);
  }
  if (x.exponent == 0) {
    if (x.significand == 0) return pack(sign, 0, 0);
    normalize(x);
  }
  if (y.exponent == 0) {
    if (y.significand == 0) return pack(sign, 0, 0);
    normalize(y);
  }
  // Removes one bias and allows for a product of 2 or more, which has bit 127 set. For 1.0 x 1.0
  // this gives 0x4000; the product's top word is 0x4000000000000000, so the step below shifts it
  // up and brings the exponent back to 0x3FFF.
  std::int32_t exponent = x.exponent + y.exponent - 0x3FFE;
  u128 product = mul(x.significand, y.significand);
  if (static_cast<std::int64_t>(product.hi) > 0) {
    product = shl(product, 1);
    --exponent;
  }
  return fp_extended_round_and_pack(fp_extended_precision, sign, exponent, product.hi, product.lo);
}

fp_extended fp_extended_divide(fp_extended a, fp_extended b) {
  unpacked x = unpack(a), y = unpack(b);
  bool sign = x.sign != y.sign;
  if (x.exponent == 0x7FFF) {
    if (x.significand << 1) return fp_extended_propagate_nan(a, b);
    if (y.exponent == 0x7FFF) return (y.significand << 1) ? fp_extended_propagate_nan(a, b) : invalid();
    return infinity(sign);
  }
  if (y.exponent == 0x7FFF) return (y.significand << 1) ? fp_extended_propagate_nan(a, b) : pack(sign, 0, 0);
  if (y.exponent == 0) {
    if (y.significand == 0) {
      // Zero divided by zero is invalid; only a nonzero finite dividend reaches the divide-by-zero
      // flag, because infinity has already returned.
      if (x.exponent == 0 && x.significand == 0) return invalid();
      fp_raise(fp_flag_divide_by_zero);
      return infinity(sign);
    }
    normalize(y);
  }
  if (x.exponent == 0) {
    if (x.significand == 0) return pack(sign, 0, 0);
    normalize(x);
  }
  std::int32_t exponent = x.exponent - y.exponent + 0x3FFE;
  u128 rem{x.significand, 0};
  // The dividend's top word must be below the divisor for the quotient to fit in 64 bits. For 1.0
  // / 1.0 the dividend is halved, the exponent becomes 0x3FFF and q0 is exactly 2^63.
  if (y.significand <= x.significand) {
    rem = shr(rem, 1);
    ++exponent;
  }
  std::uint64_t q0 = fp_estimate_divide_128_by_64(rem.hi, rem.lo, y.significand);
  rem = sub(rem, mul(y.significand, q0));
  // The correction only goes downward, so it relies on an estimate that is never below the true
  // quotient word.
  while (negative(rem)) {
    --q0;
    rem = add(rem, {0, y.significand});
  }
  std::uint64_t q1 = fp_estimate_divide_128_by_64(rem.lo, 0, y.significand);
  // A slightly high q1 can change the rounding only near 0 or near 2^63, the exact and halfway
  // cases. Only there is the true remainder worked out and folded in as a sticky bit.
  if ((q1 << 1) <= 8) {
    rem = sub({rem.lo, 0}, mul(y.significand, q1));
    while (negative(rem)) {
      --q1;
      rem = add(rem, {0, y.significand});
    }
    q1 |= (rem.hi | rem.lo) != 0;
  }
  return fp_extended_round_and_pack(fp_extended_precision, sign, exponent, q0, q1);
}

fp_extended fp_extended_remainder(fp_extended a, fp_extended b) {
  unpacked x = unpack(a), y = unpack(b);
  if (x.exponent == 0x7FFF) {
    if ((x.significand << 1) || (y.exponent == 0x7FFF && (y.significand << 1))) return fp_extended_propagate_nan(a, b);
    return invalid();
  }
  if (y.exponent == 0x7FFF) return (y.significand << 1) ? fp_extended_propagate_nan(a, b) : a;
  if (y.exponent == 0) {
    if (y.significand == 0) return invalid();
    normalize(y);
  }
  if (x.exponent == 0) {
    if ((x.significand << 1) == 0) return a;
    normalize(x);
  }
  std::uint64_t divisor = y.significand | integer_bit;
  bool sign = x.sign;
  std::int32_t diff = x.exponent - y.exponent;
  u128 rem{x.significand, 0};
  if (diff < 0) {
    // Here |a| is below half of |b|, so the nearest quotient is 0 and a is its own remainder.
    if (diff < -1) return a;
    rem = shr(rem, 1);
    diff = 0;
  }
  // First quotient bit: both significands have bit 63 set, so the divisor fits at most once.
  std::uint64_t q = divisor <= rem.hi;
  if (q) rem.hi -= divisor;
  // Reduce 62 quotient bits at a time; the estimate less 2 never exceeds the true partial quotient.
  diff -= 64;
  while (diff > 0) {
    q = fp_estimate_divide_128_by_64(rem.hi, rem.lo, divisor);
    q = q > 2 ? q - 2 : 0;
    rem = shl(sub(rem, mul(divisor, q)), 62);
    diff -= 62;
  }
  diff += 64;
  u128 t;
  if (diff > 0) {
    q = fp_estimate_divide_128_by_64(rem.hi, rem.lo, divisor);
    q = q > 2 ? q - 2 : 0;
    // Keeps just the quotient bits still owed, 1 to 64 of them. A distance of 100 takes one 62-bit
    // round above and leaves 38 here.
    q >>= 64 - diff;
    rem = sub(rem, mul(divisor, q << (64 - diff)));
    // The remainder is not shifted in this last step; the divisor is instead placed at the weight
    // of the final quotient bit.
    t = shl({0, divisor}, 64 - diff);
    while (le(t, rem)) {
      ++q;
      rem = sub(rem, t);
    }
  } else {
    t = {divisor, 0};
  }
  // Nearest quotient, ties to the even one.
  u128 alternate = sub(t, rem);
  // For 5 rem 3 the quotient is 1 and rem.hi 0x4000000000000000 against an alternate of
  // 0x2000000000000000, so the alternate wins and the sign flips: 5 - 2 x 3 = -1.
  if (lt(alternate, rem) || (eq(alternate, rem) && (q & 1))) {
    rem = alternate;
    sign = !sign;
  }
  // Precision 80 selects full-width rounding, so the selected precision does not narrow the
  // remainder.
  return fp_extended_normalize_round_and_pack(80, sign, y.exponent + diff, rem.hi, rem.lo);
}

fp_extended fp_extended_square_root(fp_extended a) {
  unpacked x = unpack(a);
  if (x.exponent == 0x7FFF) {
    if (x.significand << 1) return fp_extended_propagate_nan(a, a);
    return x.sign ? invalid() : a;
  }
  // An unnormal whose significand is zero is a zero whatever its exponent.
  if (x.significand == 0) return pack(x.sign, 0, 0);
  if (x.sign) return invalid();
  // The estimates need bit 63 set: a pseudo-denormal counts as exponent 1, an unnormal is shifted up first.
  if (x.exponent == 0 || !(x.significand & integer_bit)) {
    int shift = fp_count_leading_zeros64(x.significand);
    x.significand <<= shift;
    x.exponent = (x.exponent == 0 ? 1 : x.exponent) - shift;
  }
  // Halves the unbiased exponent, rounding down: 4.0 has 0x4001 and gives 0x4000, the exponent of
  // 2.0.
  std::int32_t exponent = ((x.exponent - 0x3FFF) >> 1) + 0x3FFF;
  std::uint32_t estimate = fp_estimate_sqrt_32(x.exponent, static_cast<std::uint32_t>(x.significand >> 32));
  // An odd biased exponent means an even true one; the extra shift for it keeps the radicand in
  // step with the halved exponent.
  u128 radicand = shr({x.significand, 0}, 2 + (x.exponent & 1));
  std::uint64_t d, q1;
  square_root_words(radicand, estimate, 0x3FFFFFFFFFFFFFFFull, d, q1);
  // The top bit of q1 becomes the lowest bit of the result word, and the rest moves up to serve as
  // the rounding bits.
  return fp_extended_round_and_pack(fp_extended_precision, false, exponent, d | (q1 >> 63), q1 << 1);
}

fp_extended fp_extended_round_to_integer(fp_extended a) {
  unpacked x = unpack(a);
  // From 0x3FFF + 63 upward the lowest significand bit weighs at least 1, so there is no fraction
  // to remove.
  if (x.exponent >= 0x403E) {
    if (x.exponent == 0x7FFF && (x.significand << 1)) return fp_extended_propagate_nan(a, a);
    return a;
  }
  if (x.exponent <= 0x3FFE) {
    if (x.exponent == 0 && (x.significand << 1) == 0) return a;
    fp_raise(fp_flag_inexact);
    // The second argument is true only for magnitudes strictly between one half and 1, so an exact
    // half counts as a tie.
    bool one = rounds_to_one(x.sign, x.exponent == 0x3FFE && (x.significand << 1));
    return one ? pack(x.sign, 0x3FFF, integer_bit) : pack(x.sign, 0, 0);
  }
  std::uint64_t last = 1ull << (0x403E - x.exponent);
  std::uint64_t mask = last - 1;
  std::uint64_t z = x.significand;
  if (nearest()) {
    z += last >> 1;
    // No bits left below the unit after adding half means a tie, so the unit bit is cleared to
    // reach the even value. 2.5 is 0xA000000000000000, becomes 0xC000000000000000 and then
    // 0x8000000000000000, which is 2.0.
    if ((z & mask) == 0) z &= ~last;
  } else if (rounds_away(x.sign)) {
    z += mask;
  }
  z &= ~mask;
  std::int32_t exponent = x.exponent;
  // Rounding carried out of 64 bits, as when 1.5 goes to 2.0; the result is the next power of two.
  if (z == 0) {
    ++exponent;
    z = integer_bit;
  }
  if (z != x.significand) fp_raise(fp_flag_inexact);
  return pack(x.sign, exponent, z);
}
