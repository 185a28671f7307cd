// Plays the Wolf unit's kit programs headless and prints a hash of every frame's picture and of the
// board after it (CPU registers, Count and the timer, both RAMs), so two builds of the interpreter
// can be compared byte for byte. Not a test.
//   wolfunit_frames [frames]    prints "<program> <frame> picture=<hash> board=<hash>" a line
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "bench/boards/wolfunit/busy_program.h"
#include "boards/wolfunit/wolfunit_session.h"
#include "tests/boards/wolfunit/wolfunit_kit.h"

namespace {

using namespace mips_code;

struct fnv {
    uint64_t h = 1469598103934665603ull;
    void add(const void* data, std::size_t n)
    {
        const auto* p = static_cast<const uint8_t*>(data);
        for (std::size_t i = 0; i < n; ++i)
            h = (h ^ p[i]) * 1099511628211ull;
    }
    template <class T>
    void value(const T& v)
    {
        add(&v, sizeof v);
    }
};

// A routine copied from the boot ROM into RAM that rewrites its own first instruction on every pass,
// reads Count and paints it, beside a Compare timer whose handler counts and sets it again.
std::vector<uint32_t> timer_and_patch_program()
{
    wolfunit_kit::program p(0xBFC00000);
    p.load_immediate(2, 0xBFC00400).load_immediate(3, 0x80001000)(addiu(4, 0, 64));
    p.label("copy")(lw(5, 2, 0))(sw(5, 3, 0))(addiu(2, 2, 4))(addiu(3, 3, 4))(addiu(4, 4, -1));
    p.branch(bne(4, 0, 0), "copy");
    p(mfc0(6, 9))(addiu(6, 6, 5000))(mtc0(6, 11));
    p.load_immediate(7, 0x00408001)(mtc0(7, 12));  // BEV, the timer line and IE; ERL off
    p(j(0x80001000))(nop());
    p.at(0xBFC00380);
    p(lui(26, 0x8000))(lw(27, 26, 0x2000))(addiu(27, 27, 1))(sw(27, 26, 0x2000));
    p(mfc0(27, 9))(addiu(27, 27, 4999))(mtc0(27, 11))(eret());
    p.at(0xBFC00400);
    wolfunit_kit::program r(0x80001000);
    r.label("loop")(addiu(9, 9, 1));  // the patched word
    r.load_immediate(18, 0x80001000)(lw(10, 18, 0))(addiu(10, 10, 1))(andi(11, 10, 0xFFFF));
    r(lui(17, 0x2529))(or_(10, 17, 11))(sw(10, 18, 0));
    r(mfc0(12, 9))(andi(13, 9, 0xFFFC))(lui(14, 0x8003))(addu(14, 14, 13))(sw(12, 14, 0));
    r(lui(15, 0x8000))(lw(16, 15, 0x2000))(sw(16, 14, 4))(mult(12, 16))(mflo(19))(sw(19, 14, 8));
    r(j(r.address_of("loop")))(nop());
    for (uint32_t w : r.build())
        p(w);
    return p.build();
}

struct program_set {
    const char* name;
    board_kit::rom_set set;
    board_kit::bytes disc;
};

int play(const program_set& ps, const std::filesystem::path& root, int frames)
{
    const auto folder = ps.set.write_folder(root / ps.name / "kinst");
    rom_fixture::write_file(folder / "kinst.chd", ps.disc);
    auto worker = std::make_shared<arcade_video_worker>();
    auto session = std::make_unique<wolfunit_session>(worker, std::make_shared<arcade_cabinet_state>());
    if (!session->initialize(folder.string(), "", emulator_settings{})) {
        std::fprintf(stderr, "%s: initialize failed\n", ps.name);
        return 1;
    }
    for (int f = 0; f < frames; ++f) {
        session->run_frame();
        fnv picture, board;
        picture.add(session->frame_rgba().data(), session->frame_rgba().size());
        const mips_cpu* c = session->cpu();
        board.add(c->gpr, sizeof c->gpr);
        for (uint64_t v : {c->hi, c->lo})
            board.value(v);
        for (uint32_t v : {c->pc, c->next_pc, c->current_pc, c->status, c->cause, c->epc, c->count, c->count_half,
                           c->compare, uint32_t(c->compare_armed)})
            board.value(v);
        board.add(session->board().main_ram.data(), session->board().main_ram.size());
        board.add(session->board().work_ram.data(), session->board().work_ram.size());
        std::printf("%s %d picture=%016llx board=%016llx\n", ps.name, f, (unsigned long long)picture.h,
                    (unsigned long long)board.h);
    }
    session.reset();
    worker->stop();
    return 0;
}

}  // namespace

int main(int argc, char** argv)
{
    const int frames = argc > 1 ? std::atoi(argv[1]) : 120;
    setenv("VELK_HEADLESS", "1", 1);
    test_env::temp_dir root;
    setenv("HOME", root.path().c_str(), 1);
    board_kit::rom_set kit = wolfunit_kit::kinst_set(wolfunit_kit::disc_boot_program());
    const program_set sets[] = {
        {"kit", kit, wolfunit_kit::lzma_disc(wolfunit_kit::disc_program())},
        {"busy", wolfunit_kit::kinst_set(wolfunit_busy::program()),
         wolfunit_kit::lzma_disc(wolfunit_busy::disc_hunk())},
        {"timer_patch", wolfunit_kit::kinst_set(timer_and_patch_program()), wolfunit_kit::lzma_disc({})},
    };
    int status = 0;
    for (const program_set& ps : sets)
        status |= play(ps, root.path(), frames);
    return status;
}
