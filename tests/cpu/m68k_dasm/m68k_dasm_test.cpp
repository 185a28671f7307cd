// The disassembler through its entries: tables of hand-worked instructions (words, address,
// model -> text and length), the memory entries against a recording memory, and a sweep of
// every first word.
#include "cpu/m68k_dasm/m68k_dasm.h"
#include "cpu/m68k_dasm/m68k_dasm_internal.h"

#include "cpu/m68k/m68k_core.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <set>
#include <utility>
#include <string>
#include <vector>

namespace {

// Checks the disassembler's text and length against fixed expectations, and checks the row tables
// it looks instructions up in. Most tests feed word lists through one helper, which lays them out
// as big-endian bytes, calls the raw entry and hands back text and length for a table loop to
// compare. The memory entries are instead run against a fake memory that logs the addresses
// requested, so address masking and the exact number of fetches can be seen. That fake is
// installed through a process-wide current pointer, which its test has to clear before the object
// goes away. Two exhaustive loops over the 16-bit first word cover what the hand-picked rows
// cannot: ambiguous table rows, and the limits on text and length.
struct result {
    std::string text;
    unsigned length;
};

// Builds the instruction bytes high byte first, as the 68000 family stores words, so 0x4E71
// becomes 0x4E, 0x71. Words not given stay zero, which means an instruction that fetches more than
// the row lists reads zeros rather than stray data; the length check is what exposes the extra
// fetch.
result raw(const std::vector<std::uint16_t>& words, std::uint32_t pc = 0x1000, unsigned type = M68040)
{
    unsigned char image[32] = {};  // what the board's caller supplies
    // The second bound keeps the copy inside the 32-byte image. Words past the sixteenth would be
    // dropped silently, but the longest instruction tested here needs only eleven.
    for (std::size_t i = 0; i < words.size() && i < 16; ++i) {
        image[2 * i] = static_cast<unsigned char>(words[i] >> 8);
        image[2 * i + 1] = static_cast<unsigned char>(words[i]);
    }
    char text[128] = {};
    const unsigned length = m68k_dasm_disassemble_raw(text, pc, image, nullptr, type);
    return {text, length};
}

struct text_case {
    std::vector<std::uint16_t> words;
    unsigned type;
    const char* text;
    unsigned length;  // 0: not checked
};

// With the default address of 0x1000 the first extension word lies at 0x1002, and that is the base
// to use when working out expected PC-relative targets: a displacement of 0x0010 there prints
// $1012. Rows need at least one word, because the failure message prints words[0].
void expect_cases(const std::vector<text_case>& cases, std::uint32_t pc = 0x1000)
{
    for (const text_case& c : cases) {
        const result r = raw(c.words, pc, c.type);
        // EXPECT rather than ASSERT, so one bad row does not hide the rows after it. The first
        // word and type in the message identify the row, as the tables carry no names.
        EXPECT_EQ(r.text, c.text) << "first word " << std::hex << c.words[0] << " type " << c.type;
        if (c.length) {
            EXPECT_EQ(r.length, c.length) << "first word " << std::hex << c.words[0] << " type " << c.type;
        }
    }
}

// A sparse memory of words that records the addresses it is asked for.
class recording_memory : public m68k_memory {
public:
    std::map<std::uint32_t, std::uint16_t> words;
    // Holds one entry per access, in order, whatever its width, so a 32-bit read shows up as a
    // single address and not as two.
    std::vector<std::uint32_t> reads;

    // Goes through read16, so the logged address is the even one: a byte read at 0x1001 records
    // 0x1000. The even address yields the high byte of the word and the odd address the low byte.
    std::uint32_t read8(std::uint32_t a) override { return (read16(a & ~1u) >> ((a & 1) ? 0 : 8)) & 0xFF; }
    std::uint32_t read16(std::uint32_t a) override
    {
        reads.push_back(a);
        auto it = words.find(a);
        return it == words.end() ? 0 : it->second;
    }
    // Looks up the two halves separately at a and a + 2, high word first, and takes 0 for a half
    // that is absent. It does not call read16, which would log two addresses for one access.
    std::uint32_t read32(std::uint32_t a) override
    {
        reads.push_back(a);
        auto hi = words.find(a), lo = words.find(a + 2);
        return (std::uint32_t(hi == words.end() ? 0 : hi->second) << 16) | (lo == words.end() ? 0 : lo->second);
    }
    void write8(std::uint32_t, std::uint32_t) override {}
    void write16(std::uint32_t, std::uint32_t) override {}
    void write32(std::uint32_t, std::uint32_t) override {}
};

}  // namespace

