// The Model 1 machine on kit boot sets, one core. read_byte over plain memory and over the decoded
// I/O registers ("mbytes_per_s"); run_frame with the video thread stopped so no drawing or hand-over
// counts ("x_realtime" is emulated frames per second over 60), for Virtua Formula's host-code TGP
// under a busy V60 loop ("over_flat" is its thread time over the same loop on a flat byte hook in the
// same run) and for Virtua Fighter's program-running TGP waiting on its FIFO beside an idle Z80
// board; the hand-over against one memcpy of the same bytes ("over_memcpy"). "allocations" counts
// heap allocations per frame.
#include "bench/allocation_counter.h"
#include "boards/model1/model1_machine.h"
#include "cpu/v60/v60_device.h"
#include "tests/boards/board_test_kit.h"
#include "tests/boards/model1/mb86233_code.h"
#include "tests/boards/model1/model1_kit.h"
#include "tests/catalog/rom_fixture.h"
#include "tests/cpu/v60/v60_harness.h"

#include <benchmark/benchmark.h>

#include <cstring>
#include <ctime>
#include <memory>

namespace {

using namespace v60_test;
using bytes = std::vector<uint8_t>;

double thread_seconds()
{
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + 1e-9 * static_cast<double>(now.tv_nsec);
}

constexpr uint32_t main_at = 0xFE1000;
const bytes jump_main = {0xD6, 0xF3, 0x00, 0x10, 0xFE, 0x00};  // jmp /0xFE1000

// Counts a work-RAM word up, compares and branches back, forever.
bytes busy_loop()
{
    bytes body = cat({two(0x2D, direct(0x500000), rf(1)), two(0x84, immediate(1, 4), rf(1)),
                      two(0x2D, rf(1), direct(0x500000)), two(0xBC, immediate(0x7FFFFFFF, 4), rf(1))});
    body.push_back(0x65);  // bne loop
    body.push_back(static_cast<uint8_t>(-static_cast<int>(body.size() - 1)));
    return body;
}

// The machine on a written kit set; the video thread is stopped unless asked for.
struct booted {
    rom_fixture::temp_home home;
    model1_machine machine;

    booted(model1_set_kind kind, const model1_kit::boot_program& program, bool video = false)
    {
        const auto path =
            model1_kit::write_set(model1_kit::boot_set(kind, program), kind, home.root() / "sets", false);
        if (!machine.initialize(path.string()))
            throw std::runtime_error("kit set did not load");
        if (!video)
            machine.stop_video_worker();
    }
};

model1_kit::boot_program program_with(bytes code, std::vector<std::string> omit)
{
    model1_kit::boot_program p;
    p.code[0xFFFFF0] = jump_main;
    p.code[main_at] = std::move(code);
    p.omit = std::move(omit);
    return p;
}

void read_rate(benchmark::State& state, const std::vector<uint32_t>& bases, uint32_t span, uint32_t step)
{
    booted b(1, program_with({0x6A, 0x00}, {"vr-tgp.bin"}));
    uint64_t reads = 0;
    for (auto _ : state) {
        uint32_t sum = 0;
        for (uint32_t base : bases)
            for (uint32_t offset = 0; offset < span; offset += step)
                sum += b.machine.read_byte(base + offset);
        benchmark::DoNotOptimize(sum);
        reads += bases.size() * (span / step);
    }
    state.counters["mbytes_per_s"] = benchmark::Counter(static_cast<double>(reads) / 1e6, benchmark::Counter::kIsRate);
}

void bm_read_byte_rom_and_work_ram(benchmark::State& state) { read_rate(state, {0x000000, 0xFE0000, 0x500000}, 0x10000, 1); }
BENCHMARK(bm_read_byte_rom_and_work_ram)->Unit(benchmark::kMicrosecond);

void bm_read_byte_io_area(benchmark::State& state) { read_rate(state, {0xC00000, 0xC40000, 0xE00000}, 0x1000, 1); }
BENCHMARK(bm_read_byte_io_area)->Unit(benchmark::kMicrosecond);

// The same slices on a bare V60 over one flat 16 MiB byte array.
struct flat_v60 {
    bytes memory = bytes(0x1000000, 0xFF);
    v60_device cpu;

