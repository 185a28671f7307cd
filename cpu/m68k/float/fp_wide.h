// Two- and three-word unsigned arithmetic for the soft-float library (word 0 most significant).
// Products come from 32 x 32-bit partial products so that no compiler-specific 128-bit type is needed.
#pragma once

#include <cstdint>

#include "cpu/m68k/float/fp.h"

namespace fp_wide {

using u64 = std::uint64_t;

struct u128 {
  u64 hi, lo;
};

struct u192 {
  u64 w0, w1, w2;
};

inline u128 add(u128 a, u128 b) {
  u64 lo = a.lo + b.lo;
  return {a.hi + b.hi + (lo < a.lo), lo};
}
inline u128 sub(u128 a, u128 b) { return {a.hi - b.hi - (a.lo < b.lo), a.lo - b.lo}; }
inline bool lt(u128 a, u128 b) { return a.hi < b.hi || (a.hi == b.hi && a.lo < b.lo); }
inline bool le(u128 a, u128 b) { return a.hi < b.hi || (a.hi == b.hi && a.lo <= b.lo); }
inline bool eq(u128 a, u128 b) { return a.hi == b.hi && a.lo == b.lo; }
inline bool negative(u128 a) { return (a.hi >> 63) != 0; }

inline u192 add3(u192 a, u192 b) {
  u64 w2 = a.w2 + b.w2;
  u64 c2 = w2 < a.w2;
  u64 w1 = a.w1 + b.w1;
  u64 c1 = w1 < a.w1;
  w1 += c2;
  c1 += w1 < c2;
  return {a.w0 + b.w0 + c1, w1, w2};
}
inline u192 sub3(u192 a, u192 b) {
  u64 b2 = a.w2 < b.w2;
  u64 w2 = a.w2 - b.w2;
  u64 b1 = a.w1 < b.w1;
  u64 w1 = a.w1 - b.w1;
  b1 += w1 < b2;
  w1 -= b2;
  return {a.w0 - b.w0 - b1, w1, w2};
}

inline u128 mul(u64 a, u64 b) {
  u64 a_hi = a >> 32, a_lo = a & 0xFFFFFFFFu, b_hi = b >> 32, b_lo = b & 0xFFFFFFFFu;
  u64 lo = a_lo * b_lo;
  u64 mid1 = a_lo * b_hi;
  u64 mid2 = a_hi * b_lo;
  u64 hi = a_hi * b_hi;
  u64 mid = mid1 + mid2;
  hi += (static_cast<u64>(mid < mid1) << 32) + (mid >> 32);
  mid <<= 32;
  lo += mid;
  hi += lo < mid;
  return {hi, lo};
}

// 128 x 64 -> 192 bits.
inline u192 mul3(u128 a, u64 b) {
  u128 low = mul(a.lo, b);
  u128 high = mul(a.hi, b);
  u64 w1 = high.lo + low.hi;
  return {high.hi + (w1 < high.lo), w1, low.lo};
}

// Shifts by 0 <= n < 128 (any n for the right shifts); the explicit branches keep every C++ shift below 64.
inline u128 shl(u128 a, int n) {
  if (n == 0) return a;
  if (n >= 128) return {0, 0};
  if (n >= 64) return {n == 64 ? a.lo : a.lo << (n - 64), 0};
  return {(a.hi << n) | (a.lo >> (64 - n)), a.lo << n};
}
inline u128 shr(u128 a, int n) {
  if (n == 0) return a;
  if (n >= 128) return {0, 0};
  if (n >= 64) return {0, n == 64 ? a.hi : a.hi >> (n - 64)};
  return {a.hi >> n, (a.lo >> n) | (a.hi << (64 - n))};
}
inline u128 shr_jam(u128 a, int n) {
  u128 z;
  fp_shift_right_jamming(a.hi, a.lo, n, z.hi, z.lo);
  return z;
}
inline u192 shr_jam3(u192 a, int n) {
  u192 z;
  fp_shift_right_jamming(a.w0, a.w1, a.w2, n, z.w0, z.w1, z.w2);
  return z;
}

// Root of a radicand below 2^126 from the 32-bit estimate: d = 2 x q0 and q1 with q0 + q1 / 2^64 the root,
// bit 0 of q1 set when inexact. The exact correction runs only when q1's bits under check_mask are at most 5.
void square_root_words(u128 radicand, std::uint32_t estimate, std::uint64_t check_mask, std::uint64_t& d,
                       std::uint64_t& q1);

// The rounding increment "all round bits" applies for down on a negative or up on a positive value.
inline bool rounds_away(bool sign) {
  return (fp_rounding_mode == fp_round_down && sign) || (fp_rounding_mode == fp_round_up && !sign);
}
inline bool nearest() {
  return fp_rounding_mode != fp_round_toward_zero && fp_rounding_mode != fp_round_down &&
         fp_rounding_mode != fp_round_up;
}

// A non-zero magnitude below 1 rounded to an integer keeps its sign and becomes 1 or 0: 1 when nearest-even
// and above one half, or when the mode rounds away from zero for that sign.
inline bool rounds_to_one(bool sign, bool above_half) { return nearest() ? above_half : rounds_away(sign); }

}  // namespace fp_wide
