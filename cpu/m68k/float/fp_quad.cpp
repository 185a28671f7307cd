// Quadruple-precision arithmetic on two-word significands (hidden bit at bit 48 of the high word).
#include "cpu/m68k/float/fp.h"
#include "cpu/m68k/float/fp_wide.h"

using namespace fp_wide;

namespace {

// Carries out arithmetic, remainder, square root and integer rounding on values stored as two
// 64-bit words with an implicit leading bit. Each operand is split into sign, biased exponent and
// fraction, special encodings return early, and the hidden bit is added only once the operand is
// known to need it. Most results then go to fp_quad_round_and_pack with a third word of rounding
// bits and an exponent one below the biased value, since packing adds the hidden bit into the
// exponent field. Subtraction and remainder use the normalizing form because their leading bit can
// land anywhere. The rounding mode and exception flags are shared state.
constexpr std::uint64_t fraction_high_mask = 0x0000FFFFFFFFFFFFull;
constexpr std::uint64_t hidden = 0x0001000000000000ull;
constexpr std::uint64_t sign_bit = 0x8000000000000000ull;

struct unpacked {
  bool sign;
  std::int32_t exponent;
  u128 significand;  // fraction only until a step adds the hidden bit

  bool is_zero() const { return exponent == 0 && (significand.hi | significand.lo) == 0; }
  // Says NaN rather than infinity when the exponent is 0x7FFF, and nonzero rather than zero when
  // it is 0.
  bool fraction_nonzero() const { return (significand.hi | significand.lo) != 0; }

  void normalize() {
    fp_quad_normalize_subnormal(significand.hi, significand.lo, exponent, significand.hi, significand.lo);
  }
};

unpacked unpack(fp_quad x) {
  return {
      (x.high >> 63) != 0, static_cast<std::int32_t>((x.high >> 48) & 0x7FFF), {x.high & fraction_high_mask, x.low}};
}

fp_quad signed_zero(bool sign) { return {sign ? sign_bit : 0, 0}; }
fp_quad infinity(bool sign) { return {(sign ? sign_bit : 0) | 0x7FFF000000000000ull, 0}; }

fp_quad invalid() {
  fp_raise(fp_flag_invalid);
  return fp_quad_default_nan;
}

// 128 x 128 -> 256 bits, word 0 most significant.
void multiply_256(u128 a, u128 b, std::uint64_t z[4]) {
  // Schoolbook multiplication by 64-bit halves: the two cross products and the high half of the
  // lowest product overlap in word 2, and their carries run on into words 1 and 0.
  u128 ll = mul(a.lo, b.lo), lh = mul(a.lo, b.hi), hl = mul(a.hi, b.lo), hh = mul(a.hi, b.hi);
  z[3] = ll.lo;
  u192 middle = add3(u192{0, lh.hi, lh.lo}, u192{0, hl.hi, hl.lo});
  middle = add3(middle, u192{0, 0, ll.hi});
  z[2] = middle.w2;
  u128 top = add(hh, {middle.w0, middle.w1});
  z[1] = top.lo;
  z[0] = top.hi;
}

u192 shl3(u192 a, int n) {
  // A shift by 64 is undefined in C++, so zero is handled apart. The count must be 0 to 63; bits
  // pushed out at the top are lost.
  if (n == 0) return a;
  return {(a.w0 << n) | (a.w1 >> (64 - n)), (a.w1 << n) | (a.w2 >> (64 - n)), a.w2 << n};
}

bool lt3(u192 a, u192 b) {
  if (a.w0 != b.w0) return a.w0 < b.w0;
  if (a.w1 != b.w1) return a.w1 < b.w1;
  return a.w2 < b.w2;
}

}  // namespace

