// TMS320C25 core and instructions on hand-assembled programs: one data memory behind the
// callbacks, ports recorded, and the on-chip timer (one tick per 4 cycles) as the cycle meter.
#include "boards/system22/tms320c25_core.h"
#include "tests/boards/system22/tms320c25_code.h"

#include <gtest/gtest.h>

#include <functional>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace {

using board_kit::tms320c25_code;
using code = tms320c25_code;

constexpr uint16_t st0_ov = 0x1000, st0_intm = 0x0200;
constexpr uint16_t st1_tc = 0x0800, st1_c = 0x0200;

// The core's callbacks hold this, so a rig must stay where it was built: a copy or move would
// leave its core using the old object's memory.
struct c25_rig {
    tms320c25_core core;
    std::vector<uint16_t> data = std::vector<uint16_t>(0x10000, 0);
    std::vector<uint16_t> program = std::vector<uint16_t>(0x10000, 0);
    std::vector<std::pair<uint16_t, uint16_t>> port_writes;
    std::vector<uint16_t> written_addresses;

    explicit c25_rig(const tms320c25_code& c)
    {
        std::vector<uint8_t> image = c.image();
        EXPECT_TRUE(core.load_internal_rom(image.data(), image.size()));
        core.set_data_callbacks([this](uint16_t a) { return data[a]; },
                                [this](uint16_t a, uint16_t v) {
                                    written_addresses.push_back(a);
                                    data[a] = v;
                                });
        core.set_program_callbacks([this](uint16_t a) { return program[a]; },
                                   [this](uint16_t a, uint16_t v) { program[a] = v; });
        core.set_io_callbacks([](uint16_t port) { return static_cast<uint16_t>(0x100 + port); },
                              [this](uint16_t port, uint16_t v) { port_writes.emplace_back(port, v); });
    }
    const tms320c25_registers& r() const { return core.registers(); }
    // One instruction (a budget of 1 runs exactly one step).
    void step(int count = 1)
    {
        // A repeat prefix and the instruction it repeats run as one step, and so do an interrupt's
        // entry and the first instruction of its handler when the core is not idle. The step
        // counts in the tests follow from that.
        for (int i = 0; i < count; ++i)
            core.execute(1);
    }
    // Cycles of the next step, read off the timer (every cost is a multiple of 4).
    int step_cycles()
    {
        // TIM counts down, so a fall from 0xFFFF to 0xFFF9 is 6 ticks, or 24 cycles. A reload
        // inside the step would spoil the difference; the tests that call this leave TIM far from
        // 0.
        uint16_t before = r().tim;
        step();
        return (before - r().tim) * 4;
    }
    void run_until(uint16_t pc, int limit = 10000)
    {
        // Stops before the instruction at pc runs. The limit turns a program that never gets there
        // into a failure, and the ASSERT leaves this helper alone, so the calling test goes on.
        for (int i = 0; i < limit && core.pc() != pc; ++i)
            step();
        ASSERT_EQ(core.pc(), pc);
    }
};

TEST(Tms320c25Core, RomMustBeExactly8192BytesAndBudgetsBelowOneRunNothing)
{
    tms320c25_core core;
    std::vector<uint8_t> image = code().lack(5).halt().image();
    EXPECT_EQ(core.execute(100), 0);  // no ROM yet
    EXPECT_FALSE(core.load_internal_rom(image.data(), 8191));
    EXPECT_FALSE(core.load_internal_rom(nullptr, 8192));
    EXPECT_FALSE(core.rom_loaded());
    EXPECT_TRUE(core.load_internal_rom(image.data(), image.size()));
    EXPECT_EQ(core.execute(0), 0);
    EXPECT_EQ(core.registers().pc, 0);
    EXPECT_EQ(core.execute(1), 1);
    EXPECT_EQ(core.registers().pc, 1);
    EXPECT_EQ(core.registers().acc, 5u);
}

TEST(Tms320c25Core, ResetState)
{
    tms320c25_core core;
    int xf = -1;
    core.xf_output = [&](int level) { xf = level; };
    core.reset();
    EXPECT_EQ(xf, 1);
    EXPECT_EQ(core.registers().st0, 0x0600);
    // SXM, C, FSM and XF are set while CNF, TC and PM are 0: the programs below start with sign
    // extension on, carry set, B0 in data space and no product shift.
    EXPECT_EQ(core.registers().st1, 0x07F0);
    EXPECT_EQ(core.registers().tim, 0xFFFF);
    EXPECT_EQ(core.registers().prd, 0xFFFF);
    EXPECT_EQ(core.registers().imr, 0xFFC0);
}

