// The Model 1 machine on kit sets booting hand-assembled V60 programs: the bus rules, the frame
// budgets and interrupts, the TGP in both forms, the inputs, the built-in I/O handshake, the NVRAM
// file and the video thread's hand-over.
#include <gtest/gtest.h>

#include "boards/model1/io/z80_io_board.h"
#include "boards/model1/model1_machine.h"
#include "boards/model1/tgp/model1_tgp_device.h"
#include "cpu/v60/v60_device.h"
#include "tests/app/test_env.h"
#include "tests/boards/model1/mb86233_code.h"
#include "platform/background_saver.h"
#include "tests/boards/model1/model1_kit.h"
#include "tests/boards/model1/vformula_boot.h"
#include "tests/boards/model1/video/model1_video_kit.h"
#include "tests/catalog/rom_fixture.h"
#include "tests/cpu/v60/v60_cases.h"
#include "tests/support/refused_renames.h"

#include <sys/file.h>
#include <sys/inotify.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <thread>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using namespace v60_test;
using model1_kit::boot_program;
using bytes = std::vector<uint8_t>;

constexpr model1_set_kind vformula = 1, vf = 2, wingwar = 4;
constexpr uint32_t main_at = 0xFE1000;

bytes jump_to(uint32_t target) { return one(0xD6, direct(target)); }
const bytes spin = {0x6A, 0x00};  // br to itself
bytes store_word(uint32_t value, uint32_t address) { return two(0x2D, immediate(value, 4), direct(address)); }

// A program at main_at entered from the reset address.
boot_program boots(bytes code, std::vector<std::string> omit = {})
{
    boot_program p;
    p.code[0xFFFFF0] = jump_to(main_at);
    p.code[main_at] = std::move(code);
    p.omit = std::move(omit);
    p.tgp_program = mb86233_code::echo_region();  // a quiet TGP where the set runs one
    return p;
}

