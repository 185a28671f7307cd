// The video worker against a recording renderer: lifecycle, mailboxes, requests, waits, copies.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <pthread.h>
#include <sched.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <functional>
#include <future>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "app/frame_pacing.h"
#include "tests/video/fake_renderer.h"
#include "tests/video/picture_pacing_model.h"

using namespace std::chrono_literals;

namespace {

template <class Condition>
bool eventually(Condition condition, std::chrono::milliseconds limit = 2000ms)
{
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(1ms);
    }
    return true;
}

class VideoWorker : public ::testing::Test {
protected:
    void SetUp() override { active_fake_script = &script; }
    void TearDown() override
    {
        release_render_thread();
        worker.reset();
        restore_default_netplay_hooks();
        active_fake_script = nullptr;
    }

    void start() { ASSERT_TRUE(worker->start(emulator_settings{})); }

    // Queues a task that holds the render thread until released; returns once it holds it.
    void hold_render_thread()
    {
        auto entered = std::make_shared<std::promise<void>>();
        auto entered_signal = entered->get_future();
        release = std::make_shared<std::promise<void>>();
        worker->enqueue([entered, gate = release->get_future().share()](fake_renderer&) {
            entered->set_value();
            gate.wait();
        });
        ASSERT_EQ(entered_signal.wait_for(2s), std::future_status::ready);
    }
    void release_render_thread()
    {
        if (release)
            release->set_value();
        release.reset();
    }

    // Waits for a few more render-thread turns so one-off work has surely been collected.
    void let_turns_pass(int turns = 3)
    {
        const int seen = script.with([](fake_script& s) { return s.pumps; });
        ASSERT_TRUE(eventually([&] { return script.with([](fake_script& s) { return s.pumps; }) >= seen + turns; }));
    }

    std::vector<std::string> calls() { return script.with([](fake_script& s) { return s.calls; }); }
    std::size_t rgba_presents() { return script.with([](fake_script& s) { return s.rgba_presents.size(); }); }

    fake_script script;
    std::unique_ptr<fake_worker> worker = std::make_unique<fake_worker>();
    std::shared_ptr<std::promise<void>> release;
};

std::vector<unsigned char> filled(std::size_t size, unsigned char value) { return std::vector<unsigned char>(size, value); }

TEST_F(VideoWorker, NewestFrameWinsWhileRenderThreadIsBusy)
{
    start();
    int32_t g[6] = {};
    EXPECT_FALSE(worker->picture_geometry(g[0], g[1], g[2], g[3], g[4], g[5]));

    hold_render_thread();
    for (unsigned char first : {1, 2, 3}) {
        auto frame = filled(4 * 2 * 4, first);
        EXPECT_TRUE(worker->present_rgba_frame(frame.data(), 4, 2, 0, 0));
    }
    release_render_thread();
    ASSERT_TRUE(eventually([&] { return rgba_presents() == 1; }));
    let_turns_pass();
    script.with([](fake_script& s) {
        ASSERT_EQ(s.rgba_presents.size(), 1u);
        EXPECT_EQ(s.rgba_presents[0].size(), 32u);
        EXPECT_EQ(s.rgba_presents[0][0], 3);
    });
    ASSERT_TRUE(worker->picture_geometry(g[0], g[1], g[2], g[3], g[4], g[5]));
    EXPECT_EQ((std::vector<int32_t>(g, g + 6)), (std::vector<int32_t>{8, 4, 624, 472, 640, 480}));

    worker->stop();
    auto late = filled(16, 9);
    EXPECT_FALSE(worker->present_rgba_frame(late.data(), 2, 2, 0, 0));
}

// Games behind the loop's own pacer on a test clock whose long turns the next ones catch up on: the spacing never
// widens, every frame is a picture (a minute of turns, each pattern a 5 ms game).
TEST(PictureSpacing, LongTurnsThatLoseNoFrameKeepEveryPicture)
{
    using namespace picture_pacing_model;
    struct row {
        const char* name;
        turn_work work;
    };
    const row rows[] = {
        {"two 22 ms turns every 10", every(10, {22 * ms, 22 * ms})},
        {"22 + 21 ms every 10", every(10, {22 * ms, 21 * ms})},
        {"two 22 ms turns every 30", every(30, {22 * ms, 22 * ms})},
        {"22 + 21 ms every 30", every(30, {22 * ms, 21 * ms})},
        {"three 20 ms turns every 30", every(30, {20 * ms, 20 * ms, 20 * ms})},
        {"a 22 ms turn every 10", every(10, {22 * ms})},
        {"woken up to 20 ms late", [](int k, int) { return (k * 8 % 21) * ms + 1 * ms; }},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        const outcome seen = run(3600, r.work, true);
        EXPECT_EQ(seen.dropped_turns, 0);
        EXPECT_EQ(seen.widest_gap, 0);
        EXPECT_EQ(seen.pictures, 3600);
    }
}

// Games that lose real time, each run with the spacing off and on over the same minute of turns: where fewer
// pictures give the game back its share of the cores (each picture costs it time) the spacing keeps the step that
// does, and the game loses a tenth of the frames or less; where they give nothing back (long turns, a stall every
// 400 ms) it loses as many frames either way and keeps 94 % of its pictures or more, fewer only for the trials.
// The spacing never widens after a second of turns that lost no time.
TEST(PictureSpacing, FewerPicturesAreKeptOnlyWhileTheyGiveTheGameBackItsTime)
{
    using namespace picture_pacing_model;
    struct row {
        const char* name;
        turn_work work;
        bool fewer_pay;
    };
    const row rows[] = {
        {"a frame dropped every 31 turns", every(31, {35 * ms}), false},
        {"a frame dropped every 10 turns", every(10, {35 * ms}), false},
        {"a 40 ms stall every 400 ms", every(24, {40 * ms}), false},
        {"a game half as fast with every picture", slowed_by_pictures(12 * ms, 6 * ms), true},
        {"a game that needs a quarter of its pictures", slowed_by_pictures(16 * ms, 2 * ms), true},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        const outcome off = run(3600, r.work, false);
        const outcome on = run(3600, r.work, true);
        ASSERT_GT(off.dropped_turns, 60) << "the pattern loses real time";
        EXPECT_EQ(on.widened_without_loss_at, -1) << "widened after a second without a frame lost";
        if (r.fewer_pay) {
            EXPECT_LE(on.frames_dropped() * 10, off.frames_dropped())
                << on.frames_dropped() << " frames dropped against " << off.frames_dropped() << " with every picture";
            EXPECT_GT(on.trials.kept, 0);
        } else {
            EXPECT_EQ(on.dropped_turns, off.dropped_turns);
            EXPECT_GE(on.pictures_a_second(), 0.94 * off.pictures_a_second())
                << on.pictures_a_second() << " pictures a second against " << off.pictures_a_second();
            EXPECT_EQ(on.trials.kept, 0);
            EXPECT_EQ(on.last_gap, 0);
        }
    }
    // The load goes after a minute: within 20 s every frame is a picture again.
    const turn_work load_ends = [slowed = slowed_by_pictures(12 * ms, 6 * ms)](int k, int pictures) {
        return k < 3600 ? slowed(k, pictures) : 5 * ms;
    };
    const outcome seen = run(3600 + 1800, load_ends, true);
    ASSERT_GT(seen.gaps[3599], 0);
    const auto first_back = std::find(seen.gaps.begin() + 3600, seen.gaps.end(), 0) - seen.gaps.begin();
    EXPECT_LE(first_back, 3600 + 20 * 60) << "turn " << first_back;
    EXPECT_TRUE(std::all_of(seen.gaps.begin() + first_back, seen.gaps.end(), [](int64_t gap) { return gap == 0; }));
}

