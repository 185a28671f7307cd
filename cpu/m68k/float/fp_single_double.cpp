// Single and double arithmetic. Addition, subtraction and rounding to an integer share one body over the two
// layouts; multiplication, division and square root have their own widths.
#include "cpu/m68k/float/fp.h"
#include "cpu/m68k/float/fp_wide.h"

using namespace fp_wide;

namespace {

// Supplies the widths and primitives that the templates below take as F. Rounding expects a
// significand whose leading 1 is at bit 30, with an exponent one below the biased exponent of the
// result. For 1.0 + 1.0 the call receives exponent 0x7F and 2^30, and the answer 2.0 has exponent
// field 0x80. Changing a shift means changing the exponent offsets in the templates too.
struct single_format {
  using bits = std::uint32_t;
  static constexpr int fraction_bits = 23;
  static constexpr int exponent_max = 0xFF;
  // With the hidden bit at 29, two significands below 2^30 sum to less than 2^31, so a carry stays
  // inside the word.
  static constexpr int add_shift = 6;  // fraction position while adding magnitudes
  // A difference cannot carry, so the hidden bit can sit one place higher, at bit 30, where
  // rounding wants the leading 1.
  static constexpr int sub_shift = 7;  // and while subtracting them
  static constexpr int bias = 0x7F;
  // Bias plus fraction width, 127 + 23 = 150. From this exponent up the lowest fraction bit is
  // worth at least 1, so a finite value is already an integer.
  static constexpr int integral_exponent = 0x96;
  static constexpr bits one = 0x3F800000u;
  static constexpr bits default_nan = fp_single_default_nan;
  static bits propagate(bits a, bits b) { return fp_single_propagate_nan(a, b); }
  static bits round_and_pack(bool s, std::int32_t e, bits m) { return fp_single_round_and_pack(s, e, m); }
  static bits normalize_round_and_pack(bool s, std::int32_t e, bits m) {
    return fp_single_normalize_round_and_pack(s, e, m);
  }
  static fp_extended widen(bits a) { return fp_single_to_extended(a); }
  static bits narrow(fp_extended a) { return fp_extended_to_single(a); }
  // High word of the product, bit 0 set when the low word is not zero.
  static bits product_high(bits a, bits b) {
    return static_cast<bits>(fp_shift_right_jamming(static_cast<std::uint64_t>(a) * b, 32));
  }
  // (a shifted left by the width) / b with a < b; bit 0 set when inexact wherever the round bits could tie.
  static bits quotient(bits a, bits b) {
    std::uint64_t dividend = static_cast<std::uint64_t>(a) << 32;
    bits z = static_cast<bits>(dividend / b);
    // Seven bits lie below the last kept fraction bit, with the half at bit 6. If bits 0 to 5 are
    // zero the value looks exact or exactly halfway, so the division is checked by multiplying
    // back. Otherwise those bits already show that it is inexact.
    if ((z & 0x3F) == 0) z |= static_cast<std::uint64_t>(b) * z != dividend;
    return z;
  }
};

// Same interface as single_format, one word size up: the hidden bit goes to 61 for adding and 62
// for subtracting, and rounding takes the leading 1 at bit 62.
struct double_format {
  using bits = std::uint64_t;
  static constexpr int fraction_bits = 52;
  static constexpr int exponent_max = 0x7FF;
  static constexpr int add_shift = 9;
  static constexpr int sub_shift = 10;
  static constexpr int bias = 0x3FF;
  static constexpr int integral_exponent = 0x433;
  static constexpr bits one = 0x3FF0000000000000ull;
  static constexpr bits default_nan = fp_double_default_nan;
  static bits propagate(bits a, bits b) { return fp_double_propagate_nan(a, b); }
  static bits round_and_pack(bool s, std::int32_t e, bits m) { return fp_double_round_and_pack(s, e, m); }
  static bits normalize_round_and_pack(bool s, std::int32_t e, bits m) {
    return fp_double_normalize_round_and_pack(s, e, m);
  }
  static fp_extended widen(bits a) { return fp_double_to_extended(a); }
  static bits narrow(fp_extended a) { return fp_extended_to_double(a); }
  static bits product_high(bits a, bits b) {
    u128 product = mul(a, b);
    return product.hi | (product.lo != 0);
  }
  static bits quotient(bits a, bits b) {
    bits z = fp_estimate_divide_128_by_64(a, 0, b);
    // The estimate can be slightly too large. Only when the nine bits below the half are 0, 1 or 2
    // could a downward correction reach or cross an exact or halfway pattern, so the costly exact
    // remainder is skipped in the other cases.
    if ((z & 0x1FF) <= 2) {
      u128 rem = sub({a, 0}, mul(b, z));
      // Each step lowers the quotient by one and gives the divisor back. Once the remainder is no
      // longer negative it is smaller than b, so testing its low word is enough for the sticky
      // bit.
      while (negative(rem)) {
        --z;
        rem = add(rem, {0, b});
      }
      z |= rem.lo != 0;
    }
    return z;
  }
};

// Splits an encoding into its fields. The fraction lacks the hidden bit, which callers OR in for
// normal numbers, and the exponent is signed because normalize() can take it to zero or below.
// Single 0xC0400000 (-3.0) gives sign true, exponent 0x80 and fraction 0x400000.
template <class F>
struct parts {
  using bits = typename F::bits;
  static constexpr int sign_shift = sizeof(bits) * 8 - 1;
  static constexpr bits fraction_mask = (bits{1} << F::fraction_bits) - 1;
  static constexpr bits hidden = bits{1} << F::fraction_bits;
  static constexpr bits sign_bit = bits{1} << sign_shift;
  static constexpr bits infinity = static_cast<bits>(F::exponent_max) << F::fraction_bits;

