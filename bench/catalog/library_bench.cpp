// A library scan must cost little more than recognising each candidate once (at most 1.3x),
// and an audit little more than reading and CRC-checking its members once (at most 1.5x).
// The "ratio" counters carry the comparison; a run over its limit is reported as an error.
#include "catalog/audit.h"
#include "catalog/library.h"
#include "catalog/recognition.h"
#include "romset/rom_archive.h"
#include "tests/catalog/library_fixture.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <functional>

namespace fs = std::filesystem;

namespace {

// 100 candidates: the current archive and 49 unrelated ones beside it, 45 game archives and
// 4 companions in the ROM folder, and an unzipped Time Crisis folder that replaces its
// archive (re-recognising the 45 entries listed by then).
struct library_folders {
    rom_fixture::temp_home home;
    fs::path roms = home.data() / "VELK" / "roms";
    fs::path incoming = home.root() / "incoming";
    std::vector<fs::path> candidates;
    std::string current;

    library_folders()
    {
        for (const fs::path& archive : library_fixture::write_game_archives(roms))
            candidates.push_back(archive);
        for (const char* companion : {"namcoc71", "namcoc74", "vr", "shinobi6"}) {
            candidates.push_back(roms / (std::string(companion) + ".zip"));
            rom_fixture::write_zip(candidates.back(), {{"device.bin", rom_fixture::bytes(64, 1)}});
        }
        rom_fixture::write_file(roms / "unzipped" / "ts2ver-b.1", rom_fixture::bytes(4, 1));
        candidates.push_back(roms / "unzipped");
        for (int i = 0; i < 50; ++i) {
            std::vector<rom_fixture::member> members;
            for (int m = 0; m < 20; ++m)
                members.push_back({"data/part" + std::to_string(m) + ".bin", rom_fixture::bytes(256, uint8_t(m))});
            candidates.push_back(incoming / ("unrelated" + std::to_string(i) + ".zip"));
            rom_fixture::write_zip(candidates.back(), members);
        }
        current = candidates.back().string();
    }
};

library_folders& folders()
{
    static library_folders shared;
    return shared;
}

using bench_clock = std::chrono::steady_clock;

double seconds_of(const std::function<void()>& work)
{
    const auto start = bench_clock::now();
    work();
    return std::chrono::duration<double>(bench_clock::now() - start).count();
}

void recognise_each_candidate_once()
{
    for (const fs::path& candidate : folders().candidates)
        benchmark::DoNotOptimize(describe_recognition(candidate));
}

void scan_library_of_100_candidates(benchmark::State& state)
{
    library_folders& f = folders();
    double scan_time = 0, baseline_time = 0;
    std::size_t recognitions = 0, listed = 0;
    recognise_each_candidate_once();  // warm
    for (auto _ : state) {
        library_scan_context context;
        scan_time += seconds_of([&] { scan_library(context, f.current); });
        recognitions = context.recognitions;
        listed = context.choices.size();
        state.PauseTiming();
        baseline_time += seconds_of(recognise_each_candidate_once);
        state.ResumeTiming();
    }
    const double ratio = scan_time / baseline_time;
    state.counters["candidates"] = static_cast<double>(f.candidates.size());
    state.counters["recognitions"] = static_cast<double>(recognitions);
    state.counters["listed"] = static_cast<double>(listed);
    state.counters["ratio"] = ratio;
    if (recognitions != f.candidates.size() + 45)
        state.SkipWithError("one recognition per candidate plus one per listed entry per replacement");
    else if (ratio > 1.3)
        state.SkipWithError("the scan costs more than 1.3x recognising each candidate once");
}

void recognise_100_candidates(benchmark::State& state)
{
    for (auto _ : state)
        recognise_each_candidate_once();
}

// The System 246 archive is the audit that reads its ROM data in this build.
void audit_rom_set_against_one_crc_pass(benchmark::State& state)
{
    library_folders& f = folders();
    const std::string archive = (f.roms / "rrvac.zip").string();
    rom_fixture::write_file(f.roms / "rrv1-a.chd", rom_fixture::rrv_header("GDDD"));
    const auto listing = rom_archive::list_zip(archive);
    double audit_time = 0, baseline_time = 0;
    bool passed = audit_rom_set(archive).passed;  // warm: a first cold read is not the audit's cost
    for (auto _ : state) {
        audit_time += seconds_of([&] { passed = audit_rom_set(archive).passed; });
        state.PauseTiming();
        baseline_time += seconds_of([&] {
            uint32_t crc = 0;
            benchmark::DoNotOptimize(rom_archive::zip_member_crc(archive, listing->entries.front(), crc));
        });
        state.ResumeTiming();
    }
    const double ratio = audit_time / baseline_time;
    state.counters["ratio"] = ratio;
    state.counters["audit_ms"] = audit_time * 1000 / double(state.iterations());
    state.counters["crc_ms"] = baseline_time * 1000 / double(state.iterations());
    if (!passed)
        state.SkipWithError("the audit did not pass");
    else if (ratio > 1.5)
        state.SkipWithError("the audit costs more than 1.5x one read and CRC of its members");
}

}  // namespace

BENCHMARK(scan_library_of_100_candidates)->Unit(benchmark::kMillisecond);
BENCHMARK(recognise_100_candidates)->Unit(benchmark::kMillisecond);
BENCHMARK(audit_rom_set_against_one_crc_pass)->Unit(benchmark::kMillisecond);
