// The lobby thread's cost: CPU over real time idle and with a game chosen, the share of a
// 20,000 datagram/s data stream that reaches the handler, and memory under a spoofed-id flood.
// Peers are raw sockets on 127.0.0.1 seeded as remote peers; network play stays off.
#include "net/multiplayer_lobby.h"
#include "net/udp_socket.h"

#include "../../tests/net/lobby_test_kit.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <ctime>
#include <fstream>

namespace {

using namespace lobby_kit;

double process_cpu_seconds()
{
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

double real_seconds()
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

long resident_kb()
{
    std::ifstream statm("/proc/self/statm");
    long pages = 0, resident = 0;
    statm >> pages >> resident;
    return resident * (sysconf(_SC_PAGESIZE) / 1024);
}

// Lobby CPU over one second of real time while `keep_alive` runs every 200 ms on this thread.
double cpu_over_real(const std::function<void()>& keep_alive)
{
    const double cpu0 = process_cpu_seconds(), real0 = real_seconds();
    for (int i = 0; i < 5; ++i) {
        keep_alive();
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
    return (process_cpu_seconds() - cpu0) / (real_seconds() - real0);
}

void BM_LobbyThreadIdle(benchmark::State& state)
{
    multiplayer_lobby lobby;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    double ratio = 0;
    for (auto _ : state) ratio = cpu_over_real([] {});
    state.counters["cpu_over_real"] = ratio;
}
BENCHMARK(BM_LobbyThreadIdle)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);

void BM_LobbyThreadGameChosen(benchmark::State& state)
{
    raw_peer host;
    multiplayer_lobby lobby;
    lobby.set_remote_peers({{loopback(), host.port()}});
    const uint16_t port = host.wait_for_lobby();
    announce_fields invite{.id = 9001, .invite = 1};
    eventually([&] { host.send(announce(invite), port); return lobby.invitation().has_value(); }, 2000);
    lobby.answer_invitation(true);
    invite.given = 2;
    invite.counter = 1;
    invite.game = "ridgerac";
    eventually([&] { host.send(announce(invite), port); return lobby.has_launch_game(); }, 2000);
    if (!lobby.has_launch_game()) state.SkipWithError("no game chosen");
    double ratio = 0;
    for (auto _ : state)
        ratio = cpu_over_real([&] {
            host.send(announce(invite), port);
            host.collect(0);
        });
    state.counters["cpu_over_real"] = ratio;
}
BENCHMARK(BM_LobbyThreadGameChosen)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);

// How soon an invitation is answered and numbered, and a game choice taken, between two lobbies on this
// computer (each the other's seeded remote peer), against the announce period measured in the same run:
// steps that go out at once take a small share of it, one left to the timer most of it.
void BM_LobbyHandshake(benchmark::State& state)
{
    using clock = std::chrono::steady_clock;
    const auto in_ms = [](clock::duration took) { return std::chrono::duration<double, std::milli>(took).count(); };
    double period_ms = 0;
    {
        raw_peer raw;
        multiplayer_lobby lobby{{}, private_port};
        lobby.set_remote_peers({{loopback(), raw.port()}});
        const uint16_t port = raw.wait_for_lobby();
        eventually([&] { raw.send(announce({.id = 77}), port); return !lobby.peers().empty(); }, 2000);
        raw.collect(50);
        std::vector<clock::time_point> rounds;
        while (rounds.size() < 11) {
            raw.send(announce({.id = 77}), port);
            if (auto got = raw.receive(20); got && got->is("WAL1")) rounds.push_back(clock::now());
        }
        period_ms = in_ms(rounds.back() - rounds.front()) / double(rounds.size() - 1);
    }
    multiplayer_lobby a{{}, private_port}, b{{}, private_port};
    eventually([&] { return a.bound_port() != 0 && b.bound_port() != 0; }, 2000);
    a.set_remote_peers({{loopback(), b.bound_port()}});
    b.set_remote_peers({{loopback(), a.bound_port()}});
    eventually([&] { return !a.peers().empty() && !b.peers().empty(); }, 5000);
    std::vector<double> answers, choices;
    for (auto _ : state) {
        for (int round = 0; round < 10; ++round) {
            // A new phase of the period each time; the clears' news takes the period's extra round, as when a
            // session ends and the next invitation follows at once.
            std::this_thread::sleep_for(std::chrono::milliseconds(230));
            a.clear_game_choice();
            b.clear_game_choice();
            // Ask Everyone asks the machines free to ask: b is, once its announce after the game has come.
            eventually([&] {
                const auto peers = a.peers();
                return !peers.empty() && peers.front().ready == 0;
            }, 5000);
            const auto asked = clock::now();
            a.invite_all();
            if (!eventually([&] { return b.invitation().has_value(); }, 5000)) state.SkipWithError("no invitation");
            b.answer_invitation(true);
            if (!eventually([&] { return a.player_number() == 1 && b.player_number() == 2; }, 5000))
                state.SkipWithError("not numbered");
            answers.push_back(in_ms(clock::now() - asked));
            const auto chosen = clock::now();
            a.choose_game("ridgerac", 2);
            if (!eventually([&] { return b.has_launch_game(); }, 5000)) state.SkipWithError("no game taken");
            choices.push_back(in_ms(clock::now() - chosen));
            b.take_launch_game();
        }
    }
    const auto median = [](std::vector<double> values) {
        std::nth_element(values.begin(), values.begin() + values.size() / 2, values.end());
        return values.empty() ? 0.0 : values[values.size() / 2];
    };
    state.counters["period_ms"] = period_ms;
    state.counters["answer_over_period"] = median(answers) / period_ms;
    state.counters["choice_over_period"] = median(choices) / period_ms;
    if (!answers.empty())
        state.counters["slowest_answer_over_period"] = *std::max_element(answers.begin(), answers.end()) / period_ms;
}
BENCHMARK(BM_LobbyHandshake)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);