  bool sign;
  std::int32_t exponent;
  bits fraction;

  explicit parts(bits x)
      : sign((x >> sign_shift) != 0),
        exponent(static_cast<std::int32_t>((x >> F::fraction_bits) & F::exponent_max)),
        fraction(x & fraction_mask) {}

  // The second argument is ORed in unmasked, so it must leave the sign bit clear.
  static bits pack(bool s, bits rest) { return (s ? sign_bit : 0) | rest; }

  // Moves a denormal's leading 1 to the hidden-bit position; the exponent becomes 1 minus the shift.
  void normalize() {
    // The fraction must not be zero, so callers handle zero operands first. A word with its
    // leading 1 at the hidden bit has 8 leading zeros in single and 11 in double. The smallest
    // single denormal, fraction 1, has 31, so it shifts by 23 and gets exponent -22.
    int shift = sizeof(bits) == 4 ? fp_count_leading_zeros32(static_cast<std::uint32_t>(fraction)) - 8
                                  : fp_count_leading_zeros64(fraction) - 11;
    fraction <<= shift;
    exponent = 1 - shift;
  }
};

// Common exit for operations with no defined result: it raises the flag and returns the default
// NaN, so callers can use it directly as their result expression.
template <class F>
typename F::bits invalid_result() {
  fp_raise(fp_flag_invalid);
  return F::default_nan;
}

// Adds |a| and |b| and gives the result the sign passed in. The operand with the smaller exponent
// is shifted right to line up with the other, with lost bits jammed into bit 0 so that rounding
// still sees them.
template <class F>
typename F::bits add_magnitudes(typename F::bits a, typename F::bits b, bool sign) {
  using P = parts<F>;
  using bits = typename F::bits;
  constexpr bits hidden = P::hidden << F::add_shift;
  P x(a), y(b);
  bits a_sig = x.fraction << F::add_shift, b_sig = y.fraction << F::add_shift;
  std::int32_t diff = x.exponent - y.exponent;
  std::int32_t exponent;
  if (diff > 0) {
    // The exponents differ, so b cannot be an infinity or NaN here and a alone decides the result.
    if (x.exponent == F::exponent_max) return a_sig ? F::propagate(a, b) : a;
    // Exponent field 0 has the same scale as field 1 but no hidden bit. The distance is therefore
    // one less than the fields suggest, and the hidden bit stays out.
    if (y.exponent == 0)
      --diff;
    else
      b_sig |= hidden;
    b_sig = fp_shift_right_jamming(b_sig, diff);
    a_sig |= hidden;
    exponent = x.exponent;
  } else if (diff < 0) {
    if (y.exponent == F::exponent_max) return b_sig ? F::propagate(a, b) : P::pack(sign, P::infinity);
    if (x.exponent == 0)
      ++diff;
    else
      a_sig |= hidden;
    a_sig = fp_shift_right_jamming(a_sig, -diff);
    b_sig |= hidden;
    exponent = y.exponent;
  } else {
    if (x.exponent == F::exponent_max) return (a_sig | b_sig) ? F::propagate(a, b) : a;
    // Two denormals add exactly; a carry into the exponent field gives the smallest normal value.
    if (x.exponent == 0) return P::pack(sign, (a_sig + b_sig) >> F::add_shift);
    // Equal exponents with both hidden bits set always carry, so the leading 1 is already in
    // place; 2 * hidden stands for the two hidden bits.
    return F::round_and_pack(sign, x.exponent, 2 * hidden + a_sig + b_sig);
  }
  // Assumes no carry and doubles the sum to bring the leading 1 to bit 30 or 62. If that reaches
  // the top bit there was a carry, and the plain sum is used with the exponent restored. For 1.5 +
  // 0.5 in single the sum is 2^30, doubling gives 2^31, so 2^30 goes out with exponent 0x7F, which
  // is 2.0.
  bits sum = (a_sig + b_sig) << 1;
  --exponent;
  if (sum >> P::sign_shift) {
    sum = a_sig + b_sig;
    ++exponent;
  }
  return F::round_and_pack(sign, exponent, sum);
}

// Computes |a| - |b| under the given sign, flipping it when b is larger. The smaller magnitude is
// always subtracted from the larger, so the unsigned difference cannot wrap.
template <class F>
typename F::bits subtract_magnitudes(typename F::bits a, typename F::bits b, bool sign) {
  using P = parts<F>;
  using bits = typename F::bits;
  constexpr bits hidden = P::hidden << F::sub_shift;
  P x(a), y(b);
  bits a_sig = x.fraction << F::sub_shift, b_sig = y.fraction << F::sub_shift;
  std::int32_t diff = x.exponent - y.exponent;
  std::int32_t exponent;
  bits difference;
  if (diff > 0) {
    if (x.exponent == F::exponent_max) return a_sig ? F::propagate(a, b) : a;
    if (y.exponent == 0)
      --diff;
    else
      b_sig |= hidden;
    difference = (a_sig | hidden) - fp_shift_right_jamming(b_sig, diff);
    exponent = x.exponent;
  } else if (diff < 0) {
    // b is the infinity being subtracted, so the result takes the opposite of the sign passed in.
    if (y.exponent == F::exponent_max) return b_sig ? F::propagate(a, b) : P::pack(!sign, P::infinity);
    if (x.exponent == 0)
      ++diff;
    else
      a_sig |= hidden;
    difference = (b_sig | hidden) - fp_shift_right_jamming(a_sig, -diff);
    exponent = y.exponent;
    sign = !sign;
  } else {
    // Two infinities cancelling have no defined value, unlike the addition case, where infinity is
    // returned.
    if (x.exponent == F::exponent_max) return (a_sig | b_sig) ? F::propagate(a, b) : invalid_result<F>();
    // Hidden bits are left out here because they cancel. Denormals take exponent 1, their true
    // scale.
    exponent = x.exponent == 0 ? 1 : x.exponent;
    if (b_sig < a_sig) {
      difference = a_sig - b_sig;
    } else if (a_sig < b_sig) {
      difference = b_sig - a_sig;
      sign = !sign;
    } else {
      // An exact zero is positive except when rounding down, where it is negative. This also
      // covers zeros of opposite sign being added.
      return P::pack(fp_rounding_mode == fp_round_down, 0);
    }
  }
  // Cancellation can leave the leading 1 far below its rounding position, so the normalizing
  // variant is needed. In single, 1.5 - 1.25 leaves 2^28, two places short of bit 30.
  return F::normalize_round_and_pack(sign, exponent - 1, difference);
}

// Unlike signs turn the sum into a difference of magnitudes. With a NaN operand either path ends
// in the same propagation, so the signs need no special check.
template <class F>
typename F::bits add(typename F::bits a, typename F::bits b) {
  bool a_sign = a >> parts<F>::sign_shift, b_sign = b >> parts<F>::sign_shift;
  return a_sign == b_sign ? add_magnitudes<F>(a, b, a_sign) : subtract_magnitudes<F>(a, b, a_sign);
}

template <class F>
typename F::bits subtract(typename F::bits a, typename F::bits b) {
  bool a_sign = a >> parts<F>::sign_shift, b_sign = b >> parts<F>::sign_shift;
  return a_sign == b_sign ? subtract_magnitudes<F>(a, b, a_sign) : add_magnitudes<F>(a, b, a_sign);
}

// Special operands of multiplication and division. Returns true with the result set when one applies;
// otherwise both operands come back normalised.
template <class F>
bool multiply_specials(typename F::bits a, typename F::bits b, parts<F>& x, parts<F>& y, bool sign,
                       typename F::bits& result) {
  using P = parts<F>;
  if (x.exponent == F::exponent_max) {
    // NaNs are tested before the infinity-times-zero case, so a NaN operand is propagated instead
    // of being replaced by the default NaN.
    if (x.fraction || (y.exponent == F::exponent_max && y.fraction))
      result = F::propagate(a, b);
    else if (y.exponent == 0 && y.fraction == 0)
      result = invalid_result<F>();
    else
      result = P::pack(sign, P::infinity);
    return true;
  }
  if (y.exponent == F::exponent_max) {
    if (y.fraction)
      result = F::propagate(a, b);
    else if (x.exponent == 0 && x.fraction == 0)
      result = invalid_result<F>();
    else
      result = P::pack(sign, P::infinity);
    return true;
  }
  if ((x.exponent == 0 && x.fraction == 0) || (y.exponent == 0 && y.fraction == 0)) {
    result = P::pack(sign, 0);
    return true;
  }
  if (x.exponent == 0) x.normalize();
  if (y.exponent == 0) y.normalize();
  return false;
}

// Same contract as multiply_specials. An infinite dividend is settled before the divisor is tested
// for zero, so infinity / 0 gives infinity without the divide-by-zero flag.
template <class F>
bool divide_specials(typename F::bits a, typename F::bits b, parts<F>& x, parts<F>& y, bool sign,
                     typename F::bits& result) {
  using P = parts<F>;
  if (x.exponent == F::exponent_max) {
    if (x.fraction)
      result = F::propagate(a, b);
    else if (y.exponent == F::exponent_max)
      result = y.fraction ? F::propagate(a, b) : invalid_result<F>();
    else
      result = P::pack(sign, P::infinity);
    return true;
  }
  if (y.exponent == F::exponent_max) {
    result = y.fraction ? F::propagate(a, b) : P::pack(sign, 0);
    return true;
  }
  if (y.exponent == 0) {
    if (y.fraction == 0) {
      // 0 / 0 is invalid, while any other finite dividend over zero gives a signed infinity and
      // its own flag.
      if (x.exponent == 0 && x.fraction == 0) {
        result = invalid_result<F>();
      } else {
        fp_raise(fp_flag_divide_by_zero);
        result = P::pack(sign, P::infinity);
      }
      return true;
    }
    y.normalize();
  }
  if (x.exponent == 0) {
    if (x.fraction == 0) {
      result = P::pack(sign, 0);
      return true;
    }
    x.normalize();
  }
  return false;
}

// The remainder is exact, so it is formed in extended precision (which holds every single and double value,
// denormals included, as a normal number) and narrowed without rounding.
template <class F>
typename F::bits remainder(typename F::bits a, typename F::bits b) {
  using P = parts<F>;
  P x(a), y(b);
  if (x.exponent == F::exponent_max) {
    if (x.fraction || (y.exponent == F::exponent_max && y.fraction)) return F::propagate(a, b);
    return invalid_result<F>();
  }
  // A finite value is its own remainder against infinity, so a is returned unchanged, sign
  // included.
  if (y.exponent == F::exponent_max) return y.fraction ? F::propagate(a, b) : a;
  if (y.exponent == 0 && y.fraction == 0) return invalid_result<F>();
  if (x.exponent == 0 && x.fraction == 0) return a;
  return F::narrow(fp_extended_remainder(F::widen(a), F::widen(b)));
}

template <class F>
typename F::bits round_to_integer(typename F::bits a) {
  using P = parts<F>;
  using bits = typename F::bits;
  P x(a);
  if (x.exponent >= F::integral_exponent) {
    if (x.exponent == F::exponent_max && x.fraction) return F::propagate(a, a);
    return a;
  }
  // The limit equals the bias, so these magnitudes are below 1 and can only become a signed 0 or
  // 1. Zeros leave first because they are exact.
  if (x.exponent < F::integral_exponent - F::fraction_bits) {
    if ((a << 1) == 0) return a;
    fp_raise(fp_flag_inexact);
    // The second argument is true only strictly between 0.5 and 1; exactly 0.5 has a zero fraction
    // and gives false.
    bool one = rounds_to_one(x.sign, x.exponent == F::integral_exponent - F::fraction_bits - 1 && x.fraction);
    return P::pack(x.sign, one ? F::one : 0);
  }
  // Integral bits and the carry into the exponent are handled on the encoding itself.
  bits last = bits{1} << (F::integral_exponent - x.exponent);
  bits mask = last - 1;
  bits z = a;
  // Adds half a unit, and if the discarded bits come out zero it was a tie, so the unit bit is
  // cleared to make the result even. Single 2.5 is 0x40200000; adding 0x200000 gives 0x40400000,
  // and clearing 0x400000 leaves 0x40000000, which is 2.0.
  if (nearest()) {
    z += last >> 1;
    if ((z & mask) == 0) z &= ~last;
  } else if (rounds_away(x.sign)) {
    z += mask;
  }
  z &= ~mask;
  if (z != a) fp_raise(fp_flag_inexact);
  return z;
}

// The significands sit one place apart (a below b) so that the product or quotient lands next to bit 30 or 62.
template <class F>
typename F::bits multiply(typename F::bits a, typename F::bits b) {
  using P = parts<F>;
  P x(a), y(b);
  bool sign = x.sign != y.sign;
  typename F::bits result;
  if (multiply_specials(a, b, x, y, sign, result)) return result;
  std::int32_t exponent = x.exponent + y.exponent - F::bias;
  auto z = F::product_high((x.fraction | P::hidden) << F::sub_shift, (y.fraction | P::hidden) << (F::sub_shift + 1));
  // The product of two values in [1, 2) lies in [1, 4), so the leading 1 is in place or one bit
  // low. For 1.0 * 1.0 in single the high word is 2^29; it is doubled and the exponent drops to
  // 0x7E.
  if (!((z << 1) & P::sign_bit)) {
    z <<= 1;
    --exponent;
  }
  return F::round_and_pack(sign, exponent, z);
}

template <class F>
typename F::bits divide(typename F::bits a, typename F::bits b) {
  using P = parts<F>;
  P x(a), y(b);
  bool sign = x.sign != y.sign;
  typename F::bits result;
  if (divide_specials(a, b, x, y, sign, result)) return result;
  std::int32_t exponent = x.exponent - y.exponent + F::bias - 2;
  typename F::bits a_sig = (x.fraction | P::hidden) << F::sub_shift;
  typename F::bits b_sig = (y.fraction | P::hidden) << (F::sub_shift + 1);
  // Halving a_sig when its significand is not the smaller one keeps the quotient's leading 1 at
  // bit 30 or 62, and also ensures a_sig < b_sig as F::quotient requires. No bits are lost, since
  // the low bits of a_sig are still zero from the shift.
  if (b_sig <= a_sig + a_sig) {
    a_sig >>= 1;
    ++exponent;
  }
  return F::round_and_pack(sign, exponent, F::quotient(a_sig, b_sig));
}

}  // namespace

