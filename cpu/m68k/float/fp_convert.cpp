// Conversions between the integers and the four formats, between the formats themselves, and the predicates.
#include <limits>

#include "cpu/m68k/float/fp.h"
#include "cpu/m68k/float/fp_wide.h"

using namespace fp_wide;

namespace {

// The magnitude 2^31 has its leading 1 at bit 31, one place above the bit 30 where single packing
// wants it, so the single conversion tests for this value before normalising.
constexpr std::int32_t int32_min = static_cast<std::int32_t>(0x80000000u);
// The 64-bit counterpart: magnitude 2^63 sits one bit above the bit 62 used by double packing.
constexpr std::int64_t int64_min = static_cast<std::int64_t>(0x8000000000000000ull);

// The negation is done in unsigned arithmetic, so the most negative integer yields
// 0x8000000000000000 instead of overflowing. A 32-bit argument is widened first, so its minimum
// becomes 0x80000000.
std::uint64_t magnitude_of(std::int64_t a) {
  return a < 0 ? 0ull - static_cast<std::uint64_t>(a) : static_cast<std::uint64_t>(a);
}

// Takes the biased exponent and a significand that already holds the explicit integer bit. The
// exponent is ORed in unmasked, so it must lie in 0 to 0x7FFF or it would spill into the sign.
fp_extended pack_extended(bool sign, std::int32_t exponent, std::uint64_t significand) {
  return {static_cast<std::uint16_t>((sign ? 0x8000 : 0) | exponent), significand};
}

// Result for an operand outside the integer's range: invalid is raised without inexact, and the
// limit on the operand's side is returned. The callers pass false for a NaN, so a NaN gives the
// largest positive integer whatever its sign bit.
template <class Int>
Int saturate(bool negative_result) {
  fp_raise(fp_flag_invalid);
  return negative_result ? std::numeric_limits<Int>::min() : std::numeric_limits<Int>::max();
}

std::int32_t saturate32(bool negative_result) { return saturate<std::int32_t>(negative_result); }
std::int64_t saturate64(bool negative_result) { return saturate<std::int64_t>(negative_result); }

// Truncated integer part of a toward-zero conversion, with its range check against the result's width.
template <class Int>
Int finish_toward_zero(bool sign, std::uint64_t integer_part, bool dropped) {
  // 2^31 or 2^63: the first magnitude too large for a positive result, and the largest one allowed
  // for a negative result.
  constexpr std::uint64_t limit = 1ull << (sizeof(Int) * 8 - 1);
  // Tested before the inexact flag is raised, so an out-of-range operand with a fraction reports
  // invalid alone. For 32 bits, -2147483648.5 arrives as 0x80000000 and passes, while +2147483648
  // fails.
  if (sign ? integer_part > limit : integer_part >= limit) return saturate<Int>(sign);
  if (dropped) fp_raise(fp_flag_inexact);
  // Negating in 64 unsigned bits and then narrowing also covers the minimum: 0 - 0x80000000 keeps
  // 0x80000000 in its low 32 bits.
  return static_cast<Int>(sign ? 0ull - integer_part : integer_part);
}

// A toward-zero conversion of a magnitude below 1: zero, inexact unless the operand was a zero.
int below_one(bool nonzero) {
  if (nonzero) fp_raise(fp_flag_inexact);
  return 0;
}

// A 64-bit value shifted right by n into integer and fraction words, lost bits jammed into the fraction.
u128 split_right(std::uint64_t a, int n) { return shr_jam({a, 0}, n); }

}  // namespace

// ---- Integer to floating point ----

fp_single fp_int32_to_single(std::int32_t a) {
  if (a == 0) return 0;
  // -2^31 as a single: sign set, biased exponent 0x9E (127 + 31), fraction 0.
  if (a == int32_min) return 0xCF000000u;
  bool sign = a < 0;
  // 0x9C is 0x7F + 30 - 1: a leading 1 at bit 30 stands for 2^30, and packing adds the missing 1
  // to the exponent. For a = 1 normalisation moves left by 30, leaving 0x7E, which packs as 0x7F.
  return fp_single_normalize_round_and_pack(sign, 0x9C, static_cast<std::uint32_t>(magnitude_of(a)));
}

fp_double fp_int32_to_double(std::int32_t a) {
  if (a == 0) return 0;
  bool sign = a < 0;
  std::uint64_t m = magnitude_of(a);
  // At least 32, because the magnitude fits in 32 bits, so the shift by zeros - 11 is positive and
  // no bit is lost. For a = 1, zeros is 63: the exponent term is 0x3FE and the moved leading 1
  // raises it to 0x3FF.
  int zeros = fp_count_leading_zeros64(m);
  // Packing by addition: the leading 1, moved to bit 52, adds one to the exponent field.
  return (sign ? 0x8000000000000000ull : 0) + (static_cast<std::uint64_t>(0x43D - zeros) << 52) + (m << (zeros - 11));
}

