// Shared internals of the 680x0 interpreter: the context, the bus path, the operand routines,
// the exception routines and the opcode-table rows every instruction family contributes.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "cpu/m68k/m68k_core.h"

#define M68K_HIDDEN __attribute__((visibility("hidden")))

extern m68k_core_context m68k_cpu M68K_HIDDEN;
extern constinit thread_local m68k_memory* m68k_current_memory
    __attribute__((tls_model("initial-exec")));

namespace m68k {
// Interpreter globals beside the context: not copied with it.
extern std::int32_t cycles_remaining M68K_HIDDEN;
extern std::int32_t cycles_budget M68K_HIDDEN;
extern bool tables_built M68K_HIDDEN;
// Set while a failed table walk or a refused PMMU operand ends the running instruction.
extern bool mmu_fault M68K_HIDDEN;
}  // namespace m68k

using m68k_handler = void (*)();

// One opcode-table row: the handler and five base counts (68000, 68010, 68020, 68030, 68040
// columns) of every word w with (w & mask) == match.
struct m68k_opcode_row {
    m68k_handler handler;
    std::uint32_t mask;
    std::uint32_t match;
    std::uint8_t cycles[5];
};

extern m68k_handler m68k_handler_table[0x10000] M68K_HIDDEN;
extern std::uint8_t m68k_cycle_tables[5][0x10000] M68K_HIDDEN;
extern const std::uint8_t (&m68k_vector_cycle_tables)[5][256];

// Masks a row may use, in the order the build applies them.
inline constexpr std::uint32_t m68k_row_masks[] = {0xF000, 0xF100, 0xF180, 0xF1C0, 0xFE00, 0xFF00,
                                                   0xF1F8, 0xFFF0, 0xF1FF, 0xFFF8, 0xFFFF};

// Rows of each instruction family; m68k_instruction_table() gathers them in build order.
std::span<const m68k_opcode_row> m68k_data_movement_rows();
std::span<const m68k_opcode_row> m68k_system_rows();
std::span<const m68k_opcode_row> m68k_immediate_rows();
std::span<const m68k_opcode_row> m68k_single_operand_rows();
std::span<const m68k_opcode_row> m68k_quick_rows();
std::span<const m68k_opcode_row> m68k_arithmetic_rows();
std::span<const m68k_opcode_row> m68k_decimal_rows();
std::span<const m68k_opcode_row> m68k_multiply_divide_rows();
std::span<const m68k_opcode_row> m68k_program_control_rows();
std::span<const m68k_opcode_row> m68k_bit_rows();
std::span<const m68k_opcode_row> m68k_shift_rows();
std::span<const m68k_opcode_row> m68k_system_control_rows();
std::span<const m68k_opcode_row> m68k_bounds_rows();
const std::vector<m68k_opcode_row>& m68k_instruction_table();
// Empty when every row has a known mask and its own handler; otherwise one line per fault.
std::vector<const char*> m68k_check_rows(std::span<const m68k_opcode_row> rows);
void m68k_core_build_opcode_table();

// ---- bus ----------------------------------------------------------------------------------

inline std::uint32_t m68k_bus_read8(std::uint32_t a) {
    m68k_memory* m = m68k_current_memory;
    return m ? (m->read8(a) & 0xFF) : 0;
}
inline std::uint32_t m68k_bus_read16(std::uint32_t a) {
    m68k_memory* m = m68k_current_memory;
    return m ? (m->read16(a) & 0xFFFF) : 0;
}
inline std::uint32_t m68k_bus_read32(std::uint32_t a) {
    m68k_memory* m = m68k_current_memory;
    return m ? m->read32(a) : 0;
}
inline void m68k_bus_write8(std::uint32_t a, std::uint32_t v) {
    if (m68k_memory* m = m68k_current_memory) m->write8(a, v & 0xFF);
}
inline void m68k_bus_write16(std::uint32_t a, std::uint32_t v) {
    if (m68k_memory* m = m68k_current_memory) m->write16(a, v & 0xFFFF);
}
inline void m68k_bus_write32(std::uint32_t a, std::uint32_t v) {
    if (m68k_memory* m = m68k_current_memory) m->write32(a, v);
}

// The table walk; called only while `pmmu_enabled` is set.
std::uint32_t m68k_pmmu_translate(std::uint32_t a);
void m68k_pmmu_instruction();
// Halts the CPU for a state the interpreter cannot carry on from: the text (through the PMMU
// limiter), `stop_state` bit 1, and the rest of the instruction reads 0 and writes nothing.
void m68k_mmu_fault(const char* format, ...) __attribute__((format(printf, 1, 2)));
// Puts the current memory back after a fault; the execute loop calls it as the slice ends.
void m68k_end_mmu_fault();

// Guest-triggered texts on standard error, each kind limited to its first 100 lines.
enum class m68k_message_kind { pflush, pmmu };
void m68k_report(m68k_message_kind kind, const char* format, ...) __attribute__((format(printf, 2, 3)));
void m68k_reset_message_limits();

