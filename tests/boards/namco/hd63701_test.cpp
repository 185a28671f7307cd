// The HD63701 core on a 64 KiB array behind logging callbacks. Programs are hand-assembled, with the
// mnemonic beside each byte; expected values come from the HD6301 programming model and the board's own
// departures.
#include <gtest/gtest.h>

#include "boards/namco/hd63701.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdio>
#include <cstdint>
#include <string>
#include <vector>

namespace {

// One call of a memory callback. The defaulted comparison lets a test compare whole logs with ==,
// so a missing, extra or reordered access fails as surely as a wrong value.
struct access {
    char kind;  // 'r' or 'w'
    uint16_t address;
    uint8_t value;
    bool operator==(const access&) const = default;
};

// A core with its memory; the core comes first so the callbacks can find the rest.
struct rig {
    hd63701_core core{};
    std::array<uint8_t, 0x10000> memory{};
    std::vector<access> log;

    // The callbacks receive nothing but the core pointer, so the cast back to the rig holds only
    // while core sits at offset 0; the static_assert in the constructor stops the build if a field
    // is put ahead of it. The callbacks are static and hold no rig address, which is why a rig can
    // also be returned by value.
    static rig& of(hd63701_core* core) { return *reinterpret_cast<rig*>(core); }
    static uint8_t read(hd63701_core* core, uint16_t address)
    {
        rig& r = of(core);
        // Opcode and operand fetches come through here as well as data reads, so an expected log
        // starts with the bytes of the instruction itself.
        r.log.push_back({'r', address, r.memory[address]});
        return r.memory[address];
    }
    static void write(hd63701_core* core, uint16_t address, uint8_t value)
    {
        rig& r = of(core);
        r.log.push_back({'w', address, value});
        r.memory[address] = value;
    }

