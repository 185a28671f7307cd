// The MIPS interpreter: one switch-decoded instruction per step, a fixed cycle charge each, the
// reduced COP0 (Count/Compare timer, Status, Cause, EPC) and the trace switches KI_WATCH,
// KI_TRACE_EXC and KI_TRAP_OP, read once per process.
#include "boards/wolfunit/mips_cpu.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

namespace {

constexpr uint32_t status_ie = 1u << 0;
constexpr uint32_t status_exl = 1u << 1;
constexpr uint32_t status_erl = 1u << 2;
constexpr uint32_t status_bev = 1u << 22;
constexpr uint32_t cause_bd = 1u << 31;
constexpr uint32_t cause_ip3 = 1u << 11;
constexpr uint32_t cause_ip7 = 1u << 15;

struct trace_state {
    bool loaded = false;
    bool watch = false;
    uint32_t watch_address = 0;
    bool watch_printed = false;
    bool trace_exceptions = false;
    int exceptions_traced = 0;
    bool trap_ops = false;
    uint64_t reported_special = 0;
    uint64_t reported_primary = 0;
};

trace_state trace;

void load_trace_switches() {
    if (trace.loaded) return;
    trace.loaded = true;
    if (const char* w = std::getenv("KI_WATCH")) {
        char* end = nullptr;
        unsigned long value = std::strtoul(w, &end, 16);
        if (end != w && *end == '\0') {
            trace.watch = true;
            trace.watch_address = static_cast<uint32_t>(value);
        }
    }
    trace.trace_exceptions = std::getenv("KI_TRACE_EXC") != nullptr;
    trace.trap_ops = std::getenv("KI_TRAP_OP") != nullptr;
}

inline uint64_t sext32(uint32_t v) { return static_cast<uint64_t>(static_cast<int64_t>(static_cast<int32_t>(v))); }
inline uint32_t low(uint64_t v) { return static_cast<uint32_t>(v); }
inline int32_t slow(uint64_t v) { return static_cast<int32_t>(static_cast<uint32_t>(v)); }

inline uint32_t load_le32(const uint8_t* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}
inline void store_le32(uint8_t* p, uint32_t v) {
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
    p[2] = uint8_t(v >> 16);
    p[3] = uint8_t(v >> 24);
}

// The region holding `physical`, or null; the caller's access never crosses an 8-byte boundary.
inline const mips_memory_region* find_region(const mips_cpu* cpu, uint32_t physical) {
    for (int i = 0; i < cpu->region_count; ++i) {
        const mips_memory_region& r = cpu->regions[i];
        if (physical - r.base < r.size) return &r;
    }
    return nullptr;
}

inline uint32_t bus_read32(mips_cpu* cpu, uint32_t address) {
    uint32_t p = mips_physical_address(address) & ~3u;
    if (const mips_memory_region* r = find_region(cpu, p)) return load_le32(r->data + (p - r->base));
    return cpu->read32(cpu->context, p);
}
inline uint16_t bus_read16(mips_cpu* cpu, uint32_t address) {
    uint32_t p = mips_physical_address(address) & ~1u;
    if (const mips_memory_region* r = find_region(cpu, p)) {
        const uint8_t* b = r->data + (p - r->base);
        return uint16_t(b[0] | b[1] << 8);
    }
    return cpu->read16(cpu->context, p);
}
inline uint8_t bus_read8(mips_cpu* cpu, uint32_t address) {
    uint32_t p = mips_physical_address(address);
    if (const mips_memory_region* r = find_region(cpu, p)) return r->data[p - r->base];
    return cpu->read8(cpu->context, p);
}
inline void bus_write32(mips_cpu* cpu, uint32_t address, uint32_t value) {
    uint32_t p = mips_physical_address(address) & ~3u;
    const mips_memory_region* r = find_region(cpu, p);
    if (r && r->writable) {
        store_le32(r->data + (p - r->base), value);
        return;
    }
    cpu->write32(cpu->context, p, value);
}
inline void bus_write16(mips_cpu* cpu, uint32_t address, uint16_t value) {
    uint32_t p = mips_physical_address(address) & ~1u;
    const mips_memory_region* r = find_region(cpu, p);
    if (r && r->writable) {
        uint8_t* b = r->data + (p - r->base);
        b[0] = uint8_t(value);
        b[1] = uint8_t(value >> 8);
        return;
    }
    cpu->write16(cpu->context, p, value);
}
inline void bus_write8(mips_cpu* cpu, uint32_t address, uint8_t value) {
    uint32_t p = mips_physical_address(address);
    const mips_memory_region* r = find_region(cpu, p);
    if (r && r->writable) {
        r->data[p - r->base] = value;
        return;
    }
    cpu->write8(cpu->context, p, value);
}

inline void set_reg(mips_cpu* cpu, uint32_t index, uint64_t value) {
    if (index != 0) cpu->gpr[index] = value;
}

void report_unimplemented_primary(uint32_t op, uint32_t pc) {
    if (!trace.trap_ops || (trace.reported_primary >> op & 1)) return;
    trace.reported_primary |= uint64_t(1) << op;
    std::fprintf(stderr, "[UNIMPL] primary op 0x%02X at pc=0x%08X\n", op, pc);
}

void report_unimplemented_special(uint32_t fn, uint32_t pc) {
    if (!trace.trap_ops || (trace.reported_special >> fn & 1)) return;
    trace.reported_special |= uint64_t(1) << fn;
    std::fprintf(stderr, "[UNIMPL] special fn 0x%02X at pc=0x%08X\n", fn, pc);
}

void print_watch(mips_cpu* cpu) {
    trace.watch_printed = true;
    for (uint32_t i = 0; i < 36; ++i) {
        uint32_t address = trace.watch_address - 24 + i * 4;
        std::fprintf(stderr, "[W] %08X: %08X\n", address, bus_read32(cpu, address));
    }
}

// Steps 2 to 5 of exception entry, shared by exceptions and interrupts.
void enter_vector(mips_cpu* cpu, uint32_t code) {
    cpu->cause = (cpu->cause & ~(0x1Fu << 2)) | ((code & 0x1F) << 2);
    if (trace.trace_exceptions && trace.exceptions_traced < 40) {
        std::fprintf(stderr, "[EXC] #%d code=%u epc=0x%08X sr=0x%08X cause=0x%08X ip&im=0x%X\n",
                     trace.exceptions_traced, code, cpu->epc, cpu->status, cpu->cause,
                     cpu->cause & cpu->status & 0xFC00);
        ++trace.exceptions_traced;
    }
    uint32_t vector = (cpu->status & status_bev) ? 0xBFC00380u : 0x80000180u;
    cpu->pc = vector;
    cpu->next_pc = vector + 4;
    cpu->status |= status_exl;
}

inline void branch(mips_cpu* cpu, bool taken, uint32_t word) {
    if (taken) cpu->next_pc = cpu->current_pc + 4 + (static_cast<uint32_t>(static_cast<int16_t>(word)) << 2);
}

inline void branch_likely(mips_cpu* cpu, bool taken, uint32_t word) {
    if (taken) {
        branch(cpu, true, word);
    } else {
        cpu->pc = cpu->current_pc + 8;
        cpu->next_pc = cpu->current_pc + 12;
    }
}

// The signed 32-bit sum or difference, or false on overflow.
inline bool add32(int32_t a, int32_t b, uint32_t& out) {
    int32_t r;
    if (__builtin_add_overflow(a, b, &r)) return false;
    out = static_cast<uint32_t>(r);
    return true;
}
inline bool sub32(int32_t a, int32_t b, uint32_t& out) {
    int32_t r;
    if (__builtin_sub_overflow(a, b, &r)) return false;
    out = static_cast<uint32_t>(r);
    return true;
}

inline uint32_t execute_special(mips_cpu* cpu, uint32_t word) {
    const uint32_t rs = word >> 21 & 31, rt = word >> 16 & 31, rd = word >> 11 & 31, sa = word >> 6 & 31;
    const uint32_t fn = word & 63;
    uint64_t* g = cpu->gpr;
    switch (fn) {
    case 0x00: set_reg(cpu, rd, sext32(low(g[rt]) << sa)); return 1;
    case 0x02: set_reg(cpu, rd, sext32(low(g[rt]) >> sa)); return 1;
    case 0x03: set_reg(cpu, rd, sext32(static_cast<uint32_t>(slow(g[rt]) >> sa))); return 1;
    case 0x04: set_reg(cpu, rd, sext32(low(g[rt]) << (g[rs] & 31))); return 1;
    case 0x06: set_reg(cpu, rd, sext32(low(g[rt]) >> (g[rs] & 31))); return 1;
    case 0x07: set_reg(cpu, rd, sext32(static_cast<uint32_t>(slow(g[rt]) >> (g[rs] & 31)))); return 1;
    case 0x08: cpu->next_pc = low(g[rs]); return 1;
    case 0x09:
        set_reg(cpu, rd, uint64_t(cpu->current_pc + 8));
        cpu->next_pc = low(g[rs]);
        return 1;
    case 0x0C: mips_exception(cpu, 8); return 10;
    case 0x0D: mips_exception(cpu, 9); return 10;
    case 0x0F: return 1;
    case 0x10: set_reg(cpu, rd, cpu->hi); return 1;
    case 0x11: cpu->hi = g[rs]; return 1;
    case 0x12: set_reg(cpu, rd, cpu->lo); return 1;
    case 0x13: cpu->lo = g[rs]; return 1;
    case 0x14: set_reg(cpu, rd, g[rt] << (g[rs] & 63)); return 1;
    case 0x16: set_reg(cpu, rd, g[rt] >> (g[rs] & 63)); return 1;
    case 0x17: set_reg(cpu, rd, static_cast<uint64_t>(static_cast<int64_t>(g[rt]) >> (g[rs] & 63))); return 1;
    case 0x18: {
        int64_t p = int64_t(slow(g[rs])) * int64_t(slow(g[rt]));
        cpu->lo = sext32(static_cast<uint32_t>(p));
        cpu->hi = sext32(static_cast<uint32_t>(static_cast<uint64_t>(p) >> 32));
        return 5;
    }
    case 0x19: {
        uint64_t p = uint64_t(low(g[rs])) * uint64_t(low(g[rt]));
        cpu->lo = sext32(static_cast<uint32_t>(p));
        cpu->hi = sext32(static_cast<uint32_t>(p >> 32));
        return 5;
    }
    case 0x1A: {
        int32_t a = slow(g[rs]), b = slow(g[rt]);
        if (b == 0) return 36;
        if (a == INT32_MIN && b == -1) {
            cpu->lo = sext32(static_cast<uint32_t>(a));
            cpu->hi = 0;
        } else {
            cpu->lo = sext32(static_cast<uint32_t>(a / b));
            cpu->hi = sext32(static_cast<uint32_t>(a % b));
        }
        return 36;
    }
    case 0x1B: {
        uint32_t a = low(g[rs]), b = low(g[rt]);
        if (b == 0) return 36;
        cpu->lo = sext32(a / b);
        cpu->hi = sext32(a % b);
        return 36;
    }
    case 0x1C: {
        __int128 p = static_cast<__int128>(static_cast<int64_t>(g[rs])) * static_cast<int64_t>(g[rt]);
        cpu->lo = static_cast<uint64_t>(p);
        cpu->hi = static_cast<uint64_t>(static_cast<unsigned __int128>(p) >> 64);
        return 8;
    }
    case 0x1D: {
        unsigned __int128 p = static_cast<unsigned __int128>(g[rs]) * g[rt];
        cpu->lo = static_cast<uint64_t>(p);
        cpu->hi = static_cast<uint64_t>(p >> 64);
        return 8;
    }
    case 0x1E: {
        int64_t a = static_cast<int64_t>(g[rs]), b = static_cast<int64_t>(g[rt]);
        if (b == 0) return 68;
        if (a == INT64_MIN && b == -1) {
            cpu->lo = static_cast<uint64_t>(a);
            cpu->hi = 0;
        } else {
            cpu->lo = static_cast<uint64_t>(a / b);
            cpu->hi = static_cast<uint64_t>(a % b);
        }
        return 68;
    }
    case 0x1F: {
        uint64_t a = g[rs], b = g[rt];
        if (b == 0) return 68;
        cpu->lo = a / b;
        cpu->hi = a % b;
        return 68;
    }
    case 0x20: {
        uint32_t r;
        if (add32(slow(g[rs]), slow(g[rt]), r)) set_reg(cpu, rd, sext32(r));
        else mips_exception(cpu, 12);
        return 1;
    }
    case 0x21: set_reg(cpu, rd, sext32(low(g[rs]) + low(g[rt]))); return 1;
    case 0x22: {
        uint32_t r;
        if (sub32(slow(g[rs]), slow(g[rt]), r)) set_reg(cpu, rd, sext32(r));
        else mips_exception(cpu, 12);
        return 1;
    }
    case 0x23: set_reg(cpu, rd, sext32(low(g[rs]) - low(g[rt]))); return 1;
    case 0x24: set_reg(cpu, rd, g[rs] & g[rt]); return 1;
    case 0x25: set_reg(cpu, rd, g[rs] | g[rt]); return 1;
    case 0x26: set_reg(cpu, rd, g[rs] ^ g[rt]); return 1;
    case 0x27: set_reg(cpu, rd, ~(g[rs] | g[rt])); return 1;
    case 0x2A: set_reg(cpu, rd, slow(g[rs]) < slow(g[rt]) ? 1 : 0); return 1;
    case 0x2B: set_reg(cpu, rd, g[rs] < g[rt] ? 1 : 0); return 1;
    case 0x2C:
    case 0x2D: set_reg(cpu, rd, g[rs] + g[rt]); return 1;
    case 0x2E:
    case 0x2F: set_reg(cpu, rd, g[rs] - g[rt]); return 1;
    case 0x30: if (slow(g[rs]) >= slow(g[rt])) mips_exception(cpu, 13); return 1;
    case 0x31: if (g[rs] >= g[rt]) mips_exception(cpu, 13); return 1;
    case 0x32: if (slow(g[rs]) < slow(g[rt])) mips_exception(cpu, 13); return 1;
    case 0x33: if (g[rs] < g[rt]) mips_exception(cpu, 13); return 1;
    case 0x34: if (g[rs] == g[rt]) mips_exception(cpu, 13); return 1;
    case 0x36: if (g[rs] != g[rt]) mips_exception(cpu, 13); return 1;
    case 0x38: set_reg(cpu, rd, g[rt] << sa); return 1;
    case 0x3A: set_reg(cpu, rd, g[rt] >> sa); return 1;
    case 0x3B: set_reg(cpu, rd, static_cast<uint64_t>(static_cast<int64_t>(g[rt]) >> sa)); return 1;
    case 0x3C: set_reg(cpu, rd, g[rt] << (sa + 32)); return 1;
    case 0x3E: set_reg(cpu, rd, g[rt] >> (sa + 32)); return 1;
    case 0x3F: set_reg(cpu, rd, static_cast<uint64_t>(static_cast<int64_t>(g[rt]) >> (sa + 32))); return 1;
    default: report_unimplemented_special(fn, cpu->current_pc); return 1;
    }
}

inline void execute_regimm(mips_cpu* cpu, uint32_t word) {
    const uint32_t rs = word >> 21 & 31, rt = word >> 16 & 31;
    switch (rt) {
    case 0x00: branch(cpu, slow(cpu->gpr[rs]) < 0, word); break;
    case 0x01: branch(cpu, slow(cpu->gpr[rs]) >= 0, word); break;
    case 0x02: branch_likely(cpu, slow(cpu->gpr[rs]) < 0, word); break;
    case 0x03: branch_likely(cpu, slow(cpu->gpr[rs]) >= 0, word); break;
    case 0x10:
    case 0x11:
    case 0x12:
    case 0x13: {
        cpu->gpr[31] = uint64_t(cpu->current_pc + 8);
        bool negative = slow(cpu->gpr[rs]) < 0;
        bool taken = (rt & 1) ? !negative : negative;
        if (rt & 2) branch_likely(cpu, taken, word);
        else branch(cpu, taken, word);
        break;
    }
    default: break;
    }
}

inline void execute_cop0(mips_cpu* cpu, uint32_t word) {
    const uint32_t rs = word >> 21 & 31, rt = word >> 16 & 31, rd = word >> 11 & 31;
    if (rs == 0) {
        set_reg(cpu, rt, sext32(mips_read_cop0(cpu, rd)));
    } else if (rs == 4) {
        mips_write_cop0(cpu, rd, low(cpu->gpr[rt]));
    } else if ((word & (1u << 25)) && (word & 63) == 0x18) {
        cpu->status &= ~(status_exl | status_erl);
        cpu->pc = cpu->epc;
        cpu->next_pc = cpu->epc + 4;
    }
}

inline uint32_t execute(mips_cpu* cpu, uint32_t word) {
    const uint32_t op = word >> 26;
    const uint32_t rs = word >> 21 & 31, rt = word >> 16 & 31;
    uint64_t* g = cpu->gpr;
    const uint64_t imm = static_cast<uint64_t>(static_cast<int64_t>(static_cast<int16_t>(word)));
    const uint32_t uimm = word & 0xFFFF;
    const uint32_t ea = low(g[rs]) + static_cast<uint32_t>(imm);
    switch (op) {
    case 0x00: return execute_special(cpu, word);
    case 0x01: execute_regimm(cpu, word); return 1;
    case 0x03: g[31] = uint64_t(cpu->current_pc + 8); [[fallthrough]];
    case 0x02: cpu->next_pc = (cpu->pc & 0xF0000000u) | ((word & 0x03FFFFFFu) << 2); return 1;
    case 0x04: branch(cpu, g[rs] == g[rt], word); return 1;
    case 0x05: branch(cpu, g[rs] != g[rt], word); return 1;
    case 0x06: branch(cpu, slow(g[rs]) <= 0, word); return 1;
    case 0x07: branch(cpu, slow(g[rs]) > 0, word); return 1;
    case 0x08: {
        uint32_t r;
        if (add32(slow(g[rs]), static_cast<int32_t>(imm), r)) set_reg(cpu, rt, sext32(r));
        else mips_exception(cpu, 12);
        return 1;
    }
    case 0x09: set_reg(cpu, rt, sext32(low(g[rs]) + static_cast<uint32_t>(imm))); return 1;
    case 0x0A: set_reg(cpu, rt, slow(g[rs]) < static_cast<int32_t>(imm) ? 1 : 0); return 1;
    case 0x0B: set_reg(cpu, rt, g[rs] < imm ? 1 : 0); return 1;
    case 0x0C: set_reg(cpu, rt, g[rs] & uimm); return 1;
    case 0x0D: set_reg(cpu, rt, g[rs] | uimm); return 1;
    case 0x0E: set_reg(cpu, rt, g[rs] ^ uimm); return 1;
    case 0x0F: set_reg(cpu, rt, sext32(uimm << 16)); return 1;
    case 0x10: execute_cop0(cpu, word); return 1;
    case 0x11:
    case 0x12:
    case 0x13:
        if (!(cpu->status & (1u << (28 + (op - 0x10))))) mips_exception(cpu, 11);
        return 1;
    case 0x14: branch_likely(cpu, g[rs] == g[rt], word); return 1;
    case 0x15: branch_likely(cpu, g[rs] != g[rt], word); return 1;
    case 0x16: branch_likely(cpu, slow(g[rs]) <= 0, word); return 1;
    case 0x17: branch_likely(cpu, slow(g[rs]) > 0, word); return 1;
    case 0x18:
    case 0x19: set_reg(cpu, rt, g[rs] + imm); return 1;
    case 0x1A: {
        uint64_t v = g[rt];
        for (uint32_t i = 0; i <= (ea & 7); ++i) {
            uint32_t shift = (7 - i) * 8;
            v = (v & ~(uint64_t(0xFF) << shift)) | uint64_t(bus_read8(cpu, ea - i)) << shift;
        }
        set_reg(cpu, rt, v);
        return 1;
    }
    case 0x1B: {
        uint64_t v = g[rt];
        for (uint32_t j = 0; j <= 7 - (ea & 7); ++j) {
            uint32_t shift = j * 8;
            v = (v & ~(uint64_t(0xFF) << shift)) | uint64_t(bus_read8(cpu, ea + j)) << shift;
        }
        set_reg(cpu, rt, v);
        return 1;
    }
    case 0x20: { uint8_t v = bus_read8(cpu, ea); set_reg(cpu, rt, static_cast<uint64_t>(int64_t(int8_t(v)))); return 1; }
    case 0x21: { uint16_t v = bus_read16(cpu, ea); set_reg(cpu, rt, static_cast<uint64_t>(int64_t(int16_t(v)))); return 1; }
    case 0x22: {
        uint32_t word_in = bus_read32(cpu, ea), shift = 8 * (3 - (ea & 3));
        uint32_t mask = 0xFFFFFFFFu << shift;
        set_reg(cpu, rt, sext32(((word_in << shift) & mask) | (low(g[rt]) & ~mask)));
        return 1;
    }
    case 0x23:
    case 0x30: { uint32_t v = bus_read32(cpu, ea); set_reg(cpu, rt, sext32(v)); return 1; }
    case 0x24: { uint8_t v = bus_read8(cpu, ea); set_reg(cpu, rt, v); return 1; }
    case 0x25: { uint16_t v = bus_read16(cpu, ea); set_reg(cpu, rt, v); return 1; }
    case 0x26: {
        uint32_t word_in = bus_read32(cpu, ea), shift = 8 * (ea & 3);
        uint32_t mask = 0xFFFFFFFFu >> shift;
        set_reg(cpu, rt, sext32(((word_in >> shift) & mask) | (low(g[rt]) & ~mask)));
        return 1;
    }
    case 0x27: { uint32_t v = bus_read32(cpu, ea); set_reg(cpu, rt, v); return 1; }
    case 0x28: bus_write8(cpu, ea, uint8_t(g[rt])); return 1;
    case 0x29: bus_write16(cpu, ea, uint16_t(g[rt])); return 1;
    case 0x2A: {
        uint32_t word_in = bus_read32(cpu, ea), shift = 8 * (3 - (ea & 3));
        uint32_t mask = 0xFFFFFFFFu >> shift;
        bus_write32(cpu, ea, ((low(g[rt]) >> shift) & mask) | (word_in & ~mask));
        return 1;
    }
    case 0x2B: bus_write32(cpu, ea, low(g[rt])); return 1;
    case 0x2C:
        for (uint32_t i = 0; i <= (ea & 7); ++i) bus_write8(cpu, ea - i, uint8_t(g[rt] >> ((7 - i) * 8)));
        return 1;
    case 0x2D:
        for (uint32_t j = 0; j <= 7 - (ea & 7); ++j) bus_write8(cpu, ea + j, uint8_t(g[rt] >> (j * 8)));
        return 1;
    case 0x2E: {
        uint32_t word_in = bus_read32(cpu, ea), shift = 8 * (ea & 3);
        uint32_t mask = 0xFFFFFFFFu << shift;
        bus_write32(cpu, ea, ((low(g[rt]) << shift) & mask) | (word_in & ~mask));
        return 1;
    }
    case 0x2F: return 1;
    case 0x34:
    case 0x37: {
        uint32_t lo_word = bus_read32(cpu, ea);
        uint32_t hi_word = bus_read32(cpu, ea + 4);
        set_reg(cpu, rt, uint64_t(hi_word) << 32 | lo_word);
        return 1;
    }
    case 0x38:
        bus_write32(cpu, ea, low(g[rt]));
        set_reg(cpu, rt, 1);
        return 1;
    case 0x3C:
    case 0x3F:
        bus_write32(cpu, ea, low(g[rt]));
        bus_write32(cpu, ea + 4, static_cast<uint32_t>(g[rt] >> 32));
        if (op == 0x3C) set_reg(cpu, rt, 1);
        return 1;
    default: report_unimplemented_primary(op, cpu->current_pc); return 1;
    }
}

// Count, Compare and the interrupt test after every instruction.
inline void end_of_step(mips_cpu* cpu, uint32_t cycles) {
    uint32_t t = cpu->count_half + cycles;
    uint32_t old_count = cpu->count;
    cpu->count = old_count + (t >> 1);
    cpu->count_half = t & 1;
    if (cpu->compare_armed && static_cast<int32_t>(cpu->count - cpu->compare) >= 0 &&
        static_cast<int32_t>(old_count - cpu->compare) < 0) {
        cpu->cause |= cause_ip7;
        cpu->compare_armed = 0;
    }
    if ((cpu->cause & cpu->status & 0xFC00) == 0 || (cpu->status & 7) != status_ie) return;
    uint32_t vector = (cpu->status & status_bev) ? 0x1FC00380u : 0x00000180u;
    if (bus_read32(cpu, vector) == 0) return;
    if (cpu->next_pc != cpu->pc + 4) {
        cpu->cause |= cause_bd;
        cpu->epc = cpu->pc - 4;
    } else {
        cpu->cause &= ~cause_bd;
        cpu->epc = cpu->pc;
    }
    enter_vector(cpu, 0);
    cpu->cause &= ~cause_ip3;
}

inline uint32_t step_inline(mips_cpu* cpu) {
    const uint32_t current = cpu->pc;
    cpu->current_pc = current;
    cpu->pc = cpu->next_pc;
    cpu->next_pc += 4;
    const uint32_t word = bus_read32(cpu, current);
    if (trace.watch && !trace.watch_printed && current == trace.watch_address) print_watch(cpu);
    const uint32_t cycles = execute(cpu, word);
    end_of_step(cpu, cycles);
    return cycles;
}

}  // namespace

