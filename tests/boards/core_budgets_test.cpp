// Every core's run call with any int budget: INT32_MIN, -1 and 0 run nothing or one instruction, a small
// budget runs, and INT32_MAX (on a program that ends the slice at once: an idle, a stall, a branch to itself,
// or for the M37710 instructions of 2^30 cycles) comes back with a count in range. The sanitizer build turns
// any wrapped sum into a failure. The MIPS of the Wolf Unit takes an unsigned 64-bit count and is not here.
#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "boards/system22/mc68020_core.h"
#include "boards/system22/tms320c25_core.h"
#include "cpu/kestrel/m68000_cpu.h"
#include "cpu/mcs51/mcs51.h"
#include "tests/boards/m68k_code.h"
#include "tests/boards/system22/tms320c25_code.h"
#include "tests/cpu/i960/i960_encoder.h"
#include "tests/cpu/i960/i960_harness.h"
#include "tests/cpu/m37710/m37710_rig.h"
#include "tests/cpu/m68k/m68k_test_kit.h"
#include "tests/cpu/v60/v60_harness.h"

namespace {

// A run with the budget on a fresh core; `park` selects the program that ends a slice at once. Returns the
// count the core reports (cores that return their budget report that).
using budget_run = std::function<int64_t(int32_t budget, bool park)>;

struct core_row {
    const char* name;
    budget_run run;
    int64_t most_for_nothing;  // what a budget of zero or less may still use (one instruction's worth)
    bool parks = true;  // false: nothing ends a slice early (a stopped core steps too), so INT32_MAX runs for seconds
};

int64_t run_v60(int32_t budget, bool)
{
    v60_test::v60_rig rig;
    rig.code({0x6A, 0x00});  // br to itself
    return rig.cpu.run(budget);
}

int64_t run_i960(int32_t budget, bool park)
{
    using namespace i960_test;
    machine m;
    if (park) {
        // A load that stalls ends the run at once.
        m.memory.after = [&](const hook_call& c) {
            if (c.kind == hook_kind::read32 && c.address == 0x800) {
                m.cpu.stalled = true;
                m.cpu.ip = m.cpu.pip;
            }
        };
        m.load({mema(0x90, g(0), 0x800)});
    } else {
        m.load({ctrl(0x08, 0)});  // b to itself
    }
    return m.cpu.run(budget);
}

// An instruction that takes 2^30 cycles: three of them pass the end of an INT32_MAX budget.
void heavy_instruction(m37710_core& c)
{
    m37710_test_access::icount(c) -= 0x40000000;
}

int64_t run_m37710(int32_t budget, bool park)
{
    m37710_rig rig;
    rig.put(0xC000, {0x80, 0xFE});  // bra to itself
    rig.boot();
    static const m37710_table heavy = [] {
        m37710_table t;
        t.fill(&heavy_instruction);
        return t;
    }();
    if (park)
        m37710_test_access::plain(*rig.cpu) = &heavy;
    return rig.run(budget);
}

int64_t run_m68k(int32_t budget, bool park)
{
    static m68k_test::flat_memory memory;
    m68k_core_init();
    m68k_core_context zero{};
    m68k_core_set_context(&zero);
    m68k_core_set_cpu_type(M68000);
    m68k_memory::make_current(&memory);
    m68k_core_set_reg(17, 0x2700);
    m68k_core_set_reg(15, 0x1000);
    m68k_core_set_reg(16, 0x400);
    memory.words(0x400, {0x60FE});  // bra to itself: the slice ends after a whole number of passes
    (void)park;
    const int64_t used = m68k_core_execute(budget);
    m68k_memory::make_current(nullptr);
    return used;
}

int64_t run_mc68020(int32_t budget, bool park)
{
    system22_bus bus;
    mc68020_core cpu(bus);
    board_kit::bytes rom(0x200000, 0);
    board_kit::put_vectors(rom, 0x10020000, 0x400);
    board_kit::m68k_code main(0x400);
    main.bra_self();
    main.place(rom);
    (void)park;
    if (!cpu.load_program_rom(rom.data(), rom.size()))
        return -1;
    return cpu.execute(budget);
}

// Reset vectors that start a BRA to itself.
struct kestrel_bus final : m68000_bus {
    std::vector<uint8_t> ram = std::vector<uint8_t>(0x10000, 0);
    uint8_t read8(uint32_t a) override { return ram[a & 0xFFFF]; }
    uint16_t read16(uint32_t a) override { return static_cast<uint16_t>(ram[a & 0xFFFF] << 8 | ram[(a + 1) & 0xFFFF]); }
    void write8(uint32_t a, uint8_t v) override { ram[a & 0xFFFF] = v; }
    void write16(uint32_t a, uint16_t v) override
    {
        ram[a & 0xFFFF] = static_cast<uint8_t>(v >> 8);
        ram[(a + 1) & 0xFFFF] = static_cast<uint8_t>(v);
    }
};

int64_t run_kestrel(int32_t budget, bool)
{
    kestrel_bus bus;
    bus.write16(2, 0x1000);  // SSP
    bus.write16(6, 0x400);   // PC
    bus.write16(0x400, 0x60FE);
    m68000_cpu cpu(bus);
    cpu.reset();
    return cpu.execute(budget);
}

int64_t run_mcs51(int32_t budget, bool park)
{
    mcs51_cpu_device cpu(12, 7, mcs51_cpu_device::feature_cmos);
    cpu.reset();
    cpu.program_rom[0] = 0x80;  // sjmp to itself
    cpu.program_rom[1] = 0xFE;
    if (park)
        cpu.sfr[mcs51_cpu_device::PCON] |= mcs51_cpu_device::PD;
    cpu.run(budget);
    // What is left after the run: the budget, floored at 0, less the cycles used.
    return int64_t{budget > 0 ? budget : 0} - cpu.cycles_left;
}

int64_t run_tms320c25(int32_t budget, bool park)
{
    using board_kit::tms320c25_code;
    tms320c25_code code;
    if (park)
        code.w(tms320c25_code::idle);
    else
        code.branch(tms320c25_code::b_, 0);
    tms320c25_core core;
    const std::vector<uint8_t> image = code.image();
    if (!core.load_internal_rom(image.data(), image.size()))
        return -1;
    std::vector<uint16_t> data(0x10000, 0);
    core.set_data_callbacks([&](uint16_t a) { return data[a]; }, [&](uint16_t a, uint16_t v) { data[a] = v; });
    core.set_program_callbacks([](uint16_t) -> uint16_t { return 0; }, [](uint16_t, uint16_t) {});
    core.set_io_callbacks([](uint16_t) -> uint16_t { return 0; }, [](uint16_t, uint16_t) {});
    core.reset();
    return core.execute(budget);
}

TEST(core_budgets, every_run_call_takes_any_int_budget)
{
    const core_row rows[] = {
        {"V60", run_v60, 0, false},
        {"i960", run_i960, 0},
        {"M37710", run_m37710, 0},
        {"680x0", run_m68k, 64},
        {"System 22 68020", run_mc68020, 0},
        {"Kestrel 68000", run_kestrel, 0, false},
        {"MCS-51", run_mcs51, 4},
        {"TMS320C25", run_tms320c25, 0},
    };
    for (const core_row& row : rows) {
        SCOPED_TRACE(row.name);
        for (int32_t budget : {INT32_MIN, -1, 0}) {
            const int64_t used = row.run(budget, false);
            EXPECT_GE(used, 0) << budget;
            EXPECT_LE(used, row.most_for_nothing) << budget;
        }
        EXPECT_GE(row.run(100, false), 100);
        if (!row.parks)
            continue;
        const int64_t most = row.run(INT32_MAX, true);
        EXPECT_GE(most, INT32_MAX - 64);
        EXPECT_LE(most, INT32_MAX);
    }
}

}  // namespace
