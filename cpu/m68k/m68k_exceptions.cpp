// Exception entry, stack frames, the raise routines and interrupt service.
#include "cpu/m68k/m68k_internal.h"

namespace {

constexpr std::uint8_t v4 = 4;

// One column: counts by vector; every vector not named costs 4.
struct vector_column {
    std::uint8_t reset, bus, illegal, zero_divide, chk, trapv, privilege, trace, line_af, uninit, autovec, trap;
};

// Indexed by the same column number that the model table stores.
constexpr vector_column columns[5] = {
    {40, 50, 34, 38, 40, 34, 34, 34, 34, 44, 44, 34},
    {40, 126, 38, 44, 44, 34, 38, 38, 4, 44, 46, 38},
    {4, 50, 20, 38, 40, 20, 34, 25, 20, 30, 30, 20},
    {4, 50, 20, 38, 40, 20, 34, 25, 20, 30, 30, 20},
    {4, 50, 20, 38, 40, 20, 34, 25, 20, 30, 30, 20},
};

constexpr auto build_vector_tables() {
    struct tables {
        std::uint8_t t[5][256];
    } out{};
    for (int k = 0; k < 5; ++k) {
        const vector_column& c = columns[k];
        // The default fill must come first, since the named vectors below overwrite it.
        for (int v = 0; v < 256; ++v) out.t[k][v] = v4;
        out.t[k][0] = c.reset;
        out.t[k][2] = out.t[k][3] = c.bus;
        out.t[k][4] = c.illegal;
        out.t[k][5] = c.zero_divide;
        out.t[k][6] = c.chk;
        out.t[k][7] = c.trapv;
        out.t[k][8] = c.privilege;
        out.t[k][9] = c.trace;
        out.t[k][10] = out.t[k][11] = c.line_af;
        out.t[k][15] = c.uninit;
        for (int v = 24; v < 32; ++v) out.t[k][v] = c.autovec;
        for (int v = 32; v < 48; ++v) out.t[k][v] = c.trap;
    }
    return out;
}

constexpr auto vector_tables = build_vector_tables();

// A7 is lowered before the write. Callers switch to the supervisor stack first, so frames never
// land on the user stack.
void push_16(std::uint32_t v) { m68k_write_16(m68k_cpu.regs[15] -= 2, v); }
void push_32(std::uint32_t v) { m68k_write_32(m68k_cpu.regs[15] -= 4, v); }

std::uint32_t read_vector(std::uint32_t vector) { return m68k_read_32(m68k_cpu.vbr + vector * 4); }

// The instruction's base charge comes back; the vector's count replaces it.
void charge_instruction_exception(std::uint32_t vector) {
    // For BKPT on the 68010 this returns the base 10, and the next line charges 38 for vector 4.
    m68k::cycles_remaining += m68k_cpu.insn_cycle_table[m68k_cpu.ir & 0xFFFF];
    m68k::cycles_remaining -= m68k_cpu.exception_cycle_table[vector];
}

void instruction_exception(std::uint32_t vector, std::uint32_t stacked_pc) {
    // Entry comes first: it captures the old SR and selects the stack that receives the frame.
    const std::uint32_t sr = m68k_exception_enter();
    m68k_push_exception_frame(stacked_pc, sr, vector);
    m68k_cpu.pc = read_vector(vector);
    charge_instruction_exception(vector);
}

}  // namespace

const std::uint8_t (&m68k_vector_cycle_tables)[5][256] = vector_tables.t;

std::uint32_t m68k_exception_enter() {
    m68k_core_context& c = m68k_cpu;
    const std::uint32_t sr = m68k_get_sr();
    // Banks A7 under the old mode's slot, so this must precede the change of S. The SR was
    // composed even earlier, so the frame keeps the interrupted mode and trace bits.
    c.sp_bank[m68k_sp_slot()] = c.regs[15];
    c.flag_s = 4;
    c.regs[15] = c.sp_bank[c.flag_m ? 6 : 4];
    c.flag_t1 = 0;
    c.flag_t0 = 0;
    return sr;
}

