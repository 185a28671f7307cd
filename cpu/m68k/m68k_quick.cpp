// Line 5: ADDQ, SUBQ, Scc and DBcc, and the condition test every conditional instruction uses.
#include <utility>

#include "cpu/m68k/m68k_alu.h"

namespace {

using namespace m68k::forms;
using namespace m68k::alu;

// Quick field 0 means 8.
inline std::uint32_t quick_data() { return (((m68k_cpu.ir >> 9) - 1) & 7) + 1; }

// For an address register S plays no part in the arithmetic: ADDQ.W #1 on 0x0000FFFF gives
// 0x00010000. The other forms go through add or sub, which also set the flags, and one place
// serves both the read and the write.
template <bool SUBTRACT, int S, form F> void quick() {
    const std::uint32_t q = quick_data();
    if constexpr (F == form::an) {
        // The whole register, whatever the size, and no flags.
        std::uint32_t& an = m68k_ay();
        an = SUBTRACT ? an - q : an + q;
    } else {
        const place<S, F> p;
        p.write(SUBTRACT ? sub<S>(q, p.read()) : add<S>(q, p.read()));
    }
}

template <unsigned CC, form F> void scc() {
    const bool set = m68k_condition<CC>();
    if constexpr (F == form::dn) {
        if (!set) {
            // Only the low byte is replaced; the upper 24 bits of the register survive, as they do
            // when the condition holds.
            m68k_dy() &= ~0xFFu;
        } else if constexpr (CC == 0) {
            m68k_dy() |= 0xFF;  // ST's own row count already holds the extra
        } else {
            m68k_scc_true_dn();
        }
    } else {
        write_sized<1>(ea_address<1, F>(m68k_cpu.ir & 7), set ? 0xFF : 0x00);
    }
}

// On entry pc stands at the displacement word, so leaving the loop means stepping over those 2
// bytes. A true condition leaves before the counter is touched.
template <unsigned CC> void dbcc() {
    if (m68k_condition<CC>()) {
        m68k_cpu.pc += 2;
        return;
    }
    std::uint32_t& d = m68k_dy();
    // The counter is the low word alone. From 0x00010000 the count becomes 0xFFFF and the register
    // 0x0001FFFF, with no borrow from the upper half. That value ends the loop, so a start of 3
    // branches three times.
    const std::uint32_t count = (d - 1) & 0xFFFF;
    d = (d & 0xFFFF0000u) | count;
    if (count == 0xFFFF) {
        m68k_cpu.pc += 2;
        m68k::cycles_remaining -= m68k_cpu.dbcc_expire_adj;
        return;
    }
    m68k_dbcc_branch();
}

using rows = std::vector<m68k_opcode_row>;

template <bool SUBTRACT, int S, form... F> void add_quick(rows& out, forms<F...>) {
    // The size code sits in bits 6-7: ADDQ.W gives 0x5040 and SUBQ.L gives 0x5180. Code 3 is left
    // free for the Scc and DBcc rows.
    const std::uint32_t match = 0x5000 | (SUBTRACT ? 0x100u : 0u) | ((S == 1 ? 0u : (S == 2 ? 1u : 2u)) << 6);
    auto row = [&](m68k_handler h, form f) {
        if (f == form::dn || f == form::an) {
            base_cycles b = S == 4 ? base_cycles{8, 8, 2} : base_cycles{4, 4, 2};
            if (SUBTRACT && S == 2 && f == form::an) b.c000 = 8;
            return ea_row(h, 0xF1C0, match, f, 0, b);
        }
        return ea_row(h, 0xF1C0, match, f, S, S == 4 ? base_cycles{12, 12, 4} : base_cycles{8, 8, 4});
    };
    (out.push_back(row(&quick<SUBTRACT, S, F>, F)), ...);
}

template <bool SUBTRACT> void add_quick_family(rows& out) {
    using with_an = forms<form::dn, form::an, form::ai, form::pi, form::pd, form::di, form::ix, form::aw, form::al>;
    add_quick<SUBTRACT, 1>(out, byte_data_alterable{});
    add_quick<SUBTRACT, 2>(out, with_an{});
    add_quick<SUBTRACT, 4>(out, with_an{});
}

template <unsigned CC, form... F> void add_scc(rows& out, forms<F...>) {
    auto row = [&](m68k_handler h, form f) {
        // A row's count is fixed per opcode word and cannot follow the flags. Condition 0 always
        // holds, so its row can carry the 6.
        if (f == form::dn) return ea_row(h, 0xFFC0, 0x50C0 | CC << 8, f, 0, {CC == 0 ? std::uint8_t{6} : std::uint8_t{4}, 4, 4});
        return ea_row(h, 0xFFC0, 0x50C0 | CC << 8, f, 1, {8, 8, 6});
    };
    (out.push_back(row(&scc<CC, F>, F)), ...);
}

template <unsigned... CC> void add_conditionals(rows& out, std::integer_sequence<unsigned, CC...>) {
    (add_scc<CC>(out, byte_data_alterable{}), ...);
    (out.push_back(fixed_row(&dbcc<CC>, 0xFFF8, 0x50C8 | CC << 8, {12, 12, 6})), ...);
}

template <unsigned... CC> bool condition_by_number(std::uint32_t cc, std::integer_sequence<unsigned, CC...>) {
    bool result = false;
    ((cc == CC ? (result = m68k_condition<CC>(), true) : false) || ...);
    // The fold stops at the first match, because the comma expression yields true whatever the
    // condition gave. A number outside the sequence would return false, hence the caller's cut to
    // 0-15.
    return result;
}

rows build_rows() {
    rows out;
    out.reserve(260);
    add_quick_family<false>(out);
    add_quick_family<true>(out);
    add_conditionals(out, std::make_integer_sequence<unsigned, 16>{});
    return out;
}

}  // namespace

bool m68k_condition_true(std::uint32_t cc) {
    return condition_by_number(cc & 15, std::make_integer_sequence<unsigned, 16>{});
}

std::span<const m68k_opcode_row> m68k_quick_rows() {
    static const rows table = build_rows();
    return table;
}
