// Multiply and divide: MULU.W, MULS.W, DIVU.W, DIVS.W on every model, and the 68020-class
// MULU.L, MULS.L, DIVU.L, DIVS.L. No host division ever sees a pair that could trap.
#include <bit>

#include "cpu/m68k/m68k_forms.h"

namespace {

using namespace m68k::forms;

// Carries out the multiplies and divides, with one handler instance per source form. A handler
// reads its source first, and the divides write registers only once a zero divisor and an
// overflowing quotient have been ruled out. Successful results set their flags here, with the sign
// in bit 7 of n_byte and Z meant by z == 0, while a divide overflow sets only V. The long handlers
// must pass the model gate before fetching their extension word, which precedes any words of the
// source operand. The row builders attach patterns and cycle counts, and the table is built on
// first request.
void set_product_flags(std::uint32_t z, std::uint32_t n_byte, std::uint32_t v) {
    m68k_cpu.flag_not_z = z;
    m68k_cpu.flag_n = n_byte;
    m68k_cpu.flag_v = v;
    m68k_cpu.flag_c = 0;
}

// The early models' data-dependent time, counted without a per-bit loop.
inline int mulu_extra(std::uint32_t s) { return 2 * std::popcount(s); }
inline int muls_extra(std::uint32_t s) {
    const std::uint32_t x = m68k_sext_16(s);
    // The exclusive-or marks each bit that differs from its lower neighbour, with a 0 below bit 0.
    // Sign extension keeps the upper half uniform: 0xFFFF leaves only bit 0 marked, one change, so
    // 2 cycles.
    const int changes = std::popcount(x ^ (x << 1));
    // A positive source stops at its highest set bit, so the change above it is not counted.
    return 2 * (changes - (x != 0 && !(x & 0x80000000u) ? 1 : 0));
}

template <bool SIGNED, form F> void mul_w() {
    const std::uint32_t s = read_operand<2, F>(m68k_cpu.ir & 7);
    if (m68k_cpu.model_bit & m68k_model_early) m68k::cycles_remaining -= SIGNED ? muls_extra(s) : mulu_extra(s);
    std::uint32_t& dx = m68k_dx();
    // Neither product can overflow 32 bits: the largest are 0xFFFF * 0xFFFF = 0xFFFE0001 and
    // -32768 * -32768 = 0x40000000. V is therefore always 0 here.
    const std::uint32_t product =
        SIGNED ? static_cast<std::uint32_t>(static_cast<std::int32_t>(static_cast<std::int16_t>(dx)) *
                                            static_cast<std::int16_t>(s))
               : (dx & 0xFFFF) * s;
    dx = product;
    set_product_flags(product, product >> 24, 0);
}

template <bool SIGNED, form F> void div_w() {
    const std::uint32_t s = read_operand<2, F>(m68k_cpu.ir & 7);
    // This leaves before Dx or any flag is changed by the division.
    if (s == 0) return m68k_raise_vector_exception(5);
    std::uint32_t& dx = m68k_dx();
    std::uint32_t quotient, remainder;
    if constexpr (SIGNED) {
        // Every 16-bit divisor overflows this dividend; -1 would also trap the host.
        if (dx == 0x80000000u) {
            m68k_cpu.flag_v = 0x80;
            return;
        }
        const std::int32_t dividend = static_cast<std::int32_t>(dx);
        const std::int32_t divisor = static_cast<std::int16_t>(s);
        const std::int32_t q = dividend / divisor;
        if (q < -32768 || q > 32767) {
            m68k_cpu.flag_v = 0x80;
            return;
        }
        quotient = static_cast<std::uint32_t>(q) & 0xFFFF;
        // Host division truncates toward zero, so the remainder takes the dividend's sign: -7 / 2
        // gives quotient -3 and remainder -1, packed as 0xFFFFFFFD.
        remainder = static_cast<std::uint32_t>(dividend % divisor) & 0xFFFF;
    } else {
        const std::uint32_t q = dx / s;
        // 0x10000 / 1 is the smallest overflow with divisor 1; Dx then keeps its dividend.
        if (q > 0xFFFF) {
            m68k_cpu.flag_v = 0x80;
            return;
        }
        quotient = q;
        remainder = dx % s;
    }
    dx = remainder << 16 | quotient;
    set_product_flags(quotient, quotient >> 8, 0);
}

inline bool long_form_gate() {
    if (m68k_cpu.model_bit & m68k_model_020_class) return true;
    m68k_raise_illegal_instruction();
    return false;
}

template <form F> void mul_l() {
    if (!long_form_gate()) return;
    // Bits 14-12 name the low register, bit 11 selects signed, bit 10 a 64-bit result, and bits
    // 2-0 the high register.
    const std::uint32_t ext = m68k_fetch_imm_16();
    const std::uint32_t s = read_operand<4, F>(m68k_cpu.ir & 7);
    std::uint32_t* regs = m68k_cpu.regs;
    const std::uint32_t dl = regs[(ext >> 12) & 7];
    std::uint64_t product;
    bool fits;
    if (ext & 0x800) {
        const std::int64_t p = static_cast<std::int64_t>(static_cast<std::int32_t>(s)) * static_cast<std::int32_t>(dl);
        product = static_cast<std::uint64_t>(p);
        // A signed product fits when sign-extending its low half gives it back: -1 fits although
        // its high half is 0xFFFFFFFF.
        fits = p == static_cast<std::int32_t>(p);
    } else {
        product = static_cast<std::uint64_t>(s) * dl;
        fits = product >> 32 == 0;
    }
    const std::uint32_t low = static_cast<std::uint32_t>(product), high = static_cast<std::uint32_t>(product >> 32);
    if (ext & 0x400) {
        set_product_flags(low | high, high >> 24, 0);
        // The low half is written last, so it wins if both fields name the same register.
        regs[ext & 7] = high;
        regs[(ext >> 12) & 7] = low;
    } else {
        // Here overflow still stores the low half. 0x10000 * 0x10000 leaves 0 with both Z and V
        // set, whereas the 64-bit form sees a high half of 1 and clears Z.
        set_product_flags(low, low >> 24, fits ? 0 : 0x80);
        regs[(ext >> 12) & 7] = low;
    }
}

template <form F> void div_l() {
    if (!long_form_gate()) return;
    const std::uint32_t ext = m68k_fetch_imm_16();
    const std::uint32_t divisor = read_operand<4, F>(m68k_cpu.ir & 7);
    if (divisor == 0) return m68k_raise_vector_exception(5);
    std::uint32_t* regs = m68k_cpu.regs;
    const std::uint32_t dq = regs[(ext >> 12) & 7];
    // Without bit 10 this register is no part of the dividend, but it still receives the
    // remainder.
    const std::uint32_t dr = regs[ext & 7];
    const bool is_signed = ext & 0x800;
    // 128-bit host arithmetic: neither -2^63 / -1 nor -2^31 / -1 can reach a trapping division.
    __int128 dividend;
    if (ext & 0x400) {
        const std::uint64_t wide = static_cast<std::uint64_t>(dr) << 32 | dq;
        dividend = is_signed ? static_cast<__int128>(static_cast<std::int64_t>(wide)) : static_cast<__int128>(wide);
    } else {
        dividend = is_signed ? static_cast<__int128>(static_cast<std::int32_t>(dq)) : static_cast<__int128>(dq);
    }
    const __int128 d = is_signed ? static_cast<__int128>(static_cast<std::int32_t>(divisor)) : divisor;
    const __int128 q = dividend / d;
    const __int128 r = dividend % d;
    // A quotient may overflow in either form: signed -2^31 / -1 gives 2^31, one above INT32_MAX,
    // and is refused here.
    const bool fits = is_signed ? (q >= INT32_MIN && q <= INT32_MAX) : (q >= 0 && q <= UINT32_MAX);
    if (!fits) {
        m68k_cpu.flag_v = 0x80;
        return;
    }
    const std::uint32_t quotient = static_cast<std::uint32_t>(q);
    // The remainder goes first, so when both fields name one register the quotient is what
    // remains.
    regs[ext & 7] = static_cast<std::uint32_t>(r);
    regs[(ext >> 12) & 7] = quotient;
    set_product_flags(quotient, quotient >> 24, 0);
}

using rows = std::vector<m68k_opcode_row>;

template <bool SIGNED, form... F> void add_word_forms(rows& out, forms<F...>) {
    const base_cycles mul = SIGNED ? base_cycles{38, 32, 27} : base_cycles{38, 30, 27};
    const base_cycles div = SIGNED ? base_cycles{158, 122, 56} : base_cycles{140, 108, 44};
    // The operation field in bits 8-6 separates the signed from the unsigned form; the mask leaves
    // bits 11-9 free for Dx.
    const std::uint32_t opmode = SIGNED ? 0x1C0 : 0x0C0;
    (out.push_back(ea_row(&mul_w<SIGNED, F>, 0xF1C0, 0xC000 | opmode, F, 2, mul)), ...);
    (out.push_back(ea_row(&div_w<SIGNED, F>, 0xF1C0, 0x8000 | opmode, F, 2, div)), ...);
}

template <form... F> void add_long_forms(rows& out, forms<F...>) {
    // The 68020-class effective-address times of a long operand.
    (out.push_back(ea_row(&mul_l<F>, 0xFFC0, 0x4C00, F, 4, {0, 0, 43})), ...);
    (out.push_back(ea_row(&div_l<F>, 0xFFC0, 0x4C40, F, 4, {0, 0, 84})), ...);
    // The loop visits the word rows too, but their matches begin with 0xC or 0x8 and fail the
    // test. Dropping bit 6 lets one comparison catch both the multiply and divide rows, whose
    // first two columns return to 0 after ea_row filled them.
    for (m68k_opcode_row& row : out)
        if ((row.match & 0xFF80) == 0x4C00) row.cycles[0] = row.cycles[1] = 0;
}

rows build_rows() {
    rows out;
    // Each source form yields six rows, four word and two long, so this leaves room for eleven
    // forms.
    out.reserve(66);
    add_word_forms<false>(out, data_sources{});
    add_word_forms<true>(out, data_sources{});
    add_long_forms(out, data_sources{});
    return out;
}

}  // namespace

std::span<const m68k_opcode_row> m68k_multiply_divide_rows() {
    static const rows table = build_rows();
    return table;
}
