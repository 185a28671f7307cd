// Bit-for-bit comparison of the soft float against the host: x87 long double for extended, SSE for single and
// double, GCC's __float128 (libgcc, libquadmath) for quad. Built with -frounding-math; every host operand and
// result passes through a volatile so the compiler neither folds nor moves the operation across the mode and
// flag calls. Where the host gives a NaN only NaN-ness and the invalid flag are compared.
#include <gtest/gtest.h>

#include <cfenv>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>

#include "cpu/m68k/float/fp.h"

#if LDBL_MANT_DIG == 64 && defined(__SIZEOF_FLOAT128__) && defined(__x86_64__)
// The three conditions stand for an 80-bit x87 long double, a compiler with __float128, and
// x86-64, where float and double arithmetic runs on SSE. If one fails, the whole comparison
// compiles out and a single skipped test remains.
#define FP_HOST_ORACLE 1
#include <fpu_control.h>
#include <quadmath.h>
#endif

#ifndef FP_ORACLE_CASES
// A build may define this to lengthen or shorten the run. It counts loop passes, not comparisons:
// the extended arithmetic test makes 4 modes * 3 precisions * 1500 = 18000 operand pairs, and
// other tests multiply it by 2 or 3.
#define FP_ORACLE_CASES 1500
#endif
#ifndef FP_ORACLE_SUITE
// A build may define another suite name. The skip test at the end of the file does not use this
// macro and keeps its fixed name.
#define FP_ORACLE_SUITE FpOracle
#endif

namespace {

constexpr int cases_per_run = FP_ORACLE_CASES;

#ifdef FP_HOST_ORACLE

// ---- Host state ----

constexpr int host_modes[4] = {FE_TONEAREST, FE_TOWARDZERO, FE_DOWNWARD, FE_UPWARD};
// These are the values given to fp_extended_precision, not significand widths. set_host_precision
// translates them to the x87 control settings of 64, 53 and 24 significand bits.
constexpr int precisions[3] = {80, 64, 32};

// Rewrites only the precision field of the x87 control word. The mask for extended has both bits
// of the field set, so clearing it empties the field before the new value goes in. The setting
// narrows the significand but not the exponent range, and SSE arithmetic ignores it.
void set_host_precision(int precision) {
  fpu_control_t cw;
  _FPU_GETCW(cw);
  cw &= ~_FPU_EXTENDED;
  cw |= precision == 64 ? _FPU_DOUBLE : precision == 32 ? _FPU_SINGLE : _FPU_EXTENDED;
  _FPU_SETCW(cw);
}

// Runs f under the given mode and x87 precision; returns the host's flags (the denormal bit is never counted).
template <class F>
int host_run(int mode, int precision, F f) {
  // The index has to mean the same to both sides: 0 nearest, 1 toward zero, 2 down, 3 up, because
  // ours_run stores the same number in fp_rounding_mode. fesetround sets the x87 and the SSE
  // control registers together.
  std::fesetround(host_modes[mode]);
  set_host_precision(precision);
  // Clearing comes last before f, so whatever the test code raised earlier is not charged to the
  // operation.
  std::feclearexcept(FE_ALL_EXCEPT);
  f();
  // The flags are read before the mode and precision are restored. 0x3D is binary 111101: it keeps
  // invalid, divide by zero, overflow, underflow and inexact and drops bit 1, the x86 denormal
  // flag. The bits stay where the host has them, so the soft float's flags must use the same
  // positions for compare to match them.
  int flags = std::fetestexcept(FE_ALL_EXCEPT) & 0x3D;
  set_host_precision(80);
  std::fesetround(FE_TONEAREST);
  return flags;
}

// Counterpart of host_run for the soft float, whose mode, precision and flags are globals. They
// are set before f and the flags are copied out straight after it; then mode and precision return
// to nearest and 80, so no case inherits the settings of the one before.
template <class F>
std::uint8_t ours_run(int mode, int precision, F f) {
  fp_rounding_mode = static_cast<std::uint8_t>(mode);
  fp_extended_precision = static_cast<std::int8_t>(precision);
  fp_exception_flags = 0;
  f();
  std::uint8_t flags = fp_exception_flags;
  fp_rounding_mode = 0;
  fp_extended_precision = 80;
  return flags;
}

// ---- Bits of host values ----

long double host_of(fp_extended x) {
  // A long double takes 16 bytes here but only 10 carry the value. Zeroing the buffer gives the
  // padding a known content. The two fields are copied one by one, so the layout of fp_extended
  // itself does not matter.
  unsigned char bytes[sizeof(long double)] = {};
  std::memcpy(bytes, &x.significand, 8);  // significand first in memory
  std::memcpy(bytes + 8, &x.sign_exponent, 2);
  long double v;
  std::memcpy(&v, bytes, sizeof v);
  return v;
}
fp_extended extended_of(long double v) {
  unsigned char bytes[sizeof(long double)];
  std::memcpy(bytes, &v, sizeof v);
  fp_extended x;
  std::memcpy(&x.significand, bytes, 8);
  std::memcpy(&x.sign_exponent, bytes + 8, 2);
  return x;
}
__float128 host_of(fp_quad x) {
  // The host is little-endian, so the low word goes first in memory. quad_of undoes this with the
  // same order; changing one without the other would swap the halves of each operand or result.
  std::uint64_t words[2] = {x.low, x.high};
  __float128 v;
  std::memcpy(&v, words, 16);
  return v;
}
fp_quad quad_of(__float128 v) {
  std::uint64_t words[2];
  std::memcpy(words, &v, 16);
  return {words[1], words[0]};
}
// This and the three functions below copy bits rather than convert values, so a signalling NaN
// keeps its quiet bit clear and both sides see the same operand.
float host_of_single(fp_single x) {
  float v;
  std::memcpy(&v, &x, 4);
  return v;
}
fp_single single_of(float v) {
  fp_single x;
  std::memcpy(&x, &v, 4);
  return x;
}
double host_of_double(fp_double x) {
  double v;
  std::memcpy(&v, &x, 8);
  return v;
}
fp_double double_of(double v) {
  fp_double x;
  std::memcpy(&x, &v, 8);
  return x;
}

// ---- Text and comparison ----

std::string hex(std::uint64_t v, int digits) {
  // digits is a minimum width with zero padding. The longest value, 16 hex digits and the
  // terminator, fits in the 24 bytes.
  char buffer[24];
  std::snprintf(buffer, sizeof buffer, "%0*llx", digits, static_cast<unsigned long long>(v));
  return buffer;
}
std::string text(fp_single x) { return hex(x, 8); }
std::string text(fp_double x) { return hex(x, 16); }
std::string text(fp_extended x) { return hex(x.sign_exponent, 4) + ":" + hex(x.significand, 16); }
std::string text(fp_quad x) { return hex(x.high, 16) + ":" + hex(x.low, 16); }
// The cast to unsigned 32 bits comes before the widening to 64, so -1 prints as ffffffff and not
// as sixteen f digits.
std::string text(std::int32_t x) { return hex(static_cast<std::uint32_t>(x), 8); }
std::string text(std::int64_t x) { return hex(static_cast<std::uint64_t>(x), 16); }

// Equality here is equality of bits, not of numbers: +0 and -0 differ, and so do two encodings of
// one value. The two structs need their own overloads; the template below serves the formats and
// results that are plain integers.
bool same(fp_extended a, fp_extended b) { return a.sign_exponent == b.sign_exponent && a.significand == b.significand; }
bool same(fp_quad a, fp_quad b) { return a.high == b.high && a.low == b.low; }
template <class T>
bool same(T a, T b) {
  return a == b;
}

bool is_nan(fp_single x) { return fp_single_is_nan(x); }
bool is_nan(fp_double x) { return fp_double_is_nan(x); }
bool is_nan(fp_extended x) { return fp_extended_is_nan(x); }
bool is_nan(fp_quad x) { return fp_quad_is_nan(x); }
// Integer results, including those of the predicates, land here and are never treated as NaN, so
// compare checks them in full with all their flags.
template <class T>
bool is_nan(T) {
  return false;
}

// One instance collects the counts of the whole process. The tests add to it without resetting it,
// so the print limit in compare and the closing report cover the tests together.
struct tally {
  long cases = 0;
  long mismatches = 0;
  std::map<std::string, long> by_operation;
};
tally totals;

// Compares one case; prints the first few failures of a run in full.
template <class R>
void compare(const char* op, const std::string& operands, int mode, int precision, R ours, int our_flags, R host,
             int host_flags) {
  ++totals.cases;
  // When the host gives a NaN, ours must be one too and the invalid bit must agree: the XOR leaves
  // a one where the two flag sets differ, and the mask looks at that bit alone. In the other case
  // the bits and the complete flag sets must match, so a NaN of ours against a number of the host
  // fails.
  bool ok = is_nan(host) ? is_nan(ours) && ((our_flags ^ host_flags) & fp_flag_invalid) == 0
                         : same(ours, host) && our_flags == host_flags;
  if (ok) return;
  ++totals.by_operation[op];
  // Each mismatch is counted, but only the first 40 are printed, so a systematic error does not
  // flood the log. Beyond that the count still rises, which is why the tests also check
  // totals.mismatches at their end.
  if (++totals.mismatches <= 40) {
    ADD_FAILURE() << op << "(" << operands << ") mode " << mode << " precision " << precision << ": ours " << text(ours)
                  << " flags " << hex(our_flags, 2) << ", host " << text(host) << " flags " << hex(host_flags, 2);
  }
}

class oracle_report : public ::testing::Environment {
 public:
  // The framework calls this once after the last test, when the tally is complete. The map keeps
  // the operations in alphabetical order.
  void TearDown() override {
    for (const auto& [op, count] : totals.by_operation) std::printf("  %s: %ld mismatches\n", op.c_str(), count);
    std::printf("fp oracle: %ld cases, %ld mismatches\n", totals.cases, totals.mismatches);
  }
};
// The initialiser registers the report before main runs, so the file needs no main of its own. The
// framework takes ownership of the object and deletes it.
const auto* report = ::testing::AddGlobalTestEnvironment(new oracle_report);

// ---- Operand generation: fixed seeds, biased toward the awkward places ----

struct generator {
  // The state is just a counter moved on by a fixed odd step, and the output is a scrambled copy
  // of it. A given seed therefore replays the same operands on each run. Adding or removing one
  // draw anywhere in a test shifts the operands that follow it.
  std::uint64_t state;
  std::uint64_t next() {
    state += 0x9E3779B97F4A7C15ull;
    std::uint64_t z = state;
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
  }
  // Gives 0 to n - 1. n must be positive, since zero would divide by zero. below(2) serves as a
  // coin toss throughout.
  int below(int n) { return static_cast<int>(next() % static_cast<std::uint64_t>(n)); }

