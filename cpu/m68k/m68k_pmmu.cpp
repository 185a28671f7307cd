// The PMMU of the 68030 and 68040 models: PMOVE to and from TC, CRP, SRP and MMUSR, a three-level
// table walk without limits, protection or a translation cache, and the texts of the PMMU
// instructions it does not carry out. A walk or an operand it cannot handle halts the CPU.
#include <cstdarg>
#include <cstdio>

#include "cpu/m68k/m68k_internal.h"

namespace m68k {
// Moves the PMMU registers to and from operands, translates addresses through the tables they
// describe, and reports what it cannot do. The instruction decoder fills the translation control
// and root pointers, which the walk later reads from m68k_cpu. Unsupported instructions only print
// a message, but an unusable table or operand form goes through m68k_mmu_fault, which sets this
// flag, detaches the memory map and exhausts the cycle budget. While the flag is set, further
// faults are ignored and translations return 0, until m68k_end_mmu_fault restores the map.
bool mmu_fault;
}  // namespace m68k

namespace {

constexpr int message_limit = 100;
// Indexed by the numeric value of the message kind, as is the name table, so the two must keep the
// same order.
int message_counts[2];
const char* const message_kind_names[2] = {"PFLUSH", "PMMU"};

void report_v(m68k_message_kind kind, const char* format, std::va_list args) {
    int& count = message_counts[static_cast<int>(kind)];
    if (count > message_limit) return;
    // Messages 1 to 100 print, the 101st call prints the notice instead, and the counter then
    // rests at 101, so it cannot overflow however many follow.
    if (count++ == message_limit) {
        std::fprintf(stderr, "680x0: further %s messages suppressed\n", message_kind_names[static_cast<int>(kind)]);
        return;
    }
    std::vfprintf(stderr, format, args);
    std::fputc('\n', stderr);
}

// Holds the detached map between a fault and its end, and is null otherwise.
m68k_memory* memory_before_fault;

}  // namespace

void m68k_report(m68k_message_kind kind, const char* format, ...) {
    std::va_list args;
    va_start(args, format);
    report_v(kind, format, args);
    va_end(args);
}

void m68k_reset_message_limits() {
    message_counts[0] = 0;
    message_counts[1] = 0;
}

void m68k_mmu_fault(const char* format, ...) {
    // Only the first fault counts. A second pass would save the already null map over the real
    // one, and the end of the fault could not bring it back.
    if (m68k::mmu_fault) return;
    std::va_list args;
    va_start(args, format);
    report_v(m68k_message_kind::pmmu, format, args);
    va_end(args);
    m68k::mmu_fault = true;
    m68k_cpu.stop_state |= 2;
    memory_before_fault = m68k_current_memory;
    m68k_current_memory = nullptr;
    // Far below zero, so whatever the handler still charges, the loop ends after it.
    m68k::cycles_remaining = -(1 << 30);
}

// Call this only after a fault: without one, the saved pointer is null and would replace the
// current map. Bit 1 of stop_state is left set, so ending the fault does not undo the halt.
void m68k_end_mmu_fault() {
    m68k_current_memory = memory_before_fault;
    memory_before_fault = nullptr;
    m68k::mmu_fault = false;
    m68k::cycles_remaining = 0;
}

// ---- table walk ----

