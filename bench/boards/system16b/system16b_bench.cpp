// System 16B against real time and against plain reads: one machine frame (166,666 68000 cycles of a
// mixed loop, 83,333 Z80 ticks, 11,111 MCU cycles, no picture) without allocating; a folder set found
// and loaded against reading and CRC-checking its files once (all in the page cache after a warm-up);
// an incomplete set's sibling search beside 500 archives against the same beside 50; the picture with
// both layers, text and 128 zoomed sprites; an 800-frame sound block; a headless session frame.
#include <benchmark/benchmark.h>

#include "bench/allocation_counter.h"
#include "boards/session_factory.h"
#include "boards/system16b/system16b_audio.h"
#include "boards/system16b/system16b_emulator.h"
#include "boards/system16b/system16b_machine.h"
#include "tests/boards/system16b/system16b_fixture.h"
#include "tests/boards/system16b/system16b_tone.h"
#include "video/arcade_video_worker.h"

#include <ctime>
#include <fstream>

namespace {

using board_kit::bytes;
using board_kit::m68k_code;
namespace fx = system16b_fixture;

// Loads, adds, stores with increments, a multiply, a subroutine with stack traffic and a counted loop;
// the MCU spins on MOVX reads of the mapper; the Z80 copies RAM and answers commands.
board_kit::rom_set mixed_set()
{
    m68k_code main(fx::main_origin);
    main.move_b_imm_abs(0xFF, 0xFE002F).move_sr(0x2000);
    main.label("outer").movea_l_imm(0xFF1000, 0).move_w_imm(63, 1);
    main.label("inner")
        .word(0x3010)                  // MOVE.W (A0),D0
        .word(0x0640).word(0x0101)     // ADDI.W #$0101,D0
        .word(0x30C0)                  // MOVE.W D0,(A0)+
        .word(0xC1FC).word(0x0007)     // MULS.W #7,D0
        .word(0x6100).word(0x0008)     // BSR.W sub (+8 from the extension word)
        .dbf(1, "inner")
        .bra_s("outer")
        .word(0x48E7).word(0xC000)     // sub: MOVEM.L D0-D1,-(SP)
        .word(0x4CDF).word(0x0003)     //      MOVEM.L (SP)+,D0-D1
        .word(0x4E75);                 //      RTS
    m68k_code handler(fx::handler_origin);
    handler.addq_w_abs(1, 0xFF0000).move_b_imm_abs(0x10, 0xFE0007).rte();
    board_kit::z80_program z80;
    z80.ld_sp(0x0000).bytes({0xED, 0x56, 0xFB});
    z80.label("copy").bytes({0x21, 0x00, 0xF8, 0x11, 0x00, 0xFC, 0x01, 0x00, 0x02, 0xED, 0xB0}).jr(0x18, "copy");
    z80.fill_to(0x38).ld_a_from(0xE800).bytes({0xD3, 0x00, 0xD3, 0x01, 0xD3, 0xC0, 0xFB, 0xED, 0x4D});
    // MCU: mov dptr,#3; loop: movx a,@dptr; sjmp loop
    bytes mcu{0x90, 0x00, 0x03, 0xE0, 0x80, 0xFD};
    mcu.resize(fx::mcu_size(), 0xFF);
    return fx::altbeast(fx::program_image(0x40000, main, 0xFF8000, &handler), mcu, z80.build(0x8000));
}

void system16b_machine_frame(benchmark::State& state)
{
    test_env::temp_dir dir;
    const auto folder = mixed_set().write_folder(dir.path() / "altbeast");
    system16b::machine machine;
    if (!machine.initialize(folder.string())) {
        state.SkipWithError("the set did not load");
        return;
    }
    uint64_t clocks = 0;
    machine.set_sound_port_writer([&](uint8_t, uint8_t value) { clocks += value; });
    machine.set_sound_clock([&](uint32_t n) { clocks += n; });
    machine.start();
    const cabinet_input_state inputs;
    for (int i = 0; i < 30; ++i)
        machine.run_frame();
    const std::uint64_t allocated_before = bench_allocations::count.load();
    const std::clock_t frames_start = std::clock();
    for (auto _ : state) {
        machine.apply_inputs(inputs);
        machine.run_frame();
        benchmark::DoNotOptimize(machine.board->work_ram[0]);
    }
    const double frame_seconds =
        static_cast<double>(std::clock() - frames_start) / CLOCKS_PER_SEC / static_cast<double>(state.iterations());
    const std::uint64_t allocated = bench_allocations::count.load() - allocated_before;
    benchmark::DoNotOptimize(clocks);
    // The machine always draws its picture; the same picture timed alone (processor time, like the
    // frame's own figure) gives the frame without it.
    constexpr int renders = 100;
    const std::clock_t start = std::clock();
    for (int i = 0; i < renders; ++i)
        machine.board->render_frame();
    const double render_seconds = static_cast<double>(std::clock() - start) / CLOCKS_PER_SEC / renders;
    state.counters["render_ms"] = render_seconds * 1000.0;
    if (frame_seconds > render_seconds)
        state.counters["realtime_x_without_render"] = (1.0 / 60.0) / (frame_seconds - render_seconds);
    state.counters["realtime_x"] = benchmark::Counter(1.0 / 60.0, benchmark::Counter::kIsIterationInvariantRate);
    state.counters["allocs_per_frame"] = static_cast<double>(allocated) / static_cast<double>(state.iterations());
}
BENCHMARK(system16b_machine_frame)->Unit(benchmark::kMillisecond);

struct folder_set {
    test_env::temp_dir dir;
    std::filesystem::path folder;
    board_kit::rom_set set;
    folder_set() : set(mixed_set()) { folder = set.write_folder(dir.path() / "altbeast"); }
};

folder_set& shared_folder()
{
    static folder_set instance;
    return instance;
}

// Baseline: every file of the set read once and run through CRC-32.
void system16b_read_and_crc_files(benchmark::State& state)
{
    folder_set& f = shared_folder();
    for (auto _ : state) {
        uint32_t total = 0;
        for (const auto& file : f.set.files()) {
            std::ifstream in(f.folder / file.name, std::ios::binary);
            bytes data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
            total ^= rom_fixture::crc_of(data);
        }
        benchmark::DoNotOptimize(total);
    }
    state.SetLabel("files in the page cache");
}
BENCHMARK(system16b_read_and_crc_files)->Unit(benchmark::kMillisecond);

void system16b_identify_and_load(benchmark::State& state)
{
    folder_set& f = shared_folder();
    for (auto _ : state) {
        const system16b_rom_set set = load_system16b_roms(f.folder.string());
        if (!set.error_text.empty())
            state.SkipWithError(set.error_text.c_str());
        benchmark::DoNotOptimize(set.program_rom[0]);
    }
    state.SetLabel("files in the page cache; compare with system16b_read_and_crc_files (<= 1.5x)");
}
BENCHMARK(system16b_identify_and_load)->Unit(benchmark::kMillisecond);

// An aliensyn folder without its sprites and sound, beside n unrelated archives: every missing file
// walks the parent folder once.
void system16b_incomplete_beside_archives(benchmark::State& state)
{
    test_env::temp_dir dir;
    m68k_code main(fx::main_origin);
    main.bra_self();
    auto set = fx::aliensyn(fx::program_image(0x30000, main, 0xFFFF00), fx::silent_z80());
    for (const char* name : {"epr-10713.b5", "epr-10714.b6", "epr-10715.b7", "epr-10716.b8", "epr-10723.a7",
                             "epr-10724.a8", "epr-10725.a9", "epr-10726.a10"})
        set.drop(name);
    const auto folder = set.write_folder(dir.path() / "aliensyn");
    for (int i = 0; i < state.range(0); ++i)
        board_kit::rom_set().add("x.bin", bytes(16, 1)).write_zip(dir.path() / ("game" + std::to_string(i) + ".zip"));
    for (auto _ : state) {
        const system16b_rom_set loaded = load_system16b_roms(folder.string());
        benchmark::DoNotOptimize(loaded.program_rom[0]);
    }
    state.SetLabel("beside 500 <= 12x beside 50");
}
BENCHMARK(system16b_incomplete_beside_archives)->Arg(50)->Arg(500)->Unit(benchmark::kMillisecond);

void system16b_render_frame(benchmark::State& state)
{
    auto b = std::make_unique<system16b::board>();
    b->configure_for_set(3);
    b->reset();
    for (std::size_t i = 0; i < b->tile_plane0.size(); ++i) {
        b->tile_plane0[i] = static_cast<uint8_t>(i * 13);
        b->tile_plane1[i] = static_cast<uint8_t>(i * 7);
        b->tile_plane2[i] = static_cast<uint8_t>(i * 3);
    }
    for (std::size_t i = 0; i < b->tile_ram.size(); ++i)
        b->tile_ram[i] = static_cast<uint8_t>(i * 5);
    for (std::size_t i = 0; i < 0xE00; ++i)
        b->text_ram[i] = static_cast<uint8_t>(i & 1 ? i : 0);
    for (std::size_t i = 0; i < b->palette_ram.size(); ++i)
        b->palette_ram[i] = static_cast<uint8_t>(i * 11);
    for (std::size_t i = 0; i < b->sprite_rom.size(); i += 2) {
        b->sprite_rom[i] = static_cast<uint8_t>(0x12 + (i >> 8));
        b->sprite_rom[i + 1] = (i & 0x0E) == 0x0E ? 0x4F : 0x34;  // a pen 15 ends each line of 8 words (32 pixels)
    }
    for (int n = 0; n < 128; ++n) {
        uint8_t* e = b->sprite_ram.data() + n * 16;
        const int top = (n * 7) % 200;
        const uint16_t words[6] = {uint16_t((top + 32) << 8 | top), uint16_t(100 + n * 2), 0x0008,
                                   uint16_t(n * 0x200), uint16_t((n & 15) << 8 | (n & 63)), uint16_t((n & 31) << 5 | (n * 3 & 31))};
        for (int w = 0; w < 6; ++w) {
            e[2 * w] = static_cast<uint8_t>(words[w] >> 8);
            e[2 * w + 1] = static_cast<uint8_t>(words[w]);
        }
    }
    b->render_frame();
    const std::uint64_t allocated_before = bench_allocations::count.load();
    for (auto _ : state) {
        b->render_frame();
        benchmark::DoNotOptimize(b->frame_buffer[1000]);
    }
    const std::uint64_t allocated = bench_allocations::count.load() - allocated_before;
    state.counters["realtime_x"] = benchmark::Counter(1.0 / 60.0, benchmark::Counter::kIsIterationInvariantRate);
    state.counters["allocs_per_frame"] = static_cast<double>(allocated) / static_cast<double>(state.iterations());
}
BENCHMARK(system16b_render_frame)->Unit(benchmark::kMillisecond);

void system16b_sound_block(benchmark::State& state)
{
    system16b_audio_system audio(std::make_unique<system16b_chips>());
    for (const auto& [reg, value] : fx::tone_writes()) {
        audio.write_chip(0, reg);
        audio.write_chip(1, value);
    }
    audio.fill_block();
    const std::uint64_t allocated_before = bench_allocations::count.load();
    for (auto _ : state) {
        audio.fill_block();
        benchmark::DoNotOptimize(audio.block()[0]);
    }
    const std::uint64_t allocated = bench_allocations::count.load() - allocated_before;
    state.counters["realtime_x"] = benchmark::Counter(800.0 / 48000.0, benchmark::Counter::kIsIterationInvariantRate);
    state.counters["allocs_per_block"] = static_cast<double>(allocated) / static_cast<double>(state.iterations());
}
BENCHMARK(system16b_sound_block)->Unit(benchmark::kMillisecond);

// Machine, picture and present through the video worker, headless and without a sound device.
void system16b_session_frame(benchmark::State& state)
{
    rom_fixture::temp_home home;
    setenv("VELK_HEADLESS", "1", 1);
    setenv("ALSOFT_DRIVERS", "velk-no-such-backend", 1);
    const auto folder = mixed_set().write_folder(home.root() / "altbeast");
    auto worker = std::make_shared<arcade_video_worker>();
    {
        auto session = make_arcade_session(board_type::system16b, worker, std::make_shared<arcade_cabinet_state>());
        if (!session->initialize(folder.string(), "", emulator_settings{})) {
            state.SkipWithError("the session did not start");
        } else {
            for (int i = 0; i < 30; ++i)
                session->run_frame();
            for (auto _ : state)
                session->run_frame();
        }
    }
    worker->stop();
    state.counters["realtime_x"] = benchmark::Counter(1.0 / 60.0, benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(system16b_session_frame)->Unit(benchmark::kMillisecond);

}  // namespace
