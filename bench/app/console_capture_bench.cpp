// Printing through the capture against printing straight to /dev/null, in a child process
// each, since the capture takes over the process's own stdout.
#include "app/console_capture.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <fcntl.h>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

constexpr size_t total_bytes = 100u << 20;

void print_lines(bool capture, bool line_buffered)
{
    int null_fd = open("/dev/null", O_WRONLY);
    dup2(null_fd, STDOUT_FILENO);
    close(null_fd);
    if (line_buffered) std::setvbuf(stdout, nullptr, _IOLBF, BUFSIZ);
    if (capture) start_console_capture();
    std::string line(79, 'x');
    line += '\n';
    for (size_t written = 0; written < total_bytes; written += line.size()) std::fputs(line.c_str(), stdout);
    if (capture) stop_console_capture();
    std::fflush(stdout);
}

void run_child(benchmark::State& state, bool capture, bool line_buffered)
{
    long max_rss_kb = 0;
    for (auto _ : state) {
        pid_t pid = fork();
        if (pid == 0) {
            print_lines(capture, line_buffered);
            _exit(0);
        }
        int status = 0;
        rusage usage{};
        wait4(pid, &status, 0, &usage);
        max_rss_kb = usage.ru_maxrss;
        if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) state.SkipWithError("child failed");
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * total_bytes));
    state.counters["child_max_rss_kb"] = static_cast<double>(max_rss_kb);
}

// Uncaptured stdout to /dev/null is fully buffered; the capture makes it line-buffered, so
// the line-buffered uncaptured run is the fair base for the capture's own cost.
void BM_print_100mb_uncaptured(benchmark::State& state) { run_child(state, false, false); }
void BM_print_100mb_uncaptured_line_buffered(benchmark::State& state) { run_child(state, false, true); }
void BM_print_100mb_captured(benchmark::State& state) { run_child(state, true, true); }

} // namespace

BENCHMARK(BM_print_100mb_uncaptured)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_print_100mb_uncaptured_line_buffered)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_print_100mb_captured)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
