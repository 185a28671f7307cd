// The MIPS interpreter: one switch-decoded instruction per step, a fixed cycle charge each, the
// reduced COP0 (Count/Compare timer, Status, Cause, EPC) and the trace switches KI_WATCH,
// KI_TRACE_EXC and KI_TRAP_OP, read once per process. A run goes through straight-line blocks of
// decoded region words with one cycle test per block (see run_blocks), and steps where a block
// would cross a point at which the timer, an interrupt or the run's end is tested.
#include "boards/wolfunit/mips_cpu.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <type_traits>

// imm: the sign-extended immediate, or uimm, sa, the jump target, the coprocessor number or the
// unimplemented opcode, as the form needs. op 0 marks a word not decoded yet (all fields 0).
// For runs: dop is op, plus op_count where a block ends after this word; block_cycles the cycles
// from here to that end (0 while unknown); link, with flag_link, a branch's target in entries from it.
struct mips_decoded {
    uint8_t op;
    uint8_t rs, rt, rd;
    uint32_t imm;
    uint8_t dop;
    uint8_t flags;
    uint16_t block_cycles;
    int32_t link;
};

// Decoded words fetched through the callbacks, keyed by address and word, so a loop outside the
// regions is not decoded anew on every pass; the fetch itself still goes to the owner.
struct mips_fetch_memo {
    static constexpr uint32_t entries = 1024;
    uint32_t address[entries];
    uint32_t word[entries];
    mips_decoded code[entries];
};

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

template <class T>
inline T load_le(const uint8_t* p) {
    T v;
    std::memcpy(&v, p, sizeof v);
#if __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
    if constexpr (sizeof v == 4) v = __builtin_bswap32(v);
    if constexpr (sizeof v == 2) v = __builtin_bswap16(v);
#endif
    return v;
}
template <class T>
inline void store_le(uint8_t* p, T v) {
#if __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
    if constexpr (sizeof v == 4) v = __builtin_bswap32(v);
    if constexpr (sizeof v == 2) v = __builtin_bswap16(v);
#endif
    std::memcpy(p, &v, sizeof v);
}
inline uint32_t load_le32(const uint8_t* p) { return load_le<uint32_t>(p); }
inline void store_le32(uint8_t* p, uint32_t v) { store_le<uint32_t>(p, v); }

// A page table entry plus the virtual address: the host byte.
inline uint8_t* host(uintptr_t page, uint32_t address) { return reinterpret_cast<uint8_t*>(page + address); }

// The longest block in words. A store drops the blocks of the word it lands on, which start at
// most this many words before it.
constexpr uint32_t block_limit = 32;
constexpr uint8_t flag_no_block = 1;  // no block starts here
constexpr uint8_t flag_link = 2;      // a branch whose target entry is `link` entries away

// The index of the region holding `physical`, or -1; an access never crosses an 8-byte boundary.
inline int find_region(const mips_cpu* cpu, uint32_t physical) {
    for (int i = 0; i < cpu->region_count; ++i) {
        const mips_memory_region& r = cpu->regions[i];
        if (physical - r.base < r.size) return i;
    }
    return -1;
}

// Drops the decoded form of a region word, and the blocks that hold it: those starting up to
// block_limit - 1 words before it. A word never decoded is in no block.
void drop_word(mips_cpu* cpu, int region, uint32_t index) {
    mips_decoded* code = cpu->region_code[region];
    if (code[index].op == 0) return;
    code[index] = mips_decoded{};
    for (uint32_t i = index > block_limit - 1 ? index - (block_limit - 1) : 0; i < index; ++i) {
        code[i].block_cycles = 0;
        code[i].flags &= ~flag_no_block;  // a branch keeps its link: its target stays where it was
    }
}

// A direct store, which drops the decoded form of the word it lands in.
inline uint8_t* store_target(mips_cpu* cpu, uint32_t physical) {
    int i = find_region(cpu, physical);
    if (i < 0 || !cpu->regions[i].writable) return nullptr;
    const uint32_t offset = physical - cpu->regions[i].base;
    drop_word(cpu, i, offset >> 2);
    return cpu->regions[i].data + offset;
}

// The virtual pages through which a physical page is seen: itself below 2 GiB, and through every
// kernel segment when it lies in the low 512 MiB.
template <class F>
void for_each_mirror(uint32_t page, F f) {
    constexpr uint32_t segment = 1u << (29 - mips_page_shift);
    if (page < 4 * segment) f(page);
    if (page < segment)
        for (uint32_t k = 4; k < 8; ++k) f(k * segment + page);
}

// Marks the page of a region word as holding decoded code: stores to it then go the long way,
// which drops what they overwrite.
inline void note_code(mips_cpu* cpu, int region, uint32_t offset) {
    const uint32_t base = cpu->regions[region].base;
    uint8_t& mark = cpu->code_pages[region][((base + offset) >> mips_page_shift) - (base >> mips_page_shift)];
    if (mark) return;
    mark = 1;
    for_each_mirror((base + offset) >> mips_page_shift, [cpu](uint32_t v) { cpu->write_pages[v] = 0; });
}

inline bool interrupt_possible(const mips_cpu* cpu) {
    // A line pending and unmasked, and IE set with EXL and ERL clear.
    return (cpu->cause & cpu->status & 0xFC00) != 0 && (cpu->status & 7) == status_ie;
}

// The registers every step touches, held in locals while a step or run goes on, so that they make
// no chain through memory from one instruction to the next. `cpu` holds them whenever anything
// outside the step may look: the owner's callbacks, exceptions, COP0 and the trace.
// A step ends with one test, lazy_cycles against `stop`, which is at most the pending cycles at
// which the timer is due or the run ends, and 0 while an interrupt may be due or after something
// outside changed Count or the timer; past it the step ends the long way.
struct hot_state {
    uint32_t pc;
    uint32_t next_pc;
    uint32_t current_pc;
    uint64_t lazy_cycles;
    uint64_t stop;
    uint64_t flushed;  // cycles charged in this run and already added to Count
    uint64_t cycles;   // the run's budget
};

[[gnu::always_inline]] inline void spill(mips_cpu* cpu, const hot_state& h) {
    cpu->pc = h.pc;
    cpu->next_pc = h.next_pc;
    cpu->current_pc = h.current_pc;
    cpu->lazy_cycles = h.lazy_cycles;
}
[[gnu::always_inline]] inline void reload(const mips_cpu* cpu, hot_state& h) {
    h.pc = cpu->pc;
    h.next_pc = cpu->next_pc;
    h.current_pc = cpu->current_pc;
    const uint64_t lazy = cpu->lazy_cycles;
    if (lazy != h.lazy_cycles) {
        h.flushed += h.lazy_cycles - lazy;  // cycles that reached Count stay charged to the run
        h.lazy_cycles = lazy;
        h.stop = 0;
    }
    // Compare, Status or Cause may have changed.
    if (cpu->timer_due < h.stop || interrupt_possible(cpu)) h.stop = 0;
}

// A single step gains nothing from locals: it works on the record itself, through this view.
struct cpu_view {
    uint32_t& pc;
    uint32_t& next_pc;
    uint32_t& current_pc;
    uint64_t& lazy_cycles;
    uint64_t stop = 0;
    uint64_t flushed = 0;
    uint64_t cycles = 0;
};

inline void spill(mips_cpu*, const cpu_view&) {}
inline void reload(const mips_cpu*, cpu_view&) {}

// A call that may look at or change the CPU: an owner's callback may read Count or the pc, or even
// reset the CPU, so it sees and leaves the hot registers in `cpu`.
template <class Call, class H>
[[gnu::always_inline]] inline auto outside(mips_cpu* cpu, H& h, Call call) {
    spill(cpu, h);
    if constexpr (std::is_void_v<decltype(call())>) {
        call();
        reload(cpu, h);
    } else {
        auto value = call();
        reload(cpu, h);
        return value;
    }
}

template <class H>
inline void raise(mips_cpu* cpu, H& h, uint32_t code) {
    outside(cpu, h, [&] { mips_exception(cpu, code); });
}

inline const uint8_t* region_bytes(const mips_cpu* cpu, uint32_t physical) {
    int i = find_region(cpu, physical);
    return i >= 0 ? cpu->regions[i].data + (physical - cpu->regions[i].base) : nullptr;
}

// A word read while `cpu` holds the hot registers (the trace and the interrupt test).
uint32_t read32_spilled(mips_cpu* cpu, uint32_t address) {
    uint32_t p = mips_physical_address(address) & ~3u;
    if (const uint8_t* b = region_bytes(cpu, p)) return load_le32(b);
    return cpu->read32(cpu->context, p);
}

