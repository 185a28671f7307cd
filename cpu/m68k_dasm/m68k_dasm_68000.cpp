// The 68000 rows of the instruction table and their printers; none has a level check, so they
// print alike on every model. Also the three fallback rows.
#include "cpu/m68k_dasm/m68k_dasm_printers.h"

#include <iterator>

namespace {

// Turns 68000 instruction words into text by way of a table whose rows pair a printer with a mask,
// a match value and an operand mask; m68k_dasm_build_table makes the lookup from them. A printer
// starts with the instruction word in the shared m68k_dasm state and pc on the word behind it. It
// fetches any extension words in stream order, each fetch moving pc, and then writes the line
// through m68k_dasm_op or m68k_dasm_print. Many bodies are templates that take mnemonic, size and
// operand format from the row. Fetch order must be kept: swapped fetches would give each operand
// the other's words.
constexpr unsigned B = m68k_dasm_byte, W = m68k_dasm_word, L = m68k_dasm_long;

std::uint32_t op() { return m68k_dasm.opcode; }
unsigned rx() { return m68k_dasm_rx(); }
unsigned ry() { return m68k_dasm_ry(); }
// Bits 11-9 index a table because the 68000 encodes a quick value or shift count of 8 as 0, so the
// raw field can't be printed. Three bits keep the index inside the eight entries.
int quick() { return m68k_dasm_shift_counts[rx()]; }
// The size affects more than the text: an immediate operand takes one extension word for byte and
// word but two for long, so a wrong size would leave pc in the wrong place.
const char* ea(unsigned size) { return m68k_dasm_format_ea(op(), size); }

// One body per operand shape; M is the mnemonic, O the operand format.
template <m68k_dasm_name M>
void text_only() { m68k_dasm_print("%s", M.s); }

template <m68k_dasm_name M, m68k_dasm_name O>
void ry_rx() { m68k_dasm_op(M.s, O.s, ry(), rx()); }

// Puts the field of bits 11-9 first, where ry_rx puts the low field first. In the mixed exg that
// field is the data register: 0xC38A gives rx 1 and ry 2, so D1, A2.
template <m68k_dasm_name M, m68k_dasm_name O>
void rx_ry() { m68k_dasm_op(M.s, O.s, rx(), ry()); }

template <m68k_dasm_name M>
void quick_dy() { m68k_dasm_op(M.s, "#%d, D%u", quick(), ry()); }

template <m68k_dasm_name M>
void count_dy() { m68k_dasm_op(M.s, "D%u, D%u", rx(), ry()); }

template <m68k_dasm_name M, m68k_dasm_name O>
void reg_y() { m68k_dasm_op(M.s, O.s, ry()); }

// Only ea(S) can fetch here; rx() just reads the opcode. The order in which C++ evaluates the
// arguments, which is unspecified, therefore makes no difference.
template <m68k_dasm_name M, unsigned S>
void ea_dx() { m68k_dasm_op(M.s, "%s, D%u", ea(S), rx()); }

template <m68k_dasm_name M, unsigned S>
void ea_ax() { m68k_dasm_op(M.s, "%s, A%u", ea(S), rx()); }

template <m68k_dasm_name M, unsigned S>
void dx_ea() { m68k_dasm_op(M.s, "D%u, %s", rx(), ea(S)); }

template <m68k_dasm_name M, unsigned S>
void ea_only() { m68k_dasm_op(M.s, "%s", ea(S)); }

template <m68k_dasm_name M, unsigned S>
void quick_ea() { m68k_dasm_op(M.s, "#%d, %s", quick(), ea(S)); }

// The immediate comes first in the stream; the operand's words follow it.
template <m68k_dasm_name M, unsigned S>
void signed_imm_ea()
{
    // Needs its own statement because with both calls inside m68k_dasm_op the operand could be
    // fetched first. For addi.w #1,(8,A0) the words are 0x0668, 0x0001, 0x0008, and a swap would
    // exchange the 1 and the 8.
    const char* immediate = m68k_dasm_imm_signed(S);
    m68k_dasm_op(M.s, "%s, %s", immediate, ea(S));
}

template <m68k_dasm_name M, unsigned S>
void unsigned_imm_ea()
{
    // Same fetch order as the signed form; the unsigned text suits the bit masks of andi, ori and
    // eori and the bit numbers of bchg, bclr, bset and btst.
    const char* immediate = m68k_dasm_imm_unsigned(S);
    m68k_dasm_op(M.s, "%s, %s", immediate, ea(S));
}

// These words are the plain andi, eori and ori patterns with operand field 0x3C, the immediate
// mode, which can't be a destination: 0x023C is andi.b's 0x0200 plus 0x3C.
template <m68k_dasm_name M, unsigned S, m68k_dasm_name R>
void imm_to_status() { m68k_dasm_op(M.s, "%s, %s", m68k_dasm_imm_unsigned(S), R.s); }

template <m68k_dasm_name M, unsigned S, m68k_dasm_name R>
void ea_to_status() { m68k_dasm_op(M.s, "%s, %s", ea(S), R.s); }

template <unsigned S>
void move()
{
    // The source's extension words precede the destination's, so it is formatted first. Both texts
    // are held until the print, so m68k_dasm_format_ea has to keep two results alive at once.
    const char* source = ea(S);
    // The destination field has register and mode the other way round from the source, so it is
    // rebuilt in the usual order. For 0x2280, bits 11-9 give 1 and bits 8-6 give mode 2, moved to
    // 0x10; the result 0x11 is (A1).
    const char* destination = m68k_dasm_format_ea(((op() >> 9) & 7) | ((op() >> 3) & 0x38), S);
    m68k_dasm_op(S == B ? "move.b" : S == W ? "move.w" : "move.l", "%s, %s", source, destination);
}

void move_from_sr() { m68k_dasm_op("move", "SR, %s", ea(W)); }
void move_to_usp() { m68k_dasm_op("move", "A%u, USP", ry()); }
void move_from_usp() { m68k_dasm_op("move", "USP, A%u", ry()); }

// Byte forms: the displacement is in the opcode and counts from the word behind it.
template <int Kind>
void branch_byte()
{
    // pc already stands behind the opcode. 0x66FE at 0x1000 gives 0x1002 - 2 = 0x1000, a branch to
    // itself.
    const std::uint32_t target = m68k_dasm.pc + m68k_dasm_sign_extend_8(op());
    // Kind 0 is the conditional branch, 1 bra and 2 bsr. The conditional text pads itself to 1 + 2
    // + 5 columns, to line up with the 8-column mnemonics of m68k_dasm_op.
    if (Kind == 0)
        m68k_dasm_print("b%-2s     $%x", m68k_dasm_condition_names[(op() >> 8) & 15], target);
    else
        m68k_dasm_op(Kind == 1 ? "bra" : "bsr", "$%x", target);
}

// Word forms count from the displacement word itself.
template <int Kind>
void branch_word()
{
    // Saved before the fetch, which moves pc on by 2. For 0x6000 0x0010 at 0x1000, at is 0x1002
    // and the target 0x1012; reading pc afterwards would give 0x1014.
    const std::uint32_t at = m68k_dasm.pc;
    const std::uint32_t target = at + m68k_dasm_sign_extend_16(m68k_dasm_read_imm_16());
    if (Kind == 0)
        m68k_dasm_print("b%-2s     $%x", m68k_dasm_condition_names[(op() >> 8) & 15], target);
    else
        m68k_dasm_op(Kind == 1 ? "bra" : "bsr", "$%x", target);
}

void dbcc()
{
    const std::uint32_t at = m68k_dasm.pc;
    const std::uint32_t target = at + m68k_dasm_sign_extend_16(m68k_dasm_read_imm_16());
    m68k_dasm_print("db%-2s    D%u, $%x", m68k_dasm_condition_names[(op() >> 8) & 15], ry(), target);
}

// 0x51C8 also fits the dbcc pattern, as condition 1 (false). A row of its own with the stricter
// mask 0xFFF8 lets it print under its usual name.
void dbra()
{
    const std::uint32_t at = m68k_dasm.pc;
    const std::uint32_t target = at + m68k_dasm_sign_extend_16(m68k_dasm_read_imm_16());
    m68k_dasm_op("dbra", "D%u, $%x", ry(), target);
}

// The dbcc words lie inside this pattern: 0x50C8 is 0x50C0 with address-register mode, which scc
// can't write to.
void scc() { m68k_dasm_print("s%-2s     %s", m68k_dasm_condition_names[(op() >> 8) & 15], ea(B)); }

void link() { m68k_dasm_op("link", "A%u, %s", ry(), m68k_dasm_imm_signed(W)); }
void stop() { m68k_dasm_op("stop", "%s", m68k_dasm_imm_signed(W)); }
void trap() { m68k_dasm_op("trap", "#$%x", op() & 15); }
// The data is the opcode's low byte, which the processor sign-extends to 32 bits, hence the signed
// text: 0x70FF loads -1 into D0.
void moveq() { m68k_dasm_op("moveq", "#%s, D%u", m68k_dasm_signed_hex_8(op()), rx()); }

template <m68k_dasm_name M>
void movep_to_register()
{
    // movep has a single address form, a displacement word plus an address register, so it is
    // printed here without going through ea.
    const std::uint32_t disp = m68k_dasm_read_imm_16();
    m68k_dasm_op(M.s, "($%x,A%u), D%u", disp, ry(), rx());
}

template <m68k_dasm_name M>
void movep_to_memory()
{
    const std::uint32_t disp = m68k_dasm_read_imm_16();
    m68k_dasm_op(M.s, "D%u, ($%x,A%u)", rx(), disp, ry());
}

// The register mask always precedes the operand's extension words.
template <m68k_dasm_name M, unsigned S>
void movem_predecrement()
{
    // For -(An) the processor stores the mask reversed, with bit 0 standing for A7 instead of D0.
    // Passing true selects that reading; with false the list would name the wrong registers.
    const char* list = m68k_dasm_register_list(m68k_dasm_read_imm_16(), true);
    m68k_dasm_op(M.s, "%s, %s", list, ea(S));
}

template <m68k_dasm_name M, unsigned S>
void movem_to_memory()
{
    const char* list = m68k_dasm_register_list(m68k_dasm_read_imm_16(), false);
    m68k_dasm_op(M.s, "%s, %s", list, ea(S));
}

template <m68k_dasm_name M, unsigned S>
void movem_to_registers()
{
    // The list prints last but is fetched first. Moving this call into the print would leave the
    // order open, and with a (d16,An) operand the mask and the displacement could change places.
    const char* list = m68k_dasm_register_list(m68k_dasm_read_imm_16(), false);
    m68k_dasm_op(M.s, "%s, %s", ea(S), list);
}

// Register shifts and rotates: the quick, register-count and memory forms of one operation.
#define SHIFT_ROWS(name, q, r, m)                                                                      \
    {quick_dy<name ".b">, 0xF1F8, 0xE000 | (q), 0x000}, {quick_dy<name ".w">, 0xF1F8, 0xE040 | (q), 0x000}, \
        {quick_dy<name ".l">, 0xF1F8, 0xE080 | (q), 0x000},                                             \
        {count_dy<name ".b">, 0xF1F8, 0xE020 | (r), 0x000}, {count_dy<name ".w">, 0xF1F8, 0xE060 | (r), 0x000}, \
        {count_dy<name ".l">, 0xF1F8, 0xE0A0 | (r), 0x000}, {ea_only<name ".w", W>, 0xFFC0, (m), 0x3F8}

// Gives three rows that share one mask. Each size has its own operand mask because the sets can
// differ: addq.b has 0xBF8 but addq.w and addq.l 0xFF8, since byte operations can't take an
// address register.
#define SIZED_ROWS(shape, name, mask, b, w, l, eb, ew, el)                                             \
    {shape<name ".b", B>, mask, b, eb}, {shape<name ".w", W>, mask, w, ew}, {shape<name ".l", L>, mask, l, el}

}  // namespace