bytes read_file(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The file's first byte, or -1 when it is empty or missing: a save that has not landed fails the expectation
// without taking the test program down.
int first_byte(const fs::path& path)
{
    const bytes saved = read_file(path);
    return saved.empty() ? -1 : saved[0];
}

// vformula without its TGP program (host-code TGP), or the set as it is, spinning; written once.
fs::path idle_set(model1_set_kind kind)
{
    static const test_env::temp_dir dir;
    static std::map<model1_set_kind, fs::path> written;
    auto [it, fresh] = written.try_emplace(kind);
    if (fresh) {
        const boot_program program = boots(spin, kind == vformula ? std::vector<std::string>{"vr-tgp.bin"}
                                                                   : std::vector<std::string>{});
        it->second = model1_kit::write_set(model1_kit::boot_set(kind, program), kind, dir.path(), false);
    }
    return it->second;
}

// A machine on a kit set, with its own temporary home for the NVRAM.
struct rig {
    rom_fixture::temp_home home;
    std::unique_ptr<model1_machine> machine = std::make_unique<model1_machine>();
    fs::path set_path;

    explicit rig(model1_set_kind kind) : set_path(idle_set(kind)) { start(); }

    rig(model1_set_kind kind, const boot_program& program, const std::function<void(rig&)>& before = {},
        const std::function<void(model1_kit::rom_set&)>& edit = {})
    {
        model1_kit::rom_set set = model1_kit::boot_set(kind, program);
        if (edit)
            edit(set);
        set_path = model1_kit::write_set(set, kind, home.root() / "sets", false);
        if (before)
            before(*this);
        start();
    }
    void start()
    {
        std::string error;
        if (!machine->initialize(set_path.string(), &error))
            throw std::runtime_error("initialize failed: " + error);
        platform::finish_background_saves();  // the file a first run writes
    }
    fs::path nvram_folder() const { return home.config() / "VELK" / "nvram"; }
    uint32_t word(uint32_t address)
    {
        uint32_t value = 0;
        for (int i = 0; i < 4; ++i)
            value |= machine->read_byte(address + i) << (8 * i);
        return value;
    }
};

TEST(Model1Machine, FrameBudgetsSumExactlyAndAMaskedBoardRaisesNothing)
{
    rig r(vformula);
    int64_t v60_sum = 0;
    for (int frame = 0; frame < 60; ++frame) {
        r.machine->run_frame();
        EXPECT_EQ(r.machine->frame_v60_budget, 278144);
        EXPECT_EQ(r.machine->frame_tgp_budget, 695360);
        v60_sum += r.machine->frame_v60_budget;
        EXPECT_EQ(r.machine->irq_pending, 0);
        EXPECT_EQ(r.machine->cpu()->irq_line_state, 0);
    }
    EXPECT_EQ(v60_sum, 16688640);
    EXPECT_GE(r.machine->v60_cycles_total, 16688640u);
    EXPECT_FALSE(r.machine->tgp_is_low_level());
    EXPECT_FALSE(r.machine->initialize(r.set_path.string()));

    // Sixty identical pictures: each one rendered, one change.
    r.machine->wait_for_video();
    EXPECT_EQ(r.machine->rendered_count(), 60u);
    EXPECT_EQ(r.machine->changed_count(), 1u);
    EXPECT_EQ(r.machine->framebuffer().size(), 496u * 384u * 4u);
}

TEST(Model1Machine, UnmaskedRequestsComeFromTheTimersAndTheFrame)
{
    rig r(vformula);
    model1_machine& m = *r.machine;
    m.write_byte(0xE00002, 0x00);
    m.run_frame();
    EXPECT_EQ(m.irq_pending, 0x0A);  // middle and end of the frame
    m.write_byte(0xE00000, 0x10);
    m.write_byte(0xE00008, 1);
    m.run_frame();
    EXPECT_EQ(m.irq_pending, 0x0B);
    EXPECT_GT(m.timer_count[0], 0);
    EXPECT_LE(m.timer_count[0], 2048);
}

// The V60 takes the end-of-frame request through vector 65, counts it and acknowledges it.
TEST(Model1Machine, EndOfFrameInterruptReachesTheHandlerThroughTheAcknowledge)
{
    constexpr uint32_t handler = 0xFE1400;
    const bytes code = cat({two(0x12, immediate(0x53FF00, 4), quick(0)),              // ldpr isp
                            two(0x12, immediate(0x500000, 4), quick(5)),              // ldpr sbr
                            two(0x2D, immediate(0x53FF00, 4), rf(31)),                // mov.w sp
                            store_word(handler, 0x500000 + 65 * 4),                    // vector 65
                            two(0x09, immediate(0xFD, 1), direct(0xE00002)),           // only request 1
                            two(0x13, immediate(0x40000, 4), immediate(0x40000, 4)),  // interrupts on
                            spin});
    boot_program program = boots(code, {"vr-tgp.bin"});
    program.code[handler] = cat({one(0xDC, direct(0x500200)),                         // inc.w
                                 two(0x09, immediate(0x20, 1), direct(0xE00000)),     // acknowledge
                                 one(0xFA, quick(0))});                               // retis
    rig r(vformula, program);
    for (int frame = 0; frame < 4; ++frame)
        r.machine->run_frame();
    EXPECT_EQ(r.word(0x500200), 3u);
    EXPECT_EQ(r.machine->irq_acknowledged, 1);
}

TEST(Model1Machine, BusReadsAndRegisters)
{
    rig r(vformula);
    model1_machine& m = *r.machine;
    m.write_byte(0x400000, 0x5A);
    EXPECT_EQ(m.read_byte(0x1400000), 0x5Au);
    EXPECT_EQ(m.read_byte(0x1400000), m.read_byte(0x400000));

    m.images.regions[0][0x1700000] = 0xA7;
    m.write_byte(0xE00004, 0x71);
    EXPECT_EQ(m.rom_bank, 7);
    EXPECT_EQ(m.read_byte(0x100000), 0xA7u);
    m.write_byte(0xE00004, 0x72);
    EXPECT_EQ(m.rom_bank, 7);
    EXPECT_EQ(m.read_byte(0x100000), 0xA7u);

    EXPECT_EQ(m.read_byte(0x680000), 0x30u);
    for (uint32_t open : {0x300000u, 0x800000u, 0xE00000u, 0xE00004u, 0xDC0000u, 0x540000u, 0x904000u, 0xB01004u})
        EXPECT_EQ(m.read_byte(open), 0xFFFFFFFFu) << std::hex << open;
    m.write_byte(0x300000, 0x12);  // ROM and unmapped writes are dropped
    EXPECT_EQ(m.read_byte(0xB01003), 0u);

    m.write_byte(0xE00008, 1);
    EXPECT_EQ(m.read_byte(0xE0000C), 1u);
    m.write_byte(0xE0000A, 0);
    EXPECT_EQ(m.read_byte(0xE0000E), 0u);

    // Two requests pending: acknowledging clears only the taken one, the line stays up.
    m.write_byte(0xE00002, 0x00);
    m.raise_interrupt(0);
    m.raise_interrupt(1);
    EXPECT_EQ(m.acknowledge_interrupt(), 0);
    m.write_byte(0xE00000, 0x20);
    EXPECT_EQ(m.irq_pending, 0x02);
    EXPECT_EQ(m.cpu()->irq_line_state, 1);
    EXPECT_EQ(m.acknowledge_interrupt(), 1);
    m.write_byte(0xE00000, 0x20);
    EXPECT_EQ(m.irq_pending, 0);
    EXPECT_EQ(m.cpu()->irq_line_state, 0);
}

TEST(Model1Machine, SoundCommandStampsTheCycleTotalAndThePortReadsBusyFor5120Cycles)
{
    rig r(vformula);
    model1_machine& m = *r.machine;
    for (bool connected : {true, false}) {
        std::vector<std::pair<uint8_t, uint64_t>> sent;
        m.sound_command = connected ? std::function<void(uint8_t, uint64_t)>(
                                          [&](uint8_t c, uint64_t t) { sent.emplace_back(c, t); })
                                    : nullptr;
        const uint64_t t = m.v60_cycles_total = connected ? 1000 : 90000;
        m.write_byte(0xC40001, 0x41);  // only the first byte acts
        m.write_byte(0xC40000, 0x42);
        using sent_list = std::vector<std::pair<uint8_t, uint64_t>>;
        const sent_list expected = connected ? sent_list{{0x42, t}} : sent_list{};
        EXPECT_EQ(sent, expected);
        EXPECT_EQ(m.read_byte(0xC40002), 0u);
        m.v60_cycles_total = t + 5119;
        EXPECT_EQ(m.read_byte(0xC40002), 0u);
        m.v60_cycles_total = t + 5120;
        EXPECT_EQ(m.read_byte(0xC40002), 5u);
    }
}

TEST(Model1Machine, HostCodeTgpAddsTwoPushedFloats)
{
    const bytes code = cat({store_word(0, 0xD80000), store_word(0x3FC00000, 0xD80000),  // add 1.5,
                            store_word(0x40100000, 0xD80000),                          // 2.25
                            two(0x24, direct(0xD80000), rf(2)),                        // in.w
                            two(0x2D, rf(2), direct(0x500000)), spin});
    rig r(vformula, boots(code, {"vr-tgp.bin"}));
    model1_machine& m = *r.machine;
    m.run_frame();
    EXPECT_EQ(r.word(0x500000), 0x40700000u);
    EXPECT_EQ(m.tgp_push_count, 3u);
    EXPECT_EQ(r.word(0xD80000), 0x40700000u);  // the FIFO is empty: the previous word again

    for (uint32_t a = 0xD80000; a < 0xD80003; ++a)
        m.write_byte(a, 0x11);
    EXPECT_EQ(m.tgp_push_count, 3u);
    m.write_byte(0xD80003, 0x11);
    EXPECT_EQ(m.tgp_push_count, 4u);
}

TEST(Model1Machine, InputInstructionWaitsForTheProgramRunningTgp)
{
    const bytes code = cat({store_word(41, 0xD80000), two(0x24, direct(0xD80000), rf(2)),
                            two(0x2D, rf(2), direct(0x500000)), spin});
    rig r(wingwar, boots(code));
    ASSERT_TRUE(r.machine->tgp_is_low_level());
    // The V60 runs first in each slice: only an input that waits for the DSP can see 42.
    r.machine->run_frame();
    EXPECT_EQ(r.word(0x500000), 42u);
    EXPECT_FALSE(r.machine->tgp_device()->output_ready());
}

TEST(Model1Machine, CabinetControlsBecomeInputBytes)
{
    rig formula(vformula);
    for (auto [steering, expected] : {std::pair{2048, 127u}, {3456, 255u}, {640, 0u}}) {
        cabinet_input_state in;
        in.steering = static_cast<uint16_t>(steering);
        formula.machine->set_inputs(in);
        EXPECT_EQ(formula.machine->read_byte(0xC00000), expected) << steering;
    }
    cabinet_input_state coin;
    coin.coin2 = true;
    coin.accelerator = 1552;
    formula.machine->set_inputs(coin);
    EXPECT_EQ(formula.machine->read_byte(0xC00010), 0xFDu);
    EXPECT_EQ(formula.machine->read_byte(0xC00002), 255u);

    rig wing(wingwar);
    cabinet_input_state in;
    in.accelerator = 1552;
    in.brake = 300;
    wing.machine->set_inputs(in);
    EXPECT_EQ(wing.machine->read_byte(0xC00004), 255u);
    EXPECT_EQ(wing.machine->read_byte(0xC00012) & 0x40, 0u);
    EXPECT_EQ(wing.machine->read_byte(0xC00014), 0xFFu);
    in.brake = 256;
    wing.machine->set_inputs(in);
    EXPECT_EQ(wing.machine->read_byte(0xC00012) & 0x40, 0x40u);
}

TEST(Model1Machine, WingWarHandshakeAnswersAtOnceAndCommandTwoSavesTheSettings)
{
    rig r(wingwar);
    model1_machine& m = *r.machine;
    EXPECT_EQ(m.read_byte(0xC00042), 0x80u);
    m.write_byte(0xC00200, 0x12);
    EXPECT_TRUE(m.nvram_is_dirty());
    m.write_byte(0xC00040, 2);
    EXPECT_EQ(m.read_byte(0xC00042), 0x40u);
    EXPECT_EQ(m.read_byte(0xC00044), 2u);
    EXPECT_EQ(m.read_byte(0xC00040), 0u);
    EXPECT_EQ(m.read_byte(0x40DD20), 1u);
    EXPECT_EQ(m.read_byte(0x40DD31), 1u);
    EXPECT_FALSE(m.nvram_is_dirty());
    platform::finish_background_saves();
    EXPECT_EQ(first_byte(r.nvram_folder() / "wingwar.nv"), 0x12);
    m.write_byte(0xC00040, 0);
    EXPECT_EQ(m.read_byte(0xC00042), 0x80u);
}

TEST(Model1Machine, FirstRunCreatesTheNvramFileOfItsCabinet)
{
    for (const char* node : {"", "2", "5"}) {
        test_env::scoped_env env{"VELK_CABINET_NODE"};
        if (*node)
            setenv("VELK_CABINET_NODE", node, 1);
        rig r(wingwar);
        const fs::path file = r.nvram_folder() / (*node ? std::string("wingwar-cab") + node + ".nv" : "wingwar.nv");
        EXPECT_EQ(read_file(file), bytes(128, 0xFF)) << file;
        EXPECT_EQ(r.machine->read_byte(0x40DC80), 0xFFu);
        EXPECT_EQ(r.machine->read_byte(0xC002FE), 0xFFu);
    }
}

TEST(Model1Machine, UnacceptedNvramFilesBecomeTheDefaults)
{
    struct case_t {
        model1_set_kind kind;
        bytes file;
        uint8_t fill;
        const char* reason;
    };
    bytes unsigned_file(128, 0x33);
    const case_t cases[] = {{vformula, unsigned_file, 0x00, "it does not start with SEGA"},
                            {vf, bytes(127, 0x33), 0xFF, "127 bytes, not 128"}};
    for (const case_t& c : cases) {
        boot_program program = boots(spin, {"vr_defaults.nv", "vr-tgp.bin"});
        const std::string name = model1_set_name(c.kind);
        testing::internal::CaptureStderr();
        rig r(c.kind, program, [&](rig& self) { rom_fixture::write_file(self.nvram_folder() / (name + ".nv"), c.file); });
        const std::string said = testing::internal::GetCapturedStderr();
        const fs::path file = r.nvram_folder() / (name + ".nv");
        EXPECT_EQ(read_file(file), bytes(128, c.fill)) << name;
        // The refused file is kept as it was, and one line says where.
        EXPECT_EQ(read_file(file.string() + ".bad"), c.file) << name;
        EXPECT_NE(said.find("Model 1 NVRAM: " + file.string() + " could not be read (" + c.reason + "); kept as " +
                            file.string() + ".bad, starting from the defaults.\n"),
                  std::string::npos)
            << said;
    }

    // Every second byte of the set's defaults file (its last four bytes carry the forged CRC).
    bytes defaults(252);
    for (std::size_t i = 0; i < defaults.size(); ++i)
        defaults[i] = static_cast<uint8_t>(i % 2 ? 0xEE : i / 2);
    rig derived(vformula, boots(spin, {"vr-tgp.bin"}), {}, [&](model1_kit::rom_set& set) {
        set.at("vr_defaults.nv") = model1_kit::kit_file(vformula, "vr_defaults.nv", defaults);
    });
    const bytes file = read_file(derived.nvram_folder() / "vformula.nv");
    EXPECT_FALSE(fs::exists(derived.nvram_folder() / "vformula.nv.bad")) << "nothing was there to keep";
    ASSERT_EQ(file.size(), 128u);
    for (std::size_t i = 0; i < 126; ++i)
        EXPECT_EQ(file[i], i) << i;

    // A signed file is kept.
    bytes signed_file(128, 0x44);
    std::copy_n("SEGA", 4, signed_file.begin());
    rig kept(vformula, boots(spin, {"vr-tgp.bin"}),
             [&](rig& self) { rom_fixture::write_file(self.nvram_folder() / "vformula.nv", signed_file); });
    EXPECT_EQ(kept.machine->nvram[5], 0x44);
    EXPECT_EQ(kept.machine->read_byte(0x40DD00), 'S');
    EXPECT_FALSE(fs::exists(kept.nvram_folder() / "vformula.nv.bad"));
}

// Earlier refused files stay as they are; one that finds no free name stays where it is and is
// written over neither by the game's saves nor at the end.
TEST(Model1Machine, ARefusedNvramFileIsNeverWrittenOver)
{
    const bytes store = two(0x09, immediate(0x12, 1), direct(0xC00200));  // mov.b #0x12, /0xC00200
    const bytes back = {0x6A, static_cast<uint8_t>(-static_cast<int>(store.size()))};
    const bytes refused(127, 0x33);
    for (const int taken : {1, 100}) {
        SCOPED_TRACE(taken);
        fs::path file;
        testing::internal::CaptureStderr();
        rig r(wingwar, boots(cat({store, back})), [&](rig& self) {
            file = self.nvram_folder() / "wingwar.nv";
            rom_fixture::write_file(file, refused);
            for (int n = 1; n <= taken; ++n)
                rom_fixture::write_file(file.string() + (n == 1 ? ".bad" : ".bad." + std::to_string(n)),
                                        bytes(1, static_cast<uint8_t>(n)));
        });
        r.machine->run_frame();
        r.machine->run_frame();
        r.machine.reset();
        const std::string said = testing::internal::GetCapturedStderr();
        EXPECT_EQ(read_file(file.string() + ".bad"), bytes(1, 1));
        if (taken == 1) {
            EXPECT_EQ(read_file(file.string() + ".bad.2"), refused);
            EXPECT_EQ(first_byte(file), 0x12) << "the game's own file goes on being saved";
        } else {
            EXPECT_EQ(read_file(file), refused);
            EXPECT_FALSE(fs::exists(file.string() + ".tmp"));
            EXPECT_NE(said.find("Model 1 NVRAM: " + file.string() + " could not be read (127 bytes, not 128); it "
                                "could not be moved aside, so it is left in place and not written this run.\n"),
                      std::string::npos)
                << said;
        }
    }
}

TEST(Model1Machine, NvramWritesAreSavedAfterEachFrameThatMadeThem)
{
    const bytes store = two(0x09, immediate(0x12, 1), direct(0xC00200));  // mov.b #0x12, /0xC00200
    const bytes back = {0x6A, static_cast<uint8_t>(-static_cast<int>(store.size()))};
    rig r(wingwar, boots(cat({store, back})));
    const fs::path file = r.nvram_folder() / "wingwar.nv";
    r.machine->run_frame();
    platform::finish_background_saves();
    EXPECT_EQ(first_byte(file), 0x12);
    fs::remove(file);
    r.machine->run_frame();
    platform::finish_background_saves();
    EXPECT_TRUE(fs::exists(file));
    EXPECT_FALSE(r.machine->nvram_is_dirty());

    test_env::scoped_env env{"MODEL1_CONFIG_TRACE"};
    setenv("MODEL1_CONFIG_TRACE", "1", 1);
    rig traced(wingwar);
    testing::internal::CaptureStderr();
    traced.machine->write_byte(0xC0020A, 0x12);
    traced.machine->write_byte(0xC0020A, 0x12);
    traced.machine->write_byte(0x40DC80, 0x07);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "Model 1 cabinet NVRAM 105: ff -> 12\nModel 1 cabinet RAM 40dc80: ff -> 07\n");
}