fp_single fp_single_add(fp_single a, fp_single b) { return add<single_format>(a, b); }
fp_single fp_single_subtract(fp_single a, fp_single b) { return subtract<single_format>(a, b); }
fp_single fp_single_remainder(fp_single a, fp_single b) { return remainder<single_format>(a, b); }
fp_single fp_single_round_to_integer(fp_single a) { return round_to_integer<single_format>(a); }
fp_double fp_double_add(fp_double a, fp_double b) { return add<double_format>(a, b); }
fp_double fp_double_subtract(fp_double a, fp_double b) { return subtract<double_format>(a, b); }
fp_double fp_double_remainder(fp_double a, fp_double b) { return remainder<double_format>(a, b); }
fp_double fp_double_round_to_integer(fp_double a) { return round_to_integer<double_format>(a); }

fp_single fp_single_multiply(fp_single a, fp_single b) { return multiply<single_format>(a, b); }
fp_double fp_double_multiply(fp_double a, fp_double b) { return multiply<double_format>(a, b); }
fp_single fp_single_divide(fp_single a, fp_single b) { return divide<single_format>(a, b); }
fp_double fp_double_divide(fp_double a, fp_double b) { return divide<double_format>(a, b); }

namespace {

// Special operands of the square root; returns true with the result set when one applies.
template <class F>
bool square_root_specials(typename F::bits a, parts<F>& x, typename F::bits& result) {
  if (x.exponent == F::exponent_max) {
    if (x.fraction)
      result = F::propagate(a, a);
    else
      result = x.sign ? invalid_result<F>() : a;
    return true;
  }
  // Negative zero is its own square root; other negative values, denormals included, are invalid.
  if (x.sign) {
    result = (x.exponent == 0 && x.fraction == 0) ? a : invalid_result<F>();
    return true;
  }
  if (x.exponent == 0) {
    if (x.fraction == 0) {
      result = 0;
      return true;
    }
    x.normalize();
  }
  return false;
}

}  // namespace

