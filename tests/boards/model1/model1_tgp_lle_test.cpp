// The program-running TGP as the V60 drives it, on the kit's echo program, and its external bus
// reached through the DSP's port handlers.
#include "boards/model1/tgp/model1_tgp_lle.h"
#include "tests/boards/model1/mb86233_code.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace {

// Bytes past the last word stay zero, and a word that does not fit whole into size is left out. A
// size of 9 therefore gives two words and one spare byte.
std::vector<uint8_t> bytes_of(const std::vector<uint32_t>& words, std::size_t size)
{
    std::vector<uint8_t> bytes(size);
    for (std::size_t i = 0; i < words.size() && 4 * i + 3 < size; ++i)
        for (int k = 0; k < 4; ++k)
            bytes[4 * i + k] = static_cast<uint8_t>(words[i] >> (8 * k));
    return bytes;
}

TEST(model1_tgp_lle, EchoProgramAnswersOnlyWhileRunAndRetriesAnEmptyInput)
{
    for (bool kind_2_4 : {true, false}) {
        model1_tgp_lle tgp(mb86233_code::echo_region(), {}, {}, false, kind_2_4);
        // The program counter stays on the read instruction, so the read is retried once a word
        // arrives.
        EXPECT_EQ(tgp.run(100), 100) << "empty input costs the slice";
        EXPECT_EQ(tgp.program_counter(), mb86233_code::echo_read_address);
        tgp.push_input(41, 0x1234);
        EXPECT_TRUE(tgp.input_pending());
        // The input word has arrived but the program has not run since, so the pop still answers
        // the empty value. After run() the echo returns 41 + 1.
        EXPECT_EQ(tgp.pop_output(), 0xFFFFFFFFu);
        EXPECT_FALSE(tgp.output_ready());
        tgp.run(100);
        EXPECT_FALSE(tgp.input_pending());
        EXPECT_EQ(tgp.pop_output(), 42u);
        EXPECT_EQ(tgp.program_counter(), mb86233_code::echo_read_address);
        for (uint16_t address : {0x101, 0x180, 0x1FF, 0x401})
            EXPECT_EQ(tgp.read_data(address), 0u) << std::hex << address;
        EXPECT_EQ(tgp.dropped_words(), 0u);
    }
}

TEST(model1_tgp_lle, TracePrintsTheFifoTraffic)
{
    ::setenv("MODEL1_TGP_TRACE", "1", 1);
    // The variable is removed again before any traffic and the lines still appear, so it has to be
    // set while the device is constructed.
    model1_tgp_lle tgp(mb86233_code::echo_region(), {}, {}, false, true);
    ::unsetenv("MODEL1_TGP_TRACE");
    ::testing::internal::CaptureStderr();
    // The trace prints the low 24 bits of the address, so 0xAB001234 shows as 001234.
    tgp.push_input(41, 0xAB001234);
    tgp.run(100);
    tgp.pop_output();
    EXPECT_EQ(::testing::internal::GetCapturedStderr(),
              "TGP LLE input 00000029 from 001234 depth=1\n"
              "TGP LLE consume 00000029 at 0003 depth=0\n"
              "TGP LLE produce 0000002a at 0006 depth=1\n"
              "TGP LLE V60 output 0000002a depth=0\n");
}

TEST(model1_tgp_lle, FifosAreBoundedAndCountWhatTheyDrop)
{
    model1_tgp_lle tgp({}, {}, {}, false, true);
    // Two words more than the FIFO holds, and no program that would take any out.
    for (std::size_t i = 0; i < tgp_fifo::capacity_limit + 2; ++i)
        tgp.push_input(static_cast<uint32_t>(i), 0);
    EXPECT_EQ(tgp.input_fifo.size(), tgp_fifo::capacity_limit);
    EXPECT_EQ(tgp.dropped_words(), 2u);
    tgp.reset();
    EXPECT_FALSE(tgp.input_pending());
}

TEST(model1_tgp_lle, RegionsBecomeLittleEndianWordsWithTheTableCapped)
{
    // 8192 bytes make 2048 program words, and 9 bytes make 2 data words. The table's 0x40004 bytes
    // would be 0x10001 words and are cut to 0x10000.
    const model1_tgp_lle tgp(bytes_of({0x11223344}, 8192), bytes_of({1, 2}, 9), std::vector<uint8_t>(0x40004), false, true);
    EXPECT_EQ(tgp.program.size(), 2048u);
    EXPECT_EQ(tgp.read_program(0), 0x11223344u);
    EXPECT_EQ(tgp.read_program(2048), 0x11223344u) << "program wraps";
    EXPECT_EQ(tgp.data_rom.size(), 2u);
    EXPECT_EQ(tgp.table_rom.size(), 0x10000u);
    EXPECT_TRUE(tgp.use_mb86233);
    const model1_tgp_lle native({}, {}, {}, false, false);
    EXPECT_FALSE(native.use_mb86233);
    EXPECT_EQ(native.read_program(5), 0u);
}

