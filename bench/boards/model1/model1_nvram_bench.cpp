// The frame time of a game that changes one NVRAM byte every frame (the kit's Virtua Formula set in its counting
// form) with its NVRAM folder on the disk, against the same set that leaves its NVRAM alone, measured in one run
// with the two machines' frames interleaved. "p99_ratio" is the 99th-percentile frame time of the first over the
// second: the saves go to the background saver, so the target is 1.2 at most.
#include <benchmark/benchmark.h>

#include "boards/model1/model1_machine.h"
#include "platform/background_saver.h"
#include "tests/app/test_env.h"
#include "tests/boards/model1/vformula_boot.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <vector>

namespace {

using clock_type = std::chrono::steady_clock;

struct board {
    test_env::temp_dir dir;  // the system's temporary folder: on the disk here, not tmpfs
    std::unique_ptr<model1_machine> machine = std::make_unique<model1_machine>();
    std::vector<double> frames;
    bool ready = false;

    explicit board(bool counting)
    {
        setenv("XDG_CONFIG_HOME", dir.path().c_str(), 1);  // the NVRAM file, read when the machine starts
        const auto folder = model1_kit::write_set(vformula_boot::set(counting), vformula_boot::kind, dir.path(), false);
        std::string error;
        ready = machine->initialize(folder.string(), &error);
    }
    void run(int count)
    {
        for (int i = 0; i < count; ++i) {
            const auto start = clock_type::now();
            machine->run_frame();
            frames.push_back(std::chrono::duration<double, std::milli>(clock_type::now() - start).count());
        }
    }
    double percentile(double p)
    {
        std::vector<double> sorted = frames;
        std::sort(sorted.begin(), sorted.end());
        return sorted.empty() ? 0 : sorted[std::min(sorted.size() - 1, static_cast<std::size_t>(p * sorted.size()))];
    }
};

void bm_nvram_every_frame_p99(benchmark::State& state)
{
    board changing(true);
    board still(false);
    if (!changing.ready || !still.ready) {
        state.SkipWithError("the kit set did not start");
        return;
    }
    for (auto _ : state) {
        // Ten seconds of play each, in blocks of a second, so both see the same machine load.
        for (int block = 0; block < 10; ++block) {
            changing.run(60);
            still.run(60);
        }
    }
    const double with_saves = changing.percentile(0.99);
    const double without = still.percentile(0.99);
    state.counters["p99_ms_nvram_changing"] = with_saves;
    state.counters["p99_ms_nvram_still"] = without;
    state.counters["p99_ratio"] = without > 0 ? with_saves / without : 0;
    changing.machine.reset();
    still.machine.reset();
    platform::finish_background_saves();
}
BENCHMARK(bm_nvram_every_frame_p99)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
