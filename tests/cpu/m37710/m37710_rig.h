// The owner every M37710 test drives: a flat 16 MiB external memory behind recording hooks, a 16 KiB internal
// ROM image built in the test, a window onto the core's registers, and a capture of the standard error stream.
#pragma once

#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <functional>
#include <initializer_list>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "cpu/m37710/m37710_ops.h"

// Registers and internal steps the tests set up and inspect directly.
struct m37710_test_access {
    // Accessors that return a reference let a test write the field directly, with none of the
    // core's own follow-up work. Those that return a value are for looking only.
    static std::uint32_t& a(m37710_core& c) { return c.a_; }
    static std::uint32_t& b(m37710_core& c) { return c.b_; }
    static std::uint32_t& a_high(m37710_core& c) { return c.a_high_; }
    static std::uint32_t& b_high(m37710_core& c) { return c.b_high_; }
    // While the index registers are 8 bits wide, their high bytes are set aside and come back when
    // the width returns to 16 bits.
    static std::uint32_t& x_high(m37710_core& c) { return c.x_high_; }
    static std::uint32_t& y_high(m37710_core& c) { return c.y_high_; }
    static std::uint32_t opcode_byte(m37710_core& c) { return c.ir_; }
    static std::uint32_t& x(m37710_core& c) { return c.x_; }
    static std::uint32_t& y(m37710_core& c) { return c.y_; }
    static std::uint32_t& s(m37710_core& c) { return c.s_; }
    static std::uint32_t& pc(m37710_core& c) { return c.pc_; }
    static std::uint32_t& pg(m37710_core& c) { return c.pg_; }
    // This is a bank already shifted into place, 0x010000 for bank 1, not the bare bank number.
    static std::uint32_t& dt(m37710_core& c) { return c.dt_; }
    static std::uint32_t& dpr(m37710_core& c) { return c.dpr_; }
    static std::uint32_t& ipl(m37710_core& c) { return c.ipl_; }
    static std::uint32_t& pending(m37710_core& c) { return c.pending_; }
    static std::uint32_t& wait_stop(m37710_core& c) { return c.wait_stop_; }
    static std::uint8_t& interrupt_control(m37710_core& c, int source) { return c.interrupt_control_[source]; }
    static std::int64_t timer_period(m37710_core& c, int timer) { return c.timer_period_[timer]; }
    static std::int64_t timer_countdown(m37710_core& c, int timer) { return c.timer_countdown_[timer]; }
    static std::int64_t ad_countdown(m37710_core& c) { return c.ad_countdown_; }
    static std::uint8_t status(m37710_core& c) { return c.status_byte(); }
    // This goes through the core's own setter because a change of M or X also changes the register
    // widths and the instruction table in use.
    static void set_status(m37710_core& c, std::uint8_t p) { c.set_processor_status(p); }
    // The check compares table pointers, so it tells which mode set is active and not merely which
    // flags are set.
    static bool table_is(m37710_core& c, int mode) { return c.plain_ == m37710_mode_sets[mode].plain; }
    static const m37710_table*& plain(m37710_core& c) { return c.plain_; }
    static std::int32_t& icount(m37710_core& c) { return c.icount_; }
    // These four go through the core's address decoding, so they reach internal RAM and registers
    // that the rig's memory array does not hold.
    static std::uint8_t read8(m37710_core& c, std::uint32_t address) { return c.read8(address); }
    static std::uint16_t read16(m37710_core& c, std::uint32_t address) { return c.read16(address); }
    static void write8(m37710_core& c, std::uint32_t address, std::uint8_t v) { c.write8(address, v); }
    static void write16(m37710_core& c, std::uint32_t address, std::uint16_t v) { c.write16(address, v); }
};

// The order must match the names array in operator<<, which is indexed by the enum value.
enum class bus_kind { read8, write8, read16, write16 };

struct bus_event {
    bus_kind kind;
    std::uint32_t address;
    std::uint32_t value;
    // Whole logs are compared as vectors, so kind, address, value and order must agree. One word
    // access therefore differs from two byte accesses with the same data.
    bool operator==(const bus_event&) const = default;
};

// GoogleTest uses this to print a failed log comparison in readable form, for example "write8
// 001150=0000".
inline std::ostream& operator<<(std::ostream& out, const bus_event& e)
{
    static const char* names[] = {"read8", "write8", "read16", "write16"};
    char text[64];
    std::snprintf(text, sizeof text, "%s %06x=%04x", names[static_cast<int>(e.kind)], e.address, e.value);
    return out << text;
}

inline bus_event r8(std::uint32_t a, std::uint32_t v) { return {bus_kind::read8, a, v}; }
inline bus_event w8(std::uint32_t a, std::uint32_t v) { return {bus_kind::write8, a, v}; }
inline bus_event r16(std::uint32_t a, std::uint32_t v) { return {bus_kind::read16, a, v}; }
inline bus_event w16(std::uint32_t a, std::uint32_t v) { return {bus_kind::write16, a, v}; }

// A port or A/D input that counts its calls and records what it was given.
struct port_probe {
    std::uint8_t input = 0xFF;
    int reads = 0;
    std::vector<std::uint8_t> written = {};
};

struct analog_probe {
    std::uint16_t sample = 0;
    int reads = 0;
};

// Put the code and vectors in place first, then boot, then set registers, then run, because boot
// resets the core. The hooks capture this object's address, so a rig must stay where it was built.
class m37710_rig {
public:
    using access = m37710_test_access;

