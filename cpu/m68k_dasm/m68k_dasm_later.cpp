// The integer instructions the 68000 lacks (68010 to 68040): each printer checks the model
// first, so an earlier model sees the fallback text and a two-byte length.
#include "cpu/m68k_dasm/m68k_dasm_printers.h"

#include <cstdio>
#include <iterator>

namespace {

// Formats the integer instructions added after the 68000, one printer per opcode pattern, into the
// shared m68k_dasm text; the table at the end ties printers to opcodes. A printer tests the model,
// fetches its extension words, which moves m68k_dasm.pc, and then prints. A failed test must end
// the printer at once, because the fallback text is already written and no more words may be
// consumed. Words are fetched in stream order, so an instruction's own extension word comes before
// those of its effective address.
constexpr unsigned B = m68k_dasm_byte, W = m68k_dasm_word, L = m68k_dasm_long;
// Bit sets that m68k_dasm_require_cpu ANDs with the selected cpu_class, one bit per model. 0x1E
// less 0x1C leaves 0x02 for the 68010, and 0x1C spans the 68020 to the 68040.
constexpr std::uint32_t from_68010 = 0x1E, from_68020 = 0x1C, only_68040 = 0x10, only_68020 = 0x04;

std::uint32_t op() { return m68k_dasm.opcode; }
// Fetches whatever extension words the addressing mode has, so call it once per operand and after
// the words that precede them. The size matters just for an immediate operand.
const char* ea(unsigned size) { return m68k_dasm_format_ea(op(), size); }
// The condition is opcode bits 8 to 11: 0x67FF gives 7, which is eq.
const char* condition() { return m68k_dasm_condition_names[(op() >> 8) & 15]; }
char register_letter(std::uint32_t ext) { return (ext & 0x8000) ? 'A' : 'D'; }

void bkpt()
{
    if (m68k_dasm_require_cpu(from_68010))
        m68k_dasm_print("bkpt #%u; (1+)", op() & 7);
}

void move_from_ccr()
{
    if (m68k_dasm_require_cpu(from_68010))
        m68k_dasm_print("move    CCR, %s; (1+)", ea(B));
}

struct control_register {
    std::uint32_t field;
    const char* name;
    const char* note;
};

// The notes are printed as they stand and not checked against the selected model, so a 68010 still
// sees CACR, marked 2+.
constexpr control_register control_registers[] = {
    {0x000, "SFC", "1+"},  {0x001, "DFC", "1+"},   {0x002, "CACR", "2+"},  {0x003, "TC", "4+"},
    {0x004, "ITT0", "4+"}, {0x005, "ITT1", "4+"},  {0x006, "DTT0", "4+"},  {0x007, "DTT1", "4+"},
    {0x800, "USP", "1+"},  {0x801, "VBR", "1+"},   {0x802, "CAAR", "2,3"}, {0x803, "MSP", "2+"},
    {0x804, "ISP", "2+"},  {0x805, "MMUSR", "4+"}, {0x806, "URP", "4+"},   {0x807, "SRP", "4+"},
};

void movec()
{
    if (!m68k_dasm_require_cpu(from_68010))
        return;
    const std::uint32_t ext = m68k_dasm_read_imm_16();
    const std::uint32_t field = ext & 0xFFF;
    char name[8];
    // These defaults stand when the table has no match: field 0x123 prints as $123 with the note
    // ?.
    const char* note = "?";
    std::snprintf(name, sizeof name, "$%x", field);
    for (const control_register& reg : control_registers)
        if (reg.field == field) {
            std::snprintf(name, sizeof name, "%s", reg.name);
            note = reg.note;
        }
    const char letter = register_letter(ext);
    const unsigned number = (ext >> 12) & 7;
    // Opcode bit 0 is the direction: 0x4E7B writes the control register, 0x4E7A reads it.
    if (op() & 1)
        m68k_dasm_print("movec %c%u, %s; (%s)", letter, number, name, note);
    else
        m68k_dasm_print("movec %s, %c%u; (%s)", name, letter, number, note);
}

template <unsigned S>
void moves()
{
    if (!m68k_dasm_require_cpu(from_68010))
        return;
    const std::uint32_t ext = m68k_dasm_read_imm_16();
    const char letter = register_letter(ext);
    const unsigned number = (ext >> 12) & 7;
    const char* operand = ea(S);
    const char* mnemonic = S == B ? "moves.b" : S == W ? "moves.w" : "moves.l";
    // Bit 11 set moves from the register to memory, clear the other way.
    if (ext & 0x800)
        m68k_dasm_print("%s %c%u, %s; (1+)", mnemonic, letter, number, operand);
    else
        m68k_dasm_print("%s %s, %c%u; (1+)", mnemonic, operand, letter, number);
}

void rtd()
{
    if (m68k_dasm_require_cpu(from_68010))
        m68k_dasm_print("rtd     %s; (1+)", m68k_dasm_imm_signed(W));
}

// The PC-relative destinations: the model set admits the 68010 although the note says 68020.
template <unsigned S, unsigned Mode>
void cmpi_pc()
{
    if (!m68k_dasm_require_cpu(from_68010))
        return;
    // Immediate and destination both fetch from the stream, immediate first. They are separate
    // statements because C++ leaves the evaluation order of function arguments unspecified.
    const char* immediate = m68k_dasm_imm_signed(S);
    const char* operand = ea(S);
    m68k_dasm_op(S == B ? "cmpi.b" : S == W ? "cmpi.w" : "cmpi.l", "%s, %s; (2+)", immediate, operand);
}

template <int Kind>
void branch_long()
{
    if (!m68k_dasm_require_cpu(from_68020))
        return;
    // The displacement counts from the address of its first word, so pc is saved before the fetch
    // moves it. With the displacement at 0x1002, 0x100 leads to 0x1102 and 0xFFFFFFFE wraps back
    // to 0x1000.
    const std::uint32_t at = m68k_dasm.pc;
    const std::uint32_t target = at + m68k_dasm_read_imm_32();
    if (Kind == 0)
        m68k_dasm_print("b%-2s     $%x; (2+)", condition(), target);
    else
        m68k_dasm_op(Kind == 1 ? "bra" : "bsr", "$%x; (2+)", target);
}

// Form repeats the low three opcode bits: 2 has a word operand, 3 a long one and 4 none. The
// operand must be fetched even though the trap ignores it, or the length would come out short.
template <unsigned Form>
void trapcc()
{
    if (!m68k_dasm_require_cpu(from_68020))
        return;
    if (Form == 4)
        m68k_dasm_print("trap%-2s; (2+)", condition());
    else
        m68k_dasm_print("trap%-2s  %s; (2+)", condition(), m68k_dasm_imm_unsigned(Form == 2 ? W : L));
}

void extb()
{
    if (m68k_dasm_require_cpu(from_68020))
        m68k_dasm_print("extb.l  D%u; (2+)", m68k_dasm_ry());
}

void link_long()
{
    if (m68k_dasm_require_cpu(from_68020))
        m68k_dasm_print("link    A%u, %s; (2+)", m68k_dasm_ry(), m68k_dasm_imm_signed(L));
}

// F is a complete printf format, not a bare mnemonic. It must take two unsigned register numbers,
// source before destination, and then the adjustment text.
template <m68k_dasm_name F>
void pack_unpk()
{
    if (m68k_dasm_require_cpu(from_68020))
        m68k_dasm_print(F.s, m68k_dasm_ry(), m68k_dasm_rx(), m68k_dasm_imm_unsigned(W));
}

template <unsigned S>
void cas()
{
    if (!m68k_dasm_require_cpu(from_68020))
        return;
    const std::uint32_t ext = m68k_dasm_read_imm_16();
    // Bits 0 to 2 name the compare register, bits 6 to 8 the update register: 0x0081 prints D1,
    // D2.
    m68k_dasm_op(S == B ? "cas.b" : S == W ? "cas.w" : "cas.l", "D%u, D%u, %s; (2+)", ext & 7, (ext >> 6) & 7,
                 ea(S));
}

template <unsigned S>
void cas2()
{
    if (!m68k_dasm_require_cpu(from_68020))
        return;
    // Both extension words come in one fetch, the first in the high half. 0x9081 and 0xA103 print
    // as D1:D3, D2:D4, (A1):(A2).
    const std::uint32_t e = m68k_dasm_read_imm_32();
    m68k_dasm_op(S == W ? "cas2.w" : "cas2.l", "D%u:D%u, D%u:D%u, (%c%u):(%c%u); (2+)", (e >> 16) & 7, e & 7,
                 (e >> 22) & 7, (e >> 6) & 7, (e & 0x80000000) ? 'A' : 'D', (e >> 28) & 7, register_letter(e),
                 (e >> 12) & 7);
}

void chk_long()
{
    if (m68k_dasm_require_cpu(from_68020))
        m68k_dasm_print("chk.l   %s, D%u; (2+)", ea(L), m68k_dasm_rx());
}

template <unsigned S>
void chk2_cmp2()
{
    if (!m68k_dasm_require_cpu(from_68020))
        return;
    const std::uint32_t ext = m68k_dasm_read_imm_16();
    // The two instructions share their opcodes; bit 11 of the extension word tells them apart.
    const char* name = (ext & 0x800) ? "chk2" : "cmp2";
    m68k_dasm_print("%s.%c  %s, %c%u; (2+)", name, S == B ? 'b' : S == W ? 'w' : 'l', ea(S), register_letter(ext),
                    (ext >> 12) & 7);
}

void mul_long()
{
    if (!m68k_dasm_require_cpu(from_68020))
        return;
    const std::uint32_t ext = m68k_dasm_read_imm_16();
    const char sign = (ext & 0x800) ? 's' : 'u';
    const char* operand = ea(L);
    // Bit 10 asks for a 64-bit product, shown as high:low, with the high register in bits 0 to 2
    // and the low one in bits 12 to 14.
    if (ext & 0x400)
        m68k_dasm_print("mul%c.l %s, D%u:D%u; (2+)", sign, operand, ext & 7, (ext >> 12) & 7);
    else
        m68k_dasm_print("mul%c.l  %s, D%u; (2+)", sign, operand, (ext >> 12) & 7);
}

void div_long()
{
    if (!m68k_dasm_require_cpu(from_68020))
        return;
    const std::uint32_t ext = m68k_dasm_read_imm_16();
    const char sign = (ext & 0x800) ? 's' : 'u';
    const char* operand = ea(L);
    const unsigned r = ext & 7, q = (ext >> 12) & 7;
    // Bit 10 means a 64-bit dividend in r:q. Without it the dividend is 32 bits, and distinct
    // registers add a remainder: 0x1002 prints divul.l with D2:D1, while 0x1001 prints divu.l with
    // D1 alone.
    if (ext & 0x400)
        m68k_dasm_print("div%c.l  %s, D%u:D%u; (2+)", sign, operand, r, q);
    else if (r != q)
        m68k_dasm_print("div%cl.l %s, D%u:D%u; (2+)", sign, operand, r, q);
    else
        m68k_dasm_print("div%c.l  %s, D%u; (2+)", sign, operand, q);
}

// Kind: 0 operand only, 1 with a destination register, 2 with a source register (bfins).
template <m68k_dasm_name M, int Kind>
void bitfield()
{
    if (!m68k_dasm_require_cpu(from_68020))
        return;
    const std::uint32_t ext = m68k_dasm_read_imm_16();
    char offset[4], width[4];
    if (ext & 0x800)
        std::snprintf(offset, sizeof offset, "D%u", (ext >> 6) & 7);
    else
        std::snprintf(offset, sizeof offset, "%u", (ext >> 6) & 31);
    // A literal width of 0 stands for 32: ext 0x0088 gives {2:8} and 0x0080 gives {2:32}.
    if (ext & 0x20)
        std::snprintf(width, sizeof width, "D%u", ext & 7);
    else
        std::snprintf(width, sizeof width, "%u", (ext & 31) ? ext & 31 : 32);
    const char* operand = ea(B);
    const unsigned reg = (ext >> 12) & 7;
    if (Kind == 0)
        m68k_dasm_op(M.s, "%s {%s:%s}; (2+)", operand, offset, width);
    else if (Kind == 1)
        m68k_dasm_op(M.s, "%s {%s:%s}, D%u; (2+)", operand, offset, width, reg);
    else
        m68k_dasm_op(M.s, "D%u, %s {%s:%s}; (2+)", reg, operand, offset, width);
}

// The tst operands the 68000 rejects. An address register can be tested as a word or a long but
// not as a byte, so the table has no byte row for it.
template <unsigned S, unsigned Mode>
void tst_extra()
{
    if (m68k_dasm_require_cpu(from_68020))
        m68k_dasm_op(S == B ? "tst.b" : S == W ? "tst.w" : "tst.l", "%s; (2+)", ea(S));
}

void rtm()
{
    // rtm and callm exist on the 68020 alone, hence the single-model mask. Bit 3 picks the
    // register file: 0x06C9 is A1.
    if (m68k_dasm_require_cpu(only_68020))
        m68k_dasm_print("rtm     %c%u; (2+)", (op() & 8) ? 'A' : 'D', op() & 7);
}

void callm()
{
    if (!m68k_dasm_require_cpu(only_68020))
        return;
    // The byte count fills a whole extension word and comes ahead of the operand's words.
    const char* count = m68k_dasm_imm_unsigned(B);
    m68k_dasm_print("callm   %s, %s; (2)", count, ea(B));
}

template <bool Push>
void cache()
{
    if (!m68k_dasm_require_cpu(only_68040))
        return;
    const unsigned caches = (op() >> 6) & 3, reg = op() & 7;
    // The scope is 1 for a line, 2 for a page and 3 for the whole cache, which needs no address
    // register. 0xF4E9 prints cpushl 3, (A1).
    switch ((op() >> 3) & 3) {
    case 1: m68k_dasm_op(Push ? "cpushl" : "cinvl", "%u, (A%u); (4)", caches, reg); break;
    case 2: m68k_dasm_op(Push ? "cpushp" : "cinvp", "%u, (A%u); (4)", caches, reg); break;
    case 3: m68k_dasm_op(Push ? "cpusha" : "cinva", "%u; (4)", caches); break;
    default: m68k_dasm_print("%s", Push ? "cpush (illegal scope); (4)" : "cinv (illegal scope); (4)"); break;
    }
}

void move16_pair()
{
    if (!m68k_dasm_require_cpu(only_68040))
        return;
    const std::uint32_t ext = m68k_dasm_read_imm_16();
    m68k_dasm_print("move16  (A%u)+, (A%u)+; (4)", m68k_dasm_ry(), (ext >> 12) & 7);
}

// Form equals opcode bits 3 and 4. An odd Form has the absolute address as its source; 0 and 1
// postincrement the register, 2 and 3 leave it.
template <unsigned Form>
void move16_absolute()
{
    if (!m68k_dasm_require_cpu(only_68040))
        return;
    const char* address = m68k_dasm_imm_unsigned(L);
    const unsigned reg = m68k_dasm_ry();
    switch (Form) {
    case 0: m68k_dasm_print("move16  (A%u)+, %s; (4)", reg, address); break;
    case 1: m68k_dasm_print("move16  %s, (A%u)+; (4)", address, reg); break;
    case 2: m68k_dasm_print("move16  (A%u), %s; (4)", reg, address); break;
    default: m68k_dasm_print("move16  %s, (A%u); (4)", address, reg); break;
    }
}

}  // namespace