// The printers sit in an unnamed namespace, so the build can recognise them only through this
// function. The move rows have mask 0xF000, which leaves the destination open: 0x1040 has mode 1
// in bits 8-6, a move.b to A0 that doesn't exist. A further move<S> used in a row must be added
// here.
bool m68k_dasm_is_move_printer(m68k_dasm_printer printer)
{
    return printer == &move<B> || printer == &move<W> || printer == &move<L>;
}

// Rows overlap, and the sort in m68k_dasm_build_table has to settle which one a word gets: 0x6100
// fits the byte and word rows of both bcc and bsr. Operand masks divide words too: "and" to memory
// has 0x3F8, leaving the register modes at 0xC100 and 0xC108 to abcd. In SHIFT_ROWS the first two
// numbers are ORed into base words while the last is a whole word: lsl.b gives 0xE108 and 0xE128,
// and the memory form is 0xE3C0.
const m68k_dasm_entry m68k_dasm_rows_68000[] = {
    {m68k_dasm_line_1010, 0xF000, 0xA000, 0x000},
    {m68k_dasm_line_1111, 0xF000, 0xF000, 0x000},
    {ry_rx<"abcd", "D%u, D%u">, 0xF1F8, 0xC100, 0x000},
    {ry_rx<"abcd", "-(A%u), -(A%u)">, 0xF1F8, 0xC108, 0x000},
    SIZED_ROWS(ea_dx, "add", 0xF1C0, 0xD000, 0xD040, 0xD080, 0xBFF, 0xFFF, 0xFFF),
    SIZED_ROWS(dx_ea, "add", 0xF1C0, 0xD100, 0xD140, 0xD180, 0x3F8, 0x3F8, 0x3F8),
    {ea_ax<"adda.w", W>, 0xF1C0, 0xD0C0, 0xFFF},
    {ea_ax<"adda.l", L>, 0xF1C0, 0xD1C0, 0xFFF},
    SIZED_ROWS(signed_imm_ea, "addi", 0xFFC0, 0x0600, 0x0640, 0x0680, 0xBF8, 0xBF8, 0xBF8),
    SIZED_ROWS(quick_ea, "addq", 0xF1C0, 0x5000, 0x5040, 0x5080, 0xBF8, 0xFF8, 0xFF8),
    {ry_rx<"addx.b", "D%u, D%u">, 0xF1F8, 0xD100, 0x000},
    {ry_rx<"addx.w", "D%u, D%u">, 0xF1F8, 0xD140, 0x000},
    {ry_rx<"addx.l", "D%u, D%u">, 0xF1F8, 0xD180, 0x000},
    {ry_rx<"addx.b", "-(A%u), -(A%u)">, 0xF1F8, 0xD108, 0x000},
    {ry_rx<"addx.w", "-(A%u), -(A%u)">, 0xF1F8, 0xD148, 0x000},
    {ry_rx<"addx.l", "-(A%u), -(A%u)">, 0xF1F8, 0xD188, 0x000},
    SIZED_ROWS(ea_dx, "and", 0xF1C0, 0xC000, 0xC040, 0xC080, 0xBFF, 0xBFF, 0xBFF),
    SIZED_ROWS(dx_ea, "and", 0xF1C0, 0xC100, 0xC140, 0xC180, 0x3F8, 0x3F8, 0x3F8),
    {imm_to_status<"andi", B, "CCR">, 0xFFFF, 0x023C, 0x000},
    {imm_to_status<"andi", W, "SR">, 0xFFFF, 0x027C, 0x000},
    SIZED_ROWS(unsigned_imm_ea, "andi", 0xFFC0, 0x0200, 0x0240, 0x0280, 0xBF8, 0xBF8, 0xBF8),
    SHIFT_ROWS("asr", 0x000, 0x000, 0xE0C0),
    SHIFT_ROWS("asl", 0x100, 0x100, 0xE1C0),
    {branch_byte<0>, 0xF000, 0x6000, 0x000},
    {branch_word<0>, 0xF0FF, 0x6000, 0x000},
    {dx_ea<"bchg", B>, 0xF1C0, 0x0140, 0xBF8},
    {unsigned_imm_ea<"bchg", B>, 0xFFC0, 0x0840, 0xBF8},
    {dx_ea<"bclr", B>, 0xF1C0, 0x0180, 0xBF8},
    {unsigned_imm_ea<"bclr", B>, 0xFFC0, 0x0880, 0xBF8},
    {branch_byte<1>, 0xFF00, 0x6000, 0x000},
    {branch_word<1>, 0xFFFF, 0x6000, 0x000},
    {dx_ea<"bset", B>, 0xF1C0, 0x01C0, 0xBF8},
    {unsigned_imm_ea<"bset", B>, 0xFFC0, 0x08C0, 0xBF8},
    {branch_byte<2>, 0xFF00, 0x6100, 0x000},
    {branch_word<2>, 0xFFFF, 0x6100, 0x000},
    {dx_ea<"btst", B>, 0xF1C0, 0x0100, 0xBFF},
    {unsigned_imm_ea<"btst", B>, 0xFFC0, 0x0800, 0xBFB},
    {ea_dx<"chk.w", W>, 0xF1C0, 0x4180, 0xBFF},
    SIZED_ROWS(ea_only, "clr", 0xFFC0, 0x4200, 0x4240, 0x4280, 0xBF8, 0xBF8, 0xBF8),
    SIZED_ROWS(ea_dx, "cmp", 0xF1C0, 0xB000, 0xB040, 0xB080, 0xBFF, 0xFFF, 0xFFF),
    {ea_ax<"cmpa.w", W>, 0xF1C0, 0xB0C0, 0xFFF},
    {ea_ax<"cmpa.l", L>, 0xF1C0, 0xB1C0, 0xFFF},
    SIZED_ROWS(signed_imm_ea, "cmpi", 0xFFC0, 0x0C00, 0x0C40, 0x0C80, 0xBF8, 0xBF8, 0xBF8),
    {ry_rx<"cmpm.b", "(A%u)+, (A%u)+">, 0xF1F8, 0xB108, 0x000},
    {ry_rx<"cmpm.w", "(A%u)+, (A%u)+">, 0xF1F8, 0xB148, 0x000},
    {ry_rx<"cmpm.l", "(A%u)+, (A%u)+">, 0xF1F8, 0xB188, 0x000},
    {dbcc, 0xF0F8, 0x50C8, 0x000},
    {dbra, 0xFFF8, 0x51C8, 0x000},
    {ea_dx<"divs.w", W>, 0xF1C0, 0x81C0, 0xBFF},
    {ea_dx<"divu.w", W>, 0xF1C0, 0x80C0, 0xBFF},
    SIZED_ROWS(dx_ea, "eor", 0xF1C0, 0xB100, 0xB140, 0xB180, 0xBF8, 0xBF8, 0xBF8),
    {imm_to_status<"eori", B, "CCR">, 0xFFFF, 0x0A3C, 0x000},
    {imm_to_status<"eori", W, "SR">, 0xFFFF, 0x0A7C, 0x000},
    SIZED_ROWS(unsigned_imm_ea, "eori", 0xFFC0, 0x0A00, 0x0A40, 0x0A80, 0xBF8, 0xBF8, 0xBF8),
    {rx_ry<"exg", "D%u, D%u">, 0xF1F8, 0xC140, 0x000},
    {rx_ry<"exg", "A%u, A%u">, 0xF1F8, 0xC148, 0x000},
    {rx_ry<"exg", "D%u, A%u">, 0xF1F8, 0xC188, 0x000},
    {reg_y<"ext.w", "D%u">, 0xFFF8, 0x4880, 0x000},
    {reg_y<"ext.l", "D%u">, 0xFFF8, 0x48C0, 0x000},
    {m68k_dasm_illegal, 0xFFFF, 0x4AFC, 0x000},
    {ea_only<"jmp", L>, 0xFFC0, 0x4EC0, 0x27B},
    {ea_only<"jsr", L>, 0xFFC0, 0x4E80, 0x27B},
    {ea_ax<"lea", L>, 0xF1C0, 0x41C0, 0x27B},
    {link, 0xFFF8, 0x4E50, 0x000},
    SHIFT_ROWS("lsr", 0x008, 0x008, 0xE2C0),
    SHIFT_ROWS("lsl", 0x108, 0x108, 0xE3C0),
    {move<B>, 0xF000, 0x1000, 0xBFF},
    {move<W>, 0xF000, 0x3000, 0xFFF},
    {move<L>, 0xF000, 0x2000, 0xFFF},
    {ea_ax<"movea.w", W>, 0xF1C0, 0x3040, 0xFFF},
    {ea_ax<"movea.l", L>, 0xF1C0, 0x2040, 0xFFF},
    {ea_to_status<"move", B, "CCR">, 0xFFC0, 0x44C0, 0xBFF},
    {ea_to_status<"move", W, "SR">, 0xFFC0, 0x46C0, 0xBFF},
    {move_from_sr, 0xFFC0, 0x40C0, 0xBF8},
    {move_to_usp, 0xFFF8, 0x4E60, 0x000},
    {move_from_usp, 0xFFF8, 0x4E68, 0x000},
    {movem_predecrement<"movem.w", W>, 0xFFF8, 0x48A0, 0x000},
    {movem_predecrement<"movem.l", L>, 0xFFF8, 0x48E0, 0x000},
    {movem_to_memory<"movem.w", W>, 0xFFC0, 0x4880, 0x2F8},
    {movem_to_memory<"movem.l", L>, 0xFFC0, 0x48C0, 0x2F8},
    {movem_to_registers<"movem.w", W>, 0xFFC0, 0x4C80, 0x37B},
    {movem_to_registers<"movem.l", L>, 0xFFC0, 0x4CC0, 0x37B},
    {movep_to_register<"movep.w">, 0xF1F8, 0x0108, 0x000},
    {movep_to_register<"movep.l">, 0xF1F8, 0x0148, 0x000},
    {movep_to_memory<"movep.w">, 0xF1F8, 0x0188, 0x000},
    {movep_to_memory<"movep.l">, 0xF1F8, 0x01C8, 0x000},
    {moveq, 0xF100, 0x7000, 0x000},
    {ea_dx<"muls.w", W>, 0xF1C0, 0xC1C0, 0xBFF},
    {ea_dx<"mulu.w", W>, 0xF1C0, 0xC0C0, 0xBFF},
    {ea_only<"nbcd", B>, 0xFFC0, 0x4800, 0xBF8},
    SIZED_ROWS(ea_only, "neg", 0xFFC0, 0x4400, 0x4440, 0x4480, 0xBF8, 0xBF8, 0xBF8),
    SIZED_ROWS(ea_only, "negx", 0xFFC0, 0x4000, 0x4040, 0x4080, 0xBF8, 0xBF8, 0xBF8),
    {text_only<"nop">, 0xFFFF, 0x4E71, 0x000},
    SIZED_ROWS(ea_only, "not", 0xFFC0, 0x4600, 0x4640, 0x4680, 0xBF8, 0xBF8, 0xBF8),
    SIZED_ROWS(ea_dx, "or", 0xF1C0, 0x8000, 0x8040, 0x8080, 0xBFF, 0xBFF, 0xBFF),
    SIZED_ROWS(dx_ea, "or", 0xF1C0, 0x8100, 0x8140, 0x8180, 0x3F8, 0x3F8, 0x3F8),
    {imm_to_status<"ori", B, "CCR">, 0xFFFF, 0x003C, 0x000},
    {imm_to_status<"ori", W, "SR">, 0xFFFF, 0x007C, 0x000},
    SIZED_ROWS(unsigned_imm_ea, "ori", 0xFFC0, 0x0000, 0x0040, 0x0080, 0xBF8, 0xBF8, 0xBF8),
    {ea_only<"pea", L>, 0xFFC0, 0x4840, 0x27B},
    {text_only<"reset">, 0xFFFF, 0x4E70, 0x000},
    SHIFT_ROWS("ror", 0x018, 0x018, 0xE6C0),
    SHIFT_ROWS("rol", 0x118, 0x118, 0xE7C0),
    SHIFT_ROWS("roxr", 0x010, 0x010, 0xE4C0),
    SHIFT_ROWS("roxl", 0x110, 0x110, 0xE5C0),
    {text_only<"rte">, 0xFFFF, 0x4E73, 0x000},
    {text_only<"rtr">, 0xFFFF, 0x4E77, 0x000},
    {text_only<"rts">, 0xFFFF, 0x4E75, 0x000},
    {ry_rx<"sbcd", "D%u, D%u">, 0xF1F8, 0x8100, 0x000},
    {ry_rx<"sbcd", "-(A%u), -(A%u)">, 0xF1F8, 0x8108, 0x000},
    {scc, 0xF0C0, 0x50C0, 0xBF8},
    {stop, 0xFFFF, 0x4E72, 0x000},
    SIZED_ROWS(ea_dx, "sub", 0xF1C0, 0x9000, 0x9040, 0x9080, 0xBFF, 0xFFF, 0xFFF),
    SIZED_ROWS(dx_ea, "sub", 0xF1C0, 0x9100, 0x9140, 0x9180, 0x3F8, 0x3F8, 0x3F8),
    {ea_ax<"suba.w", W>, 0xF1C0, 0x90C0, 0xFFF},
    {ea_ax<"suba.l", L>, 0xF1C0, 0x91C0, 0xFFF},
    SIZED_ROWS(signed_imm_ea, "subi", 0xFFC0, 0x0400, 0x0440, 0x0480, 0xBF8, 0xBF8, 0xBF8),
    SIZED_ROWS(quick_ea, "subq", 0xF1C0, 0x5100, 0x5140, 0x5180, 0xBF8, 0xFF8, 0xFF8),
    {ry_rx<"subx.b", "D%u, D%u">, 0xF1F8, 0x9100, 0x000},
    {ry_rx<"subx.w", "D%u, D%u">, 0xF1F8, 0x9140, 0x000},
    {ry_rx<"subx.l", "D%u, D%u">, 0xF1F8, 0x9180, 0x000},
    {ry_rx<"subx.b", "-(A%u), -(A%u)">, 0xF1F8, 0x9108, 0x000},
    {ry_rx<"subx.w", "-(A%u), -(A%u)">, 0xF1F8, 0x9148, 0x000},
    {ry_rx<"subx.l", "-(A%u), -(A%u)">, 0xF1F8, 0x9188, 0x000},
    {reg_y<"swap", "D%u">, 0xFFF8, 0x4840, 0x000},
    {ea_only<"tas", B>, 0xFFC0, 0x4AC0, 0xBF8},
    {trap, 0xFFF0, 0x4E40, 0x000},
    {text_only<"trapv">, 0xFFFF, 0x4E76, 0x000},
    SIZED_ROWS(ea_only, "tst", 0xFFC0, 0x4A00, 0x4A40, 0x4A80, 0xBF8, 0xBF8, 0xBF8),
    {reg_y<"unlk", "A%u">, 0xFFF8, 0x4E58, 0x000},
};
// The header declares the array without a bound, so its length is known elsewhere only through
// this constant. A row added or dropped without changing the constant stops the build here.
static_assert(std::size(m68k_dasm_rows_68000) == m68k_dasm_rows_68000_count);
