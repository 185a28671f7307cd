// M37710 instructions with a 16-bit accumulator: addressing modes with their bank rules and cycle charges,
// LDA, STA, ORA, AND, EOR, ADC, SBC, CMP on A and B, and the program-flow instructions. Cases are hand-worked:
// {bytes, start state, end state, cycles, external bus traffic}, each run in both M = 0 table sets when the
// index registers fit in a byte.
#include <gtest/gtest.h>

#include "tests/cpu/m37710/m37710_cases.h"

namespace {

using access = m37710_test_access;
using namespace m37710_status;

// LDA A serves as the probe because its result shows which address was read. The empty bus lists
// are part of the check: the immediate comes from ROM, and DPR 0xFFF0 + 0x20 = 0x10010 wraps to
// 0x0010, which is inside the chip, so neither may reach a bus hook. DT is non-zero in many cases
// so that a pointer fetched from DT, or data fetched from bank 0, would give another address in
// the log.
TEST(M37710Addressing, EachModeFormsItsAddressWithItsBankRulesAndCharges)
{
    // Indexing carries into the bank for data: DT 5 with pointer 0xFFF0 and Y 0x20 gives 0x05FFF0
    // + 0x20 = 0x060010. That costs 7 cycles, 6 plus one for the page crossing, while the next
    // case reaches 7 through DPR's low byte instead. (sr),Y goes the other way: its pointer
    // address 0xFFF0 + 0x20 stays 0x010010, but the indexed offset 0x10010 is cut to 0x0010 within
    // bank 5. The case with X = 0x0100 runs with 16-bit index registers only, since that value
    // doesn't fit in a byte.
    run_cases({
        {"#imm", {0xA9, 0x34, 0x12}, {}, {}, {.a = 0x1234}, 3, {}},
        {"dp, DPR low byte 0", {0xA5, 0x10}, {.dpr = 0x1200}, {{0x1210, {0x78, 0x56}}},
         {.a = 0x5678}, 4, {r16(0x1210, 0x5678)}},
        {"dp, DPR low byte set", {0xA5, 0x10}, {.dpr = 0x1201}, {{0x1211, {0x78, 0x56}}},
         {.a = 0x5678}, 5, {r16(0x1211, 0x5678)}},
        {"dp wraps at 0x10000, not at the page", {0xA5, 0x20}, {.dpr = 0xFFF0}, {{0x0010, {0x11, 0x22}}},
         {.a = 0x2211}, 5, {}},
        {"dp,X takes no direct-page cycle", {0xB5, 0x05}, {.x = 0x10, .dpr = 0x1201}, {{0x1216, {0x01, 0x02}}},
         {.a = 0x0201}, 5, {r16(0x1216, 0x0201)}},
        {"dp,X with DPR low byte 0", {0xB5, 0x05}, {.x = 0x10, .dpr = 0x1200}, {{0x1215, {0x01, 0x02}}},
         {.a = 0x0201}, 5, {r16(0x1215, 0x0201)}},
        {"dp,X wraps in bank 0", {0xB5, 0x20}, {.x = 0x0100, .dpr = 0xFFF0}, {{0x0110, {0x33, 0x44}}},
         {.a = 0x4433}, 5, {}},
        {"(dp) reads its pointer in bank 0, data in DT", {0xB2, 0x10}, {.dpr = 0x1200, .dt = 2},
         {{0x1210, {0x56, 0x34}}, {0x023456, {0xCD, 0xAB}}}, {.a = 0xABCD, .p = N}, 6,
         {r16(0x1210, 0x3456), r16(0x023456, 0xABCD)}},
        {"(dp,X)", {0xA1, 0x10}, {.x = 4, .dpr = 0x1201, .dt = 2}, {{0x1215, {0x56, 0x34}}, {0x023456, {1, 0}}},
         {.a = 1}, 7, {r16(0x1215, 0x3456), r16(0x023456, 1)}},
        {"(dp),Y carries into the next bank with the page cycle", {0xB1, 0x10}, {.y = 0x20, .dpr = 0x1200, .dt = 5},
         {{0x1210, {0xF0, 0xFF}}, {0x060010, {5, 0}}}, {.a = 5}, 7, {r16(0x1210, 0xFFF0), r16(0x060010, 5)}},
        {"(dp),Y inside a page", {0xB1, 0x10}, {.y = 0x20, .dpr = 0x1201, .dt = 5},
         {{0x1211, {0x10, 0x12}}, {0x051230, {5, 0}}}, {.a = 5}, 7, {r16(0x1211, 0x1210), r16(0x051230, 5)}},
        {"[dp] pointer at an odd offset: byte, then word", {0xA7, 0x11}, {.dpr = 0x1200},
         {{0x1211, {0x56, 0x34, 0x12}}, {0x123456, {9, 0}}}, {.a = 9}, 7,
         {r8(0x1211, 0x56), r16(0x1212, 0x1234), r16(0x123456, 9)}},
        {"[dp] with DPR low byte set", {0xA7, 0x10}, {.dpr = 0x1201},
         {{0x1211, {0x56, 0x34, 0x12}}, {0x123456, {9, 0}}}, {.a = 9}, 8,
         {r8(0x1211, 0x56), r16(0x1212, 0x1234), r16(0x123456, 9)}},
        {"[dp] even", {0xA7, 0x10}, {.dpr = 0x1200}, {{0x1210, {0x56, 0x34, 0x12}}, {0x123456, {9, 0}}},
         {.a = 9}, 7, {r16(0x1210, 0x3456), r8(0x1212, 0x12), r16(0x123456, 9)}},
        {"[dp],Y carries into the bank without a page cycle", {0xB7, 0x10}, {.y = 0x20, .dpr = 0x1200},
         {{0x1210, {0xF0, 0xFF, 0x12}}, {0x130010, {7, 0}}}, {.a = 7}, 7,
         {r16(0x1210, 0xFFF0), r8(0x1212, 0x12), r16(0x130010, 7)}},
        {"abs in DT", {0xAD, 0x34, 0x12}, {.dt = 2}, {{0x021234, {1, 2}}}, {.a = 0x0201}, 5,
         {r16(0x021234, 0x0201)}},
        {"abs,X crosses into the next bank", {0xBD, 0xF0, 0xFF}, {.x = 0x20, .dt = 2}, {{0x030010, {1, 0}}},
         {.a = 1}, 6, {r16(0x030010, 1)}},
        {"abs,X inside a page", {0xBD, 0x10, 0x12}, {.x = 0x20, .dt = 2}, {{0x021230, {1, 0}}}, {.a = 1}, 5,
         {r16(0x021230, 1)}},
        {"abs,X adds the whole byte", {0xBD, 0x00, 0x12}, {.x = 0x80, .dt = 2}, {{0x021280, {1, 0}}}, {.a = 1},
         5, {r16(0x021280, 1)}},
        {"abs,Y judges the page on Y", {0xB9, 0xF0, 0x12}, {.y = 0x20}, {{0x001310, {1, 0}}}, {.a = 1}, 6,
         {r16(0x001310, 1)}},
        {"abs,Y ignores X", {0xB9, 0xF0, 0x12}, {.x = 0x20}, {{0x0012F0, {1, 0}}}, {.a = 1}, 5,
         {r16(0x0012F0, 1)}},
        {"long", {0xAF, 0x56, 0x34, 0x12}, {.dt = 2}, {{0x123456, {1, 0}}}, {.a = 1}, 6, {r16(0x123456, 1)}},
        {"long,X carries without a page cycle", {0xBF, 0xF0, 0xFF, 0x12}, {.x = 0x20}, {{0x130010, {1, 0}}},
         {.a = 1}, 6, {r16(0x130010, 1)}},
        {"sr", {0xA3, 0x05}, {.s = 0x3000}, {{0x3005, {1, 0}}}, {.a = 1}, 5, {r16(0x3005, 1)}},
        {"sr wraps at 0x10000", {0xA3, 0x20}, {.s = 0xFFF0}, {{0x0010, {1, 0}}}, {.a = 1}, 5, {}},
        {"(sr),Y: pointer at S + d unreduced, Y wraps in DT", {0xB3, 0x20}, {.y = 0x20, .s = 0xFFF0, .dt = 5},
         {{0x010010, {0xF0, 0xFF}}, {0x050010, {1, 0}}}, {.a = 1}, 8, {r16(0x010010, 0xFFF0), r16(0x050010, 1)}},
        {"an odd data address is still one word read", {0xAD, 0x35, 0x12}, {}, {{0x1235, {1, 2}}}, {.a = 0x0201},
         5, {r16(0x1235, 0x0201)}},
    });
}

// The origins lie outside internal ROM so that opcode and operand fetches show up in the log. An
// operand word is fetched in one access only from an even address, unlike a data word, which is a
// single read even at an odd address. The split doesn't change the cycle count: the immediate load
// costs 3 either way.
TEST(M37710Addressing, ProgramOperandsUseTheAlignedReadRule)
{
    // The parity that matters is that of the operand, one past the opcode: origin 0x012001 puts it
    // at the even 0x012002. In the last case the operand's second byte is read from 0x020000, yet
    // PC ends at (0xFFFE + 3) & 0xFFFF = 0x0001 and run_case still expects program bank 1.
    run_cases({
        {"16-bit immediate at an even PC: one word read", {0xA9, 0x34, 0x12}, {}, {}, {.a = 0x1234}, 3,
         {r8(0x012001, 0xA9), r16(0x012002, 0x1234)}, 0x012001},
        {"16-bit immediate at an odd PC: two byte reads", {0xA9, 0x34, 0x12}, {}, {}, {.a = 0x1234}, 3,
         {r8(0x012000, 0xA9), r8(0x012001, 0x34), r8(0x012002, 0x12)}, 0x012000},
        {"long operand at an odd PC: byte, then word", {0xAF, 0x56, 0x34, 0x12}, {}, {{0x123456, {1, 0}}},
         {.a = 1}, 6, {r8(0x012000, 0xAF), r8(0x012001, 0x56), r16(0x012002, 0x1234), r16(0x123456, 1)},
         0x012000},
        {"long operand at an even PC: word, then byte", {0xAF, 0x56, 0x34, 0x12}, {}, {{0x123456, {1, 0}}},
         {.a = 1}, 6, {r8(0x012001, 0xAF), r16(0x012002, 0x3456), r8(0x012004, 0x12), r16(0x123456, 1)},
         0x012001},
        {"an operand past 0xFFFF comes from the next bank while PC wraps", {0xA9, 0x34, 0x12}, {}, {},
         {.a = 0x1234}, 3, {r8(0x01FFFE, 0xA9), r8(0x01FFFF, 0x34), r8(0x020000, 0x12)}, 0x01FFFE},
    });
}

// An end state that leaves out the status expects the starting flags back, which is how the store
// cases prove that STA changes none.
TEST(M37710LoadStoreLogic, LoadsAndLogicSetNAndZFromTheSixteenBitResult)
{
    // N follows bit 15, not bit 7: loading 0x00FF must leave it clear although the low byte is
    // 0xFF. The 0x42 prefix selects B and adds one byte and 2 cycles, so an immediate goes from 3
    // to 5 and STA abs from 5 to 7. STA abs,X costs 6 where the load costs 5, and crossing a page
    // still adds one: 0x12F0 + 0x20 = 0x1310 takes 7.
    run_cases({
        {"LDA A #0 sets Z", {0xA9, 0x00, 0x00}, {.a = 0x5555, .p = N}, {}, {.a = 0, .p = Z}, 3, {}},
        {"LDA A #0x8000 sets N", {0xA9, 0x00, 0x80}, {.p = Z}, {}, {.a = 0x8000, .p = N}, 3, {}},
        {"LDA A #0x00FF clears both and keeps V C", {0xA9, 0xFF, 0x00}, {.p = N | Z | V | C}, {},
         {.a = 0x00FF, .p = V | C}, 3, {}},
        {"LDA B #imm: 5 cycles, 4 bytes, A untouched", {0x42, 0xA9, 0x34, 0x12}, {.a = 0x7777}, {},
         {.b = 0x1234}, 5, {}},
        {"ORA never clears a bit", {0x09, 0xF0, 0x0F}, {.a = 0xF00F}, {}, {.a = 0xFFFF, .p = N}, 3, {}},
        {"AND with no common bit gives Z", {0x29, 0xF0, 0x0F}, {.a = 0xF00F}, {}, {.a = 0, .p = Z}, 3, {}},
        {"EOR with itself gives Z", {0x49, 0x34, 0x12}, {.a = 0x1234}, {}, {.a = 0, .p = Z}, 3, {}},
        {"AND B changes only B", {0x42, 0x29, 0x0F, 0x00}, {.a = 0x5555, .b = 0x1234}, {}, {.b = 0x0004}, 5, {}},
        {"EOR A dp", {0x45, 0x10}, {.a = 0x00FF, .dpr = 0x1200}, {{0x1210, {0xFF, 0xFF}}},
         {.a = 0xFF00, .p = N}, 4, {r16(0x1210, 0xFFFF)}},
        {"STA A dp: one word write, flags kept", {0x85, 0x10}, {.a = 0x1234, .dpr = 0x1200, .p = N | Z | C}, {},
         {}, 4, {w16(0x1210, 0x1234)}},
        {"STA A abs,X costs 6", {0x9D, 0x10, 0x12}, {.a = 1, .x = 0x20, .dt = 2}, {}, {}, 6,
         {w16(0x021230, 1)}},
        {"STA A abs,X costs 7 across a page", {0x9D, 0xF0, 0x12}, {.a = 1, .x = 0x20, .dt = 2}, {}, {}, 7,
         {w16(0x021310, 1)}},
        {"STA A abs,Y costs 6", {0x99, 0x10, 0x12}, {.a = 1, .y = 0x20}, {}, {}, 6, {w16(0x001230, 1)}},
        {"STA A long,X", {0x9F, 0xFF, 0xFF, 0x01}, {.a = 0xBEEF, .x = 1}, {}, {}, 6, {w16(0x020000, 0xBEEF)}},
        {"STA B stores B", {0x42, 0x8D, 0x35, 0x12}, {.a = 1, .b = 0xBEEF}, {}, {}, 7, {w16(0x001235, 0xBEEF)}},
        {"STA A (sr),Y", {0x93, 0x02}, {.a = 0x4321, .y = 1, .s = 0x3000}, {{0x3002, {0x00, 0x40}}}, {}, 8,
         {r16(0x3002, 0x4000), w16(0x004001, 0x4321)}},
        {"STA A to the internal RAM", {0x8D, 0x00, 0x01}, {.a = 0x1234}, {}, {}, 5, {}},
    });
}

// Carry is an inverted borrow for SBC, so cases meant to subtract the operand alone start with C
// set. With C clear, 5 - 1 gives 5 - 1 - 1 = 3, and C ends set because nothing was borrowed.
TEST(M37710Arithmetic, BinaryAddSubtractAndCompareSetTheirFlags)
{
    // CMP neither takes the incoming borrow nor touches V. Equal operands give Z and C although C
    // starts clear, and 0x7FFF against 0x8000 leaves V clear although the same signed subtraction
    // would overflow.
    run_cases({
        {"ADC 0x7FFF + 1 overflows", {0x69, 0x01, 0x00}, {.a = 0x7FFF}, {}, {.a = 0x8000, .p = N | V}, 3, {}},
        {"ADC 0xFFFF + 1 carries to zero", {0x69, 0x01, 0x00}, {.a = 0xFFFF}, {}, {.a = 0, .p = Z | C}, 3, {}},
        {"ADC adds the carry", {0x69, 0x01, 0x00}, {.a = 1, .p = C}, {}, {.a = 3, .p = 0}, 3, {}},
        {"SBC 0 - 1 borrows", {0xE9, 0x01, 0x00}, {.p = C}, {}, {.a = 0xFFFF, .p = N}, 3, {}},
        {"SBC 0x8000 - 1 overflows", {0xE9, 0x01, 0x00}, {.a = 0x8000, .p = C}, {}, {.a = 0x7FFF, .p = V | C},
         3, {}},
        {"SBC subtracts the borrow", {0xE9, 0x01, 0x00}, {.a = 5}, {}, {.a = 3, .p = C}, 3, {}},
        {"ADC B leaves A", {0x42, 0x69, 0x01, 0x00}, {.a = 0x1111, .b = 0x00FF}, {}, {.b = 0x0100}, 5, {}},
        {"ADC A dp with DPR low byte set", {0x65, 0x10}, {.a = 1, .dpr = 0x1201}, {{0x1211, {1, 0}}}, {.a = 2}, 5,
         {r16(0x1211, 1)}},
        {"SBC A long,X", {0xFF, 0x00, 0x20, 0x03}, {.a = 0x1000, .x = 2, .p = C}, {{0x032002, {0x01, 0x00}}},
         {.a = 0x0FFF, .p = C}, 6, {r16(0x032002, 1)}},
        {"CMP equal sets Z and C", {0xC9, 0x34, 0x12}, {.a = 0x1234, .p = N}, {}, {.p = Z | C}, 3, {}},
        {"CMP below clears C", {0xC9, 0x00, 0x80}, {.a = 0x7FFF}, {}, {.p = N}, 3, {}},
        {"CMP keeps V and the accumulator", {0xC9, 0x03, 0x00}, {.a = 5, .p = V}, {}, {.p = V | C}, 3, {}},
        {"CMP is binary with D set", {0xC9, 0x09, 0x00}, {.a = 0x0010, .p = D}, {}, {.p = D | C}, 3, {}},
        {"CMP B compares B", {0x42, 0xC9, 0x34, 0x12}, {.a = 0, .b = 0x1234}, {}, {.p = Z | C}, 5, {}},
        {"CMP A abs,Y across a page", {0xD9, 0xF0, 0x12}, {.a = 1, .x = 0, .y = 0x20}, {{0x001310, {1, 0}}},
         {.p = Z | C}, 6, {r16(0x001310, 1)}},
    });
}

// D is repeated in each expected status because an explicit end status replaces the starting one
// entirely. N, V, Z and C are checked along with the adjusted digits.
TEST(M37710Arithmetic, DecimalAddAndSubtractAdjustDigitByDigit)
{
    // Each hex digit holds one decimal digit. For 58 + 46 the low digits make 14, leaving 4 and a
    // carry, then 5 + 4 + 1 = 10 leaves 0 and carries again, giving 0x0104. For 4321 - 1234 the
    // digits from the right are 7 with a borrow, 8 with a borrow, 0 and 3, giving 0x3087 with C
    // set. 0 - 1 borrows through all four digits, so C ends clear and N follows the top bit of
    // 0x9999.
    run_cases({
        {"9999 + 1", {0x69, 0x01, 0x00}, {.a = 0x9999, .p = D}, {}, {.a = 0x0000, .p = D | Z | C}, 3, {}},
        {"58 + 46", {0x69, 0x46, 0x00}, {.a = 0x0058, .p = D}, {}, {.a = 0x0104, .p = D}, 3, {}},
        {"9 + 9", {0x69, 0x09, 0x00}, {.a = 0x0009, .p = D}, {}, {.a = 0x0018, .p = D}, 3, {}},
        {"15 + 27", {0x69, 0x27, 0x00}, {.a = 0x0015, .p = D}, {}, {.a = 0x0042, .p = D}, 3, {}},
        {"99 + 1", {0x69, 0x01, 0x00}, {.a = 0x0099, .p = D}, {}, {.a = 0x0100, .p = D}, 3, {}},
        {"4000 + 4000 sets N and V", {0x69, 0x00, 0x40}, {.a = 0x4000, .p = D}, {}, {.a = 0x8000, .p = N | V | D},
         3, {}},
        {"carry in", {0x69, 0x00, 0x00}, {.a = 0x0999, .p = D | C}, {}, {.a = 0x1000, .p = D}, 3, {}},
        {"4321 - 1234", {0xE9, 0x34, 0x12}, {.a = 0x4321, .p = D | C}, {}, {.a = 0x3087, .p = D | C}, 3, {}},
        {"0 - 1 borrows to 9999", {0xE9, 0x01, 0x00}, {.a = 0x0000, .p = D | C}, {}, {.a = 0x9999, .p = N | D},
         3, {}},
        {"10 - 1 - borrow", {0xE9, 0x01, 0x00}, {.a = 0x0010, .p = D}, {}, {.a = 0x0008, .p = D | C}, 3, {}},
        {"SBC B works on B alone", {0x42, 0xE9, 0x34, 0x12}, {.a = 0x5555, .b = 0x4321, .p = D | C}, {},
         {.b = 0x3087, .p = D | C}, 5, {}},
    });
}

// The conditional opcodes come in pairs that test one flag for opposite values, so a swapped sense
// or a wrong flag fails at least one of the two cases built for each opcode.
TEST(M37710Branches, EachConditionTestsItsFlag)
{
    // One conditional branch, with a status that satisfies its condition and one that doesn't.
    struct branch {
        std::uint8_t opcode;
        std::uint8_t taken_when;  // status
        std::uint8_t not_taken_when;
    };
    // The status values hold the tested flag alone or nothing at all, so no other flag can account
    // for the outcome.
    const branch branches[] = {{0x10, 0, N}, {0x30, N, 0}, {0x50, 0, V}, {0x70, V, 0},
                               {0x90, 0, C}, {0xB0, C, 0}, {0xD0, 0, Z}, {0xF0, Z, 0}};
    // The case names are kept as bare pointers, so they must outlive the vector; string literals
    // do.
    std::vector<instruction_case> cases;
    // The displacement counts from the next instruction: 0xC000 + 2 + 0x10 = 0xC012. Taking the
    // branch costs 3 cycles, falling through 2.
    for (const branch& b : branches) {
        cases.push_back({"taken", {b.opcode, 0x10}, {.p = b.taken_when}, {}, {.pc = 0xC012}, 3, {}});
        cases.push_back({"not taken", {b.opcode, 0x10}, {.p = b.not_taken_when}, {}, {}, 2, {}});
    }
    // 0x80 is -128 from the next address 0x0010, which gives 0xFF90 once cut to 16 bits. The
    // program bank stays 1 rather than dropping to 0. The code sits outside ROM, so both of its
    // fetches are logged.
    cases.push_back({"BEQ backwards wraps in its bank", {0xF0, 0x80}, {.p = Z}, {}, {.pc = 0xFF90}, 3,
                     {r8(0x01000E, 0xF0), r8(0x01000F, 0x80)}, 0x01000E});
    // 0xFE is -2, which leads from 0xC002 back to the branch itself. The budget of one cycle stops
    // the run after a single pass.
    cases.push_back({"BRA", {0x80, 0xFE}, {}, {}, {.pc = 0xC000}, 3, {}});
    // The 16-bit displacement 0xFFFD is -3, measured from 0x1003. Its operand starts at the odd
    // address 0x1001 and is therefore fetched as two bytes.
    cases.push_back({"BRL to itself", {0x82, 0xFD, 0xFF}, {}, {}, {.pc = 0x1000}, 4,
                     {r8(0x1000, 0x82), r8(0x1001, 0xFD), r8(0x1002, 0xFF)}, 0x1000});
    cases.push_back({"NOP", {0xEA}, {.p = N | C}, {}, {}, 2, {}});
    // The opcode takes one byte and 2 cycles here. Behind the 0x42 prefix the same byte forms an
    // unassigned pair, which the core tests cover.
    cases.push_back({"0x02 does nothing", {0x02}, {}, {}, {}, 2, {}});
    run_cases(cases);
}

// Every accumulator cell of both tables: its length and its count with DPR's low byte 0 and no page crossing.
TEST(M37710LoadStoreLogic, EveryAccumulatorCellHasItsLengthAndCount)
{
    // One addressing mode within a block of 0x20 opcodes. Length and cycles are those of the
    // unprefixed form; the loop below adds what the prefix and the indexed stores cost.
    struct mode_cell {
        std::uint8_t offset;
        int bytes;
        int cycles;
    };
    // The offset is added to an operation's base: 0xA0 + 0x05 = 0xA5 is LDA A dp, 2 bytes and 4
    // cycles.
    const mode_cell modes[] = {{0x09, 3, 3}, {0x05, 2, 4}, {0x15, 2, 5}, {0x12, 2, 6}, {0x01, 2, 7},
                               {0x11, 2, 6}, {0x07, 2, 7}, {0x17, 2, 7}, {0x0D, 3, 5}, {0x1D, 3, 5},
                               {0x19, 3, 5}, {0x0F, 4, 6}, {0x1F, 4, 6}, {0x03, 2, 5}, {0x13, 2, 8}};
    // One rig serves all the cells. The operations write only an accumulator, flags or memory, so
    // X and Y keep their initial zero, and a zero index can't cross a page whatever pointer an
    // earlier store left in low memory.
    m37710_rig rig;
    // In order, the bases are ORA, AND, EOR, ADC, STA, LDA, CMP and SBC.
    for (int base : {0x00, 0x20, 0x40, 0x60, 0x80, 0xA0, 0xC0, 0xE0}) {
        for (const mode_cell& m : modes) {
            if (base == 0x80 && m.offset == 0x09)
                continue;  // no STA #imm: 0x89 is the prefix
            // A or B, each with 16-bit and 8-bit index registers. With 8 x 15 - 1 = 119 cells this
            // makes 476 runs.
            for (auto [b, x_flag] : {std::pair{false, 0x00}, {true, 0x00}, {false, 0x10}, {true, 0x10}}) {
                // The largest sum is 0xE0 + 0x1F = 0xFF, so the cast loses nothing.
                const auto opcode = static_cast<std::uint8_t>(base + m.offset);
                SCOPED_TRACE(testing::Message() << (b ? "42 " : "") << std::hex << int(opcode));
                std::vector<std::uint8_t> program;
                if (b)
                    program.push_back(0x42);
                program.push_back(opcode);
                // The opcode is already in the vector and is also counted in the mode's length,
                // hence the - 1. LDA B long grows from 2 bytes to 2 + 4 - 1 = 5, the operand being
                // all zeros.
                program.resize(program.size() + m.bytes - 1, 0x00);
                rig.put(0xC000, program);
                rig.boot();
                // This has to follow the boot, because a reset clears M and X and would bring back
                // the table set with 16-bit index registers.
                access::set_status(*rig.cpu, x_flag);
                const bool store = base == 0x80;
                // Stores to abs,X and abs,Y pay one cycle more than loads even without a page
                // crossing. 0x42 0x9D therefore costs 5 + 2 + 1 = 8.
                const int cycles = m.cycles + (b ? 2 : 0) + (store && (m.offset == 0x1D || m.offset == 0x19));
                EXPECT_EQ(rig.run(1), cycles);
                EXPECT_EQ(rig.cpu->get_register(1), 0xC000u + program.size());
            }
        }
    }
}

// JSR pushes the address of the next instruction, 0x2003, high byte first, and RTS goes to exactly
// the address it pulls without adding one.
TEST(M37710Flow, JsrAndRtsPushAndReturnToTheNextInstruction)
{
    m37710_rig rig;
    // Leaving ROM first gives a return address whose two bytes, 0x20 and 0x03, can't be confused.
    rig.put(0xC000, {0x4C, 0x00, 0x20});  // JMP 0x2000
    rig.put(0x2000, {0x20, 0x00, 0x30});  // JSR 0x3000
    rig.put(0x3000, {0x60});              // RTS
    rig.boot();
    // Set after the boot, since a reset moves the stack pointer into page one. From 0x0200 the two
    // pushes land at 0x0200 and 0x01FF, so the pointer must count down across a page boundary.
    access::s(*rig.cpu) = 0x0200;
    EXPECT_EQ(rig.run(1), 3);
    EXPECT_EQ(rig.run(1), 5);
    EXPECT_EQ(rig.cpu->get_register(1), 0x3000u);
    EXPECT_EQ(rig.cpu->get_register(2), 0x01FEu);
    // These stack addresses are internal RAM, so the pushes don't appear in the log and are read
    // back through the core instead.
    EXPECT_EQ(access::read8(*rig.cpu, 0x200), 0x20);
    EXPECT_EQ(access::read8(*rig.cpu, 0x1FF), 0x03);
    EXPECT_EQ(rig.run(1), 6);
    EXPECT_EQ(rig.cpu->get_register(1), 0x2003u);
    EXPECT_EQ(rig.cpu->get_register(2), 0x0200u);
}

// JSL pushes the bank above the 16-bit return address, and RTL pulls all three bytes, so execution
// resumes at 03:4004 and not at 05:4004.
TEST(M37710Flow, JslAndRtlCarryTheBank)
{
    m37710_rig rig;
    rig.put(0xC000, {0x5C, 0x00, 0x40, 0x03});    // JML 03:4000
    rig.put(0x034000, {0x22, 0x00, 0x50, 0x05});  // JSL 05:5000
    rig.put(0x055000, {0x6B});                    // RTL
    rig.boot();
    // An external stack makes the order of the pushes visible in the bus log.
    access::s(*rig.cpu) = 0x3000;
    EXPECT_EQ(rig.run(1), 4);
    EXPECT_EQ(rig.run(1), 8);
    // Checked before RTL adds its own events. The JML ran from ROM and left no entry. The word
    // 0x0550 holds the target's high byte 0x50 and its bank 0x05; the pushes then store the return
    // address 03:4004 from the bank downwards.
    EXPECT_EQ(rig.log, (std::vector<bus_event>{r8(0x034000, 0x22), r8(0x034001, 0x00), r16(0x034002, 0x0550),
                                               w8(0x3000, 0x03), w8(0x2FFF, 0x40), w8(0x2FFE, 0x04)}));
    EXPECT_EQ(rig.cpu->get_register(8), 5u);
    EXPECT_EQ(rig.cpu->get_register(2), 0x2FFDu);
    EXPECT_EQ(rig.run(1), 6);
    EXPECT_EQ(rig.cpu->get_register(8), 3u);
    EXPECT_EQ(rig.cpu->get_register(1), 0x4004u);
    EXPECT_EQ(rig.cpu->get_register(2), 0x3000u);
}

// PG, DT and bank 0 differ in the pointer cases at 0x024000, so the logged pointer address tells
// which bank was used. run_case also requires PG to be unchanged, as these jumps load only PC.
TEST(M37710Flow, JumpsThroughPointersReadThemInTheirOwnBank)
{
    // The indexed pointer address is cut to 16 bits before PG is applied: 0xFFFF + 3 gives 0x0002,
    // read at 0x020002. In the wrapping JSR the second push goes to 0x00FFFF; a write to the ROM
    // area still goes out on the bus, so it is logged. JSR (abs,X) reads its pointer before it
    // pushes, and the log fixes that order.
    run_cases({
        {"JMP abs keeps PG", {0x4C, 0x34, 0x12}, {}, {}, {.pc = 0x1234}, 3,
         {r8(0x024000, 0x4C), r8(0x024001, 0x34), r8(0x024002, 0x12)}, 0x024000},
        {"JMP (abs) reads its pointer in bank 0", {0x6C, 0x00, 0x30}, {.dt = 5}, {{0x003000, {0x34, 0x12}}},
         {.pc = 0x1234}, 5, {r8(0x024000, 0x6C), r8(0x024001, 0x00), r8(0x024002, 0x30), r16(0x003000, 0x1234)},
         0x024000},
        {"JMP (abs,X) reads its pointer in PG", {0x7C, 0x00, 0x30}, {.x = 2, .dt = 5},
         {{0x023002, {0x78, 0x56}}}, {.pc = 0x5678}, 5,
         {r8(0x024000, 0x7C), r8(0x024001, 0x00), r8(0x024002, 0x30), r16(0x023002, 0x5678)}, 0x024000},
        {"JMP (abs,X) wraps the pointer address in PG", {0x7C, 0xFF, 0xFF}, {.x = 3}, {{0x020002, {0x78, 0x56}}},
         {.pc = 0x5678}, 5, {r8(0x024000, 0x7C), r8(0x024001, 0xFF), r8(0x024002, 0xFF), r16(0x020002, 0x5678)},
         0x024000},
        {"JSR pushes wrap through 0:0000 inside bank 0", {0x20, 0x00, 0x30}, {.s = 0x0000}, {},
         {.s = 0xFFFE, .pc = 0x3000}, 5, {w8(0x000000, 0xC0), w8(0x00FFFF, 0x03)}},
        {"JSR (abs,X) pushes the next address", {0xFC, 0x00, 0x30}, {.x = 4, .s = 0x3000},
         {{0x003004, {0x34, 0x12}}}, {.s = 0x2FFE, .pc = 0x1234}, 7,
         {r16(0x003004, 0x1234), w8(0x3000, 0xC0), w8(0x2FFF, 0x03)}},
    });
}

// Both forms replace PG as well as PC. The indirect one runs in bank 0x12 but finds its pointer in
// bank 0, where the bytes 00 20 04 mean 04:2000.
TEST(M37710Flow, LongJumpsLoadTheBank)
{
    m37710_rig rig;
    rig.put(0xC000, {0x5C, 0x56, 0x34, 0x12});  // JML 12:3456
    rig.put(0x123456, {0xDC, 0x01, 0x30});      // JML [0x3001]
    rig.put(0x003001, {0x00, 0x20, 0x04});
    rig.boot();
    EXPECT_EQ(rig.run(1), 4);
    EXPECT_EQ(rig.cpu->get_register(8), 0x12u);
    EXPECT_EQ(rig.cpu->get_register(1), 0x3456u);
    EXPECT_EQ(rig.run(1), 6);
    EXPECT_EQ(rig.cpu->get_register(8), 0x04u);
    EXPECT_EQ(rig.cpu->get_register(1), 0x2000u);
    // The three-byte pointer at an odd address: its byte, then the word after it.
    EXPECT_EQ(std::vector(rig.log.end() - 2, rig.log.end()),
              (std::vector<bus_event>{r8(0x003001, 0x00), r16(0x003002, 0x0420)}));
}

// RTI switches the table set in mid-instruction, so the accumulator and index values have to be
// split to match the restored widths while the rest of the frame is still to be pulled.
TEST(M37710Flow, RtiRestoresStatusWithItsWidthsThenIplPcAndBank)
{
    m37710_rig rig;
    rig.put(0xC000, {0x40});  // RTI
    rig.boot();
    auto& cpu = *rig.cpu;
    // Full 16-bit values, loaded while both widths are wide, so that the split has a high byte to
    // put aside: 0x1234 becomes 0x34 with 0x1200 kept in place.
    cpu.set_register(4, 0x1234);
    cpu.set_register(6, 0x5678);
    // The stack pointer names the next free byte, one below the frame. Pulling the five bytes from
    // 0x01FC to 0x0200 leaves it at 0x0200.
    access::s(cpu) = 0x01FB;
    rig.put(0x01FC, {0x30, 0x0D, 0x34, 0x12, 0x02});  // status, IPL, PC low, PC high, bank
    EXPECT_EQ(rig.run(1), 8);
    EXPECT_TRUE(access::table_is(cpu, m37710_m1x1));
    EXPECT_EQ(access::a(cpu), 0x34u);
    EXPECT_EQ(access::a_high(cpu), 0x1200u);
    EXPECT_EQ(access::x(cpu), 0x78u);
    // Only the low three bits of the pulled byte count: 0x0D & 7 = 5.
    EXPECT_EQ(access::ipl(cpu), 5u);
    EXPECT_EQ(access::status(cpu), 0x30);
    EXPECT_EQ(cpu.get_register(1), 0x1234u);
    EXPECT_EQ(cpu.get_register(8), 2u);
    EXPECT_EQ(cpu.get_register(2), 0x0200u);
}

}  // namespace