  // A fraction of `bits` bits (1-64): zeros, all ones, single bits, runs of ones, or random.
  std::uint64_t fraction(int bits) {
    // A shift by 64 is undefined for a 64-bit value, so the full width has its own branch.
    std::uint64_t mask = bits == 64 ? ~0ull : (1ull << bits) - 1;
    switch (below(9)) {
      case 0:
        return 0;
      case 1:
        return mask;
      case 2:
        return 1ull << below(bits);
      case 3: {
        // A run of ones from bit lo to bit hi inclusive. With lo = 2 and hi = 4 the length is 3,
        // giving ((1 << 3) - 1) << 2 = 11100 in binary. lo is below bits, so the argument of the
        // second draw is at least 1. A run of 64 ones again avoids the undefined shift.
        int lo = below(bits), hi = lo + below(bits - lo);
        std::uint64_t run = (hi - lo + 1 >= 64) ? ~0ull : ((1ull << (hi - lo + 1)) - 1) << lo;
        return run & mask;
      }
      case 4:
        return mask ^ (1ull << below(bits));
      case 5:
        // Ones at the top and zeros below: with 8 bits and a shift of 3 the result is 11111000.
        return (mask << below(bits)) & mask;
      case 6:
        // The lowest bit is forced on, so losing even the last place makes a result inexact.
        return (next() & mask) | 1;
      default:
        return next() & mask;
    }
  }

  // Picks a biased exponent between 0 and max. fraction_bits counts the integer bit as well, so
  // callers pass 24, 53, 64 or 113. For single (max 255, bias 127) the groups are zero and
  // subnormal, infinity and NaN, 1 to 3, 252 to 254, 1 to 26, 123 to 131, 127 to 154, 1 to 254,
  // and 87 to 167.
  int exponent(int max, int bias, int fraction_bits) {
    switch (below(12)) {
      case 0:
        return 0;
      case 1:
        return max;
      case 2:
        return 1 + below(3);
      case 3:
        return max - 1 - below(3);
      case 4:
        return 1 + below(fraction_bits + 2);
      case 5:
      case 6:
        return bias - 4 + below(9);
      case 7:
        // Magnitudes from 1 to past the point where the last fraction bit weighs one. Over this
        // range rounding to an integer goes from dropping nearly the whole fraction to changing
        // nothing.
        return bias + below(fraction_bits + 4);
      case 8:
        return 1 + below(max - 1);
      default:
        // The last three draws in twelve stay within 40 binary places of 1, so products and
        // quotients usually remain in range and the rounding is tested rather than overflow.
        return bias - 40 + below(81);
    }
  }

