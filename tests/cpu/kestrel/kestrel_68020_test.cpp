// Kestrel's 68020-family instructions: bit fields, CAS and CAS2, CHK2 and CMP2, the long multiply and divide,
// PACK and UNPK, TRAPcc, CALLM and RTM, and the line-F stubs of the coprocessor, MMU, cache and FPU groups.
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

#include "cpu/kestrel/kestrel.h"
#include "tests/cpu/kestrel/kestrel_instruction_fixture.h"

namespace {

using namespace kestrel_test;
using kestrel::Kestrel;

constexpr std::uint32_t ssp = 0x8000;
constexpr std::uint32_t handler = 0x3000;

struct Kestrel020 : KestrelInstruction {
  // Every vector leads to its own handler address, handler + 0x10 * vector.
  void use(Model model, bool supervisor = true) {
    core.setModel(model, model);
    for (std::uint32_t v = 2; v < 48; ++v) bus.put_long(v * 4, handler + 0x10 * v);
    core.reg.sr = {};
    core.reg.sr.s = supervisor;
    core.reg.a(7) = ssp;
    core.reg.isp = ssp;
    core.reg.usp = ssp - 0x1000;
  }
  std::uint32_t vectored() const { return (core.reg.pc - handler) / 0x10; }
  // Calls the opcode's execution entry as the step would, without the step's exception handling.
  void call_entry(const std::vector<std::uint16_t>& words) {
    for (std::size_t i = 0; i < words.size(); ++i) bus.word(start + 2 * static_cast<std::uint32_t>(i), words[i]);
    core.reg.pc0 = start;
    core.reg.pc = start + 2;
    core.queue.ird = words[0];
    core.queue.irc = words.size() > 1 ? words[1] : 0;
    (core.*core.exec[words[0]])(words[0]);
  }
  std::string thrown_by(const std::vector<std::uint16_t>& words) {
    try {
      call_entry(words);
    } catch (const std::runtime_error& e) {
      return e.what();
    }
    return "nothing thrown";
  }
  bool wrote() const {
    for (const bus_call& c : bus.calls)
      if (c.kind == kind::write8 || c.kind == kind::write16) return true;
    return false;
  }
};

// Register bit fields: {opcode, extension word, D0, D1, D2 in; D0, D1 and the flags out; cycles}.
struct field_case {
  const char* name;
  std::uint16_t opcode, ext;
  std::uint32_t d0, d1, d2;
  std::uint32_t d0_after, d1_after;
  std::uint8_t ccr_after;
  int cycles;
};

void PrintTo(const field_case& c, std::ostream* os) { *os << c.name; }

class KestrelFieldCases : public Kestrel020, public testing::WithParamInterface<field_case> {};

TEST_P(KestrelFieldCases, RegisterFieldsCountFromBit31AndWrap) {
  const field_case& c = GetParam();
  use(m68020);
  core.setCCR(X | V | C);
  core.reg.d(0) = c.d0;
  core.reg.d(1) = c.d1;
  core.reg.d(2) = c.d2;
  EXPECT_EQ(run({c.opcode, c.ext, 0x4E71}), c.cycles);
  EXPECT_EQ(core.reg.d(0), c.d0_after);
  EXPECT_EQ(core.reg.d(1), c.d1_after);
  EXPECT_EQ(core.getCCR(), c.ccr_after);
  EXPECT_EQ(core.reg.pc0, start + 4);
}

INSTANTIATE_TEST_SUITE_P(
    BitField, KestrelFieldCases,
    testing::Values(
        // BFEXTU D0{4:8},D1: bits 27-20, the rest of D1 cleared, N from bit 27.
        field_case{"ExtuTakesBits27To20", 0xE9C0, 0x1108, 0x0A5FFFFF, 0xFFFFFFFF, 0, 0x0A5FFFFF, 0xA5, X | N, 8},
        // Offset 28, width 8: bits 3-0, then 31-28.
        field_case{"ExtuWrapsFromBit0ToBit31", 0xE9C0, 0x1708, 0x9000000A, 0, 0, 0x9000000A, 0xA9, X | N, 8},
        field_case{"SetWrapsItsMask", 0xEEC0, 0x0708, 0x01234560, 0, 0, 0xF123456F, 0, X | Z, 12},
        // Width from D2: 32 stays 32, 33 is 1.
        field_case{"WidthRegister32", 0xE9C0, 0x1022, 0x80000001, 0, 32, 0x80000001, 0x80000001, X | N, 8},
        field_case{"WidthRegister33", 0xE9C0, 0x1022, 0x80000001, 0, 33, 0x80000001, 1, X | N, 8},
        field_case{"ExtsSignExtends", 0xEBC0, 0x1008, 0x80FFFFFF, 0, 0, 0x80FFFFFF, 0xFFFFFF80, X | N, 8},
        // BFFFO of an empty field of width 8 at offset 4: offset + width.
        field_case{"FfoOfAnEmptyField", 0xEDC0, 0x1108, 0xF00FFFFF, 0, 0, 0xF00FFFFF, 12, X | Z, 18},
        field_case{"FfoCountsFromTheOffset", 0xEDC0, 0x1108, 0x00100000, 0, 0, 0x00100000, 11, X, 18},
        // A register offset is the whole signed register: -1 adds -1.
        field_case{"FfoAddsTheRegisterOffset", 0xEDC0, 0x1888, 0x00000001, 0, 0xFFFFFFFF, 0x00000001, 0xFFFFFFFF,
                   X | N, 18},
        // BFINS takes N and Z from the inserted value, not the old field.
        field_case{"InsFlagsFromTheValue", 0xEFC0, 0x1008, 0, 0x180, 0, 0x80000000, 0x180, X | N, 10},
        field_case{"InsZeroIsZ", 0xEFC0, 0x1008, 0xFFFFFFFF, 0x100, 0, 0x00FFFFFF, 0x100, X | Z, 10},
        field_case{"TstStoresNothing", 0xE8C0, 0x0000, 0x80000000, 0, 0, 0x80000000, 0, X | N, 6},
        field_case{"ChgWholeRegister", 0xEAC0, 0x0000, 0x0000FFFF, 0, 0, 0xFFFF0000, 0, X, 12}),
    case_name{});

TEST_F(Kestrel020, MemoryFieldsReachAFifthByte) {
  use(m68020);
  core.reg.a(0) = data;
  bus.words(data, {0x1234, 0x5678, 0x9A00});
  // BFEXTU (A0){4:32},D1: after the extension word, the long at ea, then the byte at ea + 4.
  EXPECT_EQ(run({0xE9D0, 0x1100, 0x4E71}), 19);
  EXPECT_EQ(core.reg.d(1), 0x23456789u);
  EXPECT_EQ(order(), (std::vector<step>{{kind::read16, start + 4}, {kind::read16, data}, {kind::read16, data + 2},
                                        {kind::read8, data + 4}, {kind::read16, start + 6}}));

  // BFCHG writes the long, then reads and writes the fifth byte.
  EXPECT_EQ(run({0xEAD0, 0x0100, 0x4E71}), 24);
  EXPECT_EQ(order(), (std::vector<step>{{kind::read16, start + 4}, {kind::read16, data}, {kind::read16, data + 2},
                                        {kind::write16, data}, {kind::write16, data + 2}, {kind::read8, data + 4},
                                        {kind::write8, data + 4}, {kind::read16, start + 6}}));
  EXPECT_EQ(bus.long_at(data), 0x1DCBA987u);
  EXPECT_EQ(bus.ram[data + 4], 0x6A);

  // BFTST performs the same reads and writes nothing.
  EXPECT_EQ(run({0xE8D0, 0x0100, 0x4E71}), 17);
  EXPECT_FALSE(wrote());
  EXPECT_EQ(bus.calls.size(), 5u);

  // BFINS (A0){4:32} from D2: the long keeps its top nibble, the fifth byte its low nibble.
  core.reg.d(2) = 0xCAFEF00D;
  bus.words(data, {0xFFFF, 0xFFFF, 0xFF00});
  EXPECT_EQ(run({0xEFD0, 0x2100, 0x4E71}), 21);
  EXPECT_EQ(bus.long_at(data), 0xFCAFEF00u);
  EXPECT_EQ(bus.ram[data + 4], 0xDF);
}

TEST_F(Kestrel020, MemoryFieldOffsetsAreSignedAndSignExtended) {
  use(m68020);
  core.reg.a(0) = data;
  // BFEXTS (A0){0:8},D1 of 0x80.
  bus.word(data, 0x8000);
  EXPECT_EQ(run({0xEBD0, 0x1008, 0x4E71}), 19);
  EXPECT_EQ(core.reg.d(1), 0xFFFFFF80u);
  EXPECT_EQ(core.getCCR() & (N | Z), N);

  // BFEXTU (A0){D2:8},D1 with D2 = -1: the field starts at bit 0 of the byte before ea.
  core.reg.d(2) = 0xFFFFFFFF;
  bus.words(data - 2, {0x0001, 0xFE00});
  EXPECT_EQ(run({0xE9D0, 0x1888, 0x4E71}), 19);
  EXPECT_EQ(core.reg.d(1), 0xFFu);
  EXPECT_EQ(order().at(1), step(kind::read16, data - 1));
}

TEST_F(Kestrel020, CasWritesTheUpdateOnlyWhenEqual) {
  use(m68020);
  // CAS.W D2,D3,(A0)+ with equal operands.
  core.reg.a(0) = data;
  core.reg.d(2) = 0xFFFF1234;
  core.reg.d(3) = 0xBEEF;
  bus.word(data, 0x1234);
  EXPECT_EQ(run({0x0CD8, 0x00C2, 0x4E71}), 19);
  EXPECT_EQ(bus.word_at(data), 0xBEEF);
  EXPECT_EQ(core.reg.a(0), data + 2);
  EXPECT_TRUE(core.reg.sr.z);

  // CAS.L D2,D3,-(A1) with unequal operands loads Dc from A1 - 4 and writes nothing.
  core.reg.a(1) = data + 8;
  core.reg.d(2) = 0;
  bus.put_long(data + 4, 0x11223344);
  EXPECT_EQ(run({0x0EE1, 0x00C2, 0x4E71}), 17);
  EXPECT_EQ(core.reg.d(2), 0x11223344u);
  EXPECT_EQ(core.reg.a(1), data + 4);
  EXPECT_FALSE(wrote());

  // CAS.B on a mismatch replaces only Dc's low byte.
  core.reg.d(2) = 0xAABBCC00;
  bus.word(data, 0x5500);
  core.reg.a(0) = data;
  EXPECT_EQ(run({0x0AD0, 0x00C2, 0x4E71}), 16);
  EXPECT_EQ(core.reg.d(2), 0xAABBCC55u);
}

TEST_F(Kestrel020, Cas2UpdatesBothOrLoadsBoth) {
  use(m68020);
  // CAS2.L D2:D4,D3:D5,(A0):(A0): both compares equal, so Du2 is left in memory.
  core.reg.a(0) = data;
  bus.put_long(data, 0x12345678);
  core.reg.d(2) = core.reg.d(4) = 0x12345678;
  core.reg.d(3) = 0x1111;
  core.reg.d(5) = 0x2222;
  EXPECT_EQ(run({0x0EFC, 0x80C2, 0x8144, 0x4E71}), 15);
  EXPECT_EQ(bus.long_at(data), 0x2222u);
  EXPECT_EQ(core.reg.pc0, start + 6);

  // CAS2.W D2:D4,D3:D5,(A0):(A1) failing with Rn1 = A0: only the low words of Dc1 and Dc2 change.
  core.reg.a(1) = data + 0x10;
  bus.word(data, 0x8001);
  bus.word(data + 0x10, 0x7777);
  core.reg.d(2) = 0xAAAA0000;
  core.reg.d(4) = 0xBBBB0000;
  core.setCCR(0);
  EXPECT_EQ(run({0x0CFC, 0x80C2, 0x9144, 0x4E71}), 12);
  EXPECT_EQ(core.reg.d(2), 0xAAAA8001u);
  EXPECT_EQ(core.reg.d(4), 0xBBBB7777u);
  EXPECT_EQ(core.getCCR(), N);  // the first compare's: 0x8001 - 0x0000
  EXPECT_FALSE(wrote());
}

TEST_F(Kestrel020, Cmp2ComparesAgainstSignedBounds) {
  use(m68020);
  core.reg.a(0) = data;
  bus.words(data, {0x1020});
  // CMP2.B (A0),D0 with bounds 0x10 and 0x20: the low byte of D0.
  core.reg.d(0) = 0x115;
  EXPECT_EQ(run({0x00D0, 0x0000, 0x4E71}), 22);
  EXPECT_EQ(core.getCCR() & (Z | C), 0);
  core.reg.d(0) = 0x120;
  run({0x00D0, 0x0000, 0x4E71});
  EXPECT_EQ(core.getCCR() & (Z | C), Z);

  // CMP2.B (A0),A1 with bounds 0x80 and 0x7F: all 32 bits of A1 (-16) are in range.
  bus.words(data, {0x807F});
  core.reg.a(1) = 0xFFFFFFF0;
  run({0x00D0, 0x9000, 0x4E71});
  EXPECT_EQ(core.getCCR() & (Z | C), 0);

  // CMP2.W never traps.
  bus.words(data, {0x0010, 0x0020});
  core.reg.d(0) = 0x30;
  EXPECT_EQ(run({0x02D0, 0x0000, 0x4E71}), 22);
  EXPECT_EQ(core.getCCR() & C, C);
  EXPECT_EQ(core.reg.pc0, start + 4);
}

TEST_F(Kestrel020, Chk2OutOfRangeTakesVector6WithAFormat2Frame) {
  use(m68020);
  core.reg.a(0) = data;
  bus.words(data, {0x0010, 0x0020});
  core.reg.d(0) = 0x30;
  EXPECT_EQ(run({0x02D0, 0x0800, 0x4E71}), 40);
  EXPECT_EQ(vectored(), 6u);
  EXPECT_EQ(core.reg.a(7), ssp - 12);
  EXPECT_EQ(bus.long_at(ssp - 10), start + 4);
  EXPECT_EQ(bus.word_at(ssp - 6), 0x2018);
  EXPECT_EQ(bus.long_at(ssp - 4), start);
}

// Long multiply and divide on D0, D1 and D2: {opcode, extension word, D0, D1, D2 in; D0, D2, flags out}.
struct long_case {
  const char* name;
  std::uint16_t opcode, ext;
  std::uint32_t d0, d1, d2;
  std::uint32_t d0_after, d2_after;
  std::uint8_t ccr_after;
  int cycles;
};

void PrintTo(const long_case& c, std::ostream* os) { *os << c.name; }

class KestrelLongCases : public Kestrel020, public testing::WithParamInterface<long_case> {};

TEST_P(KestrelLongCases, ResultsAndFlags) {
  const long_case& c = GetParam();
  use(m68020);
  core.setCCR(X);
  core.reg.d(0) = c.d0;
  core.reg.d(1) = c.d1;
  core.reg.d(2) = c.d2;
  EXPECT_EQ(run({c.opcode, c.ext, 0x4E71}), c.cycles);
  EXPECT_EQ(core.reg.d(0), c.d0_after);
  EXPECT_EQ(core.reg.d(2), c.d2_after);
  EXPECT_EQ(core.getCCR(), c.ccr_after);
}

INSTANTIATE_TEST_SUITE_P(
    MullDivl, KestrelLongCases,
    testing::Values(
        long_case{"MuluLong32Overflows", 0x4C01, 0x0000, 0x10000, 0x10000, 7, 0, 7, X | Z | V, 43},
        long_case{"MulsLong32Overflows", 0x4C01, 0x0800, 0x10000, 0x8000, 7, 0x80000000, 7, X | N | V, 43},
        long_case{"MulsLong32MinusOneSquared", 0x4C01, 0x0800, 0xFFFFFFFF, 0xFFFFFFFF, 7, 1, 7, X, 43},
        long_case{"MuluLong64", 0x4C01, 0x0402, 0xFFFFFFFF, 0xFFFFFFFF, 7, 1, 0xFFFFFFFE, X | N, 43},
        long_case{"MuluLong64SameRegisterKeepsTheLowHalf", 0x4C01, 0x0400, 0xFFFFFFFF, 0xFFFFFFFF, 7, 1, 7, X | N, 43},
        long_case{"MulsLong64Negative", 0x4C01, 0x0C02, 0xFFFFFFFF, 2, 7, 0xFFFFFFFE, 0xFFFFFFFF, X | N, 43},
        long_case{"DivuLong32SetsN", 0x4C41, 0x0002, 0xFFFFFFFF, 1, 7, 0xFFFFFFFF, 0, X | N, 84},
        long_case{"DivuLong32Remainder", 0x4C41, 0x0002, 100, 7, 0, 14, 2, X, 84},
        long_case{"DivuLong64Overflows", 0x4C41, 0x0402, 0, 2, 2, 0, 2, X | V, 84},
        long_case{"DivuLong64", 0x4C41, 0x0402, 0, 2, 1, 0x80000000, 0, X | N, 84},
        long_case{"DivsLong32Negative", 0x4C41, 0x0802, 0xFFFFFFF9, 2, 0, 0xFFFFFFFD, 0xFFFFFFFF, X | N, 84},
        // 0x80000000 / -1 does not fit: V, both registers kept.
        long_case{"DivsLong32MinimumByMinusOne", 0x4C41, 0x0802, 0x80000000, 0xFFFFFFFF, 5, 0x80000000, 5,
                  X | V, 84},
        long_case{"DivsLong64MinimumByMinusOne", 0x4C41, 0x0C02, 0, 0xFFFFFFFF, 0x80000000, 0, 0x80000000,
                  X | V, 84},
        long_case{"DivsLong64", 0x4C41, 0x0C02, 0xFFFFFFFE, 2, 0xFFFFFFFF, 0xFFFFFFFF, 0, X | N, 84},
        long_case{"DivsLongSameRegisterKeepsTheQuotient", 0x4C41, 0x0800, 7, 2, 9, 3, 9, X, 84}),
    case_name{});

TEST_F(Kestrel020, DivlByZeroTakesVector5WithNothingChanged) {
  use(m68020);
  core.setCCR(X | N | Z | V | C);
  core.reg.d(0) = 5;
  core.reg.d(1) = 0;
  EXPECT_EQ(run({0x4C41, 0x0002, 0x4E71}), 38);
  EXPECT_EQ(vectored(), 5u);
  EXPECT_EQ(core.reg.d(0), 5u);
  EXPECT_EQ(bus.long_at(core.reg.a(7) + 2), start + 4);
}

TEST(Kestrel020Faults, DivlPassesOnAFaultFromItsDivisorRead) {
  throwing_bus bus;
  hook_core core(bus);
  core.setModel(Model::M68020, Model::M68020);
  bus.fault = [](kind k, std::uint32_t a) {
    if (k == kind::read16 && a == data) throw kestrel::BusError(kestrel::FaultRecord{});
  };
  bus.words(start, {0x4C50, 0x0002, 0x4E71});
  core.reg.a(0) = data;
  core.reg.pc0 = start;
  core.reg.pc = start + 2;
  core.queue.ird = 0x4C50;
  core.queue.irc = 0x0002;
  EXPECT_THROW((core.*core.exec[0x4C50])(0x4C50), kestrel::BusError);
}

TEST_F(Kestrel020, PackAndUnpkChangeNoFlag) {
  use(m68020);
  core.setCCR(X | N | Z | V | C);
  // PACK D0,D1,#0 and UNPK D0,D1,#0x3030.
  core.reg.d(0) = 0x0304;
  core.reg.d(1) = 0xFFFFFFFF;
  EXPECT_EQ(run({0x8340, 0x0000, 0x4E71}), 6);
  EXPECT_EQ(core.reg.d(1), 0xFFFFFF34u);
  core.reg.d(0) = 0x34;
  EXPECT_EQ(run({0x8380, 0x3030, 0x4E71}), 8);
  EXPECT_EQ(core.reg.d(1), 0xFFFF3334u);
  EXPECT_EQ(core.getCCR(), X | N | Z | V | C);

  // PACK -(A1),-(A0),#0: the byte at A1 - 1 forms the high digit.
  core.reg.a(1) = data + 2;
  core.reg.a(0) = data + 0x10;
  bus.words(data, {0x0403});
  EXPECT_EQ(run({0x8149, 0x0000, 0x4E71}), 13);
  EXPECT_EQ(bus.ram[data + 0xF], 0x34);
  EXPECT_EQ(core.reg.a(1), data);
  EXPECT_EQ(core.reg.a(0), data + 0xF);

  // UNPK -(A1),-(A0),#0x3030: the high half at the higher address, written first.
  core.reg.a(1) = data + 1;
  core.reg.a(0) = data + 0x20;
  bus.ram[data] = 0x56;
  EXPECT_EQ(run({0x8189, 0x3030, 0x4E71}), 13);
  EXPECT_EQ(bus.ram[data + 0x1F], 0x35);
  EXPECT_EQ(bus.ram[data + 0x1E], 0x36);
  EXPECT_EQ(core.getCCR(), X | N | Z | V | C);
}

TEST_F(Kestrel020, TrapccStacksTheAddressBehindItsOperand) {
  use(m68020);
  // TRAPCC.W with C clear.
  EXPECT_EQ(run({0x54FA, 0x1234, 0x4E71}), 20);
  EXPECT_EQ(vectored(), 7u);
  EXPECT_EQ(bus.long_at(core.reg.a(7) + 2), start + 4);
  EXPECT_EQ(bus.word_at(core.reg.a(7) + 6), 0x201C);

  use(m68020);
  core.setCCR(C);
  EXPECT_EQ(run({0x54FA, 0x1234, 0x4E71}), 6);
  EXPECT_EQ(core.reg.pc0, start + 4);
  EXPECT_EQ(core.queue.ird, 0x4E71);

  EXPECT_EQ(run({0x51FB, 0x1234, 0x5678, 0x4E71}), 8);  // TRAPF.L
  EXPECT_EQ(core.reg.pc0, start + 6);
  EXPECT_EQ(run({0x51FC, 0x4E71}), 4);  // TRAPF
  EXPECT_EQ(run({0x50FC, 0x4E71}), 20);  // TRAPT
  EXPECT_EQ(vectored(), 7u);
  EXPECT_EQ(bus.long_at(core.reg.a(7) + 2), start + 2);
}

TEST_F(Kestrel020, CallmAndRtmOnlyTakeTheirTime) {
  use(m68020);
  core.reg.a(0) = data;
  // CALLM #4,(A0), (d16,A0) and (d8,A0,D0): count word and EA words consumed.
  EXPECT_EQ(run({0x06D0, 0x0004, 0x4E71}), 64);
  EXPECT_EQ(core.reg.pc0, start + 4);
  EXPECT_EQ(run({0x06E8, 0x0004, 0x0010, 0x4E71}), 65);
  EXPECT_EQ(core.reg.pc0, start + 6);
  EXPECT_EQ(run({0x06F0, 0x0004, 0x0000, 0x4E71}), 67);
  EXPECT_EQ(core.reg.pc0, start + 6);
  EXPECT_EQ(core.reg.a(7), ssp);
  EXPECT_FALSE(wrote());
  // RTM D0.
  EXPECT_EQ(run({0x06C0, 0x4E71}), 19);
  EXPECT_EQ(core.reg.pc0, start + 2);
  EXPECT_EQ(core.reg.a(7), ssp);
}

TEST_F(Kestrel020, CoprocessorOpcodesRaiseLineFOrThePrivilegeViolation) {
  use(m68020);
  // An FPU opcode on the 68020: line F with a format-0 frame at its own address.
  EXPECT_EQ(run({0xF280, 0x0000}), 34);
  EXPECT_EQ(vectored(), 11u);
  EXPECT_EQ(bus.long_at(core.reg.a(7) + 2), start);
  EXPECT_EQ(bus.word_at(core.reg.a(7) + 6), 0x002C);

  // cpSAVE (A0) in user state: the privilege violation; in supervisor state line F.
  use(m68020, false);
  core.reg.a(7) = core.reg.usp;
  EXPECT_EQ(run({0xF110}), 34);
  EXPECT_EQ(vectored(), 8u);
  use(m68020);
  EXPECT_EQ(run({0xF110}), 34);
  EXPECT_EQ(vectored(), 11u);
}

TEST_F(Kestrel020, UnsupportedGroupsThrowTheirTexts) {
  use(Model::M68040);
  EXPECT_EQ(thrown_by({0xF280, 0x0000}), "Attempt to execute an unsupported FPU instruction.");
  EXPECT_EQ(thrown_by({0xF200, 0x0000}), "Attempt to execute an unsupported FPU instruction.");
  EXPECT_EQ(thrown_by({0xF508}), "Attempt to execute an unsupported 68040 instruction.");
  EXPECT_EQ(core.reg.pc, start + 2);  // left mid-instruction

  use(Model::M68030);
  EXPECT_EQ(thrown_by({0xF000, 0x2000}), "Attempt to execute an unsupported 68030 instruction.");
  EXPECT_EQ(thrown_by({0xF010, 0x8200}), "Attempt to execute an unsupported 68030 instruction.");
  EXPECT_EQ(run({0xF000, 0x0100}), 20);
  EXPECT_EQ(vectored(), 4u);
  EXPECT_EQ(bus.long_at(core.reg.a(7) + 2), start);
}

TEST_F(Kestrel020, CachesAndMove16AreLineFEvenInUserState) {
  use(Model::M68040, false);
  core.reg.a(7) = core.reg.usp;
  EXPECT_EQ(run({0xF4D8}), 34);  // CINV
  EXPECT_EQ(vectored(), 11u);
  use(Model::M68040);
  EXPECT_EQ(run({0xF620, 0x9000}), 34);  // MOVE16 (A0)+,(A1)+
  EXPECT_EQ(vectored(), 11u);
  EXPECT_EQ(bus.long_at(core.reg.a(7) + 2), start);
}

}  // namespace
