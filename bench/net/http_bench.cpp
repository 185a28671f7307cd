// One `http_request` GET against the loopback fake service, next to a bare libcurl GET of the same
// URL measured in the same run; the counter "ratio" is the helper's time over the bare one.
#include "net/http.h"
#include "tests/support/fake_cloud.h"

#include <benchmark/benchmark.h>
#include <curl/curl.h>

#include <chrono>
#include <cstdlib>
#include <string>

namespace {

// libcurl treats a return value other than the byte count it handed over as a write error and ends
// the transfer; with no callback set it would write the body to stdout.
std::size_t discard(char*, std::size_t size, std::size_t count, void*) { return size * count; }

double bare_curl_get(const std::string& url)
{
    // The clock also covers making and freeing the handle, so every sample opens its own
    // connection and none is reused from the previous GET.
    const auto start = std::chrono::steady_clock::now();
    CURL* handle = curl_easy_init();
    curl_easy_setopt(handle, CURLOPT_URL, url.c_str());
    curl_easy_setopt(handle, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, discard);
    curl_easy_perform(handle);
    curl_easy_cleanup(handle);
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

double helper_get(const std::string& url, const std::atomic<bool>* cancel)
{
    const auto start = std::chrono::steady_clock::now();
    http_request_options options;
    options.url = url;
    // May be null. The caller's flag stays false, so a non-null pointer measures the cost of
    // watching for a cancel, not a cancel itself.
    options.cancel_flag = cancel;
    benchmark::DoNotOptimize(http_request(options));
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void http_request_against_bare_curl(benchmark::State& state)
{
    fake_cloud::service cloud;
    setenv("VELK_ONLINE_BASE_URL", cloud.origin().c_str(), 1);
    const std::string url = cloud.origin() + "/v1/projects/p/databases/(default)/documents/profiles/none";
    const std::atomic<bool> cancel{false};
    http_global_init();
    double helper = 0, bare = 0;
    // The two GETs alternate within each iteration, so a change in machine load falls on both
    // totals alike.
    for (auto _ : state) {
        helper += helper_get(url, state.range(0) ? &cancel : nullptr);
        bare += bare_curl_get(url);
    }
    state.counters["ratio"] = bare > 0 ? helper / bare : 0;
    // Seconds summed over the run become microseconds per request: 0.08 s over 400 iterations
    // gives 200.
    state.counters["helper_us"] = benchmark::Counter(helper * 1e6 / double(state.iterations()));
    state.counters["bare_us"] = benchmark::Counter(bare * 1e6 / double(state.iterations()));
}
BENCHMARK(http_request_against_bare_curl)->Arg(0)->Arg(1)->ArgName("cancel_flag")->Iterations(400);

} // namespace
