// M37710 on-chip peripherals: the special function register decode at 0x02-0x7F, the I/O ports behind the
// owner's port hooks, the A/D converter behind the analog hooks, and timers A0-A4 and B0-B2. The serial
// interfaces, the watchdog and the processor-mode register are storage only. Timer and A/D time moves once per
// execute() by the cycles the slice used, so nothing here runs per instruction.
#include <cstdio>

#include "cpu/m37710/m37710_ops.h"

namespace {

// Interrupt control registers 0x70-0x7F, by source.
constexpr std::array<int, 16> control_register_source = {4, 7, 8, 5, 6, 16, 15, 14, 13, 12, 11, 10, 9, 19, 18, 17};

// Cycles per timer count, by mode bits 6-7.
constexpr std::array<std::int64_t, 4> prescaler = {2, 16, 64, 512};

constexpr int timer_count = 8;

// A timer's interrupt source: A0 is 16, B2 is 9.
constexpr int timer_source(int timer) { return 16 - timer; }

}  // namespace

// ---- register decode ----

std::uint8_t m37710_core::read_sfr(std::uint32_t address)
{
    if (address >= 0x70)
        return interrupt_control_[control_register_source[address - 0x70]];
    if (address < 0x16) {
        // Two data registers, then their two direction registers, for each pair of ports.
        const int port = static_cast<int>(((address - 2) >> 2) * 2 + (address & 1));
        return ((address - 2) & 2) ? port_direction_[port] : read_port(port);
    }
    if (address >= 0x20 && address < 0x30) {
        const std::uint16_t result = ad_result_[(address - 0x20) >> 1];
        return static_cast<std::uint8_t>((address & 1) ? result >> 8 : result);
    }
    if (address >= 0x30 && address < 0x40) {
        const int unit = (address >> 3) & 1;
        switch (address & 7) {
        case 0: return serial_mode_[unit];
        case 4: return serial_control0_[unit];
        case 5: return serial_control1_[unit];
        case 6:
        case 7: return 0;  // receive buffer
        default: break;    // baud rate and transmit buffer read from the bus
        }
    }
    if (address >= 0x46 && address < 0x56) {
        const std::uint16_t value = timer_register_[(address - 0x46) >> 1];
        return static_cast<std::uint8_t>((address & 1) ? value >> 8 : value);
    }
    if (address >= 0x56 && address < 0x5E)
        return timer_mode_[address - 0x56];
    switch (address) {
    case 0x1E: return ad_control_;
    case 0x1F: return ad_sweep_;
    case 0x40: return count_start_;
    case 0x44: return up_down_ & 0x1F;
    case 0x5E: return processor_mode_ & 0xF7;
    case 0x61: return watchdog_frequency_;
    default: break;
    }
    return ext_read8_ ? ext_read8_(address) : 0xFF;
}

void m37710_core::write_sfr(std::uint32_t address, std::uint8_t value)
{
    if (address >= 0x70) {
        write_interrupt_control(control_register_source[address - 0x70], value);
        return;
    }
    if (address < 0x16) {
        const int port = static_cast<int>(((address - 2) >> 2) * 2 + (address & 1));
        if ((address - 2) & 2)
            port_direction_[port] = value;
        else
            write_port(port, value);
        return;
    }
    if (address >= 0x30 && address < 0x40) {
        const int unit = (address >> 3) & 1;
        switch (address & 7) {
        case 0: serial_mode_[unit] = value; return;
        case 1: serial_baud_[unit] = value; return;
        case 2:
        case 3: return;  // transmit buffer: nothing is sent
        case 4:
            // Bit 3 (transmit register empty) belongs to the hardware.
            serial_control0_[unit] = static_cast<std::uint8_t>((value & ~0x08) | (serial_control0_[unit] & 0x08));
            return;
        case 5: {
            const std::uint8_t old = serial_control1_[unit];
            serial_control1_[unit] =
                static_cast<std::uint8_t>((value & 0x05) | (old & ((value & 0x04) ? 0xFA : 0x0A)));
            return;
        }
        default: break;  // receive buffer writes go to the bus
        }
    } else if (address >= 0x46 && address < 0x56) {
        // One byte of the reload value; a running timer keeps its period and countdown.
        std::uint16_t& reg = timer_register_[(address - 0x46) >> 1];
        reg = (address & 1) ? static_cast<std::uint16_t>((reg & 0x00FF) | (value << 8))
                            : static_cast<std::uint16_t>((reg & 0xFF00) | value);
        return;
    } else if (address >= 0x56 && address < 0x5E) {
        timer_mode_[address - 0x56] = value;
        return;
    } else {
        switch (address) {
        case 0x1E: write_ad_control(value); return;
        case 0x1F: ad_sweep_ = value; return;
        case 0x40: write_count_start(value); return;
        case 0x42: one_shot_start_ = value; return;
        case 0x44: up_down_ = value; return;
        case 0x5E: processor_mode_ = value; return;
        case 0x60: return;  // watchdog restart: no watchdog is modelled
        case 0x61: watchdog_frequency_ = value; return;
        default: break;
        }
    }
    // Unassigned addresses, the A/D results and the receive buffers pass their writes to the bus.
    if (ext_write8_)
        ext_write8_(address, value);
}

