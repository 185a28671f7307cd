// The i960's memory map of the Model 2 board: video memories counting real changes only, the texture
// sheets, the geometry latch and pointers, the FIFO ports with their stall and yield, the start request,
// the interrupt lines, the sequential test and the unmapped-access report.
#include <gtest/gtest.h>

#include "tests/boards/model2/model2_machine_kit.h"

#include <string>
#include <utility>
#include <vector>

namespace {

using model2_kit::test_machine;
using namespace i960_test;

TEST(Model2MemoryMap, WordWritesToTextureRamFillTheSheetFromTheLowHalfwordOfEachWord)
{
    test_machine t;
    model2_board& b = t.board();
    const uint64_t before = b.memory.texture_generation;
    b.write32(0x12000000, 0x12345678);
    b.write32(0x12000004, 0x9ABCDEF0);
    EXPECT_EQ(b.read32(0x12000000), 0x12345678u);
    const std::vector<uint8_t>& sheet = b.memory.texture_sheet[0];
    EXPECT_EQ(std::vector<uint8_t>(sheet.begin(), sheet.begin() + 5), (std::vector<uint8_t>{0x78, 0x56, 0xF0, 0xDE, 0}));
    EXPECT_EQ(b.memory.texture_generation, before + 4);
    b.write32(0x12000000, 0x12345678);  // unchanged: nothing new to upload
    EXPECT_EQ(b.memory.texture_generation, before + 4);
    b.write8(0x12600001, 0x11);  // the mirror of the second texture RAM
    EXPECT_EQ(b.memory.texture_sheet[1][1], 0x11);
    EXPECT_EQ(b.read8(0x12400001), 0x11);
}

TEST(Model2MemoryMap, VideoMemoriesCountOnlyRealChangesInTheirGenerations)
{
    struct write_case {
        const char* what;
        uint32_t address;
        int layer, palette;  // expected increments after writing the same byte twice
    };
    const write_case cases[] = {
        {"tile RAM", 0x1000010, 1, 0},       {"tile RAM mirror", 0x1110020, 1, 0},
        {"tile pixels", 0x1180004, 1, 0},    {"palette RAM", 0x1800002, 1, 1},
        {"colour table", 0x181A000, 1, 1},   {"luma RAM", 0x12800008, 0, 1},
    };
    for (const write_case& c : cases) {
        SCOPED_TRACE(c.what);
        test_machine t;
        model2_board& b = t.board();
        const uint64_t layer = b.memory.layer_generation, palette = b.memory.palette_generation;
        b.write8(c.address, 0x5A);
        b.write8(c.address, 0x5A);
        EXPECT_EQ(b.memory.layer_generation - layer, static_cast<uint64_t>(c.layer));
        EXPECT_EQ(b.memory.palette_generation - palette, static_cast<uint64_t>(c.palette));
        EXPECT_EQ(b.read8(c.address), 0x5A);
    }
    test_machine t;
    t.board().write8(0x12800008, 0x33);
    t.board().write8(0x12800009, 0x44);  // not the first byte of its word
    EXPECT_EQ(t.board().memory.luma_table[2], 0x33);
    EXPECT_EQ(t.board().memory.luma_table[3], 0);
}

TEST(Model2MemoryMap, FirstGenerationSetsKeepTheirProgramCopyInWorkRam)
{
    for (model2_set set : {model2_set::vcop, model2_set::srallyc}) {
        SCOPED_TRACE(model2_set_name(set));
        test_machine t(set);
        model2_board& b = t.board();
        b.write8(0x220010, 0xAB);
        b.write32(0x220014, 0x01020304);
        b.write32(0x21FFF0, 0x55667788);  // below the copy: plain work RAM on every set
        const bool first = set == model2_set::vcop;
        EXPECT_EQ(b.read8(0x220010), first ? 0 : 0xAB);
        EXPECT_EQ(b.read32(0x220014), first ? 0u : 0x01020304u);
        EXPECT_EQ(b.read32(0x21FFF0), 0x55667788u);
    }
}

TEST(Model2MemoryMap, UnmappedAccessesAreAllCountedAndTheFirstSixteenOfEachKindReported)
{
    test_machine t;
    model2_board& b = t.board();
    std::vector<std::pair<bool, uint32_t>> reports;
    b.memory.unmapped_hook = [&](bool write, uint32_t address) { reports.emplace_back(write, address); };
    for (uint32_t k = 0; k < 17; ++k)
        EXPECT_EQ(b.read8(0x30000000 + k), 0);
    b.write8(0x30000100, 1);
    EXPECT_EQ(t.machine->unmapped_read_count(), 17u);
    EXPECT_EQ(t.machine->unmapped_write_count(), 1u);
    EXPECT_EQ(b.memory.last_unmapped_read, 0x30000010u);
    ASSERT_EQ(reports.size(), 17u);  // 16 reads, then the write
    EXPECT_EQ(reports[15], std::make_pair(false, 0x3000000Fu));
    EXPECT_EQ(reports[16], std::make_pair(true, 0x30000100u));

    test_machine printed;
    testing::internal::CaptureStdout();
    printed.board().read32(0x30000000);
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("Model 2 unmapped read 30000000 at i960 "), std::string::npos) << out;

