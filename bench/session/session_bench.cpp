// The queries the frame loop makes of a session every turn, one call each; together they should
// stay far below a frame (target: under 1/10,000 of a 60 Hz frame, about 1.7 us), and within
// twice that while the render thread is busy with a long task.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <future>
#include <string>

#include "config/settings.h"
#include "boards/session_factory.h"

namespace {

void run_queries(benchmark::State& state, emulator_session& session)
{
    emulator_settings settings;
    std::string path;
    for (auto _ : state) {
        benchmark::DoNotOptimize(session.poll_host_requests());
        benchmark::DoNotOptimize(session.host_action_pending());
        benchmark::DoNotOptimize(session.take_controls_request());
        benchmark::DoNotOptimize(session.take_settings_change(settings));
        benchmark::DoNotOptimize(session.take_switch_game_request());
        benchmark::DoNotOptimize(session.take_rom_switch_request(path));
        const bool paused = session.is_paused();
        session.set_paused(paused);
        benchmark::DoNotOptimize(session.skip_frame_pacing());
        benchmark::DoNotOptimize(session.frame_period());
    }
}

void per_frame_session_queries(benchmark::State& state)
{
    auto worker = std::make_shared<arcade_video_worker>();
    auto session = make_arcade_session(board_type::system22, worker, nullptr);
    run_queries(state, *session);
}
BENCHMARK(per_frame_session_queries);

// The same with the render thread running (headless renderer): idle (argument 0), or stuck in
// 200 ms tasks queued back to back so that one is always running (argument 1). Compare the busy
// case with the idle one: once any second thread exists every lock costs an atomic operation.
void per_frame_session_queries_render_thread(benchmark::State& state)
{
    setenv("VELK_HEADLESS", "1", 1);
    auto worker = std::make_shared<arcade_video_worker>();
    if (!worker->start(emulator_settings{})) {
        state.SkipWithError("the headless renderer did not start");
        return;
    }
    std::promise<void> release;
    auto released = release.get_future().share();
    if (state.range(0) != 0) {
        for (int task = 0; task < 200; ++task)
            worker->enqueue(
                [released](polygon_renderer_gpu&) { released.wait_for(std::chrono::milliseconds(200)); });
    }
    {
        auto session = make_arcade_session(board_type::system22, worker, nullptr);
        run_queries(state, *session);
        release.set_value();
    }
    worker->stop();
}
BENCHMARK(per_frame_session_queries_render_thread)->ArgName("busy")->Arg(0)->Arg(1);

} // namespace
