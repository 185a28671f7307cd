// The game browser's and the ranking viewer's frame cost against the 16 ms redraw period, drawn with
// SDL's software renderer at W = 1280. Every turn draws one frame and is one iteration: a queued event
// keeps the waits from sleeping.
#include <benchmark/benchmark.h>

#include <dirent.h>
#include <malloc.h>
#include <pthread.h>
#include <sched.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "bench/launcher/launcher_bench_window.h"
#include "catalog/identify.h"
#include "config/settings.h"
#include "launcher/library_grid.h"
#include "romset/catalogue.h"
#include "tests/catalog/library_fixture.h"
#include "tests/launcher/solid_art.h"
#include "tests/media/artwork_png.h"
#include "tests/support/launcher_test_seams.h"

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
    set_launcher_clock([&] {
        poke();
        now = (now + 7) % 1400;
        return now;
    });
    std::int64_t frames = 0;
    bool done = false;
    set_screen_observer([&](const launcher_screen_record&) {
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
    set_screen_observer({});
    set_launcher_clock({});
}
BENCHMARK(BM_RankingFrame)->Unit(benchmark::kMillisecond);

// ---- One pass over the library's grid and cover flow with box art of two sizes ----

namespace fs = std::filesystem;

// The largest resident size since the last reset, in bytes.
double peak_resident_bytes()
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmHWM:", 0) == 0) return std::stod(line.substr(6)) * 1024;
    return 0;
}

void reset_peak_resident()
{
    malloc_trim(0);
    std::ofstream("/proc/self/clear_refs") << "5";
}

void push_key(SDL_Keycode key)
{
    SDL_Event e{};
    e.type = SDL_EVENT_KEY_DOWN;
    e.key.key = key;
    e.key.down = true;
    SDL_PushEvent(&e);
}

struct library_pass {
    double peak_bytes = 0;
    double longest_frame = 0;      // seconds from a page or step asked for to the frame showing it
    double longest_frame_cpu = 0;  // the drawing thread's own time in it (what a busy machine leaves out)
    int frames = 0;
    std::vector<double> grid_steps;  // seconds from each step pressed on the grid to the frame showing it
};

