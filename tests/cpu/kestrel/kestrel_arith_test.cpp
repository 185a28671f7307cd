// Kestrel's add, subtract and decimal handlers: results and flags per family and core, bus order, sampling
// points and totals, the 68010 loop instances, the primitives, and what the builders register for them.
#include <gtest/gtest.h>

#include <map>
#include <ostream>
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
using kestrel::Model;
using kestrel::Size;

// Runs one instruction at a time through the inherited run(), which returns the cycles spent, then
// compares registers, flags, memory and the recorded bus calls. Tests that share one shape go
// through the parameter tables. The tests on this struct need a set-up of their own, such as a
// bus.during callback that changes core.ipl in the middle of an access, so that the value left in
// core.reg.ipl shows when the core sampled it. The last two tests run no instruction: one calls
// the primitives, the other reads the opcode tables.
struct KestrelArith : KestrelInstruction {};

// D0 and A0 are both compared in each case, so an ADDA case also shows that D0 stayed as it was,
// and an ADD case the same for A0. D1 is an input only and is not compared.
TEST_P(KestrelRegisterCases, ResultFlagsAndTotal) {
  const register_case& c = GetParam();
  core.setModel(c.model, c.model);
  core.reg.d(0) = c.d0;
  core.reg.d(1) = c.d1;
  core.reg.a(0) = c.a0;
  core.setCCR(c.ccr);
  EXPECT_EQ(run(c.words), c.cycles);
  EXPECT_EQ(core.reg.d(0), c.d0_after);
  EXPECT_EQ(core.reg.a(0), c.a0_after);
  EXPECT_EQ(core.getCCR(), c.ccr_after);
  // PC counts the instruction's own words, not what the prefetch has read: the three-word ADDI.L
  // ends at start + 6.
  EXPECT_EQ(core.reg.pc, start + 2 * c.words.size());
  EXPECT_EQ(core.reg.pc0, core.reg.pc);
}

