// Single-bit instructions (BTST, BCHG, BCLR, BSET, dynamic and static) and the eight bit-field
// instructions of the 68020 class.
#include <bit>

#include "cpu/m68k/m68k_forms.h"

namespace {

using namespace m68k::forms;

// Implements the single-bit and bit-field instructions and builds their opcode rows. Single-bit
// handlers pick a bit number, put the old bit into the Z flag field and store the changed value.
// Bit-field handlers decode an extension word into offset and width, then bring the field to the
// top of a 32-bit window, by rotation for a register and by byte-wise memory access otherwise.
// Flags, results and new contents are all worked out on that left-aligned window, so register and
// memory forms share the same helpers.
enum class bit_op { tst, chg, clr, set };

// BTST falls to the default and gets v back, so the register form can store the result without a
// special case.
inline std::uint32_t apply_bit(bit_op op, std::uint32_t v, std::uint32_t mask) {
    switch (op) {
        case bit_op::chg: return v ^ mask;
        case bit_op::clr: return v & ~mask;
        case bit_op::set: return v | mask;
        default: return v;
    }
}

// Data register: 32 bits, number mod 32. Memory and #data: one byte, number mod 8. The write is
// made even when the bit already had its new value.
template <bit_op OP, bool STATIC, form F> void single_bit() {
    // The static form's bit number comes before any extension words of the address, so it must be
    // fetched before ea_address or read_operand runs.
    const std::uint32_t number = STATIC ? m68k_fetch_imm_16() : m68k_dx();
    const std::uint32_t y = m68k_cpu.ir & 7;
    if constexpr (F == form::dn) {
        const std::uint32_t mask = 1u << (number & 31);
        std::uint32_t& d = m68k_cpu.regs[y];
        // Z reports the bit as it was, so it is taken before d changes. Bit number 35 tests bit 3
        // here; on a memory byte, 11 does the same.
        m68k_cpu.flag_not_z = d & mask;
        d = apply_bit(OP, d, mask);
    } else if constexpr (OP == bit_op::tst) {
        m68k_cpu.flag_not_z = read_operand<1, F>(y) & (1u << (number & 7));
    } else {
        const std::uint32_t mask = 1u << (number & 7);
        // The address is worked out once and used for both accesses, so a form that steps its
        // register does so a single time.
        const std::uint32_t a = ea_address<1, F>(y);
        const std::uint32_t v = m68k_read_8(a);
        m68k_cpu.flag_not_z = v & mask;
        m68k_write_8(a, apply_bit(OP, v, mask));
    }
}

// ---- bit fields ----

enum class field_op { tst, extu, chg, exts, clr, ffo, set, ins };

struct field_extent {
    // Kept whole because bits 12 to 14 still name the data register that read forms fill and BFINS
    // takes its value from.
    std::uint32_t ext;
    std::int32_t offset;  // the whole signed register value, or 0-31
    std::uint32_t width;  // 1-32
};

inline field_extent fetch_field_extent() {
    field_extent s;
    s.ext = m68k_fetch_imm_16();
    s.offset = (s.ext & 0x800) ? static_cast<std::int32_t>(m68k_cpu.regs[(s.ext >> 6) & 7])
                               : static_cast<std::int32_t>((s.ext >> 6) & 31);
    const std::uint32_t w = (s.ext & 0x20) ? m68k_cpu.regs[s.ext & 7] : s.ext;
    // Maps 0 to 32 and leaves 1 to 31 alone; a register value of 33 gives 1. The mask also drops
    // the other extension word bits when the width is immediate.
    s.width = ((w - 1) & 31) + 1;
    return s;
}

// Ones over the top width bits: width 8 gives 0xFF000000. Width must be 1 to 32, because 0 would
// shift by 32.
inline std::uint32_t field_mask(std::uint32_t width) { return 0xFFFFFFFFu << (32 - width); }

// The argument must already be cut to the field, since every bit left in it counts against Z. X is
// not touched.
inline void set_field_flags(std::uint32_t left_aligned) {
    m68k_cpu.flag_n = left_aligned >> 24;
    m68k_cpu.flag_not_z = left_aligned;
    m68k_cpu.flag_v = 0;
    m68k_cpu.flag_c = 0;
}

// The result of the read forms: the field right-aligned, with the first one bit for BFFFO.
template <field_op OP> inline void store_read_result(const field_extent& s, std::uint32_t window) {
    std::uint32_t& destination = m68k_cpu.regs[(s.ext >> 12) & 7];
    const std::uint32_t shift = 32 - s.width;
    const std::uint32_t unsigned_value = window >> shift;
    m68k_cpu.flag_n = window >> 24;
    m68k_cpu.flag_v = 0;
    m68k_cpu.flag_c = 0;
    if constexpr (OP == field_op::exts) {
        // The arithmetic shift copies the field's top bit downwards. A 4-bit field 0xA at the top
        // of the window gives 0xFFFFFFFA here and 0xA for BFEXTU.
        const std::uint32_t v = static_cast<std::uint32_t>(static_cast<std::int32_t>(window) >> shift);
        m68k_cpu.flag_not_z = v;
        destination = v;
    } else if constexpr (OP == field_op::extu) {
        m68k_cpu.flag_not_z = unsigned_value;
        destination = unsigned_value;
    } else if constexpr (OP == field_op::ffo) {
        m68k_cpu.flag_not_z = unsigned_value;
        // Bits below the field are masked off so that a one outside it is not found. With offset 4
        // and a field starting 0001, the result is 4 + 3 = 7; an empty field gives offset + width.
        const std::uint32_t field = window & field_mask(s.width);
        const std::uint32_t leading = field ? static_cast<std::uint32_t>(std::countl_zero(field)) : s.width;
        destination = static_cast<std::uint32_t>(s.offset) + leading;
    } else {
        m68k_cpu.flag_not_z = window & field_mask(s.width);
    }
}

// Bits outside the mask pass through unchanged. For BFINS the left shift discards the source bits
// above width, so only its low width bits enter the field.
template <field_op OP> inline std::uint32_t new_window(const field_extent& s, std::uint32_t window) {
    const std::uint32_t mask = field_mask(s.width);
    if constexpr (OP == field_op::chg) return window ^ mask;
    else if constexpr (OP == field_op::clr) return window & ~mask;
    else if constexpr (OP == field_op::set) return window | mask;
    else return (window & ~mask) | (m68k_cpu.regs[(s.ext >> 12) & 7] << (32 - s.width));
}

constexpr bool changes_field(field_op op) {
    return op == field_op::chg || op == field_op::clr || op == field_op::set || op == field_op::ins;
}

template <field_op OP> void bitfield_register() {
    // Tested before the extension word is fetched, so an unsupported model raises the exception
    // without consuming it.
    if (!(m68k_cpu.model_bit & m68k_model_020_class)) return m68k_raise_illegal_instruction();
    field_extent s = fetch_field_extent();
    // A field in a register wraps round, so only the offset modulo 32 matters: -1 becomes 31.
    s.offset &= 31;
    std::uint32_t& d = m68k_dy();
    // Rotation brings the first field bit to bit 31 even across the register's end. Offset 28 with
    // width 8 takes bits 3 to 0, then 31 to 28; the opposite rotation puts them back.
    const std::uint32_t window = std::rotl(d, s.offset);
    if constexpr (!changes_field(OP)) {
        store_read_result<OP>(s, window);
    } else {
        if constexpr (OP == field_op::ins) {
            // BFINS sets the flags from the value being inserted; the other changing forms use the
            // old field.
            set_field_flags(m68k_cpu.regs[(s.ext >> 12) & 7] << (32 - s.width));
        } else {
            set_field_flags(window & field_mask(s.width));
        }
        d = std::rotr(new_window<OP>(s, window), s.offset);
    }
}

template <field_op OP, form F> void bitfield_memory() {
    if (!(m68k_cpu.model_bit & m68k_model_020_class)) return m68k_raise_illegal_instruction();
    const field_extent s = fetch_field_extent();
    const std::uint32_t ea = ea_address<4, F>(m68k_cpu.ir & 7);
    // The arithmetic shift rounds down, which makes negative offsets work: -3 gives byte -1 and
    // bit 5, and -8 + 5 = -3.
    const std::uint32_t a = ea + static_cast<std::uint32_t>(s.offset >> 3);
    const std::uint32_t bit_offset = static_cast<std::uint32_t>(s.offset) & 7;
    if constexpr (!changes_field(OP)) {
        // At most one long and one byte, whatever the span.
        std::uint32_t window = m68k_read_32(a) << bit_offset;
        // Bit offset 5 with width 30 ends at bit 35, so the long supplies 27 bits and the top 5
        // bits of the fifth byte fill the low end of the window.
        if (bit_offset + s.width > 32) window |= (m68k_read_8(a + 4) << bit_offset) >> 8;
        store_read_result<OP>(s, window);
    } else {
        // Changing forms access just the bytes the field spans, since the write must not reach
        // beyond them.
        const m68k_bitfield_image image = m68k_bitfield_read_mem(a, bit_offset, s.width);
        if constexpr (OP == field_op::ins) {
            set_field_flags(m68k_cpu.regs[(s.ext >> 12) & 7] << (32 - s.width));
        } else {
            set_field_flags(image.field & field_mask(s.width));
        }
        // The raw bytes go back as well, because they hold the neighbouring bits that must survive
        // in the first and fifth bytes.
        m68k_bitfield_write_mem(a, bit_offset, s.width, new_window<OP>(s, image.field), image.raw, image.fifth);
    }
}

// ---- rows ----

using rows = std::vector<m68k_opcode_row>;

template <bit_op OP, bool STATIC, form... F> void add_single(rows& out, std::uint32_t match, base_cycles on_register,
                                                             base_cycles in_memory, forms<F...>) {
    // The static opcode has no register field, so bits 9 to 11 are fixed; the dynamic form leaves
    // them free for Dx.
    const std::uint32_t fixed = STATIC ? 0xFFC0 : 0xF1C0;
    auto row = [&](m68k_handler h, form f) {
        if (f == form::dn) return ea_row(h, fixed, match, f, 0, on_register);
        return ea_row(h, fixed, match, f, 1, in_memory);
    };
    (out.push_back(row(&single_bit<OP, STATIC, F>, F)), ...);
}

using read_field_forms = forms<form::ai, form::di, form::ix, form::aw, form::al, form::pcdi, form::pcix>;
using write_field_forms = forms<form::ai, form::di, form::ix, form::aw, form::al>;

template <field_op OP, form... F> void add_field(rows& out, std::uint8_t on_register, std::uint8_t in_memory, forms<F...>) {
    // The order of field_op is part of the encoding: extu is 1 and gives 0xE9C0, ins is 7 and
    // gives 0xEFC0. Reordering the enum would change the opcodes.
    const std::uint32_t match = 0xE8C0 | static_cast<std::uint32_t>(OP) << 8;
    auto zero_early = [](m68k_opcode_row r) {
        // Cleared after ea_row has filled the row, so that nothing it put into these two entries
        // remains.
        r.cycles[0] = r.cycles[1] = 0;
        return r;
    };
    out.push_back(zero_early(ea_row(&bitfield_register<OP>, 0xFFC0, match, form::dn, 0, {0, 0, on_register})));
    (out.push_back(zero_early(ea_row(&bitfield_memory<OP, F>, 0xFFC0, match, F, 4, {0, 0, in_memory}))), ...);
}

rows build_rows() {
    rows out;
    out.reserve(145);
    using btst_forms = byte_sources;
    using static_btst_forms = forms<form::dn, form::ai, form::pi, form::pi7, form::pd, form::pd7, form::di, form::ix,
                                    form::aw, form::al, form::pcdi, form::pcix>;
    // BTST writes no memory, so it also accepts program-counter-relative operands, which the
    // changing instructions do not. Its static list leaves out immediate data.
    add_single<bit_op::tst, false>(out, 0x0100, {6, 6, 4}, {4, 4, 4}, btst_forms{});
    add_single<bit_op::chg, false>(out, 0x0140, {8, 8, 4}, {8, 8, 4}, byte_data_alterable{});
    add_single<bit_op::clr, false>(out, 0x0180, {10, 10, 4}, {8, 10, 4}, byte_data_alterable{});
    add_single<bit_op::set, false>(out, 0x01C0, {8, 8, 4}, {8, 8, 4}, byte_data_alterable{});
    add_single<bit_op::tst, true>(out, 0x0800, {10, 10, 4}, {8, 8, 4}, static_btst_forms{});
    add_single<bit_op::chg, true>(out, 0x0840, {12, 12, 4}, {12, 12, 4}, byte_data_alterable{});
    add_single<bit_op::clr, true>(out, 0x0880, {14, 14, 4}, {12, 12, 4}, byte_data_alterable{});
    add_single<bit_op::set, true>(out, 0x08C0, {12, 12, 4}, {12, 12, 4}, byte_data_alterable{});

    add_field<field_op::tst>(out, 6, 13, read_field_forms{});
    add_field<field_op::extu>(out, 8, 15, read_field_forms{});
    add_field<field_op::chg>(out, 12, 20, write_field_forms{});
    add_field<field_op::exts>(out, 8, 15, read_field_forms{});
    add_field<field_op::clr>(out, 12, 20, write_field_forms{});
    add_field<field_op::ffo>(out, 18, 28, read_field_forms{});
    add_field<field_op::set>(out, 12, 20, write_field_forms{});
    add_field<field_op::ins>(out, 10, 17, write_field_forms{});
    return out;
}

}  // namespace

std::span<const m68k_opcode_row> m68k_bit_rows() {
    static const rows table = build_rows();
    return table;
}