// AR0 holds half of the 16 points. Update 7 adds it to AR1 with the carry running towards bit 0: 0
// + 8 = 8, 8 + 8 carries down to 4, 4 + 8 = 12, and 12 + 8 carries twice, to 2.
TEST(Tms320c25Addressing, BitReversedUpdateVisitsTheSixteenPointOrder)
{
    code c;
    c.lark(0, 8).data(code::mar_, code::ind(0, 1));
    for (int i = 0; i < 4; ++i)
        c.data(code::mar_, code::ind(7));
    c.halt();
    c25_rig rig(c);
    rig.step(2);
    EXPECT_EQ(rig.r().ar[1], 0);
    std::vector<uint16_t> seen;
    for (int i = 0; i < 4; ++i) {
        rig.step();
        seen.push_back(rig.r().ar[1]);
    }
    EXPECT_EQ(seen, (std::vector<uint16_t>{0x0008, 0x0004, 0x000C, 0x0002}));
    EXPECT_EQ(rig.r().st1 >> 13, 0);  // ARB took the old ARP
}

TEST(Tms320c25Addressing, IndirectUpdatesAndArpChange)
{
    struct row {
        unsigned update;
        uint16_t expected;
    };
    // Each row starts with AR0 at 3 and AR2 at 0x1000: update 5 subtracts AR0, giving 0x0FFD,
    // update 6 adds it, giving 0x1003, and update 3 changes nothing. Update 7 matches 6 because
    // 0x1000 + 3 has no carry in either direction.
    const row rows[] = {{0, 0x1000}, {1, 0x0FFF}, {2, 0x1001}, {3, 0x1000},
                        {4, 0xE003}, {5, 0x0FFD}, {6, 0x1003}, {7, 0x1003}};
    for (const row& row : rows) {
        code c;
        c.lark(0, 3).lrlk(2, 0x1000).data(code::mar_, code::ind(0, 2)).data(code::sacl_, code::ind(row.update, 5));
        c.halt();
        c25_rig rig(c);
        rig.step(4);
        EXPECT_EQ(rig.r().ar[2], row.expected) << "update " << row.update;
        EXPECT_EQ(rig.r().st0 >> 13, 5);
        EXPECT_EQ(rig.r().st1 >> 13, 2);
        ASSERT_FALSE(rig.written_addresses.empty());
        EXPECT_EQ(rig.written_addresses.back(), 0x1000);  // the access uses the value before the update
    }
}

TEST(Tms320c25Addressing, StatusStoresAndLoads)
{
    code c;
    c.ldpk(5).data(code::sst_, code::dir(0x10));  // page 0 whatever DP says
    // LST, unlike SST, follows DP, hence the return to page 0. The loaded word has the INTM bit
    // set, yet INTM must stay as EINT left it while ARP becomes 7 and DP 0x1FF.
    c.w(code::eint).ldpk(0).data(code::lst_, code::dir(0x20));  // 0xFFFF with INTM 0
    c.halt();
    c25_rig rig(c);
    rig.data[0x20] = 0xFFFF;
    rig.step(2);
    // The reset value 0x0600 plus DP 5; the store goes to word 0x10 and not to 5 * 128 + 0x10 =
    // 0x290.
    EXPECT_EQ(rig.data[0x10], 0x0605);
    EXPECT_EQ(rig.data[5 * 128 + 0x10], 0);
    rig.step(3);
    EXPECT_EQ(rig.r().st0 & st0_intm, 0);
    EXPECT_EQ(rig.r().st0 >> 13, 7);
    EXPECT_EQ(rig.r().st0 & 0x1FF, 0x1FF);
}