// Every 32-bit integer is exact in this format, so going through the 64-bit conversion changes
// neither value nor flags.
fp_extended fp_int32_to_extended(std::int32_t a) { return fp_int64_to_extended(a); }

fp_quad fp_int32_to_quad(std::int32_t a) { return fp_int64_to_quad(a); }

fp_single fp_int64_to_single(std::int64_t a) {
  if (a == 0) return 0;
  bool sign = a < 0;
  std::uint64_t m = magnitude_of(a);
  // Distance that brings the leading 1 to bit 23. It is non-negative exactly when the magnitude is
  // below 2^24, which a single holds without rounding.
  int shift = fp_count_leading_zeros64(m) - 40;
  if (shift >= 0) {
    // Packed by addition, like the double case above: a = 1 gives shift 23 and 0x95 - 23 = 0x7E,
    // and the leading 1 at bit 23 makes that 0x7F.
    return (sign ? 0x80000000u : 0u) + (static_cast<std::uint32_t>(0x95 - shift) << 23) +
           static_cast<std::uint32_t>(m << shift);
  }
  // Retargets the leading 1 to bit 30, leaving seven round bits. Magnitudes from 2^31 up then need
  // a right shift, which jams so that lost bits still affect rounding. The minimum, 2^63, shifts
  // right by 33 and needs no special case.
  shift += 7;
  m = shift < 0 ? fp_shift_right_jamming(m, -shift) : m << shift;
  return fp_single_round_and_pack(sign, 0x9C - shift, static_cast<std::uint32_t>(m));
}

fp_double fp_int64_to_double(std::int64_t a) {
  if (a == 0) return 0;
  // -2^63 as a double: biased exponent 0x43E (1023 + 63), fraction 0.
  if (a == int64_min) return 0xC3E0000000000000ull;
  return fp_double_normalize_round_and_pack(a < 0, 0x43C, magnitude_of(a));
}

fp_extended fp_int64_to_extended(std::int64_t a) {
  if (a == 0) return {0, 0};
  std::uint64_t m = magnitude_of(a);
  int shift = fp_count_leading_zeros64(m);
  // The 64-bit significand holds every magnitude, so nothing is rounded. 0x403E is the bias 0x3FFF
  // plus 63; a = 1 shifts by 63 and ends with exponent 0x3FFF.
  return pack_extended(a < 0, 0x403E - shift, m << shift);
}

fp_quad fp_int64_to_quad(std::int64_t a) {
  if (a == 0) return {0, 0};
  std::uint64_t m = magnitude_of(a);
  int shift = fp_count_leading_zeros64(m) + 49;  // leading 1 to bit 112
  u128 f = shl({0, m}, shift);
  // 0x406F is 0x3FFF + 112. For a = 1 the shift is 112, giving 0x3FFF. The mask on the next line
  // drops the leading 1 at bit 48 of the high word, which this format leaves implicit.
  std::uint64_t exponent = 0x406F - shift;
  return {(a < 0 ? 0x8000000000000000ull : 0) | (exponent << 48) | (f.hi & 0x0000FFFFFFFFFFFFull), f.lo};
}

// ---- Floating point to integer ----

std::int32_t fp_single_to_int32(fp_single a) {
  bool sign = a >> 31;
  int e = (a >> 23) & 0xFF;
  std::uint32_t f = a & 0x007FFFFF;
  if (e == 0xFF && f) return saturate32(false);
  if (e) f |= 0x00800000;
  std::uint64_t m = static_cast<std::uint64_t>(f) << 32;
  // Leaves the units bit at bit 7 with seven fraction bits below it, as the 32-bit rounding
  // expects: 1.0 has its leading 1 at bit 55 and shifts by 0xAF - 0x7F = 48. Exponents from 0xAF
  // up, infinity included, stay unshifted; they are at least 2^48 and remain far out of range.
  if (0xAF - e > 0) m = fp_shift_right_jamming(m, 0xAF - e);
  return fp_round_to_int32(sign, m);
}

std::int32_t fp_double_to_int32(fp_double a) {
  bool sign = a >> 63;
  int e = (a >> 52) & 0x7FF;
  std::uint64_t f = a & 0x000FFFFFFFFFFFFFull;
  if (e == 0x7FF && f) return saturate32(false);
  if (e) f |= 0x0010000000000000ull;
  // Same scaling with seven fraction bits: 1.0 shifts by 0x42C - 0x3FF = 45, taking bit 52 to bit
  // 7.
  if (0x42C - e > 0) f = fp_shift_right_jamming(f, 0x42C - e);
  return fp_round_to_int32(sign, f);
}