double thread_cpu_seconds()
{
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

// The grid: one step right across every tile, then back, each pressed once the last one shows.
// The cover flow: one step right each time the game's box art and backdrop are on screen. Both
// browse the whole library as one run of tiles.
library_pass browse_library_once(launcher_menu& menu, const std::vector<rom_choice>& games,
                                 const std::vector<bool>& with_picture_by_tile,
                                 const std::vector<const char*>& styles = {"box2d", "coverflow"},
                                 const std::function<void()>& each_turn = {})
{
    library_pass pass;
    const auto n = static_cast<std::int32_t>(with_picture_by_tile.size());
    using clock = std::chrono::steady_clock;
    // A frame is the time from a page being asked for, or a step being pressed, to the first frame
    // presented that shows it: the same count of them in every pass, whatever else is drawn.
    clock::time_point asked_at{};
    double asked_cpu = 0;
    std::int32_t awaited = -1;
    bool stepped = false;  // the awaited frame answers a step, not a page
    launcher_screen_record latest;
    bool backdrop_shown = false;
    set_screen_observer([&](const launcher_screen_record& record) {
        latest = record;
        ++pass.frames;
        if (awaited >= 0 && record.selected == awaited) {
            pass.longest_frame =
                std::max(pass.longest_frame, std::chrono::duration<double>(clock::now() - asked_at).count());
            pass.longest_frame_cpu = std::max(pass.longest_frame_cpu, thread_cpu_seconds() - asked_cpu);
            if (stepped && record.screen == "browse_grid")
                pass.grid_steps.push_back(std::chrono::duration<double>(clock::now() - asked_at).count());
            awaited = -1;
            poke();  // the next step is pressed at once
        }
        // The box art doubles as the backdrop (the background lookup searches every folder): the
        // screen's top right corner shows it through the dim.
        backdrop_shown = false;
        if (record.screen == "browse_coverflow" &&
            std::find(record.rows.begin(), record.rows.end(), "BOX") != record.rows.end()) {
            const std::vector<std::uint8_t> frame = read_launcher_frame();
            const std::size_t w = frame.size() / 4 / 720;
            if (w > 8) backdrop_shown = frame[(w * 4 + w - 5) * 4 + 2] > 20;  // row 4, column w - 5, blue
        }
    });
    const auto ask = [&](std::int32_t selection, bool step) {
        stepped = step;
        asked_at = clock::now();
        asked_cpu = thread_cpu_seconds();
        awaited = selection;
    };
    reset_peak_resident();
    banner::library banners;
    std::map<std::string, banner::banner_image> banner_images;
    for (const char* style : styles) {
        emulator_settings settings = load_settings();
        settings.media_artwork_category = style;
        settings.browse_group = "none";
        save_settings(settings);
        const bool carousel = std::string(style) == "coverflow";
        std::int32_t selection = 0, steps = 0;
        bool leaving = false;
        latest = {};
        SDL_FlushEvents(SDL_EVENT_FIRST, SDL_EVENT_LAST);
        const auto step = [&](SDL_Keycode key, std::int32_t to) {
            ask(to, true);
            selection = to;
            push_key(key);
        };
        const auto tick = [&] {
            if (each_turn) each_turn();
            if (leaving || awaited >= 0) return;
            if (!carousel) {
                // Right across every tile, then back.
                if (steps >= 2 * (n - 1)) {
                    push_key(SDLK_ESCAPE);
                    leaving = true;
                } else if (steps++ < n - 1) {
                    step(SDLK_RIGHT, selection + 1);
                } else {
                    step(SDLK_LEFT, selection - 1);
                }
                return;
            }
            // On once the game's box art shows (at once for a game without).
            const bool shown = !with_picture_by_tile[static_cast<std::size_t>(selection)] ||
                               (latest.selected == selection && backdrop_shown);
            if (!shown) return;
            if (selection == n - 1) {
                push_key(SDLK_ESCAPE);
                leaving = true;
            } else {
                step(SDLK_RIGHT, selection + 1);
            }
        };
        ask(0, false);  // the page itself
        browse_library_grid(menu, games, banners, banner_images, "All Games", {}, nullptr, {}, "Back", tick);
    }
    set_screen_observer({});
    pass.peak_bytes = peak_resident_bytes();
    return pass;
}

// The library fixture's games in a home of their own, the first 30 recognised ones with box art,
// and a window to browse them in.
struct pictured_library {
    rom_fixture::temp_home home;
    std::unique_ptr<launcher_menu> menu;
    std::vector<rom_choice> games;
    std::vector<std::string> pictured;

    pictured_library()
    {
        setenv("VELK_ARTWORK_BASE_URL", "http://127.0.0.1:9", 1);
        menu = software_menu();
        for (const fs::path& path : library_fixture::write_game_archives(home.root() / "roms")) {
            const game_catalogue_entry* entry = find_game(path.stem().string());
            games.push_back({path.string(), entry ? entry->title : path.stem().string(),
                             entry ? entry->board : board_type::system22, entry ? entry->publisher : ""});
            if (pictured.size() < 30 && identify_rom_set(games.back())) pictured.push_back(path.stem().string());
        }
    }
    // Box art of side x side pixels for each pictured game; none at side 0.
    void lay_out(int side) const
    {
        const fs::path box2d = home.data() / "VELK" / "media" / "box2d";
        fs::remove_all(box2d);
        fs::create_directories(box2d);
        if (side == 0) return;
        const std::string png = artwork_png::solid(side, side, static_cast<std::uint8_t>(side % 251));
        for (const std::string& name : pictured) std::ofstream(box2d / (name + ".png"), std::ios::binary) << png;
    }
};

// 30 box-art pictures of 4096 x 4096 against the same pass with 1000 x 1000 ones, in one run:
// peak memory within 1.5 times and the longest frame within 2 times.
void BM_LibraryPassWith4kBoxArt(benchmark::State& state)
{
    const pictured_library library;
    if (!library.menu->ready()) {
        state.SkipWithError("no launcher window");
        return;
    }
    const std::vector<rom_choice>& games = library.games;
    const std::vector<std::string>& pictured = library.pictured;
    launcher_menu* const menu = library.menu.get();
    const auto lay_out = [&](int side) { library.lay_out(side); };
    // The tiles in the browser's order (labels ascending, stable), and which of them have a picture.
    std::vector<std::size_t> order(games.size());
    for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
    std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) { return games[a].label < games[b].label; });
    std::vector<bool> with_picture;
    for (const std::size_t i : order)
        with_picture.push_back(std::find(pictured.begin(), pictured.end(), fs::path(games[i].path).stem().string()) !=
                               pictured.end());
    // A first pass warms the window's fonts and caches; then each size twice, taking the better
    // longest frame of the two (a busy machine may stall any frame) and the higher peak.
    library_pass small, large;
    const auto better = [](library_pass& kept, const library_pass& next) {
        kept.longest_frame = std::min(kept.longest_frame, next.longest_frame);
        kept.longest_frame_cpu = std::min(kept.longest_frame_cpu, next.longest_frame_cpu);
        kept.peak_bytes = std::max(kept.peak_bytes, next.peak_bytes);
        kept.frames += next.frames;
    };
    for (auto _ : state) {
        lay_out(1000);
        browse_library_once(*menu, games, with_picture);
        small = browse_library_once(*menu, games, with_picture);
        lay_out(4096);
        large = browse_library_once(*menu, games, with_picture);
        lay_out(1000);
        better(small, browse_library_once(*menu, games, with_picture));
        lay_out(4096);
        better(large, browse_library_once(*menu, games, with_picture));
    }
    const double memory_ratio = small.peak_bytes > 0 ? large.peak_bytes / small.peak_bytes : 0;
    const double frame_ratio = small.longest_frame > 0 ? large.longest_frame / small.longest_frame : 0;
    state.counters["pictures"] = static_cast<double>(pictured.size());
    state.counters["peak_MB_1000"] = small.peak_bytes / 1e6;
    state.counters["peak_MB_4096"] = large.peak_bytes / 1e6;
    state.counters["longest_frame_ms_1000"] = small.longest_frame * 1e3;
    state.counters["longest_frame_ms_4096"] = large.longest_frame * 1e3;
    state.counters["longest_frame_cpu_ms_1000"] = small.longest_frame_cpu * 1e3;
    state.counters["longest_frame_cpu_ms_4096"] = large.longest_frame_cpu * 1e3;
    state.counters["peak_memory_ratio"] = memory_ratio;
    state.counters["longest_frame_ratio"] = frame_ratio;
    // A missed target drops the counters, so its message carries the figures.
    char figures[256];
    std::snprintf(figures, sizeof figures,
                  "peak %.0f against %.0f MB, longest frame %.1f against %.1f ms (drawing thread %.1f against %.1f)",
                  large.peak_bytes / 1e6, small.peak_bytes / 1e6, large.longest_frame * 1e3, small.longest_frame * 1e3,
                  large.longest_frame_cpu * 1e3, small.longest_frame_cpu * 1e3);
    if (memory_ratio > 1.5)
        state.SkipWithError((std::string("4096 x 4096 pictures take more than 1.5 times the memory: ") + figures).c_str());
    else if (frame_ratio > 2)
        state.SkipWithError(
            (std::string("4096 x 4096 pictures make the longest frame more than 2 times longer: ") + figures).c_str());
}
BENCHMARK(BM_LibraryPassWith4kBoxArt)->Iterations(1)->Unit(benchmark::kMillisecond);