TEST(M68kDasmTable, ThreeHundredAndFiveRowsEachWithItsOwnPrinter)
{
    // A set drops duplicates, so its size equals the row count only when no two rows share a
    // printer. A row added by copying another without changing its printer makes the second total
    // fall short, and a new row means both totals below must be raised.
    std::set<m68k_dasm_printer> printers;
    std::size_t rows = 0;
    using part = std::pair<const m68k_dasm_entry*, std::size_t>;
    for (auto [table, count] : {part{m68k_dasm_rows_68000, m68k_dasm_rows_68000_count},
                                part{m68k_dasm_rows_later, m68k_dasm_rows_later_count},
                                part{m68k_dasm_rows_coprocessor, m68k_dasm_rows_coprocessor_count}})
        for (std::size_t i = 0; i < count; ++i, ++rows) {
            // ASSERT stops the test at a null printer before it can enter the set, where it would
            // count as one more distinct value.
            ASSERT_NE(table[i].printer, nullptr);
            // A match bit outside the mask would ask for something the mask says to ignore. For
            // example, match 0x4E71 with mask 0xFFF0 leaves 0x0001 and fails.
            EXPECT_EQ(table[i].match & ~table[i].mask, 0u) << std::hex << table[i].match;
            printers.insert(table[i].printer);
        }
    EXPECT_EQ(rows, 305u);
    EXPECT_EQ(printers.size(), 305u);
}

// The lookup must not depend on the order the sort leaves among rows of equal mask count.
TEST(M68kDasmTable, NoWordIsClaimedByTwoRowsOfTheWinningMaskCount)
{
    // The three tables are joined because a word may be accepted by rows from different ones, and
    // a tie across tables is as ambiguous as a tie within one.
    std::vector<m68k_dasm_entry> rows(m68k_dasm_rows_68000, m68k_dasm_rows_68000 + m68k_dasm_rows_68000_count);
    rows.insert(rows.end(), m68k_dasm_rows_later, m68k_dasm_rows_later + m68k_dasm_rows_later_count);
    rows.insert(rows.end(), m68k_dasm_rows_coprocessor, m68k_dasm_rows_coprocessor + m68k_dasm_rows_coprocessor_count);
    for (std::uint32_t word = 0; word < 0x10000; ++word) {
        int best = -1, claims = 0;
        for (const m68k_dasm_entry& row : rows) {
            if (!m68k_dasm_row_accepts(row, word))
                continue;
            // The number of set mask bits measures how specific a row is. Only the low 16 bits are
            // counted, the width of the first word.
            const int bits = __builtin_popcount(row.mask & 0xFFFF);
            if (bits > best) {
                best = bits;
                // A more specific row makes earlier ties irrelevant, so the count starts again.
                // Two rows of 10 bits followed by one of 12 bits end with a single claim and pass;
                // two rows of 12 bits end with two and fail.
                claims = 1;
            } else if (bits == best) {
                ++claims;
            }
        }
        // Zero claims are allowed, since a word that no row accepts has no winner to dispute.
        ASSERT_LE(claims, 1) << std::hex << word;
    }
}

// Pairs neighbouring encodings to show where screening applies. 0x1040 and 0x5208 have an address
// register as a byte-sized destination and are refused, while their word-sized counterparts 0x3040
// and 0x5248 print normally. The fallback wording differs as well: first words beginning with hex
// A or F name the opcode line, other refused words say ILLEGAL. In both cases the length is 2, so
// a caller steps over just the one word.
TEST(M68kDasmEntries, FallbackTextsAndTheMoveAndQuickScreening)
{
    expect_cases({
        {{0x4E71}, M68000, "nop", 2},
        {{0xA123}, M68000, "dc.w    $a123; opcode 1010", 2},
        {{0x4AFC}, M68040, "dc.w $4afc; ILLEGAL", 2},
        {{0x1040}, M68000, "dc.w $1040; ILLEGAL", 2},
        {{0x3040}, M68000, "movea.w D0, A0", 2},
        {{0x5208}, M68020, "dc.w $5208; ILLEGAL", 2},
        {{0x5248}, M68020, "addq.w  #1, A0", 2},
        {{0x4E7B, 0x0801}, M68000, "dc.w $4e7b; ILLEGAL", 2},
        {{0xF200, 0x0422}, M68020, "dc.w    $f200; opcode 1111", 2},
    });
}

TEST(M68kDasmEntries, UnsupportedTypesLeaveTheDestinationAlone)
{
    for (unsigned type : {0u, 10u, 11u, 0xFFFFFFFFu}) {
        unsigned char image[32] = {0x4E, 0x71};
        char text[128];
        // The marker text reveals any write to the buffer, even an empty string. An uninitialised
        // or zeroed buffer could not tell "left alone" from "cleared".
        std::strcpy(text, "untouched");
        EXPECT_EQ(m68k_dasm_disassemble_raw(text, 0x1000, image, nullptr, type), 0u);
        EXPECT_STREQ(text, "untouched");
        EXPECT_EQ(m68k_dasm_disassemble(text, 0x1000, type), 0u);
        EXPECT_STREQ(text, "untouched");
        EXPECT_STREQ(m68k_dasm_disassemble_static(0x1000, type), "");
    }
}