// How many times the watched folder saw `name` created since the last call.
int count_creations(int watch, const std::string& name)
{
    int created = 0;
    alignas(inotify_event) char events[64 * 1024];
    for (ssize_t got; (got = read(watch, events, sizeof events)) > 0;)
        for (char* at = events; at < events + got;) {
            const auto* event = reinterpret_cast<const inotify_event*>(at);
            if ((event->mask & IN_CREATE) && event->len && std::string(event->name) == name)
                ++created;
            at += sizeof(inotify_event) + event->len;
        }
    return created;
}

// A game that changes its settings every frame over a save that cannot land: the old file stays, no
// temporary is left, one line is printed, and the save is tried about once a second, not every frame.
TEST(Model1Machine, AFailedSaveKeepsTheTargetSaysSoOnceAndIsRetriedAtASlowPace)
{
    rig r(wingwar);
    const fs::path file = r.nvram_folder() / "wingwar.nv";
    fs::remove(file);
    fs::create_directories(file);
    rom_fixture::write_file(file / "keep", {1, 2, 3});
    // Every attempt creates the temporary beside the target and removes it (watched too, or the kernel would
    // fold the creations into one event).
    const int watch = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    ASSERT_GE(watch, 0);
    ASSERT_GE(inotify_add_watch(watch, r.nvram_folder().c_str(), IN_CREATE | IN_DELETE), 0);
    testing::internal::CaptureStderr();
    const auto started = std::chrono::steady_clock::now();
    constexpr int frames = 600;
    for (int frame = 0; frame < frames; ++frame) {
        r.machine->write_byte(0xC00200, static_cast<uint8_t>(frame));
        r.machine->run_frame();
    }
    r.machine->write_byte(0xC00200, 0x21);
    r.machine->run_frame();
    platform::finish_background_saves();
    const auto seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "Could not save Model 1 NVRAM for wingwar\n");
    const int attempts = count_creations(watch, "wingwar.nv.tmp");
    close(watch);
    EXPECT_GE(attempts, 1);
    // One a second, the first at once, and the one the finish makes.
    EXPECT_LE(attempts, static_cast<int>(seconds / 1.0) + 2) << seconds << " s";
    EXPECT_FALSE(r.machine->nvram_saved());
    EXPECT_EQ(read_file(file / "keep"), (bytes{1, 2, 3}));
    EXPECT_FALSE(fs::exists(fs::symlink_status(r.nvram_folder() / "wingwar.nv.tmp")));

    // The way cleared, the retry lands within the pace.
    fs::remove_all(file);
    const auto cleared = std::chrono::steady_clock::now();
    while (!r.machine->nvram_saved() && std::chrono::steady_clock::now() - cleared < std::chrono::seconds(30))
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_TRUE(r.machine->nvram_saved());
    EXPECT_EQ(first_byte(file), 0x21);
}

