// The integer families: every member row's counts in the built table, then flags, access order,
// model gates and run-time cycles, family by family.
#include <gtest/gtest.h>

#include <random>

#include "tests/cpu/m68k/m68k_test_kit.h"

namespace {

using namespace m68k_test;

// Checks the integer instructions of an emulated 68000-family core in two ways: the built handler
// and cycle tables are compared word by word with written rows, then short programs are run and
// their effects compared. A run starts with a model and program words at 0x400, sets registers,
// CCR and memory, and calls m68k_core_execute with a small cycle budget. Results are read back
// through reg, the memory contents and the ordered bus log. Setup comes after start and before
// execute, and since the core is reached through free functions, a fresh start separates one case
// from the next.
struct member_row {
    // An opcode word belongs to the row when word & mask equals match. The match has no bit set
    // where the mask is clear, because the test ORs every combination of those clear bits into it.
    std::uint32_t mask, match;
    // One count for each of the five cycle tables, in table order. The counts that the run-time
    // cases below expect for the 68000 and 68010 agree with the first two columns: 0xC1FC has 42
    // and 36, the bases used there for MULS.W with an immediate. Rows with 0 in both of those
    // columns are forms such as TST.W A0 or PACK, which raise on the 68000 and 68010.
    std::uint8_t cycles[5];
};

// The test, clear, add, subtract, compare, logical, decimal, multiply and divide member rows with
// their counts as written, one per row.
const member_row member_rows[] = {
    {0xFFF8, 0x4A00, {4, 4, 2, 2, 2}}, {0xFFF8, 0x4A40, {4, 4, 2, 2, 2}}, {0xFFF8, 0x4A80, {4, 4, 2, 2, 2}},
    {0xFFF8, 0x4A48, {0, 0, 2, 2, 2}}, {0xFFF8, 0x4A88, {0, 0, 2, 2, 2}}, {0xFFF8, 0x4A10, {8, 8, 6, 6, 6}},
    {0xFFF8, 0x4A50, {8, 8, 6, 6, 6}}, {0xFFF8, 0x4A90, {12, 12, 6, 6, 6}}, {0xFFF8, 0x4A18, {8, 8, 6, 6, 6}},
    {0xFFFF, 0x4A1F, {8, 8, 6, 6, 6}}, {0xFFF8, 0x4A58, {8, 8, 6, 6, 6}}, {0xFFF8, 0x4A98, {12, 12, 6, 6, 6}},
    {0xFFF8, 0x4A20, {10, 10, 7, 7, 7}}, {0xFFFF, 0x4A27, {10, 10, 7, 7, 7}}, {0xFFF8, 0x4A60, {10, 10, 7, 7, 7}},
    {0xFFF8, 0x4AA0, {14, 14, 7, 7, 7}}, {0xFFF8, 0x4A28, {12, 12, 7, 7, 7}}, {0xFFF8, 0x4A68, {12, 12, 7, 7, 7}},
    {0xFFF8, 0x4AA8, {16, 16, 7, 7, 7}}, {0xFFF8, 0x4A30, {14, 14, 9, 9, 9}}, {0xFFF8, 0x4A70, {14, 14, 9, 9, 9}},
    {0xFFF8, 0x4AB0, {18, 18, 9, 9, 9}}, {0xFFFF, 0x4A38, {12, 12, 6, 6, 6}}, {0xFFFF, 0x4A78, {12, 12, 6, 6, 6}},
    {0xFFFF, 0x4AB8, {16, 16, 6, 6, 6}}, {0xFFFF, 0x4A39, {16, 16, 6, 6, 6}}, {0xFFFF, 0x4A79, {16, 16, 6, 6, 6}},
    {0xFFFF, 0x4AB9, {20, 20, 6, 6, 6}}, {0xFFFF, 0x4A3A, {0, 0, 7, 7, 7}}, {0xFFFF, 0x4A7A, {0, 0, 7, 7, 7}},
    {0xFFFF, 0x4ABA, {0, 0, 7, 7, 7}}, {0xFFFF, 0x4A3B, {0, 0, 9, 9, 9}}, {0xFFFF, 0x4A7B, {0, 0, 9, 9, 9}},
    {0xFFFF, 0x4ABB, {0, 0, 9, 9, 9}}, {0xFFFF, 0x4A3C, {0, 0, 6, 6, 6}}, {0xFFFF, 0x4A7C, {0, 0, 6, 6, 6}},
    {0xFFFF, 0x4ABC, {0, 0, 6, 6, 6}}, {0xFFF8, 0x4200, {4, 4, 2, 2, 2}}, {0xFFF8, 0x4240, {4, 4, 2, 2, 2}},
    {0xFFF8, 0x4280, {6, 6, 2, 2, 2}}, {0xFFF8, 0x4210, {12, 8, 8, 8, 8}}, {0xFFF8, 0x4250, {12, 8, 8, 8, 8}},
    {0xFFF8, 0x4290, {20, 12, 8, 8, 8}}, {0xFFF8, 0x4218, {12, 8, 8, 8, 8}}, {0xFFFF, 0x421F, {12, 8, 8, 8, 8}},
    {0xFFF8, 0x4258, {12, 8, 8, 8, 8}}, {0xFFF8, 0x4298, {20, 12, 8, 8, 8}}, {0xFFF8, 0x4220, {14, 10, 9, 9, 9}},
    {0xFFFF, 0x4227, {14, 10, 9, 9, 9}}, {0xFFF8, 0x4260, {14, 10, 9, 9, 9}}, {0xFFF8, 0x42A0, {22, 14, 9, 9, 9}},
    {0xFFF8, 0x4228, {16, 12, 9, 9, 9}}, {0xFFF8, 0x4268, {16, 12, 9, 9, 9}}, {0xFFF8, 0x42A8, {24, 16, 9, 9, 9}},
    {0xFFF8, 0x4230, {18, 14, 11, 11, 11}}, {0xFFF8, 0x4270, {18, 14, 11, 11, 11}}, {0xFFF8, 0x42B0, {26, 20, 11, 11, 11}},
    {0xFFFF, 0x4238, {16, 12, 8, 8, 8}}, {0xFFFF, 0x4278, {16, 12, 8, 8, 8}}, {0xFFFF, 0x42B8, {24, 16, 8, 8, 8}},
    {0xFFFF, 0x4239, {20, 14, 8, 8, 8}}, {0xFFFF, 0x4279, {20, 14, 8, 8, 8}}, {0xFFFF, 0x42B9, {28, 20, 8, 8, 8}},
    {0xF1F8, 0xD010, {8, 8, 6, 6, 6}}, {0xF1F8, 0x9010, {8, 8, 6, 6, 6}}, {0xF1F8, 0xD018, {8, 8, 6, 6, 6}},
    {0xF1F8, 0x9018, {8, 8, 6, 6, 6}}, {0xF1F8, 0xD020, {10, 10, 7, 7, 7}}, {0xF1F8, 0x9020, {10, 10, 7, 7, 7}},
    {0xF1F8, 0xD028, {12, 12, 7, 7, 7}}, {0xF1F8, 0x9028, {12, 12, 7, 7, 7}}, {0xF1F8, 0xD030, {14, 14, 9, 9, 9}},
    {0xF1F8, 0x9030, {14, 14, 9, 9, 9}}, {0xF1FF, 0xD03C, {10, 8, 4, 4, 4}}, {0xF1FF, 0x903C, {10, 8, 4, 4, 4}},
    {0xF1F8, 0xD050, {8, 8, 6, 6, 6}}, {0xF1F8, 0x9050, {8, 8, 6, 6, 6}}, {0xF1F8, 0xD068, {12, 12, 7, 7, 7}},
    {0xF1F8, 0x9068, {12, 12, 7, 7, 7}}, {0xF1FF, 0xD07A, {12, 12, 7, 7, 7}}, {0xF1FF, 0x907A, {12, 12, 7, 7, 7}},
    {0xF1FF, 0xD07B, {14, 14, 9, 9, 9}}, {0xF1FF, 0x907B, {14, 14, 9, 9, 9}}, {0xF1FF, 0xD07C, {10, 8, 4, 4, 4}},
    {0xF1FF, 0x907C, {10, 8, 4, 4, 4}}, {0xF1F8, 0xD090, {14, 14, 6, 6, 6}}, {0xF1F8, 0x9090, {14, 14, 6, 6, 6}},
    {0xF1F8, 0xD0A8, {18, 18, 7, 7, 7}}, {0xF1F8, 0x90A8, {18, 18, 7, 7, 7}}, {0xF1FF, 0xD0BC, {16, 14, 6, 6, 6}},
    {0xF1FF, 0x90BC, {16, 14, 6, 6, 6}}, {0xF1F8, 0xD110, {12, 12, 8, 8, 8}}, {0xF1F8, 0x9110, {12, 12, 8, 8, 8}},
    {0xF1F8, 0xD118, {12, 12, 8, 8, 8}}, {0xF1F8, 0x9118, {12, 12, 8, 8, 8}}, {0xF1FF, 0xD11F, {12, 12, 8, 8, 8}},
    {0xF1FF, 0x911F, {12, 12, 8, 8, 8}}, {0xF1F8, 0xD120, {14, 14, 9, 9, 9}}, {0xF1F8, 0x9120, {14, 14, 9, 9, 9}},
    {0xF1FF, 0xD127, {14, 14, 9, 9, 9}}, {0xF1FF, 0x9127, {14, 14, 9, 9, 9}}, {0xF1F8, 0xD128, {16, 16, 9, 9, 9}},
    {0xF1F8, 0x9128, {16, 16, 9, 9, 9}}, {0xF1F8, 0xD130, {18, 18, 11, 11, 11}}, {0xF1F8, 0x9130, {18, 18, 11, 11, 11}},
    {0xF1FF, 0xD138, {16, 16, 8, 8, 8}}, {0xF1FF, 0x9138, {16, 16, 8, 8, 8}}, {0xF1FF, 0xD139, {20, 20, 8, 8, 8}},
    {0xF1FF, 0x9139, {20, 20, 8, 8, 8}}, {0xF1F8, 0xD150, {12, 12, 8, 8, 8}}, {0xF1F8, 0x9150, {12, 12, 8, 8, 8}},
    {0xF1F8, 0xD158, {12, 12, 8, 8, 8}}, {0xF1F8, 0x9158, {12, 12, 8, 8, 8}}, {0xF1F8, 0xD160, {14, 14, 9, 9, 9}},
    {0xF1F8, 0x9160, {14, 14, 9, 9, 9}}, {0xF1F8, 0xD168, {16, 16, 9, 9, 9}}, {0xF1F8, 0x9168, {16, 16, 9, 9, 9}},
    {0xF1F8, 0xD170, {18, 18, 11, 11, 11}}, {0xF1F8, 0x9170, {18, 18, 11, 11, 11}}, {0xF1FF, 0xD178, {16, 16, 8, 8, 8}},
    {0xF1FF, 0x9178, {16, 16, 8, 8, 8}}, {0xF1FF, 0xD179, {20, 20, 8, 8, 8}}, {0xF1FF, 0x9179, {20, 20, 8, 8, 8}},
    {0xF1F8, 0xD190, {20, 20, 8, 8, 8}}, {0xF1F8, 0x9190, {20, 20, 8, 8, 8}}, {0xF1F8, 0xD198, {20, 20, 8, 8, 8}},
    {0xF1F8, 0x9198, {20, 20, 8, 8, 8}}, {0xF1F8, 0xD1A0, {22, 22, 9, 9, 9}}, {0xF1F8, 0x91A0, {22, 22, 9, 9, 9}},
    {0xF1F8, 0xD1A8, {24, 24, 9, 9, 9}}, {0xF1F8, 0x91A8, {24, 24, 9, 9, 9}}, {0xF1F8, 0xD1B0, {26, 26, 11, 11, 11}},
    {0xF1F8, 0x91B0, {26, 26, 11, 11, 11}}, {0xF1FF, 0xD1B8, {24, 24, 8, 8, 8}}, {0xF1FF, 0x91B8, {24, 24, 8, 8, 8}},
    {0xF1FF, 0xD1B9, {28, 28, 8, 8, 8}}, {0xF1FF, 0x91B9, {28, 28, 8, 8, 8}}, {0xF1F8, 0xD0D0, {12, 12, 6, 6, 6}},
    {0xF1F8, 0x90D0, {12, 12, 6, 6, 6}}, {0xF1F8, 0xD0D8, {12, 12, 6, 6, 6}}, {0xF1F8, 0x90D8, {12, 12, 6, 6, 6}},
    {0xF1F8, 0xD0E0, {14, 14, 7, 7, 7}}, {0xF1F8, 0x90E0, {14, 14, 7, 7, 7}}, {0xF1F8, 0xD0E8, {16, 16, 7, 7, 7}},
    {0xF1F8, 0x90E8, {16, 16, 7, 7, 7}}, {0xF1F8, 0xD0F0, {18, 18, 9, 9, 9}}, {0xF1F8, 0x90F0, {18, 18, 9, 9, 9}},
    {0xF1FF, 0xD0F8, {16, 16, 6, 6, 6}}, {0xF1FF, 0x90F8, {16, 16, 6, 6, 6}}, {0xF1FF, 0xD0F9, {20, 20, 6, 6, 6}},
    {0xF1FF, 0x90F9, {20, 20, 6, 6, 6}}, {0xF1FF, 0xD0FA, {16, 16, 7, 7, 7}}, {0xF1FF, 0x90FA, {16, 16, 7, 7, 7}},
    {0xF1FF, 0xD0FC, {14, 12, 4, 4, 4}}, {0xF1FF, 0x90FC, {14, 12, 4, 4, 4}}, {0xF1F8, 0xD1D0, {14, 14, 6, 6, 6}},
    {0xF1F8, 0x91D0, {14, 14, 6, 6, 6}}, {0xF1F8, 0xD1D8, {14, 14, 6, 6, 6}}, {0xF1F8, 0x91D8, {14, 14, 6, 6, 6}},
    {0xF1F8, 0xD1E0, {16, 16, 7, 7, 7}}, {0xF1F8, 0x91E0, {16, 16, 7, 7, 7}}, {0xF1F8, 0xD1E8, {18, 18, 7, 7, 7}},
    {0xF1F8, 0x91E8, {18, 18, 7, 7, 7}}, {0xF1F8, 0xD1F0, {20, 20, 9, 9, 9}}, {0xF1F8, 0x91F0, {20, 20, 9, 9, 9}},
    {0xF1FF, 0xD1F8, {18, 18, 6, 6, 6}}, {0xF1FF, 0x91F8, {18, 18, 6, 6, 6}}, {0xF1FF, 0xD1F9, {22, 22, 6, 6, 6}},
    {0xF1FF, 0x91F9, {22, 22, 6, 6, 6}}, {0xF1FF, 0xD1FA, {18, 18, 7, 7, 7}}, {0xF1FF, 0x91FA, {18, 18, 7, 7, 7}},
    {0xF1FF, 0xD1FC, {16, 14, 6, 6, 6}}, {0xF1FF, 0x91FC, {16, 14, 6, 6, 6}}, {0xFFF8, 0x0600, {8, 8, 2, 2, 2}},
    {0xFFF8, 0x0400, {8, 8, 2, 2, 2}}, {0xFFF8, 0x0610, {16, 16, 8, 8, 8}}, {0xFFF8, 0x0410, {16, 16, 8, 8, 8}},
    {0xFFF8, 0x0618, {16, 16, 8, 8, 8}}, {0xFFF8, 0x0418, {16, 16, 8, 8, 8}}, {0xFFFF, 0x061F, {16, 16, 8, 8, 8}},
    {0xFFFF, 0x041F, {16, 16, 8, 8, 8}}, {0xFFF8, 0x0620, {18, 18, 9, 9, 9}}, {0xFFF8, 0x0420, {18, 18, 9, 9, 9}},
    {0xFFFF, 0x0627, {18, 18, 9, 9, 9}}, {0xFFFF, 0x0427, {18, 18, 9, 9, 9}}, {0xFFF8, 0x0628, {20, 20, 9, 9, 9}},
    {0xFFF8, 0x0428, {20, 20, 9, 9, 9}}, {0xFFF8, 0x0630, {22, 22, 11, 11, 11}}, {0xFFF8, 0x0430, {22, 22, 11, 11, 11}},
    {0xFFF8, 0x0640, {8, 8, 2, 2, 2}}, {0xFFF8, 0x0440, {8, 8, 2, 2, 2}}, {0xFFF8, 0x0650, {16, 16, 8, 8, 8}},
    {0xFFF8, 0x0450, {16, 16, 8, 8, 8}}, {0xFFF8, 0x0658, {16, 16, 8, 8, 8}}, {0xFFF8, 0x0458, {16, 16, 8, 8, 8}},
    {0xFFF8, 0x0660, {18, 18, 9, 9, 9}}, {0xFFF8, 0x0460, {18, 18, 9, 9, 9}}, {0xFFF8, 0x0668, {20, 20, 9, 9, 9}},
    {0xFFF8, 0x0468, {20, 20, 9, 9, 9}}, {0xFFF8, 0x0670, {22, 22, 11, 11, 11}}, {0xFFF8, 0x0470, {22, 22, 11, 11, 11}},
    {0xFFF8, 0x0680, {16, 14, 2, 2, 2}}, {0xFFF8, 0x0480, {16, 14, 2, 2, 2}}, {0xFFF8, 0x0690, {28, 28, 8, 8, 8}},
    {0xFFF8, 0x0490, {28, 28, 8, 8, 8}}, {0xFFF8, 0x0698, {28, 28, 8, 8, 8}}, {0xFFF8, 0x0498, {28, 28, 8, 8, 8}},
    {0xFFF8, 0x06A0, {30, 30, 9, 9, 9}}, {0xFFF8, 0x04A0, {30, 30, 9, 9, 9}}, {0xFFF8, 0x06A8, {32, 32, 9, 9, 9}},
    {0xFFF8, 0x04A8, {32, 32, 9, 9, 9}}, {0xFFF8, 0x06B0, {34, 34, 11, 11, 11}}, {0xFFF8, 0x04B0, {34, 34, 11, 11, 11}},
    {0xFFFF, 0x06B8, {32, 32, 8, 8, 8}}, {0xFFFF, 0x04B8, {32, 32, 8, 8, 8}}, {0xFFFF, 0x06B9, {36, 36, 8, 8, 8}},
    {0xFFFF, 0x04B9, {36, 36, 8, 8, 8}}, {0xF1F8, 0x5010, {12, 12, 8, 8, 8}}, {0xF1F8, 0x5110, {12, 12, 8, 8, 8}},
    {0xF1F8, 0x5018, {12, 12, 8, 8, 8}}, {0xF1F8, 0x5118, {12, 12, 8, 8, 8}}, {0xF1FF, 0x501F, {12, 12, 8, 8, 8}},
    {0xF1FF, 0x511F, {12, 12, 8, 8, 8}}, {0xF1F8, 0x5020, {14, 14, 9, 9, 9}}, {0xF1F8, 0x5120, {14, 14, 9, 9, 9}},
    {0xF1FF, 0x5027, {14, 14, 9, 9, 9}}, {0xF1FF, 0x5127, {14, 14, 9, 9, 9}}, {0xF1F8, 0x5028, {16, 16, 9, 9, 9}},
    {0xF1F8, 0x5128, {16, 16, 9, 9, 9}}, {0xF1F8, 0x5030, {18, 18, 11, 11, 11}}, {0xF1F8, 0x5130, {18, 18, 11, 11, 11}},
    {0xF1FF, 0x5038, {16, 16, 8, 8, 8}}, {0xF1FF, 0x5138, {16, 16, 8, 8, 8}}, {0xF1FF, 0x5039, {20, 20, 8, 8, 8}},
    {0xF1FF, 0x5139, {20, 20, 8, 8, 8}}, {0xF1F8, 0x5050, {12, 12, 8, 8, 8}}, {0xF1F8, 0x5150, {12, 12, 8, 8, 8}},
    {0xF1F8, 0x5058, {12, 12, 8, 8, 8}}, {0xF1F8, 0x5158, {12, 12, 8, 8, 8}}, {0xF1F8, 0x5060, {14, 14, 9, 9, 9}},
    {0xF1F8, 0x5160, {14, 14, 9, 9, 9}}, {0xF1F8, 0x5068, {16, 16, 9, 9, 9}}, {0xF1F8, 0x5168, {16, 16, 9, 9, 9}},
    {0xF1F8, 0x5070, {18, 18, 11, 11, 11}}, {0xF1F8, 0x5170, {18, 18, 11, 11, 11}}, {0xF1FF, 0x5078, {16, 16, 8, 8, 8}},
    {0xF1FF, 0x5178, {16, 16, 8, 8, 8}}, {0xF1FF, 0x5079, {20, 20, 8, 8, 8}}, {0xF1FF, 0x5179, {20, 20, 8, 8, 8}},
    {0xF1F8, 0x5090, {20, 20, 8, 8, 8}}, {0xF1F8, 0x5190, {20, 20, 8, 8, 8}}, {0xF1F8, 0x5098, {20, 20, 8, 8, 8}},
    {0xF1F8, 0x5198, {20, 20, 8, 8, 8}}, {0xF1F8, 0x50A0, {22, 22, 9, 9, 9}}, {0xF1F8, 0x51A0, {22, 22, 9, 9, 9}},
    {0xF1F8, 0x50A8, {24, 24, 9, 9, 9}}, {0xF1F8, 0x51A8, {24, 24, 9, 9, 9}}, {0xF1F8, 0x50B0, {26, 26, 11, 11, 11}},
    {0xF1F8, 0x51B0, {26, 26, 11, 11, 11}}, {0xF1FF, 0x50B8, {24, 24, 8, 8, 8}}, {0xF1FF, 0x51B8, {24, 24, 8, 8, 8}},
    {0xF1FF, 0x50B9, {28, 28, 8, 8, 8}}, {0xF1FF, 0x51B9, {28, 28, 8, 8, 8}}, {0xFFF8, 0x4418, {12, 12, 8, 8, 8}},
    {0xFFF8, 0x4420, {14, 14, 9, 9, 9}}, {0xFFF8, 0x4428, {16, 16, 9, 9, 9}}, {0xFFF8, 0x4430, {18, 18, 11, 11, 11}},
    {0xFFF8, 0x4458, {12, 12, 8, 8, 8}}, {0xFFF8, 0x4460, {14, 14, 9, 9, 9}}, {0xFFF8, 0x4468, {16, 16, 9, 9, 9}},
    {0xFFF8, 0x4470, {18, 18, 11, 11, 11}}, {0xFFF8, 0x4498, {20, 20, 8, 8, 8}}, {0xFFF8, 0x44A0, {22, 22, 9, 9, 9}},
    {0xFFF8, 0x44A8, {24, 24, 9, 9, 9}}, {0xFFF8, 0x44B0, {26, 26, 11, 11, 11}}, {0xFFF8, 0x4010, {12, 12, 8, 8, 8}},
    {0xFFF8, 0x4018, {12, 12, 8, 8, 8}}, {0xFFFF, 0x401F, {12, 12, 8, 8, 8}}, {0xFFF8, 0x4020, {14, 14, 9, 9, 9}},
    {0xFFFF, 0x4027, {14, 14, 9, 9, 9}}, {0xFFF8, 0x4028, {16, 16, 9, 9, 9}}, {0xFFF8, 0x4030, {18, 18, 11, 11, 11}},
    {0xFFFF, 0x4038, {16, 16, 8, 8, 8}}, {0xFFFF, 0x4039, {20, 20, 8, 8, 8}}, {0xFFF8, 0x4050, {12, 12, 8, 8, 8}},
    {0xFFF8, 0x4058, {12, 12, 8, 8, 8}}, {0xFFF8, 0x4060, {14, 14, 9, 9, 9}}, {0xFFF8, 0x4068, {16, 16, 9, 9, 9}},
    {0xFFF8, 0x4070, {18, 18, 11, 11, 11}}, {0xFFFF, 0x4078, {16, 16, 8, 8, 8}}, {0xFFFF, 0x4079, {20, 20, 8, 8, 8}},
    {0xFFF8, 0x4090, {20, 20, 8, 8, 8}}, {0xFFF8, 0x4098, {20, 20, 8, 8, 8}}, {0xFFF8, 0x40A0, {22, 22, 9, 9, 9}},
    {0xFFF8, 0x40A8, {24, 24, 9, 9, 9}}, {0xFFF8, 0x40B0, {26, 26, 11, 11, 11}}, {0xFFFF, 0x40B8, {24, 24, 8, 8, 8}},
    {0xFFFF, 0x40B9, {28, 28, 8, 8, 8}}, {0xF1F8, 0xD108, {18, 18, 12, 12, 12}}, {0xF1FF, 0xD10F, {18, 18, 12, 12, 12}},
    {0xFFF8, 0xDF08, {18, 18, 12, 12, 12}}, {0xFFFF, 0xDF0F, {18, 18, 12, 12, 12}}, {0xF1F8, 0xD148, {18, 18, 12, 12, 12}},
    {0xF1F8, 0xD188, {30, 30, 12, 12, 12}}, {0xF1F8, 0x9108, {18, 18, 12, 12, 12}}, {0xF1FF, 0x910F, {18, 18, 12, 12, 12}},
    {0xFFF8, 0x9F08, {18, 18, 12, 12, 12}}, {0xFFFF, 0x9F0F, {18, 18, 12, 12, 12}}, {0xF1F8, 0x9148, {18, 18, 12, 12, 12}},
    {0xF1F8, 0x9188, {30, 30, 12, 12, 12}}, {0xF1F8, 0xB010, {8, 8, 6, 6, 6}}, {0xF1F8, 0xB018, {8, 8, 6, 6, 6}},
    {0xF1F8, 0xB020, {10, 10, 7, 7, 7}}, {0xF1F8, 0xB028, {12, 12, 7, 7, 7}}, {0xF1F8, 0xB030, {14, 14, 9, 9, 9}},
    {0xF1FF, 0xB039, {16, 16, 6, 6, 6}}, {0xF1FF, 0xB03C, {8, 8, 4, 4, 4}}, {0xF1F8, 0xB050, {8, 8, 6, 6, 6}},
    {0xF1F8, 0xB058, {8, 8, 6, 6, 6}}, {0xF1F8, 0xB060, {10, 10, 7, 7, 7}}, {0xF1F8, 0xB068, {12, 12, 7, 7, 7}},
    {0xF1F8, 0xB070, {14, 14, 9, 9, 9}}, {0xF1FF, 0xB079, {16, 16, 6, 6, 6}}, {0xF1FF, 0xB07A, {12, 12, 7, 7, 7}},
    {0xF1FF, 0xB07B, {14, 14, 9, 9, 9}}, {0xF1FF, 0xB07C, {8, 8, 4, 4, 4}}, {0xF1F8, 0xB090, {14, 14, 6, 6, 6}},
    {0xF1F8, 0xB0A8, {18, 18, 7, 7, 7}}, {0xF1FF, 0xB0BC, {14, 14, 6, 6, 6}}, {0xF1F8, 0xB0D0, {10, 10, 8, 8, 8}},
    {0xF1F8, 0xB0E8, {14, 14, 9, 9, 9}}, {0xF1FF, 0xB0FA, {14, 14, 9, 9, 9}}, {0xF1FF, 0xB0FB, {16, 16, 11, 11, 11}},
    {0xF1FF, 0xB0FC, {10, 10, 6, 6, 6}}, {0xF1F8, 0xB1D0, {14, 14, 8, 8, 8}}, {0xF1F8, 0xB1E8, {18, 18, 9, 9, 9}},
    {0xF1FF, 0xB1FC, {14, 14, 8, 8, 8}}, {0xFFF8, 0x0C00, {8, 8, 2, 2, 2}}, {0xFFF8, 0x0C18, {12, 12, 6, 6, 6}},
    {0xFFFF, 0x0C1F, {12, 12, 6, 6, 6}}, {0xFFF8, 0x0C20, {14, 14, 7, 7, 7}}, {0xFFFF, 0x0C27, {14, 14, 7, 7, 7}},
    {0xFFF8, 0x0C28, {16, 16, 7, 7, 7}}, {0xFFF8, 0x0C30, {18, 18, 9, 9, 9}}, {0xFFFF, 0x0C38, {16, 16, 6, 6, 6}},
    {0xFFFF, 0x0C39, {20, 20, 6, 6, 6}}, {0xFFFF, 0x0C3A, {0, 0, 7, 7, 7}}, {0xFFFF, 0x0C3B, {0, 0, 9, 9, 9}},
    {0xFFF8, 0x0C40, {8, 8, 2, 2, 2}}, {0xFFF8, 0x0C50, {12, 12, 6, 6, 6}}, {0xFFF8, 0x0C58, {12, 12, 6, 6, 6}},
    {0xFFF8, 0x0C60, {14, 14, 7, 7, 7}}, {0xFFF8, 0x0C68, {16, 16, 7, 7, 7}}, {0xFFF8, 0x0C70, {18, 18, 9, 9, 9}},
    {0xFFFF, 0x0C78, {16, 16, 6, 6, 6}}, {0xFFFF, 0x0C79, {20, 20, 6, 6, 6}}, {0xFFFF, 0x0C7A, {0, 0, 7, 7, 7}},
    {0xFFFF, 0x0C7B, {0, 0, 9, 9, 9}}, {0xFFF8, 0x0C80, {14, 12, 2, 2, 2}}, {0xFFF8, 0x0C90, {20, 20, 6, 6, 6}},
    {0xFFF8, 0x0C98, {20, 20, 6, 6, 6}}, {0xFFF8, 0x0CA0, {22, 22, 7, 7, 7}}, {0xFFF8, 0x0CA8, {24, 24, 7, 7, 7}},
    {0xFFF8, 0x0CB0, {26, 26, 9, 9, 9}}, {0xFFFF, 0x0CB8, {24, 24, 6, 6, 6}}, {0xFFFF, 0x0CB9, {28, 28, 6, 6, 6}},
    {0xFFFF, 0x0CBA, {0, 0, 7, 7, 7}}, {0xFFFF, 0x0CBB, {0, 0, 9, 9, 9}}, {0xF1FF, 0xB10F, {12, 12, 9, 9, 9}},
    {0xFFF8, 0xBF08, {12, 12, 9, 9, 9}}, {0xF1F8, 0xC018, {8, 8, 6, 6, 6}}, {0xF1F8, 0xC020, {10, 10, 7, 7, 7}},
    {0xF1F8, 0xC028, {12, 12, 7, 7, 7}}, {0xF1F8, 0xC030, {14, 14, 9, 9, 9}}, {0xF1FF, 0xC038, {12, 12, 6, 6, 6}},
    {0xF1FF, 0xC039, {16, 16, 6, 6, 6}}, {0xF1FF, 0xC03C, {10, 8, 4, 4, 4}}, {0xF1F8, 0xC050, {8, 8, 6, 6, 6}},
    {0xF1F8, 0xC058, {8, 8, 6, 6, 6}}, {0xF1F8, 0xC060, {10, 10, 7, 7, 7}}, {0xF1F8, 0xC068, {12, 12, 7, 7, 7}},
    {0xF1F8, 0xC070, {14, 14, 9, 9, 9}}, {0xF1FF, 0xC079, {16, 16, 6, 6, 6}}, {0xF1FF, 0xC07A, {12, 12, 7, 7, 7}},
    {0xF1FF, 0xC07B, {14, 14, 9, 9, 9}}, {0xF1FF, 0xC07C, {10, 8, 4, 4, 4}}, {0xF1F8, 0xC090, {14, 14, 6, 6, 6}},
    {0xF1F8, 0xC098, {14, 14, 6, 6, 6}}, {0xF1F8, 0xC0A0, {16, 16, 7, 7, 7}}, {0xF1F8, 0xC0A8, {18, 18, 7, 7, 7}},
    {0xF1F8, 0xC0B0, {20, 20, 9, 9, 9}}, {0xF1FF, 0xC0B8, {18, 18, 6, 6, 6}}, {0xF1FF, 0xC0B9, {22, 22, 6, 6, 6}},
    {0xF1FF, 0xC0BC, {16, 14, 6, 6, 6}}, {0xF1F8, 0x8018, {8, 8, 6, 6, 6}}, {0xF1F8, 0x8020, {10, 10, 7, 7, 7}},
    {0xF1F8, 0x8028, {12, 12, 7, 7, 7}}, {0xF1F8, 0x8030, {14, 14, 9, 9, 9}}, {0xF1FF, 0x8038, {12, 12, 6, 6, 6}},
    {0xF1FF, 0x8039, {16, 16, 6, 6, 6}}, {0xF1FF, 0x803C, {10, 8, 4, 4, 4}}, {0xF1F8, 0x8050, {8, 8, 6, 6, 6}},
    {0xF1F8, 0x8058, {8, 8, 6, 6, 6}}, {0xF1F8, 0x8060, {10, 10, 7, 7, 7}}, {0xF1F8, 0x8068, {12, 12, 7, 7, 7}},
    {0xF1F8, 0x8070, {14, 14, 9, 9, 9}}, {0xF1FF, 0x8078, {12, 12, 6, 6, 6}}, {0xF1FF, 0x8079, {16, 16, 6, 6, 6}},
    {0xF1FF, 0x807A, {12, 12, 7, 7, 7}}, {0xF1FF, 0x807B, {14, 14, 9, 9, 9}}, {0xF1FF, 0x807C, {10, 8, 4, 4, 4}},
    {0xF1F8, 0x8090, {14, 14, 6, 6, 6}}, {0xF1F8, 0x8098, {14, 14, 6, 6, 6}}, {0xF1F8, 0x80A0, {16, 16, 7, 7, 7}},
    {0xF1F8, 0x80A8, {18, 18, 7, 7, 7}}, {0xF1F8, 0x80B0, {20, 20, 9, 9, 9}}, {0xF1FF, 0x80B8, {18, 18, 6, 6, 6}},
    {0xF1FF, 0x80B9, {22, 22, 6, 6, 6}}, {0xF1FF, 0x80BC, {16, 14, 6, 6, 6}}, {0xF1F8, 0xC110, {12, 12, 8, 8, 8}},
    {0xF1F8, 0xC118, {12, 12, 8, 8, 8}}, {0xF1F8, 0xC120, {14, 14, 9, 9, 9}}, {0xF1F8, 0xC128, {16, 16, 9, 9, 9}},
    {0xF1F8, 0xC130, {18, 18, 11, 11, 11}}, {0xF1F8, 0xC150, {12, 12, 8, 8, 8}}, {0xF1F8, 0xC158, {12, 12, 8, 8, 8}},
    {0xF1F8, 0xC160, {14, 14, 9, 9, 9}}, {0xF1F8, 0xC168, {16, 16, 9, 9, 9}}, {0xF1F8, 0xC170, {18, 18, 11, 11, 11}},
    {0xF1F8, 0xC198, {20, 20, 8, 8, 8}}, {0xF1F8, 0xC1A0, {22, 22, 9, 9, 9}}, {0xF1F8, 0xC1A8, {24, 24, 9, 9, 9}},
    {0xF1F8, 0xC1B0, {26, 26, 11, 11, 11}}, {0xF1F8, 0x8110, {12, 12, 8, 8, 8}}, {0xF1F8, 0x8118, {12, 12, 8, 8, 8}},
    {0xF1F8, 0x8120, {14, 14, 9, 9, 9}}, {0xF1F8, 0x8128, {16, 16, 9, 9, 9}}, {0xF1F8, 0x8130, {18, 18, 11, 11, 11}},
    {0xF1F8, 0x8150, {12, 12, 8, 8, 8}}, {0xF1F8, 0x8158, {12, 12, 8, 8, 8}}, {0xF1F8, 0x8160, {14, 14, 9, 9, 9}},
    {0xF1F8, 0x8168, {16, 16, 9, 9, 9}}, {0xF1F8, 0x8170, {18, 18, 11, 11, 11}}, {0xF1F8, 0x8198, {20, 20, 8, 8, 8}},
    {0xF1F8, 0x81A0, {22, 22, 9, 9, 9}}, {0xF1F8, 0x81A8, {24, 24, 9, 9, 9}}, {0xF1F8, 0x81B0, {26, 26, 11, 11, 11}},
    {0xF1F8, 0xB110, {12, 12, 8, 8, 8}}, {0xF1F8, 0xB118, {12, 12, 8, 8, 8}}, {0xF1F8, 0xB120, {14, 14, 9, 9, 9}},
    {0xF1F8, 0xB128, {16, 16, 9, 9, 9}}, {0xF1F8, 0xB130, {18, 18, 11, 11, 11}}, {0xF1F8, 0xB150, {12, 12, 8, 8, 8}},
    {0xF1F8, 0xB158, {12, 12, 8, 8, 8}}, {0xF1F8, 0xB160, {14, 14, 9, 9, 9}}, {0xF1F8, 0xB168, {16, 16, 9, 9, 9}},
    {0xF1F8, 0xB170, {18, 18, 11, 11, 11}}, {0xF1F8, 0xB198, {20, 20, 8, 8, 8}}, {0xF1F8, 0xB1A0, {22, 22, 9, 9, 9}},
    {0xF1F8, 0xB1A8, {24, 24, 9, 9, 9}}, {0xF1F8, 0xB1B0, {26, 26, 11, 11, 11}}, {0xFFF8, 0x0200, {8, 8, 2, 2, 2}},
    {0xFFF8, 0x0218, {16, 16, 8, 8, 8}}, {0xFFF8, 0x0220, {18, 18, 9, 9, 9}}, {0xFFF8, 0x0228, {20, 20, 9, 9, 9}},
    {0xFFF8, 0x0230, {22, 22, 11, 11, 11}}, {0xFFF8, 0x0240, {8, 8, 2, 2, 2}}, {0xFFF8, 0x0268, {20, 20, 9, 9, 9}},
    {0xFFF8, 0x0270, {22, 22, 11, 11, 11}}, {0xFFF8, 0x0A00, {8, 8, 2, 2, 2}}, {0xFFF8, 0x0A18, {16, 16, 8, 8, 8}},
    {0xFFF8, 0x0A20, {18, 18, 9, 9, 9}}, {0xFFF8, 0x0A28, {20, 20, 9, 9, 9}}, {0xFFF8, 0x0A30, {22, 22, 11, 11, 11}},
    {0xFFF8, 0x0A40, {8, 8, 2, 2, 2}}, {0xFFF8, 0x0A68, {20, 20, 9, 9, 9}}, {0xFFF8, 0x0A70, {22, 22, 11, 11, 11}},
    {0xFFF8, 0x0000, {8, 8, 2, 2, 2}}, {0xFFF8, 0x0018, {16, 16, 8, 8, 8}}, {0xFFF8, 0x0020, {18, 18, 9, 9, 9}},
    {0xFFF8, 0x0028, {20, 20, 9, 9, 9}}, {0xFFF8, 0x0030, {22, 22, 11, 11, 11}}, {0xFFF8, 0x0040, {8, 8, 2, 2, 2}},
    {0xFFF8, 0x0058, {16, 16, 8, 8, 8}}, {0xFFF8, 0x0060, {18, 18, 9, 9, 9}}, {0xFFF8, 0x0068, {20, 20, 9, 9, 9}},
    {0xFFF8, 0x0070, {22, 22, 11, 11, 11}}, {0xFFF8, 0x0280, {14, 14, 2, 2, 2}}, {0xFFF8, 0x02A8, {32, 32, 9, 9, 9}},
    {0xFFF8, 0x0080, {16, 14, 2, 2, 2}}, {0xFFF8, 0x00A8, {32, 32, 9, 9, 9}}, {0xFFF8, 0x0A80, {16, 14, 2, 2, 2}},
    {0xFFF8, 0x0AA8, {32, 32, 9, 9, 9}}, {0xF1F8, 0xC100, {6, 6, 4, 4, 4}}, {0xF1F8, 0xC108, {18, 18, 16, 16, 16}},
    {0xFFF8, 0xCF08, {18, 18, 16, 16, 16}}, {0xF1FF, 0xC10F, {18, 18, 16, 16, 16}}, {0xFFFF, 0xCF0F, {18, 18, 16, 16, 16}},
    {0xF1F8, 0x8100, {6, 6, 4, 4, 4}}, {0xF1F8, 0x8108, {18, 18, 16, 16, 16}}, {0xFFF8, 0x8F08, {18, 18, 16, 16, 16}},
    {0xF1FF, 0x810F, {18, 18, 16, 16, 16}}, {0xFFFF, 0x8F0F, {18, 18, 16, 16, 16}}, {0xFFF8, 0x4800, {6, 6, 6, 6, 6}},
    {0xFFF8, 0x4810, {12, 12, 10, 10, 10}}, {0xFFF8, 0x4818, {12, 12, 10, 10, 10}}, {0xFFFF, 0x481F, {12, 12, 10, 10, 10}},
    {0xFFF8, 0x4820, {14, 14, 11, 11, 11}}, {0xFFFF, 0x4827, {14, 14, 11, 11, 11}}, {0xFFF8, 0x4828, {16, 16, 11, 11, 11}},
    {0xFFF8, 0x4830, {18, 18, 13, 13, 13}}, {0xFFFF, 0x4838, {16, 16, 10, 10, 10}}, {0xFFFF, 0x4839, {20, 20, 10, 10, 10}},
    {0xF1F8, 0x8140, {0, 0, 6, 6, 6}}, {0xF1F8, 0x8148, {0, 0, 13, 13, 13}}, {0xFFF8, 0x8F48, {0, 0, 13, 13, 13}},
    {0xF1FF, 0x814F, {0, 0, 13, 13, 13}}, {0xFFFF, 0x8F4F, {0, 0, 13, 13, 13}}, {0xF1F8, 0x8180, {0, 0, 8, 8, 8}},
    {0xF1F8, 0x8188, {0, 0, 13, 13, 13}}, {0xFFF8, 0x8F88, {0, 0, 13, 13, 13}}, {0xF1FF, 0x818F, {0, 0, 13, 13, 13}},
    {0xFFFF, 0x8F8F, {0, 0, 13, 13, 13}}, {0xF1F8, 0xC0C0, {38, 30, 27, 27, 27}}, {0xF1F8, 0xC1C0, {38, 32, 27, 27, 27}},
    {0xF1F8, 0x80C0, {140, 108, 44, 44, 44}}, {0xF1F8, 0x81C0, {158, 122, 56, 56, 56}}, {0xFFF8, 0x4C00, {0, 0, 43, 43, 43}},
    {0xFFF8, 0x4C40, {0, 0, 84, 84, 84}}, {0xF1F8, 0xC0D0, {42, 34, 31, 31, 31}}, {0xF1F8, 0xC1D0, {42, 36, 31, 31, 31}},
    {0xF1F8, 0x80D0, {144, 112, 48, 48, 48}}, {0xF1F8, 0x81D0, {162, 126, 60, 60, 60}}, {0xFFF8, 0x4C10, {0, 0, 47, 47, 47}},
    {0xFFF8, 0x4C50, {0, 0, 88, 88, 88}}, {0xF1F8, 0xC0D8, {42, 34, 31, 31, 31}}, {0xF1F8, 0xC1D8, {42, 36, 31, 31, 31}},
    {0xF1F8, 0x80D8, {144, 112, 48, 48, 48}}, {0xF1F8, 0x81D8, {162, 126, 60, 60, 60}}, {0xFFF8, 0x4C18, {0, 0, 47, 47, 47}},
    {0xFFF8, 0x4C58, {0, 0, 88, 88, 88}}, {0xF1F8, 0xC0E0, {44, 36, 32, 32, 32}}, {0xF1F8, 0xC1E0, {44, 38, 32, 32, 32}},
    {0xF1F8, 0x80E0, {146, 114, 49, 49, 49}}, {0xF1F8, 0x81E0, {164, 128, 61, 61, 61}}, {0xFFF8, 0x4C20, {0, 0, 48, 48, 48}},
    {0xFFF8, 0x4C60, {0, 0, 89, 89, 89}}, {0xF1F8, 0xC0E8, {46, 38, 32, 32, 32}}, {0xF1F8, 0xC1E8, {46, 40, 32, 32, 32}},
    {0xF1F8, 0x80E8, {148, 116, 49, 49, 49}}, {0xF1F8, 0x81E8, {166, 130, 61, 61, 61}}, {0xFFF8, 0x4C28, {0, 0, 48, 48, 48}},
    {0xFFF8, 0x4C68, {0, 0, 89, 89, 89}}, {0xF1F8, 0xC0F0, {48, 40, 34, 34, 34}}, {0xF1F8, 0xC1F0, {48, 42, 34, 34, 34}},
    {0xF1F8, 0x80F0, {150, 118, 51, 51, 51}}, {0xF1F8, 0x81F0, {168, 132, 63, 63, 63}}, {0xFFF8, 0x4C30, {0, 0, 50, 50, 50}},
    {0xFFF8, 0x4C70, {0, 0, 91, 91, 91}}, {0xF1FF, 0xC0F8, {46, 38, 31, 31, 31}}, {0xF1FF, 0xC1F8, {46, 40, 31, 31, 31}},
    {0xF1FF, 0x80F8, {148, 116, 48, 48, 48}}, {0xF1FF, 0x81F8, {166, 130, 60, 60, 60}}, {0xFFFF, 0x4C38, {0, 0, 47, 47, 47}},
    {0xFFFF, 0x4C78, {0, 0, 88, 88, 88}}, {0xF1FF, 0xC0F9, {50, 42, 31, 31, 31}}, {0xF1FF, 0xC1F9, {50, 44, 31, 31, 31}},
    {0xF1FF, 0x80F9, {152, 120, 48, 48, 48}}, {0xF1FF, 0x81F9, {170, 134, 60, 60, 60}}, {0xFFFF, 0x4C39, {0, 0, 47, 47, 47}},
    {0xFFFF, 0x4C79, {0, 0, 88, 88, 88}}, {0xF1FF, 0xC0FA, {46, 38, 32, 32, 32}}, {0xF1FF, 0xC1FA, {46, 40, 32, 32, 32}},
    {0xF1FF, 0x80FA, {148, 116, 49, 49, 49}}, {0xF1FF, 0x81FA, {166, 130, 61, 61, 61}}, {0xFFFF, 0x4C3A, {0, 0, 48, 48, 48}},
    {0xFFFF, 0x4C7A, {0, 0, 89, 89, 89}}, {0xF1FF, 0xC0FB, {48, 40, 34, 34, 34}}, {0xF1FF, 0xC1FB, {48, 42, 34, 34, 34}},
    {0xF1FF, 0x80FB, {150, 118, 51, 51, 51}}, {0xF1FF, 0x81FB, {168, 132, 63, 63, 63}}, {0xFFFF, 0x4C3B, {0, 0, 50, 50, 50}},
    {0xFFFF, 0x4C7B, {0, 0, 91, 91, 91}}, {0xF1FF, 0xC0FC, {42, 34, 29, 29, 29}}, {0xF1FF, 0xC1FC, {42, 36, 29, 29, 29}},
    {0xF1FF, 0x80FC, {144, 112, 46, 46, 46}}, {0xF1FF, 0x81FC, {162, 126, 58, 58, 58}}, {0xFFFF, 0x4C3C, {0, 0, 47, 47, 47}},
    {0xFFFF, 0x4C7C, {0, 0, 88, 88, 88}},
};

// Expands each row into all the opcode words it covers and looks up each word in the handler table
// and the five cycle tables. Rows may overlap, for example 0xF1F8/0xD118 and 0xF1FF/0xD11F.
// Overlapping rows must agree on their counts, since the same table entry is compared with both,
// and such a word is counted once for each row.
TEST_F(m68k_core, member_rows_hold_their_counts_at_every_word) {
    int words = 0, mismatches = 0;
    for (const member_row& row : member_rows) {
        // The mask is held in 32 bits, so its complement also sets the upper sixteen. Trimming to
        // 0xFFFF keeps every generated word a valid index below 0x10000. A mask of 0xF1F8 leaves
        // 0x0E07, six free bits and so 64 words, while 0xFFFF leaves none and gives a single word.
        const std::uint32_t free_bits = ~row.mask & 0xFFFF;
        std::uint32_t subset = 0;
        // The body has to run before the test because subset 0 is both the first combination and
        // the end marker. With a full mask that one pass is the whole row.
        do {
            const std::uint32_t word = row.match | subset;
            ++words;
            // A handler is required even where the row holds zeros for some models. Those words
            // are legal on other models, so the model check has to happen in the handler at run
            // time and not through the illegal-opcode entry.
            bool same = m68k_handler_table[word] != &m68k_illegal_opcode_handler;
            for (int k = 0; k < 5; ++k) same = same && m68k_cycle_tables[k][word] == row.cycles[k];
            if (!same) {
                ++mismatches;
                ADD_FAILURE() << std::hex << "word " << word << " of row " << row.match << "/" << row.mask;
            }
            // Steps to the next combination of free bits and skips the fixed ones, since the
            // subtraction carries straight across the gaps. With free_bits 0x0E07, subset goes 0,
            // 1, 2 and on to 7, then to 0x0200, and finally from 0x0E07 back to 0, which ends the
            // loop.
            subset = (subset - free_bits) & free_bits;
        } while (subset != 0);
    }
    // The exact row count makes a dropped or added row show up, so it has to change together with
    // the table. The floor on words guards the expansion itself: a loop that visited just one word
    // per row would give 589 and fail.
    EXPECT_EQ(std::size(member_rows), 589u);
    EXPECT_GT(words, 10000);
    // ADD_FAILURE does not stop the test, so each bad word has already been reported with its row.
    // This line adds the total.
    EXPECT_EQ(mismatches, 0);
}

// Bit positions of the five condition codes in the low byte of the status register. Together they
// make 0x1F, the mask used below to keep the system byte out of flag comparisons.
constexpr std::uint32_t X = 0x10, N = 0x08, Z = 0x04, V = 0x02, C = 0x01;

// One instruction from a program at 0x400; returns the cycles it took.
struct step_case {
    const char* what;
    // Opcode word first, then its extension words, placed from 0x400 upwards.
    std::vector<std::uint32_t> program;
    // D0 is the destination in these cases and D1 the source where there is one. The starting
    // flags matter as much as the operands, because several expectations are about a flag that
    // must survive.
    std::uint32_t d0, d1, ccr_before;
    // The full 32 bits of D0 are compared, so a byte or word operation that disturbs the upper
    // part of the register fails too.
    std::uint32_t d0_after, ccr_after;
};

// Runs each row as a single instruction on a freshly started 68000 and compares the whole of D0
// and all five flags, so both a missing flag and an extra one fail.
TEST_F(m68k_core, arithmetic_and_logic_flags) {
    // The byte sum 7F+01 gives 80: as signed values 127+1 wraps to -128, so N and V are set, but
    // there is no carry out, so X and C stay clear, and the upper 24 bits remain ABCDEF. ADDX,
    // SUBX and NEGX may clear Z but not set it, which lets a chain of them report zero for a whole
    // multi-word number. FF+00+X gives 00 in both ADDX rows, and Z ends as it began. The compares
    // and logical operations leave X alone.
    const step_case cases[] = {
        {"ADD.B D1,D0 7F+01", {0xD001}, 0xABCDEF7F, 0x01, 0, 0xABCDEF80, N | V},
        {"ADD.W D1,D0 FFFF+1", {0xD041}, 0x1234FFFF, 0x0001, 0, 0x12340000, X | Z | C},
        {"ADD.L 7FFFFFFF+1", {0xD081}, 0x7FFFFFFF, 1, 0, 0x80000000, N | V},
        {"SUB.L D1,D0 0-1", {0x9081}, 0, 1, 0, 0xFFFFFFFF, X | N | C},
        {"SUB.B D1,D0 80-01", {0x9001}, 0x80, 0x01, 0, 0x7F, V},
        {"NEGX.B D0 of 0 with X", {0x4000}, 0x00, 0, X | Z, 0xFF, X | N | C},
        {"NEG.B D0 of 80", {0x4400}, 0x80, 0, 0, 0x80, X | N | V | C},
        {"NEG.L D0 of 0", {0x4480}, 0, 0, X | C, 0, Z},
        {"NEGX.L D0 of 0, Z clear stays", {0x4080}, 0, 0, 0, 0, 0},
        {"ADDX.B zero result keeps Z set", {0xD101}, 0xFF, 0x00, X | Z, 0x00, X | Z | C},
        {"ADDX.B zero result keeps Z clear", {0xD101}, 0xFF, 0x00, X, 0x00, X | C},
        {"SUBX.W D1,D0 with X, Z clear stays", {0x9141}, 0x0005, 0x0004, X, 0x0000, 0},
        {"CMP.B D1,D0 00-01 keeps X", {0xB001}, 0x00, 0x01, X, 0x00, X | N | C},
        {"CMP.W equal words", {0xB041}, 0x11110005, 0x22220005, 0, 0x11110005, Z},
        {"AND.B D1,D0 F0&0F", {0xC001}, 0x123456F0, 0x0F, V | C, 0x12345600, Z},
        {"OR.W #8000,D0 keeps X", {0x807C, 0x8000}, 0, 0, X | V | C, 0x8000, X | N},
        {"EOR.L D0,D0", {0xB180}, 0xDEADBEEF, 0, N, 0, Z},
        {"ADDI.B #1,D0 FF", {0x0600, 0x0001}, 0x123456FF, 0, 0, 0x12345600, X | Z | C},
        {"SUBI.W #1 of 8000", {0x0440, 0x0001}, 0x8000, 0, 0, 0x7FFF, V},
        {"CMPI.L #5 equal keeps X", {0x0C80, 0x0000, 0x0005}, 5, 0, X, 5, X | Z},
        {"ANDI.B #0F keeps upper bits", {0x0200, 0xAB0F}, 0x12345678, 0, X, 0x12345608, X},
        {"NOT.W D0", {0x4640}, 0x1234FF00, 0, 0, 0x123400FF, 0},
        {"ADDQ.B #8,D0 F8", {0x5000}, 0xF8, 0, 0, 0x00, X | Z | C},
        {"ADDQ.B #1,D0 7F", {0x5200}, 0x7F, 0, 0, 0x80, N | V},
        {"EXT.W D0 80", {0x4880}, 0x12345680, 0, 0, 0x1234FF80, N},
        {"EXT.L D0 8000", {0x48C0}, 0x00008000, 0, 0, 0xFFFF8000, N},
        {"SWAP D0", {0x4840}, 0x00008000, 0, Z, 0x80000000, N},
        {"MOVEQ #-1,D0", {0x70FF}, 0, 0, Z, 0xFFFFFFFF, N},
        {"CLR.B D0 keeps X", {0x4200}, 0xFFFFFFFF, 0, X | N, 0xFFFFFF00, X | Z},
        {"TST.L D0", {0x4A80}, 0x80000000, 0, V | C, 0x80000000, N},
        {"TAS D0", {0x4AC0}, 0x00, 0, 0, 0x80, Z},
        {"MOVE #1F,CCR", {0x44FC, 0x001F}, 0, 0, 0, 0, X | N | Z | V | C},
        {"MOVE #FFE0,CCR", {0x44FC, 0xFFE0}, 0, 0, X | N | Z | V | C, 0, 0},
        {"ANDI #FF10,CCR", {0x023C, 0xFF10}, 0, 0, X | N | Z | V | C, 0, X},
    };
    for (const step_case& c : cases) {
        // The rows share the same assertion lines, so the name attached here is what tells which
        // case failed.
        SCOPED_TRACE(c.what);
        start(M68000);
        memory.words(0x400, c.program);
        m68k_core_set_reg(0, c.d0);
        m68k_core_set_reg(1, c.d1);
        m68k_set_ccr(c.ccr_before);
        // A budget of one cycle runs exactly one instruction: the instruction is completed even
        // though it costs more than the budget, and then the budget is spent.
        m68k_core_execute(1);
        EXPECT_EQ(reg(0), c.d0_after);
        // Register 17 is the status register. Its upper byte holds the supervisor bit and
        // interrupt mask, which are not under test here, so only the five flags are kept.
        EXPECT_EQ(reg(17) & 0x1F, c.ccr_after);
    }
}

// Address registers are changed as full 32-bit values whatever the operation size, and the first
// four rows expect the flags untouched. The two CMPA rows do the opposite: A0 stays, and N, Z, V
// and C are set from the comparison while X is kept.
TEST_F(m68k_core, address_register_arithmetic_touches_no_flag) {
    struct {
        std::vector<std::uint32_t> program;
        // A word source is sign-extended before use, so adding FFFF to 0x100 gives 0xFF. SUBA.W
        // takes just the low word of D1, 0001 out of 0x12340001. SUBQ.W from 0 reaches FFFFFFFF,
        // not 0000FFFF. The last row would set Z if only the low words were compared, but 0x10000
        // against 0 expects Z clear.
        std::uint32_t a0, d1, a0_after, ccr_after;
    } cases[] = {
        {{0x5348}, 0, 0, 0xFFFFFFFF, 0x1F},          // SUBQ.W #1,A0
        {{0x5248}, 0xFFFF, 0, 0x10000, 0x1F},        // ADDQ.W #1,A0
        {{0xD0FC, 0xFFFF}, 0x100, 0, 0xFF, 0x1F},    // ADDA.W #FFFF,A0
        {{0x90C1}, 0x100, 0x12340001, 0xFF, 0x1F},   // SUBA.W D1,A0
        {{0xB0FC, 0xFFFF}, 0xFFFFFFFF, 0, 0xFFFFFFFF, 0x14},  // CMPA.W #FFFF,A0: Z, X kept
        {{0xB0C1}, 0x10000, 0, 0x10000, 0x10},       // CMPA.W D1,A0: the upper word counts
    };
    for (const auto& c : cases) {
        start(M68000);
        memory.words(0x400, c.program);
        m68k_core_set_reg(8, c.a0);
        m68k_core_set_reg(1, c.d1);
        // All five flags start set, so an instruction that rewrites them as data arithmetic would
        // is caught. SUBQ.W of 1 from 0 on a data register would leave X, N and C, which is 0x19
        // and not 0x1F.
        m68k_set_ccr(0x1F);
        m68k_core_execute(1);
        EXPECT_EQ(reg(8), c.a0_after) << std::hex << c.program[0];
        EXPECT_EQ(reg(17) & 0x1F, c.ccr_after) << std::hex << c.program[0];
    }
}

// Checks which bus accesses an instruction makes, in which order, and where its address registers
// end up. The log lists kind, width in bits, address and value, beginning with the opcode fetch.
// Writes made by the test itself through poke16 or at do not appear in it.
TEST_F(m68k_core, memory_operands_address_once_in_order) {
    // ADD.W D0,(A0)+: one read and one write at A0, then A0 two higher.
    start(M68000, {0xD158});
    m68k_core_set_reg(8, 0x2000);
    m68k_core_set_reg(0, 1);
    memory.poke16(0x2000, 0x00FF);
    m68k_core_execute(1);
    // Comparing the entire log rules out a repeated read or a stray access as well as a wrong
    // order. The word 00FF plus 1 carries into the upper byte, giving 0x100.
    EXPECT_EQ(memory.log, (std::vector<bus_access>{{'r', 16, 0x400, 0xD158}, {'r', 16, 0x2000, 0xFF}, {'w', 16, 0x2000, 0x100}}));
    EXPECT_EQ(reg(8), 0x2002u);

    // CLR.W (A0): one write, no read.
    start(M68010, {0x4250});
    m68k_core_set_reg(8, 0x2000);
    m68k_core_execute(1);
    EXPECT_EQ(memory.log, (std::vector<bus_access>{{'r', 16, 0x400, 0x4250}, {'w', 16, 0x2000, 0}}));

    // EORI.B #FF,-(A7) and TAS (A7)+ step A7 by 2.
    start(M68000, {0x0A27, 0x00FF, 0x4ADF});
    memory.at(0xFFE) = 0x0F;
    m68k_core_execute(1);
    EXPECT_EQ(reg(15), 0xFFEu);
    EXPECT_EQ(memory.at(0xFFE), 0xF0);
    // Cleared between the two instructions so that TAS has a zero to test.
    memory.at(0xFFE) = 0x00;
    m68k_core_execute(1);
    EXPECT_EQ(reg(15), 0x1000u);
    EXPECT_EQ(memory.at(0xFFE), 0x80);
    // Z describes the byte as TAS found it, 00, not the 80 it wrote back. Flags taken from the
    // written value would give N here.
    EXPECT_EQ(reg(17) & 0x1F, Z);

    // ADDX.B -(A7),-(A7): source at A7-2, destination at A7-4, written there.
    start(M68000, {0xDF0F});
    memory.at(0xFFE) = 0x01;
    memory.at(0xFFC) = 0x02;
    m68k_core_execute(1);
    EXPECT_EQ(reg(15), 0xFFCu);
    EXPECT_EQ(memory.writes(), (std::vector<bus_access>{{'w', 8, 0xFFC, 3}}));

    // CMPM.B (A7)+,(A7)+ reads A7 then A7 + 2; CMPM.B (A7)+,(A1)+ steps A1 by 1.
    start(M68000, {0xBF0F, 0xB30F});
    m68k_core_execute(1);
    // Entry 0 of the log is the opcode fetch, so the operand reads are entries 1 and 2. The source
    // comes first.
    EXPECT_EQ(memory.log[1], (bus_access{'r', 8, 0x1000, 0}));
    EXPECT_EQ(memory.log[2], (bus_access{'r', 8, 0x1002, 0}));
    EXPECT_EQ(reg(15), 0x1004u);
    m68k_core_set_reg(9, 0x3000);
    m68k_core_execute(1);
    EXPECT_EQ(reg(15), 0x1006u);
    EXPECT_EQ(reg(9), 0x3001u);

    // CMPI.W #,(d16,PC) on a 68020: the base is its own displacement word, after the immediate.
    start(M68020, {0x0C7A, 0x1234, 0x0010});
    memory.poke16(0x414, 0x1234);
    m68k_core_execute(1);
    EXPECT_EQ(memory.log.back(), (bus_access{'r', 16, 0x414, 0x1234}));
    EXPECT_EQ(reg(17) & Z, Z);
}

// Opcodes that exist only on later models must raise the illegal-instruction exception on these
// three, with the flags intact and no extension word read. An early fetch would show on the bus
// and would move the program counter before the exception is taken.
TEST_F(m68k_core, model_gated_forms_raise_before_any_fetch) {
    const std::uint32_t gated[] = {0x0C3A, 0x4A48, 0x4A7C, 0x8348, 0x8380, 0x4C01, 0x4C41};
    for (std::uint32_t model : {M68000, M68010, SCC68070}) {
        for (std::uint32_t word : gated) {
            start(model, {word, 0x1111, 0x2222});
            // Address 0x10 is vector 4, illegal instruction. Arriving at 0x2000 shows that this
            // vector was used.
            memory.poke32(0x10, 0x2000);
            m68k_set_ccr(0x1F);
            m68k_core_execute(1);
            EXPECT_EQ(reg(16), 0x2000u) << std::hex << word;
            EXPECT_EQ(reg(17) & 0x1F, 0x1Fu);
            // The word after the opcode sits at 0x402. The log still contains other reads, such as
            // the opcode itself, so the check looks for this one address and does not demand an
            // empty log.
            for (const bus_access& x : memory.log) EXPECT_FALSE(x.kind == 'r' && x.address == 0x402) << std::hex << word;
        }
    }
    // TST.W A0 runs on the 68020 class, the 68LC040 included.
    for (std::uint32_t model : {M68020, M68LC040}) {
        start(model, {0x4A48});
        // The value is negative as a word but positive as a long, so N shows that the word size
        // was applied. The program counter at 0x402 shows that one word was consumed.
        m68k_core_set_reg(8, 0x12348000);
        m68k_core_execute(1);
        EXPECT_EQ(reg(16), 0x402u);
        EXPECT_EQ(reg(17) & 0x1F, N);
    }
}

// Evaluates every condition code against eight flag settings twice, once through
// m68k_condition_true and once by running Scc, so that the function and the instruction cannot
// drift apart unnoticed.
TEST_F(m68k_core, sixteen_conditions) {
    // cc against the CCR values that make it true.
    const std::uint32_t ccr_values[] = {0, C, Z, N, V, N | V, Z | N, C | Z};
    for (std::uint32_t cc = 0; cc < 16; ++cc) {
        for (std::uint32_t ccr : ccr_values) {
            const bool c = ccr & C, z = ccr & Z, n = ccr & N, v = ccr & V;
            // Indexed by cc, with each odd entry the opposite of the even one before it. For Z
            // alone, entry 12 is true because n equals v, entry 14 is false because z is set, and
            // entry 15 is true.
            const bool expect[16] = {true, false, !c && !z, c || z, !c, c, !z, z, !v, v, !n, n,
                                     n == v, n != v, n == v && !z, z || n != v};
            // The condition number goes into bits 8 to 11 of the opcode, so cc 7 gives 0x57C0, SEQ
            // D0. The shift binds tighter than the OR.
            start(M68000, {0x50C0 | cc << 8});
            m68k_core_set_reg(0, 0x12345678);
            m68k_set_ccr(ccr);
            // Asked before the instruction runs, while the CCR is still exactly the value just
            // set.
            EXPECT_EQ(m68k_condition_true(cc), expect[cc]) << cc << " " << ccr;
            m68k_core_execute(1);
            // Scc writes a whole byte, FF or 00, and the upper 24 bits of D0 must keep 0x123456.
            EXPECT_EQ(reg(0), expect[cc] ? 0x123456FFu : 0x12345600u) << cc << " " << ccr;
        }
    }
    // Scc to memory writes one byte and never reads it; (A7)+ steps 2.
    start(M68000, {0x56DF});  // SNE (A7)+
    m68k_core_execute(1);
    // Two entries are the opcode fetch and the write. The FF that follows also relies on Z being
    // clear after start, since the condition is "not equal".
    EXPECT_EQ(memory.log.size(), 2u);
    EXPECT_EQ(memory.log[1], (bus_access{'w', 8, 0x1000, 0xFF}));
    EXPECT_EQ(reg(15), 0x1002u);
}

struct cycle_case {
    const char* what;
    std::uint32_t model;
    std::vector<std::uint32_t> program;
    // The starting D0 and flags select the path where the cost depends on them: the loop count for
    // DBcc and the condition for Scc.
    std::uint32_t d0, ccr;
    std::int32_t cycles;
};

// Compares the cost returned by execute for instructions whose count depends on the model, the
// operand value or the path taken, and so is not always the plain table entry.
TEST_F(m68k_core, cycles_with_their_exceptions) {
    // DBcc has three costs: condition true, branch taken and counter expired, 12, 10 and 14 on the
    // 68000. MULU on the 68000 adds 2 for each set bit of the source, so FFFF with sixteen ones
    // costs 42+32. MULS depends on the pattern of the bits and not on how many are set: FFFF adds
    // 2, while 5555 adds 30. The SCC68070 and 68020 rows expect no such addition, and DIVU.W is
    // charged a flat 144.
    const cycle_case cases[] = {
        {"ADD.L D1,D0", M68000, {0xD081}, 0, 0, 6},
        {"ADD.L #1,D0", M68000, {0xD0BC, 0, 1}, 0, 0, 16},
        {"ADD.W #imm,D0", M68000, {0xD07C, 1}, 0, 0, 10},
        {"ADD.W #imm,D0 68010", M68010, {0xD07C, 1}, 0, 0, 8},
        {"CMP.L #imm,D0", M68000, {0xB0BC, 0, 1}, 0, 0, 14},
        {"SUBQ.W #1,A0", M68000, {0x5348}, 0, 0, 8},
        {"SUBQ.W #1,A0 68010", M68010, {0x5348}, 0, 0, 4},
        {"ADDQ.W #1,A0", M68000, {0x5248}, 0, 0, 4},
        {"ANDI.L #,D0", M68000, {0x0280, 0, 1}, 0, 0, 14},
        {"ORI.L #,D0 68010", M68010, {0x0080, 0, 1}, 0, 0, 14},
        {"DBT true", M68000, {0x50C8, 0xFFFE}, 0, 0, 12},
        {"DBF branch", M68000, {0x51C8, 0xFFFE}, 2, 0, 10},
        {"DBF expired", M68000, {0x51C8, 0xFFFE}, 0, 0, 14},
        {"DBT true 68010", M68010, {0x50C8, 0xFFFE}, 0, 0, 12},
        {"DBF branch 68010", M68010, {0x51C8, 0xFFFE}, 2, 0, 12},
        {"DBF expired 68010", M68010, {0x51C8, 0xFFFE}, 0, 0, 18},
        {"DBT true 68020", M68020, {0x50C8, 0xFFFE}, 0, 0, 6},
        {"DBF branch 68020", M68020, {0x51C8, 0xFFFE}, 2, 0, 6},
        {"DBF expired 68020", M68020, {0x51C8, 0xFFFE}, 0, 0, 10},
        {"SEQ D0 true", M68000, {0x57C0}, 0, Z, 6},
        {"SEQ D0 false", M68000, {0x57C0}, 0, 0, 4},
        {"ST D0", M68000, {0x50C0}, 0, 0, 6},
        {"MULU.W #0,D0", M68000, {0xC0FC, 0x0000}, 0, 0, 42},
        {"MULU.W #FFFF,D0", M68000, {0xC0FC, 0xFFFF}, 0, 0, 42 + 32},
        {"MULU.W #FFFF,D0 68020", M68020, {0xC0FC, 0xFFFF}, 0, 0, 29},
        {"MULS.W #1,D0", M68000, {0xC1FC, 0x0001}, 0, 0, 42 + 2},
        {"MULS.W #FFFF,D0", M68000, {0xC1FC, 0xFFFF}, 0, 0, 42 + 2},
        {"MULS.W #5555,D0", M68000, {0xC1FC, 0x5555}, 0, 0, 42 + 30},
        {"MULS.W #AAAA,D0", M68000, {0xC1FC, 0xAAAA}, 0, 0, 42 + 30},
        {"MULS.W #5555,D0 68010", M68010, {0xC1FC, 0x5555}, 0, 0, 36 + 30},
        {"MULS.W #5555,D0 SCC68070", SCC68070, {0xC1FC, 0x5555}, 0, 0, 36},
        {"DIVU.W #1,D0", M68000, {0x80FC, 0x0001}, 5, 0, 144},
    };
    for (const cycle_case& c : cases) {
        SCOPED_TRACE(c.what);
        start(c.model);
        memory.words(0x400, c.program);
        m68k_core_set_reg(0, c.d0);
        m68k_set_ccr(c.ccr);
        // The return value is the full cost of the instruction, not the budget of one, which is
        // what makes it usable as a measurement.
        EXPECT_EQ(m68k_core_execute(1), c.cycles);
    }
    // DBF with displacement -2 counts down to its own word and falls through at -1.
    start(M68000, {0x51C8, 0xFFFE});
    m68k_core_set_reg(0, 0xABCD0002);
    EXPECT_EQ(m68k_core_execute(10 + 10 + 14), 34);
    EXPECT_EQ(reg(0), 0xABCDFFFFu);
    EXPECT_EQ(reg(16), 0x404u);
}

// Covers binary-coded decimal add, subtract and negate, including bytes that are not valid
// decimal. The Motorola manuals leave N and V undefined for these instructions, so those two
// expectations fix the behaviour of this core.
TEST_F(m68k_core, decimal_steps) {
    struct {
        const char* what;
        // The source s goes to D1 and the destination d to the low byte of D0. As an example,
        // 45+38 is 7D in binary; the low digit passed 9, so 6 is added and the result is 83. For
        // 00-01 the borrow wraps to 99 with X and C set. As with ADDX, a zero result leaves Z as
        // it was, which is why 99+01 starts with Z set.
        std::uint32_t word, s, d, ccr_before, result, ccr_after;
    } cases[] = {
        {"ABCD 45+38", 0xC101, 0x45, 0x38, 0, 0x83, N | V},
        {"ABCD 99+01", 0xC101, 0x01, 0x99, Z, 0x00, X | Z | C},
        {"ABCD 45+45", 0xC101, 0x45, 0x45, 0, 0x90, N | V},
        {"ABCD FF+FF+X", 0xC101, 0xFF, 0xFF, X, 0x65, X | C},
        {"ABCD 99+99+X", 0xC101, 0x99, 0x99, X, 0x99, X | N | V | C},
        {"SBCD 00-01", 0x8101, 0x01, 0x00, 0, 0x99, X | N | C},
        {"SBCD 99-01", 0x8101, 0x01, 0x99, 0, 0x98, N | V},
        {"SBCD 00-10", 0x8101, 0x10, 0x00, 0, 0x90, X | N | V | C},
        {"SBCD 80-01", 0x8101, 0x01, 0x80, 0, 0x79, 0},
        {"SBCD 45-12-X", 0x8101, 0x12, 0x45, X, 0x32, 0},
        {"NBCD 00 X", 0x4800, 0, 0x00, X | Z, 0x99, X | N | C},
        {"NBCD 99 X", 0x4800, 0, 0x99, X | Z, 0x00, X | Z | C},
        {"NBCD 20", 0x4800, 0, 0x20, 0, 0x80, X | N | V | C},
        {"NBCD 10", 0x4800, 0, 0x10, 0, 0x90, X | N | C},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        start(M68000, {c.word});
        // The upper three bytes are filled with a pattern so that an operation reaching beyond the
        // byte would be seen.
        m68k_core_set_reg(0, 0xAABBCC00 | c.d);
        m68k_core_set_reg(1, c.s);
        m68k_set_ccr(c.ccr_before);
        m68k_core_execute(1);
        EXPECT_EQ(reg(0), 0xAABBCC00 | c.result);
        EXPECT_EQ(reg(17) & 0x1F, c.ccr_after);
    }
    // NBCD (A0) of 0 with X clear: nothing written, C and X clear, N set, Z kept.
    for (std::uint32_t z : {0u, Z}) {
        start(M68000, {0x4810});
        m68k_core_set_reg(8, 0x2000);
        // V and C start set so that their clearing can be observed, and X starts clear because
        // with X set the result would be 99 and would be written. Both values of Z are tried to
        // show that it is carried through rather than set by the zero byte.
        m68k_set_ccr(V | C | z);
        m68k_core_execute(1);
        EXPECT_TRUE(memory.writes().empty());
        EXPECT_EQ(reg(17) & 0x1F, N | z);
    }
    // ABCD -(A7),-(A7): bytes at A7-2 and A7-4, written at A7-4.
    start(M68000, {0xCF0F});
    memory.at(0xFFE) = 0x12;
    memory.at(0xFFC) = 0x34;
    m68k_core_execute(1);
    EXPECT_EQ(memory.writes(), (std::vector<bus_access>{{'w', 8, 0xFFC, 0x46}}));
    EXPECT_EQ(reg(15), 0xFFCu);
}

// PACK turns two bytes into one by keeping the low four bits of each, and UNPK spreads one byte
// into two. Both add the adjustment word: PACK before it drops the upper halves, UNPK after it has
// spread the digits.
TEST_F(m68k_core, pack_and_unpack) {
    // PACK -(A0),-(A1),#0: the higher byte is the high half.
    start(M68020, {0x8348, 0x0000});
    m68k_core_set_reg(8, 0x2000);
    m68k_core_set_reg(9, 0x3000);
    memory.at(0x1FFF) = 0x31;
    memory.at(0x1FFE) = 0x32;
    m68k_core_execute(1);
    EXPECT_EQ(memory.at(0x2FFF), 0x12);
    EXPECT_EQ(reg(8), 0x1FFEu);
    EXPECT_EQ(reg(9), 0x2FFFu);

    // UNPK D0,D1,#3030 on 47, then UNPK -(A0),-(A1) lands the high byte higher.
    start(M68020, {0x8380, 0x3030, 0x8388 | 1 << 9, 0x3030});
    m68k_core_set_reg(0, 0x47);
    m68k_core_set_reg(1, 0xFFFF0000);
    m68k_core_execute(1);
    EXPECT_EQ(reg(1), 0xFFFF3437u);
    m68k_core_set_reg(8, 0x2000);
    m68k_core_set_reg(9, 0x3000);
    // 59 spreads to 0509 and becomes 3539 after the adjustment. One source byte gives two result
    // bytes here.
    memory.at(0x1FFF) = 0x59;
    m68k_core_execute(1);
    EXPECT_EQ(memory.at(0x2FFF), 0x35);
    EXPECT_EQ(memory.at(0x2FFE), 0x39);

    // PACK D0,D1,#adj; on a 68LC040 it runs, on a 68000 it raises without fetching the word.
    start(M68LC040, {0x8340, 0x0101});
    m68k_core_set_reg(0, 0x0304);
    m68k_core_execute(1);
    EXPECT_EQ(reg(1) & 0xFF, 0x45u);
    start(M68000, {0x8340, 0x0101});
    // Vector 4 again. The handler address in the program counter and the absence of a read at
    // 0x402 together show that the model check came first.
    memory.poke32(0x10, 0x2000);
    m68k_core_execute(1);
    EXPECT_EQ(reg(16), 0x2000u);
    for (const bus_access& x : memory.log) EXPECT_FALSE(x.kind == 'r' && x.address == 0x402);
}

// The word forms multiply 16 by 16 bits into 32 and divide 32 by 16 bits, with the quotient in the
// low word of D0 and the remainder in the high word. The divisor or multiplier is in D1.
TEST_F(m68k_core, word_multiply_and_divide) {
    struct {
        const char* what;
        // 7/2 gives quotient 3 and remainder 1, packed as 00010003. For -7/2 the quotient is cut
        // towards zero to -3 and the remainder takes the sign of the dividend, -1, giving FFFF and
        // FFFD. When the quotient does not fit in 16 bits, D0 is unchanged and V is added to the
        // flags that were there. The row 80000000/-1 also matters to the implementation, because
        // that division overflows a 32-bit integer on the host.
        std::uint32_t word, d0, d1, ccr_before, d0_after, ccr_after;
    } cases[] = {
        {"MULU FFFF*FFFF", 0xC0C1, 0xFFFF, 0xFFFF, 0, 0xFFFE0001, N},
        {"MULS 8000*8000", 0xC1C1, 0x8000, 0x8000, 0, 0x40000000, 0},
        {"MULS 0001*8000", 0xC1C1, 0x0001, 0x8000, 0, 0xFFFF8000, N},
        {"MULU ignores the upper word", 0xC0C1, 0x12340002, 3, 0, 6, 0},
        {"MULU by zero keeps X", 0xC0C1, 5, 0, X | V | C, 0, X | Z},
        {"DIVU 10000/1 overflows", 0x80C1, 0x00010000, 1, X | N | C, 0x00010000, X | N | V | C},
        {"DIVU 7/2", 0x80C1, 7, 2, V | C, 0x00010003, 0},
        {"DIVS -7/2", 0x81C1, 0xFFFFFFF9, 2, 0, 0xFFFFFFFD, N},
        {"DIVS 80000000/-1 overflows", 0x81C1, 0x80000000, 0xFFFF, Z | C, 0x80000000, Z | V | C},
        {"DIVS 80000000/2 overflows", 0x81C1, 0x80000000, 2, 0, 0x80000000, V},
        {"DIVS 100000/-2 overflows", 0x81C1, 0x00100000, 0xFFFE, 0, 0x00100000, V},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        start(M68000, {c.word});
        m68k_core_set_reg(0, c.d0);
        m68k_core_set_reg(1, c.d1);
        m68k_set_ccr(c.ccr_before);
        m68k_core_execute(1);
        EXPECT_EQ(reg(0), c.d0_after);
        EXPECT_EQ(reg(17) & 0x1F, c.ccr_after);
    }
    // Zero divide: vector 5, format 2 on the 68020, flags and register as they were.
    struct {
        std::uint32_t model, frame_bytes;
        std::int32_t cycles;
    } zero[] = {{M68000, 6, 38}, {M68010, 8, 44}, {M68020, 12, 38}};
    for (const auto& z : zero) {
        // The divisor is D1, which is not set here: the case relies on start leaving it zero.
        start(z.model, {0x80C1});
        memory.poke32(5 * 4, 0x3000);
        m68k_core_set_reg(0, 1234);
        m68k_set_ccr(N | V);
        EXPECT_EQ(m68k_core_execute(1), z.cycles);
        EXPECT_EQ(reg(16), 0x3000u);
        // The stack starts at 0x1000, so the three models end at 0xFFA, 0xFF8 and 0xFF4.
        EXPECT_EQ(reg(15), 0x1000 - z.frame_bytes);
        EXPECT_EQ(reg(0), 1234u);
        EXPECT_EQ(reg(17) & 0x1F, N | V);
        // The status register takes the first two bytes of the frame, so the saved program counter
        // is at offset 2 in all three layouts. It points past the divide, at 0x402, so returning
        // from the handler does not repeat it.
        EXPECT_EQ(memory.peek32(reg(15) + 2), 0x402u);
    }
}

// Covers the 32-bit multiply and divide of the 68020, first with hand-picked edge cases and then
// with random operands checked against the host.
TEST_F(m68k_core, long_multiply_and_divide) {
    // MULS.L D1,D2:D3 with D3 = -1, D1 = 2.
    start(M68020, {0x4C01, 0x3C02});
    m68k_core_set_reg(1, 2);
    m68k_core_set_reg(3, 0xFFFFFFFF);
    m68k_core_execute(1);
    EXPECT_EQ(reg(2), 0xFFFFFFFFu);
    EXPECT_EQ(reg(3), 0xFFFFFFFEu);
    EXPECT_EQ(reg(17) & 0x1F, N);
    // MULU.L D1,D3 with a product of 2^32.
    start(M68020, {0x4C01, 0x3000});
    m68k_core_set_reg(1, 0x10000);
    m68k_core_set_reg(3, 0x10000);
    m68k_core_execute(1);
    EXPECT_EQ(reg(3), 0u);
    EXPECT_EQ(reg(17) & 0x1F, Z | V);

    // Overflowing divides set V and change no register.
    struct {
        // The dividend is dr:dq when bit 10 of ext is set and dq alone otherwise. In the second
        // row dr is just a marker that shows the remainder register was not written. In the last
        // row 2:00000000 divided by 2 is 2^32, one more than a 32-bit quotient can hold. The first
        // row would overflow even a 64-bit host division.
        std::uint32_t ext, dq, dr, divisor;
    } overflow[] = {
        {0x1C02, 0x00000000, 0x80000000, 0xFFFFFFFF},  // DIVS.L 64-bit -2^63 / -1
        {0x1802, 0x80000000, 0x55555555, 0xFFFFFFFF},  // DIVS.L 32-bit -2^31 / -1
        {0x1402, 0x00000000, 0x00000002, 0x00000002},  // DIVU.L 64-bit quotient 2^32
    };
    for (const auto& o : overflow) {
        start(M68020, {0x4C40, o.ext});
        m68k_core_set_reg(0, o.divisor);
        m68k_core_set_reg(1, o.dq);
        m68k_core_set_reg(2, o.dr);
        // X and Z start set so that the result shows V being added and nothing else changed.
        m68k_set_ccr(X | Z);
        m68k_core_execute(1);
        EXPECT_EQ(reg(1), o.dq);
        EXPECT_EQ(reg(2), o.dr);
        EXPECT_EQ(reg(17) & 0x1F, X | Z | V) << std::hex << o.ext;
    }
    // DIVU.L with Dr = Dq ends with the quotient.
    start(M68020, {0x4C40, 0x1001});
    m68k_core_set_reg(0, 7);
    m68k_core_set_reg(1, 100);
    m68k_core_execute(1);
    EXPECT_EQ(reg(1), 14u);

    // Seeded random operands against the host's 128-bit arithmetic.
    std::mt19937_64 random(2024);
    for (int i = 0; i < 2000; ++i) {
        const std::uint32_t a = static_cast<std::uint32_t>(random()), b = static_cast<std::uint32_t>(random());
        // Shifting by a random 0 to 31 places spreads the size of the upper half. An unsigned
        // quotient fits only when h is below the divisor, so this gives a mix of fitting and
        // overflowing divides.
        const std::uint32_t h = static_cast<std::uint32_t>(random()) >> (random() % 32);
        const bool is_signed = i & 1;
        // MULx.L D0,D2:D1 (64-bit product).
        start(M68020, {0x4C00, 0x1402u | (is_signed ? 0x800u : 0u), 0x4C40, 0x1403u | (is_signed ? 0x800u : 0u)});
        m68k_core_set_reg(0, a);
        m68k_core_set_reg(1, b);
        m68k_core_execute(1);
        // One factor is widened before the multiplication so that the signed product is formed in
        // 128 bits. The unsigned product of two 32-bit values fits in 64 bits, so widening to that
        // is enough.
        const __int128 product = is_signed ? static_cast<__int128>(static_cast<std::int32_t>(a)) * static_cast<std::int32_t>(b)
                                           : static_cast<__int128>(static_cast<std::uint64_t>(a) * b);
        ASSERT_EQ(reg(1), static_cast<std::uint32_t>(product));
        ASSERT_EQ(reg(2), static_cast<std::uint32_t>(static_cast<std::uint64_t>(product) >> 32));
        // DIVx.L D0,D3:D1 (64-bit dividend h:low).
        m68k_core_set_reg(3, h);
        m68k_core_set_reg(1, b);
        m68k_core_execute(1);
        const std::uint64_t wide = static_cast<std::uint64_t>(h) << 32 | b;
        const __int128 dividend = is_signed ? static_cast<__int128>(static_cast<std::int64_t>(wide)) : static_cast<__int128>(wide);
        const __int128 divisor = is_signed ? static_cast<__int128>(static_cast<std::int32_t>(a)) : static_cast<__int128>(a);
        // A zero divisor raises an exception and gives no quotient to compare, and dividing by it
        // on the host would be undefined, so the skip has to come before the next line.
        if (a == 0) continue;
        // At 128 bits even -2^63 divided by -1 has a representable quotient, so the expected value
        // is correct for every operand pair that gets here. Division in C++ truncates towards zero
        // and gives the remainder the sign of the dividend, the same rule as the instruction.
        const __int128 q = dividend / divisor, r = dividend % divisor;
        // The unsigned test needs no lower bound because both operands were widened as
        // non-negative values.
        const bool fits = is_signed ? q >= INT32_MIN && q <= INT32_MAX : q <= UINT32_MAX;
        if (fits) {
            ASSERT_EQ(reg(1), static_cast<std::uint32_t>(q)) << i;
            ASSERT_EQ(reg(3), static_cast<std::uint32_t>(r)) << i;
        } else {
            // On overflow D1 must still hold the low half of the dividend, b.
            ASSERT_EQ(reg(1), b) << i;
            ASSERT_EQ(reg(17) & V, V) << i;
        }
    }
}

// Covers immediate operations on the status register and CCR, and what follows when they change
// privilege, stack or interrupt mask.
TEST_F(m68k_core, status_register_immediates) {
    // ORI to SR in user state: privilege frame with the ORI's own address; the word is not fetched.
    start(M68000, {0x007C, 0x0700});
    // Writing zero clears the S bit and leaves supervisor state. Register 20 then sets the
    // supervisor stack that the exception will push its frame on.
    m68k_core_set_reg(17, 0x0000);
    m68k_core_set_reg(20, 0x1000);
    // Vector 8, privilege violation, at address 0x20.
    memory.poke32(8 * 4, 0x3000);
    m68k_core_execute(1);
    EXPECT_EQ(reg(16), 0x3000u);
    // The saved address is that of the ORI, 0x400, unlike the zero divide above, which saves the
    // address after the instruction. A handler can thus inspect the instruction or run it again.
    EXPECT_EQ(memory.peek32(reg(15) + 2), 0x400u);
    for (const bus_access& x : memory.log) EXPECT_FALSE(x.kind == 'r' && x.address == 0x402);

    // ANDI to SR clearing S switches A7 to the user stack.
    start(M68020, {0x027C, 0xDFFF});
    // Register 19 holds the user stack pointer while the core is in supervisor state. DFFF clears
    // bit 13, S, and the value loaded here becomes A7, while the old A7, 0x1000, is kept in
    // register 20.
    m68k_core_set_reg(19, 0x8000);
    m68k_core_execute(1);
    EXPECT_EQ(reg(15), 0x8000u);
    EXPECT_EQ(reg(20), 0x1000u);

    // Lowering the mask takes a pending interrupt before the next instruction.
    start(M68000, {0x027C, 0xF8FF, 0x4E71});
    memory.poke32(0x6C, 0x5000);
    // The request waits at first because start leaves the mask at 7. The ANDI brings the mask to
    // 0, and the level 3 interrupt must be taken within the same execute call, before the NOP at
    // 0x404. It goes through the autovector at 0x6C.
    m68k_core_set_irq(3);
    m68k_core_execute(1);
    EXPECT_EQ(reg(16), 0x5000u);
    EXPECT_EQ(memory.peek32(reg(15) + 2), 0x404u);
    // Taking the interrupt raises the mask to its own level, 3, so that the same request does not
    // interrupt its handler again.
    EXPECT_EQ(reg(17) & 0x0700, 0x0300u);

    // EORI to CCR leaves the system byte.
    start(M68000, {0x0A3C, 0xFF1F});
    m68k_core_execute(1);
    // Just the low five bits of the immediate count: the FF in its upper byte must not reach the
    // system byte, which stays 0x27 as start left it, supervisor state with mask 7.
    EXPECT_EQ(reg(17), 0x271Fu);
}

}  // namespace
