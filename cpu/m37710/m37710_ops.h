// Inside the M37710 core: the bus fast paths, the addressing steps and the handler templates from which the
// four table sets are built. One source serves every mode; a handler's template arguments pick the accumulator,
// the addressing mode and its cycle count. Included only by the core's own sources.
#pragma once

#include <cstdint>
#include <utility>

#include "cpu/cycles_used.h"
#include "cpu/m37710/m37710_core.h"

// ---- bus -------------------------------------------------------------------------------------------------

// Internal regions exist in bank 0 only: SFRs 0x02-0x7F, RAM 0x80-0x27F, ROM 0xC000-0xFFFF. Words may go to
// the word hooks only above the internal RAM: one at 0x0000 or 0x0001 is two byte accesses, since its second
// byte may be port 0.
inline bool m37710_is_external(std::uint32_t address)
{
    return address >= 0x10000 || (address >= 0x280 && address < 0xC000);
}

inline std::uint8_t m37710_core::read8(std::uint32_t address)
{
    address &= 0xFFFFFF;
    if (address >= 0xC000 && address < 0x10000)
        return rom_[address - 0xC000];
    if (address >= 0x80 && address < 0x280)
        return ram_[address - 0x80];
    if (address < 0x80 && address >= 0x02)
        return read_sfr(address);
    return ext_read8_ ? ext_read8_(address) : 0xFF;
}

inline void m37710_core::write8(std::uint32_t address, std::uint8_t value)
{
    address &= 0xFFFFFF;
    if (address >= 0x80 && address < 0x280) {
        ram_[address - 0x80] = value;
        return;
    }
    if (address < 0x80 && address >= 0x02) {
        write_sfr(address, value);
        return;
    }
    // The ROM area is read-only to the core: its writes belong to the board.
    if (ext_write8_)
        ext_write8_(address, value);
}

inline std::uint16_t m37710_core::read16(std::uint32_t address)
{
    address &= 0xFFFFFF;
    if (address >= 0xC000 && address < 0xFFFF)
        return static_cast<std::uint16_t>(rom_[address - 0xC000] | (rom_[address - 0xBFFF] << 8));
    if (address >= 0x80 && address < 0x27F)
        return static_cast<std::uint16_t>(ram_[address - 0x80] | (ram_[address - 0x7F] << 8));
    if (m37710_is_external(address) && ext_read16_)
        return ext_read16_(address);
    // A word straddling a region boundary takes each byte from its own region.
    const std::uint8_t low = read8(address);
    return static_cast<std::uint16_t>(low | (read8(address + 1) << 8));
}

inline void m37710_core::write16(std::uint32_t address, std::uint16_t value)
{
    address &= 0xFFFFFF;
    if (m37710_is_external(address) && ext_write16_) {
        ext_write16_(address, value);
        return;
    }
    write8(address, static_cast<std::uint8_t>(value));
    write8(address + 1, static_cast<std::uint8_t>(value >> 8));
}

// ---- program stream, stack, effective addresses ------------------------------------------------------------

inline std::uint16_t m37710_core::read16_aligned(std::uint32_t address)
{
    if (address & 1) {
        const std::uint8_t low = read8(address);
        return static_cast<std::uint16_t>(low | (read8(address + 1) << 8));
    }
    return read16(address);
}

inline std::uint32_t m37710_core::read24_aligned(std::uint32_t address)
{
    if (address & 1) {
        const std::uint8_t low = read8(address);
        return low | (static_cast<std::uint32_t>(read16(address + 1)) << 8);
    }
    const std::uint16_t word = read16(address);
    return word | (static_cast<std::uint32_t>(read8(address + 2)) << 16);
}

// Operand bytes come from the 24-bit successors of PG:PC, while PC itself wraps inside its bank.
inline std::uint8_t m37710_core::fetch_operand8()
{
    const std::uint32_t address = pg_ | pc_;
    const std::uint8_t value = address >= 0xC000 && address < 0x10000 ? rom_[address - 0xC000] : read8(address);
    pc_ = (pc_ + 1) & 0xFFFF;
    return value;
}

inline std::uint16_t m37710_core::fetch_operand16()
{
    // Code in the internal ROM needs neither the alignment split nor the hooks.
    const std::uint32_t address = pg_ | pc_;
    const std::uint16_t value = address >= 0xC000 && address < 0xFFFF
                                    ? static_cast<std::uint16_t>(rom_[address - 0xC000] | (rom_[address - 0xBFFF] << 8))
                                    : read16_aligned(address);
    pc_ = (pc_ + 2) & 0xFFFF;
    return value;
}

inline std::uint32_t m37710_core::fetch_operand24()
{
    const std::uint32_t value = read24_aligned(pg_ | pc_);
    pc_ = (pc_ + 3) & 0xFFFF;
    return value;
}

inline std::uint32_t m37710_core::ea_direct()
{
    if (dpr_ & 0xFF)
        icount_ -= 1;
    return (dpr_ + fetch_operand8()) & 0xFFFF;
}

inline std::uint32_t m37710_core::ea_absolute_x()
{
    const std::uint32_t base = dt_ + fetch_operand16();
    if ((base ^ (base + x_)) & 0xFF00)
        icount_ -= 1;
    return base + x_;
}

