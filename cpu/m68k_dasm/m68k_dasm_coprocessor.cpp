// F-line words: the generic coprocessor forms, the floating-point general instruction, the paged
// memory unit's general, branch and group-1 words, and the 68040's translation-cache flush.
#include "cpu/m68k_dasm/m68k_dasm_printers.h"

#include <cstdio>
#include <cstring>
#include <iterator>

namespace {

// Prints words whose top four bits are 1111, where bits 11-9 name the coprocessor and much of the
// meaning lies in the words that follow. Generic printers take any coprocessor number, while the
// floating-point and memory-unit rows fix it at 1 and 0. A printer with a level check makes it
// before any fetch; when it fails, the fallback text is already written and the printer just
// returns. Otherwise it fetches the command or condition words, then lets ea fetch the operand's
// own words, and prints. The opcode and pc come from the shared m68k_dasm state.
constexpr unsigned B = m68k_dasm_byte, W = m68k_dasm_word, L = m68k_dasm_long;
// Sets of cpu_class bits: 0x1C is 0x04 + 0x08 + 0x10, so 68020, 68030 and 68040, and 0x18 leaves
// out the 68020.
constexpr std::uint32_t from_68020 = 0x1C, from_68030 = 0x18, only_68040 = 0x10;

std::uint32_t op() { return m68k_dasm.opcode; }
unsigned coprocessor() { return (op() >> 9) & 7; }
const char* ea(unsigned size) { return m68k_dasm_format_ea(op(), size); }

const char* const coprocessor_conditions[32] = {
    "f",  "eq",  "ogt", "oge", "olt", "ole", "ogl",  "or",  "un",  "ueq", "ugt",
    "uge", "ult", "ule", "ne",  "t",   "sf",  "seq", "gt",  "ge",  "lt",  "le",
    "gl", "gle", "ngle", "ngl", "nle", "nlt", "nge", "ngt", "sne", "st"};

// Takes a whole word and cuts out the low six bits, so callers can pass the opcode (branches) or
// an extension word. 0xF28E gives 0x0E, "ne"; values 32 to 63 have no name and give "?", which
// keeps the index in range.
const char* coprocessor_condition(std::uint32_t field)
{
    field &= 0x3F;
    return field < 32 ? coprocessor_conditions[field] : "?";
}

const char* const mmu_conditions[16] = {"bs", "bc", "ls", "lc", "ss", "sc", "as", "ac",
                                        "ws", "wc", "is", "ic", "gs", "gc", "cs", "cc"};
const char* const mmu_registers[8] = {"tc", "drp", "srp", "crp", "cal", "val", "sccr", "acr"};
const char* const fpu_formats[8] = {".l", ".s", ".x", ".p", ".w", ".d", ".b", ".p"};

// Modes 0x30 to 0x37 share one name because their low three bits select the register for the
// cosine. An unlisted mode returns a placeholder text, so callers can print the result unchecked.
const char* fpu_operation(unsigned mode)
{
    if (mode >= 0x30 && mode <= 0x37)
        return "fsincos";
    switch (mode) {
    case 0x00: return "fmove";
    case 0x01: return "fint";
    case 0x02: return "fsinh";
    case 0x03: return "fintrz";
    case 0x04: return "fsqrt";
    case 0x06: return "flognp1";
    case 0x08: return "fetoxm1";
    case 0x09: return "ftanh";
    case 0x0A: return "fatan";
    case 0x0C: return "fasin";
    case 0x0D: return "fatanh";
    case 0x0E: return "fsin";
    case 0x0F: return "ftan";
    case 0x10: return "fetox";
    case 0x11: return "ftwotox";
    case 0x12: return "ftentox";
    case 0x14: return "flogn";
    case 0x15: return "flog10";
    case 0x16: return "flog2";
    case 0x18: return "fabs";
    case 0x19: return "fcosh";
    case 0x1A: return "fneg";
    case 0x1C: return "facos";
    case 0x1D: return "fcos";
    case 0x1E: return "fgetexp";
    case 0x1F: return "fgetman";
    case 0x20: return "fdiv";
    case 0x21: return "fmod";
    case 0x22: return "fadd";
    case 0x23: return "fmul";
    case 0x24: return "fsgldiv";
    case 0x25: return "frem";
    case 0x26: return "fscale";
    case 0x27: return "fsglmul";
    case 0x28: return "fsub";
    case 0x38: return "fcmp";
    case 0x3A: return "ftst";
    case 0x41: return "fssqrt";
    case 0x44: return "fdmove";
    case 0x45: return "fdsqrt";
    case 0x58: return "fsabs";
    case 0x5A: return "fsneg";
    case 0x5C: return "fdabs";
    case 0x5E: return "fdneg";
    case 0x60: return "fsdiv";
    case 0x62: return "fsadd";
    case 0x63: return "fsmul";
    case 0x64: return "fddiv";
    case 0x66: return "fdadd";
    case 0x67: return "fdmul";
    case 0x68: return "fssub";
    case 0x6C: return "fdsub";
    default: return "FPU (?)";
    }
}

template <bool Long>
void cp_branch()
{
    if (!m68k_dasm_require_cpu(from_68020))
        return;
    // Taken before the fetches because each of them moves pc; the target is counted from the word
    // behind the opcode.
    const std::uint32_t at = m68k_dasm.pc;
    const std::uint32_t ext = m68k_dasm_read_imm_16();
    // A word displacement must be sign-extended before the 32-bit add; a long one already fills
    // it, and the sum wraps for backward branches.
    const std::uint32_t disp = Long ? m68k_dasm_read_imm_32() : m68k_dasm_sign_extend_16(m68k_dasm_read_imm_16());
    const char* immediate = m68k_dasm_imm_signed(W);
    m68k_dasm_print("%ub%-4s  %s; %x (extension = %x) (2-3)", coprocessor(), coprocessor_condition(op()), immediate,
                    at + disp, ext);
}

void cp_dbcc()
{
    if (!m68k_dasm_require_cpu(from_68020))
        return;
    const std::uint32_t at = m68k_dasm.pc;
    const std::uint32_t ext1 = m68k_dasm_read_imm_16();
    const std::uint32_t ext2 = m68k_dasm_read_imm_16();
    const std::uint32_t disp = m68k_dasm_sign_extend_16(m68k_dasm_read_imm_16());
    const char* immediate = m68k_dasm_imm_signed(W);
    m68k_dasm_print("%udb%-4s D%u,%s; %x (extension = %x) (2-3)", coprocessor(), coprocessor_condition(ext1),
                    m68k_dasm_ry(), immediate, at + disp, ext2);
}

void cp_general()
{
    if (m68k_dasm_require_cpu(from_68020))
        m68k_dasm_print("%ugen    %s; (2-3)", coprocessor(), m68k_dasm_imm_unsigned(L));
}

void cp_scc()
{
    if (!m68k_dasm_require_cpu(from_68020))
        return;
    const std::uint32_t ext1 = m68k_dasm_read_imm_16();
    const std::uint32_t ext2 = m68k_dasm_read_imm_16();
    m68k_dasm_print("%us%-4s  %s; (extension = %x) (2-3)", coprocessor(), coprocessor_condition(ext1), ea(B), ext2);
}

// Form is the low three bits of the opcode: 2 carries a word operand, 3 a long one and 4 none, as
// in 0xF07A, 0xF07B and 0xF07C. Form 4 must not call the immediate helper, or it would swallow
// words of the next instruction.
template <unsigned Form>
void cp_trapcc()
{
    if (!m68k_dasm_require_cpu(from_68020))
        return;
    const std::uint32_t ext1 = m68k_dasm_read_imm_16();
    const std::uint32_t ext2 = m68k_dasm_read_imm_16();
    if (Form == 4)
        m68k_dasm_print("%utrap%-4s; (extension = %x) (2-3)", coprocessor(), coprocessor_condition(ext1), ext2);
    else
        m68k_dasm_print("%utrap%-4s %s; (extension = %x) (2-3)", coprocessor(), coprocessor_condition(ext1),
                        m68k_dasm_imm_unsigned(Form == 2 ? W : L), ext2);
}

void cp_save()
{
    if (!m68k_dasm_require_cpu(from_68020))
        return;
    // The row accepts any coprocessor number; 1 is the floating-point unit, which has its own
    // mnemonic. 0xF327 has 1 in bits 11-9, so it prints as fsave.
    if (coprocessor() == 1)
        m68k_dasm_print("fsave   %s", ea(B));
    else
        m68k_dasm_print("%usave   %s; (2-3)", coprocessor(), ea(B));
}

void cp_restore()
{
    if (!m68k_dasm_require_cpu(from_68020))
        return;
    if (coprocessor() == 1)
        m68k_dasm_print("frestore %s", ea(B));
    else
        m68k_dasm_print("%urestore %s; (2-3)", coprocessor(), ea(B));
}

// The control-register list of fmovem.l; the slashes stay even when nothing precedes them.
const char* fpu_control_list(std::uint32_t command, char (&list)[24])
{
    // strcat needs a terminated start, and this also makes the list empty when no bit is set. All
    // three names take 15 characters and the terminator, within the 24 of the buffer.
    list[0] = '\0';
    if (command & 0x1000)
        std::strcat(list, "fpcr");
    if (command & 0x800)
        std::strcat(list, "/fpsr");
    if (command & 0x400)
        std::strcat(list, "/fpiar");
    return list;
}

// The data-register list of fmovem.x: one "FPn " item per set bit, reversed by bit 12.
const char* fpu_register_list(std::uint32_t command, char (&list)[48])
{
    std::size_t n = 0;
    for (unsigned i = 0; i < 8; ++i)
        if (command & (1u << i)) {
            list[n++] = 'F';
            list[n++] = 'P';
            // With bit 12 set, bit 0 stands for FP7: command 0xD003 gives "FP7 FP6 ", while
            // 0xE003, with bit 12 clear, gives "FP0 FP1 ". Eight items need 33 bytes with the
            // terminator, within the 48.
            list[n++] = static_cast<char>('0' + ((command & 0x1000) ? 7 - i : i));
            list[n++] = ' ';
        }
    list[n] = '\0';
    return list;
}

void fpu_general()
{
    if (!m68k_dasm_require_cpu(from_68030))
        return;
    const std::uint32_t command = m68k_dasm_read_imm_16();
    // The command word decides the form. 0x5422 splits into kind 2, src 5, dst 0 and mode 0x22, so
    // it prints as fadd.d from the operand to FP0.
    const unsigned kind = (command >> 13) & 7, src = (command >> 10) & 7, dst = (command >> 7) & 7;
    const unsigned mode = command & 0x7F;
    char controls[24];
    char registers[48];
    switch (kind) {
    case 0: m68k_dasm_print("%s.x   FP%u, FP%u", fpu_operation(mode), src, dst); break;
    case 1: m68k_dasm_print("FPU (?) "); break;
    case 2:
        // Source format 7 means a constant from the unit's ROM, with mode as its offset; there is
        // no operand, so ea isn't called.
        if (src == 7)
            m68k_dasm_print("fmovecr   #$%0x, fp%u", mode, dst);
        else
            m68k_dasm_print("%s%s   %s, FP%u", fpu_operation(mode), fpu_formats[src], ea(L), dst);
        break;
    case 3: {
        const char* operand = ea(L);
        // Packed decimal needs a k-factor. Format 3 holds it in the command as a signed 7-bit
        // number: 0x7F becomes 127 - 128 = -1, and 0x3F stays 63. Format 7 names the data register
        // that holds it, in bits 6-4.
        if (src == 3)
            m68k_dasm_print("fmove%s   FP%u, %s {#%d}", ".p", dst, operand,
                            static_cast<int>(command & 0x7F) - ((command & 0x40) ? 0x80 : 0));
        else if (src == 7)
            m68k_dasm_print("fmove%s   FP%u, %s {D%u}", ".p", dst, operand, (command >> 4) & 7);
        else
            m68k_dasm_print("fmove%s   FP%u, %s", fpu_formats[src], dst, operand);
        break;
    }
    case 4: m68k_dasm_print("fmovem.l   %s, %s", ea(L), fpu_control_list(command, controls)); break;
    case 5: m68k_dasm_print("fmovem.l   %s, %s", fpu_control_list(command, controls), ea(L)); break;
    case 6:
        // Bit 11 means the register list is in a data register, named by bits 6-4, so the list
        // itself can't be shown. Kind 6 loads the registers and kind 7, the only value left for
        // default, stores them.
        if (command & 0x800)
            m68k_dasm_print("fmovem.x   %s, D%u", ea(L), (command >> 4) & 7);
        else
            m68k_dasm_print("fmovem.x   %s, %s", ea(L), fpu_register_list(command, registers));
        break;
    default:
        if (command & 0x800)
            m68k_dasm_print("fmovem.x   D%u, %s", (command >> 4) & 7, ea(L));
        else
            m68k_dasm_print("fmovem.x   %s, %s", fpu_register_list(command, registers), ea(L));
        break;
    }
}

void mmu_general()
{
    const std::uint32_t ext = m68k_dasm_read_imm_16();
    const char* operand = ea(L);
    // The narrow patterns must come before the broad pflushr test: 0x2800 and 0x2C00 also satisfy
    // (ext & 0xE200) == 0x2000 and would print as pflushr if that came first.
    if ((ext & 0xFDE0) == 0x2000) {
        if (ext & 0x200)
            m68k_dasm_print("pload  #%u, %s", (ext >> 10) & 7, operand);
        else
            m68k_dasm_print("pload  %s, #%u", operand, (ext >> 10) & 7);
    } else if (ext == 0x2800) {
        m68k_dasm_print("pvalid VAL, %s", operand);
    } else if ((ext & 0xFFF8) == 0x2C00) {
        m68k_dasm_print("pvalid A%u, %s", ext & 15, operand);
    } else if ((ext & 0xE200) == 0x2000) {
        m68k_dasm_print("pflushr %x, %x, %s", ext & 31, (ext >> 5) & 15, operand);
    } else if (ext == 0xA000) {
        m68k_dasm_print("pflushr %s", operand);
    } else if ((ext & 0xE000) == 0x8000) {
        m68k_dasm_print("ptest #%u, %s", ext & 31, operand);
    } else if (((ext >> 13) & 7) == 0 || ((ext >> 13) & 7) == 2) {
        // Bits 12-10 pick the register, bit 9 the direction and bit 8 the form that doesn't flush.
        // 0x4200 gives register 0 with bit 9 set, so tc is stored to the operand.
        const char* reg = mmu_registers[(ext >> 10) & 7];
        const char* format = (ext & 0x100) ? "pmovefd  %s, %s" : "pmove  %s, %s";
        if (ext & 0x200)
            m68k_dasm_print(format, reg, operand);
        else
            m68k_dasm_print(format, operand, reg);
    } else if (((ext >> 13) & 7) == 3) {
        if (ext & 0x200)
            m68k_dasm_print("pmove  mmusr, %s", operand);
        else
            m68k_dasm_print("pmove  %s, mmusr", operand);
    } else {
        // Reached by words that fit no test above, such as 0x2600, whose bit 9 rules out pflushr.
        // The operand's words have been fetched by then.
        m68k_dasm_print("pmove [unknown form] %s", operand);
    }
}

void mmu_group_1() { m68k_dasm_print("MMU 001 group"); }

template <bool Long>
void mmu_branch()
{
    const std::uint32_t at = m68k_dasm.pc;
    const std::uint32_t disp = Long ? m68k_dasm_read_imm_32() : m68k_dasm_sign_extend_16(m68k_dasm_read_imm_16());
    m68k_dasm_print("pb%s %x", mmu_conditions[op() & 15], at + disp);
}

void mmu_dbcc()
{
    const std::uint32_t at = m68k_dasm.pc;
    const std::uint32_t ext = m68k_dasm_read_imm_16();
    const std::uint32_t disp = m68k_dasm_sign_extend_16(m68k_dasm_read_imm_16());
    m68k_dasm_print("pb%s %x", mmu_conditions[ext & 15], at + disp);
}

void pflush_68040()
{
    if (!m68k_dasm_require_cpu(only_68040))
        return;
    // Bit 3 clear adds the n, and bit 4 selects the whole cache instead of one address: 0xF510
    // prints pflushan and 0xF509 pflush(A1).
    const char* suffix = (op() & 8) ? "" : "n";
    if (op() & 0x10)
        m68k_dasm_print("pflusha%s", suffix);
    else
        m68k_dasm_print("pflush%s(A%u)", suffix, m68k_dasm_ry());
}

}  // namespace