    test_machine lost;  // the report's disassembly at an unmapped pc is not an access of the program
    lost.board().i960.pip = 0x30000000;
    testing::internal::CaptureStdout();
    lost.board().read8(0x30000010);
    const std::string line = testing::internal::GetCapturedStdout();
    EXPECT_EQ(lost.machine->unmapped_read_count(), 1u);
    EXPECT_EQ(line.find("Model 2 unmapped read 30000000"), std::string::npos) << line;
}

TEST(Model2MemoryMap, OutputFifoPopsOnlyAtAlignedAddresses)
{
    test_machine t;
    model2_board& b = t.board();
    b.output_fifo.push(0x44332211);
    b.output_fifo.push(0x88776655);
    EXPECT_EQ(b.read8(0x884000), 0x11);
    EXPECT_EQ(b.read8(0x884001), 0x22);
    EXPECT_EQ(b.read8(0x884003), 0x44);
    EXPECT_EQ(b.output_fifo_depth(), 1u);
    EXPECT_EQ(b.read8(0x980004), 0);
    EXPECT_EQ(b.read32(0x884000), 0x88776655u);
    EXPECT_EQ(b.read8(0x980004), 1);
    EXPECT_FALSE(b.i960.stalled);
}

TEST(Model2MemoryMap, AnAlignedLoadOfTheEmptyOutputFifoStallsAtThatLoadUntilAWordArrives)
{
    std::vector<uint32_t> program = memb(0x90, g(0), 12, 0, 0, 0, 0x884000);  // ld 0x884000, g0
    program.push_back(ctrl(0x08, 0));                                       // b .
    test_machine t(model2_set::srallyc, program);
    model2_board& b = t.board();
    b.i960.run(100);
    EXPECT_EQ(b.i960.ip, test_machine::code);
    b.i960.run(100);
    EXPECT_EQ(b.i960.ip, test_machine::code);
    b.output_fifo.push(0xCAFEF00D);
    b.i960.run(100);
    EXPECT_EQ(b.i960.regs[g(0)], 0xCAFEF00Du);
    EXPECT_EQ(b.i960.ip, test_machine::code + 8);
}

TEST(Model2MemoryMap, AFullInputFifoMakesTheI960YieldAfterTheWrite)
{
    test_machine t;
    model2_board& b = t.board();
    for (uint32_t k = 0; k < 8; ++k)
        b.i960.store_dword(0x884000, k);
    EXPECT_FALSE(b.i960.yield_requested);
    b.i960.store_dword(0x884000, 8);
    EXPECT_TRUE(b.i960.yield_requested);
    EXPECT_EQ(b.input_fifo_depth(), 9u);
}

