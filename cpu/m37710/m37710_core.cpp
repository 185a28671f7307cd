// M37710 owner operations, reset, the execute entry, register-width changes and the diagnostics limiter.
#include <algorithm>
#include <cstdio>
#include <utility>

#include "cpu/m37710/m37710_ops.h"

// Sets up, resets and runs one M37710 core, and keeps its register widths and opcode tables in
// step. The owner installs hooks and ROM, calls reset() to fetch the start address, then calls
// execute() once per slice, which settles interrupts, runs the current mode's loop and moves the
// timers on by the cycles used. A change of M or X splits or rejoins the registers and then swaps
// the table set, which also serves register access by index. Diagnostics go through a limiter with
// one count per message kind.
m37710_core::m37710_core() { clear(); }

// Hooks and ROM are dropped too, so both must be installed again before the next run.
void m37710_core::clear()
{
    for (auto& hook : port_read_)
        hook = nullptr;
    for (auto& hook : port_write_)
        hook = nullptr;
    for (auto& hook : analog_)
        hook = nullptr;
    ext_read8_ = nullptr;
    ext_write8_ = nullptr;
    ext_read16_ = nullptr;
    ext_write16_ = nullptr;
    ram_.fill(0);
    rom_.fill(0);
    rom_loaded_ = 0;
    a_ = a_high_ = b_ = b_high_ = 0;
    x_ = y_ = x_high_ = y_high_ = 0;
    s_ = pc_ = previous_pc_ = pg_ = dt_ = dpr_ = 0;
    m_flag_ = x_flag_ = n_holder_ = v_holder_ = d_flag_ = i_flag_ = z_holder_ = c_holder_ = 0;
    pending_ = ipl_ = ir_ = 0;
    icount_ = 0;
    operand_ = operand2_ = 0;
    wait_stop_ = 0;
    port_latch_.fill(0);
    port_direction_.fill(0);
    ad_control_ = ad_sweep_ = 0;
    ad_result_.fill(0);
    ad_countdown_ = 0;
    serial_mode_.fill(0);
    serial_baud_.fill(0);
    serial_control0_.fill(0);
    serial_control1_.fill(0);
    count_start_ = one_shot_start_ = up_down_ = 0;
    timer_register_.fill(0);
    timer_mode_.fill(0);
    timer_period_.fill(0);
    timer_countdown_.fill(0);
    processor_mode_ = watchdog_frequency_ = 0;
    interrupt_control_.fill(0);
    // The table pointers start out null; this gives execute() and the indexed register access
    // something to call through.
    set_register_mode(m37710_m0x0);
}

bool m37710_core::load_internal_rom(const std::uint8_t* data, std::size_t size)
{
    // A rejected image leaves rom_loaded_ as it was, so a core that could run still can.
    if (data == nullptr || size != rom_size)
        return false;
    std::copy(data, data + rom_size, rom_.begin());
    rom_loaded_ = 1;
    return true;
}

void m37710_core::set_memory_hooks(read8_hook read8, write8_hook write8, read16_hook read16, write16_hook write16)
{
    ext_read8_ = std::move(read8);
    ext_write8_ = std::move(write8);
    ext_read16_ = std::move(read16);
    ext_write16_ = std::move(write16);
}

void m37710_core::set_port_hooks(int port, port_read_hook read, port_write_hook write)
{
    if (port < 0 || port > 10)
        return;
    port_read_[port] = std::move(read);
    port_write_[port] = std::move(write);
}

void m37710_core::set_analog_input_hook(int channel, analog_hook hook)
{
    if (channel < 0 || channel > 7)
        return;
    analog_[channel] = std::move(hook);
}