mips_cpu* mips_create(void* context, mips_read32_fn read32, mips_write32_fn write32, mips_read16_fn read16,
                      mips_write16_fn write16, mips_read8_fn read8, mips_write8_fn write8) {
    load_trace_switches();
    auto* cpu = new (std::nothrow) mips_cpu{};
    if (!cpu) return nullptr;
    cpu->context = context;
    cpu->read32 = read32;
    cpu->write32 = write32;
    cpu->read16 = read16;
    cpu->write16 = write16;
    cpu->read8 = read8;
    cpu->write8 = write8;
    mips_reset(cpu);
    return cpu;
}

void mips_destroy(mips_cpu* cpu) { delete cpu; }

void mips_reset(mips_cpu* cpu) {
    std::memset(cpu->gpr, 0, sizeof cpu->gpr);
    cpu->hi = cpu->lo = 0;
    cpu->pc = 0xBFC00000u;
    cpu->next_pc = 0xBFC00004u;
    cpu->status = 0x00400004u;
    cpu->cause = cpu->epc = cpu->count = cpu->count_half = 0;
    cpu->compare = 0xFFFFFFFFu;
    cpu->compare_armed = 0;
    cpu->config = 0;
    cpu->current_pc = 0;
}

uint32_t mips_step(mips_cpu* cpu) { return step_inline(cpu); }