// Byte and word results replace only their part of D0: 0x123456FF plus 1 as a byte gives 0x100, so
// the low byte becomes 00, X and C are set and 0x123456 stays. ABCD of 45 and 38 adds in binary to
// 0x7D, and the +6 for the low digit makes 0x83; that step into the sign bit sets V. 99 + 99 + X
// is 0x133, corrected by 0x66 to 0x199: V is set on the 68000 and clear on the 68020. The extended
// and decimal forms clear Z on a non-zero result but do not set it on zero.
INSTANTIATE_TEST_SUITE_P(
    Cases, KestrelRegisterCases,
    testing::Values(
        register_case{"AddByteCarriesOutOfTheLowByteOnly", m68000, {0xD001}, 0x123456FF, 1, 0, 0, 0x12345600, 0, X | Z | C, 4},
        register_case{"SubWordOfEqualValuesIsZero", m68000, {0x9041}, 0xAAAA1234, 0x1234, 0, X | N | V | C, 0xAAAA0000, 0, Z, 4},
        register_case{"AddWordFromAnUsesTheLowWord", m68000, {0xD048}, 0x00000001, 0, 0x7FFF0001, 0, 0x00000002, 0x7FFF0001, 0, 4},
        register_case{"AddLongImmediateTakesTwoWordsHighFirst", m68000, {0xD0BC, 0x0001, 0x0002}, 0x10, 0, 0, 0, 0x00010012, 0, 0, 16},
        register_case{"AddByteImmediateIgnoresTheHighByte", m68000, {0xD03C, 0x12F0}, 0x01, 0, 0, 0, 0xF1, 0, N, 8},
        register_case{"AddiByteIgnoresTheHighByteOfItsWord", m68000, {0x0600, 0x12F0}, 0x01, 0, 0, 0, 0xF1, 0, N, 8},
        register_case{"SubiByteFromZeroBorrows", m68000, {0x0400, 0x0001}, 0, 0, 0, 0, 0xFF, 0, X | N | C, 8},
        register_case{"AddiLongSignedOverflow", m68000, {0x0680, 0x0000, 0x0001}, 0x7FFFFFFF, 0, 0, 0, 0x80000000, 0, N | V, 16},
        register_case{"AddqFieldZeroAddsEight", m68000, {0x5000}, 1, 0, 0, 0, 9, 0, 0, 4},
        register_case{"SubqFieldSevenSubtractsSeven", m68000, {0x5F40}, 0x00010007, 0, 0, 0, 0x00010000, 0, Z, 4},
        register_case{"AddqWordToAnChangesTheWholeRegisterAndNoFlag", m68000, {0x5248}, 0, 0, 0x0000FFFF, X | N | Z | V | C, 0, 0x00010000, X | N | Z | V | C, 8},
        register_case{"SubqLongFromAnOfZero", m68000, {0x5388}, 0, 0, 0, 0, 0, 0xFFFFFFFF, 0, 8},
        register_case{"AddaWordSignExtends", m68000, {0xD0FC, 0x8000}, 0, 0, 0x00010000, Z, 0, 0x00008000, Z, 12},
        register_case{"SubaWordOfItselfSignExtendsFirst", m68000, {0x90C8}, 0, 0, 0x00018000, 0, 0, 0x00020000, 0, 8},
        register_case{"AddaLongWrapsAndKeepsX", m68000, {0xD1FC, 0x0000, 0x0001}, 0, 0, 0xFFFFFFFF, X, 0, 0, X, 16},
        register_case{"AddxByteCarryKeepsZ", m68000, {0xD101}, 0xFF, 0x01, 0, Z, 0x00, 0, X | Z | C, 4},
        register_case{"AddxByteNonZeroClearsZ", m68000, {0xD101}, 0x01, 0x01, 0, Z | X, 0x03, 0, 0, 4},
        register_case{"AddxLongOverflowWithX", m68000, {0xD181}, 0x7FFFFFFF, 0, 0, X, 0x80000000, 0, N | V, 8},
        register_case{"SubxByteOverflowWithX", m68000, {0x9101}, 0x80, 0x00, 0, X | Z, 0x7F, 0, V, 4},
        register_case{"SubxWordBorrowKeepsTheHighWord", m68000, {0x9141}, 0x55550000, 0x0001, 0, 0, 0x5555FFFF, 0, X | N | C, 4},
        register_case{"AbcdCorrectionSetsNAndV", m68000, {0xC101}, 0x45, 0x38, 0, 0, 0x83, 0, N | V, 6},
        register_case{"AbcdDecimalCarryKeepsZ", m68000, {0xC101}, 0x99, 0x01, 0, Z, 0x00, 0, X | Z | C, 6},
        register_case{"AbcdNinetyNinesWithXOn68000", m68000, {0xC101}, 0x99, 0x99, 0, X, 0x99, 0, X | N | V | C, 6},
        register_case{"AbcdNinetyNinesWithXOn68020ClearsV", m68020, {0xC101}, 0x99, 0x99, 0, X, 0x99, 0, X | N | C, 4},
        register_case{"SbcdBorrowFromZero", m68000, {0x8101}, 0x00, 0x01, 0, 0, 0x99, 0, X | N | C, 6},
        register_case{"SbcdLowDigitBorrow", m68000, {0x8101}, 0x10, 0x01, 0, Z, 0x09, 0, 0, 6},
        register_case{"NbcdOfOne", m68000, {0x4800}, 0xAB01, 0, 0, 0, 0xAB99, 0, X | N | C, 6},
        register_case{"NbcdOfZeroWithoutX", m68000, {0x4800}, 0, 0, 0, Z, 0, 0, Z, 6},
        register_case{"AddLongRegisterOn68010", m68010, {0xD081}, 1, 2, 0, 0, 3, 0, 0, 6},
        register_case{"AddiLongRegisterOn68010", m68010, {0x0680, 0x0000, 0x0001}, 1, 0, 0, 0, 2, 0, 0, 14},
        register_case{"AddqWordToAnOn68010", m68010, {0x5248}, 0, 0, 0x0000FFFF, 0, 0, 0x00010000, 0, 4},
        register_case{"AddaLongRegisterOn68010", m68010, {0xD1C0}, 5, 0, 1, 0, 5, 6, 0, 6},
        register_case{"AddxLongRegisterOn68010", m68010, {0xD181}, 1, 1, 0, 0, 2, 0, 0, 6},
        register_case{"AddWordRegisterOn68020", m68020, {0xD041}, 1, 1, 0, 0, 2, 0, 0, 2}),
    [](const testing::TestParamInfo<register_case>& info) { return std::string(info.param.name); });