// With CNF 0, B0 answers at data 0x200 from inside the core; CNFP moves it to program 0xFF00. The
// program writes LACK 0x5A and a branch home into B0, sets CNF, jumps there and comes back.
TEST(Tms320c25Memory, CnfMovesB0BetweenDataAndProgramSpace)
{
    code c;
    c.ldpk(4).lalk(0xCA5A).data(code::sacl_, code::dir(0));  // B0 word 0: LACK 0x5A
    c.lalk(0xFF80).data(code::sacl_, code::dir(1));           // B0 words 1-2: B back
    // The address to come back to is not known yet, so LALK 0 holds its place and back_slot + 1 is
    // the word to patch. The code starts at address 0, so addresses double as indexes into words.
    const uint16_t back_slot = c.here();
    c.lalk(0).data(code::sacl_, code::dir(2));
    c.w(code::cnfp).branch(code::b_, 0xFF00);
    const uint16_t back = c.here();
    c.data(code::zals_, code::dir(5)).w(code::cnfd).data(0x4D, code::dir(0)).halt();  // OR B0 word 0
    std::vector<uint16_t> words = c.words();
    words[back_slot + 1] = back;
    code patched;
    for (uint16_t word : words)
        patched.w(word);
    c25_rig rig(patched);
    rig.data[0x205] = 0x1200;
    rig.run_until(back);
    EXPECT_EQ(rig.r().acc, 0x5Au);      // the fetch at 0xFF00 read B0 word 0
    rig.step();                          // ZALS 0x205 with CNF 1: the callback
    EXPECT_EQ(rig.r().acc, 0x1200u);
    rig.step(2);                         // CNFD, then OR 0x200 is B0 again
    // B0 kept its first word through both moves: 0x1200 | 0xCA5A = 0xDA5A.
    EXPECT_EQ(rig.r().acc, 0xDA5Au);
}

struct alu_case {
    const char* name;
    std::function<void(code&)> build;  // runs with DP 0; data word 0x10 = d, 0x11 = d2
    uint16_t d, d2;
    uint32_t acc;
    int ov, carry, tc;  // -1: not checked
};