    explicit flat_v60(const bytes& code)
    {
        std::copy(jump_main.begin(), jump_main.end(), memory.begin() + 0xFFFFF0);
        std::copy(code.begin(), code.end(), memory.begin() + main_at);
        cpu.set_program_handlers([this](uint32_t a) { return memory[a & 0xFFFFFF]; },
                                 [this](uint32_t a, uint8_t v) { memory[a & 0xFFFFFF] = v; });
        cpu.start();
    }
    void frame()
    {
        int64_t left = model1_machine::frame_cycles;
        for (int i = 0; i < model1_machine::slices_per_frame; ++i) {
            const int64_t slice = left / (model1_machine::slices_per_frame - i);
            left -= slice;
            cpu.run(static_cast<int32_t>(slice));
        }
    }
};

void bm_run_frame_vformula_busy(benchmark::State& state)
{
    booted b(1, program_with(busy_loop(), {"vr-tgp.bin"}));
    flat_v60 flat(busy_loop());
    b.machine.run_frame();
    flat.frame();
    double machine_time = 0, flat_time = 0;
    const uint64_t allocations_before = bench_allocations::count.load();
    for (auto _ : state) {
        const double t0 = thread_seconds();
        b.machine.run_frame();
        const double t1 = thread_seconds();
        machine_time += t1 - t0;
        state.PauseTiming();
        const double t2 = thread_seconds();
        flat.frame();
        flat_time += thread_seconds() - t2;
        state.ResumeTiming();
    }
    state.counters["allocations"] = benchmark::Counter(
        static_cast<double>(bench_allocations::count.load() - allocations_before), benchmark::Counter::kAvgIterations);
    state.counters["x_realtime"] = benchmark::Counter(1.0 / 60.0, benchmark::Counter::kIsIterationInvariantRate);
    state.counters["over_flat"] = flat_time > 0 ? machine_time / flat_time : 0;
}
BENCHMARK(bm_run_frame_vformula_busy)->Unit(benchmark::kMillisecond);

void bm_run_frame_vf_waiting_tgp(benchmark::State& state)
{
    model1_kit::boot_program program = program_with({0x6A, 0x00}, {});
    program.tgp_program = mb86233_code::echo_region();
    board_kit::z80_program io;
    io.label("idle").jr(0x18, "idle");
    program.io_program = io.build(0x100, 0x00);
    booted b(2, program);
    b.machine.run_frame();
    const uint64_t allocations_before = bench_allocations::count.load();
    for (auto _ : state)
        b.machine.run_frame();
    state.counters["allocations"] = benchmark::Counter(
        static_cast<double>(bench_allocations::count.load() - allocations_before), benchmark::Counter::kAvgIterations);
    state.counters["x_realtime"] = benchmark::Counter(1.0 / 60.0, benchmark::Counter::kIsIterationInvariantRate);
    state.counters["io_board_active"] = b.machine.io_board_active() ? 1 : 0;
}
BENCHMARK(bm_run_frame_vf_waiting_tgp)->Unit(benchmark::kMillisecond);

void bm_hand_over(benchmark::State& state)
{
    booted b(1, program_with({0x6A, 0x00}, {"vr-tgp.bin"}), true);
    const std::vector<const bytes*> areas = {&b.machine.display_list0, &b.machine.display_list1, &b.machine.tile_ram,
                                             &b.machine.character_ram, &b.machine.palette_ram, &b.machine.shading_ram};
    std::size_t total = 0;
    for (const bytes* area : areas)
        total += area->size();
    bytes target(total);
    double hand_over_time = 0, copy_time = 0;
    for (auto _ : state) {
        b.machine.wait_for_video();  // the hand-over never waits for the previous one
        const double t0 = thread_seconds();
        b.machine.hand_over_frame();
        hand_over_time += thread_seconds() - t0;
        const double t1 = thread_seconds();
        std::size_t at = 0;
        for (const bytes* area : areas) {
            std::memcpy(target.data() + at, area->data(), area->size());
            at += area->size();
        }
        benchmark::DoNotOptimize(target.data());
        copy_time += thread_seconds() - t1;
    }
    state.counters["over_memcpy"] = copy_time > 0 ? hand_over_time / copy_time : 0;
}
BENCHMARK(bm_hand_over)->Unit(benchmark::kMicrosecond);

}  // namespace
