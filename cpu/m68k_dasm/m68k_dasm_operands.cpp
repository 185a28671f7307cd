// The disassembler's fetches, level check and fallback texts, and the operand formatter: every
// addressing mode, the number forms, immediates and MOVEM register lists.
#include "cpu/m68k_dasm/m68k_dasm_internal.h"

#include "cpu/m68k/m68k_core.h"

#include <cstdarg>
#include <cstdio>

// Reads instruction words, turns operands into text and writes the finished line, all through this
// one global state. Fetches take big-endian words at pc, from a raw buffer if one is set and
// otherwise from the bus, and advance pc, so formatters must be called in the order of the words
// in the instruction. Formatters return pointers into static buffers that later calls overwrite,
// so a result must be used before its buffer comes round again.
m68k_dasm_state m68k_dasm;

const char* const m68k_dasm_condition_names[16] = {"t",  "f",  "hi", "ls", "cc", "cs", "ne", "eq",
                                                   "vc", "vs", "pl", "mi", "ge", "lt", "gt", "le"};
const int m68k_dasm_shift_counts[8] = {8, 1, 2, 3, 4, 5, 6, 7};

namespace {

// Bytes past the raw buffer read as 0, so an instruction cut off at its end still formats.
std::uint32_t raw_byte(std::uint32_t offset)
{
    return offset < m68k_dasm_raw_size ? m68k_dasm.raw_bytes[offset] : 0;
}

// Two buffers used in turn, so both operands of one instruction stay valid; a third call
// overwrites the first.
char operand_buffers[2][64];
unsigned operand_next = 0;

char signed_8_text[16];
char signed_16_text[16];
char signed_32_text[16];
char unsigned_imm_text[16];
char signed_imm_text[16];
char register_list_text[64];

// The 64-bit argument lets the most negative long be negated: it prints as -$80000000, well within
// the 16 bytes.
const char* signed_hex(char* buffer, std::int64_t value)
{
    if (value < 0)
        std::snprintf(buffer, 16, "-$%llx", static_cast<unsigned long long>(-value));
    else
        std::snprintf(buffer, 16, "$%llx", static_cast<unsigned long long>(value));
    return buffer;
}

std::uint32_t fetch_sized(unsigned size)
{
    if (size == 0)
        return m68k_dasm_read_imm_8();
    if (size == 1)
        return m68k_dasm_read_imm_16();
    return m68k_dasm_read_imm_32();
}

const char* signed_sized(std::uint32_t value, unsigned size)
{
    if (size == 0)
        return m68k_dasm_signed_hex_8(value);
    if (size == 1)
        return m68k_dasm_signed_hex_16(value);
    return m68k_dasm_signed_hex_32(value);
}

// Bounded appends into one operand buffer.
struct operand_writer {
    char* buffer;
    std::size_t used = 0;