// C is set when there is no borrow: SUBK 1 from 0 clears it, from 5 sets it. ADDH may set C but
// not clear it, so the second ADDH, 0 + 0x10000, leaves the 1 of the first. SUBC run 16 times
// divides 7 by 2 into remainder 1 in the high word and quotient 3 in the low one. MPYK gives
// 0x4000 * -4096 = -0x4000000, which PM 3 shifts right by 6 to -0x100000. BIT counts from the top,
// so code 3 tests bit 12.
TEST(Tms320c25Instructions, AccumulatorRules)
{
    const alu_case cases[] = {
        {"ADD sign-extended", [](code& c) { c.data(code::add_ + 4, code::dir(0x10)); }, 0x8000, 0, 0xFFF80000u, 0, 0, -1},
        {"ADD zero-extended", [](code& c) { c.w(code::rsxm).data(code::add_ + 4, code::dir(0x10)); }, 0x8000, 0,
         0x00080000u, 0, 0, -1},
        {"ADDK saturates", [](code& c) { c.w(code::sovm).load_acc(0x7FFFFFFF).addk(1); }, 0, 0, 0x7FFFFFFFu, 1, 0, -1},
        {"ADDK wraps", [](code& c) { c.load_acc(0x7FFFFFFF).addk(1); }, 0, 0, 0x80000000u, 1, 0, -1},
        {"SUBK below zero", [](code& c) { c.subk(1); }, 0, 0, 0xFFFFFFFFu, 0, 0, -1},
        {"SUBK no borrow", [](code& c) { c.lack(5).subk(1); }, 0, 0, 4u, 0, 1, -1},
        {"ADDH carries, then keeps it",
         [](code& c) { c.load_acc(0xFFFF0000).data(code::addh_, code::dir(0x10)).data(code::addh_, code::dir(0x10)); },
         1, 0, 0x00010000u, 0, 1, -1},
        {"SUBH borrow", [](code& c) { c.data(code::subh_, code::dir(0x10)); }, 1, 0, 0xFFFF0000u, 0, 0, -1},
        {"ADDC adds the carry", [](code& c) { c.w(code::sc).lack(1).data(code::addc_, code::dir(0x10)); }, 2, 0, 4u, 0, 0,
         -1},
        {"SUBB takes the borrow", [](code& c) { c.w(code::rc).lack(5).data(code::subb_, code::dir(0x10)); }, 2, 0, 2u, 0,
         1, -1},
        {"SUBC divides", [](code& c) { c.lack(7).rptk(15).data(code::subc_, code::dir(0x10)); }, 2, 0, 0x00010003u, -1,
         -1, -1},
        {"NORM shifts", [](code& c) { c.load_acc(0x00400000).norm(0); }, 0, 0, 0x00800000u, -1, -1, 0},
        {"NORM normalised", [](code& c) { c.load_acc(0x40000000).norm(0); }, 0, 0, 0x40000000u, -1, -1, 1},
        {"NEG of zero", [](code& c) { c.lack(0).w(code::neg); }, 0, 0, 0u, 0, 1, -1},
        {"NEG of the minimum", [](code& c) { c.w(code::sovm).load_acc(0x80000000).w(code::neg); }, 0, 0, 0x7FFFFFFFu, 1, 0,
         -1},
        {"ABS", [](code& c) { c.load_acc(0xFFFFFFFB).w(code::abs_); }, 0, 0, 5u, 0, 0, -1},
        {"SFR keeps the sign", [](code& c) { c.load_acc(0x80000001).w(code::sfr); }, 0, 0, 0xC0000000u, -1, 1, -1},
        {"ROL through carry", [](code& c) { c.w(code::sc).load_acc(0x80000000).w(code::rol); }, 0, 0, 1u, -1, 1, -1},
        {"ROR through carry", [](code& c) { c.w(code::rc).load_acc(1).w(code::ror); }, 0, 0, 0u, -1, 1, -1},
        {"LAC shift", [](code& c) { c.data(code::lac_ + 8, code::dir(0x10)); }, 0x00FF, 0, 0xFF00u, -1, -1, -1},
        {"ZALR", [](code& c) { c.data(0x7B, code::dir(0x10)); }, 0x1234, 0, 0x12348000u, -1, -1, -1},
        {"AND clears the high word", [](code& c) { c.load_acc(0xFFFF00FF).data(0x4E, code::dir(0x10)); }, 0x0F0F, 0, 0x0Fu,
         -1, -1, -1},
        {"MPY and PAC with PM 1", [](code& c) { c.data(code::lt_, code::dir(0x10)).data(code::mpy_, code::dir(0x11)).spm(1).w(code::pac); },
         0xFFFE, 3, 0xFFFFFFF4u, -1, -1, -1},
        {"MPYK and PM 3", [](code& c) { c.data(code::lt_, code::dir(0x10)).mpyk(-4096).spm(3).w(code::pac); }, 0x4000, 0,
         0xFFF00000u, -1, -1, -1},
        {"MPYU", [](code& c) { c.data(code::lt_, code::dir(0x10)).data(0xCF, code::dir(0x10)).w(code::pac); }, 0xFFFF, 0,
         0xFFFE0001u, -1, -1, -1},
        {"LALK ORK ANDK XORK", [](code& c) { c.lalk(0x00F0, 4).ork(0x000F).long_immediate(4, 0, 0x0F0F).long_immediate(6, 8, 0x1); },
         0, 0, 0x00000E0Fu, -1, -1, -1},
        {"BIT", [](code& c) { c.data(0x90 + 3, code::dir(0x10)); }, 0x1000, 0, 0u, -1, -1, 1},
        {"CMPR less", [](code& c) { c.lark(0, 5).lark(1, 4).data(code::mar_, code::ind(0, 1)).cmpr(1); }, 0, 0, 0u, -1, -1, 1},
    };
    for (const alu_case& test : cases) {
        code c;
        test.build(c);
        const uint16_t end = c.here();
        c.halt();
        c25_rig rig(c);
        // load_acc uses words 0x60 and 0x61 for scratch, so the operands at 0x10 and 0x11 survive
        // it.
        rig.data[0x10] = test.d;
        rig.data[0x11] = test.d2;
        rig.run_until(end);
        const tms320c25_registers& r = rig.r();
        EXPECT_EQ(r.acc, test.acc) << test.name;
        if (test.ov >= 0) {
            EXPECT_EQ((r.st0 & st0_ov) != 0, test.ov == 1) << test.name;
        }
        if (test.carry >= 0) {
            EXPECT_EQ((r.st1 & st1_c) != 0, test.carry == 1) << test.name;
        }
        if (test.tc >= 0) {
            EXPECT_EQ((r.st1 & st1_tc) != 0, test.tc == 1) << test.name;
        }
    }
}