    // The program at 0x8000, the reset vector pointing at it.
    explicit rig(const std::vector<uint8_t>& program = {}, uint16_t at = 0x8000)
    {
        static_assert(offsetof(rig, core) == 0);
        core.read = read;
        core.write = write;
        // The vector is stored high byte first. It has to be in place before hd63701_reset, which
        // reads it through the callbacks to set pc.
        memory[0xFFFE] = at >> 8;
        memory[0xFFFF] = at & 0xFF;
        for (std::size_t i = 0; i < program.size(); ++i)
            memory[static_cast<uint16_t>(at + i)] = program[i];
        hd63701_reset(&core);
        // Drops the two vector reads of the reset, so a test's log begins with its first
        // instruction.
        log.clear();
    }
    // Gives 0 for a normal step or an interrupt entry; a halted core gives a nonzero code, as the
    // undefined opcode test shows.
    uint32_t step() { return hd63701_step(&core); }
    uint16_t d() const { return static_cast<uint16_t>(core.a << 8 | core.b); }
};

// The condition code bits by position. Bits 6 and 7 have no name here and read as set, so expected
// values are built up from 0xC0.
constexpr uint8_t H = 0x20, I = 0x10, N = 0x08, Z = 0x04, V = 0x02, C = 0x01;

TEST(hd63701, reset_sets_masks_and_reads_the_vector_high_then_low)
{
    rig r;
    r.core.a = 5;
    r.core.cycles = 99;
    r.core.ocr = 0;
    r.log.clear();
    hd63701_reset(&r.core);
    EXPECT_EQ(r.core.cc, 0xD0);
    EXPECT_EQ(r.core.ocr, 0xFFFF);
    EXPECT_EQ(r.core.pc, 0x8000);
    EXPECT_EQ(r.core.a, 0);
    EXPECT_EQ(r.core.cycles, 0u);
    EXPECT_EQ(r.log, (std::vector<access>{{'r', 0xFFFE, 0x80}, {'r', 0xFFFF, 0x00}}));
}

TEST(hd63701, an_irq_waits_for_i_to_clear_then_pushes_seven_bytes)
{
    rig r({0x01,          // NOP
           0x0E,          // CLI
           0x01});        // NOP
    r.memory[0xFFF8] = 0x90;
    r.memory[0xFFF9] = 0x00;
    r.core.s = 0x01FF;
    r.core.x = 0x1234;
    r.core.a = 0xAA;
    r.core.b = 0xBB;
    r.core.irq_pending = 1;
    r.step();  // NOP: I still set
    EXPECT_EQ(r.core.pc, 0x8001);
    EXPECT_EQ(r.core.irq_pending, 1);
    r.step();  // CLI
    const uint32_t cycles = r.core.cycles;
    const uint16_t frc = r.core.frc;
    r.log.clear();
    EXPECT_EQ(r.step(), 0u);
    EXPECT_EQ(r.core.pc, 0x9000);
    EXPECT_EQ(r.core.s, 0x01FF - 7);
    // Entry charges 12 cycles to the cycle count but leaves the free-running counter where it was,
    // so the two do not advance together across an interrupt.
    EXPECT_EQ(r.core.cycles, cycles + 12);
    EXPECT_EQ(r.core.frc, frc);
    EXPECT_EQ(r.core.irq_pending, 0);
    EXPECT_TRUE(r.core.cc & I);
    // Each push writes at s and then lowers it, so the first byte lands on 0x01FF itself and s
    // ends at 0x01F8. The order is return address low then high, X low then high, A, B and CC.
    const std::vector<access> pushes{{'w', 0x01FF, 0x02}, {'w', 0x01FE, 0x80}, {'w', 0x01FD, 0x34},
                                     {'w', 0x01FC, 0x12}, {'w', 0x01FB, 0xAA}, {'w', 0x01FA, 0xBB},
                                     {'w', 0x01F9, 0xC0}};  // CC without I
    // Only the seven pushes are compared; accesses the entry makes after them are left open.
    EXPECT_EQ(std::vector<access>(r.log.begin(), r.log.begin() + 7), pushes);
}

// Runs each of the 256 opcodes in a fresh rig and checks both directions: a listed opcode must
// halt and an unlisted one must not. A halted core keeps pc on the opcode that stopped it, and
// stepping it again returns the same code.
TEST(hd63701, exactly_the_undefined_opcodes_halt_and_stay_halted)
{
    const std::vector<uint8_t> listed = {0x00, 0x02, 0x03, 0x14, 0x15, 0x1C, 0x1D, 0x1E, 0x1F, 0x41, 0x42, 0x45,
                                         0x4B, 0x4E, 0x51, 0x52, 0x55, 0x5B, 0x5E, 0x87, 0x8F, 0xC7, 0xCD, 0xCF};
    int halting = 0;
    for (int opcode = 0; opcode < 256; ++opcode) {
        rig r({static_cast<uint8_t>(opcode), 0, 0, 0});
        // Gives the opcodes that push or pull an ordinary stretch of memory to work on.
        r.core.s = 0x0200;
        const uint32_t code = r.step();
        const bool expected = std::find(listed.begin(), listed.end(), opcode) != listed.end();
        EXPECT_EQ(code != 0, expected) << std::hex << opcode;
        if (!code)
            continue;
        ++halting;
        // The code is the opcode itself, but 0 already means no halt, so opcode 0x00 reports
        // 0x100.
        EXPECT_EQ(code, opcode ? static_cast<uint32_t>(opcode) : 0x100u);
        EXPECT_EQ(r.core.pc, 0x8000);
        EXPECT_EQ(r.core.halt_pc, 0x8000);
        // The halting step has been charged by now. Further steps must add no cycles, leave the
        // counter still and touch no memory, which the three checks below compare with this copy.
        const hd63701_core before = r.core;
        r.log.clear();
        EXPECT_EQ(r.step(), code);
        EXPECT_EQ(r.core.cycles, before.cycles);
        EXPECT_EQ(r.core.frc, before.frc);
        EXPECT_TRUE(r.log.empty());
    }
    EXPECT_EQ(halting, 24);

    // The first, halting step still costs its table cycles, 4 for opcode 0x00, on the cycle count
    // and the counter alike.
    rig zero({0x00});
    zero.step();
    EXPECT_EQ(zero.core.cycles, 4u);
    EXPECT_EQ(zero.core.frc, 4);
}

TEST(hd63701, every_opcode_charges_its_table_cycles)
{
    // The table's rows, as published for this core.
    const char* rows[16] = {"4144111111111111", "1144441122414444", "3333333333333333", "11331144451:5796",
                            "1441141111141141", "1441141111141141", "6776676666656435", "6666666666646435",
                            "2223222422223534", "3334333333334544", "4445444444445555", "4445444444445655",
                            "2223222422223434", "3334333333334444", "4445444444445555", "4445444444445555"};
    for (int opcode = 0; opcode < 256; ++opcode) {
        if (opcode == 0x3B || opcode == 0x3E || opcode == 0x1A)
            continue;  // RTI, WAI, SLP: checked below with their own state
        // Undefined opcodes go through this loop too and must be charged from the table like the
        // rest.
        rig r({static_cast<uint8_t>(opcode), 0x00, 0x10, 0x00});
        r.core.s = 0x0200;
        r.core.x = 0x0300;
        r.step();
        // The high nibble picks the row and the low nibble the character in it: 0x36 is row 3,
        // character 6, a 4. A ':' stands for 10, which no single digit can hold.
        const char cell = rows[opcode >> 4][opcode & 15];
        const uint32_t expected = cell == ':' ? 10 : static_cast<uint32_t>(cell - '0');
        // SWI, 0x3F, is expected to cost 12, the same as an interrupt entry, and not the 6 in its
        // cell.
        EXPECT_EQ(r.core.cycles, opcode == 0x3F ? 12u : expected) << std::hex << opcode;
    }
    rig wai({0x3E});
    wai.step();
    EXPECT_EQ(wai.core.cycles, 9u);
    rig slp({0x1A});
    slp.step();
    EXPECT_EQ(slp.core.cycles, 4u);
    rig rti({0x3B});
    rti.core.s = 0x0100;
    rti.step();
    EXPECT_EQ(rti.core.cycles, 10u);
}

// The counter moves by the whole cost of an instruction at once, so overflow and compare have to
// be found anywhere in the span it jumped over. That span leaves out the value before the step and
// takes in the value after it.
TEST(hd63701, the_timer_overflows_and_compares_by_the_cycles_of_each_step)
{
    rig four({0x36});      // PSHA, 4 cycles
    four.core.s = 0x0200;
    // 0xFFFE plus 4 is 0x10002: the counter passes zero, sets TOF and goes on at 0x0002 without
    // losing the remainder.
    four.core.frc = 0xFFFE;
    four.step();
    EXPECT_TRUE(four.core.tcsr & hd63701_core::tcsr_tof);
    EXPECT_EQ(four.core.frc, 0x0002);

    rig three({0x20, 0x00});  // BRA *+2, 3 cycles
    three.core.frc = 0x1000;
    // 0x1000 plus 3 lands exactly on 0x1003 and counts as a match. The 2-cycle load below ends at
    // 0x1002, one short, and must not match.
    three.core.ocr = 0x1003;
    three.step();
    EXPECT_TRUE(three.core.tcsr & hd63701_core::tcsr_ocf);
    rig two({0x86, 0x00});  // LDAA #0, 2 cycles
    two.core.frc = 0x1000;
    two.core.ocr = 0x1003;
    two.step();
    EXPECT_FALSE(two.core.tcsr & hd63701_core::tcsr_ocf);

    // A compare equal to the counter at the start of a step does not match again.
    rig equal({0x01});
    equal.core.frc = equal.core.ocr = 0x4000;
    equal.step();
    EXPECT_FALSE(equal.core.tcsr & hd63701_core::tcsr_ocf);

    // STAA to 0x09 restarts the counter at 0xFFF8 and its own 3 cycles count from there.
    rig latch({0x97, 0x09,   // STAA $09
               0x01, 0x01,   // NOP NOP
               0x36});       // PSHA
    latch.core.s = 0x0200;
    latch.step();
    EXPECT_EQ(latch.core.frc, 0xFFFB);
    // Each NOP costs 1 cycle, taking the counter from 0xFFFB to 0xFFFD, still short of the
    // overflow. The 4 cycles of PSHA then carry it through zero to 0x0001.
    latch.step();
    latch.step();
    EXPECT_FALSE(latch.core.tcsr & hd63701_core::tcsr_tof);
    latch.step();  // carries it 5 cycles past 0xFFFB
    EXPECT_TRUE(latch.core.tcsr & hd63701_core::tcsr_tof);
    EXPECT_TRUE(latch.log.empty() || latch.log.back().address != 0x09);  // never reached the callbacks
}

TEST(hd63701, tof_clears_only_after_a_status_read_with_no_new_overflow)
{
    const auto overflowed = [] {
        rig r({0x96, 0x09,   // LDAA $09
               0x96, 0x08,   // LDAA $08
               0x96, 0x09}); // LDAA $09
        r.core.frc = 0xFFFF;
        // TOF set in both fields is the state of an overflow that no status read has seen yet. A
        // read of 0x08 has to come first before a read of the counter's high byte may clear the
        // flag.
        r.core.tcsr = r.core.tcsr_unread = hd63701_core::tcsr_tof;
        return r;
    };
    {  // counter high byte read with no status read in between: stays
        rig r = overflowed();
        r.step();
        EXPECT_TRUE(r.core.tcsr & hd63701_core::tcsr_tof);
    }
    {  // status, then counter: clears
        rig r = overflowed();
        // Starts at the second instruction, skipping the counter read at 0x8000. Steps then run
        // the status read and the counter read in that order.
        r.core.pc = 0x8002;
        // Far from 0xFFFF, so the two loads cannot cause an overflow of their own and set TOF
        // again.
        r.core.frc = 0x1000;
        r.step();
        r.step();
        EXPECT_FALSE(r.core.tcsr & hd63701_core::tcsr_tof);
    }
    {  // status, a new overflow, then counter: stays
        rig r = overflowed();
        r.core.pc = 0x8002;
        // 0xFFFE plus 3 passes zero after the status value was taken, so this second overflow has
        // not been seen and the counter read that follows may not clear it.
        r.core.frc = 0xFFFE;  // the status read's own 3 cycles overflow again
        r.step();
        r.step();
        EXPECT_TRUE(r.core.tcsr & hd63701_core::tcsr_tof);
    }
}

TEST(hd63701, interrupt_sources_in_priority_and_the_inhibit)
{
    rig r({0x01});
    r.memory[0xFFF4] = 0xA0;
    r.memory[0xFFF2] = 0xB0;
    r.memory[0xFFF8] = 0xC0;
    r.core.s = 0x0200;
    r.core.cc = 0xC0;
    r.core.tcsr = hd63701_core::tcsr_ocf | hd63701_core::tcsr_eoci | hd63701_core::tcsr_tof |
                  hd63701_core::tcsr_etoi;
    r.core.irq_pending = 1;
    r.step();
    EXPECT_EQ(r.core.pc, 0xA000);
    EXPECT_EQ(r.core.irq_pending, 1);
    EXPECT_TRUE(r.core.tcsr & hd63701_core::tcsr_ocf);  // the handler clears it through the registers

    // RTI with OCF still set enters the handler again at once.
    r.memory[0xA000] = 0x3B;  // RTI
    r.step();
    EXPECT_EQ(r.core.pc, 0x8000);
    r.step();
    EXPECT_EQ(r.core.pc, 0xA000);

    rig waiting({0x3E});  // WAI
    waiting.core.s = 0x0200;
    waiting.core.cc = 0xC0;
    waiting.step();
    // With the inhibit up, a pending request does not end the wait: each step idles for 4 cycles
    // and pc stays on the byte after WAI. The request is kept and taken on the first step after
    // the inhibit drops.
    waiting.core.irq_inhibit = 1;
    waiting.core.irq_pending = 1;
    for (int i = 0; i < 3; ++i) {
        const uint32_t before = waiting.core.cycles;
        waiting.step();
        EXPECT_EQ(waiting.core.cycles, before + 4);
        EXPECT_EQ(waiting.core.pc, 0x8001);
    }
    waiting.memory[0xFFF8] = 0x90;
    waiting.core.irq_inhibit = 0;
    waiting.log.clear();
    waiting.step();
    EXPECT_EQ(waiting.core.pc, 0x9000);
    EXPECT_EQ(waiting.core.waiting, 0);
    // WAI pushed nothing; the entry pushed the address after it.
    EXPECT_EQ(waiting.log[0], (access{'w', 0x0200, 0x01}));
    EXPECT_EQ(waiting.log[1], (access{'w', 0x01FF, 0x80}));
}

// One instruction each: start registers, then what must hold after it.
struct step_case {
    const char* name;
    // The bytes of one instruction, loaded at 0x8000. Cases use registers and immediate operands
    // only, so neither memory nor the stack needs setting up.
    std::vector<uint8_t> program;
    uint8_t a, b, cc;
    uint16_t x;
    // Flags an instruction leaves alone matter as much as those it sets: the start cc often has
    // such bits on, and want_cc repeats them where they must survive.
    uint8_t want_a, want_b, want_cc;
    uint16_t want_x;
};

TEST(hd63701, instructions_and_the_boards_departures)
{
    // DAA on 0x9A adds 0x66, giving 0x100: A is 0 with Z, C and H set. MUL copies bit 7 of the
    // product into C, so 0x10 times 0x08, 0x0080, sets it, and Z follows the product while N and V
    // stay. CPX leaves C alone: 0x1000 minus 0x2000 borrows, yet C stays clear, and 0x1000 minus
    // 0x0010 does not, yet C stays set. ASLD takes 0x4000 to 0x8000 without touching V.
    const step_case cases[] = {
        {"DAA on 0x9A", {0x19}, 0x9A, 0, 0xC0, 0, 0x00, 0, 0xC0 | Z | C | H, 0},
        {"DAA after 0x99+0x99", {0x19}, 0x32, 0, 0xC0 | H | C, 0, 0x98, 0, 0xC0 | N | V | C, 0},
        {"MUL 0x10*0x08", {0x3D}, 0x10, 0x08, 0xC0 | Z, 0, 0x00, 0x80, 0xC0 | C, 0},
        {"MUL 0*x sets Z", {0x3D}, 0x00, 0x37, 0xC0 | C | N | V, 0, 0, 0, 0xC0 | Z | N | V, 0},
        {"ASLD keeps V", {0x05}, 0x40, 0x00, 0xC0, 0, 0x80, 0x00, 0xC0 | N, 0},
        {"ASLD keeps V set", {0x05}, 0x40, 0x00, 0xC0 | V, 0, 0x80, 0x00, 0xC0 | N | V, 0},
        {"LSRD of 1", {0x04}, 0x00, 0x01, 0xC0 | N, 0, 0, 0, 0xC0 | Z | C | V, 0},
        {"CPX keeps C clear", {0x8C, 0x20, 0x00}, 0, 0, 0xC0, 0x1000, 0, 0, 0xC0 | N, 0x1000},
        {"CPX keeps C set", {0x8C, 0x00, 0x10}, 0, 0, 0xC0 | C, 0x1000, 0, 0, 0xC0 | C, 0x1000},
        {"TAP of 0", {0x06}, 0x00, 0, 0xDF, 0, 0x00, 0, 0xC0, 0},
        {"TPA", {0x07}, 0x00, 0, 0xE5, 0, 0xE5, 0, 0xE5, 0},
        {"XGDX", {0x18}, 0x12, 0x34, 0xC0, 0xABCD, 0xAB, 0xCD, 0xC0, 0x1234},
        {"ABX unsigned", {0x3A}, 0, 0xFF, 0xC0, 0x1000, 0, 0xFF, 0xC0, 0x10FF},
        {"NEG 0x80", {0x40}, 0x80, 0, 0xC0, 0, 0x80, 0, 0xC0 | N | V | C, 0},
        {"NEG 0", {0x40}, 0x00, 0, 0xC0 | C, 0, 0x00, 0, 0xC0 | Z, 0},
        {"ROR through C", {0x46}, 0x01, 0, 0xC0 | C, 0, 0x80, 0, 0xC0 | N | C, 0},
        {"ASR keeps the sign", {0x57}, 0, 0x81, 0xC0, 0, 0, 0xC0, 0xC0 | N | C, 0},
        {"DEC to 0x7F", {0x4A}, 0x80, 0, 0xC0 | C, 0, 0x7F, 0, 0xC0 | V | C, 0},
        {"INC to 0x80", {0x5C}, 0, 0x7F, 0xC0, 0, 0, 0x80, 0xC0 | N | V, 0},
        {"CLRB", {0x5F}, 0, 0x55, 0xC0 | N | V | C, 0, 0, 0, 0xC0 | Z, 0},
        {"ADDA sets H", {0x8B, 0x08}, 0x08, 0, 0xC0, 0, 0x10, 0, 0xC0 | H, 0},
        {"SUBA keeps H", {0x80, 0x01}, 0x00, 0, 0xC0 | H, 0, 0xFF, 0, 0xC0 | H | N | C, 0},
        {"ADDD carry", {0xC3, 0x00, 0x01}, 0xFF, 0xFF, 0xC0, 0, 0, 0, 0xC0 | Z | C, 0},
        {"SUBD overflow", {0x83, 0x00, 0x01}, 0x80, 0x00, 0xC0, 0, 0x7F, 0xFF, 0xC0 | V, 0},
        {"LDD", {0xCC, 0x80, 0x00}, 0, 0, 0xC0 | V | C, 0, 0x80, 0x00, 0xC0 | N | C, 0},
        {"LDX", {0xCE, 0x00, 0x00}, 0, 0, 0xC0 | V, 0x1234, 0, 0, 0xC0 | Z, 0},
        {"TAB", {0x16}, 0x80, 0, 0xC0 | V | C, 0, 0x80, 0x80, 0xC0 | N | C, 0},
        {"INX to 0", {0x08}, 0, 0, 0xC0 | N, 0xFFFF, 0, 0, 0xC0 | N | Z, 0},
        {"SBA", {0x10}, 0x10, 0x20, 0xC0, 0, 0xF0, 0x20, 0xC0 | N | C, 0},
    };
    for (const step_case& c : cases) {
        rig r(c.program);
        r.core.a = c.a;
        r.core.b = c.b;
        r.core.cc = c.cc;
        r.core.x = c.x;
        r.step();
        EXPECT_EQ(r.core.a, c.want_a) << c.name;
        EXPECT_EQ(r.core.b, c.want_b) << c.name;
        EXPECT_EQ(r.core.cc, c.want_cc) << c.name;
        EXPECT_EQ(r.core.x, c.want_x) << c.name;
    }
}

TEST(hd63701, memory_accesses_in_their_order)
{
    {  // PSHA at s = 0x000B writes the compare high byte, not a callback
        rig r({0x36});
        r.core.s = 0x000B;
        r.core.a = 0x12;
        r.step();
        // Reset left the compare register at 0xFFFF, so writing 0x12 to its high half alone gives
        // 0x12FF. The log holds just the opcode fetch.
        EXPECT_EQ(r.core.ocr, 0x12FF);
        EXPECT_EQ(r.log, (std::vector<access>{{'r', 0x8000, 0x36}}));
    }
    {  // a 16-bit read at 0xFFFF takes its low byte from 0x0000
        rig r({0xFE, 0xFF, 0xFF});  // LDX $FFFF
        r.memory[0x0000] = 0x34;
        // This is also the low byte of the reset vector, but the rig has already been reset, so
        // changing it here does not move pc.
        r.memory[0xFFFF] = 0x12;
        r.step();
        EXPECT_EQ(r.core.x, 0x1200 | 0x34);
    }
    {  // CLR writes without reading; TST reads only; an indexed offset wraps
        rig r({0x6F, 0x10,   // CLR $10,X
               0x7D, 0x20, 0x00});  // TST $2000
        r.core.x = 0xFFF8;
        r.step();
        // 0xFFF8 + 0x10 = 0x0008: the timer status, so no callback for the data.
        EXPECT_EQ(r.log, (std::vector<access>{{'r', 0x8000, 0x6F}, {'r', 0x8001, 0x10}}));
        r.log.clear();
        r.step();
        EXPECT_EQ(r.log, (std::vector<access>{{'r', 0x8002, 0x7D}, {'r', 0x8003, 0x20}, {'r', 0x8004, 0x00},
                                              {'r', 0x2000, 0x00}}));
    }
    {  // CLR of an ordinary byte: a write and no read
        rig r({0x7F, 0x30, 0x00});  // CLR $3000
        r.memory[0x3000] = 0x99;
        r.step();
        EXPECT_EQ(r.log.back(), (access{'w', 0x3000, 0x00}));
        // Three instruction bytes and the one write; a read before the write would make it five.
        EXPECT_EQ(r.log.size(), 4u);
    }
    {  // BRN still reads its offset; BSR pushes the next address low byte first
        rig r({0x21, 0x7F,   // BRN
               0x8D, 0x10}); // BSR +16
        r.core.s = 0x0200;
        r.step();
        EXPECT_EQ(r.core.pc, 0x8002);
        EXPECT_EQ(r.log.back(), (access{'r', 0x8001, 0x7F}));
        r.step();
        // The offset counts from the byte after the instruction: 0x8004 plus 0x10. That same
        // 0x8004 is the return address checked on the stack below.
        EXPECT_EQ(r.core.pc, 0x8014);
        EXPECT_EQ(r.memory[0x0200], 0x04);
        EXPECT_EQ(r.memory[0x01FF], 0x80);
    }
    {  // 0x12 and 0x13 add the byte at s + 1 to X, nothing else
        for (uint8_t opcode : {0x12, 0x13}) {
            rig r({opcode});
            r.core.s = 0x0200;
            r.core.x = 0x1000;
            r.core.cc = 0xC5;
            r.memory[0x0201] = 0x42;
            r.step();
            EXPECT_EQ(r.core.x, 0x1042);
            EXPECT_EQ(r.core.s, 0x0200);
            EXPECT_EQ(r.core.cc, 0xC5);
        }
    }
    {  // AIM, OIM, EIM, TIM on an indexed and a direct byte
        rig r({0x61, 0x0F, 0x04,   // AIM #$0F,4,X
               0x72, 0x80, 0x40,   // OIM #$80,$40
               0x75, 0xFF, 0x40,   // EIM #$FF,$40
               0x7B, 0x01, 0x40}); // TIM #$01,$40
        // The mask byte precedes the offset or address. In order the results are 0xF5 and 0x0F
        // giving 0x05, 0x01 or 0x80 giving 0x81, then 0x81 exclusive-or 0xFF giving 0x7E. TIM
        // finds bit 0 of 0x7E clear, so it sets Z, and its last access is a read because it stores
        // nothing.
        r.core.x = 0x3000;
        r.memory[0x3004] = 0xF5;
        r.memory[0x0040] = 0x01;
        r.step();
        EXPECT_EQ(r.memory[0x3004], 0x05);
        r.step();
        EXPECT_EQ(r.memory[0x0040], 0x81);
        r.step();
        EXPECT_EQ(r.memory[0x0040], 0x7E);
        r.log.clear();
        r.step();
        EXPECT_TRUE(r.core.cc & Z);
        EXPECT_EQ(r.log.back().kind, 'r');
    }
}

// Flags of the add and subtract families over every operand pair and carry, from their definitions.
TEST(hd63701, flag_oracle)
{
    // Mismatches are counted and checked once at the end, so one broken flag rule does not print a
    // failure for each of the 526230 cases.
    int cases = 0, failed = 0;
    rig r;
    for (int a = 0; a < 256; ++a)
        for (int m = 0; m < 256; ++m)
            for (int carry = 0; carry < 2; ++carry)
                for (int op = 0; op < 4; ++op) {
                    // H starts set so that an add without a half carry has to clear it and a
                    // subtract has to keep it. C holds the carry for all four operations, which
                    // also proves that the plain add and subtract ignore it.
                    r.core.cc = static_cast<uint8_t>(0xC0 | carry | H);
                    const int in = op == 1 || op == 3 ? carry : 0;
                    const bool add = op < 2;
                    // Computed in int, so the true result survives: above 255 is a carry, below 0
                    // a borrow. The same sum on the signed readings gives V when it leaves -128 to
                    // 127. For 0x7F plus 0x01 the first is 128, no carry, and the second is 128
                    // too, which sets V.
                    const int wide = add ? a + m + in : a - m - in;
                    const uint8_t result = static_cast<uint8_t>(wide);
                    const auto sa = static_cast<int8_t>(a), sm = static_cast<int8_t>(m);
                    const int signed_wide = add ? sa + sm + in : sa - sm - in;
                    uint8_t want = 0xC0;
                    want |= result & 0x80 ? N : 0;
                    want |= result == 0 ? Z : 0;
                    want |= signed_wide < -128 || signed_wide > 127 ? V : 0;
                    want |= add ? (wide > 255 ? C : 0) : (wide < 0 ? C : 0);
                    want |= add ? (((a & 15) + (m & 15) + in) > 15 ? H : 0) : H;  // subtracts keep H
                    uint8_t got = 0;
                    switch (op) {
                    case 0: got = hd63701_add8(&r.core, static_cast<uint8_t>(a), static_cast<uint8_t>(m)); break;
                    case 1: got = hd63701_adc8(&r.core, static_cast<uint8_t>(a), static_cast<uint8_t>(m)); break;
                    case 2: got = hd63701_sub8(&r.core, static_cast<uint8_t>(a), static_cast<uint8_t>(m)); break;
                    default: got = hd63701_sbc8(&r.core, static_cast<uint8_t>(a), static_cast<uint8_t>(m)); break;
                    }
                    ++cases;
                    failed += got != result || r.core.cc != want;
                }

    // DAA over every A with H and C, against digit arithmetic.
    for (int a = 0; a < 256; ++a)
        for (int flags = 0; flags < 4; ++flags) {
            const bool h = flags & 1, carry = flags & 2;
            rig d({0x19});
            d.core.a = static_cast<uint8_t>(a);
            d.core.cc = static_cast<uint8_t>(0xC0 | (h ? H : 0) | (carry ? C : 0));
            d.step();
            const int low = a & 15, high = a >> 4;
            int correction = (low > 9 || h) ? 6 : 0;
            // The upper digit needs its 0x60 when it is above 9, when a carry came in, or when it
            // is 9 and the lower digit will carry into it. 0xA3 with no flags becomes 0x03 with C
            // set, while 0x95 stays as it is. An incoming C is never cleared.
            const bool high_fix = high > 9 || carry || (high > 8 && low > 9);
            correction += high_fix ? 0x60 : 0;
            const uint8_t want = static_cast<uint8_t>(a + correction);
            ++cases;
            failed += d.core.a != want || bool(d.core.cc & C) != high_fix || bool(d.core.cc & Z) != (want == 0);
        }

    // ADDD, SUBD and CPX on a grid.
    for (uint32_t left = 0; left < 0x10000; left += 0x0FFF)
        for (uint32_t right = 0; right < 0x10000; right += 0x0F0F)
            for (int op = 0; op < 3; ++op) {
                // The operand is immediate, high byte first. The two strides make 17 left and 18
                // right values, 918 cases over ADDD, SUBD and CPX.
                const std::vector<uint8_t> program = {static_cast<uint8_t>(op == 0 ? 0xC3 : op == 1 ? 0x83 : 0x8C),
                                                      static_cast<uint8_t>(right >> 8), static_cast<uint8_t>(right)};
                rig w(program);
                // The left operand goes into both D and X, so the same setup serves whichever
                // register the opcode uses.
                w.core.a = static_cast<uint8_t>(left >> 8);
                w.core.b = static_cast<uint8_t>(left);
                w.core.x = static_cast<uint16_t>(left);
                w.core.cc = 0xC0 | C;
                w.step();
                const int wide = op == 0 ? int(left + right) : int(left) - int(right);
                const auto result = static_cast<uint16_t>(wide);
                const int sl = static_cast<int16_t>(left), sr = static_cast<int16_t>(right);
                const int signed_wide = op == 0 ? sl + sr : sl - sr;
                // CPX must leave the C set above as it was, whatever the difference; ADDD and SUBD
                // replace it with their own carry or borrow.
                const bool carry = op == 2 ? true : op == 0 ? wide > 0xFFFF : wide < 0;
                const uint8_t want = static_cast<uint8_t>(0xC0 | (result & 0x8000 ? N : 0) | (result == 0 ? Z : 0) |
                                                          (signed_wide < -32768 || signed_wide > 32767 ? V : 0) |
                                                          (carry ? C : 0));
                ++cases;
                // CPX stores no result, so only its flags are compared.
                failed += w.core.cc != want || (op < 2 && w.d() != result);
            }
    std::printf("hd63701 flags: %d cases, %d failed\n", cases, failed);
    EXPECT_EQ(failed, 0);
}

}  // namespace