std::int32_t fp_extended_to_int32(fp_extended a) {
  int e = a.sign_exponent & 0x7FFF;
  // The sign of a NaN is dropped so that it goes through the rounding as a huge positive value;
  // there is no separate NaN return here.
  bool sign = (a.sign_exponent >> 15) && !(e == 0x7FFF && (a.significand << 1));
  int shift = 0x4037 - e;
  // Large exponents would make the count zero or negative. One place is enough for them, because
  // the remaining magnitude is still far beyond 32 bits.
  if (shift <= 0) shift = 1;
  return fp_round_to_int32(sign, fp_shift_right_jamming(a.significand, shift));
}

std::int32_t fp_quad_to_int32(fp_quad a) {
  bool sign = a.high >> 63;
  int e = (a.high >> 48) & 0x7FFF;
  std::uint64_t m = a.high & 0x0000FFFFFFFFFFFFull;
  if (e == 0x7FFF && (m | a.low)) return saturate32(false);
  if (e) m |= 0x0001000000000000ull;
  // The low word is far below the rounding position, so it only matters whether it is nonzero; bit
  // 0 carries that into the jamming shift. 1.0 then shifts by 0x4028 - 0x3FFF = 41, from bit 48 to
  // bit 7.
  m |= a.low != 0;
  if (0x4028 - e > 0) m = fp_shift_right_jamming(m, 0x4028 - e);
  return fp_round_to_int32(sign, m);
}

std::int64_t fp_single_to_int64(fp_single a) {
  bool sign = a >> 31;
  int e = (a >> 23) & 0xFF;
  std::uint32_t f = a & 0x007FFFFF;
  // 0xBE is 127 + 63, so larger exponents mean at least 2^64, infinity or NaN. Exponent 0xBE
  // itself goes on, since -2^63 is representable; the 64-bit rounding gets the sign and full
  // magnitude to judge.
  if (e > 0xBE) return saturate64(!(e == 0xFF && f) && sign);
  if (e) f |= 0x00800000;
  // The fraction is placed with its leading 1 at bit 63, so a shift of 0xBE - e puts the integer
  // part in the high word and the fraction in the low word: 1.0 shifts by 63 and leaves 1.
  u128 z = split_right(static_cast<std::uint64_t>(f) << 40, 0xBE - e);
  return fp_round_to_int64(sign, z.hi, z.lo);
}

std::int64_t fp_double_to_int64(fp_double a) {
  bool sign = a >> 63;
  int e = (a >> 52) & 0x7FF;
  std::uint64_t m = a & 0x000FFFFFFFFFFFFFull;
  if (e > 0x43E) return saturate64(!(e == 0x7FF && m) && sign);
  if (e) m |= 0x0010000000000000ull;
  // From exponent 0x433 (1023 + 52) a double has no fraction bits. The left shift is at most 11,
  // since e is at most 0x43E here, so the leading 1 stops at bit 63.
  if (e >= 0x433) return fp_round_to_int64(sign, m << (e - 0x433), 0);
  u128 z = split_right(m, 0x433 - e);
  return fp_round_to_int64(sign, z.hi, z.lo);
}

std::int64_t fp_extended_to_int64(fp_extended a) {
  bool sign = a.sign_exponent >> 15;
  int e = a.sign_exponent & 0x7FFF;
  // With the top exponent, every significand but the infinity pattern 0x8000000000000000 counts as
  // a NaN and saturates positive.
  if (e > 0x403E) return saturate64(sign && !(e == 0x7FFF && a.significand != 0x8000000000000000ull));
  // At exponent 0x403E the significand is itself the integer, with no fraction to split off.
  if (e == 0x403E) return fp_round_to_int64(sign, a.significand, 0);
  u128 z = split_right(a.significand, 0x403E - e);
  return fp_round_to_int64(sign, z.hi, z.lo);
}

std::int64_t fp_quad_to_int64(fp_quad a) {
  bool sign = a.high >> 63;
  int e = (a.high >> 48) & 0x7FFF;
  std::uint64_t m = a.high & 0x0000FFFFFFFFFFFFull;
  if (e > 0x403E) return saturate64(sign && !(e == 0x7FFF && (m | a.low)));
  if (e) m |= 0x0001000000000000ull;
  // 0x402F is 0x3FFF + 48, the exponent at which the units bit is bit 48 of the high word. Above
  // it the value moves left by at most 15, below it right with jamming; either way the high word
  // ends as the integer.
  u128 z = e >= 0x402F ? shl({m, a.low}, e - 0x402F) : shr_jam({m, a.low}, 0x402F - e);
  return fp_round_to_int64(sign, z.hi, z.lo);
}