// Adds magnitudes and gives the result the sign passed in; the sign of b is not consulted, because
// subtraction also comes here with operands of opposite signs.
fp_quad fp_quad_add_magnitudes(fp_quad a, fp_quad b, bool sign) {
  unpacked x = unpack(a), y = unpack(b);
  std::int32_t diff = x.exponent - y.exponent;
  std::int32_t exponent;
  u192 smaller;
  u128 larger;
  if (diff > 0) {
    if (x.exponent == 0x7FFF) return x.fraction_nonzero() ? fp_quad_propagate_nan(a, b) : a;
    // A denormal has no hidden bit and shares the scale of exponent 1, so its distance shrinks by
    // one instead of the bit being added.
    if (y.exponent == 0)
      --diff;
    else
      y.significand.hi |= hidden;
    // The third word catches the bits shifted out, which later decide the rounding.
    smaller = shr_jam3(u192{y.significand.hi, y.significand.lo, 0}, diff);
    larger = {x.significand.hi | hidden, x.significand.lo};
    exponent = x.exponent;
  } else if (diff < 0) {
    if (y.exponent == 0x7FFF) return y.fraction_nonzero() ? fp_quad_propagate_nan(a, b) : infinity(sign);
    if (x.exponent == 0)
      ++diff;
    else
      x.significand.hi |= hidden;
    smaller = shr_jam3(u192{x.significand.hi, x.significand.lo, 0}, -diff);
    larger = {y.significand.hi | hidden, y.significand.lo};
    exponent = y.exponent;
  } else {
    if (x.exponent == 0x7FFF) {
      return (x.fraction_nonzero() || y.fraction_nonzero()) ? fp_quad_propagate_nan(a, b) : a;
    }
    u128 sum = fp_wide::add(x.significand, y.significand);
    // Two denormals add exactly; a carry into the exponent field gives the smallest normal value.
    if (x.exponent == 0) return {(sign ? sign_bit : 0) | sum.hi, sum.lo};
    // Stands for both hidden bits at once, 1 + 1 = 2 at bit 49. The shift by one below brings the
    // leading bit back to bit 48, and the unchanged exponent is then already the biased result
    // minus 1.
    sum.hi |= 0x0002000000000000ull;
    u192 z = shr_jam3(u192{sum.hi, sum.lo, 0}, 1);
    return fp_quad_round_and_pack(sign, x.exponent, z.w0, z.w1, z.w2);
  }
  u128 sum = fp_wide::add(larger, {smaller.w0, smaller.w1});
  u192 z{sum.hi, sum.lo, smaller.w2};
  // Packing adds the hidden bit into the exponent field, so the value passed on is one lower. A
  // sum of 2 or more is halved and gets this one back.
  --exponent;
  if (sum.hi >= 0x0002000000000000ull) {
    ++exponent;
    z = shr_jam3(z, 1);
  }
  return fp_quad_round_and_pack(sign, exponent, z.w0, z.w1, z.w2);
}

fp_quad fp_quad_subtract_magnitudes(fp_quad a, fp_quad b, bool sign) {
  constexpr std::uint64_t working_hidden = 0x4000000000000000ull;
  unpacked x = unpack(a), y = unpack(b);
  // Moves the hidden bit from bit 48 to bit 62, leaving 14 guard bits below the fraction for the
  // alignment shift.
  u128 a_sig = shl(x.significand, 14), b_sig = shl(y.significand, 14);
  std::int32_t diff = x.exponent - y.exponent;
  std::int32_t exponent;
  u128 difference;
  if (diff > 0) {
    if (x.exponent == 0x7FFF) return x.fraction_nonzero() ? fp_quad_propagate_nan(a, b) : a;
    if (y.exponent == 0)
      --diff;
    else
      b_sig.hi |= working_hidden;
    a_sig.hi |= working_hidden;
    difference = sub(a_sig, shr_jam(b_sig, diff));
    exponent = x.exponent;
  } else if (diff < 0) {
    // b is being subtracted, so an infinite b gives an infinity with the opposite of the passed
    // sign.
    if (y.exponent == 0x7FFF) return y.fraction_nonzero() ? fp_quad_propagate_nan(a, b) : infinity(!sign);
    if (x.exponent == 0)
      ++diff;
    else
      a_sig.hi |= working_hidden;
    b_sig.hi |= working_hidden;
    difference = sub(b_sig, shr_jam(a_sig, -diff));
    exponent = y.exponent;
    sign = !sign;
  } else {
    if (x.exponent == 0x7FFF) {
      return (x.fraction_nonzero() || y.fraction_nonzero()) ? fp_quad_propagate_nan(a, b) : invalid();
    }
    exponent = x.exponent == 0 ? 1 : x.exponent;
    if (lt(b_sig, a_sig)) {
      difference = sub(a_sig, b_sig);
    } else if (lt(a_sig, b_sig)) {
      difference = sub(b_sig, a_sig);
      sign = !sign;
    } else {
      // Equal magnitudes cancel to +0, or to -0 when rounding down.
      return signed_zero(fp_rounding_mode == fp_round_down);
    }
  }
  // With the leading bit still at bit 62 the normalizer shifts right by 14 and adds 14 to the
  // exponent, so subtracting 15 leaves the biased exponent minus 1 that packing expects.
  return fp_quad_normalize_round_and_pack(sign, exponent - 15, difference.hi, difference.lo);
}

