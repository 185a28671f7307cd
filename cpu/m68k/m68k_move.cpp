// Data movement: MOVE, MOVEA, EXG, MOVEP, MOVEM (xxx).L, LEA, PEA, LINK and EXTB.L.
// One handler per row; the addressing forms are template arguments, so no handler decodes modes.
#include <utility>

#include "cpu/m68k/m68k_forms.h"

namespace {

using namespace m68k::forms;

// Pairs each move-type opcode pattern and its cycle counts with a handler instantiated for its
// addressing forms. A MOVE handler reads its operand, stores it through write_move and then sets
// the condition codes, while MOVEA shares the read but leaves the flags alone. The handlers take
// no arguments: operands come from the opcode and registers in m68k_cpu and from extension words,
// which must be fetched in instruction order. The pattern and timing helpers serve build_rows,
// whose vector is built on the first request and then handed out as a span.
template <int S, form F> inline void write_move(std::uint32_t r, std::uint32_t v) {
    if constexpr (F == form::dn) {
        // Bits above the operand size survive: with S == 1, a register holding 0x11223344 and a v
        // of 0xAB give 0x112233AB. This relies on v having no bits set above its size.
        m68k_cpu.regs[r] = (m68k_cpu.regs[r] & ~size_mask<S>) | v;
    } else if constexpr (S == 4 && F == form::pd) {
        // Two word writes, low word first.
        std::uint32_t& an = m68k_cpu.regs[8 + r];
        // With An at 0x1000, the low half goes to 0x0FFE, then the high half to 0x0FFC, which is
        // where An ends up.
        const std::uint32_t old = an;
        an = old - 4;
        m68k_write_16(old - 2, v & 0xFFFF);
        m68k_write_16(old - 4, v >> 16);
    } else {
        write_sized<S>(ea_address<S, F>(r), v);
    }
}

template <int S, form SRC, form DST> void move_handler() {
    const std::uint32_t ir = m68k_cpu.ir;
    const std::uint32_t v = read_operand<S, SRC>(ir & 7);
    write_move<S, DST>((ir >> 9) & 7, v);
    // flag_n carries the sign in bit 7, so the operand's top byte is shifted down: word 0x8000
    // gives 0x80. flag_not_z takes the whole value and stands for Z when it is 0.
    m68k_cpu.flag_n = S == 1 ? v : (S == 2 ? v >> 8 : v >> 24);
    m68k_cpu.flag_not_z = v;
    m68k_cpu.flag_v = 0;
    m68k_cpu.flag_c = 0;
}

template <int S, form SRC> void movea_handler() {
    const std::uint32_t ir = m68k_cpu.ir;
    std::uint32_t v = read_operand<S, SRC>(ir & 7);
    // A word fills the whole address register, so 0x8000 becomes 0xFFFF8000. The register is
    // written after the source read, so the loaded value replaces any step the source form made to
    // the same register.
    if constexpr (S == 2) v = m68k_sext_16(v);
    m68k_cpu.regs[8 + ((ir >> 9) & 7)] = v;
}

// ---- cycle counts ----

constexpr std::uint8_t destination_time(int size, form f, int column) {
    const bool is_long = size == 4;
    // From column 2 on, only the form counts; the operand size matters in the first two columns
    // alone.
    if (column >= 2) {
        switch (f) {
            case form::ai:
            case form::pi:
            case form::pi7:
            case form::aw: return 2;
            case form::pd:
            case form::pd7:
            case form::di: return 3;
            case form::ix: return 5;
            case form::al: return 4;
            default: return 0;
        }
    }
    // A long predecrement store costs 10 in column 1 against 8 in column 0.
    const std::uint8_t extra = (column == 1 && is_long && (f == form::pd || f == form::pd7)) ? 2 : 0;
    switch (f) {
        case form::ai:
        case form::pi:
        case form::pi7:
        case form::pd:
        case form::pd7: return static_cast<std::uint8_t>((is_long ? 8 : 4) + extra);
        case form::di:
        case form::aw: return is_long ? 12 : 8;
        case form::ix: return is_long ? 14 : 10;
        case form::al: return is_long ? 16 : 12;
        default: return 0;
    }
}

constexpr std::uint8_t move_cycles(int size, form src, form dst, int column) {
    const bool early = column < 2;
    return static_cast<std::uint8_t>((early ? 4 : 2) + source_time(size, src, early) +
                                     destination_time(size, dst, column));
}

// The size code in bits 13-12 is not in numeric order: byte is 1, word is 3 and long is 2.
constexpr std::uint32_t size_bits(int size) { return size == 1 ? 0x1000 : (size == 2 ? 0x3000 : 0x2000); }

constexpr m68k_opcode_row make_row(m68k_handler handler, int size, form src, form dst) {
    // The mask leaves both register fields, bits 11-9 and 2-0, free unless a form fixes one.
    // MOVE.W Dn,(xxx).L fixes the destination field at 1, which gives mask 0xFFF8 and match
    // 0x33C0.
    std::uint32_t mask = 0xF1F8;
    std::uint32_t match = size_bits(size) | (mode_of(dst) << 6) | (mode_of(src) << 3);
    if (fixed_reg_of(src) >= 0) {
        mask |= 0x0007;
        match |= static_cast<std::uint32_t>(fixed_reg_of(src));
    }
    if (fixed_reg_of(dst) >= 0) {
        mask |= 0x0E00;
        match |= static_cast<std::uint32_t>(fixed_reg_of(dst)) << 9;
    }
    m68k_opcode_row row{handler, mask, match, {}};
    for (int k = 0; k < 5; ++k) row.cycles[k] = move_cycles(size, src, dst, k);
    return row;
}

template <int S, form SRC, form... DST> void add_moves_from(std::vector<m68k_opcode_row>& out, forms<DST...>) {
    (out.push_back(make_row(&move_handler<S, SRC, DST>, S, SRC, DST)), ...);
}

// The destination list travels as a single type, so the source pack expands here and the
// destination pack one level down. That yields every source and destination pair instead of
// stepping both lists together.
template <int S, form... SRC, class D> void add_moves(std::vector<m68k_opcode_row>& out, forms<SRC...>, D dst) {
    (add_moves_from<S, SRC>(out, dst), ...);
}

// MOVEA is encoded as a MOVE with An as destination mode, so make_row serves it unchanged.
template <int S, form... SRC> void add_moveas(std::vector<m68k_opcode_row>& out, forms<SRC...>) {
    (out.push_back(make_row(&movea_handler<S, SRC>, S, SRC, form::an)), ...);
}

using byte_destinations = byte_data_alterable;
using destinations = data_alterable;

// ---- the other members ----

void exg_dd() { std::swap(m68k_dx(), m68k_dy()); }
void exg_aa() { std::swap(m68k_ax(), m68k_ay()); }
// The data register is named by the upper register field and the address register by the lower
// one. All 32 bits change places and no flag is touched.
void exg_da() { std::swap(m68k_dx(), m68k_ay()); }

std::uint32_t movep_address() {
    const std::uint32_t base = m68k_ay();
    // The displacement is signed: 0xFFFE reaches two bytes below Ay.
    return base + m68k_sext_16(m68k_fetch_imm_16());
}

void movep_w_to_reg() {
    const std::uint32_t a = movep_address();
    std::uint32_t v = m68k_read_8(a) << 8;
    v |= m68k_read_8(a + 2);
    // Only the low word is replaced; the upper half of Dx is kept, unlike in the long form.
    m68k_dx() = (m68k_dx() & 0xFFFF0000u) | v;
}

void movep_l_to_reg() {
    const std::uint32_t a = movep_address();
    std::uint32_t v = m68k_read_8(a) << 24;
    v |= m68k_read_8(a + 2) << 16;
    v |= m68k_read_8(a + 4) << 8;
    v |= m68k_read_8(a + 6);
    m68k_dx() = v;
}

void movep_w_to_mem() {
    const std::uint32_t a = movep_address();
    const std::uint32_t v = m68k_dx();
    m68k_write_8(a, (v >> 8) & 0xFF);
    m68k_write_8(a + 2, v & 0xFF);
}

void movep_l_to_mem() {
    const std::uint32_t a = movep_address();
    const std::uint32_t v = m68k_dx();
    // Bytes go to every second address, highest first: 0x11223344 at 0x1000 puts 0x11 at 0x1000,
    // 0x22 at 0x1002, 0x33 at 0x1004 and 0x44 at 0x1006.
    m68k_write_8(a, v >> 24);
    m68k_write_8(a + 2, (v >> 16) & 0xFF);
    m68k_write_8(a + 4, (v >> 8) & 0xFF);
    m68k_write_8(a + 6, v & 0xFF);
}

template <int S, bool TO_REGS> void movem_absolute_long() {
    // The register list comes before the address in the instruction stream, so these two fetches
    // cannot change places.
    const std::uint32_t list = m68k_fetch_imm_16();
    std::uint32_t a = m68k_fetch_imm_32();
    std::int32_t count = 0;
    for (int i = 0; i < 16; ++i) {
        // Bit i selects regs[i], so the data registers come first, then A0 to A7, at rising
        // addresses.
        if (!(list & (1u << i))) continue;
        if constexpr (TO_REGS) {
            // A word load is sign-extended to 32 bits, for data registers as well.
            m68k_cpu.regs[i] = S == 2 ? m68k_sext_16(m68k_read_16(a)) : m68k_read_32(a);
        } else {
            // This branch stores long words whatever S is, so it is to be instantiated with S == 4
            // only, as the table does.
            m68k_write_32(a, m68k_cpu.regs[i]);
        }
        a += S;
        ++count;
    }
    // Each register moved adds 1 << shift cycles to the row's base: three registers at a shift of
    // 3 cost 24. An empty list adds nothing.
    m68k::cycles_remaining -= count << (S == 2 ? m68k_cpu.movem_w_shift : m68k_cpu.movem_l_shift);
}

void lea_di() { m68k_ax() = ea_address<4, form::di>(m68k_cpu.ir & 7); }
void lea_pcdi() { m68k_ax() = ea_address<4, form::pcdi>(0); }
void lea_aw() { m68k_ax() = ea_address<4, form::aw>(0); }
void lea_al() { m68k_ax() = ea_address<4, form::al>(0); }

// The address is computed before the stack pointer drops, so PEA (d16,A7) pushes an address based
// on the old A7.
void push_address(std::uint32_t a) { m68k_write_32(m68k_cpu.regs[15] -= 4, a); }
void pea_di() { push_address(ea_address<4, form::di>(m68k_cpu.ir & 7)); }
void pea_pcdi() { push_address(ea_address<4, form::pcdi>(0)); }
void pea_aw() { push_address(ea_address<4, form::aw>(0)); }
void pea_al() { push_address(ea_address<4, form::al>(0)); }

template <bool LONG> void link_an() {
    if constexpr (LONG) {
        // The model test precedes every register change and fetch, so a refused long LINK has
        // pushed nothing.
        if (!(m68k_cpu.model_bit & m68k_model_020_class)) return m68k_raise_illegal_instruction();
    }
    std::uint32_t& an = m68k_ay();
    const std::uint32_t old = an;
    std::uint32_t& sp = m68k_cpu.regs[15];
    sp -= 4;
    m68k_write_32(sp, old);
    an = sp;
    // With SP at 0x2000 and a displacement of -8, the old An is stored at 0x1FFC, An becomes
    // 0x1FFC and SP ends at 0x1FF4.
    sp += LONG ? m68k_fetch_imm_32() : m68k_sext_16(m68k_fetch_imm_16());
}

// A7 as the frame register: the lowered A7 is what is stored.
template <bool LONG> void link_a7() {
    if constexpr (LONG) {
        if (!(m68k_cpu.model_bit & m68k_model_020_class)) return m68k_raise_illegal_instruction();
    }
    std::uint32_t& sp = m68k_cpu.regs[15];
    sp -= 4;
    // With SP at 0x2000 this stores 0x1FFC at 0x1FFC. The copy made by link_an would have held
    // 0x2000.
    m68k_write_32(sp, sp);
    sp += LONG ? m68k_fetch_imm_32() : m68k_sext_16(m68k_fetch_imm_16());
}

void extb_l() {
    if (!(m68k_cpu.model_bit & m68k_model_020_class)) return m68k_raise_illegal_instruction();
    // Only the low byte counts, and the whole register is rewritten: 0x80 becomes 0xFFFFFF80.
    const std::uint32_t v = m68k_sext_8(m68k_dy());
    m68k_dy() = v;
    m68k_cpu.flag_not_z = v;
    m68k_cpu.flag_n = v >> 24;
    m68k_cpu.flag_v = 0;
    m68k_cpu.flag_c = 0;
}

constexpr m68k_opcode_row fixed(m68k_handler h, std::uint32_t mask, std::uint32_t match, std::uint8_t c0,
                                std::uint8_t c1, std::uint8_t c2) {
    // The third count serves columns 2, 3 and 4 alike.
    return {h, mask, match, {c0, c1, c2, c2, c2}};
}

std::vector<m68k_opcode_row> build_rows() {
    std::vector<m68k_opcode_row> out;
    out.reserve(380);
    add_moves<1>(out, byte_sources{}, byte_destinations{});
    add_moves<2>(out, sources{}, destinations{});
    add_moves<4>(out, sources{}, destinations{});
    add_moveas<2>(out, sources{});
    add_moveas<4>(out, sources{});
    // The A7 forms of LINK also match the general LINK rows: 0x4E57 fits both mask 0xFFF8 with
    // 0x4E50 and its own full mask. Whoever resolves the table must let the fuller mask win, or
    // link_a7 is bypassed.
    const m68k_opcode_row others[] = {
        fixed(&exg_dd, 0xF1F8, 0xC140, 6, 6, 2),
        fixed(&exg_aa, 0xF1F8, 0xC148, 6, 6, 2),
        fixed(&exg_da, 0xF1F8, 0xC188, 6, 6, 2),
        fixed(&movep_w_to_reg, 0xF1F8, 0x0108, 16, 16, 12),
        fixed(&movep_l_to_reg, 0xF1F8, 0x0148, 24, 24, 18),
        fixed(&movep_w_to_mem, 0xF1F8, 0x0188, 16, 16, 11),
        fixed(&movep_l_to_mem, 0xF1F8, 0x01C8, 24, 24, 17),
        fixed(&movem_absolute_long<2, true>, 0xFFFF, 0x4CB9, 20, 20, 12),
        fixed(&movem_absolute_long<4, true>, 0xFFFF, 0x4CF9, 20, 20, 12),
        fixed(&movem_absolute_long<4, false>, 0xFFFF, 0x48F9, 16, 16, 8),
        fixed(&lea_di, 0xF1F8, 0x41E8, 8, 8, 7),
        fixed(&lea_pcdi, 0xF1FF, 0x41FA, 8, 8, 7),
        fixed(&lea_aw, 0xF1FF, 0x41F8, 8, 8, 6),
        fixed(&lea_al, 0xF1FF, 0x41F9, 12, 12, 6),
        fixed(&pea_di, 0xFFF8, 0x4868, 16, 16, 10),
        fixed(&pea_pcdi, 0xFFFF, 0x487A, 16, 16, 10),
        fixed(&pea_aw, 0xFFFF, 0x4878, 16, 16, 9),
        fixed(&pea_al, 0xFFFF, 0x4879, 20, 20, 9),
        fixed(&link_an<false>, 0xFFF8, 0x4E50, 16, 16, 5),
        fixed(&link_a7<false>, 0xFFFF, 0x4E57, 16, 16, 5),
        fixed(&link_an<true>, 0xFFF8, 0x4808, 0, 0, 6),
        fixed(&link_a7<true>, 0xFFFF, 0x480F, 0, 0, 6),
        fixed(&extb_l, 0xFFF8, 0x49C0, 0, 0, 4),
    };
    out.insert(out.end(), std::begin(others), std::end(others));
    return out;
}

}  // namespace

std::span<const m68k_opcode_row> m68k_data_movement_rows() {
    // The function-local static is built once and lives until program exit, so the returned span
    // stays valid between calls.
    static const std::vector<m68k_opcode_row> rows = build_rows();
    return rows;
}