    std::unique_ptr<m37710_core> cpu = std::make_unique<m37710_core>();
    std::vector<std::uint8_t> memory = std::vector<std::uint8_t>(1u << 24, 0);
    std::vector<std::uint8_t> rom = std::vector<std::uint8_t>(m37710_core::rom_size, 0);
    // Both boot and run empty the log, so a test has to check it before the next run.
    std::vector<bus_event> log;
    bool booted = false;  // later ROM edits reload the image

    explicit m37710_rig(bool word_hooks = true) { install_hooks(word_hooks); }

    // Without word hooks the core is handed two empty 16-bit hooks and has just the byte pair to
    // work with.
    void install_hooks(bool word_hooks)
    {
        auto read8 = [this](std::uint32_t a) {
            log.push_back(r8(a, memory[a]));
            return memory[a];
        };
        auto write8 = [this](std::uint32_t a, std::uint8_t v) {
            log.push_back(w8(a, v));
            memory[a] = v;
        };
        m37710_core::read16_hook read16;
        m37710_core::write16_hook write16;
        if (word_hooks) {
            read16 = [this](std::uint32_t a) {
                // The low byte comes first, and the second address wraps: a word at 0xFFFFFF takes
                // its high byte from address 0. The access is logged as one event even at an odd
                // address.
                const auto v = static_cast<std::uint16_t>(memory[a] | (memory[(a + 1) & 0xFFFFFF] << 8));
                log.push_back(r16(a, v));
                return v;
            };
            write16 = [this](std::uint32_t a, std::uint16_t v) {
                log.push_back(w16(a, v));
                memory[a] = static_cast<std::uint8_t>(v);
                memory[(a + 1) & 0xFFFFFF] = static_cast<std::uint8_t>(v >> 8);
            };
        }
        cpu->set_memory_hooks(read8, write8, read16, write16);
    }

    // The lambdas hold a reference to the probe, so it must outlive any use of the port by the
    // core.
    void attach(int port, port_probe& probe)
    {
        cpu->set_port_hooks(
            port,
            [&probe] {
                ++probe.reads;
                return probe.input;
            },
            [&probe](std::uint8_t v) { probe.written.push_back(v); });
    }

    void attach(int channel, analog_probe& probe)
    {
        cpu->set_analog_input_hook(channel, [&probe] {
            ++probe.reads;
            return probe.sample;
        });
    }

    // Bytes into the ROM image (0xC000-0xFFFF) or external memory; internal RAM and SFRs through the core.
    void put(std::uint32_t address, std::initializer_list<std::uint8_t> bytes) { put(address, std::vector(bytes)); }
    // The target is chosen anew for each byte, so one call may run across a region boundary.
    void put(std::uint32_t address, const std::vector<std::uint8_t>& bytes)
    {
        bool rom_changed = false;
        for (std::uint8_t byte : bytes) {
            rom_changed |= address >= 0xC000 && address <= 0xFFFF;
            if (address >= 0xC000 && address <= 0xFFFF)
                rom[address - 0xC000] = byte;
            else if (address >= 0x02 && address < 0x280)
                access::write8(*cpu, address, byte);
            else
                memory[address & 0xFFFFFF] = byte;
            ++address;
        }
        // The image is reloaded once after the loop instead of per byte. Before the first boot the
        // bytes just wait in the rom array.
        if (rom_changed && booted)
            cpu->load_internal_rom(rom.data(), rom.size());
    }
    void put16(std::uint32_t address, std::uint16_t value)
    {
        put(address, {static_cast<std::uint8_t>(value), static_cast<std::uint8_t>(value >> 8)});
    }
    void vector(std::uint32_t address, std::uint16_t target) { put16(address, target); }

    // ROM loaded and the core reset into code at `entry` (the reset vector points there).
    void boot(std::uint16_t entry = 0xC000)
    {
        // The reset vector must be in the image before it is loaded, and the image must be loaded
        // before the reset that reads the vector.
        vector(0xFFFE, entry);
        ASSERT_TRUE(cpu->load_internal_rom(rom.data(), rom.size()));
        booted = true;
        cpu->reset();
        // Any bus traffic of the reset is dropped, so a test starts from an empty log.
        log.clear();
    }

    // The result is the number of cycles really used and can exceed the budget, since an
    // instruction that has begun is finished: a budget of 10 gives 14 with two 7-cycle moves.
    std::int32_t run(std::int32_t budget)
    {
        log.clear();
        return cpu->execute(budget);
    }

    // This looks at the external array directly and adds nothing to the log. The address must be
    // below 0xFFFFFF, as there is no wrap here.
    std::uint16_t word(std::uint32_t address) const
    {
        return static_cast<std::uint16_t>(memory[address] | (memory[address + 1] << 8));
    }
};

// Everything written to the standard error stream (fd 2) while `body` runs.
inline std::string capture_stderr(const std::function<void()>& body)
{
    // Text still buffered from before must go to the real stream, or it would end up in the
    // capture.
    std::fflush(stderr);
    std::FILE* file = std::tmpfile();
    // The duplicate keeps the real stream open while descriptor 2 points at the temporary file.
    // The body must return normally, because the original is put back after it.
    const int saved = dup(2);
    dup2(fileno(file), 2);
    body();
    // This flush has to come before the descriptor is switched back, so that the last output of
    // the body still lands in the file.
    std::fflush(stderr);
    dup2(saved, 2);
    close(saved);
    std::string text;
    // Writing through descriptor 2 moved the shared file position to the end, so reading has to
    // start over from the beginning.
    std::rewind(file);
    char buffer[4096];
    std::size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, file)) > 0)
        text.append(buffer, n);
    std::fclose(file);
    return text;
}
