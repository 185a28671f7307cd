// The geometry unit against real time: both DSPs in a busy MAC/ADD/SACL/BANZ loop over the DSP
// RAM and an idle pair, a frame's worth of slices each; the display-list walk and the sprite
// builder at 10,000 quads, with the allocations they make per quad.
#include <benchmark/benchmark.h>

#include "boards/system22/system22_dsp.h"
#include "boards/system22/system22_sprites.h"
#include "tests/boards/system22/geometry_kit.h"
#include "tests/boards/largest_allocation.h"
#include "tests/boards/system22/tms320c25_code.h"

#include <chrono>
#include <memory>
#include <vector>

namespace {

using board_kit::tms320c25_code;
using code = tms320c25_code;
using namespace system22_kit;

// A frame's share of the 40 MHz dsp_clock: 667734 / 40e6 is 16.693 ms.
constexpr int frame_cycles = 667734;
constexpr int slices = 64;
constexpr double dsp_clock = 40e6;

// AR3 counts the passes and AR1 walks the data. MAC and SACL each step AR1 by one, so a pass moves
// it two words and 1000 passes take it from 0x8000 to 0x87D0. The auxiliary register named last in
// an operand is the one the next instruction uses, so SACL hands over to AR3 for BANZ, and BANZ
// hands back to AR1.
tms320c25_code busy_loop()
{
    code c;
    const uint16_t start = c.here();
    c.lrlk(3, 999).lrlk(1, 0x8000).data(code::mar_, code::ind(0, 1));
    const uint16_t body = c.here();
    c.branch(code::mac_, 0x0100, code::ind(2));            // MAC 0x100, *+
    c.data(code::add_, code::ind(0));                      // ADD *
    c.data(code::sacl_, code::ind(2, 3));                  // SACL *+, AR3
    // BANZ tests AR3 before stepping it down, so a start value of 999 gives 1000 passes.
    c.branch(code::banz_, body, code::ind(1, 1));          // BANZ body, *-, AR1
    // Going back to start reloads both registers; without that AR1 would walk on past the block
    // and AR3 would count from the value the last BANZ left.
    c.branch(code::b_, start);
    return c;
}

// Loads the firmware once, then times whole frames: begin_frame, the slices, and the collecting of
// polygons. The point ROM holds only zeros, so the load comes from the firmware.
void run_pair(benchmark::State& state, const tms320c25_code& firmware)
{
    system22_bus bus;
    auto dsp = std::make_unique<system22_dsp_system>(bus);
    std::vector<uint8_t> c71 = firmware.image(0);
    std::vector<uint8_t> points = point_rom_planes({0, 0, 0});
    dsp->load_firmware(c71.data(), c71.size(), points.data(), points.size());
    dsp->set_control(1);
    double seconds = 0;
    for (auto _ : state) {
        auto t0 = std::chrono::steady_clock::now();
        dsp->begin_frame();
        for (int i = 0; i < slices; ++i)
            dsp->execute(frame_cycles / slices);
        benchmark::DoNotOptimize(dsp->collect_polygons());
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    }
    // Emulated seconds over wall time, taken from the function's own clock readings and not from
    // the library's timer.
    state.counters["x_realtime"] = state.iterations() * (frame_cycles / dsp_clock) / seconds;
}

void BM_DspPairBusy(benchmark::State& state) { run_pair(state, busy_loop()); }
BENCHMARK(BM_DspPairBusy)->Unit(benchmark::kMillisecond);

// IDLE waits for an interrupt, and the branch to 0 returns to it after a wake-up, so this shows
// what the pair costs when it has next to nothing to do.
void BM_DspPairIdle(benchmark::State& state)
{
    code c;
    c.w(code::idle).branch(code::b_, 0);
    run_pair(state, c);
}
BENCHMARK(BM_DspPairIdle)->Unit(benchmark::kMicrosecond);

// One object of 10,000 entries, each a lit (record 16) and depth-cued quad.
void walk(benchmark::State& state, bool super)
{
    system22_bus bus;
    bus.set_super_mode(super);
    point_image points;
    // Object 69 is found through this word, which points at its entry list at 0x100. All 10,000
    // entries there point at the one record at 0x8000, and -1 ends the list at 0x2810, well below
    // that record.
    points[69] = 0x100;
    for (uint32_t i = 0; i < 10000; ++i)
        points[0x100 + i] = 0x8000;
    points[0x100 + 10000] = -1;
    std::vector<int32_t> list{16, 0, 0, 0, 0};
    for (int k = 0; k < 4; ++k)
        list.insert(list.end(), {0, 0x5A82, 0x5A82});
    // The last argument holds the four corners, a square 100 units wide at a depth of 1000.
    const std::vector<int32_t> quad =
        quad_record(0, 0x20 | 3 << 8 | 1 << 10, 0x401200, {0x3123, 0x5456, 1, 2, 3, 4, 5, 6},
                    {-50, -50, 1000, 50, -50, 1000, 50, 50, 1000, -50, 50, 1000});
    list.insert(list.end(), quad.begin(), quad.end());
    // The record's length goes in front of its words, so it can be set only once the quad has been
    // appended to the list.
    points[0x8000] = static_cast<int32_t>(list.size());
    points.put(0x8001, list);
    if (super)
        bus.write8_super(0x810000 + 9, 0x04);  // control word 4: table 0 searched; a flat table is the full scan
    auto dsp = std::make_unique<system22_dsp_system>(bus);
    // The loop calls walk_display_list directly and never execute, so the firmware only has to be
    // loadable.
    std::vector<uint8_t> c71 = code().halt().image();
    std::vector<uint8_t> rom = points.planes(0x8100);
    dsp->load_firmware(c71.data(), c71.size(), rom.data(), rom.size());
    display_list_writer writer(bus, super ? 0x304 : 0x2FF);
    writer.camera(-320, -320, -240, -240).object(69);
    // This word and the next are placed relative to the base address the writer was given; if that
    // base changes, it must change in all three places.
    bus.set_dsp_ram_word((super ? 0x304 : 0x2FF) + 3, 20u << 16 | 100);
    bus.set_dsp_ram_word((super ? 0x304 : 0x2FF) + 6, 0x7FFF);
    std::size_t quads = 0, allocated = 0;
    for (auto _ : state) {
        largest_allocation::arm();
        dsp->walk_display_list();
        std::vector<polygon_object> out = dsp->collect_polygons();
        // Counting stops before out is destroyed, so it covers the walk and the collecting alone.
        largest_allocation::disarm();
        allocated += largest_allocation::allocations();
        quads += out.size();
    }
    state.counters["quads"] = static_cast<double>(quads) / state.iterations();
    // This is a count per iteration; divide it by the quads counter for the allocations per quad.
    state.counters["allocations"] = static_cast<double>(allocated) / state.iterations();
}

void BM_WalkDisplayList(benchmark::State& state) { walk(state, false); }
BENCHMARK(BM_WalkDisplayList)->Unit(benchmark::kMillisecond);
void BM_WalkDisplayListSuper(benchmark::State& state) { walk(state, true); }
BENCHMARK(BM_WalkDisplayListSuper)->Unit(benchmark::kMillisecond);

void BM_Sprites(benchmark::State& state)
{
    std::vector<uint8_t> ram(0x30000, 0), list(0x10000, 0), registers(128, 0);
    // Stores a 32-bit value high byte first, so 0x00040000 becomes 00 04 00 00.
    auto put = [](std::vector<uint8_t>& image, std::size_t at, uint32_t value) {
        for (int i = 0; i < 4; ++i)
            image[at + i] = static_cast<uint8_t>(value >> (24 - 8 * i));
    };
    put(ram, 0, 0x00040000);
    put(ram, 4, 156u << 16);  // 157 sprites of 64 tiles: past 10,000
    put(ram, 0x200, 0x00007FFF);
    put(ram, 0x204, 0x00007FFF);
    // Records are 16 bytes each from 0x4000, and the 157 of them end at 0x49D0. The upper half of
    // the first word runs from 100 to 256, and the last word carries i, so no two records are
    // alike.
    for (std::size_t i = 0; i < 157; ++i) {
        put(ram, 0x4000 + 16 * i, (100u + i) << 16 | 100u);
        put(ram, 0x4000 + 16 * i + 4, 16u << 16 | 16);
        put(ram, 0x4000 + 16 * i + 8, 0x00FF0000);
        put(ram, 0x4000 + 16 * i + 12, static_cast<uint32_t>(i) << 16);
    }
    std::size_t quads = 0, allocated = 0;
    for (auto _ : state) {
        largest_allocation::arm();
        std::vector<polygon_object> out = build_system22_sprites(ram, list, registers, 0x800000, false);
        largest_allocation::disarm();
        allocated += largest_allocation::allocations();
        quads += out.size();
    }
    state.counters["quads"] = static_cast<double>(quads) / state.iterations();
    state.counters["allocations"] = static_cast<double>(allocated) / state.iterations();
}
BENCHMARK(BM_Sprites)->Unit(benchmark::kMillisecond);

}  // namespace