fp_single fp_single_square_root(fp_single a) {
  parts<single_format> x(a);
  fp_single result;
  if (square_root_specials(a, x, result)) return result;
  // The shift floors odd negative exponents as well: for 0.5 the field 0x7E gives -1 >> 1 = -1, so
  // 0x7D is passed and the root has field 0x7E.
  std::int32_t exponent = ((x.exponent - 0x7F) >> 1) + 0x7E;
  std::uint32_t a_sig = (x.fraction | 0x00800000u) << 8;
  // Adding 2 biases the estimate upwards, so the correction below only has to step down.
  std::uint32_t z = fp_estimate_sqrt_32(x.exponent, a_sig) + 2;
  if ((z & 0x7F) <= 5) {
    // The + 2 wrapped past 2^32, so the root is just under the top of its range and the largest
    // significand is used.
    if (z < 2) return fp_single_round_and_pack(false, exponent, 0x7FFFFFFFu);
    a_sig >>= x.exponent & 1;
    std::int64_t rem =
        static_cast<std::int64_t>((static_cast<std::uint64_t>(a_sig) << 32) - static_cast<std::uint64_t>(z) * z);
    // Going from z to z - 1 raises the remainder by 2(z - 1) + 1, which is computed after the
    // decrement. For 1.0, z starts at 2^31 + 2 and two steps bring the remainder to exactly 0.
    while (rem < 0) {
      --z;
      rem += (static_cast<std::int64_t>(z) << 1) | 1;
    }
    z |= rem != 0;
  }
  return fp_single_round_and_pack(false, exponent, fp_shift_right_jamming(z, 1));
}

