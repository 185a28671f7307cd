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

// ORA, AND, EOR, ADC, LDA, CMP, SBC share one layout of fifteen modes from their base opcode.
template <bool B, ops::word_operation Op>
constexpr void install_accumulator_reads(m37710_table& t, int base)
{
    t[base + 0x09] = &ops::accumulator_read<B, am::imm, 3, Op>;
    t[base + 0x05] = &ops::accumulator_read<B, am::dp, 5, Op>;
    t[base + 0x15] = &ops::accumulator_read<B, am::dp_x, 5, Op>;
    t[base + 0x12] = &ops::accumulator_read<B, am::dp_ind, 7, Op>;
    t[base + 0x01] = &ops::accumulator_read<B, am::dp_x_ind, 7, Op>;
    t[base + 0x11] = &ops::accumulator_read<B, am::dp_ind_y, 7, Op>;
    t[base + 0x07] = &ops::accumulator_read<B, am::dp_ind_long, 8, Op>;
    t[base + 0x17] = &ops::accumulator_read<B, am::dp_ind_long_y, 8, Op>;
    t[base + 0x0D] = &ops::accumulator_read<B, am::abs, 5, Op>;
    t[base + 0x1D] = &ops::accumulator_read<B, am::abs_x, 5, Op>;
    t[base + 0x19] = &ops::accumulator_read<B, am::abs_y, 5, Op>;
    t[base + 0x0F] = &ops::accumulator_read<B, am::abs_long, 6, Op>;
    t[base + 0x1F] = &ops::accumulator_read<B, am::abs_long_x, 6, Op>;
    t[base + 0x03] = &ops::accumulator_read<B, am::sr, 5, Op>;
    t[base + 0x13] = &ops::accumulator_read<B, am::sr_ind_y, 8, Op>;
}

// STA: the same layout at 0x80 without the immediate (0x89 is the prefix), a cycle more on abs,X and abs,Y.
template <bool B>
constexpr void install_accumulator_stores(m37710_table& t)
{
    t[0x85] = &ops::store_accumulator<B, am::dp, 5>;
    t[0x95] = &ops::store_accumulator<B, am::dp_x, 5>;
    t[0x92] = &ops::store_accumulator<B, am::dp_ind, 7>;
    t[0x81] = &ops::store_accumulator<B, am::dp_x_ind, 7>;
    t[0x91] = &ops::store_accumulator<B, am::dp_ind_y, 7>;
    t[0x87] = &ops::store_accumulator<B, am::dp_ind_long, 8>;
    t[0x97] = &ops::store_accumulator<B, am::dp_ind_long_y, 8>;
    t[0x8D] = &ops::store_accumulator<B, am::abs, 5>;
    t[0x9D] = &ops::store_accumulator<B, am::abs_x, 6>;
    t[0x99] = &ops::store_accumulator<B, am::abs_y, 6>;
    t[0x8F] = &ops::store_accumulator<B, am::abs_long, 6>;
    t[0x9F] = &ops::store_accumulator<B, am::abs_long_x, 6>;
    t[0x83] = &ops::store_accumulator<B, am::sr, 5>;
    t[0x93] = &ops::store_accumulator<B, am::sr_ind_y, 8>;
}

// The 16-bit accumulator families; B is the accumulator of the 0x42 table.
template <bool B>
constexpr void install_accumulator16(m37710_table& t)
{
    install_accumulator_reads<B, &ops::op_ora>(t, 0x00);
    install_accumulator_reads<B, &ops::op_and>(t, 0x20);
    install_accumulator_reads<B, &ops::op_eor>(t, 0x40);
    install_accumulator_reads<B, &ops::op_adc>(t, 0x60);
    install_accumulator_reads<B, &ops::op_lda>(t, 0xA0);
    install_accumulator_reads<B, &ops::op_cmp>(t, 0xC0);
    install_accumulator_reads<B, &ops::op_sbc>(t, 0xE0);
    install_accumulator_stores<B>(t);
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
    m37710_table t = empty_table();
    t[0x42] = &ops::prefix42;
    t[0x89] = &ops::prefix89;
    install_program_flow(t);
    install_control(t);
    if constexpr (m37710_widths<Mode>::wide_accumulators)
        install_accumulator16<false>(t);
    return t;
}

template <int Mode>
constexpr m37710_table build_prefix42()
{
    m37710_table t = empty_table();
    if constexpr (m37710_widths<Mode>::wide_accumulators)
        install_accumulator16<true>(t);
    return t;
}

template <int Mode>
constexpr m37710_table build_prefix89()
{
    return empty_table();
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