namespace {

// The toward-zero conversions, one body per format for both widths. Exactly the most negative integer is
// recognised before the range check where the operand's exponent already counts as too large.
template <class Int>
Int single_toward_zero(fp_single a) {
  constexpr bool wide = sizeof(Int) == 8;
  bool sign = a >> 31;
  int e = (a >> 23) & 0xFF;
  std::uint32_t f = a & 0x007FFFFF;
  if (e >= (wide ? 0xBE : 0x9E)) {
    // An exact match suffices, because singles at this size are spaced many integers apart: no
    // other operand truncates to the minimum.
    if (a == (wide ? 0xDF000000u : 0xCF000000u)) return std::numeric_limits<Int>::min();
    return saturate<Int>(sign && !(e == 0xFF && f));
  }
  if (e < 0x7F) return below_one(e | f);
  std::uint64_t m = static_cast<std::uint64_t>(f | 0x00800000u) << 40;
  // Between 1 and 63, because e is at least 0x7F and below 0xBE, so both shifts on the next line
  // are defined. For 2.5, m is 0xA000000000000000 and the shift 62: the integer part is 2, and the
  // bits shifted out are nonzero, so inexact is raised.
  int shift = 0xBE - e;
  return finish_toward_zero<Int>(sign, m >> shift, (m << (64 - shift)) != 0);
}

template <class Int>
Int double_toward_zero(fp_double a) {
  constexpr bool wide = sizeof(Int) == 8;
  bool sign = a >> 63;
  int e = (a >> 52) & 0x7FF;
  std::uint64_t f = a & 0x000FFFFFFFFFFFFFull;
  // The 32-bit bound is one exponent higher than for singles: a double such as -2147483648.5 has
  // exponent 0x41E and must still truncate to the minimum, so that binade is left to the range
  // check in finish_toward_zero.
  if (e >= (wide ? 0x43E : 0x41F)) {
    if (wide && a == 0xC3E0000000000000ull) return std::numeric_limits<Int>::min();
    return saturate<Int>(sign && !(e == 0x7FF && f));
  }
  if (e < 0x3FF) return below_one(e | f);
  std::uint64_t m = f | 0x0010000000000000ull;
  // Reached for 64-bit results only, since the 32-bit bound stops at 0x41F. The value is already
  // an integer, so nothing is dropped.
  if (e >= 0x433) return finish_toward_zero<Int>(sign, m << (e - 0x433), false);
  int shift = 0x433 - e;
  return finish_toward_zero<Int>(sign, m >> shift, (m << (64 - shift)) != 0);
}

template <class Int>
Int extended_toward_zero(fp_extended a) {
  constexpr bool wide = sizeof(Int) == 8;
  bool sign = a.sign_exponent >> 15;
  int e = a.sign_exponent & 0x7FFF;
  if (e >= (wide ? 0x403E : 0x401F)) {
    // 0xC03E is the sign plus exponent 0x403E. The integer bit is shifted out of the test, so only
    // the 63 fraction bits have to be zero.
    if (wide && a.sign_exponent == 0xC03E && (a.significand << 1) == 0) return std::numeric_limits<Int>::min();
    return saturate<Int>(sign && !(e == 0x7FFF && (a.significand << 1)));
  }
  if (e < 0x3FFF) return below_one(e || a.significand);
  int shift = 0x403E - e;
  return finish_toward_zero<Int>(sign, a.significand >> shift, (a.significand << (64 - shift)) != 0);
}

template <class Int>
Int quad_toward_zero(fp_quad a) {
  constexpr bool wide = sizeof(Int) == 8;
  bool sign = a.high >> 63;
  int e = (a.high >> 48) & 0x7FFF;
  std::uint64_t m = a.high & 0x0000FFFFFFFFFFFFull;
  if (e >= (wide ? 0x403E : 0x401F)) {
    // At this exponent the units bit is bit 49 of the low word, so a low word below
    // 0x0002000000000000 is pure fraction. -2^63 - 0.5 therefore truncates to the minimum and
    // raises inexact, while -2^63 - 1 falls through to saturation.
    if (wide && a.high == 0xC03E000000000000ull && a.low < 0x0002000000000000ull) {
      if (a.low) fp_raise(fp_flag_inexact);
      return std::numeric_limits<Int>::min();
    }
    return saturate<Int>(sign && !(e == 0x7FFF && (m | a.low)));
  }
  if (e < 0x3FFF) return below_one(e || m || a.low);
  m |= 0x0001000000000000ull;
  if (e >= 0x402F) {
    u128 z = shl({m, a.low}, e - 0x402F);
    return finish_toward_zero<Int>(sign, z.hi, z.lo != 0);
  }
  int shift = 0x402F - e;
  // The shift is 1 to 48 here, so the whole low word is fraction and counts as dropped along with
  // the bits leaving the high word.
  return finish_toward_zero<Int>(sign, m >> shift, (m << (64 - shift)) != 0 || a.low != 0);
}

}  // namespace