// A session that ends while its saves fail, with bytes newer than the failure it told of, says so again at the
// program's exit.
TEST(Model1Machine, AnEndWhoseLastSaveFailsIsToldAtTheExit)
{
    rig r(wingwar);
    const fs::path file = r.nvram_folder() / "wingwar.nv";
    fs::remove(file);
    fs::create_directories(file);  // a folder in the way: every write fails
    testing::internal::CaptureStderr();
    r.machine->write_byte(0xC00200, 0x21);
    r.machine->run_frame();
    platform::finish_background_saves();  // told here
    r.machine->write_byte(0xC00200, 0x22);
    r.machine->run_frame();
    r.machine.reset();
    platform::finish_background_saves_at_exit();
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "Could not save Model 1 NVRAM for wingwar\nCould not save Model 1 NVRAM for wingwar\n");
    EXPECT_TRUE(fs::is_directory(file));
}

TEST(Model1Machine, BytesRewrittenUnchangedAreNotSavedAgain)
{
    rig r(wingwar);
    r.machine->write_byte(0xC00200, 0x21);
    r.machine->run_frame();
    platform::finish_background_saves();
    const fs::path file = r.nvram_folder() / "wingwar.nv";
    ASSERT_EQ(first_byte(file), 0x21);
    const int watch = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    ASSERT_GE(watch, 0);
    ASSERT_GE(inotify_add_watch(watch, r.nvram_folder().c_str(), IN_CREATE | IN_DELETE), 0);
    // A game that rewrites its settings every frame with the same values: each save would force the disk.
    for (int frame = 0; frame < 120; ++frame) {
        r.machine->write_byte(0xC00200, 0x21);
        r.machine->run_frame();
    }
    EXPECT_EQ(count_creations(watch, "wingwar.nv.tmp"), 0);
    EXPECT_FALSE(r.machine->nvram_is_dirty());
    // A byte that does change is saved at the end of its frame.
    r.machine->write_byte(0xC00200, 0x22);
    r.machine->run_frame();
    platform::finish_background_saves();
    EXPECT_EQ(count_creations(watch, "wingwar.nv.tmp"), 1);
    close(watch);
    EXPECT_EQ(first_byte(file), 0x22);
}