// Shifted stores cut their word out of the shifted accumulator: 0x12345678 << 4 is 0x23456780, so
// SACL writes 0x6780 and SACH 0x2345. The product 0x4321 * 2 = 0x8642 fits the low word, leaving 0
// for SPH.
TEST(Tms320c25Instructions, StoresShiftAndMoveData)
{
    code c;
    c.load_acc(0x12345678).data(code::sacl_ + 4, code::dir(0x20)).data(code::sach_ + 4, code::dir(0x21));
    c.data(code::dmov_, code::dir(0x10));
    c.data(code::lt_, code::dir(0x10)).mpyk(2).data(code::sph_, code::dir(0x22)).data(code::spl_, code::dir(0x23));
    c.lark(3, 0x7F).data(code::sar_ + 3, code::dir(0x24));
    c.data(code::lar_ + 4, code::dir(0x10));
    c.data(code::in_ + 9, code::dir(0x25)).data(code::out_ + 12, code::dir(0x10));
    const uint16_t end = c.here();
    c.halt();
    c25_rig rig(c);
    rig.data[0x10] = 0x4321;
    rig.run_until(end);
    EXPECT_EQ(rig.data[0x20], 0x5678u << 4 & 0xFFFF);
    EXPECT_EQ(rig.data[0x21], 0x2345);
    EXPECT_EQ(rig.data[0x11], 0x4321);
    EXPECT_EQ(rig.data[0x22], 0x0000);
    EXPECT_EQ(rig.data[0x23], 0x8642);
    EXPECT_EQ(rig.data[0x24], 0x7F);
    EXPECT_EQ(rig.r().ar[4], 0x4321);
    EXPECT_EQ(rig.data[0x25], 0x109);
    ASSERT_EQ(rig.port_writes.size(), 1u);
    EXPECT_EQ(rig.port_writes[0], (std::pair<uint16_t, uint16_t>{12, 0x4321}));
}

// MACD adds the product of the repetition before, then multiplies and copies the data word one
// address up. LACK 0 and MPYK 0 therefore clear ACC and P first, and APAC adds the fourth product.
// AR1 walks down from 0x1003 while the coefficients go up from 0x100; walking down copies each
// word before its lower neighbour lands on it.
TEST(Tms320c25Instructions, MacdUnderRepeatWalksTheProgramWords)
{
    code c;
    c.lrlk(1, 0x1003).data(code::mar_, code::ind(0, 1)).lack(0).mpyk(0);
    c.rptk(3).branch(code::macd_, 0x100, code::ind(1));  // *-, moving each word up
    const uint16_t after = c.here();
    c.w(code::apac).halt();
    std::vector<uint16_t> words = c.words();
    words.resize(0x100, code::nop);
    for (uint16_t k : {1, 2, 3, 4})
        words.push_back(k);
    code laid;
    for (uint16_t word : words)
        laid.w(word);
    c25_rig rig(laid);
    for (uint16_t i = 0; i < 4; ++i)
        rig.data[0x1000 + i] = static_cast<uint16_t>(10 * (i + 1));
    rig.step(4);
    // RPTK and the fetch take 4 each and the four MACDs 12 each: 56 cycles, or 14 timer ticks.
    EXPECT_EQ(rig.step_cycles(), 4 + 4 + 4 * (4 + 8));
    EXPECT_EQ(rig.r().pc, after);
    EXPECT_EQ(rig.r().pfc, after);
    rig.step();
    EXPECT_EQ(rig.r().acc, 40u * 1 + 30 * 2 + 20 * 3 + 10 * 4);
    EXPECT_EQ(rig.data[0x1004], 40);
    EXPECT_EQ(rig.data[0x1001], 10);
    EXPECT_EQ(rig.r().treg, 10);
}

// RPTK 2 runs MACD three times on the fixed address 0x10, but 0x11 is written once. The writes are
// counted because the value 7 would look the same after three.
TEST(Tms320c25Instructions, MacdDirectMovesOnlyOnTheFirstRepetition)
{
    code c;
    c.rptk(2).branch(code::macd_, 0x80, code::dir(0x10)).halt();
    c25_rig rig(c);
    rig.data[0x10] = 7;
    rig.step();
    int moves = 0;
    for (uint16_t a : rig.written_addresses)
        moves += a == 0x11;
    EXPECT_EQ(moves, 1);
    EXPECT_EQ(rig.data[0x11], 7);
}

