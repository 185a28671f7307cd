// The online client against the loopback fakes. Idle: the CPU that a signed-in client's worker and
// event thread add over wall time (the process measured with and without the client, the fakes
// and the LAN lobby running in both). Friends: one 64-friend refresh (query and 64 profile reads)
// over 65 plain sequential GETs to the same fake in the same run.
#include "net/account_service.h"
#include "net/friends.h"
#include "net/http.h"
#include "net/multiplayer_lobby.h"
#include "net/firestore_values.h"
#include "net/online_identity.h"
#include "net/online_link.h"
#include "net/secret_store.h"
#include "tests/support/fake_cloud.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <thread>

namespace {

// Holds the refresh token in memory, so the benches neither read nor change a stored secret of the
// user. After erase, load returns an empty optional until the next save.
class kept_token final : public secret_store {
public:
    explicit kept_token(std::string token) : token_(std::move(token)) {}
    std::optional<std::string> load() override { return token_; }
    bool save(const std::string& token) override { return token_ = token, true; }
    void erase() override { token_.reset(); }

private:
    std::optional<std::string> token_;
};

double process_cpu_seconds()
{
    timespec now{};
    // This clock sums the CPU time of all threads in the process, which is how work on background
    // threads gets counted while the calling thread sleeps.
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return double(now.tv_sec) + double(now.tv_nsec) * 1e-9;
}

// The process's CPU over `seconds` of wall time.
double cpu_over_wall(double seconds)
{
    const double cpu = process_cpu_seconds();
    std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
    // 0.04 s of CPU during a 2 s sleep gives 0.02; several busy threads together could push the
    // result above 1.
    return (process_cpu_seconds() - cpu) / seconds;
}

// Must be built before the client, so that the variables, the config folder and the fake's
// documents are in place when the client starts. Both members exist before the constructor body
// runs, so cloud.origin() can be used there, and the fake is still alive while the destructor
// deletes the folder.
struct environment {
    environment()
    {
        // The process id keeps the folders of two concurrent runs apart.
        config = std::filesystem::temp_directory_path() / ("velk-bench-" + std::to_string(::getpid()));
        std::filesystem::create_directories(config / "VELK");
        setenv("XDG_CONFIG_HOME", config.c_str(), 1);
        setenv("VELK_ONLINE_BASE_URL", cloud.origin().c_str(), 1);
        setenv("VELK_LOBBY_URL", cloud.origin().c_str(), 1);
        setenv("VELK_FIREBASE_KEY", "bench-key", 1);
        setenv("VELK_MACHINE_NAME", "bench", 1);
        std::ofstream(config / "VELK" / "cloud.ini") << "machine_id=BENCH000000000000000\nuid=u1\nemail=a@b.c\n"
                                                        "refresh_token=\n";
        cloud.accept_refresh_token("rt-u1", "u1");
        for (int i = 0; i < 64; ++i) {
            char name[8];
            // Gives f100 to f163, four characters and the terminator, which fit in the eight
            // bytes.
            std::snprintf(name, sizeof name, "f%d", 100 + i);
            const std::string other = name;
            cloud.put_document("friendships/" + friendship_id("u1", other),
                               {{"members", firestore_string_array({other, "u1"})},
                                {"state", firestore_string("accepted")}});
            cloud.put_document("profiles/" + other, {{"displayName", firestore_string("Friend " + other)}});
        }
    }
    ~environment()
    {
        std::error_code ignored;
        // The overload with an error code reports a failed removal through it instead of throwing
        // out of the destructor.
        std::filesystem::remove_all(config, ignored);
    }
    std::filesystem::path config;
    fake_cloud::service cloud;
};

void signed_in_idle_cpu(benchmark::State& state)
{
    environment env;
    multiplayer_lobby lobby;
    double with = 0, without = 0;
    for (auto _ : state) {
        // Taken before the client exists, so the second measurement differs from it by the
        // client's own threads.
        without = cpu_over_wall(2.0);
        online_link client(lobby, system_clock_seconds, std::make_unique<kept_token>("rt-u1"));
        // Waits until the session is open and two turns are done, so the start-up work stays out
        // of the idle figure.
        while (!client.lobby_session_open() || client.turns() < 2)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        with = cpu_over_wall(2.0);
    }
    // Noise can make the baseline the larger of the two: 0.010 without and 0.008 with is reported
    // as 0, not -0.002.
    state.counters["client_cpu_over_wall"] = std::max(0.0, with - without);
    state.counters["baseline_cpu_over_wall"] = without;
}
BENCHMARK(signed_in_idle_cpu)->Iterations(1)->Unit(benchmark::kSecond);

void friend_refresh_against_plain_requests(benchmark::State& state)
{
    environment env;
    unsetenv("VELK_FIREBASE_KEY");  // a client without threads; the bench drives the worker's steps
    multiplayer_lobby lobby;
    online_link client(lobby, system_clock_seconds, std::make_unique<kept_token>("rt-u1"));
    // The key is absent only while the client is constructed; the worker's steps below run with it
    // set.
    setenv("VELK_FIREBASE_KEY", "bench-key", 1);
    kept_token store("rt-u1");
    online_worker worker(client, store);
    worker.tokens = {"id-bench", "rt-u1", 0};
    // One of the profiles the environment stored, so the plain GETs fetch a document that exists,
    // as the refresh does.
    const std::string url = firestore_document_url("profiles/f100");
    double refresh = 0, plain = 0;
    for (auto _ : state) {
        auto start = std::chrono::steady_clock::now();
        refresh_friend_list(worker, "u1");
        refresh += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        start = std::chrono::steady_clock::now();
        for (int i = 0; i < 65; ++i) {
            http_request_options options;
            options.url = url;
            benchmark::DoNotOptimize(http_request(options));
        }
        plain += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }
    // Looks at the list left by the last refresh; a shorter one would mean fewer profile reads and
    // a flattering ratio.
    if (client.friends().size() != 64) state.SkipWithError("the refresh did not list 64 friends");
    // Below 1 the refresh beats the sequential GETs: 30 ms against 60 ms gives 0.5.
    state.counters["ratio"] = plain > 0 ? refresh / plain : 0;
    state.counters["refresh_ms"] = refresh * 1e3 / double(state.iterations());
    state.counters["plain_ms"] = plain * 1e3 / double(state.iterations());
}
BENCHMARK(friend_refresh_against_plain_requests)->Iterations(20)->Unit(benchmark::kMillisecond);

} // namespace