// The trials second by second (60 turns a second, the dropped ones the first of it, each 1.5 periods late): two
// seconds in a row that lost time widen one step (two periods, four, the widest) for a trial measured by the rate of
// those two when they lost eight periods or more, else by the seconds at the step before them. It runs until that
// rate comes to eight periods (2-8 s); it is undone at the turn it loses more than a quarter of that and made again
// after a wait (2 s, doubled after each such trial up to 32 s), else kept, its seconds the new step's measure. The
// pictures come back a step at a time by two-second trials, each undone at the turn the game has lost two periods
// and four times the wider step's rate.
TEST(PictureSpacing, StepsByTrialsAndWaitsAfterOnesThatDidNotPay)
{
    constexpr int64_t p = 16'666'666;
    constexpr int64_t widest = picture_spacing::widest_ns;
    picture_spacing spacing;
    // A second of turns, the first `dropped` of them late by 1.5 periods; the spacing after each turn.
    const auto second = [&](int dropped) {
        std::vector<int64_t> gaps;
        for (int turn = 0; turn < 60; ++turn) {
            spacing.turn_paced(turn < dropped ? p + p / 2 : -p / 2, p);
            gaps.push_back(spacing.gap_ns());
        }
        return gaps;
    };
    const auto gap_after = [&](int dropped) { return second(dropped).back(); };

    EXPECT_EQ(gap_after(0), 0);
    EXPECT_EQ(gap_after(1), 0) << "one second that lost time";
    EXPECT_EQ(gap_after(1), 0) << "two, too little to tell by themselves (3 periods), and none lost before them";
    EXPECT_EQ(gap_after(1), 2 * p) << "a trial against the 1.5 periods of the two seconds before them";
    // It runs 8 s (6 periods at that rate) and may lose a quarter of that: one dropped turn.
    EXPECT_EQ(gap_after(1), 2 * p);
    for (int s = 0; s < 7; ++s)
        EXPECT_EQ(gap_after(0), 2 * p);
    EXPECT_EQ(spacing.trials().kept, 1);
    EXPECT_EQ(gap_after(6), 2 * p);
    EXPECT_EQ(gap_after(6), 4 * p) << "18 periods lost in two seconds: a trial against their own rate, for 2 s";
    {
        const std::vector<int64_t> gaps = second(6);
        EXPECT_EQ(gaps[2], 4 * p);
        EXPECT_EQ(gaps[3], 2 * p) << "a fourth dropped turn is more than a quarter of 18 periods: undone at that turn";
    }
    EXPECT_EQ(spacing.trials().widened, 2);

    // A game that loses the same at every step, from every picture: each trial of fewer is undone, and the next
    // comes after the wait (or, when longer, the second it was undone in and two measured after it).
    spacing.reset();
    std::vector<int> trial_starts;
    for (int s = 0; s < 120; ++s) {
        const std::vector<int64_t> gaps = second(3);
        if (gaps.back() > 0)
            trial_starts.push_back(s);
        EXPECT_EQ(gaps[1], 0) << "second " << s << ": undone at the second dropped turn";
    }
    std::vector<int> between;
    for (std::size_t k = 1; k < trial_starts.size(); ++k)
        between.push_back(trial_starts[k] - trial_starts[k - 1]);
    EXPECT_EQ(between, (std::vector<int>{3, 4, 8, 16, 32, 32}));
    EXPECT_EQ(spacing.trials().kept, 0);

    // A game that loses a quarter as much at each step, none at the widest, climbs to it a trial at a time (2, 2 and
    // 6 s, the last measured by the two seconds before the two that lost), then stays: each step back is undone as
    // the game loses two periods with it, the waits doubling.
    spacing.reset();
    const auto lost_at = [&] {
        const int64_t gap = spacing.gap_ns();
        return gap == 0 ? 16 : gap == 2 * p ? 4 : gap == 4 * p ? 1 : 0;
    };
    std::vector<int64_t> ends;
    for (int s = 0; s < 14; ++s)
        ends.push_back(gap_after(lost_at()));
    const int64_t w = widest;
    EXPECT_EQ(ends, (std::vector<int64_t>{0, 2 * p, 2 * p, 4 * p, 4 * p, 4 * p, 4 * p, w, w, w, w, w, w, w}));
    EXPECT_EQ(spacing.trials().kept, 3);
    int turns_back = 0;
    for (int s = 0; s < 30; ++s) {
        const std::vector<int64_t> gaps = second(lost_at());
        turns_back += static_cast<int>(std::count(gaps.begin(), gaps.end(), 4 * p));
    }
    EXPECT_EQ(spacing.gap_ns(), widest);
    EXPECT_EQ(spacing.trials().undone, spacing.trials().narrowed);
    EXPECT_EQ(spacing.trials().narrowed, 4) << "steps back 2, then 4, 5 and 9 s apart";
    EXPECT_EQ(turns_back, 4 * 61) << "each undone at the dropped turn that brings it to two periods";
    // The load goes: every picture again, a step every two seconds once the wait is over.
    int seconds = 0;
    while (spacing.gap_ns() != 0 && seconds < 100) {
        gap_after(0);
        ++seconds;
    }
    EXPECT_LE(seconds, 16 + 3 * 2);

    // A long period has fewer steps: at 25 turns a second, 80 ms, then the widest (160 ms would be wider).
    spacing.reset();
    constexpr int64_t slow = 40'000'000;
    const auto slow_second = [&](int dropped) {
        for (int turn = 0; turn < 25; ++turn)
            spacing.turn_paced(turn < dropped ? 2 * slow : 0, slow);
        return spacing.gap_ns();
    };
    slow_second(8);
    EXPECT_EQ(slow_second(8), 2 * slow);
    slow_second(1);
    slow_second(1);
    slow_second(1);
    EXPECT_EQ(slow_second(1), widest);
    spacing.turn_paced(5 * slow, 0);
    EXPECT_EQ(spacing.gap_ns(), widest) << "a turn without a period is passed over";
}

TEST_F(VideoWorker, IgnoresFramesWithoutPictureAndKeepsGeometryForEmptyPlacement)
{
    script.placement = {};
    start();
    auto frame = filled(64, 1);
    EXPECT_FALSE(worker->present_rgba_frame(frame.data(), 0, 4, 0, 0));
    EXPECT_FALSE(worker->present_rgba_frame(frame.data(), 4, -1, 0, 0));
    EXPECT_FALSE(worker->present_rgba_frame(nullptr, 4, 4, 0, 0));
    EXPECT_TRUE(worker->present_rgba_frame(frame.data(), 4, 4, 0, 0));
    ASSERT_TRUE(eventually([&] { return rgba_presents() == 1; }));
    // A smaller frame after a larger one (its buffer is reused) keeps its own size.
    auto small = filled(8, 2);
    EXPECT_TRUE(worker->present_rgba_frame(small.data(), 2, 1, 0, 0));
    ASSERT_TRUE(eventually([&] { return rgba_presents() == 2; }));
    script.with([](fake_script& s) { EXPECT_EQ(s.rgba_presents[1], filled(8, 2)); });
    int32_t g[6] = {};
    EXPECT_FALSE(worker->picture_geometry(g[0], g[1], g[2], g[3], g[4], g[5]));
}

TEST_F(VideoWorker, NeverStartedWorkerReportsOutputGone)
{
    EXPECT_EQ(worker->host_stop_code(), 2);
    worker->stop();
    EXPECT_EQ(worker->host_stop_code(), 2);
    EXPECT_EQ(script.constructed, 0);
}

