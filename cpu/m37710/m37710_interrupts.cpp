// M37710 interrupts: request lines, arbitration by level, the five-byte entry, the software entries (BRK,
// zero divide) and RTI. Requests are only examined at the check points: the start of execute(), a write to an
// interrupt control register, and the instructions that may lower I or IPL.
#include <cstdio>

#include "cpu/m37710/m37710_ops.h"

void m37710_core::set_irq_line(int source, int state)
{
    if (source < 0 || source >= source_count)
        return;
    const std::uint32_t bit = 1u << source;
    if (state == 0) {
        pending_ &= ~bit;
        interrupt_control_[source] &= ~0x08;
    } else if (state == 1 || state == 2) {
        pending_ |= bit;
        interrupt_control_[source] |= 0x08;
    }
}

void m37710_core::set_input_line(int line, int state)
{
    switch (line) {
    case 4:
    case 17:
    case 18:
    case 19: set_irq_line(line, (state & 0xFF) ? 1 : 0); break;
    default:
        // Timer clock inputs act on the pulse only.
        if (line >= 25 && line <= 32 && (state & 0xFF))
            external_tick(line - 25);
        break;
    }
}

void m37710_core::update_irqs()
{
    if (pending_ == 0 || i_flag_)
        return;
    std::uint32_t best_level = 0;
    int chosen = -1;
    // Higher source numbers win ties: INT0 first, A/D last.
    for (int source = source_count - 1; source >= 0; --source) {
        if (!(pending_ & (1u << source)))
            continue;
        // Sources 0-3 have no control register and so no level.
        const std::uint32_t level = source >= 4 ? interrupt_control_[source] & 7 : 0;
        if (level > best_level && ipl_ < level) {
            chosen = source;
            best_level = level;
        }
    }
    if (chosen >= 0)
        enter_interrupt(chosen, best_level);
}

void m37710_core::enter_interrupt(int source, std::uint32_t level)
{
    wait_stop_ &= ~1u;
    pending_ &= ~(1u << source);
    interrupt_control_[source] &= ~0x08;
    icount_ -= 13;
    push8(static_cast<std::uint8_t>(pg_ >> 16));
    push8(static_cast<std::uint8_t>(pc_ >> 8));
    push8(static_cast<std::uint8_t>(pc_));
    push8(static_cast<std::uint8_t>(ipl_));
    push8(status_byte());
    ipl_ = level;
    i_flag_ = 0x04;
    pg_ = 0;
    const std::uint32_t vector = 0xFFCE + 2 * static_cast<std::uint32_t>(source);
    const std::uint8_t low = read8(vector);
    pc_ = low | (read8(vector + 1) << 8);
}

void m37710_core::software_interrupt(std::uint32_t vector)
{
    icount_ -= 13;
    push8(static_cast<std::uint8_t>(pg_ >> 16));
    push8(static_cast<std::uint8_t>(pc_ >> 8));
    push8(static_cast<std::uint8_t>(pc_));
    push8(static_cast<std::uint8_t>(ipl_));
    push8(status_byte());
    i_flag_ = 0x04;
    pg_ = 0;
    pc_ = read16(vector);
}

void m37710_core::write_interrupt_control(int source, std::uint8_t value)
{
    interrupt_control_[source] = value;
    update_irqs();
    // The core treats level sense as edge sense; the firmware is told once per write.
    if (source >= 17 && (value & 0x20) && message_allowed(message_level_sense))
        std::fprintf(stderr, "error M37710: INT%d level-sense\n", 19 - source);
}

void m37710_ops::op_brk(m37710_core& c)
{
    c.icount_ -= 2;
    c.pc_ = (c.pc_ + 1) & 0xFFFF;  // the signature byte
    if (c.message_allowed(m37710_core::message_brk))
        std::fprintf(stderr, "error M37710: BRK at PC=%06x\n", c.pg_ | c.pc_);
    c.software_interrupt(0xFFFA);
}

void m37710_ops::op_rti(m37710_core& c)
{
    c.icount_ -= 8;
    c.set_processor_status(c.pull8());
    c.ipl_ = c.pull8() & 7;
    c.pc_ = c.pull16();
    c.pg_ = static_cast<std::uint32_t>(c.pull8()) << 16;
    c.update_irqs();
}