TEST(Model1Machine, AdvertiseSoundStoresTheSwitchAndItsChecksum)
{
    rig r(vformula);
    EXPECT_FALSE(r.machine->advertise_sound());
    EXPECT_TRUE(r.machine->save_cabinet_settings(true));
    EXPECT_TRUE(r.machine->advertise_sound());
    platform::finish_background_saves();
    const bytes file = read_file(r.nvram_folder() / "vformula.nv");
    // CRC-16/XMODEM of bytes 10-127, bit by bit as a polynomial division.
    uint32_t crc = 0;
    for (int i = 10; i < 128; ++i)
        for (int b = 7; b >= 0; --b) {
            const bool top = (crc >> 15 & 1) != ((file[i] >> b & 1) != 0);
            crc = (crc << 1 & 0xFFFF) ^ (top ? 0x1021u : 0u);
        }
    EXPECT_EQ(file[11], 1);
    EXPECT_EQ(file[8] | file[9] << 8, crc);
    EXPECT_EQ(r.machine->read_byte(0xC00216), 1u);
    EXPECT_EQ(r.machine->read_byte(0x40DC8B), 1u);
    EXPECT_EQ(r.machine->read_byte(0x40DD08), file[8]);
}

TEST(Model1Machine, ListFlagFollowsTheControlWordAtEachHandOver)
{
    rig r(vformula);
    model1_machine& m = *r.machine;
    m.write_byte(0x680000, 0x04);
    std::vector<uint32_t> seen;
    for (int frame = 0; frame < 4; ++frame) {
        m.run_frame();
        seen.push_back(m.read_byte(0x680000) >> 6 & 1);
    }
    EXPECT_EQ(seen, (std::vector<uint32_t>{0, 1, 1, 0}));

    m.write_byte(0x680000, 0x08);
    m.write_byte(0x680002, 0x1F);
    m.run_frame();
    EXPECT_EQ(m.read_byte(0x680000) & 0x40, 0x40u);
    m.write_byte(0x680000, 0x40);
    m.run_frame();
    EXPECT_EQ(m.read_byte(0x680000) & 0x40, 0u);
    m.write_byte(0x680002, 0x0F);  // neither rule: the flag stays
    m.write_byte(0x680000, 0x48);
    m.run_frame();
    EXPECT_EQ(m.read_byte(0x680000) & 0x40, 0x40u);

    // Destroyed right after a hand-over: returns once the thread has ended.
    m.run_frame();
    r.machine.reset();
}