void BM_DataStreamAt20000PerSecond(benchmark::State& state)
{
    raw_peer guest;
    multiplayer_lobby lobby;
    std::atomic<long> handled{0};
    lobby.set_message_handler([&](const void*, std::size_t) { handled.fetch_add(1); });
    lobby.set_remote_peers({{loopback(), guest.port()}});
    const uint16_t port = guest.wait_for_lobby();
    eventually([&] { guest.send(announce({.id = 77}), port); return !lobby.peers().empty(); }, 2000);
    const auto datagram = data_datagram(77, std::vector<uint8_t>(64, 1), 64);
    long sent = 0;
    double seconds = 0;
    for (auto _ : state) {
        const double start = real_seconds();
        for (int ms = 0; ms < 1000; ++ms) {  // 20 every millisecond
            for (int i = 0; i < 20; ++i) guest.send(datagram, port);
            sent += 20;
            if (ms % 200 == 0) guest.send(announce({.id = 77}), port);
            std::this_thread::sleep_until(std::chrono::steady_clock::now() + std::chrono::microseconds(
                                              std::max(0L, long((start + (ms + 1) * 1e-3 - real_seconds()) * 1e6))));
        }
        seconds = real_seconds() - start;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    state.counters["delivered_share"] = double(handled.load()) / double(sent);
    state.counters["sent_per_second"] = double(sent) / seconds;
}
BENCHMARK(BM_DataStreamAt20000PerSecond)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);

void BM_SpoofedIdFlood(benchmark::State& state)
{
    raw_peer raw;
    multiplayer_lobby lobby;
    lobby.set_remote_peers({{loopback(), raw.port()}});
    const uint16_t port = raw.wait_for_lobby();
    auto flood = [&](uint64_t from, uint64_t count) {
        for (uint64_t id = from; id < from + count; ++id) {
            // Made-up ids never carry back the lobby's token: each is sent as it stands.
            raw.send_once(announce({.id = id, .name = "spoof"}), port);
            raw.send_once(lines_datagram(id, 0, "spoofed line\n"), port);
            if (id % 64 == 0) {
                std::this_thread::sleep_for(std::chrono::microseconds(200));
                raw.collect(0);
            }
        }
    };
    flood(1, 20000);
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    const long before = resident_kb();
    for (auto _ : state) flood(1'000'000, 100000);
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    state.counters["resident_growth_kb"] = double(resident_kb() - before);
    state.counters["peers"] = double(lobby.peers().size());
}
BENCHMARK(BM_SpoofedIdFlood)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);

} // namespace