inline std::uint32_t m37710_core::ea_absolute_y()
{
    const std::uint32_t base = dt_ + fetch_operand16();
    if ((base ^ (base + y_)) & 0xFF00)
        icount_ -= 1;
    return base + y_;
}

inline std::uint32_t m37710_core::ea_direct_indirect_y()
{
    const std::uint32_t pointer_address = ea_direct();
    const std::uint32_t base = dt_ + read16(pointer_address);
    if ((base ^ (base + y_)) & 0xFF00)
        icount_ -= 1;
    return base + y_;
}

inline std::uint32_t m37710_core::ea_stack_indirect_y()
{
    // The pointer address is not reduced to the bank: S + d may reach bank 1.
    const std::uint32_t pointer = read16(s_ + fetch_operand8());
    return dt_ + ((pointer + y_) & 0xFFFF);
}

inline void m37710_core::push8(std::uint8_t value)
{
    write8(s_, value);
    s_ = (s_ - 1) & 0xFFFF;
}

inline std::uint8_t m37710_core::pull8()
{
    s_ = (s_ + 1) & 0xFFFF;
    return read8(s_);
}

inline void m37710_core::push16(std::uint16_t value)
{
    push8(static_cast<std::uint8_t>(value >> 8));
    push8(static_cast<std::uint8_t>(value));
}

inline std::uint16_t m37710_core::pull16()
{
    const std::uint8_t low = pull8();
    return static_cast<std::uint16_t>(low | (pull8() << 8));
}

inline std::uint8_t m37710_core::status_byte() const
{
    return static_cast<std::uint8_t>(m_flag_ | x_flag_ | d_flag_ | i_flag_ | (n_holder_ & 0x80) |
                                     ((v_holder_ >> 1) & 0x40) | ((c_holder_ >> 8) & 1) |
                                     (z_holder_ == 0 ? 2 : 0));
}

// ---- handlers ----------------------------------------------------------------------------------------------

// Addressing modes of the memory-operand instructions.
enum class m37710_am {
    imm, dp, dp_x, dp_y, dp_ind, dp_x_ind, dp_ind_y, dp_ind_long, dp_ind_long_y,
    abs, abs_x, abs_y, abs_long, abs_long_x, sr, sr_ind_y,
};

// Register widths of a mode: what every width-dependent handler template asks of its Mode argument.
template <int Mode>
struct m37710_widths {
    static constexpr bool wide_accumulators = Mode == m37710_m0x0 || Mode == m37710_m0x1;  // M = 0
    static constexpr bool wide_index = Mode == m37710_m0x0 || Mode == m37710_m1x0;          // X = 0
};

// The table sets of the four modes, indexed by m37710_mode.
extern const std::array<m37710_mode_set, 4> m37710_mode_sets;

struct m37710_ops {
    using am = m37710_am;

    // Listed cycle counts include the direct-page cycle; ea_direct takes it only when DPR's low byte is set.
    template <am A>
    static constexpr int direct_page_cycle =
        (A == am::dp || A == am::dp_ind || A == am::dp_ind_y || A == am::dp_ind_long || A == am::dp_ind_long_y)
            ? 1
            : 0;

    // Consecutive instructions that charge nothing before the slice is cut short.
    static constexpr int progress_limit = 1024;

    template <am A>
    static std::uint32_t ea(m37710_core& c)
    {
        if constexpr (A == am::dp)
            return c.ea_direct();
        else if constexpr (A == am::dp_x)
            return (c.dpr_ + c.x_ + c.fetch_operand8()) & 0xFFFF;
        else if constexpr (A == am::dp_y)
            return (c.dpr_ + c.y_ + c.fetch_operand8()) & 0xFFFF;
        else if constexpr (A == am::dp_ind)
            return c.dt_ + c.read16(c.ea_direct());
        else if constexpr (A == am::dp_x_ind)
            return c.dt_ + c.read16((c.dpr_ + c.x_ + c.fetch_operand8()) & 0xFFFF);
        else if constexpr (A == am::dp_ind_y)
            return c.ea_direct_indirect_y();
        else if constexpr (A == am::dp_ind_long)
            return c.read24_aligned(c.ea_direct());
        else if constexpr (A == am::dp_ind_long_y)
            return c.read24_aligned(c.ea_direct()) + c.y_;
        else if constexpr (A == am::abs)
            return c.dt_ + c.fetch_operand16();
        else if constexpr (A == am::abs_x)
            return c.ea_absolute_x();
        else if constexpr (A == am::abs_y)
            return c.ea_absolute_y();
        else if constexpr (A == am::abs_long)
            return c.fetch_operand24();
        else if constexpr (A == am::abs_long_x)
            return c.fetch_operand24() + c.x_;
        else if constexpr (A == am::sr)
            return (c.s_ + c.fetch_operand8()) & 0xFFFF;
        else if constexpr (A == am::sr_ind_y)
            return c.ea_stack_indirect_y();
        else
            static_assert(A != am::imm, "an immediate has no address");
    }

    // The operand at a width: 16 bits as the immediate or one read16 at the address, else one byte.
    template <bool Wide, am A>
    static std::uint32_t read_operand(m37710_core& c)
    {
        if constexpr (A == am::imm)
            return Wide ? c.fetch_operand16() : c.fetch_operand8();
        else if constexpr (Wide)
            return c.read16(ea<A>(c));
        else
            return c.read8(ea<A>(c));
    }