// The address 0xFF001000 has bits above the 24 that a 68000 puts on its bus. Reads must therefore
// go to 0x001000, while the target is worked out from the full address: 0xFF001002 plus the
// displacement 0xFFFE, which is -2, gives $ff001000.
TEST(M68kDasmEntries, MemoryEntriesMaskTheReadsButNotThePrintedTarget)
{
    recording_memory memory;
    memory.words[0x001000] = 0x41FA;
    memory.words[0x001002] = 0xFFFE;
    // The current memory is a pointer to this local object. The reset to nullptr near the end
    // therefore does two jobs: it sets up the last check, and it keeps the pointer from outliving
    // the object into later tests.
    m68k_memory::make_current(&memory);

    char text[128] = {};
    EXPECT_EQ(m68k_dasm_disassemble(text, 0xFF001000, M68000), 4u);
    EXPECT_STREQ(text, "lea     (-$2,PC), A0; ($ff001000)");
    // Compares the whole log, so it fails on a wrong address, a repeated fetch or a word read
    // ahead of need.
    EXPECT_EQ(memory.reads, (std::vector<std::uint32_t>{0x001000, 0x001002}));

    // A raw call in between: the memory entries read memory again afterwards.
    EXPECT_EQ(raw({0x4E71}).text, "nop");
    memory.reads.clear();
    EXPECT_STREQ(m68k_dasm_disassemble_static(0xFF001000, M68000), "lea     (-$2,PC), A0; ($ff001000)");
    EXPECT_EQ(memory.reads, (std::vector<std::uint32_t>{0x001000, 0x001002}));

    // The 68020 puts out all 32 address bits.
    memory.reads.clear();
    m68k_dasm_disassemble(text, 0xFF001000, M68020);
    // Looks only at the first read, which is enough to show that the top byte was not masked off.
    // The call's text and length are already covered above.
    EXPECT_EQ(memory.reads.front(), 0xFF001000u);

    // No current memory: every word reads 0 ("ori.b #$0, D0").
    m68k_memory::make_current(nullptr);
    // Two words are consumed, the opcode and the immediate word that follows it, which makes the
    // length 4 although both read as zero.
    EXPECT_EQ(m68k_dasm_disassemble(text, 0x1000, M68000), 4u);
    EXPECT_STREQ(text, "ori.b   #$0, D0");
}

TEST(M68kDasmEntries, ValidityGroups)
{
    EXPECT_EQ(m68k_dasm_is_valid_instruction(0x4E7A, M68000), 0);
    EXPECT_EQ(m68k_dasm_is_valid_instruction(0x4E7A, M68010), 1);
    // Runs past both ends of the range 1 to 9, so types 0, 10 and 11 are included. Only the three
    // words checked directly in this loop have an expectation at those outer values; the rest sit
    // behind the range test.
    for (unsigned type = 0; type <= 11; ++type) {
        EXPECT_EQ(m68k_dasm_is_valid_instruction(0x06D0, type), type == 3 || type == 4 ? 1 : 0) << type;
        EXPECT_EQ(m68k_dasm_is_valid_instruction(0x4AFC, type), 0) << type;
        EXPECT_EQ(m68k_dasm_is_valid_instruction(0x1040, type), 0) << type;
        if (type >= 1 && type <= 9) {
            EXPECT_EQ(m68k_dasm_is_valid_instruction(0xF508, type), 0) << type;
            EXPECT_EQ(m68k_dasm_is_valid_instruction(0xF080, type), 1) << type;  // memory-unit branch
            EXPECT_EQ(m68k_dasm_is_valid_instruction(0xF280, type), 0) << type;  // generic branch
            EXPECT_EQ(m68k_dasm_is_valid_instruction(0xF200, type), 1) << type;
            EXPECT_EQ(m68k_dasm_is_valid_instruction(0x4E71, type), 1) << type;
            EXPECT_EQ(m68k_dasm_is_valid_instruction(0x60FF, type), type >= 3 ? 1 : 0) << type;
            EXPECT_EQ(m68k_dasm_is_valid_instruction(0x0C3A, type), type >= 3 ? 1 : 0) << type;
            EXPECT_EQ(m68k_dasm_is_valid_instruction(0xF620, type), type >= 7 ? 1 : 0) << type;
        }
    }
    EXPECT_EQ(m68k_dasm_is_valid_instruction(0xF508, 10), 1);
}

// Makes 9 times 65536 calls, so the checks are ASSERTs: the first failure ends the test instead of
// flooding the log. No particular text is expected, only that there is some and that it stays
// within limits.
TEST(M68kDasmEntries, EveryFirstWordOnEveryModelGivesTextAndABoundedLength)
{
    unsigned char image[32];
    // Fills the extension words with a varied pattern that wraps at 256, so operands are not all
    // zero. Bytes 2 and 3 become 0xA4 and 0xC9, making the first extension word 0xA4C9. Bytes 0
    // and 1 are overwritten on each pass below.
    for (int i = 0; i < 32; ++i)
        image[i] = static_cast<unsigned char>(0x5A + 37 * i);
    char text[128];
    for (unsigned type = 1; type <= 9; ++type)
        for (std::uint32_t word = 0; word < 0x10000; ++word) {
            image[0] = static_cast<unsigned char>(word >> 8);
            image[1] = static_cast<unsigned char>(word);
            // Without this, text left by the previous word would satisfy the non-empty check for a
            // word that printed nothing.
            text[0] = '\0';
            const unsigned length = m68k_dasm_disassemble_raw(text, 0x1000, image, nullptr, type);
            ASSERT_GE(length, 2u) << std::hex << word;
            // The limit of 22 bytes is eleven words: the opcode plus two operands of five words
            // each, a full-format word with two long displacements. EffectiveAddressForms has such
            // an instruction.
            ASSERT_LE(length, 22u) << std::hex << word;
            ASSERT_GT(std::strlen(text), 0u) << std::hex << word;
            ASSERT_LT(std::strlen(text), 128u);
        }
}

