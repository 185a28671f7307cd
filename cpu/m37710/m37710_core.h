// M37710 microcontroller core: 24-bit bus through owner hooks, 512 bytes of internal RAM, 16 KiB of internal
// ROM, twenty maskable interrupt sources, and four register-width modes that each bring their own opcode tables.
// Driven by its owner only: clear, hooks, ROM, reset, then execute() once per slice. No threads, no locks: every
// operation, and every hook call it makes, runs on the owner's emulation thread.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>

class m37710_core;

// One opcode cell. Handlers charge their own cycles and never test the M and X flags: the table set does.
using m37710_handler = void (*)(m37710_core&);
using m37710_table = std::array<m37710_handler, 256>;

// Everything that changes together when M or X changes.
struct m37710_mode_set {
    const m37710_table* plain;
    const m37710_table* prefix42;
    const m37710_table* prefix89;
    std::int32_t (*execute_loop)(m37710_core&, std::int32_t budget);
    std::uint32_t (*get_register)(const m37710_core&, int index);
    void (*set_register)(m37710_core&, int index, std::uint32_t value);
};

// Register-width modes: (M ? 2 : 0) + (X ? 1 : 0).
enum m37710_mode : int { m37710_m0x0 = 0, m37710_m0x1 = 1, m37710_m1x0 = 2, m37710_m1x1 = 3 };

class m37710_core {
public:
    using read8_hook = std::function<std::uint8_t(std::uint32_t)>;
    using write8_hook = std::function<void(std::uint32_t, std::uint8_t)>;
    using read16_hook = std::function<std::uint16_t(std::uint32_t)>;
    using write16_hook = std::function<void(std::uint32_t, std::uint16_t)>;
    using port_read_hook = std::function<std::uint8_t()>;
    using port_write_hook = std::function<void(std::uint8_t)>;
    using analog_hook = std::function<std::uint16_t()>;

    static constexpr std::size_t rom_size = 0x4000;
    static constexpr std::size_t ram_size = 0x200;
    static constexpr int source_count = 20;

    m37710_core();

    // Power-on state: no hooks, RAM and ROM zero, every register zero, mode M0X0, no ROM loaded.
    void clear();
    // Exactly rom_size bytes, else false with the previous ROM kept.
    bool load_internal_rom(const std::uint8_t* data, std::size_t size);
    void set_memory_hooks(read8_hook read8, write8_hook write8, read16_hook read16, write16_hook write16);
    void set_port_hooks(int port, port_read_hook read, port_write_hook write);
    void set_analog_input_hook(int channel, analog_hook hook);
    // Hardware reset; returns the PC taken from the vector at 0xFFFE.
    std::uint32_t reset();
    // Runs at least `budget` cycles (the last instruction may overshoot) and returns the cycles used.
    std::int32_t execute(std::int32_t budget);
    // Lines 4 and 17-19 request their sources, lines 25-32 clock timers A0-B2 in event-counter mode; the state
    // counts as asserted when its low byte is non-zero.
    void set_input_line(int line, int state);
    // State 0 clears the source's request, 1 or 2 sets it; requests are arbitrated at the next check point.
    void set_irq_line(int source, int state);
    std::uint32_t get_register(int index) const;
    void set_register(int index, std::uint32_t value);

private:
    friend struct m37710_ops;
    friend struct m37710_test_access;

    // Bus, by the memory map; every address is first reduced to 24 bits.
    std::uint8_t read8(std::uint32_t address);
    std::uint16_t read16(std::uint32_t address);
    void write8(std::uint32_t address, std::uint8_t value);
    void write16(std::uint32_t address, std::uint16_t value);
    std::uint8_t read_sfr(std::uint32_t address);
    void write_sfr(std::uint32_t address, std::uint8_t value);

    // Program-stream and stack steps shared by the handlers; none charges the instruction's own cycles.
    std::uint16_t read16_aligned(std::uint32_t address);
    std::uint32_t read24_aligned(std::uint32_t address);
    std::uint8_t fetch_operand8();
    std::uint16_t fetch_operand16();
    std::uint32_t fetch_operand24();
    std::uint32_t ea_direct();
    std::uint32_t ea_absolute_x();
    std::uint32_t ea_absolute_y();
    std::uint32_t ea_direct_indirect_y();
    std::uint32_t ea_stack_indirect_y();
    void push8(std::uint8_t value);
    std::uint8_t pull8();
    void push16(std::uint16_t value);
    std::uint16_t pull16();

    std::uint8_t status_byte() const;
    // The status load of every mode: N, V, D, Z, C, then the widths and the table set, then I; no interrupt
    // check.
    void set_processor_status(std::uint32_t p);
    void set_width_flags(std::uint32_t p);
    void set_register_mode(int mode);

    void update_irqs();
    void enter_interrupt(int source, std::uint32_t level);
    void software_interrupt(std::uint32_t vector);
    void write_interrupt_control(int source, std::uint8_t value);
    static void unimplemented_opcode(m37710_core& core);

