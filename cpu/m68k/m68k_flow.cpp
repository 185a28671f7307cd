// Program control: Bcc, BRA, BSR, JMP, JSR, RTS, RTR, RTD, RTE, UNLK, TRAPcc, CALLM and RTM, and
// the address instructions LEA, PEA and MOVEM in the forms the data-movement family leaves.
#include <utility>

#include "cpu/m68k/m68k_forms.h"

namespace {

using namespace m68k::forms;

// A branch or jump to its own address ends the slice after a whole number of passes.
inline void endless_loop_rule() {
    // At this point pc is the branch target, so equality means the instruction jumped to itself.
    if (m68k_cpu.pc != m68k_cpu.insn_pc) return;
    const std::int32_t own = m68k_cpu.insn_cycle_table[m68k_cpu.ir];
    // The loop still subtracts the table count after the handler. With 95 cycles left and a count
    // of 10, the remainder 5 becomes -5, the same as ten real passes. A count of 0 must be kept
    // out of the division.
    if (own > 0) m68k::cycles_remaining %= own;
}

// The stack pointer steps first, so the long word lands at the new A7.
void push_32(std::uint32_t v) { m68k_write_32(m68k_cpu.regs[15] -= 4, v); }
std::uint32_t pop_16() {
    const std::uint32_t a = m68k_cpu.regs[15];
    m68k_cpu.regs[15] = a + 2;
    return m68k_read_16(a);
}
std::uint32_t pop_32() {
    const std::uint32_t a = m68k_cpu.regs[15];
    m68k_cpu.regs[15] = a + 4;
    return m68k_read_32(a);
}

// ---- branches ----

template <unsigned CC> void branch_8() {
    if (m68k_condition<CC>()) {
        // pc is already past the opcode word, so a displacement of -2 (0xFE) is the branch to
        // itself.
        m68k_cpu.pc += m68k_sext_8(m68k_cpu.ir);
        if constexpr (CC == 0) endless_loop_rule();
    } else {
        // The table holds one count per opcode, so the path not taken corrects it by the model's
        // adjustment.
        m68k::cycles_remaining -= m68k_cpu.bcc_b_not_taken_adj;
    }
}

template <unsigned CC> void branch_16() {
    if (m68k_condition<CC>()) {
        m68k_branch_word();
        if constexpr (CC == 0) endless_loop_rule();
    } else {
        // The displacement word is stepped over without a bus read.
        m68k_cpu.pc += 2;
        m68k::cycles_remaining -= m68k_cpu.bcc_w_not_taken_adj;
    }
}

// Outside the 68020 class 0xFF is the 8-bit displacement -1.
template <unsigned CC> void branch_32() {
    // The model test comes before any fetch, so the byte form finds pc still just after the
    // opcode.
    if (!(m68k_cpu.model_bit & m68k_model_020_class)) return branch_8<CC>();
    if (m68k_condition<CC>()) {
        // The displacement counts from its own first word, and the fetch moves pc, so the base is
        // saved first.
        const std::uint32_t base = m68k_cpu.pc;
        m68k_cpu.pc = base + m68k_fetch_imm_32();
        if constexpr (CC == 0) endless_loop_rule();
    } else {
        m68k_cpu.pc += 4;
    }
}

// The BSR forms leave out the endless loop rule: each pass pushes a return address, so passes
// cannot be skipped without changing memory and A7.
void bsr_8() {
    push_32(m68k_cpu.pc);
    m68k_cpu.pc += m68k_sext_8(m68k_cpu.ir);
}

void bsr_16() {
    // For a BSR at 0x1000 the base is 0x1002. A displacement of 0x10 gives target 0x1012, and the
    // fetch leaves pc at 0x1004, which is the return address pushed.
    const std::uint32_t base = m68k_cpu.pc;
    const std::uint32_t target = base + m68k_sext_16(m68k_fetch_imm_16());
    push_32(m68k_cpu.pc);
    m68k_cpu.pc = target;
}

void bsr_32() {
    if (!(m68k_cpu.model_bit & m68k_model_020_class)) return bsr_8();
    const std::uint32_t base = m68k_cpu.pc;
    const std::uint32_t target = base + m68k_fetch_imm_32();
    // pc is now past both displacement words, six bytes after the opcode's address.
    push_32(m68k_cpu.pc);
    m68k_cpu.pc = target;
}

// ---- jumps and returns ----

template <form F> void jmp() {
    // The size argument of 4 has no effect here, as only the stepping forms use it and no jump row
    // has one.
    m68k_cpu.pc = ea_address<4, F>(m68k_cpu.ir & 7);
    endless_loop_rule();
}

template <form F> void jsr() {
    // The target is formed before the push for two reasons: an address based on A7 must use the
    // old value, and pc must be past the extension words to be the return address.
    const std::uint32_t target = ea_address<4, F>(m68k_cpu.ir & 7);
    push_32(m68k_cpu.pc);
    m68k_cpu.pc = target;
}

void rts() { m68k_cpu.pc = pop_32(); }

void rtr() {
    // The CCR word lies below the return address, so it is popped first. Its upper bits are
    // ignored, which keeps S and the interrupt mask unchanged.
    m68k_set_ccr(pop_16());
    m68k_cpu.pc = pop_32();
}

void rtd() {
    if (!(m68k_cpu.model_bit & m68k_model_010_or_later)) return m68k_raise_illegal_instruction();
    // The displacement is still to be fetched at pc, so the popped address waits in a local and is
    // stored last. With a displacement of 8, A7 rises by 12 in all.
    const std::uint32_t target = pop_32();
    m68k_cpu.regs[15] += m68k_sext_16(m68k_fetch_imm_16());
    m68k_cpu.pc = target;
}

// Callers must have stepped A7 past the whole frame, because setting SR can swap stacks and would
// bank a half-popped pointer. pc is stored before the poll, so an interrupt taken there sees the
// resumed address. The poll is needed because the restored mask may be lower.
void finish_rte(std::uint32_t sr, std::uint32_t pc) {
    m68k_cpu.pc = pc;
    m68k_set_sr(sr);
    m68k_poll_pending_interrupt();
}

// More throwaway frames than this in one RTE are taken as a corrupt stack.
constexpr int max_throwaway_frames = 8;

void rte() {
    m68k_core_context& c = m68k_cpu;
    if (!c.flag_s) return m68k_raise_privilege_violation();
    if (c.model_bit == m68k_model_68000) {
        // Popped in a statement of its own: as two arguments of one call, the pops could run in
        // either order.
        const std::uint32_t sr = pop_16();
        return finish_rte(sr, pop_32());
    }
    if (c.model_bit == 0x004) {
        // The format is the top four bits of the word at A7 + 6. It is read without moving A7, so
        // a format error leaves this frame in place.
        const std::uint32_t format = m68k_read_16(c.regs[15] + 6) >> 12;
        if (format != 0 && format != 8) return m68k_raise_format_error();
        const std::uint32_t sr = pop_16();
        const std::uint32_t pc = pop_32();
        // SR and pc took 6 bytes. Format 0 adds its format word for 8 bytes in all, format 8 skips
        // to 58, and nothing in the skipped part is restored.
        c.regs[15] += format == 0 ? 2 : 52;
        return finish_rte(sr, pc);
    }
    for (int throwaway = 0;; ++throwaway) {
        const std::uint32_t format = m68k_read_16(c.regs[15] + 6) >> 12;
        // A throwaway frame gives only its SR; its pc is not read. A7 steps over the 8 bytes
        // before SR is set, since the new S and M can select another stack, and the next pass
        // reads its frame from there. After eight such frames a ninth falls through to the format
        // error below.
        if (format == 1 && throwaway < max_throwaway_frames) {
            const std::uint32_t sr = m68k_read_16(c.regs[15]);
            c.regs[15] += 8;
            m68k_set_sr(sr);
            continue;
        }
        if (format != 0 && format != 2) return m68k_raise_format_error();
        const std::uint32_t sr = pop_16();
        const std::uint32_t pc = pop_32();
        // The frame is 8 bytes long for format 0 and 12 for format 2.
        c.regs[15] += format == 0 ? 2 : 6;
        return finish_rte(sr, pc);
    }
}

void unlk_an() {
    std::uint32_t& an = m68k_ay();
    // The reference is overwritten by the load below, so the frame address is copied first.
    const std::uint32_t frame = an;
    m68k_cpu.regs[15] = frame + 4;
    an = m68k_read_32(frame);
}

// Here A7 is both frame pointer and stack pointer, so the loaded long word is its final value and
// the step of 4 drops out.
void unlk_a7() { m68k_cpu.regs[15] = m68k_read_32(m68k_cpu.regs[15]); }

// Operand bytes: 0, 2 or 4; never read.
template <unsigned CC, int OPERAND> void trapcc() {
    if (!(m68k_cpu.model_bit & m68k_model_020_class)) return m68k_raise_illegal_instruction();
    // pc passes the operand whether or not the trap is taken, so the exception is raised with pc
    // at the next instruction.
    m68k_cpu.pc += OPERAND;
    if (m68k_condition<CC>()) m68k_raise_trapv_exception();
}

// No module descriptor is read: the extension words are consumed and nothing else happens.
template <form F> void callm() {
    if (!(m68k_cpu.model_bit & m68k_model_68020)) return m68k_raise_illegal_instruction();
    if constexpr (F == form::ix || F == form::pcix) {
        m68k_indexed_ea(F == form::ix ? m68k_ay() : m68k_cpu.pc);
    } else if constexpr (F == form::al) {
        m68k_fetch_imm_32();
    } else if constexpr (F != form::ai) {
        m68k_fetch_imm_16();
    }
    m68k_cpu.pc += 2;
}

void rtm() {
    if (!(m68k_cpu.model_bit & m68k_model_68020)) return m68k_raise_illegal_instruction();
}

// ---- LEA, PEA, MOVEM ----

template <form F> void lea() { m68k_ax() = ea_address<4, F>(m68k_cpu.ir & 7); }
template <form F> void pea() {
    // The address is complete before the push, so PEA (A7) stores the value A7 had before it
    // moved.
    const std::uint32_t a = ea_address<4, F>(m68k_cpu.ir & 7);
    push_32(a);
}

template <int S> void charge_movem(std::int32_t count) {
    // The row holds the fixed part and this adds the part per register: a shift of 2 makes five
    // registers cost 20. An empty list adds nothing.
    m68k::cycles_remaining -= count << (S == 2 ? m68k_cpu.movem_w_shift : m68k_cpu.movem_l_shift);
}

template <int S, form F> void movem_to_memory() {
    // The register list comes directly after the opcode, so it must be fetched before the address
    // form reads its own extension words.
    const std::uint32_t list = m68k_fetch_imm_16();
    std::int32_t count = 0;
    if constexpr (F == form::pd) {
        std::uint32_t& an = m68k_ay();
        std::uint32_t a = an;
        for (int i = 0; i < 16; ++i) {
            if (!(list & (1u << i))) continue;
            // In the predecrement form the list is reversed: bit 0 is A7 and bit 15 is D0. D0
            // therefore ends at the lowest address, the same layout the other forms write.
            const std::uint32_t v = m68k_cpu.regs[15 - i];
            if constexpr (S == 2) {
                m68k_write_16(a -= 2, v);
            } else {
                // A long goes out as two words, the low one first. With a at 0x1000 and 0x12345678
                // to store, 0x5678 goes to 0xFFE and 0x1234 to 0xFFC.
                m68k_write_16(a - 2, v & 0xFFFF);
                m68k_write_16(a - 4, v >> 16);
                a -= 4;
            }
            ++count;
        }
        // An changes only after the loop, so if it is in the list its starting value is what gets
        // stored.
        an = a;
    } else {
        std::uint32_t a = ea_address<S, F>(m68k_cpu.ir & 7);
        // Bit 0 is D0 and bit 15 is A7, written at rising addresses.
        for (int i = 0; i < 16; ++i) {
            if (!(list & (1u << i))) continue;
            write_sized<S>(a, m68k_cpu.regs[i]);
            a += S;
            ++count;
        }
    }
    charge_movem<S>(count);
}

template <int S, form F> void movem_to_registers() {
    const std::uint32_t list = m68k_fetch_imm_16();
    const std::uint32_t y = m68k_cpu.ir & 7;
    std::uint32_t a;
    // The shared address routine would step An by one operand whatever the list holds, so the
    // postincrement form reads the register directly.
    if constexpr (F == form::pi) a = m68k_cpu.regs[8 + y];
    else a = ea_address<S, F>(y);
    std::int32_t count = 0;
    for (int i = 0; i < 16; ++i) {
        if (!(list & (1u << i))) continue;
        // Word loads fill the whole register, data registers included: 0x8000 becomes 0xFFFF8000.
        m68k_cpu.regs[i] = S == 2 ? m68k_sext_16(m68k_read_16(a)) : m68k_read_32(a);
        a += S;
        ++count;
    }
    // Written after the loads, so if An is in the list the final address replaces the value loaded
    // into it.
    if constexpr (F == form::pi) m68k_cpu.regs[8 + y] = a;
    charge_movem<S>(count);
}

// ---- rows ----

using rows = std::vector<m68k_opcode_row>;

// The third count fills the 68020, 68030 and 68040 columns alike.
constexpr m68k_opcode_row row3(m68k_handler h, std::uint32_t mask, std::uint32_t match, std::uint8_t c0,
                               std::uint8_t c1, std::uint8_t c2) {
    return {h, mask, match, {c0, c1, c2, c2, c2}};
}

// The row of a control form: its counts are whole, no operand time is added.
constexpr m68k_opcode_row control_row(m68k_handler h, std::uint32_t fixed_mask, std::uint32_t match, form f,
                                      std::uint8_t c0, std::uint8_t c1, std::uint8_t c2) {
    return ea_row(h, fixed_mask, match, f, 0, {c0, c1, c2});
}

template <unsigned... CC> void add_branches(rows& out, std::integer_sequence<unsigned, CC...>) {
    auto add = [&](unsigned cc, m68k_handler b8, m68k_handler b16, m68k_handler b32) {
        const std::uint32_t match = 0x6000 | cc << 8;
        // Condition 1 would be a branch never taken; its opcodes 0x61xx are BSR, hence the
        // separate counts.
        const std::uint8_t early = cc == 1 ? 18 : 10, later = cc == 0 ? 10 : (cc == 1 ? 7 : 6);
        // This row also matches the low bytes 0x00 and 0xFF. The two exact rows replace it there,
        // because the build applies mask 0xFFFF after 0xFF00.
        out.push_back(row3(b8, 0xFF00, match, early, early, later));
        out.push_back(row3(b16, 0xFFFF, match, early, early, later));
        out.push_back(row3(b32, 0xFFFF, match | 0xFF, early, early, later));
    };
    ((CC == 1 ? add(1, &bsr_8, &bsr_16, &bsr_32) : add(CC, &branch_8<CC>, &branch_16<CC>, &branch_32<CC>)), ...);
}

// The condition goes in bits 11-8, so condition 2 without an operand is 0x52FC. The early columns
// hold 0 because the handler raises an illegal instruction on those models.
template <unsigned... CC> void add_trapcc(rows& out, std::integer_sequence<unsigned, CC...>) {
    ((out.push_back(row3(&trapcc<CC, 0>, 0xFFFF, 0x50FC | CC << 8, 0, 0, 4)),
      out.push_back(row3(&trapcc<CC, 2>, 0xFFFF, 0x50FA | CC << 8, 0, 0, 6)),
      out.push_back(row3(&trapcc<CC, 4>, 0xFFFF, 0x50FB | CC << 8, 0, 0, 8))),
     ...);
}

template <int S> void add_movem(rows& out) {
    // Bit 6 of the opcode tells long from word transfers.
    const std::uint32_t size = S == 4 ? 0x40 : 0;
    struct cell {
        m68k_handler h;
        form f;
        std::uint8_t early, later;
    };
    const cell to_memory[] = {
        {&movem_to_memory<S, form::ai>, form::ai, 8, 8},   {&movem_to_memory<S, form::pd>, form::pd, 8, 4},
        {&movem_to_memory<S, form::di>, form::di, 12, 9},  {&movem_to_memory<S, form::ix>, form::ix, 14, 11},
        {&movem_to_memory<S, form::aw>, form::aw, 12, 8},
    };
    // These counts leave out the registers moved, which the handler charges from the list.
    for (const cell& c : to_memory) out.push_back(control_row(c.h, 0xFFC0, 0x4880 | size, c.f, c.early, c.early, c.later));
    // 0x48B9 is 0x4880 with mode 7 and register 1 in the low six bits.
    if constexpr (S == 2) out.push_back(row3(&movem_to_memory<2, form::al>, 0xFFFF, 0x48B9, 16, 16, 8));
    const cell to_registers[] = {
        {&movem_to_registers<S, form::ai>, form::ai, 12, 12},   {&movem_to_registers<S, form::pi>, form::pi, 12, 8},
        {&movem_to_registers<S, form::di>, form::di, 16, 13},   {&movem_to_registers<S, form::ix>, form::ix, 18, 15},
        {&movem_to_registers<S, form::aw>, form::aw, 16, 12},   {&movem_to_registers<S, form::pcdi>, form::pcdi, 16, 9},
        {&movem_to_registers<S, form::pcix>, form::pcix, 18, 11},
    };
    for (const cell& c : to_registers)
        out.push_back(control_row(c.h, 0xFFC0, 0x4C80 | size, c.f, c.early, c.early, c.later));
}

rows build_rows() {
    rows out;
    out.reserve(200);
    add_branches(out, std::make_integer_sequence<unsigned, 16>{});
    add_trapcc(out, std::make_integer_sequence<unsigned, 16>{});

    struct jump_cell {
        m68k_handler jmp, jsr;
        form f;
        std::uint8_t early_jmp, later;
    };
    const jump_cell jumps[] = {
        {&jmp<form::ai>, &jsr<form::ai>, form::ai, 8, 4},       {&jmp<form::di>, &jsr<form::di>, form::di, 10, 5},
        {&jmp<form::ix>, &jsr<form::ix>, form::ix, 14, 7},      {&jmp<form::aw>, &jsr<form::aw>, form::aw, 10, 4},
        {&jmp<form::al>, &jsr<form::al>, form::al, 12, 4},      {&jmp<form::pcdi>, &jsr<form::pcdi>, form::pcdi, 10, 5},
        {&jmp<form::pcix>, &jsr<form::pcix>, form::pcix, 14, 7},
    };
    for (const jump_cell& j : jumps) {
        out.push_back(control_row(j.jmp, 0xFFC0, 0x4EC0, j.f, j.early_jmp, j.early_jmp, j.later));
        // On the early models JSR costs 8 more than JMP, so the (An) form goes from 8 to 16.
        const std::uint8_t early_jsr = static_cast<std::uint8_t>(j.early_jmp + 8);
        out.push_back(control_row(j.jsr, 0xFFC0, 0x4E80, j.f, early_jsr, early_jsr, j.later));
    }
    out.push_back(row3(&rts, 0xFFFF, 0x4E75, 16, 16, 10));
    out.push_back(row3(&rtr, 0xFFFF, 0x4E77, 20, 20, 14));
    out.push_back(row3(&rtd, 0xFFFF, 0x4E74, 0, 16, 10));
    out.push_back(row3(&rte, 0xFFFF, 0x4E73, 20, 24, 20));
    out.push_back(row3(&unlk_an, 0xFFF8, 0x4E58, 12, 12, 6));
    // The row above also matches 0x4E5F; the exact mask is applied later and wins.
    out.push_back(row3(&unlk_a7, 0xFFFF, 0x4E5F, 12, 12, 6));

    struct callm_cell {
        m68k_handler h;
        form f;
        std::uint8_t later;
    };
    const callm_cell callms[] = {{&callm<form::ai>, form::ai, 64},     {&callm<form::di>, form::di, 65},
                                 {&callm<form::ix>, form::ix, 67},     {&callm<form::aw>, form::aw, 64},
                                 {&callm<form::al>, form::al, 64},     {&callm<form::pcdi>, form::pcdi, 65},
                                 {&callm<form::pcix>, form::pcix, 67}};
    for (const callm_cell& c : callms) out.push_back(control_row(c.h, 0xFFC0, 0x06C0, c.f, 0, 0, c.later));
    // Mask 0xFFF0 covers modes 0 and 1 only. The CALLM rows with the same upper bits start at mode
    // 2, so the two never share an opcode.
    out.push_back(row3(&rtm, 0xFFF0, 0x06C0, 0, 0, 19));

    // LEA and PEA forms beside the data-movement family's.
    out.push_back(control_row(&lea<form::ai>, 0xF1C0, 0x41C0, form::ai, 4, 4, 6));
    out.push_back(control_row(&lea<form::ix>, 0xF1C0, 0x41C0, form::ix, 12, 12, 9));
    out.push_back(control_row(&lea<form::pcix>, 0xF1C0, 0x41C0, form::pcix, 12, 12, 9));
    out.push_back(control_row(&pea<form::ai>, 0xFFC0, 0x4840, form::ai, 12, 12, 9));
    out.push_back(control_row(&pea<form::ix>, 0xFFC0, 0x4840, form::ix, 20, 20, 12));
    out.push_back(control_row(&pea<form::pcix>, 0xFFC0, 0x4840, form::pcix, 20, 20, 12));
    add_movem<2>(out);
    add_movem<4>(out);
    return out;
}

}  // namespace

std::span<const m68k_opcode_row> m68k_program_control_rows() {
    // Built on the first call and never changed afterwards, so the returned span stays valid.
    static const rows table = build_rows();
    return table;
}
