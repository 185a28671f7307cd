// The Galaga session with no sound device (OpenAL is pointed at a back end that does not exist,
// in a program of its own since OpenAL reads its configuration once per process): set refusal,
// the silent run and its picture, the link switches and the first cabinet's automatic start.
#include <gtest/gtest.h>

#include "boards/namco/galaga_emulator.h"
#include "boards/session_factory.h"
#include "tests/boards/namco/galaga_fixture.h"
#include "tests/boards/namco/galaga_test_parts.h"
#include "tests/boards/session_kit.h"
#include "video/arcade_video_worker.h"

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

namespace {

// Runs during static initialization, before any test can open OpenAL, because a later change of
// the variable would go unnoticed. SetUp asserts the value, which also keeps it in use.
const bool no_audio_backend = [] {
    setenv("ALSOFT_DRIVERS", "velk-no-such-backend", 1);
    return true;
}();

// Each test gets its own home folder and video worker, and starts from a known environment with
// the link off.
struct galaga_session : ::testing::Test {
    rom_fixture::temp_home home;
    test_env::scoped_env env{"VELK_HEADLESS", "VELK_TRACE", "VELK_NETPLAY_TRACE", "VELK_INPUT_LINK",
                             "VELK_CABINET_NODE"};
    std::shared_ptr<arcade_video_worker> worker = std::make_shared<arcade_video_worker>();

    void SetUp() override
    {
        ASSERT_TRUE(no_audio_backend);
        setenv("VELK_HEADLESS", "1", 1);
        // Tracing must be off because the linked run below compares standard output exactly.
        unsetenv("VELK_TRACE");
        unsetenv("VELK_INPUT_LINK");
        unsetenv("VELK_CABINET_NODE");
    }
    // The worker is shared with the sessions a test makes, so it is stopped here, once the test
    // body and its sessions are done.
    void TearDown() override { worker->stop(); }