TEST_F(VideoWorker, FailedInitializeDiscardsWorkQueuedMeanwhile)
{
    std::promise<void> entered;
    std::promise<void> finish;
    auto finish_signal = finish.get_future().share();
    script.init_result = false;
    script.on_initialize = [&entered, finish_signal] {
        entered.set_value();
        finish_signal.wait();
    };
    std::atomic<bool> ran{false};
    auto result = std::async(std::launch::async, [&] { return worker->start(emulator_settings{}); });
    entered.get_future().wait();
    worker->enqueue([&ran](fake_renderer&) { ran = true; });
    finish.set_value();
    EXPECT_FALSE(result.get());
    EXPECT_EQ(worker->host_stop_code(), 2);
    EXPECT_FALSE(ran);
    EXPECT_EQ(script.with([](fake_script& s) { return s.shutdowns; }), 0);
}

TEST_F(VideoWorker, SecondStartKeepsTheRunningRenderer)
{
    start();
    EXPECT_TRUE(worker->start(emulator_settings{}));
    EXPECT_EQ(script.with([](fake_script& s) { return s.constructed; }), 1);
    EXPECT_EQ(worker->host_stop_code(), 0);
}

TEST_F(VideoWorker, LeaveRequestKeepsPresenting)
{
    start();
    script.with([](fake_script& s) { s.pump_codes.push_back(1); });
    ASSERT_TRUE(eventually([&] { return worker->host_stop_code() == 1; }));
    auto frame = filled(16, 5);
    EXPECT_TRUE(worker->present_rgba_frame(frame.data(), 2, 2, 0, 0));
    EXPECT_TRUE(eventually([&] { return rgba_presents() == 1; }));
    EXPECT_EQ(worker->host_stop_code(), 1);
}

TEST_F(VideoWorker, ClosedWindowEndsThreadAndStopThenStartReopens)
{
    start();
    script.with([](fake_script& s) { s.pump_codes.push_back(2); });
    ASSERT_TRUE(eventually([&] { return worker->host_stop_code() == 2; }));
    auto frame = filled(16, 5);
    EXPECT_FALSE(worker->present_rgba_frame(frame.data(), 2, 2, 0, 0));
    std::atomic<bool> ran{false};
    worker->enqueue([&ran](fake_renderer&) { ran = true; });
    // Ended but not stopped: start changes nothing.
    EXPECT_TRUE(worker->start(emulator_settings{}));
    EXPECT_EQ(worker->host_stop_code(), 2);
    worker->stop();
    EXPECT_FALSE(ran);
    EXPECT_EQ(script.with([](fake_script& s) { return s.shutdowns; }), 1);

    start();
    EXPECT_EQ(worker->host_stop_code(), 0);
    EXPECT_EQ(script.with([](fake_script& s) { return s.constructed; }), 2);
}

TEST_F(VideoWorker, StopDiscardsQueuedTasks)
{
    start();
    hold_render_thread();
    std::atomic<bool> ran{false};
    worker->enqueue([&ran](fake_renderer&) { ran = true; });
    auto stopped = std::async(std::launch::async, [&] { worker->stop(); });
    ASSERT_TRUE(eventually([&] { return worker->host_stop_code() == 2; }));
    release_render_thread();
    stopped.get();
    EXPECT_FALSE(ran);
}

TEST_F(VideoWorker, RequestsFromTheWindowReachTheSessionThread)
{
    start();
    EXPECT_EQ(worker->window_focus(), -1);
    emulator_settings edited;
    edited.window_width = 999;
    script.with([&](fake_script& s) {
        s.edits = {{7, 1}, {7, 0}, {9, 2}};
        s.rom_switches = {"a.zip", "b.zip"};
        s.controls = 1;
        s.change_game = 1;
        s.settings_edit = edited;
        s.overlay = true;
        s.paused = true;
    });
    ASSERT_TRUE(eventually([&] { return script.with([](fake_script& s) { return s.edits.empty(); }); }));
    let_turns_pass();

    operator_menu_edit edit;
    std::vector<std::pair<int32_t, int32_t>> edits;
    while (worker->take_operator_menu_edit(edit))
        edits.emplace_back(edit.id, edit.value);
    EXPECT_EQ(edits, (std::vector<std::pair<int32_t, int32_t>>{{7, 1}, {7, 0}, {9, 2}}));

    std::string path = "unchanged";
    ASSERT_TRUE(worker->take_rom_switch_request(path));
    EXPECT_EQ(path, "b.zip");
    EXPECT_FALSE(worker->take_rom_switch_request(path));
    EXPECT_EQ(path, "b.zip");

    EXPECT_TRUE(worker->take_controls_request());
    EXPECT_FALSE(worker->take_controls_request());
    EXPECT_TRUE(worker->take_change_game_request());
    EXPECT_FALSE(worker->take_change_game_request());
    emulator_settings out;
    ASSERT_TRUE(worker->take_settings_change(out));
    EXPECT_EQ(out.window_width, 999);
    EXPECT_FALSE(worker->take_settings_change(out));

    EXPECT_TRUE(worker->overlay_is_open());
    EXPECT_TRUE(worker->is_paused());
    EXPECT_EQ(worker->window_focus(), -1);

    script.with([](fake_script& s) { s.focus_events = {false}; });
    ASSERT_TRUE(eventually([&] { return worker->window_focus() == 0; }));
    script.with([](fake_script& s) { s.focus_events = {true}; });
    EXPECT_TRUE(eventually([&] { return worker->window_focus() == 1; }));
}

TEST_F(VideoWorker, RunModalOnIdleWorkerRunsOnCallersThread)
{
    std::thread::id where;
    worker->run_modal([&] { where = std::this_thread::get_id(); });
    EXPECT_EQ(where, std::this_thread::get_id());
    worker->run_modal({}); // empty: nothing to do
}

TEST_F(VideoWorker, RunModalHidesCursorOnRenderThreadAndRestoresIt)
{
    start();
    worker->set_lightgun_cursor(true, 3);
    std::thread::id where;
    bool visible_inside = true;
    worker->run_modal([&] {
        where = std::this_thread::get_id();
        visible_inside = script.with([](fake_script& s) { return s.cursor_visible; });
    });
    EXPECT_NE(where, std::this_thread::get_id());
    EXPECT_FALSE(visible_inside);
    script.with([](fake_script& s) {
        EXPECT_TRUE(s.cursor_visible);
        EXPECT_EQ(s.cursor_style, 3);
    });

    EXPECT_THROW(worker->run_modal([] { throw std::runtime_error("menu failed"); }), std::runtime_error);
    EXPECT_TRUE(script.with([](fake_script& s) { return s.cursor_visible; }));
}

// Waiting calls queued behind a held render thread must come back when their task is discarded.
void expect_waits_end(VideoWorker* test, fake_worker& worker, const std::function<void()>& end_thread,
                      const std::function<void()>& release)
{
    (void)test;
    std::atomic<bool> modal_ran{false};
    std::vector<uint32_t> destination(640 * 480, 0xDEADBEEF);
    const auto begin = std::chrono::steady_clock::now();
    auto modal = std::async(std::launch::async, [&] { worker.run_modal([&] { modal_ran = true; }); });
    auto read = std::async(std::launch::async, [&] { worker.read_framebuffer(destination.data()); });
    std::this_thread::sleep_for(30ms); // both calls reach the queue
    end_thread();
    release();
    EXPECT_EQ(modal.wait_until(begin + 1s), std::future_status::ready);
    EXPECT_EQ(read.wait_until(begin + 1s), std::future_status::ready);
    modal.get();
    read.get();
    EXPECT_FALSE(modal_ran);
    EXPECT_EQ(destination[0], 0xDEADBEEF);
    EXPECT_EQ(destination.back(), 0xDEADBEEF);
}

TEST_F(VideoWorker, WaitsEndWhenWindowClosesBeforeTheirTurn)
{
    start();
    hold_render_thread();
    script.with([](fake_script& s) { s.pump_codes.push_back(2); });
    expect_waits_end(this, *worker, [] {}, [this] { release_render_thread(); });
    EXPECT_EQ(worker->host_stop_code(), 2);
}

