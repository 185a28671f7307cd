// The worker's queue against a renderer whose present takes several of the game's turns: what the loop and each
// board ask for once a turn or a frame keeps the queue and the memory it holds flat (operator new is replaced
// to count the bytes held). VELK_QUEUE_TEST_TURNS, _TURN_US and _PRESENT_US stretch the run for a measurement
// (60 s of turns at 60 a second, say); the longest queue of each case is printed.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "tests/boards/largest_allocation.h"
#include "tests/video/fake_renderer.h"

using namespace std::chrono_literals;

namespace {

long env_or(const char* name, long fallback)
{
    const char* text = std::getenv(name);
    return text && *text ? std::strtol(text, nullptr, 10) : fallback;
}

const int turns = static_cast<int>(env_or("VELK_QUEUE_TEST_TURNS", 600));
const std::chrono::microseconds turn_time{env_or("VELK_QUEUE_TEST_TURN_US", 500)};
const std::chrono::microseconds present_time{env_or("VELK_QUEUE_TEST_PRESENT_US", 2000)}; // four turns
// The scene tests' turn, a third of their present: long enough that a busy machine's late wake of the render
// thread stays well inside the scenes the queue may hold.
const std::chrono::microseconds scene_turn_time{env_or("VELK_QUEUE_TEST_SCENE_TURN_US", 4000)};

struct present_counts {
    std::atomic<int> started{0};
    std::atomic<int> ended{0};
};
inline present_counts* counts = nullptr;

// What a System 22 game's scenes did on the render thread, kept without allocating: the frame number rides in
// the background colour (red low byte, green high byte) and in the first two bytes of a palette.
struct scene_record {
    static constexpr int most = 4096;
    int palette = -1;        // the frame whose palette the renderer holds
    int state_seen = 0;      // state calls since the last scene, one bit each
    int next_scene = 0;      // the frame the next scene call must be
    int out_of_order = 0;    // scene calls not in frame order, or without their frame's whole state
    int skipped = 0;
    int drawn = 0;
    std::array<int, most> drawn_frame{};
    std::array<int, most> drawn_palette{};
    std::function<int(int frame)> state_of; // the state bits a frame sends
};
inline scene_record* scenes = nullptr;
inline std::chrono::microseconds scene_present_time{0}; // 0: the scenes present as the other frames do

// The recording fake with every per-frame operation made silent (nothing kept, so only the queue holds memory)
// and every present slow.
class slow_renderer : public fake_renderer {
public:
    void refresh_output() { present(); }
    void render_scene(const view_matrix&, const rgba_color& background)
    {
        const int frame = background.red | background.green << 8;
        if (scene_call(frame) && scenes->drawn < scene_record::most) {
            scenes->drawn_frame[static_cast<std::size_t>(scenes->drawn)] = frame;
            scenes->drawn_palette[static_cast<std::size_t>(scenes->drawn)] = scenes->palette;
        }
        if (scenes)
            ++scenes->drawn;
        present(scene_present_time.count() > 0 ? scene_present_time : present_time);
    }
    bool skip_scene()
    {
        if (scenes) {
            scene_call(scenes->next_scene);
            ++scenes->skipped;
        }
        return true;
    }
    void present_rgba_frame(const unsigned char*, int, int, int, int) { present(); }
    void present_model2_frame(model2_gpu_frame&) { present(); }
    void submit_polygons(const polygon_object*, int) { state(1); }
    void submit_gamma(const unsigned char*, unsigned long long) { state(2); }
    void submit_palette(const unsigned char* data, unsigned long long)
    {
        state(4);
        if (scenes)
            scenes->palette = data[0] | data[1] << 8;
    }
    void submit_text_layer(const unsigned char*, unsigned long long, const unsigned char*, unsigned long long,
                           const unsigned char*, const unsigned char*, unsigned long long, bool)
    {
        state(8);
    }
    void set_system22_layer_mask(uint8_t) { state(16); }
    void set_cabinet_status(std::string) {}

private:
    static void state(int bit)
    {
        if (scenes)
            scenes->state_seen |= bit;
    }
    // True when the scene comes in frame order with its frame's whole state.
    static bool scene_call(int frame)
    {
        if (!scenes)
            return false;
        const bool in_order = frame == scenes->next_scene && scenes->state_seen == scenes->state_of(frame);
        scenes->out_of_order += in_order ? 0 : 1;
        scenes->next_scene = frame + 1;
        scenes->state_seen = 0;
        return in_order;
    }