// ACC is the program address for both table instructions. 0x4000 lies beyond the 4096-word
// internal ROM and reaches the callback, while address 0 is answered by the ROM, whose first word
// differs from the 0 in the program array.
TEST(Tms320c25Instructions, TablesAndBlockMoves)
{
    code c;
    c.lalk(0x4000).data(code::tblw_, code::dir(0x10));  // program 0x4000 = d
    c.lalk(0x0000).data(code::tblr_, code::dir(0x12));  // internal ROM word 0
    c.rptk(1).branch(code::blkd_, 0x1000, code::dir(0x20));
    const uint16_t end = c.here();
    c.halt();
    c25_rig rig(c);
    rig.data[0x10] = 0xBEEF;
    rig.data[0x1000] = 0x1111;
    rig.data[0x1001] = 0x2222;
    rig.step();
    EXPECT_EQ(rig.step_cycles(), 8 + 4);
    EXPECT_EQ(rig.program[0x4000], 0xBEEF);
    rig.step();
    EXPECT_EQ(rig.step_cycles(), 12 + 4);
    EXPECT_EQ(rig.data[0x12], c.words()[0]);
    rig.run_until(end);
    EXPECT_EQ(rig.data[0x20], 0x2222);  // direct operand: the last word wins
}

struct branch_case {
    const char* name;
    std::function<void(code&)> setup;
    uint8_t op;
    bool taken;
};

TEST(Tms320c25Instructions, BranchConditions)
{
    const branch_case cases[] = {
        {"BZ on zero", [](code& c) { c.lack(0); }, code::bz_, true},
        {"BZ on one", [](code& c) { c.lack(1); }, code::bz_, false},
        {"BNZ", [](code& c) { c.lack(1); }, code::bnz_, true},
        {"BGZ on negative", [](code& c) { c.load_acc(0x80000000); }, code::bgz_, false},
        {"BLZ on negative", [](code& c) { c.load_acc(0x80000000); }, code::blz_, true},
        {"BLEZ on zero", [](code& c) { c.lack(0); }, code::blez_, true},
        {"BGEZ on zero", [](code& c) { c.lack(0); }, code::bgez_, true},
        {"BC", [](code& c) { c.w(code::sc); }, code::bc_, true},
        {"BNC", [](code& c) { c.w(code::sc); }, code::bnc_, false},
        {"BBZ", [](code& c) { c.w(code::stc); }, code::bbz_, false},
        {"BBNZ", [](code& c) { c.w(code::stc); }, code::bbnz_, true},
        {"BANZ tests before the update", [](code& c) { c.lark(0, 1); }, code::banz_, true},
        {"BIOZ without a pin", [](code&) {}, code::bioz_, true},
        {"BV clears OV", [](code& c) { c.load_acc(0x7FFFFFFF).addk(1); }, code::bv_, true},
        {"BNV with OV", [](code& c) { c.load_acc(0x7FFFFFFF).addk(1); }, code::bnv_, false},
    };
    for (const branch_case& test : cases) {
        code c;
        test.setup(c);
        const uint16_t at = c.here();
        // The branch takes two words, LACK 1 with its halt the next three, and LACK 2 stands at
        // the target, at + 5. Two steps, the branch and one LACK, leave 1 or 2 in ACC.
        c.branch(test.op, static_cast<uint16_t>(at + 5), code::ind(1)).lack(1).halt();
        c.lack(2).halt();
        c25_rig rig(c);
        rig.run_until(at);
        rig.step(2);
        EXPECT_EQ(rig.r().acc, test.taken ? 2u : 1u) << test.name;
        // BV when taken and BNV when not taken must both leave OV clear; the other cases do not
        // set it.
        EXPECT_EQ(rig.r().st0 & st0_ov, 0) << test.name;
        // AR0 is 1 on entry: tested first, it is not zero and the branch is taken, then the update
        // brings it to 0.
        if (test.op == code::banz_) {
            EXPECT_EQ(rig.r().ar[0], 0) << test.name;  // the update runs after the test
        }
    }
}

// CALL at 0 is two words long, so 2 goes on the stack, whose top is stack[7]. LACK 0x33 and RET
// run at 0x20, then the LACK 9 at word 2 replaces 0x33 in ACC and proves the return.
TEST(Tms320c25Instructions, CallsReturnThroughTheEightDeepStack)
{
    code c;
    c.branch(code::call_, 0x20).lack(9).halt();
    std::vector<uint16_t> words = c.words();
    words.resize(0x20, code::nop);
    words.insert(words.end(), {0xCA33, code::ret});
    code laid;
    for (uint16_t word : words)
        laid.w(word);
    c25_rig rig(laid);
    rig.step();
    EXPECT_EQ(rig.r().pc, 0x20);
    EXPECT_EQ(rig.r().stack[7], 2);
    rig.step(3);
    EXPECT_EQ(rig.r().pc, 3);
    EXPECT_EQ(rig.r().acc, 9u);
}