  // At the maximum exponent: a NaN one time in three, else an infinity.
  bool want_nan() { return below(3) == 0; }
};

// Canonical extended operands: integer bit set exactly when the exponent is non-zero.
fp_extended make_extended(generator& g, int exponent) {
  bool sign = g.below(2);
  std::uint64_t fraction = g.fraction(63);
  // At the top exponent a zero fraction means infinity and any other means NaN. When a NaN is
  // wanted but the fraction came out zero, it becomes either the quiet bit alone, a quiet NaN, or
  // the lowest bit alone, a signalling NaN.
  if (exponent == 0x7FFF) {
    if (!g.want_nan())
      fraction = 0;
    else if (fraction == 0)
      fraction = g.below(2) ? 0x4000000000000000ull : 1;
  }
  // Exponent 0 leaves the integer bit clear, so the value is zero or subnormal. Setting the bit
  // for the other exponents avoids encodings that x87 rejects as invalid operands.
  std::uint64_t significand = exponent ? (0x8000000000000000ull | fraction) : fraction;
  return {static_cast<std::uint16_t>((sign ? 0x8000 : 0) | exponent), significand};
}

fp_extended random_extended(generator& g) { return make_extended(g, g.exponent(0x7FFF, 0x3FFF, 64)); }

// A second operand related to the first: equal or near exponents, the same value or a neighbour, or unrelated.
fp_extended partner_extended(generator& g, fp_extended a) {
  int e = a.sign_exponent & 0x7FFF;
  switch (g.below(8)) {
    case 0:
      return make_extended(g, e);
    case 1: {
      // Moves the exponent by -2 to +2 and clamps it. Without the clamp 0x7FFF + 1 would run into
      // the sign bit and a negative value would set the upper bits of the word.
      int near = e + g.below(5) - 2;
      return make_extended(g, near < 0 ? 0 : near > 0x7FFF ? 0x7FFF : near);
    }
    case 2:
      return a;
    case 3: {
      fp_extended b = a;
      // Changes one of the four lowest bits, so a subtraction cancels nearly the whole
      // significand. At exponent 0x7FFF this also turns an infinity into a NaN: 8000000000000000
      // becomes, for instance, 8000000000000001, a signalling one.
      b.significand ^= 1ull << g.below(4);
      if (e == 0)
        b.significand &= 0x7FFFFFFFFFFFFFFFull;
      else
        b.significand |= 0x8000000000000000ull;
      if (g.below(2)) b.sign_exponent ^= 0x8000;
      return b;
    }
    case 4: {
      // A distance of -70 to +69 reaches past the 64-bit significand on both sides. The smaller
      // operand of a sum may then lie wholly below the last place and count only towards rounding
      // and inexact.
      int far = e + g.below(140) - 70;
      return make_extended(g, far < 0 ? 0 : far > 0x7FFF ? 0x7FFF : far);
    }
    default:
      return random_extended(g);
  }
}

fp_quad make_quad(generator& g, int exponent) {
  bool sign = g.below(2);
  std::uint64_t high = g.fraction(48), low = g.fraction(64);
  // In a quarter of the cases the low word repeats the lowest bit of the high word. The run of
  // equal bits then crosses the word boundary, where a carry or borrow has to pass from one half
  // to the other.
  if (g.below(4) == 0) low = high & 1 ? ~0ull : 0;
  if (exponent == 0x7FFF) {
    if (!g.want_nan())
      high = low = 0;
    else if ((high | low) == 0)
      (g.below(2) ? high : low) = g.below(2) ? 0x800000000000ull : 1;
  }
  return {(sign ? 0x8000000000000000ull : 0) | (static_cast<std::uint64_t>(exponent) << 48) | high, low};
}

fp_quad random_quad(generator& g) { return make_quad(g, g.exponent(0x7FFF, 0x3FFF, 113)); }

fp_quad partner_quad(generator& g, fp_quad a) {
  int e = (a.high >> 48) & 0x7FFF;
  switch (g.below(7)) {
    case 0:
      return make_quad(g, e);
    case 1: {
      int near = e + g.below(5) - 2;
      return make_quad(g, near < 0 ? 0 : near > 0x7FFF ? 0x7FFF : near);
    }
    case 2:
      return a;
    case 3: {
      fp_quad b = a;
      b.low ^= 1ull << g.below(4);
      if (g.below(2)) b.high ^= 0x8000000000000000ull;
      return b;
    }
    case 4: {
      // The range of -120 to +119 exceeds the 113-bit significand, for the same reason as the 70
      // places used for extended.
      int far = e + g.below(240) - 120;
      return make_quad(g, far < 0 ? 0 : far > 0x7FFF ? 0x7FFF : far);
    }
    default:
      return random_quad(g);
  }
}

// Single and double share one generator over their layout.
template <class T, int fraction_bits, int max, int bias>
T make_small(generator& g, int exponent) {
  bool sign = g.below(2);
  std::uint64_t fraction = g.fraction(fraction_bits);
  if (exponent == max) {
    if (!g.want_nan())
      fraction = 0;
    else if (fraction == 0)
      fraction = g.below(2) ? 1ull << (fraction_bits - 1) : 1;
  }
  // The integer bit is implied in these formats, so the fields are simply joined and exponent 0
  // needs no special care. For single, exponent 0x7F with a zero fraction gives 0x7F << 23 =
  // 3F800000, which is 1.0.
  return static_cast<T>((static_cast<std::uint64_t>(sign) << (sizeof(T) * 8 - 1)) |
                        (static_cast<std::uint64_t>(exponent) << fraction_bits) | fraction);
}

template <class T, int fraction_bits, int max, int bias>
T random_small(generator& g) {
  // The added 1 counts the implied integer bit, to match the 64 and 113 passed for the wider
  // formats.
  return make_small<T, fraction_bits, max, bias>(g, g.exponent(max, bias, fraction_bits + 1));
}

template <class T, int fraction_bits, int max, int bias>
T partner_small(generator& g, T a) {
  // max is the exponent field with all bits set, so it also serves as the mask that removes the
  // sign.
  int e = static_cast<int>((a >> fraction_bits) & max);
  switch (g.below(7)) {
    case 0:
      return make_small<T, fraction_bits, max, bias>(g, e);
    case 1: {
      int near = e + g.below(5) - 2;
      return make_small<T, fraction_bits, max, bias>(g, near < 0 ? 0 : near > max ? max : near);
    }
    case 2:
      return a;
    case 3:
      return static_cast<T>(a ^ (T{1} << g.below(3)) ^ (g.below(2) ? T{1} << (sizeof(T) * 8 - 1) : 0));
    case 4: {
      // The reach follows the format: -31 to +30 for single and -60 to +59 for double, a few
      // places beyond the significand on both sides.
      int far = e + g.below(2 * (fraction_bits + 8)) - (fraction_bits + 8);
      return make_small<T, fraction_bits, max, bias>(g, far < 0 ? 0 : far > max ? max : far);
    }
    default:
      return random_small<T, fraction_bits, max, bias>(g);
  }
}

fp_single random_single(generator& g) { return random_small<fp_single, 23, 0xFF, 0x7F>(g); }
fp_single partner_single(generator& g, fp_single a) { return partner_small<fp_single, 23, 0xFF, 0x7F>(g, a); }
fp_double random_double(generator& g) { return random_small<fp_double, 52, 0x7FF, 0x3FF>(g); }
fp_double partner_double(generator& g, fp_double a) { return partner_small<fp_double, 52, 0x7FF, 0x3FF>(g, a); }

#endif  // FP_HOST_ORACLE

}  // namespace

#ifdef FP_HOST_ORACLE