// Source and destination are the same register, so both operands must be read before the result is
// stored. 0x4001 + 0x4001 = 0x8002 turns negative without a carry out of the word, and 0xABCD
// above it stays.
TEST_F(KestrelArith, AddWordOfARegisterToItselfDoublesTheLowWord) {
  core.reg.d(3) = 0xABCD4001;
  EXPECT_EQ(run({0xD643}), 4);
  EXPECT_EQ(core.reg.d(3), 0xABCD8002u);
  EXPECT_EQ(core.getCCR(), N | V);
}

// The operand is at data in each case, while A0 and the opcode words vary. An addressing mode that
// computes the wrong address therefore leaves data unchanged or adds to the wrong value.
TEST_P(KestrelMemoryCases, ResultFlagsAndTotal) {
  const memory_case& c = GetParam();
  core.setModel(c.model, c.model);
  core.reg.a(0) = c.a0;
  core.reg.d(1) = c.d1;
  core.setCCR(c.ccr);
  // Reads back with the operand's own width, since operand_after holds just that many bits.
  const auto at = [&]() -> std::uint32_t {
    if (c.size == Size::Byte) return bus.ram[data];
    if (c.size == Size::Word) return bus.word_at(data);
    return bus.long_at(data);
  };
  if (c.size == Size::Byte) bus.ram[data] = static_cast<std::uint8_t>(c.operand);
  else if (c.size == Size::Word) bus.word(data, static_cast<std::uint16_t>(c.operand));
  else bus.put_long(data, c.operand);
  EXPECT_EQ(run(c.words), c.cycles);
  EXPECT_EQ(at(), c.operand_after);
  EXPECT_EQ(core.reg.a(0), c.a0_after);
  // D1 is the source of the register-to-memory forms and has to survive them.
  EXPECT_EQ(core.reg.d(1), c.d1);
  EXPECT_EQ(core.getCCR(), c.ccr_after);
}

// The predecrement case starts at data + 2 and both reads and writes data, while the postincrement
// case writes data although A0 already ends at data + 2. In the full-format case the word 0x0160
// suppresses the index and announces a word displacement, so A0 = data - 0x10 plus 0x10 gives
// data. ADDI.L to an absolute long address makes nine bus accesses of 4 cycles, five for program
// words and four for data, hence 36.
INSTANTIATE_TEST_SUITE_P(
    Cases, KestrelMemoryCases,
    testing::Values(
        memory_case{"SubByteStoresMemoryMinusRegister", m68000, {0x9310}, Size::Byte, data, 0x00, 1, 0, data, 0xFF, X | N | C, 12},
        memory_case{"AddWordPredecrementReadsAndWritesTheLoweredAddress", m68000, {0xD360}, Size::Word, data + 2, 0x1000, 0x0234, 0, data, 0x1234, 0, 14},
        memory_case{"AddWordPostincrementWritesTheOldAddress", m68000, {0xD358}, Size::Word, data, 0x8000, 0x8000, 0, data + 2, 0x0000, X | Z | V | C, 12},
        memory_case{"AddWordDisplacement", m68000, {0xD368, 0x0010}, Size::Word, data - 0x10, 1, 1, 0, data - 0x10, 2, 0, 16},
        memory_case{"SubLongEqualIsZero", m68020, {0x9390}, Size::Long, data, 0x12345678, 0x12345678, 0, data, 0, Z, 8},
        memory_case{"SubqLongFromZero", m68000, {0x5390}, Size::Long, data, 0, 0, Z | V, data, 0xFFFFFFFF, X | N | C, 20},
        memory_case{"AddqByteToA0Postincrement", m68000, {0x5218}, Size::Byte, data, 0xFF, 0, 0, data + 1, 0x00, X | Z | C, 12},
        memory_case{"AddiWordOverflowToZero", m68000, {0x0650, 0x8000}, Size::Word, data, 0x8000, 0, 0, data, 0, X | Z | V | C, 16},
        memory_case{"SubiByteFromZero", m68000, {0x0410, 0x0001}, Size::Byte, data, 0, 0, 0, data, 0xFF, X | N | C, 16},
        memory_case{"AddiLongAbsLong", m68000, {0x06B9, 0x0000, 0x0001, 0x0000, data}, Size::Long, 0, 1, 0, 0, 0, 2, 0, 36},
        memory_case{"AddByteFullFormatOn68020AddsItsPenalty", m68020, {0xD330, 0x0160, 0x0010}, Size::Byte, data - 0x10, 1, 1, 0, data - 0x10, 2, 0, 13},
        memory_case{"NbcdPredecrement", m68000, {0x4820}, Size::Byte, data + 1, 0x01, 0, 0, data, 0x99, X | N | C, 14},
        memory_case{"NbcdAbsLongOn68020", m68020, {0x4839, 0x0000, data}, Size::Byte, 0, 0x00, 0, X, 0, 0x99, X | N | C, 10}),
    [](const testing::TestParamInfo<memory_case>& info) { return std::string(info.param.name); });