// Masks of 0xF1C0 leave the coprocessor number open and 0xFFC0 fixes it, so 0xF200 fits both
// cp_general and fpu_general, and the sorted build has to choose. fpu_general has no operand mask
// because the opcode alone doesn't tell whether the operand field is used: register-to-register
// commands ignore it.
const m68k_dasm_entry m68k_dasm_rows_coprocessor[] = {
    {cp_branch<false>, 0xF1C0, 0xF080, 0x000},
    {cp_branch<true>, 0xF1C0, 0xF0C0, 0x000},
    {cp_dbcc, 0xF1F8, 0xF048, 0x000},
    {cp_general, 0xF1C0, 0xF000, 0x000},
    {cp_scc, 0xF1C0, 0xF040, 0xBF8},
    {cp_trapcc<4>, 0xF1FF, 0xF07C, 0x000},
    {cp_trapcc<2>, 0xF1FF, 0xF07A, 0x000},
    {cp_trapcc<3>, 0xF1FF, 0xF07B, 0x000},
    {cp_save, 0xF1C0, 0xF100, 0x2F8},
    {cp_restore, 0xF1C0, 0xF140, 0x37F},
    {fpu_general, 0xFFC0, 0xF200, 0x000},
    {mmu_general, 0xFFC0, 0xF000, 0x000},
    {mmu_group_1, 0xFFC0, 0xF040, 0x000},
    {mmu_branch<false>, 0xFFC0, 0xF080, 0x000},
    {mmu_branch<true>, 0xFFC0, 0xF0C0, 0x000},
    {mmu_dbcc, 0xFFF8, 0xF048, 0x000},
    {pflush_68040, 0xFFE0, 0xF500, 0x000},
};
// Ties the row count to the constant in the header, which has to change along with the table.
static_assert(std::size(m68k_dasm_rows_coprocessor) == m68k_dasm_rows_coprocessor_count);
