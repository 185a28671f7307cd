// The context, the model table, register access and the status register.
#include <cstring>

#include "cpu/m68k/m68k_internal.h"

// Holds the one live CPU context and moves register values in and out of it. Choosing a model
// copies its masks, cycle tables and cycle adjustments from constant rows into the context, where
// handlers then read them. The active stack pointer lives in regs[15] and the inactive ones in
// sp_bank, under slot 0, 4 or 6 as given by the S and M flags. Code that changes S or M must
// therefore bank A7 before the change and reload it afterwards, as m68k_set_sr does.
m68k_core_context m68k_cpu;

namespace m68k {
// Kept outside the context, so copying a context in or out does not touch the running timeslice.
std::int32_t cycles_remaining;
std::int32_t cycles_budget;
bool tables_built;
}  // namespace m68k

namespace {

// One column number selects both the instruction and the vector cycle table, so models with equal
// timing share a column.
struct model_row {
    std::uint32_t model_bit;
    std::uint32_t address_mask;
    std::uint32_t sr_mask;
    int column;
    std::uint32_t pmmu;
    int adjustments;  // 0 row A, 1 row B, 2 row C
};

// Indexed by m68k_cpu_type - 1.
constexpr model_row models[10] = {
    {0x001, 0x00FFFFFF, 0xA71F, 0, 0, 0}, {0x004, 0x00FFFFFF, 0xA71F, 1, 0, 1},
    {0x008, 0x00FFFFFF, 0xF71F, 2, 0, 2}, {0x010, 0xFFFFFFFF, 0xF71F, 2, 0, 2},
    {0x020, 0xFFFFFFFF, 0xF71F, 3, 0, 2}, {0x040, 0xFFFFFFFF, 0xF71F, 3, 1, 2},
    {0x080, 0xFFFFFFFF, 0xF71F, 4, 0, 2}, {0x100, 0xFFFFFFFF, 0xF71F, 4, 1, 2},
    {0x200, 0xFFFFFFFF, 0xF71F, 4, 1, 2}, {0x400, 0xFFFFFFFF, 0xA71F, 1, 0, 1},
};

// bcc_b, bcc_w, dbcc_no_expire, dbcc_expire, scc_true, movem_w, movem_l, shift, reset.
constexpr std::int32_t adjustment_rows[3][9] = {
    {-2, 2, -2, 2, 2, 2, 3, 1, 132},
    {-4, 0, 0, 6, 0, 2, 3, 1, 130},
    {-2, 0, 0, 4, 0, 2, 2, 0, 518},
};

// Turns the one-hot bit back into a selector: 0x010 sits at index 3 and gives 4. A context with no
// model yet has bit 0, matches no row and gives 0.
std::uint32_t cpu_type_of(std::uint32_t model_bit) {
    for (std::uint32_t i = 0; i < 10; ++i)
        if (models[i].model_bit == model_bit) return i + 1;
    return 0;
}

// The value of a stack pointer slot, from A7 when it is the active one.
std::uint32_t read_sp(const m68k_core_context& c, std::uint32_t slot) {
    // S is 0 or 4 and M is 0 or 2, so shifting S right lets M count in supervisor mode only: S=4,
    // M=2 gives 6, while S=0, M=2 gives 0.
    const std::uint32_t active = c.flag_s | ((c.flag_s >> 1) & c.flag_m);
    return active == slot ? c.regs[15] : c.sp_bank[slot];
}

void write_sp(std::uint32_t slot, std::uint32_t value) {
    if (m68k_sp_slot() == slot)
        m68k_cpu.regs[15] = value;
    else
        m68k_cpu.sp_bank[slot] = value;
}

}  // namespace

void m68k_core_set_cpu_type(std::uint32_t model) {
    // An unknown selector leaves the current model in force.
    if (model < 1 || model > 10) return;
    // A model chosen before m68k_core_init still gets handlers: the tables are built here then.
    m68k_core_init();
    const model_row& row = models[model - 1];
    m68k_core_context& c = m68k_cpu;
    c.model_bit = row.model_bit;
    c.address_mask = row.address_mask;
    c.sr_mask = row.sr_mask;
    c.pmmu_present = row.pmmu;
    c.insn_cycle_table = m68k_cycle_tables[row.column];
    c.exception_cycle_table = m68k_vector_cycle_tables[row.column];
    const std::int32_t* adj = adjustment_rows[row.adjustments];
    c.bcc_b_not_taken_adj = adj[0];
    c.bcc_w_not_taken_adj = adj[1];
    c.dbcc_no_expire_adj = adj[2];
    c.dbcc_expire_adj = adj[3];
    c.scc_true_adj = adj[4];
    c.movem_w_shift = adj[5];
    c.movem_l_shift = adj[6];
    c.shift_cycle_shift = adj[7];
    c.reset_insn_cycles = adj[8];
}