// A row pairs a mask with the opcode value left under it: 0xFFF8 and 0x4848 cover 0x4848 to
// 0x484F. Some rows overlap, and the one with more mask bits has to win: 0x61FF also fits the
// conditional branch row and would print there as bf instead of bsr. In the same way 0x06C0 to
// 0x06CF fit both rtm and callm.
const m68k_dasm_entry m68k_dasm_rows_later[] = {
    {bkpt, 0xFFF8, 0x4848, 0x000},
    {move_from_ccr, 0xFFC0, 0x42C0, 0xBF8},
    {movec, 0xFFFE, 0x4E7A, 0x000},
    {moves<B>, 0xFFC0, 0x0E00, 0x3F8},
    {moves<W>, 0xFFC0, 0x0E40, 0x3F8},
    {moves<L>, 0xFFC0, 0x0E80, 0x3F8},
    {rtd, 0xFFFF, 0x4E74, 0x000},
    {cmpi_pc<B, 0x3A>, 0xFFFF, 0x0C3A, 0x000},
    {cmpi_pc<B, 0x3B>, 0xFFFF, 0x0C3B, 0x000},
    {cmpi_pc<W, 0x3A>, 0xFFFF, 0x0C7A, 0x000},
    {cmpi_pc<W, 0x3B>, 0xFFFF, 0x0C7B, 0x000},
    {cmpi_pc<L, 0x3A>, 0xFFFF, 0x0CBA, 0x000},
    {cmpi_pc<L, 0x3B>, 0xFFFF, 0x0CBB, 0x000},
    {branch_long<0>, 0xF0FF, 0x60FF, 0x000},
    {branch_long<1>, 0xFFFF, 0x60FF, 0x000},
    {branch_long<2>, 0xFFFF, 0x61FF, 0x000},
    {trapcc<4>, 0xF0FF, 0x50FC, 0x000},
    {trapcc<2>, 0xF0FF, 0x50FA, 0x000},
    {trapcc<3>, 0xF0FF, 0x50FB, 0x000},
    {extb, 0xFFF8, 0x49C0, 0x000},
    {link_long, 0xFFF8, 0x4808, 0x000},
    {pack_unpk<"pack    D%u, D%u, %s; (2+)">, 0xF1F8, 0x8140, 0x000},
    {pack_unpk<"pack    -(A%u), -(A%u), %s; (2+)">, 0xF1F8, 0x8148, 0x000},
    {pack_unpk<"unpk    D%u, D%u, %s; (2+)">, 0xF1F8, 0x8180, 0x000},
    {pack_unpk<"unpk    -(A%u), -(A%u), %s; (2+)">, 0xF1F8, 0x8188, 0x000},
    {cas<B>, 0xFFC0, 0x0AC0, 0x3F8},
    {cas<W>, 0xFFC0, 0x0CC0, 0x3F8},
    {cas<L>, 0xFFC0, 0x0EC0, 0x3F8},
    {cas2<W>, 0xFFFF, 0x0CFC, 0x000},
    {cas2<L>, 0xFFFF, 0x0EFC, 0x000},
    {chk_long, 0xF1C0, 0x4100, 0xBFF},
    {chk2_cmp2<B>, 0xFFC0, 0x00C0, 0x27B},
    {chk2_cmp2<W>, 0xFFC0, 0x02C0, 0x27B},
    {chk2_cmp2<L>, 0xFFC0, 0x04C0, 0x27B},
    {mul_long, 0xFFC0, 0x4C00, 0xBFF},
    {div_long, 0xFFC0, 0x4C40, 0xBFF},
    {bitfield<"bftst", 0>, 0xFFC0, 0xE8C0, 0xA7B},
    {bitfield<"bfextu", 1>, 0xFFC0, 0xE9C0, 0xA7B},
    {bitfield<"bfchg", 0>, 0xFFC0, 0xEAC0, 0xA78},
    {bitfield<"bfexts", 1>, 0xFFC0, 0xEBC0, 0xA7B},
    {bitfield<"bfclr", 0>, 0xFFC0, 0xECC0, 0xA78},
    {bitfield<"bfffo", 1>, 0xFFC0, 0xEDC0, 0xA7B},
    {bitfield<"bfset", 0>, 0xFFC0, 0xEEC0, 0xA78},
    {bitfield<"bfins", 2>, 0xFFC0, 0xEFC0, 0xA78},
    {tst_extra<B, 0x3A>, 0xFFFF, 0x4A3A, 0x000},
    {tst_extra<B, 0x3B>, 0xFFFF, 0x4A3B, 0x000},
    {tst_extra<B, 0x3C>, 0xFFFF, 0x4A3C, 0x000},
    {tst_extra<W, 0x08>, 0xFFF8, 0x4A48, 0x000},
    {tst_extra<W, 0x3A>, 0xFFFF, 0x4A7A, 0x000},
    {tst_extra<W, 0x3B>, 0xFFFF, 0x4A7B, 0x000},
    {tst_extra<W, 0x3C>, 0xFFFF, 0x4A7C, 0x000},
    {tst_extra<L, 0x08>, 0xFFF8, 0x4A88, 0x000},
    {tst_extra<L, 0x3A>, 0xFFFF, 0x4ABA, 0x000},
    {tst_extra<L, 0x3B>, 0xFFFF, 0x4ABB, 0x000},
    {tst_extra<L, 0x3C>, 0xFFFF, 0x4ABC, 0x000},
    {rtm, 0xFFF0, 0x06C0, 0x000},
    {callm, 0xFFC0, 0x06C0, 0x27B},
    {cache<false>, 0xFF20, 0xF400, 0x000},
    {cache<true>, 0xFF20, 0xF420, 0x000},
    {move16_pair, 0xFFF8, 0xF620, 0x000},
    {move16_absolute<0>, 0xFFF8, 0xF600, 0x000},
    {move16_absolute<1>, 0xFFF8, 0xF608, 0x000},
    {move16_absolute<2>, 0xFFF8, 0xF610, 0x000},
    {move16_absolute<3>, 0xFFF8, 0xF618, 0x000},
};
static_assert(std::size(m68k_dasm_rows_later) == m68k_dasm_rows_later_count);