    void add(const char* format, ...) __attribute__((format(printf, 2, 3)))
    {
        if (used >= 63)
            return;
        va_list args;
        va_start(args, format);
        // vsnprintf returns the length it wanted, not what fitted, so used is clamped to 63: with
        // 60 used and 10 more wanted it ends at 63, and later appends do nothing.
        const int n = std::vsnprintf(buffer + used, 64 - used, format, args);
        va_end(args);
        if (n > 0)
            used = used + static_cast<std::size_t>(n) > 63 ? 63 : used + static_cast<std::size_t>(n);
    }
};

void format_index(operand_writer& out, const char* base)
{
    const std::uint32_t ext = m68k_dasm_read_imm_16();
    const char kind = (ext & 0x8000) ? 'A' : 'D';
    const unsigned number = (ext >> 12) & 7;
    const char size = (ext & 0x800) ? 'l' : 'w';
    const unsigned scale = (ext >> 9) & 3;

    // Bit 8 clear is the brief form, with the scale and an 8-bit displacement in this word: 0x1404
    // on A0 gives ($4,A0,D1.w*4).
    if ((ext & 0x100) == 0) {
        if ((ext & 0xFF) == 0)
            out.add("(%s,%c%u.%c", base, kind, number, size);
        else
            out.add("(%s,%s,%c%u.%c", m68k_dasm_signed_hex_8(ext), base, kind, number, size);
        if (scale)
            out.add("*%u", 1u << scale);
        out.add(")");
        return;
    }

    // Base and index are suppressed, there is no base displacement, and bit 2 is set or bit 1
    // clear. The operand is then shown as 0 and no displacement words are fetched.
    if ((ext & 0xE4) == 0xC4 || (ext & 0xE2) == 0xC0) {
        out.add("0");
        return;
    }
    const unsigned bd_size = (ext >> 4) & 3;
    std::uint32_t base_disp = 0;
    if (bd_size == 2)
        base_disp = m68k_dasm_read_imm_16();
    else if (bd_size == 3)
        base_disp = m68k_dasm_read_imm_32();
    const unsigned od_size = ext & 3;
    std::uint32_t outer_disp = 0;
    // The outer displacement follows the base displacement in the stream. With the index
    // suppressed, selector values 4 to 7 have none, which is what the 0x44 bound tests.
    if ((od_size == 2 || od_size == 3) && (ext & 0x47) < 0x44)
        outer_disp = od_size == 2 ? m68k_dasm_read_imm_16() : m68k_dasm_read_imm_32();

    const bool base_shown = (ext & 0x80) == 0;
    const bool index_shown = (ext & 0x40) == 0;
    const unsigned iis = ext & 7;
    // Pre-indexing closes the bracket after the index, post-indexing before it. On A0 with
    // displacements $10 and $20, ext 0x1122 gives ([$10,A0,D1.w],$20) and 0x1126 gives
    // ([$10,A0],D1.w,$20).
    const bool pre = iis >= 1 && iis <= 3;
    const bool post = iis >= 5;

    out.add(pre || post ? "([" : "(");
    // Tells whether something precedes the next part, which then needs a comma. Zero displacements
    // are fetched but not shown.
    bool any = false;
    if (base_disp) {
        out.add("%s", bd_size == 2 ? m68k_dasm_signed_hex_16(base_disp) : m68k_dasm_signed_hex_32(base_disp));
        any = true;
    }
    if (base_shown) {
        out.add("%s%s", any ? "," : "", base);
        any = true;
    }
    if (post) {
        out.add("]");
        any = true;
    }
    if (index_shown) {
        out.add("%s%c%u.%c", any ? "," : "", kind, number, size);
        if (scale)
            out.add("*%u", 1u << scale);
        any = true;
    }
    if (pre) {
        out.add("]");
        any = true;
    }
    if (outer_disp)
        out.add("%s%s", any ? "," : "",
                od_size == 2 ? m68k_dasm_signed_hex_16(outer_disp) : m68k_dasm_signed_hex_32(outer_disp));
    out.add(")");
}

}  // namespace

std::uint32_t m68k_dasm_read_imm_16()
{
    std::uint32_t value;
    if (m68k_dasm.raw_bytes) {
        const std::uint32_t offset = m68k_dasm.pc - m68k_dasm.raw_base;
        value = (raw_byte(offset) << 8) | raw_byte(offset + 1);
    } else {
        value = m68k_bus_dasm_read16(m68k_dasm.pc & m68k_dasm.address_mask) & 0xFFFF;
    }
    m68k_dasm.pc += 2;
    return value;
}

std::uint32_t m68k_dasm_read_imm_32()
{
    std::uint32_t value;
    if (m68k_dasm.raw_bytes) {
        const std::uint32_t offset = m68k_dasm.pc - m68k_dasm.raw_base;
        value = (raw_byte(offset) << 24) | (raw_byte(offset + 1) << 16) | (raw_byte(offset + 2) << 8) |
                raw_byte(offset + 3);
    } else {
        value = m68k_bus_dasm_read32(m68k_dasm.pc & m68k_dasm.address_mask);
    }
    m68k_dasm.pc += 4;
    return value;
}

// A byte immediate is the low half of a full word, hence the + 1 on raw bytes and the step of 2.
std::uint32_t m68k_dasm_read_imm_8()
{
    std::uint32_t value;
    if (m68k_dasm.raw_bytes)
        value = raw_byte(m68k_dasm.pc - m68k_dasm.raw_base + 1);
    else
        value = m68k_bus_dasm_read16(m68k_dasm.pc & m68k_dasm.address_mask) & 0xFF;
    m68k_dasm.pc += 2;
    return value;
}

void m68k_dasm_print(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    std::vsnprintf(m68k_dasm.text, sizeof m68k_dasm.text, format, args);
    va_end(args);
}

// Pads the mnemonic with blanks to column 8 so that operands line up. The copy writes no
// terminator; the vsnprintf call supplies it.
void m68k_dasm_op(const char* mnemonic, const char* format, ...)
{
    char* text = m68k_dasm.text;
    std::size_t n = 0;
    while (mnemonic[n] && n < 40) {
        text[n] = mnemonic[n];
        ++n;
    }
    while (n < 8)
        text[n++] = ' ';
    va_list args;
    va_start(args, format);
    std::vsnprintf(text + n, sizeof m68k_dasm.text - n, format, args);
    va_end(args);
}

void m68k_dasm_illegal() { m68k_dasm_print("dc.w $%04x; ILLEGAL", m68k_dasm.opcode); }
void m68k_dasm_line_1010() { m68k_dasm_print("dc.w    $%04x; opcode 1010", m68k_dasm.opcode); }
void m68k_dasm_line_1111() { m68k_dasm_print("dc.w    $%04x; opcode 1111", m68k_dasm.opcode); }