std::uint32_t m68k_core_get_reg(const m68k_core_context* saved, int reg) {
    const m68k_core_context& c = saved ? *saved : m68k_cpu;
    if (reg >= 0 && reg <= 15) return c.regs[reg];
    switch (reg) {
        case 16: return c.pc;
        case 17: return m68k_compose_sr(c);
        case 18: return c.regs[15];
        case 19: return read_sp(c, 0);
        case 20: return read_sp(c, 4);
        case 21: return read_sp(c, 6);
        case 22: return c.sfc;
        case 23: return c.dfc;
        case 24: return c.vbr;
        case 25: return c.cacr;
        case 26: return c.caar;
        case 29: return c.insn_pc;
        case 30: return c.ir;
        case 31: return cpu_type_of(c.model_bit);
        default: return 0;
    }
}

void m68k_core_set_reg(int reg, std::uint32_t value) {
    m68k_core_context& c = m68k_cpu;
    if (reg >= 0 && reg <= 15) {
        c.regs[reg] = value;
        return;
    }
    switch (reg) {
        case 16: c.pc = value; break;
        case 17:
            // S and M are taken as they are: no stack swap, no interrupt check.
            value &= c.sr_mask;
            m68k_set_sr_flags(value);
            // Bits 13 and 12 land on values 4 and 2: 0x3000 >> 11 is 6, so both flags are set.
            c.flag_s = (value >> 11) & 4;
            c.flag_m = (value >> 11) & 2;
            break;
        case 18: c.regs[15] = value; break;
        case 19: write_sp(0, value); break;
        case 20: write_sp(4, value); break;
        case 21: write_sp(6, value); break;
        case 22: c.sfc = value & 7; break;
        case 23: c.dfc = value & 7; break;
        case 24: c.vbr = value; break;
        case 25: c.cacr = value; break;
        case 26: c.caar = value; break;
        case 29: c.insn_pc = value; break;
        // Held to 16 bits because ir indexes the 65,536-entry cycle table.
        case 30: c.ir = value & 0xFFFF; break;
        case 31: m68k_core_set_cpu_type(value); break;
        default: break;
    }
}

std::size_t m68k_core_context_size() { return sizeof(m68k_core_context); }

// A null destination only asks for the size.
std::size_t m68k_core_get_context(m68k_core_context* destination) {
    if (destination) std::memcpy(destination, &m68k_cpu, sizeof m68k_cpu);
    return sizeof m68k_cpu;
}

// The raw copy includes the cycle table pointers, so a saved context is of use only within the
// process that saved it.
void m68k_core_set_context(const m68k_core_context* source) {
    if (source) std::memcpy(&m68k_cpu, source, sizeof m68k_cpu);
}

// S and M are left to the caller, which decides whether the stack pointer must be swapped.
void m68k_set_sr_flags(std::uint32_t v) {
    m68k_core_context& c = m68k_cpu;
    c.flag_t1 = v & 0x8000;
    c.flag_t0 = v & 0x4000;
    c.int_mask = v & 0x0700;
    m68k_set_ccr(v);
}

void m68k_set_sr(std::uint32_t v) {
    m68k_core_context& c = m68k_cpu;
    v &= c.sr_mask;
    m68k_set_sr_flags(v);
    // Must run before S and M change, while the slot still names the old stack. Done later, the
    // old A7 would overwrite the new mode's banked pointer.
    c.sp_bank[m68k_sp_slot()] = c.regs[15];
    c.flag_s = (v >> 11) & 4;
    c.flag_m = (v >> 11) & 2;
    c.regs[15] = c.sp_bank[m68k_sp_slot()];
}

void m68k_scc_true_dn() {
    m68k_dy() |= 0xFF;
    m68k::cycles_remaining -= m68k_cpu.scc_true_adj;
}