TEST_F(KestrelArith, AddLongToMemoryReadsPrefetchesThenWritesHighWordFirst) {
  core.reg.a(0) = data;
  // The low words 0x8000 + 0x8000 carry into the high word, 2 + 1 + 1 = 4. The high word goes out
  // first, so the whole 32-bit sum must exist before the first write.
  core.reg.d(0) = 0x00018000;
  bus.put_long(data, 0x00028000);
  EXPECT_EQ(run({0xD190}), 20);
  // The last field of a call is its function code, 1 for data and 2 for program space. Five
  // accesses of 4 cycles make up the 20.
  const std::vector<bus_call> expected = {
      {kind::read16, data, 0x0002, 0, 1},     {kind::read16, data + 2, 0x8000, 0, 1},
      {kind::read16, start + 4, 0x0000, 0, 2}, {kind::write16, data, 0x0004, 0, 1},
      {kind::write16, data + 2, 0x0000, 0, 1},
  };
  EXPECT_EQ(bus.calls, expected);
  EXPECT_EQ(core.writeBuffer, 0);  // ADD leaves the write buffer alone

  // The second run adds to the 0x00040000 left in memory, and only its total is compared.
  core.setModel(Model::M68020, Model::M68020);
  EXPECT_EQ(run({0xD190}), 8);
}

TEST_F(KestrelArith, PcRelativeSourcesAreReadInProgramSpace) {
  // The displacement counts from the address of its own extension word: start + 2 + 0x10 = start +
  // 0x12.
  bus.word(start + 0x12, 0x0005);
  EXPECT_EQ(run({0xD07A, 0x0010}), 12);
  EXPECT_EQ(core.reg.d(0), 5u);
  ASSERT_EQ(bus.calls.size(), 3u);
  // Call 0 refills the queue after the displacement is taken and call 2 is the closing prefetch,
  // so the operand read is the one in the middle.
  EXPECT_EQ(bus.calls[1], (bus_call{kind::read16, start + 0x12, 0x0005, 0, 2}));
}

