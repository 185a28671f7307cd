// The cabinet side of a Model 2 frame against real time: 1,696 I/O ticks of 256 cycles (the UART
// sending, a timer counting through the active part, the vertical blank enabled) and the frame tick with an open, idle link.
#include <benchmark/benchmark.h>

#include "tests/boards/model2/model2_board_kit.h"

namespace {

void cabinet_io_frame(benchmark::State& state)
{
    model2_kit::fake_environment env;
    env.set("MODEL2_COMM_NODE", "1");
    env.set("MODEL2_COMM_LOCAL_PORT", std::to_string(model2_kit::free_udp_port()));
    env.set("MODEL2_COMM_PEER_PORT", std::to_string(model2_kit::free_udp_port()));
    model2_kit::cabinet_board rally(model2_set::srallyc, env);
    model2_board& b = *rally.board;
    if (b.link.socket < 0) {
        state.SkipWithError("the link did not open");
        return;
    }
    unsigned sent = 0;
    b.set_sound_output([&sent](uint8_t) { ++sent; });
    b.write_interrupt_enable(0, 0x05);
    b.write_interrupt_enable(1, 0x04);
    for (auto _ : state) {
        for (int frame = 0; frame < 60; ++frame) {
            b.write_uart(0, static_cast<uint8_t>(frame));
            // A timer running through the whole active part: the costly case.
            b.write_timer(0, 0x00);
            b.write_timer(1, 0x00);
            b.write_timer(2, 0x06);
            for (int slice = 0; slice < 1696; ++slice) b.tick_io(256);
            b.frame_tick();
            b.write_interrupt_acknowledge(0, 0);
        }
        benchmark::DoNotOptimize(sent);
    }
    // 60 frames are one emulated second.
    state.counters["realtime_x"] = benchmark::Counter(1.0, benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(cabinet_io_frame)->Unit(benchmark::kMillisecond);

}  // namespace