// In brief indexed operands the extension word holds the index register in its top four bits, long
// size in bit 11, the scale in bits 10-9 and a signed byte displacement. So 0x9A7F reads as A1,
// long, times 2, $7f, and 0x1080 has a displacement of -$80. PC-relative targets wrap at 32 bits:
// 0x1002 - 0x8000 prints as $ffff9002. Byte immediates use only the low half of their word, which
// is why 0x12FF gives $ff.
TEST(M68kDasmOperands, EffectiveAddressForms)
{
    // Bit 8 of the extension word selects the full format. Its low three bits place the index:
    // 0x0122 puts D0 inside the brackets, 0x0126 outside them. Register lists depend on the
    // addressing mode, because predecrement reverses the mask: in 0x8001 with -(A7), bit 15 is D0
    // and bit 0 is A7, whereas for (A0) the mask 0x8000 means A7. An empty mask prints an empty
    // list.
    expect_cases({
        {{0x4A68, 0x0000}, M68000, "tst.w   ($0,A0)", 4},
        {{0x4A68, 0x8000}, M68000, "tst.w   (-$8000,A0)", 4},
        {{0x4A68, 0xFFFE}, M68000, "tst.w   (-$2,A0)", 4},
        {{0x4A30, 0x1000}, M68000, "tst.b   (A0,D1.w)", 4},
        {{0x4A30, 0x1080}, M68000, "tst.b   (-$80,A0,D1.w)", 4},
        {{0x4A30, 0x9A7F}, M68000, "tst.b   ($7f,A0,A1.l*2)", 4},
        {{0x4A30, 0x1E01}, M68000, "tst.b   ($1,A0,D1.l*8)", 4},
        {{0x4EFB, 0x1000}, M68000, "jmp     (PC,D1.w)", 4},
        {{0x4EFA, 0x0010}, M68000, "jmp     ($10,PC); ($1012)", 4},
        {{0x4EFA, 0x8000}, M68000, "jmp     (-$8000,PC); ($ffff9002)", 4},
        {{0x4A78, 0xFFF0}, M68000, "tst.w   $fff0.w", 4},
        {{0x4A38, 0x8000}, M68000, "tst.b   $8000.w", 4},
        {{0x41F9, 0x00FF, 0xFFF0}, M68000, "lea     $fffff0.l, A0", 6},
        {{0x0C00, 0x12FF}, M68000, "cmpi.b  #-$1, D0", 4},
        {{0x0F3C, 0x12FF}, M68000, "btst    D7, #$ff", 4},
        // Full-format extension words decode on every model.
        {{0x4A70, 0x0190}, M68000, "tst.w   (D0.w)", 4},
        {{0x4A70, 0x0195}, M68000, "tst.w   ([],D0.w)", 4},
        {{0x4A70, 0x01C4}, M68000, "tst.w   0", 4},
        {{0x4A70, 0x0122, 0x0010, 0x0020}, M68020, "tst.w   ([$10,A0,D0.w],$20)", 8},
        {{0x4A70, 0x0126, 0x0010, 0x0020}, M68020, "tst.w   ([$10,A0],D0.w,$20)", 8},
        {{0x4EFB, 0x01A2, 0x0010, 0x0020}, M68020, "jmp     ([$10,D0.w],$20)", 8},
        {{0x4A70, 0x0131, 0x0001, 0x2345}, M68020, "tst.w   ([$12345,A0,D0.w])", 8},
        {{0x4EFB, 0x0131, 0x0001, 0x2345}, M68020, "jmp     ([$12345,PC,D0.w])", 8},
        {{0x4A70, 0x0113, 0x0001, 0x2345}, M68020, "tst.w   ([A0,D0.w],$12345)", 8},
        {{0x4A70, 0x0F26, 0x0010, 0x0020}, M68020, "tst.w   ([$10,A0],D0.l*8,$20)", 8},
        {{0x4A70, 0x0166, 0x0010}, M68020, "tst.w   ([$10,A0])", 6},  // IS with I/IS 6: no outer word
        // The longest instruction: two full-format operands with long displacements.
        {{0x21B0, 0x0133, 0x1111, 0x2222, 0x3333, 0x4444, 0x0133, 0x5555, 0x6666, 0x7777, 0x8888}, M68020,
         "move.l  ([$11112222,A0,D0.w],$33334444), ([$55556666,A0,D0.w],$77778888)", 22},
        // Register lists in both orders.
        {{0x48E7, 0xFFFE}, M68000, "movem.l D0-D7/A0-A6, -(A7)", 4},
        {{0x4CDF, 0x7FFF}, M68000, "movem.l (A7)+, D0-D7/A0-A6", 4},
        {{0x48E7, 0x8001}, M68000, "movem.l D0/A7, -(A7)", 4},
        {{0x48E7, 0xC0C0}, M68000, "movem.l D0-D1/A0-A1, -(A7)", 4},
        {{0x4C90, 0x0000}, M68000, "movem.w (A0), ", 4},
        {{0x48A0, 0x0001}, M68000, "movem.w A7, -(A0)", 4},
        {{0x4890, 0x8000}, M68000, "movem.w A7, (A0)", 4},
        {{0x48D0, 0x00FF}, M68000, "movem.l D0-D7, (A0)", 4},
    });
}