// The i960's own loads and stores of the RAMs skip the board's hooks; they must still act as the hooks would.
TEST(Model2MemoryMap, TheI960sOwnStoresActAsTheBoardsWritesWould)
{
    const auto store = [](uint32_t reg_field, uint32_t address) { return memb(0x92, reg_field, 12, 0, 0, 0, address); };
    const auto program = [&](std::initializer_list<std::vector<uint32_t>> parts) {
        std::vector<uint32_t> words;
        for (const auto& part : parts)
            words.insert(words.end(), part.begin(), part.end());
        words.push_back(ctrl(0x08, 0));
        return words;
    };
    {
        SCOPED_TRACE("the first generation's program copy ignores stores");
        test_machine t(model2_set::vcop, program({store(g(0), 0x220014), store(g(0), 0x21FFF0)}));
        t.board().i960.regs[g(0)] = 0x01020304;
        t.board().i960.run(4);
        EXPECT_EQ(t.board().read32(0x220014), 0u);
        EXPECT_EQ(t.board().read32(0x21FFF0), 0x01020304u);
    }
    {
        SCOPED_TRACE("a RAM store yields while the input FIFO is over its threshold");
        test_machine t(model2_set::srallyc, program({store(g(0), 0x500000), {reg(0x590, g(2), 1, g(2), lit1)}}));
        model2_board& b = t.board();
        for (uint16_t k = 0; k < 9; ++k)
            b.i960.write_word(0x884000, k);  // halfwords: they fill the FIFO without a yield
        EXPECT_FALSE(b.i960.yield_requested);
        b.i960.regs[g(0)] = 0x1234;
        EXPECT_EQ(b.i960.run(100), 100);
        EXPECT_EQ(b.i960.ip, test_machine::code + 8);  // the addo after the store did not run
        EXPECT_EQ(b.i960.regs[g(2)], 0u);
        EXPECT_EQ(b.read32(0x500000), 0x1234u);
        EXPECT_EQ(b.input_fifo_depth(), 9u);
    }
    {
        SCOPED_TRACE("a RAM store brings the lines up to date after a halfword acknowledge");
        test_machine t(model2_set::srallyc,
                       program({memb(0x8A, g(1), 12, 0, 0, 0, 0xE80000), store(g(0), 0x500000)}));  // stos, st
        model2_board& b = t.board();
        b.interrupt_request = 1;
        b.update_interrupt_lines();
        b.i960.regs[g(1)] = 0xFFFE;
        b.i960.run(1);
        EXPECT_EQ(b.interrupt_request, 0u);
        EXPECT_EQ(b.i960.line_state[0], 1);  // a halfword write leaves the lines as they were
        b.i960.run(1);
        EXPECT_EQ(b.i960.line_state[0], 0);
    }
}

// Code in RAM runs as it stands when it runs: after the i960's own stores and after the geometry latch has
// appended words into the command RAM behind the core's back.
TEST(Model2MemoryMap, CodeRewrittenInRamRunsAsWritten)
{
    const uint32_t add_one = reg(0x590, g(0), 1, g(0), lit1), add_sixteen = reg(0x590, g(0), 16, g(0), lit1);
    for (const uint32_t base : {0x200400u, 0x500400u, 0x900000u}) {
        SCOPED_TRACE(base);
        test_machine t;
        model2_board& b = t.board();
        // X: addo 1, g0, g0; b back to it.
        b.write32(base, add_one);
        b.write32(base + 4, ctrl(0x08, -4));
        b.i960.ip = base;
        b.i960.run(10);
        EXPECT_EQ(b.i960.regs[g(0)], 5u);
        if (base == 0x900000) {
            b.write32(0x801008, base & 0x1FFFF);  // the geometry write pointer at X
            b.write32(0x804000, add_sixteen);      // appended there unchanged
        } else {
            // st g1 over X, then back to X.
            const std::vector<uint32_t> patch = memb(0x92, g(1), 12, 0, 0, 0, base);
            b.write32(base + 8, patch[0]);
            b.write32(base + 12, patch[1]);
            b.write32(base + 16, ctrl(0x08, -16));
            b.i960.regs[g(1)] = add_sixteen;
            b.i960.ip = base + 8;
            b.i960.run(3);
        }
        b.i960.run(10);
        EXPECT_EQ(b.i960.regs[g(0)], 5u + 5 * 16);
    }
}

TEST(Model2MemoryMap, ClearingTheUploadBitRequestsOneTgpStart)
{
    test_machine t;
    model2_board& b = t.board();
    b.write32(0x980000, 0);
    b.write32(0x980000, 0);
    EXPECT_EQ(b.take_tgp_start(), 0);
    b.write32(0x980000, 0x80000000);
    b.write32(0x980000, 0);
    EXPECT_EQ(b.take_tgp_start(), 1);
    EXPECT_EQ(b.take_tgp_start(), 0);
}

TEST(Model2MemoryMap, GeometryLatchSetsThePointersAndAppendsCommandWords)
{
    test_machine t;
    model2_board& b = t.board();
    b.write32(0x801008, 0xFFF00100);  // write pointer, 20 bits
    b.write32(0x803008, 0x00000200);  // read pointer
    EXPECT_EQ(b.read32(0x802008), 0x00000100u);
    EXPECT_EQ(b.read32(0x803008), 0x00000200u);
    EXPECT_EQ(b.memory.geometry_read_pointer, 0x200u);

    b.write32(0x800010, 0x00012345);          // group 1, plain word
    b.write32(0x800014, 0x00054321);          // bits 2-3 set: not appended
    b.write32(0x800C10, 0x00000007);          // group 1 above 0xC00: bits 29-31 from the address
    b.write32(0x800030, 0x80012345);          // bit 31: address bits 4-9 at 23
    b.write32(0x804000, 0xDEADBEEF);          // appended unchanged
    EXPECT_EQ(b.read32(0x900100), (1u << 23) | 0x12345);
    EXPECT_EQ(b.read32(0x900104), (1u << 23) | 7u | ((0x800C10u >> 10) << 29));
    EXPECT_EQ(b.read32(0x900108), 0x80012345u | (0x30u << 19));
    EXPECT_EQ(b.read32(0x94010C), 0xDEADBEEFu);  // through the mirror
    EXPECT_EQ(b.geometry_write_pointer, 0x110u);

    b.write8(0x98000B, 0x80);  // drop bit
    b.write32(0x804000, 1);
    EXPECT_EQ(b.memory.dropped_words, 1u);
    EXPECT_EQ(b.geometry_write_pointer, 0x110u);
}

