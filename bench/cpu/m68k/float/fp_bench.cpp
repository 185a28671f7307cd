// Report only: the soft float's slowest paths beside the host's own operation on the same inputs, so the
// ratio of each pair is the figure to read. Extended remainder at the largest exponent difference runs the
// reduction loop to its end; the square roots use a spread of significands.
#include <benchmark/benchmark.h>
#include <quadmath.h>

#include <cmath>
#include <cstdint>
#include <cstring>

#include "cpu/m68k/float/fp.h"

namespace {

// Times soft-float routines and host math on matching bit patterns, in adjacent benchmarks. Inputs
// are built before the timed loop, so only the operation and its loop are measured. The remainder
// pair does one operation per iteration; the square-root pairs sweep an array of this many values
// and report items, so their rates count roots, not sweeps. A change to one side's inputs must be
// mirrored on the other, or the ratio loses its meaning.
constexpr int inputs = 64;

// Unsigned multiplication wraps modulo 2^64, scattering small indexes over all 64 bits. The +1
// keeps index 0 from yielding zero.
std::uint64_t spread(int i) { return 0x9E3779B97F4A7C15ull * static_cast<std::uint64_t>(i + 1); }

// Assumes a little-endian host whose long double is the x87 format: eight significand bytes, then
// two of sign and exponent. The remaining bytes are padding and stay zero.
long double host_of(fp_extended x) {
  unsigned char bytes[sizeof(long double)] = {};
  std::memcpy(bytes, &x.significand, 8);
  std::memcpy(bytes + 8, &x.sign_exponent, 2);
  long double v;
  std::memcpy(&v, bytes, sizeof v);
  return v;
}

// The exponents differ by 0x7FFE - 1 = 32765, and bit 63 is set in both significands, so both
// operands are normal.
void SoftExtendedRemainderLargestExponentDifference(benchmark::State& state) {
  fp_extended a{0x7FFE, 0xFFFFFFFFFFFFFFFFull}, b{0x0001, 0x8000000000000001ull};
  for (auto _ : state) benchmark::DoNotOptimize(fp_extended_remainder(a, b));
}
BENCHMARK(SoftExtendedRemainderLargestExponentDifference);

void HostExtendedRemainderLargestExponentDifference(benchmark::State& state) {
  long double a = host_of({0x7FFE, 0xFFFFFFFFFFFFFFFFull}), b = host_of({0x0001, 0x8000000000000001ull});
  for (auto _ : state) {
    // Passing a mutable lvalue makes the compiler assume a may have changed, so the remainder
    // can't be folded or hoisted out of the loop.
    benchmark::DoNotOptimize(a);
    benchmark::DoNotOptimize(remainderl(a, b));
  }
}
BENCHMARK(HostExtendedRemainderLargestExponentDifference);

void SoftExtendedSquareRoot(benchmark::State& state) {
  fp_extended x[inputs];
  // Exponents run from 0x3FF0 to 0x3FF6, or 2^-15 to 2^-9, covering odd and even powers. Extended
  // precision stores its integer bit, so bit 63 is forced on to keep the value normal.
  for (int i = 0; i < inputs; ++i) x[i] = {static_cast<std::uint16_t>(0x3FF0 + i % 7), spread(i) | (1ull << 63)};
  for (auto _ : state)
    for (const fp_extended& v : x) benchmark::DoNotOptimize(fp_extended_square_root(v));
  state.SetItemsProcessed(state.iterations() * inputs);
}
BENCHMARK(SoftExtendedSquareRoot);

void HostExtendedSquareRoot(benchmark::State& state) {
  long double x[inputs];
  for (int i = 0; i < inputs; ++i)
    x[i] = host_of({static_cast<std::uint16_t>(0x3FF0 + i % 7), spread(i) | (1ull << 63)});
  for (auto _ : state)
    for (long double& v : x) {
      benchmark::DoNotOptimize(v);
      benchmark::DoNotOptimize(sqrtl(v));
    }
  state.SetItemsProcessed(state.iterations() * inputs);
}
BENCHMARK(HostExtendedSquareRoot);

void SoftSingleSquareRoot(benchmark::State& state) {
  fp_single x[inputs];
  // The shift leaves 24 bits, one more than the fraction holds; the top one carries into the
  // exponent, giving values in [0.5, 2). For i = 0, 0x3F000000 + 0x9E3779 = 0x3F9E3779, about
  // 1.236.
  for (int i = 0; i < inputs; ++i) x[i] = 0x3F000000u + static_cast<std::uint32_t>(spread(i) >> 40);
  for (auto _ : state)
    for (fp_single v : x) benchmark::DoNotOptimize(fp_single_square_root(v));
  state.SetItemsProcessed(state.iterations() * inputs);
}
BENCHMARK(SoftSingleSquareRoot);

void HostSingleSquareRoot(benchmark::State& state) {
  float x[inputs];
  for (int i = 0; i < inputs; ++i) {
    std::uint32_t bits = 0x3F000000u + static_cast<std::uint32_t>(spread(i) >> 40);
    std::memcpy(&x[i], &bits, 4);
  }
  for (auto _ : state)
    for (float& v : x) {
      benchmark::DoNotOptimize(v);
      benchmark::DoNotOptimize(std::sqrt(v));
    }
  state.SetItemsProcessed(state.iterations() * inputs);
}
BENCHMARK(HostSingleSquareRoot);

void SoftDoubleSquareRoot(benchmark::State& state) {
  fp_double x[inputs];
  // Leaves 53 bits over a 52-bit fraction, so the carry again spans [0.5, 2).
  for (int i = 0; i < inputs; ++i) x[i] = 0x3FE0000000000000ull + (spread(i) >> 11);
  for (auto _ : state)
    for (fp_double v : x) benchmark::DoNotOptimize(fp_double_square_root(v));
  state.SetItemsProcessed(state.iterations() * inputs);
}
BENCHMARK(SoftDoubleSquareRoot);

void HostDoubleSquareRoot(benchmark::State& state) {
  double x[inputs];
  for (int i = 0; i < inputs; ++i) {
    std::uint64_t bits = 0x3FE0000000000000ull + (spread(i) >> 11);
    std::memcpy(&x[i], &bits, 8);
  }
  for (auto _ : state)
    for (double& v : x) {
      benchmark::DoNotOptimize(v);
      benchmark::DoNotOptimize(std::sqrt(v));
    }
  state.SetItemsProcessed(state.iterations() * inputs);
}
BENCHMARK(HostDoubleSquareRoot);

void SoftQuadSquareRoot(benchmark::State& state) {
  fp_quad x[inputs];
  // Here the 48 shifted bits exactly fill the high word's fraction, so the exponent stays 0x3FFE
  // and values lie in [0.5, 1).
  for (int i = 0; i < inputs; ++i) x[i] = {0x3FFE000000000000ull + (spread(i) >> 16), spread(i + 100)};
  for (auto _ : state)
    for (const fp_quad& v : x) benchmark::DoNotOptimize(fp_quad_square_root(v));
  state.SetItemsProcessed(state.iterations() * inputs);
}
BENCHMARK(SoftQuadSquareRoot);

void HostQuadSquareRoot(benchmark::State& state) {
  __float128 x[inputs];
  for (int i = 0; i < inputs; ++i) {
    // Low word first, as a little-endian __float128 is laid out; the soft initializer above puts
    // the high word first.
    std::uint64_t words[2] = {spread(i + 100), 0x3FFE000000000000ull + (spread(i) >> 16)};
    std::memcpy(&x[i], words, 16);
  }
  for (auto _ : state)
    for (__float128& v : x) {
      benchmark::DoNotOptimize(v);
      benchmark::DoNotOptimize(sqrtq(v));
    }
  state.SetItemsProcessed(state.iterations() * inputs);
}
BENCHMARK(HostQuadSquareRoot);

}  // namespace
