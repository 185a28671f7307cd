// The frame loop with a fake session on the real clock: pacing accuracy, lateness, the cost of
// paused turns and the shell's own work per turn.
#include "app/shell.h"
#include "tests/app/loop_fakes.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <ctime>
#include <vector>

using namespace loop_fakes;

namespace {

double thread_cpu_seconds()
{
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

void spin_for(std::chrono::nanoseconds cost)
{
    const auto end = std::chrono::steady_clock::now() + cost;
    while (std::chrono::steady_clock::now() < end) {
    }
}

// Records how late each sleep woke against its deadline.
struct timing_host : fake_host {
    using fake_host::fake_host;
    std::vector<int64_t> lateness_ns;
    void sleep_until(int64_t deadline) override
    {
        loop_clock::sleep_until(deadline);
        const int64_t late = loop_clock::now_ns() - deadline;
        lateness_ns.push_back(late > 0 ? late : 0);
    }
};

struct bench_loop {
    shell_context context;
    timing_host host{context};
    recording_video video;

    bench_loop()
    {
        context.options.rom_paths = {"/roms/galaxian.zip"};
        context.current_archive = "/roms/galaxian.zip";
        host.sets["/roms/galaxian.zip"] = {board_type::galaxian, "galaxian"};
    }
    int run() { return session_loop(context, host, video).run(); }
};

// Paced turns whose frame costs `cost_ms` of CPU: emulated over real time and the sleeps' lateness.
void run_paced(benchmark::State& state, double period, int turns, int cost_ms)
{
    for (auto _ : state) {
        bench_loop loop;
        fake_session& session = loop.host.add_session();
        session.period = period;
        session.quit_after_polls = turns;
        session.on_frame = [cost_ms](int) { spin_for(std::chrono::milliseconds(cost_ms)); };
        const auto start = std::chrono::steady_clock::now();
        loop.run();
        const double real = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        state.SetIterationTime(real);
        std::vector<int64_t> late = loop.host.lateness_ns;
        std::sort(late.begin(), late.end());
        const double emulated = session.frames * (static_cast<double>(pacing_period_ns(period)) / 1e9);
        state.counters["real_s"] = real;
        state.counters["emulated_over_real"] = emulated / real;
        state.counters["p99_late_ms"] = late.empty() ? 0.0 : static_cast<double>(late[late.size() * 99 / 100]) / 1e6;
    }
}

// 600 System 22 turns: 10.016 s.
void BM_system22_600_turns(benchmark::State& state) { run_paced(state, 0.016693359375, 600, 0); }

// 60 s of 1/60 s turns whose frame costs 5 ms: the ratio stays 1.000 within 0.2 %, p99 under 2 ms.
void BM_five_ms_frames_for_a_minute(benchmark::State& state) { run_paced(state, 1.0 / 60.0, 3600, 5); }

// Paused turns only present: CPU used over real time, target under 5 % of one core.
void BM_paused_turns_cpu(benchmark::State& state)
{
    for (auto _ : state) {
        bench_loop loop;
        fake_session& session = loop.host.add_session();
        session.paused = true;
        session.quit_after_polls = 180;
        const double cpu = thread_cpu_seconds();
        const auto start = std::chrono::steady_clock::now();
        loop.run();
        const double real = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        state.SetIterationTime(real);
        state.counters["cpu_share_pct"] = 100.0 * (thread_cpu_seconds() - cpu) / real;
    }
}

// The shell's own work per turn, without run_frame and the sleep: target under 0.3 % of 1/60 s.
void BM_shell_work_per_turn(benchmark::State& state)
{
    constexpr int turns = 20000;
    for (auto _ : state) {
        bench_loop loop;
        fake_session& session = loop.host.add_session();
        session.skip_pacing = true;
        session.quit_after_polls = turns;
        const auto start = std::chrono::steady_clock::now();
        loop.run();
        const double real = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        state.SetIterationTime(real / turns);
        state.counters["pct_of_period"] = 100.0 * (real / turns) / (1.0 / 60.0);
    }
}

} // namespace

BENCHMARK(BM_system22_600_turns)->UseManualTime()->Iterations(1)->Unit(benchmark::kSecond);
BENCHMARK(BM_five_ms_frames_for_a_minute)->UseManualTime()->Iterations(1)->Unit(benchmark::kSecond);
BENCHMARK(BM_paused_turns_cpu)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_shell_work_per_turn)->UseManualTime()->Iterations(5)->Unit(benchmark::kMicrosecond);
