// M37710 on-chip peripherals: the SFR map with its stored, external, dropped and merged addresses, the ports
// through their direction registers, the A/D converter, the timers in timer and event-counter mode, and the reset
// values. Time is driven by a core idling in WIT, so every slice advances the peripherals by exactly its budget.
#include <gtest/gtest.h>

#include <algorithm>

#include "tests/cpu/m37710/m37710_rig.h"

namespace {

using access = m37710_test_access;

// A core that waits from its first instruction, I set: execute(n) returns n and moves time by n.
struct idle_rig : m37710_rig {
    idle_rig()
    {
        put(0xC000, {0xCB});  // WIT
        boot();
    }
    void sfr(std::uint32_t address, std::uint8_t value) { access::write8(*cpu, address, value); }
    std::uint8_t sfr(std::uint32_t address) { return access::read8(*cpu, address); }
    std::uint16_t result(int channel) { return access::read16(*cpu, 0x20 + 2 * static_cast<std::uint32_t>(channel)); }
    bool requested(int source) { return (access::pending(*cpu) >> source) & 1; }
};

TEST(M37710Ports, ReadsMixLatchAndInputByDirectionAndWritesPassOnlyTheOutputs)
{
    idle_rig rig;
    port_probe port0;
    rig.attach(0, port0);
    port0.input = 0x5C;
    rig.sfr(0x04, 0x0F);
    rig.sfr(0x02, 0xAB);
    EXPECT_EQ(port0.written, std::vector<std::uint8_t>{0x0B});
    EXPECT_EQ(rig.sfr(0x02), 0x5B);
    EXPECT_EQ(rig.sfr(0x02), 0x5B);
    EXPECT_EQ(port0.reads, 2);  // the hook is asked on every read

    rig.sfr(0x04, 0xFF);
    EXPECT_EQ(rig.sfr(0x02), 0xAB);
    EXPECT_EQ(port0.reads, 2);

    port0.written.clear();
    rig.sfr(0x04, 0x00);
    rig.sfr(0x02, 0x12);
    EXPECT_TRUE(port0.written.empty());
    rig.sfr(0x04, 0xFF);
    EXPECT_EQ(rig.sfr(0x02), 0x12);  // the latch took the whole value
    rig.sfr(0x04, 0xF0);
    rig.sfr(0x02, 0x12);
    EXPECT_EQ(port0.written, std::vector<std::uint8_t>{0x10});

    // Without hooks: inputs read as ones, writes go nowhere.
    rig.cpu->set_port_hooks(0, nullptr, nullptr);
    rig.sfr(0x04, 0x0F);
    rig.sfr(0x02, 0xAB);
    EXPECT_EQ(rig.sfr(0x02), 0xFB);
    EXPECT_TRUE(rig.log.empty());
}

TEST(M37710Ports, EachPortHasItsDataAndDirectionAddress)
{
    idle_rig rig;
    port_probe ports[11];
    for (int p = 0; p <= 10; ++p) {
        ports[p].input = static_cast<std::uint8_t>(0x10 + p);
        rig.attach(p, ports[p]);
    }
    for (int p = 0; p <= 9; ++p) {
        SCOPED_TRACE(p);
        const auto data = static_cast<std::uint32_t>(0x02 + (p / 2) * 4 + (p & 1));
        EXPECT_EQ(rig.sfr(data), 0x10 + p);
        rig.sfr(data + 2, 0xFF);  // direction
        rig.sfr(data, static_cast<std::uint8_t>(0xA0 + p));
        EXPECT_EQ(ports[p].written, std::vector<std::uint8_t>{static_cast<std::uint8_t>(0xA0 + p)});
        EXPECT_EQ(rig.sfr(data), 0xA0 + p);
    }
    EXPECT_EQ(ports[10].reads, 0);  // port 10 has no address
    EXPECT_TRUE(ports[10].written.empty());
    EXPECT_TRUE(rig.log.empty());
}

TEST(M37710Sfr, EachAddressIsStoredExternalDroppedOrMergedByItsRule)
{
    idle_rig rig;
    for (std::uint32_t a = 0; a < 0x80; ++a)
        rig.memory[a] = static_cast<std::uint8_t>(0xC0 | (a & 0x3F));
    // Reads that reach the bus.
    for (std::uint32_t a : {0x16u, 0x1Du, 0x31u, 0x32u, 0x39u, 0x3Bu, 0x41u, 0x42u, 0x43u, 0x45u, 0x5Fu, 0x60u,
                            0x62u, 0x6Fu}) {
        rig.log.clear();
        EXPECT_EQ(rig.sfr(a), 0xC0 | (a & 0x3F)) << std::hex << a;
        EXPECT_EQ(rig.log, std::vector<bus_event>{r8(a, 0xC0 | (a & 0x3F))});
    }
    // Writes that reach the bus, and writes that are kept or dropped.
    for (std::uint32_t a : {0x16u, 0x20u, 0x2Fu, 0x36u, 0x3Fu, 0x41u, 0x6Fu}) {
        rig.log.clear();
        rig.sfr(a, 0x5A);
        EXPECT_EQ(rig.log, std::vector<bus_event>{w8(a, 0x5A)}) << std::hex << a;
    }
    rig.log.clear();
    for (std::uint32_t a : {0x1Fu, 0x30u, 0x31u, 0x32u, 0x33u, 0x38u, 0x39u, 0x42u, 0x44u, 0x5Eu, 0x60u, 0x61u})
        rig.sfr(a, 0xFF);
    EXPECT_TRUE(rig.log.empty());

    EXPECT_EQ(rig.sfr(0x30), 0xFF);
    EXPECT_EQ(rig.sfr(0x36), 0x00);  // receive buffers read 0
    EXPECT_EQ(rig.sfr(0x3F), 0x00);
    EXPECT_EQ(rig.sfr(0x44), 0x1F);
    EXPECT_EQ(rig.sfr(0x5E), 0xF7);
    EXPECT_EQ(rig.sfr(0x61), 0xFF);
    EXPECT_TRUE(rig.log.empty());

    // Serial control 0 keeps its bit 3; control 1 merges by its bit 2 (reset values 0x08 and 0x02).
    rig.sfr(0x34, 0xF7);
    EXPECT_EQ(rig.sfr(0x34), 0xFF);
    rig.sfr(0x34, 0x00);
    EXPECT_EQ(rig.sfr(0x34), 0x08);
    const std::pair<std::uint8_t, std::uint8_t> control1[] = {{0x04, 0x06}, {0x01, 0x03}, {0xFF, 0x07}, {0xF8, 0x02}};
    for (auto [written, reads] : control1) {
        rig.sfr(0x3D, written);
        EXPECT_EQ(rig.sfr(0x3D), reads) << int(written);
    }

    // Timer registers and modes: plain bytes, the low byte at the even address.
    rig.sfr(0x54, 0x34);
    rig.sfr(0x55, 0x12);
    rig.sfr(0x5D, 0x41);
    EXPECT_EQ(access::read16(*rig.cpu, 0x54), 0x1234);
    EXPECT_EQ(rig.sfr(0x5D), 0x41);
}

TEST(M37710Sfr, WordAccessesAreTwoByteAccessesEachWithItsRule)
{
    idle_rig rig;
    rig.sfr(0x56, 0x40);  // A0: timer mode, prescaler 16
    rig.sfr(0x46, 0x09);
    access::write16(*rig.cpu, 0x40, 0x5501);  // count start, then the external 0x41
    EXPECT_EQ(rig.log, std::vector<bus_event>{w8(0x41, 0x55)});
    EXPECT_EQ(access::timer_period(*rig.cpu, 0), 160);

    access::write16(*rig.cpu, 0x1E, 0x02C1);  // A/D control (starts), then sweep
    EXPECT_EQ(rig.sfr(0x1F), 0x02);
    EXPECT_EQ(access::ad_countdown(*rig.cpu), 114);
}

TEST(M37710Sfr, AWordAtTheBottomOfTheMapIsTwoByteAccessesEvenWithWordHooks)
{
    idle_rig rig;
    port_probe port0{.input = 0x5C};
    rig.attach(0, port0);
    rig.memory[0x0001] = 0x34;
    EXPECT_EQ(access::read16(*rig.cpu, 0x0001), 0x5C34);
    EXPECT_EQ(port0.reads, 1);
    access::write16(*rig.cpu, 0x0000, 0xBEEF);
    EXPECT_EQ(rig.log, (std::vector<bus_event>{r8(0x0001, 0x34), w8(0x0000, 0xEF), w8(0x0001, 0xBE)}));
}

TEST(M37710Sfr, ResetGivesThePeripheralsTheirResetValues)
{
    idle_rig rig;
    const std::pair<std::uint32_t, std::uint8_t> before[] = {
        {0x1E, 0x3D}, {0x1F, 0xFF}, {0x04, 0xFF}, {0x15, 0xFF}, {0x02, 0x77}, {0x30, 0xFF}, {0x34, 0xF7},
        {0x35, 0xFF}, {0x31, 0x99}, {0x42, 0xFF}, {0x44, 0xFF}, {0x46, 0x12}, {0x47, 0x34}, {0x56, 0xFF},
        {0x5E, 0xFF}, {0x61, 0xFF}, {0x3C, 0xE0}};
    for (auto [address, value] : before)
        rig.sfr(address, value);
    rig.cpu->reset();
    rig.log.clear();
    const std::pair<std::uint32_t, std::uint8_t> after[] = {
        {0x1E, 0x05}, {0x1F, 0x23}, {0x04, 0x00}, {0x15, 0x00}, {0x30, 0x00}, {0x34, 0xE8}, {0x35, 0x02},
        {0x3C, 0xE8}, {0x3D, 0x02}, {0x40, 0x00}, {0x44, 0x00}, {0x46, 0x12}, {0x47, 0x34}, {0x56, 0x00},
        {0x5E, 0x00}, {0x61, 0xFE}};
    for (auto [address, value] : after)
        EXPECT_EQ(rig.sfr(address), value) << std::hex << address;
    EXPECT_EQ(rig.sfr(0x02), 0xFF);  // all inputs now, and no hook: ones ...
    rig.sfr(0x04, 0xFF);
    EXPECT_EQ(rig.sfr(0x02), 0x77);  // ... while the latch kept its value
}

TEST(M37710AdConverter, SweepConvertsItsChannelsOneStepPerAdvanceThenRaisesSource4)
{
    idle_rig rig;
    analog_probe inputs[8];
    for (int ch = 0; ch < 8; ++ch) {
        inputs[ch].sample = static_cast<std::uint16_t>(0x1000 + ch);
        rig.attach(ch, inputs[ch]);
    }
    rig.sfr(0x1F, 0x01);
    rig.sfr(0x1E, 0x50);  // start, sweep from channel 0
    for (int ch = 0; ch < 4; ++ch) {
        SCOPED_TRACE(ch);
        EXPECT_EQ(rig.run(227), 227);
        EXPECT_EQ(inputs[ch].reads, 0);
        EXPECT_EQ(rig.run(1), 1);
        EXPECT_EQ(inputs[ch].reads, 1);
        EXPECT_EQ(rig.result(ch), 0x1000 + ch);
        EXPECT_EQ(rig.requested(4), ch == 3);
    }
    EXPECT_EQ(rig.sfr(0x1E), 0x14);
    EXPECT_EQ(rig.run(1000), 1000);
    EXPECT_EQ(inputs[4].reads, 0);

    // However long the slice, one conversion per advance; a sweep starts at channel 0 whatever was written.
    rig.sfr(0x1E, 0x57);
    EXPECT_EQ(rig.sfr(0x1E), 0x50);
    rig.run(228 * 4);
    EXPECT_EQ(inputs[0].reads, 2);
    EXPECT_EQ(inputs[1].reads, 1);
    EXPECT_EQ(rig.sfr(0x1E), 0x51);
}

TEST(M37710AdConverter, SingleConversionsRepeatAndRestartRules)
{
    idle_rig rig;
    analog_probe channel0;
    analog_probe channel3{.sample = 0xBEEF};
    rig.attach(0, channel0);
    rig.attach(3, channel3);
    rig.sfr(0x1E, 0xC3);  // short conversion of channel 3
    rig.run(113);
    EXPECT_EQ(channel3.reads, 0);
    rig.run(1);
    EXPECT_EQ(channel3.reads, 1);
    EXPECT_EQ(rig.result(3), 0xBEEF);
    EXPECT_EQ(rig.sfr(0x1E), 0x83);
    EXPECT_TRUE(rig.requested(4));
    rig.run(1000);
    EXPECT_EQ(channel3.reads, 1);

    // Writing the start bit again while busy restarts nothing.
    rig.sfr(0x1E, 0x40);
    rig.run(200);
    rig.sfr(0x1E, 0x40);
    rig.run(28);
    EXPECT_EQ(channel0.reads, 1);
    EXPECT_EQ(rig.sfr(0x1E), 0x00);

    // A channel without a hook converts to 0.
    rig.cpu->set_analog_input_hook(3, nullptr);
    rig.sfr(0x1E, 0xC3);
    rig.run(114);
    EXPECT_EQ(rig.result(3), 0);
    rig.attach(3, channel3);

    // Repeat never ends by itself; clearing bit 6 stops it.
    access::pending(*rig.cpu) = 0;
    rig.sfr(0x1E, 0xCB);
    for (int i = 0; i < 5; ++i)
        rig.run(114);
    EXPECT_EQ(channel3.reads, 6);
    EXPECT_FALSE(rig.requested(4));
    rig.sfr(0x1E, 0x8B);
    rig.run(1000);
    EXPECT_EQ(channel3.reads, 6);

    // A repeating sweep walks on round all eight channels.
    rig.sfr(0x1E, 0xD8);
    for (int i = 0; i < 10; ++i)
        rig.run(114);
    EXPECT_EQ(channel3.reads, 7);
    EXPECT_EQ(rig.sfr(0x1E) & 7, 2);
    EXPECT_FALSE(rig.requested(4));
}

TEST(M37710Timers, StartRuleAndPeriodByPrescaler)
{
    struct start_case {
        std::uint8_t mode;
        std::uint16_t reg;
        std::int64_t period;  // 0: not started
    };
    const start_case cases[] = {
        {0x00, 0, 0}, {0x40, 0, 16}, {0x40, 99, 1600}, {0x00, 1, 4}, {0x80, 2, 192}, {0xC0, 0xFFFF, 0x10000 * 512LL},
        {0x01, 99, 0}, {0x02, 99, 0}, {0x03, 99, 0},  // only timer mode runs
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "mode " << int(c.mode) << " register " << c.reg);
        idle_rig rig;
        for (int timer = 0; timer < 8; ++timer) {
            rig.sfr(0x56 + timer, c.mode);
            access::write16(*rig.cpu, 0x46 + 2 * timer, c.reg);
        }
        rig.sfr(0x40, 0xFF);
        for (int timer = 0; timer < 8; ++timer) {
            EXPECT_EQ(access::timer_period(*rig.cpu, timer), c.period) << timer;
            EXPECT_EQ(access::timer_countdown(*rig.cpu, timer), c.period) << timer;
        }
    }
}