namespace {

// Index of `width` bits after the first `skip` bits of a; skip + width stays below 32 here.
inline std::uint32_t index_of(std::uint32_t a, std::uint32_t skip, std::uint32_t width) {
    // A zero width would shift by 32, which is undefined in C++. An unused level therefore reads
    // entry 0 of its table.
    if (width == 0) return 0;
    // The left shift drops the bits already used: 0x12345678 with skip 8 and width 4 becomes
    // 0x34567800, then 3.
    return (a << skip) >> (32 - width);
}

struct descriptor {
    // 0 is invalid, 1 is a page that ends the walk, and 2 or 3 point to a further table of 4-byte
    // or 8-byte entries.
    std::uint32_t type;
    std::uint32_t address;
};

// One table entry; `table_type` 2 is 4-byte descriptors, 3 is 8-byte ones.
descriptor read_entry(std::uint32_t table, std::uint32_t table_type, std::uint32_t index) {
    if (table_type == 2) {
        const std::uint32_t d = m68k_bus_read32(table + 4 * index);
        // A short entry packs type and address in one word, so the address still carries the type
        // bits; the callers mask them off.
        return {d & 3, d};
    }
    const std::uint32_t first = m68k_bus_read32(table + 8 * index);
    // A long entry has its type in the first word and its address in the second.
    return {first & 3, m68k_bus_read32(table + 8 * index + 4)};
}

inline std::uint32_t page(std::uint32_t descriptor_address, std::uint32_t a, std::uint32_t used) {
    // The bits of a that no index consumed become the offset. With 20 bits used, entry 0x00345001
    // and address 0x12345678 give 0x00345000 + 0x678 = 0x00345678. A page found at an earlier
    // level keeps more offset bits; used must stay below 32 for the shift.
    return (descriptor_address & ~0xFFu) + (a & (0xFFFFFFFFu >> used));
}

}  // namespace

std::uint32_t m68k_pmmu_translate(std::uint32_t a) {
    if (m68k::mmu_fault) return 0;
    const m68k_core_context& c = m68k_cpu;
    // The supervisor root applies only when its enable bit is set in the control register and the
    // CPU is in supervisor state; otherwise both states share the other root.
    const bool supervisor_root = (c.mmu_tc & 0x02000000) && c.flag_s;
    const std::uint32_t root_type = (supervisor_root ? c.mmu_srp_limit : c.mmu_crp_limit) & 3;
    const std::uint32_t root_table = (supervisor_root ? c.mmu_srp_aptr : c.mmu_crp_aptr) & ~3u;
    // These are the count of leading bits to ignore and the index widths of the three levels.
    // Control bits 0x8840 give 0, 8, 8 and 4, splitting 0x12345678 into indexes 0x12, 0x34 and 5
    // with offset 0x678.
    const std::uint32_t is = (c.mmu_tc >> 16) & 15, tia = (c.mmu_tc >> 12) & 15;
    const std::uint32_t tib = (c.mmu_tc >> 8) & 15, tic = (c.mmu_tc >> 4) & 15;

    std::uint32_t used = is + tia;
    // The root must point to a table, so a page type is refused here, though it is accepted at the
    // levels below.
    if ((root_type != 2 && root_type != 3) || used >= 32) {
        m68k_mmu_fault("680x0 PMMU: Unhandled root mode");
        return 0;
    }
    const descriptor level_a = read_entry(root_table, root_type, index_of(a, is, tia));
    if (level_a.type == 1) return page(level_a.address, a, used);
    // The width check comes before the next index is taken, which keeps the shifts in index_of and
    // page in range.
    if (level_a.type == 0 || used + tib >= 32) {
        m68k_mmu_fault("680x0 PMMU: Unhandled Table A mode %d (addr_in %08x)", static_cast<int>(level_a.type), a);
        return 0;
    }
    // Each level's type sets the entry size of the next table, and the low four bits are cleared
    // from the table address.
    const descriptor level_b = read_entry(level_a.address & ~15u, level_a.type, index_of(a, used, tib));
    used += tib;
    if (level_b.type == 1) return page(level_b.address, a, used);
    if (level_b.type == 0 || used + tic >= 32) {
        m68k_mmu_fault("680x0 PMMU: Unhandled Table B mode %d (addr_in %08x PC %x)", static_cast<int>(level_b.type), a,
                       c.pc);
        return 0;
    }
    const descriptor level_c = read_entry(level_b.address & ~15u, level_b.type, index_of(a, used, tic));
    used += tic;
    // The third level is the last, so anything but a page here is a fault.
    if (level_c.type == 1) return page(level_c.address, a, used);
    m68k_mmu_fault("680x0 PMMU: Unhandled Table B mode %d (addr_in %08x PC %x)", static_cast<int>(level_b.type), a, c.pc);
    return 0;
}

// ---- PMOVE operands ----