std::uint32_t m37710_core::reset()
{
    // Port latches, A/D results, timer registers and baud rates keep their values.
    ad_control_ &= 7;
    ad_sweep_ = (ad_sweep_ & 0x20) | 3;
    ad_countdown_ = 0;
    port_direction_.fill(0);
    serial_mode_.fill(0);
    // Bits 5-7 survive and bit 3 is set: 0xB5 becomes 0xA8.
    for (auto& control : serial_control0_)
        control = (control & 0xE0) | 0x08;
    serial_control1_.fill(0x02);
    count_start_ = 0;
    one_shot_start_ &= 0xE0;
    up_down_ = 0;
    timer_mode_.fill(0);
    timer_period_.fill(0);
    // A countdown of 0 means not running, so each timer stays stopped although its reload value is
    // kept.
    timer_countdown_.fill(0);
    processor_mode_ = 0;
    watchdog_frequency_ &= 0xFE;
    // Interrupt control registers keep their upper bits; INT0-INT2 keep only bits 6-7.
    for (int source = 0; source < source_count; ++source)
        interrupt_control_[source] &= source >= 17 ? 0xC0 : 0xF0;
    wait_stop_ = 0;
    d_flag_ = 0;
    i_flag_ = 0x04;
    m_flag_ = 0;
    x_flag_ = 0;
    pending_ = 0;
    ipl_ = 0;
    // The high bytes go aside, so the M0X0 code that follows sees only the low bytes.
    a_high_ = a_ & 0xFF00;
    a_ &= 0xFF;
    b_high_ = b_ & 0xFF00;
    b_ &= 0xFF;
    x_high_ = x_ & 0xFF00;
    x_ &= 0xFF;
    y_high_ = y_ & 0xFF00;
    y_ &= 0xFF;
    // The stack pointer returns to page 1 with its low byte kept: 0x1234 becomes 0x0134.
    s_ = 0x100 + (s_ & 0xFF);
    set_register_mode(m37710_m0x0);
    dpr_ = 0;
    pg_ = 0;
    dt_ = 0;
    // The vector is read through the bus, low byte first, so memory must be in place before
    // reset(). Bytes 0x34 and 0x80 give PC 0x8034.
    const std::uint8_t low = read8(0xFFFE);
    pc_ = low | (read8(0xFFFF) << 8);
    return pc_;
}

std::int32_t m37710_core::execute(std::int32_t budget)
{
    // Without a ROM or a positive budget nothing moves, neither interrupts nor timers.
    if (rom_loaded_ != 1 || budget < 1)
        return 0;
    update_irqs();
    // An entry taken here is not charged to the slice.
    icount_ = budget;
    const std::int32_t used = execute_loop_(*this, budget);
    // Goes negative when the last instruction overshoots: budget 100 with 104 used leaves -4.
    icount_ = budget - used;
    // Timers catch up only after the loop, so an underflow within a slice cannot interrupt that
    // same slice.
    advance_timers(used);
    return used;
}

// Switches the tables only; the caller must already have set m_flag_ and x_flag_ to match the
// mode.
void m37710_core::set_register_mode(int mode)
{
    const m37710_mode_set& set = m37710_mode_sets[mode & 3];
    plain_ = set.plain;
    prefix42_ = set.prefix42;
    prefix89_ = set.prefix89;
    execute_loop_ = set.execute_loop;
    get_register_ = set.get_register;
    set_register_ = set.set_register;
}

void m37710_core::set_processor_status(std::uint32_t p)
{
    // Each flag is shifted to where its holder expects it, and stray bits stay in, so readers must
    // mask. For p = 0x43, v_holder_ is 0x86 (bit 7, V set), z_holder_ is 0 (Z set) and c_holder_
    // is 0x4300 (bit 8, C set).
    n_holder_ = p;
    v_holder_ = p << 1;
    d_flag_ = p & 0x08;
    z_holder_ = (p & 0x02) ? 0 : 1;
    c_holder_ = p << 8;
    set_width_flags(p);
    i_flag_ = p & 0x04;
}

// M and X from a status byte: a register narrowed keeps its high byte aside, one widened takes it back, and the
// table set follows.
void m37710_core::set_width_flags(std::uint32_t p)
{
    // Acts only on a real change. Saving again while already narrow would overwrite the high byte
    // set aside with zero.
    if ((p & 0x20) && !m_flag_) {
        m_flag_ = 0x20;
        a_high_ = a_ & 0xFF00;
        a_ &= 0xFF;
        b_high_ = b_ & 0xFF00;
        b_ &= 0xFF;
    } else if (!(p & 0x20) && m_flag_) {
        // OR is enough because a narrow register holds nothing above bit 7: 0x1200 aside and 0x56
        // in a_ give 0x1256.
        a_ |= a_high_;
        a_high_ = 0;
        b_ |= b_high_;
        b_high_ = 0;
        m_flag_ = 0;
    }
    if ((p & 0x10) && !x_flag_) {
        x_flag_ = 0x10;
        x_high_ = x_ & 0xFF00;
        x_ &= 0xFF;
        y_high_ = y_ & 0xFF00;
        y_ &= 0xFF;
    } else if (!(p & 0x10) && x_flag_) {
        x_ |= x_high_;
        y_ |= y_high_;
        x_high_ = 0;
        y_high_ = 0;
        x_flag_ = 0;
    }
    // The flags 0x20 and 0x10 shift down to 2 and 1, which add up to the mode number; both set
    // gives 3.
    set_register_mode(static_cast<int>((m_flag_ | x_flag_) >> 4));
}

