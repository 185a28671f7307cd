// The 68020 against real time on the board's bus (and the same mix on flat RAM, the baseline),
// the bus's fast paths and palette RAM in byte accesses a second, and loading a stored kit
// Ridge Racer zip against reading and CRC-checking the same archive once.
#include <benchmark/benchmark.h>

#include "boards/system22/mc68020_core.h"
#include "boards/system22/system22_roms.h"
#include "tests/boards/m68k_code.h"
#include "tests/boards/system22/system22_kit.h"

#include <fcntl.h>
#include <unistd.h>
#include <unzip.h>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

constexpr uint32_t code_start = 0x10000;
// At the 24.576 MHz that realtime() divides by, this is 16.693 ms of CPU time. It is no multiple
// of 64, so run_frame has a remainder to spread.
constexpr int32_t frame_cycles = 410256;
constexpr int slices = 64;

// The interpreter benchmark's straight-line mix of MOVE, LEA and LINK forms.
constexpr uint16_t mix[] = {0x2200, 0x3410, 0x22C3, 0x47EA, 0x0010, 0x282C, 0x0008, 0x4E56,
                            0xFFF8, 0x1A3C, 0x0042, 0x3C30, 0x1000, 0x2F00, 0x2E1F};

// Stores each word high byte first, as the 68020 fetches it, and in whole copies only. A copy is
// 30 bytes, so 0x10000 to 0x200000 takes 67720 of them and the last 16 bytes keep what they held.
// The image is indexed, not grown, so it must already hold at least "to" bytes.
void fill_mix(std::vector<uint8_t>& image, uint32_t from, uint32_t to)
{
    for (uint32_t a = from; a + sizeof mix <= to;)
        for (uint16_t w : mix) {
            image[a++] = static_cast<uint8_t>(w >> 8);
            image[a++] = static_cast<uint8_t>(w);
        }
}

// Registers pointing into work RAM at base (a System 22 work RAM of 128 KiB).
void restart(uint32_t base)
{
    m68k_core_set_reg(16, code_start);
    // Supervisor state with interrupt mask 7, so interrupts below level 7 cannot break into the
    // mix.
    m68k_core_set_reg(17, 0x2700);
    m68k_core_set_reg(8, base);
    m68k_core_set_reg(9, base + 0x4000);
    m68k_core_set_reg(10, base + 0x10000);
    m68k_core_set_reg(12, base + 0x10100);
    // The stack starts 4 KiB below the end of the 128 KiB. The mix has a LINK and nothing that
    // undoes it, so the stack pointer sinks as it runs and must be put back before the next frame.
    m68k_core_set_reg(15, base + 0x1F000);
    m68k_core_set_reg(1, 0);
}

// Takes each slice as the difference of two running totals, so rounding does not pile up: 410256 /
// 64 is 6410.25, which gives 6410, 6410, 6410, 6411 and so on, adding up to exactly 410256.
int64_t run_frame()
{
    int64_t cycles = 0;
    for (int i = 1; i <= slices; ++i) {
        const int64_t target = int64_t(frame_cycles) * i / slices, before = int64_t(frame_cycles) * (i - 1) / slices;
        cycles += m68k_core_execute(static_cast<int32_t>(target - before));
    }
    // This is the sum of what the core returned, not of what was asked for.
    return cycles;
}

// Expects the cycles of all iterations together; kIsRate divides the emulated seconds by the
// measured time. One frame is 0.01669 s, so a frame that runs in 1 ms shows about 16.7.
void realtime(benchmark::State& state, int64_t cycles)
{
    state.counters["x_realtime"] = benchmark::Counter(static_cast<double>(cycles) / 24.576e6, benchmark::Counter::kIsRate);
}

