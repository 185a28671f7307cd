// Loading a stored kit vf zip against its baseline, every member read and CRC-checked once through
// a 1 MiB buffer, both timed in the same iteration. The zip is read once before timing so both
// find it in the page cache. "load_over_baseline" is the loader's time over the baseline's, both
// in this thread's processor time (page faults included), which a loaded machine disturbs least.
#include "bench/boards/rom_zip_baseline.h"
#include "boards/model1/model1_roms.h"
#include "tests/boards/model1/model1_kit.h"

#include <benchmark/benchmark.h>
#include <unzip.h>

namespace {

using rom_zip_baseline::read_and_crc_members;
using rom_zip_baseline::thread_seconds;

void bm_load_vf_zip_against_reading_it_once(benchmark::State& state)
{
    const test_env::temp_dir dir;
    const std::string zip = model1_kit::write_set(model1_kit::complete_set(2), 2, dir.path(), true).string();
    std::vector<uint8_t> buffer(0x100000);
    benchmark::DoNotOptimize(read_and_crc_members(zip, buffer));  // warm-up: into the page cache
    double load_seconds = 0, baseline_seconds = 0;
    bool complete = true;
    for (auto _ : state) {
        const double start = thread_seconds();
        benchmark::DoNotOptimize(read_and_crc_members(zip, buffer));
        const double middle = thread_seconds();
        const model1_rom_images images = load_model1_roms(zip);
        const double end = thread_seconds();
        complete = complete && images.message.empty() && images.is_complete();
        baseline_seconds += middle - start;
        load_seconds += end - middle;
    }
    if (!complete)
        state.SkipWithError("the kit set did not load");
    state.SetLabel("zip in the page cache (read once before timing)");
    state.counters["load_over_baseline"] = load_seconds / baseline_seconds;
    state.counters["load_ms"] = 1000.0 * load_seconds / static_cast<double>(state.iterations());
    state.counters["baseline_ms"] = 1000.0 * baseline_seconds / static_cast<double>(state.iterations());
}
BENCHMARK(bm_load_vf_zip_against_reading_it_once)->Unit(benchmark::kMillisecond)->Iterations(10);

}  // namespace
