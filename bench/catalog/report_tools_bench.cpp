// The report tools as whole processes: each must finish well under 100 ms.
#include "tests/catalog/rom_fixture.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <string>

namespace {

void run_tool(benchmark::State& state, const std::string& arguments)
{
    rom_fixture::temp_home home;
    // Appended piece by piece: GCC 12 warns falsely (-Warray-bounds) on the chain of + it inlines.
    std::string command = "'";
    command += VELK_BINARY;
    command += "' " + arguments + " >/dev/null 2>&1 </dev/null";
    for (auto _ : state)
        if (std::system(command.c_str()) != 0)
            state.SkipWithError("the tool failed");
}

}  // namespace

BENCHMARK_CAPTURE(run_tool, list_roms, std::string("--list-roms"))->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(run_tool, catalogue_json, std::string("--catalogue-json"))->Unit(benchmark::kMillisecond);
