// The Model 2 loader and matcher against plain minizip baselines timed in the same iteration:
// loading a deflated kit srallyc zip against reading and CRC-checking each member once, and
// identifying a 40-member zip against listing its members. The load also reports the time to make
// the set's regions at their sizes and fills alone, the floor a loader that fills them pays.
// The zips are read once before timing
// so every run finds them in the page cache. Times are this thread's processor time (page faults
// included), which a loaded machine disturbs least.
#include "bench/boards/rom_zip_baseline.h"
#include "boards/model2/model2_sets.h"
#include "platform/memory.h"
#include "tests/boards/model2/model2_kit.h"

#include <benchmark/benchmark.h>
#include <unzip.h>

namespace {

using rom_zip_baseline::read_and_crc_members;
using rom_zip_baseline::thread_seconds;

std::size_t list_members(const std::string& zip_path)
{
    unzFile zip = unzOpen64(zip_path.c_str());
    std::size_t count = 0;
    char name[1024];
    for (int status = unzGoToFirstFile(zip); status == UNZ_OK; status = unzGoToNextFile(zip)) {
        unz_file_info64 info{};
        if (unzGetCurrentFileInfo64(zip, &info, name, sizeof name, nullptr, 0, nullptr, 0) == UNZ_OK)
            ++count;
    }
    unzClose(zip);
    return count;
}

void report(benchmark::State& state, double subject, double baseline, const char* ratio_name)
{
    const auto iterations = static_cast<double>(state.iterations());
    state.SetLabel("zip in the page cache (read once before timing)");
    state.counters[ratio_name] = subject / baseline;
    state.counters["subject_ms"] = 1000.0 * subject / iterations;
    state.counters["baseline_ms"] = 1000.0 * baseline / iterations;
}

void bm_load_srallyc_zip_against_reading_it_once(benchmark::State& state)
{
    const test_env::temp_dir dir;
    const std::string zip =
        model2_kit::write_set(model2_kit::complete_set(model2_set::srallyc), model2_set::srallyc, dir.path(), true)
            .string();
    std::vector<uint8_t> buffer(0x100000);
    benchmark::DoNotOptimize(read_and_crc_members(zip, buffer));  // warm-up: into the page cache
    const model2_rom_load_result first = load_model2_roms(zip);
    std::vector<std::size_t> sizes;
    for (std::size_t region = 0; region < model2_rom_images::region_count; ++region)
        sizes.push_back(first.images.region(region).size());
    double load_seconds = 0, baseline_seconds = 0, fill_seconds = 0;
    bool complete = true;
    for (auto _ : state) {
        const double before_fill = thread_seconds();
        {
            std::vector<std::vector<uint8_t>> regions;
            for (std::size_t size : sizes) {
                regions.emplace_back().reserve(size);
                platform::prefer_huge_pages(regions.back().data(), size);
                regions.back().assign(size, 0xFF);
            }
            benchmark::DoNotOptimize(regions.data());
        }
        fill_seconds += thread_seconds() - before_fill;
        const double start = thread_seconds();
        benchmark::DoNotOptimize(read_and_crc_members(zip, buffer));
        const double middle = thread_seconds();
        const model2_rom_load_result result = load_model2_roms(zip);
        const double end = thread_seconds();
        complete = complete && result.errors.empty() && result.images.check_sizes();
        baseline_seconds += middle - start;
        load_seconds += end - middle;
    }
    if (!complete)
        state.SkipWithError("the kit set did not load");
    report(state, load_seconds, baseline_seconds, "load_over_baseline");
    state.counters["fill_ms"] = 1000.0 * fill_seconds / static_cast<double>(state.iterations());
    state.counters["load_over_fill"] = load_seconds / fill_seconds;
}
BENCHMARK(bm_load_srallyc_zip_against_reading_it_once)->Unit(benchmark::kMillisecond)->Iterations(8);

void bm_identify_40_member_zip_against_listing_it(benchmark::State& state)
{
    const test_env::temp_dir dir;
    // Motor Raid is last in the order: every pair before it is looked for.
    board_kit::rom_set set;
    for (int i = 0; i < 38; ++i)
        set.add("mpr-" + std::to_string(30000 + i) + ".bin", model2_kit::bytes(16, static_cast<uint8_t>(i)));
    set.add("epr-20007.12", model2_kit::bytes(16, 1)).add("epr-20008.13", model2_kit::bytes(16, 2));
    const std::string zip = set.write_zip(dir.path() / "motoraid.zip").string();
    benchmark::DoNotOptimize(list_members(zip));
    double identify_seconds = 0, baseline_seconds = 0;
    bool identified = true;
    for (auto _ : state) {
        const double start = thread_seconds();
        for (int i = 0; i < 100; ++i)
            benchmark::DoNotOptimize(list_members(zip));
        const double middle = thread_seconds();
        for (int i = 0; i < 100; ++i)
            identified = identified && identify_model2_set(zip) == model2_set::motoraid;
        const double end = thread_seconds();
        baseline_seconds += middle - start;
        identify_seconds += end - middle;
    }
    if (!identified)
        state.SkipWithError("the zip was not identified");
    report(state, identify_seconds, baseline_seconds, "identify_over_listing");
}
BENCHMARK(bm_identify_40_member_zip_against_listing_it)->Unit(benchmark::kMillisecond)->Iterations(20);

}  // namespace