fp_quad fp_quad_add(fp_quad a, fp_quad b) {
  bool a_sign = a.high >> 63, b_sign = b.high >> 63;
  return a_sign == b_sign ? fp_quad_add_magnitudes(a, b, a_sign) : fp_quad_subtract_magnitudes(a, b, a_sign);
}

fp_quad fp_quad_subtract(fp_quad a, fp_quad b) {
  bool a_sign = a.high >> 63, b_sign = b.high >> 63;
  return a_sign == b_sign ? fp_quad_subtract_magnitudes(a, b, a_sign) : fp_quad_add_magnitudes(a, b, a_sign);
}

fp_quad fp_quad_multiply(fp_quad a, fp_quad b) {
  unpacked x = unpack(a), y = unpack(b);
  bool sign = x.sign != y.sign;
  if (x.exponent == 0x7FFF) {
    if (x.fraction_nonzero() || (y.exponent == 0x7FFF && y.fraction_nonzero())) return fp_quad_propagate_nan(a, b);
    // Infinity times zero is invalid; any other non-NaN partner gives infinity.
    return y.is_zero() ? invalid() : infinity(sign);
  }
  if (y.exponent == 0x7FFF) {
    if (y.fraction_nonzero()) return fp_quad_propagate_nan(a, b);
    return x.is_zero() ? invalid() : infinity(sign);
  }
  if (x.is_zero() || y.is_zero()) return signed_zero(sign);
  if (x.exponent == 0) x.normalize();
  if (y.exponent == 0) y.normalize();
  // Removes one bias and one more for the hidden bit that packing adds.
  std::int32_t exponent = x.exponent + y.exponent - 0x4000;
  // a x (1 + f_b): the product with b's bare fraction, then a itself added at the top.
  x.significand.hi |= hidden;
  // Normalizing a subnormal can leave a bit in the hidden position. It must go, because b's
  // leading 1 is accounted for by adding a separately.
  y.significand.hi &= fraction_high_mask;
  std::uint64_t z[4];
  // The shift by 16 makes b's fraction a pure 128-bit fraction, so the top two words of the
  // product are in a's scale. For 1.5 x 1.5 the product's top word is 0x0000C00000000000; adding a
  // gives 0x0002400000000000, or 2.25, which is then halved with the exponent one up.
  multiply_256(x.significand, shl(y.significand, 16), z);
  u128 top = fp_wide::add({z[0], z[1]}, x.significand);
  // Word 3 matters only as nonzero or not, so it is folded into the lowest rounding bit.
  u192 r{top.hi, top.lo, z[2] | (z[3] != 0)};
  if (r.w0 >= 0x0002000000000000ull) {
    r = shr_jam3(r, 1);
    ++exponent;
  }
  return fp_quad_round_and_pack(sign, exponent, r.w0, r.w1, r.w2);
}

