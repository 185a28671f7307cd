// Hand-worked instruction cases for the M37710 tests: {bytes, start state, end state, cycles, external bus
// traffic}, each run for one slice from a fresh rig in one or both table sets of an accumulator width.
#pragma once

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "tests/cpu/m37710/m37710_rig.h"

// Status bits.
namespace m37710_status {
constexpr std::uint8_t N = 0x80, V = 0x40, M = 0x20, X = 0x10, D = 0x08, I = 0x04, Z = 0x02, C = 0x01;
}

struct start_state {
    std::uint32_t a = 0, b = 0, x = 0, y = 0, s = 0x01FF, dpr = 0;
    std::uint32_t dt = 0;  // bank number
    std::uint8_t p = 0;    // status byte; its M and X bits are added per table set
    std::uint32_t a_high = 0, b_high = 0, x_high = 0, y_high = 0;  // put-aside high bytes, in place (0x1200)
};

struct end_state {
    std::optional<std::uint32_t> a = {}, b = {}, x = {}, y = {}, s = {};
    std::optional<std::uint32_t> pc = {};  // default: just past the instruction
    std::optional<std::uint8_t> p = {};
    std::optional<std::uint32_t> dpr = {}, dt = {};  // dt as the bank number
    std::optional<std::uint32_t> a_high = {}, b_high = {}, x_high = {}, y_high = {};
};

struct poke {
    std::uint32_t address;
    std::vector<std::uint8_t> bytes;
};

struct instruction_case {
    const char* name;
    std::vector<std::uint8_t> bytes;
    start_state start;
    std::vector<poke> memory;
    end_state end;
    int cycles;
    std::vector<bus_event> bus;  // external accesses in order; a program in ROM fetches invisibly
    std::uint32_t origin = 0xC000;
    std::int32_t budget = 1;  // one instruction unless it repeats itself
};

// `widths` is the M and X bits of the status byte, which choose the table set.
inline void run_case(const instruction_case& c, std::uint8_t widths)
{
    using access = m37710_test_access;
    static const char* const mode_names[] = {" (M0X0)", " (M0X1)", " (M1X0)", " (M1X1)"};
    const int mode = widths >> 4 & 3;
    SCOPED_TRACE(std::string(c.name) + mode_names[mode]);
    m37710_rig rig;
    rig.put(c.origin, c.bytes);
    rig.boot();
    auto& cpu = *rig.cpu;
    access::pg(cpu) = c.origin & 0xFF0000;
    access::pc(cpu) = c.origin & 0xFFFF;
    access::set_status(cpu, c.start.p | widths);
    ASSERT_TRUE(access::table_is(cpu, mode));
    access::a(cpu) = c.start.a;
    access::b(cpu) = c.start.b;
    access::x(cpu) = c.start.x;
    access::y(cpu) = c.start.y;
    access::s(cpu) = c.start.s;
    access::dpr(cpu) = c.start.dpr;
    access::dt(cpu) = c.start.dt << 16;
    access::a_high(cpu) = c.start.a_high;
    access::b_high(cpu) = c.start.b_high;
    access::x_high(cpu) = c.start.x_high;
    access::y_high(cpu) = c.start.y_high;
    for (const poke& p : c.memory)
        rig.put(p.address, p.bytes);

    EXPECT_EQ(rig.run(c.budget), c.cycles);
    EXPECT_EQ(access::a(cpu), c.end.a.value_or(c.start.a));
    EXPECT_EQ(access::b(cpu), c.end.b.value_or(c.start.b));
    EXPECT_EQ(access::x(cpu), c.end.x.value_or(c.start.x));
    EXPECT_EQ(access::y(cpu), c.end.y.value_or(c.start.y));
    EXPECT_EQ(access::s(cpu), c.end.s.value_or(c.start.s));
    EXPECT_EQ(access::dpr(cpu), c.end.dpr.value_or(c.start.dpr));
    EXPECT_EQ(access::dt(cpu), c.end.dt.value_or(c.start.dt) << 16);
    EXPECT_EQ(access::pc(cpu), c.end.pc.value_or((c.origin + c.bytes.size()) & 0xFFFF));
    EXPECT_EQ(access::pg(cpu), c.origin & 0xFF0000);
    EXPECT_EQ(access::status(cpu), c.end.p.value_or(c.start.p) | widths);
    EXPECT_EQ(access::a_high(cpu), c.end.a_high.value_or(c.start.a_high));
    EXPECT_EQ(access::b_high(cpu), c.end.b_high.value_or(c.start.b_high));
    EXPECT_EQ(access::x_high(cpu), c.end.x_high.value_or(c.start.x_high));
    EXPECT_EQ(access::y_high(cpu), c.end.y_high.value_or(c.start.y_high));
    EXPECT_EQ(rig.log, c.bus);
}

// Both table sets of the accumulator width (M flag 0 or 0x20) when the index registers fit in a byte; the
// 16-bit index set alone otherwise.
inline void run_cases(const std::vector<instruction_case>& cases, std::uint8_t m_flag = 0)
{
    for (const auto& c : cases) {
        run_case(c, m_flag);
        const bool fits = std::max({c.start.x, c.start.y, c.end.x.value_or(0), c.end.y.value_or(0)}) <= 0xFF;
        if (fits)
            run_case(c, m_flag | 0x10);
    }
}

// One table set only: for the instructions whose behaviour depends on the index width.
inline void run_cases_at(const std::vector<instruction_case>& cases, std::uint8_t widths)
{
    for (const auto& c : cases)
        run_case(c, widths);
}