TEST(Model2MemoryMap, RegistersAndWindowsAnswerByByteLane)
{
    test_machine t;
    model2_board& b = t.board();
    b.write32(0x10000000, 0x00000004);  // render word bit 2: odd frames raise bit 2 of 0x98000C
    b.write8(0x98000C, 0x03);
    EXPECT_EQ(b.read8(0x98000C), 0x03);
    b.frame_number = 1;
    EXPECT_EQ(b.read8(0x98000C), 0x07);
    EXPECT_EQ(b.read32(0x10100000), 4u);

    b.write8(0x1040000, 0x10);  // CRTC x register
    b.write8(0x1160001, 0x01);  // CRTC y high byte, through bit 20
    EXPECT_EQ(b.memory.crtc_x_offset, 0x10 + 84);
    EXPECT_EQ(b.memory.crtc_y_offset, 0x100 + 130);

    b.write32(0xE80004, 0x00000001);  // enable
    EXPECT_EQ(b.read32(0xE80004), 1u);
    b.interrupt_request = 0x0C03;
    b.update_interrupt_lines();
    EXPECT_EQ(b.i960.line_state, (std::array<int8_t, 4>{1, 1, 0, 1}));
    b.write32(0xE80000, ~0x0400u);  // acknowledge bit 10
    EXPECT_EQ(b.read32(0xE80000), 0x0803u);

    b.write32(0x1D00010, 0x01020304);
    EXPECT_EQ(b.read32(0x1D00010), 0x01020304u);
    EXPECT_TRUE(b.nvram_changed);
    EXPECT_EQ(b.read8(0x2000000), 0xFF);  // no data ROM in this set
    EXPECT_EQ(b.read8(0x804000), 0xFF);
    EXPECT_EQ(b.read8(0x1C00001), 0);
    EXPECT_EQ(b.reject_threshold(), 0);
}

TEST(Model2MemoryMap, SequentialTestMarksMemoriesAndNotPorts)
{
    const std::pair<uint32_t, bool> cases[] = {
        {0x000000, true},    {0x23FFFF, true},     {0x240000, false},   {0x5FFFFC, true},   {0x804000, true},
        {0x880000, true},    {0x884000, false},    {0x97FFFC, true},    {0x980000, false},  {0x1110000, true},
        {0x1120000, true},   {0x1040000, false},   {0x1180000, true},   {0x181C000, false}, {0x1A04000, false},
        {0x1A10000, true},   {0x1C80000, false},   {0x1D00000, true},   {0x6000000, true},  {0x11680000, true},
        {0x1281FFFC, true},  {0x12820000, false},  {0xE80000, false},
    };
    for (const auto& [address, expected] : cases)
        EXPECT_EQ(model2_board::sequential(address), expected) << std::hex << address;
}

TEST(Model2MemoryMap, BusTracesPrintFromTheirStartFrame)
{
    test_machine t;
    model2_board& b = t.board();
    b.rival_trace_from = 2;
    b.host_fifo_trace_from = 2;
    b.trace_frame = 1;
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    b.write32(0x500110, 1);
    b.write32(0x884000, 2);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");

    b.trace_frame = 2;
    b.i960.pip = 0x1234;
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    b.write32(0x500110, 0xAABBCCDD);
    b.write8(0x500116, 0x42);
    b.write32(0xF00008, 5);
    b.write32(0x884000, 7);
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(out,
              "RIVAL-ENTITY frame=2 address=00500110 value=aabbccdd size=4 pc=00001234 g0=00000000 g2=00000000 "
              "ac=00000000\n"
              "RIVAL-POS-WRITE frame=2 address=00500116 value=42 size=1 pc=00001234\n"
              "RIVAL-TIMER-WRITE frame=2 address=00f00008 value=00000005 size=4 pc=00001234\n");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "2 IN 00884000 00000007 pc=00001234\n");
}

}  // namespace