TEST(model1_tgp_lle, StandardRamPortStepsByPointerBitAndSetKind)
{
    struct row {
        bool kind_2_4;
        // Bit 18 of the pointer means different things on the two kinds. With kind_2_4 false it
        // makes the port step by 4, so 8 is followed by 12. With it true the step stays 1 and the
        // access moves up by 0x1000.
        uint32_t pointer;
        uint32_t first_word, second_word;
    };
    const row rows[] = {
        {false, 0x40000 | 8, 8, 12},
        {false, 8, 8, 9},
        {true, 0x40000 | 8, 0x1008, 0x1009},
        {true, 0x2008, 8, 9},
    };
    for (const row& c : rows) {
        model1_tgp_lle tgp({}, {}, {}, false, c.kind_2_4);
        // Each word holds its own index, so the value read shows which address the port used.
        for (uint32_t i = 0; i < model1_tgp_lle::ram_words; ++i)
            tgp.tgp_ram[i] = i;
        tgp.write_external(8, c.pointer);  // pointer 1
        EXPECT_EQ(tgp.read_external(9), c.first_word);
        EXPECT_EQ(tgp.read_external(9), c.second_word);
        tgp.write_external(9, 0xCAFE);
        // Writes step the same pointer as reads. The third access lands one more step on: 12 + 4 =
        // 16 in the first row.
        EXPECT_EQ(tgp.tgp_ram[c.second_word + (c.second_word - c.first_word)], 0xCAFEu);
    }
}

TEST(model1_tgp_lle, VirtuaFormulaPagesReachRamDataRomOrNothing)
{
    std::vector<uint32_t> rom(0x80000);
    rom[7] = 0xD00D;
    model1_tgp_lle tgp({}, bytes_of(rom, rom.size() * 4), {}, true, false);
    tgp.tgp_ram[5] = 0x55;
    // Register 3 selects the page that external addresses 0 and up refer to.
    tgp.write_register_file(3, 0x00400000);
    EXPECT_EQ(tgp.read_register_file(3), 0x00400000u);
    EXPECT_EQ(tgp.read_external(5), 0x55u);
    tgp.write_external(6, 0x66);
    EXPECT_EQ(tgp.tgp_ram[6], 0x66u);
    // 0x402000-0x407FFF lies beyond the RAM: reads 0, writes vanish.
    tgp.write_external(0x2000, 0x77);
    EXPECT_EQ(tgp.read_external(0x2000), 0u);
    // Word 0 still being 0 shows that the write to 0x2000 did not wrap round into the RAM.
    EXPECT_EQ(tgp.tgp_ram[0], 0u);
    tgp.write_register_file(3, 0xFF800000u);
    EXPECT_EQ(tgp.read_external(7), 0xD00Du);
    tgp.write_register_file(3, 0);
    EXPECT_EQ(tgp.read_external(5), 0u) << "page 0: only 32-47 answer";
}

TEST(model1_tgp_lle, SineUnitsAtTheQuarterTurns)
{
    std::vector<uint32_t> table(0x4000);
    // The last entry is just below 1.0. The standard unit answers it at the quarter turn, while
    // the Virtua Formula unit answers exactly 1.0. Angle 0xC000 gives the same magnitude with the
    // sign bit set.
    table[0x3FFF] = 0x3F7FFFFF;
    table[0x1000] = 0x3F000000;
    const auto region = bytes_of(table, table.size() * 4);
    struct row {
        bool vformula;
        uint32_t angle;
        uint32_t expected;
    };
    const row rows[] = {
        {true, 0x4000, 0x3F800000}, {true, 0xC000, 0xBF800000}, {true, 0x0000, 0}, {true, 0x1000, 0x3F000000},
        {false, 0x4000, 0x3F7FFFFF}, {false, 0xC000, 0xBF7FFFFF}, {false, 0x1000, 0x3F000000},
    };
    for (const row& c : rows) {
        model1_tgp_lle tgp({}, {}, region, c.vformula, !c.vformula);
        // The angle is written to port 32 and the sine is read back from the same port.
        tgp.write_external(32, c.angle);
        EXPECT_EQ(tgp.read_external(32), c.expected) << c.vformula << " " << std::hex << c.angle;
    }
}

TEST(model1_tgp_lle, VirtuaFormulaRegisterFileCarriesTheFifosAndComparesSetTheCondition)
{
    model1_tgp_lle tgp({}, {}, {}, true, false);
    tgp.push_input(9, 0);
    // Register 1 takes words from the input FIFO and register 2 puts words into the output FIFO.
    // An empty read answers 0 and also sets the stall flag.
    EXPECT_EQ(tgp.read_register_file(1), 9u);
    EXPECT_EQ(tgp.read_register_file(1), 0u);
    EXPECT_EQ(tgp.core.stall, 1) << "an empty FIFO stalls the active interpreter";
    tgp.write_register_file(2, 0x77);
    EXPECT_EQ(tgp.pop_output(), 0x77u);
    tgp.write_external(36, 0x80000002);  // X4, sign ignored
    // The condition compares magnitudes: 3 exceeds the stored 2 and sets it, 1 does not and clears
    // it.
    tgp.write_external(37, 3);
    EXPECT_EQ(tgp.core.cond_ext, 1);
    tgp.write_external(37, 1);
    EXPECT_EQ(tgp.core.cond_ext, 0);

    model1_tgp_lle standard({}, {}, {}, false, true);
    standard.push_input(9, 0);
    EXPECT_EQ(standard.read_register_file(1), 0u) << "register file is Virtua Formula only";
    // The read must not take the word either.
    EXPECT_TRUE(standard.input_pending());
}

}  // namespace