TEST(M37710Timers, AdvanceUnderflowsOncePerSliceAndLandsInsideThePeriod)
{
    idle_rig rig;
    rig.sfr(0x56, 0x40);
    access::write16(*rig.cpu, 0x46, 99);
    rig.sfr(0x40, 0x01);
    rig.run(1000);
    EXPECT_FALSE(rig.requested(16));
    EXPECT_EQ(access::timer_countdown(*rig.cpu, 0), 600);
    rig.run(700);
    EXPECT_TRUE(rig.requested(16));
    EXPECT_EQ(access::timer_countdown(*rig.cpu, 0), 1500);

    rig.cpu->set_irq_line(16, 0);
    rig.run(1500);  // exactly to zero: an underflow, a full period next
    EXPECT_TRUE(rig.requested(16));
    EXPECT_EQ(access::timer_countdown(*rig.cpu, 0), 1600);

    rig.cpu->set_irq_line(16, 0);
    rig.run(5000);
    EXPECT_EQ(access::pending(*rig.cpu), 1u << 16);
    EXPECT_EQ(access::timer_countdown(*rig.cpu, 0), 1400);

    // A new reload value waits for the next start; a cleared start bit freezes the countdown.
    access::write16(*rig.cpu, 0x46, 9);
    EXPECT_EQ(access::timer_period(*rig.cpu, 0), 1600);
    EXPECT_EQ(access::timer_countdown(*rig.cpu, 0), 1400);
    rig.sfr(0x40, 0x01);  // a bit that stays set restarts nothing
    EXPECT_EQ(access::timer_countdown(*rig.cpu, 0), 1400);
    rig.sfr(0x40, 0x00);
    rig.run(3000);
    EXPECT_EQ(access::timer_countdown(*rig.cpu, 0), 1400);
    rig.sfr(0x40, 0x01);
    EXPECT_EQ(access::timer_countdown(*rig.cpu, 0), 160);
    EXPECT_EQ(access::read16(*rig.cpu, 0x46), 9);  // the register never counts in timer mode
}

