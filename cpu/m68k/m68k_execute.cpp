// The execute loop and the control interface the boards drive.
#include "cpu/cycles_used.h"
#include "cpu/m68k/m68k_internal.h"

using m68k::cycles_budget;
using m68k::cycles_remaining;

void m68k_core_init() {
    // Boards may call this again: the table is built once per process and later calls return at
    // once.
    if (m68k::tables_built) return;
    m68k_core_build_opcode_table();
    m68k::tables_built = true;
}

// The outgoing A7 goes into its bank slot before S and M change, because those flags pick the
// slot. Translation is already off by then, so the two vector reads at 0 and 4 use plain masked
// addresses.
void m68k_core_pulse_reset() {
    m68k_core_context& c = m68k_cpu;
    c.pmmu_enabled = 0;
    c.stop_state = 0;
    cycles_remaining = 0;
    c.sp_bank[m68k_sp_slot()] = c.regs[15];
    c.flag_t1 = 0;
    c.flag_t0 = 0;
    c.flag_s = 4;
    c.flag_m = 0;
    c.regs[15] = c.sp_bank[4];
    c.int_mask = 0x700;
    c.irq_level = 0;
    c.virq_lines = 0;
    c.vbr = 0;
    c.regs[15] = m68k_read_32(0);
    c.pc = m68k_read_32(4) & c.address_mask;
    c.reset_cycles_pending = c.exception_cycle_table ? c.exception_cycle_table[0] : 0;
}

// Instructions that charge nothing (MOVE16 outside the 68040 column, the coprocessor no-ops of the
// 68040s, PFLUSH on the 68030) in a row this long end the slice, so a program of them cannot hang.
constexpr int idle_instruction_limit = 1024;

std::int32_t m68k_core_execute(std::int32_t budget) {
    m68k_core_context& c = m68k_cpu;
    // A negative budget runs as 0 does (one instruction), so the cycle sums below cannot wrap.
    if (budget < 0) budget = 0;
    if (!c.insn_cycle_table) [[unlikely]] {
        // No model selected yet.
        cycles_remaining = 0;
        cycles_budget = budget;
        return budget;
    }
    if (c.reset_cycles_pending) {
        const std::int32_t reset_cycles = static_cast<std::int32_t>(c.reset_cycles_pending);
        c.reset_cycles_pending = 0;
        budget -= reset_cycles;
        if (budget <= 0) return reset_cycles;
    }
    cycles_remaining = budget;
    cycles_budget = budget;

    // Polled before the stop test, so a change the poll makes to stop_state counts in this slice.
    m68k_poll_pending_interrupt();
    if (c.stop_state) {
        cycles_remaining = 0;
        return cycles_budget;
    }

    const m68k_handler* handlers = m68k_handler_table;
    int idle = 0;
    do {
        const std::uint32_t pc = c.pc;
        c.insn_pc = pc;
        // Handlers start with pc on the first extension word, while insn_pc keeps the opcode's own
        // address.
        c.pc = pc + 2;
        std::uint32_t address = pc & c.address_mask;
        if (c.pmmu_enabled) [[unlikely]] {
            address = m68k_pmmu_translate(address) & c.address_mask;
            if (m68k::mmu_fault) break;
        }
        const std::uint32_t ir = m68k_bus_read16(address);
        c.ir = ir;
        // Taken before the handler, since handlers may charge cycles of their own on top of the
        // table count.
        const std::int32_t before = cycles_remaining;
        handlers[ir]();
        cycles_remaining -= c.insn_cycle_table[ir];
        idle = cycles_remaining == before ? idle + 1 : 0;
        if (idle == idle_instruction_limit) [[unlikely]] {
            // The budget stays as it is, so the unrun rest of the slice counts as run.
            cycles_remaining = 0;
            break;
        }
    } while (cycles_remaining > 0);

    if (m68k::mmu_fault) [[unlikely]]
        m68k_end_mmu_fault();
    c.insn_pc = c.pc;
    return cycles_used(cycles_budget, cycles_remaining);
}

namespace {

// The level is held in the position of the SR mask, so 7 becomes 0x700. The NMI latch is set on
// the change to 7 only; holding the line at 7 does not set it again.
void set_level(std::uint32_t level) {
    const std::uint32_t old_level = m68k_cpu.irq_level;
    m68k_cpu.irq_level = level << 8;
    if (level == 7 && old_level != 0x700) m68k_cpu.nmi_pending = 1;
}

}  // namespace

void m68k_core_set_irq(int level) {
    // Clamped: a level past 7 would index past the vector table.
    set_level(static_cast<std::uint32_t>(level < 0 ? 0 : (level > 7 ? 7 : level)));
}

void m68k_core_set_virq(int line, bool asserted) {
    const std::uint32_t bit = 1u << (static_cast<std::uint32_t>(line) & 31);
    if (asserted)
        m68k_cpu.virq_lines |= bit;
    else
        m68k_cpu.virq_lines &= ~bit;
    std::uint32_t level = 0;
    if (m68k_cpu.virq_lines & 0x80) {
        level = 7;
    } else {
        for (std::uint32_t n = 6; n >= 1; --n)
            if (m68k_cpu.virq_lines & (1u << n)) {
                level = n;
                break;
            }
    }
    set_level(level);
}

int m68k_core_get_virq(int line) {
    return (m68k_cpu.virq_lines >> (static_cast<std::uint32_t>(line) & 31)) & 1;
}

std::int32_t m68k_core_cycles_run() { return cycles_used(cycles_budget, cycles_remaining); }
std::int32_t m68k_core_cycles_remaining() { return cycles_remaining; }

// Both counters move together, so the cycles already run stay the same and only the slice length
// changes.
void m68k_core_modify_timeslice(std::int32_t delta) {
    cycles_budget += delta;
    cycles_remaining += delta;
}

void m68k_core_end_timeslice() {
    // With budget 100 and 30 remaining this leaves 70 and 0: the difference of 70 is kept.
    cycles_budget -= cycles_remaining;
    cycles_remaining = 0;
}

void m68k_core_pulse_halt() { m68k_cpu.stop_state |= 2; }