void m68k_push_exception_frame(std::uint32_t pc, std::uint32_t sr, std::uint32_t vector) {
    if (m68k_cpu.model_bit == m68k_model_68000) {
        push_32(pc);
        push_16(sr);
        return;
    }
    // Pushed first, so it lies above the pc, at offset 6 from the final A7. The top four bits are
    // zero for the short frame, and vector 8 gives 0x0020.
    push_16(vector * 4);
    push_32(pc);
    push_16(sr);
}

// Stacks the address of the instruction itself, whereas TRAP stacks the address after it.
void m68k_raise_illegal_instruction() { instruction_exception(4, m68k_cpu.insn_pc); }
void m68k_raise_privilege_violation() { instruction_exception(8, m68k_cpu.insn_pc); }
void m68k_illegal_opcode_handler() { m68k_raise_illegal_instruction(); }
void m68k_line_a_handler() { instruction_exception(10, m68k_cpu.insn_pc); }
void m68k_line_f_handler() { instruction_exception(11, m68k_cpu.insn_pc); }
// The low four opcode bits choose vectors 32 to 47: 0x4E43 uses 35.
void m68k_trap_handler() { instruction_exception(32 + (m68k_cpu.ir & 15), m68k_cpu.pc); }
void m68k_raise_format_error() { instruction_exception(14, m68k_cpu.pc); }

void m68k_raise_vector_exception(std::uint32_t vector) {
    if (m68k_cpu.model_bit & m68k_model_early) {
        instruction_exception(vector, m68k_cpu.pc);
        return;
    }
    const std::uint32_t sr = m68k_exception_enter();
    // The later models get a longer frame that also holds the instruction's own address. Its
    // format word has 2 in the top digit, so vector 6 gives 0x2018.
    push_32(m68k_cpu.insn_pc);
    push_16(0x2000 | (vector * 4));
    push_32(m68k_cpu.pc);
    push_16(sr);
    m68k_cpu.pc = read_vector(vector);
    charge_instruction_exception(vector);
}

void m68k_raise_chk_exception() { m68k_raise_vector_exception(6); }
void m68k_raise_trapv_exception() { m68k_raise_vector_exception(7); }

void m68k_core_service_interrupt(int level) {
    m68k_core_context& c = m68k_cpu;
    const std::uint32_t vector = 24 + static_cast<std::uint32_t>(level);
    const std::uint32_t sr = m68k_exception_enter();
    // Raised only after the SR was captured, so the stacked copy still holds the old mask.
    c.int_mask = static_cast<std::uint32_t>(level) << 8;
    std::uint32_t new_pc = read_vector(vector);
    // An empty autovector falls back to vector 15, though the frame and the cycle charge keep the
    // original vector.
    if (new_pc == 0) new_pc = read_vector(15);
    m68k_push_exception_frame(c.pc, sr, vector);
    // From the master stack, a second frame with format 1 goes on the interrupt stack. The MSP
    // must be banked before A7 is reloaded, or the first frame's address would be lost.
    if (c.flag_m && (c.model_bit & m68k_model_020_class)) {
        c.sp_bank[6] = c.regs[15];
        c.flag_m = 0;
        c.regs[15] = c.sp_bank[4];
        push_16(0x1000 | (vector * 4));
        push_32(c.pc);
        push_16(sr | 0x2000);
    }
    c.pc = new_pc;
    // Nothing is refunded, as the interrupt replaces no instruction.
    m68k::cycles_remaining -= c.exception_cycle_table[vector];
    // The request is spent once served.
    c.irq_level = 0;
}

void m68k_poll_pending_interrupt() {
    m68k_core_context& c = m68k_cpu;
    // Tested first and without regard to the mask.
    if (c.nmi_pending) {
        c.nmi_pending = 0;
        c.stop_state &= ~1u;
        // The halted bit may still be set, and then no interrupt is served.
        if (c.stop_state == 0) m68k_core_service_interrupt(7);
    } else if (c.irq_level > c.int_mask) {
        // Both levels are held shifted by 8, so level 3 against mask 2 compares 0x300 with 0x200
        // and wakes a stopped CPU.
        c.stop_state &= ~1u;
        if (c.stop_state == 0) m68k_core_service_interrupt(static_cast<int>(c.irq_level >> 8));
    }
}
