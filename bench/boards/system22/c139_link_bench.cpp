// The C139 link's once-a-frame cost when nothing is linked: one keep-alive sent to a port nobody
// holds and an empty receive. Its budget is a small share of a 16.7 ms frame.
#include <benchmark/benchmark.h>

#include "boards/system22/c139_link.h"

#include <map>
#include <memory>
#include <string>

namespace {

void BM_C139IdleExchange(benchmark::State& state)
{
    const std::map<std::string, std::string> values{{"SYSTEM22_C139_LOCAL_PORT", "17632"},
                                                    {"SYSTEM22_C139_PEER_PORT", "17633"}};
    auto bus = std::make_unique<system22_bus>();
    c139_link link;
    const bool opened = link.open(
        *bus,
        [&](const char* name) -> std::optional<std::string> {
            const auto found = values.find(name);
            return found == values.end() ? std::nullopt : std::optional<std::string>(found->second);
        },
        1);
    if (!opened || link.node() == 0) {
        state.SkipWithError("UDP 17632 is not free");
        return;
    }
    for (auto _ : state)
        link.exchange(*bus);
    benchmark::DoNotOptimize(link.frame_counter());
}
BENCHMARK(BM_C139IdleExchange)->Unit(benchmark::kMicrosecond);

}  // namespace