// The immediate, the index word, two data reads, the prefetch, then the write sampling between its halves.
TEST_F(KestrelArith, AddiLongIndexedSamplesBetweenTheTwoWrittenWords) {
  // Each pass raises core.ipl to 3 during one of the two writes. Raised in the high-word write it
  // is seen, raised in the low-word write it comes too late, which places the sampling point
  // between them.
  for (const bool in_high_word : {true, false}) {
    SCOPED_TRACE(in_high_word);
    core.reg.a(0) = data;
    core.reg.d(1) = 0xFFFF0004;  // D1.W = 4
    // Both levels go back to 0, because the first pass leaves them at 3 and the second would then
    // pass or fail for the wrong reason.
    core.ipl = core.reg.ipl = 0;
    bus.put_long(data + 6, 0x0000FFFF);
    // The operand address is A0 + D1.W + 2 = data + 4 + 2 = data + 6, and its low word is at data
    // + 8.
    const std::uint32_t target = in_high_word ? data + 6 : data + 8;
    bus.during = [&](const bus_call& call) {
      if (call.kind == kind::write16 && call.address == target) core.ipl = 3;
    };
    EXPECT_EQ(run({0x06B0, 0x0001, 0x0001, 0x1002}), 34);
    // The callback holds a reference to target, which ends with this pass, so it must not stay
    // installed.
    bus.during = nullptr;
    // Program reads begin at start + 4 because the opcode and the first immediate word are already
    // in the queue.
    const std::vector<step> expected = {
        {kind::read16, start + 4},  {kind::read16, start + 6}, {kind::read16, start + 8},
        {kind::read16, data + 6},   {kind::read16, data + 8},  {kind::read16, start + 10},
        {kind::write16, data + 6},  {kind::write16, data + 8},
    };
    EXPECT_EQ(order(), expected);
    EXPECT_EQ(bus.long_at(data + 6), 0x00020000u);
    // The buffer holds the high word of 0x0000FFFF + 0x00010001 = 0x00020000, not the low word
    // written last.
    EXPECT_EQ(core.writeBuffer, 0x0002);
    EXPECT_EQ(core.reg.ipl, in_high_word ? 3 : 0);
  }
}

TEST_F(KestrelArith, AddiByteIndexedOn68020WithABriefWordCostsEleven) {
  core.setModel(Model::M68020, Model::M68020);
  core.reg.a(0) = data;
  // The index word 0x1000 means D1.W with displacement 0. D1 is not set here, so the check on
  // ram[data] relies on its low word being 0 from the set-up.
  EXPECT_EQ(run({0x0630, 0x0001, 0x1000}), 11);
  EXPECT_EQ(bus.ram[data], 1);
}

TEST_F(KestrelArith, AddqToMemorySamplesInThePrefetchAndLoadsTheWriteBuffer) {
  core.reg.a(0) = data;
  core.ipl = 2;
  // The level changes only once the write to data is under way. A sampled level of 2 shows that
  // the sample was taken before that, and 5 would mean it was taken after.
  bus.during = [&](const bus_call& call) {
    if (call.kind == kind::write16 && call.address == data) core.ipl = 5;
  };
  run({0x5250});
  EXPECT_EQ(core.reg.ipl, 2);
  // ADDQ stores its result, 0 + 1, in the buffer, unlike the ADD to memory tested above.
  EXPECT_EQ(core.writeBuffer, 1);
  bus.during = nullptr;
}

TEST_F(KestrelArith, AddxLongPredecrementReadsSourceThenDestinationAndNeverSamples) {
  // Both operands go through A0, which drops by 4 twice: the source is at data + 4 and the
  // destination at data.
  core.reg.a(0) = data + 8;
  core.reg.sr.x = true;
  core.ipl = 4;
  // A sampled level of 1 differs from the pending 4, so any sample during the instruction would
  // show up.
  core.reg.ipl = 1;
  bus.put_long(data + 4, 0x00000001);
  bus.put_long(data, 0xFFFFFFFF);
  EXPECT_EQ(run({0xD188}), 30);
  const std::vector<step> expected = {
      {kind::read16, data + 4}, {kind::read16, data + 6}, {kind::read16, data},
      {kind::read16, data + 2}, {kind::read16, start + 4}, {kind::write16, data},
      {kind::write16, data + 2},
  };
  EXPECT_EQ(order(), expected);
  EXPECT_EQ(core.reg.a(0), data);
  EXPECT_EQ(bus.long_at(data), 0x00000001u);
  // 0xFFFFFFFF + 1 + X = 0x100000001, which carries out and leaves 1. Z was clear before and stays
  // clear.
  EXPECT_EQ(core.getCCR(), X | C);
  EXPECT_EQ(core.reg.ipl, 1);
}