TEST(Tms320c25Timing, RepeatCostsOneFetchAndFourPerExecution)
{
    code c;
    c.rptk(3).w(code::nop).halt();
    c25_rig rig(c);
    EXPECT_EQ(rig.step_cycles(), 4 + 4 + 16);
    EXPECT_EQ(rig.r().pc, 2);
}

// Sets PRD 9 then TIM so that it stands at 2 with the prescaler at 0 after the storing step.
code timer_at_two()
{
    code c;
    // With DP 0, words 2 and 3 are the TIM and PRD registers. TIM is written last, as 3, and the
    // store's own tick brings it to 2; written earlier it would have run on.
    c.lack(9).data(code::sacl_, code::dir(3)).lack(3).data(code::sacl_, code::dir(2));
    return c;
}

TEST(Tms320c25Timing, UnderflowChargesOnlyTheCyclesUpToIt)
{
    // From 2 the timer needs three ticks, 12 cycles, to underflow. RPTK 0 with NOP costs just
    // that; RPTK 1 costs 16 but is charged 12, so either way 4 of the 16 remain for LACK 7.
    for (int repeat : {0, 1}) {  // a 12- and a 16-cycle step
        code c = timer_at_two();
        c.rptk(static_cast<uint8_t>(repeat)).w(code::nop).lack(7).halt();
        c25_rig rig(c);
        rig.step(4);
        ASSERT_EQ(rig.r().tim, 2);
        rig.core.execute(16);  // 12 charged leaves room for LACK
        EXPECT_EQ(rig.r().acc, 7u) << repeat;
        EXPECT_EQ(rig.r().ifr & 0x08, 0x08);
        EXPECT_EQ(rig.r().tim, 8);  // reloaded to 9, then LACK's tick
    }
}

TEST(Tms320c25Timing, TimerInterruptWakesAnIdleCore)
{
    code c;  // PRD 9, IMR TINT, TIM 5
    c.lack(9).data(code::sacl_, code::dir(3)).lack(8).data(code::sacl_, code::dir(4));
    // Reset leaves INTM set and no EINT follows, so it is IDLE itself that lets the timer
    // interrupt in.
    c.lack(5).data(code::sacl_, code::dir(2)).w(code::idle);
    std::vector<uint16_t> words = c.words();
    words.resize(0x18, code::nop);
    // Word 0x18 is the timer vector: LACK 0x55, then a branch to itself at 0x19. The return
    // address is 7 because IDLE is word 6.
    words.insert(words.end(), {0xCA55, 0xFF80, 0x19});
    code laid;
    for (uint16_t word : words)
        laid.w(word);
    c25_rig rig(laid);
    rig.step(7);
    EXPECT_TRUE(rig.core.idle());
    rig.core.execute(400);
    EXPECT_FALSE(rig.core.idle());
    EXPECT_EQ(rig.r().acc, 0x55u);
    EXPECT_EQ(rig.r().stack[7], 7);
}

code line_zero_program()
{
    code c;
    c.branch(code::b_, 0x20).lack(0x22).halt();  // vector 2 at word 2
    std::vector<uint16_t> words = c.words();
    words.resize(0x20, code::nop);
    words.insert(words.end(), {0xCA01, 0x6004, code::eint, code::nop, code::nop, code::idle, code::nop});
    code laid;
    for (uint16_t word : words)
        laid.w(word);
    return laid;
}

TEST(Tms320c25Interrupts, ExternalLineIsTakenAtTheNextStep)
{
    c25_rig rig(line_zero_program());
    rig.step(4);  // B, LACK, SACL IMR, EINT
    rig.step();   // NOP at 0x23
    rig.core.set_input_line(0, true);
    // Entry costs 12 and the handler's LACK 4 in the same step, so PC is already 3. The NOP at
    // 0x24 has not run and is the return address.
    EXPECT_EQ(rig.step_cycles(), 12 + 4);
    EXPECT_EQ(rig.r().pc, 3);
    EXPECT_EQ(rig.r().acc, 0x22u);
    EXPECT_EQ(rig.r().stack[7], 0x24);
    EXPECT_EQ(rig.r().ifr & 1, 0);
    EXPECT_NE(rig.r().st0 & st0_intm, 0);
}

