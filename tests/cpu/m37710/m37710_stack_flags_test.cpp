// M37710 pushes and pulls (single registers, PSH and PUL), PEA, PEI and PER, the flag instructions with their
// register-width switches and interrupt checks, the transfers, and WIT.
#include <gtest/gtest.h>

#include "tests/cpu/m37710/m37710_cases.h"

namespace {

using access = m37710_test_access;
using namespace m37710_status;

// The stack lies in external memory at 0x1150 unless a case says otherwise, so every push shows on the bus.
TEST(M37710Stack, SingleRegisterPushesAndPulls)
{
    // A row holds a name, the opcode bytes, the registers before, memory, the registers expected
    // to change, cycles and bus events. PHG adds a start address, and its opcode fetch then shows
    // among the events. S names the next free byte: a push writes and then steps down, high byte
    // first, so a word ends up low byte first from S + 1. PER pushes 0xC003 + 0x1000 = 0xD003,
    // because the displacement counts from behind its three bytes. A DPR low byte other than 0
    // costs PEI one more cycle.
    run_cases({
        {"PHB", {0x42, 0x48}, {.b = 0xBEEF, .s = 0x1150}, {}, {.s = 0x114E}, 6,
         {w8(0x1150, 0xBE), w8(0x114F, 0xEF)}},
        {"PHD", {0x0B}, {.s = 0x1150, .dpr = 0x1234}, {}, {.s = 0x114E}, 4, {w8(0x1150, 0x12), w8(0x114F, 0x34)}},
        {"PHT pushes the DT bank byte", {0x8B}, {.s = 0x1150, .dt = 7}, {}, {.s = 0x114F}, 3, {w8(0x1150, 0x07)}},
        {"PHG pushes the PG bank byte", {0x4B}, {.s = 0x1150}, {}, {.s = 0x114F}, 3, {r8(0x030000, 0x4B),
         w8(0x1150, 0x03)}, 0x030000},
        {"PLA with flags", {0x68}, {.s = 0x114E, .p = Z}, {{0x114F, {0x00, 0x80}}}, {.a = 0x8000, .s = 0x1150,
         .p = N}, 5, {r8(0x114F, 0x00), r8(0x1150, 0x80)}},
        {"PLB", {0x42, 0x68}, {.s = 0x114E}, {{0x114F, {0x00, 0x00}}}, {.b = 0, .s = 0x1150, .p = Z}, 7,
         {r8(0x114F, 0), r8(0x1150, 0)}},
        {"PLD sets no flag", {0x2B}, {.s = 0x114E}, {{0x114F, {0x00, 0x80}}}, {.s = 0x1150, .dpr = 0x8000}, 5,
         {r8(0x114F, 0x00), r8(0x1150, 0x80)}},
        {"PLT sets flags from the byte", {0xAB}, {.s = 0x114F}, {{0x1150, {0x85}}}, {.s = 0x1150, .p = N,
         .dt = 0x85}, 4, {r8(0x1150, 0x85)}},
        {"a push at S = 0 wraps inside bank 0", {0x0B}, {.s = 0x0000, .dpr = 0x1234}, {}, {.s = 0xFFFE}, 4,
         {w8(0x0000, 0x12), w8(0xFFFF, 0x34)}},
        {"a pull from S = 0xFFFF reads 0:0000", {0x2B}, {.s = 0xFFFF}, {{0x0000, {0x34}}, {0x0001, {0x12}}},
         {.s = 0x0001, .dpr = 0x1234}, 5, {r8(0x0000, 0x34), r8(0x0001, 0x12)}},
        {"PEA", {0xF4, 0x34, 0x12}, {.s = 0x1150}, {}, {.s = 0x114E}, 5, {w8(0x1150, 0x12), w8(0x114F, 0x34)}},
        {"PEI with DPR low byte 0", {0xD4, 0x10}, {.s = 0x1150, .dpr = 0x2000}, {{0x2010, {0x34, 0x12}}},
         {.s = 0x114E}, 6, {r16(0x2010, 0x1234), w8(0x1150, 0x12), w8(0x114F, 0x34)}},
        {"PEI with DPR low byte set", {0xD4, 0x10}, {.s = 0x1150, .dpr = 0x2001}, {{0x2011, {0x34, 0x12}}},
         {.s = 0x114E}, 7, {r16(0x2011, 0x1234), w8(0x1150, 0x12), w8(0x114F, 0x34)}},
        {"PER adds to the address after the operand", {0x62, 0x00, 0x10}, {.s = 0x1150}, {}, {.s = 0x114E}, 6,
         {w8(0x1150, 0xD0), w8(0x114F, 0x03)}},
    });
}

// S is at 0x0150 here, and the pushed bytes are checked by reading memory through the CPU instead
// of through the bus log.
TEST(M37710Stack, PhaWritesHighByteFirstAndPlaRestores)
{
    m37710_rig rig;
    rig.put(0xC000, {0x48, 0xA9, 0x00, 0x00, 0x68});  // PHA; LDA #0; PLA
    rig.boot();
    auto& cpu = *rig.cpu;
    // Register numbers as these tests use them: 1 is PC, 4 A, 5 B, 6 X, 7 Y, 9 the DT bank and 10
    // DPR.
    cpu.set_register(4, 0x1234);
    access::s(cpu) = 0x0150;
    // A budget of 1 still runs a whole instruction, and the result is what that instruction cost,
    // so run(1) serves as a single step.
    EXPECT_EQ(rig.run(1), 4);
    EXPECT_EQ(access::read8(cpu, 0x150), 0x12);
    EXPECT_EQ(access::read8(cpu, 0x14F), 0x34);
    EXPECT_EQ(access::s(cpu), 0x014Eu);
    // LDA #0 wipes A and sets Z, so the PLA that follows has to bring back the value and set flags
    // of its own.
    rig.run(1);
    EXPECT_EQ(rig.run(1), 5);
    EXPECT_EQ(access::a(cpu), 0x1234u);
    // 0x1234 is neither zero nor negative as a word, so PLA must have cleared the Z that LDA left.
    EXPECT_EQ(access::status(cpu) & (N | Z), 0);
}

TEST(M37710Stack, IndexPushesAndPullsFollowTheIndexWidth)
{
    // With 16-bit index registers S moves by 2, and N comes from bit 15 of the pulled word.
    run_cases_at(
        {
            {"PHX pushes two bytes", {0xDA}, {.x = 0x1234, .s = 0x1150}, {}, {.s = 0x114E}, 4,
             {w8(0x1150, 0x12), w8(0x114F, 0x34)}},
            {"PLY pulls two bytes", {0x7A}, {.s = 0x114E}, {{0x114F, {0x00, 0x80}}}, {.y = 0x8000, .s = 0x1150,
             .p = N}, 5, {r8(0x114F, 0x00), r8(0x1150, 0x80)}},
        },
        0x00);
    // 0x10 is the X flag, under which the same opcodes move one byte and cost one cycle less. PLX
    // of 0x80 also shows the width of the flag test: as the word 0x0080 it would leave N clear.
    run_cases_at(
        {
            {"PHX pushes one byte", {0xDA}, {.x = 0x34, .s = 0x1150}, {}, {.s = 0x114F}, 3, {w8(0x1150, 0x34)}},
            {"PHY pushes one byte", {0x5A}, {.y = 0x56, .s = 0x1150}, {}, {.s = 0x114F}, 3, {w8(0x1150, 0x56)}},
            {"PLX pulls one byte, N from its bit 7", {0xFA}, {.s = 0x114F}, {{0x1150, {0x80}}},
             {.x = 0x80, .s = 0x1150, .p = N}, 4, {r8(0x1150, 0x80)}},
        },
        0x10);
}

TEST(M37710Stack, PshAndPulMoveTheirRegisterListWithPerRegisterCosts)
{
    // From bit 0 up the mask picks A, B, X, Y, DPR, DT, PG, and in bit 7 the status with IPL. PSH
    // pushes in that order, so the status ends lowest on the stack and is the first thing PUL
    // takes back. 0xBF is the full list without PG.
    m37710_rig rig;
    rig.put(0xC000, {0xEB, 0xFF, 0xEB, 0xBF, 0xFB, 0xFF});  // PSH #0xFF; PSH #0xBF; PUL #0xFF
    rig.boot();
    auto& cpu = *rig.cpu;
    // The status values passed in carry no width bits, so A, B, X and Y are loaded as full words.
    const auto load = [&](std::uint32_t a, std::uint32_t b, std::uint32_t x, std::uint32_t y, std::uint32_t dpr,
                          std::uint32_t dt, std::uint32_t ipl, std::uint8_t p) {
        access::set_status(cpu, p);
        cpu.set_register(4, a);
        cpu.set_register(5, b);
        cpu.set_register(6, x);
        cpu.set_register(7, y);
        access::dpr(cpu) = dpr;
        // The CPU keeps DT already shifted into address bits 16 to 23, while get_register(9) gives
        // the plain bank number, 0x66.
        access::dt(cpu) = dt << 16;
        access::ipl(cpu) = ipl;
    };
    load(0x1111, 0x2222, 0x3333, 0x4444, 0x5555, 0x66, 3, C | N);
    access::s(cpu) = 0x1150;
    // 12 to start, 2 for each of A, B, X, Y and DPR, 1 each for DT and PG, and 2 for the status
    // pair: 26 cycles for 14 bytes.
    EXPECT_EQ(rig.run(1), 12 + 2 + 2 + 2 + 2 + 2 + 1 + 1 + 2);
    EXPECT_EQ(access::s(cpu), 0x1150u - 14);
    // DT is the single byte at 0x1146, PG is 0 at 0x1145 because the code runs in bank 0, and IPL
    // lies just above the status byte.
    EXPECT_EQ(rig.log, (std::vector<bus_event>{w8(0x1150, 0x11), w8(0x114F, 0x11), w8(0x114E, 0x22),
                                               w8(0x114D, 0x22), w8(0x114C, 0x33), w8(0x114B, 0x33),
                                               w8(0x114A, 0x44), w8(0x1149, 0x44), w8(0x1148, 0x55),
                                               w8(0x1147, 0x55), w8(0x1146, 0x66), w8(0x1145, 0x00),
                                               w8(0x1144, 0x03), w8(0x1143, C | N)}));

    // Without PG the list pulls back what it pushed, 13 bytes, whether or not the PUL mask names PG.
    EXPECT_EQ(rig.run(1), 25);
    // The registers are overwritten with other values, so whatever matches afterwards came off the
    // stack. S is left alone, since PUL has to start where the second PSH ended, at 0x1142 - 13 =
    // 0x1135.
    load(0, 0, 0, 0, 0, 0, 0, Z);
    // 14 to start, 3 for each item pulled and 4 for DPR. The PG bit in the 0xFF mask adds neither
    // a cycle nor a byte; if it took a byte, S would end at 0x1143 instead of 0x1142.
    EXPECT_EQ(rig.run(1), 14 + 3 + 3 + 4 + 3 + 3 + 3 + 3);
    EXPECT_EQ(access::s(cpu), 0x1150u - 14);
    EXPECT_EQ(access::status(cpu), C | N);
    EXPECT_EQ(access::ipl(cpu), 3u);
    EXPECT_EQ(cpu.get_register(4), 0x1111u);
    EXPECT_EQ(cpu.get_register(5), 0x2222u);
    EXPECT_EQ(cpu.get_register(6), 0x3333u);
    EXPECT_EQ(cpu.get_register(7), 0x4444u);
    EXPECT_EQ(cpu.get_register(10), 0x5555u);
    EXPECT_EQ(cpu.get_register(9), 0x66u);

    // The same push in M0X1 pushes X and Y as single bytes, at the same cost.
    access::set_status(cpu, X);
    access::s(cpu) = 0x1150;
    // Goes back to the first PSH, whose mask includes PG. X and Y lose one byte each, so 14 bytes
    // become 12.
    access::pc(cpu) = 0xC000;
    EXPECT_EQ(rig.run(1), 26);
    EXPECT_EQ(access::s(cpu), 0x1150u - 12);
}

TEST(M37710Stack, PulAppliesAPulledStatusBeforeTheRegistersThatFollow)
{
    struct pul_case {
        const char* name;
        std::uint8_t mask;
        std::vector<std::uint8_t> stack;  // from S + 1 upwards
        std::uint8_t status;
        std::uint32_t a, x;  // checked when the mask pulls them
        int cycles;
    };
    // In the first row 0x20 is pulled as the status and sets M, 0x00 is the IPL, and A then takes
    // just 0x77, so S moves by 3. Byte and word pulls cost the same 3 cycles. The last row pulls
    // 0x8000 into A and still expects status 0, so PUL sets no N from the data.
    const pul_case cases[] = {
        {"status with M set: A pulled as one byte", 0x81, {0x20, 0x00, 0x77}, 0x20, 0x77, 0, 14 + 3 + 3},
        {"status with X set: X pulled as one byte", 0x84, {0x10, 0x00, 0x99}, 0x10, 0, 0x99, 14 + 3 + 3},
        {"status with X clear: X pulled as a word", 0x84, {0x00, 0x00, 0x99, 0x88}, 0x00, 0, 0x8899, 14 + 3 + 3},
        {"A alone as a word, flags untouched", 0x01, {0x00, 0x80}, 0x00, 0x8000, 0, 14 + 3},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        m37710_rig rig;
        rig.put(0xC000, {0xFB, c.mask});
        rig.boot();
        auto& cpu = *rig.cpu;
        cpu.set_register(4, 0x1234);
        // Both widths start at 16 bits, so a narrow pull can only come from the status byte pulled
        // a moment earlier.
        access::set_status(cpu, 0x00);
        access::s(cpu) = 0x1150;
        rig.put(0x1151, c.stack);
        EXPECT_EQ(rig.run(1), c.cycles);
        EXPECT_EQ(access::status(cpu), c.status);
        // The table holds 0 for a register that its mask leaves out, while A was loaded with
        // 0x1234, so only pulled registers are compared.
        if (c.mask & 1) {
            EXPECT_EQ(access::a(cpu), c.a);
        }
        if (c.mask & 4) {
            EXPECT_EQ(access::x(cpu), c.x);
        }
        // A pull of the wrong width would show here as S one byte too high or too low.
        EXPECT_EQ(access::s(cpu), 0x1150u + c.stack.size());
    }
}

TEST(M37710Stack, PulEndsByLettingAQualifyingRequestIn)
{
    m37710_rig rig;
    rig.put(0xC000, {0xFB, 0x80});  // PUL #0x80: status and IPL
    rig.vector(0xFFF4, 0xD000);
    rig.boot();
    auto& cpu = *rig.cpu;
    access::set_status(cpu, I);
    access::interrupt_control(cpu, 19) = 1;
    cpu.set_irq_line(19, 1);
    access::s(cpu) = 0x1150;
    rig.put(0x1151, {0x00, 0x00});  // I clear, IPL 0
    // PUL's own 17 cycles and the 13 of the entry come back as one figure, and PC stands on the
    // handler's first instruction, not yet run.
    EXPECT_EQ(rig.run(1), 14 + 3 + 13);
    EXPECT_EQ(cpu.get_register(1), 0xD000u);
}

TEST(M37710Stack, PhpPlpRoundTripAndPlpSwitchesWidthsAndLetsRequestsIn)
{
    m37710_rig rig;
    rig.put(0xC000, {0x08, 0x28, 0x28});  // PHP; PLP; PLP
    rig.vector(0xFFF4, 0xD000);
    rig.put(0xD000, {0xEA});
    rig.boot();
    auto& cpu = *rig.cpu;
    access::s(cpu) = 0x1150;
    access::ipl(cpu) = 5;
    access::set_status(cpu, N | V | D | I | C);
    EXPECT_EQ(rig.run(1), 3);
    EXPECT_EQ(rig.log, (std::vector<bus_event>{w8(0x1150, 0x05), w8(0x114F, N | V | D | I | C)}));
    // Clearing the flags and IPL makes sure that what PLP shows next was read from the stack.
    access::set_status(cpu, 0);
    access::ipl(cpu) = 0;
    EXPECT_EQ(rig.run(1), 4);
    EXPECT_EQ(access::status(cpu), N | V | D | I | C);
    EXPECT_EQ(access::ipl(cpu), 5u);

    // A status with bit 4 set narrows X and Y and selects M0X1; the lower IPL lets INT0 in at once.
    cpu.set_register(6, 0x1234);
    access::interrupt_control(cpu, 19) = 2;
    cpu.set_irq_line(19, 1);
    access::s(cpu) = 0x114E;
    rig.put(0x114F, {0x10, 0x01});  // status X, IPL 1
    EXPECT_EQ(rig.run(1), 4 + 13);
    EXPECT_TRUE(access::table_is(cpu, m37710_m0x1));
    EXPECT_EQ(access::x(cpu), 0x34u);
    EXPECT_EQ(cpu.get_register(1), 0xD000u);
    // Entry raises IPL to the level of the request it took, so the pulled 1 has already become 2.
    EXPECT_EQ(access::ipl(cpu), 2u);
}

TEST(M37710Flags, FlagInstructionsAndTheirCosts)
{
    // The CLP and SEP masks leave out I, X and M, whose effects on requests and widths are checked
    // below. 0xC3 names N, V, Z and C, so D alone survives; 0x4B is V, D, Z and C.
    run_cases({
        {"CLC", {0x18}, {.p = N | C}, {}, {.p = N}, 2, {}},
        {"SEC", {0x38}, {.p = Z}, {}, {.p = Z | C}, 2, {}},
        {"CLV", {0xB8}, {.p = V | C}, {}, {.p = C}, 2, {}},
        {"SEI", {0x78}, {}, {}, {.p = I}, 2, {}},
        {"CLI with nothing pending", {0x58}, {.p = I | Z}, {}, {.p = Z}, 2, {}},
        {"CLM changes nothing here", {0xD8}, {.a = 0x1234, .p = N | C}, {}, {}, 3, {}},
        {"CLP clears the flags it names", {0xC2, 0xC3}, {.p = N | V | D | Z | C}, {}, {.p = D}, 3, {}},
        {"SEP sets them", {0xE2, 0x4B}, {}, {}, {.p = V | D | Z | C}, 3, {}},
    });
}

TEST(M37710Flags, SepAndSemNarrowTheAccumulatorsAndSelectTheEightBitTables)
{
    for (std::uint8_t opcode : {0xE2, 0xF8}) {  // SEP #0x20, SEM
        for (std::uint8_t x_flag : {0x00, 0x10}) {
            SCOPED_TRACE(testing::Message() << std::hex << int(opcode) << " X=" << int(x_flag));
            m37710_rig rig;
            // SEP takes 0x20, the M bit, as its operand. SEM has none, and the 0x20 behind it is
            // not reached, since run(1) stops after one instruction.
            rig.put(0xC000, {opcode, 0x20});
            rig.boot();
            auto& cpu = *rig.cpu;
            cpu.set_register(4, 0x1234);
            cpu.set_register(5, 0xABCD);
            access::set_status(cpu, x_flag);
            EXPECT_EQ(rig.run(1), 3);
            // Narrowing splits A: the low byte stays in a, the high byte is kept in its own
            // position in a_high, and get_register joins them again, 0x1200 | 0x34 = 0x1234.
            EXPECT_EQ(access::a(cpu), 0x0034u);
            EXPECT_EQ(access::a_high(cpu), 0x1200u);
            EXPECT_EQ(cpu.get_register(4), 0x1234u);
            EXPECT_EQ(cpu.get_register(5), 0xABCDu);
            EXPECT_TRUE(access::table_is(cpu, x_flag ? m37710_m1x1 : m37710_m1x0));
        }
    }

    // SEP with bit 4 narrows the index registers.
    m37710_rig rig;
    rig.put(0xC000, {0xE2, 0x10});
    rig.boot();
    rig.cpu->set_register(7, 0x5678);
    rig.run(1);
    EXPECT_TRUE(access::table_is(*rig.cpu, m37710_m0x1));
    EXPECT_EQ(access::y(*rig.cpu), 0x78u);
}

TEST(M37710Flags, ClpAndCliEnterAQualifyingRequestInsideTheInstructionSepNever)
{
    struct case_ {
        const char* name;
        std::vector<std::uint8_t> bytes;
        int cycles;
        std::uint32_t pc;
    };
    const case_ cases[] = {
        {"CLP #0x04 enters it inside CLP", {0xC2, 0x04}, 3 + 13, 0xD000},
        {"CLI enters it inside CLI", {0x58}, 2 + 13, 0xD000},
        {"CLP #0x01 looks but I stays set", {0xC2, 0x01}, 3, 0xC002},
        {"SEP #0x04 does not look", {0xE2, 0x04}, 3, 0xC002},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        m37710_rig rig;
        rig.put(0xC000, c.bytes);
        rig.vector(0xFFF4, 0xD000);
        rig.boot();
        auto& cpu = *rig.cpu;
        access::set_status(cpu, I);  // the slice's opening check takes nothing
        access::interrupt_control(cpu, 19) = 1;
        access::s(cpu) = 0x0200;
        cpu.set_irq_line(19, 1);
        EXPECT_EQ(rig.run(1), c.cycles);
        EXPECT_EQ(cpu.get_register(1), c.pc);
    }
}

TEST(M37710Transfers, EachTransferMovesItsRegisterAndSetsTheFlagsOfItsDestination)
{
    // Where an index register is the destination the values fit in 7 bits, so the result is the
    // same for either index width. N and Z follow the destination's width: TXA of 0x80 into the
    // 16-bit A leaves N clear. TAS moves 0 and keeps N without setting Z. The 0x42 prefix that
    // selects B adds 2 cycles.
    run_cases({
        {"TAX", {0xAA}, {.a = 0x7F}, {}, {.x = 0x7F}, 2, {}},
        {"TAY", {0xA8}, {.a = 0x00, .y = 5}, {}, {.y = 0, .p = Z}, 2, {}},
        {"TXA", {0x8A}, {.a = 0xFFFF, .x = 0x80}, {}, {.a = 0x80}, 2, {}},
        {"TYA", {0x98}, {.a = 5, .y = 0}, {}, {.a = 0, .p = Z}, 2, {}},
        {"TXY", {0x9B}, {.x = 0x7F, .y = 0}, {}, {.y = 0x7F}, 2, {}},
        {"TYX", {0xBB}, {.x = 1, .y = 0}, {}, {.x = 0, .p = Z}, 2, {}},
        {"TXS sets no flag", {0x9A}, {.x = 0x80, .p = Z}, {}, {.s = 0x0080}, 2, {}},
        {"TAS", {0x1B}, {.a = 0x0000, .p = N}, {}, {.s = 0x0000}, 2, {}},
        {"TSA", {0x3B}, {.a = 1, .s = 0x8123}, {}, {.a = 0x8123, .p = N}, 2, {}},
        {"TAD", {0x5B}, {.a = 0x1234}, {}, {.dpr = 0x1234}, 2, {}},
        {"TDA", {0x7B}, {.a = 1, .dpr = 0}, {}, {.a = 0, .p = Z}, 2, {}},
        {"TBX", {0x42, 0xAA}, {.b = 0x42}, {}, {.x = 0x42}, 4, {}},
        {"TBY", {0x42, 0xA8}, {.b = 0x00, .y = 3}, {}, {.y = 0, .p = Z}, 4, {}},
        {"TXB", {0x42, 0x8A}, {.b = 1, .x = 0}, {}, {.b = 0, .p = Z}, 4, {}},
        {"TYB", {0x42, 0x98}, {.y = 0x33}, {}, {.b = 0x33}, 4, {}},
        {"TBS", {0x42, 0x1B}, {.b = 0x0123}, {}, {.s = 0x0123}, 4, {}},
        {"TSB", {0x42, 0x3B}, {.s = 0x0123}, {}, {.b = 0x0123}, 4, {}},
        {"TBD", {0x42, 0x5B}, {.b = 0x4321}, {}, {.dpr = 0x4321}, 4, {}},
        {"TDB", {0x42, 0x7B}, {.dpr = 0x8000}, {}, {.b = 0x8000, .p = N}, 4, {}},
    });
    // Where the widths differ: a wide value into a narrow index register.
    run_cases_at({{"TAX keeps 16 bits", {0xAA}, {.a = 0x8001}, {}, {.x = 0x8001, .p = N}, 2, {}},
                  {"TSX keeps 16 bits", {0xBA}, {.s = 0x01F0}, {}, {.x = 0x01F0}, 2, {}}},
                 0x00);
    // TAX of 0x8001 keeps 0x01 and takes N from bit 7 of that, so N is clear; TBY of 0x0180 gives
    // 0x80 and sets N. TXS fills the high byte of S with 0.
    run_cases_at({{"TAX takes the low byte", {0xAA}, {.a = 0x8001}, {}, {.x = 0x01}, 2, {}},
                  {"TBY takes the low byte", {0x42, 0xA8}, {.b = 0x0180}, {}, {.y = 0x80, .p = N}, 4, {}},
                  {"TSX takes the low byte", {0xBA}, {.s = 0x01F0}, {}, {.x = 0xF0, .p = N}, 2, {}},
                  {"TXS in M0X1", {0x9A}, {.x = 0x80}, {}, {.s = 0x0080}, 2, {}}},
                 0x10);
}

TEST(M37710Wait, WitFirstInASliceReportsItsBudgetUntilAnEntry)
{
    m37710_rig rig;
    rig.put(0xC000, {0xCB});
    rig.vector(0xFFF4, 0xD000);
    rig.put(0xD000, {0xEA});
    rig.boot();
    // WIT uses up whatever budget it is given, so the result is the budget itself and not a cost
    // of the instruction. The loop shows that the wait lasts from one slice to the next.
    EXPECT_EQ(rig.run(1000), 1000);
    for (std::int32_t budget : {1, 333, 5000})
        EXPECT_EQ(rig.run(budget), budget);
    access::set_status(*rig.cpu, 0x00);
    access::interrupt_control(*rig.cpu, 19) = 1;
    rig.cpu->set_irq_line(19, 1);
    // The check that opens the slice makes the entry, and its cycles are not part of this result:
    // the 2 are the NOP at 0xD000, which leaves PC at 0xD001.
    EXPECT_EQ(rig.run(1), 2);
    EXPECT_EQ(rig.cpu->get_register(1), 0xD001u);
}

}  // namespace