TEST_F(KestrelArith, AbcdThroughA7StepsByTwoAndSamplesBetweenTheReads) {
  // A7 moves by 2 even for bytes, which keeps the stack pointer even: the source 38 is at data +
  // 2, the destination 45 at data, and the bytes between them are not touched.
  core.reg.a(7) = data + 4;
  bus.ram[data + 2] = 0x38;
  bus.ram[data] = 0x45;
  core.ipl = 6;
  // The level drops to 1 at the first access to data, the destination read. The 6 found afterwards
  // must have been sampled earlier.
  bus.during = [&](const bus_call& call) {
    if (call.address == data) core.ipl = 1;  // after the sampling point
  };
  EXPECT_EQ(run({0xCF0F}), 18);
  bus.during = nullptr;
  const std::vector<step> expected = {
      {kind::read8, data + 2}, {kind::read8, data}, {kind::read16, start + 4}, {kind::write8, data}};
  EXPECT_EQ(order(), expected);
  EXPECT_EQ(bus.ram[data], 0x83);
  EXPECT_EQ(core.reg.a(7), data);
  EXPECT_EQ(core.reg.ipl, 6);
}

TEST_F(KestrelArith, AddaThroughTheDestinationRegisterSeesItStepped) {
  core.reg.a(0) = data;
  bus.word(data, 0x0010);
  core.setCCR(X | N);
  EXPECT_EQ(run({0xD0D8}), 12);
  // The postincrement reaches A0 before the sum is formed, so the step of 2 is part of the result.
  // Using the old A0 would give data + 0x10.
  EXPECT_EQ(core.reg.a(0), data + 2 + 0x10);
  core.reg.a(1) = data + 4;
  bus.put_long(data, 0x00000100);
  EXPECT_EQ(run({0x93E1}), 16);  // SUBA.L -(A1),A1
  // Here A1 is first lowered from data + 4 to data, and the long read there, 0x100, is subtracted
  // from the lowered value.
  EXPECT_EQ(core.reg.a(1), data - 0x100);
  EXPECT_EQ(core.getCCR(), X | N);
}

TEST_P(KestrelLoopCases, EndsWithoutAPrefetch) {
  const loop_case& c = GetParam();
  core.setModel(Model::M68010, Model::M68010);
  // Stops the case here, since execute() with no loop entry for this opcode would not test what
  // the rest expects.
  ASSERT_TRUE(core.loop[c.opcode] != nullptr);
  // Any address register an opcode names points into RAM, with room below it for the predecrement
  // forms.
  for (int r = 0; r < 8; ++r) core.reg.a(r) = data + 0x100;
  // The state of a loop already running is built by hand instead of through run(): the opcode is
  // in ird, its DBcc in irc, and PC is past the opcode.
  core.reg.pc = start + 2;
  core.reg.pc0 = start;
  core.queue.ird = c.opcode;
  core.queue.irc = 0x51C9;  // the DBcc that loops back
  core.flags = Kestrel::flagLooping;
  core.ipl = 3;
  bus.calls.clear();
  const std::int64_t before = core.clock;
  core.execute();
  EXPECT_EQ(core.clock - before, c.cycles);
  // The two queue words have changed places, so the next step executes the DBcc and finds the loop
  // body behind it without a program read.
  EXPECT_EQ(core.queue.ird, 0x51C9);
  EXPECT_EQ(core.queue.irc, c.opcode);
  EXPECT_EQ(core.reg.pc0, core.reg.pc);
  // Where no sample is expected the level stays at the 0 it had before the test.
  EXPECT_EQ(core.reg.ipl, c.samples ? 3 : 0);
  // Each recorded access must carry the data function code, which is how a stray prefetch would be
  // caught.
  for (const bus_call& call : bus.calls) EXPECT_EQ(call.fcl, 1) << std::hex << call.address;
}

// The forms that write a register and the two-operand predecrement forms sample. ADD to memory and
// NBCD, which write back the operand they read, do not.
INSTANTIATE_TEST_SUITE_P(Instances, KestrelLoopCases,
                         testing::Values(loop_case{"AddWordIndirectIntoD0", 0xD050, 8, true},
                                         loop_case{"SubLongPredecrementIntoD7", 0x9EA7, 16, true},
                                         loop_case{"AddByteD0IntoIndirect", 0xD110, 12, false},
                                         loop_case{"SubaLongPredecrement", 0x91E0, 16, true},
                                         loop_case{"AddxWordPredecrement", 0xD348, 18, true},
                                         loop_case{"SbcdPredecrement", 0x8F0F, 18, true},
                                         loop_case{"NbcdPostincrement", 0x4818, 12, false}),
                         [](const testing::TestParamInfo<loop_case>& info) { return std::string(info.param.name); });