std::int32_t fp_single_to_int32_toward_zero(fp_single a) { return single_toward_zero<std::int32_t>(a); }
std::int64_t fp_single_to_int64_toward_zero(fp_single a) { return single_toward_zero<std::int64_t>(a); }
std::int32_t fp_double_to_int32_toward_zero(fp_double a) { return double_toward_zero<std::int32_t>(a); }
std::int64_t fp_double_to_int64_toward_zero(fp_double a) { return double_toward_zero<std::int64_t>(a); }
std::int32_t fp_extended_to_int32_toward_zero(fp_extended a) { return extended_toward_zero<std::int32_t>(a); }
std::int64_t fp_extended_to_int64_toward_zero(fp_extended a) { return extended_toward_zero<std::int64_t>(a); }
std::int32_t fp_quad_to_int32_toward_zero(fp_quad a) { return quad_toward_zero<std::int32_t>(a); }
std::int64_t fp_quad_to_int64_toward_zero(fp_quad a) { return quad_toward_zero<std::int64_t>(a); }

// ---- Widening: exact ----

namespace {

// A single or double operand taken apart for an exact widening: the fraction left-aligned in 64 bits without
// its leading 1 (a NaN's with the quiet bit set), the exponent unbiased, denormals normalised.
struct widening {
  enum { nan, infinity, zero, finite } kind;
  bool sign;
  // Meaningful for finite values only; the other kinds carry 0 and the packers supply the exponent
  // field.
  std::int32_t exponent;
  std::uint64_t fraction;
};

widening widen(bool sign, int e, std::uint64_t f, int fraction_bits, int max, int bias, bool signaling) {
  int align = 64 - fraction_bits;
  if (e == max) {
    if (!f) return {widening::infinity, sign, 0, 0};
    if (signaling) fp_raise(fp_flag_invalid);
    // Setting the top bit turns a signalling NaN into a quiet one while the rest of its payload is
    // kept, after invalid has been raised for it.
    return {widening::nan, sign, 0, (f << align) | 0x8000000000000000ull};
  }
  if (e == 0) {
    if (f == 0) return {widening::zero, sign, 0, 0};
    // Moves the leading 1 of a denormal to the implicit-bit position, where the next line masks it
    // off. For the smallest single, f = 1, the shift is 23, e becomes -22, and removing the bias
    // 127 gives exponent -149.
    int shift = fp_count_leading_zeros64(f) - (63 - fraction_bits);
    f = (f << shift) & ((1ull << fraction_bits) - 1);
    e = 1 - shift;
  }
  return {widening::finite, sign, e - bias, f << align};
}

widening widen(fp_single a) {
  return widen(a >> 31, (a >> 23) & 0xFF, a & 0x007FFFFF, 23, 0xFF, 0x7F, fp_single_is_signaling_nan(a));
}

widening widen(fp_double a) {
  return widen(a >> 63, (a >> 52) & 0x7FF, a & 0x000FFFFFFFFFFFFFull, 52, 0x7FF, 0x3FF, fp_double_is_signaling_nan(a));
}

// Called for single operands only, whose 23 fraction bits occupy the top of the word, so the shift
// by 12 discards zeros. The wider exponent range holds even the smallest single denormal as a
// normal double.
fp_double double_of(widening w) {
  std::uint64_t s = w.sign ? 0x8000000000000000ull : 0;
  switch (w.kind) {
    case widening::zero:
      return s;
    case widening::infinity:
      return s | 0x7FF0000000000000ull;
    case widening::nan:
      return s | 0x7FF0000000000000ull | (w.fraction >> 12);
    default:
      return s | (static_cast<std::uint64_t>(w.exponent + 0x3FF) << 52) | (w.fraction >> 12);
  }
}

fp_extended extended_of(widening w) {
  switch (w.kind) {
    case widening::zero:
      return pack_extended(w.sign, 0, 0);
    case widening::infinity:
      return pack_extended(w.sign, 0x7FFF, 0x8000000000000000ull);
    case widening::nan:
      return pack_extended(w.sign, 0x7FFF, 0x8000000000000000ull | (w.fraction >> 1));
    default:
      // The fraction moves down one place to make room for the explicit integer bit.
      return pack_extended(w.sign, w.exponent + 0x3FFF, 0x8000000000000000ull | (w.fraction >> 1));
  }
}

fp_quad quad_of(widening w) {
  std::uint64_t s = w.sign ? 0x8000000000000000ull : 0;
  switch (w.kind) {
    case widening::zero:
      return {s, 0};
    case widening::infinity:
      return {s | 0x7FFF000000000000ull, 0};
    case widening::nan:
      return {s | 0x7FFF000000000000ull | (w.fraction >> 16), w.fraction << 48};
    default:
      // The top 48 fraction bits go to the high word and the remaining 16 to the top of the low
      // word.
      return {s | (static_cast<std::uint64_t>(w.exponent + 0x3FFF) << 48) | (w.fraction >> 16), w.fraction << 48};
  }
}

}  // namespace