// A list of objects whose records never end (every polygon ROM word the same non-zero flags, all
// points one visible dot) is drawn within a small multiple of the time of a frame with an empty list.
TEST(Model1Machine, AListOfEndlessObjectsStillFinishesItsFrame)
{
    using model1_video_kit::display_list;
    boot_program program = boots(spin, {"vr-tgp.bin"});
    const std::size_t file_bytes = model1_kit::find_row(vformula, "mpr-14890.26").size - 4;
    program.files["mpr-14890.26"] = bytes(file_bytes, 0x01);  // low halves: kind 1, link 1
    program.files["mpr-14891.27"] = bytes(file_bytes, 0x41);  // high halves: each word also about 12.06
    rig r(vformula, program);
    model1_machine& m = *r.machine;
    m.write_byte(0x680002, 0x1F);
    auto frames_take = [&](const display_list& list) {
        std::vector<uint8_t> bytes = list.bytes();
        std::copy(bytes.begin(), bytes.end(), m.display_list0.begin());
        const auto start = std::chrono::steady_clock::now();
        for (int frame = 0; frame < 3; ++frame)
            m.run_frame();
        m.wait_for_video();
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    };
    frames_take(display_list().end());
    const double empty = frames_take(display_list().end());

    const float to_one_point[12] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 10};
    display_list endless;
    endless.matrix(to_one_point).viewport(248, 192, 0, 0, 495, 383).scale(100, 100);
    while (endless.words.size() + 8 <= 0x8000)
        endless.object(0x40000, 0);
    const double heavy = frames_take(endless);
    EXPECT_GT(m.polygon_count(), 0u);
    EXPECT_EQ(m.rendered_count(), 9u);
    EXPECT_LT(heavy, 100 * empty) << heavy << " s against " << empty << " s";
}

