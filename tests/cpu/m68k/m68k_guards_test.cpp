// The PMMU (PMOVE, the table walk and its texts), the guards that keep guest programs from hanging
// or ending the process, the message limiter, and the shape of the whole opcode table.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <map>
#include <string>

#include "tests/cpu/m68k/m68k_test_kit.h"

namespace {

using namespace m68k_test;

// Standard error of the process, redirected to a temporary file while it lives.
class stderr_capture {
public:
    stderr_capture() : file_(std::tmpfile()) {
        // Text still buffered for the real stderr goes out first, or it would land in the
        // temporary file. The duplicate of descriptor 2 made next is the one way back to the old
        // stream once dup2 has replaced it.
        std::fflush(stderr);
        saved_ = dup(2);
        dup2(fileno(file_), 2);
    }
    ~stderr_capture() {
        // Flushing before descriptor 2 is restored sends late output to the temporary file instead
        // of the console. Closing a tmpfile also deletes it.
        std::fflush(stderr);
        dup2(saved_, 2);
        close(saved_);
        std::fclose(file_);
    }
    // Returns everything written since construction, not just what is new since the last call, so
    // counts taken later in a test include earlier messages. The read must run to the end:
    // descriptor 2 and file_ share one file offset after dup2, so stopping early would make later
    // messages overwrite old ones.
    std::string text() {
        std::fflush(stderr);
        std::string out;
        std::rewind(file_);
        for (int ch; (ch = std::fgetc(file_)) != EOF;) out.push_back(static_cast<char>(ch));
        return out;
    }

private:
    std::FILE* file_;
    int saved_;
};

int count_of(const std::string& text, const std::string& line) {
    int n = 0;
    // The search resumes one character after each hit, so overlapping matches would count too.
    for (std::size_t at = text.find(line); at != std::string::npos; at = text.find(line, at + 1)) ++n;
    return n;
}

// Guard tests end the process after 10 s rather than hang the test run.
class m68k_guard : public m68k_core {
protected:
    void SetUp() override {
        m68k_core::SetUp();
        // SIGALRM's default action kills the process, so an endless loop inside the core shows up
        // as a dead test run. TearDown must cancel the alarm, or it could go off during a later
        // test.
        alarm(10);
        // The limiter's counts outlast a single test, so they start afresh here; otherwise the
        // expected number of messages would depend on which tests ran before.
        m68k_reset_message_limits();
    }
    void TearDown() override {
        alarm(0);
        m68k_core::TearDown();
    }
    // Repeats the pattern of 16-bit words from the start address. The last copy is written whole,
    // so it runs past the end when the byte count is not a multiple of the pattern's size. An
    // empty pattern would never advance the address.
    void fill(std::uint32_t from, std::uint32_t bytes, std::initializer_list<std::uint32_t> pattern) {
        for (std::uint32_t a = from; a < from + bytes; a += 2 * static_cast<std::uint32_t>(pattern.size()))
            memory.words(a, pattern);
    }
};

constexpr std::uint32_t pmove_a0_tc[] = {0xF010, 0x4000};

// The root pointer has to be loaded before TC, since setting the enable bit in TC makes the next
// fetch walk the table. MOVEQ #1 lies at the untranslated 0x408 and MOVEQ #2 at the mapped place,
// so D0 tells which of them was fetched.
TEST_F(m68k_guard, pmove_to_tc_translates_the_very_next_fetch) {
    start(M68030, {0xF011, 0x4C00, 0xF010, 0x4000, 0x7001});  // PMOVE (A1),CRP; PMOVE (A0),TC; MOVEQ #1,D0
    memory.words(0x100408, {0x7002});                          // MOVEQ #2,D0 where the page maps 0x408
    m68k_core_set_reg(9, 0x2000);
    memory.poke32(0x2000, 0x00000002);  // root: 4-byte descriptors
    memory.poke32(0x2004, 0x3000);
    m68k_core_set_reg(8, 0x2010);
    // With TIA 8 the top eight address bits index table A and the other 24 are the offset. For
    // 0x408 the index is 0, so the entry at 0x3000 gives 0x100000 + 0x408 = 0x100408.
    memory.poke32(0x2010, 0x80008000);  // E, IS 0, TIA 8
    memory.poke32(0x3000, 0x00100001);  // table A entry 0: a page at 0x100000
    // A budget of one cycle still runs one whole instruction and returns its full cost, here 8,
    // which lets the test step through the program.
    EXPECT_EQ(m68k_core_execute(1), 8);
    EXPECT_EQ(m68k_cpu.mmu_crp_aptr, 0x3000u);
    m68k_core_execute(1);
    EXPECT_EQ(m68k_cpu.pmmu_enabled, 1u);
    // The log is emptied so that it holds just the third instruction's traffic: one descriptor
    // read, then the opcode read at the translated address.
    memory.log.clear();
    m68k_core_execute(1);
    EXPECT_EQ(reg(0), 2u);
    const std::vector<bus_access> walk = {{'r', 32, 0x3000, 0x00100001}, {'r', 16, 0x100408, 0x7002}};
    EXPECT_EQ(memory.log, walk);

    // Three levels with 8-byte descriptors under the root and 4-byte ones below.
    m68k_cpu.mmu_tc = 0x80004440;  // TIA 4, TIB 4, TIC 4
    // The low bits of this field choose the size of the first table's descriptors: 2 means 4
    // bytes, as in the first case, and 3 means 8 bytes.
    m68k_cpu.mmu_crp_limit = 3;
    m68k_cpu.mmu_crp_aptr = 0x4000;
    memory.poke32(0x4000 + 8 * 0x1, 0x2);  // level A entry 1 (8 bytes): next table 4-byte
    memory.poke32(0x4000 + 8 * 0x1 + 4, 0x5000);
    memory.poke32(0x5000 + 4 * 0x2, 0x6002);       // level B entry 2
    memory.poke32(0x6000 + 4 * 0x3, 0x00ABC001);   // level C entry 3: a page
    memory.log.clear();
    // The address splits into indexes 1, 2 and 3 and the offset 0x45678. The entries used are at
    // 0x4008, 0x5008 and 0x600C. The page base is not aligned to the 20-bit offset, so the two
    // must be added with carry: 0x00ABC000 + 0x45678 = 0x00B01678.
    EXPECT_EQ(m68k_pmmu_translate(0x12345678), 0x00ABC000u + 0x45678u);
    // Two reads for the 8-byte descriptor and one for each of the two 4-byte ones.
    EXPECT_EQ(memory.log.size(), 4u);

    start(M68030, {0xF020, 0x6200});  // PMOVE MMUSR,-(A0)
    m68k_cpu.mmu_sr = 0x1234;
    m68k_core_set_reg(8, 0x2000);
    m68k_core_execute(1);
    EXPECT_EQ(reg(8), 0x1FFCu);
    const std::vector<bus_access> status = {{'w', 32, 0x1FFC, 0x1234}};
    EXPECT_EQ(memory.writes(), status);
}

TEST_F(m68k_guard, a_failed_walk_halts_once_and_touches_nothing) {
    stderr_capture capture;
    start(M68030, {pmove_a0_tc[0], pmove_a0_tc[1], 0x4E71});
    m68k_core_set_reg(8, 0x2000);
    memory.poke32(0x2000, 0x80008000);  // translation on over an invalid root pointer
    // PMOVE itself completes, because its own words were fetched before translation came on. The
    // walk fails on the fetch that follows, in the next call.
    m68k_core_execute(1);
    // A halted core hands back the entire budget as used, so a caller that counts cycles keeps
    // moving. The second slice does the same without walking again, which is why the message count
    // below stays at one.
    EXPECT_EQ(m68k_core_execute(100), 100);
    EXPECT_EQ(m68k_cpu.stop_state & 2, 2u);
    EXPECT_EQ(m68k_core_execute(50), 50);
    EXPECT_EQ(count_of(capture.text(), "680x0 PMMU: Unhandled root mode\n"), 1);
    // The failed walk leaves the slice early, and the current memory must still be this test's
    // object afterwards.
    EXPECT_EQ(m68k_memory::current(), &memory);
    m68k_core_pulse_reset();
    EXPECT_EQ(m68k_cpu.stop_state, 0u);
    EXPECT_EQ(m68k_cpu.pmmu_enabled, 0u);

    // The program's page is mapped, the data's is not: the write never reaches memory.
    start(M68030, {0x2080, 0x4E71});  // MOVE.L D0,(A0)
    // The PMMU state is set directly here, without PMOVE. Entry 0 maps addresses below 0x01000000
    // onto themselves, so the opcode at 0x400 is fetched normally. The data address 0x01000000 has
    // index 1, whose descriptor at 0x3004 is zero and therefore invalid.
    m68k_cpu.mmu_tc = 0x80008000;
    m68k_cpu.pmmu_enabled = 1;
    m68k_cpu.mmu_crp_limit = 2;
    m68k_cpu.mmu_crp_aptr = 0x3000;
    memory.poke32(0x3000, 0x00000001);
    memory.poke32(0x3004, 0x00000000);
    m68k_core_set_reg(8, 0x01000000);
    EXPECT_EQ(m68k_core_execute(40), 40);
    EXPECT_TRUE(memory.writes().empty());
    EXPECT_EQ(count_of(capture.text(), "680x0 PMMU: Unhandled Table A mode 0 (addr_in 01000000)\n"), 1);

    // A refused PMOVE operand: the PMOVE TC,(xxx).W form.
    start(M68030, {0xF038, 0x4200, 0x1000});
    EXPECT_EQ(m68k_core_execute(20), 20);
    EXPECT_EQ(m68k_cpu.stop_state & 2, 2u);
    EXPECT_EQ(count_of(capture.text(), "M68kFPU: WRITE_EA_32: unhandled mode 7, reg 0 at "), 1);
}

TEST_F(m68k_guard, pmmu_texts_and_the_pmmu_group_by_model) {
    stderr_capture capture;
    start(M68030, {0xF080, 0x4E71});  // coprocessor 0 Bcc: the PMMU routine on a 68030
    // The cost shows which row won the word: the PMMU row charges 8 cycles on this model, while
    // the general coprocessor row that also matches 0xF080 charges 4. Register 16 is the program
    // counter, and just the opcode word has been consumed.
    EXPECT_EQ(m68k_core_execute(1), 8);
    EXPECT_EQ(reg(16), 0x402u);
    start(M68030, {0xF000, 0x3000, 0x4E71});
    m68k_core_execute(1);
    const std::string text = capture.text();
    EXPECT_NE(text.find("680x0: unhandled PBcc\n"), std::string::npos);
    // The reported PC is 404 because both the opcode at 0x400 and its extension word have been
    // read by then.
    EXPECT_NE(text.find("680x0: unhandled PFLUSH PC=404\n"), std::string::npos);
}

TEST_F(m68k_guard, instructions_that_charge_nothing_cannot_hang_a_slice) {
    start(M68020, {});
    fill(0x400, 0x4000, {0xF620, 0x9000});  // MOVE16 (A0)+,(A1)+
    m68k_core_set_reg(8, 0x100000);
    m68k_core_set_reg(9, 0x200000);
    EXPECT_EQ(m68k_core_execute(1000), 1000);
    // Each MOVE16 advances A0 by 16 bytes, so the register counts instructions: 1024 ran before
    // the guard ended the slice. The fill holds 0x4000 / 4 = 4096 of them, so it was not the end
    // of the program that stopped it.
    EXPECT_EQ(reg(8), 0x100000u + 1024 * 16);

    start(M68040, {});
    fill(0x400, 0x1000, {0xF480});  // coprocessor no-ops with no base charge
    EXPECT_EQ(m68k_core_execute(300), 300);

    // No model selected yet: the budget comes back and nothing is read.
    m68k_core_context zero{};
    m68k_core_set_context(&zero);
    stderr_capture capture;
    memory.log.clear();
    EXPECT_EQ(m68k_core_execute(100), 100);
    EXPECT_TRUE(memory.log.empty());
    EXPECT_EQ(capture.text(), "");
}

TEST_F(m68k_guard, pflush_texts_pass_the_limiter) {
    stderr_capture capture;
    start(M68030, {});
    fill(0x400, 20000, {0xF518});
    // A branch to itself holds the program counter at the end of the fill, so the loop below
    // finishes even when a slice has budget left after the last PFLUSH.
    memory.words(0x400 + 20000, {0x60FE});
    while (reg(16) < 0x400 + 20000) m68k_core_execute(1000);
    const std::string text = capture.text();
    EXPECT_EQ(count_of(text, "68040: unhandled PFLUSH\n"), 100);
    EXPECT_EQ(count_of(text, "680x0: further PFLUSH messages suppressed\n"), 1);
    // The fill runs 10000 PFLUSH words, yet 100 messages of 24 characters and one notice of 42
    // must be the entire output, 2442 characters. Matching the size rules out any other text.
    EXPECT_EQ(text.size(), 100 * 24 + 42u);
}

// ---- the whole table ----

struct table_row {
    // A word w belongs to a row when (w & mask) == match. The same match may occur under several
    // masks, as 0x6000 does under 0xFF00 and 0xFFFF, so a row is identified by the pair.
    std::uint32_t mask, match;
    // One count per processor model, oldest first. A zero is an expected value like any other and
    // is compared too.
    std::uint8_t cycles[5];
};

// Rows of the control families with their counts as written.
const table_row control_rows[] = {
    {0xFF00, 0x6000, {10, 10, 10, 10, 10}}, {0xFFFF, 0x6000, {10, 10, 10, 10, 10}}, {0xFFFF, 0x60FF, {10, 10, 10, 10, 10}},
    {0xFF00, 0x6100, {18, 18, 7, 7, 7}},    {0xFFFF, 0x6100, {18, 18, 7, 7, 7}},    {0xFF00, 0x6700, {10, 10, 6, 6, 6}},
    {0xFFFF, 0x6FFF, {10, 10, 6, 6, 6}},    {0xFFF8, 0x4ED0, {8, 8, 4, 4, 4}},      {0xFFF8, 0x4EE8, {10, 10, 5, 5, 5}},
    {0xFFF8, 0x4EF0, {14, 14, 7, 7, 7}},    {0xFFFF, 0x4EF8, {10, 10, 4, 4, 4}},    {0xFFFF, 0x4EF9, {12, 12, 4, 4, 4}},
    {0xFFFF, 0x4EFA, {10, 10, 5, 5, 5}},    {0xFFFF, 0x4EFB, {14, 14, 7, 7, 7}},    {0xFFF8, 0x4E90, {16, 16, 4, 4, 4}},
    {0xFFF8, 0x4EA8, {18, 18, 5, 5, 5}},    {0xFFF8, 0x4EB0, {22, 22, 7, 7, 7}},    {0xFFFF, 0x4EB9, {20, 20, 4, 4, 4}},
    {0xFFFF, 0x4EBB, {22, 22, 7, 7, 7}},    {0xFFFF, 0x4E75, {16, 16, 10, 10, 10}}, {0xFFFF, 0x4E77, {20, 20, 14, 14, 14}},
    {0xFFFF, 0x4E74, {0, 16, 10, 10, 10}},  {0xFFFF, 0x4E73, {20, 24, 20, 20, 20}}, {0xFFF8, 0x4E58, {12, 12, 6, 6, 6}},
    {0xFFFF, 0x4E5F, {12, 12, 6, 6, 6}},    {0xFFFF, 0x51FC, {0, 0, 4, 4, 4}},      {0xFFFF, 0x56FA, {0, 0, 6, 6, 6}},
    {0xFFFF, 0x5FFB, {0, 0, 8, 8, 8}},      {0xFFF8, 0x06D0, {0, 0, 64, 64, 64}},   {0xFFF8, 0x06F0, {0, 0, 67, 67, 67}},
    {0xFFF0, 0x06C0, {0, 0, 19, 19, 19}},   {0xF1F8, 0x41D0, {4, 4, 6, 6, 6}},      {0xF1F8, 0x41F0, {12, 12, 9, 9, 9}},
    {0xF1FF, 0x41FB, {12, 12, 9, 9, 9}},    {0xFFF8, 0x4850, {12, 12, 9, 9, 9}},    {0xFFF8, 0x4870, {20, 20, 12, 12, 12}},
    {0xFFFF, 0x487B, {20, 20, 12, 12, 12}}, {0xFFF8, 0x4890, {8, 8, 8, 8, 8}},      {0xFFF8, 0x48A0, {8, 8, 4, 4, 4}},
    {0xFFF8, 0x48E8, {12, 12, 9, 9, 9}},    {0xFFFF, 0x48B8, {12, 12, 8, 8, 8}},    {0xFFF8, 0x4C98, {12, 12, 8, 8, 8}},
    {0xFFF8, 0x4CF0, {18, 18, 15, 15, 15}}, {0xFFFF, 0x4CBA, {16, 16, 9, 9, 9}},    {0xFFFF, 0x4CFB, {18, 18, 11, 11, 11}},
    // single bits and bit fields
    {0xF1F8, 0x0100, {6, 6, 4, 4, 4}},      {0xF1FF, 0x013C, {8, 8, 6, 6, 6}},      {0xF1F8, 0x01A8, {16, 18, 9, 9, 9}},
    {0xF1F8, 0x0190, {12, 14, 8, 8, 8}},    {0xFFFF, 0x0839, {20, 20, 8, 8, 8}},    {0xFFF8, 0x0880, {14, 14, 4, 4, 4}},
    {0xFFF8, 0x08C0, {12, 12, 4, 4, 4}},    {0xFFFF, 0x081F, {12, 12, 8, 8, 8}},    {0xFFF8, 0xE8C0, {0, 0, 6, 6, 6}},
    {0xFFFF, 0xEDFB, {0, 0, 35, 35, 35}},   {0xFFFF, 0xEFF9, {0, 0, 21, 21, 21}},   {0xFFF8, 0xEEC0, {0, 0, 12, 12, 12}},
    // shifts
    {0xF1F8, 0xE000, {6, 6, 6, 6, 6}},      {0xF1F8, 0xE180, {8, 8, 8, 8, 8}},      {0xF1F8, 0xE008, {6, 6, 4, 4, 4}},
    {0xF1F8, 0xE0A8, {8, 8, 6, 6, 6}},      {0xF1F8, 0xE150, {6, 6, 12, 12, 12}},   {0xF1F8, 0xE1B8, {8, 8, 8, 8, 8}},
    {0xFFF8, 0xE2D0, {12, 12, 9, 9, 9}},    {0xFFFF, 0xE7F9, {20, 20, 11, 11, 11}}, {0xFFF8, 0xE1F0, {18, 18, 13, 13, 13}},
    {0xFFF8, 0xE7E8, {16, 16, 12, 12, 12}}, {0xFFFF, 0xE4F9, {20, 20, 9, 9, 9}},
    // the condition rows beside them
    {0xFFFF, 0x57F9, {20, 20, 10, 10, 10}}, {0xFFF8, 0x50E8, {16, 16, 11, 11, 11}}, {0xFFF8, 0x51C8, {12, 12, 6, 6, 6}},
    // system control
    {0xFFF8, 0x40C0, {6, 4, 8, 8, 8}},      {0xFFF8, 0x40E0, {14, 14, 13, 13, 13}}, {0xFFFF, 0x40F9, {20, 20, 12, 12, 12}},
    {0xFFF8, 0x42C0, {0, 4, 4, 4, 4}},      {0xFFF8, 0x42F0, {0, 18, 11, 11, 11}},  {0xFFF8, 0x46C0, {12, 12, 8, 8, 8}},
    {0xFFFF, 0x46FC, {16, 16, 10, 10, 10}}, {0xFFF8, 0x46F0, {22, 22, 15, 15, 15}}, {0xFFF8, 0x4E60, {4, 6, 2, 2, 2}},
    {0xFFFF, 0x4E7A, {0, 12, 6, 6, 6}},     {0xFFFF, 0x4E7B, {0, 10, 12, 12, 12}},  {0xFFF8, 0x0E10, {0, 18, 9, 9, 9}},
    {0xFFF8, 0x0EA0, {0, 28, 10, 10, 10}},  {0xFFFF, 0x0E79, {0, 30, 9, 9, 9}},     {0xFFFF, 0x0E1F, {0, 18, 9, 9, 9}},
    {0xFFFF, 0x4E70, {0, 0, 0, 0, 0}},      {0xFFFF, 0x4E72, {4, 4, 8, 8, 8}},      {0xFFFF, 0x4E76, {4, 4, 4, 4, 4}},
    {0xFFF8, 0x4848, {0, 10, 10, 10, 10}},  {0xFE00, 0xF000, {0, 0, 8, 8, 8}},      {0xF180, 0xF080, {0, 0, 4, 4, 0}},
    {0xF1C0, 0xF000, {0, 0, 4, 4, 0}},      {0xF1C0, 0xF040, {0, 0, 4, 4, 0}},      {0xF1F8, 0xF048, {0, 0, 4, 4, 0}},
    {0xF1F8, 0xF078, {0, 0, 4, 4, 0}},      {0xFF00, 0xF200, {0, 0, 0, 0, 0}},      {0xFF00, 0xF300, {0, 0, 0, 0, 0}},
    {0xFFFF, 0xF518, {0, 0, 0, 0, 4}},      {0xFFF8, 0xF620, {0, 0, 0, 0, 4}},
    // compare-and-swap and bounds
    {0xFFF8, 0x0ED0, {0, 0, 16, 16, 16}},   {0xFFF8, 0x0AE0, {0, 0, 17, 17, 17}},   {0xFFFF, 0x0AE7, {0, 0, 17, 17, 17}},
    {0xFFF8, 0x0CF0, {0, 0, 19, 19, 19}},   {0xFFFF, 0x0CFC, {0, 0, 12, 12, 12}},   {0xFFFF, 0x0EFC, {0, 0, 12, 12, 12}},
    {0xF1F8, 0x4180, {10, 8, 8, 8, 8}},     {0xF1F8, 0x41A0, {16, 14, 13, 13, 13}}, {0xF1FF, 0x41B9, {22, 20, 12, 12, 12}},
    {0xF1FF, 0x41BC, {14, 12, 10, 10, 10}}, {0xF1F8, 0x4100, {0, 0, 8, 8, 8}},     {0xF1FF, 0x413C, {0, 0, 12, 12, 12}},
    {0xF1FF, 0x413B, {0, 0, 15, 15, 15}},   {0xFFF8, 0x00D0, {0, 0, 22, 22, 22}},   {0xFFFF, 0x02FB, {0, 0, 23, 23, 23}},
    {0xFFF8, 0x04F0, {0, 0, 25, 25, 25}},
};

TEST_F(m68k_core, the_table_holds_every_row_once_with_its_counts) {
    const std::vector<m68k_opcode_row>& rows = m68k_instruction_table();
    EXPECT_TRUE(m68k_check_rows(rows).empty());

    // Each listed row exists with its own handler, which the table shows at its first word.
    for (const table_row& expected : control_rows) {
        const m68k_opcode_row* found = nullptr;
        for (const m68k_opcode_row& row : rows)
            if (row.mask == expected.mask && row.match == expected.match) found = &row;
        // ASSERT stops the test here, since the comparisons that follow dereference the row.
        ASSERT_NE(found, nullptr) << std::hex << expected.match << "/" << expected.mask;
        for (int k = 0; k < 5; ++k)
            EXPECT_EQ(found->cycles[k], expected.cycles[k]) << std::hex << expected.match << " column " << k;
    }

    // Groups, names, the words each 0xFxxx row keeps, and the rows that lose only A7 cells.
    const std::uint32_t groups[7][2] = {{0, 0}, {0xFF00, 0}, {0xF1F8, 0}, {0xFFF0, 0}, {0xF1FF, 0}, {0xFFF8, 0}, {0xFFFF, 0}};
    int group_rows[7] = {};
    static std::uint8_t named[0x10000];
    // The array is static to keep 64 KB off the stack, so it must be cleared by hand for a
    // repeated run in the same process.
    std::fill(std::begin(named), std::end(named), std::uint8_t{0});
    int a7_rows = 0;
    for (const m68k_opcode_row& row : rows) {
        int g = 0;
        for (int i = 1; i < 7; ++i)
            if (groups[i][0] == row.mask) g = i;
        ++group_rows[g];
        const std::uint32_t free_bits = ~row.mask & 0xFFFF;
        bool lost_any = false, lost_only_a7 = true;
        std::uint32_t subset = 0;
        // Visits every opcode word the row covers by stepping through the subsets of its free bits
        // in rising order. With mask 0xF1F8 the free bits are 0x0E07: subset 7 is followed by
        // 0x0200, and after 0x0E07 it wraps to 0. Zero is both the first subset and the end mark,
        // hence the do-while.
        do {
            const std::uint32_t w = row.match | subset;
            named[w] = 1;
            // A different handler in the table means that another row has taken this word over.
            // The loss counts as an A7 cell when either register field, bits 0-2 or bits 9-11, is
            // 7.
            if (m68k_handler_table[w] != row.handler) {
                lost_any = true;
                lost_only_a7 = lost_only_a7 && ((w & 7) == 7 || ((w >> 9) & 7) == 7);
            }
            subset = (subset - free_bits) & free_bits;
        } while (subset != 0);
        if ((g == 2 || g == 4 || g == 5) && lost_any && lost_only_a7) ++a7_rows;
    }
    int unnamed = 0, illegal = 0;
    for (std::uint32_t w = 0; w < 0x10000; ++w) {
        unnamed += named[w] == 0;
        // The expected totals are 9925 illegal words against 9924 unnamed ones, so at least one
        // word that a row does cover also holds the illegal handler.
        illegal += m68k_handler_table[w] == &m68k_illegal_opcode_handler;
    }
    // Counts the words whose table entry is still this row's handler after overlapping rows have
    // taken theirs. The cpBcc row matches 1024 words; 0xF080-0xF0FF go to the PMMU row and
    // 0xF280-0xF2FF to the 0xF200 row, 128 each, which leaves 768.
    auto kept = [&](std::uint32_t mask, std::uint32_t match) {
        m68k_handler handler = nullptr;
        for (const m68k_opcode_row& row : rows)
            if (row.mask == mask && row.match == match) handler = row.handler;
        int n = 0;
        for (std::uint32_t w = 0; w < 0x10000; ++w) n += m68k_handler_table[w] == handler;
        return n;
    };
    char line[400];
    std::snprintf(line, sizeof line,
                  "m68k table: %zu rows, groups %d %d %d %d %d %d %d, %d unnamed, %d illegal, kept F %d cpBcc %d PMMU %d "
                  "cpGEN %d cpScc %d cp1 %d %d, A7 cells %d",
                  rows.size(), group_rows[0], group_rows[1], group_rows[2], group_rows[3], group_rows[4], group_rows[5],
                  group_rows[6], unnamed, illegal, kept(0xF000, 0xF000), kept(0xF180, 0xF080), kept(0xFE00, 0xF000),
                  kept(0xF1C0, 0xF000), kept(0xF1C0, 0xF040), kept(0xFF00, 0xF200), kept(0xFF00, 0xF300), a7_rows);
    std::printf("%s\n", line);
    // All totals are compared as one string, so a failure shows them together. Adding or removing
    // a row, or changing a mask, shifts these numbers, and the expected text has to be updated
    // along with the table.
    EXPECT_STREQ(line,
                 "m68k table: 1967 rows, groups 7 18 533 2 343 593 471, 9924 unnamed, 9925 illegal, kept F 1535 cpBcc 768 "
                 "PMMU 496 cpGEN 376 cpScc 288 cp1 240 256, A7 cells 168");
}

}  // namespace