TEST_F(VideoWorker, WaitsEndWhenStopDiscardsTheirTasks)
{
    start();
    hold_render_thread();
    std::future<void> stopped;
    expect_waits_end(
        this, *worker,
        [&] {
            stopped = std::async(std::launch::async, [&] { worker->stop(); });
            ASSERT_TRUE(eventually([&] { return worker->host_stop_code() == 2; }));
        },
        [this] { release_render_thread(); });
    stopped.get();
}

TEST_F(VideoWorker, ReadFramebufferCopiesAndReportsErrors)
{
    start();
    worker->read_framebuffer(nullptr);
    std::vector<uint32_t> destination(640 * 480, 0xDEADBEEF);
    worker->read_framebuffer(destination.data());
    EXPECT_EQ(destination[1], 1u);
    EXPECT_EQ(destination.back(), 640u * 480u - 1u);

    worker->enqueue([](fake_renderer&) { throw std::runtime_error("task failed"); });
    script.with([](fake_script& s) { s.read_throws = true; });
    EXPECT_THROW(worker->read_framebuffer(destination.data()), std::runtime_error);
    script.with([](fake_script& s) { s.read_throws = false; });
    std::fill(destination.begin(), destination.end(), 0u);
    worker->read_framebuffer(destination.data());
    EXPECT_EQ(destination[2], 2u);
    EXPECT_EQ(worker->host_stop_code(), 0);

    worker->stop();
    destination[2] = 77;
    worker->read_framebuffer(destination.data());
    EXPECT_EQ(destination[2], 77u);
}

TEST_F(VideoWorker, CallersMayReuseTheirBuffersAtOnce)
{
    start();
    hold_render_thread();
    auto frame = filled(16, 1);
    worker->present_rgba_frame(frame.data(), 2, 2, 0, 0);
    std::fill(frame.begin(), frame.end(), 2);

    auto palette = filled(5, 0x11);
    worker->submit_palette(palette.data(), palette.size());
    auto gamma = filled(3, 0x22);
    worker->submit_gamma(gamma.data(), gamma.size());
    auto sprites = filled(7, 0x33);
    worker->submit_sprites(sprites.data(), sprites.size());
    auto textures = filled(4, 0x44);
    auto map = filled(2, 0x55);
    worker->submit_textures(textures.data(), textures.size(), map.data(), 0, 0, 0, false);
    std::vector<polygon_object> polygons(3);
    polygons[2].sort_key = 42;
    worker->submit_polygons(polygons.data(), 3);
    for (auto* span : {&palette, &gamma, &sprites, &textures, &map})
        std::fill(span->begin(), span->end(), 0);
    polygons[2].sort_key = 0;
    // Ignored: null, empty, or no count.
    worker->submit_palette(nullptr, 4);
    worker->submit_palette(palette.data(), 0);
    worker->submit_polygons(polygons.data(), 0);
    worker->submit_textures(nullptr, 1, map.data(), 1, 0, 0, false);
    release_render_thread();
    ASSERT_TRUE(eventually([&] { return script.with([](fake_script& s) { return s.spans.size(); }) == 6; }));
    let_turns_pass();

    script.with([](fake_script& s) {
        ASSERT_EQ(s.rgba_presents.size(), 1u);
        EXPECT_EQ(s.rgba_presents[0], filled(16, 1));
        ASSERT_EQ(s.spans.size(), 6u);
        EXPECT_EQ(s.spans[0], filled(5, 0x11));
        EXPECT_EQ(s.spans[1], filled(3, 0x22));
        EXPECT_EQ(s.spans[2], filled(7, 0x33));
        EXPECT_EQ(s.spans[3], filled(4, 0x44));
        EXPECT_TRUE(s.spans[4].empty()); // size 0 still passes an empty map
        ASSERT_EQ(s.spans[5].size(), 3 * sizeof(polygon_object));
        polygon_object last;
        std::memcpy(&last, s.spans[5].data() + 2 * sizeof(polygon_object), sizeof last);
        EXPECT_EQ(last.sort_key, 42u);
    });
}

TEST_F(VideoWorker, TextLayerCopiesExactlySixteenBytesOfItsBlock)
{
    start();
    auto block = std::make_unique<unsigned char[]>(16);
    for (int i = 0; i < 16; ++i)
        block[i] = static_cast<unsigned char>(i + 1);
    auto a = filled(3, 0xA);
    unsigned char empty = 0;
    worker->submit_text_layer(a.data(), a.size(), &empty, 0, block.get(), &empty, 0, true);
    worker->submit_text_layer(a.data(), a.size(), nullptr, 0, block.get(), &empty, 0, true);
    block.reset(); // the worker holds its own copy
    ASSERT_TRUE(eventually([&] { return script.with([](fake_script& s) { return s.spans.size(); }) == 4; }));
    let_turns_pass();
    script.with([](fake_script& s) {
        ASSERT_EQ(s.spans.size(), 4u);
        EXPECT_EQ(s.spans[0], filled(3, 0xA));
        EXPECT_TRUE(s.spans[1].empty());
        ASSERT_EQ(s.spans[2].size(), 16u);
        EXPECT_EQ(s.spans[2][0], 1);
        EXPECT_EQ(s.spans[2][15], 16);
        EXPECT_TRUE(s.spans[3].empty());
    });
}

TEST_F(VideoWorker, SmallOperationsRunInOrder)
{
    start();
    worker->set_board_name("model2");
    worker->set_cabinet_status("PLAYER 1");
    worker->arm_title_capture("daytona");
    worker->set_single_screen_only(true);
    operator_menu_definition menu;
    menu.title = "DIP";
    worker->set_operator_menu(std::move(menu));
    worker->set_rom_choices(std::vector<rom_choice>(2));
    worker->set_system22_layer_mask(5);
    worker->render_scene(view_matrix{}, rgba_color{200, 0, 0, 255});
    worker->refresh_output();
    worker->set_host_window_visible(false);
    worker->apply_display_settings(emulator_settings{});
    worker->run_modal([] {}); // everything before it has run
    const std::vector<std::string> expected{"board_name:model2", "cabinet_status:PLAYER 1", "title_capture:daytona",
                                            "single_screen:1", "operator_menu:DIP", "rom_choices:2",
                                            "layer_mask:5", "render_scene:200", "refresh_output",
                                            "set_host_window_visible", "apply_display_settings"};
    EXPECT_EQ(calls(), expected);
}

// A status asked for while one waits replaces it in that one's place; a later one is shown after it.
TEST_F(VideoWorker, NewestCabinetStatusReplacesOneNotYetShown)
{
    start();
    hold_render_thread();
    worker->set_cabinet_status("PING 10 ms");
    worker->set_board_name("ridgerac");
    worker->set_cabinet_status("PING 11 ms");
    worker->set_cabinet_status("PING 12 ms");
    EXPECT_EQ(worker->queued_task_count(), 2u);
    release_render_thread();
    worker->run_modal([] {});
    worker->set_cabinet_status("PING 13 ms");
    worker->run_modal([] {});
    const std::vector<std::string> expected{"cabinet_status:PING 12 ms", "board_name:ridgerac",
                                            "cabinet_status:PING 13 ms"};
    EXPECT_EQ(calls(), expected);
}

// Refreshes asked for while one is queued or under way stand for it; once it has run, the next one is queued.
TEST_F(VideoWorker, RefreshesAskedMeanwhileStandForTheOneQueued)
{
    start();
    hold_render_thread();
    for (int i = 0; i < 50; ++i)
        worker->refresh_output();
    EXPECT_EQ(worker->queued_task_count(), 1u);
    release_render_thread();
    worker->run_modal([] {});
    worker->refresh_output();
    worker->run_modal([] {});
    EXPECT_EQ(calls(), (std::vector<std::string>{"refresh_output", "refresh_output"}));
}