inline std::uint32_t m68k_data_address(std::uint32_t a) {
    if (m68k_cpu.pmmu_enabled) [[unlikely]]
        a = m68k_pmmu_translate(a);
    return a & m68k_cpu.address_mask;
}
inline std::uint32_t m68k_program_address(std::uint32_t a) {
    a &= m68k_cpu.address_mask;
    if (m68k_cpu.pmmu_enabled) [[unlikely]]
        a = m68k_pmmu_translate(a) & m68k_cpu.address_mask;
    return a;
}

inline std::uint32_t m68k_read_8(std::uint32_t a) { return m68k_bus_read8(m68k_data_address(a)); }
inline std::uint32_t m68k_read_16(std::uint32_t a) { return m68k_bus_read16(m68k_data_address(a)); }
inline std::uint32_t m68k_read_32(std::uint32_t a) { return m68k_bus_read32(m68k_data_address(a)); }
inline void m68k_write_8(std::uint32_t a, std::uint32_t v) { m68k_bus_write8(m68k_data_address(a), v); }
inline void m68k_write_16(std::uint32_t a, std::uint32_t v) { m68k_bus_write16(m68k_data_address(a), v); }
inline void m68k_write_32(std::uint32_t a, std::uint32_t v) { m68k_bus_write32(m68k_data_address(a), v); }

// ---- instruction stream -------------------------------------------------------------------

inline std::uint32_t m68k_fetch_imm_16() {
    std::uint32_t a = m68k_cpu.pc;
    m68k_cpu.pc = a + 2;
    return m68k_bus_read16(m68k_program_address(a));
}
inline std::uint32_t m68k_fetch_imm_32() {
    std::uint32_t a = m68k_cpu.pc;
    m68k_cpu.pc = a + 4;
    return m68k_bus_read32(m68k_program_address(a));
}

inline std::uint32_t m68k_sext_8(std::uint32_t v) {
    return static_cast<std::uint32_t>(static_cast<std::int32_t>(static_cast<std::int8_t>(v)));
}
inline std::uint32_t m68k_sext_16(std::uint32_t v) {
    return static_cast<std::uint32_t>(static_cast<std::int32_t>(static_cast<std::int16_t>(v)));
}

inline std::uint32_t& m68k_dy() { return m68k_cpu.regs[m68k_cpu.ir & 7]; }
inline std::uint32_t& m68k_ay() { return m68k_cpu.regs[8 + (m68k_cpu.ir & 7)]; }
inline std::uint32_t& m68k_dx() { return m68k_cpu.regs[(m68k_cpu.ir >> 9) & 7]; }
inline std::uint32_t& m68k_ax() { return m68k_cpu.regs[8 + ((m68k_cpu.ir >> 9) & 7)]; }

// ---- operand routines ---------------------------------------------------------------------

// Full-format extension cost by bits 5-0 of the extension word.
extern const std::uint8_t m68k_full_format_cycles[64];

std::uint32_t m68k_indexed_ea_full(std::uint32_t base, std::uint32_t ext);

// (d8,base,Xn) and, outside the early models, the full format.
inline std::uint32_t m68k_indexed_ea(std::uint32_t base) {
    std::uint32_t ext = m68k_fetch_imm_16();
    const std::uint32_t model = m68k_cpu.model_bit;
    if (!(model & m68k_model_early) && (ext & 0x100)) [[unlikely]]
        return m68k_indexed_ea_full(base, ext);
    std::uint32_t index = m68k_cpu.regs[ext >> 12];
    if (!(ext & 0x800)) index = m68k_sext_16(index);
    if (model & m68k_model_020_class) index <<= (ext >> 9) & 3;
    return base + m68k_sext_8(ext) + index;
}

inline std::uint32_t m68k_read_ai_16() { return m68k_read_16(m68k_ay()); }
inline std::uint32_t m68k_read_ai_32() { return m68k_read_32(m68k_ay()); }
inline std::uint32_t m68k_read_pi_8() { std::uint32_t a = m68k_ay(); m68k_ay() = a + 1; return m68k_read_8(a); }
inline std::uint32_t m68k_read_pi_16() { std::uint32_t a = m68k_ay(); m68k_ay() = a + 2; return m68k_read_16(a); }
inline std::uint32_t m68k_read_pi_32() { std::uint32_t a = m68k_ay(); m68k_ay() = a + 4; return m68k_read_32(a); }
inline std::uint32_t m68k_read_pd_8() { return m68k_read_8(m68k_ay() -= 1); }
inline std::uint32_t m68k_read_pd_16() { return m68k_read_16(m68k_ay() -= 2); }
inline std::uint32_t m68k_read_pd_32() { return m68k_read_32(m68k_ay() -= 4); }
inline std::uint32_t m68k_read_ix_8() { return m68k_read_8(m68k_indexed_ea(m68k_ay())); }
inline std::uint32_t m68k_read_ix_16() { return m68k_read_16(m68k_indexed_ea(m68k_ay())); }
inline std::uint32_t m68k_read_ix_32() { return m68k_read_32(m68k_indexed_ea(m68k_ay())); }
inline std::uint32_t m68k_read_di_8() { std::uint32_t b = m68k_ay(); return m68k_read_8(b + m68k_sext_16(m68k_fetch_imm_16())); }
inline std::uint32_t m68k_read_di_16() { std::uint32_t b = m68k_ay(); return m68k_read_16(b + m68k_sext_16(m68k_fetch_imm_16())); }
inline std::uint32_t m68k_read_di_32() { std::uint32_t b = m68k_ay(); return m68k_read_32(b + m68k_sext_16(m68k_fetch_imm_16())); }
inline std::uint32_t m68k_read_pcdi_16() { std::uint32_t b = m68k_cpu.pc; return m68k_read_16(b + m68k_sext_16(m68k_fetch_imm_16())); }
inline std::uint32_t m68k_read_pcdi_32() { std::uint32_t b = m68k_cpu.pc; return m68k_read_32(b + m68k_sext_16(m68k_fetch_imm_16())); }
inline std::uint32_t m68k_read_pcix_32() { return m68k_read_32(m68k_indexed_ea(m68k_cpu.pc)); }

