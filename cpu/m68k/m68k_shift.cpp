// Shifts and rotates of line E: ASL, ASR, LSL, LSR, ROL, ROR, ROXL and ROXR on a data register
// (count 1-8 or a register mod 64) and on a memory word (count 1). The arithmetic is done in
// 64 bits, so no count of 32 or more ever reaches a C++ shift of a 32-bit value.
#include "cpu/m68k/m68k_forms.h"

namespace {

using namespace m68k::forms;

// Shifts and rotates run as one template instantiation per type, direction, size and operand form.
// shift_register and shift_memory fetch the operand, shift_value works out result, carry and
// overflow without touching the flags, and set_nz and set_carry then store them in m68k_cpu. The
// ROX types also read the X flag, so set_carry must come after shift_value. The enumerators' order
// matters: their values 0 to 3 are placed directly in the opcode match by the row builders.
// build_rows lists the instantiations with their base cycle counts.
enum class shift_type { as, ls, rox, ro };

// result is already cut to the operand size, so callers can merge it into a register without
// masking. carry is the last bit moved out, and overflow is set by ASL alone.
struct shifted {
    std::uint32_t result;
    std::uint32_t carry;  // 0 or 1
    bool overflow;
};

template <int S> constexpr std::uint32_t width = S * 8;

// One shift of v (already cut to the size) by n > 0.
template <shift_type T, bool LEFT, int S> inline shifted shift_value(std::uint32_t v, std::uint32_t n) {
    constexpr std::uint32_t w = width<S>;
    constexpr std::uint64_t mask = size_mask<S>;
    const std::uint64_t x = v;
    if constexpr (T == shift_type::as && LEFT) {
        // This must come first, since w - 1 - n below would wrap for n >= w. At n == w the last
        // bit out is bit 0; beyond that it is a zero that was shifted in. Any nonzero value
        // overflows, because its sign bit changes on the way to zero.
        if (n >= w) return {0, n == w ? v & 1 : 0, v != 0};
        // V is set if the sign changes at any step, which means the top n + 1 bits are not all
        // alike. For byte 0x40 and n = 1, top is 1, neither 0 nor 3, so it overflows; for 0xC0 top
        // is 3 and it does not.
        const std::uint64_t top = x >> (w - 1 - n);  // the top n + 1 bits
        const std::uint64_t ones = (std::uint64_t{1} << (n + 1)) - 1;
        return {static_cast<std::uint32_t>((x << n) & mask), static_cast<std::uint32_t>((x >> (w - n)) & 1),
                top != 0 && top != ones};
    } else if constexpr (T == shift_type::as) {
        const std::uint32_t sign = (v >> (w - 1)) & 1;
        if (n >= w) return {sign ? static_cast<std::uint32_t>(mask) : 0, sign, false};
        // The sign is copied into the n vacated bits. Byte 0x81 shifted by 2 has fill 0xC0 and x
        // >> n of 0x20, giving 0xE0.
        const std::uint64_t fill = sign ? (mask << (w - n)) & mask : 0;
        return {static_cast<std::uint32_t>((x >> n) | fill), static_cast<std::uint32_t>((x >> (n - 1)) & 1), false};
    } else if constexpr (T == shift_type::ls && LEFT) {
        // n == w may pass on: in 64 bits the shift is defined, the mask leaves 0, and the carry is
        // bit 0 of the operand.
        if (n > w) return {0, 0, false};
        return {static_cast<std::uint32_t>((x << n) & mask), static_cast<std::uint32_t>((x >> (w - n)) & 1), false};
    } else if constexpr (T == shift_type::ls) {
        if (n > w) return {0, 0, false};
        return {static_cast<std::uint32_t>(x >> n), static_cast<std::uint32_t>((x >> (n - 1)) & 1), false};
    } else if constexpr (T == shift_type::ro) {
        // A multiple of the width gives k = 0. The opposite shift by w then adds nothing within
        // the mask, so the value is unchanged.
        const std::uint32_t k = n % w;
        const std::uint64_t r = LEFT ? ((x << k) | (x >> (w - k))) & mask : ((x >> k) | (x << (w - k))) & mask;
        // The last bit rotated out is also the one that came in at the other end, so the carry is
        // read from the result. It is therefore right for k = 0 too: ROL.B of 0x81 by 8 keeps 0x81
        // and sets C.
        return {static_cast<std::uint32_t>(r), static_cast<std::uint32_t>(LEFT ? r & 1 : (r >> (w - 1)) & 1), false};
    } else {
        // X above the top bit: a (w + 1)-bit rotate.
        const std::uint32_t k = n % (w + 1);
        const std::uint64_t wide_mask = (std::uint64_t{1} << (w + 1)) - 1;
        // flag_x keeps X in bit 8. ROXL.B of 0x80 by 1 with X clear starts from wide 0x080 and
        // ends at 0x100: result 0, new X and C 1.
        const std::uint64_t wide = (std::uint64_t{(m68k_cpu.flag_x >> 8) & 1} << w) | x;
        const std::uint64_t r = LEFT ? ((wide << k) | (wide >> (w + 1 - k))) & wide_mask
                                     : ((wide >> k) | (wide << (w + 1 - k))) & wide_mask;
        return {static_cast<std::uint32_t>(r & mask), static_cast<std::uint32_t>(r >> w), false};
    }
}

// N is kept in bit 7 of flag_n, hence the shift by 8 for a word and 24 for a long. flag_not_z
// holds the result itself, so zero there means Z is set.
template <int S> inline void set_nz(std::uint32_t r) {
    m68k_cpu.flag_n = r >> (width<S> - 8);
    m68k_cpu.flag_not_z = r;
}

template <shift_type T> inline void set_carry(const shifted& s) {
    m68k_cpu.flag_c = s.carry << 8;
    // ROL and ROR leave X alone; the other types copy the carry into it.
    if constexpr (T != shift_type::ro) m68k_cpu.flag_x = m68k_cpu.flag_c;
    m68k_cpu.flag_v = s.overflow ? 0x80 : 0;
}

template <shift_type T, bool LEFT, int S, bool COUNT_REGISTER> void shift_register() {
    const std::uint32_t ir = m68k_cpu.ir;
    // The count is copied before d is written, so an instruction that uses one register for both
    // count and operand works. Only a register count can be 0.
    const std::uint32_t n = COUNT_REGISTER ? m68k_cpu.regs[(ir >> 9) & 7] & 63 : (((ir >> 9) - 1) & 7) + 1;
    std::uint32_t& d = m68k_dy();
    const std::uint32_t v = d & size_mask<S>;
    // shift_value needs n > 0, as its right shifts use n - 1. A zero count still sets N and Z and
    // clears V; X stays, and C is cleared except for ROX, which copies X.
    if (n == 0) {
        set_nz<S>(v);
        m68k_cpu.flag_v = 0;
        m68k_cpu.flag_c = T == shift_type::rox ? m68k_cpu.flag_x : 0;
        return;
    }
    const shifted s = shift_value<T, LEFT, S>(v, n);
    d = S == 4 ? s.result : ((d & ~size_mask<S>) | s.result);
    set_nz<S>(s.result);
    set_carry<T>(s);
    // Shifts are charged per count only on the early models; rotates on every model.
    if (T == shift_type::ro || T == shift_type::rox || (m68k_cpu.model_bit & m68k_model_early))
        m68k::cycles_remaining -= static_cast<std::int32_t>(n) << m68k_cpu.shift_cycle_shift;
}

template <shift_type T, bool LEFT, form F> void shift_memory() {
    // The address is worked out once and used for both accesses, so a form that steps its address
    // register does so a single time.
    const std::uint32_t a = ea_address<2, F>(m68k_cpu.ir & 7);
    const shifted s = shift_value<T, LEFT, 2>(m68k_read_16(a), 1);
    m68k_write_16(a, s.result);
    set_nz<2>(s.result);
    set_carry<T>(s);
}

// ---- rows ----

using rows = std::vector<m68k_opcode_row>;

struct register_counts {
    // The third count of each set serves the last three cycle columns, as register_row spreads it.
    std::uint8_t byte_word[3], long_[3];
};

template <shift_type T, bool LEFT, bool COUNT_REGISTER, int S>
m68k_opcode_row register_row(const register_counts& c) {
    // LSL.W by a register gives 0xE000 | 0x100 | 0x08 | 0x20 | 0x40 = 0xE168. The mask leaves the
    // count field and the operand register free.
    const std::uint32_t match = 0xE000 | (LEFT ? 0x100u : 0u) | static_cast<std::uint32_t>(T) << 3 |
                                (COUNT_REGISTER ? 0x20u : 0u) | (S == 1 ? 0u : (S == 2 ? 0x40u : 0x80u));
    const std::uint8_t* k = S == 4 ? c.long_ : c.byte_word;
    return {&shift_register<T, LEFT, S, COUNT_REGISTER>, 0xF1F8, match, {k[0], k[1], k[2], k[2], k[2]}};
}

template <shift_type T, bool LEFT, bool COUNT_REGISTER>
void add_register_forms(rows& out, const register_counts& c) {
    out.push_back(register_row<T, LEFT, COUNT_REGISTER, 1>(c));
    out.push_back(register_row<T, LEFT, COUNT_REGISTER, 2>(c));
    out.push_back(register_row<T, LEFT, COUNT_REGISTER, 4>(c));
}

template <shift_type T, bool LEFT, form... F> void add_memory_forms(rows& out, std::uint8_t later_base, forms<F...>) {
    // The memory forms hold the type at bit 9, not bit 3, and use size code 3, which no register
    // row has. ROL gives 0xE7C0.
    const std::uint32_t match = 0xE0C0 | static_cast<std::uint32_t>(T) << 9 | (LEFT ? 0x100u : 0u);
    (out.push_back(ea_row(&shift_memory<T, LEFT, F>, 0xFFC0, match, F, 2, {8, 8, later_base})), ...);
}

template <shift_type T, bool LEFT>
void add_type(rows& out, const register_counts& immediate, const register_counts& by_register, std::uint8_t later_memory) {
    add_register_forms<T, LEFT, false>(out, immediate);
    add_register_forms<T, LEFT, true>(out, by_register);
    add_memory_forms<T, LEFT>(out, later_memory, memory_alterable{});
}

rows build_rows() {
    rows out;
    out.reserve(104);
    // These are base counts. The part that grows with the shift count is charged in
    // shift_register, since a register count is not known from the opcode word.
    const register_counts asr{{6, 6, 6}, {8, 8, 6}}, asl{{6, 6, 8}, {8, 8, 8}};
    const register_counts ls_immediate{{6, 6, 4}, {8, 8, 4}}, ls_register{{6, 6, 6}, {8, 8, 6}};
    const register_counts ro{{6, 6, 8}, {8, 8, 8}}, rox{{6, 6, 12}, {8, 8, 12}};
    add_type<shift_type::as, false>(out, asr, asr, 5);
    add_type<shift_type::as, true>(out, asl, asl, 6);
    add_type<shift_type::ls, false>(out, ls_immediate, ls_register, 5);
    add_type<shift_type::ls, true>(out, ls_immediate, ls_register, 5);
    add_type<shift_type::rox, false>(out, rox, rox, 5);
    add_type<shift_type::rox, true>(out, rox, rox, 5);
    add_type<shift_type::ro, false>(out, ro, ro, 7);
    add_type<shift_type::ro, true>(out, ro, ro, 7);
    return out;
}

}  // namespace

std::span<const m68k_opcode_row> m68k_shift_rows() {
    static const rows table = build_rows();
    return table;
}
