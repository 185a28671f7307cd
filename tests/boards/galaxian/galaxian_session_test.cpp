// The Galaxian-family session with no sound device: OpenAL is pointed at a back end that does not
// exist, in a program of its own since OpenAL reads its configuration once per process.
#include <gtest/gtest.h>

#include "boards/galaxian/galaxian_discrete_sound.h"
#include "boards/galaxian/galaxian_emulator.h"
#include "boards/session_factory.h"
#include "tests/boards/galaxian/discrete_fixture.h"
#include "tests/boards/galaxian/phoenix_fixture.h"
#include "video/arcade_video_worker.h"
#include "video/netplay_frame_hash.h"

#include <AL/alc.h>

#include <cstdlib>
#include <memory>
#include <string>

namespace {

// Runs while the program's globals are initialised, before any test can touch OpenAL. Set later,
// for instance in SetUp(), the variable could miss the one time it is read.
const bool no_audio_backend = [] {
    setenv("ALSOFT_DRIVERS", "velk-no-such-backend", 1);
    return true;
}();

// Gives each test its own home folder and video worker. The env member names the three variables
// that this suite changes.
struct galaxian_session : ::testing::Test {
    rom_fixture::temp_home home;
    test_env::scoped_env env{"VELK_HEADLESS", "VELK_TRACE", "VELK_NETPLAY_TRACE"};
    std::shared_ptr<arcade_video_worker> worker = std::make_shared<arcade_video_worker>();

    void SetUp() override
    {
        ASSERT_TRUE(no_audio_backend);
        setenv("VELK_HEADLESS", "1", 1);
        // A trace setting inherited from the caller's shell would otherwise add lines to the
        // output that the tests capture.
        unsetenv("VELK_TRACE");
    }
    // Sessions are locals of the test bodies, so they are already gone when the worker is stopped
    // here.
    void TearDown() override { worker->stop(); }

    std::unique_ptr<emulator_session> session(::board_type type)
    {
        return make_arcade_session(type, worker, std::make_shared<arcade_cabinet_state>());
    }
    std::string phoenix_zip()
    {
        return board_kit::write_rom_zip(home.root() / "phoenix.zip", phoenix_fixture::set_files()).string();
    }
};

TEST_F(galaxian_session, sets_of_the_other_board_are_refused)
{
    const std::string phoenix = phoenix_zip();
    std::vector<board_kit::rom_file> galaxian;
    // The names are enough for the set to be recognised, but 32 bytes is far too short for the
    // ROMs, so this folder serves both refusals below.
    for (const char* name : {"galmidw.u", "1h.bin", "6l.bpr"})
        galaxian.push_back({name, board_kit::bytes(32, 1)});
    const std::string other = board_kit::write_rom_folder(home.root() / "galaxian", galaxian).string();
    const std::string nothing = (home.root() / "nothing.zip").string();
    struct refusal {
        ::board_type board;
        std::string path;
    };
    // A set for the wrong board and a path that doesn't exist get the same message. Comparing the
    // whole of standard error also shows that nothing else is printed.
    for (const refusal& r : {refusal{board_type::galaxian, phoenix}, refusal{board_type::phoenix, other},
                             refusal{board_type::phoenix, nothing}, refusal{board_type::galaxian, nothing}}) {
        auto s = session(r.board);
        ::testing::internal::CaptureStderr();
        EXPECT_FALSE(s->initialize(r.path, "", emulator_settings{}));
        EXPECT_EQ(::testing::internal::GetCapturedStderr(),
                  "Selected ROM is not supported by this Galaxian session: " + r.path + "\n");
    }
    // Recognised by its probe files, but not a loadable set.
    auto discrete = session(board_type::galaxian);
    ::testing::internal::CaptureStderr();
    // With the matching board type the same folder passes recognition and fails in the ROM loader
    // instead. The file is there but too short, and it is still reported as missing.
    EXPECT_FALSE(discrete->initialize(other, "", emulator_settings{}));
    const std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("Galaxian: Galaxian ROM missing: galmidw.u\n"), std::string::npos) << err;
}