// The low six bits of 0xF03D are 0x3D, or 61, which is mode 7 with register 5. The field is
// printed in hex, and the length of 4 covers just the opcode and the 0x4200 word, proving that no
// operand word was taken.
TEST(M68kDasmOperands, FieldsWithoutAModePrintInvalidAndFetchNothing)
{
    // Only a row without a mode restriction passes fields 61-63: the memory-unit general word.
    expect_cases({{{0xF03D, 0x4200}, M68000, "pmove  tc, INVALID 3d", 4}});
}

// Branch displacements count from the address after the opcode: 0x6780 gives 0x1002 - 0x80 = $f82.
// A zero displacement byte means that a word displacement follows. In quick and shift counts a
// field of 0 stands for 8, as in 0x5088 and 0xE108. The sign of an immediate depends on the
// operation: 0xFFFF prints as -$1 for addi but as $ffff for eori.
TEST(M68kDasm68000, PrintersByFamily)
{
    // For a PC-relative source the resolved address goes after both operands: 0x1002 + 0x1111
    // gives ($2113) at the end of the move.l row.
    expect_cases({
        {{0x60FE}, M68000, "bra     $1000", 2},
        {{0x6780}, M68000, "beq     $f82", 2},
        {{0x6100, 0x0010}, M68000, "bsr     $1012", 4},
        {{0x6000, 0x0000}, M68000, "bra     $1002", 4},
        {{0x6700, 0xFFFE}, M68000, "beq     $1000", 4},
        {{0x51C8, 0xFFFE}, M68000, "dbra    D0, $1000", 4},
        {{0x57C8, 0x0004}, M68000, "dbeq    D0, $1006", 4},
        {{0x50C8, 0x0004}, M68000, "dbt     D0, $1006", 4},
        {{0x50C0}, M68000, "st      D0", 2},
        {{0x51C0}, M68000, "sf      D0", 2},
        {{0x5088}, M68000, "addq.l  #8, A0", 2},
        {{0xE108}, M68000, "lsl.b   #8, D0", 2},
        {{0xE2A8}, M68000, "lsr.l   D1, D0", 2},
        {{0xE0D0}, M68000, "asr.w   (A0)", 2},
        {{0xE5F8, 0x1234}, M68000, "roxl.w  $1234.w", 4},
        {{0x7080}, M68000, "moveq   #-$80, D0", 2},
        {{0x707F}, M68000, "moveq   #$7f, D0", 2},
        {{0x0640, 0xFFFF}, M68000, "addi.w  #-$1, D0", 4},
        {{0x0C40, 0x8000}, M68000, "cmpi.w  #-$8000, D0", 4},
        {{0x0440, 0x0001}, M68000, "subi.w  #$1, D0", 4},
        {{0x003C, 0x12FF}, M68000, "ori     #$ff, CCR", 4},
        {{0x027C, 0xF8FF}, M68000, "andi    #$f8ff, SR", 4},
        {{0x0A40, 0xFFFF}, M68000, "eori.w  #$ffff, D0", 4},
        {{0x0090, 0x1234, 0x5678}, M68000, "ori.l   #$12345678, (A0)", 6},
        {{0x4E50, 0xFFF0}, M68000, "link    A0, #-$10", 4},
        {{0x4E72, 0x8000}, M68000, "stop    #-$8000", 4},
        {{0x4E4F}, M68000, "trap    #$f", 2},
        {{0x0108, 0xFFFE}, M68000, "movep.w ($fffe,A0), D0", 4},
        {{0x03C9, 0x0010}, M68000, "movep.l D1, ($10,A1)", 4},
        {{0x237A, 0x1111, 0x2222}, M68000, "move.l  ($1111,PC), ($2222,A1); ($2113)", 6},
        {{0x33FC, 0x1234, 0x0000, 0x4000}, M68000, "move.w  #$1234, $4000.l", 8},
        {{0x1200}, M68000, "move.b  D0, D1", 2},
        {{0x2E80}, M68000, "move.l  D0, (A7)", 2},
        {{0x0800, 0x00FF}, M68000, "btst    #$ff, D0", 4},
        {{0x0150}, M68000, "bchg    D0, (A0)", 2},
        {{0xC188}, M68000, "exg     D0, A0", 2},
        {{0xC340}, M68000, "exg     D1, D0", 2},
        {{0xC149}, M68000, "exg     A0, A1", 2},
        {{0xC101}, M68000, "abcd    D1, D0", 2},
        {{0x9349}, M68000, "subx.w  -(A1), -(A1)", 2},
        {{0xB30A}, M68000, "cmpm.b  (A2)+, (A1)+", 2},
        {{0x44FC, 0x00FF}, M68000, "move    #$ff, CCR", 4},
        {{0x46FC, 0x2700}, M68000, "move    #$2700, SR", 4},
        {{0x40C0}, M68000, "move    SR, D0", 2},
        {{0x4E61}, M68000, "move    A1, USP", 2},
        {{0x4E6A}, M68000, "move    USP, A2", 2},
        {{0x4840}, M68000, "swap    D0", 2},
        {{0x48C3}, M68000, "ext.l   D3", 2},
        {{0x4E5E}, M68000, "unlk    A6", 2},
        {{0x4E75}, M68000, "rts", 2},
        {{0x4E73}, M68000, "rte", 2},
        {{0x4E76}, M68000, "trapv", 2},
        {{0x4E70}, M68000, "reset", 2},
        {{0xD1C8}, M68000, "adda.l  A0, A0", 2},
        {{0xC1C1}, M68000, "muls.w  D1, D0", 2},
        {{0x4180}, M68000, "chk.w   D0, D0", 2},
        {{0x4AD0}, M68000, "tas     (A0)", 2},
        {{0x4850}, M68000, "pea     (A0)", 2},
        {{0x4E90}, M68000, "jsr     (A0)", 2},
        {{0x4808}, M68000, "dc.w $4808; ILLEGAL", 2},
        {{0x66FF}, M68000, "dc.w $66ff; ILLEGAL", 2},
    });
}