fp_quad fp_quad_divide(fp_quad a, fp_quad b) {
  unpacked x = unpack(a), y = unpack(b);
  bool sign = x.sign != y.sign;
  if (x.exponent == 0x7FFF) {
    if (x.fraction_nonzero()) return fp_quad_propagate_nan(a, b);
    if (y.exponent == 0x7FFF) return y.fraction_nonzero() ? fp_quad_propagate_nan(a, b) : invalid();
    return infinity(sign);
  }
  if (y.exponent == 0x7FFF) return y.fraction_nonzero() ? fp_quad_propagate_nan(a, b) : signed_zero(sign);
  if (y.exponent == 0) {
    if (!y.fraction_nonzero()) {
      if (x.is_zero()) return invalid();
      fp_raise(fp_flag_divide_by_zero);
      return infinity(sign);
    }
    y.normalize();
  }
  if (x.exponent == 0) {
    if (!x.fraction_nonzero()) return signed_zero(sign);
    x.normalize();
  }
  // Restores the bias less 2: one for the bit packing adds, one for a quotient below 1. For 1.0 /
  // 1.0 the halving step adds 1 to give 0x3FFE, and packing makes it 0x3FFF.
  std::int32_t exponent = x.exponent - y.exponent + 0x3FFD;
  x.significand.hi |= hidden;
  y.significand.hi |= hidden;
  // Puts the hidden bits at bit 63, so the divisor's top word is normalized for the estimate.
  u128 a_sig = shl(x.significand, 15), b_sig = shl(y.significand, 15);
  if (le(b_sig, a_sig)) {
    a_sig = shr(a_sig, 1);
    ++exponent;
  }
  std::uint64_t q0 = fp_estimate_divide_128_by_64(a_sig.hi, a_sig.lo, b_sig.hi);
  u192 rem = sub3(u192{a_sig.hi, a_sig.lo, 0}, mul3(b_sig, q0));
  // The estimate uses only the divisor's top word and may be too high; a set top bit marks a
  // negative remainder, and each pass takes one from the quotient and adds one divisor back.
  while (static_cast<std::int64_t>(rem.w0) < 0) {
    --q0;
    rem = add3(rem, u192{0, b_sig.hi, b_sig.lo});
  }
  std::uint64_t q1 = fp_estimate_divide_128_by_64(rem.w1, rem.w2, b_sig.hi);
  // The last 15 quotient bits only decide rounding, with the halfway point at bit 14. An error of
  // a few units matters just when the low 14 bits are near zero, so only then is the exact
  // remainder computed and made sticky.
  if ((q1 & 0x3FFF) <= 4) {
    rem = sub3(u192{rem.w1, rem.w2, 0}, mul3(b_sig, q1));
    while (static_cast<std::int64_t>(rem.w0) < 0) {
      --q1;
      rem = add3(rem, u192{0, b_sig.hi, b_sig.lo});
    }
    q1 |= (rem.w0 | rem.w1 | rem.w2) != 0;
  }
  u192 z = shr_jam3(u192{q0, q1, 0}, 15);
  return fp_quad_round_and_pack(sign, exponent, z.w0, z.w1, z.w2);
}

fp_quad fp_quad_remainder(fp_quad a, fp_quad b) {
  unpacked x = unpack(a), y = unpack(b);
  if (x.exponent == 0x7FFF) {
    if (x.fraction_nonzero() || (y.exponent == 0x7FFF && y.fraction_nonzero())) return fp_quad_propagate_nan(a, b);
    return invalid();
  }
  if (y.exponent == 0x7FFF) return y.fraction_nonzero() ? fp_quad_propagate_nan(a, b) : a;
  if (y.exponent == 0) {
    if (!y.fraction_nonzero()) return invalid();
    y.normalize();
  }
  if (x.exponent == 0) {
    if (!x.fraction_nonzero()) return a;
    x.normalize();
  }
  std::int32_t diff = x.exponent - y.exponent;
  // |a| is below half of |b|, so the nearest quotient is 0.
  if (diff < -1) return a;
  x.significand.hi |= hidden;
  y.significand.hi |= hidden;
  // Working values: a at the scale of b's lowest bit (b doubled when a lies one binade below it).
  u128 rem = x.significand, divisor = y.significand;
  std::int32_t exponent = y.exponent;
  if (diff < 0) {
    divisor = shl(divisor, 1);
    exponent = x.exponent;
    diff = 0;
  }
  // Long division 61 quotient bits at a time; the estimate from the divisor's top word, less 4, is never above
  // the partial quotient and the correction loop adds back the few units it lacks. Only the quotient's parity
  // is kept, for the tie rule.
  bool odd = false;
  // Both leading bits are aligned or the divisor is doubled, so it fits at most once; this is the
  // first quotient bit.
  if (le(divisor, rem)) {
    rem = sub(rem, divisor);
    odd = true;
  }
  int normal = fp_count_leading_zeros64(divisor.hi);
  std::uint64_t divisor_top = shl(divisor, normal).hi;
  const u192 wide_divisor{0, divisor.hi, divisor.lo};
  while (diff > 0) {
    int step = diff < 61 ? diff : 61;
    u192 r = shl3(u192{0, rem.hi, rem.lo}, step);
    // Dividend and divisor are scaled by the same shift, which leaves the quotient unchanged while
    // giving the divisor a set top bit. With rem below the divisor, a step of 61 plus at most 15
    // still fits in 192 bits.
    u192 scaled = shl3(r, normal);
    std::uint64_t q = fp_estimate_divide_128_by_64(scaled.w0, scaled.w1, divisor_top);
    q = q > 4 ? q - 4 : 0;
    r = sub3(r, mul3(divisor, q));
    while (!lt3(r, wide_divisor)) {
      r = sub3(r, wide_divisor);
      ++q;
    }
    rem = {r.w1, r.w2};
    // Earlier partial quotients are shifted left by at least one bit, so the parity of the whole
    // quotient is that of the latest part.
    odd = q & 1;
    diff -= step;
  }
  bool sign = x.sign;
  u128 twice = shl(rem, 1);
  // Above half, or at half with an odd quotient, the next multiple is nearer or even. For 6 rem 4
  // the quotient is 1 and the remainder 2 is exactly half, so the result is 2 - 4 = -2; 2 rem 4
  // has quotient 0 and stays 2.
  if (lt(divisor, twice) || (eq(divisor, twice) && odd)) {
    rem = sub(divisor, rem);
    sign = !sign;
  }
  return fp_quad_normalize_round_and_pack(sign, exponent - 1, rem.hi, rem.lo);
}