template <class H>
[[gnu::always_inline]] inline uint32_t bus_read32(mips_cpu* cpu, H& h, uint32_t address) {
    if (const uintptr_t page = cpu->read_pages[address >> mips_page_shift])
        return load_le<uint32_t>(host(page, address & ~3u));
    uint32_t p = mips_physical_address(address) & ~3u;
    if (const uint8_t* b = region_bytes(cpu, p)) return load_le32(b);
    return outside(cpu, h, [&] { return cpu->read32(cpu->context, p); });
}
template <class H>
[[gnu::always_inline]] inline uint16_t bus_read16(mips_cpu* cpu, H& h, uint32_t address) {
    if (const uintptr_t page = cpu->read_pages[address >> mips_page_shift])
        return load_le<uint16_t>(host(page, address & ~1u));
    uint32_t p = mips_physical_address(address) & ~1u;
    if (const uint8_t* b = region_bytes(cpu, p)) return uint16_t(b[0] | b[1] << 8);
    return outside(cpu, h, [&] { return cpu->read16(cpu->context, p); });
}
template <class H>
[[gnu::always_inline]] inline uint8_t bus_read8(mips_cpu* cpu, H& h, uint32_t address) {
    if (const uintptr_t page = cpu->read_pages[address >> mips_page_shift]) return *host(page, address);
    uint32_t p = mips_physical_address(address);
    if (const uint8_t* b = region_bytes(cpu, p)) return *b;
    return outside(cpu, h, [&] { return cpu->read8(cpu->context, p); });
}
template <class H>
[[gnu::always_inline]] inline void bus_write32(mips_cpu* cpu, H& h, uint32_t address, uint32_t value) {
    if (const uintptr_t page = cpu->write_pages[address >> mips_page_shift])
        return store_le<uint32_t>(host(page, address & ~3u), value);
    uint32_t p = mips_physical_address(address) & ~3u;
    if (uint8_t* b = store_target(cpu, p)) store_le32(b, value);
    else outside(cpu, h, [&] { cpu->write32(cpu->context, p, value); });
}
template <class H>
[[gnu::always_inline]] inline void bus_write16(mips_cpu* cpu, H& h, uint32_t address, uint16_t value) {
    if (const uintptr_t page = cpu->write_pages[address >> mips_page_shift])
        return store_le<uint16_t>(host(page, address & ~1u), value);
    uint32_t p = mips_physical_address(address) & ~1u;
    if (uint8_t* b = store_target(cpu, p)) {
        b[0] = uint8_t(value);
        b[1] = uint8_t(value >> 8);
    } else {
        outside(cpu, h, [&] { cpu->write16(cpu->context, p, value); });
    }
}
template <class H>
[[gnu::always_inline]] inline void bus_write8(mips_cpu* cpu, H& h, uint32_t address, uint8_t value) {
    if (const uintptr_t page = cpu->write_pages[address >> mips_page_shift]) {
        *host(page, address) = value;
        return;
    }
    uint32_t p = mips_physical_address(address);
    if (uint8_t* b = store_target(cpu, p)) *b = value;
    else outside(cpu, h, [&] { cpu->write8(cpu->context, p, value); });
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
        std::fprintf(stderr, "[W] %08X: %08X\n", address, read32_spilled(cpu, address));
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

// Every instruction form as one dense number, so a step dispatches once; its fields come decoded.
// nop is a register-only or immediate instruction whose destination is r0.
#define MIPS_OPS(X)                                                                                          \
    X(undecoded) X(nop) X(sll) X(srl) X(sra) X(sllv) X(srlv) X(srav) X(jr) X(jalr) X(syscall) X(break)       \
    X(sync) X(mfhi) X(mthi) X(mflo) X(mtlo) X(dsllv) X(dsrlv) X(dsrav) X(mult) X(multu) X(div) X(divu)      \
    X(dmult) X(dmultu) X(ddiv) X(ddivu) X(add) X(addu) X(sub) X(subu) X(and_) X(or_) X(xor_) X(nor) X(slt)     \
    X(sltu) X(dadd) X(dsub) X(tge) X(tgeu) X(tlt) X(tltu) X(teq) X(tne) X(dsll) X(dsrl) X(dsra) X(dsll32)  \
    X(dsrl32) X(dsra32) X(special_unimplemented) X(bltz) X(bgez) X(bltzl) X(bgezl) X(bltzal) X(bgezal)     \
    X(bltzall) X(bgezall) X(j) X(jal) X(beq) X(bne) X(blez) X(bgtz) X(addi) X(addiu) X(slti) X(sltiu)      \
    X(andi) X(ori) X(xori) X(lui) X(mfc0) X(mtc0) X(eret) X(copz) X(beql) X(bnel) X(blezl) X(bgtzl)        \
    X(daddiu) X(ldl) X(ldr) X(lb) X(lh) X(lwl) X(lw) X(lbu) X(lhu) X(lwr) X(lwu) X(sb) X(sh) X(swl) X(sw)   \
    X(sdl) X(sdr) X(swr) X(ld) X(sc) X(scd) X(sd) X(primary_unimplemented)

enum op_id : uint8_t {
#define MIPS_OP_ID(name) op_##name,
    MIPS_OPS(MIPS_OP_ID)
#undef MIPS_OP_ID
    op_count
};
static_assert(2 * op_count <= 256, "dop holds an op and whether a block ends there");

// The fixed charge of each form.
constexpr uint32_t op_cycles(uint8_t op) {
    switch (op) {
    case op_syscall: case op_break: return 10;
    case op_mult: case op_multu: return 5;
    case op_div: case op_divu: return 36;
    case op_dmult: case op_dmultu: return 8;
    case op_ddiv: case op_ddivu: return 68;
    default: return 1;
    }
}

// How a form sits in a block: most run in line; a branch or jump ends its block after its delay slot;
// the rest never join one (their step ends the long way or jumps without a slot).
enum class op_kind : uint8_t { plain, branch, alone };
constexpr op_kind kind_of(uint8_t op) {
    switch (op) {
    case op_undecoded: case op_syscall: case op_break: case op_eret: return op_kind::alone;
    case op_jr: case op_jalr: case op_bltz: case op_bgez: case op_bltzl: case op_bgezl: case op_bltzal:
    case op_bgezal: case op_bltzall: case op_bgezall: case op_j: case op_jal: case op_beq: case op_bne:
    case op_blez: case op_bgtz: case op_beql: case op_bnel: case op_blezl: case op_bgtzl: return op_kind::branch;
    default: return op_kind::plain;
    }
}

mips_decoded decode_fields(uint32_t word) {
    const uint8_t rs = word >> 21 & 31, rt = word >> 16 & 31, rd = word >> 11 & 31;
    const uint32_t simm = static_cast<uint32_t>(static_cast<int32_t>(static_cast<int16_t>(word)));
    const uint32_t uimm = word & 0xFFFF;
    mips_decoded d{op_nop, rs, rt, rd, simm, 0, 0, 0, 0};
    auto form = [&](uint8_t op, uint32_t imm) {
        d.op = op;
        d.imm = imm;
    };
    const uint32_t op = word >> 26;
    switch (op) {
    case 0x00: {
        static constexpr uint8_t special[64] = {
            op_sll, 0, op_srl, op_sra, op_sllv, 0, op_srlv, op_srav,
            op_jr, op_jalr, 0, 0, op_syscall, op_break, 0, op_sync,
            op_mfhi, op_mthi, op_mflo, op_mtlo, op_dsllv, 0, op_dsrlv, op_dsrav,
            op_mult, op_multu, op_div, op_divu, op_dmult, op_dmultu, op_ddiv, op_ddivu,
            op_add, op_addu, op_sub, op_subu, op_and_, op_or_, op_xor_, op_nor,
            0, 0, op_slt, op_sltu, op_dadd, op_dadd, op_dsub, op_dsub,
            op_tge, op_tgeu, op_tlt, op_tltu, op_teq, 0, op_tne, 0,
            op_dsll, 0, op_dsrl, op_dsra, op_dsll32, 0, op_dsrl32, op_dsra32};
        const uint32_t fn = word & 63;
        uint8_t id = special[fn];
        if (id == 0) {
            form(op_special_unimplemented, fn);
            return d;
        }
        d.op = id;
        d.imm = word >> 6 & 31;
        // Register-only forms writing r0 do nothing at all.
        switch (id) {
        case op_sll: case op_srl: case op_sra: case op_sllv: case op_srlv: case op_srav: case op_mfhi:
        case op_mflo: case op_dsllv: case op_dsrlv: case op_dsrav: case op_addu: case op_subu: case op_and_:
        case op_or_: case op_xor_: case op_nor: case op_slt: case op_sltu: case op_dadd: case op_dsub:
        case op_dsll: case op_dsrl: case op_dsra: case op_dsll32: case op_dsrl32: case op_dsra32:
            if (rd == 0) d.op = op_nop;
            break;
        default: break;
        }
        return d;
    }
    case 0x01:
        switch (rt) {
        case 0x00: d.op = op_bltz; break;
        case 0x01: d.op = op_bgez; break;
        case 0x02: d.op = op_bltzl; break;
        case 0x03: d.op = op_bgezl; break;
        case 0x10: d.op = op_bltzal; break;
        case 0x11: d.op = op_bgezal; break;
        case 0x12: d.op = op_bltzall; break;
        case 0x13: d.op = op_bgezall; break;
        default: d.op = op_nop; break;
        }
        return d;
    case 0x02: form(op_j, (word & 0x03FFFFFFu) << 2); return d;
    case 0x03: form(op_jal, (word & 0x03FFFFFFu) << 2); return d;
    case 0x04: d.op = op_beq; return d;
    case 0x05: d.op = op_bne; return d;
    case 0x06: d.op = op_blez; return d;
    case 0x07: d.op = op_bgtz; return d;
    case 0x08: d.op = op_addi; return d;
    case 0x09: d.op = rt ? op_addiu : op_nop; return d;
    case 0x0A: d.op = rt ? op_slti : op_nop; return d;
    case 0x0B: d.op = rt ? op_sltiu : op_nop; return d;
    case 0x0C: form(rt ? op_andi : op_nop, uimm); return d;
    case 0x0D: form(rt ? op_ori : op_nop, uimm); return d;
    case 0x0E: form(rt ? op_xori : op_nop, uimm); return d;
    case 0x0F: form(rt ? op_lui : op_nop, uimm << 16); return d;
    case 0x10:
        if (rs == 0) d.op = op_mfc0;
        else if (rs == 4) d.op = op_mtc0;
        else if ((word & (1u << 25)) && (word & 63) == 0x18) d.op = op_eret;
        else d.op = op_nop;
        return d;
    case 0x11: case 0x12: case 0x13: form(op_copz, op - 0x10); return d;
    case 0x14: d.op = op_beql; return d;
    case 0x15: d.op = op_bnel; return d;
    case 0x16: d.op = op_blezl; return d;
    case 0x17: d.op = op_bgtzl; return d;
    case 0x18: case 0x19: d.op = rt ? op_daddiu : op_nop; return d;
    case 0x1A: d.op = op_ldl; return d;
    case 0x1B: d.op = op_ldr; return d;
    case 0x20: d.op = op_lb; return d;
    case 0x21: d.op = op_lh; return d;
    case 0x22: d.op = op_lwl; return d;
    case 0x23: case 0x30: d.op = op_lw; return d;
    case 0x24: d.op = op_lbu; return d;
    case 0x25: d.op = op_lhu; return d;
    case 0x26: d.op = op_lwr; return d;
    case 0x27: d.op = op_lwu; return d;
    case 0x28: d.op = op_sb; return d;
    case 0x29: d.op = op_sh; return d;
    case 0x2A: d.op = op_swl; return d;
    case 0x2B: d.op = op_sw; return d;
    case 0x2C: d.op = op_sdl; return d;
    case 0x2D: d.op = op_sdr; return d;
    case 0x2E: d.op = op_swr; return d;
    case 0x2F: d.op = op_nop; return d;
    case 0x34: case 0x37: d.op = op_ld; return d;
    case 0x38: d.op = op_sc; return d;
    case 0x3C: d.op = op_scd; return d;
    case 0x3F: d.op = op_sd; return d;
    default: form(op_primary_unimplemented, op); return d;
    }
}

mips_decoded decode(uint32_t word) {
    mips_decoded d = decode_fields(word);
    d.dop = d.op;
    return d;
}

// Points the fetch window at region i, which holds `address` (word-aligned, virtual) at physical p.
void open_window(mips_cpu* cpu, uint32_t address, uint32_t p, int i) {
    const mips_memory_region& r = cpu->regions[i];
    cpu->fetch_base = address - (p - r.base);
    cpu->fetch_bytes = r.size;
    if (address & 0x80000000u) {  // the window ends with the kernel segment it lies in
        const uint64_t segment_end = uint64_t(address & 0xE0000000u) + 0x20000000u;
        cpu->fetch_bytes = uint32_t(std::min<uint64_t>(r.size, segment_end - cpu->fetch_base));
    }
    cpu->fetch_code = cpu->region_code[i];
    cpu->fetch_data = r.data;
    cpu->fetch_region = i;
    // Below 512 MiB every segment sees the whole region, so a block's words and links hold in each.
    cpu->fetch_blocks = uint64_t(r.base) + r.size <= 0x20000000u;
    cpu->fetch_bias =
        reinterpret_cast<uintptr_t>(cpu->fetch_code) - uintptr_t(cpu->fetch_base) * (sizeof(mips_decoded) / 4);
}

// The decoded instruction at `address`: the region's cache entry (op_undecoded until it first
// runs), or decoded into `scratch` from a callback fetch.
template <class H>
[[gnu::always_inline]] inline mips_decoded* fetch(mips_cpu* cpu, H& h, uint32_t address,
                                                  mips_decoded& scratch) {
    // Most fetches land in the window of the last region fetched from, by virtual address. The
    // window is word-aligned, so a misaligned pc finds its word without aligning it first.
    uint32_t offset = address - cpu->fetch_base;
    if (offset >= cpu->fetch_bytes) [[unlikely]] {
        address &= ~3u;
        const uint32_t p = mips_physical_address(address);
        const int i = find_region(cpu, p);
        if (i >= 0) {
            open_window(cpu, address, p, i);
        } else {
            const uint32_t word = outside(cpu, h, [&] { return cpu->read32(cpu->context, p); });
            mips_fetch_memo& memo = *cpu->fetch_memo;
            const uint32_t slot = p >> 2 & (mips_fetch_memo::entries - 1);
            if (memo.address[slot] == p && memo.word[slot] == word) return &memo.code[slot];
            scratch = decode(word);
            memo.address[slot] = p;
            memo.word[slot] = word;
            memo.code[slot] = scratch;
            return &scratch;
        }
    }
    // The next fetch waits for this address, so it takes the shortest sum: 16 bytes of entry per
    // 4-byte word.
    static_assert(sizeof(mips_decoded) == 16);
    return reinterpret_cast<mips_decoded*>(cpu->fetch_bias + uintptr_t(address & ~3u) * 4);
}

template <class H>
inline void branch(H& h, bool taken, uint32_t imm) {
    if (taken) h.next_pc = h.current_pc + 4 + (imm << 2);
}

template <class H>
inline void branch_likely(H& h, bool taken, uint32_t imm) {
    if (taken) {
        branch(h, true, imm);
    } else {
        h.pc = h.current_pc + 8;
        h.next_pc = h.current_pc + 12;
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

// A region word not decoded yet is decoded in place when it first runs, so a step tests for that
// only in its dispatch. Returns its charge, which op_cycles gives too.
template <class H>
[[gnu::always_inline]] inline uint32_t execute(mips_cpu* cpu, H& h, mips_decoded* entry) {
again:
    const mips_decoded& d = *entry;
    uint64_t* g = cpu->gpr;
    const uint8_t op = d.op;
    const uint32_t rs = d.rs, rt = d.rt, rd = d.rd, imm = d.imm;
    // The effective address, computed only by the loads and stores.
    const auto ea = [g, rs, imm] { return low(g[rs]) + imm; };
    switch (op) {
    case op_undecoded: {
        const uint32_t offset = uint32_t(entry - cpu->fetch_code) * 4;
        *entry = decode(load_le32(cpu->fetch_data + offset));
        note_code(cpu, cpu->fetch_region, offset);
        goto again;
    }
    case op_nop: return 1;
    case op_sll: set_reg(cpu, rd, sext32(low(g[rt]) << imm)); return 1;
    case op_srl: set_reg(cpu, rd, sext32(low(g[rt]) >> imm)); return 1;
    case op_sra: set_reg(cpu, rd, sext32(static_cast<uint32_t>(slow(g[rt]) >> imm))); return 1;
    case op_sllv: set_reg(cpu, rd, sext32(low(g[rt]) << (g[rs] & 31))); return 1;
    case op_srlv: set_reg(cpu, rd, sext32(low(g[rt]) >> (g[rs] & 31))); return 1;
    case op_srav: set_reg(cpu, rd, sext32(static_cast<uint32_t>(slow(g[rt]) >> (g[rs] & 31)))); return 1;
    case op_jr: h.next_pc = low(g[rs]); return 1;
    case op_jalr:
        set_reg(cpu, rd, uint64_t(h.current_pc + 8));
        h.next_pc = low(g[rs]);
        return 1;
    case op_syscall: raise(cpu, h, 8); return 10;
    case op_break: raise(cpu, h, 9); return 10;
    case op_sync: return 1;
    case op_mfhi: set_reg(cpu, rd, cpu->hi); return 1;
    case op_mthi: cpu->hi = g[rs]; return 1;
    case op_mflo: set_reg(cpu, rd, cpu->lo); return 1;
    case op_mtlo: cpu->lo = g[rs]; return 1;
    case op_dsllv: set_reg(cpu, rd, g[rt] << (g[rs] & 63)); return 1;
    case op_dsrlv: set_reg(cpu, rd, g[rt] >> (g[rs] & 63)); return 1;
    case op_dsrav: set_reg(cpu, rd, static_cast<uint64_t>(static_cast<int64_t>(g[rt]) >> (g[rs] & 63))); return 1;
    case op_mult: {
        int64_t p = int64_t(slow(g[rs])) * int64_t(slow(g[rt]));
        cpu->lo = sext32(static_cast<uint32_t>(p));
        cpu->hi = sext32(static_cast<uint32_t>(static_cast<uint64_t>(p) >> 32));
        return 5;
    }
    case op_multu: {
        uint64_t p = uint64_t(low(g[rs])) * uint64_t(low(g[rt]));
        cpu->lo = sext32(static_cast<uint32_t>(p));
        cpu->hi = sext32(static_cast<uint32_t>(p >> 32));
        return 5;
    }
    case op_div: {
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
    case op_divu: {
        uint32_t a = low(g[rs]), b = low(g[rt]);
        if (b == 0) return 36;
        cpu->lo = sext32(a / b);
        cpu->hi = sext32(a % b);
        return 36;
    }
    case op_dmult: {
        __int128 p = static_cast<__int128>(static_cast<int64_t>(g[rs])) * static_cast<int64_t>(g[rt]);
        cpu->lo = static_cast<uint64_t>(p);
        cpu->hi = static_cast<uint64_t>(static_cast<unsigned __int128>(p) >> 64);
        return 8;
    }
    case op_dmultu: {
        unsigned __int128 p = static_cast<unsigned __int128>(g[rs]) * g[rt];
        cpu->lo = static_cast<uint64_t>(p);
        cpu->hi = static_cast<uint64_t>(p >> 64);
        return 8;
    }
    case op_ddiv: {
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
    case op_ddivu: {
        uint64_t a = g[rs], b = g[rt];
        if (b == 0) return 68;
        cpu->lo = a / b;
        cpu->hi = a % b;
        return 68;
    }
    case op_add: {
        uint32_t r;
        if (add32(slow(g[rs]), slow(g[rt]), r)) set_reg(cpu, rd, sext32(r));
        else raise(cpu, h, 12);
        return 1;
    }
    case op_addu: set_reg(cpu, rd, sext32(low(g[rs]) + low(g[rt]))); return 1;
    case op_sub: {
        uint32_t r;
        if (sub32(slow(g[rs]), slow(g[rt]), r)) set_reg(cpu, rd, sext32(r));
        else raise(cpu, h, 12);
        return 1;
    }
    case op_subu: set_reg(cpu, rd, sext32(low(g[rs]) - low(g[rt]))); return 1;
    case op_and_: set_reg(cpu, rd, g[rs] & g[rt]); return 1;
    case op_or_: set_reg(cpu, rd, g[rs] | g[rt]); return 1;
    case op_xor_: set_reg(cpu, rd, g[rs] ^ g[rt]); return 1;
    case op_nor: set_reg(cpu, rd, ~(g[rs] | g[rt])); return 1;
    case op_slt: set_reg(cpu, rd, slow(g[rs]) < slow(g[rt]) ? 1 : 0); return 1;
    case op_sltu: set_reg(cpu, rd, g[rs] < g[rt] ? 1 : 0); return 1;
    case op_dadd: set_reg(cpu, rd, g[rs] + g[rt]); return 1;
    case op_dsub: set_reg(cpu, rd, g[rs] - g[rt]); return 1;
    case op_tge: if (slow(g[rs]) >= slow(g[rt])) raise(cpu, h, 13); return 1;
    case op_tgeu: if (g[rs] >= g[rt]) raise(cpu, h, 13); return 1;
    case op_tlt: if (slow(g[rs]) < slow(g[rt])) raise(cpu, h, 13); return 1;
    case op_tltu: if (g[rs] < g[rt]) raise(cpu, h, 13); return 1;
    case op_teq: if (g[rs] == g[rt]) raise(cpu, h, 13); return 1;
    case op_tne: if (g[rs] != g[rt]) raise(cpu, h, 13); return 1;
    case op_dsll: set_reg(cpu, rd, g[rt] << imm); return 1;
    case op_dsrl: set_reg(cpu, rd, g[rt] >> imm); return 1;
    case op_dsra: set_reg(cpu, rd, static_cast<uint64_t>(static_cast<int64_t>(g[rt]) >> imm)); return 1;
    case op_dsll32: set_reg(cpu, rd, g[rt] << (imm + 32)); return 1;
    case op_dsrl32: set_reg(cpu, rd, g[rt] >> (imm + 32)); return 1;
    case op_dsra32: set_reg(cpu, rd, static_cast<uint64_t>(static_cast<int64_t>(g[rt]) >> (imm + 32))); return 1;
    case op_special_unimplemented: report_unimplemented_special(imm, h.current_pc); return 1;

    case op_bltz: branch(h, slow(g[rs]) < 0, imm); return 1;
    case op_bgez: branch(h, slow(g[rs]) >= 0, imm); return 1;
    case op_bltzl: branch_likely(h, slow(g[rs]) < 0, imm); return 1;
    case op_bgezl: branch_likely(h, slow(g[rs]) >= 0, imm); return 1;
    // The link is written before rs is read.
    case op_bltzal: g[31] = uint64_t(h.current_pc + 8); branch(h, slow(g[rs]) < 0, imm); return 1;
    case op_bgezal: g[31] = uint64_t(h.current_pc + 8); branch(h, slow(g[rs]) >= 0, imm); return 1;
    case op_bltzall: g[31] = uint64_t(h.current_pc + 8); branch_likely(h, slow(g[rs]) < 0, imm); return 1;
    case op_bgezall: g[31] = uint64_t(h.current_pc + 8); branch_likely(h, slow(g[rs]) >= 0, imm); return 1;

    case op_jal: g[31] = uint64_t(h.current_pc + 8); [[fallthrough]];
    case op_j: h.next_pc = (h.pc & 0xF0000000u) | imm; return 1;
    case op_beq: branch(h, g[rs] == g[rt], imm); return 1;
    case op_bne: branch(h, g[rs] != g[rt], imm); return 1;
    case op_blez: branch(h, slow(g[rs]) <= 0, imm); return 1;
    case op_bgtz: branch(h, slow(g[rs]) > 0, imm); return 1;
    case op_addi: {
        uint32_t r;
        if (add32(slow(g[rs]), static_cast<int32_t>(imm), r)) set_reg(cpu, rt, sext32(r));
        else raise(cpu, h, 12);
        return 1;
    }
    case op_addiu: set_reg(cpu, rt, sext32(low(g[rs]) + imm)); return 1;
    case op_slti: set_reg(cpu, rt, slow(g[rs]) < static_cast<int32_t>(imm) ? 1 : 0); return 1;
    case op_sltiu: set_reg(cpu, rt, g[rs] < sext32(imm) ? 1 : 0); return 1;
    case op_andi: set_reg(cpu, rt, g[rs] & imm); return 1;
    case op_ori: set_reg(cpu, rt, g[rs] | imm); return 1;
    case op_xori: set_reg(cpu, rt, g[rs] ^ imm); return 1;
    case op_lui: set_reg(cpu, rt, sext32(imm)); return 1;
    case op_mfc0: set_reg(cpu, rt, sext32(outside(cpu, h, [&] { return mips_read_cop0(cpu, rd); }))); return 1;
    case op_mtc0: outside(cpu, h, [&] { mips_write_cop0(cpu, rd, low(g[rt])); }); return 1;
    case op_eret:
        cpu->status &= ~(status_exl | status_erl);
        h.pc = cpu->epc;
        h.next_pc = cpu->epc + 4;
        h.stop = 0;  // an interrupt may now be due
        return 1;
    case op_copz:
        if (!(cpu->status & (1u << (28 + imm)))) raise(cpu, h, 11);
        return 1;
    case op_beql: branch_likely(h, g[rs] == g[rt], imm); return 1;
    case op_bnel: branch_likely(h, g[rs] != g[rt], imm); return 1;
    case op_blezl: branch_likely(h, slow(g[rs]) <= 0, imm); return 1;
    case op_bgtzl: branch_likely(h, slow(g[rs]) > 0, imm); return 1;
    case op_daddiu: set_reg(cpu, rt, g[rs] + sext32(imm)); return 1;
    case op_ldl: {
        const uint32_t a = ea();
        uint64_t v = g[rt];
        for (uint32_t i = 0; i <= (a & 7); ++i) {
            uint32_t shift = (7 - i) * 8;
            v = (v & ~(uint64_t(0xFF) << shift)) | uint64_t(bus_read8(cpu, h, a - i)) << shift;
        }
        set_reg(cpu, rt, v);
        return 1;
    }
    case op_ldr: {
        const uint32_t a = ea();
        uint64_t v = g[rt];
        for (uint32_t j = 0; j <= 7 - (a & 7); ++j) {
            uint32_t shift = j * 8;
            v = (v & ~(uint64_t(0xFF) << shift)) | uint64_t(bus_read8(cpu, h, a + j)) << shift;
        }
        set_reg(cpu, rt, v);
        return 1;
    }
    case op_lb: { uint8_t v = bus_read8(cpu, h, ea()); set_reg(cpu, rt, static_cast<uint64_t>(int64_t(int8_t(v)))); return 1; }
    case op_lh: { uint16_t v = bus_read16(cpu, h, ea()); set_reg(cpu, rt, static_cast<uint64_t>(int64_t(int16_t(v)))); return 1; }
    case op_lwl: {
        uint32_t word_in = bus_read32(cpu, h, ea()), shift = 8 * (3 - (ea() & 3));
        uint32_t mask = 0xFFFFFFFFu << shift;
        set_reg(cpu, rt, sext32(((word_in << shift) & mask) | (low(g[rt]) & ~mask)));
        return 1;
    }
    case op_lw: { uint32_t v = bus_read32(cpu, h, ea()); set_reg(cpu, rt, sext32(v)); return 1; }
    case op_lbu: { uint8_t v = bus_read8(cpu, h, ea()); set_reg(cpu, rt, v); return 1; }
    case op_lhu: { uint16_t v = bus_read16(cpu, h, ea()); set_reg(cpu, rt, v); return 1; }
    case op_lwr: {
        uint32_t word_in = bus_read32(cpu, h, ea()), shift = 8 * (ea() & 3);
        uint32_t mask = 0xFFFFFFFFu >> shift;
        set_reg(cpu, rt, sext32(((word_in >> shift) & mask) | (low(g[rt]) & ~mask)));
        return 1;
    }
    case op_lwu: { uint32_t v = bus_read32(cpu, h, ea()); set_reg(cpu, rt, v); return 1; }
    case op_sb: bus_write8(cpu, h, ea(), uint8_t(g[rt])); return 1;
    case op_sh: bus_write16(cpu, h, ea(), uint16_t(g[rt])); return 1;
    case op_swl: {
        uint32_t word_in = bus_read32(cpu, h, ea()), shift = 8 * (3 - (ea() & 3));
        uint32_t mask = 0xFFFFFFFFu >> shift;
        bus_write32(cpu, h, ea(), ((low(g[rt]) >> shift) & mask) | (word_in & ~mask));
        return 1;
    }
    case op_sw: bus_write32(cpu, h, ea(), low(g[rt])); return 1;
    case op_sdl: {
        const uint32_t a = ea();
        for (uint32_t i = 0; i <= (a & 7); ++i) bus_write8(cpu, h, a - i, uint8_t(g[rt] >> ((7 - i) * 8)));
        return 1;
    }
    case op_sdr: {
        const uint32_t a = ea();
        for (uint32_t j = 0; j <= 7 - (a & 7); ++j) bus_write8(cpu, h, a + j, uint8_t(g[rt] >> (j * 8)));
        return 1;
    }
    case op_swr: {
        uint32_t word_in = bus_read32(cpu, h, ea()), shift = 8 * (ea() & 3);
        uint32_t mask = 0xFFFFFFFFu << shift;
        bus_write32(cpu, h, ea(), ((low(g[rt]) << shift) & mask) | (word_in & ~mask));
        return 1;
    }
    case op_ld: {
        uint32_t lo_word = bus_read32(cpu, h, ea());
        uint32_t hi_word = bus_read32(cpu, h, ea() + 4);
        set_reg(cpu, rt, uint64_t(hi_word) << 32 | lo_word);
        return 1;
    }
    case op_sc:
        bus_write32(cpu, h, ea(), low(g[rt]));
        set_reg(cpu, rt, 1);
        return 1;
    case op_sd:
    case op_scd:
        bus_write32(cpu, h, ea(), low(g[rt]));
        bus_write32(cpu, h, ea() + 4, static_cast<uint32_t>(g[rt] >> 32));
        if (op == op_scd) set_reg(cpu, rt, 1);
        return 1;
    case op_primary_unimplemented: report_unimplemented_primary(imm, h.current_pc); return 1;
    default: __builtin_unreachable();
    }
}

// Count runs at half the charged cycles. Charged cycles gather in lazy_cycles and reach Count when
// something reads or writes it, when the timer is due, and at the end of every step or run. The
// timer fires in the step that carries Count up to Compare: `distance` counts after the last update.
uint64_t compare_distance(const mips_cpu* cpu) {
    uint32_t d = cpu->compare - cpu->count;
    return d ? d : uint64_t(1) << 32;
}

// Adds the pending cycles to Count, firing the timer when Count reaches Compare.
inline void advance_count(mips_cpu* cpu) {
    const uint64_t t = cpu->count_half + cpu->lazy_cycles;
    const uint64_t advance = t >> 1;
    if (cpu->compare_armed && advance >= compare_distance(cpu)) {
        cpu->cause |= cause_ip7;
        cpu->compare_armed = 0;
    }
    cpu->count += static_cast<uint32_t>(advance);
    cpu->count_half = static_cast<uint32_t>(t & 1);
    cpu->lazy_cycles = 0;
}

// The same, and the pending cycles at which a run must do it next.
void update_count(mips_cpu* cpu) {
    advance_count(cpu);
    cpu->timer_due = cpu->compare_armed ? 2 * compare_distance(cpu) - cpu->count_half : UINT64_MAX;
}

// The interrupt taken at the end of a step, with `cpu` holding the hot registers.
[[gnu::noinline]] void interrupt(mips_cpu* cpu) {
    uint32_t vector = (cpu->status & status_bev) ? 0x1FC00380u : 0x00000180u;
    if (read32_spilled(cpu, vector) == 0) return;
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

// One instruction, up to its charge; `watch` allows the KI_WATCH test, which a run leaves out once
// it cannot fire.
template <bool watch, class H>
[[gnu::always_inline]] inline uint32_t step_body(mips_cpu* cpu, H& h) {
    const uint32_t current = h.pc;
    h.current_pc = current;
    h.pc = h.next_pc;
    h.next_pc += 4;
    mips_decoded scratch;
    mips_decoded* d = fetch(cpu, h, current, scratch);
    if (watch && trace.watch && !trace.watch_printed && current == trace.watch_address) {
        outside(cpu, h, [&] { print_watch(cpu); });
    }
    const uint32_t cycles = execute(cpu, h, d);
    h.lazy_cycles += cycles;
    return cycles;
}

// The long end of a step: the timer, a pending interrupt and the next stop. Stepping brings Count
// up to date every time; a run only when the timer is due.
template <bool every_step, class H>
[[gnu::always_inline]] inline void end_step(mips_cpu* cpu, H& h) {
    if (every_step || h.lazy_cycles >= cpu->timer_due) {
        cpu->lazy_cycles = h.lazy_cycles;
        if (every_step) advance_count(cpu);
        else update_count(cpu);
        h.flushed += h.lazy_cycles;
        h.lazy_cycles = 0;
    }
    if (interrupt_possible(cpu)) outside(cpu, h, [&] { interrupt(cpu); });
    if (every_step) return;
    if (interrupt_possible(cpu)) {  // the vector still reads 0: test again after the next step
        h.stop = 0;
    } else {
        const uint64_t left = h.cycles > h.flushed ? h.cycles - h.flushed : 0;
        h.stop = std::min(left, cpu->timer_due);
    }
}

// Blocks. A block is a run of decoded words of the fetch window's region that a run executes one
// after another with no test between them: straight-line words up to a branch and its delay slot,
// or up to block_limit words. Each word's entry keeps the cycles from it to its block's end, so a
// block starts only when all of them fit before `stop`: then no step inside it would have reached
// the long end of a step (timer, interrupt, end of the run), and where one cannot start the run
// steps. Anything out of the ordinary inside a block (a callback, COP0, an exception, a word
// dropped by a store) runs as a step of its own, exactly as stepping would, and the block goes on
// only if that changed nothing a step's end would look at.

mips_decoded exit_marker;  // a block's next entry when its target lies outside the window

// Decodes the word at `index` of the window if it is not yet.
inline mips_decoded& decoded(mips_cpu* cpu, uint32_t index) {
    mips_decoded& d = cpu->fetch_code[index];
    if (d.op == op_undecoded) {
        d = decode(load_le32(cpu->fetch_data + uint64_t(index) * 4));
        note_code(cpu, cpu->fetch_region, index * 4);
    }
    return d;
}

// Makes the block that starts at `start`, an entry of the window: decodes its words, marks where
// it ends and writes each word's cycles to that end. False (and flagged) when no block starts there.
[[gnu::noinline]] bool build_block(mips_cpu* cpu, mips_decoded* start) {
    mips_decoded* const code = cpu->fetch_code;
    const uint32_t words = cpu->fetch_bytes / 4;
    const uint32_t first = uint32_t(start - code);
    uint32_t last = first;  // the word after which the block ends, once `ends` is set
    bool ends = false;
    for (uint32_t i = first, k = 0;; ++i, ++k) {
        if (i >= words) break;  // ends before i
        mips_decoded& d = decoded(cpu, i);
        const op_kind kind = kind_of(d.op);
        if (kind == op_kind::alone) break;
        if (kind == op_kind::branch) {
            // With its delay slot, which must be an ordinary word of the window.
            if (k + 2 > block_limit || i + 1 >= words) break;
            mips_decoded& slot = decoded(cpu, i + 1);
            if (kind_of(slot.op) != op_kind::plain) break;
            int64_t target = -1;
            if (d.op == op_j || d.op == op_jal) {
                const uint32_t here = cpu->fetch_base + 4 * i;
                const uint32_t to = ((here + 4) & 0xF0000000u) | d.imm;
                target = int64_t(i) + (int64_t(to) - int64_t(here)) / 4;
            } else if (d.op != op_jr && d.op != op_jalr) {
                target = int64_t(i) + 1 + int32_t(d.imm);
            }
            if (target >= 0 && target < int64_t(words)) {
                d.flags |= flag_link;
                d.link = int32_t(target - int64_t(i));
            }
            slot.dop = uint8_t(slot.op + op_count);
            last = i + 1;
            ends = true;
            break;
        }
        last = i;
        if (d.dop >= op_count) {  // another block already ends here
            ends = true;
            break;
        }
        if (k + 1 == block_limit) {
            d.dop = uint8_t(d.op + op_count);
            ends = true;
            break;
        }
    }
    if (!ends) {
        // The block stops before the word that cannot join it.
        if (last == first && kind_of(code[first].op) != op_kind::plain) {
            start->flags |= flag_no_block;
            return false;
        }
        code[last].dop = uint8_t(code[last].op + op_count);
    }
    uint32_t cycles = 0;
    for (uint32_t i = last + 1; i-- > first;) {
        cycles += op_cycles(code[i].op);
        code[i].block_cycles = uint16_t(cycles);
    }
    return true;
}

[[gnu::noinline]] uint32_t execute_alone(mips_cpu* cpu, hot_state& h, mips_decoded* entry) {
    return execute(cpu, h, entry);
}

// What a block run hands back beside the state it leaves in `cpu`: cycles it added to Count (an
// instruction that read or wrote it), and the stop, 0 when something now asks for the long end
// of a step. Two words, so that they come back in registers and the step loop keeps its own state
// there too.
struct block_run {
    uint64_t flushed;
    uint64_t stop;
};

// Runs the block at `e`, whose cycles fit before `stop` (see block_at), and the blocks it leads to
// while theirs fit too, from the state `cpu` holds; leaves there the state after the last
// instruction run.
[[gnu::noinline]] block_run run_blocks(mips_cpu* cpu, mips_decoded* e, const uint64_t stop) {
    static const void* const labels[2 * op_count] = {
#define MIPS_IN_BLOCK(name) &&in_##name,
#define MIPS_AT_END(name) &&end_##name,
        MIPS_OPS(MIPS_IN_BLOCK) MIPS_OPS(MIPS_AT_END)
#undef MIPS_IN_BLOCK
#undef MIPS_AT_END
    };
    // Only what every word needs stays in registers: the rest is read from `cpu` where it is used
    // (the window at a block's end and by links; the state a step needs, in `h`).
    uint64_t* const g = cpu->gpr;
    const uintptr_t* const reads = cpu->read_pages;
    const uintptr_t* const writes = cpu->write_pages;
    hot_state h{cpu->pc, cpu->next_pc, cpu->current_pc, cpu->lazy_cycles, stop, 0, 0};
    uint64_t lazy = h.lazy_cycles;
    // Where the block goes after its last word: set by a branch (the target, or past the slot),
    // else the next word. exit_marker stands for h.pc, a target outside the window.
    mips_decoded* branch_next = nullptr;
    mips_decoded* n = nullptr;
    // (No helper holds a reference to a local the words use, which would keep it out of registers.)
    const auto address_of = [cpu](const mips_decoded* x) { return uint32_t((uintptr_t(x) - cpu->fetch_bias) >> 2); };
    const auto pc_of = [&h, address_of](const mips_decoded* x) { return x == &exit_marker ? h.pc : address_of(x); };
    const auto far = [&h](uint32_t to) {
        h.pc = to;
        return &exit_marker;
    };
    const auto entry_at = [cpu, far](uint32_t to) {
        return (to - cpu->fetch_base < cpu->fetch_bytes && !(to & 3))
                   ? reinterpret_cast<mips_decoded*>(cpu->fetch_bias + uintptr_t(to) * (sizeof(mips_decoded) / 4))
                   : far(to);
    };
    const auto taken = [far, address_of](mips_decoded* x) {
        return (x->flags & flag_link) ? x + x->link : far(address_of(x) + 4 + (x->imm << 2));
    };

#define MIPS_NEXT() goto* labels[(++e)->dop]
// A form that runs in line: its body, then on to the next word, or to the block's end.
#define MIPS_FAST(name, ...)                 \
    in_##name : {__VA_ARGS__} lazy += op_cycles(op_##name); \
    MIPS_NEXT();                             \
    end_##name : {__VA_ARGS__} lazy += op_cycles(op_##name); \
    goto block_end;
// A form that always runs as a step of its own.
#define MIPS_ALONE(name) \
    in_##name : end_##name : goto alone;
// A branch: the slot (the next word, which ends the block) runs, then the target or the word after.
#define MIPS_BRANCH(name, ...)                               \
    in_##name : {                                            \
        lazy += 1;                                           \
        __VA_ARGS__                                          \
        MIPS_NEXT();                                         \
    }                                                        \
    end_##name : goto alone;
#define MIPS_IF(cond) branch_next = (cond) ? taken(e) : e + 2;
// Not taken, a likely branch skips its slot.
#define MIPS_IF_LIKELY(cond) \
    if (!(cond)) {           \
        n = e + 2;           \
        goto next_block;     \
    }                        \
    branch_next = taken(e);
#define RS g[e->rs]
#define RT g[e->rt]
#define IMM e->imm
// Loads and stores of plain memory; any other page goes the long way.
#define MIPS_LOAD(type, mask, to)                                  \
    const uint32_t a = low(RS) + IMM;                              \
    const uintptr_t page = reads[a >> mips_page_shift];            \
    if (!page) goto alone;                                         \
    const type v = load_le<type>(host(page, a & ~uint32_t(mask))); \
    if (e->rt) RT = (to);
#define MIPS_STORE(type, mask, value)                       \
    const uint32_t a = low(RS) + IMM;                       \
    const uintptr_t page = writes[a >> mips_page_shift];    \
    if (!page) goto alone;                                  \
    store_le<type>(host(page, a & ~uint32_t(mask)), type(value));

    goto* labels[e->dop];

    MIPS_FAST(nop, )
    MIPS_FAST(sll, g[e->rd] = sext32(low(RT) << IMM);)
    MIPS_FAST(srl, g[e->rd] = sext32(low(RT) >> IMM);)
    MIPS_FAST(sra, g[e->rd] = sext32(static_cast<uint32_t>(slow(RT) >> IMM));)
    MIPS_FAST(sllv, g[e->rd] = sext32(low(RT) << (RS & 31));)
    MIPS_FAST(srlv, g[e->rd] = sext32(low(RT) >> (RS & 31));)
    MIPS_FAST(srav, g[e->rd] = sext32(static_cast<uint32_t>(slow(RT) >> (RS & 31)));)
    MIPS_BRANCH(jr, branch_next = entry_at(low(RS));)
    MIPS_BRANCH(jalr, {
        const uint32_t link = address_of(e) + 8;
        if (e->rd) g[e->rd] = link;
        branch_next = entry_at(low(RS));
    })
    MIPS_ALONE(syscall)
    MIPS_ALONE(break)
    MIPS_FAST(sync, )
    MIPS_FAST(mfhi, g[e->rd] = cpu->hi;)
    MIPS_FAST(mthi, cpu->hi = RS;)
    MIPS_FAST(mflo, g[e->rd] = cpu->lo;)
    MIPS_FAST(mtlo, cpu->lo = RS;)
    MIPS_FAST(dsllv, g[e->rd] = RT << (RS & 63);)
    MIPS_FAST(dsrlv, g[e->rd] = RT >> (RS & 63);)
    MIPS_FAST(dsrav, g[e->rd] = static_cast<uint64_t>(static_cast<int64_t>(RT) >> (RS & 63));)
    MIPS_FAST(mult, {
        const int64_t p = int64_t(slow(RS)) * int64_t(slow(RT));
        cpu->lo = sext32(static_cast<uint32_t>(p));
        cpu->hi = sext32(static_cast<uint32_t>(static_cast<uint64_t>(p) >> 32));
    })
    MIPS_FAST(multu, {
        const uint64_t p = uint64_t(low(RS)) * uint64_t(low(RT));
        cpu->lo = sext32(static_cast<uint32_t>(p));
        cpu->hi = sext32(static_cast<uint32_t>(p >> 32));
    })
    MIPS_FAST(div, {
        const int32_t a = slow(RS), b = slow(RT);
        if (b == 0) {
        } else if (a == INT32_MIN && b == -1) {
            cpu->lo = sext32(static_cast<uint32_t>(a));
            cpu->hi = 0;
        } else {
            cpu->lo = sext32(static_cast<uint32_t>(a / b));
            cpu->hi = sext32(static_cast<uint32_t>(a % b));
        }
    })
    MIPS_FAST(divu, {
        const uint32_t a = low(RS), b = low(RT);
        if (b != 0) {
            cpu->lo = sext32(a / b);
            cpu->hi = sext32(a % b);
        }
    })
    MIPS_FAST(dmult, {
        const __int128 p = static_cast<__int128>(static_cast<int64_t>(RS)) * static_cast<int64_t>(RT);
        cpu->lo = static_cast<uint64_t>(p);
        cpu->hi = static_cast<uint64_t>(static_cast<unsigned __int128>(p) >> 64);
    })
    MIPS_FAST(dmultu, {
        const unsigned __int128 p = static_cast<unsigned __int128>(RS) * RT;
        cpu->lo = static_cast<uint64_t>(p);
        cpu->hi = static_cast<uint64_t>(p >> 64);
    })
    MIPS_FAST(ddiv, {
        const int64_t a = static_cast<int64_t>(RS), b = static_cast<int64_t>(RT);
        if (b == 0) {
        } else if (a == INT64_MIN && b == -1) {
            cpu->lo = static_cast<uint64_t>(a);
            cpu->hi = 0;
        } else {
            cpu->lo = static_cast<uint64_t>(a / b);
            cpu->hi = static_cast<uint64_t>(a % b);
        }
    })
    MIPS_FAST(ddivu, {
        const uint64_t a = RS, b = RT;
        if (b != 0) {
            cpu->lo = a / b;
            cpu->hi = a % b;
        }
    })
    MIPS_FAST(add, {
        uint32_t r;
        if (!add32(slow(RS), slow(RT), r)) goto alone;
        if (e->rd) g[e->rd] = sext32(r);
    })
    MIPS_FAST(addu, g[e->rd] = sext32(low(RS) + low(RT));)
    MIPS_FAST(sub, {
        uint32_t r;
        if (!sub32(slow(RS), slow(RT), r)) goto alone;
        if (e->rd) g[e->rd] = sext32(r);
    })
    MIPS_FAST(subu, g[e->rd] = sext32(low(RS) - low(RT));)
    MIPS_FAST(and_, g[e->rd] = RS & RT;)
    MIPS_FAST(or_, g[e->rd] = RS | RT;)
    MIPS_FAST(xor_, g[e->rd] = RS ^ RT;)
    MIPS_FAST(nor, g[e->rd] = ~(RS | RT);)
    MIPS_FAST(slt, g[e->rd] = slow(RS) < slow(RT) ? 1 : 0;)
    MIPS_FAST(sltu, g[e->rd] = RS < RT ? 1 : 0;)
    MIPS_FAST(dadd, g[e->rd] = RS + RT;)
    MIPS_FAST(dsub, g[e->rd] = RS - RT;)
    MIPS_FAST(tge, if (slow(RS) >= slow(RT)) goto alone;)
    MIPS_FAST(tgeu, if (RS >= RT) goto alone;)
    MIPS_FAST(tlt, if (slow(RS) < slow(RT)) goto alone;)
    MIPS_FAST(tltu, if (RS < RT) goto alone;)
    MIPS_FAST(teq, if (RS == RT) goto alone;)
    MIPS_FAST(tne, if (RS != RT) goto alone;)
    MIPS_FAST(dsll, g[e->rd] = RT << IMM;)
    MIPS_FAST(dsrl, g[e->rd] = RT >> IMM;)
    MIPS_FAST(dsra, g[e->rd] = static_cast<uint64_t>(static_cast<int64_t>(RT) >> IMM);)
    MIPS_FAST(dsll32, g[e->rd] = RT << (IMM + 32);)
    MIPS_FAST(dsrl32, g[e->rd] = RT >> (IMM + 32);)
    MIPS_FAST(dsra32, g[e->rd] = static_cast<uint64_t>(static_cast<int64_t>(RT) >> (IMM + 32));)
    MIPS_ALONE(special_unimplemented)
    MIPS_BRANCH(bltz, MIPS_IF(slow(RS) < 0))
    MIPS_BRANCH(bgez, MIPS_IF(slow(RS) >= 0))
    MIPS_BRANCH(bltzl, MIPS_IF_LIKELY(slow(RS) < 0))
    MIPS_BRANCH(bgezl, MIPS_IF_LIKELY(slow(RS) >= 0))
    // The link is written before rs is read.
    MIPS_BRANCH(bltzal, g[31] = uint64_t(address_of(e) + 8); MIPS_IF(slow(RS) < 0))
    MIPS_BRANCH(bgezal, g[31] = uint64_t(address_of(e) + 8); MIPS_IF(slow(RS) >= 0))
    MIPS_BRANCH(bltzall, g[31] = uint64_t(address_of(e) + 8); MIPS_IF_LIKELY(slow(RS) < 0))
    MIPS_BRANCH(bgezall, g[31] = uint64_t(address_of(e) + 8); MIPS_IF_LIKELY(slow(RS) >= 0))
    MIPS_BRANCH(j, branch_next = (e->flags & flag_link) ? e + e->link : far(((address_of(e) + 4) & 0xF0000000u) | IMM);)
    MIPS_BRANCH(jal, {
        g[31] = uint64_t(address_of(e) + 8);
        branch_next = (e->flags & flag_link) ? e + e->link : far(((address_of(e) + 4) & 0xF0000000u) | IMM);
    })
    MIPS_BRANCH(beq, MIPS_IF(RS == RT))
    MIPS_BRANCH(bne, MIPS_IF(RS != RT))
    MIPS_BRANCH(blez, MIPS_IF(slow(RS) <= 0))
    MIPS_BRANCH(bgtz, MIPS_IF(slow(RS) > 0))
    MIPS_FAST(addi, {
        uint32_t r;
        if (!add32(slow(RS), static_cast<int32_t>(IMM), r)) goto alone;
        if (e->rt) RT = sext32(r);
    })
    MIPS_FAST(addiu, RT = sext32(low(RS) + IMM);)
    MIPS_FAST(slti, RT = slow(RS) < static_cast<int32_t>(IMM) ? 1 : 0;)
    MIPS_FAST(sltiu, RT = RS < sext32(IMM) ? 1 : 0;)
    MIPS_FAST(andi, RT = RS & IMM;)
    MIPS_FAST(ori, RT = RS | IMM;)
    MIPS_FAST(xori, RT = RS ^ IMM;)
    MIPS_FAST(lui, RT = sext32(IMM);)
    MIPS_ALONE(mfc0)
    MIPS_ALONE(mtc0)
    MIPS_ALONE(eret)
    MIPS_FAST(copz, if (!(cpu->status & (1u << (28 + IMM)))) goto alone;)
    MIPS_BRANCH(beql, MIPS_IF_LIKELY(RS == RT))
    MIPS_BRANCH(bnel, MIPS_IF_LIKELY(RS != RT))
    MIPS_BRANCH(blezl, MIPS_IF_LIKELY(slow(RS) <= 0))
    MIPS_BRANCH(bgtzl, MIPS_IF_LIKELY(slow(RS) > 0))
    MIPS_FAST(daddiu, RT = RS + sext32(IMM);)
    MIPS_ALONE(ldl)
    MIPS_ALONE(ldr)
    MIPS_FAST(lb, MIPS_LOAD(uint8_t, 0, static_cast<uint64_t>(int64_t(int8_t(v)))))
    MIPS_FAST(lh, MIPS_LOAD(uint16_t, 1, static_cast<uint64_t>(int64_t(int16_t(v)))))
    MIPS_FAST(lwl, {
        const uint32_t a = low(RS) + IMM;
        const uintptr_t page = reads[a >> mips_page_shift];
        if (!page) goto alone;
        const uint32_t v = load_le<uint32_t>(host(page, a & ~3u)), shift = 8 * (3 - (a & 3));
        const uint32_t mask = 0xFFFFFFFFu << shift;
        if (e->rt) RT = sext32(((v << shift) & mask) | (low(RT) & ~mask));
    })
    MIPS_FAST(lw, MIPS_LOAD(uint32_t, 3, sext32(v)))
    MIPS_FAST(lbu, MIPS_LOAD(uint8_t, 0, v))
    MIPS_FAST(lhu, MIPS_LOAD(uint16_t, 1, v))
    MIPS_FAST(lwr, {
        const uint32_t a = low(RS) + IMM;
        const uintptr_t page = reads[a >> mips_page_shift];
        if (!page) goto alone;
        const uint32_t v = load_le<uint32_t>(host(page, a & ~3u)), shift = 8 * (a & 3);
        const uint32_t mask = 0xFFFFFFFFu >> shift;
        if (e->rt) RT = sext32(((v >> shift) & mask) | (low(RT) & ~mask));
    })
    MIPS_FAST(lwu, MIPS_LOAD(uint32_t, 3, v))
    MIPS_FAST(sb, MIPS_STORE(uint8_t, 0, RT))
    MIPS_FAST(sh, MIPS_STORE(uint16_t, 1, RT))
    MIPS_FAST(swl, {
        const uint32_t a = low(RS) + IMM;
        const uintptr_t page = writes[a >> mips_page_shift];
        if (!page) goto alone;
        uint8_t* const p = host(page, a & ~3u);
        const uint32_t shift = 8 * (3 - (a & 3));
        const uint32_t mask = 0xFFFFFFFFu >> shift;
        store_le<uint32_t>(p, ((low(RT) >> shift) & mask) | (load_le<uint32_t>(p) & ~mask));
    })
    MIPS_FAST(sw, MIPS_STORE(uint32_t, 3, low(RT)))
    MIPS_ALONE(sdl)
    MIPS_ALONE(sdr)
    MIPS_FAST(swr, {
        const uint32_t a = low(RS) + IMM;
        const uintptr_t page = writes[a >> mips_page_shift];
        if (!page) goto alone;
        uint8_t* const p = host(page, a & ~3u);
        const uint32_t shift = 8 * (a & 3);
        const uint32_t mask = 0xFFFFFFFFu << shift;
        store_le<uint32_t>(p, ((low(RT) << shift) & mask) | (load_le<uint32_t>(p) & ~mask));
    })
    MIPS_FAST(ld, {
        const uint32_t a = low(RS) + IMM, b = a + 4;
        const uintptr_t pa = reads[a >> mips_page_shift], pb = reads[b >> mips_page_shift];
        if (!pa || !pb) goto alone;
        const uint64_t v = uint64_t(load_le<uint32_t>(host(pb, b & ~3u))) << 32 | load_le<uint32_t>(host(pa, a & ~3u));
        if (e->rt) RT = v;
    })
    MIPS_FAST(sc, {
        MIPS_STORE(uint32_t, 3, low(RT))
        if (e->rt) RT = 1;
    })
    MIPS_FAST(scd, {
        const uint32_t a = low(RS) + IMM, b = a + 4;
        const uintptr_t pa = writes[a >> mips_page_shift], pb = writes[b >> mips_page_shift];
        if (!pa || !pb) goto alone;
        store_le<uint32_t>(host(pa, a & ~3u), low(RT));
        store_le<uint32_t>(host(pb, b & ~3u), static_cast<uint32_t>(RT >> 32));
        if (e->rt) RT = 1;
    })
    MIPS_FAST(sd, {
        const uint32_t a = low(RS) + IMM, b = a + 4;
        const uintptr_t pa = writes[a >> mips_page_shift], pb = writes[b >> mips_page_shift];
        if (!pa || !pb) goto alone;
        store_le<uint32_t>(host(pa, a & ~3u), low(RT));
        store_le<uint32_t>(host(pb, b & ~3u), static_cast<uint32_t>(RT >> 32));
    })
    MIPS_ALONE(primary_unimplemented)

#undef MIPS_NEXT
#undef MIPS_FAST
#undef MIPS_ALONE
#undef MIPS_BRANCH
#undef MIPS_IF
#undef MIPS_IF_LIKELY
#undef RS
#undef RT
#undef IMM
#undef MIPS_LOAD
#undef MIPS_STORE

in_undecoded:
end_undecoded: {
    // A word dropped since its block began: the step before it was the last one run here.
    const uint32_t at = address_of(e);
    h.next_pc = branch_next ? pc_of(branch_next) : at + 4;
    h.current_pc = at - 4;
    h.pc = at;
    h.lazy_cycles = lazy;
    goto leave;
}

alone: {
    // This word as a step of its own, with the registers a step would have; nothing of it has run.
    const bool at_end = e->dop >= op_count;
    const uint32_t at = address_of(e);
    const uint32_t pc = at_end && branch_next ? pc_of(branch_next) : at + 4;
    h.current_pc = at;
    h.pc = pc;
    h.next_pc = pc + 4;
    h.lazy_cycles = lazy;
    const uint32_t epoch = cpu->memory_epoch;
    const uint32_t cycles = execute_alone(cpu, h, e);
    h.lazy_cycles += cycles;
    lazy = h.lazy_cycles;
    // An exception, a jump, a changed timer or interrupt line, or a remap: the step's end decides.
    if (cpu->memory_epoch != epoch || h.pc != pc || h.next_pc != pc + 4 || h.stop != stop) goto leave;
    if (at_end) goto block_end;
    goto* labels[(++e)->dop];
}

block_end:
    n = branch_next ? branch_next : e + 1;
next_block:
    // `e` ran last; `n` is where the run goes on.
    if (uintptr_t(n) - reinterpret_cast<uintptr_t>(cpu->fetch_code) <
        uintptr_t(cpu->fetch_bytes) * (sizeof(mips_decoded) / 4)) {
        uint32_t cycles = n->block_cycles;
        if (cycles == 0 && !(n->flags & flag_no_block) && build_block(cpu, n)) cycles = n->block_cycles;
        if (cycles != 0 && lazy + cycles < stop) {
            e = n;
            branch_next = nullptr;
            goto* labels[e->dop];
        }
    }
    h.current_pc = address_of(e);
    h.pc = pc_of(n);
    h.next_pc = h.pc + 4;
    h.lazy_cycles = lazy;
leave:
    spill(cpu, h);
    return {h.flushed, h.stop};
}

// The entry at which a run may start a block now: an aligned pc with no branch pending, in a
// region's window, whose block fits before the stop; or null.
// (Its arguments are values, so that the step loop's state stays in registers.)
[[gnu::always_inline]] inline mips_decoded* block_at(mips_cpu* cpu, uint32_t pc, uint32_t next_pc, uint64_t lazy,
                                                     uint64_t stop) {
    if (next_pc != pc + 4 || (pc & 3)) return nullptr;
    if (pc - cpu->fetch_base >= cpu->fetch_bytes) {
        if (cpu->region_count == 0) return nullptr;
        const uint32_t p = mips_physical_address(pc);
        const int i = find_region(cpu, p);
        if (i < 0) return nullptr;
        open_window(cpu, pc, p, i);
    }
    if (!cpu->fetch_blocks) return nullptr;
    auto* e = reinterpret_cast<mips_decoded*>(cpu->fetch_bias + uintptr_t(pc) * (sizeof(mips_decoded) / 4));
    uint32_t cycles = e->block_cycles;
    if (cycles == 0) {
        if ((e->flags & flag_no_block) || !build_block(cpu, e)) return nullptr;
        cycles = e->block_cycles;
    }
    return lazy + cycles < stop ? e : nullptr;
}

// `blocks` false steps every instruction: for the watch switch, which tests every pc, and for an owner
// with no regions, whose code never runs as blocks.
template <bool watch, bool blocks>
uint64_t run_steps(mips_cpu* cpu, uint64_t cycles) {
    if (cycles == 0) return 0;
    hot_state h{};
    h.cycles = cycles;
    reload(cpu, h);
    for (;;) {
        if (mips_decoded* e = blocks ? block_at(cpu, h.pc, h.next_pc, h.lazy_cycles, h.stop) : nullptr) {
            spill(cpu, h);
            const block_run r = run_blocks(cpu, e, h.stop);
            h.pc = cpu->pc;
            h.next_pc = cpu->next_pc;
            h.current_pc = cpu->current_pc;
            h.lazy_cycles = cpu->lazy_cycles;
            h.flushed += r.flushed;
            h.stop = r.stop;
        } else {
            step_body<watch>(cpu, h);
        }
        if (h.lazy_cycles >= h.stop) [[unlikely]] {
            end_step<false>(cpu, h);
            if (h.flushed + h.lazy_cycles >= cycles) break;
        }
    }
    spill(cpu, h);
    return h.flushed + h.lazy_cycles;
}

}  // namespace

mips_cpu* mips_create(void* context, mips_read32_fn read32, mips_write32_fn write32, mips_read16_fn read16,
                      mips_write16_fn write16, mips_read8_fn read8, mips_write8_fn write8) {
    load_trace_switches();
    auto* cpu = new (std::nothrow) mips_cpu{};
    if (!cpu) return nullptr;
    cpu->fetch_memo = new (std::nothrow) mips_fetch_memo;
    // Zero pages from the system: only the pages of the regions' entries are ever touched.
    cpu->read_pages = static_cast<uintptr_t*>(std::calloc(mips_pages, sizeof(uintptr_t)));
    cpu->write_pages = static_cast<uintptr_t*>(std::calloc(mips_pages, sizeof(uintptr_t)));
    if (!cpu->fetch_memo || !cpu->read_pages || !cpu->write_pages) {
        std::free(cpu->read_pages);
        std::free(cpu->write_pages);
        delete cpu->fetch_memo;
        delete cpu;
        return nullptr;
    }
    std::fill(cpu->fetch_memo->address, cpu->fetch_memo->address + mips_fetch_memo::entries, 1u);  // matches no fetch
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

void mips_destroy(mips_cpu* cpu) {
    if (!cpu) return;
    mips_set_memory(cpu, nullptr, 0);
    std::free(cpu->read_pages);
    std::free(cpu->write_pages);
    delete cpu->fetch_memo;
    delete cpu;
}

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
    cpu->lazy_cycles = 0;
}

uint32_t mips_step(mips_cpu* cpu) {
    cpu_view h{cpu->pc, cpu->next_pc, cpu->current_pc, cpu->lazy_cycles};
    const uint32_t cycles = step_body<true>(cpu, h);
    end_step<true>(cpu, h);
    return cycles;
}

uint64_t mips_run(mips_cpu* cpu, uint64_t cycles) {
    update_count(cpu);  // the owner may have set Count or Compare by hand
    const uint64_t total = (trace.watch && !trace.watch_printed) ? run_steps<true, false>(cpu, cycles)
                           : cpu->region_count                   ? run_steps<false, true>(cpu, cycles)
                                                                 : run_steps<false, false>(cpu, cycles);
    update_count(cpu);
    return total;
}

namespace {

// The region every address of a physical page finds first, or -1 when that is not one region for the
// whole page.
int page_owner(const mips_cpu* cpu, uint32_t page) {
    const uint64_t first = uint64_t(page) << mips_page_shift, end = first + (1u << mips_page_shift);
    for (int i = 0; i < cpu->region_count; ++i) {
        const uint64_t base = cpu->regions[i].base, limit = base + cpu->regions[i].size;
        if (limit > (uint64_t(1) << 32)) return -1;  // wraps past 4 GiB: left to the long way
        if (limit <= first || base >= end) continue;
        return base <= first && limit >= end ? i : -1;
    }
    return -1;
}

// Fills or clears the page tables for every page the regions touch.
void map_pages(mips_cpu* cpu, bool fill) {
    for (int i = 0; i < cpu->region_count; ++i) {
        const mips_memory_region& r = cpu->regions[i];
        const uint64_t last = std::min<uint64_t>(uint64_t(r.base) + r.size - 1, 0xFFFFFFFFu) >> mips_page_shift;
        for (uint64_t page = r.base >> mips_page_shift; page <= last; ++page) {
            const int owner = fill ? page_owner(cpu, uint32_t(page)) : -1;
            uint8_t* data = nullptr;
            bool writable = false;
            if (owner >= 0) {
                const mips_memory_region& o = cpu->regions[owner];
                data = o.data + ((page << mips_page_shift) - o.base);
                const uint32_t in_region = uint32_t(page - (o.base >> mips_page_shift));
                writable = o.writable && !cpu->code_pages[owner][in_region];
            }
            for_each_mirror(uint32_t(page), [&](uint32_t v) {
                const uintptr_t bias = data ? reinterpret_cast<uintptr_t>(data) - (uintptr_t(v) << mips_page_shift) : 0;
                cpu->read_pages[v] = bias;
                cpu->write_pages[v] = writable ? bias : 0;
            });
        }
    }
}

}  // namespace

void mips_set_memory(mips_cpu* cpu, const mips_memory_region* regions, int n) {
    map_pages(cpu, false);
    for (int i = 0; i < cpu->region_count; ++i) {
        std::free(cpu->region_code[i]);
        std::free(cpu->code_pages[i]);
        cpu->region_code[i] = nullptr;
        cpu->code_pages[i] = nullptr;
    }
    cpu->region_count = 0;
    cpu->fetch_base = 0;
    cpu->fetch_bytes = 0;
    cpu->fetch_blocks = false;
    ++cpu->memory_epoch;
    for (int i = 0; i < n && cpu->region_count < mips_max_regions; ++i) {
        const mips_memory_region& r = regions[i];
        if (r.data == nullptr || r.size == 0 || (r.base & 7) || (r.size & 7)) continue;
        // Without room for its decoded words a region stays with the callbacks. Zero pages from the
        // system: a region's entries are touched only where its words run.
        const uint64_t pages = ((uint64_t(r.base) + r.size - 1) >> mips_page_shift) - (r.base >> mips_page_shift) + 1;
        auto* code = static_cast<mips_decoded*>(std::calloc(r.size / 4, sizeof(mips_decoded)));
        auto* marks = static_cast<uint8_t*>(std::calloc(pages, 1));
        if (!code || !marks) {
            std::free(code);
            std::free(marks);
            continue;
        }
        cpu->region_code[cpu->region_count] = code;
        cpu->code_pages[cpu->region_count] = marks;
        cpu->regions[cpu->region_count++] = r;
    }
    map_pages(cpu, true);
}

void mips_invalidate(mips_cpu* cpu, uint32_t physical, uint32_t bytes) {
    for (int i = 0; i < cpu->region_count; ++i) {
        const mips_memory_region& r = cpu->regions[i];
        uint64_t first = std::max<uint64_t>(physical, r.base);
        uint64_t end = std::min<uint64_t>(uint64_t(physical) + bytes, uint64_t(r.base) + r.size);
        for (uint64_t a = first & ~uint64_t(3); a < end; a += 4) drop_word(cpu, i, uint32_t((a - r.base) >> 2));
    }
}

uint32_t mips_current_pc(const mips_cpu* cpu) { return cpu->current_pc; }

bool mips_in_delay_slot(const mips_cpu* cpu) {
    return cpu->current_pc != 0 && cpu->pc != cpu->current_pc + 4;
}

void mips_set_irq(mips_cpu* cpu, uint8_t mask) { cpu->cause |= uint32_t(mask) << 8; }
void mips_clear_irq(mips_cpu* cpu, uint8_t mask) { cpu->cause &= ~(uint32_t(mask) << 8); }

uint32_t mips_read_cop0(const mips_cpu* cpu, uint32_t reg) {
    switch (reg & 0xFF) {
    case 9: return cpu->count + static_cast<uint32_t>((cpu->count_half + cpu->lazy_cycles) >> 1);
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
        update_count(cpu);
        cpu->count = value;
        cpu->count_half = 0;
        update_count(cpu);
        break;
    case 11:
        update_count(cpu);
        cpu->compare = value;
        cpu->cause &= ~cause_ip7;
        cpu->compare_armed = 1;
        update_count(cpu);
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