TEST(M37710Timers, EachTimerRaisesItsOwnSourceAndTheRequestWakesAWaitingCore)
{
    idle_rig rig;
    for (int timer = 0; timer < 8; ++timer) {
        rig.sfr(0x56 + timer, 0x00);
        access::write16(*rig.cpu, 0x46 + 2 * timer, static_cast<std::uint16_t>(10 * (timer + 1) - 1));
    }
    rig.sfr(0x40, 0xFF);
    for (int timer = 0; timer < 8; ++timer) {
        SCOPED_TRACE(timer);
        rig.run(20);  // timer i underflows at 20 * (i + 1)
        EXPECT_EQ(access::pending(*rig.cpu) >> 9, (0xFFu << (7 - timer)) & 0xFF);
    }

    // With A0 at level 3 and I clear, the next slice enters the request and leaves the wait.
    rig.put(0xD000, {0xEA});
    rig.vector(0xFFEE, 0xD000);
    access::set_status(*rig.cpu, 0x00);
    access::pending(*rig.cpu) = 0;
    rig.sfr(0x75, 0x03);
    EXPECT_EQ(rig.run(15), 15);  // A0's period is 20: nothing yet, still waiting
    EXPECT_EQ(access::wait_stop(*rig.cpu), 1u);
    EXPECT_EQ(rig.run(15), 15);  // it underflows in this slice's advance ...
    EXPECT_EQ(rig.cpu->get_register(1), 0xC001u);
    EXPECT_EQ(rig.run(1), 2);  // ... and is entered at the start of the next
    EXPECT_EQ(rig.cpu->get_register(1), 0xD001u);
    EXPECT_EQ(access::wait_stop(*rig.cpu), 0u);
}

