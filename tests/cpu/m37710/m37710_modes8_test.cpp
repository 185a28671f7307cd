// M37710 with an 8-bit accumulator, beyond the arithmetic: transfers with their put-aside high bytes, single and
// multiple pushes and pulls, the status loads that move between all four register-width modes, BRK and the
// unassigned pairs, bit instructions and block moves with the 16-bit count, the accumulator-B and 0x89 tables,
// register access by number, and the order in which the core lets go of its hooks.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "tests/cpu/m37710/m37710_cases.h"

namespace {

using access = m37710_test_access;
using namespace m37710_status;

TEST(M37710Transfers8, AnAccumulatorGivesSixteenBitsTakesALowByteOrTheWholeOfSOrDpr)
{
    // With M set, the low byte is live in a and the high byte waits in a_high, already shifted
    // into place. TAX therefore joins 0x1200 and 0x34 to 0x1234. Flags follow the width of the
    // destination: TAY of 0x0080 clears N because bit 15 decides, while TXA of 0x1280 sets N from
    // bit 7 of the byte 0x80. TSA and TDA write both halves and take their flags from all 16 bits.
    run_cases_at({
        {"TAX joins the high byte", {0xAA}, {.a = 0x34, .a_high = 0x1200}, {}, {.x = 0x1234}, 2, {}},
        {"TAY flags at 16 bits", {0xA8}, {.a = 0x80, .p = N}, {}, {.y = 0x0080, .p = 0}, 2, {}},
        {"TXA takes the low byte", {0x8A}, {.x = 0x1280, .a_high = 0x1200}, {}, {.a = 0x80, .p = N}, 2, {}},
        {"TYA to zero", {0x98}, {.a = 0x55, .y = 0x1200}, {}, {.a = 0x00, .p = Z}, 2, {}},
        {"TXY", {0x9B}, {.x = 0x8001}, {}, {.y = 0x8001, .p = N}, 2, {}},
        {"TSX", {0xBA}, {.s = 0x01FF}, {}, {.x = 0x01FF}, 2, {}},
        {"TXS", {0x9A}, {.x = 0x1234, .p = Z}, {}, {.s = 0x1234}, 2, {}},
        {"TAS", {0x1B}, {.a = 0xFF, .a_high = 0x0100}, {}, {.s = 0x01FF}, 2, {}},
        {"TAD", {0x5B}, {.a = 0x34, .a_high = 0x1200}, {}, {.dpr = 0x1234}, 2, {}},
        {"TSA splits S", {0x3B}, {.s = 0x01FF, .p = N | Z}, {}, {.a = 0xFF, .p = 0, .a_high = 0x0100}, 2, {}},
        {"TSA flags at 16 bits", {0x3B}, {.s = 0x8000}, {}, {.a = 0x00, .p = N, .a_high = 0x8000}, 2, {}},
        {"TDA", {0x7B}, {.a = 0x12, .dpr = 0x0000, .a_high = 0x3400}, {}, {.a = 0, .p = Z, .a_high = 0}, 2, {}},
    },
                 M);
    // With X set too, the index registers are split in the same way and their transfers move one
    // byte, leaving x_high alone. S has no split: TXS writes it as 0x0040, ignoring the high byte
    // put aside for X. TSA does not involve an index register and behaves as before.
    run_cases_at({
        {"TAX moves the byte, X keeps its high byte", {0xAA}, {.a = 0x34, .a_high = 0x1200, .x_high = 0x5600}, {},
         {.x = 0x34}, 2, {}},
        {"TAX flags at 8 bits", {0xAA}, {.a = 0x80}, {}, {.x = 0x80, .p = N}, 2, {}},
        {"TXA", {0x8A}, {.x = 0x80, .a_high = 0x1200}, {}, {.a = 0x80, .p = N}, 2, {}},
        {"TSX takes S's low byte", {0xBA}, {.s = 0x01FF, .x_high = 0x1200}, {}, {.x = 0xFF, .p = N}, 2, {}},
        {"TXS clears S's high byte", {0x9A}, {.x = 0x40, .s = 0x01FF, .x_high = 0x1200}, {}, {.s = 0x0040}, 2, {}},
        {"TYX", {0xBB}, {.x = 0x12, .y = 0x00, .x_high = 0x3400}, {}, {.x = 0, .p = Z}, 2, {}},
        {"TSA is the same in both index widths", {0x3B}, {.s = 0x01FF}, {}, {.a = 0xFF, .a_high = 0x0100}, 2, {}},
    },
                 M | X);
}

TEST(M37710Stack8, SinglePushesAndPullsTakeTheirRegistersWidth)
{
    // Pushes store at S and then decrement, high byte first; pulls increment before they read.
    // PEA, PEI, PER and PHD push 16 bits whatever M says. PEI costs 6 and one more for DPR's
    // nonzero low byte. PER adds its offset to the address after the instruction and wraps inside
    // the bank: 0xFFF3 + 0x20 gives 0x0013.
    run_cases({
        {"PHA one byte", {0x48}, {.a = 0x5A, .s = 0x1000, .a_high = 0x1200}, {}, {.s = 0x0FFF}, 3,
         {w8(0x1000, 0x5A)}},
        {"PLA one byte, the high byte stays", {0x68}, {.s = 0x0FFF, .a_high = 0x1200}, {{0x1000, {0x80, 0x77}}},
         {.a = 0x80, .s = 0x1000, .p = N}, 4, {r8(0x1000, 0x80)}},
        {"PEA", {0xF4, 0x34, 0x12}, {.s = 0x1000}, {}, {.s = 0x0FFE}, 5, {w8(0x1000, 0x12), w8(0x0FFF, 0x34)}},
        {"PEI", {0xD4, 0x10}, {.s = 0x1000, .dpr = 0x2001}, {{0x2011, {0x34, 0x12}}}, {.s = 0x0FFE}, 7,
         {r16(0x2011, 0x1234), w8(0x1000, 0x12), w8(0x0FFF, 0x34)}},
        {"PHD", {0x0B}, {.s = 0x1000, .dpr = 0xABCD}, {}, {.s = 0x0FFE}, 4, {w8(0x1000, 0xAB), w8(0x0FFF, 0xCD)}},
        {"PLT sets the bank and N, Z", {0xAB}, {.s = 0x0FFF}, {{0x1000, {0x00}}}, {.s = 0x1000, .p = Z, .dt = 0},
         4, {r8(0x1000, 0x00)}},
        {"PSH 0 pushes nothing", {0xEB, 0x00}, {.s = 0x1000}, {}, {}, 12, {}},
        {"PER at the top of the bank", {0x62, 0x20, 0x00}, {.s = 0x1000}, {}, {.s = 0x0FFE}, 6,
         {w8(0x1000, 0x00), w8(0x0FFF, 0x13)}, 0xFFF0},
    },
              M);
    // The index registers go by X, not M, so here they still take two bytes although A is narrow.
    // PLY reads the low byte at 0x0FFF first and sets N from bit 15 of 0x8000.
    run_cases_at({
        {"PHX 16 bits", {0xDA}, {.x = 0x1234, .s = 0x1000}, {}, {.s = 0x0FFE}, 4,
         {w8(0x1000, 0x12), w8(0x0FFF, 0x34)}},
        {"PLY 16 bits", {0x7A}, {.s = 0x0FFE}, {{0x0FFF, {0x00, 0x80}}}, {.y = 0x8000, .s = 0x1000, .p = N}, 5,
         {r8(0x0FFF, 0x00), r8(0x1000, 0x80)}},
    },
                 M);
    // PSH stores A, B, X, Y, DPR, DT, PG, IPL and status in that order. Four registers at one
    // byte, DPR at two and four more single bytes make ten, so S ends at 0x1000 - 10 = 0x0FF6.
    run_cases_at({
        {"PHX one byte", {0xDA}, {.x = 0x34, .s = 0x1000, .x_high = 0x1200}, {}, {.s = 0x0FFF}, 3,
         {w8(0x1000, 0x34)}},
        {"PLY one byte", {0x7A}, {.s = 0x0FFF, .y_high = 0x1200}, {{0x1000, {0x00}}}, {.y = 0, .s = 0x1000, .p = Z},
         4, {r8(0x1000, 0x00)}},
        {"PSH 0xFF: ten bytes, A and B one each", {0xEB, 0xFF},
         {.a = 0x11, .b = 0x22, .x = 0x33, .y = 0x44, .s = 0x1000, .dpr = 0x5566, .dt = 0x77}, {}, {.s = 0x0FF6},
         26,
         {w8(0x1000, 0x11), w8(0x0FFF, 0x22), w8(0x0FFE, 0x33), w8(0x0FFD, 0x44), w8(0x0FFC, 0x55),
          w8(0x0FFB, 0x66), w8(0x0FFA, 0x77), w8(0x0FF9, 0x00), w8(0x0FF8, 0x00), w8(0x0FF7, M | X)}},
    },
                 M | X);
}

// PUL applies the status first, so the registers after it come off the stack at the widths it set.
TEST(M37710Stack8, PulTakesTheWidthsOfAPulledStatus)
{
    // Pulling begins at 0x0FF1, one above S. The status byte X (M clear) and IPL 5 come first,
    // then one byte each for Y and X, then two each for B and A.
    m37710_rig rig;
    rig.put(0xC000, {0xFB, 0x8F});  // PUL PS, Y, X, B, A
    rig.put(0x0FF1, {X, 0x05, 0x34, 0x12, 0x78, 0x56, 0xBB, 0xAA});
    rig.boot();
    auto& cpu = *rig.cpu;
    access::set_status(cpu, M);  // M1X0: the pulled status narrows X and Y, keeps A and B at 8 bits
    access::s(cpu) = 0x0FF0;
    // 14 base cycles, 3 for the status and 3 for each of the four registers, independent of their
    // widths.
    EXPECT_EQ(rig.run(1), 14 + 3 + 4 * 3);
    EXPECT_TRUE(access::table_is(cpu, m37710_m0x1));  // M = 0 in the pulled byte: A and B come off at 16 bits
    EXPECT_EQ(access::ipl(cpu), 5u);
    EXPECT_EQ(cpu.get_register(7), 0x34u);
    EXPECT_EQ(cpu.get_register(6), 0x12u);
    EXPECT_EQ(cpu.get_register(5), 0x5678u);
    EXPECT_EQ(cpu.get_register(4), 0xAABBu);
    // S cannot tell the widths apart here: the old ones would also take eight bytes (2 + 2 + 2 + 1
    // + 1 against 2 + 1 + 1 + 2 + 2). The register values above are what prove the order.
    EXPECT_EQ(access::s(cpu), 0x0FF8u);

    // From M1X1, a status with X clear widens X and Y for the same instruction.
    m37710_rig narrow;
    // Here the old widths would take 0x00 for IPL and then single bytes, giving Y = 0x34 and X =
    // 0x12 instead of the full words below.
    narrow.put(0xC000, {0xFB, 0x8C});  // PUL PS, Y, X
    narrow.put(0x0FF1, {M, 0x00, 0x34, 0x12, 0x78, 0x56});
    narrow.boot();
    access::set_status(*narrow.cpu, M | X);
    access::s(*narrow.cpu) = 0x0FF0;
    EXPECT_EQ(narrow.run(1), 14 + 3 + 2 * 3);
    EXPECT_TRUE(access::table_is(*narrow.cpu, m37710_m1x0));
    EXPECT_EQ(narrow.cpu->get_register(7), 0x1234u);
    EXPECT_EQ(narrow.cpu->get_register(6), 0x5678u);
}

TEST(M37710Modes8, IndexHighBytesSurviveAnExcursionThroughEightBits)
{
    m37710_rig rig;
    // The same opcode 0xA2 takes one immediate byte or two depending on the X flag, so a table
    // switch that came late would misread the bytes that follow.
    rig.put(0xC000, {0xE2, 0x10, 0xA2, 0x56, 0xC2, 0x10, 0xA2, 0x78, 0x9A});  // SEP #X; LDX #; CLP #X; LDX #
    rig.boot();
    auto& cpu = *rig.cpu;
    access::set_status(cpu, M);
    cpu.set_register(6, 0x1234);
    EXPECT_EQ(rig.run(1), 3);
    EXPECT_TRUE(access::table_is(cpu, m37710_m1x1));
    // While X is narrow, access by number shows the live byte alone; the high byte is held in
    // x_high and does not leak into the result.
    EXPECT_EQ(cpu.get_register(6), 0x34u);
    EXPECT_EQ(access::x_high(cpu), 0x1200u);
    EXPECT_EQ(rig.run(1), 2);  // LDX #0x56: one immediate byte
    EXPECT_EQ(cpu.get_register(1), 0xC004u);
    EXPECT_EQ(rig.run(1), 3);  // CLP #X
    EXPECT_TRUE(access::table_is(cpu, m37710_m1x0));
    // Widening joins the high byte kept since SEP with the low byte loaded meanwhile, 0x1200 and
    // 0x56, and empties x_high so that it cannot be joined twice.
    EXPECT_EQ(cpu.get_register(6), 0x1256u);
    EXPECT_EQ(access::x_high(cpu), 0u);
    EXPECT_EQ(rig.run(1), 3);  // LDX #0x9A78: two immediate bytes now
    EXPECT_EQ(cpu.get_register(6), 0x9A78u);
}

TEST(M37710Modes8, StatusLoadsMoveBetweenAllFourModes)
{
    m37710_rig rig;
    rig.boot();
    auto& cpu = *rig.cpu;
    // Status writes by number go through the same width change as the instructions do, so the
    // registers set next are split at once: 0x1234 becomes 0x34 and 0x1200.
    cpu.set_register(3, M);
    cpu.set_register(4, 0x1234);
    cpu.set_register(5, 0xABCD);
    EXPECT_EQ(access::a(cpu), 0x34u);
    EXPECT_EQ(access::a_high(cpu), 0x1200u);
    cpu.set_register(3, 0x00);  // M1X0 -> M0X0: A and B widen
    EXPECT_TRUE(access::table_is(cpu, m37710_m0x0));
    EXPECT_EQ(access::a(cpu), 0x1234u);
    EXPECT_EQ(access::b(cpu), 0xABCDu);
    EXPECT_EQ(access::a_high(cpu), 0u);

    cpu.set_register(3, M);
    cpu.set_register(6, 0x1234);
    cpu.set_register(3, M | X);  // M1X0 -> M1X1
    EXPECT_TRUE(access::table_is(cpu, m37710_m1x1));
    EXPECT_EQ(access::x(cpu), 0x34u);
    EXPECT_EQ(access::x_high(cpu), 0x1200u);
    // A status write that keeps the widths must skip the split. Splitting again would take the
    // high byte of the already narrow 0x34, which is zero, and lose 0x1200.
    cpu.set_register(3, M | X | C);  // M and X kept: nothing moves
    EXPECT_EQ(access::x_high(cpu), 0x1200u);
    cpu.set_register(3, M);  // M1X1 -> M1X0
    EXPECT_TRUE(access::table_is(cpu, m37710_m1x0));
    EXPECT_EQ(access::x(cpu), 0x1234u);
    cpu.set_register(3, M | X);
    // M and X change independently: A widens to the 0x1234 it has carried through every switch
    // since it was set, while X stays at its low byte.
    cpu.set_register(3, X);  // M1X1 -> M0X1
    EXPECT_TRUE(access::table_is(cpu, m37710_m0x1));
    EXPECT_EQ(access::a(cpu), 0x1234u);
    EXPECT_EQ(access::x(cpu), 0x34u);
}

TEST(M37710Modes8, InstructionsThatLoadTheStatusSwitchTablesAndOnlyTheUnmaskingOnesLetRequestsIn)
{
    struct step {
        const char* name;
        std::vector<std::uint8_t> bytes;
        std::uint8_t start, end;  // status bytes
        int cycles;
        bool enters;  // a pending request above IPL is taken inside the instruction
    };
    const step steps[] = {
        {"SEP #0x20 changes nothing", {0xE2, 0x20}, M | I, M | I, 3, false},
        {"SEM changes nothing", {0xF8}, M | X | I, M | X | I, 3, false},
        {"SEP #X narrows X", {0xE2, 0x10}, M | I, M | X | I, 3, false},
        {"CLM widens A and B", {0xD8}, M | X | I, X | I, 3, false},
        {"CLP #I lets the request in", {0xC2, 0x04}, M | I, M, 3 + 13, true},
        {"CLP #M|X widens everything", {0xC2, 0x30}, M | X | I, I, 3, false},
        {"PLP of a clear I lets the request in", {0x28}, M | X | I, 0x01, 4 + 13, true},
        {"RTI to M0X1 lets the request in", {0x40}, M | X | I, X, 8 + 13, true},
    };
    for (const step& s : steps) {
        SCOPED_TRACE(s.name);
        m37710_rig rig;
        rig.put(0xC000, s.bytes);
        rig.put(0x1001, {0x01, 0x00, 0x00, 0xC0, 0x00});  // PLP's byte and IPL; RTI's flags, IPL, PC, PG
        // PLP and RTI share the stack bytes, but RTI has to pull X as its flags to arrive in M0X1;
        // the 0x01 left for PLP would select M0X0.
        if (s.bytes[0] == 0x40)
            rig.memory[0x1001] = X;
        rig.vector(0xFFF4, 0xD000);  // INT0
        rig.boot();
        auto& cpu = *rig.cpu;
        access::set_status(cpu, s.start);
        access::s(cpu) = 0x1000;
        access::interrupt_control(cpu, 19) = 1;
        access::pending(cpu) = 1u << 19;
        EXPECT_EQ(rig.run(1), s.cycles);
        // M and X are bits 5 and 4 of the status, so shifting by 4 gives the mode number: M | X
        // gives 3, X gives 1. Entry leaves both bits alone, so this holds for the steps that enter
        // as well.
        EXPECT_EQ(access::table_is(cpu, (s.end >> 4) & 3), true);
        if (s.enters) {
            EXPECT_EQ(cpu.get_register(1), 0xD000u);
        } else {
            EXPECT_EQ(access::status(cpu), s.end);
            EXPECT_EQ(access::pending(cpu), 1u << 19);
        }
    }
}

TEST(M37710Modes8, BrkReportsPushesTheFrameAndEntersThroughFFFA)
{
    m37710_rig rig;
    // Fetches from this address reach the memory hooks and show in the log, while fetches from the
    // ROM do not. The single r8 below shows that the signature byte is skipped without being read.
    rig.put(0x8000, {0x00, 0xEE});  // BRK and its signature byte, outside the ROM
    rig.vector(0xFFFA, 0xD000);
    rig.boot();
    auto& cpu = *rig.cpu;
    access::set_status(cpu, M | X | C);
    access::pc(cpu) = 0x8000;
    access::s(cpu) = 0x1000;
    access::ipl(cpu) = 3;
    std::int32_t used = 0;
    EXPECT_EQ(capture_stderr([&] { used = rig.run(1); }), "error M37710: BRK at PC=008002\n");
    EXPECT_EQ(used, 15);
    EXPECT_EQ(rig.log, (std::vector<bus_event>{r8(0x8000, 0x00), w8(0x1000, 0x00), w8(0x0FFF, 0x80),
                                               w8(0x0FFE, 0x02), w8(0x0FFD, 0x03), w8(0x0FFC, M | X | C)}));
    EXPECT_EQ(access::status(cpu), M | X | I | C);
    EXPECT_EQ(cpu.get_register(1), 0xD000u);
    EXPECT_EQ(access::ipl(cpu), 3u);
}

TEST(M37710Modes8, UnassignedPairsReportAndGoOnAfterBothBytes)
{
    // Both index widths are run because each mode has its own set of tables.
    for (std::uint8_t widths : {M, static_cast<std::uint8_t>(M | X)}) {
        m37710_rig rig;
        rig.put(0xC000, {0x42, 0x02, 0x89, 0x00, 0xEA, 0x42, 0x89, 0xEA});
        rig.boot();
        auto& cpu = *rig.cpu;
        access::set_status(cpu, widths);
        std::int32_t used = 0;
        EXPECT_EQ(capture_stderr([&] { used = rig.run(1); }),
                  "error M37710: UNIMPLEMENTED OPCODE!  K=0 PC=c000\n");
        // The pair costs the prefix's 2 cycles and nothing for its second byte. The message gives
        // the address of the prefix, not of the byte after it.
        EXPECT_EQ(used, 2);
        EXPECT_EQ(cpu.get_register(1), 0xC002u);
        // 0x89 0x00 costs nothing, so the NOP after it runs in the same slice.
        EXPECT_EQ(capture_stderr([&] { used = rig.run(1); }),
                  "error M37710: UNIMPLEMENTED OPCODE!  K=0 PC=c002\n");
        EXPECT_EQ(used, 2);
        EXPECT_EQ(cpu.get_register(1), 0xC005u);
        // 0x89 as the second byte of a 0x42 pair is looked up in the 0x42 table, where it is
        // unassigned. It does not begin a new prefix, so the NOP at 0xC007 is left for the next
        // slice.
        EXPECT_EQ(capture_stderr([&] { used = rig.run(1); }),
                  "error M37710: UNIMPLEMENTED OPCODE!  K=0 PC=c005\n");
        EXPECT_EQ(used, 2);
        EXPECT_EQ(cpu.get_register(1), 0xC007u);
    }
}

TEST(M37710Bits8, BitInstructionsTakeAByteMaskAndChangeNoFlag)
{
    // BBS branches when all mask bits are set, BBC when all are clear, so 0x80 against mask 0x81
    // fails BBS and 0x01 fails BBC, while a zero mask satisfies BBC for any byte. Offsets count
    // from the end of the instruction: 0xC004 + 0x10 = 0xC014, and 0xC005 - 5 = 0xC000. A taken
    // branch adds 3 cycles. LDM writes without reading first, and its indexed form pays one more
    // cycle when 0x20F0 + 0x20 crosses the page.
    run_cases({
        {"SEB #0x81 d", {0x04, 0x10, 0x81}, {.dpr = 0x1200, .p = Z}, {{0x1210, {0x10, 0x77}}}, {}, 5,
         {r8(0x1210, 0x10), w8(0x1210, 0x91)}},
        {"CLB #0x81 a", {0x1C, 0x00, 0x20, 0x81}, {.p = N}, {{0x2000, {0xFF}}}, {}, 6,
         {r8(0x2000, 0xFF), w8(0x2000, 0x7E)}},
        {"BBS #0x81 on 0xFF branches", {0x24, 0x10, 0x81, 0x10}, {.dpr = 0x1200}, {{0x1210, {0xFF}}},
         {.pc = 0xC014}, 6, {r8(0x1210, 0xFF)}},
        {"BBS #0x81 on 0x80 does not", {0x24, 0x10, 0x81, 0x10}, {.dpr = 0x1200}, {{0x1210, {0x80}}}, {}, 3,
         {r8(0x1210, 0x80)}},
        {"BBS d with DPR's low byte set", {0x24, 0x10, 0x81, 0x10}, {.dpr = 0x1201}, {{0x1211, {0x80}}}, {}, 4,
         {r8(0x1211, 0x80)}},
        {"BBC #0x81 a on 0x7E branches back", {0x3C, 0x00, 0x20, 0x81, 0xFB}, {}, {{0x2000, {0x7E}}},
         {.pc = 0xC000}, 7, {r8(0x2000, 0x7E)}},
        {"BBC #0x81 on 0x01 does not", {0x3C, 0x00, 0x20, 0x81, 0xFB}, {}, {{0x2000, {0x01}}}, {}, 4,
         {r8(0x2000, 0x01)}},
        {"BBC with a zero mask always branches", {0x34, 0x10, 0x00, 0x02}, {.dpr = 0x1200}, {{0x1210, {0xFF}}},
         {.pc = 0xC006}, 6, {r8(0x1210, 0xFF)}},
        {"LDM #0 d writes a zero byte", {0x64, 0x10, 0x00}, {.dpr = 0x1200, .p = N}, {}, {}, 3, {w8(0x1210, 0x00)}},
        {"LDM #,a,X across a page", {0x9E, 0xF0, 0x20, 0x5A}, {.x = 0x20}, {}, {}, 5, {w8(0x2110, 0x5A)}},
    },
              M);
}

// The count is always A with its high byte; each execution copies one byte for 7 cycles.
TEST(M37710BlockMove8, TheCountIsSixteenBitsAndGoesBackSplit)
{
    // The first operand byte is the destination bank, which also stays in DT, even when the count
    // is 0 and nothing is copied. While bytes remain, PC stays on the opcode so that the
    // instruction runs again; 0x0100 becomes 0x00FF and borrows from a_high. The last byte leaves
    // 0xFFFF instead of 0.
    run_cases_at({
        {"count 0", {0x54, 0x02, 0x01}, {.a = 0, .x = 0x1000, .y = 0x2000}, {}, {.dt = 2}, 7, {}},
        {"count 1 ends with 0xFFFF", {0x54, 0x02, 0x01}, {.a = 1, .x = 0x1000, .y = 0x2000}, {{0x011000, {0xA1}}},
         {.a = 0xFF, .x = 0x1001, .y = 0x2001, .dt = 2, .a_high = 0xFF00}, 7,
         {r8(0x011000, 0xA1), w8(0x022000, 0xA1)}},
        {"count 0x0100: the first byte leaves 0x00FF", {0x54, 0x02, 0x01},
         {.a = 0x00, .x = 0x1000, .y = 0x2000, .a_high = 0x0100}, {{0x011000, {0xA1}}},
         {.a = 0xFF, .x = 0x1001, .y = 0x2001, .pc = 0xC000, .dt = 2, .a_high = 0x0000}, 7,
         {r8(0x011000, 0xA1), w8(0x022000, 0xA1)}},
    },
                 M);
    // With narrow index registers the addresses are built from the live bytes alone: X = 0x00
    // reads 0x010000, not 0x011200, and then wraps to 0xFF with x_high untouched.
    run_cases_at({
        {"MVP wraps X at 8 bits, its high byte aside", {0x44, 0x01, 0x01},
         {.a = 1, .x = 0x00, .y = 0x10, .x_high = 0x1200}, {{0x010000, {0x5A}}},
         {.a = 0xFF, .x = 0xFF, .y = 0x0F, .dt = 1, .a_high = 0xFF00}, 7, {r8(0x010000, 0x5A), w8(0x010010, 0x5A)}},
    },
                 M | X);
}

TEST(M37710BlockMove8, AMoveOf256BytesIs256ExecutionsAndASliceEndsBetweenThem)
{
    m37710_rig rig;
    rig.put(0xC000, {0x54, 0x02, 0x01, 0xEA});  // MVN 01 -> 02; NOP
    rig.boot();
    auto& cpu = *rig.cpu;
    access::set_status(cpu, M);
    cpu.set_register(4, 0x0100);
    cpu.set_register(6, 0x1000);
    cpu.set_register(7, 0x2000);
    // The pattern gives each of the 256 bytes its own value, so a skipped, repeated or misplaced
    // copy shows up in the comparison.
    for (std::uint32_t i = 0; i < 0x100; ++i)
        rig.memory[0x011000 + i] = static_cast<std::uint8_t>(i ^ 0x5A);
    int executions = 0;
    // PC leaves 0xC000 when the last byte has been copied, which ends the loop; a budget of 1
    // allows one execution of 7 cycles per slice.
    while (cpu.get_register(1) == 0xC000) {
        ASSERT_EQ(rig.run(1), 7);
        ++executions;
    }
    EXPECT_EQ(executions, 256);
    EXPECT_EQ(cpu.get_register(4), 0xFFFFu);
    for (std::uint32_t i = 0; i < 0x100; ++i)
        ASSERT_EQ(rig.memory[0x022000 + i], (i ^ 0x5A)) << i;

    // A budget of 10 stops after the second execution; the next slice takes the move up where it stood.
    cpu.set_register(4, 5);
    // X and Y are not set again, so this second move continues from 0x1100 and 0x2100.
    access::pc(cpu) = 0xC000;
    // After one execution 7 of the 10 cycles are spent, so a second one starts and the slice
    // overruns to 14, taking the count from 5 to 3. No state beyond A, X, Y and PC is needed to
    // resume.
    EXPECT_EQ(rig.run(10), 14);
    EXPECT_EQ(cpu.get_register(1), 0xC000u);
    EXPECT_EQ(cpu.get_register(4), 3u);
    EXPECT_EQ(rig.run(10), 14);
    EXPECT_EQ(cpu.get_register(4), 1u);
    EXPECT_EQ(rig.run(7), 7);
    EXPECT_EQ(cpu.get_register(1), 0xC003u);
    // 0x1000 plus the 0x100 bytes of the first move and the 5 of the second.
    EXPECT_EQ(cpu.get_register(6), 0x1105u);
}

// Every assigned 0x42 cell is its plain twin with A and B trading places: the same bytes after the opcode, the
// same bus traffic, the same flags, two cycles more. Run from the map test's surroundings: every operand byte
// 0x03, every memory byte 0x01, DPR 0x1000.
TEST(M37710Prefix42, EveryAssignedCellIsThePlainCellOnB)
{
    // The field order matters, because run() below fills this struct by position.
    struct outcome {
        std::int32_t cycles;
        std::uint32_t pc, a, a_high, b, b_high, x, y, s, dpr, dt, p;
        std::vector<bus_event> bus;
    };
    m37710_rig rig;
    std::fill(rig.memory.begin(), rig.memory.end(), 0x01);
    const auto run = [&rig](int mode, std::vector<std::uint8_t> program, bool swap) {
        // Four padding bytes cover the longest operand list, so the instruction cannot pick up
        // bytes left from the previous program.
        program.resize(program.size() + 4, 0x03);
        rig.put(0xC000, program);
        rig.boot();
        auto& cpu = *rig.cpu;
        access::set_status(cpu, static_cast<std::uint8_t>(mode << 4));
        // With swap set, the two accumulators trade their starting values, high bytes included, so
        // the prefixed form finds in B exactly what the plain form finds in A.
        access::a(cpu) = swap ? 0xC3 : 0x5A;
        access::a_high(cpu) = swap ? 0x3400 : 0x1200;
        access::b(cpu) = swap ? 0x5A : 0xC3;
        access::b_high(cpu) = swap ? 0x1200 : 0x3400;
        access::x(cpu) = 0x81;
        access::y(cpu) = 0x42;
        access::s(cpu) = 0x1000;
        access::dpr(cpu) = 0x1000;
        access::dt(cpu) = 0x010000;
        // A braced list is evaluated from left to right, so the instruction has finished before
        // the registers and the log are read. Plain call arguments would not guarantee that order.
        outcome o{rig.run(1), cpu.get_register(1), access::a(cpu), access::a_high(cpu), access::b(cpu),
                  access::b_high(cpu), access::x(cpu), access::y(cpu), access::s(cpu), access::dpr(cpu),
                  access::dt(cpu), access::status(cpu), rig.log};
        // Undoes the stores so that the prefixed run starts from the same memory as the plain one.
        // Two bytes are restored for either width, with the second address wrapped to 24 bits.
        for (const bus_event& e : rig.log) {
            if (e.kind == bus_kind::write8 || e.kind == bus_kind::write16)
                rig.memory[e.address] = rig.memory[(e.address + 1) & 0xFFFFFF] = 0x01;
        }
        return o;
    };
    for (int mode : {m37710_m1x0, m37710_m1x1}) {
        int assigned = 0;
        for (int opcode = 0; opcode < 256; ++opcode) {
            // Unassigned cells hold this one handler, so the table itself decides which opcodes
            // are compared.
            if ((*m37710_mode_sets[mode].prefix42)[opcode] == &m37710_ops::unimplemented)
                continue;
            SCOPED_TRACE(testing::Message() << "42 " << std::hex << opcode << " mode " << mode);
            ++assigned;
            const auto op = static_cast<std::uint8_t>(opcode);
            const outcome plain = run(mode, {op}, false);
            const outcome b = run(mode, {0x42, op}, true);
            EXPECT_EQ(b.cycles, plain.cycles + 2);
            // The prefix byte makes the instruction one byte longer. None of the compared cells
            // sets PC to a fixed target, so the difference stays at 1 throughout.
            EXPECT_EQ(b.pc, plain.pc + 1);
            EXPECT_EQ(b.b, plain.a);
            EXPECT_EQ(b.b_high, plain.a_high);
            EXPECT_EQ(b.a, plain.b);
            EXPECT_EQ(b.a_high, plain.b_high);
            EXPECT_EQ(b.x, plain.x);
            EXPECT_EQ(b.y, plain.y);
            EXPECT_EQ(b.s, plain.s);
            EXPECT_EQ(b.dpr, plain.dpr);
            EXPECT_EQ(b.dt, plain.dt);
            EXPECT_EQ(b.p, plain.p);
            EXPECT_EQ(b.bus, plain.bus);
        }
        // Guards against a loop that passes by skipping cells: 256 less the 121 unassigned ones
        // leaves 135 in either mode.
        EXPECT_EQ(assigned, 135);
    }
}

TEST(M37710Prefix42, AccumulatorBCases)
{
    // The totals are the plain counts plus 2 for the prefix: ADC d is 3 + 2 = 5, and 6 once DPR's
    // low byte is nonzero. B has its own b_high, which LDA and PLA leave alone and which TSB and
    // TDB overwrite.
    run_cases({
        {"LDA B # keeps B's high byte", {0x42, 0xA9, 0x80}, {.b_high = 0x1200}, {}, {.b = 0x80, .p = N}, 4, {}},
        {"TSB splits S into B", {0x42, 0x3B}, {.s = 0x01F0}, {}, {.b = 0xF0, .b_high = 0x0100}, 4, {}},
        {"ADC B d: 5", {0x42, 0x65, 0x10}, {.b = 1, .dpr = 0x1200}, {{0x1210, {0x02}}}, {.b = 3}, 5,
         {r8(0x1210, 0x02)}},
        {"ADC B d with DPR's low byte set: 6", {0x42, 0x65, 0x10}, {.b = 1, .dpr = 0x1201}, {{0x1211, {0x02}}},
         {.b = 3}, 6, {r8(0x1211, 0x02)}},
        {"PHB", {0x42, 0x48}, {.a = 0x11, .b = 0x22, .s = 0x1000}, {}, {.s = 0x0FFF}, 5, {w8(0x1000, 0x22)}},
        {"PLB", {0x42, 0x68}, {.s = 0x0FFF, .b_high = 0x1200}, {{0x1000, {0x00}}}, {.b = 0, .s = 0x1000, .p = Z}, 6,
         {r8(0x1000, 0x00)}},
        {"TBS", {0x42, 0x1B}, {.b = 0xFF, .b_high = 0x0100}, {}, {.s = 0x01FF}, 4, {}},
        {"TDB", {0x42, 0x7B}, {.dpr = 0x8001}, {}, {.b = 0x01, .p = N, .b_high = 0x8000}, 4, {}},
    },
              M);
    // The split rules of A hold for B: 0x1200 and 0x34 join for a 16-bit X, and in the other
    // direction X's high byte is dropped.
    run_cases_at({
        {"TBX joins B's high byte", {0x42, 0xAA}, {.b = 0x34, .b_high = 0x1200}, {}, {.x = 0x1234}, 4, {}},
        {"TXB takes X's low byte", {0x42, 0x8A}, {.x = 0x1234, .b_high = 0x5600}, {}, {.b = 0x34}, 4, {}},
    },
                 M);
    run_cases_at({
        {"TBX moves the byte", {0x42, 0xAA}, {.b = 0x34, .b_high = 0x1200}, {}, {.x = 0x34}, 4, {}},
    },
                 M | X);
}

TEST(M37710Prefix89_8, MultiplyDivideRotateExchangeAndBank)
{
    // MPY leaves the product's low byte in A and its high byte in B, with flags from all 16 bits:
    // 0x10 * 0x10 = 0x0100 leaves A at 0 but Z clear. DIV takes B:A as dividend and leaves the
    // quotient in A and the remainder in B: 0x0123 / 0x10 gives 0x12 and 0x03. A quotient over 8
    // bits, 0x1234 / 1, sets V and C, keeps N and stores its low byte. RLA turns by the count
    // modulo 8 but charges 6 cycles per counted step, 9 * 6 = 54.
    run_cases({
        {"MPY #0x10 with 0x10", {0x89, 0x09, 0x10}, {.a = 0x10, .p = Z | C, .a_high = 0x1200, .b_high = 0x3400},
         {}, {.a = 0x00, .b = 0x01, .p = 0}, 16, {}},
        {"MPY #0xFF with 0xFF sets N", {0x89, 0x09, 0xFF}, {.a = 0xFF}, {}, {.a = 0x01, .b = 0xFE, .p = N}, 16, {}},
        {"MPY #0 sets Z, keeps V", {0x89, 0x09, 0x00}, {.a = 0x12, .b = 7, .p = V}, {}, {.a = 0, .b = 0, .p = V | Z},
         16, {}},
        {"MPY d reads one byte", {0x89, 0x05, 0x10}, {.a = 3, .dpr = 0x1201}, {{0x1211, {0x05, 0x77}}}, {.a = 15},
         18, {r8(0x1211, 0x05)}},
        {"DIV #0x10", {0x89, 0x29, 0x10}, {.a = 0x23, .b = 0x01, .p = N | V | C, .a_high = 0x1200}, {},
         {.a = 0x12, .b = 0x03, .p = 0}, 27, {}},
        {"DIV #1 overflows: V, C, N kept", {0x89, 0x29, 0x01}, {.a = 0x34, .b = 0x12, .p = N}, {},
         {.a = 0x34, .b = 0x00, .p = N | V | C}, 27, {}},
        {"DIV #2 to 0x80 sets N", {0x89, 0x29, 0x02}, {.a = 0x00, .b = 0x01}, {}, {.a = 0x80, .b = 0, .p = N}, 27,
         {}},
        {"DIV to a zero quotient sets Z", {0x89, 0x29, 0x80}, {.a = 0x7F, .b = 0}, {}, {.a = 0, .b = 0x7F, .p = Z},
         27, {}},
        {"RLA #9 is a rotation by 1", {0x89, 0x49, 0x09}, {.a = 0x81, .a_high = 0x1200}, {}, {.a = 0x03}, 54, {}},
        {"RLA #0 costs nothing", {0x89, 0x49, 0x00, 0xEA}, {.a = 0x81}, {}, {.pc = 0xC004}, 2, {}},
        {"XAB swaps the live bytes only", {0x89, 0x28}, {.a = 0x00, .b = 0x80, .a_high = 0x1200, .b_high = 0x3400},
         {}, {.a = 0x80, .b = 0x00, .p = N}, 6, {}},
        {"LDT, then LDA a reads that bank", {0x89, 0xC2, 0x12, 0xAD, 0x00, 0x20}, {}, {{0x122000, {0x42}}},
         {.a = 0x42, .dt = 0x12}, 6, {r8(0x122000, 0x42)}, 0xC000, 3},
    },
              M);
}

TEST(M37710Prefix89_8, DivideByZeroEntersThroughFFFC)
{
    m37710_rig rig;
    rig.put(0xC000, {0x89, 0x29, 0x00});  // DIV #0
    rig.vector(0xFFFC, 0xE000);
    rig.boot();
    auto& cpu = *rig.cpu;
    access::set_status(cpu, M | N);
    cpu.set_register(4, 0x1234);
    cpu.set_register(5, 0x5678);
    access::s(cpu) = 0x1000;
    // A zero divisor ends the division early at 19 cycles, against 27 for a full one, and then
    // adds the 13 cycles of the entry.
    EXPECT_EQ(rig.run(1), 19 + 13);
    EXPECT_EQ(cpu.get_register(1), 0xE000u);
    // Both halves of the dividend survive, so a handler can still see what was being divided.
    EXPECT_EQ(cpu.get_register(4), 0x1234u);
    EXPECT_EQ(cpu.get_register(5), 0x5678u);
    EXPECT_EQ(rig.log, (std::vector<bus_event>{w8(0x1000, 0x00), w8(0x0FFF, 0xC0), w8(0x0FFE, 0x03),
                                               w8(0x0FFD, 0x00), w8(0x0FFC, M | N)}));
}

TEST(M37710Registers8, AccessByNumberWithEightBitAccumulators)
{
    for (int mode : {m37710_m1x0, m37710_m1x1}) {
        SCOPED_TRACE(mode);
        m37710_rig rig;
        rig.boot();
        auto& cpu = *rig.cpu;
        // X is set while it is still 16 bits wide; the status write that follows then either keeps
        // it whole or puts 0x12 aside, which the last check of the loop depends on.
        cpu.set_register(6, 0x1234);
        cpu.set_register(3, static_cast<std::uint32_t>(mode << 4) | N | C);
        access::ipl(cpu) = 5;
        // IPL is 5 at this point, but register 3 returns the flag byte without it.
        EXPECT_EQ(cpu.get_register(3), static_cast<std::uint32_t>(mode << 4) | N | C);
        cpu.set_register(5, 0x1234);
        // A and B read back joined even at 8 bits, unlike X and Y, which show their live byte
        // alone.
        EXPECT_EQ(cpu.get_register(5), 0x1234u);
        EXPECT_EQ(access::b(cpu), 0x34u);
        EXPECT_EQ(cpu.get_register(11), 0u);
        EXPECT_EQ(cpu.get_register(6), mode == m37710_m1x0 ? 0x1234u : 0x34u);
        cpu.set_register(6, 0xABCD);
        EXPECT_EQ(cpu.get_register(6), mode == m37710_m1x0 ? 0xABCDu : 0xCDu);
        // Writing a narrow X stores 0xCD and drops 0xAB; the high byte put aside earlier stays
        // 0x1200.
        EXPECT_EQ(access::x_high(cpu), mode == m37710_m1x0 ? 0u : 0x1200u);
    }
}

TEST(M37710Execute8, TheLoopRunsUntilTheBudgetIsSpentAndAPrefixLeavesItsSecondByte)
{
    m37710_rig rig;
    for (std::uint32_t a = 0xC000; a < 0xC030; a += 3)
        rig.put(a, {0xAD, 0x00, 0x20});  // LDA a, 4 cycles
    rig.put(0xC030, {0x42, 0xA9, 0x01, 0x89, 0x28});
    rig.boot();
    auto& cpu = *rig.cpu;
    access::set_status(cpu, M | X);
    // The budget is tested between instructions: after two loads 8 of 10 cycles are used, so a
    // third runs and the slice ends at 12.
    EXPECT_EQ(rig.run(10), 12);
    EXPECT_EQ(cpu.get_register(1), 0xC009u);
    access::pc(cpu) = 0xC030;
    rig.run(1);
    // The main loop fetches the prefix, but its handler then replaces the recorded opcode with the
    // byte that selects the cell, here 0xA9 and below 0x28.
    EXPECT_EQ(access::opcode_byte(cpu), 0xA9u);
    rig.run(1);
    EXPECT_EQ(access::opcode_byte(cpu), 0x28u);
}

// No plain cell is left in any mode; the prefix tables keep exactly their unassigned cells.
TEST(M37710Census, EveryTableSetIsComplete)
{
    for (int mode : {m37710_m0x0, m37710_m0x1, m37710_m1x0, m37710_m1x1}) {
        SCOPED_TRACE(mode);
        const m37710_mode_set& set = m37710_mode_sets[mode];
        const auto unassigned = [](const m37710_table& table) {
            // Unassigned cells all hold the same handler, so counting that pointer counts the
            // gaps. 256 - 121 leaves 135 cells in the 0x42 table, and 256 - 223 leaves 33 in the
            // 0x89 table.
            return std::count(table.begin(), table.end(), &m37710_ops::unimplemented);
        };
        EXPECT_EQ(unassigned(*set.plain), 0);
        EXPECT_EQ(unassigned(*set.prefix42), 121);
        EXPECT_EQ(unassigned(*set.prefix89), 223);
        // The memory forms and the index instructions have no B twin.
        for (int opcode : {0x06, 0x0E, 0x16, 0x1E, 0x26, 0x2E, 0x36, 0x3E, 0x46, 0x4E, 0x56, 0x5E, 0x66, 0x6E,
                           0x76, 0x7E, 0xC6, 0xCE, 0xD6, 0xDE, 0xE6, 0xEE, 0xF6, 0xFE, 0xA2, 0xE8, 0x86, 0x54,
                           0x89, 0x42})
            EXPECT_EQ((*set.prefix42)[opcode], &m37710_ops::unimplemented) << std::hex << opcode;
    }
}

// Each hook releases a token as it goes; the core lets go of the memory hooks first and the port reads last.
TEST(M37710Core, DestructionReleasesTheHooksInReverseOrderOfDeclaration)
{
    // Declared before the core so that it outlives it; the tokens write their names here while the
    // core is being destroyed.
    std::vector<std::string> released;
    // The log pointer starts out null so that a token without a log is destroyed silently.
    struct token {
        std::vector<std::string>* log = nullptr;
        std::string name;
        ~token()
        {
            if (log)
                log->push_back(name);
        }
    };
    // Shared ownership lets the hook lambdas be copied freely: the name is logged once, when the
    // last copy holding the token goes.
    const auto make = [&released](const char* name) {
        auto t = std::make_shared<token>();
        t->log = &released;
        t->name = name;
        return t;
    };
    auto core = std::make_unique<m37710_core>();
    {
        auto port_read = make("port read");
        auto port_write = make("port write");
        auto analog = make("analog");
        auto memory = make("memory");
        core->set_port_hooks(3, [port_read] { return std::uint8_t{0}; }, [port_write](std::uint8_t) {});
        core->set_analog_input_hook(2, [analog] { return std::uint16_t{0}; });
        core->set_memory_hooks([memory](std::uint32_t) { return std::uint8_t{0}; }, nullptr, nullptr, nullptr);
    }
    // The local handles are gone by now, so an empty list proves that the core's hooks hold the
    // tokens and have not dropped one early.
    ASSERT_TRUE(released.empty());
    core.reset();
    // The names come out in the opposite order to the members' declaration, as the language
    // destroys members, so moving a hook member within the core changes this list.
    EXPECT_EQ(released, (std::vector<std::string>{"memory", "analog", "port write", "port read"}));
}

}  // namespace