void bm_68020_frame(benchmark::State& state)
{
    system22_bus bus;
    mc68020_core cpu(bus);
    std::vector<uint8_t> rom(0x200000, 0);
    // The same stack and start address that restart sets for base 0x10000000.
    board_kit::put_vectors(rom, 0x1001F000, code_start);
    fill_mix(rom, code_start, 0x200000);
    if (!cpu.load_program_rom(rom.data(), rom.size())) {
        state.SkipWithError("the program did not load");
        return;
    }
    int64_t cycles = 0;
    for (auto _ : state) {
        restart(0x10000000);
        cycles += run_frame();
    }
    realtime(state, cycles);
    // The code is straight-line and restarts at code_start for each frame, so this shows where the
    // last frame ended. Outside the ROM's copies, cycles would have gone on something other than
    // the mix.
    if (cpu.pc() < code_start || cpu.pc() >= 0x200000)
        state.SkipWithError("the mix left its code");
}
BENCHMARK(bm_68020_frame)->Unit(benchmark::kMillisecond);

// Every address is cut to 24 bits, so an access always lands inside the 16 MiB and one at the top
// wraps to 0. Wider accesses are built from bytes, high byte first: 0x12345678 written at 0x800000
// is stored as 12 34 56 78.
class flat_ram final : public m68k_memory {
public:
    std::vector<uint8_t> ram = std::vector<uint8_t>(1u << 24);
    uint32_t read8(uint32_t a) override { return ram[a & 0xFFFFFF]; }
    uint32_t read16(uint32_t a) override { return ram[a & 0xFFFFFF] << 8 | ram[(a + 1) & 0xFFFFFF]; }
    uint32_t read32(uint32_t a) override { return read16(a) << 16 | read16(a + 2); }
    void write8(uint32_t a, uint32_t v) override { ram[a & 0xFFFFFF] = static_cast<uint8_t>(v); }
    void write16(uint32_t a, uint32_t v) override
    {
        // The value is not masked here because write8 keeps only the low byte; write32 relies on
        // that when it passes all of v for the lower half.
        write8(a, v >> 8);
        write8(a + 1, v);
    }
    void write32(uint32_t a, uint32_t v) override
    {
        write16(a, v >> 16);
        write16(a + 2, v);
    }
};

// The baseline: the same mix and slices on flat RAM.
void bm_68020_frame_flat_ram(benchmark::State& state)
{
    flat_ram mem;
    m68k_core_init();
    m68k_core_set_cpu_type(M68020);
    m68k_memory::make_current(&mem);
    fill_mix(mem.ram, code_start, 0x200000);
    int64_t cycles = 0;
    for (auto _ : state) {
        // The base has to stay clear of the code after the 24-bit cut. 0x10000000 would become 0,
        // and the stack at 0x1F000 would then overwrite the mix, which starts at 0x10000.
        restart(0x800000);
        cycles += run_frame();
    }
    realtime(state, cycles);
    // mem is a local, so the core must not keep pointing at it after the return.
    m68k_memory::make_current(nullptr);
}
BENCHMARK(bm_68020_frame_flat_ram)->Unit(benchmark::kMillisecond);