    template <bool Wide>
    static void write_operand(m37710_core& c, std::uint32_t address, std::uint32_t value)
    {
        if constexpr (Wide)
            c.write16(address, static_cast<std::uint16_t>(value));
        else
            c.write8(address, static_cast<std::uint8_t>(value));
    }

    template <bool Wide>
    static constexpr std::uint32_t width_mask = Wide ? 0xFFFF : 0xFF;

    enum class reg { a, b, x, y, s, dpr };

    template <reg R>
    static std::uint32_t& register_of(m37710_core& c)
    {
        if constexpr (R == reg::a)
            return c.a_;
        else if constexpr (R == reg::b)
            return c.b_;
        else if constexpr (R == reg::x)
            return c.x_;
        else if constexpr (R == reg::y)
            return c.y_;
        else if constexpr (R == reg::s)
            return c.s_;
        else
            return c.dpr_;
    }

    template <bool B>
    static std::uint32_t& acc(m37710_core& c)
    {
        return register_of<B ? reg::b : reg::a>(c);
    }

    static void set_nz16(m37710_core& c, std::uint32_t result)
    {
        c.z_holder_ = result;
        c.n_holder_ = result >> 8;
    }

    // N and Z of a result at a width: N is bit 7 of its holder either way.
    template <bool Wide>
    static void set_nz(m37710_core& c, std::uint32_t value)
    {
        c.z_holder_ = value;
        c.n_holder_ = Wide ? value >> 8 : value;
    }

    // The accumulator with its put-aside high byte: what a 16-bit destination receives while M is 1. While M
    // is 0 the high byte set aside at reset takes no part.
    template <bool Wide, bool B>
    static std::uint32_t accumulator_value(m37710_core& c)
    {
        if constexpr (Wide)
            return acc<B>(c);
        else
            return B ? c.b_ | c.b_high_ : c.a_ | c.a_high_;
    }

    // Execution loop of a mode; all four are alike, each reads the installed table afresh per instruction.
    template <int Mode>
    static std::int32_t execute_loop(m37710_core& c, std::int32_t budget)
    {
        if (c.wait_stop_)
            return budget;
        c.icount_ = budget;
        int idle = 0;
        do {
            c.previous_pc_ = c.pc_;
            const std::uint8_t opcode = c.fetch_operand8();
            c.ir_ = opcode;
            const std::int32_t before = c.icount_;
            (*c.plain_)[opcode](c);
            if (c.icount_ != before) {
                idle = 0;
            } else if (++idle >= progress_limit) {
                c.icount_ = 0;
                break;
            }
        } while (c.icount_ > 0);
        return cycles_used(budget, c.icount_);
    }

    template <int Mode>
    static std::uint32_t get_register(const m37710_core& c, int index);
    template <int Mode>
    static void set_register(m37710_core& c, int index, std::uint32_t value);

    static void prefix42(m37710_core& c)
    {
        c.icount_ -= 2;
        c.ir_ = c.fetch_operand8();
        (*c.prefix42_)[c.ir_](c);
    }

    static void prefix89(m37710_core& c)
    {
        c.ir_ = c.fetch_operand8();
        (*c.prefix89_)[c.ir_](c);
    }

    static void unimplemented(m37710_core& c) { m37710_core::unimplemented_opcode(c); }

    // ---- load, store, logic, add, subtract, compare ----

    // Wide: a 16-bit accumulator (M = 0). The index instructions use the same routines at the index width.
    using word_operation = void (*)(m37710_core&, std::uint32_t& accumulator, std::uint32_t operand);

    // Brings the top bit of a result at a width down to bit 7, where the N and V holders keep it.
    template <bool Wide>
    static constexpr int top_shift = Wide ? 8 : 0;

    // Cycles are the 16-bit counts; every byte-wide form is one cycle cheaper.
    template <bool Wide, bool B, am A, int Cycles, word_operation Op>
    static void accumulator_read(m37710_core& c)
    {
        c.icount_ -= Cycles - (Wide ? 0 : 1) - direct_page_cycle<A>;
        const std::uint32_t operand = read_operand<Wide, A>(c);
        Op(c, acc<B>(c), operand);
    }

    template <bool Wide, bool B, am A, int Cycles>
    static void store_accumulator(m37710_core& c)
    {
        c.icount_ -= Cycles - (Wide ? 0 : 1) - direct_page_cycle<A>;
        const std::uint32_t address = ea<A>(c);
        write_operand<Wide>(c, address, acc<B>(c));
    }

    template <bool Wide>
    static void op_lda(m37710_core& c, std::uint32_t& r, std::uint32_t v)
    {
        r = v;
        set_nz<Wide>(c, r);
    }
    template <bool Wide>
    static void op_ora(m37710_core& c, std::uint32_t& r, std::uint32_t v)
    {
        r |= v;
        set_nz<Wide>(c, r);
    }
    template <bool Wide>
    static void op_and(m37710_core& c, std::uint32_t& r, std::uint32_t v)
    {
        r &= v;
        set_nz<Wide>(c, r);
    }
    template <bool Wide>
    static void op_eor(m37710_core& c, std::uint32_t& r, std::uint32_t v)
    {
        r ^= v;
        set_nz<Wide>(c, r);
    }
    template <bool Wide>
    static void op_adc(m37710_core& c, std::uint32_t& r, std::uint32_t v);
    template <bool Wide>
    static void op_sbc(m37710_core& c, std::uint32_t& r, std::uint32_t v);
    template <bool Wide>
    static void op_cmp(m37710_core& c, std::uint32_t& r, std::uint32_t v)
    {
        const std::uint32_t diff = r - v;
        c.n_holder_ = diff >> top_shift<Wide>;
        c.z_holder_ = diff & width_mask<Wide>;
        c.c_holder_ = ~(diff >> top_shift<Wide>);
    }