// On false the fallback line is already in text and the caller must print nothing more. Opcodes
// from 0xF000 up get the 1111 text, others the illegal one.
bool m68k_dasm_require_cpu(std::uint32_t allowed)
{
    if (m68k_dasm.cpu_class & allowed)
        return true;
    if ((m68k_dasm.opcode & 0xF000) == 0xF000)
        m68k_dasm_line_1111();
    else
        m68k_dasm_illegal();
    return false;
}

// The cast drops the upper bits, so format_index can pass a whole extension word: 0x10FC gives
// -$4.
const char* m68k_dasm_signed_hex_8(std::uint32_t value)
{
    return signed_hex(signed_8_text, static_cast<std::int8_t>(value));
}
const char* m68k_dasm_signed_hex_16(std::uint32_t value)
{
    return signed_hex(signed_16_text, static_cast<std::int16_t>(value));
}
const char* m68k_dasm_signed_hex_32(std::uint32_t value)
{
    return signed_hex(signed_32_text, static_cast<std::int32_t>(value));
}

const char* m68k_dasm_imm_unsigned(unsigned size)
{
    std::snprintf(unsigned_imm_text, sizeof unsigned_imm_text, "#$%x", fetch_sized(size));
    return unsigned_imm_text;
}

// The signed text is copied into a buffer of its own, so formatting a displacement afterwards
// cannot overwrite it.
const char* m68k_dasm_imm_signed(unsigned size)
{
    std::snprintf(signed_imm_text, sizeof signed_imm_text, "#%s", signed_sized(fetch_sized(size), size));
    return signed_imm_text;
}

const char* m68k_dasm_format_ea(std::uint32_t field, unsigned size)
{
    char* buffer = operand_buffers[operand_next];
    operand_next ^= 1;
    operand_writer out{buffer};
    buffer[0] = '\0';
    const unsigned reg = field & 7;
    switch ((field >> 3) & 7) {
    case 0: out.add("D%u", reg); break;
    case 1: out.add("A%u", reg); break;
    case 2: out.add("(A%u)", reg); break;
    case 3: out.add("(A%u)+", reg); break;
    case 4: out.add("-(A%u)", reg); break;
    case 5: out.add("(%s,A%u)", m68k_dasm_signed_hex_16(m68k_dasm_read_imm_16()), reg); break;
    case 6: {
        char base[4] = {'A', static_cast<char>('0' + reg), '\0', '\0'};
        format_index(out, base);
        break;
    }
    default:
        switch (reg) {
        case 0: out.add("$%x.w", m68k_dasm_read_imm_16()); break;
        case 1: out.add("$%x.l", m68k_dasm_read_imm_32()); break;
        case 2: {
            // The displacement counts from its own address, so pc is saved before the fetch. At
            // 0x1002, 0xFFFE shows as -$2 and the comment gets the resolved target 0x1000.
            const std::uint32_t at = m68k_dasm.pc;
            const std::uint32_t disp = m68k_dasm_read_imm_16();
            out.add("(%s,PC)", m68k_dasm_signed_hex_16(disp));
            std::snprintf(m68k_dasm.comment, sizeof m68k_dasm.comment, "; ($%x)",
                          at + static_cast<std::uint32_t>(static_cast<std::int32_t>(static_cast<std::int16_t>(disp))));
            break;
        }
        case 3: format_index(out, "PC"); break;
        case 4: out.add("%s", m68k_dasm_imm_unsigned(size)); break;
        default: out.add("INVALID %x", field & 0x3F); break;
        }
    }
    return buffer;
}

const char* m68k_dasm_register_list(std::uint32_t mask, bool predecrement)
{
    // The predecrement form stores its mask reversed, bit 0 for A7 and bit 15 for D0, so it is
    // flipped to the common layout first.
    if (predecrement) {
        std::uint32_t reversed = 0;
        for (unsigned i = 0; i < 16; ++i)
            if (mask & (1u << i))
                reversed |= 1u << (15 - i);
        mask = reversed;
    }
    operand_writer out{register_list_text};
    register_list_text[0] = '\0';
    // Data and address registers are scanned apart so that a run cannot join D7 to A0. Mask 0x0307
    // gives D0-D2/A0-A1, and a zero mask an empty text.
    for (unsigned group = 0; group < 2; ++group) {
        const char letter = group ? 'A' : 'D';
        for (unsigned i = 0; i < 8; ++i) {
            if (!(mask & (1u << (group * 8 + i))))
                continue;
            unsigned last = i;
            while (last + 1 < 8 && (mask & (1u << (group * 8 + last + 1))))
                ++last;
            out.add("%s%c%u", out.used ? "/" : "", letter, i);
            if (last > i)
                out.add("-%c%u", letter, last);
            i = last;
        }
    }
    return register_list_text;
}