TEST(Model1Machine, BusTraceStopsAfter200LinesAndAFatalOpcodeStillSavesTheSettings)
{
    {
        test_env::scoped_env env{"MODEL1_BUS_TRACE"};
        setenv("MODEL1_BUS_TRACE", "1", 1);
        boot_program program = boots(jump_to(0xFE1500));
        program.code[0xFE1500] = spin;
        rig r(vformula, program);
        testing::internal::CaptureStderr();
        r.machine->run_frame();
        std::istringstream lines(testing::internal::GetCapturedStderr());
        int count = 0;
        for (std::string line; std::getline(lines, line);)
            count += line.rfind("M1 read PC=fe15", 0) == 0;
        EXPECT_EQ(count, 200);
    }

    rig r(wingwar, boots({0x06}));
    try {
        r.machine->run_frame();
        ADD_FAILURE() << "no error";
    } catch (const std::runtime_error& e) {
        EXPECT_EQ(std::string(e.what()).rfind("Unhandled OpCode found : ", 0), 0u) << e.what();
    }
    const fs::path file = r.nvram_folder() / "wingwar.nv";
    fs::remove(file);
    r.machine.reset();
    EXPECT_TRUE(fs::exists(file));
}

// The kit's Virtua Formula set in its counting form: one NVRAM byte changes every frame.
struct counting_rig {
    rom_fixture::temp_home home;
    std::unique_ptr<model1_machine> machine = std::make_unique<model1_machine>();
    fs::path file = home.config() / "VELK" / "nvram" / "vformula.nv";

    counting_rig()
    {
        const fs::path set = model1_kit::write_set(vformula_boot::set(true), vformula, home.root() / "sets", false);
        std::string error;
        if (!machine->initialize(set.string(), &error))
            throw std::runtime_error("initialize failed: " + error);
        platform::finish_background_saves();  // the file a first run writes
    }
    bytes nvram() const { return bytes(machine->nvram.begin(), machine->nvram.end()); }
};