fp_double fp_single_to_double(fp_single a) { return double_of(widen(a)); }
fp_extended fp_single_to_extended(fp_single a) { return extended_of(widen(a)); }
fp_quad fp_single_to_quad(fp_single a) { return quad_of(widen(a)); }
fp_extended fp_double_to_extended(fp_double a) { return extended_of(widen(a)); }
fp_quad fp_double_to_quad(fp_double a) { return quad_of(widen(a)); }

fp_quad fp_extended_to_quad(fp_extended a) {
  std::uint64_t s = static_cast<std::uint64_t>(a.sign_exponent >> 15) << 63;
  std::uint64_t e = a.sign_exponent & 0x7FFF;
  std::uint64_t fraction = a.significand & 0x7FFFFFFFFFFFFFFFull;
  if (e == 0x7FFF && fraction) {
    if (fp_extended_is_signaling_nan(a)) fp_raise(fp_flag_invalid);
    // Splits the 63 bits below the integer bit into 48 and 15; shifting by 49 pushes the integer
    // bit and the upper 48 out of the low word. Bit 47 of the high word is the quiet bit.
    return {s | 0x7FFF800000000000ull | (fraction >> 15), a.significand << 49};
  }
  return {s | (e << 48) | (fraction >> 15), a.significand << 49};
}

// ---- Narrowing: rounded ----

fp_single fp_double_to_single(fp_double a) {
  bool sign = a >> 63;
  int e = (a >> 52) & 0x7FF;
  std::uint64_t f = a & 0x000FFFFFFFFFFFFFull;
  std::uint32_t s = sign ? 0x80000000u : 0u;
  if (e == 0x7FF) {
    if (f) {
      if (fp_double_is_signaling_nan(a)) fp_raise(fp_flag_invalid);
      // Keeps the top 23 of the 52 payload bits. A payload lying entirely in the lost bits still
      // gives a NaN, because the quiet bit is ORed in.
      return s | 0x7FC00000u | static_cast<std::uint32_t>(f >> 29);
    }
    return s | 0x7F800000u;
  }
  // Bit 52 maps to bit 30, where the implicit 1 is ORed in below. Jamming keeps a sticky bit, so a
  // value just above a tie is not mistaken for the tie.
  std::uint32_t z = static_cast<std::uint32_t>(fp_shift_right_jamming(f, 22));
  if (e == 0 && z == 0) return s;
  // 0x381 is the bias difference 0x380 plus the 1 that packing adds: 1.0 gives 0x3FF - 0x381 =
  // 0x7E. A double denormal also gets the leading 1 ORed in, which is harmless: either way it lies
  // far below the smallest single.
  return fp_single_round_and_pack(sign, e - 0x381, z | 0x40000000u);
}

fp_single fp_extended_to_single(fp_extended a) {
  bool sign = a.sign_exponent >> 15;
  int e = a.sign_exponent & 0x7FFF;
  std::uint32_t s = sign ? 0x80000000u : 0u;
  if (e == 0x7FFF && (a.significand << 1)) {
    if (fp_extended_is_signaling_nan(a)) fp_raise(fp_flag_invalid);
    return s | 0x7FC00000u | static_cast<std::uint32_t>((a.significand << 1) >> 41);
  }
  if (e == 0x7FFF) return s | 0x7F800000u;
  // The integer bit is explicit and lands on bit 30 by itself, so no leading 1 is ORed in here.
  std::uint32_t z = static_cast<std::uint32_t>(fp_shift_right_jamming(a.significand, 33));
  if (e == 0 && z == 0) return s;
  return fp_single_round_and_pack(sign, e - 0x3F81, z);
}