TEST(Tms320c25Interrupts, NoneRightAfterEint)
{
    c25_rig rig(line_zero_program());
    rig.step(3);
    // The line is already pending when EINT runs, yet one more instruction goes first. That delay
    // lets a handler end with EINT and RET without the next interrupt nesting before the return.
    rig.core.set_input_line(0, true);
    rig.step();  // EINT
    rig.step();  // the NOP still runs
    EXPECT_EQ(rig.r().pc, 0x24);
    rig.step();
    EXPECT_EQ(rig.r().stack[7], 0x24);
    EXPECT_EQ(rig.r().pc, 3);
}

TEST(Tms320c25Interrupts, IdleCoreTakesALineOnlyAtTheNextCallOutsideTheTimer)
{
    c25_rig rig(line_zero_program());
    rig.step(6);
    rig.core.execute(1);  // IDLE
    EXPECT_TRUE(rig.core.idle());
    rig.core.execute(100);
    rig.core.set_input_line(0, true);
    uint16_t tim = rig.r().tim;
    // Waking stops at the vector: PC is 2 with LACK still to run, where a running core executes it
    // in the same step. The unchanged TIM shows that the entry does not advance the timer, and
    // 0x26 is the word after IDLE.
    rig.core.execute(1);
    EXPECT_FALSE(rig.core.idle());
    EXPECT_EQ(rig.r().pc, 2);
    EXPECT_EQ(rig.r().tim, tim);
    EXPECT_EQ(rig.r().stack[7], 0x26);
}

TEST(Tms320c25Interrupts, FrameSyncReplacesPendingFlagsOnlyWhileWaiting)
{
    code c;
    c.w(0xCE21).lack(1).data(code::sacl_, code::dir(1)).halt();  // STXM, write DXR (FSM 1 after reset)
    c25_rig rig(c);
    rig.core.set_input_line(7, true);
    EXPECT_EQ(rig.r().ifr, 0);
    rig.core.set_input_line(1, true);
    rig.step(3);
    rig.core.set_input_line(7, true);
    EXPECT_EQ(rig.r().ifr, 0x20);
}

TEST(Tms320c25Failures, IllegalOpcodesAreReportedThenSuppressed)
{
    code c;
    c.branch(code::b_, 0x10);
    std::vector<uint16_t> words = c.words();
    words.resize(0x10, code::nop);
    words.resize(4096, 0xD008);
    code laid;
    for (uint16_t word : words)
        laid.w(word);
    c25_rig rig(laid);
    testing::internal::CaptureStderr();
    EXPECT_EQ(rig.core.execute(1000), 1000);
    rig.core.execute(1000);
    std::string err = testing::internal::GetCapturedStderr();
    std::istringstream lines(err);
    std::vector<std::string> got;
    for (std::string line; std::getline(lines, line);)
        got.push_back(line);
    // The 100 reports cover 0x0010 to 0x0073, and one closing notice stands for the rest.
    ASSERT_EQ(got.size(), 101u);
    EXPECT_EQ(got[0], "TMS320C25: PC=0010 illegal opcode=d008");
    EXPECT_EQ(got[99], "TMS320C25: PC=0073 illegal opcode=d008");
    EXPECT_EQ(got[100], "TMS320C25: further illegal-opcode messages suppressed");
    // Two calls pass 2048 illegal words on a joint budget of 2000, so such a word is not charged
    // the 4 cycles of an ordinary one.
    EXPECT_EQ(rig.r().pc, 0x10 + 2048);
}

TEST(Tms320c25Failures, LongImmediateUnderRepeatIsIllegal)
{
    code c;
    c.rptk(0).lalk(0x1234).halt();
    c25_rig rig(c);
    testing::internal::CaptureStderr();
    // Even RPTK 0, a single execution, makes the two-word LALK illegal; it is reported at its own
    // address, 1, and ACC keeps 0.
    rig.step();
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(err, "TMS320C25: PC=0001 illegal opcode=d001\n");
    EXPECT_EQ(rig.r().acc, 0u);
}

}  // namespace
