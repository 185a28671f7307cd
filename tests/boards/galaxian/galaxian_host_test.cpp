// The host drives a recording board: which board operations run, when, and what the Z80 sees.
#include <gtest/gtest.h>

#include "boards/galaxian/galaxian_board.h"
#include "tests/boards/board_test_kit.h"

#include <array>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace {

using board_kit::z80_program;

// Stands in for a real board: rare events go to the log as text, in call order, while per-frame
// calls only bump counters so that they don't flood it. The log is held by reference because the
// destructor writes to it and the tests read it after the board is gone.
struct recording_board : galaxian_board_interface {
    explicit recording_board(std::vector<std::string>& log) : log(log) {}
    ~recording_board() override { log.push_back("destroyed"); }

    void attach(galaxian_host& host) override
    {
        attached = &host;
        // A picture of 4 by 2 gives the 8 pixels that the black-picture test walks over.
        host.set_geometry(4, 2, 60.0, 2000);
    }
    uint8_t read(uint16_t address, int32_t) override { return memory[address]; }
    void write(uint16_t address, uint8_t value) override
    {
        memory[address] = value;
        writes.push_back(address);
    }
    uint8_t io_read(uint16_t) override
    {
        log.push_back("io_read");
        return 0;
    }
    void io_write(uint16_t, uint8_t) override { log.push_back("io_write"); }
    void begin_frame() override
    {
        ++frames;
        // Each frame arms the line afresh, and nmi_line() disarms it on the first poll that sees
        // it set, so one frame can yield at most one NMI however often the line is polled.
        nmi_pending = nmi_every_frame;
    }
    bool nmi_line() override { return std::exchange(nmi_pending, false); }
    void flush_high_scores() override { log.push_back("flush"); }
    void reset() override { log.push_back("reset"); }
    void render(uint32_t* pixels) override
    {
        ++renders;
        pixels[0] = 0x11223344;
    }
    void service_high_scores() override { ++services; }
    bool load_roms_from_zip(void*, std::string&) override
    {
        log.push_back("zip");
        return true;
    }
    bool load_roms_from_directory(const std::string& folder, std::string& error) override
    {
        // Falls back to the base class only on request, so that a test can get its refusal and
        // error text.
        if (base_folder_loader)
            return galaxian_board_interface::load_roms_from_directory(folder, error);
        log.push_back("folder " + folder);
        return true;
    }
    void set_inputs(const cabinet_input_state&, uint8_t* ports, std::size_t count) override
    {
        inputs_count = count;
        std::copy_n(ports, 8, inputs_seen.begin());
    }

    std::vector<std::string>& log;
    galaxian_host* attached = nullptr;
    // Flat memory over the whole 16-bit range, so no address can fall outside it.
    std::array<uint8_t, 0x10000> memory{};
    std::vector<uint16_t> writes;
    int frames = 0, renders = 0, services = 0;
    bool nmi_every_frame = false, nmi_pending = false, base_folder_loader = false;
    std::size_t inputs_count = 0;
    std::array<uint8_t, 8> inputs_seen{};
};

struct host_fixture : ::testing::Test {
    // Declared before host, and so destroyed after it: the board's destructor still has a log to
    // write to.
    std::vector<std::string> log;
    // Not an owner. The host holds the board, so this pointer dangles once host is reset.
    recording_board* board = nullptr;
    std::unique_ptr<galaxian_host> host;
    test_env::temp_dir folder;

    void SetUp() override
    {
        auto owned = std::make_unique<recording_board>(log);
        board = owned.get();
        host = galaxian_host::create(std::move(owned));
    }
    // Puts the program at address 0, where the Z80 starts after a reset. The load goes through the
    // folder loader, which leaves memory alone, and is needed because an unloaded host runs
    // nothing. A failed ASSERT here leaves only this helper, not the calling test.
    void load(const rom_fixture::bytes& program)
    {
        std::copy(program.begin(), program.end(), board->memory.begin());
        ASSERT_TRUE(host->load_roms(folder.path().string()));
        host->reset();
    }
};

TEST_F(host_fixture, before_a_load_a_frame_runs_no_clock_and_the_picture_stays_opaque_black)
{
    EXPECT_EQ(board->attached, host.get());
    ASSERT_EQ(host->width() * host->height(), 8u);
    host->run_frame();
    EXPECT_EQ(board->frames, 0);
    EXPECT_EQ(board->renders, 0);
    EXPECT_EQ(board->services, 0);
    // Compared byte by byte, so the order in memory is what counts: three zero colour bytes, then
    // 0xFF for opaque.
    const auto* bytes = reinterpret_cast<const uint8_t*>(host->frame_buffer());
    for (std::size_t i = 0; i < 8 * 4; i += 4)
        EXPECT_EQ((std::array<uint8_t, 4>{bytes[i], bytes[i + 1], bytes[i + 2], bytes[i + 3]}),
                  (std::array<uint8_t, 4>{0x00, 0x00, 0x00, 0xFF}));
}

