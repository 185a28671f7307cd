// A library page rebuilt from the browser's caches must cost at most 0.05 of its first build
// (statistics, identification, descriptions and grid art). The 46 fixture games are grouped by
// publisher; the scripted window steps through every group and back to the first one.
#include "config/settings.h"
#include "launcher/library_grid.h"
#include "romset/catalogue.h"
#include "tests/catalog/library_fixture.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>

namespace fs = std::filesystem;

namespace {

using bench_clock = std::chrono::steady_clock;

class timed_menu : public launcher_menu {
public:
    int32_t steps = 0;
    std::vector<bench_clock::time_point> shown;

    int32_t browse_coverflow(const std::string&, const std::string&, const std::vector<std::string>&, const std::string&,
                             int32_t, const std::function<tile_art(int32_t)>&, const std::function<bool()>&,
                             const std::function<bool()>&, bool, const art_view*, bool, bool, bool,
                             const std::function<coverflow_art(int32_t)>&, const std::vector<std::string>*,
                             const std::function<std::string(int32_t)>&) override
    {
        shown.push_back(bench_clock::now());
        return static_cast<int32_t>(shown.size()) <= steps ? browse_next_page : browse_cancelled;
    }
};

void page_rebuild(benchmark::State& state)
{
    unsetenv("DISPLAY");
    unsetenv("WAYLAND_DISPLAY");
    setenv("VELK_ARTWORK_BASE_URL", "http://127.0.0.1:9", 1);
    rom_fixture::temp_home home;
    std::vector<rom_choice> games;
    for (const fs::path& path : library_fixture::write_game_archives(home.root() / "roms")) {
        const game_catalogue_entry* entry = find_game(path.stem().string());
        games.push_back({path.string(), entry ? entry->title : "?", entry ? entry->board : board_type::system22,
                         entry ? entry->publisher : ""});
    }
    std::size_t groups = 0;
    {
        std::set<std::string> publishers;
        for (const rom_choice& game : games) publishers.insert(game.publisher.substr(0, game.publisher.find(" / ")));
        groups = publishers.size();
    }
    emulator_settings settings = load_settings();
    settings.browse_group = "publisher";
    save_settings(settings);
    timed_menu menu;
    banner::library banners;
    std::map<std::string, banner::banner_image> images;
    double first = 0, rebuild = 0;
    for (auto _ : state) {
        menu.shown.clear();
        menu.steps = static_cast<int32_t>(groups);
        const auto start = bench_clock::now();
        browse_library_grid(menu, games, banners, images, "All Games", {}, nullptr, {}, "Back", {});
        first += std::chrono::duration<double>(menu.shown.front() - start).count();
        // The last step comes back to the first page: every picture and text is cached by then.
        rebuild += std::chrono::duration<double>(menu.shown.back() - menu.shown[menu.shown.size() - 2]).count();
    }
    const double ratio = rebuild / first;
    state.counters["groups"] = static_cast<double>(groups);
    state.counters["ratio"] = ratio;
    if (ratio > 0.05) state.SkipWithError("a rebuild from the caches costs more than 0.05 of the first build");
}
BENCHMARK(page_rebuild)->Iterations(5)->Unit(benchmark::kMillisecond);

}  // namespace