    // ---- read-modify-write ----

    // Computes the result of one operation on a value of the width and sets its holders.
    using word_rmw = std::uint32_t (*)(m37710_core&, std::uint32_t value);

    template <bool Wide>
    static std::uint32_t op_asl(m37710_core& c, std::uint32_t m)
    {
        const std::uint32_t shifted = m << 1;
        c.c_holder_ = c.n_holder_ = shifted >> top_shift<Wide>;
        return c.z_holder_ = shifted & width_mask<Wide>;
    }
    template <bool Wide>
    static std::uint32_t op_rol(m37710_core& c, std::uint32_t m)
    {
        const std::uint32_t shifted = (m << 1) | ((c.c_holder_ >> 8) & 1);
        c.c_holder_ = c.n_holder_ = shifted >> top_shift<Wide>;
        return c.z_holder_ = shifted & width_mask<Wide>;
    }
    static std::uint32_t op_lsr(m37710_core& c, std::uint32_t m)
    {
        c.c_holder_ = m << 8;
        c.n_holder_ = 0;
        return c.z_holder_ = m >> 1;
    }
    template <bool Wide>
    static std::uint32_t op_ror(m37710_core& c, std::uint32_t m)
    {
        const std::uint32_t wide = (((c.c_holder_ >> 8) & 1) << (Wide ? 16 : 8)) | m;
        c.c_holder_ = wide << 8;
        c.n_holder_ = wide >> (top_shift<Wide> + 1);
        return c.z_holder_ = wide >> 1;
    }
    template <bool Wide, int Delta>
    static std::uint32_t op_step(m37710_core& c, std::uint32_t m)
    {
        const std::uint32_t r = (m + Delta) & width_mask<Wide>;
        set_nz<Wide>(c, r);
        return r;
    }

    template <bool B, word_rmw Op>
    static void rmw_accumulator(m37710_core& c)
    {
        c.icount_ -= 2;
        acc<B>(c) = Op(c, acc<B>(c));
    }

    // One read and one write of the width at an address formed once; the flags are set before the write.
    template <bool Wide, am A, int Cycles, word_rmw Op>
    static void rmw_memory(m37710_core& c)
    {
        c.icount_ -= Cycles - direct_page_cycle<A>;
        const std::uint32_t address = ea<A>(c);
        const std::uint32_t result = Op(c, Wide ? c.read16(address) : c.read8(address));
        write_operand<Wide>(c, address, result);
    }

    // ---- index registers (Wide: X flag 0) ----

    template <bool Y>
    static std::uint32_t& index(m37710_core& c)
    {
        return register_of<Y ? reg::y : reg::x>(c);
    }

    // Cycles are the 16-bit counts; every byte-wide form is one cycle cheaper.
    template <bool Wide, bool Y, am A, int Cycles, word_operation Op>
    static void index_read(m37710_core& c)
    {
        c.icount_ -= Cycles - (Wide ? 0 : 1) - direct_page_cycle<A>;
        const std::uint32_t operand = read_operand<Wide, A>(c);
        Op(c, index<Y>(c), operand);
    }

    template <bool Wide, bool Y, am A, int Cycles>
    static void store_index(m37710_core& c)
    {
        c.icount_ -= Cycles - (Wide ? 0 : 1) - direct_page_cycle<A>;
        const std::uint32_t address = ea<A>(c);
        write_operand<Wide>(c, address, index<Y>(c));
    }

    // INX and friends touch only the width in use; a put-aside high byte stays as it was.
    template <bool Wide, bool Y, int Delta>
    static void step_index(m37710_core& c)
    {
        c.icount_ -= 2;
        std::uint32_t& r = index<Y>(c);
        r = (r + Delta) & width_mask<Wide>;
        set_nz<Wide>(c, r);
    }

    // ---- stack ----

    template <bool Wide>
    static void push_value(m37710_core& c, std::uint32_t value)
    {
        if constexpr (Wide)
            c.push16(static_cast<std::uint16_t>(value));
        else
            c.push8(static_cast<std::uint8_t>(value));
    }

    template <bool Wide>
    static std::uint32_t pull_value(m37710_core& c)
    {
        if constexpr (Wide)
            return c.pull16();
        else
            return c.pull8();
    }

    // PHA, PHB, PHX, PHY and their pulls at the register's width; a byte pull leaves the high byte aside.
    template <bool Wide, reg R>
    static void push_single(m37710_core& c)
    {
        c.icount_ -= Wide ? 4 : 3;
        push_value<Wide>(c, register_of<R>(c));
    }

    template <bool Wide, reg R>
    static void pull_single(m37710_core& c)
    {
        c.icount_ -= Wide ? 5 : 4;
        register_of<R>(c) = pull_value<Wide>(c);
        set_nz<Wide>(c, register_of<R>(c));
    }

