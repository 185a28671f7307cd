/*
 * Two self-tests that run without a game and return a process exit code. The rumble test drives a
 * controller's motors one after the other and leaves the result to be felt. The link test builds
 * two buses in one process, joins them through two UDP transports, writes a frame on the first bus
 * and reads it back from the second. Its checks follow the frame's path, so the exit code tells
 * the first stage that failed.
 */
#include "app/self_tests.h"

#include "app/frame_pacing.h"
#include "boards/system22/c139_link.h"
#include "boards/system22/system22_bus.h"
#include "input/input_controller.h"

#include <cstdio>
#include <cstdlib>
#include <memory>

namespace {

void sleep_ms(int64_t milliseconds) { sleep_until_ns(steady_now_ns() + milliseconds * 1'000'000); }

} // namespace

int run_rumble_test()
{
    auto controller = std::make_unique<input_controller>();
    if (!controller->open("controller_test"))
        return 1;
    // Opening can succeed with no gamepad present, so this exit has to close the controller too.
    if (!controller->gamepad) {
        std::fprintf(stderr, "No SDL gamepad is connected\n");
        controller->close();
        return 1;
    }
    std::printf("Controller rumble test: low motor, then high motor\n");
    std::fflush(stdout);
    controller->rumble(0xA000, 0, 350);
    // Waiting longer than the 350 given to the rumble keeps the two motors apart.
    sleep_ms(500);
    controller->rumble(0, 0xA000, 350);
    sleep_ms(500);
    controller->close();
    return 0;
}

int run_c139_link_test()
{
    auto bus_a = std::make_unique<system22_bus>();
    auto bus_b = std::make_unique<system22_bus>();
    bus_a->set_c139_link(true, 1);
    bus_b->set_c139_link(true, 2);
    setenv("SYSTEM22_C139_LOCAL_PORT", "17512", 1);
    setenv("SYSTEM22_C139_PEER_PORT", "17513", 1);
    auto a = std::make_unique<c139_link>();
    if (!a->open(*bus_a, {}, 1)) {
        std::fprintf(stderr, "c139 link test: transport a init failed\n");
        return 1;
    }
    // The environment belongs to the whole process, so the ports are swapped only after the first
    // transport has opened with its own pair.
    setenv("SYSTEM22_C139_LOCAL_PORT", "17513", 1);
    setenv("SYSTEM22_C139_PEER_PORT", "17512", 1);
    auto b = std::make_unique<c139_link>();
    if (!b->open(*bus_b, {}, 2)) {
        std::fprintf(stderr, "c139 link test: transport b init failed\n");
        return 1;
    }
    if (a->node() == 0 || b->node() == 0) {
        std::fprintf(stderr, "c139 link test: transports not enabled after forced_node init\n");
        return 2;
    }
    const std::pair<uint32_t, uint16_t> writes[] = {{0x20020004, 1},    {0x20010000, 0x11}, {0x20010002, 0x22},
                                                    {0x20010004, 0x33}, {0x2002000A, 3},    {0x20020004, 3}};
    for (auto [address, value] : writes)
        bus_a->write16(address, value);
    // A datagram sent in one round may be picked up only in a later one, hence several rounds with
    // pauses, about 100 ms in all.
    for (int i = 0; i < 5; ++i) {
        a->exchange(*bus_a);
        b->exchange(*bus_b);
        sleep_ms(20);
    }
    if (!a->linked() || !b->linked()) {
        std::fprintf(stderr, "c139 link test: transports never linked (a=%d, b=%d)\n", a->linked() ? 1 : 0,
                     b->linked() ? 1 : 0);
        return 3;
    }
    if (!(bus_b->read16(0x20020000) & 2)) {
        std::fprintf(stderr, "c139 link test: cabinet 2 RX-ready bit not set\n");
        return 4;
    }
    const unsigned count = bus_b->read16(0x2002000C);
    if (count != 3) {
        std::fprintf(stderr, "c139 link test: cabinet 2 RX word count = %u, expected 3\n", count);
        return 5;
    }
    // The last word arrives with bit 8 set: 0x33 was written, 0x133 is expected.
    if (bus_b->read16(0x20012000) != 0x11 || bus_b->read16(0x20012002) != 0x22 || bus_b->read16(0x20012004) != 0x133) {
        std::fprintf(stderr, "c139 link test: cabinet 2 RX FIFO mismatch\n");
        return 6;
    }
    std::printf("c139 link test: 3-word frame delivered end-to-end\n");
    return 0;
}