// On every picture path, a game whose paced turns fall behind (its share of shared cores went to the pictures)
// gives its frames as before, none waiting, and the render thread starts its pictures the widest spacing apart,
// each the newest frame given; back on time, every frame is drawn again.
TEST_F(VideoWorker, AGameFallingBehindGetsFewerPicturesAndNeverWaitsForThem)
{
    constexpr int64_t period = 16'666'666;
    struct picture_path {
        const char* name;
        std::function<void(fake_worker&, int frame)> send;
    };
    const picture_path paths[] = {
        {"RGBA frames",
         [](fake_worker& w, int frame) {
             const auto pixels = filled(2 * 2 * 4, static_cast<unsigned char>(frame));
             EXPECT_TRUE(w.present_rgba_frame(pixels.data(), 2, 2, 0, 0));
         }},
        {"Model 2 frames",
         [](fake_worker& w, int frame) {
             model2_gpu_frame next;
             next.texture_generation = static_cast<uint64_t>(frame);
             w.present_model2_frame(std::move(next));
         }},
        {"System 22 scenes",
         [](fake_worker& w, int frame) {
             w.set_system22_layer_mask(7);
             w.render_scene(view_matrix{}, rgba_color{static_cast<uint8_t>(frame), static_cast<uint8_t>(frame >> 8),
                                                      0, 255});
         }},
    };
    const auto pictures = [&] { return script.with([](fake_script& s) { return s.pictures; }); };
    const auto last_picture = [&] { return script.with([](fake_script& s) { return s.last_picture; }); };
    script.with([](fake_script& s) { s.keep_frames = false; });
    start();
    const std::chrono::nanoseconds widest{picture_spacing::widest_ns};
    picture_spacing alike; // fed as the worker's is, from its start
    for (const picture_path& path : paths) {
        SCOPED_TRACE(path.name);
        script.with([](fake_script& s) { s.calls.clear(); });
        // The turns that drop time as a game slowed by its pictures has them: a quarter as many at each step of the
        // spacing, none at the widest (a spacing fed alike tells the step).
        const auto turns = [&](int64_t until_gap, const std::function<int64_t(int64_t gap, int turn)>& lateness) {
            for (int turn = 0; alike.gap_ns() != until_gap && turn < 60 * 60; ++turn) {
                const int64_t late = lateness(alike.gap_ns(), turn);
                alike.turn_paced(late, period);
                worker->game_turn_paced(late, period);
            }
            ASSERT_EQ(alike.gap_ns(), until_gap);
        };
        turns(widest.count(), [](int64_t gap, int turn) {
            const int dropped = gap == 0 ? 16 : gap == 2 * period ? 4 : gap == 4 * period ? 1 : 0;
            return turn % 60 < dropped ? period + period / 2 : -period / 2;
        });
        const int before = pictures();
        const auto begin = std::chrono::steady_clock::now();
        constexpr int frames = 200;
        for (int frame = 1; frame <= frames; ++frame) {
            path.send(*worker, frame);
            std::this_thread::sleep_for(2ms);
        }
        ASSERT_TRUE(eventually([&] { return last_picture() == frames; }, 10s)) << "the newest frame was not drawn";
        const auto window = std::chrono::steady_clock::now() - begin;
        const int drawn = pictures() - before;
        EXPECT_LE(drawn, 1 + static_cast<int>(window / widest))
            << drawn << " pictures in " << std::chrono::duration_cast<std::chrono::milliseconds>(window).count()
            << " ms: they started less than the widest spacing apart";
        if (std::string(path.name) == "System 22 scenes") {
            const auto seen = calls();
            EXPECT_EQ(std::count(seen.begin(), seen.end(), "layer_mask:7"), frames) << "a scene's state was lost";
        }
        // Back on time: every frame is drawn once the spacing has come back.
        turns(0, [](int64_t, int) { return -8'000'000; });
        for (int frame = frames + 1; frame <= frames + 3; ++frame) {
            const int drawn_before = pictures();
            path.send(*worker, frame);
            ASSERT_TRUE(eventually([&] { return last_picture() == frame && pictures() == drawn_before + 1; }, 10s))
                << "frame " << frame;
        }
    }
    const auto figures = worker->picture_counts();
    EXPECT_EQ(figures.frames, 3u * (200 + 3));
    EXPECT_EQ(figures.widest_gap, widest);
}

// A render thread slower than the game: every call of every frame's scene runs, in order, while the game
// waits with the queue full: 8 scenes always fit, more (up to 64, a second of frames) while the copies queued
// hold less than 16 MiB. The counts are the rule's own figures, not the code's constants.
TEST_F(VideoWorker, SystemTwentyTwoScenesRunWholeAndInOrderWhileTheGameWaits)
{
    struct scene_size {
        const char* name;
        std::size_t polygons;
        std::size_t scenes_queued; // when the game stops
    };
    // A frame's copies beside its polygons (172 bytes each): palette, the text layer's three spans and its block.
    static_assert(sizeof(polygon_object) == 172);
    constexpr std::size_t state_bytes = 0x18000 + 0x20000 + 0x2000 + 16 + 0x400;
    static_assert(state_bytes + 3 * 172 < (std::size_t{16} << 20) / 64, "the kit's scenes: 64 fit in 16 MiB");
    const scene_size sizes[] = {
        {"a few polygons: a quarter megabyte, a second of frames", 3, 64},
        // 1,099,984 bytes each: the 16th scene's copies would pass 16 MiB.
        {"about a megabyte each", 5008, 15},
        // 1,958,608 bytes each: the 9th would pass 16 MiB.
        {"the most polygons the renderer keeps", system22::max_polygons, 8},
        // 4,194,608 bytes each: only 3 fit in 16 MiB, and 8 always do.
        {"more than an eighth of the bytes each", 23000, 8}};
    start();
    const auto palette = filled(0x18000, 5);
    const auto characters = filled(0x20000, 6);
    const auto text = filled(0x2000, 7);
    const auto mixer = filled(0x400, 8);
    fake_worker::scene_figures before{};
    for (const scene_size& size : sizes) {
        SCOPED_TRACE(size.name);
        script.with([](fake_script& s) {
            s.calls.clear();
            s.spans.clear();
        });
        hold_render_thread();
        const std::vector<polygon_object> polygons(size.polygons);
        const std::size_t bound = size.scenes_queued;
        const int frames = static_cast<int>(bound) + 8;
        std::atomic<int> submitted{0};
        std::size_t longest = 0;
        auto game = std::async(std::launch::async, [&] {
            for (int frame = 0; frame < frames; ++frame) {
                worker->submit_polygons(polygons.data(), static_cast<int>(polygons.size()));
                worker->set_system22_layer_mask(7);
                worker->submit_palette(palette.data(), palette.size());
                worker->submit_text_layer(characters.data(), characters.size(), text.data(), text.size(),
                                          mixer.data(), mixer.data(), mixer.size(), false);
                worker->render_scene(view_matrix{}, rgba_color{static_cast<uint8_t>(frame), 0, 0, 255});
                longest = std::max(longest, worker->queued_task_count());
                ++submitted;
            }
        });
        // Held, the render thread takes no scene: the game stops with the bound's scenes queued.
        ASSERT_TRUE(eventually([&] { return worker->queued_task_count() == bound * 5 + 4; }, 10s))
            << submitted.load() << " scenes went in, " << worker->queued_task_count() << " tasks queued";
        EXPECT_EQ(submitted.load(), static_cast<int>(bound));
        release_render_thread();
        ASSERT_EQ(game.wait_for(20s), std::future_status::ready);
        worker->run_modal([] {});
        EXPECT_LE(longest, bound * 5 + 4);
        // Every scene's state runs in order; a scene is drawn or, with a newer one queued, only passed.
        const auto seen = calls();
        ASSERT_EQ(seen.size(), static_cast<std::size_t>(frames) * 8);
        int drawn = 0;
        for (int frame = 0; frame < frames; ++frame) {
            const auto* call = &seen[static_cast<std::size_t>(frame) * 8];
            const std::vector<std::string> state(call, call + 7);
            EXPECT_EQ(state, (std::vector<std::string>{"submit_polygons", "layer_mask:7", "submit_palette", "text_a",
                                                       "text_b", "text_block", "text_c"}))
                << "frame " << frame;
            const bool scene_drawn = call[7] == "render_scene:" + std::to_string(frame);
            EXPECT_TRUE(scene_drawn || call[7] == "skip_scene") << "frame " << frame << ": " << call[7];
            // The scenes queued while the render thread was held had newer ones behind them.
            if (frame + 1 < static_cast<int>(bound)) {
                EXPECT_EQ(call[7], "skip_scene") << "frame " << frame;
            }
            drawn += scene_drawn ? 1 : 0;
        }
        EXPECT_EQ(seen.back(), "render_scene:" + std::to_string(frames - 1)) << "the newest scene was not drawn";
        const auto figures = worker->scene_counts();
        EXPECT_EQ(figures.drawn - before.drawn, static_cast<uint64_t>(drawn));
        EXPECT_EQ(figures.drawn + figures.skipped - before.drawn - before.skipped, static_cast<uint64_t>(frames));
        before = figures;
    }
}