namespace {

// The values index both operand_names and accepted, so the three must keep the same order.
enum class operand_kind { read_32, write_32, read_64, write_64 };

const char* const operand_names[4] = {"READ_EA_32", "WRITE_EA_32", "READ_EA_64", "WRITE_EA_64"};

// Bits of each routine's accepted forms: 0-6 the register modes, 8 + reg the mode-7 forms.
constexpr std::uint32_t accepted[4] = {
    0x7D | 1u << 8 | 1u << 9 | 1u << 10 | 1u << 12,  // Dn, (An) .. (d8,An,Xn), abs.W, abs.L, (d16,PC), #data
    0x7F | 1u << 9 | 1u << 10,                       // Dn, An, (An) .. (d8,An,Xn), abs.L, (d16,PC)
    0x7C | 1u << 9 | 1u << 10 | 1u << 12,            // (An) .. (d8,An,Xn), abs.L, (d16,PC), #data
    0x7C | 1u << 9 | 1u << 10,                       // (An) .. (d8,An,Xn), abs.L, (d16,PC)
};

// Returns true after raising the fault, and callers then stop before fetching or moving anything.
// The value is used only in the text for 64-bit writes.
bool refuse(operand_kind kind, std::uint64_t value) {
    const std::uint32_t mode = (m68k_cpu.ir >> 3) & 7, reg = m68k_cpu.ir & 7;
    // Mode 7 spreads over its register field: (xxx).L is mode 7, register 1, so bit 9.
    const std::uint32_t bit = mode < 7 ? mode : 8 + reg;
    if (bit < 32 && (accepted[static_cast<int>(kind)] >> bit) & 1) return false;
    if (kind == operand_kind::write_64)
        m68k_mmu_fault("M68kFPU: %s: unhandled mode %d, reg %d, data %08X%08X at %08X", operand_names[3], static_cast<int>(mode),
                       static_cast<int>(reg), static_cast<std::uint32_t>(value >> 32), static_cast<std::uint32_t>(value),
                       m68k_cpu.pc);
    else
        m68k_mmu_fault("M68kFPU: %s: unhandled mode %d, reg %d at %08X", operand_names[static_cast<int>(kind)],
                       static_cast<int>(mode), static_cast<int>(reg), m68k_cpu.pc);
    return true;
}

// The address of a memory form; (An)+ and -(An) step by the operand size.
std::uint32_t operand_address(std::uint32_t size) {
    const std::uint32_t mode = (m68k_cpu.ir >> 3) & 7, reg = m68k_cpu.ir & 7;
    std::uint32_t& an = m68k_cpu.regs[8 + reg];
    switch (mode) {
        case 2: return an;
        case 3: {
            const std::uint32_t a = an;
            an = a + size;
            return a;
        }
        // The register drops before use, so -(An) from 0x1000 with size 8 addresses 0x0FF8, while
        // (An)+ returns the address from before its step.
        case 4: return an -= size;
        case 5: {
            const std::uint32_t base = an;
            return base + m68k_sext_16(m68k_fetch_imm_16());
        }
        case 6: return m68k_indexed_ea(an);
        default: break;
    }
    switch (reg) {
        case 0: return m68k_sext_16(m68k_fetch_imm_16());
        case 1: return m68k_fetch_imm_32();
        default: {
            // The PC is copied before the fetch advances it, so the displacement counts from its
            // own extension word.
            const std::uint32_t base = m68k_cpu.pc;
            return base + m68k_sext_16(m68k_fetch_imm_16());
        }
    }
}

bool immediate_form() { return (m68k_cpu.ir & 0x3F) == 0x3C; }

bool read_32(std::uint32_t& out) {
    if (refuse(operand_kind::read_32, 0)) return false;
    const std::uint32_t mode = (m68k_cpu.ir >> 3) & 7;
    if (mode == 0) out = m68k_dy();
    else if (immediate_form()) out = m68k_fetch_imm_32();
    else out = m68k_read_32(operand_address(4));
    return true;
}

void write_32(std::uint32_t v) {
    if (refuse(operand_kind::write_32, v)) return;
    const std::uint32_t mode = (m68k_cpu.ir >> 3) & 7;
    if (mode == 0) m68k_dy() = v;
    else if (mode == 1) m68k_ay() = v;
    else m68k_write_32(operand_address(4), v);
}

bool read_64(std::uint64_t& out) {
    if (refuse(operand_kind::read_64, 0)) return false;
    std::uint32_t high, low;
    if (immediate_form()) {
        // The high half comes first in the instruction stream, so the two fetches need separate
        // statements to fix their order.
        high = m68k_fetch_imm_32();
        low = m68k_fetch_imm_32();
    } else {
        const std::uint32_t a = operand_address(8);
        high = m68k_read_32(a);
        low = m68k_read_32(a + 4);
    }
    out = std::uint64_t{high} << 32 | low;
    return true;
}

void write_64(std::uint64_t v) {
    if (refuse(operand_kind::write_64, v)) return;
    const std::uint32_t a = operand_address(8);
    m68k_write_32(a, static_cast<std::uint32_t>(v >> 32));
    m68k_write_32(a + 4, static_cast<std::uint32_t>(v));
}

void pmove_root(std::uint32_t& limit, std::uint32_t& pointer, bool to_memory) {
    // The limit word, which also holds the root type, is the high half of the operand and the
    // pointer the low half. A refused read leaves both registers as they were.
    if (to_memory) return write_64(std::uint64_t{limit} << 32 | pointer);
    std::uint64_t v;
    if (!read_64(v)) return;
    limit = static_cast<std::uint32_t>(v >> 32);
    pointer = static_cast<std::uint32_t>(v);
}

}  // namespace

