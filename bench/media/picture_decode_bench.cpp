// Each kind of 4096 x 4096 picture decoded to a grid tile (512 x 512, covering): the time, the resident
// memory the decode takes above what the process held before it, and a plain read of the same file in
// the same run as a figure. A JPEG is also measured against libjpeg-turbo's own decode of the same file
// at the scale that covers the tile (a plain jpeg_read_scanlines loop into a picture of the tile's
// size), in the same run, both with freed memory kept faulted in: the same work. Targets: each
// JPEG within 1.2x the library's own scaled decode, a baseline JPEG within 16 MB; each bomb refused or
// shown within 2 s and 32 MB; nothing else above 64 MB but a 32-bit BMP, held whole by SDL's reader: within
// 66 MiB to a tile and 130 MiB at its own size. A run over its target is reported as an error.
#include "media/picture_decode.h"
#include "tests/catalog/rom_fixture.h"
#include "tests/media/picture_files.h"

#include <benchmark/benchmark.h>

#include <cstdio>

#include <jpeglib.h>
#include <malloc.h>
#include <sys/resource.h>

#include <chrono>
#include <ctime>
#include <fstream>
#include <functional>
#include <limits>
#include <map>
#include <string>

namespace fs = std::filesystem;
namespace pf = picture_files;

namespace {

using bench_clock = std::chrono::steady_clock;
constexpr int side = 4096;
constexpr uint64_t gib = uint64_t{1} << 30;
constexpr double mb = 1e6;

enum class target { any, baseline_jpeg, jpeg, bomb, bmp_tile, bmp_whole };

struct kind {
    const char* name;
    std::function<std::string()> make;
    target bound;
    bool whole = false;  // decoded at its own size (a bezel on a 4K screen), not to a grid tile
};

constexpr double mib = 1024.0 * 1024.0;
// A BMP is held whole by SDL's reader (4 bytes a pixel) while its picture is taken: at its own size, that
// picture's 4 bytes a pixel besides. The README gives these figures.
constexpr double bmp_reader_mib = 64, bmp_slack_mib = 2;

std::string png_with_data(const std::string& header, const std::string& data)
{
    return pf::signature() + header + pf::chunk("IDAT", data) + pf::chunk("IEND", "");
}

const kind kinds[] = {
    {"baseline_jpeg", [] { return pf::jpeg(side, side, false, true).bytes; }, target::baseline_jpeg},
    {"progressive_jpeg", [] { return pf::jpeg(side, side, true, true).bytes; }, target::jpeg},
    {"png_8bit", [] { return pf::png(side, side, {2, 8}).bytes; }, target::any},
    {"png_16bit", [] { return pf::png(side, side, {6, 16}).bytes; }, target::any},
    {"png_interlaced", [] { return pf::png(side, side, {2, 8, false, true}).bytes; }, target::any},
    {"bmp", [] { return pf::bmp(side, side, false).bytes; }, target::any},
    {"bmp_32bit", [] { return pf::bmp(side, side, false, 32).bytes; }, target::bmp_tile},
    {"bmp_32bit_whole", [] { return pf::bmp(side, side, false, 32).bytes; }, target::bmp_whole, true},
    {"bomb_bad_first_filter_10gib",
     [] { return png_with_data(pf::header(side, side, 8, 0), pf::zero_stream("\x05", 10 * gib)); }, target::bomb},
    {"bomb_interlaced_10gib",
     [] { return png_with_data(pf::header(side, side, 8, 0, true), pf::zero_stream("", 10 * gib)); }, target::bomb},
    {"bomb_interlaced_16x16_1gib", [] { return png_with_data(pf::header(16, 16, 8, 6, true), pf::zero_stream("", gib)); },
     target::bomb},
    {"bomb_interlaced_16bit",
     [] { return png_with_data(pf::header(side, side, 16, 6, true), pf::zero_stream("", uint64_t{side} * side * 8 + side * 2)); },
     target::bomb},
};

// The files, made once a run.
const fs::path& file_of(const kind& k)
{
    static rom_fixture::temp_home home;
    static std::map<std::string, fs::path> made;
    auto [at, added] = made.try_emplace(k.name);
    if (added) {
        at->second = home.root() / (std::string(k.name) + (k.bound == target::baseline_jpeg || std::string(k.name).find("jpeg") != std::string::npos ? ".jpg" : std::string(k.name).rfind("bmp", 0) == 0 ? ".bmp" : ".png"));
        std::ofstream(at->second, std::ios::binary) << k.make();
    }
    return at->second;
}

long status_kb(const char* field)
{
    std::ifstream status("/proc/self/status");
    std::string line;
    const std::string key = std::string(field) + ":";
    while (std::getline(status, line))
        if (line.compare(0, key.size(), key) == 0) return std::stol(line.substr(key.size()));
    return 0;
}

// Sets the highest resident size back to the present one.
void reset_peak()
{
    std::ofstream("/proc/self/clear_refs") << "5";
}

// libjpeg-turbo alone: the file read through its own stdio source and decoded at 1/`denominator`
// to RGBA, each row straight into its place in a fresh picture of the output size, made as the
// project's decode makes the picture it keeps: both write the same bytes into new memory. The picture
// is sound, so no error handler is needed.
picture::image library_scaled_decode(const fs::path& path, unsigned denominator)
{
    picture::image tile;
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (!file) return tile;
    jpeg_decompress_struct info;
    jpeg_error_mgr errors;
    info.err = jpeg_std_error(&errors);
    jpeg_create_decompress(&info);
    jpeg_stdio_src(&info, file);
    jpeg_read_header(&info, TRUE);
    info.scale_num = 1;
    info.scale_denom = denominator;
    info.out_color_space = JCS_EXT_RGBA;
    jpeg_start_decompress(&info);
    tile.width = static_cast<int32_t>(info.output_width);
    tile.height = static_cast<int32_t>(info.output_height);
    const std::size_t stride = static_cast<std::size_t>(info.output_width) * 4;
    tile.rgba.assign(stride * info.output_height, 0);
    while (info.output_scanline < info.output_height) {
        JSAMPROW rows[1] = {tile.rgba.data() + stride * info.output_scanline};
        jpeg_read_scanlines(&info, rows, 1);
    }
    jpeg_finish_decompress(&info);
    jpeg_destroy_decompress(&info);
    std::fclose(file);
    return tile;
}

// The scale that still covers what the tile keeps, found from the kept sizes alone (not asked of the
// decoder under test): the smallest of 1/8, 1/4 and 1/2 that keeps the same tile, else 1/1.
unsigned covering_denominator(int32_t width, int32_t height, picture::bound box)
{
    const picture::size kept = picture::kept_size(width, height, box);
    for (const int32_t denominator : {8, 4, 2}) {
        const picture::size at = picture::kept_size((width + denominator - 1) / denominator,
                                                    (height + denominator - 1) / denominator, box);
        if (at.width == kept.width && at.height == kept.height) return static_cast<unsigned>(denominator);
    }
    return 1;
}

// The CPU time of this thread: both decodes run on it, so a loaded host slows neither figure.
double thread_seconds()
{
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

double cpu_seconds_of(const std::function<void()>& work)
{
    const double start = thread_seconds();
    work();
    return thread_seconds() - start;
}

double seconds_of(const std::function<void()>& work)
{
    const auto start = bench_clock::now();
    work();
    return std::chrono::duration<double>(bench_clock::now() - start).count();
}

// Freed memory kept by the C library, in the heap and faulted in, while this lives; after, the
// library's defaults and the memory handed back.
// Two decodes run under it write into memory in the same state, and neither pays for the system's
// fresh pages (a progressive picture's 48 MiB of coefficients would cost more than its decode).
struct memory_kept_faulted {
    memory_kept_faulted()
    {
        mallopt(M_MMAP_MAX, 0);
        mallopt(M_TRIM_THRESHOLD, std::numeric_limits<int>::max());
    }
    ~memory_kept_faulted()
    {
        mallopt(M_MMAP_MAX, 65536);
        mallopt(M_TRIM_THRESHOLD, 128 * 1024);
        malloc_trim(0);
    }
    memory_kept_faulted(const memory_kept_faulted&) = delete;
    memory_kept_faulted& operator=(const memory_kept_faulted&) = delete;
};

long minor_faults()
{
    rusage usage{};
    getrusage(RUSAGE_THREAD, &usage);
    return usage.ru_minflt;
}

struct against_library {
    double ours = 1e9, library = 1e9;  // the least CPU seconds of each
    long ours_faults = 0, library_faults = 0;  // the most page faults of one decode of each
};

// Our decode of the file to `tile` and the library's own at 1/`denominator`, in turns, `rounds` times
// after one round that faults the heap in: the same work, into memory in the same state. The least
// CPU time of each, so that neither a loaded host nor one stall decides the ratio.
against_library compare_with_library(const fs::path& path, picture::bound tile, unsigned denominator, int rounds)
{
    const memory_kept_faulted kept;
    against_library pair;
    for (int round = -1; round < rounds; ++round) {
        picture::image ours, library;
        long faults = minor_faults();
        const double ours_cpu = cpu_seconds_of([&] { ours = picture::decode_file(path, tile).picture; });
        const long ours_faults = minor_faults() - faults;
        ours = {};
        faults = minor_faults();
        const double library_cpu = cpu_seconds_of([&] { library = library_scaled_decode(path, denominator); });
        const long library_faults = minor_faults() - faults;
        benchmark::DoNotOptimize(library.rgba.data());
        if (round < 0) continue;
        pair.ours = std::min(pair.ours, ours_cpu);
        pair.library = std::min(pair.library, library_cpu);
        pair.ours_faults = std::max(pair.ours_faults, ours_faults);
        pair.library_faults = std::max(pair.library_faults, library_faults);
    }
    return pair;
}

void decode_to_tile(benchmark::State& state, const kind& k)
{
    const fs::path& path = file_of(k);
    const picture::bound tile = k.whole ? picture::bound{side, side, picture::fit::inside}
                                        : picture::bound{512, 512, picture::fit::cover};
    const bool jpeg = k.bound == target::baseline_jpeg || k.bound == target::jpeg;
    const unsigned denominator = covering_denominator(side, side, tile);
    double read_time = 0, decode_time = 0, longest = 0, above = 0, above_mib = 0;
    std::string line;
    for (auto _ : state) {
        read_time += seconds_of([&] {
            std::ifstream in(path, std::ios::binary);
            std::string bytes(fs::file_size(path), '\0');
            in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
            benchmark::DoNotOptimize(bytes.data());
        });
        malloc_trim(0);
        const long before = status_kb("VmRSS");
        reset_peak();
        picture::outcome decoded;
        const double took = seconds_of([&] { decoded = picture::decode_file(path, tile); });
        above = std::max(above, static_cast<double>(status_kb("VmHWM") - before) * 1024 / mb);
        above_mib = std::max(above_mib, static_cast<double>(status_kb("VmHWM") - before) * 1024 / mib);
        decode_time += took;
        longest = std::max(longest, took);
        state.SetIterationTime(took);
        line = decoded.picture.usable()
                   ? "shown " + std::to_string(decoded.picture.width) + "x" + std::to_string(decoded.picture.height)
                   : decoded.refusal;
    }
    const double ratio = decode_time / read_time;
    state.counters["file_MB"] = static_cast<double>(fs::file_size(path)) / mb;
    state.counters["read_ms"] = read_time * 1e3 / static_cast<double>(state.iterations());
    state.counters["longest_ms"] = longest * 1e3;
    state.counters["to_read"] = ratio;
    state.counters["above_MB"] = above;
    state.counters["above_MiB"] = above_mib;
    const against_library pair = jpeg ? compare_with_library(path, tile, denominator, static_cast<int>(state.iterations()))
                                      : against_library{};
    const double to_library = jpeg ? pair.ours / pair.library : 0;
    if (jpeg) {
        state.counters["cpu_ms"] = pair.ours * 1e3;
        state.counters["library_cpu_ms"] = pair.library * 1e3;
        state.counters["to_library"] = to_library;
        state.counters["faults"] = static_cast<double>(pair.ours_faults);
        state.counters["library_faults"] = static_cast<double>(pair.library_faults);
    }
    state.SetLabel(line);
    std::string figures = ": " + std::to_string(longest * 1e3) + " ms, " + std::to_string(ratio) + "x the read, " +
                          std::to_string(above) + " MB (" + std::to_string(above_mib) + " MiB) above the process (" +
                          line + ")";
    if (jpeg)
        figures += ", " + std::to_string(to_library) + "x libjpeg-turbo's own decode at 1/" + std::to_string(denominator) + " (" +
                   std::to_string(pair.ours * 1e3) + " against " + std::to_string(pair.library * 1e3) + " ms of CPU, " +
                   std::to_string(pair.ours_faults) + " against " + std::to_string(pair.library_faults) + " page faults)";
    const bool bmp = k.bound == target::bmp_tile || k.bound == target::bmp_whole;
    if (!bmp && above > 64) state.SkipWithError(("more than 64 MB" + figures).c_str());
    const double bmp_bound = bmp_reader_mib * (k.bound == target::bmp_whole ? 2 : 1) + bmp_slack_mib;
    if (bmp && above_mib > bmp_bound)
        state.SkipWithError(("a BMP over " + std::to_string(bmp_bound) + " MiB" + figures).c_str());
    if (jpeg && to_library > 1.2) state.SkipWithError(("a JPEG over 1.2x the library's own scaled decode" + figures).c_str());
    if (k.bound == target::baseline_jpeg && above > 16) state.SkipWithError(("a baseline JPEG over 16 MB" + figures).c_str());
    if (k.bound == target::bomb && (longest > 2 || above > 32)) state.SkipWithError(("a bomb over 2 s or 32 MB" + figures).c_str());
}

const bool registered = [] {
    for (const kind& k : kinds)
        benchmark::RegisterBenchmark((std::string("decode_to_tile/") + k.name).c_str(),
                                     [&k](benchmark::State& state) { decode_to_tile(state, k); })
            ->Iterations(k.bound == target::baseline_jpeg || k.bound == target::jpeg ? 5 : 3)
            ->UseManualTime()
            ->Unit(benchmark::kMillisecond);
    return true;
}();

}  // namespace
