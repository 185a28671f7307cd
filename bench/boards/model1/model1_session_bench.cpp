// One Model 1 frame on one thread, as the session and its sound worker would spend it, on the Virtua
// Formula boot set with the tone playing: the machine's frame (V60, bus and the hand-over copy of the
// video memory), collecting the picture, presenting it to a headless video worker and rendering one
// sound chunk. "x_realtime" is emulated frames against the 16.67 ms of a 60 Hz frame; each part's
// share of the frame's wall time is reported beside it. Pin the process to one core (taskset -c N) to measure
// the one-thread figure; the "_with_draw" case also waits for the video thread's drawing.
#include <benchmark/benchmark.h>

#include "boards/model1/model1_machine.h"
#include "boards/model1/sound/model1_audio.h"
#include "tests/boards/model1/vformula_boot.h"
#include "video/arcade_video_worker.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <vector>

namespace {

constexpr double frame_seconds = 1.0 / 60.0;
using clock_type = std::chrono::steady_clock;

struct boot_board {
    test_env::temp_dir dir;
    std::shared_ptr<arcade_video_worker> worker = std::make_shared<arcade_video_worker>();
    std::unique_ptr<model1_machine> machine = std::make_unique<model1_machine>();
    std::unique_ptr<model1_audio_system> audio = std::make_unique<model1_audio_system>();
    std::vector<int16_t> chunk = std::vector<int16_t>(model1_audio_system::chunk_samples);
    bool ready = false;

    boot_board()
    {
        setenv("VELK_HEADLESS", "1", 1);
        setenv("ALSOFT_DRIVERS", "null", 1);
        setenv("XDG_CONFIG_HOME", dir.path().c_str(), 1);  // the NVRAM file
        const auto zip = model1_kit::write_set(vformula_boot::set(), vformula_boot::kind, dir.path(), true);
        std::string error;
        ready = worker->start(emulator_settings{}) && machine->initialize(zip.string(), &error) &&
                audio->initialize(machine->images);
        if (!ready)
            return;
        machine->sound_command = [this](uint8_t value, uint64_t stamp) { audio->write_uart(value, stamp); };
        for (int i = 0; i < 3; ++i)
            frame(false);  // the command reaches the 68000 and the tone starts
    }
    ~boot_board()
    {
        audio.reset();
        machine.reset();
        worker->stop();
    }

    // The parts' times in seconds: machine frame, framebuffer, present, sound chunk.
    std::array<double, 4> frame(bool with_draw)
    {
        std::array<double, 4> spent{};
        auto t0 = clock_type::now();
        machine->run_frame();
        if (with_draw)
            machine->wait_for_video();
        auto t1 = clock_type::now();
        const std::vector<uint8_t>& pixels = machine->framebuffer();
        auto t2 = clock_type::now();
        if (!pixels.empty())
            worker->present_rgba_frame(pixels.data(), 496, 384, 4, 3);
        auto t3 = clock_type::now();
        audio->render_chunk(chunk.data());
        auto t4 = clock_type::now();
        const auto seconds = [](auto a, auto b) { return std::chrono::duration<double>(b - a).count(); };
        spent = {seconds(t0, t1), seconds(t1, t2), seconds(t2, t3), seconds(t3, t4)};
        return spent;
    }
};

boot_board& board()
{
    static boot_board b;
    return b;
}

void run_frames(benchmark::State& state, bool with_draw)
{
    boot_board& b = board();
    if (!b.ready) {
        state.SkipWithError("the boot set did not start");
        return;
    }
    std::array<double, 4> total{};
    for (auto _ : state) {
        const std::array<double, 4> spent = b.frame(with_draw);
        for (std::size_t i = 0; i < total.size(); ++i)
            total[i] += spent[i];
    }
    const double sum = total[0] + total[1] + total[2] + total[3];
    const char* names[4] = {"share_machine", "share_framebuffer", "share_present", "share_sound"};
    for (std::size_t i = 0; i < total.size(); ++i)
        state.counters[names[i]] = sum > 0 ? total[i] / sum : 0.0;
    state.counters["voices"] = b.audio->active_voices();
    // Against this thread's own CPU time, and against the wall clock (which, on one core, also
    // pays for the video thread's drawing and the render thread's present).
    state.counters["x_realtime"] = benchmark::Counter(frame_seconds, benchmark::Counter::kIsIterationInvariantRate);
    const double frames = static_cast<double>(state.iterations());
    state.counters["x_realtime_wall"] = sum > 0 ? frame_seconds * frames / sum : 0.0;
}

void BM_Model1Frame(benchmark::State& state) { run_frames(state, false); }
BENCHMARK(BM_Model1Frame)->Unit(benchmark::kMillisecond);

void BM_Model1Frame_with_draw(benchmark::State& state) { run_frames(state, true); }
BENCHMARK(BM_Model1Frame_with_draw)->Unit(benchmark::kMillisecond);

}  // namespace
