// The queries the frame loop makes of a session every turn, one call each; together they should
// stay far below a frame (target: under 1/10,000 of a 60 Hz frame, about 1.7 us).
#include <benchmark/benchmark.h>

#include <string>

#include "session/session_factory.h"
#include "tests/session/recording_video_worker.h"

static void per_frame_session_queries(benchmark::State& state)
{
    auto worker = std::make_shared<recording_video_worker>();
    auto session = make_arcade_session(board_type::system22, worker, nullptr);
    emulator_settings settings;
    std::string path;
    for (auto _ : state) {
        benchmark::DoNotOptimize(session->poll_host_requests());
        benchmark::DoNotOptimize(session->host_action_pending());
        benchmark::DoNotOptimize(session->take_controls_request());
        benchmark::DoNotOptimize(session->take_settings_change(settings));
        benchmark::DoNotOptimize(session->take_switch_game_request());
        benchmark::DoNotOptimize(session->take_rom_switch_request(path));
        const bool paused = session->is_paused();
        session->set_paused(paused);
        benchmark::DoNotOptimize(session->skip_frame_pacing());
        benchmark::DoNotOptimize(session->frame_period());
    }
}
BENCHMARK(per_frame_session_queries);
