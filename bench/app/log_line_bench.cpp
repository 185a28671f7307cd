// One flushed line per call: what every subsystem pays for a log line.
#include "config/paths.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <unistd.h>

namespace {

void BM_log_line(benchmark::State& state)
{
    // The benchmark library calls this function several times, for its repetitions and to settle
    // the iteration count, so only the first call prepares a log. HOME moves to a fresh temporary
    // folder before the log opens.
    if (!log_is_open()) {
        std::string pattern = (std::filesystem::temp_directory_path() / "velk-bench-XXXXXX").string();
        std::filesystem::path home = mkdtemp(pattern.data());
        std::filesystem::create_directories(home / ".local" / "share" / "VELK");
        setenv("HOME", home.c_str(), 1);
        open_session_log();
    }
    int frame = 0;
    for (auto _ : state) log_line("frame %d: %s %.3f ms", ++frame, "presented", 16.667);
}

} // namespace

BENCHMARK(BM_log_line)->Repetitions(5)->ReportAggregatesOnly(true);
