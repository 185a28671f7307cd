// Decimal arithmetic: ABCD, SBCD and NBCD by fixed steps that define every result and flag for
// any byte (valid digits or not), and the 68020-class PACK and UNPK.
#include "cpu/m68k/m68k_alu.h"

namespace {

using namespace m68k::forms;
using namespace m68k::alu;

// Decimal operations set X and C alike; both flags are kept in bit 8.
void set_decimal_carry(bool carry) {
    m68k_cpu.flag_c = carry ? 0x100 : 0;
    m68k_cpu.flag_x = m68k_cpu.flag_c;
}

struct op_abcd {
    static constexpr bool writes = true;
    // Adds the low digits with X, corrects them by 6 when they pass 9, then adds the high digits:
    // 0x27 + 0x35 gives lo 12, corrected to 0x12, and 0x62 in all.
    template <int> static std::uint32_t apply(std::uint32_t s, std::uint32_t d) {
        const std::uint32_t lo = (s & 0x0F) + (d & 0x0F) + extend_bit();
        std::uint32_t res = (s & 0xF0) + (d & 0xF0) + (lo > 9 ? lo + 6 : lo);
        // 0x99 is the largest two-digit result, so anything above it carries and drops 0xA0: 0x55
        // + 0x46 makes 0xA1, stored as 0x01 with carry.
        const bool carry = res >= 0x9A;
        if (carry) res -= 0xA0;
        set_decimal_carry(carry);
        m68k_cpu.flag_n = res;
        // Only bit 7 counts. lo is at most 31, so its bit 7 is clear and V follows N here.
        m68k_cpu.flag_v = ~lo & res;
        // ORed in, so Z survives a multi-byte chain only if every byte was zero. The caller's
        // program must set Z before the first byte.
        m68k_cpu.flag_not_z |= res & 0xFF;
        return res & 0xFF;
    }
};

struct op_sbcd {
    static constexpr bool writes = true;
    template <int> static std::uint32_t apply(std::uint32_t s, std::uint32_t d) {
        // Unsigned tests: a negative step counts as large.
        const std::uint32_t lo = (d & 0x0F) - (s & 0x0F) - extend_bit();
        // 0x42 - 0x17 has lo = -5, which wraps to a large number and is corrected to -11, so 0x30
        // - 11 gives 0x25.
        std::uint32_t res = (d & 0xF0) - (s & 0xF0) + (lo > 9 ? lo - 6 : lo);
        // A result below zero also wraps and passes this test: 0x10 - 0x20 is -0x10, and adding
        // 0xA0 gives 0x90 with borrow.
        const bool borrow = res >= 0x9A;
        if (borrow) res += 0xA0;
        set_decimal_carry(borrow);
        const std::uint32_t r = res & 0xFF;
        m68k_cpu.flag_n = r;
        // When the low digits went below zero, bit 7 of lo is set and V stays clear.
        m68k_cpu.flag_v = ~lo & r;
        m68k_cpu.flag_not_z |= r;
        return r;
    }
};

template <form F> void nbcd() {
    const place<1, F> p;
    // Subtracts from 0x9A, which is 0x99 + 1, to form the ten's complement: 0x25 without X gives
    // 0x75.
    const std::uint32_t t = 0x9A - extend_bit() - p.read();
    const std::uint32_t b = t & 0xFF;
    if (b == 0x9A) {
        // Nothing to write: 0 - 0 needs no decimal adjustment.
        m68k_cpu.flag_v = 0;
        set_decimal_carry(false);
        // Bit 7 of 0x9A sets N. The sticky Z state is left as earlier bytes made it.
        m68k_cpu.flag_n = 0x9A;
        return;
    }
    std::uint32_t r = b;
    m68k_cpu.flag_v = 0;
    // A low digit of 10 becomes 0 and carries into the high digit: operand 0x30 gives 0x6A, then
    // 0x70. V is set when this step turns bit 7 on, as from 0x7A to 0x80.
    if ((t & 0x0F) == 0x0A) {
        r = ((t & 0xF0) + 0x10) & 0xFF;
        m68k_cpu.flag_v = ~b & r;
    }
    p.write(r);
    m68k_cpu.flag_not_z |= r;
    set_decimal_carry(true);
    m68k_cpu.flag_n = r;
}

// On false the exception has already been entered and pc points at its handler, so the caller must
// return without fetching or writing anything.
inline bool decimal_020_gate() {
    if (m68k_cpu.model_bit & m68k_model_020_class) return true;
    m68k_raise_illegal_instruction();
    return false;
}

// Joins the low digits of two bytes: 0x3235 becomes 0x25.
inline std::uint32_t packed(std::uint32_t w) { return ((w >> 4) & 0xF0) | (w & 0x0F); }
// Spreads two digits over two bytes: 0x25 becomes 0x0205. The adjustment word is added afterwards.
inline std::uint32_t unpacked(std::uint32_t b) { return ((b << 4) & 0x0F00) | (b & 0x0F); }

void pack_data() {
    if (!decimal_020_gate()) return;
    // The adjustment is added before packing, so its carries can reach the digits that are kept.
    const std::uint32_t s = m68k_dy() + m68k_fetch_imm_16();
    std::uint32_t& dx = m68k_dx();
    dx = (dx & ~0xFFu) | packed(s);
}

template <bool Y7, bool X7> void pack_memory() {
    if (!decimal_020_gate()) return;
    const std::uint32_t ir = m68k_cpu.ir;
    std::uint32_t& ay = m68k_cpu.regs[Y7 ? 15 : 8 + (ir & 7)];
    // A7 moves by two even for a byte, which keeps the stack pointer even.
    constexpr std::uint32_t y_step = Y7 ? 2 : 1;
    const std::uint32_t high = m68k_read_8(ay -= y_step);
    const std::uint32_t low = m68k_read_8(ay -= y_step);
    const std::uint32_t w = (high << 8 | low) + m68k_fetch_imm_16();
    // Bound after the source steps, so if both fields name one register the write continues below
    // the bytes just read.
    std::uint32_t& ax = m68k_cpu.regs[X7 ? 15 : 8 + ((ir >> 9) & 7)];
    m68k_write_8(ax -= X7 ? 2 : 1, packed(w));
}

void unpk_data() {
    if (!decimal_020_gate()) return;
    const std::uint32_t w = unpacked(m68k_dy()) + m68k_fetch_imm_16();
    std::uint32_t& dx = m68k_dx();
    // The adjustment may carry out of 16 bits; the mask keeps that carry out of the preserved
    // upper word.
    dx = (dx & 0xFFFF0000u) | (w & 0xFFFF);
}

template <bool Y7, bool X7> void unpk_memory() {
    if (!decimal_020_gate()) return;
    const std::uint32_t ir = m68k_cpu.ir;
    std::uint32_t& ay = m68k_cpu.regs[Y7 ? 15 : 8 + (ir & 7)];
    const std::uint32_t b = m68k_read_8(ay -= Y7 ? 2 : 1);
    const std::uint32_t w = unpacked(b) + m68k_fetch_imm_16();
    std::uint32_t& ax = m68k_cpu.regs[X7 ? 15 : 8 + ((ir >> 9) & 7)];
    constexpr std::uint32_t x_step = X7 ? 2 : 1;
    m68k_write_8(ax -= x_step, (w >> 8) & 0xFF);
    m68k_write_8(ax -= x_step, w & 0xFF);
}

using rows = std::vector<m68k_opcode_row>;

template <form... F> void add_nbcd(rows& out, forms<F...>) {
    auto row = [&](m68k_handler h, form f) {
        if (f == form::dn) return ea_row(h, 0xFFC0, 0x4800, f, 0, {6, 6, 6});
        return ea_row(h, 0xFFC0, 0x4800, f, 1, {8, 8, 6});
    };
    (out.push_back(row(&nbcd<F>, F)), ...);
}

// The general -(Ay),-(Ax) row and its three A7 combinations.
template <void (*H00)(), void (*H10)(), void (*H01)(), void (*H11)()>
void add_a7_variants(rows& out, std::uint32_t match, base_cycles b) {
    // Rows run from general to specific. 7 fixes the source as A7 and 0xE00 the destination, so
    // ABCD opcode 0xCF0F fits all four and belongs to the last.
    out.push_back(fixed_row(H00, 0xF1F8, match, b));
    out.push_back(fixed_row(H10, 0xF1FF, match | 7, b));
    out.push_back(fixed_row(H01, 0xFFF8, match | 0xE00, b));
    out.push_back(fixed_row(H11, 0xFFFF, match | 0xE07, b));
}

rows build_rows() {
    rows out;
    out.reserve(40);
    out.push_back(fixed_row(&register_pair_data<op_abcd, 1>, 0xF1F8, 0xC100, {6, 6, 4}));
    add_a7_variants<&register_pair_memory<op_abcd, 1, false, false, true>,
                    &register_pair_memory<op_abcd, 1, true, false, true>,
                    &register_pair_memory<op_abcd, 1, false, true, true>,
                    &register_pair_memory<op_abcd, 1, true, true, true>>(out, 0xC108, {18, 18, 16});
    out.push_back(fixed_row(&register_pair_data<op_sbcd, 1>, 0xF1F8, 0x8100, {6, 6, 4}));
    add_a7_variants<&register_pair_memory<op_sbcd, 1, false, false, true>,
                    &register_pair_memory<op_sbcd, 1, true, false, true>,
                    &register_pair_memory<op_sbcd, 1, false, true, true>,
                    &register_pair_memory<op_sbcd, 1, true, true, true>>(out, 0x8108, {18, 18, 16});
    add_nbcd(out, byte_data_alterable{});
    // The first two columns are zero because the gate raises an illegal instruction on those
    // models.
    out.push_back(fixed_row(&pack_data, 0xF1F8, 0x8140, {0, 0, 6}));
    add_a7_variants<&pack_memory<false, false>, &pack_memory<true, false>, &pack_memory<false, true>,
                    &pack_memory<true, true>>(out, 0x8148, {0, 0, 13});
    out.push_back(fixed_row(&unpk_data, 0xF1F8, 0x8180, {0, 0, 8}));
    add_a7_variants<&unpk_memory<false, false>, &unpk_memory<true, false>, &unpk_memory<false, true>,
                    &unpk_memory<true, true>>(out, 0x8188, {0, 0, 13});
    return out;
}

}  // namespace

std::span<const m68k_opcode_row> m68k_decimal_rows() {
    static const rows table = build_rows();
    return table;
}
