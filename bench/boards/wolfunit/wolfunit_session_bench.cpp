// The Wolf unit session's frame on a busy program, against the same instructions on the interpreter
// benchmarks' flat owner ("x_real" is emulated over real time), and a 255-sector raw READ SECTORS
// against plain pread of the same bytes.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <random>

#include "bench/boards/wolfunit/mips_ram_owner.h"
#include "boards/wolfunit/wolfunit_session.h"
#include "tests/boards/wolfunit/wolfunit_kit.h"

namespace {

using namespace mips_code;

constexpr double frames_per_second = 60.0;

// ALU, loads and stores across both RAMs with a MULT in every 16 instructions, from the boot ROM;
// the vertical-blank handler (BEV vector) reads 8 sectors from the disc into work RAM.
std::vector<uint32_t> busy_program()
{
    wolfunit_kit::program p(0xBFC00000);
    p.load_immediate(16, 0x80010000).load_immediate(17, 0x88000000).load_immediate(15, 0x00400401);
    p(mtc0(15, 12));
    p.label("outer")(addiu(18, 0, 256));
    p.label("inner")(lw(8, 16, 0))(addu(8, 8, 18))(sw(8, 16, 4))(lw(9, 17, 0))(xor_(9, 9, 8))(sw(9, 17, 4));
    p(sll(10, 9, 3))(mult(9, 10))(mflo(11))(sh(11, 16, 8))(lbu(12, 17, 9))(or_(13, 12, 11))(slt(14, 13, 18));
    p(addiu(18, 18, -1)).branch(bne(18, 0, 0), "inner");
    // The line unmasked again once the next frame has dropped it.
    p(mfc0(24, 13))(andi(24, 24, 0x400)).branch(bne(24, 0, 0), "outer");
    p(mtc0(15, 12))(j(p.address_of("outer")))(nop());
    p.at(0xBFC00380);
    p(mfc0(26, 12)).load_immediate(27, 0xFFFFFBFF)(and_(26, 26, 27))(mtc0(26, 12));
    p.load_immediate(26, wolfunit_kit::ide_base);
    p(addiu(27, 0, 8))(sw(27, 26, 0x10))(sw(0, 26, 0x18))(sw(0, 26, 0x20))(sw(0, 26, 0x28));
    p(addiu(27, 0, 0xE0))(sw(27, 26, 0x30))(addiu(27, 0, 0x20))(sw(27, 26, 0x38));
    p.load_immediate(2, 0x88100000)(addiu(3, 0, 2048));
    p.label("copy")(lhu(4, 26, 0))(sh(4, 2, 0))(addiu(2, 2, 2))(addiu(3, 3, -1)).branch(bne(3, 0, 0), "copy");
    p(lw(4, 26, 0x38))(eret());
    return p.build();
}

board_kit::bytes disc_hunk()
{
    std::mt19937 rng(7);
    board_kit::bytes hunk(4096);
    for (std::size_t i = 0; i < hunk.size(); i += 4) {
        const uint32_t w = (rng() % 4 == 0) ? uint32_t(rng()) : 0x24420000u | (rng() % 64) << 16 | (rng() % 256);
        for (int b = 0; b < 4; ++b)
            hunk[i + std::size_t(b)] = uint8_t(w >> (8 * b));
    }
    return hunk;
}

// A session on a set folder in a temporary HOME, on a headless worker.
struct session_bench {
    test_env::temp_dir root;
    std::shared_ptr<arcade_video_worker> worker = std::make_shared<arcade_video_worker>();
    std::unique_ptr<wolfunit_session> session;
    bool ok = false;

    explicit session_bench(const board_kit::bytes& disc)
    {
        setenv("VELK_HEADLESS", "1", 1);
        setenv("HOME", root.path().c_str(), 1);
        board_kit::rom_set set = wolfunit_kit::kinst_set(busy_program());
        const auto folder = set.write_folder(root.path() / "kinst");
        rom_fixture::write_file(folder / "kinst.chd", disc);
        session = std::make_unique<wolfunit_session>(worker, std::make_shared<arcade_cabinet_state>());
        ok = session->initialize(folder.string(), "", emulator_settings{});
    }
    ~session_bench()
    {
        session.reset();
        worker->stop();
    }
};

void BM_WolfunitBusyFrame(benchmark::State& state)
{
    session_bench bench(wolfunit_kit::lzma_disc(disc_hunk()));
    if (!bench.ok) {
        state.SkipWithError("initialize failed");
        return;
    }
    const uint32_t reads = bench.session->board().sector_reads_logged;
    for (auto _ : state)
        bench.session->run_frame();
    if (bench.session->board().sector_reads_logged == reads)
        state.SkipWithError("the vertical-blank handler never read the disc");
    state.counters["x_real"] = benchmark::Counter(double(state.iterations()) / frames_per_second, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_WolfunitBusyFrame)->Unit(benchmark::kMillisecond);

// The same instructions with every memory plain: the disc registers read as RAM.
void BM_WolfunitBusyFrameFlatOwner(benchmark::State& state)
{
    ram_owner owner;
    std::vector<uint8_t> work(8u << 20), rom(524288);
    const std::vector<uint32_t> program = busy_program();
    for (std::size_t i = 0; i < program.size(); ++i)
        std::memcpy(&rom[4 * i], &program[i], 4);
    const mips_memory_region regions[] = {{0, uint32_t(owner.ram.size()), owner.ram.data(), true},
                                          {0x08000000, uint32_t(work.size()), work.data(), true},
                                          {0x1FC00000, uint32_t(rom.size()), rom.data(), false}};
    mips_set_memory(owner.cpu, regions, 3);
    for (auto _ : state) {
        uint64_t cycles = mips_run(owner.cpu, 1666667);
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
        wolfunit_bus_write8(bus, 0x10000110, uint8_t(sectors));
        wolfunit_bus_write8(bus, 0x10000118, uint8_t(first_sector));
        wolfunit_bus_write8(bus, 0x10000130, 0xE0);
        wolfunit_bus_write8(bus, 0x10000138, 0x20);
        benchmark::DoNotOptimize(bench.session->board().ide.transfer_buffer.data());
    }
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
        if (::pread(fd, buffer.data(), buffer.size(), off_t(first_sector) * 512) != ssize_t(buffer.size()))
            state.SkipWithError("short read");
        benchmark::DoNotOptimize(buffer.data());
    }
    ::close(fd);
    state.SetBytesProcessed(int64_t(state.iterations()) * sectors * 512);
}
BENCHMARK(BM_Pread255SectorsBaseline)->Unit(benchmark::kMicrosecond);

}  // namespace