TEST(M37710Timers, EventCounterModeCountsClockPulsesOnTheTimerLines)
{
    idle_rig rig;
    rig.sfr(0x5C, 0x01);  // B1: event counter
    access::write16(*rig.cpu, 0x52, 5);
    rig.sfr(0x58, 0x01);  // A2: event counter, direction by the up-down register
    access::write16(*rig.cpu, 0x4A, 0xFFFF);
    rig.sfr(0x57, 0x11);  // A1: event counter, always down
    access::write16(*rig.cpu, 0x48, 0);
    rig.sfr(0x44, 0x06);
    rig.sfr(0x40, 0x46);
    EXPECT_EQ(access::timer_countdown(*rig.cpu, 6), 0);  // never started as a timer

    rig.cpu->set_input_line(31, 1);
    EXPECT_EQ(access::read16(*rig.cpu, 0x52), 4);
    rig.cpu->set_input_line(31, 0);  // only the pulse counts
    rig.cpu->set_input_line(31, 0x100);
    EXPECT_EQ(access::read16(*rig.cpu, 0x52), 4);
    rig.cpu->set_input_line(27, 1);
    EXPECT_EQ(access::read16(*rig.cpu, 0x4A), 0x0000);  // up, wrapping at 16 bits
    rig.cpu->set_input_line(26, 1);
    EXPECT_EQ(access::read16(*rig.cpu, 0x48), 0xFFFF);  // mode bit 4 beats the up-down bit
    rig.run(100000);
    EXPECT_EQ(access::pending(*rig.cpu), 0u);  // no interrupt, no reload

    rig.sfr(0x40, 0x06);  // B1's start bit clear: its pulses do nothing
    const std::string text = capture_stderr([&] { rig.cpu->set_input_line(31, 1); });
    EXPECT_EQ(text, "");
    EXPECT_EQ(access::read16(*rig.cpu, 0x52), 4);
}

TEST(M37710Timers, APulseOutsideEventModeIsReportedWithALimit)
{
    idle_rig rig;
    rig.sfr(0x57, 0x00);  // A1 in timer mode
    access::write16(*rig.cpu, 0x48, 7);
    rig.sfr(0x40, 0x02);
    EXPECT_EQ(capture_stderr([&] { rig.cpu->set_input_line(26, 1); }),
              "M37710: external tick for timer 1 outside event mode\n");
    EXPECT_EQ(access::read16(*rig.cpu, 0x48), 7);

    const std::string text = capture_stderr([&] {
        for (int i = 0; i < 150; ++i)
            rig.cpu->set_input_line(26, 1);
    });
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 100);  // 99 more, then the suppression line
    EXPECT_TRUE(text.ends_with("outside event mode\nM37710: further external-tick messages suppressed\n"));
}

}  // namespace
