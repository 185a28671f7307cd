// The M37710 opcode tables: three per register-width mode, built at compile time from the handler templates.
// Every cell starts as the unimplemented handler; each instruction family installs its own cells, so a family
// joins a mode by one installer call here, chosen by the mode's widths (m37710_widths).
#include "cpu/m37710/m37710_ops.h"

namespace {

using am = m37710_am;
using ops = m37710_ops;

// Cells of a table that no family has claimed report the opcode and go on.
constexpr m37710_table empty_table()
{
    m37710_table table{};
    table.fill(&ops::unimplemented);
    return table;
}

// ORA, AND, EOR, ADC, LDA, CMP, SBC share one layout of fifteen modes from their base opcode; MPY and DIV after
// the 0x89 prefix use it too, at a fixed number of cycles more. Wide is the accumulator width; the counts are
// those of the 16-bit forms.
template <bool Wide, bool B, ops::word_operation Op, int Extra = 0>
constexpr void install_accumulator_reads(m37710_table& t, int base)
{
    t[base + 0x09] = &ops::accumulator_read<Wide, B, am::imm, 3 + Extra, Op>;
    t[base + 0x05] = &ops::accumulator_read<Wide, B, am::dp, 5 + Extra, Op>;
    t[base + 0x15] = &ops::accumulator_read<Wide, B, am::dp_x, 5 + Extra, Op>;
    t[base + 0x12] = &ops::accumulator_read<Wide, B, am::dp_ind, 7 + Extra, Op>;
    t[base + 0x01] = &ops::accumulator_read<Wide, B, am::dp_x_ind, 7 + Extra, Op>;
    t[base + 0x11] = &ops::accumulator_read<Wide, B, am::dp_ind_y, 7 + Extra, Op>;
    t[base + 0x07] = &ops::accumulator_read<Wide, B, am::dp_ind_long, 8 + Extra, Op>;
    t[base + 0x17] = &ops::accumulator_read<Wide, B, am::dp_ind_long_y, 8 + Extra, Op>;
    t[base + 0x0D] = &ops::accumulator_read<Wide, B, am::abs, 5 + Extra, Op>;
    t[base + 0x1D] = &ops::accumulator_read<Wide, B, am::abs_x, 5 + Extra, Op>;
    t[base + 0x19] = &ops::accumulator_read<Wide, B, am::abs_y, 5 + Extra, Op>;
    t[base + 0x0F] = &ops::accumulator_read<Wide, B, am::abs_long, 6 + Extra, Op>;
    t[base + 0x1F] = &ops::accumulator_read<Wide, B, am::abs_long_x, 6 + Extra, Op>;
    t[base + 0x03] = &ops::accumulator_read<Wide, B, am::sr, 5 + Extra, Op>;
    t[base + 0x13] = &ops::accumulator_read<Wide, B, am::sr_ind_y, 8 + Extra, Op>;
}

// STA: the same layout at 0x80 without the immediate (0x89 is the prefix), a cycle more on abs,X and abs,Y.
template <bool Wide, bool B>
constexpr void install_accumulator_stores(m37710_table& t)
{
    t[0x85] = &ops::store_accumulator<Wide, B, am::dp, 5>;
    t[0x95] = &ops::store_accumulator<Wide, B, am::dp_x, 5>;
    t[0x92] = &ops::store_accumulator<Wide, B, am::dp_ind, 7>;
    t[0x81] = &ops::store_accumulator<Wide, B, am::dp_x_ind, 7>;
    t[0x91] = &ops::store_accumulator<Wide, B, am::dp_ind_y, 7>;
    t[0x87] = &ops::store_accumulator<Wide, B, am::dp_ind_long, 8>;
    t[0x97] = &ops::store_accumulator<Wide, B, am::dp_ind_long_y, 8>;
    t[0x8D] = &ops::store_accumulator<Wide, B, am::abs, 5>;
    t[0x9D] = &ops::store_accumulator<Wide, B, am::abs_x, 6>;
    t[0x99] = &ops::store_accumulator<Wide, B, am::abs_y, 6>;
    t[0x8F] = &ops::store_accumulator<Wide, B, am::abs_long, 6>;
    t[0x9F] = &ops::store_accumulator<Wide, B, am::abs_long_x, 6>;
    t[0x83] = &ops::store_accumulator<Wide, B, am::sr, 5>;
    t[0x93] = &ops::store_accumulator<Wide, B, am::sr_ind_y, 8>;
}

// The accumulator families at the accumulator width; B is the accumulator of the 0x42 table.
template <bool Wide, bool B>
constexpr void install_accumulator(m37710_table& t)
{
    install_accumulator_reads<Wide, B, &ops::op_ora<Wide>>(t, 0x00);
    install_accumulator_reads<Wide, B, &ops::op_and<Wide>>(t, 0x20);
    install_accumulator_reads<Wide, B, &ops::op_eor<Wide>>(t, 0x40);
    install_accumulator_reads<Wide, B, &ops::op_adc<Wide>>(t, 0x60);
    install_accumulator_reads<Wide, B, &ops::op_lda<Wide>>(t, 0xA0);
    install_accumulator_reads<Wide, B, &ops::op_cmp<Wide>>(t, 0xC0);
    install_accumulator_reads<Wide, B, &ops::op_sbc<Wide>>(t, 0xE0);
    install_accumulator_stores<Wide, B>(t);
}

// ASL, DEC, ROL, INC, LSR, ROR on an accumulator: A in the plain table, B after 0x42.
template <bool Wide, bool B>
constexpr void install_rmw_accumulator(m37710_table& t)
{
    t[0x0A] = &ops::rmw_accumulator<B, &ops::op_asl<Wide>>;
    t[0x1A] = &ops::rmw_accumulator<B, &ops::op_step<Wide, -1>>;
    t[0x2A] = &ops::rmw_accumulator<B, &ops::op_rol<Wide>>;
    t[0x3A] = &ops::rmw_accumulator<B, &ops::op_step<Wide, 1>>;
    t[0x4A] = &ops::rmw_accumulator<B, &ops::op_lsr>;
    t[0x6A] = &ops::rmw_accumulator<B, &ops::op_ror<Wide>>;
}

// The same operations on memory: dp, abs, dp,X and abs,X at +0, +8, +0x10 and +0x18 from the base; a byte
// operand costs two cycles less than a word.
template <bool Wide, ops::word_rmw Op>
constexpr void install_rmw_memory(m37710_table& t, int base)
{
    constexpr int narrow = Wide ? 0 : 2;
    t[base + 0x00] = &ops::rmw_memory<Wide, am::dp, 8 - narrow, Op>;
    t[base + 0x08] = &ops::rmw_memory<Wide, am::abs, 8 - narrow, Op>;
    t[base + 0x10] = &ops::rmw_memory<Wide, am::dp_x, 8 - narrow, Op>;
    t[base + 0x18] = &ops::rmw_memory<Wide, am::abs_x, 9 - narrow, Op>;
}

template <bool Wide>
constexpr void install_rmw(m37710_table& t)
{
    install_rmw_accumulator<Wide, false>(t);
    install_rmw_memory<Wide, &ops::op_asl<Wide>>(t, 0x06);
    install_rmw_memory<Wide, &ops::op_rol<Wide>>(t, 0x26);
    install_rmw_memory<Wide, &ops::op_lsr>(t, 0x46);
    install_rmw_memory<Wide, &ops::op_ror<Wide>>(t, 0x66);
    install_rmw_memory<Wide, &ops::op_step<Wide, -1>>(t, 0xC6);
    install_rmw_memory<Wide, &ops::op_step<Wide, 1>>(t, 0xE6);
}

// LDX, LDY, STX, STY, CPX, CPY, INX, INY, DEX, DEY at the index width of the mode (counts for 16 bits).
template <bool Wide>
constexpr void install_index(m37710_table& t)
{
    constexpr bool X = false, Y = true;
    t[0xA2] = &ops::index_read<Wide, X, am::imm, 3, &ops::op_lda<Wide>>;
    t[0xA6] = &ops::index_read<Wide, X, am::dp, 5, &ops::op_lda<Wide>>;
    t[0xB6] = &ops::index_read<Wide, X, am::dp_y, 5, &ops::op_lda<Wide>>;
    t[0xAE] = &ops::index_read<Wide, X, am::abs, 5, &ops::op_lda<Wide>>;
    t[0xBE] = &ops::index_read<Wide, X, am::abs_y, 5, &ops::op_lda<Wide>>;
    t[0xA0] = &ops::index_read<Wide, Y, am::imm, 3, &ops::op_lda<Wide>>;
    t[0xA4] = &ops::index_read<Wide, Y, am::dp, 5, &ops::op_lda<Wide>>;
    t[0xB4] = &ops::index_read<Wide, Y, am::dp_x, 5, &ops::op_lda<Wide>>;
    t[0xAC] = &ops::index_read<Wide, Y, am::abs, 5, &ops::op_lda<Wide>>;
    t[0xBC] = &ops::index_read<Wide, Y, am::abs_x, 5, &ops::op_lda<Wide>>;
    t[0x86] = &ops::store_index<Wide, X, am::dp, 5>;
    t[0x96] = &ops::store_index<Wide, X, am::dp_y, 5>;
    t[0x8E] = &ops::store_index<Wide, X, am::abs, 5>;
    t[0x84] = &ops::store_index<Wide, Y, am::dp, 5>;
    t[0x94] = &ops::store_index<Wide, Y, am::dp_x, 5>;
    t[0x8C] = &ops::store_index<Wide, Y, am::abs, 5>;
    t[0xE0] = &ops::index_read<Wide, X, am::imm, 3, &ops::op_cmp<Wide>>;
    t[0xE4] = &ops::index_read<Wide, X, am::dp, 5, &ops::op_cmp<Wide>>;
    t[0xEC] = &ops::index_read<Wide, X, am::abs, 5, &ops::op_cmp<Wide>>;
    t[0xC0] = &ops::index_read<Wide, Y, am::imm, 3, &ops::op_cmp<Wide>>;
    t[0xC4] = &ops::index_read<Wide, Y, am::dp, 5, &ops::op_cmp<Wide>>;
    t[0xCC] = &ops::index_read<Wide, Y, am::abs, 5, &ops::op_cmp<Wide>>;
    t[0xE8] = &ops::step_index<Wide, X, 1>;
    t[0xC8] = &ops::step_index<Wide, Y, 1>;
    t[0xCA] = &ops::step_index<Wide, X, -1>;
    t[0x88] = &ops::step_index<Wide, Y, -1>;
}

// PHA, PLA and the transfers through A; the B forms stand in the same cells of the 0x42 table.
template <int Mode, bool B>
constexpr void install_accumulator_stack_transfers(m37710_table& t)
{
    using r = ops::reg;
    constexpr r acc = B ? r::b : r::a;
    constexpr bool wide = m37710_widths<Mode>::wide_accumulators;
    t[0x48] = &ops::push_single<wide, acc>;
    t[0x68] = &ops::pull_single<wide, acc>;
    t[0xAA] = &ops::transfer<Mode, acc, r::x>;
    t[0xA8] = &ops::transfer<Mode, acc, r::y>;
    t[0x8A] = &ops::transfer<Mode, r::x, acc>;
    t[0x98] = &ops::transfer<Mode, r::y, acc>;
    t[0x1B] = &ops::transfer<Mode, acc, r::s>;
    t[0x3B] = &ops::transfer<Mode, r::s, acc>;
    t[0x5B] = &ops::transfer<Mode, acc, r::dpr>;
    t[0x7B] = &ops::transfer<Mode, r::dpr, acc>;
}

// The other pushes, pulls and transfers, and the flag instructions: plain table only.
template <int Mode>
constexpr void install_stack_flags_transfers(m37710_table& t)
{
    using r = ops::reg;
    constexpr bool Wide = m37710_widths<Mode>::wide_index;
    install_accumulator_stack_transfers<Mode, false>(t);
    t[0xDA] = &ops::push_single<Wide, r::x>;
    t[0x5A] = &ops::push_single<Wide, r::y>;
    t[0x0B] = &ops::op_phd;
    t[0x4B] = &ops::op_phg;
    t[0x8B] = &ops::op_pht;
    t[0x08] = &ops::op_php;
    t[0xFA] = &ops::pull_single<Wide, r::x>;
    t[0x7A] = &ops::pull_single<Wide, r::y>;
    t[0x2B] = &ops::op_pld;
    t[0xAB] = &ops::op_plt;
    t[0x28] = &ops::op_plp;
    t[0xF4] = &ops::op_pea;
    t[0xD4] = &ops::op_pei;
    t[0x62] = &ops::op_per;
    t[0xEB] = &ops::op_psh<Mode>;
    t[0xFB] = &ops::op_pul;

    t[0x18] = &ops::set_carry<0>;
    t[0x38] = &ops::set_carry<0x100>;
    t[0x58] = &ops::op_cli;
    t[0x78] = &ops::op_sei;
    t[0xB8] = &ops::op_clv;
    t[0xD8] = &ops::op_clm_sem<false>;
    t[0xF8] = &ops::op_clm_sem<true>;
    t[0xC2] = &ops::op_clp;
    t[0xE2] = &ops::op_sep;

    t[0xBA] = &ops::transfer<Mode, r::s, r::x>;
    t[0x9A] = &ops::transfer<Mode, r::x, r::s>;
    t[0x9B] = &ops::transfer<Mode, r::x, r::y>;
    t[0xBB] = &ops::transfer<Mode, r::y, r::x>;
}

// SEB, CLB, BBS, BBC, LDM, MVN, MVP. With a byte operand SEB and CLB cost two cycles less, BBS, BBC and LDM
// one.
template <int Mode>
constexpr void install_bits_and_moves(m37710_table& t)
{
    constexpr bool W = m37710_widths<Mode>::wide_accumulators;
    constexpr int change = W ? 8 : 6, test = W ? 5 : 4, store = W ? 5 : 4;
    t[0x04] = &ops::change_bits<W, am::dp, change, true>;
    t[0x0C] = &ops::change_bits<W, am::abs, change, true>;
    t[0x14] = &ops::change_bits<W, am::dp, change, false>;
    t[0x1C] = &ops::change_bits<W, am::abs, change, false>;
    t[0x24] = &ops::branch_on_bits<W, am::dp, test, true>;
    t[0x2C] = &ops::branch_on_bits<W, am::abs, test, true>;
    t[0x34] = &ops::branch_on_bits<W, am::dp, test, false>;
    t[0x3C] = &ops::branch_on_bits<W, am::abs, test, false>;
    t[0x64] = &ops::store_immediate<W, am::dp, store>;
    t[0x74] = &ops::store_immediate<W, am::dp_x, store>;
    t[0x9C] = &ops::store_immediate<W, am::abs, store>;
    t[0x9E] = &ops::store_immediate<W, am::abs_x, store>;
    t[0x54] = &ops::block_move<Mode, 1>;
    t[0x44] = &ops::block_move<Mode, -1>;
}

// MPY and DIV in the fifteen modes of LDA (the division's own cycles come on top when the divisor is not 0),
// then XAB, RLA and LDT. Over the ORA and AND counts MPY costs 22 (16 bits) or 14 (8 bits) more, DIV 17.
template <bool Wide>
constexpr void install_prefix89(m37710_table& t)
{
    install_accumulator_reads<Wide, false, &ops::op_mpy<Wide>, Wide ? 22 : 14>(t, 0x00);
    install_accumulator_reads<Wide, false, &ops::op_div<Wide>, 17>(t, 0x20);
    t[0x28] = &ops::op_xab<Wide>;
    t[0x49] = &ops::op_rla<Wide>;
    t[0xC2] = &ops::op_ldt;
}

// Branches, jumps, calls and returns behave alike in every mode.
constexpr void install_program_flow(m37710_table& t)
{
    t[0x00] = &ops::op_brk;
    t[0x10] = &ops::branch<0>;
    t[0x30] = &ops::branch<1>;
    t[0x50] = &ops::branch<2>;
    t[0x70] = &ops::branch<3>;
    t[0x90] = &ops::branch<4>;
    t[0xB0] = &ops::branch<5>;
    t[0xD0] = &ops::branch<6>;
    t[0xF0] = &ops::branch<7>;
    t[0x80] = &ops::op_bra;
    t[0x82] = &ops::op_brl;
    t[0x4C] = &ops::op_jmp_abs;
    t[0x5C] = &ops::op_jmp_long;
    t[0x6C] = &ops::op_jmp_abs_indirect;
    t[0x7C] = &ops::op_jmp_abs_x_indirect;
    t[0xDC] = &ops::op_jmp_abs_indirect_long;
    t[0x20] = &ops::op_jsr_abs;
    t[0xFC] = &ops::op_jsr_abs_x_indirect;
    t[0x22] = &ops::op_jsl;
    t[0x60] = &ops::op_rts;
    t[0x6B] = &ops::op_rtl;
    t[0x40] = &ops::op_rti;
}

// NOP, the spare no-operation 0x02, WIT and STP: the same in every mode.
constexpr void install_control(m37710_table& t)
{
    t[0xEA] = &ops::op_nop;
    t[0x02] = &ops::op_nop;
    t[0xCB] = &ops::wait_or_stop<1>;
    t[0xDB] = &ops::wait_or_stop<2>;
}

template <int Mode>
constexpr m37710_table build_plain()
{
    constexpr bool wide_accumulators = m37710_widths<Mode>::wide_accumulators;
    m37710_table t = empty_table();
    t[0x42] = &ops::prefix42;
    t[0x89] = &ops::prefix89;
    install_program_flow(t);
    install_control(t);
    install_accumulator<wide_accumulators, false>(t);
    install_rmw<wide_accumulators>(t);
    install_index<m37710_widths<Mode>::wide_index>(t);
    install_stack_flags_transfers<Mode>(t);
    install_bits_and_moves<Mode>(t);
    return t;
}

template <int Mode>
constexpr m37710_table build_prefix42()
{
    constexpr bool wide_accumulators = m37710_widths<Mode>::wide_accumulators;
    m37710_table t = empty_table();
    install_accumulator<wide_accumulators, true>(t);
    install_rmw_accumulator<wide_accumulators, true>(t);
    install_accumulator_stack_transfers<Mode, true>(t);
    return t;
}

template <int Mode>
constexpr m37710_table build_prefix89()
{
    m37710_table t = empty_table();
    install_prefix89<m37710_widths<Mode>::wide_accumulators>(t);
    return t;
}

constexpr std::array<m37710_table, 4> plain_tables = {build_plain<0>(), build_plain<1>(), build_plain<2>(),
                                                      build_plain<3>()};
constexpr std::array<m37710_table, 4> prefix42_tables = {build_prefix42<0>(), build_prefix42<1>(),
                                                         build_prefix42<2>(), build_prefix42<3>()};
constexpr std::array<m37710_table, 4> prefix89_tables = {build_prefix89<0>(), build_prefix89<1>(),
                                                         build_prefix89<2>(), build_prefix89<3>()};

template <int Mode>
constexpr m37710_mode_set mode_set()
{
    return {&plain_tables[Mode], &prefix42_tables[Mode], &prefix89_tables[Mode], &ops::execute_loop<Mode>,
            &ops::get_register<Mode>, &ops::set_register<Mode>};
}

}  // namespace

// Constant-initialised, so a core built during static initialisation already finds its tables.
constexpr std::array<m37710_mode_set, 4> m37710_mode_sets = {mode_set<0>(), mode_set<1>(), mode_set<2>(),
                                                            mode_set<3>()};
