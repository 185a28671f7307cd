// The Network Play lobby's poll: a fresh digest of a lobby of 8 peers compared with the one the page
// was built from, against a thousandth of the screens' 60 ms poll period.
#include <benchmark/benchmark.h>

#include "launcher/lobby_checks.h"
#include "tests/launcher/network_fakes.h"

namespace {

constexpr double poll_budget_s = 0.060 / 1000;

void BM_LobbyDigestPoll(benchmark::State& state)
{
    fake_lobby lobby;
    for (int i = 0; i < 8; ++i) {
        lobby_peer peer;
        peer.id = static_cast<std::uint64_t>(i + 1);
        peer.name = "Cabinet in hall " + std::to_string(i);  // 23 characters at most on the wire
        peer.address_text = "192.168.10." + std::to_string(20 + i);
        peer.invite = static_cast<std::uint8_t>(i % 4);
        peer.player_number = i % 3;
        peer.has_logs = i % 2 == 0;
        lobby.peer_list.push_back(peer);
    }
    lobby.player = 1;
    lobby.machines = 3;
    lobby.hosting = true;
    const lobby_peer_digest drawn = make_lobby_peer_digest(lobby);
    for (auto _ : state) benchmark::DoNotOptimize(lobby_peer_digest_changed(lobby, drawn));
    state.counters["poll_vs_budget"] = benchmark::Counter(
        static_cast<double>(state.iterations()) * poll_budget_s, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_LobbyDigestPoll);

}  // namespace