    static void op_phd(m37710_core& c)
    {
        c.icount_ -= 4;
        c.push16(static_cast<std::uint16_t>(c.dpr_));
    }
    static void op_phg(m37710_core& c)
    {
        c.icount_ -= 3;
        c.push8(static_cast<std::uint8_t>(c.pg_ >> 16));
    }
    static void op_pht(m37710_core& c)
    {
        c.icount_ -= 3;
        c.push8(static_cast<std::uint8_t>(c.dt_ >> 16));
    }
    static void push_status(m37710_core& c)
    {
        c.push8(static_cast<std::uint8_t>(c.ipl_));
        c.push8(c.status_byte());
    }
    static void op_php(m37710_core& c)
    {
        c.icount_ -= 3;
        push_status(c);
    }
    static void op_pld(m37710_core& c)
    {
        c.icount_ -= 5;
        c.dpr_ = c.pull16();
    }
    static void op_plt(m37710_core& c)
    {
        c.icount_ -= 4;
        const std::uint32_t bank = c.pull8();
        c.dt_ = bank << 16;
        set_nz<false>(c, bank);
    }
    // The status byte may change the widths and so the table set; IPL comes after it.
    static void pull_status(m37710_core& c)
    {
        c.set_processor_status(c.pull8());
        c.ipl_ = c.pull8() & 7;
    }
    static void op_plp(m37710_core& c)
    {
        c.icount_ -= 4;
        pull_status(c);
        c.update_irqs();
    }

    static void op_pea(m37710_core& c)
    {
        c.icount_ -= 5;
        c.push16(c.fetch_operand16());
    }
    static void op_pei(m37710_core& c)
    {
        c.icount_ -= 7 - 1;
        c.push16(c.read16(c.ea_direct()));
    }
    static void op_per(m37710_core& c)
    {
        c.icount_ -= 6;
        const std::uint32_t offset = c.fetch_operand16();
        c.push16(static_cast<std::uint16_t>(c.pc_ + offset));
    }

    // PSH pushes A first and the status last, so PUL meets them in the opposite order. Each register goes at
    // its width in the mode; the costs do not depend on it.
    template <int Mode>
    static void op_psh(m37710_core& c)
    {
        constexpr bool wide_accumulators = m37710_widths<Mode>::wide_accumulators;
        constexpr bool wide_index = m37710_widths<Mode>::wide_index;
        c.icount_ -= 12;
        const std::uint32_t mask = c.fetch_operand8();
        if (mask & 0x01) {
            c.icount_ -= 2;
            push_value<wide_accumulators>(c, c.a_);
        }
        if (mask & 0x02) {
            c.icount_ -= 2;
            push_value<wide_accumulators>(c, c.b_);
        }
        if (mask & 0x04) {
            c.icount_ -= 2;
            push_value<wide_index>(c, c.x_);
        }
        if (mask & 0x08) {
            c.icount_ -= 2;
            push_value<wide_index>(c, c.y_);
        }
        if (mask & 0x10) {
            c.icount_ -= 2;
            c.push16(static_cast<std::uint16_t>(c.dpr_));
        }
        if (mask & 0x20) {
            c.icount_ -= 1;
            c.push8(static_cast<std::uint8_t>(c.dt_ >> 16));
        }
        if (mask & 0x40) {
            c.icount_ -= 1;
            c.push8(static_cast<std::uint8_t>(c.pg_ >> 16));
        }
        if (mask & 0x80) {
            c.icount_ -= 2;
            push_status(c);
        }
    }

    // One handler for both index widths: a pulled status byte may change them half-way, so each register is
    // pulled at the width that stands when its turn comes. PG is never pulled.
    static void op_pul(m37710_core& c)
    {
        c.icount_ -= 14;
        const std::uint32_t mask = c.fetch_operand8();
        if (mask & 0x80) {
            c.icount_ -= 3;
            pull_status(c);
        }
        if (mask & 0x20) {
            c.icount_ -= 3;
            c.dt_ = static_cast<std::uint32_t>(c.pull8()) << 16;
        }
        if (mask & 0x10) {
            c.icount_ -= 4;
            c.dpr_ = c.pull16();
        }
        const auto pull_register = [&c](std::uint32_t& r, std::uint32_t narrow) {
            c.icount_ -= 3;
            r = narrow ? c.pull8() : c.pull16();
        };
        if (mask & 0x08)
            pull_register(c.y_, c.x_flag_);
        if (mask & 0x04)
            pull_register(c.x_, c.x_flag_);
        if (mask & 0x02)
            pull_register(c.b_, c.m_flag_);
        if (mask & 0x01)
            pull_register(c.a_, c.m_flag_);
        c.update_irqs();
    }

    // ---- flags ----

    template <std::uint32_t Value>
    static void set_carry(m37710_core& c)
    {
        c.icount_ -= 2;
        c.c_holder_ = Value;
    }
    static void op_cli(m37710_core& c)
    {
        c.icount_ -= 2;
        c.i_flag_ = 0;
        c.update_irqs();
    }
    static void op_sei(m37710_core& c)
    {
        c.icount_ -= 2;
        c.i_flag_ = 0x04;
    }
    static void op_clv(m37710_core& c)
    {
        c.icount_ -= 2;
        c.v_holder_ = 0;
    }
    // CLM and SEM go through the status setter, which narrows or widens A and B.
    template <bool Set>
    static void op_clm_sem(m37710_core& c)
    {
        c.icount_ -= 3;
        const std::uint32_t p = c.status_byte();
        c.set_processor_status(Set ? p | 0x20 : p & ~0x20u);
    }
    static void op_clp(m37710_core& c)
    {
        c.icount_ -= 3;
        const std::uint32_t bits = c.fetch_operand8();
        c.set_processor_status(c.status_byte() & ~bits);
        c.update_irqs();
    }
    // Setting I cannot let a request in, so SEP does not look.
    static void op_sep(m37710_core& c)
    {
        c.icount_ -= 3;
        const std::uint32_t bits = c.fetch_operand8();
        c.set_processor_status(c.status_byte() | bits);
    }

