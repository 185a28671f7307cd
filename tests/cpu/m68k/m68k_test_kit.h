// Shared test kit of the 680x0 tests: a flat 16 MiB RAM that logs every bus_access, and a fixture
// that starts a fresh context of a chosen model with a program at 0x400.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <initializer_list>
#include <vector>

#include "cpu/m68k/m68k_internal.h"

namespace m68k_test {

// Gives CPU tests a memory double and a known starting state. A test calls start, which resets the
// context, selects the model, attaches the RAM and loads the program; the test then runs the core
// and inspects registers through reg and bus traffic through the log. The read and write overrides
// append to the log, while at, peek and poke reach the same bytes unlogged, so setup and checks
// leave the record alone. RAM indexes wrap at 24 bits, but the log keeps the address as the core
// passed it.
struct bus_access {
    char kind;  // 'r' or 'w'
    int width;
    std::uint32_t address;
    // A write logs its value before narrowing: write8 of 0x1234 logs 0x1234 and stores 0x34.
    std::uint32_t value;
    bool operator==(const bus_access&) const = default;
};

// 16 MiB of flat RAM that logs every bus_access it sees.
class flat_memory final : public m68k_memory {
public:
    std::vector<std::uint8_t> ram = std::vector<std::uint8_t>(1u << 24);
    std::vector<bus_access> log;

    std::uint8_t& at(std::uint32_t a) { return ram[a & 0xFFFFFF]; }
    // Big-endian, built bytewise, so odd addresses work and 0xFFFFFF continues at 0.
    std::uint32_t peek16(std::uint32_t a) { return at(a) << 8 | at(a + 1); }
    std::uint32_t peek32(std::uint32_t a) { return peek16(a) << 16 | peek16(a + 2); }
    void poke16(std::uint32_t a, std::uint32_t v) {
        at(a) = static_cast<std::uint8_t>(v >> 8);
        at(a + 1) = static_cast<std::uint8_t>(v);
    }
    void poke32(std::uint32_t a, std::uint32_t v) {
        poke16(a, v >> 16);
        poke16(a + 2, v);
    }
    void words(std::uint32_t a, std::initializer_list<std::uint32_t> list) {
        for (std::uint32_t w : list) poke16(a, w), a += 2;
    }
    void words(std::uint32_t a, const std::vector<std::uint32_t>& list) {
        for (std::uint32_t w : list) poke16(a, w), a += 2;
    }
    std::vector<bus_access> writes() const {
        std::vector<bus_access> out;
        for (const bus_access& x : log)
            if (x.kind == 'w') out.push_back(x);
        return out;
    }

    std::uint32_t read8(std::uint32_t a) override {
        log.push_back({'r', 8, a, at(a)});
        return at(a);
    }
    std::uint32_t read16(std::uint32_t a) override {
        log.push_back({'r', 16, a, peek16(a)});
        return peek16(a);
    }
    std::uint32_t read32(std::uint32_t a) override {
        log.push_back({'r', 32, a, peek32(a)});
        return peek32(a);
    }
    void write8(std::uint32_t a, std::uint32_t v) override {
        log.push_back({'w', 8, a, v});
        at(a) = static_cast<std::uint8_t>(v);
    }
    void write16(std::uint32_t a, std::uint32_t v) override {
        log.push_back({'w', 16, a, v});
        poke16(a, v);
    }
    void write32(std::uint32_t a, std::uint32_t v) override {
        log.push_back({'w', 32, a, v});
        poke32(a, v);
    }
};

constexpr std::uint32_t all_models[] = {M68000, M68010, M68EC020, M68020, M68EC030,
                                        M68030, M68EC040, M68LC040, M68040, SCC68070};

class m68k_core : public ::testing::Test {
protected:
    flat_memory memory;

    void SetUp() override { m68k_core_init(); }
    // The fixture's memory dies after this, so the core must not keep pointing at it.
    void TearDown() override { m68k_memory::make_current(nullptr); }

    // A fresh context of the model in supervisor state: SSP 0x1000, program at 0x400.
    void start(std::uint32_t model, std::initializer_list<std::uint32_t> program = {}) {
        m68k_core_context zero{};
        m68k_core_set_context(&zero);
        m68k_core_set_cpu_type(model);
        m68k_memory::make_current(&memory);
        // SR comes first: 0x2700 sets the supervisor bit, so the following write to register 15
        // sets the supervisor stack pointer.
        m68k_core_set_reg(17, 0x2700);
        m68k_core_set_reg(15, 0x1000);
        m68k_core_set_reg(16, 0x400);
        memory.words(0x400, program);
        // Drops accesses left from an earlier start; RAM contents, however, stay.
        memory.log.clear();
    }
    static std::uint32_t reg(int n) { return m68k_core_get_reg(nullptr, n); }
};

}  // namespace m68k_test