namespace {

template <class Ours, class Host, class Convert>
void check(const char* op, const std::string& operands, int mode, int precision, Ours ours, Host host,
           Convert convert) {
  // Runs the two sides in turn under the same settings, ours first. The host's value is converted
  // to bits only after host_run has read the flags and restored its state, so the conversion
  // cannot disturb them. Both results must end up the same type, since compare deduces one type
  // from them.
  decltype(ours()) our_result{};
  int our_flags = ours_run(mode, precision, [&] { our_result = ours(); });
  decltype(host()) host_result{};
  int host_flags = host_run(mode, precision, [&] { host_result = host(); });
  compare(op, operands, mode, precision, our_result, our_flags, convert(host_result), host_flags);
}

// The host's integer conversions give an indefinite value out of range; the soft float saturates instead, so
// out-of-range results are compared against the saturated value with invalid alone.
template <class Ours>
void check_int32(const char* op, const std::string& operands, bool negative, int mode, Ours ours, long long host_value,
                 int host_flags) {
  std::int32_t our_result = 0;
  int our_flags = ours_run(mode, 80, [&] { our_result = ours(); });
  std::int32_t expected = static_cast<std::int32_t>(host_value);
  // The host rounded to 64 bits, so the 32-bit limit is applied here. For 2^31 + 0.5 in nearest
  // mode it gives 2147483648 with inexact; the expected result becomes INT32_MAX with invalid
  // alone, and the inexact flag is dropped. The sign comes from the operand because the host's
  // indefinite value is negative for both signs.
  if ((host_flags & fp_flag_invalid) || host_value < INT32_MIN || host_value > INT32_MAX) {
    expected = negative ? INT32_MIN : INT32_MAX;
    host_flags = fp_flag_invalid;
  }
  compare(op, operands, mode, 80, our_result, our_flags, expected, host_flags);
}

template <class Ours>
void check_int64(const char* op, const std::string& operands, bool negative, int mode, Ours ours, long long host_value,
                 int host_flags) {
  std::int64_t our_result = 0;
  int our_flags = ours_run(mode, 80, [&] { our_result = ours(); });
  std::int64_t expected = host_value;
  // Rounding can leave the range even when the operand is below 2^63. The extended value 2^63 -
  // 0.5 rounds to 2^63 in nearest mode, the host raises invalid, and INT64_MAX is expected. The
  // negative counterpart rounds to -2^63, which fits, and stays an ordinary inexact result.
  if (host_flags & fp_flag_invalid) {
    expected = negative ? INT64_MIN : INT64_MAX;
    host_flags = fp_flag_invalid;
  }
  compare(op, operands, mode, 80, our_result, our_flags, expected, host_flags);
}

// Rounds by the host in the given mode, or toward zero for the truncating forms.
template <class F>
long long host_integer(int mode, bool toward_zero, int& flags, F f) {
  long long value = 0;
  flags = host_run(mode, 80, [&] {
    // The override comes after host_run has set the mode, and host_run puts nearest back
    // afterwards. The soft float still runs under the original mode, so its toward-zero forms must
    // give the same result whatever that mode is.
    if (toward_zero) std::fesetround(FE_TOWARDZERO);
    volatile long long r = f();
    value = r;
  });
  return value;
}

// Passed as the converter where the host's result is already an integer and needs no change of
// form.
auto keep = [](auto v) { return v; };

std::int64_t random_integer(generator& g) {
  switch (g.below(6)) {
    case 0:
      return static_cast<std::int32_t>(g.next());
    case 1:
      return static_cast<std::int64_t>(g.next());
    case 2:
      // The random shift spreads the magnitudes evenly over bit lengths; unshifted values would
      // nearly all have 60 bits or more.
      return (g.below(2) ? -1 : 1) * static_cast<std::int64_t>(g.next() >> g.below(64));
    case 3:
      return static_cast<std::int64_t>(1ull << g.below(64)) * (g.below(2) ? -1 : 1);
    case 4:
      return g.below(2) ? INT64_MIN : INT32_MIN;
    default:
      // A string of up to 62 ones. Once longer than the target's significand it rounds up with a
      // carry through all its bits: in single, 2^30 - 1 becomes 2^30 in nearest mode. The final OR
      // turns a string of length zero into 1.
      return (g.below(2) ? -1 : 1) * static_cast<std::int64_t>(((1ull << g.below(63)) - 1) | 1);
  }
}

}  // namespace

TEST(FP_ORACLE_SUITE, ExtendedArithmeticMatchesX87AtEveryModeAndPrecision) {
  // One generator runs through the whole test, so each mode and precision gets different operands
  // instead of repeating one set.
  generator g{0x5EED0001};
  for (int mode = 0; mode < 4; ++mode) {
    for (int precision : precisions) {
      for (int i = 0; i < cases_per_run; ++i) {
        fp_extended a = random_extended(g), b = partner_extended(g, a);
        // The partner is derived from a, so without the swap the derived operand would always come
        // second. Order matters for subtraction, division and remainder.
        if (g.below(2)) std::swap(a, b);
        volatile long double va = host_of(a), vb = host_of(b);
        std::string ops = text(a) + ", " + text(b);
        auto to_ext = [](long double v) { return extended_of(v); };
        check(
            "fp_extended_add", ops, mode, precision, [&] { return fp_extended_add(a, b); },
            [&] {
              volatile long double r = va + vb;
              return (long double)r;
            },
            to_ext);
        check(
            "fp_extended_subtract", ops, mode, precision, [&] { return fp_extended_subtract(a, b); },
            [&] {
              volatile long double r = va - vb;
              return (long double)r;
            },
            to_ext);
        check(
            "fp_extended_multiply", ops, mode, precision, [&] { return fp_extended_multiply(a, b); },
            [&] {
              volatile long double r = va * vb;
              return (long double)r;
            },
            to_ext);
        check(
            "fp_extended_divide", ops, mode, precision, [&] { return fp_extended_divide(a, b); },
            [&] {
              volatile long double r = va / vb;
              return (long double)r;
            },
            to_ext);
        check(
            "fp_extended_square_root", text(a), mode, precision, [&] { return fp_extended_square_root(a); },
            [&] {
              volatile long double r = sqrtl(va);
              return (long double)r;
            },
            to_ext);
        // The x87 precision field acts on add, subtract, multiply, divide and square root only, so
        // remainder and rounding to an integer are compared at full precision alone.
        if (precision == 80) {
          check(
              "fp_extended_remainder", ops, mode, precision, [&] { return fp_extended_remainder(a, b); },
              [&] {
                // This is the IEEE remainder, whose quotient is rounded to nearest with ties to
                // even. For 5 and 3 the quotient 1.67 becomes 2 and the result is 5 - 6 = -1,
                // where a truncating remainder would give 2.
                volatile long double r = remainderl(va, vb);
                return (long double)r;
              },
              to_ext);
          check(
              "fp_extended_round_to_integer", text(a), mode, precision, [&] { return fp_extended_round_to_integer(a); },
              [&] {
                volatile long double r = rintl(va);
                return (long double)r;
              },
              to_ext);
        }
      }
    }
  }
  EXPECT_EQ(totals.mismatches, 0);
}

