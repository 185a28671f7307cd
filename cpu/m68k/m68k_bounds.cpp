// Compare-and-swap (CAS, CAS2) and the bounds checks CHK, CHK2 and CMP2. One instruction runs at a
// time, so CAS reads, compares and writes through the ordinary bus calls.
#include "cpu/m68k/m68k_alu.h"

namespace {

using namespace m68k::forms;
using namespace m68k::alu;

// Implements compare-and-swap and the register bounds checks, and builds their opcode rows. The
// swap handlers read memory, compare through the shared cmp, which also sets the flags, and then
// either store the update registers or load the compare registers from memory. The bounds handlers
// sign-extend what they compare and raise the CHK exception when the value lies outside. Apart
// from CHK.W, the handlers first check for a 68020-class model and raise the illegal instruction
// exception on others.
inline bool later_model() { return m68k_cpu.model_bit & m68k_model_020_class; }

// Writes the low S bytes and keeps the rest of the register; v may carry higher bits, which are
// cut off here.
template <int S> inline void replace_low(std::uint32_t& r, std::uint32_t v) {
    r = S == 4 ? v : ((r & ~size_mask<S>) | (v & size_mask<S>));
}

template <int S> inline std::uint32_t sign_extend(std::uint32_t v) {
    if constexpr (S == 1) return m68k_sext_8(v);
    else if constexpr (S == 2) return m68k_sext_16(v);
    else return v;
}

template <int S, form F> void cas() {
    if (!later_model()) return m68k_raise_illegal_instruction();
    // The extension word precedes the address's own extension words, so it must be fetched before
    // ea_address.
    const std::uint32_t ext = m68k_fetch_imm_16();
    const std::uint32_t a = ea_address<S, F>(m68k_cpu.ir & 7);
    const std::uint32_t dest = read_sized<S>(a);
    std::uint32_t& dc = m68k_cpu.regs[ext & 7];
    // cmp returns the difference cut to S, so zero means equal. With Dc.B = 0x12 and memory 0x12
    // the update register is stored; with memory 0x34 the low byte of Dc becomes 0x34.
    if (cmp<S>(dc & size_mask<S>, dest) == 0) {
        // The row's count covers the failing case; a successful swap costs 3 cycles more.
        m68k::cycles_remaining -= 3;
        write_sized<S>(a, m68k_cpu.regs[(ext >> 6) & 7]);
    } else {
        replace_low<S>(dc, dest);
    }
}

template <int S> void cas2() {
    if (!later_model()) return m68k_raise_illegal_instruction();
    const std::uint32_t ext = m68k_fetch_imm_32();
    const std::uint32_t w1 = ext >> 16, w2 = ext & 0xFFFF;
    // The top four bits of each word index all sixteen registers, so an address can come from a
    // data or an address register.
    const std::uint32_t a1 = m68k_cpu.regs[w1 >> 12], a2 = m68k_cpu.regs[w2 >> 12];
    // Both operands are read before either is compared, and nothing is written unless both match.
    const std::uint32_t dest1 = read_sized<S>(a1);
    const std::uint32_t dest2 = read_sized<S>(a2);
    std::uint32_t& dc1 = m68k_cpu.regs[w1 & 7];
    std::uint32_t& dc2 = m68k_cpu.regs[w2 & 7];
    // The second compare runs only if the first matched, so the flags describe the first mismatch,
    // or the second pair when the first was equal.
    if (cmp<S>(dc1 & size_mask<S>, dest1) == 0 && cmp<S>(dc2 & size_mask<S>, dest2) == 0) {
        m68k::cycles_remaining -= 3;
        write_sized<S>(a1, m68k_cpu.regs[(w1 >> 6) & 7]);
        write_sized<S>(a2, m68k_cpu.regs[(w2 >> 6) & 7]);
        return;
    }
    // .W replaces only the low word of each compare register, as the manufacturer defines it.
    replace_low<S>(dc1, dest1);
    replace_low<S>(dc2, dest2);
}

template <int S, form F> void chk() {
    if constexpr (S == 4) {
        if (!later_model()) return m68k_raise_illegal_instruction();
    }
    const std::int32_t bound = static_cast<std::int32_t>(sign_extend<S>(read_operand<S, F>(m68k_cpu.ir & 7)));
    const std::uint32_t raw = m68k_dx() & size_mask<S>;
    const std::int32_t value = static_cast<std::int32_t>(sign_extend<S>(raw));
    m68k_cpu.flag_not_z = raw;
    m68k_cpu.flag_v = 0;
    m68k_cpu.flag_c = 0;
    // The bound is inclusive, and a negative bound makes every value trap. With bound 0x0064,
    // 0x0064 passes while 0x0065 and 0xFFFF (-1) do not.
    if (value >= 0 && value <= bound) return;
    // N changes only on the way to the exception; a value within bounds leaves it as it was.
    m68k_cpu.flag_n = value < 0 ? 0x80 : 0;
    m68k_raise_chk_exception();
}

// Both bounds sign-extended; an address register is compared whole.
template <int S, form F> void chk2_cmp2() {
    if (!later_model()) return m68k_raise_illegal_instruction();
    const std::uint32_t ext = m68k_fetch_imm_16();
    const std::uint32_t a = ea_address<S, F>(m68k_cpu.ir & 7);
    const std::int32_t lower = static_cast<std::int32_t>(sign_extend<S>(read_sized<S>(a)));
    // The upper bound directly follows the lower one in memory, S bytes on.
    const std::int32_t upper = static_cast<std::int32_t>(sign_extend<S>(read_sized<S>(a + S)));
    const std::uint32_t r = m68k_cpu.regs[ext >> 12];
    // Bit 15 selects an address register, used at full width; from a data register only the low S
    // bytes count. Byte bounds 0xF0 and 0x10 mean -16 to 16, so D0.B = 0xF8 is inside.
    const std::int32_t value = static_cast<std::int32_t>((ext & 0x8000) ? r : sign_extend<S>(r & size_mask<S>));
    m68k_cpu.flag_not_z = (value == lower || value == upper) ? 0 : 1;
    const bool out_of_bounds = value < lower || value > upper;
    m68k_cpu.flag_c = out_of_bounds ? 0x100 : 0;
    // Bit 11 tells CHK2 from CMP2. The flags are complete by now, so the exception sees them and
    // CMP2 ends with them.
    if (out_of_bounds && (ext & 0x800)) m68k_raise_chk_exception();
}

// ---- rows ----

using rows = std::vector<m68k_opcode_row>;

// For instructions that just the 68020 class has: the first two cycle entries are zeroed after
// ea_row or fixed_row has filled the row.
inline m68k_opcode_row later_only(m68k_opcode_row r) {
    r.cycles[0] = r.cycles[1] = 0;
    return r;
}

template <int S, form... F> void add_cas(rows& out, forms<F...>) {
    const std::uint32_t match = S == 1 ? 0x0AC0 : (S == 2 ? 0x0CC0 : 0x0EC0);
    auto count = [](form f) -> std::uint8_t {
        if (f == form::pd || f == form::pd7 || f == form::di) return 17;
        return f == form::ix ? 19 : 16;
    };
    (out.push_back(later_only(ea_row(&cas<S, F>, 0xFFC0, match, F, 0, {0, 0, count(F)}))), ...);
}

template <int S, form... F> void add_chk(rows& out, base_cycles base, forms<F...>) {
    const std::uint32_t match = S == 2 ? 0x4180 : 0x4100;
    auto row = [&](m68k_handler h, form f) {
        m68k_opcode_row r = ea_row(h, 0xF1C0, match, f, f == form::dn ? 0 : S, base);
        // CHK.L is limited to the later models, while CHK.W keeps its counts for all three
        // entries.
        return S == 4 ? later_only(r) : r;
    };
    (out.push_back(row(&chk<S, F>, F)), ...);
}

template <int S, form... F> void add_chk2(rows& out, forms<F...>) {
    const std::uint32_t match = S == 1 ? 0x00C0 : (S == 2 ? 0x02C0 : 0x04C0);
    auto count = [](form f) -> std::uint8_t {
        if (f == form::ix) return 25;
        return (f == form::di || f == form::pcdi || f == form::pcix) ? 23 : 22;
    };
    (out.push_back(later_only(ea_row(&chk2_cmp2<S, F>, 0xFFC0, match, F, 0, {0, 0, count(F)}))), ...);
}

rows build_rows() {
    rows out;
    out.reserve(80);
    add_cas<1>(out, byte_memory_alterable{});
    add_cas<2>(out, memory_alterable{});
    add_cas<4>(out, memory_alterable{});
    // 0x0CFC is the CAS.W pattern 0x0CC0 with the immediate mode bits 0x3C, a form CAS does not
    // have, so the two never claim the same opcode.
    out.push_back(later_only(fixed_row(&cas2<2>, 0xFFFF, 0x0CFC, {0, 0, 12})));
    out.push_back(later_only(fixed_row(&cas2<4>, 0xFFFF, 0x0EFC, {0, 0, 12})));
    add_chk<2>(out, {10, 8, 8}, data_sources{});
    add_chk<4>(out, {0, 0, 8}, data_sources{});
    using bounds_forms = forms<form::ai, form::di, form::ix, form::aw, form::al, form::pcdi, form::pcix>;
    add_chk2<1>(out, bounds_forms{});
    add_chk2<2>(out, bounds_forms{});
    add_chk2<4>(out, bounds_forms{});
    return out;
}

}  // namespace

std::span<const m68k_opcode_row> m68k_bounds_rows() {
    static const rows table = build_rows();
    return table;
}
