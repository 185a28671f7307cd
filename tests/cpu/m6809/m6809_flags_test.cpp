// Condition codes of m6809_core against an oracle written from Motorola's published flag definitions
// (signed and unsigned range, nibble carry, the DAA correction table, the branch tests), over every
// input of the 8-bit operations and a sampled grid of the 16-bit ones. Prints one summary line.
#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

#include "cpu/m6809/m6809_core.h"

namespace {

// Each group function below picks operands and a starting CC, works out the expected result and
// flags in plain integer arithmetic, runs one instruction through execute and passes both sides to
// check. These masks are the CC bit positions. An expected CC is the starting CC masked to the
// flags the instruction keeps, ORed with the newly computed ones.
constexpr unsigned E = 0x80, F = 0x40, H = 0x20, I = 0x10, N = 0x08, Z = 0x04, V = 0x02, C = 0x01;

// One CPU and one memory image serve every case, so registers that execute does not set carry over
// from case to case. The image is on the heap, and cpu.memory points into it.
struct oracle_run {
  std::unique_ptr<std::array<uint8_t, 65536>> memory = std::make_unique<std::array<uint8_t, 65536>>();
  m6809_core cpu{};
  long cases = 0;
  long failed = 0;

  oracle_run() {
    cpu.memory = memory->data();
    cpu.write_limit = 0x8000;  // the programs sit above it, the operands below
    m6809_core::reset(cpu);
  }

  // Runs one instruction at 0x9000 from the given A, B, X and CC.
  void execute(std::initializer_list<uint8_t> program, uint8_t a, uint8_t b, uint16_t x, uint8_t cc) {
    uint16_t at = 0x9000;
    // Bytes go straight into the array, so write_limit does not apply. Leftovers from a longer
    // earlier program do no harm, because only one instruction is stepped.
    for (uint8_t byte : program) (*memory)[at++] = byte;
    cpu.pc = 0x9000;
    // With dp at 0, the direct operand 0x40 used by unary_8bit addresses 0x0040.
    cpu.a = a, cpu.b = b, cpu.x = x, cpu.cc = cc, cpu.dp = 0;
    m6809_core::step(cpu);
  }