// Program ROM reads and work RAM writes, the two paths served before the range chain.
void bm_bus_fast_paths(benchmark::State& state)
{
    system22_bus bus;
    uint32_t sum = 0;
    for (auto _ : state) {
        for (uint32_t a = 0; a < 0x10000; ++a) {
            sum += bus.read8(a);
            bus.write8(0x10000000 + a, static_cast<uint8_t>(a));
        }
    }
    benchmark::DoNotOptimize(sum);
    // An iteration makes 65536 reads and 65536 writes; the flag multiplies that by the iterations
    // and divides by the time.
    state.counters["byte_accesses_per_s"] =
        benchmark::Counter(2.0 * 0x10000, benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(bm_bus_fast_paths);

// Writes each byte and reads it straight back over 0x10000 addresses, the same number of accesses
// as bm_bus_fast_paths, so the two rates compare directly.
void bm_bus_palette_ram(benchmark::State& state)
{
    system22_bus bus;
    uint32_t sum = 0;
    for (auto _ : state) {
        for (uint32_t a = 0x90028000; a < 0x90038000; ++a) {
            bus.write8(a, static_cast<uint8_t>(a));
            sum += bus.read8(a);
        }
    }
    benchmark::DoNotOptimize(sum);
    state.counters["byte_accesses_per_s"] =
        benchmark::Counter(2.0 * 0x10000, benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(bm_bus_palette_ram);

// The companion files go beside the zip, in the folder the loader is given as its second argument.
struct kit_zip {
    test_env::temp_dir dir;
    std::filesystem::path zip;
    kit_zip()
    {
        const system22_kit::images in;
        zip = system22_kit::ridgerac_set(in).write_zip(dir.path() / "ridgerac.zip", true);
        system22_kit::write_companions(dir.path(), in);
    }
};

// The loader prints its summary lines; the benchmark's own output stays readable.
struct quiet_stdio {
    // Member initializers run before the constructor's body, so the real descriptors are saved
    // before dup2 replaces them.
    int out = dup(1), err = dup(2);
    quiet_stdio()
    {
        std::fflush(nullptr);
        const int null = open("/dev/null", O_WRONLY);
        dup2(null, 1);
        dup2(null, 2);
        close(null);
    }
    ~quiet_stdio()
    {
        // Buffered text must be flushed while 1 and 2 still point at /dev/null, or it would appear
        // once they are restored.
        std::fflush(nullptr);
        dup2(out, 1);
        dup2(err, 2);
        close(out);
        close(err);
    }
};

void bm_load_ridgerac_zip(benchmark::State& state)
{
    const kit_zip kit;
    std::size_t main_size = 0;
    {
        const quiet_stdio quiet;
        for (auto _ : state) {
            // The set is destroyed at the end of each pass, so freeing it is part of the time.
            system22_rom_set set = load_system22_roms(kit.zip.string(), kit.dir.path().string());
            main_size = set.main_rom.size();
            benchmark::DoNotOptimize(set.texture_rom.data());
        }
    }
    if (main_size != 0x200000)
        state.SkipWithError("the set did not load");
}
BENCHMARK(bm_load_ridgerac_zip)->Unit(benchmark::kMillisecond);

// The baseline: every member of the same archive read once through a 1 MiB buffer, with
// minizip's CRC check of each (keep_members: each member read into a buffer of its own).
void read_and_crc_once(benchmark::State& state, bool keep_members)
{
    const kit_zip kit;
    std::vector<uint8_t> buffer(0x100000);
    for (auto _ : state) {
        unzFile zip = unzOpen64(kit.zip.string().c_str());
        std::vector<std::vector<uint8_t>> members;
        int failures = 0;
        for (int status = unzGoToFirstFile(zip); status == UNZ_OK; status = unzGoToNextFile(zip)) {
            unz_file_info64 info{};
            unzGetCurrentFileInfo64(zip, &info, nullptr, 0, nullptr, 0, nullptr, 0);
            unzOpenCurrentFile(zip);
            if (keep_members) {
                std::vector<uint8_t>& member = members.emplace_back(info.uncompressed_size);
                // A read may return less than was asked, so the loop goes on from where it
                // stopped: a member of 2.5 MiB needs at least three reads. Zero or a negative
                // error code ends it.
                for (std::size_t at = 0; at < member.size();) {
                    const int got = unzReadCurrentFile(zip, member.data() + at,
                                                       static_cast<unsigned>(std::min<std::size_t>(0x100000, member.size() - at)));
                    if (got <= 0)
                        break;
                    at += static_cast<std::size_t>(got);
                }
            } else {
                while (unzReadCurrentFile(zip, buffer.data(), static_cast<unsigned>(buffer.size())) > 0) {
                }
            }
            // minizip reports a CRC mismatch only on closing a member that was read to its end,
            // which is why both branches read everything.
            failures += unzCloseCurrentFile(zip) != UNZ_OK;
        }
        unzClose(zip);
        benchmark::DoNotOptimize(failures);
        benchmark::DoNotOptimize(members.data());
    }
}

void bm_read_and_crc_ridgerac_zip_once(benchmark::State& state)
{
    read_and_crc_once(state, false);
}
BENCHMARK(bm_read_and_crc_ridgerac_zip_once)->Unit(benchmark::kMillisecond);

// Compared with the case above, this adds the cost of allocating and zero-filling a buffer for
// each member.
void bm_read_and_crc_ridgerac_zip_into_memory(benchmark::State& state)
{
    read_and_crc_once(state, true);
}
BENCHMARK(bm_read_and_crc_ridgerac_zip_into_memory)->Unit(benchmark::kMillisecond);

}  // namespace