fp_double fp_extended_to_double(fp_extended a) {
  bool sign = a.sign_exponent >> 15;
  int e = a.sign_exponent & 0x7FFF;
  std::uint64_t s = sign ? 0x8000000000000000ull : 0;
  if (e == 0x7FFF && (a.significand << 1)) {
    if (fp_extended_is_signaling_nan(a)) fp_raise(fp_flag_invalid);
    return s | 0x7FF8000000000000ull | ((a.significand << 1) >> 12);
  }
  if (e == 0x7FFF) return s | 0x7FF0000000000000ull;
  std::uint64_t z = fp_shift_right_jamming(a.significand, 1);
  if (e == 0 && z == 0) return s;
  // 0x3C01 is 0x3FFF - 0x3FF + 1; the extra 1 offsets the leading 1 that packing adds to the
  // exponent.
  return fp_double_round_and_pack(sign, e - 0x3C01, z);
}

fp_single fp_quad_to_single(fp_quad a) {
  bool sign = a.high >> 63;
  int e = (a.high >> 48) & 0x7FFF;
  std::uint64_t f = a.high & 0x0000FFFFFFFFFFFFull;
  std::uint32_t s = sign ? 0x80000000u : 0u;
  if (e == 0x7FFF) {
    if (f | a.low) {
      if (fp_quad_is_signaling_nan(a)) fp_raise(fp_flag_invalid);
      return s | 0x7FC00000u | static_cast<std::uint32_t>(f >> 25);
    }
    return s | 0x7F800000u;
  }
  // The low word is folded into bit 0 before the shift, otherwise a quad differing from a tie only
  // there would round as an exact tie.
  std::uint32_t z = static_cast<std::uint32_t>(fp_shift_right_jamming(f | (a.low != 0), 18));
  if (e == 0 && z == 0) return s;
  return fp_single_round_and_pack(sign, e - 0x3F81, z | 0x40000000u);
}

fp_double fp_quad_to_double(fp_quad a) {
  bool sign = a.high >> 63;
  int e = (a.high >> 48) & 0x7FFF;
  std::uint64_t f = a.high & 0x0000FFFFFFFFFFFFull;
  std::uint64_t s = sign ? 0x8000000000000000ull : 0;
  if (e == 0x7FFF) {
    if (f | a.low) {
      if (fp_quad_is_signaling_nan(a)) fp_raise(fp_flag_invalid);
      return s | 0x7FF8000000000000ull | (f << 4) | (a.low >> 60);
    }
    return s | 0x7FF0000000000000ull;
  }
  u128 shifted = shl({f, a.low}, 14);
  // Bit 48 has moved to bit 62; whatever remains in the low word is reduced to a sticky bit for
  // rounding.
  std::uint64_t z = shifted.hi | (shifted.lo != 0);
  if (e == 0 && z == 0) return s;
  return fp_double_round_and_pack(sign, e - 0x3C01, z | 0x4000000000000000ull);
}

fp_extended fp_quad_to_extended(fp_quad a) {
  bool sign = a.high >> 63;
  std::int32_t e = (a.high >> 48) & 0x7FFF;
  std::uint64_t f = a.high & 0x0000FFFFFFFFFFFFull;
  if (e == 0x7FFF) {
    if (f | a.low) {
      if (fp_quad_is_signaling_nan(a)) fp_raise(fp_flag_invalid);
      // 0xC000000000000000 is the integer bit plus the quiet bit. The payload fills the 63 bits
      // below the integer bit, 48 from the high word and 15 from the low.
      return pack_extended(sign, 0x7FFF, 0xC000000000000000ull | (f << 15) | (a.low >> 49));
    }
    return pack_extended(sign, 0x7FFF, 0x8000000000000000ull);
  }
  std::uint64_t low = a.low;
  if (e == 0) {
    if ((f | low) == 0) return pack_extended(sign, 0, 0);
    // A denormal must be normalised first because extended packing wants the leading 1 at bit 63
    // and takes the biased exponent itself. The fraction words go in by value, so writing the
    // results back into them is sound.
    fp_quad_normalize_subnormal(f, low, e, f, low);
  } else {
    f |= 0x0001000000000000ull;
  }
  u128 z = shl({f, low}, 15);
  return fp_extended_round_and_pack(80, sign, e, z.hi, z.lo);
}

// ---- Comparisons ----