fp_double fp_double_square_root(fp_double a) {
  parts<double_format> x(a);
  fp_double result;
  if (square_root_specials(a, x, result)) return result;
  std::int32_t exponent = ((x.exponent - 0x3FF) >> 1) + 0x3FE;
  std::uint64_t a_sig = x.fraction | 0x0010000000000000ull;
  std::uint64_t estimate = fp_estimate_sqrt_32(x.exponent, static_cast<std::uint32_t>(a_sig >> 21));
  // An odd biased exponent means an even true one, and needs one place less shift so that the
  // root's leading 1 lands at bit 62 in both cases.
  a_sig <<= 9 - (x.exponent & 1);
  // One Newton step, (N / s + s) / 2, with s = estimate << 31 and N = a_sig * 2^64.
  std::uint64_t z = fp_estimate_divide_128_by_64(a_sig, 0, estimate << 32) + (estimate << 30);
  if ((z & 0x1FF) <= 5) {
    std::uint64_t twice = z << 1;
    u128 rem = sub({a_sig, 0}, mul(z, z));
    while (negative(rem)) {
      --z;
      twice -= 2;
      rem = add(rem, {z >> 63, twice | 1});
    }
    z |= (rem.hi | rem.lo) != 0;
  }
  return fp_double_round_and_pack(false, exponent, z);
}
