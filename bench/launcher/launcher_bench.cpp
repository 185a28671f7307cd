// The launcher window's drawing cost and its idle cost. Needs an X server (DISPLAY); draws with
// SDL's software renderer in a 1280 x 720 window, as a machine without a GPU would.
#include <benchmark/benchmark.h>

#include <sys/resource.h>

#include <chrono>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "bench/launcher/launcher_bench_window.h"
#include "tests/support/launcher_test_seams.h"

namespace {

double cpu_seconds()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_utime.tv_sec + usage.ru_stime.tv_sec + (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// Twelve labelled tiles; every turn redraws (refresh) and a queued event keeps the wait from sleeping.
void BM_TileMenuFrame(benchmark::State& state)
{
    auto menu = make_menu();
    if (!menu->ready()) {
        state.SkipWithError("no launcher window");
        return;
    }
    std::vector<launcher_menu_item> items;
    for (int i = 0; i < 12; ++i) items.emplace_back("Game number " + std::to_string(i), "Detail line", 0, i, i == 5,
                                                    i % 3 == 0 ? "NEW" : "");
    menu->set_status_line("Signed in", 1);
    // One run: every turn draws a frame (refresh) and is one iteration; the interrupt ends the run.
    std::int64_t frames = 0;
    const double cpu0 = cpu_seconds();
    const auto start = std::chrono::steady_clock::now();
    menu->choose("Library", "Pick a game", items, "Quit", 4, [&] { return !state.KeepRunning(); },
                 [&] {
                     ++frames;
                     poke();
                     return true;
                 });
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    state.counters["frame_of_60Hz"] = seconds / static_cast<double>(frames) * 60.0;
    state.counters["cpu_frame_of_60Hz"] = (cpu_seconds() - cpu0) / static_cast<double>(frames) * 60.0;
}
BENCHMARK(BM_TileMenuFrame)->Unit(benchmark::kMillisecond);

Uint32 SDLCALL push_quit(void*, SDL_TimerID, Uint32)
{
    SDL_Event e{};
    e.type = SDL_EVENT_QUIT;
    SDL_PushEvent(&e);
    return 0;
}

// A line menu left alone for five seconds: CPU time over wall time.
void BM_IdleScreenCpuShare(benchmark::State& state)
{
    auto menu = make_menu();
    if (!menu->ready()) {
        state.SkipWithError("no launcher window");
        return;
    }
    double share = 0;
    for (auto _ : state) {
        // From the first frame on: the screen is then only waiting.
        double cpu0 = 0;
        auto start = std::chrono::steady_clock::now();
        set_screen_observer([&](const launcher_screen_record&) {
            cpu0 = cpu_seconds();
            start = std::chrono::steady_clock::now();
            SDL_AddTimer(5000, push_quit, nullptr);
            set_screen_observer({});
        });
        menu->choose_line("Saved data", "Nothing happens here", {"One", "Two", "Three"}, "Back", 0);
        const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        share = (cpu_seconds() - cpu0) / wall;
    }
    state.counters["cpu_share"] = share;
}
BENCHMARK(BM_IdleScreenCpuShare)->Iterations(1)->Unit(benchmark::kSecond);

} // namespace
