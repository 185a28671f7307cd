// The picture spacing behind the frame loop's pacer on a test clock, a minute of a game's turns each: the pictures
// a second and the frames the game drops with the spacing turned off (every frame a picture) and with it, in the
// same run. The model's patterns: a 5 ms game with long turns it catches up on, one that drops a frame now and
// then or stalls, and games slowed by their own pictures (each picture takes some of the game's cores).
#include "tests/video/picture_pacing_model.h"

#include <benchmark/benchmark.h>

using namespace picture_pacing_model;

namespace {

void report(benchmark::State& state, const turn_work& work)
{
    outcome off;
    outcome on;
    for (auto _ : state) {
        off = run(3600, work, false);
        on = run(3600, work, true);
        benchmark::DoNotOptimize(on.pictures);
    }
    state.counters["pictures_off"] = off.pictures_a_second();
    state.counters["pictures"] = on.pictures_a_second();
    state.counters["dropped_off"] = off.frames_dropped();
    state.counters["dropped"] = on.frames_dropped();
    state.counters["fps_off"] = off.frames_a_second();
    state.counters["fps"] = on.frames_a_second();
    state.counters["widest_ms"] = static_cast<double>(on.widest_gap) / 1e6;
    state.counters["kept"] = on.trials.kept;
    state.counters["tried"] = on.trials.widened;
}

void BM_TwoLongTurnsEvery10(benchmark::State& state) { report(state, every(10, {22 * ms, 22 * ms})); }
void BM_LongTurns22And21Every10(benchmark::State& state) { report(state, every(10, {22 * ms, 21 * ms})); }
void BM_TwoLongTurnsEvery30(benchmark::State& state) { report(state, every(30, {22 * ms, 22 * ms})); }
void BM_LongTurns22And21Every30(benchmark::State& state) { report(state, every(30, {22 * ms, 21 * ms})); }
void BM_Three20msTurnsEvery30(benchmark::State& state) { report(state, every(30, {20 * ms, 20 * ms, 20 * ms})); }
void BM_AFrameDroppedEvery31(benchmark::State& state) { report(state, every(31, {35 * ms})); }
void BM_AFrameDroppedEvery10(benchmark::State& state) { report(state, every(10, {35 * ms})); }
void BM_A40msStallEvery400ms(benchmark::State& state) { report(state, every(24, {40 * ms})); }
void BM_SlowedByItsPictures(benchmark::State& state) { report(state, slowed_by_pictures(12 * ms, 6 * ms)); }
void BM_NeedsAQuarterOfItsPictures(benchmark::State& state) { report(state, slowed_by_pictures(16 * ms, 2 * ms)); }

} // namespace

BENCHMARK(BM_TwoLongTurnsEvery10);
BENCHMARK(BM_LongTurns22And21Every10);
BENCHMARK(BM_TwoLongTurnsEvery30);
BENCHMARK(BM_LongTurns22And21Every30);
BENCHMARK(BM_Three20msTurnsEvery30);
BENCHMARK(BM_AFrameDroppedEvery31);
BENCHMARK(BM_AFrameDroppedEvery10);
BENCHMARK(BM_A40msStallEvery400ms);
BENCHMARK(BM_SlowedByItsPictures);
BENCHMARK(BM_NeedsAQuarterOfItsPictures);
