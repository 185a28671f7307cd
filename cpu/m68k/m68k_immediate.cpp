// Line 0 immediates: ORI, ANDI, SUBI, ADDI, EORI and CMPI to a data register or memory, and
// ORI, ANDI, EORI to CCR and to SR.
#include "cpu/m68k/m68k_alu.h"

namespace {

using namespace m68k::forms;
using namespace m68k::alu;

// A byte immediate still takes a full word of the instruction stream; only its low byte is kept.
template <int S> std::uint32_t fetch_immediate() {
    if constexpr (S == 4) return m68k_fetch_imm_32();
    else return m68k_fetch_imm_16() & size_mask<S>;
}

// The immediate comes first; the destination's extension words follow it.
template <class Op, int S, form F> void immediate_to_ea() {
    if constexpr (F == form::pcdi || F == form::pcix) {
        // Tested before the immediate is fetched, so the exception is raised with pc still just
        // after the opcode.
        if (!(m68k_cpu.model_bit & m68k_model_020_class)) return m68k_raise_illegal_instruction();
    }
    const std::uint32_t s = fetch_immediate<S>();
    if constexpr (Op::writes) {
        // The place forms the address once, so its extension words are consumed and An steps a
        // single time for both the read and the write.
        const place<S, F> p;
        p.write(Op::template apply<S>(s, p.read()));
    } else {
        // A compare drops the result and leaves the operand unwritten.
        Op::template apply<S>(s, read_operand<S, F>(m68k_cpu.ir & 7));
    }
}

// These three work on the status value itself and set no flags on the side; the result is what
// gets loaded into CCR or SR.
struct combine_or {
    static std::uint32_t apply(std::uint32_t a, std::uint32_t b) { return a | b; }
};
struct combine_and {
    static std::uint32_t apply(std::uint32_t a, std::uint32_t b) { return a & b; }
};
struct combine_eor {
    static std::uint32_t apply(std::uint32_t a, std::uint32_t b) { return a ^ b; }
};

template <class Combine> void immediate_to_ccr() {
    // The whole SR goes in, but only bits 4-0 of the result are used, so the immediate cannot
    // reach the system byte.
    m68k_set_ccr(Combine::apply(m68k_get_sr(), m68k_fetch_imm_16()));
}

template <class Combine> void immediate_to_sr() {
    if (!m68k_cpu.flag_s) return m68k_raise_privilege_violation();
    m68k_set_sr(Combine::apply(m68k_get_sr(), m68k_fetch_imm_16()));
    // The new mask may be lower, so a waiting interrupt is looked for now and not at the next
    // slice.
    m68k_poll_pending_interrupt();
}

using rows = std::vector<m68k_opcode_row>;

struct immediate_timing {
    base_cycles register_byte_word, register_long, memory_byte_word, memory_long;
};

template <class Op, int S, form... F> void add_sized(rows& out, std::uint32_t match, const immediate_timing& t, forms<F...>) {
    // The size goes in bits 7-6: a base of 0x0400 becomes 0x0480 for long.
    match |= (S == 1 ? 0u : (S == 2 ? 1u : 2u)) << 6;
    auto row = [&](m68k_handler h, form f) {
        // A register destination has no address time. Memory forms add it: a byte to (An) with
        // base 12 comes to 16 in the 68000 column.
        if (f == form::dn) return ea_row(h, 0xFFC0, match, f, 0, S == 4 ? t.register_long : t.register_byte_word);
        return ea_row(h, 0xFFC0, match, f, S, S == 4 ? t.memory_long : t.memory_byte_word);
    };
    (out.push_back(row(&immediate_to_ea<Op, S, F>, F)), ...);
}

template <class Op> void add_family(rows& out, std::uint32_t match, const immediate_timing& t) {
    // Only the byte list names the A7 stepping forms, since A7 moves by 2 even for a byte.
    add_sized<Op, 1>(out, match, t, byte_data_alterable{});
    add_sized<Op, 2>(out, match, t, data_alterable{});
    add_sized<Op, 4>(out, match, t, data_alterable{});
}

rows build_rows() {
    rows out;
    out.reserve(170);
    const immediate_timing plain{{8, 8, 2}, {16, 14, 2}, {12, 12, 4}, {20, 20, 4}};
    add_family<op_or>(out, 0x0000, plain);
    add_family<op_and>(out, 0x0200, {{8, 8, 2}, {14, 14, 2}, {12, 12, 4}, {20, 20, 4}});
    add_family<op_sub>(out, 0x0400, plain);
    add_family<op_add>(out, 0x0600, plain);
    add_family<op_eor>(out, 0x0A00, plain);
    const immediate_timing compare{{8, 8, 2}, {14, 12, 2}, {8, 8, 2}, {12, 12, 2}};
    add_family<op_cmp>(out, 0x0C00, compare);
    using pc_forms = forms<form::pcdi, form::pcix>;
    // 68020-class only: nothing in the early columns.
    const std::size_t first = out.size();
    add_sized<op_cmp, 1>(out, 0x0C00, compare, pc_forms{});
    add_sized<op_cmp, 2>(out, 0x0C00, compare, pc_forms{});
    add_sized<op_cmp, 4>(out, 0x0C00, compare, pc_forms{});
    // The shared timing filled these two columns as well; they are cleared because the handler
    // raises an illegal instruction on those models.
    for (std::size_t i = first; i < out.size(); ++i) out[i].cycles[0] = out[i].cycles[1] = 0;
    const base_cycles status{20, 16, 12};
    // The low six bits 0x3C mean mode 7, register 4, an immediate as destination. None of the
    // lists above has that form, so these opcodes are free.
    out.push_back(fixed_row(&immediate_to_ccr<combine_or>, 0xFFFF, 0x003C, status));
    out.push_back(fixed_row(&immediate_to_ccr<combine_and>, 0xFFFF, 0x023C, status));
    out.push_back(fixed_row(&immediate_to_ccr<combine_eor>, 0xFFFF, 0x0A3C, status));
    out.push_back(fixed_row(&immediate_to_sr<combine_or>, 0xFFFF, 0x007C, status));
    out.push_back(fixed_row(&immediate_to_sr<combine_and>, 0xFFFF, 0x027C, status));
    out.push_back(fixed_row(&immediate_to_sr<combine_eor>, 0xFFFF, 0x0A7C, status));
    return out;
}

}  // namespace

std::span<const m68k_opcode_row> m68k_immediate_rows() {
    // One table serves every call, and the span points into it.
    static const rows table = build_rows();
    return table;
}