    std::unique_ptr<galaga_emulator> session()
    {
        return std::make_unique<galaga_emulator>(worker, std::make_shared<arcade_cabinet_state>());
    }
    std::string galaga_zip()
    {
        return board_kit::write_rom_zip(home.root() / "galaga.zip", galaga_fixture::set_files()).string();
    }
    // initialize with standard output and error captured.
    bool start(galaga_emulator& s, const std::string& path, std::string* out = nullptr, std::string* err = nullptr)
    {
        return board_kit::initialize_captured(s, path, out, err);
    }
};

TEST_F(galaga_session, rom_problems_and_system1_sets_are_refused)
{
    auto s = session();
    EXPECT_EQ(s->player_turn(), -1);
    // This is one frame at 60.606 Hz.
    EXPECT_DOUBLE_EQ(s->frame_period(), 0.0165000165000165);
    std::vector<board_kit::rom_file> files = galaga_fixture::set_files();
    // Drops the last row of the table, prom-1.1d, which the error must then name.
    files.pop_back();
    const auto short_zip = board_kit::write_rom_zip(home.root() / "short.zip", files);
    const auto pacmania = board_kit::write_rom_folder(home.root() / "pacmania", galaga_fixture::pacmania_files());
    std::string err;
    EXPECT_FALSE(start(*s, short_zip.string(), nullptr, &err));
    EXPECT_EQ(err, "Galaga ROM error: Missing ROM file: prom-1.1d\n");
    // The Pac-Mania set is valid for another board. It is still refused, but with no reason after
    // the colon.
    EXPECT_FALSE(start(*s, pacmania.string(), nullptr, &err));
    EXPECT_EQ(err, "Galaga ROM error: \n");
    // Neither refusal may leave a machine behind.
    EXPECT_EQ(s->machine(), nullptr);
}

TEST_F(galaga_session, without_a_device_galaga_runs_silent_and_still_presents)
{
    auto s = make_arcade_session(board_type::namco_galaga, worker, std::make_shared<arcade_cabinet_state>());
    // The cast is unchecked and relies on the factory returning a galaga_emulator for this board
    // type.
    auto& galaga = static_cast<galaga_emulator&>(*s);
    std::string out, err;
    ASSERT_TRUE(start(galaga, galaga_zip(), &out, &err));
    EXPECT_NE(err.find("Galaga audio disabled; video will continue\n"), std::string::npos) << err;
    EXPECT_NE(out.find("Galaga (Namco 1981) initialized\n"), std::string::npos) << out;
    EXPECT_EQ(galaga.audio(), nullptr);
    EXPECT_FALSE(galaga.input_link());
    // There is no audio object at this point, so these calls check that the session copes without
    // one.
    galaga.set_audio_paused(true);
    galaga.apply_settings(emulator_settings{});
    galaga.reload_input_bindings();

    const std::string presented = board_kit::run_frame_with_present_trace(*s);
    EXPECT_NE(presented.find("raster 224x288 display 3x4"), std::string::npos) << presented;
    ASSERT_NE(galaga.machine(), nullptr);
    // Row 60, column 140 lies inside the red character that the fixture program draws in its first
    // frame.
    EXPECT_EQ(galaga.machine()->frame_buffer()[60 * 224 + 140], namco::rgba(255, 0, 0));
    EXPECT_EQ(s->player_turn(), 1);  // the turn byte is still 0
    EXPECT_EQ(galaga.frame_number(), 1u);
}

TEST_F(galaga_session, the_link_switches)
{
    struct link_case {
        const char* link;  // null: unset
        const char* node;
        bool on, first;
    };
    // The link is off when its variable is unset, empty or exactly "0", so "00" turns it on. The
    // first cabinet must be exactly "1": "01" and "1 " do not count.
    const link_case cases[] = {
        {nullptr, "1", false, false}, {"", "1", false, false},   {"0", "1", false, false},
        {"00", "1", true, true},      {"yes", "1", true, true},  {"1", "01", true, false},
        {"1", "1 ", true, false},     {"1", "2", true, false},   {"1", nullptr, true, false},
    };
    const std::string zip = galaga_zip();
    for (const link_case& c : cases) {
        SCOPED_TRACE(std::string(c.link ? c.link : "(unset)") + " / " + (c.node ? c.node : "(unset)"));
        c.link ? setenv("VELK_INPUT_LINK", c.link, 1) : unsetenv("VELK_INPUT_LINK");
        c.node ? setenv("VELK_CABINET_NODE", c.node, 1) : unsetenv("VELK_CABINET_NODE");
        // The session is made after the variables are set, so each case starts with its own
        // switches.
        auto s = session();
        ASSERT_TRUE(start(*s, zip));
        EXPECT_EQ(s->input_link(), c.on);
        EXPECT_EQ(s->link_master(), c.first);
        EXPECT_EQ(s->machine()->dip_bank0, c.on ? 0x7F : 0xFF);
        // A second cabinet's start buttons pass through.
        cabinet_input_state start;
        start.start2 = true;
        const galaga_peer_override heard([] { return true; });
        // The first cabinet holds back its player's start until the automatic one. With the link
        // off, or on a second cabinet, the button passes through.
        EXPECT_EQ(s->link_inputs(start).start2, !c.first);
    }
}

// Calls link_inputs directly without running the machine, so one call stands for one frame and
// credits change only when the test sets them.
TEST_F(galaga_session, the_first_cabinet_pulses_coin_1_then_holds_start_2)
{
    setenv("VELK_INPUT_LINK", "1", 1);
    setenv("VELK_CABINET_NODE", "1", 1);
    auto s = session();
    ASSERT_TRUE(start(*s, galaga_zip()));
    bool peer = true;
    const galaga_peer_override heard([&] { return peer; });
    namco::galaga_machine& m = *s->machine();

    std::vector<int> coins;
    for (int frame = 1; frame < 300; ++frame)
        if (s->link_inputs({}).coin1)
            coins.push_back(frame);
    // Two coin pulses of four frames, the first at frame 240 and the second 30 frames later. The
    // gap between them lets the chip see the release and count two coins.
    EXPECT_EQ(coins, (std::vector<int>{240, 241, 242, 243, 270, 271, 272, 273}));
    // The machine has not run, so it still has no credits and the start is not armed.
    EXPECT_FALSE(s->link_armed());

    peer = false;  // a lost peer restarts the count
    EXPECT_FALSE(s->link_inputs({}).coin1);
    EXPECT_EQ(s->link_frames(), 0u);
    peer = true;
    // The whole count has to be run again after the lost peer.
    for (int frame = 1; frame < 300; ++frame)
        s->link_inputs({});
    // Stands in for the two coins, which would give two credits if the machine were running.
    m.credits_ = 2;
    std::vector<int> starts;
    cabinet_input_state pressed;
    pressed.start1 = true;  // the player's own starts are held back
    for (int armed = 1; armed <= 40; ++armed) {
        const cabinet_input_state in = s->link_inputs(pressed);
        EXPECT_FALSE(in.start1);
        if (in.start2)
            starts.push_back(armed);
    }
    EXPECT_TRUE(s->link_armed());
    // Start 2 is held for eight frames. As the machine never reports a started game, the press is
    // repeated from frame 30.
    EXPECT_EQ(starts, (std::vector<int>{1, 2, 3, 4, 5, 6, 7, 8, 30, 31, 32, 33, 34, 35, 36, 37}));
}

TEST_F(galaga_session, a_linked_run_inserts_two_coins_and_confirms_the_two_player_start_once)
{
    setenv("VELK_INPUT_LINK", "yes", 1);
    setenv("VELK_CABINET_NODE", "1", 1);
    auto s = session();
    ASSERT_TRUE(start(*s, galaga_zip()));
    const galaga_peer_override heard([] { return true; });
    ::testing::internal::CaptureStdout();
    // The coins end at frame 273, which leaves more than 40 frames for the start to be pressed and
    // confirmed.
    for (int frame = 0; frame < 320; ++frame)
        s->run_frame();
    const std::string out = ::testing::internal::GetCapturedStdout();
    const std::string line = "Galaga multiplayer: Namco I/O confirmed 2 credits and 2 PLAYERS start\n";
    // Comparing the whole output shows that the message is printed once and not on every frame
    // after the start.
    EXPECT_EQ(out, line);
    EXPECT_TRUE(s->link_confirmed());
    EXPECT_EQ(s->machine()->players_started(), 2);
    // Two coins gave two credits at the program's 1/1 coinage, and the two-player start took both.
    EXPECT_EQ(s->machine()->credits(), 0);
}

}  // namespace