// The parenthesised suffix is part of the expected text, and several words appear twice to pin the
// model on which decoding starts. PC-relative cmpi shows that the base is the address of the
// displacement word itself: after a byte immediate it lies at 0x1004, so 0x10 gives $1014, and
// after a long immediate it lies at 0x1006, so -2 gives $1004.
TEST(M68kDasmLater, PrintersAndTheirModels)
{
    // Bit-field words hold the offset in bits 10-6 and the width in bits 4-0, where a width of 0
    // means 32; bits 11 and 5 turn them into register numbers, so 0x0863 prints {D1:D3}. For long
    // divides, bit 11 selects signed and bit 10 a 64-bit dividend. With bit 10 clear, equal
    // quotient and remainder registers collapse to one: 0x1801 prints D1, 0x1802 prints D2:D1.
    expect_cases({
        {{0x4E7A, 0x0801}, M68000, "dc.w $4e7a; ILLEGAL", 2},
        {{0x4E7A, 0x0801}, M68010, "movec VBR, D0; (1+)", 4},
        {{0x4E7B, 0x8802}, M68020, "movec A0, CAAR; (2,3)", 4},
        {{0x4E7B, 0x1008}, M68020, "movec D1, $8; (?)", 4},
        {{0x4E7A, 0x9000}, M68010, "movec SFC, A1; (1+)", 4},
        {{0x484A}, M68010, "bkpt #2; (1+)", 2},
        {{0x484A}, M68000, "dc.w $484a; ILLEGAL", 2},
        {{0x42C0}, M68010, "move    CCR, D0; (1+)", 2},
        {{0x0E50, 0x8800}, M68010, "moves.w A0, (A0); (1+)", 4},
        {{0x0E90, 0x1000}, M68010, "moves.l (A0), D1; (1+)", 4},
        {{0x4E74, 0x8000}, M68010, "rtd     #-$8000; (1+)", 4},
        {{0x4E74, 0xFFFE}, M68010, "rtd     #-$2; (1+)", 4},
        {{0x0C3A, 0x0080, 0x0010}, M68010, "cmpi.b  #-$80, ($10,PC); (2+); ($1014)", 6},
        {{0x0C3A, 0x0080, 0x0010}, M68000, "dc.w $0c3a; ILLEGAL", 2},
        {{0x0CBA, 0x8000, 0x0000, 0xFFFE}, M68020, "cmpi.l  #-$80000000, (-$2,PC); (2+); ($1004)", 8},
        {{0x66FF, 0x0000, 0x0100}, M68020, "bne     $1102; (2+)", 6},
        {{0x60FF, 0xFFFF, 0xFFFE}, M68020, "bra     $1000; (2+)", 6},
        {{0x60FF, 0xFFFF, 0xFFFE}, M68010, "dc.w $60ff; ILLEGAL", 2},
        {{0x61FF, 0x0000, 0x0010}, M68030, "bsr     $1012; (2+)", 6},
        {{0x66FF}, M68010, "dc.w $66ff; ILLEGAL", 2},
        {{0x56FC}, M68020, "trapne; (2+)", 2},
        {{0x51FC}, M68020, "trapf ; (2+)", 2},
        {{0x56FA, 0x1234}, M68020, "trapne  #$1234; (2+)", 4},
        {{0x50FB, 0x1234, 0x5678}, M68020, "trapt   #$12345678; (2+)", 6},
        {{0x49C2}, M68020, "extb.l  D2; (2+)", 2},
        {{0x4809, 0xFFFF, 0xFFF0}, M68020, "link    A1, #-$10; (2+)", 6},
        {{0x4809, 0x8000, 0x0000}, M68020, "link    A1, #-$80000000; (2+)", 6},
        {{0x814B, 0x0030}, M68020, "pack    -(A3), -(A0), #$30; (2+)", 4},
        {{0x8183, 0xFFFF}, M68020, "unpk    D3, D0, #$ffff; (2+)", 4},
        {{0x0CFC, 0x9041, 0x2082}, M68020, "cas2.w  D1:D2, D1:D2, (A1):(D2); (2+)", 6},
        {{0x0CD0, 0x01C7}, M68020, "cas.w   D7, D7, (A0); (2+)", 4},
        {{0x00D0, 0x8800}, M68020, "chk2.b  (A0), A0; (2+)", 4},
        {{0x02D0, 0x1000}, M68020, "cmp2.w  (A0), D1; (2+)", 4},
        {{0x4110}, M68020, "chk.l   (A0), D0; (2+)", 2},
        {{0x4C00, 0x1C02}, M68020, "muls.l D0, D2:D1; (2+)", 4},
        {{0x4C00, 0x1802}, M68020, "muls.l  D0, D1; (2+)", 4},
        {{0x4C40, 0x1802}, M68020, "divsl.l D0, D2:D1; (2+)", 4},
        {{0x4C40, 0x1801}, M68020, "divs.l  D0, D1; (2+)", 4},
        {{0x4C40, 0x1401}, M68020, "divu.l  D0, D1:D1; (2+)", 4},
        {{0xE8C0, 0x0000}, M68020, "bftst   D0 {0:32}; (2+)", 4},
        {{0xE8C0, 0x07DF}, M68020, "bftst   D0 {31:31}; (2+)", 4},
        {{0xE8C0, 0x0863}, M68020, "bftst   D0 {D1:D3}; (2+)", 4},
        {{0xEFC0, 0x7005}, M68020, "bfins   D7, D0 {0:5}; (2+)", 4},
        {{0xE9D0, 0x3145}, M68020, "bfextu  (A0) {5:5}, D3; (2+)", 4},
        {{0x4A48}, M68020, "tst.w   A0; (2+)", 2},
        {{0x4A48}, M68010, "dc.w $4a48; ILLEGAL", 2},
        {{0x4A3C, 0x00FF}, M68020, "tst.b   #$ff; (2+)", 4},
        {{0x06D0, 0x1234}, M68020, "callm   #$34, (A0); (2)", 4},
        {{0x06D0, 0x1234}, M68030, "dc.w $06d0; ILLEGAL", 2},
        {{0x06C9}, M68020, "rtm     A1; (2+)", 2},
        {{0xF4C8}, M68040, "cinvl   3, (A0); (4)", 2},
        {{0xF4D8}, M68040, "cinva   3; (4)", 2},
        {{0xF400}, M68040, "cinv (illegal scope); (4)", 2},
        {{0xF468}, M68040, "cpushl  1, (A0); (4)", 2},
        {{0xF4F0}, M68040, "cpushp  3, (A0); (4)", 2},
        {{0xF4C8}, M68030, "dc.w    $f4c8; opcode 1111", 2},
        {{0xF600, 0x1234, 0x5678}, M68040, "move16  (A0)+, #$12345678; (4)", 6},
        {{0xF619, 0x1234, 0x5678}, M68040, "move16  #$12345678, (A1); (4)", 6},
        {{0xF620, 0x1000}, M68040, "move16  (A0)+, (A1)+; (4)", 4},
    });
}

