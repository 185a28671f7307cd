// Netplay and the video link against their budgets. Lockstep: two processes in a private network
// namespace play over real lobbies on loopback, paced at 16.7 ms; reported are emulated time over
// real time (frames × 16.7 ms against the wall clock, at least 0.99) and the time the exchange adds
// to a frame as a share of the frame (under 1/16). Video: one 640 × 480 picture's delta, deflate
// and send, and its inflate and XOR, each as a share of the 1/30 s picture period (at most 1/8).
// VELK_BENCH_LOCKSTEP_SECONDS shortens the 60 s lockstep run.
#include "net/network_video_link.h"
#include "net/tcp_socket.h"

#include "tests/net/lockstep_kit.h"

#include <benchmark/benchmark.h>

#include <sys/socket.h>

namespace {

using namespace lockstep_kit;

constexpr double frame_seconds = 0.0167;

void BM_LockstepOverLoopback(benchmark::State& state)
{
    const char* seconds_text = std::getenv("VELK_BENCH_LOCKSTEP_SECONDS");
    const double seconds = seconds_text ? std::atof(seconds_text) : 60.0;
    const auto frames = static_cast<uint32_t>(seconds / frame_seconds);
    for (auto _ : state) {
        const std::string why = enter_private_network();
        if (!why.empty()) {
            state.SkipWithError(why.c_str());
            return;
        }
        const std::filesystem::path folder = std::filesystem::temp_directory_path() / ("velk-lockstep-" + std::to_string(::getpid()));
        std::filesystem::create_directories(folder);
        const std::filesystem::path merged = folder / "node1-merged";
        const pid_t child =
            start_node2({.node = 2, .frames = frames, .say_goodbye = true, .partner_merged_mark = merged}, folder);
        const side_result host = run_side({.node = 1, .frames = frames, .merged_mark = merged});
        const side_result guest = finish_node2(child, folder);
        std::filesystem::remove_all(folder);
        if (!host.failure.empty() || host.frames != frames || host.hashes != guest.hashes) {
            state.SkipWithError("the two machines did not play the same frames");
            return;
        }
        const double real = std::max(host.playing_seconds, 1e-9);
        state.counters["emulated_over_real"] = (host.frames - 1) * frame_seconds / real;
        state.counters["added_wait_share_of_frame"] = host.exchange_seconds / host.frames / frame_seconds;
        state.counters["guest_added_wait_share"] = guest.exchange_seconds / guest.frames / frame_seconds;
    }
}
BENCHMARK(BM_LockstepOverLoopback)->Iterations(1)->Unit(benchmark::kSecond);

// A 640 × 480 game picture: a still background with a moving sprite block.
video_link_frame game_picture(uint32_t n)
{
    video_link_frame frame;
    frame.width = 640;
    frame.height = 480;
    frame.display_width = 640;
    frame.display_height = 480;
    frame.sequence = n;
    frame.rgba.resize(640 * 480 * 4);
    for (std::size_t i = 0; i < frame.rgba.size(); ++i) frame.rgba[i] = static_cast<uint8_t>((i / 4 % 640) ^ (i / 2560));
    for (int y = 0; y < 32; ++y)
        for (int x = 0; x < 32; ++x)
            for (int c = 0; c < 3; ++c) frame.rgba[((100 + y) * 640 + (n * 3 % 600) + x) * 4 + c] = 0xFF;
    return frame;
}

void BM_VideoDeltaCompressSend(benchmark::State& state)
{
    int pair[2];
    ::socketpair(AF_UNIX, SOCK_STREAM, 0, pair);
    std::atomic<bool> stop{false};
    std::thread drain([&] {
        std::vector<uint8_t> sink(1 << 16);
        while (::recv(pair[1], sink.data(), sink.size(), 0) > 0) {}
    });
    std::vector<uint8_t> reference = game_picture(0).rgba;
    std::vector<uint8_t> wire;
    uint32_t n = 1;
    double busy = 0;
    for (auto _ : state) {
        state.PauseTiming();
        video_link_frame frame = game_picture(n++);
        state.ResumeTiming();
        const auto start = clock_type::now();
        encode_video_frame(frame, reference, true, wire);
        net::send_all(pair[0], wire.data(), wire.size(), stop);
        busy += std::chrono::duration<double>(clock_type::now() - start).count();
        state.PauseTiming();
        reference = std::move(frame.rgba);
        state.ResumeTiming();
    }
    ::shutdown(pair[0], SHUT_WR);
    drain.join();
    ::close(pair[0]);
    ::close(pair[1]);
    state.counters["share_of_picture_period"] = 30.0 * busy / static_cast<double>(state.iterations());
    state.counters["wire_bytes"] = static_cast<double>(wire.size());
}
BENCHMARK(BM_VideoDeltaCompressSend)->Unit(benchmark::kMillisecond);

void BM_VideoInflateXor(benchmark::State& state)
{
    std::vector<uint8_t> sent_reference = game_picture(0).rgba;
    video_link_frame next = game_picture(1);
    std::vector<uint8_t> wire;
    encode_video_frame(next, sent_reference, true, wire);
    const std::vector<uint8_t> payload(wire.begin() + video_frame_header_size, wire.end());
    double busy = 0;
    // As the display's receiver holds them: its reference and a frame handed back by the renderer.
    std::vector<uint8_t> reference;
    video_link_frame out = game_picture(0);
    for (auto _ : state) {
        state.PauseTiming();
        reference.assign(sent_reference.begin(), sent_reference.end());
        state.ResumeTiming();
        const auto start = clock_type::now();
        if (!decode_video_frame(wire.data(), payload, reference, out)) state.SkipWithError("refused");
        busy += std::chrono::duration<double>(clock_type::now() - start).count();
        benchmark::DoNotOptimize(out.rgba.data());
    }
    state.counters["share_of_picture_period"] = 30.0 * busy / static_cast<double>(state.iterations());
}
BENCHMARK(BM_VideoInflateXor)->Unit(benchmark::kMillisecond);

} // namespace