TEST_F(galaxian_session, each_discrete_set_runs_with_its_board_kind_and_sound_circuit)
{
    for (discrete_board_kind kind = 0; kind < 4; ++kind) {
        const discrete_fixture::set_layout& layout = discrete_fixture::layout(kind);
        // Set 0 is unsupported and set 1 is Phoenix, so the discrete kinds 0 to 3 are sets 2 to 5.
        const galaxian_set_id set = static_cast<galaxian_set_id>(kind + 2);
        // The parts are built once on their own to check their concrete types: a failed
        // dynamic_cast gives null, which the ASSERT catches before either pointer is used.
        galaxian_set_parts parts = make_galaxian_set_parts(set);
        const auto* board = dynamic_cast<const galaxian_discrete_board_interface*>(parts.board.get());
        const auto* synth = dynamic_cast<const galaxian_discrete_sound_synth*>(parts.synth.get());
        ASSERT_TRUE(board && synth) << layout.set;
        EXPECT_EQ(board->kind(), kind);
        // Moon Cresta is the only kind whose sound circuit runs in mode 0.
        EXPECT_EQ(synth->mode, kind == discrete_fixture::mooncrst_kind ? 0 : 1) << layout.set;

        const auto zip = board_kit::write_rom_zip(home.root() / (std::string(layout.set) + ".zip"),
                                                  discrete_fixture::set_files(kind));
        auto s = session(board_type::galaxian);
        // An unchecked cast, which relies on the factory making a galaxian_emulator for this board
        // type.
        auto& emulator = static_cast<galaxian_emulator&>(*s);
        ::testing::internal::CaptureStdout();
        ::testing::internal::CaptureStderr();
        ASSERT_TRUE(s->initialize(zip.string(), "", emulator_settings{})) << layout.set;
        ::testing::internal::GetCapturedStderr();
        const std::string out = ::testing::internal::GetCapturedStdout();
        EXPECT_NE(out.find(std::string(layout.title) + " initialized\n"), std::string::npos) << out;
        EXPECT_EQ(emulator.set(), set);
        // About 16.5 ms a frame.
        EXPECT_DOUBLE_EQ(s->frame_period(), 1.0 / 60.606);
        const auto& running = dynamic_cast<const galaxian_discrete_board_interface&>(emulator.host()->board());
        EXPECT_EQ(running.kind(), kind);
        // The program has to start up and take an NMI before its tile can be in the picture.
        for (int frame = 0; frame < 3; ++frame)
            s->run_frame();
        // Tile 1 from the NMI handler: red at picture column 216, row 0.
        EXPECT_EQ(emulator.host()->frame_buffer()[216], 0xFF0000FFu) << layout.set;
    }
}

TEST_F(galaxian_session, without_a_device_phoenix_runs_silent_and_still_presents)
{
    // Checks the premise first: if a device could be opened, the rest would say nothing about
    // running without one.
    EXPECT_EQ(alcOpenDevice(nullptr), nullptr);
    auto s = session(board_type::phoenix);
    auto& phoenix = static_cast<galaxian_emulator&>(*s);
    ::testing::internal::CaptureStdout();
    ::testing::internal::CaptureStderr();
    ASSERT_TRUE(s->initialize(phoenix_zip(), "", emulator_settings{}));
    const std::string err = ::testing::internal::GetCapturedStderr();
    const std::string out = ::testing::internal::GetCapturedStdout();
    EXPECT_NE(err.find("Phoenix audio disabled; video will continue\n"), std::string::npos) << err;
    EXPECT_NE(out.find("Phoenix initialized\n"), std::string::npos) << out;
    // With no device there is no audio object at all, so the pause and settings calls that follow
    // have to cope with its absence.
    EXPECT_EQ(phoenix.audio(), nullptr);
    // Exactly 16.384 ms a frame.
    EXPECT_DOUBLE_EQ(s->frame_period(), 1.0 / 61.03515625);
    phoenix.set_audio_paused(true);
    phoenix.apply_settings(emulator_settings{});

    // The netplay picture check sees every presented frame with its size and proportions.
    netplay_hooks().enabled = [] { return true; };
    netplay_hooks().frame = [] { return uint32_t{60}; };
    // Does nothing with the hash: the test only wants the trace text. The hooks are global, so
    // they are put back right after the one frame that needs them.
    netplay_hooks().record_frame_hash = [](uint32_t, uint64_t) {};
    setenv("VELK_NETPLAY_TRACE", "1", 1);
    ::testing::internal::CaptureStderr();
    s->run_frame();
    const std::string presented = ::testing::internal::GetCapturedStderr();
    restore_default_netplay_hooks();
    EXPECT_NE(presented.find("raster 208x256 display 3x4"), std::string::npos) << presented;

    // Only the exact text "0" turns tracing off, so "00" counts as on.
    setenv("VELK_TRACE", "00", 1);
    ::testing::internal::CaptureStdout();
    // Starts at 1 because one frame has already run for the netplay check: 1 + 599 makes the
    // 600th, the frame that prints the trace line.
    for (int frame = 1; frame < 600; ++frame)
        s->run_frame();
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "Phoenix frame 600 audio=0 latch=00/00\n");
    setenv("VELK_TRACE", "0", 1);
    ::testing::internal::CaptureStdout();
    // Frames 601 to 1200 take in the next multiple of 600, where a trace line would be due if "0"
    // did not silence it.
    for (int frame = 0; frame < 600; ++frame)
        s->run_frame();
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(phoenix.frame_counter(), 1200u);
    ASSERT_NE(phoenix.host(), nullptr);
    // Row 16, column 195 of a picture 208 pixels wide.
    EXPECT_EQ(phoenix.host()->frame_buffer()[16 * 208 + 195], 0xFFFFFFFFu);  // the test program's tile
}

}  // namespace