// The digit in front of the mnemonic is the coprocessor number from bits 11-9 of the first word,
// so 0xF281 gives 1 and 0xF628 gives 3. Save is the exception for number 1: 0xF310 prints fsave
// where 0xF710 prints 3save. Condition value 0x20 has no name and prints as a question mark.
TEST(M68kDasmCoprocessor, GenericForms)
{
    expect_cases({
        {{0xF281, 0x1111, 0xFFFE, 0x8000}, M68040, "1beq    #-$8000; 1000 (extension = 1111) (2-3)", 8},
        {{0xF281, 0x1111, 0xFFFE, 0x8000}, M68010, "dc.w    $f281; opcode 1111", 2},
        {{0xF2C1, 0x1111, 0x0000, 0x0010, 0x7FFF}, M68040, "1beq    #$7fff; 1012 (extension = 1111) (2-3)", 10},
        {{0xF249, 0x0001, 0x2222, 0x0010, 0xFFFF}, M68040, "1dbeq   D1,#-$1; 1012 (extension = 2222) (2-3)", 10},
        {{0xF249, 0x0020, 0x2222, 0x0010, 0xFFFF}, M68040, "1db?    D1,#-$1; 1012 (extension = 2222) (2-3)", 10},
        {{0xF628, 0x1234, 0x5678}, M68040, "3gen    #$12345678; (2-3)", 6},
        {{0xF27B, 0x0003, 0x4444, 0x5555, 0x6666}, M68040, "1trapoge  #$55556666; (extension = 4444) (2-3)", 10},
        {{0xF27C, 0x0003, 0x4444}, M68040, "1trapoge ; (extension = 4444) (2-3)", 6},
        {{0xF250, 0x0002, 0x3333}, M68040, "1sogt   (A0); (extension = 3333) (2-3)", 6},
        {{0xF310}, M68040, "fsave   (A0)", 2},
        {{0xF710}, M68040, "3save   (A0); (2-3)", 2},
        {{0xF750}, M68040, "3restore (A0); (2-3)", 2},
        {{0xF448, 0x0001, 0x2222, 0x0010, 0x0000}, M68040, "2dbeq   D0,#$0; 1012 (extension = 2222) (2-3)", 10},
        {{0xF07A, 0x0001, 0x2222, 0x3333}, M68000, "dc.w    $f07a; opcode 1111", 2},
        {{0xF07A, 0x0001, 0x2222, 0x3333}, M68030, "0trapeq   #$3333; (extension = 2222) (2-3)", 8},
    });
}