    // ---- transfers ----

    // The destination decides the flags: an index register at its width, an accumulator at 16 bits, S and DPR
    // none. While M is 1 an accumulator gives its 16-bit value with the high byte put aside; it takes only the
    // low byte of X or Y, but the whole of S or DPR, split into its byte and its high byte, flagged at 16 bits.
    template <int Mode, reg From, reg To>
    static void transfer(m37710_core& c)
    {
        constexpr bool wide_accumulators = m37710_widths<Mode>::wide_accumulators;
        constexpr bool wide_index = m37710_widths<Mode>::wide_index;
        constexpr bool from_accumulator = From == reg::a || From == reg::b;
        c.icount_ -= 2;
        std::uint32_t value = register_of<From>(c);
        if constexpr (from_accumulator)
            value = accumulator_value<wide_accumulators, From == reg::b>(c);
        if constexpr (To == reg::x || To == reg::y) {
            value &= width_mask<wide_index>;
            set_nz<wide_index>(c, value);
        } else if constexpr ((To == reg::a || To == reg::b) && !wide_accumulators) {
            if constexpr (From == reg::s || From == reg::dpr) {
                set_nz16(c, value);
                (To == reg::b ? c.b_high_ : c.a_high_) = value & 0xFF00;
            } else {
                set_nz<false>(c, value & 0xFF);
            }
            value &= 0xFF;
        } else if constexpr (To == reg::a || To == reg::b) {
            set_nz16(c, value);
        }
        register_of<To>(c) = value;
    }

    // ---- 0x89 prefix: multiply, divide, rotate, exchange, data bank ----

    // Wide: 16 x 16 into B:A, else 8 x 8; either way Z and N look at the whole product.
    template <bool Wide>
    static void op_mpy(m37710_core& c, std::uint32_t& a, std::uint32_t v)
    {
        constexpr int bits = Wide ? 16 : 8;
        const std::uint32_t product = a * v;
        c.c_holder_ = 0;
        c.z_holder_ = product;
        a = product & width_mask<Wide>;
        c.n_holder_ = product >> (2 * bits - 8);
        c.b_ = product >> bits;
    }

    // B:A divided by the operand, quotient to A and remainder to B; the division's own cycles come after the
    // zero check.
    template <bool Wide>
    static void op_div(m37710_core& c, std::uint32_t& a, std::uint32_t v)
    {
        constexpr int bits = Wide ? 16 : 8;
        if (v == 0) {
            c.software_interrupt(0xFFFC);
            return;
        }
        c.icount_ -= Wide ? 23 : 8;
        const std::uint32_t dividend = (c.b_ << bits) | a;
        const std::uint32_t quotient = dividend / v;
        if (quotient <= width_mask<Wide>) {
            c.v_holder_ = 0;
            c.c_holder_ = 0;
            c.n_holder_ = quotient >> top_shift<Wide>;
        } else {
            c.v_holder_ = 0x80;
            c.c_holder_ = 0x100;
        }
        a = quotient & width_mask<Wide>;
        c.z_holder_ = a;
        c.b_ = dividend % v;
    }

    // The live bytes only while M is 1: the put-aside high bytes stay with their accumulators.
    template <bool Wide>
    static void op_xab(m37710_core& c)
    {
        c.icount_ -= 6;
        std::swap(c.a_, c.b_);
        set_nz<Wide>(c, c.a_);
    }

    // The count is an immediate of the accumulator's width; the charge is per step, the result one rotation by
    // the count modulo the width.
    template <bool Wide>
    static void op_rla(m37710_core& c)
    {
        constexpr std::uint32_t bits = Wide ? 16 : 8;
        const std::uint32_t count = read_operand<Wide, am::imm>(c);
        c.icount_ -= 6 * static_cast<std::int32_t>(count);
        const std::uint32_t n = count & (bits - 1);
        c.a_ = ((c.a_ << n) | (c.a_ >> (bits - n))) & width_mask<Wide>;
    }

    static void op_ldt(m37710_core& c)
    {
        c.icount_ -= 2;
        c.dt_ = static_cast<std::uint32_t>(c.fetch_operand8()) << 16;
    }

    // ---- memory bits, bit-test branches, store immediate, block moves ----

    // SEB, CLB, BBS, BBC and LDM take their mask or immediate at the accumulator width. The operand is written
    // back even when no bit changes.
    template <bool Wide, am A, int Cycles, bool Set>
    static void change_bits(m37710_core& c)
    {
        c.icount_ -= Cycles - direct_page_cycle<A>;
        const std::uint32_t address = ea<A>(c);
        const std::uint32_t value = Wide ? c.read16(address) : c.read8(address);
        const std::uint32_t mask = read_operand<Wide, am::imm>(c);
        write_operand<Wide>(c, address, Set ? value | mask : value & ~mask);
    }