TEST(FP_ORACLE_SUITE, ExtendedConversionsAndPredicatesMatchX87) {
  generator g{0x5EED0002};
  for (int mode = 0; mode < 4; ++mode) {
    for (int i = 0; i < cases_per_run * 2; ++i) {
      fp_extended a = random_extended(g), b = partner_extended(g, a);
      volatile long double va = host_of(a), vb = host_of(b);
      std::string ops = text(a);
      check(
          "fp_extended_to_single", ops, mode, 80, [&] { return fp_extended_to_single(a); },
          [&] {
            volatile float r = (float)va;
            return (float)r;
          },
          [](float v) { return single_of(v); });
      check(
          "fp_extended_to_double", ops, mode, 80, [&] { return fp_extended_to_double(a); },
          [&] {
            volatile double r = (double)va;
            return (double)r;
          },
          [](double v) { return double_of(v); });
      check(
          "fp_extended_to_quad", ops, mode, 80, [&] { return fp_extended_to_quad(a); },
          [&] {
            volatile __float128 r = (__float128)va;
            return (__float128)r;
          },
          [](__float128 v) { return quad_of(v); });
      int e = a.sign_exponent & 0x7FFF;
      bool negative = a.sign_exponent >> 15;
      // 0x403E is the exponent of 2^63. Below it the magnitude is less than 2^63, which keeps
      // infinities and NaNs out, so the sign alone tells which limit an overflow saturates to.
      if (e < 0x403E) {
        for (bool toward_zero : {false, true}) {
          int flags;
          // The host rounds once per direction and the value serves both widths; check_int32
          // narrows it.
          long long r = host_integer(mode, toward_zero, flags, [&] { return llrintl(va); });
          if (toward_zero) {
            check_int32(
                "fp_extended_to_int32_toward_zero", ops, negative, mode,
                [&] { return fp_extended_to_int32_toward_zero(a); }, r, flags);
            check_int64(
                "fp_extended_to_int64_toward_zero", ops, negative, mode,
                [&] { return fp_extended_to_int64_toward_zero(a); }, r, flags);
          } else {
            check_int32(
                "fp_extended_to_int32", ops, negative, mode, [&] { return fp_extended_to_int32(a); }, r, flags);
            check_int64(
                "fp_extended_to_int64", ops, negative, mode, [&] { return fp_extended_to_int64(a); }, r, flags);
          }
        }
      }
      std::string pair = text(a) + ", " + text(b);
      check(
          "fp_extended_equal", pair, mode, 80, [&] { return fp_extended_equal(a, b); },
          [&] {
            volatile int r = va == vb;
            return (int)r;
          },
          keep);
      // The host's < and <= raise invalid for a quiet NaN as well, whereas == does so only for a
      // signalling one. The quiet forms below use std::isless and std::islessequal, which compare
      // without raising invalid for quiet NaNs.
      check(
          "fp_extended_less", pair, mode, 80, [&] { return fp_extended_less(a, b); },
          [&] {
            volatile int r = va < vb;
            return (int)r;
          },
          keep);
      check(
          "fp_extended_less_equal", pair, mode, 80, [&] { return fp_extended_less_equal(a, b); },
          [&] {
            volatile int r = va <= vb;
            return (int)r;
          },
          keep);
      check(
          "fp_extended_less_quiet", pair, mode, 80, [&] { return fp_extended_less_quiet(a, b); },
          [&] {
            volatile int r = std::isless(va, vb);
            return (int)r;
          },
          keep);
      check(
          "fp_extended_less_equal_quiet", pair, mode, 80, [&] { return fp_extended_less_equal_quiet(a, b); },
          [&] {
            volatile int r = std::islessequal(va, vb);
            return (int)r;
          },
          keep);
      // Signalling equality: two signalling comparisons of the host, true only when the values are equal.
      check(
          "fp_extended_equal_signaling", pair, mode, 80, [&] { return fp_extended_equal_signaling(a, b); },
          [&] {
            // With a NaN the first comparison is false but has already raised invalid, so skipping
            // the second loses no flag.
            volatile int r = va <= vb && va >= vb;
            return (int)r;
          },
          keep);

      std::int64_t n = random_integer(g);
      volatile std::int64_t vn = n;
      // Keeps the low 32 bits of n. The soft float's argument is narrowed by the same cast, so
      // both sides convert the same number, although the printed operand is the full 64-bit n.
      volatile std::int32_t vn32 = static_cast<std::int32_t>(n);
      check(
          "fp_int64_to_extended", text(n), mode, 80, [&] { return fp_int64_to_extended(n); },
          [&] {
            volatile long double r = (long double)vn;
            return (long double)r;
          },
          [](long double v) { return extended_of(v); });
      check(
          "fp_int32_to_extended", text(n), mode, 80, [&] { return fp_int32_to_extended(static_cast<std::int32_t>(n)); },
          [&] {
            volatile long double r = (long double)vn32;
            return (long double)r;
          },
          [](long double v) { return extended_of(v); });
      // Widening is exact for any single or double, subnormals included. The only flag expected
      // from these two conversions is invalid, for a signalling NaN.
      fp_single s = random_single(g);
      fp_double d = random_double(g);
      volatile float vs = host_of_single(s);
      volatile double vd = host_of_double(d);
      check(
          "fp_single_to_extended", text(s), mode, 80, [&] { return fp_single_to_extended(s); },
          [&] {
            volatile long double r = (long double)vs;
            return (long double)r;
          },
          [](long double v) { return extended_of(v); });
      check(
          "fp_double_to_extended", text(d), mode, 80, [&] { return fp_double_to_extended(d); },
          [&] {
            volatile long double r = (long double)vd;
            return (long double)r;
          },
          [](long double v) { return extended_of(v); });
      fp_quad q = random_quad(g);
      volatile __float128 vq = host_of(q);
      check(
          "fp_quad_to_extended", text(q), mode, 80, [&] { return fp_quad_to_extended(q); },
          [&] {
            volatile long double r = (long double)vq;
            return (long double)r;
          },
          [](long double v) { return extended_of(v); });
    }
  }
  EXPECT_EQ(totals.mismatches, 0);
}

