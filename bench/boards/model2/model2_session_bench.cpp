// The Model 2 frame as the session's worker makes it, on one core, sound off: run_frame, update_layers
// and gpu_frame on the kit's busy set (a load/store/ALU loop, 101 polygons and a palette write each
// frame) and on the boot set's idle loop, against real time with each part's share; and the main
// thread's run_frame of a session on a headless video worker, which only samples and queues.
#include <benchmark/benchmark.h>

#include "boards/model2/model2_emulator.h"
#include "boards/model2/model2_machine.h"
#include "boards/session_factory.h"
#include "tests/boards/model2/model2_boot_kit.h"
#include "tests/catalog/rom_fixture.h"
#include "video/arcade_video_worker.h"

#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>

namespace {

using clock_type = std::chrono::steady_clock;

// Standard output goes nowhere while it lives: the boards' start-up lines stay out of the table.
class quiet_stdout {
public:
    quiet_stdout()
    {
        std::fflush(stdout);
        saved_ = ::dup(1);
        const int null = ::open("/dev/null", O_WRONLY);
        if (null >= 0) {
            ::dup2(null, 1);
            ::close(null);
        }
    }
    ~quiet_stdout()
    {
        std::fflush(stdout);
        if (saved_ >= 0) {
            ::dup2(saved_, 1);
            ::close(saved_);
        }
    }

private:
    int saved_ = -1;
};

double seconds_since(clock_type::time_point start)
{
    return std::chrono::duration<double>(clock_type::now() - start).count();
}

struct loaded_machine {
    rom_fixture::temp_home home;
    model2_machine machine;
    bool ok = false;

    explicit loaded_machine(const board_kit::rom_set& set)
    {
        const auto zip = model2_kit::write_set(set, model2_set::srallyc, home.root() / "sets", true);
        const quiet_stdout quiet;
        ok = machine.initialize(zip.string());
    }
};

// 60 frames (one emulated second) per iteration, each as the worker makes it.
void worker_frames(benchmark::State& state, const board_kit::rom_set& set)
{
    loaded_machine m(set);
    if (!m.ok) {
        state.SkipWithError("the kit set did not load");
        return;
    }
    model2_machine& machine = m.machine;
    double run = 0, layers = 0, handover = 0, i960 = 0, tgp = 0;
    for (auto _ : state)
        for (int frame = 0; frame < 60; ++frame) {
            auto start = clock_type::now();
            machine.run_frame(false);
            run += seconds_since(start);
            i960 += machine.board().i960_ms / 1000.0;
            tgp += machine.board().tgp_ms / 1000.0;
            start = clock_type::now();
            machine.update_layers();
            layers += seconds_since(start);
            start = clock_type::now();
            model2_gpu_frame frame_out = machine.gpu_frame();
            benchmark::DoNotOptimize(frame_out.back_layer.data());
            handover += seconds_since(start);
        }
    const double total = run + layers + handover;
    state.counters["realtime_x"] = benchmark::Counter(1.0, benchmark::Counter::kIsIterationInvariantRate);
    if (total > 0) {
        state.counters["i960_share"] = i960 / total;
        state.counters["tgp_share"] = tgp / total;
        // The rest of run_frame: the I/O ticks, the geometry run and the schedule itself.
        state.counters["io_geometry_share"] = (run - i960 - tgp) / total;
        state.counters["layers_share"] = layers / total;
        state.counters["handover_share"] = handover / total;
    }
}

void busy_set_frames(benchmark::State& state) { worker_frames(state, model2_kit::busy_set()); }
void boot_set_idle_frames(benchmark::State& state) { worker_frames(state, model2_kit::boot_set()); }

// The main thread's part: a frame period's worth of host work is 1/60 s; the counter is how many
// host frames fit in one, with the worker running behind it.
void session_main_thread(benchmark::State& state)
{
    rom_fixture::temp_home home;
    setenv("VELK_HEADLESS", "1", 1);
    setenv("VELK_MODEL2_AUDIO", "0", 1);
    const auto zip = model2_kit::write_set(model2_kit::boot_set(), model2_set::srallyc, home.root() / "sets", true);
    auto worker = std::make_shared<arcade_video_worker>();
    {
        auto session = make_arcade_session(board_type::model2, worker, std::make_shared<arcade_cabinet_state>());
        bool ok = false;
        {
            const quiet_stdout quiet;
            ok = session->initialize(zip.string(), "", {});
        }
        if (!ok) {
            state.SkipWithError("the session did not start");
            return;
        }
        for (auto _ : state)
            session->run_frame();
        state.counters["realtime_x"] = benchmark::Counter(1.0 / 60.0, benchmark::Counter::kIsIterationInvariantRate);
    }
    worker->stop();
}

}  // namespace

BENCHMARK(busy_set_frames)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(boot_set_idle_frames)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(session_main_thread)->Unit(benchmark::kMicrosecond);