// In 0x0422 the low seven bits, 0x22, select fadd, bits 12-10 the source FP1 and bits 9-7 the
// destination FP0. With bit 14 set, bits 12-10 give the operand format instead. Packed stores also
// carry a k-factor: the low bits 0x7F of 0x6CFF are a signed 7-bit -1, while 0x7CB0 names D3 in
// bits 6-4.
TEST(M68kDasmCoprocessor, FloatingPointGeneral)
{
    expect_cases({
        {{0xF200, 0x0422}, M68030, "fadd.x   FP1, FP0", 4},
        {{0xF200, 0x0422}, M68040, "fadd.x   FP1, FP0", 4},
        {{0xF200, 0x0422}, M68020, "dc.w    $f200; opcode 1111", 2},
        {{0xF200, 0x0422}, M68000, "dc.w    $f200; opcode 1111", 2},
        {{0xF200, 0x0009}, M68040, "ftanh.x   FP0, FP0", 4},
        {{0xF200, 0x0040}, M68040, "FPU (?).x   FP0, FP0", 4},
        {{0xF200, 0x0031}, M68040, "fsincos.x   FP0, FP0", 4},
        {{0xF200, 0x2000}, M68040, "FPU (?) ", 4},
        {{0xF23C, 0x5422, 0x1234, 0x5678}, M68040, "fadd.d   #$12345678, FP0", 8},
        {{0xF210, 0x4422}, M68040, "fadd.s   (A0), FP0", 4},
        {{0xF200, 0x5CB2}, M68040, "fmovecr   #$32, fp1", 4},
        {{0xF210, 0x6CFF}, M68040, "fmove.p   FP1, (A0) {#-1}", 4},
        {{0xF210, 0x7CB0}, M68040, "fmove.p   FP1, (A0) {D3}", 4},
        {{0xF210, 0x6080}, M68040, "fmove.l   FP1, (A0)", 4},
        {{0xF210, 0x8800}, M68040, "fmovem.l   (A0), /fpsr", 4},
        {{0xF210, 0x9C00}, M68040, "fmovem.l   (A0), fpcr/fpsr/fpiar", 4},
        {{0xF210, 0x8000}, M68040, "fmovem.l   (A0), ", 4},
        {{0xF210, 0xA400}, M68040, "fmovem.l   /fpiar, (A0)", 4},
        {{0xF210, 0xD081}, M68040, "fmovem.x   (A0), FP7 FP0 ", 4},
        {{0xF210, 0xC081}, M68040, "fmovem.x   (A0), FP0 FP7 ", 4},
        {{0xF220, 0xE081}, M68040, "fmovem.x   FP0 FP7 , -(A0)", 4},
        {{0xF220, 0xE850}, M68040, "fmovem.x   D5, -(A0)", 4},
        {{0xF210, 0xC830}, M68040, "fmovem.x   (A0), D3", 4},
    });
}

TEST(M68kDasmCoprocessor, MemoryManagementOnEveryModel)
{
    // The same rows run on three types spread over the supported range, because the text for these
    // words must not depend on the model. In the pmove rows bit 9 gives the direction: 0x4200
    // stores tc, 0x4000 loads it.
    for (unsigned type : {1u, 4u, 9u}) {
        expect_cases({
            {{0xF010, 0x2000}, type, "pload  (A0), #0", 4},
            {{0xF010, 0x2210}, type, "pload  #0, (A0)", 4},
            {{0xF010, 0x2800}, type, "pvalid VAL, (A0)", 4},
            {{0xF010, 0x2C03}, type, "pvalid A3, (A0)", 4},
            {{0xF010, 0x2413}, type, "pflushr 13, 0, (A0)", 4},
            {{0xF010, 0xA000}, type, "pflushr (A0)", 4},
            {{0xF010, 0x9C1F}, type, "ptest #31, (A0)", 4},
            {{0xF010, 0x4200}, type, "pmove  tc, (A0)", 4},
            {{0xF010, 0x4000}, type, "pmove  (A0), tc", 4},
            {{0xF010, 0x4100}, type, "pmovefd  (A0), tc", 4},
            {{0xF010, 0x6200}, type, "pmove  mmusr, (A0)", 4},
            {{0xF010, 0x2300}, type, "pmove [unknown form] (A0)", 4},
            {{0xF010, 0xE000}, type, "pmove [unknown form] (A0)", 4},
            {{0xF000, 0x4200}, type, "pmove  tc, D0", 4},
            {{0xF080, 0xFFFE}, type, "pbbs 1000", 4},
            {{0xF0C1, 0x0000, 0x0010}, type, "pbbc 1012", 6},
            {{0xF048, 0x0005, 0x0010}, type, "pbsc 1012", 6},
            {{0xF040}, type, "MMU 001 group", 2},
        });
    }
    // These cache-flush words do depend on the model: 0xF518 is pflusha on one type and the opcode
    // 1111 fallback on the other.
    expect_cases({
        {{0xF518}, M68040, "pflusha", 2},
        {{0xF510}, M68040, "pflushan", 2},
        {{0xF508}, M68040, "pflush(A0)", 2},
        {{0xF500}, M68040, "pflushn(A0)", 2},
        {{0xF518}, M68030, "dc.w    $f518; opcode 1111", 2},
    });
}
