// Identification of an archive no board recognises must stay a handful of directory walks
// and must not depend on how much data the members hold.
#include "catalog/identify.h"

#include "tests/catalog/rom_fixture.h"

#include <benchmark/benchmark.h>
#include <unzip.h>

#include <filesystem>

namespace fs = std::filesystem;

namespace {

struct archives {
    // Must stay the first member: both paths below are built from it.
    rom_fixture::temp_home home;
    std::string small = (home.root() / "small.zip").string();
    std::string large = (home.root() / "large.zip").string();

    archives()
    {
        std::vector<rom_fixture::member> few, many;
        // Both archives get the same 100 names and differ in member size, 1 KiB against 1 MiB, so
        // a gap between their timings comes from the data and not from the directory.
        for (int i = 0; i < 100; ++i) {
            const std::string name = "unrelated/member" + std::to_string(i) + ".bin";
            few.push_back({name, rom_fixture::bytes(1024, static_cast<uint8_t>(i))});
            many.push_back({name, rom_fixture::bytes(1024 * 1024, static_cast<uint8_t>(i))});
        }
        rom_fixture::write_zip(small, few);
        rom_fixture::write_zip(large, many, true);
    }
};

// Built once on first use and shared, so the archives are not written again for each benchmark.
archives& fixture()
{
    static archives shared;
    return shared;
}

// The unit of comparison: one open and one pass over the directory, reading names and sizes but no
// member data.
void walk_directory(benchmark::State& state)
{
    for (auto _ : state) {
        unzFile zip = unzOpen64(fixture().small.c_str());
        unz_file_info64 info;
        char name[1024];
        int entries = 0;
        for (int status = unzGoToFirstFile(zip); status == UNZ_OK; status = unzGoToNextFile(zip)) {
            unzGetCurrentFileInfo64(zip, &info, name, sizeof name, nullptr, 0, nullptr, 0);
            ++entries;
        }
        unzClose(zip);
        benchmark::DoNotOptimize(entries);
    }
}

void identify_unrecognised(benchmark::State& state, const std::string& path)
{
    for (auto _ : state)
        benchmark::DoNotOptimize(identify_rom_set(path));
}

}  // namespace

BENCHMARK(walk_directory);
// The capture evaluates its argument when the benchmark runs, not while it is being registered.
BENCHMARK_CAPTURE(identify_unrecognised, small_members, fixture().small);
BENCHMARK_CAPTURE(identify_unrecognised, large_members, fixture().large);