    static void present(std::chrono::microseconds time = present_time)
    {
        ++counts->started;
        std::this_thread::sleep_for(time);
        ++counts->ended;
    }
};

using slow_worker = basic_video_worker<slow_renderer>;

// What one frame (or turn) of a board or of the loop asks of the worker; its buffers are made once.
struct frame_path {
    const char* name;
    std::size_t frame_bytes;   // what one frame copies into the queue
    std::size_t longest_queue; // the most tasks it may leave queued
    std::function<void(slow_worker&, int frame)> frame;
    std::size_t frames_held = 4; // the most frames' copies the queue may hold above the half-way mark
};

// The finished scenes of frame_bytes each that may wait, and the next frame's submits.
constexpr std::size_t system22_frames(std::size_t frame_bytes)
{
    return std::clamp(slow_worker::scene_bytes_bound / frame_bytes + 1, slow_worker::scene_frames_bound,
                      slow_worker::scene_frames_most) +
           1;
}
// Their tasks (a Super frame has six).
constexpr std::size_t system22_queue(std::size_t frame_bytes) { return system22_frames(frame_bytes) * 6; }

std::function<void(slow_worker&, int)> rgba(int width, int height)
{
    auto pixels = std::make_shared<std::vector<unsigned char>>(static_cast<std::size_t>(width) * height * 4, 7);
    return [pixels, width, height](slow_worker& w, int) { w.present_rgba_frame(pixels->data(), width, height, 4, 3); };
}

// A System 22 frame as the board sends it: polygons, (Super: gamma), layer mask, palette, text layer, scene.
std::function<void(slow_worker&, int)> system22(bool super)
{
    struct rams {
        std::vector<polygon_object> polygons = std::vector<polygon_object>(2000);
        std::vector<unsigned char> palette = std::vector<unsigned char>(0x18000, 1);
        std::vector<unsigned char> characters = std::vector<unsigned char>(0x20000, 2);
        std::vector<unsigned char> text = std::vector<unsigned char>(0x2000, 3);
        std::vector<unsigned char> mixer = std::vector<unsigned char>(0x400, 4);
        std::array<unsigned char, 16> control{};
    };
    auto r = std::make_shared<rams>();
    return [r, super](slow_worker& w, int frame) {
        w.submit_polygons(r->polygons.data(), static_cast<int>(r->polygons.size()));
        if (super)
            w.submit_gamma(r->mixer.data() + 0x100, 0x300);
        w.set_system22_layer_mask(super ? 3 : 7);
        w.submit_palette(r->palette.data(), r->palette.size());
        w.submit_text_layer(r->characters.data(), r->characters.size(), r->text.data(), r->text.size(),
                            r->control.data(), r->mixer.data(), r->mixer.size(), super);
        w.render_scene(view_matrix{}, rgba_color{static_cast<uint8_t>(frame), 0, 0, 255});
    };
}

constexpr std::size_t system22_frame_bytes = 2000 * sizeof(polygon_object) + 0x18000 + 0x20000 + 0x2000 + 0x400;
constexpr std::size_t model2_layer = 496 * 384 * 4;

const std::vector<frame_path>& paths()
{
    static const std::vector<frame_path> all{
        {"System 22", system22_frame_bytes, system22_queue(system22_frame_bytes), system22(false),
         system22_frames(system22_frame_bytes)},
        {"Super System 22", system22_frame_bytes + 0x300, system22_queue(system22_frame_bytes), system22(true),
         system22_frames(system22_frame_bytes)},
        {"Model 2", 2 * model2_layer + 3000 * sizeof(model2_polygon), 1,
         [](slow_worker& w, int) {
             model2_gpu_frame frame;
             frame.display_list.resize(3000);
             frame.back_layer.resize(496 * 384);
             frame.front_layer.resize(496 * 384);
             w.present_model2_frame(std::move(frame));
         }},
        {"Model 1", 496 * 384 * 4, 1, rgba(496, 384)},
        {"Galaxian", 224 * 256 * 4, 1, rgba(224, 256)},
        {"Ghosts'n Goblins", 256 * 224 * 4, 1, rgba(256, 224)},
        {"Galaga", 224 * 288 * 4, 1, rgba(224, 288)},
        {"Namco System 1", 288 * 224 * 4, 1, rgba(288, 224)},
        {"System 16B", 320 * 224 * 4, 1, rgba(320, 224)},
        {"Taito Z", 320 * 224 * 4, 1, rgba(320, 224)},
        {"Wolf unit", 320 * 240 * 4, 1, rgba(320, 240)},
        // The loop's turns that present no new frame: paused, held for a netplay peer, waiting for the cabinets.
        {"paused, held or not started (refresh)", 0, 1, [](slow_worker& w, int) { w.refresh_output(); }},
        // A netplay status may change every frame (frames buffered, ping), beside the frame itself.
        {"netplay status text", 64 + 320 * 224 * 4, 2,
         [frame_of = rgba(320, 224)](slow_worker& w, int frame) {
             frame_of(w, frame);
             w.set_cabinet_status("NETPLAY  |  PLAYER 1  |  " + std::to_string(frame % 7) + " FRAMES BUFFERED  |  PING " +
                                  std::to_string(frame) + " ms");
         }},
    };
    return all;
}

class VideoWorkerQueue : public ::testing::Test {
protected:
    void SetUp() override
    {
        active_fake_script = &script;
        counts = &presents;
        ASSERT_TRUE(worker->start(emulator_settings{}));
    }
    void TearDown() override
    {
        worker.reset();
        counts = nullptr;
        active_fake_script = nullptr;
    }