// ---- status register ----------------------------------------------------------------------

inline std::uint32_t m68k_compose_sr(const m68k_core_context& c) {
    return c.flag_t1 | c.flag_t0 | (c.flag_s << 11) | (c.flag_m << 11) | c.int_mask |
           ((c.flag_x >> 4) & 0x10) | ((c.flag_n >> 4) & 0x08) | (c.flag_not_z ? 0 : 0x04) |
           ((c.flag_v >> 6) & 0x02) | ((c.flag_c >> 8) & 0x01);
}
inline std::uint32_t m68k_get_sr() { return m68k_compose_sr(m68k_cpu); }
inline std::uint32_t m68k_sp_slot() { return m68k_cpu.flag_s | ((m68k_cpu.flag_s >> 1) & m68k_cpu.flag_m); }
// Trace, mask and condition codes only; S and M stay (no stack swap).
void m68k_set_sr_flags(std::uint32_t v);
void m68k_set_sr(std::uint32_t v);
// X, N, Z, V, C from bits 4-0; the rest of the value is ignored.
inline void m68k_set_ccr(std::uint32_t v) {
    m68k_core_context& c = m68k_cpu;
    c.flag_x = (v << 4) & 0x100;
    c.flag_n = (v << 4) & 0x80;
    c.flag_not_z = (v & 4) ? 0 : 1;
    c.flag_v = (v << 6) & 0x80;
    c.flag_c = (v << 8) & 0x100;
}
void m68k_scc_true_dn();

// The sixteen conditions of Bcc, DBcc, Scc and TRAPcc on the held flags.
template <unsigned CC> inline bool m68k_condition() {
    const m68k_core_context& c = m68k_cpu;
    const bool carry = c.flag_c & 0x100, zero = c.flag_not_z == 0, neg = c.flag_n & 0x80, over = c.flag_v & 0x80;
    const bool less = (c.flag_n ^ c.flag_v) & 0x80;
    static_assert(CC < 16);
    switch (CC) {
        case 0: return true;
        case 1: return false;
        case 2: return !carry && !zero;
        case 3: return carry || zero;
        case 4: return !carry;
        case 5: return carry;
        case 6: return !zero;
        case 7: return zero;
        case 8: return !over;
        case 9: return over;
        case 10: return !neg;
        case 11: return neg;
        case 12: return !less;
        case 13: return less;
        case 14: return !less && !zero;
        default: return less || zero;
    }
}
bool m68k_condition_true(std::uint32_t cc);

// A 16-bit displacement, relative to its own word.
inline void m68k_branch_word() {
    const std::uint32_t base = m68k_cpu.pc;
    m68k_cpu.pc = base + m68k_sext_16(m68k_fetch_imm_16());
}
inline void m68k_dbcc_branch() {
    m68k_branch_word();
    m68k::cycles_remaining -= m68k_cpu.dbcc_no_expire_adj;
}

struct m68k_bitfield_image {
    std::uint32_t field;
    std::uint32_t raw;
    std::uint32_t fifth;
};
m68k_bitfield_image m68k_bitfield_read_mem(std::uint32_t a, std::uint32_t offset, std::uint32_t width);
void m68k_bitfield_write_mem(std::uint32_t a, std::uint32_t offset, std::uint32_t width, std::uint32_t image,
                             std::uint32_t raw, std::uint32_t fifth);

// ---- exceptions ---------------------------------------------------------------------------

std::uint32_t m68k_exception_enter();
void m68k_push_exception_frame(std::uint32_t pc, std::uint32_t sr, std::uint32_t vector);
void m68k_raise_illegal_instruction();
void m68k_raise_privilege_violation();
void m68k_raise_vector_exception(std::uint32_t vector);
void m68k_raise_chk_exception();
void m68k_raise_trapv_exception();
void m68k_raise_format_error();
void m68k_illegal_opcode_handler();
void m68k_line_a_handler();
void m68k_line_f_handler();
void m68k_trap_handler();
void m68k_core_service_interrupt(int level);
void m68k_poll_pending_interrupt();
