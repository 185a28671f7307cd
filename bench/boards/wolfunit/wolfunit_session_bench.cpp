// The Wolf unit session's frame on a busy program, against the same instructions on the interpreter
// benchmarks' flat owner ("x_real" is emulated over real time), and a 255-sector raw READ SECTORS
// against plain pread of the same bytes.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>

#include "bench/boards/wolfunit/busy_program.h"
#include "bench/boards/wolfunit/mips_ram_owner.h"
#include "boards/wolfunit/wolfunit_session.h"
#include "tests/boards/wolfunit/wolfunit_kit.h"

namespace {

using namespace mips_code;

constexpr double frames_per_second = 60.0;

// A session on a set folder in a temporary HOME, on a headless worker.
struct session_bench {
    // Declared first and so destroyed last: the set folder outlives the session and the worker.
    test_env::temp_dir root;
    std::shared_ptr<arcade_video_worker> worker = std::make_shared<arcade_video_worker>();
    std::unique_ptr<wolfunit_session> session;
    bool ok = false;

    // The disc bytes are written as kinst.chd just as given, so a caller can pass an lzma image or
    // plain raw sectors.
    explicit session_bench(const board_kit::bytes& disc)
    {
        setenv("VELK_HEADLESS", "1", 1);
        setenv("HOME", root.path().c_str(), 1);
        board_kit::rom_set set = wolfunit_kit::kinst_set(wolfunit_busy::program());
        const auto folder = set.write_folder(root.path() / "kinst");
        rom_fixture::write_file(folder / "kinst.chd", disc);
        session = std::make_unique<wolfunit_session>(worker, std::make_shared<arcade_cabinet_state>());
        ok = session->initialize(folder.string(), "", emulator_settings{});
    }
    ~session_bench()
    {
        // The session shares the worker, so it is released before the worker is stopped.
        session.reset();
        worker->stop();
    }
};

void BM_WolfunitBusyFrame(benchmark::State& state)
{
    session_bench bench(wolfunit_kit::lzma_disc(wolfunit_busy::disc_hunk()));
    if (!bench.ok) {
        state.SkipWithError("initialize failed");
        return;
    }
    // Compared again after the loop: an unchanged count means the frames ran without their disc
    // reads, and the timing would not describe the busy frame.
    const uint32_t reads = bench.session->board().sector_reads_logged;
    for (auto _ : state)
        bench.session->run_frame();
    if (bench.session->board().sector_reads_logged == reads)
        state.SkipWithError("the vertical-blank handler never read the disc");
    // Emulated seconds over measured seconds: 600 frames are 10 s of play, so finishing them in 2
    // s shows 5.
    state.counters["x_real"] = benchmark::Counter(double(state.iterations()) / frames_per_second, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_WolfunitBusyFrame)->Unit(benchmark::kMillisecond);
// A fixed 1,200 frames, for timing the whole process against another build of it.
BENCHMARK(BM_WolfunitBusyFrame)
    ->Name("BM_WolfunitBusyFrame/1200_frames")
    ->Iterations(1200)
    ->Unit(benchmark::kMillisecond);

// The same instructions with every memory plain: the disc registers read as RAM.
void BM_WolfunitBusyFrameFlatOwner(benchmark::State& state)
{
    ram_owner owner;
    std::vector<uint8_t> work(8u << 20), rom(524288);
    const std::vector<uint32_t> program = wolfunit_busy::program();
    for (std::size_t i = 0; i < program.size(); ++i)
        std::memcpy(&rom[4 * i], &program[i], 4);
    // These bases are the program's addresses without their top three bits: 0x88000000 becomes
    // 0x08000000 and 0xBFC00000 becomes 0x1FC00000. The disc registers lie in none of the regions
    // and reach the owner's callbacks, where 0x10000110 folds onto byte 0x110 of its RAM.
    const mips_memory_region regions[] = {{0, uint32_t(owner.ram.size()), owner.ram.data(), true},
                                          {0x08000000, uint32_t(work.size()), work.data(), true},
                                          {0x1FC00000, uint32_t(rom.size()), rom.data(), false}};
    mips_set_memory(owner.cpu, regions, 3);
    for (auto _ : state) {
        uint64_t cycles = mips_run(owner.cpu, 1666667);
        // The interrupt comes five sixths into a 2,000,000-cycle frame. The second run gets what
        // the first left, so if that returned 1,666,670 it is given 333,330. Clearing the line
        // afterwards matters: the program polls for it to drop before unmasking it again.
        mips_set_irq(owner.cpu, 0x04);
        cycles += mips_run(owner.cpu, 2000000 - cycles);
        mips_clear_irq(owner.cpu, 0x04);
        benchmark::DoNotOptimize(cycles);
    }
    state.counters["x_real"] = benchmark::Counter(double(state.iterations()) / frames_per_second, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_WolfunitBusyFrameFlatOwner)->Unit(benchmark::kMillisecond);

constexpr uint32_t first_sector = 3;
constexpr uint32_t sectors = 255;

void BM_RawRead255Sectors(benchmark::State& state)
{
    session_bench bench(board_kit::bytes(1 << 20, 0));
    if (!bench.ok) {
        state.SkipWithError("initialize failed");
        return;
    }
    void* bus = bench.session.get();
    for (auto _ : state) {
        // Sector count, sector number, drive select with LBA, then the command. 0x20 must come
        // last because it starts the read with the values already set. The count register is 8
        // bits wide, which 255 still fits.
        wolfunit_bus_write8(bus, 0x10000110, uint8_t(sectors));
        wolfunit_bus_write8(bus, 0x10000118, uint8_t(first_sector));
        wolfunit_bus_write8(bus, 0x10000130, 0xE0);
        wolfunit_bus_write8(bus, 0x10000138, 0x20);
        benchmark::DoNotOptimize(bench.session->board().ide.transfer_buffer.data());
    }
    // Looks at the state after the last iteration only: a read that worked leaves its data waiting
    // to be fetched.
    if (!bench.session->board().ide.data_request)
        state.SkipWithError("the read failed");
    state.SetBytesProcessed(int64_t(state.iterations()) * sectors * 512);
}
BENCHMARK(BM_RawRead255Sectors)->Unit(benchmark::kMicrosecond);

void BM_Pread255SectorsBaseline(benchmark::State& state)
{
    test_env::temp_dir root;
    const auto file = root.path() / "disc.raw";
    rom_fixture::write_file(file, board_kit::bytes(1 << 20, 0));
    const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    std::vector<uint8_t> buffer(sectors * 512);
    for (auto _ : state) {
        // Starts at byte 3 x 512 = 1536 and takes 130,560 bytes, the same span as the session's
        // read. pread leaves the file position alone, so each pass reads the same bytes.
        if (::pread(fd, buffer.data(), buffer.size(), off_t(first_sector) * 512) != ssize_t(buffer.size()))
            state.SkipWithError("short read");
        benchmark::DoNotOptimize(buffer.data());
    }
    ::close(fd);
    state.SetBytesProcessed(int64_t(state.iterations()) * sectors * 512);
}
BENCHMARK(BM_Pread255SectorsBaseline)->Unit(benchmark::kMicrosecond);

}  // namespace