// Scenes queued behind one another: only the newest is drawn, after every older one's state, and a palette
// or held markers that a passed scene brought are what the drawn picture starts from.
TEST_F(VideoWorker, OnlyTheNewestQueuedSceneIsDrawnAfterEveryOlderOnesState)
{
    start();
    hold_render_thread();
    auto game = std::async(std::launch::async, [&] {
        for (uint8_t frame = 0; frame < 3; ++frame) {
            const auto palette = filled(0x18000, static_cast<unsigned char>(0x40 + frame));
            if (frame < 2)
                worker->submit_palette(palette.data(), palette.size());
            worker->render_scene(view_matrix{}, rgba_color{frame, 0, 0, 255});
        }
    });
    const bool waited = game.wait_for(10s) != std::future_status::ready;
    release_render_thread();
    if (waited)
        worker->stop(); // ends the wait, so that the future's end does not hang the test
    ASSERT_FALSE(waited) << "the game waited with three scenes queued";
    worker->run_modal([] {});
    EXPECT_EQ(calls(), (std::vector<std::string>{"submit_palette", "skip_scene", "submit_palette", "skip_scene",
                                                 "render_scene:2"}));
    const auto palettes = script.with([](fake_script& s) { return s.spans; });
    ASSERT_EQ(palettes.size(), 2u);
    EXPECT_EQ(palettes.back().front(), 0x41) << "the passed scene's palette change did not run";

    // With the render thread ahead of the game every scene is drawn.
    worker->render_scene(view_matrix{}, rgba_color{3, 0, 0, 255});
    worker->run_modal([] {});
    worker->render_scene(view_matrix{}, rgba_color{4, 0, 0, 255});
    worker->run_modal([] {});
    const auto seen = calls();
    EXPECT_EQ(std::vector<std::string>(seen.end() - 2, seen.end()),
              (std::vector<std::string>{"render_scene:3", "render_scene:4"}));

    // A scene the renderer will not pass (a title capture falls due on it) is drawn all the same.
    script.with([](fake_script& s) {
        s.calls.clear();
        s.scenes_to_draw = 1;
    });
    hold_render_thread();
    for (uint8_t frame = 5; frame < 8; ++frame)
        worker->render_scene(view_matrix{}, rgba_color{frame, 0, 0, 255});
    release_render_thread();
    worker->run_modal([] {});
    EXPECT_EQ(calls(), (std::vector<std::string>{"render_scene:5", "skip_scene", "render_scene:7"}));
}

// Every game frame counts once toward the title capture, whichever board path brought it and whether it was drawn,
// passed over or replaced in its mailbox by a newer one; a refresh, a modal or a status line counts none.
TEST_F(VideoWorker, EveryGameFrameCountsOnceTowardTheTitleCapture)
{
    start();
    const auto frame = filled(4 * 4 * 4, 9);
    worker->present_rgba_frame(frame.data(), 4, 4, 4, 3);
    worker->run_modal([] {});
    hold_render_thread();
    for (uint8_t scene = 0; scene < 3; ++scene)
        worker->render_scene(view_matrix{}, rgba_color{scene, 0, 0, 255});
    release_render_thread();
    worker->run_modal([] {});
    worker->present_model2_frame(model2_gpu_frame{});
    worker->run_modal([] {});
    worker->refresh_output();
    worker->set_cabinet_status("LINKED");
    worker->run_modal([] {});
    std::vector<std::string> scenes;
    for (const std::string& call : calls())
        if (call.find("scene") != std::string::npos)
            scenes.push_back(call);
    EXPECT_EQ(scenes, (std::vector<std::string>{"skip_scene", "skip_scene", "render_scene:2"}));
    EXPECT_EQ(script.with([](fake_script& s) { return s.title_capture_frames; }), 1 + 3 + 1);

    // Mailbox frames replaced by newer ones before a picture (a slow or spaced render thread) count as well.
    hold_render_thread();
    for (int k = 0; k < 4; ++k)
        worker->present_rgba_frame(frame.data(), 4, 4, 4, 3);
    for (int k = 0; k < 3; ++k)
        worker->present_model2_frame(model2_gpu_frame{});
    release_render_thread();
    worker->run_modal([] {});
    EXPECT_EQ(rgba_presents(), 2u);
    EXPECT_EQ(script.with([](fake_script& s) { return s.model2_presents.size(); }), 2u);
    EXPECT_EQ(script.with([](fake_script& s) { return s.title_capture_frames; }), 1 + 3 + 1 + 4 + 3);
}

// The CPU time a thread has used.
std::chrono::nanoseconds cpu_time(pthread_t thread)
{
    clockid_t clock{};
    timespec used{};
    if (pthread_getcpuclockid(thread, &clock) != 0 || clock_gettime(clock, &used) != 0)
        return {};
    return std::chrono::seconds(used.tv_sec) + std::chrono::nanoseconds(used.tv_nsec);
}

bool run_on(const cpu_set_t& cpus) { return pthread_setaffinity_np(pthread_self(), sizeof cpus, &cpus) == 0; }

// A thread at the game's priority that spins on one core until told to stop.
struct spinning_load {
    explicit spinning_load(const cpu_set_t& core)
        : thread([this, core] {
              pinned = run_on(core);
              running = true;
              while (!stop)
                  ;
          })
    {
        while (!running)
            std::this_thread::yield();
    }
    ~spinning_load()
    {
        stop = true;
        thread.join();
    }
    std::atomic<bool> running{false};
    std::atomic<bool> stop{false};
    bool pinned = false;
    std::thread thread;
};

// Spins the calling thread on the load's core for 100 ms of its own CPU time (30 s at most) and returns the
// CPU time it got for each unit the load got meanwhile: about 1 at the same priority, a third 5 nice levels
// below, whatever else runs on that core.
double share_beside(spinning_load& load, const cpu_set_t& core)
{
    cpu_set_t before{};
    pthread_getaffinity_np(pthread_self(), sizeof before, &before);
    if (!run_on(core))
        return -1;
    const auto own = [] { return cpu_time(pthread_self()); };
    const auto own_start = own();
    const auto load_start = cpu_time(load.thread.native_handle());
    const auto bound = std::chrono::steady_clock::now() + 30s;
    while (own() - own_start < 100ms && std::chrono::steady_clock::now() < bound)
        ;
    const double got = static_cast<double>((own() - own_start).count());
    const double load_got = static_cast<double>((cpu_time(load.thread.native_handle()) - load_start).count());
    run_on(before);
    return load_got > 0 ? got / load_got : -1;
}