uint64_t mips_run(mips_cpu* cpu, uint64_t cycles) {
    uint64_t total = 0;
    while (total < cycles) total += step_inline(cpu);
    return total;
}

void mips_set_memory(mips_cpu* cpu, const mips_memory_region* regions, int n) {
    cpu->region_count = 0;
    for (int i = 0; i < n && cpu->region_count < mips_max_regions; ++i) {
        const mips_memory_region& r = regions[i];
        if (r.data == nullptr || r.size == 0 || (r.base & 7) || (r.size & 7)) continue;
        cpu->regions[cpu->region_count++] = r;
    }
}

void mips_invalidate(mips_cpu*, uint32_t, uint32_t) {}

uint32_t mips_current_pc(const mips_cpu* cpu) { return cpu->current_pc; }

bool mips_in_delay_slot(const mips_cpu* cpu) {
    return cpu->current_pc != 0 && cpu->pc != cpu->current_pc + 4;
}

void mips_set_irq(mips_cpu* cpu, uint8_t mask) { cpu->cause |= uint32_t(mask) << 8; }
void mips_clear_irq(mips_cpu* cpu, uint8_t mask) { cpu->cause &= ~(uint32_t(mask) << 8); }

uint32_t mips_read_cop0(const mips_cpu* cpu, uint32_t reg) {
    switch (reg & 0xFF) {
    case 9: return cpu->count;
    case 11: return cpu->compare;
    case 12: return cpu->status;
    case 13: return cpu->cause;
    case 14: return cpu->epc;
    case 15: return 0x200;
    case 16: return cpu->config;
    default: return 0;
    }
}

void mips_write_cop0(mips_cpu* cpu, uint32_t reg, uint32_t value) {
    switch (reg & 0xFF) {
    case 9:
        cpu->count = value;
        cpu->count_half = 0;
        break;
    case 11:
        cpu->compare = value;
        cpu->cause &= ~cause_ip7;
        cpu->compare_armed = 1;
        break;
    case 12: cpu->status = value; break;
    case 13: cpu->cause = (cpu->cause & ~0x300u) | (value & 0x300u); break;
    case 14: cpu->epc = value; break;
    case 16: cpu->config = value; break;
    default: break;
    }
}

void mips_exception(mips_cpu* cpu, uint32_t code) {
    if (cpu->pc != cpu->current_pc + 4 && cpu->current_pc != 0) {
        cpu->cause |= cause_bd;
        cpu->epc = cpu->current_pc - 4;
    } else {
        cpu->cause &= ~cause_bd;
        cpu->epc = cpu->current_pc;
    }
    enter_vector(cpu, code);
}
