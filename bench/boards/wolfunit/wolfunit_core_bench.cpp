// Charged MIPS cycles per second against the board's 120 M/s ("x_board" is that ratio), for a
// J+NOP loop and an ALU/load/store/MULT mix in main RAM, with direct memory through mips_run and
// with callbacks only; and one 255-sector read from lzma hunks.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <random>
#include <vector>

#include "boards/wolfunit/chd_reader.h"
#include "boards/wolfunit/mips_cpu.h"
#include "tests/boards/wolfunit/chd_writer.h"
#include "tests/boards/wolfunit/mips_code.h"
#include "bench/boards/wolfunit/mips_ram_owner.h"

namespace {

using namespace mips_code;

constexpr double board_cycles_per_second = 120e6;

const std::vector<uint32_t> jump_loop = {j(0x80001000u), nop()};

const std::vector<uint32_t> mix_loop = {
    lui(8, 0x8010),          // r8 = 0x80100000, the data
    addiu(9, 0, 0),          // r9 = counter
    lw(10, 8, 0),            // loop:
    addu(10, 10, 9),
    sw(10, 8, 4),
    xor_(11, 10, 9),
    sll(12, 11, 3),
    mult(11, 12),
    mflo(13),
    sh(13, 8, 8),
    lbu(14, 8, 9),
    or_(15, 14, 13),
    slt(16, 15, 9),
    addiu(9, 9, 1),
    andi(9, 9, 0x3FF),
    bne(9, 0, -14),
    sw(15, 8, 12),
    j(0x80001000u),
    nop(),
};

void run_cpu(benchmark::State& state, const std::vector<uint32_t>& program, bool direct) {
    ram_owner owner;
    owner.load(0x80001000u, program);
    if (direct) {
        mips_memory_region region{0, uint32_t(owner.ram.size()), owner.ram.data(), true};
        mips_set_memory(owner.cpu, &region, 1);
    }
    uint64_t total = 0;
    for (auto _ : state) total += mips_run(owner.cpu, 2000000);  // one frame's budget
    state.counters["cycles_per_s"] = benchmark::Counter(double(total), benchmark::Counter::kIsRate);
    state.counters["x_board"] = benchmark::Counter(double(total) / board_cycles_per_second, benchmark::Counter::kIsRate);
}

void BM_JumpLoopDirect(benchmark::State& s) { run_cpu(s, jump_loop, true); }
void BM_JumpLoopCallbacks(benchmark::State& s) { run_cpu(s, jump_loop, false); }
void BM_MixDirect(benchmark::State& s) { run_cpu(s, mix_loop, true); }
void BM_MixCallbacks(benchmark::State& s) { run_cpu(s, mix_loop, false); }

// The frame loop stepping one instruction at a time, as a session without mips_run would.
void BM_MixCallbacksStepping(benchmark::State& state) {
    ram_owner owner;
    owner.load(0x80001000u, mix_loop);
    uint64_t total = 0;
    for (auto _ : state) {
        uint64_t frame = 0;
        while (frame < 2000000) frame += mips_step(owner.cpu);
        total += frame;
    }
    state.counters["x_board"] = benchmark::Counter(double(total) / board_cycles_per_second, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_MixCallbacksStepping)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_JumpLoopDirect)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_JumpLoopCallbacks)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MixDirect)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MixCallbacks)->Unit(benchmark::kMillisecond);

// 255 sectors (a whole READ SECTORS of the IDE disk) from 4 KiB lzma hunks: disk-like hunks
// (code-like words with repeats), and hunks of random nibbles that leave LZMA little to match.
void BM_LzmaRead255Sectors(benchmark::State& state) {
    const bool noisy = state.range(0) != 0;
    chd_layout layout;
    layout.codecs = {chd_fourcc("lzma"), 0, 0, 0};
    std::vector<chd_hunk> hunks(40);
    std::mt19937 rng(7);
    for (chd_hunk& h : hunks) {
        h.kind = chd_hunk::codec;
        h.bytes.resize(layout.hunk_bytes);
        if (noisy) {
            for (uint8_t& b : h.bytes) b = uint8_t(rng() % 16 * 9);
        } else {
            for (size_t i = 0; i < h.bytes.size(); i += 4) {
                uint32_t w = (rng() % 4 == 0) ? uint32_t(rng()) : 0x24420000u | (rng() % 64) << 16 | (rng() % 256);
                std::memcpy(&h.bytes[i], &w, 4);
            }
        }
    }
    layout.logical_bytes = uint64_t(hunks.size()) * layout.hunk_bytes;
    const std::string path = (std::filesystem::temp_directory_path() / "wolfunit_bench_lzma.chd").string();
    chd_write_file(path, chd_compressed_image(layout, hunks).file);
    chd_image image = open_chd(path);
    std::vector<uint8_t> out(255 * 512);
    for (auto _ : state) {
        if (read_disk_sectors(path, image, 3, out.data(), 255) != 255) state.SkipWithError("short read");
        benchmark::DoNotOptimize(out.data());
    }
    std::filesystem::remove(path);
}
BENCHMARK(BM_LzmaRead255Sectors)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

}  // namespace