TEST_F(KestrelArith, PrimitivesFollowTheRulesPerSize) {
  core.reg.sr = {};
  // Results are masked to the operand size before the comparison, as the bits above it are not
  // part of what is tested.
  EXPECT_EQ((core.arith<Core::C68000, Instr::ADD, Size::Byte>(0x01, 0x7F) & 0xFF), 0x80u);
  EXPECT_EQ(core.getCCR(), N | V);
  // The first argument is the source and the second the destination, so SUB gives 0x8000 - 1 =
  // 0x7FFF. Negative minus positive turning positive sets V with no borrow.
  EXPECT_EQ((core.arith<Core::C68000, Instr::SUB, Size::Word>(1, 0x8000) & 0xFFFF), 0x7FFFu);
  EXPECT_EQ(core.getCCR(), V);
  EXPECT_EQ((core.arith<Core::C68000, Instr::SUB, Size::Long>(1, 0)), 0xFFFFFFFFu);
  EXPECT_EQ(core.getCCR(), X | N | C);
  core.cmp<Core::C68000, Size::Byte>(0x01, 0x01);
  EXPECT_EQ(core.getCCR(), X | Z);  // X kept
  // NEGX also subtracts X, which the long SUB left set. With X clear, 0 - 0x80 is 0x80 again, with
  // both overflow and borrow.
  core.setCCR(0);
  EXPECT_EQ((core.arith<Core::C68000, Instr::NEGX, Size::Byte>(0x80, 0) & 0xFF), 0x80u);
  EXPECT_EQ(core.getCCR(), X | N | V | C);
  core.setCCR(0);
  // 0x0F is not a decimal digit pair, yet the result is fixed: 0x0F + 0x0F = 0x1E, and the
  // low-digit correction of 6 makes 0x24.
  EXPECT_EQ((core.bcd<Core::C68000, Instr::ABCD>(0x0F, 0x0F) & 0xFF), 0x24u);
  core.setCCR(0);
  // 0 - 99 borrows from the hundreds and leaves 100 - 99 = 01.
  EXPECT_EQ((core.bcd<Core::C68000, Instr::SBCD>(0x99, 0) & 0xFF), 0x01u);
  EXPECT_EQ(core.getCCR() & (X | C), X | C);
}