fp_quad fp_quad_square_root(fp_quad a) {
  unpacked x = unpack(a);
  if (x.exponent == 0x7FFF) {
    if (x.fraction_nonzero()) return fp_quad_propagate_nan(a, a);
    return x.sign ? invalid() : a;
  }
  // Negative zero is its own root; every other negative value is invalid.
  if (x.sign) return x.is_zero() ? a : invalid();
  if (x.exponent == 0) {
    if (!x.fraction_nonzero()) return {0, 0};
    x.normalize();
  }
  // The halved exponent is also one lower for packing: 4.0 has 0x4001, gives 0x3FFF here and packs
  // to 0x4000.
  std::int32_t exponent = ((x.exponent - 0x3FFF) >> 1) + 0x3FFE;
  x.significand.hi |= hidden;
  std::uint32_t estimate = fp_estimate_sqrt_32(x.exponent, static_cast<std::uint32_t>(x.significand.hi >> 17));
  // The hidden bit goes to bit 61, or to bit 60 when the biased exponent is odd, so that the
  // radicand agrees with the halved exponent.
  u128 radicand = shl(x.significand, 13 - (x.exponent & 1));
  std::uint64_t d, q1;
  square_root_words(radicand, estimate, 0x1FFF, d, q1);
  u192 z = shr_jam3(u192{d >> 1, q1, 0}, 14);
  return fp_quad_round_and_pack(false, exponent, z.w0, z.w1, z.w2);
}

fp_quad fp_quad_round_to_integer(fp_quad a) {
  unpacked x = unpack(a);
  // From 0x3FFF + 112 upward all 112 fraction bits have integer weight.
  if (x.exponent >= 0x406F) {
    if (x.exponent == 0x7FFF && x.fraction_nonzero()) return fp_quad_propagate_nan(a, a);
    return a;
  }
  if (x.exponent <= 0x3FFE) {
    if (x.is_zero()) return a;
    fp_raise(fp_flag_inexact);
    bool one = rounds_to_one(x.sign, x.exponent == 0x3FFE && x.fraction_nonzero());
    return {(x.sign ? sign_bit : 0) | (one ? 0x3FFF000000000000ull : 0), 0};
  }
  // On the encoding itself, so that a carry out of the fraction raises the exponent.
  u128 last = shl({0, 1}, 0x406F - x.exponent);
  u128 mask = sub(last, {0, 1});
  u128 z{a.high, a.low};
  if (nearest()) {
    z = fp_wide::add(z, shr(last, 1));
    // A tie leaves nothing below the unit, so the unit bit is cleared to make the result even. For
    // values from 1 up to 2 that bit is the lowest exponent bit: 1.5 carries the field from 0x3FFF
    // to 0x4000, where it is already clear, and gives 2.0.
    if (((z.hi & mask.hi) | (z.lo & mask.lo)) == 0) z = {z.hi & ~last.hi, z.lo & ~last.lo};
  } else if (rounds_away(x.sign)) {
    // Adding all ones below the unit moves any nonzero fraction to the next integer and leaves
    // exact integers alone.
    z = fp_wide::add(z, mask);
  }
  z = {z.hi & ~mask.hi, z.lo & ~mask.lo};
  if (z.hi != a.high || z.lo != a.low) fp_raise(fp_flag_inexact);
  return {z.hi, z.lo};
}
