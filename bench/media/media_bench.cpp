// Box-art misses must cost little more than the same stat calls made plainly (at most 1.5x), and
// the generated bezel little more than filling its buffer (at most 3x). A gamelist description of
// 2 MB of '&' imports in at most 2x the time of a plain one of the same size, and a gamelist is read
// in at most 1.5x its size of heap. The "ratio" counters carry the comparison; a run over its limit is
// reported as an error.
#include "media/bezel_library.h"
#include "media/media_import.h"
#include "media/media_lookup.h"
#include "tests/catalog/library_fixture.h"

#include <benchmark/benchmark.h>

#include <malloc.h>
#include <sys/stat.h>
#include <time.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <new>

namespace fs = std::filesystem;

// The live and the highest heap bytes of the program, for the gamelist's memory ratio.
namespace heap_bytes {
std::atomic<std::size_t> live{0}, peak{0};
void add(void* p)
{
    const std::size_t size = malloc_usable_size(p);
    const std::size_t now = live.fetch_add(size, std::memory_order_relaxed) + size;
    std::size_t high = peak.load(std::memory_order_relaxed);
    while (now > high && !peak.compare_exchange_weak(high, now, std::memory_order_relaxed)) {
    }
}
}  // namespace heap_bytes

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void* operator new(std::size_t size)
{
    void* p = std::malloc(size ? size : 1);
    if (!p) throw std::bad_alloc();
    heap_bytes::add(p);
    return p;
}
void operator delete(void* p) noexcept
{
    if (!p) return;
    heap_bytes::live.fetch_sub(malloc_usable_size(p), std::memory_order_relaxed);
    std::free(p);
}
void operator delete(void* p, std::size_t) noexcept { operator delete(p); }
#pragma GCC diagnostic pop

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

// One game block whose description is the given text, beside a source folder.
fs::path gamelist_with(const fs::path& root, const std::string& desc)
{
    const fs::path source = root / "media";
    fs::create_directories(source);
    std::ofstream(root / "gamelist.xml", std::ios::binary)
        << "<gameList><game><path>./daytona.zip</path><desc>" << desc << "</desc></game></gameList>";
    return source;
}

// The calling thread's processor time: the import is one thread's work, and the disk's and the
// other programs' delays on a shared machine stay out of the comparison.
template <typename F>
double thread_seconds(F&& f)
{
    timespec start{}, end{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &start);
    f();
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &end);
    return static_cast<double>(end.tv_sec - start.tv_sec) + static_cast<double>(end.tv_nsec - start.tv_nsec) * 1e-9;
}

void escaped_description_import(benchmark::State& state)
{
    // Each into a folder of its own, so that both overwrite a file of their own from the round before.
    test_env::temp_dir escaped_root, plain_root, escaped_local, plain_local;
    const std::vector<std::string> names = {"daytona"};
    const std::size_t size = 2u << 20;
    const fs::path escaped = gamelist_with(escaped_root.path(), std::string(size, '&'));
    const fs::path plain = gamelist_with(plain_root.path(), std::string(size, 'a'));
    // The quickest round of each: a round the machine slowed down says nothing about the import.
    double escaped_time = 1e9, plain_time = 1e9;
    std::uint64_t written = 0;
    for (auto _ : state) {
        escaped_time = std::min(escaped_time, thread_seconds([&] {
            written += import_curated_media(escaped, escaped_local.path(), names).descriptions_written;
        }));
        plain_time = std::min(plain_time, thread_seconds([&] {
            written += import_curated_media(plain, plain_local.path(), names).descriptions_written;
        }));
    }
    const double ratio = escaped_time / plain_time;
    state.counters["ratio"] = ratio;
    if (written != 2 * static_cast<std::uint64_t>(state.iterations()))
        state.SkipWithError("a description was not written");
    else if (ratio > 2.0) state.SkipWithError("a description of '&' imports in more than 2x the time of a plain one");
}
BENCHMARK(escaped_description_import)->Iterations(20)->Unit(benchmark::kMillisecond);

// 32 MiB of game blocks, none of an installed game: what the read costs is the buffer it takes.
void gamelist_read_memory(benchmark::State& state)
{
    test_env::temp_dir root, local;
    const fs::path source = root.path() / "media";
    fs::create_directories(source);
    const std::string block = "<game><path>./other.zip</path><desc>" + std::string(200, 'd') + "</desc></game>\n";
    std::uintmax_t file_size = 0;
    {
        std::ofstream out(root.path() / "gamelist.xml", std::ios::binary);
        out << "<gameList>\n";
        while (static_cast<std::uintmax_t>(out.tellp()) < (std::uintmax_t(32) << 20)) out << block;
        out << "</gameList>\n";
        file_size = static_cast<std::uintmax_t>(out.tellp());
    }
    double ratio = 0;
    for (auto _ : state) {
        const std::size_t before = heap_bytes::live.load();
        heap_bytes::peak.store(before);
        benchmark::DoNotOptimize(import_curated_media(source, local.path(), {"daytona"}).ok);
        ratio = std::max(ratio, static_cast<double>(heap_bytes::peak.load() - before) / static_cast<double>(file_size));
    }
    state.counters["ratio"] = ratio;
    if (ratio > 1.5) state.SkipWithError("reading a gamelist takes more than 1.5x its size of heap");
}
BENCHMARK(gamelist_read_memory)->Iterations(3)->Unit(benchmark::kMillisecond);

}  // namespace
