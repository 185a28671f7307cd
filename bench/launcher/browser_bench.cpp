// The game browser's and the ranking viewer's frame cost against the 16 ms redraw period, drawn with
// SDL's software renderer at W = 1280. Every turn draws one frame and is one iteration: a queued event
// keeps the waits from sleeping.
#include <benchmark/benchmark.h>

#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "bench/launcher/launcher_bench_window.h"
#include "tests/launcher/solid_art.h"

namespace {

std::vector<std::string> game_names(int n)
{
    std::vector<std::string> items;
    for (int i = 0; i < n; ++i) items.push_back("Game number " + std::to_string(i) + "  [set" + std::to_string(i) + "]");
    return items;
}

// The software renderer presents through the X server's shared memory, not through a GL framebuffer,
// which on a machine without a GPU would measure the GL rasteriser instead.
std::unique_ptr<launcher_menu> software_menu()
{
    SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
    return make_menu();
}

void report(benchmark::State& state, std::chrono::steady_clock::time_point start, std::int64_t frames)
{
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    state.counters["frame_of_16ms"] = frames > 0 ? seconds / static_cast<double>(frames) / 0.016 : 0;
}

// A description that runs past the width of the screen: 576 characters.
std::string scrolling_description()
{
    std::string description;
    for (int i = 0; i < 8; ++i) description += "A long description of the game that runs past the width of the screen. ";
    return description;
}

struct frame_run {
    std::int64_t frames = 0;
    double seconds = 0;
    double per_frame() const { return frames > 0 ? seconds / static_cast<double>(frames) : 0; }
};

// Backdrop, box art, marquee, snap and one more picture, with this description on every game; one
// frame per turn while `more` says so.
frame_run cover_flow_frames(launcher_menu& menu, const std::string& description, const std::function<bool()>& more)
{
    const solid_art backdrop(1920, 1080, 40, 60, 90), box(600, 800, 200, 40, 40), marquee(800, 200, 40, 200, 40),
        snap(640, 480, 40, 40, 200), flyer(500, 700, 200, 200, 40);
    const std::vector<std::string> items = game_names(12);
    const std::vector<std::string> descriptions(items.size(), description);
    const auto art = [&](std::int32_t) {
        coverflow_art a;
        a.backdrop = backdrop.view();
        a.box_art = box.view();
        a.marquee = marquee.view();
        a.screen_snap = snap.view();
        a.more.push_back({flyer.view(), "FLYER"});
        a.facts = {"Namco", "1993", "System 22", ""};
        return a;
    };
    frame_run run;
    const auto start = std::chrono::steady_clock::now();
    menu.browse_coverflow("Library", "", items, "Back", 3, {},
                          [&] {
                              ++run.frames;
                              poke();
                              return true;
                          },
                          [&] { return !more(); }, true, nullptr, true, false, true, art, &descriptions);
    run.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    return run;
}

void BM_CoverFlowFrame(benchmark::State& state)
{
    auto menu = software_menu();
    if (!menu->ready()) {
        state.SkipWithError("no launcher window");
        return;
    }
    const frame_run run = cover_flow_frames(*menu, scrolling_description(), [&] { return state.KeepRunning(); });
    state.counters["frame_of_16ms"] = run.per_frame() / 0.016;
}
BENCHMARK(BM_CoverFlowFrame)->Unit(benchmark::kMillisecond);

// A description of 100 KB against the one above, drawn for as many frames in the same run:
// to_576_characters is the ratio of their frame costs.
void BM_CoverFlowFrameWithLongDescription(benchmark::State& state)
{
    auto menu = software_menu();
    if (!menu->ready()) {
        state.SkipWithError("no launcher window");
        return;
    }
    std::string description;
    while (description.size() < 100 * 1024) description += scrolling_description();
    description.resize(100 * 1024);
    const frame_run long_run = cover_flow_frames(*menu, description, [&] { return state.KeepRunning(); });
    state.counters["frame_of_16ms"] = long_run.per_frame() / 0.016;
    std::int64_t left = long_run.frames;
    const frame_run present = cover_flow_frames(*menu, scrolling_description(), [&] { return left-- > 0; });
    state.counters["to_576_characters"] = present.per_frame() > 0 ? long_run.per_frame() / present.per_frame() : 0;
}
BENCHMARK(BM_CoverFlowFrameWithLongDescription)->Unit(benchmark::kMillisecond);

// Fourteen tiles with art and tags on a page with a banner.
void BM_GridFrame(benchmark::State& state)
{
    auto menu = software_menu();
    if (!menu->ready()) {
        state.SkipWithError("no launcher window");
        return;
    }
    std::vector<solid_art> covers;
    for (int i = 0; i < 14; ++i)
        covers.emplace_back(300, 400, static_cast<std::uint8_t>(i * 17), 90, static_cast<std::uint8_t>(255 - i * 17));
    const solid_art banner(1000, 200, 240, 120, 10);
    const art_view banner_view = banner.view();
    const auto tiles = [&](std::int32_t i) {
        tile_art t;
        t.art = covers[static_cast<std::size_t>(i)].view();
        t.tag = i % 3 == 0 ? "NEW" : nullptr;
        t.tag_kind = i % 3;
        return t;
    };
    std::int64_t frames = 0;
    const auto start = std::chrono::steady_clock::now();
    menu->browse_coverflow("Library", "Pick a game to play", game_names(14), "Back", 5, tiles,
                           [&] {
                               ++frames;
                               poke();
                               return true;
                           },
                           [&] { return !state.KeepRunning(); }, true, &banner_view, true, false, false, {}, nullptr);
    report(state, start, frames);
}
BENCHMARK(BM_GridFrame)->Unit(benchmark::kMillisecond);

// A page of ten ranked rows with details and a note, mid-animation.
void BM_RankingFrame(benchmark::State& state)
{
    auto menu = software_menu();
    if (!menu->ready()) {
        state.SkipWithError("no launcher window");
        return;
    }
    browse_page page{"Ridge Racer", "System 22", {}, {{"Played", "124 times"}, {"Best lap", "0:41.20"}},
                     "Scores read from the game's own table."};
    for (int r = 1; r <= 10; ++r) page.rows.push_back({r, "Player " + std::to_string(r), std::to_string(90000 - r * 777)});
    // The clock is read once per frame: it keeps the wait from sleeping and keeps the rows sliding.
    std::uint64_t now = 0;
    launcher_menu::set_clock([&] {
        poke();
        now = (now + 7) % 1400;
        return now;
    });
    std::int64_t frames = 0;
    bool done = false;
    launcher_menu::set_screen_observer([&](const launcher_screen_record&) {
        if (done) return;
        ++frames;
        if (state.KeepRunning()) return;
        done = true;
        SDL_Event e{};
        e.type = SDL_EVENT_QUIT;
        SDL_PushEvent(&e);
    });
    const auto start = std::chrono::steady_clock::now();
    menu->browse_pages("Back", "Hall of Fame", 3, [&](std::int32_t) { return page; }, 0);
    report(state, start, frames);
    launcher_menu::set_screen_observer({});
    launcher_menu::set_clock({});
}
BENCHMARK(BM_RankingFrame)->Unit(benchmark::kMillisecond);

} // namespace