// The value at fraction q of the sorted values (nearest rank): 0.5 the median, 0.95 the 95th percentile.
double quantile_of(std::vector<double> values, double q)
{
    if (values.empty()) return 0;
    std::sort(values.begin(), values.end());
    const auto rank = static_cast<std::size_t>(std::ceil(q * static_cast<double>(values.size())));
    return values[std::clamp<std::size_t>(rank, 1, values.size()) - 1];
}

// The drawing thread (this one) on the first CPU this process may use, and every other thread of the
// process on the rest, so that the picture worker never takes the drawing thread's core; both as they
// were when this ends. A thread starts with its starter's CPUs (the picture worker with the drawing
// thread's, on its first job), so `move_others` is called every turn. With one CPU allowed, nothing
// is moved and they share it.
class cores_apart {
public:
    cores_apart()
    {
        CPU_ZERO(&allowed_);
        CPU_ZERO(&drawing_);
        CPU_ZERO(&others_);
        if (sched_getaffinity(0, sizeof allowed_, &allowed_) != 0) return;
        for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu) {
            if (!CPU_ISSET(cpu, &allowed_)) continue;
            if (drawing_cpu_ < 0) {
                drawing_cpu_ = cpu;
                CPU_SET(cpu, &drawing_);
            } else {
                CPU_SET(cpu, &others_);
                others_text_ += (others_text_.empty() ? "" : ",") + std::to_string(cpu);
            }
        }
        apart_ = CPU_COUNT(&others_) > 0 && pthread_setaffinity_np(pthread_self(), sizeof drawing_, &drawing_) == 0;
        if (apart_) move_others();
    }
    ~cores_apart()
    {
        if (!apart_) return;
        each_other_thread([&](pid_t thread) { sched_setaffinity(thread, sizeof allowed_, &allowed_); });
        pthread_setaffinity_np(pthread_self(), sizeof allowed_, &allowed_);
    }
    cores_apart(const cores_apart&) = delete;
    cores_apart& operator=(const cores_apart&) = delete;

    void move_others()
    {
        if (!apart_) return;
        each_other_thread([&](pid_t thread) {
            cpu_set_t now;
            CPU_ZERO(&now);
            if (sched_getaffinity(thread, sizeof now, &now) == 0 && !CPU_EQUAL(&now, &others_))
                sched_setaffinity(thread, sizeof others_, &others_);
        });
    }
    bool apart() const { return apart_; }
    // What the bench's output says of it.
    std::string said() const
    {
        if (apart_) return "drawing thread on CPU " + std::to_string(drawing_cpu_) + ", picture worker and other threads on CPU " + others_text_;
        return "one CPU allowed (" + std::to_string(drawing_cpu_) +
               "): the picture worker shares the drawing thread's core, so the steps are not judged";
    }

