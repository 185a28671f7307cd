// Caller cost of handing a 640x480 RGBA frame to the video worker.
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "tests/video/fake_renderer.h"

namespace {

// Compares what a caller pays to pass a frame to the video worker with the cost of a plain memcpy
// and of the netplay hash over the same bytes. The worker case runs against a scripted fake
// renderer, so the present delay is chosen by the benchmark's arguments. The script pointer and
// the netplay hooks are global state: they are set before the worker starts and put back after it
// is destroyed.
constexpr int width = 640;
constexpr int height = 480;
constexpr std::size_t frame_bytes = static_cast<std::size_t>(width) * height * 4;

std::vector<unsigned char> test_frame()
{
    std::vector<unsigned char> frame(frame_bytes);
    for (std::size_t i = 0; i < frame.size(); ++i)
        frame[i] = static_cast<unsigned char>(i * 13);
    return frame;
}

void BM_PlainCopy(benchmark::State& state)
{
    const auto frame = test_frame();
    std::vector<unsigned char> target(frame_bytes);
    for (auto _ : state) {
        std::memcpy(target.data(), frame.data(), frame_bytes);
        benchmark::DoNotOptimize(target.data());
        // Makes the compiler treat the copied bytes as read, so the memcpy cannot be dropped.
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * frame_bytes));
}
BENCHMARK(BM_PlainCopy);

void BM_NetplayPictureHash(benchmark::State& state)
{
    const auto frame = test_frame();
    for (auto _ : state)
        benchmark::DoNotOptimize(netplay_picture_hash(frame.data(), frame.size()));
}
BENCHMARK(BM_NetplayPictureHash);

// Kept at namespace scope because the hook lambdas capture nothing.
uint32_t bench_netplay_frame = 0;

// Arguments: renderer delay per present in ms, netplay frame number (0 off; 60 hashes every call).
void BM_PresentRgbaFrame(benchmark::State& state)
{
    fake_script script;
    script.keep_frames = false;
    script.present_delay = std::chrono::milliseconds(state.range(0));
    active_fake_script = &script;
    bench_netplay_frame = static_cast<uint32_t>(state.range(1));
    netplay_hooks() = {[] { return bench_netplay_frame != 0; }, [] { return bench_netplay_frame; },
                       [](uint32_t, uint64_t) {}};
    const auto frame = test_frame();
    {
        // The inner scope destroys the worker before the hooks are restored and the script, a
        // local object, is let go.
        fake_worker worker;
        worker.start(emulator_settings{});
        for (auto _ : state)
            benchmark::DoNotOptimize(worker.present_rgba_frame(frame.data(), width, height, 0, 0));
        worker.stop();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * frame_bytes));
    restore_default_netplay_hooks();
    active_fake_script = nullptr;
}
// Frame 61 has netplay on without the hash, so comparing it with 60 isolates the hash. Real time
// is used because a caller blocked behind the 50 ms present would use almost no processor time.
BENCHMARK(BM_PresentRgbaFrame)
    ->ArgNames({"present_ms", "netplay_frame"})
    ->Args({0, 0})
    ->Args({0, 61})
    ->Args({0, 60})
    ->Args({50, 0})
    ->UseRealTime();

} // namespace