// Beside a load at the game's priority on the same core, the render thread and a thread it starts (a software
// driver's rasteriser) get as much of the core as the load does: on cores other programs also load, the
// pictures are not starved and the game does not wait for room.
TEST_F(VideoWorker, TheRenderThreadAndTheThreadsItStartsGetTheGamesShareBesideALoad)
{
    cpu_set_t allowed{};
    ASSERT_EQ(pthread_getaffinity_np(pthread_self(), sizeof allowed, &allowed), 0);
    int first = 0;
    while (first < CPU_SETSIZE && !CPU_ISSET(first, &allowed))
        ++first;
    cpu_set_t core{};
    CPU_SET(first, &core);
    start();
    spinning_load load(core);
    ASSERT_TRUE(load.pinned);
    double render = 0, started = 0;
    worker->run_modal([&] {
        render = share_beside(load, core);
        std::thread rasteriser([&] { started = share_beside(load, core); });
        rasteriser.join();
    });
    EXPECT_GT(render, 0.6) << "the render thread's CPU time for each unit of the load's";
    EXPECT_GT(started, 0.6) << "the CPU time of a thread the render thread started for each unit of the load's";
}

// Whether a thread of this process sleeps (a thread that only queues scenes sleeps only while it waits for room).
bool sleeps(pid_t thread)
{
    std::FILE* file = std::fopen(("/proc/self/task/" + std::to_string(thread) + "/stat").c_str(), "r");
    if (!file)
        return false;
    char line[512] = {};
    const std::size_t got = std::fread(line, 1, sizeof line - 1, file);
    std::fclose(file);
    const char* name_end = std::strrchr(line, ')');
    return got > 0 && name_end && name_end[1] == ' ' && name_end[2] == 'S';
}

// The game fills the queue while the window's first picture is drawn (a driver's first build of its programs, the
// window's first show): that wait is counted apart from the waits of play, which it would otherwise stand for.
TEST_F(VideoWorker, TheGamesWaitBeforeTheFirstPictureIsCountedApartFromPlay)
{
    std::promise<void> first_shown;
    std::atomic<bool> first_entered{false};
    script.with([&, gate = first_shown.get_future().share()](fake_script& s) {
        s.on_render_scene = [&first_entered, gate] {
            if (!first_entered.exchange(true))
                gate.wait();
        };
    });
    start();
    // Scenes without copies: the queue holds the most it may.
    constexpr int bound = static_cast<int>(fake_worker::scene_frames_most);
    const auto scenes = [&](int from, int count) {
        for (int frame = from; frame < from + count; ++frame)
            worker->render_scene(view_matrix{}, rgba_color{static_cast<uint8_t>(frame), 0, 0, 255});
    };
    std::atomic<pid_t> game_thread{0};
    // The game's thread queues the scenes; true once it waits for room behind the bound's scenes.
    const auto fill = [&](int from) {
        game_thread = 0;
        auto game = std::async(std::launch::async, [&, from] {
            game_thread = gettid();
            scenes(from, bound + 1);
        });
        const bool waits = eventually(
            [&] { return worker->queued_task_count() == bound && game_thread != 0 && sleeps(game_thread); }, 10s);
        return std::make_pair(std::move(game), waits);
    };
    // The first picture stands still: the bound's scenes queue behind it and the next one waits for room.
    scenes(0, 1);
    ASSERT_TRUE(eventually([&] { return first_entered.load(); }, 10s));
    auto [game, waited] = fill(1);
    first_shown.set_value();
    ASSERT_EQ(game.wait_for(10s), std::future_status::ready);
    ASSERT_TRUE(waited) << "the game did not wait behind the first picture";
    // Play with the render thread keeping up (the queue taken first): no wait.
    worker->run_modal([] {});
    for (int frame = bound + 2; frame < bound + 6; ++frame) {
        scenes(frame, 1);
        worker->run_modal([] {});
    }
    auto seen = worker->scene_counts();
    EXPECT_GT(seen.longest_start_wait, 0ns);
    EXPECT_EQ(seen.longest_wait, 0ns) << "the start's wait was counted as a wait of play";

    // A stall in play is a wait of play.
    hold_render_thread();
    auto [stalled, stalled_waited] = fill(100);
    release_render_thread();
    ASSERT_EQ(stalled.wait_for(10s), std::future_status::ready);
    EXPECT_TRUE(stalled_waited);
    const auto start_wait = seen.longest_start_wait;
    seen = worker->scene_counts();
    EXPECT_GT(seen.longest_wait, 0ns);
    EXPECT_EQ(seen.longest_start_wait, start_wait);
}

// The session's end discards the scenes queued, so the next game's first scenes go in without waiting.
TEST_F(VideoWorker, ResetSessionEmptiesTheScenesTheGameWaitsBehind)
{
    start();
    hold_render_thread();
    worker->render_scene(view_matrix{}, rgba_color{1, 0, 0, 255});
    worker->render_scene(view_matrix{}, rgba_color{2, 0, 0, 255});
    auto reset = std::async(std::launch::async, [&] { worker->reset_session(); });
    ASSERT_TRUE(eventually([&] { return worker->queued_task_count() == 1; })); // the reset task alone
    release_render_thread();
    reset.get();
    auto next_game = std::async(std::launch::async, [&] {
        worker->render_scene(view_matrix{}, rgba_color{3, 0, 0, 255});
        worker->render_scene(view_matrix{}, rgba_color{4, 0, 0, 255});
    });
    const bool waited = next_game.wait_for(10s) != std::future_status::ready;
    if (waited)
        worker->stop(); // ends the wait, so that the future's end does not hang the test
    ASSERT_FALSE(waited) << "the next game's scenes wait behind the discarded ones";
    worker->run_modal([] {});
    const auto c = calls();
    EXPECT_EQ(std::count(c.begin(), c.end(), "render_scene:1") + std::count(c.begin(), c.end(), "render_scene:2"), 0);
    EXPECT_EQ(std::count(c.begin(), c.end(), "render_scene:4"), 1);
}

TEST_F(VideoWorker, ResetSessionClearsSessionRequestsAndKeepsRomSwitch)
{
    start();
    script.with([](fake_script& s) {
        s.edits = {{1, 1}};
        s.controls = 1;
        s.change_game = 1;
        s.rom_switches = {"next.zip"};
        s.overlay = true;
    });
    ASSERT_TRUE(eventually([&] { return script.with([](fake_script& s) { return s.rom_switches.empty(); }); }));
    let_turns_pass();
    script.with([](fake_script& s) { s.overlay = false; });
    let_turns_pass();
    worker->set_lightgun_cursor(true, 1);
    worker->reset_session();

    operator_menu_edit edit;
    EXPECT_FALSE(worker->take_operator_menu_edit(edit));
    EXPECT_FALSE(worker->take_controls_request());
    EXPECT_TRUE(worker->take_change_game_request());
    std::string path;
    EXPECT_TRUE(worker->take_rom_switch_request(path));
    EXPECT_EQ(path, "next.zip");
    EXPECT_FALSE(worker->overlay_is_open());
    const auto seen = calls();
    const std::vector<std::string> tail(seen.end() - 3, seen.end());
    EXPECT_EQ(tail, (std::vector<std::string>{"single_screen:0", "cabinet_status:", "reset_session"}));
    script.with([](fake_script& s) {
        EXPECT_FALSE(s.cursor_visible);
    });
}

TEST_F(VideoWorker, ResetSessionGivesUpOnAStuckRenderThread)
{
    start();
    hold_render_thread();
    std::atomic<bool> ran{false};
    worker->enqueue([&ran](fake_renderer&) { ran = true; });
    const auto begin = std::chrono::steady_clock::now();
    worker->reset_session();
    const auto waited = std::chrono::steady_clock::now() - begin;
    EXPECT_GE(waited, 1900ms);
    EXPECT_LT(waited, 3s);
    release_render_thread();
    ASSERT_TRUE(eventually([&] {
        const auto c = calls();
        return !c.empty() && c.back() == "reset_session";
    }));
    EXPECT_FALSE(ran);
}