  void check(const std::string& what, unsigned got_value, unsigned want_value, unsigned got_cc, unsigned want_cc) {
    ++cases;
    if (got_value == want_value && got_cc == want_cc) return;
    // Only the first ten mismatches are reported in detail, but failed goes on counting the rest
    // for the summary.
    if (++failed <= 10) {
      ADD_FAILURE() << what << ": value " << std::hex << got_value << " want " << want_value << ", cc " << got_cc
                    << " want " << want_cc;
    }
  }
};

std::string describe(const char* op, unsigned first, unsigned second, unsigned cc) {
  char text[64];
  std::snprintf(text, sizeof text, "%s %X, %X, cc %02X", op, first, second, cc);
  return text;
}

// Expects r already cut to 8 bits: an unmasked 0x100 would give N instead of Z.
unsigned nz8(unsigned r) { return (r >= 0x80 ? N : 0) | (r == 0 ? Z : 0); }
unsigned nz16(unsigned r) { return (r >= 0x8000 ? N : 0) | (r == 0 ? Z : 0); }
// Takes the exact sum or difference before wrapping, so V falls out of the range test: 0x7F + 0x01
// is 128, which does not fit.
bool outside_int8(int v) { return v < -128 || v > 127; }
bool outside_int16(long v) { return v < -32768 || v > 32767; }
int s8(unsigned v) { return static_cast<int8_t>(v); }
long s16(unsigned v) { return static_cast<int16_t>(v); }

// A starting CC that varies every bit with the operands, with C as given.
uint8_t start_cc(unsigned first, unsigned second, unsigned carry) {
  // Clearing bit 0 before ORing in the carry keeps C exactly as asked; carry must be 0 or 1. For
  // 1, 2 and carry 1 the sum is 0x95, masked to 0x94, giving 0x95.
  return static_cast<uint8_t>(((first * 37 + second * 11 + 0x5A) & 0xFE) | carry);
}

void binary_8bit(oracle_run& run) {
  struct op {
    const char* name;
    uint8_t opcode;
    // When uses_carry is false the starting C still takes both values, which shows that the
    // instruction ignores it. When stores is false, A must come back unchanged.
    bool subtract, uses_carry, stores;
  };
  const op ops[] = {{"ADDA", 0x8B, false, false, true},
                    {"ADCA", 0x89, false, true, true},
                    {"SUBA", 0x80, true, false, true},
                    {"SBCA", 0x82, true, true, true},
                    {"CMPA", 0x81, true, false, false}};
  for (const op& o : ops)
    for (unsigned a = 0; a < 256; ++a)
      for (unsigned m = 0; m < 256; ++m)
        for (unsigned carry = 0; carry < 2; ++carry) {
          const uint8_t cc = start_cc(a, m, carry);
          run.execute({o.opcode, static_cast<uint8_t>(m)}, static_cast<uint8_t>(a), 0, 0, cc);
          const unsigned k = o.uses_carry ? carry : 0;
          unsigned result, flags;
          if (!o.subtract) {
            result = (a + m + k) & 0xFF;
            // The carry-in belongs in every test: 0x7F + 0x00 + 1 sets V, and also H because the
            // low nibbles reach 16.
            flags = (cc & (E | F | I)) | nz8(result) | (outside_int8(s8(a) + s8(m) + int(k)) ? V : 0) |
                    (a + m + k > 0xFF ? C : 0) | ((a & 0xF) + (m & 0xF) + k > 0xF ? H : 0);
          } else {
            result = (a - m - k) & 0xFF;
            // Subtraction is expected to leave H as it was. m + k is not wrapped, so 0xFF with a
            // borrow is 0x100 and sets C for every a.
            flags = (cc & (E | F | H | I)) | nz8(result) | (outside_int8(s8(a) - s8(m) - int(k)) ? V : 0) |
                    (a < m + k ? C : 0);
          }
          run.check(describe(o.name, a, m, cc), run.cpu.a, o.stores ? result : a, run.cpu.cc, flags);
        }
}

// Each one-operand operation on A and on a direct-page byte.
void unary_8bit(oracle_run& run) {
  struct op {
    const char* name;
    uint8_t low;  // opcode low nibble of rows 0x00 and 0x40
  };
  const op ops[] = {{"NEG", 0x0}, {"COM", 0x3}, {"LSR", 0x4}, {"ROR", 0x6}, {"ASR", 0x7},
                    {"ASL", 0x8}, {"ROL", 0x9}, {"DEC", 0xA}, {"INC", 0xC}};
  for (const op& o : ops)
    for (unsigned v = 0; v < 256; ++v)
      for (unsigned carry = 0; carry < 2; ++carry) {
        const uint8_t cc = start_cc(v, o.low, carry);
        // N and Z are recomputed for each operation. V and C end up clear unless a case sets them
        // or adds them to kept, as the right shifts do with V and DEC and INC do with C.
        unsigned r = 0, flags = 0, kept = E | F | H | I;
        switch (o.low) {
          // 0x80 negates to itself, the one overflow; zero is the one value that leaves C clear.
          case 0x0: r = (256 - v) & 0xFF; flags = (v == 0x80 ? V : 0) | (v != 0 ? C : 0); break;
          case 0x3: r = 255 - v; flags = C; break;
          case 0x4: r = v / 2; flags = v % 2 ? C : 0; kept |= V; break;
          case 0x6: r = v / 2 + carry * 0x80; flags = v % 2 ? C : 0; kept |= V; break;
          // C++ division truncates toward zero while the shift rounds down, so negative values are
          // lowered by one first: 0xFD is -3, (-3 - 1) / 2 is -2, giving 0xFE.
          case 0x7: r = (s8(v) < 0 ? (s8(v) - 1) / 2 : s8(v) / 2) & 0xFF; flags = v % 2 ? C : 0; kept |= V; break;
          case 0x8:
          case 0x9: {
            r = (v * 2 + (o.low == 0x9 ? carry : 0)) & 0xFF;
            const bool c = v >= 0x80, n = r >= 0x80;
            // For example 0x40 becomes 0x80: C is clear and N set, so V is set.
            flags = (c ? C : 0) | (n != c ? V : 0);  // V = N xor C after the shift
            break;
          }
          case 0xA: r = (v + 255) & 0xFF; flags = v == 0x80 ? V : 0; kept |= C; break;
          case 0xC: r = (v + 1) & 0xFF; flags = v == 0x7F ? V : 0; kept |= C; break;
        }
        flags |= (cc & kept) | nz8(r);
        run.execute({static_cast<uint8_t>(0x40 | o.low)}, static_cast<uint8_t>(v), 0, 0, cc);
        // The second number in the message tells the two forms apart: A for the register, 40 for
        // the memory byte.
        run.check(describe(o.name, v, 0xA, cc), run.cpu.a, r, run.cpu.cc, flags);
        (*run.memory)[0x0040] = static_cast<uint8_t>(v);
        run.execute({o.low, 0x40}, 0, 0, 0, cc);
        // The result is read back from memory, so this checks the store as well as the flags.
        run.check(describe(o.name, v, 0x40, cc), (*run.memory)[0x0040], r, run.cpu.cc, flags);
      }
}

void decimal_adjust(oracle_run& run) {
  for (unsigned a = 0; a < 256; ++a)
    for (unsigned hc = 0; hc < 4; ++hc) {
      // Bit 1 of hc is H and bit 0 is C, so all four pairs are tried with every A, including ones
      // no decimal addition produces.
      const bool half = hc & 2, carry = hc & 1;
      const uint8_t cc = static_cast<uint8_t>((start_cc(a, hc, 0) & ~(H | C)) | (half ? H : 0) | (carry ? C : 0));
      const unsigned low = a & 0xF, high = a >> 4;
      // The published correction table: upper digit corrected when C, when it is above 9, or when it
      // is 9 and the lower digit is above 9; C is then set.
      const bool fix_low = half || low > 9;
      // 0x9A shows the last term: the low digit's correction carries into the 9, so both digits
      // are corrected and 0x9A + 0x66 wraps to 0x00 with C and Z set.
      const bool fix_high = carry || high > 9 || (high == 9 && low > 9);
      const unsigned r = (a + (fix_low ? 0x06 : 0) + (fix_high ? 0x60 : 0)) & 0xFF;
      // V is not among the kept bits, so it is expected to be clear.
      const unsigned flags = (cc & (E | F | H | I)) | nz8(r) | (fix_high ? C : 0);
      run.execute({0x19}, static_cast<uint8_t>(a), 0, 0, cc);
      run.check(describe("DAA", a, hc, cc), run.cpu.a, r, run.cpu.cc, flags);
    }
}

void binary_16bit(oracle_run& run) {
  // Values around the byte and sign boundaries come first, then generated ones fill up to 64. The
  // fixed seed makes every run use the same grid.
  std::vector<unsigned> samples = {0x0000, 0x0001, 0x0002, 0x007F, 0x0080, 0x00FF, 0x0100, 0x0F0F,
                                   0x1234, 0x7FFE, 0x7FFF, 0x8000, 0x8001, 0xF0F0, 0xFFFE, 0xFFFF};
  uint32_t seed = 0x6809;
  while (samples.size() < 64) {
    seed = seed * 1103515245u + 12345u;
    samples.push_back((seed >> 8) & 0xFFFF);
  }
  struct op {
    const char* name;
    uint8_t opcode;
    bool subtract, on_x;
  };
  const op ops[] = {{"ADDD", 0xC3, false, false}, {"SUBD", 0x83, true, false}, {"CMPX", 0x8C, true, true}};
  for (const op& o : ops)
    for (unsigned left : samples)
      for (unsigned m : samples)
        for (unsigned carry = 0; carry < 2; ++carry) {
          // start_cc keeps only the low byte of its sum, so the shift lets bits 4 to 11 of left
          // influence the flags.
          const uint8_t cc = start_cc(left >> 4, m, carry);
          const auto high = static_cast<uint8_t>(left >> 8), low = static_cast<uint8_t>(left);
          run.execute({o.opcode, static_cast<uint8_t>(m >> 8), static_cast<uint8_t>(m)}, o.on_x ? 0 : high,
                      o.on_x ? 0 : low, o.on_x ? static_cast<uint16_t>(left) : 0, cc);
          unsigned result, flags = cc & (E | F | H | I);
          if (o.subtract) {
            result = (left - m) & 0xFFFF;
            flags |= nz16(result) | (outside_int16(s16(left) - s16(m)) ? V : 0) | (left < m ? C : 0);
          } else {
            result = (left + m) & 0xFFFF;
            flags |= nz16(result) | (outside_int16(s16(left) + s16(m)) ? V : 0) | (left + m > 0xFFFF ? C : 0);
          }
          // D is A in the high byte and B in the low byte. CMPX must leave X as it was, so left is
          // its expected value.
          const unsigned got = o.on_x ? run.cpu.x : unsigned(run.cpu.a) << 8 | run.cpu.b;
          run.check(describe(o.name, left, m, cc), got, o.on_x ? left : result, run.cpu.cc, flags);
        }
}

void multiply_and_extend(oracle_run& run) {
  for (unsigned a = 0; a < 256; ++a)
    for (unsigned b = 0; b < 256; ++b) {
      const uint8_t cc = start_cc(a, b, (a ^ b) & 1);
      run.execute({0x3D}, static_cast<uint8_t>(a), static_cast<uint8_t>(b), 0, cc);
      const unsigned product = a * b;
      // MUL changes only Z and C. C copies bit 7 of the product: 0x10 times 0x08 is 0x0080, so C
      // is set.
      const unsigned flags = (cc & ~(Z | C)) | (product == 0 ? Z : 0) | (product & 0x80 ? C : 0);
      run.check(describe("MUL", a, b, cc), unsigned(run.cpu.a) << 8 | run.cpu.b, product, run.cpu.cc, flags);
    }
  for (unsigned b = 0; b < 256; ++b) {
    const uint8_t cc = start_cc(b, 0x1D, b & 1);
    // A starts as 0x5A, which is never a correct high byte, so an instruction that failed to write
    // A would show up.
    run.execute({0x1D}, 0x5A, static_cast<uint8_t>(b), 0, cc);
    // The 16-bit cast keeps the sign extension: 0x80 is -128 and becomes 0xFF80.
    const unsigned d = static_cast<uint16_t>(s8(b));
    const unsigned flags = (cc & ~(N | Z | V)) | nz16(d);
    run.check(describe("SEX", b, 0, cc), unsigned(run.cpu.a) << 8 | run.cpu.b, d, run.cpu.cc, flags);
  }
}

// Short and long conditional branches over every N, Z, V, C combination; the value checked is the pc.
void branches(oracle_run& run) {
  for (unsigned condition = 0; condition < 16; ++condition)
    for (unsigned nzvc = 0; nzvc < 16; ++nzvc) {
      const bool n = nzvc & N, z = nzvc & Z, v = nzvc & V, c = nzvc & C;
      // Indexed by the low nibble of the opcode. Each odd entry is the negation of the even one
      // before it.
      const bool taken[16] = {true,   false,  !c && !z, c || z, !c,           c,           !z,         z,
                              !v,     v,      !n,       n,      (n ^ v) == 0, (n ^ v) == 1, !z && n == v,
                              z || n != v};
      // The upper CC bits vary with the condition, and the whole CC is expected back unchanged.
      const auto cc = static_cast<uint8_t>(nzvc | ((condition * 0x30) & 0xF0));
      run.execute({static_cast<uint8_t>(0x20 + condition), 0x10}, 0, 0, 0, cc);
      // The displacement counts from the next instruction: 0x9000 + 2 + 0x10 is 0x9012. The long
      // form is four bytes, so 0x9004 + 0x0100 is 0x9104.
      run.check(describe("Bcc", condition, nzvc, cc), run.cpu.pc, taken[condition] ? 0x9012 : 0x9002, run.cpu.cc,
                cc);
      if (condition == 0) continue;  // 0x10 0x20 is undefined
      run.execute({0x10, static_cast<uint8_t>(0x20 + condition), 0x01, 0x00}, 0, 0, 0, cc);
      run.check(describe("LBcc", condition, nzvc, cc), run.cpu.pc, taken[condition] ? 0x9104 : 0x9004,
                run.cpu.cc, cc);
    }
}

TEST(m6809_flags, AgreeWithThePublishedDefinitions) {
  oracle_run run;
  binary_8bit(run);
  unary_8bit(run);
  decimal_adjust(run);
  binary_16bit(run);
  multiply_and_extend(run);
  branches(run);
  // No helper here clears fault, so a fault the core leaves set is still visible after the last
  // group.
  EXPECT_EQ(run.cpu.fault, 0);
  std::printf("m6809 flags: %ld cases, %ld failed\n", run.cases, run.failed);
  EXPECT_EQ(run.failed, 0);
}

}  // namespace