    template <bool Wide, am A, int Cycles, bool Set>
    static void branch_on_bits(m37710_core& c)
    {
        c.icount_ -= Cycles - direct_page_cycle<A>;
        const std::uint32_t value = read_operand<Wide, A>(c);
        const std::uint32_t mask = read_operand<Wide, am::imm>(c);
        const auto offset = static_cast<std::int8_t>(c.fetch_operand8());
        if (Set ? (value & mask) == mask : (value & mask) == 0) {
            c.icount_ -= 3;
            c.pc_ = (c.pc_ + offset) & 0xFFFF;
        }
    }

    template <bool Wide, am A, int Cycles>
    static void store_immediate(m37710_core& c)
    {
        c.icount_ -= Cycles - direct_page_cycle<A>;
        const std::uint32_t address = ea<A>(c);
        write_operand<Wide>(c, address, read_operand<Wide, am::imm>(c));
    }

    // One byte per execution; PC goes back to the opcode until the count runs out, so a long move spans slices
    // and lets interrupts in at their check points. PC and the registers are settled before the byte is
    // written, so an entry that the write causes (an interrupt control register) returns to the move rather than
    // resuming three bytes before its vector. Code in the internal ROM fetches nothing the bus can see, so the
    // executions that would follow at once within the slice are folded into this call; an entry moves S and ends
    // the fold. The count is always 16 bits: while M is 1 it is A with its put-aside high byte, and it goes back
    // split the same way.
    template <int Mode, int Step>
    static void block_move(m37710_core& c)
    {
        constexpr bool wide_accumulators = m37710_widths<Mode>::wide_accumulators;
        constexpr bool wide_index = m37710_widths<Mode>::wide_index;
        c.icount_ -= 7;
        const std::uint32_t destination = static_cast<std::uint32_t>(c.fetch_operand8()) << 16;
        const std::uint32_t source = static_cast<std::uint32_t>(c.fetch_operand8()) << 16;
        c.dt_ = destination;
        // A high byte put aside at reset still counts; the count takes it over.
        std::uint32_t count = c.a_ | c.a_high_;
        if (count == 0)
            return;
        if constexpr (wide_accumulators)
            c.a_high_ = 0;
        const auto set_count = [&c](std::uint32_t value) {
            if constexpr (wide_accumulators) {
                c.a_ = value;
            } else {
                c.a_ = value & 0xFF;
                c.a_high_ = value & 0xFF00;
            }
        };
        const bool foldable = c.pg_ == 0 && c.previous_pc_ >= 0xC000 && c.previous_pc_ <= 0xFFFD;
        const std::uint32_t stack = c.s_;
        for (;;) {
            const std::uint8_t byte = c.read8(source | c.x_);
            const std::uint32_t target = destination | c.y_;
            set_count(--count == 0 ? 0xFFFF : count);
            c.x_ = (c.x_ + Step) & width_mask<wide_index>;
            c.y_ = (c.y_ + Step) & width_mask<wide_index>;
            if (count != 0)
                c.pc_ = (c.pc_ - 3) & 0xFFFF;
            c.write8(target, byte);
            if (count == 0 || !foldable || c.icount_ <= 0 || c.s_ != stack)
                return;
            c.pc_ = (c.pc_ + 3) & 0xFFFF;  // the next execution's fetch
            c.icount_ -= 7;
        }
    }

    // ---- program flow ----

    static void op_brk(m37710_core& c);
    static void op_rti(m37710_core& c);

    static void op_nop(m37710_core& c) { c.icount_ -= 2; }

    // WIT and STP take the rest of the slice; the loop then idles until an entry (WIT) or a reset (STP).
    template <std::uint32_t Bit>
    static void wait_or_stop(m37710_core& c)
    {
        c.wait_stop_ |= Bit;
        c.icount_ = 0;
    }

    template <int Condition>  // 0 PL, 1 MI, 2 VC, 3 VS, 4 CC, 5 CS, 6 NE, 7 EQ
    static void branch(m37710_core& c)
    {
        c.icount_ -= 2;
        const auto offset = static_cast<std::int8_t>(c.fetch_operand8());
        bool taken;
        if constexpr (Condition == 0)
            taken = !(c.n_holder_ & 0x80);
        else if constexpr (Condition == 1)
            taken = (c.n_holder_ & 0x80) != 0;
        else if constexpr (Condition == 2)
            taken = !(c.v_holder_ & 0x80);
        else if constexpr (Condition == 3)
            taken = (c.v_holder_ & 0x80) != 0;
        else if constexpr (Condition == 4)
            taken = !(c.c_holder_ & 0x100);
        else if constexpr (Condition == 5)
            taken = (c.c_holder_ & 0x100) != 0;
        else if constexpr (Condition == 6)
            taken = c.z_holder_ != 0;
        else
            taken = c.z_holder_ == 0;
        if (taken) {
            c.icount_ -= 1;
            c.pc_ = (c.pc_ + offset) & 0xFFFF;
        }
    }

    static void op_bra(m37710_core& c)
    {
        c.icount_ -= 3;
        const auto offset = static_cast<std::int8_t>(c.fetch_operand8());
        c.pc_ = (c.pc_ + offset) & 0xFFFF;
    }

