// Line 4 single-operand instructions (NEGX, CLR, NEG, NOT, TST, TAS), EXT, SWAP, MOVE to CCR and
// NOP, and MOVEQ of line 7. NBCD is with the decimal family.
#include "cpu/m68k/m68k_alu.h"

namespace {

using namespace m68k::forms;
using namespace m68k::alu;

// Single-operand instructions are built from small operation structs and handler templates. unary
// reads a place, passes the value to the struct's apply and writes back what it returns; apply
// also sets the flags. Instructions that do not fit that pattern have handlers of their own. The
// add_ templates pair each instantiation with its opcode pattern and cycle counts, and build_rows
// collects them into the table that m68k_single_operand_rows hands out.
struct op_neg {
    template <int S> static std::uint32_t apply(std::uint32_t d) { return sub<S>(d, 0); }
};
struct op_negx {
    // The operand is the source and 0 the destination, as in NEG, but subx takes the X flag into
    // the subtraction as well.
    template <int S> static std::uint32_t apply(std::uint32_t d) { return subx<S>(d, 0); }
};
struct op_not {
    template <int S> static std::uint32_t apply(std::uint32_t d) {
        // The complement also sets the bits above the operand size, so it is cut before the flags
        // are taken: byte 0x0F gives 0xF0, not 0xFFFFFFF0.
        const std::uint32_t r = ~d & size_mask<S>;
        set_logic_flags<S>(r);
        return r;
    }
};

template <class Op, int S, form F> void unary() {
    const place<S, F> p;
    p.write(Op::template apply<S>(p.read()));
}

// Written, never read.
template <int S, form F> void clr() {
    const place<S, F> p;
    p.write(0);
    m68k_cpu.flag_n = 0;
    // Zero here means Z is set, since the field holds a value that is nonzero when Z is clear. X
    // is not touched.
    m68k_cpu.flag_not_z = 0;
    m68k_cpu.flag_v = 0;
    m68k_cpu.flag_c = 0;
}

// These TST forms exist from the 68020 on. One opcode table serves every model, so they have rows
// throughout and tst checks the model when it runs.
constexpr bool is_020_tst_form(form f) { return f == form::an || f == form::pcdi || f == form::pcix || f == form::imm; }

template <int S, form F> void tst() {
    if constexpr (is_020_tst_form(F)) {
        // The check comes before the operand is read, so an illegal form makes no operand access.
        if (!(m68k_cpu.model_bit & m68k_model_020_class)) return m68k_raise_illegal_instruction();
    }
    set_logic_flags<S>(read_operand<S, F>(m68k_cpu.ir & 7));
}

// Two plain accesses: there is no indivisible cycle to model.
template <form F> void tas() {
    const place<1, F> p;
    const std::uint32_t v = p.read();
    // The flags describe the byte as it was read, before bit 7 is set; a test of the written value
    // would always give N set and Z clear.
    set_logic_flags<1>(v);
    p.write(v | 0x80);
}

template <form F> void move_to_ccr() { m68k_set_ccr(read_operand<2, F>(m68k_cpu.ir & 7)); }

void ext_w() {
    std::uint32_t& d = m68k_dy();
    // 0x12345680 becomes 0x1234FF80: the low byte is extended to a word and the upper half of the
    // register is kept.
    const std::uint32_t r = m68k_sext_8(d) & 0xFFFF;
    d = (d & 0xFFFF0000u) | r;
    set_logic_flags<2>(r);
}

void ext_l() {
    std::uint32_t& d = m68k_dy();
    d = m68k_sext_16(d);
    set_logic_flags<4>(d);
}

void swap() {
    std::uint32_t& d = m68k_dy();
    d = (d >> 16) | (d << 16);
    // The flags cover all 32 bits after the exchange, so N is the former bit 15.
    set_logic_flags<4>(d);
}

void moveq() {
    // The data is the low byte of the opcode word itself: 0x70FF loads 0xFFFFFFFF into D0.
    const std::uint32_t v = m68k_sext_8(m68k_cpu.ir);
    m68k_dx() = v;
    set_logic_flags<4>(v);
}

// The empty handler is still needed: without its row the word would go to the illegal opcode
// handler.
void nop() {}

using rows = std::vector<m68k_opcode_row>;

// Gives 0x00, 0x40 and 0x80. The fourth code, 0xC0, is what tells TAS (0x4AC0) from TST (0x4A00)
// and MOVE to CCR (0x44C0) from NEG (0x4400).
template <int S> constexpr std::uint32_t size_code = (S == 1 ? 0u : (S == 2 ? 1u : 2u)) << 6;

// NEGX, NEG, NOT: 4/4/2 on a register (6/6/2 long), 8/8/4 plus the form in memory (12/12/4 long).
template <class Op, int S, form... F> void add_unary(rows& out, std::uint32_t match, forms<F...>) {
    auto row = [&](m68k_handler h, form f) {
        if (f == form::dn) return ea_row(h, 0xFFC0, match | size_code<S>, f, 0, S == 4 ? base_cycles{6, 6, 2} : base_cycles{4, 4, 2});
        return ea_row(h, 0xFFC0, match | size_code<S>, f, S, S == 4 ? base_cycles{12, 12, 4} : base_cycles{8, 8, 4});
    };
    (out.push_back(row(&unary<Op, S, F>, F)), ...);
}

template <class Op> void add_unary_family(rows& out, std::uint32_t match) {
    add_unary<Op, 1>(out, match, byte_data_alterable{});
    add_unary<Op, 2>(out, match, data_alterable{});
    add_unary<Op, 4>(out, match, data_alterable{});
}

template <int S, form... F> void add_clr(rows& out, forms<F...>) {
    auto row = [&](m68k_handler h, form f) {
        if (f == form::dn) return ea_row(h, 0xFFC0, 0x4200 | size_code<S>, f, 0, S == 4 ? base_cycles{6, 6, 2} : base_cycles{4, 4, 2});
        m68k_opcode_row r = ea_row(h, 0xFFC0, 0x4200 | size_code<S>, f, S, S == 4 ? base_cycles{12, 4, 4} : base_cycles{8, 4, 4});
        // The 68010's own counts for these forms.
        if (S != 4 && f == form::al) r.cycles[1] = 14;
        if (S == 4 && f == form::ix) r.cycles[1] = 20;
        return r;
    };
    (out.push_back(row(&clr<S, F>, F)), ...);
}

template <int S, form... F> void add_tst(rows& out, forms<F...>) {
    auto row = [&](m68k_handler h, form f) {
        m68k_opcode_row r = ea_row(h, 0xFFC0, 0x4A00 | size_code<S>, f, S, {4, 4, 2});
        if (is_020_tst_form(f)) {
            // The first two columns belong to the 68000 and 68010, where tst raises the illegal
            // instruction exception for these forms instead of testing.
            r.cycles[0] = r.cycles[1] = 0;
            if (f == form::imm)
                for (int k = 2; k < 5; ++k) r.cycles[k] = 6;
        }
        return r;
    };
    (out.push_back(row(&tst<S, F>, F)), ...);
}

template <form... F> void add_tas(rows& out, forms<F...>) {
    auto row = [&](m68k_handler h, form f) {
        if (f == form::dn) return ea_row(h, 0xFFC0, 0x4AC0, f, 0, {4, 4, 4});
        return ea_row(h, 0xFFC0, 0x4AC0, f, 1, {14, 14, 12});
    };
    (out.push_back(row(&tas<F>, F)), ...);
}

template <form... F> void add_move_to_ccr(rows& out, forms<F...>) {
    (out.push_back(ea_row(&move_to_ccr<F>, 0xFFC0, 0x44C0, F, 2, {12, 12, 4})), ...);
}

rows build_rows() {
    rows out;
    out.reserve(190);
    add_unary_family<op_negx>(out, 0x4000);
    add_unary_family<op_neg>(out, 0x4400);
    add_unary_family<op_not>(out, 0x4600);
    add_clr<1>(out, byte_data_alterable{});
    add_clr<2>(out, data_alterable{});
    add_clr<4>(out, data_alterable{});
    add_tst<1>(out, byte_sources{});
    add_tst<2>(out, sources{});
    add_tst<4>(out, sources{});
    add_tas(out, byte_data_alterable{});
    add_move_to_ccr(out, data_sources{});
    out.push_back(fixed_row(&ext_w, 0xFFF8, 0x4880, {4, 4, 4}));
    out.push_back(fixed_row(&ext_l, 0xFFF8, 0x48C0, {4, 4, 4}));
    out.push_back(fixed_row(&swap, 0xFFF8, 0x4840, {4, 4, 4}));
    // Bit 8 is in the mask and must be 0. The register field and the data byte stay free, so this
    // one row covers 2048 words.
    out.push_back(fixed_row(&moveq, 0xF100, 0x7000, {4, 4, 2}));
    out.push_back(fixed_row(&nop, 0xFFFF, 0x4E71, {4, 4, 2}));
    return out;
}

}  // namespace

std::span<const m68k_opcode_row> m68k_single_operand_rows() {
    static const rows table = build_rows();
    return table;
}
