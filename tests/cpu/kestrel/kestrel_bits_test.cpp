// Kestrel's single-bit, shift and rotate, EXG, multiply and divide handlers: the shift rules and totals per
// core from one table of cases, the count forms, memory shifts at odd addresses and in loop mode, the bit
// number rules and fixed bit times, EXG on the active stack pointer, the word multiply and divide results,
// overflow and zero divisor, and what the builders register.
#include <gtest/gtest.h>

#include <map>
#include <vector>

#include "cpu/kestrel/alu.h"
#include "tests/cpu/kestrel/kestrel_instruction_fixture.h"

namespace {

using namespace kestrel_test;
using kestrel::Core;
using kestrel::Instr;
using kestrel::InstrInfo;
using kestrel::Kestrel;
using kestrel::Mode;

// Runs each handler through the inherited run() and checks result, flags and cycles, usually on
// several models in turn. Supervisor state, a stack at 0x8000 and a handler address for vector 5
// are prepared for every test, so that a zero divisor has somewhere to push its frame and go.
// Shifts have a table and test body of their own, while the loop, multiply and divide tables feed
// bodies defined in kestrel_arith_test.cpp. The last two tests call the primitives and read the
// opcode tables directly.
struct KestrelBits : KestrelInstruction {
  // Vector 5 (divide by zero) and a supervisor stack.
  void SetUp() override {
    // The base set-up goes first, so that the values below are the ones a test starts with.
    KestrelInstruction::SetUp();
    bus.put_long(5 * 4, 0x5050);
    core.reg.sr.s = true;
    core.reg.a(7) = 0x8000;
  }
};

// A shift of D0 by the count in D1 (the register-count form, so any count 0-63 reaches the primitive).
struct shift_case {
  const char* name;
  std::uint16_t opcode;
  Size size;
  // The count is loaded into D1 as it stands, 64 and 128 included; the instruction uses it modulo
  // 64. The value must fit the operand size, as it is merged into a filled register.
  std::uint32_t count, value;
  bool x;
  // Holds only the bits of the operand size; the test adds the untouched upper part itself.
  std::uint32_t result;
  // One flag value serves all three cores, which differ only in time here.
  std::uint8_t ccr;
  int cycles[3];  // 68000, 68010, 68020
};

// GoogleTest finds this by argument-dependent lookup and prints the case name instead of the raw
// bytes of the struct.
void PrintTo(const shift_case& c, std::ostream* os) { *os << c.name; }

class KestrelShiftCases : public KestrelBits, public testing::WithParamInterface<shift_case> {};

TEST_P(KestrelShiftCases, ResultFlagsAndTotalPerCore) {
  const shift_case& c = GetParam();
  const std::uint32_t mask = c.size == Size::Byte ? 0xFF : c.size == Size::Word ? 0xFFFF : 0xFFFFFFFF;
  const Model models[3] = {m68000, m68010, m68020};
  for (int i = 0; i < 3; ++i) {
    core.setModel(models[i], models[i]);
    // The bits outside the operand get the pattern A5, so a byte case starts from 0xA5A5A5xx and a
    // handler that writes too wide is caught.
    core.reg.d(0) = (0xA5A5A5A5 & ~mask) | c.value;
    core.reg.d(1) = c.count;
    // The flags are set again for each core, since the pass before has changed them.
    core.setCCR(c.x ? X : 0);
    EXPECT_EQ(run({c.opcode}), c.cycles[i]) << i;
    EXPECT_EQ(core.reg.d(0), (0xA5A5A5A5 & ~mask) | c.result) << i;
    EXPECT_EQ(core.getCCR(), c.ccr) << i;
  }
}

// On the 68000 and 68010 a byte or word takes 6 + 2n cycles and a long 8 + 2n: LSL.L by 33 takes 8
// + 66 = 74. On the 68020 the register form takes a base plus n: 6 for LSL, LSR and ASR, 8 for ASL
// and the plain rotates, 12 for the rotates through X. ROXL.B by 9 restores the value because X
// and the byte form a ring of nine bits. Shifting a long 33 times pushes out a zero last, so C and
// X end clear.
INSTANTIATE_TEST_SUITE_P(
    Shifts, KestrelShiftCases,
    testing::Values(
        shift_case{"AslByteOfAllOnesBy8", 0xE320, Size::Byte, 8, 0xFF, false, 0x00, X | Z | V | C, {22, 22, 16}},
        shift_case{"AslByteIntoTheSignOverflows", 0xE320, Size::Byte, 1, 0x40, false, 0x80, N | V, {8, 8, 9}},
        shift_case{"AslByteOfZeroNeverOverflows", 0xE320, Size::Byte, 5, 0x00, true, 0x00, Z, {16, 16, 13}},
        shift_case{"AsrByteKeepsTheSign", 0xE220, Size::Byte, 1, 0x81, false, 0xC0, X | N | C, {8, 8, 7}},
        shift_case{"AsrByteBy20FillsWithTheSign", 0xE220, Size::Byte, 20, 0x80, false, 0xFF, X | N | C, {46, 46, 26}},
        shift_case{"LsrWordToZero", 0xE268, Size::Word, 1, 0x0001, false, 0, X | Z | C, {8, 8, 7}},
        shift_case{"LslLongBy33LeavesNothing", 0xE3A8, Size::Long, 33, 0xFFFFFFFF, true, 0, Z, {74, 74, 39}},
        shift_case{"LsrLongBy63", 0xE2A8, Size::Long, 63, 0xFFFFFFFF, true, 0, Z, {134, 134, 69}},
        shift_case{"RolByteKeepsX", 0xE338, Size::Byte, 1, 0x81, true, 0x03, X | C, {8, 8, 9}},
        shift_case{"RorWordIntoTheSign", 0xE278, Size::Word, 1, 0x0001, false, 0x8000, N | C, {8, 8, 9}},
        shift_case{"RoxlByteThroughX", 0xE330, Size::Byte, 1, 0x80, false, 0x00, X | Z | C, {8, 8, 13}},
        shift_case{"RoxlByteBy9ComesBack", 0xE330, Size::Byte, 9, 0x5A, false, 0x5A, 0, {24, 24, 21}},
        shift_case{"RoxrByteBringsXIn", 0xE230, Size::Byte, 1, 0x01, true, 0x80, X | N | C, {8, 8, 13}},
        shift_case{"CountZeroKeepsValueAndX", 0xE368, Size::Word, 0, 0x8001, true, 0x8001, X | N, {6, 6, 6}},
        shift_case{"RoxrCountZeroCopiesXToC", 0xE2B0, Size::Long, 0, 0, true, 0, X | Z | C, {8, 8, 12}},
        shift_case{"RegisterCount64ShiftsByNone", 0xE320, Size::Byte, 64, 0x40, false, 0x40, 0, {6, 6, 8}},
        shift_case{"LongRegisterCount64ShiftsByNone", 0xE2A8, Size::Long, 64, 0x12345678, true, 0x12345678, X, {8, 8, 6}},
        shift_case{"WordRegisterCount128ShiftsByNone", 0xE278, Size::Word, 128, 0x8001, false, 0x8001, N, {6, 6, 8}}),
    case_name{});

TEST_F(KestrelBits, OpcodeCountsAndTheirTimes) {
  core.reg.d(0) = 0x12345678;
  // A count field of 0 means 8, so the time is 8 + 2 * 8 = 24.
  EXPECT_EQ(run({0xE188}), 24);  // LSL.L #8,D0: the count field 000
  EXPECT_EQ(core.reg.d(0), 0x34567800u);
  // The low byte is already 0 after the shift by 8, so Z is set while the other three bytes stay.
  EXPECT_EQ(run({0xE308}), 8);  // LSL.B #1,D0
  EXPECT_EQ(core.reg.d(0), 0x34567800u);
  EXPECT_EQ(core.getCCR(), Z);
  core.setModel(m68020, m68020);
  EXPECT_EQ(run({0xE188}), 4);  // the 68020 does not count the steps
  EXPECT_EQ(run({0xE180}), 8);  // ASL.L #8,D0: base 8
}

// The operand word is read and written back at the odd address, with the prefetch in between.
TEST_F(KestrelBits, AMemoryShiftAtAnOddAddressRaisesNothing) {
  // A word access at an odd address would normally raise an address error on this family; the bus
  // here takes it as it is.
  core.reg.a(0) = data + 1;
  bus.word(data + 1, 0x4001);
  EXPECT_EQ(run({0xE1D0}), 12);  // ASL.W (A0)
  const std::vector<step> expected = {
      {kind::read16, data + 1}, {kind::read16, start + 4}, {kind::write16, data + 1}};
  EXPECT_EQ(order(), expected);
  EXPECT_EQ(bus.word_at(data + 1), 0x8002);
  EXPECT_EQ(core.getCCR(), N | V);
  // PC is just past the one opcode word, so no exception was taken. 0x4001 became 0x8002, and the
  // change of sign set V.
  EXPECT_EQ(core.reg.pc, start + 2);

  core.setModel(m68020, m68020);
  // The 68020 runs compare totals only, from an even address.
  core.reg.a(0) = data;
  EXPECT_EQ(run({0xE1D0}), 10);
  EXPECT_EQ(run({0xE7E8, 0x0000}), 12);  // ROL.W (d16,A0)
}

// The test body is the one kestrel_arith_test.cpp defines for KestrelLoopCases, so both files must
// be linked into the same test program. The prefix Shifts keeps these names apart from its
// Instances.
INSTANTIATE_TEST_SUITE_P(Shifts, KestrelLoopCases,
                         testing::Values(loop_case{"AslWordIndirect", 0xE1D0, 12, false},
                                         loop_case{"AslWordPostincrement", 0xE1D8, 12, false},
                                         loop_case{"RoxrWordPredecrement", 0xE4E0, 14, false}),
                         case_name{});

TEST_F(KestrelBits, BitNumbersAreModulo32InRegistersAnd8InMemory) {
  // 33 modulo 32 selects bit 1, so D0 becomes 2. Z reports the bit as it was before the change,
  // here 0.
  core.reg.d(1) = 33;
  EXPECT_EQ(run({0x03C0}), 8);  // BSET D1,D0
  EXPECT_EQ(core.reg.d(0), 2u);
  EXPECT_EQ(core.getCCR(), Z);

  core.reg.a(0) = data;
  // In memory the operand is one byte: 9 modulo 8 is bit 1 again, where modulo 32 would point
  // outside it.
  core.reg.d(1) = 9;
  EXPECT_EQ(run({0x03D0}), 12);  // BSET D1,(A0)
  EXPECT_EQ(bus.ram[data], 0x02);

  core.reg.d(0) = 0x20;
  core.setCCR(X | N | V | C | Z);
  // Only the low byte of the extension word counts, 0x05. Bit 5 of 0x20 is set, so Z is cleared
  // and the other four flags stay.
  EXPECT_EQ(run({0x0800, 0x0105}), 10);  // BTST #imm,D0: bit 5
  EXPECT_EQ(core.getCCR(), X | N | V | C);
  EXPECT_EQ(core.reg.d(0), 0x20u);

  core.reg.d(0) = 9;  // bit 1 of the immediate byte
  // The operand is the low byte of the extension word, 0x02, and its bit 1 is set.
  EXPECT_EQ(run({0x013C, 0xFF02}), 8);  // BTST D0,#imm
  EXPECT_EQ(core.getCCR() & Z, 0);
}

// The byte is written back even when it does not change; no write buffer is kept.
TEST_F(KestrelBits, ASetBitIsWrittenBackWithZClear) {
  core.reg.a(0) = data;
  // Bit 3 is already set, so BSET changes nothing in the byte and only the recorded write shows
  // that it was stored.
  bus.ram[data] = 0x08;
  // A marker that any use of the write buffer would overwrite.
  core.writeBuffer = 0x1234;
  core.setCCR(Z);
  EXPECT_EQ(run({0x08D0, 0x0003}), 16);  // BSET #3,(A0)
  const std::vector<step> expected = {
      {kind::read16, start + 4}, {kind::read8, data}, {kind::read16, start + 6}, {kind::write8, data}};
  EXPECT_EQ(order(), expected);
  EXPECT_EQ(bus.calls.back().value, 0x08u);
  EXPECT_EQ(core.getCCR(), 0);
  EXPECT_EQ(core.writeBuffer, 0x1234);
}

TEST_F(KestrelBits, BitTimesArePerFormNotPerBit) {
  // The keys are BCHG, BCLR, BSET and BTST of D1 on D0. Clearing costs 2 cycles more than setting,
  // and testing 2 fewer.
  const std::map<std::uint16_t, int> register_times = {{0x0340, 8}, {0x0380, 10}, {0x03C0, 8}, {0x0300, 6}};
  // All 32 bit numbers are tried, since a total that depended on the half of the register would
  // show only from bit 16 on.
  for (const auto& [opcode, cycles] : register_times)
    for (std::uint32_t bit = 0; bit < 32; ++bit) {
      core.reg.d(1) = bit;
      EXPECT_EQ(run({opcode}), cycles) << std::hex << opcode << " bit " << std::dec << bit;
    }
  core.reg.a(1) = data;
  EXPECT_EQ(run({0x0191}), 12);          // BCLR D0,(A1)
  EXPECT_EQ(run({0x0891, 0x0003}), 16);  // BCLR #3,(A1)
  core.setModel(m68010, m68010);
  // With the bit number in a register BCLR takes 2 cycles more than on the 68000, while the
  // immediate form below keeps its 16.
  EXPECT_EQ(run({0x0191}), 14);
  EXPECT_EQ(run({0x0891, 0x0003}), 16);
  core.setModel(m68020, m68020);
  core.reg.a(0) = data;
  // The bit number comes before the displacement in the instruction stream.
  EXPECT_EQ(run({0x0868, 0x0001, 0x0000}), 9);  // BCHG #1,(d16,A0)
  EXPECT_EQ(run({0x0302}), 4);                  // BTST D1,D2
}

TEST_F(KestrelBits, ExgSwapsTheActiveStackPointerOnly) {
  core.reg.d(0) = 0x11111111;
  // Three distinct values, none equal to the active pointer 0x8000, so a swap with the wrong stack
  // pointer would be visible.
  core.reg.usp = 0x100;
  core.reg.isp = 0x200;
  core.reg.msp = 0x300;
  core.setCCR(X | N | C);
  EXPECT_EQ(run({0xC18F}), 6);  // EXG D0,A7
  EXPECT_EQ(core.reg.a(7), 0x11111111u);
  EXPECT_EQ(core.reg.d(0), 0x8000u);
  EXPECT_EQ(core.reg.usp, 0x100u);
  EXPECT_EQ(core.reg.isp, 0x200u);
  EXPECT_EQ(core.reg.msp, 0x300u);
  EXPECT_EQ(core.getCCR(), X | N | C);

  core.reg.a(1) = 1;
  core.reg.a(2) = 2;
  EXPECT_EQ(run({0xC34A}), 6);  // EXG A1,A2
  EXPECT_EQ(core.reg.a(1), 2u);
  EXPECT_EQ(core.reg.a(2), 1u);
  // Exchanging a register with itself must leave it whole, which an exchange without a temporary
  // copy could break.
  core.reg.d(3) = 3;
  EXPECT_EQ(run({0xC743}), 6);  // EXG D3,D3
  EXPECT_EQ(core.reg.d(3), 3u);
  core.setModel(m68020, m68020);
  EXPECT_EQ(run({0xC743}), 2);
}

// MULx and DIVx D1,D0.
INSTANTIATE_TEST_SUITE_P(
    MulDiv, KestrelRegisterCases,
    testing::Values(
        register_case{"MuluOfAllOnesFillsTheRegister", m68000, {0xC0C1}, 0xFFFF, 0xFFFF, 0, X | V | C, 0xFFFE0001, 0, X | N, 54},
        register_case{"MuluIgnoresTheUpperHalves", m68010, {0xC0C1}, 0x12340003, 0xABCD0002, 0, 0, 6, 0, 0, 30},
        register_case{"MuluOfZeroOn68020", m68020, {0xC0C1}, 0x12345678, 0, 0, N, 0, 0, Z, 27},
        register_case{"MulsOfTwoMinimums", m68000, {0xC1C1}, 0x8000, 0x8000, 0, 0, 0x40000000, 0, 0, 54},
        register_case{"MulsOfMinusOnes", m68000, {0xC1C1}, 0xFFFF, 0xFFFF, 0, 0, 1, 0, 0, 54},
        register_case{"MulsNegativeOn68010", m68010, {0xC1C1}, 0x8000, 1, 0, 0, 0xFFFF8000, 0, N, 32},
        register_case{"MulsImmediateOn68020", m68020, {0xC1FC, 0x0002}, 3, 0, 0, 0, 6, 0, 0, 29},
        register_case{"DivuQuotientIntoTheSign", m68000, {0x80C1}, 0x00010000, 2, 0, Z | V | C, 0x00008000, 0, N, 140},
        register_case{"DivuRemainderOnly", m68000, {0x80C1}, 5, 10, 0, N, 0x00050000, 0, Z, 140},
        register_case{"DivuOverflowKeepsDnNZC", m68000, {0x80C1}, 0x00100000, 1, 0, X | N | Z | C, 0x00100000, 0, X | N | Z | V | C, 140},
        register_case{"DivuOn68010", m68010, {0x80C1}, 100, 7, 0, 0, 0x0002000E, 0, 0, 108},
        register_case{"DivsNegativeQuotient", m68000, {0x81C1}, 0xFFFFFFF9, 2, 0, 0, 0xFFFFFFFD, 0, N, 158},
        register_case{"DivsByMinusTwo", m68000, {0x81C1}, 7, 0xFFFE, 0, 0, 0x0001FFFD, 0, N, 158},
        register_case{"DivsMinimumByMinusOneOverflows", m68000, {0x81C1}, 0x80000000, 0xFFFF, 0, 0, 0x80000000, 0, V, 158},
        register_case{"DivsPositiveOverflow", m68010, {0x81C1}, 0x00008000, 1, 0, C, 0x00008000, 0, V | C, 122},
        register_case{"DivsOn68020", m68020, {0x81C1}, 10, 3, 0, 0, 0x00010003, 0, 0, 56},
        register_case{"DivuImmediateOn68020", m68020, {0x80FC, 0x0003}, 10, 0, 0, 0, 0x00010003, 0, 0, 46}),
    case_name{});

TEST_F(KestrelBits, MultiplyAndDivideTimesIgnoreTheOperands) {
  for (std::uint32_t d1 : {0u, 1u, 0x5555u, 0x8000u, 0xFFFFu}) {
    // Reloaded each time, because the product overwrites D0.
    core.reg.d(0) = 0xFFFF;
    core.reg.d(1) = d1;
    EXPECT_EQ(run({0xC0C1}), 54) << d1;  // MULU.W D1,D0
  }
  for (std::uint32_t d0 : {0u, 7u, 0x7FFFFFFFu, 0x80000000u})
    for (std::uint32_t d1 : {1u, 2u, 0x7FFFu, 0x8000u, 0xFFFFu}) {
      core.reg.d(0) = d0;
      core.reg.d(1) = d1;
      EXPECT_EQ(run({0x81C1}), 158) << d0 << " / " << d1;  // DIVS.W D1,D0
    }
}

// Only the low word is the divisor; the flags, X and C included, stay as they were, and the stacked PC is
// the next instruction's.
TEST_F(KestrelBits, AZeroDivisorRaisesVector5) {
  core.reg.d(0) = 0x1234;
  // The register is not zero, but its low word is, and that is enough to raise the exception.
  core.reg.d(1) = 0x00010000;
  core.setCCR(X | N | C);
  EXPECT_EQ(run({0x80C1}), 38);
  EXPECT_EQ(core.reg.pc, 0x5050u);
  EXPECT_EQ(core.reg.d(0), 0x1234u);
  EXPECT_EQ(core.getCCR(), X | N | C);
  // The 68000 frame is 6 bytes: the status register at A7 and the return address at A7 + 2.
  EXPECT_EQ(core.reg.a(7), 0x8000u - 6);
  EXPECT_EQ(bus.long_at(core.reg.a(7) + 2), start + 2);

  core.setModel(m68010, m68010);
  // The first exception has used the stack and changed the core's state, so both are set again
  // before the second one.
  core.reg.sr.s = true;
  core.reg.a(7) = 0x8000;
  EXPECT_EQ(run({0x81FC, 0x0000}), 44);  // DIVS #0,D0
  // The immediate takes a second word, so the next instruction is at start + 4. The return address
  // is at A7 + 2 in the 68010 frame as well.
  EXPECT_EQ(bus.long_at(core.reg.a(7) + 2), start + 4);
}

TEST_F(KestrelBits, PrimitivesDecideOverflowWithoutAHostFault) {
  core.reg.sr = {};
  // The true quotient is +2147483648, which does not fit a signed 32-bit integer; dividing that
  // pair directly in C++ is undefined and faults on some hosts. The dividend comes back unchanged
  // with V set.
  EXPECT_EQ(core.divsW<Core::C68000>(0x80000000, 0xFFFF), 0x80000000u);
  EXPECT_EQ(core.getCCR(), V);
  core.reg.sr = {};
  // The quotient 0x10000 is one more than a word can hold, so the dividend is returned here as
  // well.
  EXPECT_EQ(core.divuW<Core::C68000>(0x00010000, 1), 0x00010000u);
  EXPECT_EQ(core.getCCR(), V);
  core.reg.sr = {};
  // The count comes first and the value second. Shifting a 32-bit integer by 63 is undefined in
  // C++, so large counts need their own path. V is set because the 1 passes through the sign bit
  // on its way out.
  EXPECT_EQ((core.shift<Core::C68000, Instr::ASL, Size::Long>(63, 1)), 0u);
  EXPECT_EQ(core.getCCR(), Z | V);  // the last bit out is a 0
  core.reg.sr = {};
  // Here the value comes first and the bit number second: 35 modulo 32 is bit 3, the one set in
  // 0x08.
  EXPECT_EQ((core.bitOp<Core::C68000, Instr::BCLR>(0x08, 35)), 0u);
  EXPECT_EQ(core.getCCR(), 0);
}

// Registered opcodes and loop entries per Instr in the 68000 build, the EXG forms, and the 68020 build.
TEST_F(KestrelBits, BuildersRegisterEveryBitShiftExchangeMultiplyAndDivideOpcode) {
  // Each shift has 8 counts or count registers, two count forms, 3 sizes and 8 data registers =
  // 384, plus 42 memory forms = 426. BCHG has 50 destinations for each of 8 registers and the
  // immediate = 450. BTST also reads PC-relative operands, and an immediate in the register form:
  // 53 * 8 + 52 = 476.
  const std::map<Instr, int> expected_registered = {
      {Instr::ASL, 426},  {Instr::ASR, 426},  {Instr::LSL, 426},  {Instr::LSR, 426},  {Instr::ROL, 426},
      {Instr::ROR, 426},  {Instr::ROXL, 426}, {Instr::ROXR, 426}, {Instr::BCHG, 450}, {Instr::BCLR, 450},
      {Instr::BSET, 450}, {Instr::BTST, 476}, {Instr::EXG, 192},  {Instr::MULS, 424}, {Instr::MULU, 424},
      {Instr::DIVS, 424}, {Instr::DIVU, 424}};
  // The tallies are local to the pass, so each model is counted from zero against the same
  // numbers.
  for (const Model model : {m68000, m68010, m68020}) {
    core.setModel(model, model);
    std::map<Instr, int> registered, looped;
    for (int op = 0; op < Kestrel::tableSize; ++op) {
      const Instr instr = core.info[op].instr;
      if (!expected_registered.count(instr)) continue;
      ++registered[instr];
      if (core.loop[op]) ++looped[instr];
    }
    EXPECT_EQ(registered, expected_registered);
    // Only memory shifts through (An), (An)+ and -(An) have loop entries, 3 * 8 = 24 for each; the
    // map comparison also rules out loop entries for the other instructions counted.
    const std::map<Instr, int> expected_looped = {{Instr::ASL, 24},  {Instr::ASR, 24}, {Instr::LSL, 24},
                                                  {Instr::LSR, 24},  {Instr::ROL, 24}, {Instr::ROR, 24},
                                                  {Instr::ROXL, 24}, {Instr::ROXR, 24}};
    EXPECT_EQ(looped, expected_looped);
  }

  // The loop above ended on the 68020, and the exec check below names a 68000 instance.
  core.setModel(m68000, m68000);
  // The three EXG forms share one description, so only the handler in exec tells which registers
  // are exchanged.
  const InstrInfo exg{Instr::EXG, Mode::Implied, Size::Long};
  for (std::uint16_t op : {0xC140, 0xC148, 0xC188}) EXPECT_EQ(core.getInfo(op), exg) << std::hex << op;
  EXPECT_TRUE(core.exec[0xC188] == (&Kestrel::execExgDxAy<Core::C68000, Instr::EXG, Mode::Implied, Size::Long>));
  const InstrInfo illegal{Instr::ILLEGAL, Mode::Implied, Size::Unsized};
  // These are neighbours of legal encodings: memory shifts on a register, a PC-relative or an
  // immediate, bit changes on operands that cannot be written, and word multiply and divide from
  // An. 0x083C is illegal although the register form 0x013C, checked below, is not.
  for (std::uint16_t op : {0xC180, 0xE0C0, 0xE0C8, 0xE0FA, 0xE7FC, 0x017A, 0x083C, 0x0848, 0x013D, 0xC1C8, 0x80C8})
    EXPECT_EQ(core.getInfo(op), illegal) << std::hex << op;
  EXPECT_EQ(core.getInfo(0x013C), (InstrInfo{Instr::BTST, Mode::Immediate, Size::Byte}));
  // The size reads Byte even for a data register, where the bit number still runs modulo 32.
  EXPECT_EQ(core.getInfo(0x0F40), (InstrInfo{Instr::BCHG, Mode::Dn, Size::Byte}));
  // A bit instruction on An would have this encoding, but it belongs to MOVEP and must not be
  // claimed.
  EXPECT_EQ(core.getInfo(0x0108).instr, Instr::MOVEP);
  EXPECT_EQ(core.getInfo(0xE300), (InstrInfo{Instr::ASL, Mode::Immediate, Size::Byte}));
  // For register shifts the mode tells where the count comes from: Dn for a count register, as
  // here, and Immediate for a count in the opcode, as above.
  EXPECT_EQ(core.getInfo(0xEEA7), (InstrInfo{Instr::ASR, Mode::Dn, Size::Long}));
  EXPECT_EQ(core.getInfo(0xC1FC), (InstrInfo{Instr::MULS, Mode::Immediate, Size::Word}));
  EXPECT_EQ(core.getInfo(0x81C0), (InstrInfo{Instr::DIVS, Mode::Dn, Size::Word}));
  // A displacement needs an extension word, so this form has no loop entry.
  EXPECT_TRUE(core.loop[0xE0E8] == nullptr);

  core.setModel(m68020, m68020);
  EXPECT_EQ(core.getInfo(0xE1D0), (InstrInfo{Instr::ASL, Mode::AddrInd, Size::Word}));
  EXPECT_TRUE(core.exec[0xE1D0] == (&Kestrel::execShiftEa<Core::C68020, Instr::ASL, Mode::AddrInd, Size::Word>));
  // Even in the 68020 build the loop entry is the 68010 instance, while exec holds the 68020 one.
  EXPECT_TRUE(core.loop[0xE1D0] == (&Kestrel::execShiftEa<Core::C68010, Instr::ASL, Mode::AddrInd, Size::Word, true>));
  EXPECT_EQ(core.getInfo(0xE0C0), illegal);
}

}  // namespace