// ---- ports ----

std::uint8_t m37710_core::read_port(int port)
{
    const std::uint8_t direction = port_direction_[port];
    if (direction == 0xFF)
        return port_latch_[port];
    const std::uint8_t input = port_read_[port] ? port_read_[port]() : 0xFF;
    return static_cast<std::uint8_t>((port_latch_[port] & direction) | (input & ~direction));
}

void m37710_core::write_port(int port, std::uint8_t value)
{
    const std::uint8_t direction = port_direction_[port];
    // The pins that are inputs read as 0 on the way out.
    if (direction != 0 && port_write_[port])
        port_write_[port](static_cast<std::uint8_t>(value & direction));
    port_latch_[port] = value;
}

// ---- A/D converter ----

namespace {

std::int64_t conversion_cycles(std::uint8_t control) { return (control & 0x80) ? 114 : 228; }

}  // namespace

void m37710_core::write_ad_control(std::uint8_t value)
{
    if (!(value & 0x40)) {
        ad_countdown_ = 0;
    } else if (!(ad_control_ & 0x40)) {
        ad_countdown_ = conversion_cycles(value);
        if (value & 0x10)
            value &= ~0x07;  // a sweep starts at channel 0
    }
    ad_control_ = value;
}

void m37710_core::complete_ad_conversion()
{
    const int channel = ad_control_ & 7;
    ad_result_[channel] = analog_[channel] ? analog_[channel]() : 0;
    bool again = (ad_control_ & 0x08) != 0;  // repeat
    if (ad_control_ & 0x10) {
        ad_control_ = static_cast<std::uint8_t>((ad_control_ & ~0x07) | ((channel + 1) & 7));
        // A one-shot sweep covers channels 0-1, 0-3, 0-5 or 0-7.
        again = again || channel != 2 * (ad_sweep_ & 3) + 1;
    }
    if (again) {
        ad_countdown_ = conversion_cycles(ad_control_);
        return;
    }
    ad_control_ &= ~0x40;
    ad_countdown_ = 0;
    set_irq_line(4, 1);
}

// ---- timers ----

void m37710_core::write_count_start(std::uint8_t value)
{
    const std::uint8_t started = static_cast<std::uint8_t>(value & ~count_start_);
    count_start_ = value;
    for (int timer = 0; timer < timer_count; ++timer) {
        if (!(started & (1u << timer)))
            continue;
        const std::uint8_t mode = timer_mode_[timer];
        const int select = mode >> 6;
        // Only timer mode counts cycles; a zero register with the fastest clock would never underflow sanely.
        if ((mode & 3) != 0 || (timer_register_[timer] == 0 && select == 0))
            continue;
        const std::int64_t period = (static_cast<std::int64_t>(timer_register_[timer]) + 1) * prescaler[select];
        timer_period_[timer] = period;
        timer_countdown_[timer] = period;
    }
}

void m37710_core::advance_timers(std::int32_t cycles)
{
    const std::int64_t u = cycles;
    for (int timer = 0; timer < timer_count; ++timer) {
        const std::int64_t c = timer_countdown_[timer];
        if (c <= 0 || !(count_start_ & (1u << timer)))
            continue;
        if (c > u) {
            timer_countdown_[timer] = c - u;
            continue;
        }
        // However many periods the slice covered, one request; the countdown lands in 1..p.
        const std::int64_t p = timer_period_[timer] > 0 ? timer_period_[timer] : 1;
        timer_countdown_[timer] = (c - u) + p * ((u - c) / p + 1);
        set_irq_line(timer_source(timer), 1);
    }
    if (ad_countdown_ > 0) {
        ad_countdown_ -= u;
        if (ad_countdown_ <= 0)
            complete_ad_conversion();
    }
}

void m37710_core::external_tick(int timer)
{
    if (!(count_start_ & (1u << timer)))
        return;
    const std::uint8_t mode = timer_mode_[timer];
    if ((mode & 3) != 1) {
        if (message_allowed(message_external_tick))
            std::fprintf(stderr, "M37710: external tick for timer %d outside event mode\n", timer);
        return;
    }
    // Timers B always count down; timers A count down when mode bit 4 says so, else by the up-down register.
    const bool up = timer < 5 && !(mode & 0x10) && (up_down_ & (1u << timer));
    timer_register_[timer] = static_cast<std::uint16_t>(timer_register_[timer] + (up ? 1 : -1));
}