namespace {

// Ordering of two non-NaN values given as sign and an unsigned key that orders magnitudes.
template <class Key>
bool below(bool a_sign, bool b_sign, Key a, Key b, bool both_zero) {
  // With different signs the negative operand is the lesser, except that -0 is not below +0. With
  // equal signs the sign bits inside the keys cancel out, and for two negatives the larger key is
  // the lesser value.
  if (a_sign != b_sign) return a_sign && !both_zero;
  return a_sign ? b < a : a < b;
}

// Two-word key compared high word first. The high word includes the sign, so the two zeros have
// different keys and equality needs the separate both_zero test.
struct quad_key {
  std::uint64_t hi, lo;
  bool operator<(const quad_key& o) const { return hi < o.hi || (hi == o.hi && lo < o.lo); }
  bool operator==(const quad_key& o) const { return hi == o.hi && lo == o.lo; }
};

enum class predicate { equal, less_equal, less };

// Shared body of the 24 predicates: NaN handling by quietness, then equality and ordering.
template <class Key>
int compare(bool a_nan, bool b_nan, bool any_signaling, bool quiet, predicate p, bool a_sign, bool b_sign, Key a, Key b,
            bool both_zero) {
  if (a_nan || b_nan) {
    // A quiet predicate raises invalid for a signalling NaN only, the others for any NaN. The
    // answer is 0 in every case, so "not less" does not imply "greater or equal".
    if (!quiet || any_signaling) fp_raise(fp_flag_invalid);
    return 0;
  }
  bool equal = a == b || both_zero;
  switch (p) {
    case predicate::equal:
      return equal;
    case predicate::less_equal:
      return equal || below(a_sign, b_sign, a, b, both_zero);
    default:
      return !both_zero && !(a == b) && below(a_sign, b_sign, a, b, both_zero);
  }
}

int single_compare(fp_single a, fp_single b, bool quiet, predicate p) {
  return compare(fp_single_is_nan(a), fp_single_is_nan(b),
                 fp_single_is_signaling_nan(a) || fp_single_is_signaling_nan(b), quiet, p, (a >> 31) != 0,
                 (b >> 31) != 0, a, b, static_cast<std::uint32_t>((a | b) << 1) == 0);
}

int double_compare(fp_double a, fp_double b, bool quiet, predicate p) {
  return compare(fp_double_is_nan(a), fp_double_is_nan(b),
                 fp_double_is_signaling_nan(a) || fp_double_is_signaling_nan(b), quiet, p, (a >> 63) != 0,
                 (b >> 63) != 0, a, b, ((a | b) << 1) == 0);
}

int extended_compare(fp_extended a, fp_extended b, bool quiet, predicate p) {
  // Zero needs both the exponent and the significand to be 0, since they are separate fields here.
  bool both_zero = ((a.sign_exponent | b.sign_exponent) & 0x7FFF) == 0 && (a.significand | b.significand) == 0;
  return compare(fp_extended_is_nan(a), fp_extended_is_nan(b),
                 fp_extended_is_signaling_nan(a) || fp_extended_is_signaling_nan(b), quiet, p,
                 (a.sign_exponent >> 15) != 0, (b.sign_exponent >> 15) != 0, quad_key{a.sign_exponent, a.significand},
                 quad_key{b.sign_exponent, b.significand}, both_zero);
}

int quad_compare(fp_quad a, fp_quad b, bool quiet, predicate p) {
  bool both_zero = (((a.high | b.high) << 1) | a.low | b.low) == 0;
  return compare(fp_quad_is_nan(a), fp_quad_is_nan(b), fp_quad_is_signaling_nan(a) || fp_quad_is_signaling_nan(b),
                 quiet, p, (a.high >> 63) != 0, (b.high >> 63) != 0, quad_key{a.high, a.low}, quad_key{b.high, b.low},
                 both_zero);
}

}  // namespace

// Plain equality is quiet while plain ordering is signalling, so the suffix names the exception in
// each case: _signaling for equality, _quiet for the orderings. The format name is pasted to
// select the matching compare function.
#define FP_PREDICATES(format, type)                                                                                  \
  int fp_##format##_equal(type a, type b) { return format##_compare(a, b, true, predicate::equal); }                 \
  int fp_##format##_less_equal(type a, type b) { return format##_compare(a, b, false, predicate::less_equal); }      \
  int fp_##format##_less(type a, type b) { return format##_compare(a, b, false, predicate::less); }                  \
  int fp_##format##_equal_signaling(type a, type b) { return format##_compare(a, b, false, predicate::equal); }      \
  int fp_##format##_less_equal_quiet(type a, type b) { return format##_compare(a, b, true, predicate::less_equal); } \
  int fp_##format##_less_quiet(type a, type b) { return format##_compare(a, b, true, predicate::less); }

FP_PREDICATES(single, fp_single)
FP_PREDICATES(double, fp_double)
FP_PREDICATES(extended, fp_extended)
FP_PREDICATES(quad, fp_quad)

#undef FP_PREDICATES
