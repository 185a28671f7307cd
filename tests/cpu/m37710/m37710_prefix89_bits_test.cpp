// M37710 0x89-prefix instructions (MPY, DIV with its zero-divide entry, RLA, XAB, LDT), the memory bit
// instructions, the bit-test branches, LDM and the block moves with a 16-bit accumulator, and the multiply and
// divide cells of every table set.
#include <gtest/gtest.h>

#include "tests/cpu/m37710/m37710_cases.h"

namespace {

using access = m37710_test_access;
using namespace m37710_status;

// The product is 32 bits wide, high half in B and low half in A, and N and Z judge all 32 bits.
// 0x8000 * 3 = 0x18000 leaves B = 1 and A = 0x8000 with N clear although bit 15 of A is set;
// 0xFFFF * 0xFFFF = 0xFFFE0001 sets N from the top bit of B.
TEST(M37710Prefix89, MultiplyGivesTheProductInBA)
{
    // In the dp case 0x0100 * 0x0100 = 0x10000, so A is 0 while the product is not. Its 27 cycles
    // are the 26 of the mode table further down plus one for DPR's low byte 0x01.
    run_cases({
        {"MPY #3 with 0x8000", {0x89, 0x09, 0x03, 0x00}, {.a = 0x8000, .b = 0x5555, .p = C | Z}, {},
         {.a = 0x8000, .b = 0x0001, .p = 0}, 25, {}},
        {"MPY #0xFFFF with 0xFFFF sets N", {0x89, 0x09, 0xFF, 0xFF}, {.a = 0xFFFF}, {},
         {.a = 0x0001, .b = 0xFFFE, .p = N}, 25, {}},
        {"MPY by 0 sets Z and keeps V", {0x89, 0x09, 0x00, 0x00}, {.a = 0x1234, .b = 7, .p = V | C}, {},
         {.a = 0, .b = 0, .p = V | Z}, 25, {}},
        {"MPY dp", {0x89, 0x05, 0x10}, {.a = 0x0100, .dpr = 0x1001}, {{0x1011, {0x00, 0x01}}},
         {.a = 0x0000, .b = 0x0001}, 27, {r16(0x1011, 0x0100)}},
    });
}

// B is the high half of the dividend and A the low half. After the division A takes the quotient
// and B the remainder, so both inputs are overwritten.
TEST(M37710Prefix89, DivideGivesQuotientInAAndRemainderInB)
{
    // 0x00012345 / 0x10 gives 0x1234 with remainder 5. Dividing the same value by 1 needs 17 bits
    // for the quotient, which sets V and C. 0x40000000 / 0x8000 = 0x8000 still fits, so V stays
    // clear and N follows bit 15 of the quotient. The abs,X case reads its divisor at 0x10FF + 1 =
    // 0x1100, and the crossed page adds one cycle to 27 + 18.
    run_cases({
        {"DIV #0x10", {0x89, 0x29, 0x10, 0x00}, {.a = 0x2345, .b = 0x0001, .p = N | V | C}, {},
         {.a = 0x1234, .b = 0x0005, .p = 0}, 43, {}},
        {"DIV #1 overflows: V and C set, N kept", {0x89, 0x29, 0x01, 0x00}, {.a = 0x2345, .b = 0x0001, .p = N},
         {}, {.a = 0x2345, .b = 0, .p = N | V | C}, 43, {}},
        {"DIV #0x8000 sets N from the quotient", {0x89, 0x29, 0x00, 0x80}, {.a = 0, .b = 0x4000}, {},
         {.a = 0x8000, .b = 0, .p = N}, 43, {}},
        {"DIV to a zero quotient sets Z", {0x89, 0x29, 0x00, 0x10}, {.a = 0x0FFF, .b = 0}, {},
         {.a = 0, .b = 0x0FFF, .p = Z}, 43, {}},
        {"DIV abs,X across a page", {0x89, 0x3D, 0xFF, 0x10}, {.a = 100, .x = 1}, {{0x1100, {7, 0}}},
         {.a = 14, .b = 2}, 46, {r16(0x1100, 7)}},
    });
}

// The expected pushes run downward from S: program bank, PC high, PC low, IPL, then the status
// byte. The pushed PC is 0xC004, just past the four-byte DIV, so a return would go on after the
// division rather than repeat it.
TEST(M37710Prefix89, DivideByZeroEntersThroughFFFCAndChangesNothingElse)
{
    // A full rig is used here instead of the case table because the test checks IPL and the vector
    // as well as the usual registers.
    m37710_rig rig;
    rig.put(0xC000, {0x89, 0x29, 0x00, 0x00});  // DIV #0
    rig.vector(0xFFFC, 0xE000);
    rig.boot();
    auto& cpu = *rig.cpu;
    // Registers are set after boot, since boot resets the core. Numbers 4 and 5 select A and B,
    // and number 1 below reads the program counter.
    cpu.set_register(4, 0x1234);
    cpu.set_register(5, 0x5678);
    access::set_status(cpu, N | C);
    access::ipl(cpu) = 2;
    // The stack lies above the internal RAM so that the five pushes go through the memory hooks
    // and show up in the log.
    access::s(cpu) = 0x1150;
    // A budget of 1 still runs one whole instruction and reports its real cost: 20 for the
    // abandoned division and 13 for the entry.
    EXPECT_EQ(rig.run(1), 20 + 13);
    EXPECT_EQ(cpu.get_register(1), 0xE000u);
    EXPECT_EQ(access::a(cpu), 0x1234u);
    EXPECT_EQ(access::b(cpu), 0x5678u);
    EXPECT_EQ(access::ipl(cpu), 2u);
    EXPECT_EQ(rig.log, (std::vector<bus_event>{w8(0x1150, 0x00), w8(0x114F, 0xC0), w8(0x114E, 0x04),
                                               w8(0x114D, 0x02), w8(0x114C, N | C)}));
    EXPECT_EQ(access::status(cpu), N | I | C);
}

// MPY and DIV in every addressing mode and table set: length and count with DPR's low byte 0 and no page
// crossing. Every pointer and operand reads 0x0101 or 0x010101 from the external memory, so DIV never meets a
// zero divisor. With an 8-bit accumulator the immediate is one byte, MPY costs 9 cycles less and DIV only 11
// more than MPY.
TEST(M37710Prefix89, EveryMultiplyAndDivideCellHasItsLengthAndCount)
{
    // One row serves both instructions: a DIV opcode is the MPY opcode plus 0x20, so 0x09 becomes
    // 0x29.
    struct mode_cell {
        std::uint8_t offset;
        int bytes;  // after the prefix
        int mpy_cycles;
    };
    const mode_cell modes[] = {{0x09, 3, 25}, {0x05, 2, 26}, {0x15, 2, 27}, {0x12, 2, 28}, {0x01, 2, 29},
                               {0x11, 2, 28}, {0x07, 2, 29}, {0x17, 2, 29}, {0x03, 2, 27}, {0x13, 2, 30},
                               {0x0D, 3, 27}, {0x1D, 3, 27}, {0x19, 3, 27}, {0x0F, 4, 28}, {0x1F, 4, 28}};
    m37710_rig rig(false);
    std::fill(rig.memory.begin(), rig.memory.end(), 0x01);
    for (const mode_cell& m : modes) {
        for (int divide : {0, 1}) {
            // The four values cover the combinations of the M and X flags, and with them the four
            // table sets.
            for (std::uint8_t widths : {0x00, 0x10, 0x20, 0x30}) {
                const bool narrow = widths & M;
                const auto opcode = static_cast<std::uint8_t>(m.offset + 0x20 * divide);
                SCOPED_TRACE(testing::Message() << "89 " << std::hex << int(opcode) << " widths " << int(widths));
                std::vector<std::uint8_t> program = {0x89, opcode, 0x01, 0x01, 0x01};
                // The extra 1 is the prefix byte, and the comparison takes off one byte for an
                // 8-bit immediate: 1 + 3 = 4 bytes wide, 3 narrow. A long address uses the full
                // five bytes.
                program.resize(1 + m.bytes - (narrow && m.offset == 0x09));
                // After the first pass the rig is already booted, so this put reloads the ROM
                // image. Bytes of a longer earlier program may remain behind this one, but a
                // single instruction does not reach them.
                rig.put(0xC000, program);
                rig.boot();
                access::set_status(*rig.cpu, widths);
                access::s(*rig.cpu) = 0x1000;
                // DPR and S both sit in external memory, so direct-page pointers and
                // stack-relative operands read the 0x01 fill instead of the internal RAM. DPR's
                // low byte must stay 0 or the direct modes would cost one cycle more.
                access::dpr(*rig.cpu) = 0x1000;
                // The core keeps DT already shifted into address bits 16 to 23, so this means bank
                // 1.
                access::dt(*rig.cpu) = 0x010000;
                // For the immediate form this gives 25 for a wide MPY and 25 + 18 = 43 for a wide
                // DIV, then 25 - 9 = 16 and 16 + 11 = 27 for the narrow ones.
                EXPECT_EQ(rig.run(1), m.mpy_cycles - (narrow ? 9 : 0) + divide * (narrow ? 11 : 18));
                EXPECT_EQ(rig.cpu->get_register(1), 0xC000u + program.size());
            }
        }
    }
}

// RLA costs 6 cycles for each bit position and does not reduce its count first: #0x11 does 17
// steps for 102 cycles, though the result equals one step. 0xFFFF steps leave 15 modulo 16, which
// takes bit 0 to bit 15.
TEST(M37710Prefix89, RotateExchangeAndDataBank)
{
    // XAB takes N and Z from the value that arrives in A, so 0x00FF clears both even though they
    // were set before.
    run_cases({
        {"RLA #4", {0x89, 0x49, 0x04, 0x00}, {.a = 0x8421, .p = Z}, {}, {.a = 0x4218}, 24, {}},
        {"RLA #0x11 rotates by 1", {0x89, 0x49, 0x11, 0x00}, {.a = 0x0001}, {}, {.a = 0x0002}, 6 * 17, {}},
        {"RLA #16 comes round", {0x89, 0x49, 0x10, 0x00}, {.a = 0x8421, .p = N}, {}, {}, 96, {}},
        {"RLA #0xFFFF", {0x89, 0x49, 0xFF, 0xFF}, {.a = 0x0001}, {}, {.a = 0x8000}, 6 * 0xFFFF, {}},
        {"XAB", {0x89, 0x28}, {.a = 0x1234, .b = 0x00FF, .p = N | Z}, {}, {.a = 0x00FF, .b = 0x1234, .p = 0}, 6,
         {}},
        {"XAB sets N from the new A", {0x89, 0x28}, {.a = 0, .b = 0x8000}, {}, {.a = 0x8000, .b = 0, .p = N}, 6,
         {}},
        {"LDT #imm", {0x89, 0xC2, 0x12}, {.dt = 3, .p = Z}, {}, {.dt = 0x12}, 2, {}},
    });
}

// The 16-bit mask follows the address, low byte first, so 0x01, 0x80 is 0x8001. SEB turns 0x0100
// into 0x8101 and CLB turns 0x8101 back into 0x0100. The write must appear even when nothing
// changes, as with 0x00FF | 0x000F, because the bus log is compared too.
TEST(M37710Bits, SebAndClbAlwaysWriteTheWordBack)
{
    run_cases({
        {"SEB dp with DPR low byte 0", {0x04, 0x10, 0x01, 0x80}, {.dpr = 0x0300}, {{0x0310, {0x00, 0x01}}}, {}, 7,
         {r16(0x0310, 0x0100), w16(0x0310, 0x8101)}},
        {"SEB dp with DPR low byte set", {0x04, 0x10, 0x01, 0x80}, {.dpr = 0x0301}, {{0x0311, {0x00, 0x01}}}, {},
         8, {r16(0x0311, 0x0100), w16(0x0311, 0x8101)}},
        {"CLB dp", {0x14, 0x10, 0x01, 0x80}, {.dpr = 0x0300}, {{0x0310, {0x01, 0x81}}}, {}, 7,
         {r16(0x0310, 0x8101), w16(0x0310, 0x0100)}},
        {"SEB abs writes an unchanged word", {0x0C, 0x00, 0x30, 0x0F, 0x00}, {.dt = 1, .p = N | Z},
         {{0x013000, {0xFF, 0x00}}}, {}, 8, {r16(0x013000, 0x00FF), w16(0x013000, 0x00FF)}},
        {"CLB abs", {0x1C, 0x00, 0x30, 0xFF, 0xFF}, {}, {{0x3000, {0x34, 0x12}}}, {}, 8,
         {r16(0x3000, 0x1234), w16(0x3000, 0x0000)}},
    });
}

// BBS branches when the masked bits are all 1 and BBC when they are all 0. With mask 0x0003, 0x07
// branches and 0x05 does not. An empty mask meets both conditions whatever the memory holds.
TEST(M37710Bits, BitTestBranchesAndLdm)
{
    // The displacement counts from the end of the instruction: 0xC005 + 0x10 = 0xC015 for the dp
    // form, and 0xC006 - 6 = 0xC000 for the abs form. A taken branch adds 3 cycles. LDM has its
    // address before its data, and its expected log holds a write with no read.
    run_cases({
        {"BBS dp taken", {0x24, 0x10, 0x03, 0x00, 0x10}, {.dpr = 0x0301}, {{0x0311, {0x07, 0x00}}},
         {.pc = 0xC015}, 8, {r16(0x0311, 0x0007)}},
        {"BBS dp not taken", {0x24, 0x10, 0x03, 0x00, 0x10}, {.dpr = 0x0301}, {{0x0311, {0x05, 0x00}}}, {}, 5,
         {r16(0x0311, 0x0005)}},
        {"BBS dp with DPR low byte 0", {0x24, 0x10, 0x03, 0x00, 0x10}, {.dpr = 0x0300}, {{0x0310, {0x05, 0x00}}},
         {}, 4, {r16(0x0310, 0x0005)}},
        {"BBC abs taken backwards", {0x3C, 0x00, 0x30, 0xF0, 0x00, 0xFA}, {.dt = 1}, {{0x013000, {0x0F, 0x0F}}},
         {.pc = 0xC000}, 8, {r16(0x013000, 0x0F0F)}},
        {"BBC abs not taken", {0x3C, 0x00, 0x30, 0xF0, 0x00, 0xFA}, {.dt = 1}, {{0x013000, {0x10, 0x00}}}, {}, 5,
         {r16(0x013000, 0x0010)}},
        {"BBS abs with mask 0 always branches", {0x2C, 0x00, 0x30, 0x00, 0x00, 0x02}, {}, {{0x3000, {0, 0}}},
         {.pc = 0xC008}, 8, {r16(0x3000, 0)}},
        {"BBC dp with mask 0 always branches", {0x34, 0x10, 0x00, 0x00, 0x02}, {.dpr = 0x0300},
         {{0x0310, {0xFF, 0xFF}}}, {.pc = 0xC007}, 7, {r16(0x0310, 0xFFFF)}},
        {"LDM abs,X carries into the next bank", {0x9E, 0xFF, 0xFF, 0x34, 0x12}, {.x = 1, .dt = 1, .p = Z}, {},
         {}, 6, {w16(0x020000, 0x1234)}},
        {"LDM abs,X", {0x9E, 0x00, 0x30, 0x34, 0x12}, {.x = 1, .dt = 1}, {}, {}, 5, {w16(0x013001, 0x1234)}},
        {"LDM dp", {0x64, 0x10, 0xCD, 0xAB}, {.dpr = 0x0301}, {}, {}, 5, {w16(0x0311, 0xABCD)}},
        {"LDM dp,X", {0x74, 0x10, 0xCD, 0xAB}, {.x = 2, .dpr = 0x0300}, {}, {}, 5, {w16(0x0312, 0xABCD)}},
        {"LDM abs", {0x9C, 0x00, 0x30, 0xCD, 0xAB}, {.dt = 4}, {}, {}, 5, {w16(0x043000, 0xABCD)}},
    });
}

// The destination bank comes before the source bank in the code, and DT ends up as the destination
// even when no byte moves. A holds the plain number of bytes: the last move takes it from 1
// straight to 0xFFFF, so three bytes cost 3 * 7 = 21 cycles.
TEST(M37710BlockMove, MvnMovesOneBytePerExecutionUntilTheCountRunsOut)
{
    run_cases_at(
        {
            {"MVN, 3 bytes from bank 1 to bank 2", {0x54, 0x02, 0x01},
             {.a = 3, .x = 0x1000, .y = 0x2000}, {{0x011000, {0xA1, 0xA2, 0xA3}}},
             {.a = 0xFFFF, .x = 0x1003, .y = 0x2003, .dt = 2}, 21,
             {r8(0x011000, 0xA1), w8(0x022000, 0xA1), r8(0x011001, 0xA2), w8(0x022001, 0xA2),
              r8(0x011002, 0xA3), w8(0x022002, 0xA3)},
             0xC000, 21},
            {"MVN with A = 0 moves nothing", {0x54, 0x02, 0x01}, {.a = 0, .x = 0x1000, .y = 0x2000}, {},
             {.a = 0, .dt = 2}, 7, {}},
            {"MVP wraps X and Y at 16 bits", {0x44, 0x01, 0x01}, {.a = 2, .x = 0x0000, .y = 0x0001},
             {{0x010000, {0x11}}, {0x01FFFF, {0x22}}}, {.a = 0xFFFF, .x = 0xFFFE, .y = 0xFFFF, .dt = 1}, 14,
             {r8(0x010000, 0x11), w8(0x010001, 0x11), r8(0x01FFFF, 0x22), w8(0x010000, 0x22)}, 0xC000, 14},
        },
        0x00);
    // The same MVP with the X flag set: the step down from 0x00 lands on 0xFF, so the second byte
    // comes from 0x0100FF instead of 0x01FFFF.
    run_cases_at(
        {
            {"MVP wraps X and Y at 8 bits", {0x44, 0x01, 0x01}, {.a = 2, .x = 0x00, .y = 0x01},
             {{0x010000, {0x11}}, {0x0100FF, {0x22}}}, {.a = 0xFFFF, .x = 0xFE, .y = 0xFF, .dt = 1}, 14,
             {r8(0x010000, 0x11), w8(0x010001, 0x11), r8(0x0100FF, 0x22), w8(0x010000, 0x22)}, 0xC000, 14},
        },
        0x10);
}

// PC stays on the instruction until the count has run out, so the core can stop or take an
// interrupt between two bytes with its progress held in A, X and Y.
TEST(M37710BlockMove, ALongMoveSpansSlicesAndLetsAnInterruptIn)
{
    m37710_rig rig;
    rig.put(0xC000, {0x54, 0x00, 0x01, 0xEA});  // MVN 01 -> 00; NOP
    rig.put(0xD000, {0x40});                    // INT0 handler: RTI
    rig.vector(0xFFF4, 0xD000);
    rig.boot();
    auto& cpu = *rig.cpu;
    for (std::uint32_t i = 0; i < 5; ++i)
        rig.memory[0x014000 + i] = static_cast<std::uint8_t>(0x70 + i);
    cpu.set_register(4, 5);
    cpu.set_register(6, 0x4000);
    cpu.set_register(7, 0x3000);
    access::s(cpu) = 0x0200;
    // The first 7-cycle move leaves 3 of the 10 cycles, so a second one starts and runs to its
    // end: 14 cycles, two bytes moved, A down from 5 to 3.
    EXPECT_EQ(rig.run(10), 14);
    EXPECT_EQ(cpu.get_register(1), 0xC000u);
    EXPECT_EQ(cpu.get_register(4), 3u);

    // An interrupt at the start of the next slice returns to the move.
    access::set_status(cpu, 0x00);
    // Source 19 gets level 1, which can be accepted because the status write above has cleared I.
    access::interrupt_control(cpu, 19) = 1;
    cpu.set_irq_line(19, 1);
    // RTI takes 8 cycles and the three remaining bytes 7 each. The 13 cycles of the entry are not
    // in this total, whereas the entry in the moved-byte test below is counted inside its run.
    EXPECT_EQ(rig.run(8 + 3 * 7), 8 + 3 * 7);
    EXPECT_EQ(cpu.get_register(1), 0xC003u);
    EXPECT_EQ(cpu.get_register(4), 0xFFFFu);
    for (std::uint32_t i = 0; i < 5; ++i)
        EXPECT_EQ(rig.memory[0x3000 + i], 0x70 + i) << i;
}

// Code outside the ROM is fetched through the hooks, so the log shows the opcode and both bank
// bytes again before the second data byte. The ROM cases above log data accesses alone.
TEST(M37710BlockMove, CodeOutsideTheRomFetchesTheMoveAgainForEveryByte)
{
    run_cases_at({{"MVN in bank 1", {0x54, 0x00, 0x02}, {.a = 2, .x = 0x10, .y = 0x20}, {{0x020010, {0xA1, 0xA2}}},
                   {.a = 0xFFFF, .x = 0x12, .y = 0x22, .dt = 0}, 14,
                   {r8(0x011000, 0x54), r8(0x011001, 0x00), r8(0x011002, 0x02), r8(0x020010, 0xA1),
                    w8(0x000020, 0xA1), r8(0x011000, 0x54), r8(0x011001, 0x00), r8(0x011002, 0x02),
                    r8(0x020011, 0xA2), w8(0x000021, 0xA2)},
                   0x011000, 14}},
                 0x00);
}

// The move writes the interrupt control registers themselves: 0x7D receives the level for INT0,
// and that first byte is enough to let the waiting request in.
TEST(M37710BlockMove, AnEntryCausedByAMovedByteReturnsToTheMove)
{
    m37710_rig rig;
    rig.put(0xC000, {0x54, 0x00, 0x01});  // MVN 01 -> 00
    rig.put(0xD000, {0x40});              // INT0 handler: RTI
    rig.vector(0xFFF4, 0xD000);
    rig.boot();
    auto& cpu = *rig.cpu;
    rig.memory[0x014000] = 0x01;  // level 1 for INT0 ...
    rig.memory[0x014001] = 0x02;  // ... and level 2 for INT1
    cpu.set_register(4, 2);
    cpu.set_register(6, 0x4000);
    cpu.set_register(7, 0x007D);
    access::set_status(cpu, 0x00);
    access::s(cpu) = 0x0200;
    // The line rises before INT0 has been given its level, so nothing is entered until the move
    // has written it.
    cpu.set_irq_line(19, 1);
    // One move and one entry fit in a single run(1), because the entry follows directly on the
    // instruction that enabled it.
    EXPECT_EQ(rig.run(1), 7 + 13);
    EXPECT_EQ(cpu.get_register(1), 0xD000u);
    // S started at 0x200, where the program bank goes, so PC's high byte is at 0x1FF and its low
    // byte at 0x1FE. They are read through the core because this is internal RAM.
    EXPECT_EQ(access::read8(cpu, 0x1FF), 0xC0);  // the pushed PC is the move itself
    EXPECT_EQ(access::read8(cpu, 0x1FE), 0x00);
    EXPECT_EQ(rig.run(1), 8);
    EXPECT_EQ(cpu.get_register(1), 0xC000u);
    EXPECT_EQ(rig.run(1), 7);
    EXPECT_EQ(cpu.get_register(1), 0xC003u);
    EXPECT_EQ(cpu.get_register(4), 0xFFFFu);
    // The second byte went to 0x7E, which shows that Y had kept its step across the interrupt.
    EXPECT_EQ(access::interrupt_control(cpu, 18), 0x02);
}

}  // namespace