    fake_script script;
    present_counts presents;
    std::unique_ptr<slow_worker> worker = std::make_unique<slow_worker>();
};

TEST_F(VideoWorkerQueue, PausedTurnsKeepOneRefreshAndAModalStartsWithinOnePresent)
{
    std::size_t longest = 0;
    for (int turn = 0; turn < turns; ++turn) {
        worker->refresh_output();
        longest = std::max(longest, worker->queued_task_count());
        std::this_thread::sleep_for(turn_time);
    }
    EXPECT_LE(longest, 1u);

    const int ended_at_ask = presents.ended.load();
    int ended_at_start = -1;
    worker->run_modal([&] { ended_at_start = presents.ended.load(); });
    EXPECT_LE(ended_at_start - ended_at_ask, 1) << "the modal waited for more than the present under way";
    std::printf("[ queue ] paused turns: longest %zu, presents %d\n", longest, presents.ended.load());
}

// The session's next scene waits for room and ends its wait when the render thread ends without taking one.
TEST_F(VideoWorkerQueue, AWaitingSceneReturnsWhenTheRenderThreadEnds)
{
    auto release = std::make_shared<std::promise<void>>();
    auto entered = std::make_shared<std::promise<void>>();
    auto entered_signal = entered->get_future();
    worker->enqueue([entered, gate = release->get_future().share()](slow_renderer&) {
        entered->set_value();
        gate.wait();
    });
    ASSERT_EQ(entered_signal.wait_for(5s), std::future_status::ready);
    for (std::size_t i = 0; i < slow_worker::scene_frames_most; ++i)
        worker->render_scene(view_matrix{}, rgba_color{});
    auto third = std::async(std::launch::async, [&] { worker->render_scene(view_matrix{}, rgba_color{}); });
    EXPECT_EQ(third.wait_for(50ms), std::future_status::timeout) << "a scene beyond the bound went in without waiting";
    script.with([](fake_script& s) { s.pump_codes.push_back(2); }); // the window closes after the held task
    release->set_value();
    if (third.wait_for(10s) != std::future_status::ready) {
        worker->stop(); // ends the wait, so that the future's end does not hang the test
        FAIL() << "the scene still waits after the render thread ended";
    }
    EXPECT_EQ(presents.started.load(), 0) << "the queued scenes ran after the window closed";
    EXPECT_EQ(worker->host_stop_code(), 2);
}

class VideoWorkerQueueFramePath : public VideoWorkerQueue, public ::testing::WithParamInterface<std::size_t> {};

// Over the turns the queue stays within its bound, and in the second half the bytes held grow by no more than
// a few frames' copies above what the first half ended with.
TEST_P(VideoWorkerQueueFramePath, QueueAndMemoryStayFlatAtASlowPresent)
{
    const frame_path& path = paths()[GetParam()];
    SCOPED_TRACE(path.name);
    const int half = turns / 2;
    std::size_t longest = 0;
    for (int frame = 0; frame < turns; ++frame) {
        if (frame == half)
            largest_allocation::arm();
        path.frame(*worker, frame);
        longest = std::max(longest, worker->queued_task_count());
        std::this_thread::sleep_for(turn_time);
    }
    largest_allocation::disarm();
    const std::size_t second_half_peak = largest_allocation::peak();
    std::printf("[ queue ] %s: longest %zu tasks, %d presents over %d frames, %zu bytes above the half-way mark\n",
                path.name, longest, presents.ended.load(), turns, second_half_peak);
    EXPECT_LE(longest, path.longest_queue) << "the queue grew";
    EXPECT_LE(second_half_peak, path.frames_held * path.frame_bytes + 64 * 1024) << "the bytes held grew";
}

class VideoWorkerQueueScenes : public VideoWorkerQueue, public ::testing::WithParamInterface<bool> {
protected:
    void TearDown() override
    {
        VideoWorkerQueue::TearDown();
        scenes = nullptr;
        scene_present_time = {};
    }
    scene_record record;
};

// A System 22 or Super System 22 game at a present of three turns: the game never waits for room, the queue
// stays within its bound, every scene's state runs whole and in order, the drawn pictures are newer and newer
// scenes ending with the last, and a palette that only a passed scene brought is the one the next picture
// shows (the palette changes every fourth frame).
TEST_P(VideoWorkerQueueScenes, TheGameKeepsItsPaceAndTheNewestSceneIsDrawn)
{
    const bool super = GetParam();
    const int frames = std::min(turns, scene_record::most);
    const std::chrono::microseconds turn = scene_turn_time;
    scene_present_time = 3 * turn;
    record.state_of = [super](int frame) { return 1 | (super ? 2 : 0) | (frame % 4 == 0 ? 4 : 0) | 8 | 16; };
    scenes = &record;
    std::vector<polygon_object> polygons(2000);
    std::vector<unsigned char> palette(0x18000, 1), characters(0x20000, 2), text(0x2000, 3), mixer(0x400, 4);
    std::array<unsigned char, 16> control{};
    std::size_t longest = 0;
    for (int frame = 0; frame < frames; ++frame) {
        worker->submit_polygons(polygons.data(), static_cast<int>(polygons.size()));
        if (super)
            worker->submit_gamma(mixer.data() + 0x100, 0x300);
        worker->set_system22_layer_mask(super ? 3 : 7);
        if (frame % 4 == 0) {
            palette[0] = static_cast<unsigned char>(frame);
            palette[1] = static_cast<unsigned char>(frame >> 8);
            worker->submit_palette(palette.data(), palette.size());
        }
        worker->submit_text_layer(characters.data(), characters.size(), text.data(), text.size(), control.data(),
                                  mixer.data(), mixer.size(), super);
        worker->render_scene(view_matrix{}, rgba_color{static_cast<uint8_t>(frame), static_cast<uint8_t>(frame >> 8), 0, 255});
        longest = std::max(longest, worker->queued_task_count());
        std::this_thread::sleep_for(turn);
    }
    worker->run_modal([] {}); // every scene has had its turn
    const auto figures = worker->scene_counts();
    std::printf("[ queue ] %s scenes: %d drawn, %d passed over %d frames, longest queue %zu, longest wait %.2f ms\n",
                super ? "Super System 22" : "System 22", record.drawn, record.skipped, frames, longest,
                static_cast<double>(figures.longest_wait.count()) / 1e6);
    EXPECT_LE(figures.longest_wait, std::chrono::duration_cast<std::chrono::nanoseconds>(turn))
        << "the game waited for the render thread";
    EXPECT_LE(longest, system22_queue(system22_frame_bytes)) << "the queue grew";
    EXPECT_EQ(record.out_of_order, 0) << "a scene ran out of order or without its whole state";
    EXPECT_EQ(record.drawn + record.skipped, frames);
    EXPECT_LT(record.drawn, frames) << "every scene was drawn at a present slower than the game";
    ASSERT_GT(record.drawn, 0);
    ASSERT_LE(record.drawn, scene_record::most);
    int wrong_palette = 0;
    for (int i = 0; i < record.drawn; ++i) {
        const auto at = static_cast<std::size_t>(i);
        if (i > 0) {
            EXPECT_GT(record.drawn_frame[at], record.drawn_frame[at - 1]) << "picture " << i;
        }
        wrong_palette += record.drawn_palette[at] == record.drawn_frame[at] / 4 * 4 ? 0 : 1;
    }
    EXPECT_EQ(wrong_palette, 0) << "a drawn picture lacked the palette a passed scene brought";
    EXPECT_EQ(record.drawn_frame[static_cast<std::size_t>(record.drawn - 1)], frames - 1)
        << "the newest scene was not drawn";
}

INSTANTIATE_TEST_SUITE_P(boards, VideoWorkerQueueScenes, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& info) {
                             return std::string(info.param ? "Super_System_22" : "System_22");
                         });

INSTANTIATE_TEST_SUITE_P(boards, VideoWorkerQueueFramePath, ::testing::Range<std::size_t>(0, paths().size()),
                         [](const ::testing::TestParamInfo<std::size_t>& info) {
                             std::string name;
                             for (const char c : std::string(paths()[info.param].name))
                                 name += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
                             return name;
                         });

} // namespace