namespace {

// ---- Single and double against SSE ----

// A zero remainder takes the sign of the dividend (IEEE 754); glibc's remainder and remainderq form it by a
// subtraction and so give -0 in the downward mode (+0 upward) whatever the dividend's sign.
template <class T, class Back>
auto zero_remainder_sign(T a, Back back) {
  // a is the dividend, held by value in the returned converter. Masking off the sign matches both
  // zeros. For 6 and 3 in single, downward mode, the host's 80000000 becomes 00000000, the sign of
  // 6. Non-zero results and NaNs pass through unchanged.
  return [a, back](auto v) {
    T r = back(v);
    constexpr T sign = T{1} << (sizeof(T) * 8 - 1);
    return (r & ~sign) == 0 ? static_cast<T>(a & sign) : r;
  };
}

// Binds the soft float's functions and the host's operations for one format under common names.
// sweep_small uses only these names, so a member added for one format must be added to the other
// as well.
struct single_ops {
  using bits = fp_single;
  using host = float;
  static bits random(generator& g) { return random_single(g); }
  static bits partner(generator& g, bits a) { return partner_single(g, a); }
  static host to_host(bits x) { return host_of_single(x); }
  static bits of_host(host v) { return single_of(v); }
  static host host_sqrt(host v) { return sqrtf(v); }
  static host host_remainder(host a, host b) { return remainderf(a, b); }
  static host host_rint(host v) { return rintf(v); }
  // Names sharing one auto declaration must have the same type, so functions are grouped by
  // signature: two operands here, one operand next, then the conversions by result type.
  static constexpr auto add = fp_single_add, subtract = fp_single_subtract, multiply = fp_single_multiply,
                        divide = fp_single_divide, remainder = fp_single_remainder;
  static constexpr auto square_root = fp_single_square_root, round_to_integer = fp_single_round_to_integer;
  static constexpr auto to_int32 = fp_single_to_int32, to_int32_toward_zero = fp_single_to_int32_toward_zero;
  static constexpr auto to_int64 = fp_single_to_int64, to_int64_toward_zero = fp_single_to_int64_toward_zero;
  static constexpr auto from_int32 = fp_int32_to_single;
  static constexpr auto from_int64 = fp_int64_to_single;
  static constexpr auto to_quad = fp_single_to_quad;
  static constexpr auto equal = fp_single_equal, less = fp_single_less, less_equal = fp_single_less_equal,
                        less_quiet = fp_single_less_quiet, less_equal_quiet = fp_single_less_equal_quiet,
                        equal_signaling = fp_single_equal_signaling;
  // 0xBD - 0x7F = 62, so the largest value let through is just under 2^63 and the host's 64-bit
  // conversion applies.
  static constexpr int integer_limit_exponent = 0xBD;  // below 2^63
  static int exponent(bits x) { return (x >> 23) & 0xFF; }
};

struct double_ops {
  using bits = fp_double;
  using host = double;
  static bits random(generator& g) { return random_double(g); }
  static bits partner(generator& g, bits a) { return partner_double(g, a); }
  static host to_host(bits x) { return host_of_double(x); }
  static bits of_host(host v) { return double_of(v); }
  static host host_sqrt(host v) { return std::sqrt(v); }
  static host host_remainder(host a, host b) { return std::remainder(a, b); }
  static host host_rint(host v) { return std::rint(v); }
  static constexpr auto add = fp_double_add, subtract = fp_double_subtract, multiply = fp_double_multiply,
                        divide = fp_double_divide, remainder = fp_double_remainder;
  static constexpr auto square_root = fp_double_square_root, round_to_integer = fp_double_round_to_integer;
  static constexpr auto to_int32 = fp_double_to_int32, to_int32_toward_zero = fp_double_to_int32_toward_zero;
  static constexpr auto to_int64 = fp_double_to_int64, to_int64_toward_zero = fp_double_to_int64_toward_zero;
  static constexpr auto from_int32 = fp_int32_to_double;
  static constexpr auto from_int64 = fp_int64_to_double;
  static constexpr auto to_quad = fp_double_to_quad;
  static constexpr auto equal = fp_double_equal, less = fp_double_less, less_equal = fp_double_less_equal,
                        less_quiet = fp_double_less_quiet, less_equal_quiet = fp_double_less_equal_quiet,
                        equal_signaling = fp_double_equal_signaling;
  // 0x43D - 0x3FF = 62, the same limit as for single.
  static constexpr int integer_limit_exponent = 0x43D;
  static int exponent(bits x) { return (x >> 52) & 0x7FF; }
};

// Runs one format through its arithmetic, comparisons and conversions in the four modes. The
// operation names carry no format, so the closing report adds single and double together; in a
// printed failure the operand width, 8 or 16 digits, tells them apart.
template <class O>
void sweep_small(std::uint64_t seed) {
  using host = typename O::host;
  generator g{seed};
  auto back = [](host v) { return O::of_host(v); };
  for (int mode = 0; mode < 4; ++mode) {
    for (int i = 0; i < cases_per_run * 3; ++i) {
      typename O::bits a = O::random(g), b = O::partner(g, a);
      if (g.below(2)) std::swap(a, b);
      volatile host va = O::to_host(a), vb = O::to_host(b);
      std::string ops = text(a) + ", " + text(b);
      check(
          "add", ops, mode, 80, [&] { return O::add(a, b); },
          [&] {
            volatile host r = va + vb;
            return (host)r;
          },
          back);
      check(
          "subtract", ops, mode, 80, [&] { return O::subtract(a, b); },
          [&] {
            volatile host r = va - vb;
            return (host)r;
          },
          back);
      check(
          "multiply", ops, mode, 80, [&] { return O::multiply(a, b); },
          [&] {
            volatile host r = va * vb;
            return (host)r;
          },
          back);
      check(
          "divide", ops, mode, 80, [&] { return O::divide(a, b); },
          [&] {
            volatile host r = va / vb;
            return (host)r;
          },
          back);
      check(
          "remainder", ops, mode, 80, [&] { return O::remainder(a, b); },
          [&] {
            volatile host r = O::host_remainder(va, vb);
            // The zero's sign is corrected on the host side only, so the soft float is held to the
            // dividend's sign.
            return (host)r;
          },
          zero_remainder_sign(a, back));
      check(
          "square_root", text(a), mode, 80, [&] { return O::square_root(a); },
          [&] {
            volatile host r = O::host_sqrt(va);
            return (host)r;
          },
          back);
      check(
          "round_to_integer", text(a), mode, 80, [&] { return O::round_to_integer(a); },
          [&] {
            volatile host r = O::host_rint(va);
            return (host)r;
          },
          back);
      check(
          "equal", ops, mode, 80, [&] { return O::equal(a, b); },
          [&] {
            volatile int r = va == vb;
            return (int)r;
          },
          keep);
      check(
          "less", ops, mode, 80, [&] { return O::less(a, b); },
          [&] {
            volatile int r = va < vb;
            return (int)r;
          },
          keep);
      check(
          "less_equal", ops, mode, 80, [&] { return O::less_equal(a, b); },
          [&] {
            volatile int r = va <= vb;
            return (int)r;
          },
          keep);
      check(
          "less_quiet", ops, mode, 80, [&] { return O::less_quiet(a, b); },
          [&] {
            volatile int r = std::isless(va, vb);
            return (int)r;
          },
          keep);
      check(
          "less_equal_quiet", ops, mode, 80, [&] { return O::less_equal_quiet(a, b); },
          [&] {
            volatile int r = std::islessequal(va, vb);
            return (int)r;
          },
          keep);
      // Signalling equality: two signalling comparisons of the host, true only when the values are equal.
      check(
          "equal_signaling", ops, mode, 80, [&] { return O::equal_signaling(a, b); },
          [&] {
            volatile int r = va <= vb && va >= vb;
            return (int)r;
          },
          keep);
      check(
          "to_quad", text(a), mode, 80, [&] { return O::to_quad(a); },
          [&] {
            volatile __float128 r = (__float128)va;
            return (__float128)r;
          },
          [](__float128 v) { return quad_of(v); });
      // The operand is an unsigned integer, so the shift leaves just the sign bit. Negative zero
      // counts as negative too, but its conversion is in range and never uses the limit.
      bool negative = a >> (sizeof(a) * 8 - 1);
      if (O::exponent(a) <= O::integer_limit_exponent) {
        for (bool toward_zero : {false, true}) {
          int flags;
          long long r = host_integer(mode, toward_zero, flags, [&] { return std::llrint(va); });
          if (toward_zero) {
            check_int32(
                "to_int32_toward_zero", text(a), negative, mode, [&] { return O::to_int32_toward_zero(a); }, r, flags);
            check_int64(
                "to_int64_toward_zero", text(a), negative, mode, [&] { return O::to_int64_toward_zero(a); }, r, flags);
          } else {
            check_int32(
                "to_int32", text(a), negative, mode, [&] { return O::to_int32(a); }, r, flags);
            check_int64(
                "to_int64", text(a), negative, mode, [&] { return O::to_int64(a); }, r, flags);
          }
        }
      }
      std::int64_t n = random_integer(g);
      volatile std::int64_t vn = n;
      volatile std::int32_t vn32 = static_cast<std::int32_t>(n);
      // A 64-bit integer may need rounding in both formats, and it must be rounded once. Going to
      // single by way of double would round twice and could differ in the last place.
      check(
          "from_int64", text(n), mode, 80, [&] { return O::from_int64(n); },
          [&] {
            volatile host r = (host)vn;
            return (host)r;
          },
          back);
      check(
          "from_int32", text(static_cast<std::int32_t>(n)), mode, 80,
          [&] { return O::from_int32(static_cast<std::int32_t>(n)); },
          [&] {
            volatile host r = (host)vn32;
            return (host)r;
          },
          back);
    }
  }
}

// ---- Quad square root reference: exact integer square root, rounded by the mode ----

struct u256 {
  // The value is hi * 2^128 + lo, and the functions below work modulo 2^256.
  unsigned __int128 hi, lo;
};
bool less(u256 a, u256 b) { return a.hi < b.hi || (a.hi == b.hi && a.lo < b.lo); }
u256 add(u256 a, u256 b) {
  // An unsigned sum that wrapped is smaller than either addend, so the comparison yields the carry
  // into the high half. sub finds its borrow in the same way, by comparing the low halves first.
  unsigned __int128 lo = a.lo + b.lo;
  return {a.hi + b.hi + (lo < a.lo), lo};
}
u256 sub(u256 a, u256 b) { return {a.hi - b.hi - (a.lo < b.lo), a.lo - b.lo}; }
u256 shr(u256 a, int n) {
  // Shifting a 128-bit value by 128 is undefined, and with n = 0 the last line would do that, so
  // zero returns early. From 128 on, only the high half still contributes.
  if (n == 0) return a;
  if (n >= 128) return {0, a.hi >> (n - 128)};
  return {a.hi >> n, (a.lo >> n) | (a.hi << (128 - n))};
}

// Takes a positive, finite, non-zero operand; zero would never leave the normalising loop below.
// The root of any such quad is a normal number, so inexact is the only flag that can be set.
fp_quad reference_square_root(fp_quad a, int mode, int& flags) {
  flags = 0;
  int e = (a.high >> 48) & 0x7FFF;
  unsigned __int128 m = (static_cast<unsigned __int128>(a.high & 0xFFFFFFFFFFFFull) << 64) | a.low;
  // A subnormal has the scale of exponent 1. It is shifted up until bit 112 is set, which may take
  // e below zero, so both branches end with a 113-bit significand.
  if (e == 0) {
    e = 1;
    while (!(m >> 112)) {
      m <<= 1;
      --e;
    }
  } else {
    m |= static_cast<unsigned __int128>(1) << 112;
  }
  int k = e - 16383 - 112;  // value = m * 2^k
  // An even exponent can be halved exactly. For 2.0, k is -111; doubling m to 2^113 makes it -112
  // with the value unchanged.
  if (k & 1) {
    m <<= 1;
    --k;
  }
  // N = m * 2^118: its root has 116 bits; three are rounded away.
  u256 n{m >> 10, m << 118};
  // m lies in 2^112 to 2^114, so N lies in 2^230 to 2^232 and 2^230 is the largest power of four
  // that never exceeds it.
  u256 root{0, 0}, bit{static_cast<unsigned __int128>(1) << 102, 0};  // 2^230
  // Settles one root bit per pass, subtracting from n what that bit adds to the square. With N =
  // 10 and bit = 4: 4 fits, leaving 6 and root 4; then bit = 1, trial 5 fits, leaving 1 and root 2
  // + 1 = 3. Indeed 3 * 3 + 1 = 10. At the end n holds the remainder, which is zero only for a
  // perfect square.
  while (bit.hi | bit.lo) {
    u256 trial = add(root, bit);
    if (!less(n, trial)) {
      n = sub(n, trial);
      root = add(shr(root, 1), bit);
    } else {
      root = shr(root, 1);
    }
    bit = shr(bit, 2);
  }
  unsigned __int128 r = root.lo;
  bool sticky = (n.hi | n.lo) != 0;
  unsigned low = static_cast<unsigned>(r & 7);
  unsigned __int128 q = r >> 3;
  // The root of m * 2^k is r * 2^(k/2 - 59), and dropping three bits adds 3. For 4.0, k = -110 and
  // q = 2^112, so exponent = -55 - 59 + 3 = -111, and 2^112 * 2^-111 = 2.
  int exponent = k / 2 - 59 + 3;  // value = q * 2^exponent before normalising q to 113 bits
  while (q >> 113) {
    low = (low >> 1) | (low & 1) | static_cast<unsigned>(q & 1) << 2;
    sticky |= false;
    q >>= 1;
    ++exponent;
  }
  bool inexact = low || sticky;
  if (inexact) flags |= fp_flag_inexact;
  // Nearest goes up when the half bit is set and something lies below it or q is odd: low = 5 goes
  // up, low = 3 does not. The root is positive, so upward rounds up whenever anything was lost,
  // while toward zero and downward both just drop the bits.
  bool up = mode == 0 ? (low & 4) && ((low & 3) || sticky || (q & 1)) : mode == 3 ? inexact : false;
  if (up) ++q;
  // Only a q of 113 ones gets here: adding one gives 2^113, whose lowest bit is zero, so the shift
  // loses nothing.
  if (q >> 113) {
    q >>= 1;
    ++exponent;
  }
  // q has its leading bit at position 112, so 112 is added to get the exponent of that bit before
  // the bias. The mask in the next line removes the bit itself, since the format implies it.
  std::uint64_t biased = static_cast<std::uint64_t>(exponent + 112 + 16383);
  return {(biased << 48) | (static_cast<std::uint64_t>(q >> 64) & 0xFFFFFFFFFFFFull), static_cast<std::uint64_t>(q)};
}

}  // namespace