TEST_F(VideoWorker, Model2FrameKeepsUploadsOfTheFrameItReplaces)
{
    start();
    hold_render_thread();
    model2_gpu_frame with_uploads;
    with_uploads.texture_sheet0 = {1};
    with_uploads.texture_sheet1 = {2};
    with_uploads.luma_table = {3};
    with_uploads.palette = {4};
    with_uploads.color_levels = {5};
    worker->present_model2_frame(std::move(with_uploads));
    model2_gpu_frame plain;
    plain.display_list.resize(2);
    plain.crtc_offset_x = 7;
    worker->present_model2_frame(std::move(plain));
    release_render_thread();
    ASSERT_TRUE(eventually([&] { return script.with([](fake_script& s) { return s.model2_presents.size(); }) == 1; }));

    hold_render_thread();
    model2_gpu_frame first;
    first.texture_sheet0 = {9};
    first.luma_table = {9};
    worker->present_model2_frame(std::move(first));
    model2_gpu_frame second;
    second.texture_sheet0 = {8};
    second.texture_sheet1 = {8};
    worker->present_model2_frame(std::move(second));
    release_render_thread();
    ASSERT_TRUE(eventually([&] { return script.with([](fake_script& s) { return s.model2_presents.size(); }) == 2; }));
    let_turns_pass();

    script.with([](fake_script& s) {
        ASSERT_EQ(s.model2_presents.size(), 2u);
        const model2_gpu_frame& merged = s.model2_presents[0];
        EXPECT_EQ(merged.display_list.size(), 2u);
        EXPECT_EQ(merged.crtc_offset_x, 7);
        EXPECT_EQ(merged.texture_sheet0, std::vector<uint8_t>{1});
        EXPECT_EQ(merged.texture_sheet1, std::vector<uint8_t>{2});
        EXPECT_EQ(merged.luma_table, std::vector<uint8_t>{3});
        EXPECT_EQ(merged.palette, std::vector<uint8_t>{4});
        EXPECT_EQ(merged.color_levels, std::vector<uint8_t>{5});
        const model2_gpu_frame& own = s.model2_presents[1];
        EXPECT_EQ(own.texture_sheet0, std::vector<uint8_t>{8});
        EXPECT_EQ(own.texture_sheet1, std::vector<uint8_t>{8});
        EXPECT_EQ(own.luma_table, std::vector<uint8_t>{9});
    });
}

struct recorded_hashes {
    static inline std::atomic<uint32_t> frame{0};
    static inline std::vector<std::pair<uint32_t, uint64_t>> hashes;
};

TEST_F(VideoWorker, NetplayHashTagsEverySixtiethFrameEvenWhenNotAccepting)
{
    recorded_hashes::hashes.clear();
    netplay_hooks() = {[] { return true; }, [] { return recorded_hashes::frame.load(); },
                       [](uint32_t frame, uint64_t hash) { recorded_hashes::hashes.emplace_back(frame, hash); }};
    std::vector<unsigned char> frame(640 * 480 * 4);
    for (std::size_t i = 0; i < frame.size(); ++i)
        frame[i] = static_cast<unsigned char>(i * 7);
    uint64_t expected = 0x14650FB0739D0383ull;
    for (std::size_t i = 0; i < frame.size(); i += 97)
        expected = (expected ^ frame[i]) * 0x100000001B3ull;

    setenv("VELK_NETPLAY_TRACE", "1", 1);
    testing::internal::CaptureStderr();
    for (uint32_t f : {0u, 59u, 60u, 61u, 120u}) {
        recorded_hashes::frame = f;
        EXPECT_FALSE(worker->present_rgba_frame(frame.data(), 640, 480, 320, 240)); // never started
    }
    const std::string trace = testing::internal::GetCapturedStderr();
    unsetenv("VELK_NETPLAY_TRACE");

    ASSERT_EQ(recorded_hashes::hashes.size(), 2u);
    EXPECT_EQ(recorded_hashes::hashes[0], (std::pair<uint32_t, uint64_t>{60, expected}));
    EXPECT_EQ(recorded_hashes::hashes[1], (std::pair<uint32_t, uint64_t>{120, expected}));
    char line[128];
    std::snprintf(line, sizeof line, "[trace] frame 60 raster 640x480 display 320x240 hash %016llx\n",
                  static_cast<unsigned long long>(expected));
    EXPECT_EQ(trace.substr(0, trace.find('\n') + 1), line);
    EXPECT_EQ(netplay_picture_hash(frame.data(), frame.size()), expected);
}

} // namespace

namespace {

struct child_end {
    bool ended = false;  // false: still running at the bound, then killed
    int code = -1;
    std::string err;
};

// Runs body in a forked child with standard error on a pipe; the child is killed when it has not ended
// after bound.
child_end run_in_child(const std::function<void()>& body, std::chrono::milliseconds bound)
{
    child_end end;
    int err[2];
    if (pipe(err) != 0)
        return end;
    std::fflush(nullptr);
    const pid_t pid = fork();
    if (pid == 0) {
        dup2(err[1], 2);
        close(err[0]);
        body();
        std::fflush(nullptr);
        _exit(0);
    }
    close(err[1]);
    fcntl(err[0], F_SETFL, O_NONBLOCK);
    const auto deadline = std::chrono::steady_clock::now() + bound;
    int status = 0;
    char buffer[1024];
    for (;;) {
        for (ssize_t got; (got = read(err[0], buffer, sizeof buffer)) > 0;)
            end.err.append(buffer, static_cast<std::size_t>(got));
        if (waitpid(pid, &status, WNOHANG) == pid) {
            end.ended = true;
            break;
        }
        if (std::chrono::steady_clock::now() > deadline) {
            kill(pid, SIGKILL);
            waitpid(pid, &status, 0);
            break;
        }
        std::this_thread::sleep_for(10ms);
    }
    for (ssize_t got; (got = read(err[0], buffer, sizeof buffer)) > 0;)
        end.err.append(buffer, static_cast<std::size_t>(got));
    close(err[0]);
    if (end.ended && WIFEXITED(status))
        end.code = WEXITSTATUS(status);
    return end;
}

} // namespace

// A renderer whose start or end never returns (SDL waiting on the X server) ends the program after the
// worker's bound with one line that says so, rather than leaving a black window for ever.
TEST_F(VideoWorker, AStartOrEndThatStandsStillEndsTheProgramWithOneLine)
{
    struct case_ {
        const char* name;
        bool stuck_start;
        const char* line;
    };
    for (const case_& c :
         {case_{"start", true, "The game's window did not open in 1 s: its start stood still before the renderer "
                               "began; VELK ends"},
          case_{"end", false, "The game's window did not close in 1 s: its end stood still before the renderer "
                              "began; VELK ends"}}) {
        SCOPED_TRACE(c.name);
        const child_end end = run_in_child(
            [&] {
                basic_video_worker<fake_renderer> stuck(1000ms);
                if (c.stuck_start) {
                    script.on_initialize = [] { std::this_thread::sleep_for(1h); };
                    stuck.start(emulator_settings{});
                } else {
                    stuck.start(emulator_settings{});
                    stuck.enqueue([](fake_renderer&) { std::this_thread::sleep_for(1h); });
                    std::this_thread::sleep_for(100ms);
                    stuck.stop();
                }
                std::fprintf(stderr, "returned\n");
            },
            30s);
        ASSERT_TRUE(end.ended) << "the worker still waited after 30 s: " << end.err;
        EXPECT_EQ(end.code, 1);
        EXPECT_EQ(end.err, std::string(c.line) + "\n");
    }
}
