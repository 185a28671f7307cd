// Box-art misses must cost little more than the same stat calls made plainly (at most 1.5x), and
// the generated bezel little more than filling its buffer (at most 3x). The "ratio" counters carry
// the comparison; a run over its limit is reported as an error.
#include "media/bezel_library.h"
#include "media/media_lookup.h"
#include "tests/catalog/library_fixture.h"

#include <benchmark/benchmark.h>

#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cstring>

namespace fs = std::filesystem;

namespace {

using bench_clock = std::chrono::steady_clock;

template <typename F>
double seconds(F&& f)
{
    const auto start = bench_clock::now();
    f();
    return std::chrono::duration<double>(bench_clock::now() - start).count();
}

void box_art_misses(benchmark::State& state)
{
    test_env::temp_dir root;
    fs::create_directories(root.path() / "box2d");
    std::vector<std::string> names;
    for (const auto& game : library_fixture::game_archives()) names.push_back(game.short_name);
    // The paths a miss asks about, in the lookup's order: candidates, 21 folders, 5 extensions.
    const char* folders[] = {"box2d",    "box3d", "covers",     "cover",   "flyers",   "boxback", "titles",
                             "title",    "images", "snap",      "snaps",   "thumbnails", "marquee", "marquees",
                             "fanarts",  "cartridges", "cabinets", "artwork", "icons",  "icon",    ""};
    std::vector<std::string> plain;
    for (const std::string& name : names) {
        std::vector<std::string> candidates = {name};
        if (const auto alias = media_name_aliases().find(name); alias != media_name_aliases().end())
            candidates.push_back(alias->second);
        for (const std::string& candidate : candidates)
            for (const char* folder : folders)
                for (const char* ext : {".png", ".jpg", ".jpeg", ".webp", ".bmp"})
                    plain.push_back(((*folder ? root.path() / folder : root.path()) / (candidate + ext)).string());
    }
    double lookup_time = 0, baseline_time = 0;
    std::size_t hits = 0;
    for (auto _ : state) {
        lookup_time += seconds([&] {
            for (const std::string& name : names) hits += !find_box_art(root.path(), name, "").empty();
        });
        baseline_time += seconds([&] {
            struct stat info;
            for (const std::string& path : plain) hits += ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
        });
    }
    const double ratio = lookup_time / baseline_time;
    state.counters["paths"] = static_cast<double>(plain.size());
    state.counters["ratio"] = ratio;
    if (hits) state.SkipWithError("a miss found a file");
    else if (ratio > 1.5) state.SkipWithError("box-art misses cost more than 1.5x the plain stat calls");
}
BENCHMARK(box_art_misses)->Iterations(20)->Unit(benchmark::kMillisecond);

void fallback_bezel(benchmark::State& state)
{
    double bezel_time = 0, baseline_time = 0;
    std::size_t sum = 0;
    for (auto _ : state) {
        bezel_time += seconds([&] {
            const std::vector<uint8_t> pixels = make_fallback_bezel(1920, 1440, 4, 3);
            sum += pixels[pixels.size() / 2 + 3];
        });
        baseline_time += seconds([&] {
            std::vector<uint8_t> pixels(1920u * 1440u * 4u, 0);
            static constexpr uint8_t frame[4] = {13, 29, 39, 255};
            for (std::size_t i = 0; i < pixels.size(); i += 4) std::memcpy(&pixels[i], frame, 4);
            benchmark::DoNotOptimize(pixels.data());
            sum += pixels[pixels.size() / 2 + 3];
        });
    }
    const double ratio = bezel_time / baseline_time;
    state.counters["ratio"] = ratio;
    benchmark::DoNotOptimize(sum);
    if (ratio > 3.0) state.SkipWithError("the generated bezel costs more than 3x filling its buffer");
}
BENCHMARK(fallback_bezel)->Iterations(30)->Unit(benchmark::kMillisecond);

}  // namespace