std::uint32_t m37710_core::get_register(int index) const { return get_register_(*this, index); }

void m37710_core::set_register(int index, std::uint32_t value) { set_register_(*this, index, value); }

// Register access of one mode: the widths decide how A, B, X and Y are read and written.
template <int Mode>
std::uint32_t m37710_ops::get_register(const m37710_core& c, int index)
{
    switch (index) {
    case 1: return c.pc_;
    case 2: return c.s_;
    case 3: return c.status_byte();
    case 4: return c.a_high_ | c.a_;
    // Includes the byte set aside, so a narrow A still reads as 16 bits, while X and Y below give
    // only their current width.
    case 5: return c.b_high_ | c.b_;
    case 6: return c.x_;
    case 7: return c.y_;
    case 8: return c.pg_ >> 16;
    case 9: return c.dt_ >> 16;
    case 10: return c.dpr_;
    case 13: return c.pending_;
    case 4096: return c.previous_pc_;
    default: return 0;
    }
}

template <int Mode>
void m37710_ops::set_register(m37710_core& c, int index, std::uint32_t value)
{
    constexpr bool narrow_accumulators = !m37710_widths<Mode>::wide_accumulators;
    constexpr bool narrow_index = !m37710_widths<Mode>::wide_index;
    switch (index) {
    case 1: c.pc_ = value & 0xFFFF; break;
    case 2: c.s_ = value & 0xFFFF; break;
    // May switch the table set, so load the status before A, B, X or Y, whose writes are split or
    // cut by the mode in force.
    case 3: c.set_processor_status(value); break;
    case 4:
    case 5: {
        std::uint32_t& low = index == 4 ? c.a_ : c.b_;
        if constexpr (narrow_accumulators) {
            // 0x1234 is stored as 0x34 here and 0x1200 aside, ready to be rejoined when M clears.
            low = value & 0xFF;
            (index == 4 ? c.a_high_ : c.b_high_) = value & 0xFF00;
        } else {
            low = value & 0xFFFF;
        }
        break;
    }
    case 6:
    case 7: (index == 6 ? c.x_ : c.y_) = value & (narrow_index ? 0xFF : 0xFFFF); break;
    // A read of this index gives the whole request mask, but a write only sets or clears source
    // 19.
    case 13: c.set_irq_line(19, value != 0); break;
    default: break;
    }
}

// The template bodies are in this source file, so these instantiations let other source files link
// to all four modes.
template std::uint32_t m37710_ops::get_register<0>(const m37710_core&, int);
template std::uint32_t m37710_ops::get_register<1>(const m37710_core&, int);
template std::uint32_t m37710_ops::get_register<2>(const m37710_core&, int);
template std::uint32_t m37710_ops::get_register<3>(const m37710_core&, int);
template void m37710_ops::set_register<0>(m37710_core&, int, std::uint32_t);
template void m37710_ops::set_register<1>(m37710_core&, int, std::uint32_t);
template void m37710_ops::set_register<2>(m37710_core&, int, std::uint32_t);
template void m37710_ops::set_register<3>(m37710_core&, int, std::uint32_t);

// ---- diagnostics ----

bool m37710_core::message_allowed(message_kind kind)
{
    // Indexed by message_kind, so the order must follow that enum.
    static constexpr const char* names[message_kind_count] = {"unimplemented", "BRK", "level-sense",
                                                              "external-tick"};
    constexpr std::uint32_t limit = 100;
    std::uint32_t& written = messages_written_[kind];
    if (written < limit) {
        ++written;
        return true;
    }
    // Call 101 prints the notice and moves the count to 101; later calls match neither test, so
    // the count stops there and cannot wrap.
    if (written == limit) {
        ++written;
        std::fprintf(stderr, "M37710: further %s messages suppressed\n", names[kind]);
    }
    return false;
}

// Static with the handler signature, so it can fill an opcode table cell. K is printed as pg_
// holds it, so bank 2 shows as 20000.
void m37710_core::unimplemented_opcode(m37710_core& core)
{
    if (core.message_allowed(message_unimplemented))
        std::fprintf(stderr, "error M37710: UNIMPLEMENTED OPCODE!  K=%x PC=%x\n", core.pg_, core.previous_pc_);
}
