// Addressing forms as template arguments: each handler is specialised for its forms, so only the
// register numbers are decoded at run time. Shared by every instruction family.
#pragma once

#include "cpu/m68k/m68k_internal.h"

namespace m68k::forms {

enum class form { dn, an, ai, pi, pi7, pd, pd7, di, ix, aw, al, pcdi, pcix, imm };

constexpr std::uint32_t mode_of(form f) {
    switch (f) {
        case form::dn: return 0;
        case form::an: return 1;
        case form::ai: return 2;
        case form::pi:
        case form::pi7: return 3;
        case form::pd:
        case form::pd7: return 4;
        case form::di: return 5;
        case form::ix: return 6;
        default: return 7;
    }
}

// The register field a form fixes, or -1.
constexpr int fixed_reg_of(form f) {
    switch (f) {
        case form::pi7:
        case form::pd7: return 7;
        case form::aw: return 0;
        case form::al: return 1;
        case form::pcdi: return 2;
        case form::pcix: return 3;
        case form::imm: return 4;
        default: return -1;
    }
}

template <int S> constexpr std::uint32_t size_mask = S == 1 ? 0xFFu : (S == 2 ? 0xFFFFu : 0xFFFFFFFFu);

template <int S> inline std::uint32_t read_sized(std::uint32_t a) {
    if constexpr (S == 1) return m68k_read_8(a);
    else if constexpr (S == 2) return m68k_read_16(a);
    else return m68k_read_32(a);
}

template <int S> inline void write_sized(std::uint32_t a, std::uint32_t v) {
    if constexpr (S == 1) m68k_write_8(a, v);
    else if constexpr (S == 2) m68k_write_16(a, v);
    else m68k_write_32(a, v);
}

// Address of a memory form; (An)+ and -(An) step the register here, before the access.
template <int S, form F> inline std::uint32_t ea_address(std::uint32_t r) {
    std::uint32_t& an = m68k_cpu.regs[8 + r];
    if constexpr (F == form::ai) {
        return an;
    } else if constexpr (F == form::pi) {
        const std::uint32_t a = an;
        an = a + S;
        return a;
    } else if constexpr (F == form::pi7) {
        const std::uint32_t a = m68k_cpu.regs[15];
        m68k_cpu.regs[15] = a + 2;
        return a;
    } else if constexpr (F == form::pd) {
        return an -= S;
    } else if constexpr (F == form::pd7) {
        return m68k_cpu.regs[15] -= 2;
    } else if constexpr (F == form::di) {
        const std::uint32_t base = an;
        return base + m68k_sext_16(m68k_fetch_imm_16());
    } else if constexpr (F == form::ix) {
        return m68k_indexed_ea(an);
    } else if constexpr (F == form::aw) {
        return m68k_sext_16(m68k_fetch_imm_16());
    } else if constexpr (F == form::al) {
        return m68k_fetch_imm_32();
    } else if constexpr (F == form::pcdi) {
        const std::uint32_t base = m68k_cpu.pc;
        return base + m68k_sext_16(m68k_fetch_imm_16());
    } else {
        static_assert(F == form::pcix);
        return m68k_indexed_ea(m68k_cpu.pc);
    }
}

template <int S, form F> inline std::uint32_t read_operand(std::uint32_t r) {
    if constexpr (F == form::dn) {
        return m68k_cpu.regs[r] & size_mask<S>;
    } else if constexpr (F == form::an) {
        return m68k_cpu.regs[8 + r] & size_mask<S>;
    } else if constexpr (F == form::imm) {
        if constexpr (S == 4) return m68k_fetch_imm_32();
        else return m68k_fetch_imm_16() & size_mask<S>;
    } else {
        return read_sized<S>(ea_address<S, F>(r));
    }
}

constexpr std::uint8_t source_time(int size, form f, bool early) {
    const bool is_long = size == 4;
    switch (f) {
        case form::dn:
        case form::an: return 0;
        case form::ai:
        case form::pi:
        case form::pi7: return early ? (is_long ? 8 : 4) : 4;
        case form::pd:
        case form::pd7: return early ? (is_long ? 10 : 6) : 5;
        case form::di:
        case form::pcdi: return early ? (is_long ? 12 : 8) : 5;
        case form::ix:
        case form::pcix: return early ? (is_long ? 14 : 10) : 7;
        case form::aw: return early ? (is_long ? 12 : 8) : 4;
        case form::al: return early ? (is_long ? 16 : 12) : 4;
        case form::imm: return early ? (is_long ? 8 : 4) : (is_long ? 4 : 2);
    }
    return 0;
}


// One operand that is read and then written (or only written): a data register's low part, or a
// memory address formed once, so (An)+ and -(An) step once and the write goes where the read was.
template <int S, form F> struct place {
    std::uint32_t where;  // register index for Dn, else the address
    place() {
        const std::uint32_t y = m68k_cpu.ir & 7;
        if constexpr (F == form::dn) where = y;
        else where = ea_address<S, F>(y);
    }
    std::uint32_t read() const {
        if constexpr (F == form::dn) return m68k_cpu.regs[where] & size_mask<S>;
        else return read_sized<S>(where);
    }
    void write(std::uint32_t v) const {
        if constexpr (F == form::dn) {
            std::uint32_t& reg = m68k_cpu.regs[where];
            reg = S == 4 ? v : ((reg & ~size_mask<S>) | (v & size_mask<S>));
        } else {
            write_sized<S>(where, v);
        }
    }
};

template <int S> inline void set_nz(std::uint32_t r) {
    m68k_cpu.flag_n = S == 1 ? r : (S == 2 ? r >> 8 : r >> 24);
    m68k_cpu.flag_not_z = r;
}

// N and Z from a result already cut to the size; V and C cleared.
template <int S> inline void set_logic_flags(std::uint32_t r) {
    set_nz<S>(r);
    m68k_cpu.flag_v = 0;
    m68k_cpu.flag_c = 0;
}

// Five base counts from (68000, 68010, 68020 class) plus the form's effective-address time.
struct base_cycles {
    std::uint8_t c000, c010, c020;
};

// A row for a form in bits 5-0; `fixed_mask` holds the bits the instruction fixes above them.
constexpr m68k_opcode_row ea_row(m68k_handler h, std::uint32_t fixed_mask, std::uint32_t match, form f,
                                 int ea_size, base_cycles b) {
    std::uint32_t mask = fixed_mask | 0x38;
    match |= mode_of(f) << 3;
    if (fixed_reg_of(f) >= 0) {
        mask |= 7;
        match |= static_cast<std::uint32_t>(fixed_reg_of(f));
    }
    m68k_opcode_row row{h, mask, match, {}};
    const std::uint8_t base[3] = {b.c000, b.c010, b.c020};
    for (int k = 0; k < 5; ++k)
        row.cycles[k] = static_cast<std::uint8_t>(base[k < 2 ? k : 2] + (ea_size ? source_time(ea_size, f, k < 2) : 0));
    return row;
}

constexpr m68k_opcode_row fixed_row(m68k_handler h, std::uint32_t mask, std::uint32_t match, base_cycles b) {
    return {h, mask, match, {b.c000, b.c010, b.c020, b.c020, b.c020}};
}

template <form... F> struct forms {};

using byte_data_alterable = forms<form::dn, form::ai, form::pi, form::pi7, form::pd, form::pd7, form::di, form::ix,
                                  form::aw, form::al>;
using data_alterable = forms<form::dn, form::ai, form::pi, form::pd, form::di, form::ix, form::aw, form::al>;
using byte_memory_alterable =
    forms<form::ai, form::pi, form::pi7, form::pd, form::pd7, form::di, form::ix, form::aw, form::al>;
using memory_alterable = forms<form::ai, form::pi, form::pd, form::di, form::ix, form::aw, form::al>;
using byte_sources = forms<form::dn, form::ai, form::pi, form::pi7, form::pd, form::pd7, form::di, form::ix,
                           form::aw, form::al, form::pcdi, form::pcix, form::imm>;
using sources = forms<form::dn, form::an, form::ai, form::pi, form::pd, form::di, form::ix, form::aw, form::al,
                      form::pcdi, form::pcix, form::imm>;
using data_sources = forms<form::dn, form::ai, form::pi, form::pd, form::di, form::ix, form::aw, form::al,
                           form::pcdi, form::pcix, form::imm>;

}  // namespace m68k::forms
