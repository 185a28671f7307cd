// The top of a launcher loop turn (installed games to the LAN lobby and the online client, the lobby's
// facts, the status line) over a library of 46 archives, against a third of the screens' 60 ms poll
// period; and one screen poll against a thousandth of it.
#include <benchmark/benchmark.h>

#include "launcher/lobby_checks.h"
#include "tests/catalog/library_fixture.h"
#include "tests/launcher/network_fakes.h"

namespace {

constexpr double turn_budget_s = 0.060 / 3;
constexpr double poll_budget_s = 0.060 / 1000;

std::vector<rom_choice> forty_six_archives(const std::filesystem::path& folder)
{
    std::vector<rom_choice> library;
    for (const auto& path : library_fixture::write_game_archives(folder))
        library.push_back({path.string(), path.stem().string(), board_type::system22, ""});
    while (library.size() < 46) library.push_back(library.front());
    library.resize(46);
    return library;
}

void BM_LoopTurnTop(benchmark::State& state)
{
    rom_fixture::temp_home home;
    const std::vector<rom_choice> library = forty_six_archives(home.root());
    fake_lobby lobby;
    fake_online online;
    online.current = 4;
    online.name = "Ana";
    for (auto _ : state) {
        benchmark::DoNotOptimize(lobby_games(library));
        online.set_installed_games(installed_set_names(library));
        benchmark::DoNotOptimize(lobby.found_machines() + lobby.network_play_enabled() + lobby.peers().size());
        benchmark::DoNotOptimize(lobby_status_text(&online, 0, &lobby));
    }
    state.counters["turn_vs_budget"] = benchmark::Counter(
        static_cast<double>(state.iterations()) * turn_budget_s, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_LoopTurnTop)->Unit(benchmark::kMillisecond);

void BM_GridPoll(benchmark::State& state)
{
    fake_lobby lobby;
    lobby.peer_list.resize(4);
    for (auto _ : state) benchmark::DoNotOptimize(launch_or_invitation_arrived(&lobby));
    state.counters["poll_vs_budget"] = benchmark::Counter(
        static_cast<double>(state.iterations()) * poll_budget_s, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_GridPoll);

}  // namespace