TEST_F(host_fixture, an_nmi_armed_every_frame_is_taken_once_per_frame)
{
    // The main program only sets a stack and jumps to itself. The stack matters, since taking an
    // NMI pushes the return address and the handler pushes AF. The handler has to begin at 0x66,
    // the Z80's fixed NMI address, which is why the build is given that size.
    z80_program p;
    p.ld_sp(0x8000).label("idle").jr(0x18, "idle");
    auto program = p.build(0x66, 0x00);
    // PUSH AF; LD A,(0x4000); INC A; LD (0x4000),A; POP AF; RETN
    for (uint8_t b : {0xF5, 0x3A, 0x00, 0x40, 0x3C, 0x32, 0x00, 0x40, 0xF1, 0xED, 0x45})
        program.push_back(b);
    board->nmi_every_frame = true;
    load(program);
    for (int i = 0; i < 10; ++i)
        host->run_frame();
    // Exactly 10 after ten frames: a lost NMI would leave fewer, and one taken twice in a frame
    // would leave more.
    EXPECT_EQ(board->memory[0x4000], 10);
    EXPECT_EQ(board->frames, 10);
    EXPECT_EQ(board->renders, 10);
    EXPECT_EQ(board->services, 10);
    EXPECT_EQ(host->frame_buffer()[0], 0x11223344u);
}

TEST_F(host_fixture, port_cycles_reach_no_board_code)
{
    z80_program p;
    // LD A,0x12; OUT (0x34),A; IN A,(0x56); halt
    p.ld_a(0x12).bytes({0xD3, 0x34, 0xDB, 0x56, 0x76});
    load(p.build(0x100, 0x00));
    // Drops the "folder" and "reset" entries that load() left, so whatever is logged next comes
    // from the frame.
    log.clear();
    host->run_frame();
    EXPECT_TRUE(log.empty()) << log.front();
    // The OUT must not turn up as a memory write either.
    EXPECT_TRUE(board->writes.empty());
}

TEST_F(host_fixture, a_folder_goes_to_the_folder_loader_even_when_named_zip)
{
    // A directory with a .zip name: what the path is on disk decides the loader, not its
    // extension.
    const auto named_zip = folder.path() / "set.zip";
    std::filesystem::create_directories(named_zip);
    EXPECT_TRUE(host->load_roms(named_zip.string()));
    EXPECT_EQ(log.back(), "folder " + named_zip.string());
    EXPECT_TRUE(host->roms_loaded());

    const auto archive = folder.path() / "real.zip";
    board_kit::write_rom_zip(archive, {{"a", {1}}});
    EXPECT_TRUE(host->load_roms(archive.string()));
    EXPECT_EQ(log.back(), "zip");
}

TEST_F(host_fixture, load_failures_are_printed_and_leave_the_host_idle)
{
    const auto not_a_zip = folder.path() / "notes.txt";
    test_env::write_file(not_a_zip, "not an archive");
    ::testing::internal::CaptureStderr();
    EXPECT_FALSE(host->load_roms(not_a_zip.string()));
    EXPECT_EQ(::testing::internal::GetCapturedStderr(),
              "Galaxian: could not open ROM archive: " + not_a_zip.string() + "\n");

    // The folder is fine this time, and the refusal comes from the board. The text names Galaxian
    // twice because the host's prefix stands before the board's own message.
    board->base_folder_loader = true;
    ::testing::internal::CaptureStderr();
    EXPECT_FALSE(host->load_roms(folder.path().string()));
    EXPECT_EQ(::testing::internal::GetCapturedStderr(),
              "Galaxian: Galaxian board: directory-based ROM loading is not supported\n");
    EXPECT_FALSE(host->roms_loaded());
    // A failed load must leave the clock stopped, so begin_frame() is not reached.
    host->run_frame();
    EXPECT_EQ(board->frames, 0);
}

TEST_F(host_fixture, reset_inputs_and_teardown_order)
{
    host->reset();
    EXPECT_EQ(log.back(), "reset");
    host->set_inputs(cabinet_input_state{});
    EXPECT_EQ(board->inputs_count, 8u);
    // The ports reach the board already filled with 0xFF, so a board that changes nothing reports
    // all bits set.
    EXPECT_EQ(board->inputs_seen, (std::array<uint8_t, 8>{0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}));
    log.clear();
    host.reset();  // never loaded: the scores are flushed all the same
    // The order matters: flushing is a call on the board, so it has to come before the board is
    // destroyed.
    EXPECT_EQ(log, (std::vector<std::string>{"flush", "destroyed"}));
}

// High byte first is the reverse of the Z80's own word order. Reading at 0xFFFF takes 0x12 there
// as the high byte, then wraps to 0x0000 for 0x34, giving 0x1234.
TEST_F(host_fixture, word_forms_put_the_high_byte_first_and_wrap)
{
    board->memory[0xFFFF] = 0x12;
    board->memory[0x0000] = 0x34;
    EXPECT_EQ(board->read16(0xFFFF), 0x1234);
    board->write16(0x4000, 0xABCD);
    EXPECT_EQ(board->memory[0x4000], 0xAB);
    EXPECT_EQ(board->memory[0x4001], 0xCD);
    // The result is 0xFFFF although io_read() returns 0 here, so the word form is not built from
    // two byte reads.
    EXPECT_EQ(board->io_read16(0), 0xFFFF);
    EXPECT_FALSE(board->spare_line());
}

}  // namespace