    static void op_brl(m37710_core& c)
    {
        c.icount_ -= 4;
        const std::uint32_t offset = c.fetch_operand16();
        c.pc_ = (c.pc_ + offset) & 0xFFFF;
    }

    static void op_jmp_abs(m37710_core& c)
    {
        c.icount_ -= 3;
        c.pc_ = c.fetch_operand16();
    }

    static void set_long_pc(m37710_core& c, std::uint32_t target)
    {
        c.pc_ = target & 0xFFFF;
        c.pg_ = target & 0xFF0000;
    }

    static void op_jmp_long(m37710_core& c)
    {
        c.icount_ -= 4;
        set_long_pc(c, c.fetch_operand24());
    }

    static void op_jmp_abs_indirect(m37710_core& c)
    {
        c.icount_ -= 5;
        c.pc_ = c.read16(c.fetch_operand16());  // the pointer lies in bank 0
    }

    static void op_jmp_abs_x_indirect(m37710_core& c)
    {
        c.icount_ -= 5;
        const std::uint32_t a = c.fetch_operand16();
        c.pc_ = c.read16(c.pg_ | ((a + c.x_) & 0xFFFF));
    }

    static void op_jmp_abs_indirect_long(m37710_core& c)
    {
        c.icount_ -= 6;
        set_long_pc(c, c.read24_aligned(c.fetch_operand16()));
    }

    static void op_jsr_abs(m37710_core& c)
    {
        c.icount_ -= 5;
        const std::uint32_t target = c.fetch_operand16();
        c.push16(static_cast<std::uint16_t>(c.pc_));
        c.pc_ = target;
    }

    static void op_jsr_abs_x_indirect(m37710_core& c)
    {
        c.icount_ -= 7;
        const std::uint32_t a = c.fetch_operand16();
        const std::uint32_t target = c.read16(c.pg_ | ((a + c.x_) & 0xFFFF));
        c.push16(static_cast<std::uint16_t>(c.pc_));
        c.pc_ = target;
    }

    static void op_jsl(m37710_core& c)
    {
        c.icount_ -= 8;
        const std::uint32_t target = c.fetch_operand24();
        c.push8(static_cast<std::uint8_t>(c.pg_ >> 16));
        c.push16(static_cast<std::uint16_t>(c.pc_));
        set_long_pc(c, target);
    }

    static void op_rts(m37710_core& c)
    {
        c.icount_ -= 6;
        c.pc_ = c.pull16();
    }

    static void op_rtl(m37710_core& c)
    {
        c.icount_ -= 6;
        c.pc_ = c.pull16();
        c.pg_ = static_cast<std::uint32_t>(c.pull8()) << 16;
    }
};

// Decimal mode adjusts digit by digit: a digit past 9 takes +6 and carries, a digit that borrowed takes -6.
template <bool Wide>
inline void m37710_ops::op_adc(m37710_core& c, std::uint32_t& r, std::uint32_t v)
{
    const std::uint32_t before = r;
    const std::uint32_t carry_in = (c.c_holder_ >> 8) & 1;
    if (!c.d_flag_) {
        const std::uint32_t sum = before + v + carry_in;
        r = sum & width_mask<Wide>;
        c.c_holder_ = sum >> top_shift<Wide>;
        c.v_holder_ = ((v ^ sum) & (before ^ sum)) >> top_shift<Wide>;
        set_nz<Wide>(c, r);
        return;
    }
    std::uint32_t carry = carry_in;
    std::uint32_t result = 0;
    for (int shift = 0; shift < (Wide ? 16 : 8); shift += 4) {
        std::uint32_t digit = ((before >> shift) & 0xF) + ((v >> shift) & 0xF) + carry;
        carry = digit > 9;
        if (carry)
            digit += 6;
        result |= (digit & 0xF) << shift;
    }
    r = result;
    c.c_holder_ = carry << 8;
    c.v_holder_ = ((v ^ result) & (before ^ result)) >> top_shift<Wide>;
    set_nz<Wide>(c, result);
}

template <bool Wide>
inline void m37710_ops::op_sbc(m37710_core& c, std::uint32_t& r, std::uint32_t v)
{
    const std::uint32_t before = r;
    const std::uint32_t borrow_in = 1 - ((c.c_holder_ >> 8) & 1);
    if (!c.d_flag_) {
        const std::uint32_t diff = before - v - borrow_in;
        r = diff & width_mask<Wide>;
        c.c_holder_ = ~(diff >> top_shift<Wide>);
        c.v_holder_ = ((before ^ diff) & (before ^ v)) >> top_shift<Wide>;
        set_nz<Wide>(c, r);
        return;
    }
    std::uint32_t borrow = borrow_in;
    std::uint32_t result = 0;
    for (int shift = 0; shift < (Wide ? 16 : 8); shift += 4) {
        auto digit = static_cast<std::int32_t>(((before >> shift) & 0xF) - ((v >> shift) & 0xF) - borrow);
        borrow = digit < 0;
        if (borrow)
            digit -= 6;
        result |= (static_cast<std::uint32_t>(digit) & 0xF) << shift;
    }
    r = result;
    c.c_holder_ = borrow ? 0 : 0x100;
    c.v_holder_ = ((before ^ result) & (before ^ v)) >> top_shift<Wide>;
    set_nz<Wide>(c, result);
}
