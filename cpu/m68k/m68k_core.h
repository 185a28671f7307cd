// 680x0 interpreter: one process-global CPU context driven through free functions.
#pragma once

#include <cstddef>
#include <cstdint>

// Model selector; each model is held in the context as a one-hot `model_bit`.
enum m68k_cpu_type : std::uint32_t {
    M68000 = 1,
    M68010 = 2,
    M68EC020 = 3,
    M68020 = 4,
    M68EC030 = 5,
    M68030 = 6,
    M68EC040 = 7,
    M68LC040 = 8,
    M68040 = 9,
    SCC68070 = 10,
};

// Model tests used by handlers and exception code.
inline constexpr std::uint32_t m68k_model_68000 = 0x001;           // exactly the 68000
inline constexpr std::uint32_t m68k_model_early = 0x005;           // 68000, 68010
inline constexpr std::uint32_t m68k_model_68020 = 0x018;           // 68EC020, 68020
inline constexpr std::uint32_t m68k_model_020_class = 0x3F8;       // 68EC020 .. 68040
inline constexpr std::uint32_t m68k_model_010_or_later = 0x3FC;    // 68010 and the 68020 class

struct m68k_core_context {
    std::uint32_t model_bit;
    std::uint32_t regs[16];  // D0-D7, A0-A7; A7 is always the active stack pointer
    std::uint32_t insn_pc;
    std::uint32_t pc;
    std::uint32_t sp_bank[7];  // slot 0 USP, 4 ISP, 6 MSP
    std::uint32_t vbr;
    std::uint32_t sfc;
    std::uint32_t dfc;
    std::uint32_t cacr;
    std::uint32_t caar;
    std::uint32_t ir;
    std::uint32_t flag_t1;  // 0 or 0x8000
    std::uint32_t flag_t0;  // 0 or 0x4000
    std::uint32_t flag_s;   // 0 or 4
    std::uint32_t flag_m;   // 0 or 2
    std::uint32_t flag_x;   // bit 8
    std::uint32_t flag_n;   // bit 7
    std::uint32_t flag_not_z;  // Z set exactly when 0
    std::uint32_t flag_v;   // bit 7
    std::uint32_t flag_c;   // bit 8
    std::uint32_t int_mask;   // level << 8
    std::uint32_t irq_level;  // level << 8
    std::uint32_t stop_state;  // bit 0 stopped, bit 1 halted
    std::uint32_t address_mask;
    std::uint32_t sr_mask;
    std::uint32_t pmmu_present;
    std::uint32_t pmmu_enabled;
    std::uint32_t reset_cycles_pending;
    std::int32_t bcc_b_not_taken_adj;
    std::int32_t bcc_w_not_taken_adj;
    std::int32_t dbcc_no_expire_adj;
    std::int32_t dbcc_expire_adj;
    std::int32_t scc_true_adj;
    std::int32_t movem_w_shift;
    std::int32_t movem_l_shift;
    std::int32_t shift_cycle_shift;
    std::int32_t reset_insn_cycles;
    std::uint32_t virq_lines;
    std::uint32_t nmi_pending;
    std::uint32_t mmu_crp_aptr;
    std::uint32_t mmu_crp_limit;
    std::uint32_t mmu_srp_aptr;
    std::uint32_t mmu_srp_limit;
    std::uint32_t mmu_tc;
    std::uint16_t mmu_sr;
    const std::uint8_t* insn_cycle_table;       // 65,536 base counts of the model column
    const std::uint8_t* exception_cycle_table;  // 256 counts by vector
};

// The memory a board offers its 680x0. Addresses arrive translated and masked; word and long
// accesses may be odd.
class m68k_memory {
public:
    virtual ~m68k_memory() = default;
    virtual std::uint32_t read8(std::uint32_t address) = 0;
    virtual std::uint32_t read16(std::uint32_t address) = 0;
    virtual std::uint32_t read32(std::uint32_t address) = 0;
    virtual void write8(std::uint32_t address, std::uint32_t value) = 0;
    virtual void write16(std::uint32_t address, std::uint32_t value) = 0;
    virtual void write32(std::uint32_t address, std::uint32_t value) = 0;

    // Makes `memory` (or none) the calling thread's current memory; takes no ownership.
    static void make_current(m68k_memory* memory) noexcept;
    static m68k_memory* current() noexcept;
};

// Instruction-word reads for the disassembler through the calling thread's current memory; 0 when
// none is current.
std::uint32_t m68k_bus_dasm_read16(std::uint32_t address);
std::uint32_t m68k_bus_dasm_read32(std::uint32_t address);

// Context and models.
void m68k_core_set_cpu_type(std::uint32_t model);
std::uint32_t m68k_core_get_reg(const m68k_core_context* saved, int reg);
void m68k_core_set_reg(int reg, std::uint32_t value);
std::size_t m68k_core_context_size();
std::size_t m68k_core_get_context(m68k_core_context* destination);
void m68k_core_set_context(const m68k_core_context* source);

// Control interface.
void m68k_core_init();
void m68k_core_pulse_reset();
std::int32_t m68k_core_execute(std::int32_t budget);
void m68k_core_set_irq(int level);
void m68k_core_set_virq(int line, bool asserted);
int m68k_core_get_virq(int line);
std::int32_t m68k_core_cycles_run();
std::int32_t m68k_core_cycles_remaining();
void m68k_core_modify_timeslice(std::int32_t delta);
void m68k_core_end_timeslice();
void m68k_core_pulse_halt();