TEST(FP_ORACLE_SUITE, SingleMatchesSse) {
  sweep_small<single_ops>(0x5EED0003);
  EXPECT_EQ(totals.mismatches, 0);
}

TEST(FP_ORACLE_SUITE, DoubleMatchesSse) {
  sweep_small<double_ops>(0x5EED0004);
  EXPECT_EQ(totals.mismatches, 0);
}

TEST(FP_ORACLE_SUITE, QuadMatchesFloat128) {
  // The host side is software here, yet it follows the mode set by host_run and raises flags in
  // the host's environment, so check works as it does for the hardware formats.
  generator g{0x5EED0005};
  auto back = [](__float128 v) { return quad_of(v); };
  for (int mode = 0; mode < 4; ++mode) {
    for (int i = 0; i < cases_per_run * 2; ++i) {
      fp_quad a = random_quad(g), b = partner_quad(g, a);
      if (g.below(2)) std::swap(a, b);
      volatile __float128 va = host_of(a), vb = host_of(b);
      std::string ops = text(a) + ", " + text(b);
      check(
          "fp_quad_add", ops, mode, 80, [&] { return fp_quad_add(a, b); },
          [&] {
            volatile __float128 r = va + vb;
            return (__float128)r;
          },
          back);
      check(
          "fp_quad_subtract", ops, mode, 80, [&] { return fp_quad_subtract(a, b); },
          [&] {
            volatile __float128 r = va - vb;
            return (__float128)r;
          },
          back);
      check(
          "fp_quad_multiply", ops, mode, 80, [&] { return fp_quad_multiply(a, b); },
          [&] {
            volatile __float128 r = va * vb;
            return (__float128)r;
          },
          back);
      check(
          "fp_quad_divide", ops, mode, 80, [&] { return fp_quad_divide(a, b); },
          [&] {
            volatile __float128 r = va / vb;
            return (__float128)r;
          },
          back);
      check(
          "fp_quad_remainder", ops, mode, 80, [&] { return fp_quad_remainder(a, b); },
          [&] {
            volatile __float128 r = remainderq(va, vb);
            return (__float128)r;
          },
          [&](__float128 v) {
            fp_quad r = quad_of(v);
            // Shifting out the sign leaves zero for both zeros, which then take the dividend's
            // sign. zero_remainder_sign does the same but needs the value in one integer, which
            // fp_quad is not.
            if (((r.high << 1) | r.low) == 0) r.high = a.high & 0x8000000000000000ull;
            return r;
          });
      check(
          "fp_quad_round_to_integer", text(a), mode, 80, [&] { return fp_quad_round_to_integer(a); },
          [&] {
            volatile __float128 r = rintq(va);
            return (__float128)r;
          },
          back);
      check(
          "fp_quad_equal", ops, mode, 80, [&] { return fp_quad_equal(a, b); },
          [&] {
            volatile int r = va == vb;
            return (int)r;
          },
          keep);
      check(
          "fp_quad_less", ops, mode, 80, [&] { return fp_quad_less(a, b); },
          [&] {
            volatile int r = va < vb;
            return (int)r;
          },
          keep);
      check(
          "fp_quad_less_equal", ops, mode, 80, [&] { return fp_quad_less_equal(a, b); },
          [&] {
            volatile int r = va <= vb;
            return (int)r;
          },
          keep);
      // Signalling equality: two signalling comparisons of the host, true only when the values are equal.
      check(
          "fp_quad_equal_signaling", ops, mode, 80, [&] { return fp_quad_equal_signaling(a, b); },
          [&] {
            volatile int r = va <= vb && va >= vb;
            return (int)r;
          },
          keep);
      // Narrowing must round the 113 bits once. A route through double could round to a tie first
      // and then settle it wrongly.
      check(
          "fp_quad_to_single", text(a), mode, 80, [&] { return fp_quad_to_single(a); },
          [&] {
            volatile float r = (float)va;
            return (float)r;
          },
          [](float v) { return single_of(v); });
      check(
          "fp_quad_to_double", text(a), mode, 80, [&] { return fp_quad_to_double(a); },
          [&] {
            volatile double r = (double)va;
            return (double)r;
          },
          [](double v) { return double_of(v); });
      int e = (a.high >> 48) & 0x7FFF;
      bool negative = a.high >> 63;
      // The same bound of 2^63 as for extended, since both formats share the exponent width and
      // bias.
      if (e < 0x403E) {
        for (bool toward_zero : {false, true}) {
          int flags;
          long long r = host_integer(mode, toward_zero, flags, [&] { return llrintq(va); });
          if (toward_zero) {
            check_int32(
                "fp_quad_to_int32_toward_zero", text(a), negative, mode,
                [&] { return fp_quad_to_int32_toward_zero(a); }, r, flags);
            check_int64(
                "fp_quad_to_int64_toward_zero", text(a), negative, mode,
                [&] { return fp_quad_to_int64_toward_zero(a); }, r, flags);
          } else {
            check_int32(
                "fp_quad_to_int32", text(a), negative, mode, [&] { return fp_quad_to_int32(a); }, r, flags);
            check_int64(
                "fp_quad_to_int64", text(a), negative, mode, [&] { return fp_quad_to_int64(a); }, r, flags);
          }
        }
      }
      // Keeps what reference_square_root accepts: no infinity or NaN, no negative sign, and no
      // zero. The last condition is false only when exponent and fraction are all zero.
      if (e != 0x7FFF && !(a.high >> 63) && (e | a.high | a.low)) {
        fp_quad ours{};
        int our_flags = ours_run(mode, 80, [&] { ours = fp_quad_square_root(a); });
        int expected_flags;
        fp_quad expected = reference_square_root(a, mode, expected_flags);
        // The reference returns its own flags and never touches the host's, so this case bypasses
        // check and calls compare directly.
        compare("fp_quad_square_root", text(a), mode, 80, ours, our_flags, expected, expected_flags);
      }
      std::int64_t n = random_integer(g);
      volatile std::int64_t vn = n;
      volatile std::int32_t vn32 = static_cast<std::int32_t>(n);
      // Any 64-bit integer fits in 113 bits, so both integer conversions must be exact and raise
      // no flag.
      check(
          "fp_int64_to_quad", text(n), mode, 80, [&] { return fp_int64_to_quad(n); },
          [&] {
            volatile __float128 r = (__float128)vn;
            return (__float128)r;
          },
          back);
      check(
          "fp_int32_to_quad", text(n), mode, 80, [&] { return fp_int32_to_quad(static_cast<std::int32_t>(n)); },
          [&] {
            volatile __float128 r = (__float128)vn32;
            return (__float128)r;
          },
          back);
      // The conversions between single and double are checked here with fresh operands of their
      // own. Narrowing can round, overflow or underflow, while widening is exact and raises
      // invalid only for a signalling NaN.
      fp_double d = random_double(g);
      volatile double vd = host_of_double(d);
      check(
          "fp_double_to_single", text(d), mode, 80, [&] { return fp_double_to_single(d); },
          [&] {
            volatile float r = (float)vd;
            return (float)r;
          },
          [](float v) { return single_of(v); });
      fp_single s = random_single(g);
      volatile float vs = host_of_single(s);
      check(
          "fp_single_to_double", text(s), mode, 80, [&] { return fp_single_to_double(s); },
          [&] {
            volatile double r = (double)vs;
            return (double)r;
          },
          [](double v) { return double_of(v); });
    }
  }
  EXPECT_EQ(totals.mismatches, 0);
}

#else

// Gives hosts without these formats a visible skipped result in place of an empty test list.
TEST(FpOracle, NeedsX87AndFloat128) { GTEST_SKIP() << "needs x87 80-bit long double and __float128"; }

#endif
