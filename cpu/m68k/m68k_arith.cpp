// Lines 8, 9, B, C and D: ADD, SUB, ADDA, SUBA, ADDX, SUBX, CMP, CMPA, CMPM, AND, OR and EOR.
// Multiply, divide and decimal rows of the same lines live with their own families.
#include <type_traits>

#include "cpu/m68k/m68k_alu.h"

namespace {

using namespace m68k::forms;
using namespace m68k::alu;

// Implements the integer add, subtract, compare and logical instructions and builds the opcode
// rows that lead to them. Each handler is a template over an operation type, an operand size and
// an addressing form; it fetches the operands, lets the operation compute the result and set the
// flags in the shared CPU state, and stores what comes back. The add_ helpers expand a list of
// forms into one row per form, and build_rows collects them into the table that
// m68k_arithmetic_rows hands out.
template <int S> constexpr std::uint32_t size_code = (S == 1 ? 0u : (S == 2 ? 1u : 2u)) << 6;

// The operation gets both operands cut to S and returns a result cut to S, so the merge keeps the
// upper part of Dx. In a byte add, 0x123456FF plus 1 leaves 0x12345600 with carry set.
template <class Op, int S, form F> void ea_to_dn() {
    const std::uint32_t s = read_operand<S, F>(m68k_cpu.ir & 7);
    std::uint32_t& dx = m68k_dx();
    const std::uint32_t r = Op::template apply<S>(s, dx & size_mask<S>);
    if constexpr (Op::writes) dx = S == 4 ? r : ((dx & ~size_mask<S>) | r);
}

// Dx is the source here, so SUB computes memory minus Dx. The operand is read as an argument of
// apply, which puts the read and the flag update before the write.
template <class Op, int S, form F> void dn_to_ea() {
    const place<S, F> p;
    p.write(Op::template apply<S>(m68k_dx() & size_mask<S>, p.read()));
}

// ADDA, SUBA, CMPA: a word source is sign-extended; the whole register takes part.
template <class Op, int S, form F> void ea_to_an() {
    // Read first, so that a change the addressing form makes to the same address register is in
    // place before ax is used.
    std::uint32_t s = read_operand<S, F>(m68k_cpu.ir & 7);
    if constexpr (S == 2) s = m68k_sext_16(s);
    std::uint32_t& ax = m68k_ax();
    // ADDA and SUBA leave the flags alone, hence plain arithmetic instead of apply. CMPA does set
    // them, over 32 bits even when its source was a word.
    if constexpr (std::is_same_v<Op, op_add>) ax += s;
    else if constexpr (std::is_same_v<Op, op_sub>) ax -= s;
    else cmp<4>(s, ax);
}

using rows = std::vector<m68k_opcode_row>;

m68k_opcode_row surcharge_immediate(m68k_opcode_row row, form f) {
    // Only the first cycle count grows; the other entries stay as ea_row filled them.
    if (f == form::imm) row.cycles[0] += 2;
    return row;
}

template <class Op, int S, form... F>
void add_ea_to_dn(rows& out, std::uint32_t line, base_cycles b, bool immediate_surcharge, forms<F...>) {
    (out.push_back(immediate_surcharge
                       ? surcharge_immediate(ea_row(&ea_to_dn<Op, S, F>, 0xF1C0, line | size_code<S>, F, S, b), F)
                       : ea_row(&ea_to_dn<Op, S, F>, 0xF1C0, line | size_code<S>, F, S, b)),
     ...);
}

template <class Op, int S, form... F> void add_dn_to_ea(rows& out, std::uint32_t line, forms<F...>) {
    // EOR Dx,Dy is the one register destination; its base differs from the memory forms.
    auto row = [&](m68k_handler h, form f) {
        const base_cycles b = f == form::dn ? (S == 4 ? base_cycles{8, 6, 2} : base_cycles{4, 4, 2})
                                            : (S == 4 ? base_cycles{12, 12, 4} : base_cycles{8, 8, 4});
        // Bit 8 marks Dx as the source. With ADD.W the match is 0xD000 | 0x100 | 0x40 = 0xD140.
        return ea_row(h, 0xF1C0, line | 0x100 | size_code<S>, f, S, b);
    };
    (out.push_back(row(&dn_to_ea<Op, S, F>, F)), ...);
}

template <class Op, int S, form... F>
void add_ea_to_an(rows& out, std::uint32_t line, base_cycles b, bool immediate_surcharge, forms<F...>) {
    // Size code 3 in bits 6 and 7 marks the address register forms; bit 8 then tells long from
    // word.
    const std::uint32_t match = line | (S == 2 ? 0x0C0u : 0x1C0u);
    (out.push_back(immediate_surcharge ? surcharge_immediate(ea_row(&ea_to_an<Op, S, F>, 0xF1C0, match, F, S, b), F)
                                       : ea_row(&ea_to_an<Op, S, F>, 0xF1C0, match, F, S, b)),
     ...);
}

// The four A7 combinations of a byte register-pair form, or the one general row of a word or long.
template <class Op, int S, bool PRE> void add_pair_memory(rows& out, std::uint32_t match, base_cycles b) {
    out.push_back(fixed_row(&register_pair_memory<Op, S, false, false, PRE>, 0xF1F8, match, b));
    if constexpr (S == 1) {
        // These opcodes also fit the mask of the general row above, so the narrower row has to win
        // for A7 to step by 2. For ADDX.B the three matches are 0xD10F, 0xDF08 and 0xDF0F.
        out.push_back(fixed_row(&register_pair_memory<Op, S, true, false, PRE>, 0xF1FF, match | 7, b));
        out.push_back(fixed_row(&register_pair_memory<Op, S, false, true, PRE>, 0xFFF8, match | 0xE00, b));
        out.push_back(fixed_row(&register_pair_memory<Op, S, true, true, PRE>, 0xFFFF, match | 0xE07, b));
    }
}

template <class Op, class OpX> void add_add_or_sub(rows& out, std::uint32_t line) {
    add_ea_to_dn<Op, 1>(out, line, {4, 4, 2}, true, byte_sources{});
    add_ea_to_dn<Op, 2>(out, line, {4, 4, 2}, true, sources{});
    add_ea_to_dn<Op, 4>(out, line, {6, 6, 2}, true, sources{});
    add_dn_to_ea<Op, 1>(out, line, byte_memory_alterable{});
    add_dn_to_ea<Op, 2>(out, line, memory_alterable{});
    add_dn_to_ea<Op, 4>(out, line, memory_alterable{});
    add_ea_to_an<Op, 2>(out, line, {8, 8, 2}, true, sources{});
    add_ea_to_an<Op, 4>(out, line, {6, 6, 2}, true, sources{});
    // ADDX and SUBX use the opcodes that Dx-to-ea would have with a register destination: mode 0
    // is the data register pair, mode 1 (match | 8) the predecrement pair.
    out.push_back(fixed_row(&register_pair_data<OpX, 1>, 0xF1F8, line | 0x100, {4, 4, 2}));
    out.push_back(fixed_row(&register_pair_data<OpX, 2>, 0xF1F8, line | 0x140, {4, 4, 2}));
    out.push_back(fixed_row(&register_pair_data<OpX, 4>, 0xF1F8, line | 0x180, {8, 6, 2}));
    add_pair_memory<OpX, 1, true>(out, line | 0x108, {18, 18, 12});
    add_pair_memory<OpX, 2, true>(out, line | 0x148, {18, 18, 12});
    add_pair_memory<OpX, 4, true>(out, line | 0x188, {30, 30, 12});
}

template <class Op> void add_and_or(rows& out, std::uint32_t line) {
    add_ea_to_dn<Op, 1>(out, line, {4, 4, 2}, true, byte_sources{});
    add_ea_to_dn<Op, 2>(out, line, {4, 4, 2}, true, data_sources{});
    add_ea_to_dn<Op, 4>(out, line, {6, 6, 2}, true, data_sources{});
    add_dn_to_ea<Op, 1>(out, line, byte_memory_alterable{});
    add_dn_to_ea<Op, 2>(out, line, memory_alterable{});
    add_dn_to_ea<Op, 4>(out, line, memory_alterable{});
}

rows build_rows() {
    rows out;
    out.reserve(420);
    add_add_or_sub<op_add, op_addx>(out, 0xD000);
    add_add_or_sub<op_sub, op_subx>(out, 0x9000);
    add_and_or<op_and>(out, 0xC000);
    add_and_or<op_or>(out, 0x8000);

    add_ea_to_dn<op_cmp, 1>(out, 0xB000, {4, 4, 2}, false, byte_sources{});
    add_ea_to_dn<op_cmp, 2>(out, 0xB000, {4, 4, 2}, false, sources{});
    add_ea_to_dn<op_cmp, 4>(out, 0xB000, {6, 6, 2}, false, sources{});
    add_ea_to_an<op_cmp, 2>(out, 0xB000, {6, 6, 4}, false, sources{});
    add_ea_to_an<op_cmp, 4>(out, 0xB000, {6, 6, 4}, false, sources{});
    // CMPM steps its registers upwards, hence PRE = false, and op_cmp writes nothing back.
    add_pair_memory<op_cmp, 1, false>(out, 0xB108, {12, 12, 9});
    add_pair_memory<op_cmp, 2, false>(out, 0xB148, {12, 12, 9});
    add_pair_memory<op_cmp, 4, false>(out, 0xB188, {20, 20, 9});
    // EOR shares line B with CMP and is told apart by bit 8. Its register destination is mode 0,
    // which leaves mode 1 to the CMPM rows above.
    add_dn_to_ea<op_eor, 1>(out, 0xB000, byte_data_alterable{});
    add_dn_to_ea<op_eor, 2>(out, 0xB000, data_alterable{});
    add_dn_to_ea<op_eor, 4>(out, 0xB000, data_alterable{});
    return out;
}

}  // namespace

std::span<const m68k_opcode_row> m68k_arithmetic_rows() {
    // Built on the first call and kept for the life of the program, so the returned span stays
    // valid.
    static const rows table = build_rows();
    return table;
}