    // On-chip peripherals: ports, A/D converter, timers. Time advances once per execute() by the cycles used.
    std::uint8_t read_port(int port);
    void write_port(int port, std::uint8_t value);
    void write_ad_control(std::uint8_t value);
    void complete_ad_conversion();
    void write_count_start(std::uint8_t value);
    void advance_timers(std::int32_t cycles);
    void external_tick(int timer);

    // Guest-triggered diagnostics, each kind limited so a runaway program cannot flood the log.
    enum message_kind : int {
        message_unimplemented, message_brk, message_level_sense, message_external_tick, message_kind_count
    };
    bool message_allowed(message_kind kind);

    // The owner's hooks. Destruction releases them in the reverse of this order: memory, analog inputs, port
    // writes, port reads.
    std::array<port_read_hook, 11> port_read_;
    std::array<port_write_hook, 11> port_write_;
    std::array<analog_hook, 8> analog_;
    read8_hook ext_read8_;
    write8_hook ext_write8_;
    read16_hook ext_read16_;
    write16_hook ext_write16_;
    std::array<std::uint8_t, ram_size> ram_{};
    std::array<std::uint8_t, rom_size> rom_{};
    std::uint8_t rom_loaded_ = 0;

    std::uint32_t a_ = 0, a_high_ = 0;
    std::uint32_t b_ = 0, b_high_ = 0;
    std::uint32_t x_ = 0, y_ = 0;
    std::uint32_t x_high_ = 0, y_high_ = 0;
    std::uint32_t s_ = 0;
    std::uint32_t pc_ = 0;
    std::uint32_t previous_pc_ = 0;
    std::uint32_t pg_ = 0;  // bank << 16
    std::uint32_t dt_ = 0;  // bank << 16
    std::uint32_t dpr_ = 0;
    std::uint32_t m_flag_ = 0;  // 0x20
    std::uint32_t x_flag_ = 0;  // 0x10
    std::uint32_t n_holder_ = 0;  // N is bit 7
    std::uint32_t v_holder_ = 0;  // V is bit 7
    std::uint32_t d_flag_ = 0;  // 0x08
    std::uint32_t i_flag_ = 0;  // 0x04
    std::uint32_t z_holder_ = 0;  // Z set exactly when 0
    std::uint32_t c_holder_ = 0;  // C is bit 8
    std::uint32_t pending_ = 0;  // bit n: source n requests service
    std::uint32_t ipl_ = 0;
    std::uint32_t ir_ = 0;
    std::int32_t icount_ = 0;
    std::uint32_t operand_ = 0, operand2_ = 0;  // scratch within one instruction
    std::uint32_t wait_stop_ = 0;  // bit 0 WIT, bit 1 STP

    // Peripheral registers. Port 10 has latches and hooks but no SFR address.
    std::array<std::uint8_t, 11> port_latch_{};
    std::array<std::uint8_t, 11> port_direction_{};  // bit set = output
    std::uint8_t ad_control_ = 0;  // bits 0-2 channel, 3 repeat, 4 sweep, 6 busy, 7 short conversion
    std::uint8_t ad_sweep_ = 0;    // bits 0-1 sweep length
    std::array<std::uint16_t, 8> ad_result_{};
    std::int64_t ad_countdown_ = 0;  // cycles left of the running conversion; 0 idle
    // Serial interfaces 0 and 1: storage only.
    std::array<std::uint8_t, 2> serial_mode_{}, serial_baud_{}, serial_control0_{}, serial_control1_{};
    std::uint8_t count_start_ = 0;     // bit i runs timer i (A0-A4, B0-B2)
    std::uint8_t one_shot_start_ = 0;  // stored only
    std::uint8_t up_down_ = 0;         // bit i: timer A i counts events up
    std::array<std::uint16_t, 8> timer_register_{};  // reload value, or the event count
    std::array<std::uint8_t, 8> timer_mode_{};       // bits 0-1 operating mode, bit 4 count down, bits 6-7 prescaler
    std::array<std::int64_t, 8> timer_period_{};
    std::array<std::int64_t, 8> timer_countdown_{};  // cycles to the next underflow; 0 = not running
    std::uint8_t processor_mode_ = 0;
    std::uint8_t watchdog_frequency_ = 0;
    std::array<std::uint8_t, source_count> interrupt_control_{};

    const m37710_table* plain_ = nullptr;
    const m37710_table* prefix42_ = nullptr;
    const m37710_table* prefix89_ = nullptr;
    std::int32_t (*execute_loop_)(m37710_core&, std::int32_t) = nullptr;
    std::uint32_t (*get_register_)(const m37710_core&, int) = nullptr;
    void (*set_register_)(m37710_core&, int, std::uint32_t) = nullptr;

    std::array<std::uint32_t, message_kind_count> messages_written_{};
};
