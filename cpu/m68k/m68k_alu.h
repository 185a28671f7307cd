// Integer arithmetic on the held flags, shared by the add, subtract, compare, logical, quick,
// immediate and decimal families. Operands arrive zero-extended from their size; results leave
// cut to it. Only the carrying bits of the flag fields mean anything (N, V bit 7; X, C bit 8).
#pragma once

#include "cpu/m68k/m68k_forms.h"

namespace m68k::alu {

using forms::size_mask;

template <int S> constexpr int top_shift = S == 1 ? 0 : (S == 2 ? 8 : 24);

inline std::uint32_t extend_bit() { return (m68k_cpu.flag_x >> 8) & 1; }

// N, V and C of r = d + s (+ X); X follows C.
template <int S> inline std::uint32_t add_core(std::uint32_t s, std::uint32_t d, std::uint32_t r) {
    m68k_core_context& c = m68k_cpu;
    c.flag_n = r >> top_shift<S>;
    c.flag_v = ((s ^ r) & (d ^ r)) >> top_shift<S>;
    if constexpr (S == 4) c.flag_c = ((s & d) | (~r & (s | d))) >> 23;
    else c.flag_c = r >> top_shift<S>;
    c.flag_x = c.flag_c;
    return r & size_mask<S>;
}

// N, V and C of r = d - s (- X); X is left to the caller (compares keep it).
template <int S> inline std::uint32_t sub_core(std::uint32_t s, std::uint32_t d, std::uint32_t r) {
    m68k_core_context& c = m68k_cpu;
    c.flag_n = r >> top_shift<S>;
    c.flag_v = ((s ^ d) & (r ^ d)) >> top_shift<S>;
    if constexpr (S == 4) c.flag_c = ((s & r) | (~d & (s | r))) >> 23;
    else c.flag_c = r >> top_shift<S>;
    return r & size_mask<S>;
}

template <int S> inline std::uint32_t add(std::uint32_t s, std::uint32_t d) {
    const std::uint32_t r = add_core<S>(s, d, d + s);
    m68k_cpu.flag_not_z = r;
    return r;
}

// The extended forms only ever clear Z, so a chain leaves it set only when every part was zero.
template <int S> inline std::uint32_t addx(std::uint32_t s, std::uint32_t d) {
    const std::uint32_t r = add_core<S>(s, d, d + s + extend_bit());
    m68k_cpu.flag_not_z |= r;
    return r;
}

template <int S> inline std::uint32_t sub(std::uint32_t s, std::uint32_t d) {
    const std::uint32_t r = sub_core<S>(s, d, d - s);
    m68k_cpu.flag_x = m68k_cpu.flag_c;
    m68k_cpu.flag_not_z = r;
    return r;
}

template <int S> inline std::uint32_t subx(std::uint32_t s, std::uint32_t d) {
    const std::uint32_t r = sub_core<S>(s, d, d - s - extend_bit());
    m68k_cpu.flag_x = m68k_cpu.flag_c;
    m68k_cpu.flag_not_z |= r;
    return r;
}

template <int S> inline std::uint32_t cmp(std::uint32_t s, std::uint32_t d) {
    const std::uint32_t r = sub_core<S>(s, d, d - s);
    m68k_cpu.flag_not_z = r;
    return r;
}

// Operations as types, so one handler template serves every instruction of a shape.
struct op_add {
    static constexpr bool writes = true;
    template <int S> static std::uint32_t apply(std::uint32_t s, std::uint32_t d) { return add<S>(s, d); }
};
struct op_sub {
    static constexpr bool writes = true;
    template <int S> static std::uint32_t apply(std::uint32_t s, std::uint32_t d) { return sub<S>(s, d); }
};
struct op_addx {
    static constexpr bool writes = true;
    template <int S> static std::uint32_t apply(std::uint32_t s, std::uint32_t d) { return addx<S>(s, d); }
};
struct op_subx {
    static constexpr bool writes = true;
    template <int S> static std::uint32_t apply(std::uint32_t s, std::uint32_t d) { return subx<S>(s, d); }
};
struct op_cmp {
    static constexpr bool writes = false;
    template <int S> static std::uint32_t apply(std::uint32_t s, std::uint32_t d) { return cmp<S>(s, d); }
};
struct op_and {
    static constexpr bool writes = true;
    template <int S> static std::uint32_t apply(std::uint32_t s, std::uint32_t d) {
        const std::uint32_t r = s & d;
        forms::set_logic_flags<S>(r);
        return r;
    }
};
struct op_or {
    static constexpr bool writes = true;
    template <int S> static std::uint32_t apply(std::uint32_t s, std::uint32_t d) {
        const std::uint32_t r = s | d;
        forms::set_logic_flags<S>(r);
        return r;
    }
};
struct op_eor {
    static constexpr bool writes = true;
    template <int S> static std::uint32_t apply(std::uint32_t s, std::uint32_t d) {
        const std::uint32_t r = s ^ d;
        forms::set_logic_flags<S>(r);
        return r;
    }
};

// Shape of ADDX, SUBX, ABCD, SBCD and CMPM over memory: the source register steps first, then the
// destination; a byte step on A7 is 2. Y7 and X7 fix A7 for the rows of their own.
template <class Op, int S, bool Y7, bool X7, bool PREDECREMENT> void register_pair_memory() {
    const std::uint32_t ir = m68k_cpu.ir;
    std::uint32_t& ay = m68k_cpu.regs[Y7 ? 15 : 8 + (ir & 7)];
    constexpr std::uint32_t y_step = (S == 1 && Y7) ? 2 : S;
    constexpr std::uint32_t x_step = (S == 1 && X7) ? 2 : S;
    std::uint32_t source_address;
    if constexpr (PREDECREMENT) {
        source_address = ay -= y_step;
    } else {
        source_address = ay;
        ay += y_step;
    }
    const std::uint32_t s = forms::read_sized<S>(source_address);
    std::uint32_t& ax = m68k_cpu.regs[X7 ? 15 : 8 + ((ir >> 9) & 7)];
    std::uint32_t destination_address;
    if constexpr (PREDECREMENT) {
        destination_address = ax -= x_step;
    } else {
        destination_address = ax;
        ax += x_step;
    }
    const std::uint32_t r = Op::template apply<S>(s, forms::read_sized<S>(destination_address));
    if constexpr (Op::writes) forms::write_sized<S>(destination_address, r);
}

// Dy,Dx forms of the same instructions: only the low part of Dx changes.
template <class Op, int S> void register_pair_data() {
    const std::uint32_t s = m68k_dy() & size_mask<S>;
    std::uint32_t& dx = m68k_dx();
    const std::uint32_t r = Op::template apply<S>(s, dx & size_mask<S>);
    dx = S == 4 ? r : ((dx & ~size_mask<S>) | r);
}

}  // namespace m68k::alu
