// m6809_core against hand-assembled programs worked from Motorola's MC6809 programming model, with
// this core's own cycle counts and flag choices where the published model is silent or differs.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "tests/cpu/m6809/m6809_harness.h"

namespace {

constexpr uint8_t E = 0x80, F = 0x40, H = 0x20, I = 0x10, N = 0x08, Z = 0x04, V = 0x02, C = 0x01;

// The register file as one value that can be compared. The defaults are the state the instruction
// rows start from, S at 0x0800 and PC at 0x1000, so a row names only what differs from them.
// Designated initialisers have to follow the declaration order: A, B, DP, CC, then X to PC.
struct regs {
  uint8_t a = 0, b = 0, dp = 0, cc = 0;
  uint16_t x = 0, y = 0, u = 0, s = 0x0800, pc = 0x1000;
  bool operator==(const regs&) const = default;
};

// The list is positional, so it has to keep the member order of regs; two byte registers swapped
// here would still compile.
regs registers_of(const m6809_core& cpu) {
  return {cpu.a, cpu.b, cpu.dp, cpu.cc, cpu.x, cpu.y, cpu.u, cpu.s, cpu.pc};
}

// Touches the registers alone. Cycles, fault and the request and wait flags keep their values, so
// a caller that reuses a core has to clear those itself.
void set_registers(m6809_core& cpu, const regs& r) {
  cpu.a = r.a, cpu.b = r.b, cpu.dp = r.dp, cpu.cc = r.cc;
  cpu.x = r.x, cpu.y = r.y, cpu.u = r.u, cpu.s = r.s, cpu.pc = r.pc;
}

// GoogleTest picks up this overload when a comparison fails and prints both register sets. The
// line comes to 57 characters, which leaves room in the 96 of the buffer.
std::ostream& operator<<(std::ostream& out, const regs& r) {
  char text[96];
  std::snprintf(text, sizeof text, "A=%02X B=%02X DP=%02X CC=%02X X=%04X Y=%04X U=%04X S=%04X PC=%04X", r.a, r.b,
                r.dp, r.cc, r.x, r.y, r.u, r.s, r.pc);
  return out << text;
}

// Starts every core in the state a board leaves it in: zeroed, then reset once.
std::unique_ptr<m6809_harness> fresh(uint16_t write_limit) {
  auto h = std::make_unique<m6809_harness>(write_limit);
  h->reset();
  return h;
}

// Reset builds tables that the cores share, and the two threads race to build them. The harnesses
// are made without fresh, whose reset would build the tables beforehand. An earlier reset in the
// same process would do so too, so a test that resets a core should not be put ahead of this one.
TEST(m6809_core, TwoThreadsMayPerformTheFirstResetAtOnce) {
  auto first = std::make_unique<m6809_harness>(0);
  auto second = std::make_unique<m6809_harness>(0);
  first->set_word(0xFFFE, 0x1111);
  second->set_word(0xFFFE, 0x2222);
  // Each thread works on its own harness and steps right after its reset, so it uses the tables as
  // soon as it may. The vectors 0x1111 and 0x2222 tell the two cores apart afterwards.
  std::thread one([&] { first->reset(); m6809_core::step(first->cpu); });
  std::thread two([&] { second->reset(); m6809_core::step(second->cpu); });
  one.join();
  two.join();
  EXPECT_TRUE(m6809_tables_built);
  EXPECT_EQ(first->cpu.pc, 0x1113);  // NEG <$00 at 0x1111 ran through the shared table
  EXPECT_EQ(second->cpu.pc, 0x2224);
  EXPECT_EQ(first->cpu.fault, 0);
  EXPECT_EQ(second->cpu.fault, 0);
}

TEST(m6809_core, ResetLoadsThePcAndMasksButKeepsTheRegisters) {
  auto h = std::make_unique<m6809_harness>(0);
  // The vector is read high byte first, so these two bytes make PC 0x1234.
  h->load(0xFFFE, {0x12, 0x34});
  // CC starts as 0xAF, the complement of the expected 0x50. That tells setting CC outright from
  // merely adding the mask bits, which would give 0xFF.
  set_registers(h->cpu, {.a = 1, .b = 2, .dp = 3, .cc = 0xAF, .x = 4, .y = 5, .u = 6, .s = 7, .pc = 8});
  h->cpu.cycles = 123456;
  h->cpu.fault = m6809_fault::bad_register_pair;
  h->cpu.irq_pending = h->cpu.cwai_wait = h->cpu.sync_wait = true;
  h->reset();
  EXPECT_EQ(registers_of(h->cpu), (regs{.a = 1, .b = 2, .dp = 0, .cc = 0x50, .x = 4, .y = 5, .u = 6, .s = 7,
                                        .pc = 0x1234}));
  // The cycle count runs on through a reset, while the fault and the request and wait flags are
  // cleared.
  EXPECT_EQ(h->cpu.cycles, 123456u);
  EXPECT_EQ(h->cpu.fault, m6809_fault::none);
  EXPECT_FALSE(h->cpu.irq_pending || h->cpu.cwai_wait || h->cpu.sync_wait);
  EXPECT_EQ(h->cpu.memory, h->memory.data());
  EXPECT_EQ(h->cpu.write_limit, 0);
  EXPECT_EQ(h->cpu.context, h.get());
}

// Every first byte and every byte after each prefix, with zeros behind it.
TEST(m6809_core, OnlyTheUndefinedOpcodesFault) {
  // Tries each of the 256 bytes behind the given prefix and returns how many are undefined. A new
  // harness per byte keeps a fault or a changed register from reaching the next one.
  auto census = [](std::initializer_list<uint8_t> prefix) {
    int faults = 0;
    for (int b = 0; b < 256; ++b) {
      auto h = std::make_unique<m6809_harness>(0);
      uint16_t at = 0x1000;
      for (uint8_t p : prefix) h->memory[at++] = p;
      h->memory[at] = static_cast<uint8_t>(b);
      h->set_word(0xFFFE, 0x1000);
      h->reset();
      m6809_core::step(h->cpu);
      // The zeros behind the opcode are valid operands: postbyte 0x00 is a 5-bit offset of 0 from
      // X, and a TFR or EXG pair of 0x00 names D twice. An undefined opcode is thus the one fault
      // that may appear.
      EXPECT_TRUE(h->cpu.fault == m6809_fault::none || h->cpu.fault == m6809_fault::illegal_opcode) << b;
      if (h->cpu.fault != 0) {
        ++faults;
        EXPECT_EQ(h->cpu.cycles, 0u) << b;
        // PC stops just behind an undefined opcode. A lone 0x10 or 0x11 takes the zero after it as
        // its second byte, so there PC ends 2 past the prefix, at 0x1002.
        const bool prefix_then_zero = prefix.size() == 0 && (b == 0x10 || b == 0x11);
        EXPECT_EQ(h->cpu.pc, at + (prefix_then_zero ? 2 : 1)) << b;
      } else {
        EXPECT_GT(h->cpu.cycles, 0u) << b;
      }
    }
    return faults;
  };
  EXPECT_EQ(census({}), 35);  // 33 undefined, and 0x10 0x00, 0x11 0x00
  // The prefixed pages define 38 and 9 opcodes, the lengths of page10_cycles and page11_cycles
  // below: 256 - 38 = 218 and 256 - 9 = 247. An entry added to either list changes the count
  // expected here.
  EXPECT_EQ(census({0x10}), 218);
  EXPECT_EQ(census({0x11}), 247);
}

TEST(m6809_core, WritesStoreBelowTheLimitAndAlwaysReachTheHook) {
  auto h = fresh(0x4000);
  // The limit is exclusive: 0x3FFF is stored and 0x4000, the limit itself, is not, yet the hook
  // sees both.
  m6809_core::write_byte(h->cpu, 0x3FFF, 0xAA);
  m6809_core::write_byte(h->cpu, 0x4000, 0xBB);
  EXPECT_EQ(h->memory[0x3FFF], 0xAA);
  EXPECT_EQ(h->memory[0x4000], 0x00);
  EXPECT_EQ(h->writes, (std::vector<m6809_harness::write>{{0x3FFF, 0xAA}, {0x4000, 0xBB}}));

  h->writes.clear();
  h->memory[0x3FFF] = 0;
  // STD $3FFF lays one word across the limit. Each byte is judged by its own address, so 0x12 is
  // stored while 0x34 at 0x4000 goes to the hook alone.
  h->load(0x1000, {0xFD, 0x3F, 0xFF,    // STD $3FFF
                   0xFC, 0xFF, 0xFF});  // LDD $FFFF
  h->cpu.pc = 0x1000;
  h->cpu.a = 0x12, h->cpu.b = 0x34;
  m6809_core::step(h->cpu);
  EXPECT_EQ(h->memory[0x3FFF], 0x12);
  EXPECT_EQ(h->memory[0x4000], 0x00);
  EXPECT_EQ(h->writes, (std::vector<m6809_harness::write>{{0x3FFF, 0x12}, {0x4000, 0x34}}));

  // The second byte of a word at 0xFFFF comes from 0x0000, as addresses wrap at 16 bits. The write
  // limit has no say in reads.
  h->memory[0xFFFF] = 0x56;
  h->memory[0x0000] = 0x78;
  m6809_core::step(h->cpu);
  EXPECT_EQ(h->cpu.a, 0x56);
  EXPECT_EQ(h->cpu.b, 0x78);
}

TEST(m6809_core, ReadModifyWriteAboveTheLimitOnlyReachesTheHook) {
  auto h = fresh(0x4000);
  h->load(0x1000, {0x7C, 0x80, 0x00,    // INC $8000
                   0x7F, 0x80, 0x00});  // CLR $8000
  // INC reads this 0x41 and sends 0x42 to the hook without changing memory. Each of the two
  // instructions logs a single write, and each costs 7 cycles.
  h->memory[0x8000] = 0x41;
  h->cpu.pc = 0x1000;
  m6809_core::step(h->cpu);
  m6809_core::step(h->cpu);
  EXPECT_EQ(h->memory[0x8000], 0x41);
  EXPECT_EQ(h->writes, (std::vector<m6809_harness::write>{{0x8000, 0x42}, {0x8000, 0x00}}));
  EXPECT_EQ(h->cpu.cycles, 14u);
}

TEST(m6809_core, NullHookOnlyStores) {
  auto h = fresh(0x4000);
  // Without a hook a write above the limit leaves no trace, and one below it is still stored.
  h->cpu.write_hook = nullptr;
  m6809_core::write_byte(h->cpu, 0x0100, 0x5A);
  m6809_core::write_byte(h->cpu, 0x8000, 0x5A);
  EXPECT_EQ(h->memory[0x0100], 0x5A);
  EXPECT_EQ(h->memory[0x8000], 0x00);
}

// ---- interrupts and waits --------------------------------------------------------------------------

struct m6809_irq : ::testing::Test {
  // With write limit 0 the pushes do reach memory: the tests below read the stacked CC back from
  // there, and RTI pulls its frame from it.
  std::unique_ptr<m6809_harness> h = fresh(0);
  void SetUp() override {
    h->set_word(0xFFF8, 0x9000);
    h->memory[0x9000] = 0x3B;  // RTI
    set_registers(h->cpu, {.a = 0xA1, .b = 0xB2, .dp = 0xD3, .cc = 0x40, .x = 0x1234, .y = 0x5678,
                           .u = 0x9ABC, .s = 0x0800, .pc = 0x1000});
    h->cpu.cycles = 0;
  }
};

TEST_F(m6809_irq, TakenIrqStacksTheEntireStateAndMasks) {
  // A request is just this flag. service_irq, called between steps, looks at it and clears it on
  // entering the handler.
  h->cpu.irq_pending = true;
  m6809_core::service_irq(h->cpu);
  EXPECT_EQ(h->cpu.s, 0x0800 - 12);
  EXPECT_EQ(h->memory[h->cpu.s], E | F);  // the stacked CC has E set, F kept
  EXPECT_EQ(h->cpu.cc, E | F | I);
  EXPECT_EQ(h->cpu.pc, 0x9000);
  EXPECT_EQ(h->cpu.cycles, 19u);
  EXPECT_FALSE(h->cpu.irq_pending);
  // PC goes first, then U, Y, X, DP, B, A and CC: four words and four bytes, 12 in all. The low
  // byte of a word is written first, at the higher address, so words lie high byte first in
  // memory, the order in which RTI reads them.
  EXPECT_EQ(h->writes, (std::vector<m6809_harness::write>{{0x07FF, 0x00}, {0x07FE, 0x10}, {0x07FD, 0xBC},
                                                          {0x07FC, 0x9A}, {0x07FB, 0x78}, {0x07FA, 0x56},
                                                          {0x07F9, 0x34}, {0x07F8, 0x12}, {0x07F7, 0xD3},
                                                          {0x07F6, 0xB2}, {0x07F5, 0xA1}, {0x07F4, 0xC0}}));
  // RTI pulls the whole frame back
  h->cpu.a = h->cpu.b = 0;
  m6809_core::step(h->cpu);
  EXPECT_EQ(registers_of(h->cpu), (regs{.a = 0xA1, .b = 0xB2, .dp = 0xD3, .cc = E | F, .x = 0x1234, .y = 0x5678,
                                        .u = 0x9ABC, .s = 0x0800, .pc = 0x1000}));
  EXPECT_EQ(h->cpu.cycles, 19u + 15u);
}

TEST_F(m6809_irq, MaskedRequestWaitsUntilIClears) {
  h->load(0x1000, {0x1C, 0xEF});  // ANDCC #$EF
  h->cpu.cc = I;
  h->cpu.irq_pending = true;
  const regs before = registers_of(h->cpu);
  m6809_core::service_irq(h->cpu);
  EXPECT_EQ(registers_of(h->cpu), before);
  EXPECT_TRUE(h->cpu.irq_pending);
  EXPECT_EQ(h->cpu.cycles, 0u);
  EXPECT_TRUE(h->writes.empty());
  m6809_core::step(h->cpu);
  m6809_core::service_irq(h->cpu);
  EXPECT_EQ(h->cpu.pc, 0x9000);
  EXPECT_FALSE(h->cpu.irq_pending);
  EXPECT_EQ(h->cpu.cycles, 3u + 19u);
}

TEST_F(m6809_irq, NoRequestDoesNothing) {
  const regs before = registers_of(h->cpu);
  m6809_core::service_irq(h->cpu);
  EXPECT_EQ(registers_of(h->cpu), before);
  EXPECT_EQ(h->cpu.cycles, 0u);
}

TEST_F(m6809_irq, CwaiStacksOnceAndTheIrqPushesNothing) {
  h->load(0x1000, {0x3C, 0xEF});  // CWAI #$EF
  h->cpu.cc = F | I | N;
  m6809_core::step(h->cpu);
  EXPECT_TRUE(h->cpu.cwai_wait);
  EXPECT_EQ(h->cpu.cc, E | F | N);
  EXPECT_EQ(h->cpu.s, 0x0800 - 12);
  EXPECT_EQ(h->memory[h->cpu.s], E | F | N);
  EXPECT_EQ(h->cpu.cycles, 21u);
  // A step spent waiting costs 4 cycles and leaves PC at 0x1002, so a loop that runs until a cycle
  // total is reached still gets there: 21 + 4 = 25.
  m6809_core::step(h->cpu);  // waiting
  EXPECT_EQ(h->cpu.pc, 0x1002);
  EXPECT_EQ(h->cpu.cycles, 25u);
  const size_t stacked = h->writes.size();
  h->cpu.irq_pending = true;
  m6809_core::service_irq(h->cpu);
  EXPECT_FALSE(h->cpu.cwai_wait);
  EXPECT_FALSE(h->cpu.irq_pending);
  EXPECT_EQ(h->cpu.s, 0x0800 - 12);
  EXPECT_EQ(h->writes.size(), stacked);
  EXPECT_EQ(h->cpu.cc, E | F | I | N);
  EXPECT_EQ(h->cpu.pc, 0x9000);
  EXPECT_EQ(h->cpu.cycles, 25u + 19u);
}

TEST_F(m6809_irq, CwaiLeavingIMaskedWaitsForGood) {
  h->load(0x1000, {0x3C, 0xFF});  // CWAI #$FF
  h->cpu.cc = I;
  m6809_core::step(h->cpu);
  h->cpu.irq_pending = true;
  m6809_core::service_irq(h->cpu);
  m6809_core::step(h->cpu);
  EXPECT_TRUE(h->cpu.cwai_wait);
  EXPECT_TRUE(h->cpu.irq_pending);
  EXPECT_EQ(h->cpu.pc, 0x1002);
  EXPECT_EQ(h->cpu.cycles, 21u + 4u);
}

TEST_F(m6809_irq, MaskedRequestEndsSyncWithoutBeingTaken) {
  h->load(0x1000, {0x13,          // SYNC
                   0x86, 0x55});  // LDA #$55
  h->cpu.cc = I;
  m6809_core::step(h->cpu);
  EXPECT_TRUE(h->cpu.sync_wait);
  EXPECT_EQ(h->cpu.cycles, 2u);
  m6809_core::service_irq(h->cpu);  // no request: still waiting
  m6809_core::step(h->cpu);
  EXPECT_EQ(h->cpu.pc, 0x1001);
  EXPECT_EQ(h->cpu.cycles, 6u);
  // A masked request still wakes SYNC and is used up by doing so: the flag is cleared although no
  // frame is pushed, no vector is taken and no cycle is counted. Outside a wait, a masked request
  // stays pending instead.
  h->cpu.irq_pending = true;
  m6809_core::service_irq(h->cpu);
  EXPECT_FALSE(h->cpu.sync_wait);
  EXPECT_FALSE(h->cpu.irq_pending);
  EXPECT_EQ(h->cpu.s, 0x0800);
  EXPECT_EQ(h->cpu.pc, 0x1001);
  EXPECT_EQ(h->cpu.cycles, 6u);
  m6809_core::step(h->cpu);
  EXPECT_EQ(h->cpu.a, 0x55);
  EXPECT_EQ(h->cpu.pc, 0x1003);
}

TEST_F(m6809_irq, UnmaskedRequestEndsSyncAndIsTaken) {
  h->load(0x1000, {0x13});  // SYNC
  m6809_core::step(h->cpu);
  h->cpu.irq_pending = true;
  m6809_core::service_irq(h->cpu);
  EXPECT_FALSE(h->cpu.sync_wait);
  EXPECT_EQ(h->cpu.s, 0x0800 - 12);
  EXPECT_EQ(h->cpu.pc, 0x9000);
  EXPECT_EQ(h->cpu.cycles, 2u + 19u);
}

// ---- the frame loop --------------------------------------------------------------------------------

struct m6809_frame_loop : ::testing::Test {
  // Cycles in one frame. The frame ends after the instruction that reaches or passes this number,
  // so the total can lie slightly above it.
  static constexpr uint32_t budget = 100'608;
  // Made without a reset, because the vector at 0xFFFE has to be in place first; each test resets
  // after its own changes. The limit 0x4000 lies above the stack, which grows down from 0x3000.
  std::unique_ptr<m6809_harness> h = std::make_unique<m6809_harness>(0x4000);
  void SetUp() override {
    h->load(0x8000, {0x10, 0xCE, 0x30, 0x00,  // LDS #$3000
                     0x1C, 0xEF,              // ANDCC #$EF
                     0x20, 0xFE});            // BRA *
    h->memory[0x9000] = 0x3B;                 // RTI
    h->set_word(0xFFF8, 0x9000);
    h->set_word(0xFFFE, 0x8000);
  }
};

TEST_F(m6809_frame_loop, OneIrqPerFrameAndTheOverrunIsNotCarried) {
  h->reset();
  // In the first frame LDS 4, ANDCC 3, the IRQ entry 19 and RTI 15 make 41 cycles, and 33523 BRAs
  // of 3 bring that to 100610. Later frames spend 34 on entry and RTI and then 33525 * 3, giving
  // 100609. If the 2 cycles of overrun were taken off the second frame, it would stop at 100606.
  const uint32_t expected[] = {100'610, 100'609, 100'609};
  for (uint32_t cycles : expected) {
    h->writes.clear();
    EXPECT_EQ(h->run_frame(budget), cycles);
    // Twelve writes are exactly one interrupt frame, so this counts the IRQs. The addresses below
    // have to repeat in each frame, because RTI brings S back to 0x3000.
    ASSERT_EQ(h->writes.size(), 12u);
    for (auto [address, value] : h->writes) {
      EXPECT_GE(address, 0x2FF4);
      EXPECT_LE(address, 0x2FFF);
    }
    EXPECT_EQ(h->cpu.fault, 0);
  }
}

TEST_F(m6809_frame_loop, FaultStopsTheFrameAndEveryLaterOne) {
  // The undefined 0x01 replaces the first byte of LDS. The frame stops there with no cycles
  // counted and PC just behind the bad byte. Later frames must not step, or PC would move on from
  // 0x8001.
  h->memory[0x8000] = 0x01;
  h->reset();
  EXPECT_EQ(h->run_frame(budget), 0u);
  EXPECT_EQ(h->cpu.fault, m6809_fault::illegal_opcode);
  EXPECT_EQ(h->cpu.pc, 0x8001);
  EXPECT_EQ(h->run_frame(budget), 0u);
  EXPECT_EQ(h->run_frame(budget), 0u);
  EXPECT_EQ(h->cpu.pc, 0x8001);
  EXPECT_TRUE(h->writes.empty());
}

// ---- instructions ----------------------------------------------------------------------------------

struct poke {
  // First address of a run of bytes laid into memory before the instruction starts, such as an
  // operand, a stack frame or a vector.
  uint16_t address;
  std::vector<uint8_t> bytes;
};

// One row of the instruction table. Comparisons are exact, so a row states whatever ought to be
// visible afterwards, and a member left out claims its default: no writes, one step, no fault.
struct instruction_case {
  const char* name;
  std::vector<uint8_t> program;  // at 0x1000
  regs before = {};
  // The complete register set after the run, not a list of changes: a register given in before has
  // to be repeated here if it survives. LEAX ,X+ shows a finer point. X steps to 1 but then takes
  // the address formed before the step, 0, so X ends as 0 and Z is set.
  regs after = {};
  // A sum such as 4 + 5 is the instruction's base count plus the extra of its addressing form,
  // which the decoder test lists on its own. An undefined opcode counts 0, while a bad postbyte or
  // register pair still costs the base count.
  uint32_t cycles;
  // The writes in the order they are made, so a word pushed low byte first is told from one stored
  // high byte first. The empty default claims that nothing was written, which is the point of the
  // TST row.
  std::vector<m6809_harness::write> writes = {};
  // Laid down after the program. What a pull is to find goes at the initial S, 0x0800, and
  // upwards.
  std::vector<poke> memory = {};
  // DAA needs the H that ADDA leaves, so its first row runs two steps: 0x19 + 0x28 = 0x41 with a
  // half carry, and DAA then adds 6 to get 0x47.
  int steps = 1;
  // After a bad postbyte the instruction still completes, on address 0. A bad register pair leaves
  // both registers as they were, and an undefined opcode stops right behind its own bytes.
  m6809_fault fault = m6809_fault::none;
};

// clang-format off
const instruction_case instruction_cases[] = {
  // arithmetic and flags
  {.name = "ADDA #$08 half carry", .program = {0x8B, 0x08}, .before = {.a = 0x08},
   .after = {.a = 0x10, .cc = H, .pc = 0x1002}, .cycles = 2},
  {.name = "ADDA #$01 signed overflow", .program = {0x8B, 0x01}, .before = {.a = 0x7F},
   .after = {.a = 0x80, .cc = H | N | V, .pc = 0x1002}, .cycles = 2},
  {.name = "CMPA #$01 borrows, A and H kept", .program = {0x81, 0x01}, .before = {.cc = H},
   .after = {.cc = H | N | C, .pc = 0x1002}, .cycles = 2},
  {.name = "ADDA #$28; DAA", .program = {0x8B, 0x28, 0x19}, .before = {.a = 0x19},
   .after = {.a = 0x47, .cc = H, .pc = 0x1003}, .cycles = 4, .steps = 2},
  {.name = "DAA carries out of 0x9A", .program = {0x19}, .before = {.a = 0x9A},
   .after = {.cc = Z | C, .pc = 0x1001}, .cycles = 2},
  {.name = "SEX negative", .program = {0x1D}, .before = {.b = 0x80, .cc = V},
   .after = {.a = 0xFF, .b = 0x80, .cc = N, .pc = 0x1001}, .cycles = 2},
  {.name = "SEX zero", .program = {0x1D}, .before = {.a = 0x12, .cc = N | C},
   .after = {.cc = Z | C, .pc = 0x1001}, .cycles = 2},
  {.name = "MUL", .program = {0x3D}, .before = {.a = 0x80, .b = 0x02, .cc = Z | C},
   .after = {.a = 0x01, .pc = 0x1001}, .cycles = 11},
  {.name = "MUL by zero", .program = {0x3D}, .before = {.a = 0x55},
   .after = {.cc = Z, .pc = 0x1001}, .cycles = 11},
  {.name = "MUL C from bit 7 of B", .program = {0x3D}, .before = {.a = 0x0F, .b = 0x10},
   .after = {.b = 0xF0, .cc = C, .pc = 0x1001}, .cycles = 11},
  {.name = "NEGA 0x80", .program = {0x40}, .before = {.a = 0x80},
   .after = {.a = 0x80, .cc = N | V | C, .pc = 0x1001}, .cycles = 2},
  {.name = "NEGA 0", .program = {0x40}, .before = {.cc = C},
   .after = {.cc = Z, .pc = 0x1001}, .cycles = 2},
  {.name = "SUBD #1 from 0", .program = {0x83, 0x00, 0x01},
   .after = {.a = 0xFF, .b = 0xFF, .cc = N | C, .pc = 0x1003}, .cycles = 4},
  {.name = "ADDD $2000", .program = {0xF3, 0x20, 0x00}, .before = {.a = 0x7F, .b = 0xFF},
   .after = {.a = 0x80, .b = 0x00, .cc = N | V, .pc = 0x1003}, .cycles = 7, .memory = {{0x2000, {0x00, 0x01}}}},
  {.name = "CMPX <$40", .program = {0x9C, 0x40}, .before = {.dp = 0x20, .x = 0x1234},
   .after = {.dp = 0x20, .cc = Z, .x = 0x1234, .pc = 0x1002}, .cycles = 6, .memory = {{0x2040, {0x12, 0x34}}}},
  {.name = "CMPD $2000", .program = {0x10, 0xB3, 0x20, 0x00}, .before = {.a = 0x12, .b = 0x34},
   .after = {.a = 0x12, .b = 0x34, .cc = Z, .pc = 0x1004}, .cycles = 7, .memory = {{0x2000, {0x12, 0x34}}}},
  {.name = "CMPU $2000", .program = {0x11, 0xB3, 0x20, 0x00}, .before = {.u = 0x1234},
   .after = {.cc = N | C, .u = 0x1234, .pc = 0x1004}, .cycles = 8, .memory = {{0x2000, {0x12, 0x35}}}},
  {.name = "CMPS #$0800", .program = {0x11, 0x8C, 0x08, 0x00},
   .after = {.cc = Z, .pc = 0x1004}, .cycles = 5},
  {.name = "CMPY 16-bit offset", .program = {0x10, 0xAC, 0x89, 0x01, 0x00}, .before = {.x = 0x2000, .y = 0x8000},
   .after = {.cc = V, .x = 0x2000, .y = 0x8000, .pc = 0x1005}, .cycles = 7 + 4, .memory = {{0x2100, {0x00, 0x01}}}},
  {.name = "ADDA 16-bit offset", .program = {0xAB, 0x89, 0x01, 0x00}, .before = {.x = 0x2000},
   .after = {.a = 0x05, .x = 0x2000, .pc = 0x1004}, .cycles = 4 + 4, .memory = {{0x2100, {0x05}}}},
  {.name = "ABX is unsigned", .program = {0x3A}, .before = {.b = 0xFF, .x = 0x0010},
   .after = {.b = 0xFF, .x = 0x010F, .pc = 0x1001}, .cycles = 3},
  {.name = "ORCC", .program = {0x1A, 0x50}, .after = {.cc = 0x50, .pc = 0x1002}, .cycles = 3},
  {.name = "ANDCC", .program = {0x1C, 0xAF}, .before = {.cc = 0xFF}, .after = {.cc = 0xAF, .pc = 0x1002}, .cycles = 3},
  {.name = "NOP", .program = {0x12}, .after = {.pc = 0x1001}, .cycles = 2},
  {.name = "SYNC counts 2", .program = {0x13}, .after = {.pc = 0x1001}, .cycles = 2},
  // memory operands
  {.name = "ASL <$40", .program = {0x08, 0x40}, .before = {.dp = 0x20},
   .after = {.dp = 0x20, .cc = N | C, .pc = 0x1002}, .cycles = 6, .writes = {{0x2040, 0x82}},
   .memory = {{0x2040, {0xC1}}}},
  {.name = "CLR $2000", .program = {0x7F, 0x20, 0x00}, .before = {.cc = H | N | V | C},
   .after = {.cc = H | Z, .pc = 0x1003}, .cycles = 7, .writes = {{0x2000, 0x00}}, .memory = {{0x2000, {0x99}}}},
  {.name = "TST ,X only reads", .program = {0x6D, 0x84}, .before = {.cc = V | C, .x = 0x2000},
   .after = {.cc = N | C, .x = 0x2000, .pc = 0x1002}, .cycles = 6, .memory = {{0x2000, {0x80}}}},
  {.name = "LDX #", .program = {0x8E, 0x12, 0x34}, .after = {.x = 0x1234, .pc = 0x1003}, .cycles = 3},
  {.name = "LDD <$40", .program = {0xDC, 0x40}, .after = {.a = 0x80, .b = 0x01, .cc = N, .pc = 0x1002},
   .cycles = 5, .memory = {{0x0040, {0x80, 0x01}}}},
  {.name = "LDU $2000", .program = {0xFE, 0x20, 0x00}, .after = {.cc = Z, .pc = 0x1003}, .cycles = 6},
  {.name = "LDY $2000", .program = {0x10, 0xBE, 0x20, 0x00}, .after = {.y = 0x1234, .pc = 0x1004}, .cycles = 6,
   .memory = {{0x2000, {0x12, 0x34}}}},
  {.name = "LDS $2000", .program = {0x10, 0xFE, 0x20, 0x00}, .after = {.s = 0x1234, .pc = 0x1004}, .cycles = 7,
   .memory = {{0x2000, {0x12, 0x34}}}},
  {.name = "STA $2000", .program = {0xB7, 0x20, 0x00}, .before = {.a = 0x80, .cc = V | C},
   .after = {.a = 0x80, .cc = N | C, .pc = 0x1003}, .cycles = 5, .writes = {{0x2000, 0x80}}},
  {.name = "STB <$40", .program = {0xD7, 0x40}, .after = {.cc = Z, .pc = 0x1002}, .cycles = 4,
   .writes = {{0x0040, 0x00}}},
  {.name = "STD <$40 counts 7", .program = {0xDD, 0x40}, .before = {.a = 0x12, .b = 0x34, .dp = 0x20},
   .after = {.a = 0x12, .b = 0x34, .dp = 0x20, .pc = 0x1002}, .cycles = 7, .writes = {{0x2040, 0x12}, {0x2041, 0x34}}},
  {.name = "STD ,X counts 5", .program = {0xED, 0x84}, .before = {.a = 0x12, .b = 0x34, .x = 0x2000},
   .after = {.a = 0x12, .b = 0x34, .x = 0x2000, .pc = 0x1002}, .cycles = 5,
   .writes = {{0x2000, 0x12}, {0x2001, 0x34}}},
  {.name = "STD $FFFF wraps", .program = {0xFD, 0xFF, 0xFF}, .before = {.a = 0x12, .b = 0x34},
   .after = {.a = 0x12, .b = 0x34, .pc = 0x1003}, .cycles = 7, .writes = {{0xFFFF, 0x12}, {0x0000, 0x34}}},
  {.name = "STX <$40", .program = {0x9F, 0x40}, .before = {.x = 0xBEEF},
   .after = {.cc = N, .x = 0xBEEF, .pc = 0x1002}, .cycles = 5, .writes = {{0x0040, 0xBE}, {0x0041, 0xEF}}},
  {.name = "STU $2000", .program = {0xFF, 0x20, 0x00}, .before = {.u = 0x0102},
   .after = {.u = 0x0102, .pc = 0x1003}, .cycles = 6, .writes = {{0x2000, 0x01}, {0x2001, 0x02}}},
  {.name = "STY $2000 counts 6", .program = {0x10, 0xBF, 0x20, 0x00}, .before = {.y = 0x8000},
   .after = {.cc = N, .y = 0x8000, .pc = 0x1004}, .cycles = 6, .writes = {{0x2000, 0x80}, {0x2001, 0x00}}},
  {.name = "STS <$40", .program = {0x10, 0xDF, 0x40},
   .after = {.pc = 0x1003}, .cycles = 6, .writes = {{0x0040, 0x08}, {0x0041, 0x00}}},
  {.name = "LDA [$2000]", .program = {0xA6, 0x9F, 0x20, 0x00},
   .after = {.a = 0x5A, .pc = 0x1004}, .cycles = 4 + 5, .memory = {{0x2000, {0x30, 0x00}}, {0x3000, {0x5A}}}},
  {.name = "LDA with postbyte 0x87 reads address 0", .program = {0xA6, 0x87},
   .after = {.a = 0x77, .pc = 0x1002}, .cycles = 4, .memory = {{0x0000, {0x77}}},
   .fault = m6809_fault::bad_indexed_postbyte},
  {.name = "LDA with postbyte 0xBF reads address 0", .program = {0xA6, 0xBF, 0x20, 0x00},
   .after = {.a = 0x77, .pc = 0x1002}, .cycles = 4, .memory = {{0x0000, {0x77}}},
   .fault = m6809_fault::bad_indexed_postbyte},
  {.name = "STA with a bad postbyte writes address 0", .program = {0xA7, 0x90}, .before = {.a = 0x42},
   .after = {.a = 0x42, .pc = 0x1002}, .cycles = 4, .writes = {{0x0000, 0x42}},
   .fault = m6809_fault::bad_indexed_postbyte},
  {.name = "LEAX ,X+ keeps X", .program = {0x30, 0x80},
   .after = {.cc = Z, .pc = 0x1002}, .cycles = 4 + 2},
  {.name = "LEAY -1,Y", .program = {0x31, 0x3F}, .before = {.cc = Z, .y = 0x0002},
   .after = {.y = 0x0001, .pc = 0x1002}, .cycles = 4 + 1},
  {.name = "LEAS sets no flags", .program = {0x32, 0x7F}, .before = {.cc = N},
   .after = {.cc = N, .s = 0x07FF, .pc = 0x1002}, .cycles = 4 + 1},
  {.name = "LEAU D,U", .program = {0x33, 0xCB}, .before = {.a = 0x01, .u = 0x0100},
   .after = {.a = 0x01, .u = 0x0200, .pc = 0x1002}, .cycles = 4 + 4},
  // flow
  {.name = "BSR pushes the next address", .program = {0x8D, 0x10},
   .after = {.s = 0x07FE, .pc = 0x1012}, .cycles = 7, .writes = {{0x07FF, 0x02}, {0x07FE, 0x10}}},
  {.name = "LBSR", .program = {0x17, 0x01, 0x00},
   .after = {.s = 0x07FE, .pc = 0x1103}, .cycles = 9, .writes = {{0x07FF, 0x03}, {0x07FE, 0x10}}},
  {.name = "JSR ,X++ steps X before the push", .program = {0xAD, 0x81}, .before = {.x = 0x2000},
   .after = {.x = 0x2002, .s = 0x07FE, .pc = 0x2000}, .cycles = 7 + 3,
   .writes = {{0x07FF, 0x02}, {0x07FE, 0x10}}},
  {.name = "JSR <$40", .program = {0x9D, 0x40},
   .after = {.s = 0x07FE, .pc = 0x0040}, .cycles = 7, .writes = {{0x07FF, 0x02}, {0x07FE, 0x10}}},
  {.name = "JSR $2000", .program = {0xBD, 0x20, 0x00},
   .after = {.s = 0x07FE, .pc = 0x2000}, .cycles = 8, .writes = {{0x07FF, 0x03}, {0x07FE, 0x10}}},
  {.name = "JMP <$40 counts 4", .program = {0x0E, 0x40}, .before = {.dp = 0x20},
   .after = {.dp = 0x20, .pc = 0x2040}, .cycles = 4},
  {.name = "JMP ,X counts 4", .program = {0x6E, 0x84}, .before = {.x = 0x3000},
   .after = {.x = 0x3000, .pc = 0x3000}, .cycles = 4},
  {.name = "JMP $2000 counts 5", .program = {0x7E, 0x20, 0x00}, .after = {.pc = 0x2000}, .cycles = 5},
  {.name = "RTS", .program = {0x39}, .after = {.s = 0x0802, .pc = 0x1234}, .cycles = 5,
   .memory = {{0x0800, {0x12, 0x34}}}},
  {.name = "RTI with E clear", .program = {0x3B}, .after = {.cc = C, .s = 0x0803, .pc = 0x2000}, .cycles = 6,
   .memory = {{0x0800, {0x01, 0x20, 0x00}}}},
  {.name = "RTI with E set", .program = {0x3B},
   .after = {.a = 0x11, .b = 0x22, .dp = 0x33, .cc = E | C, .x = 0x4455, .y = 0x6677, .u = 0x8899, .s = 0x080C,
             .pc = 0x2000},
   .cycles = 15,
   .memory = {{0x0800, {0x81, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88, 0x99, 0x20, 0x00}}}},
  {.name = "BNE * taken", .program = {0x26, 0xFE}, .after = {.pc = 0x1000}, .cycles = 3},
  {.name = "BEQ not taken", .program = {0x27, 0x10}, .after = {.pc = 0x1002}, .cycles = 3},
  {.name = "LBEQ taken counts 6", .program = {0x10, 0x27, 0x00, 0x10}, .before = {.cc = Z},
   .after = {.cc = Z, .pc = 0x1014}, .cycles = 6},
  {.name = "LBEQ not taken counts 5", .program = {0x10, 0x27, 0x00, 0x10}, .after = {.pc = 0x1004}, .cycles = 5},
  {.name = "LBRN counts 5", .program = {0x10, 0x21, 0x00, 0x10}, .after = {.pc = 0x1004}, .cycles = 5},
  {.name = "LBRA backwards", .program = {0x16, 0xFF, 0xFD}, .after = {.pc = 0x1000}, .cycles = 5},
  // software interrupts
  {.name = "SWI", .program = {0x3F},
   .before = {.a = 0x01, .b = 0x02, .dp = 0x03, .x = 0x0405, .y = 0x0607, .u = 0x0809},
   .after = {.a = 0x01, .b = 0x02, .dp = 0x03, .cc = E | F | I, .x = 0x0405, .y = 0x0607, .u = 0x0809,
             .s = 0x07F4, .pc = 0x3000},
   .cycles = 19,
   .writes = {{0x07FF, 0x01}, {0x07FE, 0x10}, {0x07FD, 0x09}, {0x07FC, 0x08}, {0x07FB, 0x07}, {0x07FA, 0x06},
              {0x07F9, 0x05}, {0x07F8, 0x04}, {0x07F7, 0x03}, {0x07F6, 0x02}, {0x07F5, 0x01}, {0x07F4, 0x80}},
   .memory = {{0xFFFA, {0x30, 0x00}}}},
  {.name = "SWI2 keeps the masks", .program = {0x10, 0x3F},
   .after = {.cc = E, .s = 0x07F4, .pc = 0x3100}, .cycles = 20,
   .writes = {{0x07FF, 0x02}, {0x07FE, 0x10}, {0x07FD, 0x00}, {0x07FC, 0x00}, {0x07FB, 0x00}, {0x07FA, 0x00},
              {0x07F9, 0x00}, {0x07F8, 0x00}, {0x07F7, 0x00}, {0x07F6, 0x00}, {0x07F5, 0x00}, {0x07F4, 0x80}},
   .memory = {{0xFFF4, {0x31, 0x00}}}},
  {.name = "SWI3 keeps the masks", .program = {0x11, 0x3F}, .before = {.cc = F | I},
   .after = {.cc = E | F | I, .s = 0x07F4, .pc = 0x3200}, .cycles = 20,
   .writes = {{0x07FF, 0x02}, {0x07FE, 0x10}, {0x07FD, 0x00}, {0x07FC, 0x00}, {0x07FB, 0x00}, {0x07FA, 0x00},
              {0x07F9, 0x00}, {0x07F8, 0x00}, {0x07F7, 0x00}, {0x07F6, 0x00}, {0x07F5, 0x00}, {0x07F4, 0xD0}},
   .memory = {{0xFFF2, {0x32, 0x00}}}},
  // stacks
  {.name = "PSHS all", .program = {0x34, 0xFF},
   .before = {.a = 0x01, .b = 0x02, .dp = 0x03, .cc = 0x04, .x = 0x0506, .y = 0x0708, .u = 0x090A},
   .after = {.a = 0x01, .b = 0x02, .dp = 0x03, .cc = 0x04, .x = 0x0506, .y = 0x0708, .u = 0x090A, .s = 0x07F4,
             .pc = 0x1002},
   .cycles = 17,
   .writes = {{0x07FF, 0x02}, {0x07FE, 0x10}, {0x07FD, 0x0A}, {0x07FC, 0x09}, {0x07FB, 0x08}, {0x07FA, 0x07},
              {0x07F9, 0x06}, {0x07F8, 0x05}, {0x07F7, 0x03}, {0x07F6, 0x02}, {0x07F5, 0x01}, {0x07F4, 0x04}}},
  {.name = "PSHS nothing", .program = {0x34, 0x00}, .after = {.pc = 0x1002}, .cycles = 5},
  {.name = "PULS PC", .program = {0x35, 0x80}, .after = {.s = 0x0802, .pc = 0x2000}, .cycles = 7,
   .memory = {{0x0800, {0x20, 0x00}}}},
  {.name = "PULS all", .program = {0x35, 0xFF},
   .after = {.a = 0x11, .b = 0x22, .dp = 0x33, .cc = 0x0F, .x = 0x4455, .y = 0x6677, .u = 0x8899, .s = 0x080C,
             .pc = 0x2000},
   .cycles = 17,
   .memory = {{0x0800, {0x0F, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88, 0x99, 0x20, 0x00}}}},
  {.name = "PSHU S", .program = {0x36, 0x40}, .before = {.u = 0x0400},
   .after = {.u = 0x03FE, .pc = 0x1002}, .cycles = 7, .writes = {{0x03FF, 0x00}, {0x03FE, 0x08}}},
  {.name = "PULU A,B,X", .program = {0x37, 0x16}, .before = {.u = 0x0400},
   .after = {.a = 0x11, .b = 0x22, .x = 0x3344, .u = 0x0404, .pc = 0x1002}, .cycles = 9,
   .memory = {{0x0400, {0x11, 0x22, 0x33, 0x44}}}},
  // transfers
  {.name = "TFR A,X faults", .program = {0x1F, 0x81}, .before = {.a = 0x12, .x = 0x3456},
   .after = {.a = 0x12, .x = 0x3456, .pc = 0x1002}, .cycles = 7, .fault = m6809_fault::bad_register_pair},
  {.name = "EXG with code 6 faults", .program = {0x1E, 0x61}, .before = {.x = 0x3456},
   .after = {.x = 0x3456, .pc = 0x1002}, .cycles = 8, .fault = m6809_fault::bad_register_pair},
  {.name = "TFR CC,DP with code 12 faults", .program = {0x1F, 0xCB}, .before = {.dp = 0x12},
   .after = {.dp = 0x12, .pc = 0x1002}, .cycles = 7, .fault = m6809_fault::bad_register_pair},
  {.name = "EXG X,PC", .program = {0x1E, 0x15}, .before = {.x = 0x2000},
   .after = {.x = 0x1002, .pc = 0x2000}, .cycles = 8},
  {.name = "TFR X,Y", .program = {0x1F, 0x12}, .before = {.x = 0x1234},
   .after = {.x = 0x1234, .y = 0x1234, .pc = 0x1002}, .cycles = 7},
  {.name = "TFR D,U", .program = {0x1F, 0x03}, .before = {.a = 0x12, .b = 0x34},
   .after = {.a = 0x12, .b = 0x34, .u = 0x1234, .pc = 0x1002}, .cycles = 7},
  {.name = "TFR PC,D", .program = {0x1F, 0x50}, .after = {.a = 0x10, .b = 0x02, .pc = 0x1002}, .cycles = 7},
  {.name = "EXG A,DP", .program = {0x1E, 0x8B}, .before = {.a = 0x12, .dp = 0x34},
   .after = {.a = 0x34, .dp = 0x12, .pc = 0x1002}, .cycles = 8},
  {.name = "TFR B,CC", .program = {0x1F, 0x9A}, .before = {.b = 0xFF},
   .after = {.b = 0xFF, .cc = 0xFF, .pc = 0x1002}, .cycles = 7},
  // undefined opcodes
  {.name = "0x01", .program = {0x01}, .after = {.pc = 0x1001}, .cycles = 0, .fault = m6809_fault::illegal_opcode},
  {.name = "0x10 0x10", .program = {0x10, 0x10}, .after = {.pc = 0x1002}, .cycles = 0,
   .fault = m6809_fault::illegal_opcode},
  {.name = "0x10 0x20", .program = {0x10, 0x20}, .after = {.pc = 0x1002}, .cycles = 0,
   .fault = m6809_fault::illegal_opcode},
};
// clang-format on

void PrintTo(const instruction_case& t, std::ostream* out) { *out << t.name; }

// Each row becomes a test of its own, so a failing row does not hide the ones after it.
class instruction_test : public ::testing::TestWithParam<instruction_case> {};

TEST_P(instruction_test, RegistersWritesAndCycles) {
  const instruction_case& t = GetParam();
  auto h = fresh(0);
  // Program and pokes are copied straight into memory, past write_byte, so the log holds only what
  // the instruction itself writes.
  std::copy(t.program.begin(), t.program.end(), h->memory.begin() + 0x1000);
  for (const poke& p : t.memory) std::copy(p.bytes.begin(), p.bytes.end(), h->memory.begin() + p.address);
  // Replaces what the reset left, including CC 0x50, so the flags start clear unless the row sets
  // them.
  set_registers(h->cpu, t.before);
  for (int i = 0; i < t.steps; ++i) m6809_core::step(h->cpu);
  EXPECT_EQ(registers_of(h->cpu), t.after);
  EXPECT_EQ(h->cpu.cycles, t.cycles);
  EXPECT_EQ(h->writes, t.writes);
  EXPECT_EQ(h->cpu.fault, t.fault);
}

// GoogleTest wants test names that are distinct and free of spaces and punctuation. Turning other
// characters into underscores can make two names alike, so the row's index goes in front: the
// first row becomes 0_ADDA___08_half_carry.
std::string case_name(const ::testing::TestParamInfo<instruction_case>& info) {
  std::string name;
  // isalnum is undefined for negative values other than EOF, and char may be signed, hence the
  // cast.
  for (const char* p = info.param.name; *p; ++p) name += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
  return std::to_string(info.index) + "_" + name;
}

INSTANTIATE_TEST_SUITE_P(m6809_core, instruction_test, ::testing::ValuesIn(instruction_cases), case_name);

// ---- cycle counts of every entry --------------------------------------------------------------------

// Each opcode followed by 0x84 (,X: no indexed extra) and zeros, from reset (N Z V C clear, stack of
// zeros): PSH/PUL move PC and B (3 bytes), RTI pulls a CC without E, the long branches that test for a
// clear flag are taken. 0 marks an undefined entry, which must fault and count nothing.
// clang-format off
constexpr uint8_t page0_cycles[256] = {
  // 0  1  2  3  4  5  6  7  8  9  A  B  C  D  E  F
     6, 0, 0, 6, 6, 0, 6, 6, 6, 6, 6, 0, 6, 6, 4, 6,  // 0x00 direct
     0, 0, 2, 2, 0, 0, 5, 9, 0, 2, 3, 0, 3, 2, 8, 7,  // 0x10 (0x10 0x84, 0x11 0x84 undefined)
     3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3,  // 0x20 short branches
     4, 4, 4, 4, 8, 8, 8, 8, 0, 5, 3, 6,21,11, 0,19,  // 0x30
     2, 0, 0, 2, 2, 0, 2, 2, 2, 2, 2, 0, 2, 2, 0, 2,  // 0x40 on A
     2, 0, 0, 2, 2, 0, 2, 2, 2, 2, 2, 0, 2, 2, 0, 2,  // 0x50 on B
     6, 0, 0, 6, 6, 0, 6, 6, 6, 6, 6, 0, 6, 6, 4, 6,  // 0x60 indexed
     7, 0, 0, 7, 7, 0, 7, 7, 7, 7, 7, 0, 7, 7, 5, 7,  // 0x70 extended
     2, 2, 2, 4, 2, 2, 2, 0, 2, 2, 2, 2, 4, 7, 3, 0,  // 0x80 immediate A
     4, 4, 4, 6, 4, 4, 4, 4, 4, 4, 4, 4, 6, 7, 5, 5,  // 0x90 direct A
     4, 4, 4, 6, 4, 4, 4, 4, 4, 4, 4, 4, 6, 7, 5, 5,  // 0xA0 indexed A
     5, 5, 5, 7, 5, 5, 5, 5, 5, 5, 5, 5, 7, 8, 6, 6,  // 0xB0 extended A
     2, 2, 2, 4, 2, 2, 2, 0, 2, 2, 2, 2, 3, 0, 3, 0,  // 0xC0 immediate B
     4, 4, 4, 6, 4, 4, 4, 4, 4, 4, 4, 4, 5, 7, 5, 5,  // 0xD0 direct B
     4, 4, 4, 6, 4, 4, 4, 4, 4, 4, 4, 4, 5, 5, 5, 5,  // 0xE0 indexed B
     5, 5, 5, 7, 5, 5, 5, 5, 5, 5, 5, 5, 6, 7, 6, 6,  // 0xF0 extended B
};
// clang-format on

struct prefixed_count {
  uint8_t opcode;
  // Must not be 0 in a list, since check_page takes 0 to mean an undefined opcode.
  uint8_t cycles;
};

// The long branches: taken (6) when the tested flag must be clear, else 5.
constexpr prefixed_count page10_cycles[] = {
    {0x21, 5}, {0x22, 6}, {0x23, 5}, {0x24, 6}, {0x25, 5}, {0x26, 6}, {0x27, 5}, {0x28, 6}, {0x29, 5}, {0x2A, 6},
    {0x2B, 5}, {0x2C, 6}, {0x2D, 5}, {0x2E, 6}, {0x2F, 5}, {0x3F, 20}, {0x83, 5}, {0x8C, 5}, {0x8E, 4}, {0x93, 7},
    {0x9C, 7}, {0x9E, 6}, {0x9F, 6}, {0xA3, 7}, {0xAC, 7}, {0xAE, 6}, {0xAF, 6}, {0xB3, 7}, {0xBC, 7}, {0xBE, 6},
    {0xBF, 6}, {0xCE, 4}, {0xDE, 6}, {0xDF, 6}, {0xEE, 6}, {0xEF, 6}, {0xFE, 7}, {0xFF, 7}};
// In extended form CMPU and CMPS take 8 cycles, against 7 for CMPD and CMPY on the other page.
constexpr prefixed_count page11_cycles[] = {{0x3F, 20}, {0x83, 5}, {0x8C, 5}, {0x93, 7}, {0x9C, 7},
                                            {0xA3, 7},  {0xAC, 7}, {0xB3, 8}, {0xBC, 8}};

TEST(m6809_core, EveryEntryCountsItsListedCycles) {
  // Runs one instruction from reset and returns its cycles. The 0x84 behind the opcode is read by
  // each instruction in its own way: as the postbyte for ,X, as a push mask of PC and B, costing 5
  // + 3 = 8, or as the first byte of an immediate value.
  auto count = [](std::initializer_list<uint8_t> opcode) {
    auto h = std::make_unique<m6809_harness>(0);
    h->set_word(0xFFFE, 0x1000);
    uint16_t at = 0x1000;
    for (uint8_t b : opcode) h->memory[at++] = b;
    h->memory[at] = 0x84;
    h->reset();
    // Reset does not load S, so it is placed here, on zeroed memory away from the program. RTI and
    // the pulls then read zeros.
    h->cpu.s = 0x0800;
    m6809_core::step(h->cpu);
    // No cycles and an undefined opcode go together in both directions. Other faults do not enter
    // into it: as a register pair 0x84 mixes A with S, so TFR and EXG raise their own fault and
    // still cost 7 and 8.
    EXPECT_EQ(h->cpu.fault == m6809_fault::illegal_opcode, h->cpu.cycles == 0);
    return h->cpu.cycles;
  };
  for (int op = 0; op < 256; ++op) EXPECT_EQ(count({static_cast<uint8_t>(op)}), page0_cycles[op]) << std::hex << op;
  auto check_page = [&](uint8_t prefix, const auto& listed) {
    // The list holds defined opcodes only, so it is spread over 256 entries that start at 0. An
    // opcode missing from the list is thereby expected to fault, and a listed one is expected not
    // to.
    uint8_t expected[256] = {};
    for (const prefixed_count& entry : listed) expected[entry.opcode] = entry.cycles;
    for (int op = 0; op < 256; ++op)
      EXPECT_EQ(count({prefix, static_cast<uint8_t>(op)}), expected[op]) << std::hex << int(prefix) << " " << op;
  };
  check_page(0x10, page10_cycles);
  check_page(0x11, page11_cycles);
}

// ---- the indexed decoder ---------------------------------------------------------------------------

struct indexed_case {
  std::vector<uint8_t> bytes;  // postbyte and offsets at 0x1000
  // The address the instruction would work on; for the indirect forms, the one found in the
  // pointer.
  uint16_t address;
  // Cycles the form adds to the instruction's base count. The decoder adds them to cpu.cycles
  // itself.
  unsigned extra;
  regs after;  // from A 0xF0, B 0x10, X 0x2000, Y 0x3000, U 0x4000, S 0x5000
  m6809_fault fault = m6809_fault::none;
};

// Four different bases show which register a form used. A is negative as a signed byte and D is
// 0xF010, so A,X gives 0x2000 - 0x10 = 0x1FF0, and D,X gives 0x11010, cut to 0x1010.
constexpr regs indexed_start{.a = 0xF0, .b = 0x10, .x = 0x2000, .y = 0x3000, .u = 0x4000, .s = 0x5000};

// Builds the registers expected after a form. PC has to be given, since each form moves past its
// postbyte and offsets; the index registers default to their starting values, which means
// untouched.
regs with(uint16_t pc, uint16_t x = 0x2000, uint16_t y = 0x3000, uint16_t u = 0x4000, uint16_t s = 0x5000) {
  regs r = indexed_start;
  r.pc = pc, r.x = x, r.y = y, r.u = u, r.s = s;
  return r;
}

TEST(m6809_core, IndexedFormsAddressesStepsAndExtraCycles) {
  // PC-relative offsets count from behind the offset bytes: 16,PC is 0x1002 + 0x10 = 0x1012, and
  // -2,PC is 0x1003 - 2 = 0x1001. An indirect form costs 3 more than its direct twin, as with ,X
  // at 0 and [,X] at 3. Stepping up uses the old register even through a pointer, so [,X++] reads
  // it at 0x2000 and leaves X at 0x2002; stepping down uses the new one.
  const indexed_case cases[] = {
      {{0x05}, 0x2005, 1, with(0x1001)},                               // 5,X
      {{0x3F}, 0x2FFF, 1, with(0x1001)},                               // -1,Y
      {{0x80}, 0x2000, 2, with(0x1001, 0x2001)},                       // ,X+
      {{0xA1}, 0x3000, 3, with(0x1001, 0x2000, 0x3002)},               // ,Y++
      {{0xC2}, 0x3FFF, 2, with(0x1001, 0x2000, 0x3000, 0x3FFF)},       // ,-U
      {{0xE3}, 0x4FFE, 3, with(0x1001, 0x2000, 0x3000, 0x4000, 0x4FFE)},  // ,--S
      {{0x84}, 0x2000, 0, with(0x1001)},                               // ,X
      {{0x85}, 0x2010, 1, with(0x1001)},                               // B,X
      {{0x86}, 0x1FF0, 1, with(0x1001)},                               // A,X (signed)
      {{0x88, 0x80}, 0x1F80, 1, with(0x1002)},                         // -128,X
      {{0x89, 0x80, 0x00}, 0xA000, 4, with(0x1003)},                   // $8000,X
      {{0x8B}, 0x1010, 4, with(0x1001)},                               // D,X
      {{0x8C, 0x10}, 0x1012, 1, with(0x1002)},                         // 16,PC
      {{0x8D, 0xFF, 0xFE}, 0x1001, 5, with(0x1003)},                   // -2,PC
      {{0x91}, 0x6000, 6, with(0x1001, 0x2002)},                       // [,X++]
      {{0x93}, 0x6100, 6, with(0x1001, 0x1FFE)},                       // [,--X]
      {{0x94}, 0x6000, 3, with(0x1001)},                               // [,X]
      {{0x95}, 0x6200, 4, with(0x1001)},                               // [B,X]
      {{0x96}, 0x6300, 4, with(0x1001)},                               // [A,X]
      {{0x98, 0x10}, 0x6200, 4, with(0x1002)},                         // [16,X]
      {{0x99, 0x00, 0x10}, 0x6200, 7, with(0x1003)},                   // [$0010,X]
      {{0x9B}, 0x6400, 7, with(0x1001)},                               // [D,X]
      {{0x9C, 0x0E}, 0x6400, 4, with(0x1002)},                         // [14,PC]
      {{0x9D, 0x00, 0x0D}, 0x6400, 8, with(0x1003)},                   // [13,PC]
      {{0x9F, 0x20, 0x00}, 0x6000, 5, with(0x1003)},                   // [$2000]
  };
  // 0x90 and 0x92 are the indirect forms of ,X+ and ,-X; only steps of 2 may be indirect. Extended
  // indirect is accepted as 0x9F alone, so 0xBF, 0xDF and 0xFF, which differ from it just in the
  // register bits, are undefined here.
  const uint8_t undefined[] = {0x87, 0x8A, 0x8E, 0x8F, 0x90, 0x92, 0x97, 0x9A, 0x9E, 0xB0, 0xBF, 0xDF, 0xF2, 0xFF};
  auto h = fresh(0);
  // PC starts on the postbyte, where an instruction would have it after fetching its opcode. One
  // harness serves the whole test, so registers, cycles and fault are set anew each time; left
  // over, they would fail the next form.
  auto run = [&](const std::vector<uint8_t>& bytes) {
    std::copy(bytes.begin(), bytes.end(), h->memory.begin() + 0x1000);
    set_registers(h->cpu, indexed_start);
    h->cpu.cycles = 0;
    h->cpu.fault = m6809_fault::none;
    return m6809_core::indexed_address(h->cpu);
  };
  // Pointers for the indirect forms, one at each address a form should work out. Their targets
  // differ, so a wrong address shows up as a wrong result.
  h->set_word(0x2000, 0x6000);
  h->set_word(0x1FFE, 0x6100);
  h->set_word(0x2010, 0x6200);
  h->set_word(0x1FF0, 0x6300);
  h->set_word(0x1010, 0x6400);
  for (const indexed_case& t : cases) {
    SCOPED_TRACE(testing::Message() << "postbyte " << std::hex << int(t.bytes[0]));
    EXPECT_EQ(run(t.bytes), t.address);
    EXPECT_EQ(h->cpu.cycles, t.extra);
    EXPECT_EQ(registers_of(h->cpu), t.after);
    EXPECT_EQ(h->cpu.fault, m6809_fault::none);
  }
  for (uint8_t postbyte : undefined) {
    SCOPED_TRACE(testing::Message() << "postbyte " << std::hex << int(postbyte));
    // The two bytes behind the postbyte could pass for an offset or an address but must not be
    // read. A bad postbyte yields address 0, adds no cycles and moves PC past itself alone, to
    // 0x1001.
    EXPECT_EQ(run({postbyte, 0x20, 0x00}), 0);
    EXPECT_EQ(h->cpu.cycles, 0u);
    EXPECT_EQ(registers_of(h->cpu), with(0x1001));
    EXPECT_EQ(h->cpu.fault, m6809_fault::bad_indexed_postbyte);
  }
}

}  // namespace
