// System control: MOVE from SR and CCR, MOVE to SR, MOVE USP, MOVEC, MOVES, RESET, STOP, TRAPV,
// BKPT, and the line 1111 rows of the coprocessor interface, the PMMU group, PFLUSH and MOVE16.
#include "cpu/m68k/m68k_forms.h"

namespace {

using namespace m68k::forms;

inline bool supervisor() { return m68k_cpu.flag_s != 0; }

// The value must fit in 16 bits, because the register form ORs it in unmasked below the kept upper
// word.
template <form F> void write_status_word(std::uint32_t v) {
    if constexpr (F == form::dn) {
        std::uint32_t& d = m68k_dy();
        d = (d & 0xFFFF0000u) | v;
    } else {
        m68k_write_16(ea_address<2, F>(m68k_cpu.ir & 7), v);
    }
}

template <form F> void move_from_sr() {
    // The 68000 lets user mode read SR; the other models treat it as privileged.
    if (m68k_cpu.model_bit != m68k_model_68000 && !supervisor()) return m68k_raise_privilege_violation();
    write_status_word<F>(m68k_get_sr());
}

template <form F> void move_from_ccr() {
    if (!(m68k_cpu.model_bit & m68k_model_010_or_later)) return m68k_raise_illegal_instruction();
    // Keeps the five condition bits X, N, Z, V and C, so the system byte reads as zero.
    write_status_word<F>(m68k_get_sr() & 0x1F);
}

template <form F> void move_to_sr() {
    if (!supervisor()) return m68k_raise_privilege_violation();
    m68k_set_sr(read_operand<2, F>(m68k_cpu.ir & 7));
    // The new mask may admit an interrupt that was held back. The poll comes after the operand
    // fetch, so the stacked pc is that of the next instruction.
    m68k_poll_pending_interrupt();
}

void move_to_usp() {
    if (!supervisor()) return m68k_raise_privilege_violation();
    // In supervisor mode the user stack pointer is never in A7, so bank slot 0 is its current
    // copy.
    m68k_cpu.sp_bank[0] = m68k_ay();
}

void move_from_usp() {
    if (!supervisor()) return m68k_raise_privilege_violation();
    m68k_ay() = m68k_cpu.sp_bank[0];
}

// MOVEC: a control register the model has, or null.
std::uint32_t* control_register(std::uint32_t code) {
    m68k_core_context& c = m68k_cpu;
    const bool later = c.model_bit & m68k_model_020_class;
    switch (code) {
        case 0x000: return &c.sfc;
        case 0x001: return &c.dfc;
        case 0x002: return later ? &c.cacr : nullptr;
        // movec has already checked supervisor mode, so slot 0 cannot be the active stack here.
        case 0x800: return &c.sp_bank[0];
        case 0x801: return &c.vbr;
        case 0x802: return later ? &c.caar : nullptr;
        // The active supervisor stack is in A7 and its bank slot is stale. With M set the MSP is
        // therefore regs[15] and the ISP is banked; with M clear it is the other way round.
        case 0x803: return later ? (c.flag_m ? &c.regs[15] : &c.sp_bank[6]) : nullptr;
        case 0x804: return later ? (c.flag_m ? &c.sp_bank[4] : &c.regs[15]) : nullptr;
        default: return nullptr;
    }
}

template <bool TO_CONTROL> void movec() {
    // The model test precedes the privilege test, so a 68000 in user mode takes the illegal
    // instruction exception.
    if (!(m68k_cpu.model_bit & m68k_model_010_or_later)) return m68k_raise_illegal_instruction();
    if (!supervisor()) return m68k_raise_privilege_violation();
    const std::uint32_t ext = m68k_fetch_imm_16();
    const std::uint32_t code = ext & 0xFFF;
    std::uint32_t* control = control_register(code);
    // The extension word is already consumed, but the raise stacks insn_pc, so the frame still
    // points at the opcode.
    if (!control) return m68k_raise_illegal_instruction();
    // The top four bits number D0-D7 as 0-7 and A0-A7 as 8-15, matching the layout of regs.
    std::uint32_t& general = m68k_cpu.regs[ext >> 12];
    if constexpr (TO_CONTROL) {
        // SFC and DFC keep three bits and CACR four; the other registers take the full value.
        const std::uint32_t keep = code <= 0x001 ? 7 : (code == 0x002 ? 0xF : 0xFFFFFFFF);
        *control = general & keep;
    } else {
        general = *control;
    }
}

template <int S, form F> void moves() {
    if (!(m68k_cpu.model_bit & m68k_model_010_or_later)) return m68k_raise_illegal_instruction();
    if (!supervisor()) return m68k_raise_privilege_violation();
    // Must be fetched before ea_address, which reads any extension words of the address form that
    // follow.
    const std::uint32_t ext = m68k_fetch_imm_16();
    const std::uint32_t a = ea_address<S, F>(m68k_cpu.ir & 7);
    std::uint32_t& r = m68k_cpu.regs[ext >> 12];
    // Bit 11 set means register to memory.
    if (ext & 0x800) {
        write_sized<S>(a, r);
    } else {
        const std::uint32_t v = read_sized<S>(a);
        // A byte or word loaded into an address register is sign-extended to 32 bits, while a data
        // register keeps its upper part: byte 0x80 makes An 0xFFFFFF80, but turns Dn 0x12345678
        // into 0x12345680.
        if (S == 4) r = v;
        else if (ext & 0x8000) r = S == 1 ? m68k_sext_8(v) : m68k_sext_16(v);
        else r = (r & ~size_mask<S>) | v;
    }
    // The row gives one count for all later models; the 68EC020 and 68020 pay two cycles more.
    if (m68k_cpu.model_bit & m68k_model_68020) m68k::cycles_remaining -= 2;
}

void reset() {
    if (!supervisor()) return m68k_raise_privilege_violation();
    // The opcode row charges nothing, so the whole cost comes from the model: 132, 130 or 518
    // cycles.
    m68k::cycles_remaining -= m68k_cpu.reset_insn_cycles;
}

void stop() {
    if (!supervisor()) return m68k_raise_privilege_violation();
    const std::uint32_t sr = m68k_fetch_imm_16();
    // Set before the poll, which clears this bit when an interrupt is ready. Set afterwards, it
    // would leave the CPU stopped although the interrupt had been taken.
    m68k_cpu.stop_state |= 1;
    m68k_set_sr(sr);
    m68k_poll_pending_interrupt();
    const std::int32_t own = m68k_cpu.insn_cycle_table[m68k_cpu.ir];
    // Gives up the rest of the timeslice: with a count of 4, 100 remaining cycles become 4 and 3
    // stay 3. The test for a positive count below avoids a division by zero.
    if (m68k::cycles_remaining >= own) m68k::cycles_remaining = own;
    else if (own > 0) m68k::cycles_remaining %= own;
}

void trapv() {
    if (m68k_cpu.flag_v & 0x80) m68k_raise_trapv_exception();
}

// The raise refunds the base count of the row and charges the vector's count instead.
void bkpt() { m68k_raise_illegal_instruction(); }

// ---- line 1111 ----

inline bool coprocessor_model() { return m68k_cpu.model_bit & m68k_model_020_class; }

// The coprocessor-interface forms: no-ops on the 68020 class, which consume nothing.
template <int KIND> void coprocessor_no_op() {
    if (!coprocessor_model()) return m68k_line_f_handler();
}

void coprocessor_trapcc() {
    if (!coprocessor_model()) return m68k_line_f_handler();
    // Skips four bytes after the opcode, whatever its low bits say.
    m68k_cpu.pc += 4;
}

// No floating-point unit: the coprocessor-1 groups always take the line 1111 exception.
template <int GROUP> void coprocessor_1_group() { m68k_line_f_handler(); }

void pmmu_group() {
    if (!coprocessor_model() || !m68k_cpu.pmmu_present) return m68k_line_f_handler();
    m68k_pmmu_instruction();
}

void pflush_040() {
    if (!coprocessor_model() || !m68k_cpu.pmmu_present) return m68k_line_f_handler();
    // Only reports; execution goes on with the next instruction.
    m68k_report(m68k_message_kind::pflush, "68040: unhandled PFLUSH");
}

// Every model; the addresses are used unaligned.
void move16() {
    const std::uint32_t ext = m68k_fetch_imm_16();
    std::uint32_t& ax = m68k_ay();
    std::uint32_t& ay = m68k_cpu.regs[8 + ((ext >> 12) & 7)];
    // Longs are copied one by one, so with overlapping ranges a later read sees earlier writes.
    // The registers step only after the copy.
    for (std::uint32_t k = 0; k < 16; k += 4) m68k_write_32(ay + k, m68k_read_32(ax + k));
    ax += 16;
    ay += 16;
}

// ---- rows ----

using rows = std::vector<m68k_opcode_row>;

// Takes one count for each of the five cycle columns, for rows whose timing differs among the
// 68020-class models.
constexpr m68k_opcode_row five(m68k_handler h, std::uint32_t mask, std::uint32_t match, std::uint8_t c0,
                               std::uint8_t c1, std::uint8_t c2, std::uint8_t c3, std::uint8_t c4) {
    return {h, mask, match, {c0, c1, c2, c3, c4}};
}

template <form... F> void add_move_from_sr(rows& out, forms<F...>) {
    auto row = [](m68k_handler h, form f) {
        if (f == form::dn) return ea_row(h, 0xFFC0, 0x40C0, f, 0, {6, 4, 8});
        return ea_row(h, 0xFFC0, 0x40C0, f, 2, {8, 8, 8});
    };
    (out.push_back(row(&move_from_sr<F>, F)), ...);
}

template <form... F> void add_move_from_ccr(rows& out, forms<F...>) {
    auto row = [](m68k_handler h, form f) {
        m68k_opcode_row r = f == form::dn ? ea_row(h, 0xFFC0, 0x42C0, f, 0, {0, 4, 4}) : ea_row(h, 0xFFC0, 0x42C0, f, 2, {0, 8, 4});
        // The 68000 raises an illegal instruction here, so its column is forced to zero whatever
        // ea_row worked out for the address form.
        r.cycles[0] = 0;
        return r;
    };
    (out.push_back(row(&move_from_ccr<F>, F)), ...);
}

template <form... F> void add_move_to_sr(rows& out, forms<F...>) {
    (out.push_back(ea_row(&move_to_sr<F>, 0xFFC0, 0x46C0, F, 2, {12, 12, 8})), ...);
}

template <int S, form... F> void add_moves(rows& out, forms<F...>) {
    struct counts {
        form f;
        std::uint8_t early_byte_word, early_long, later;
    };
    // These are complete counts, the early ones for the 68010 column and the last for the 68020
    // class.
    static constexpr counts table[] = {
        {form::ai, 18, 22, 9},  {form::pi, 18, 22, 9},  {form::pi7, 18, 22, 9}, {form::pd, 20, 28, 10},
        {form::pd7, 20, 28, 10}, {form::di, 26, 32, 10}, {form::ix, 30, 36, 12}, {form::aw, 26, 32, 9},
        {form::al, 30, 36, 9},
    };
    // Bits 7-6 hold the size, giving 0x0E00, 0x0E40 and 0x0E80 for byte, word and long.
    const std::uint32_t match = 0x0E00 | (S == 1 ? 0u : (S == 2 ? 0x40u : 0x80u));
    auto row = [&](m68k_handler h, form f) {
        for (const counts& c : table)
            if (c.f == f) {
                const std::uint8_t early = S == 4 ? c.early_long : c.early_byte_word;
                return ea_row(h, 0xFFC0, match, f, 0, {0, early, c.later});
            }
        return m68k_opcode_row{};
    };
    (out.push_back(row(&moves<S, F>, F)), ...);
}

rows build_rows() {
    rows out;
    out.reserve(110);
    add_move_from_sr(out, data_alterable{});
    add_move_from_ccr(out, data_alterable{});
    add_move_to_sr(out, data_sources{});
    out.push_back(fixed_row(&move_to_usp, 0xFFF8, 0x4E60, {4, 6, 2}));
    out.push_back(fixed_row(&move_from_usp, 0xFFF8, 0x4E68, {4, 6, 2}));
    out.push_back(fixed_row(&movec<false>, 0xFFFF, 0x4E7A, {0, 12, 6}));
    out.push_back(fixed_row(&movec<true>, 0xFFFF, 0x4E7B, {0, 10, 12}));
    add_moves<1>(out, byte_memory_alterable{});
    add_moves<2>(out, memory_alterable{});
    add_moves<4>(out, memory_alterable{});
    out.push_back(fixed_row(&reset, 0xFFFF, 0x4E70, {0, 0, 0}));
    out.push_back(fixed_row(&stop, 0xFFFF, 0x4E72, {4, 4, 8}));
    out.push_back(fixed_row(&trapv, 0xFFFF, 0x4E76, {4, 4, 4}));
    out.push_back(fixed_row(&bkpt, 0xFFF8, 0x4848, {0, 10, 10}));
    // Line 1111, in mask order: the general coprocessor rows, the PMMU group over coprocessor 0,
    // then the coprocessor-1 groups and the single forms.
    out.push_back(five(&coprocessor_no_op<0>, 0xF180, 0xF080, 0, 0, 4, 4, 0));  // cpBcc
    out.push_back(five(&coprocessor_no_op<1>, 0xF1C0, 0xF000, 0, 0, 4, 4, 0));  // cpGEN
    out.push_back(five(&coprocessor_no_op<2>, 0xF1C0, 0xF040, 0, 0, 4, 4, 0));  // cpScc
    // Must follow the general rows to take coprocessor 0 from them: 0xF010 fits both the cpGEN row
    // and this one.
    out.push_back(five(&pmmu_group, 0xFE00, 0xF000, 0, 0, 8, 8, 8));
    out.push_back(five(&coprocessor_1_group<0>, 0xFF00, 0xF200, 0, 0, 0, 0, 0));
    out.push_back(five(&coprocessor_1_group<1>, 0xFF00, 0xF300, 0, 0, 0, 0, 0));
    out.push_back(five(&coprocessor_no_op<3>, 0xF1F8, 0xF048, 0, 0, 4, 4, 0));  // cpDBcc
    out.push_back(five(&coprocessor_trapcc, 0xF1F8, 0xF078, 0, 0, 4, 4, 0));
    out.push_back(five(&move16, 0xFFF8, 0xF620, 0, 0, 0, 0, 4));
    out.push_back(five(&pflush_040, 0xFFFF, 0xF518, 0, 0, 0, 0, 4));
    return out;
}

}  // namespace

std::span<const m68k_opcode_row> m68k_system_control_rows() {
    // Built once on the first call and kept until the program ends, so the returned span stays
    // valid.
    static const rows table = build_rows();
    return table;
}