// A game that keeps a running counter in its settings: 600 frames hand their bytes over and go on. No file is
// put in place on the game's thread, the file is written about once a second at most, and once the session
// has ended the file holds the last frame's bytes.
TEST(Model1Machine, AGameThatChangesItsNvramEveryFrameNeverWaitsForTheDisk)
{
    counting_rig r;
    platform::test_seam_take_placing_threads();
    const auto started = std::chrono::steady_clock::now();
    uint8_t first = 0;
    for (int frame = 0; frame < 600; ++frame) {
        r.machine->run_frame();
        if (frame == 0)
            first = r.machine->nvram[5];
    }
    EXPECT_NE(r.machine->nvram[5], first) << "the set's counter did not run";
    const bytes last = r.nvram();
    r.machine.reset();
    const auto seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    const std::vector<std::thread::id> placed = platform::test_seam_take_placing_threads();
    EXPECT_EQ(std::count(placed.begin(), placed.end(), std::this_thread::get_id()), 0)
        << placed.size() << " files put in place, some on the game's thread";
    EXPECT_GE(placed.size(), 1u);
    // One a second, the first at once, and the session's end.
    EXPECT_LE(placed.size(), static_cast<std::size_t>(seconds) + 2) << seconds << " s";
    EXPECT_EQ(read_file(r.file), last);
}

// A symbolic-link loop where the NVRAM folder was (a stick or share that went away answers much the same): the
// game plays on, and the failing save is told once.
TEST(Model1Machine, ASymbolicLinkLoopAtTheNvramFolderLeavesTheGameRunning)
{
    rig r(wingwar);
    const fs::path folder = r.nvram_folder();
    fs::remove_all(folder);
    fs::create_symlink(folder.filename(), folder);
    testing::internal::CaptureStderr();
    EXPECT_NO_THROW({
        for (int frame = 0; frame < 3; ++frame) {
            r.machine->write_byte(0xC00200, 0xFF);  // what the file held
            r.machine->run_frame();
            r.machine->write_byte(0xC00202, static_cast<uint8_t>(frame));
            r.machine->run_frame();
        }
    });
    platform::finish_background_saves();
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "Could not save Model 1 NVRAM for wingwar\n");
    EXPECT_FALSE(r.machine->nvram_saved());
}

// Another VELK that holds the NVRAM folder's lock (stopped with Ctrl-Z, say) holds no frame of this one, and the
// save goes through once the lock is free.
TEST(Model1Machine, AFolderLockHeldByAnotherProcessHoldsNoFrame)
{
    counting_rig r;
    const fs::path folder = r.file.parent_path();
    ASSERT_TRUE(fs::is_directory(folder));
    int ready[2], release[2];
    ASSERT_EQ(pipe(ready), 0);
    ASSERT_EQ(pipe(release), 0);
    const pid_t holder = fork();
    ASSERT_GE(holder, 0);
    if (holder == 0) {
        close(release[1]);  // its end of the line must close with the parent's
        const int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY);
        char byte = fd >= 0 && flock(fd, LOCK_EX) == 0 ? 'y' : 'n';
        (void)!write(ready[1], &byte, 1);
        if (byte == 'y')
            (void)!read(release[0], &byte, 1);
        _exit(0);
    }
    char answer = 0;
    close(release[0]);
    ASSERT_EQ(read(ready[0], &answer, 1), 1);
    if (answer != 'y')
        close(release[1]);
    ASSERT_EQ(answer, 'y');
    const auto free_the_lock = [&] {
        if (release[1] < 0)
            return;
        close(release[1]);
        release[1] = -1;
        int status = 0;
        waitpid(holder, &status, 0);
    };

    std::atomic<int> frames{0};
    std::thread game([&] {
        for (int frame = 0; frame < 300; ++frame) {
            r.machine->run_frame();
            frames.fetch_add(1);
        }
    });
    // Frames must keep coming; only a game that has stopped for a long while counts as held.
    int seen = 0;
    auto last_progress = std::chrono::steady_clock::now();
    while (frames.load() < 300) {
        if (frames.load() != seen) {
            seen = frames.load();
            last_progress = std::chrono::steady_clock::now();
        } else if (std::chrono::steady_clock::now() - last_progress > std::chrono::seconds(20)) {
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    EXPECT_EQ(frames.load(), 300) << "the game stopped at frame " << frames.load() << " while the lock was held";
    free_the_lock();
    game.join();
    close(ready[0]);
    close(ready[1]);

    const bytes last = r.nvram();
    const auto freed = std::chrono::steady_clock::now();
    while (read_file(r.file) != last && std::chrono::steady_clock::now() - freed < std::chrono::seconds(30))
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_EQ(read_file(r.file), last) << "the save did not go through once the lock was free";
}

}  // namespace