void m68k_pmmu_instruction() {
    m68k_core_context& c = m68k_cpu;
    constexpr auto pmmu = m68k_message_kind::pmmu;
    // PBcc is recognised by its opcode alone, so it is tested before the extension word is
    // fetched.
    if ((c.ir & 0xFF80) == 0xF080) return m68k_report(pmmu, "680x0: unhandled PBcc");
    const std::uint32_t w = m68k_fetch_imm_16();
    // This test must stay ahead of the PFLUSH one, whose looser mask also accepts PLOAD words such
    // as 0x2010.
    if ((w & 0xFDE0) == 0x2000) return m68k_report(pmmu, "680x0: unhandled PLOAD");
    if ((w & 0xE200) == 0x2000) return m68k_report(pmmu, "680x0: unhandled PFLUSH PC=%x", c.pc);
    if (w == 0xA000) return m68k_report(pmmu, "680x0: unhandled PFLUSHR");
    if (w == 0x2800) return m68k_report(pmmu, "680x0: unhandled PVALID1");
    if ((w & 0xFFF8) == 0x2C00) return m68k_report(pmmu, "680x0: unhandled PVALID2");
    if ((w & 0xE000) == 0x8000) return m68k_report(pmmu, "680x0: unhandled PTEST");
    // Bits 15-13 give the mode, bits 12-10 the register and bit 9 the direction: 0x4200 stores TC,
    // and 0x4C00 loads CRP.
    const std::uint32_t mode = w >> 13, reg = (w >> 10) & 7;
    const bool to_memory = w & 0x200;
    if (mode == 0 || mode == 2) {
        switch (reg) {
            case 0:
                if (to_memory) {
                    write_32(c.mmu_tc);
                } else if (std::uint32_t v; read_32(v)) {
                    // Both fields change only after the operand has been read, so the read itself
                    // still runs under the old setting. Bit 31 turns translation on, and the
                    // separate flag must follow each load of TC.
                    c.mmu_tc = v;
                    c.pmmu_enabled = v >> 31;
                }
                return;
            case 2: return pmove_root(c.mmu_srp_limit, c.mmu_srp_aptr, to_memory);
            case 3: return pmove_root(c.mmu_crp_limit, c.mmu_crp_aptr, to_memory);
            default:
                return m68k_report(pmmu, to_memory ? "680x0: PMOVE from unknown MMU register %x, PC %x"
                                                   : "680x0: PMOVE to unknown MMU register %x, PC %x",
                                   reg, c.pc);
        }
    }
    if (mode == 3) {
        if (to_memory) {
            write_32(c.mmu_sr);
        } else if (std::uint32_t v; read_32(v)) {
            c.mmu_sr = static_cast<std::uint16_t>(v);
        }
        return;
    }
    m68k_report(pmmu, "680x0: unknown PMOVE mode %x (modes %04x) (PC %x)", mode, w, c.pc);
}