// Registered opcodes and loop entries per Instr, and the sample opcodes, in the 68000 build.
TEST_F(KestrelArith, The68000BuildRegistersEveryAddSubtractAndDecimalOpcode) {
  // The counts follow from the legal modes. ADD into Dn has 53 byte sources and 61 each for word
  // and long, where An is allowed, times 8 registers = 1400. ADD to memory has 42 destinations
  // times 3 sizes times 8 = 1008, together 2408. NBCD has 8 Dn plus 42 memory forms = 50.
  const std::map<Instr, int> expected_registered = {
      {Instr::ABCD, 128},  {Instr::SBCD, 128},  {Instr::NBCD, 50},  {Instr::ADD, 2408}, {Instr::SUB, 2408},
      {Instr::ADDA, 976},  {Instr::SUBA, 976},  {Instr::ADDI, 150}, {Instr::SUBI, 150}, {Instr::ADDQ, 1328},
      {Instr::SUBQ, 1328}, {Instr::ADDX, 384},  {Instr::SUBX, 384}};
  const auto counted = [&](int op) { return expected_registered.count(core.info[op].instr) != 0; };
  std::map<Instr, int> registered, looped;
  for (int op = 0; op < Kestrel::tableSize; ++op) {
    if (!counted(op)) continue;
    ++registered[core.info[op].instr];
    // A key appears only when an entry is found, so comparing the maps also proves that ADDI,
    // SUBI, ADDQ and SUBQ have no loop entries.
    if (core.loop[op]) ++looped[core.info[op].instr];
  }
  EXPECT_EQ(registered, expected_registered);
  // Loop forms use only (An), (An)+ and -(An), 24 addresses: ADD has 24 times 8 registers times 3
  // sizes times 2 directions = 1152.
  const std::map<Instr, int> expected_looped = {{Instr::ABCD, 64},  {Instr::SBCD, 64},  {Instr::NBCD, 24},
                                                {Instr::ADD, 1152}, {Instr::SUB, 1152}, {Instr::ADDA, 384},
                                                {Instr::SUBA, 384}, {Instr::ADDX, 192}, {Instr::SUBX, 192}};
  EXPECT_EQ(looped, expected_looped);

  const InstrInfo illegal{Instr::ILLEGAL, Mode::Implied, Size::Unsized};
  EXPECT_EQ(core.getInfo(0xD03C), (InstrInfo{Instr::ADD, Mode::Immediate, Size::Byte}));
  EXPECT_EQ(core.getInfo(0x907A), (InstrInfo{Instr::SUB, Mode::PcDisp, Size::Word}));
  EXPECT_EQ(core.getInfo(0xD1B9), (InstrInfo{Instr::ADD, Mode::AbsLong, Size::Long}));
  EXPECT_EQ(core.getInfo(0x9120), (InstrInfo{Instr::SUB, Mode::PreDec, Size::Byte}));
  EXPECT_EQ(core.getInfo(0x5048), (InstrInfo{Instr::ADDQ, Mode::An, Size::Word}));
  EXPECT_EQ(core.getInfo(0xD108), (InstrInfo{Instr::ADDX, Mode::PreDec, Size::Byte}));
  EXPECT_EQ(core.getInfo(0xD1C8), (InstrInfo{Instr::ADDA, Mode::An, Size::Long}));
  EXPECT_EQ(core.getInfo(0x4839), (InstrInfo{Instr::NBCD, Mode::AbsLong, Size::Byte}));
  // These gaps between legal encodings must stay illegal: byte access to An, PC-relative or
  // immediate destinations, and unused register numbers of mode 7.
  for (std::uint16_t op : {0xD008, 0xD03D, 0x0608, 0x063C, 0x5008, 0xD13A, 0x4808, 0x483A, 0x06C0, 0x503C})
    EXPECT_EQ(core.getInfo(op), illegal) << std::hex << op;
  EXPECT_TRUE(core.loop[0xD010] != nullptr);
  EXPECT_TRUE(core.loop[0xD028] == nullptr);
  EXPECT_TRUE(core.loop[0x5010] == nullptr);
  EXPECT_TRUE(core.loop[0xD100] == nullptr);
  EXPECT_TRUE(core.exec[0xD010] == (&Kestrel::execAddEaRg<Core::C68000, Instr::ADD, Mode::AddrInd, Size::Byte>));
  EXPECT_TRUE(core.exec[0xD110] == (&Kestrel::execAddRgEa<Core::C68000, Instr::ADD, Mode::AddrInd, Size::Byte>));
  // The loop table holds 68010 instances even in the 68000 build, while exec above holds the 68000
  // ones.
  EXPECT_TRUE(core.loop[0xD110] == (&Kestrel::execAddRgEa<Core::C68010, Instr::ADD, Mode::AddrInd, Size::Byte, true>));

  // This local hides the model constant of the same name, so the model is spelled out in full
  // below.
  hook_core m68010(bus);
  m68010.setModel(Model::M68010, Model::M68010);
  for (int op = 0; op < Kestrel::tableSize; ++op) {
    if (!counted(op)) continue;
    // Both models share the same info and loop tables and differ in exec. ASSERT stops at the
    // first opcode that differs instead of reporting each one.
    ASSERT_EQ(m68010.info[op], core.info[op]) << op;
    ASSERT_TRUE(m68010.loop[op] == core.loop[op]) << op;
  }
  EXPECT_TRUE(m68010.exec[0xD010] == (&Kestrel::execAddEaRg<Core::C68010, Instr::ADD, Mode::AddrInd, Size::Byte>));
}

}  // namespace