private:
    template <class Each>
    static void each_other_thread(Each&& each)
    {
        DIR* tasks = opendir("/proc/self/task");
        if (!tasks) return;
        const pid_t self = gettid();
        while (const dirent* entry = readdir(tasks)) {
            const auto thread = static_cast<pid_t>(std::atoi(entry->d_name));
            if (thread > 0 && thread != self) each(thread);
        }
        closedir(tasks);
    }

    cpu_set_t allowed_, drawing_, others_;
    int drawing_cpu_ = -1;
    std::string others_text_;
    bool apart_ = false;
};

// Grid steps across the library and back with 30 box-art pictures of 4096 x 4096 against the same
// steps without any picture, in one run: the median and the 95th percentile step within 1.2 times,
// with the drawing thread and the picture worker on CPUs of their own (not judged where only one
// CPU is allowed: the worker's decodes then take the drawing thread's time). The longest step is
// reported, not judged: one stall of a busy host decides it.
void BM_GridStepWith4kBoxArt(benchmark::State& state)
{
    cores_apart cores;
    const auto move_others = [&] { cores.move_others(); };
    const pictured_library library;
    if (!library.menu->ready()) {
        state.SkipWithError("no launcher window");
        return;
    }
    const std::vector<bool> tiles(library.games.size(), false);  // the grid waits for no picture
    // A first pass warms the window's fonts; then each case twice, the better figures of the two kept
    // (a busy machine may stall any step).
    struct step_figures {
        double median = 0, p95 = 0, longest = 0;
        std::size_t steps = 0;
    };
    step_figures none, large;
    const auto keep = [](step_figures& kept, const library_pass& pass, bool first) {
        const std::vector<double>& steps = pass.grid_steps;
        const double m = quantile_of(steps, 0.5), p = quantile_of(steps, 0.95);
        const double l = steps.empty() ? 0 : *std::max_element(steps.begin(), steps.end());
        kept.median = first ? m : std::min(kept.median, m);
        kept.p95 = first ? p : std::min(kept.p95, p);
        kept.longest = first ? l : std::min(kept.longest, l);
        kept.steps = steps.size();
    };
    for (auto _ : state) {
        library.lay_out(0);
        browse_library_once(*library.menu, library.games, tiles, {"box2d"}, move_others);
        for (const bool first : {true, false}) {
            library.lay_out(0);
            keep(none, browse_library_once(*library.menu, library.games, tiles, {"box2d"}, move_others), first);
            library.lay_out(4096);
            keep(large, browse_library_once(*library.menu, library.games, tiles, {"box2d"}, move_others), first);
        }
    }
    const auto ratio = [](double value, double base) { return base > 0 ? value / base : 0; };
    const double median_ratio = ratio(large.median, none.median);
    const double p95_ratio = ratio(large.p95, none.p95);
    const double longest_ratio = ratio(large.longest, none.longest);
    state.counters["pictures"] = static_cast<double>(library.pictured.size());
    state.counters["steps"] = static_cast<double>(large.steps);
    state.counters["step_median_ms_none"] = none.median * 1e3;
    state.counters["step_median_ms_4096"] = large.median * 1e3;
    state.counters["step_p95_ms_none"] = none.p95 * 1e3;
    state.counters["step_p95_ms_4096"] = large.p95 * 1e3;
    state.counters["step_longest_ms_none"] = none.longest * 1e3;
    state.counters["step_longest_ms_4096"] = large.longest * 1e3;
    state.counters["step_median_ratio"] = median_ratio;
    state.counters["step_p95_ratio"] = p95_ratio;
    state.counters["step_longest_ratio"] = longest_ratio;
    // A missed target drops the counters, so its message carries the figures.
    char figures[256];
    std::snprintf(figures, sizeof figures,
                  "median %.2f against %.2f ms, 95th percentile %.2f against %.2f ms (longest %.2f against %.2f ms)",
                  large.median * 1e3, none.median * 1e3, large.p95 * 1e3, none.p95 * 1e3, large.longest * 1e3,
                  none.longest * 1e3);
    state.counters["cores_apart"] = cores.apart() ? 1 : 0;
    state.SetLabel(cores.said());
    if (none.steps == 0 || large.steps == 0)
        state.SkipWithError("no grid step was seen");
    else if (cores.apart() && (median_ratio > 1.2 || p95_ratio > 1.2))
        state.SkipWithError(
            (std::string("grid steps with 4096 x 4096 pictures over 1.2 times: ") + figures + "; " + cores.said()).c_str());
}
BENCHMARK(BM_GridStepWith4kBoxArt)->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace
