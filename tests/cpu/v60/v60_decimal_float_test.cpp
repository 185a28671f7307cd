// Packed decimal (group 59) and single-precision floating point (groups 5C, 5F): every flag rule both
// ways, partial register writes, the reports on standard error with their limit, floats as bit patterns.
#include <gtest/gtest.h>

#include "tests/cpu/v60/v60_cases.h"

namespace {

using namespace v60_test;

constexpr int tkcw = v60_device::reg_tkcw;

// Source R2, destination R1 unless given, then the pattern or zone byte.
std::vector<uint8_t> decimal(uint8_t sub, uint8_t last = 0, const specifier& source = reg(2),
                             const specifier& target = reg(1)) {
  // grouped gets the two specifiers for their m bits and the byte groups in the order they are
  // fetched: source, target, then one last byte. With two registers that makes five bytes, the
  // length dec fills in.
  return grouped(0x59, sub, source, target, {source.bytes, target.bytes, {last}});
}

constexpr uint8_t adddc = 0x00, subdc = 0x01, subrdc = 0x02, cvtd_pz = 0x10, cvtd_zp = 0x18;

// R2 is the source and R1 the target, and subdc takes the source from the target: the row 10-25 is
// called with source 0x25 and target 0x10.
instruction_case dec(const char* name, uint8_t sub, uint32_t source, uint32_t target, uint8_t flags,
                     uint32_t result, uint8_t flags_after) {
  return {name, decimal(sub), {{1, target}, {2, source}}, {}, flags, 5, {{1, result}}, {}, flags_after};
}

// In these rows Z is never set, only cleared by a nonzero result or a carry, so over a chain of
// bytes it tells whether all were zero: 0+0 keeps it either way, while 99+00 with CY gives 00 and
// a carry and clears it. A borrow adds 100, so 10-25 is 85 with CY. cvtd.pz puts the high digit in
// the low byte: 47 with zone 30 gives 0x3734. A last byte of 0x85 takes the zone from R5, and
// 0x830 adds an 8 to the upper byte: 0x30, 8 and 7 make 0x3F.
const instruction_case decimal_cases[] = {
    dec("adddc 45+38", adddc, 0x45, 0xAAAAAA38, Z, 0xAAAAAA83, 0),
    dec("adddc 50+50+CY", adddc, 0x50, 0x50, Z | C, 0x01, C),
    dec("adddc 99+00+CY carries out to 00", adddc, 0x99, 0x00, Z | C, 0x00, C),
    dec("adddc 0+0 keeps Z set", adddc, 0, 0, Z, 0, Z),
    dec("adddc 0+0 keeps Z clear", adddc, 0, 0, S | V, 0, S | V),
    dec("subdc 10-25", subdc, 0x25, 0x10, Z, 0x85, C),
    dec("subdc 25-10", subdc, 0x10, 0x25, Z | C, 0x14, 0),
    dec("subdc 25-24-CY is zero, Z kept", subdc, 0x24, 0x25, Z | C, 0, Z),
    dec("subdc 25-25 with Z clear", subdc, 0x25, 0x1234FF25, 0, 0x1234FF00, 0),
    dec("subrdc 25-10-CY", subrdc, 0x25, 0x10, C, 0x14, 0),
    dec("subrdc 25-30", subrdc, 0x25, 0x30, 0, 0x95, C),
    dec("subrdc 25-25 keeps Z", subrdc, 0x25, 0x25, Z, 0x00, Z),
    {"adddc into memory", decimal(adddc, 0, reg(2), reg_indirect(3)), {{2, 0x19}, {3, 0x2000}}, {{0x2000, 0xFFFFFF01}},
     0, 5, {}, {{0x2000, 4, 0xFFFFFF20}}, 0},
    {"cvtd.pz 47 zone 30", decimal(cvtd_pz, 0x30), {{1, 0xAAAA0000}, {2, 0x47}}, {}, Z, 5, {{1, 0xAAAA3734}}, {}, 0},
    {"cvtd.pz 00 keeps Z", decimal(cvtd_pz, 0x30), {{1, 0xAAAA0000}, {2, 0}}, {}, Z, 5, {{1, 0xAAAA3030}}, {}, Z},
    {"cvtd.pz register zone reaches the upper byte", decimal(cvtd_pz, 0x85), {{2, 0x47}, {5, 0x830}}, {}, 0, 5,
     {{1, 0x3F34}}, {}, 0},
    {"cvtd.zp 3734 zone 30", decimal(cvtd_zp, 0x30), {{1, 0xAAAAAAAA}, {2, 0x3734}}, {}, Z, 5, {{1, 0xAAAAAA47}}, {},
     0},
    {"cvtd.zp 3030 keeps Z", decimal(cvtd_zp, 0x30), {{1, 0xAA}, {2, 0x3030}}, {}, Z | C, 5, {{1, 0}}, {}, Z | C},
};

TEST(v60_decimal, cases) {
  for (const instruction_case& c : decimal_cases) run_case(c);
}

struct report_case {
  std::vector<uint8_t> bytes;
  uint32_t h;
  v60_report kind;
  const char* line;
};

// Each report goes to standard error, at most 16 times per kind, and changes nothing else.
TEST(v60_decimal, reports_patterns_and_bad_zones_up_to_the_limit) {
  // The first three rows give a last byte other than 0, which is printed in hex without padding.
  // For cvtd.zp, zone 0x20 does not match the 3s in 0x3734, and in 0x3A34 the digit A is over 9
  // although the zone matches.
  const report_case cases[] = {
      {decimal(adddc, 0x01), 0x45, v60_report::adddc_pattern, "ADDDC 45 (pat: 1)\n"},
      {decimal(subdc, 0x7F), 0x45, v60_report::subdc_pattern, "SUBDC 45 (pat: 7f)\n"},
      {decimal(subrdc, 0x02), 0x45, v60_report::subrdc_pattern, "SUBRDC 45 (pat: 2)\n"},
      {decimal(cvtd_zp, 0x20), 0x3734, v60_report::cvtd_zone, "CVTD.ZP Decimal exception #1!\n"},
      {decimal(cvtd_zp, 0x30), 0x3A34, v60_report::cvtd_digit, "CVTD.ZP Decimal exception #2!\n"},
  };
  for (const report_case& c : cases) {
    SCOPED_TRACE(c.line);
    v60_rig rig;
    rig.cpu.registers[2] = c.h;
    rig.code(c.bytes);
    testing::internal::CaptureStderr();
    rig.step();
    const std::string first = testing::internal::GetCapturedStderr();
    EXPECT_EQ(first, c.line);
    const uint32_t result = rig.cpu.registers[1];
    testing::internal::CaptureStderr();
    // With the first step these make 21 runs. One line was printed above, so the limit of 16
    // leaves 15 for the loop, while the counter goes on to 21.
    for (int i = 0; i < 20; ++i) {
      rig.cpu.pc() = 0x1000;
      rig.step();
    }
    EXPECT_EQ(testing::internal::GetCapturedStderr().size(), 15 * first.size());
    EXPECT_EQ(rig.cpu.reports_seen(c.kind), 21u);
    // A wrong zone or digit is reported but still converted: 0x3734 gives 0x47, and in 0x3A34 the
    // digit goes in unchanged as 0x4A.
    if (c.kind == v60_report::cvtd_zone) {
      EXPECT_EQ(result, 0x47u);
    } else if (c.kind == v60_report::cvtd_digit) {
      EXPECT_EQ(result, 0x4Au);
    }
  }
  v60_rig quiet;
  quiet.cpu.registers[2] = 0x3734;
  quiet.code(decimal(cvtd_zp, 0x30));
  testing::internal::CaptureStderr();
  quiet.step();
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

std::vector<uint8_t> float_op(uint8_t group, uint8_t sub, const specifier& a = reg(2), const specifier& b = reg(1)) {
  return grouped(group, sub, a, b, {a.bytes, b.bytes});
}

// Source R2, destination R1.
instruction_case fp(const char* name, uint8_t group, uint8_t sub, uint32_t source, uint32_t target, uint8_t flags,
                    uint32_t result, uint8_t flags_after, uint32_t mode = 0xE000) {
  // The TKCW is seeded as a register like the others, so run_case also checks that the instruction
  // leaves it alone. The default 0xE000 has its low bits at 0, which is rounding mode 0.
  return {name,   float_op(group, sub), {{1, target}, {2, source}, {tkcw, mode}}, {}, flags, 4, {{1, result}}, {},
          flags_after};
}

constexpr uint8_t cmpf = 0x00, movf = 0x08, negf = 0x09, absf = 0x0A, sclf = 0x10, addf = 0x18, subf = 0x19,
                  mulf = 0x1A, divf = 0x1B, cvt_ws = 0x00, cvt_sw = 0x01;
// Bit patterns, not float values, which lets -0.0 and NaN be compared exactly. one and two hide
// the builder functions of the same names in the rest of this namespace.
constexpr uint32_t one = 0x3F800000, two = 0x40000000, three = 0x40400000, minus_two = 0xC0000000,
                   nan = 0x7FC00000, plus_inf = 0x7F800000, minus_zero = 0x80000000, all = Z | S | V | C;

// The target is the left operand, so subf with source 3 and target 2 gives -1. A result of minus
// zero sets S alone after mulf, but S and Z after negf and absf. negf and cvt.ws set CY with a
// negative result. TKCW modes 0 to 3 turn 2.5 into 3, 2, 3, 2 and -2.5 into -3, -3, -2, -2:
// nearest with halves away from zero, down, up, toward zero. Finite values out of range keep the
// low word: 3e9 becomes 0xB2D05E00, negative, and sets V, while 2^32 becomes 0 without V.
const instruction_case float_cases[] = {
    fp("addf.s 1.5 + 2.25", 0x5C, addf, 0x3FC00000, 0x40100000, all, 0x40700000, 0),
    fp("addf.s to a negative", 0x5C, addf, minus_two, one, Z, 0xBF800000, S),
    fp("addf.s -1 + 1 is +0", 0x5C, addf, 0xBF800000, one, S, 0, Z),
    fp("subf.s of equals", 0x5C, subf, three, three, S | C, 0, Z),
    fp("subf.s 2 - 3", 0x5C, subf, three, two, 0, 0xBF800000, S),
    fp("mulf.s 2 x 3", 0x5C, mulf, two, three, all, 0x40C00000, 0),
    fp("mulf.s -0.0 has Z clear", 0x5C, mulf, 0xBF800000, 0, Z, minus_zero, S),
    fp("divf.s 6 / 3", 0x5C, divf, three, 0x40C00000, 0, two, 0),
    fp("divf.s 1 / 0 is infinity", 0x5C, divf, 0, one, all, plus_inf, 0),
    fp("negf.s +0.0", 0x5C, negf, 0, 0x1234, C | V, minus_zero, S | Z),
    fp("negf.s 1", 0x5C, negf, one, 0, Z, 0xBF800000, S | C),
    fp("negf.s -2", 0x5C, negf, minus_two, 0, S | C, two, 0),
    fp("absf.s -2", 0x5C, absf, minus_two, 0, all, two, 0),
    fp("absf.s 3 unchanged", 0x5C, absf, three, 0, Z, three, 0),
    fp("absf.s -0.0 stays", 0x5C, absf, minus_zero, 0, C, minus_zero, S | Z),
    fp("cmpf.s 1 against 2", 0x5C, cmpf, two, one, all, one, S),
    fp("cmpf.s 2 against 2", 0x5C, cmpf, two, two, S | C, two, Z),
    fp("cmpf.s 3 against 2", 0x5C, cmpf, two, three, all, three, 0),
    fp("cmpf.s with NaN", 0x5C, cmpf, nan, one, all, one, 0),
    fp("movf.s keeps the flags", 0x5C, movf, nan, 0, S | C, nan, S | C),
    fp("sclf.s -2 divides by 4", 0x5C, sclf, 0xFFFFFFFE, 0x41000000, all, two, 0),
    fp("sclf.s 3 multiplies by 8", 0x5C, sclf, 3, one, 0, 0x41000000, 0),
    fp("sclf.s 31 is by the negative 2^31", 0x5C, sclf, 31, one, 0, 0xCF000000, S),
    fp("sclf.s -31 divides by the negative 2^31", 0x5C, sclf, 0xFFE1, one, 0, 0xB0000000, S),
    fp("sclf.s of zero", 0x5C, sclf, 4, 0, 0, 0, Z),
    fp("cvt.ws -1", 0x5F, cvt_ws, 0xFFFFFFFF, 0, Z | V, 0xBF800000, S | C),
    fp("cvt.ws 0", 0x5F, cvt_ws, 0, 5, all, 0, Z),
    fp("cvt.ws 2^24 + 1 rounds to even", 0x5F, cvt_ws, 0x01000001, 0, 0, 0x4B800000, 0),
    fp("cvt.sw 2.5 mode 0", 0x5F, cvt_sw, 0x40200000, 0, C, 3, C, 0),
    fp("cvt.sw 2.5 mode 1", 0x5F, cvt_sw, 0x40200000, 0, 0, 2, 0, 1),
    fp("cvt.sw 2.5 mode 2", 0x5F, cvt_sw, 0x40200000, 0, 0, 3, 0, 2),
    fp("cvt.sw 2.5 mode 3", 0x5F, cvt_sw, 0x40200000, 0, 0, 2, 0, 3),
    fp("cvt.sw 2.5 mode 7 from TKCW E007", 0x5F, cvt_sw, 0x40200000, 0, 0, 2, 0, 0xE007),
    fp("cvt.sw -2.5 mode 0", 0x5F, cvt_sw, 0xC0200000, 0, 0, 0xFFFFFFFD, S, 0),
    fp("cvt.sw -2.5 mode 1", 0x5F, cvt_sw, 0xC0200000, 0, 0, 0xFFFFFFFD, S, 1),
    fp("cvt.sw -2.5 mode 2", 0x5F, cvt_sw, 0xC0200000, 0, 0, 0xFFFFFFFE, S, 2),
    fp("cvt.sw -2.5 mode 3", 0x5F, cvt_sw, 0xC0200000, 0, Z, 0xFFFFFFFE, S, 3),
    fp("cvt.sw -0.5 mode 2 is 0", 0x5F, cvt_sw, 0xBF000000, 7, S | V, 0, Z, 2),
    fp("cvt.sw 3e9 overflows to negative", 0x5F, cvt_sw, 0x4F32D05E, 0, 0, 0xB2D05E00, S | V),
    fp("cvt.sw -3e9 overflows to positive", 0x5F, cvt_sw, 0xCF32D05E, 0, 0, 0x4D2FA200, V),
    fp("cvt.sw 2^32 keeps only the low word", 0x5F, cvt_sw, 0x4F800000, 1, V, 0, Z),
    fp("cvt.sw NaN is 0", 0x5F, cvt_sw, nan, 1, S | V | C, 0, Z | C),
    fp("cvt.sw +infinity saturates", 0x5F, cvt_sw, plus_inf, 0, 0, 0xFFFFFFFF, S | V),
    fp("cvt.sw -infinity saturates", 0x5F, cvt_sw, 0xFF800000, 1, 0, 0, Z | V),
};

TEST(v60_float, cases) {
  for (const instruction_case& c : float_cases) run_case(c);
}

// The arithmetic forms read the destination word and write it back; movf.s only writes.
TEST(v60_float, memory_destinations) {
  v60_rig rig;
  rig.cpu.registers[2] = one;
  rig.cpu.registers[3] = 0x2000;
  rig.bus.put32(0x2000, three);
  const auto code = float_op(0x5C, addf, reg(2), reg_indirect(3));
  rig.code(code);
  EXPECT_EQ(rig.step(), 4u);
  // Four byte reads of 3.0, then four byte writes of the sum 1 + 3 = 4.0, which is 0x40800000.
  auto expected = words('r', {{0x2000, three}});
  const auto written = words('w', {{0x2000, 0x40800000}});
  expected.insert(expected.end(), written.begin(), written.end());
  EXPECT_EQ(to_string(rig.bus.outside(0x1000, 0x10)), to_string(expected));

  // Both instructions are placed at 0x1000, so the PC has to go back before the second step.
  rig.cpu.pc() = 0x1000;
  rig.code(float_op(0x5C, movf, immediate(two, 4), reg_indirect(3)));
  EXPECT_EQ(rig.step(), 8u);
  EXPECT_EQ(to_string(rig.bus.outside(0x1000, 0x10)), to_string(words('w', {{0x2000, two}})));
}

TEST(v60_decimal_float, unlisted_sub_opcodes_and_5e_stay_unhandled) {
  // The halfword printed for 5E shows the second byte first, as 185e. The disassembler has names
  // for 5E 18 and 5F 08, yet the core stops on both.
  for (auto [bytes, message] :
       {std::pair{std::vector<uint8_t>{0x59, 0x03}, "Unhandled 59 opcode at PC: /001000\n"},
        std::pair{std::vector<uint8_t>{0x5C, 0x01}, "Unhandled 5C opcode at 00001000\n"},
        std::pair{std::vector<uint8_t>{0x5F, 0x08}, "Unhandled 5F opcode at 00001000\n"},
        std::pair{std::vector<uint8_t>{0x5E, 0x18}, "Unhandled OpCode found : 185e at 00001000\n"}}) {
    v60_rig rig;
    rig.code(bytes);
    EXPECT_EQ(fatal_text(rig), message);
  }
}

}  // namespace
