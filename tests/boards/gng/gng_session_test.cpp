// The Ghosts'n Goblins session with no sound device (OpenAL reads its configuration once per
// process, hence a program of its own): controls, the DIP page, the trace and the messages.
#include <gtest/gtest.h>

#include "boards/gng/gng_emulator.h"
#include "boards/session_factory.h"
#include "tests/boards/gng/gng_fixture.h"
#include "tests/boards/session_kit.h"
#include "video/arcade_video_worker.h"
#include "video/netplay_frame_hash.h"

#include <AL/alc.h>

#include <cstdlib>
#include <memory>
#include <string>

namespace {

// Checks the board from its input bytes up to a whole session. The controls test calls the byte
// packing directly with hand-made states, while the session tests go through the factory and
// initialize a session from a ROM set written to a temporary home. One of these sets is bad and
// must leave no machine behind; the other runs 600 frames, and its checks build on each other,
// since DIP changes, frame count and trace all belong to the same session.
const bool no_audio_backend = [] {
    // The name matches no backend, so OpenAL finds no device. Setting it during static
    // initialization puts it ahead of the tests, and so ahead of the first OpenAL call they make.
    setenv("ALSOFT_DRIVERS", "velk-no-such-backend", 1);
    return true;
}();

TEST(gng_controls, axes_past_the_dead_zone_and_buttons_clear_their_bits)
{
    cabinet_input_state state;
    state.p1_x = 120;
    state.p1_y = 120;
    // Inputs are active low: a stick at 120,120 is inside the dead zone, so the player 1 byte
    // keeps all its bits set.
    EXPECT_EQ(gng::input_bytes(state, 0xFBDF)[1], 0xFF);
    struct axis_case {
        uint8_t x, y;
        uint8_t expected;
    };
    // The last two cases pin the edges. 144 and 96 still count as centred, while 145 clears bit 0
    // and 95 clears bit 3, giving 0xF6.
    for (const axis_case& c : {axis_case{183, 127, 0xFE}, axis_case{71, 127, 0xFD}, axis_case{127, 183, 0xFB},
                               axis_case{127, 71, 0xF7}, axis_case{144, 96, 0xFF}, axis_case{145, 95, 0xF6}}) {
        state.p2_x = c.x;
        state.p2_y = c.y;
        EXPECT_EQ(gng::input_bytes(state, 0xFBDF)[2], c.expected) << int(c.x) << "," << int(c.y);
    }
    state = {};
    state.p1_buttons[0] = state.p1_buttons[1] = true;
    state.start1 = state.start2 = true;
    auto bytes = gng::input_bytes(state, 0x1234);
    // The two starts clear bits 0 and 1 of byte 0; the two buttons clear bits 4 and 5 of the
    // player 1 byte. The DIP word follows low byte first, so 0x1234 gives 0x34, then 0x12.
    EXPECT_EQ(bytes[0], 0xFC);
    EXPECT_EQ(bytes[1], 0xCF);
    EXPECT_EQ(bytes[3], 0x34);
    EXPECT_EQ(bytes[4], 0x12);
    state = {};
    state.coin1 = state.coin2 = state.service = true;
    // Both coins and service clear bits 5 to 7.
    EXPECT_EQ(gng::input_bytes(state, 0)[0], 0x1F);
}

struct gng_session : board_kit::headless_session_test {
    void SetUp() override
    {
        ASSERT_TRUE(no_audio_backend);
        headless_session_test::SetUp();
    }
};

TEST_F(gng_session, a_bad_set_prints_its_rom_error_and_fails)
{
    // The replacement is all zeros but keeps the 0x4000 size, so the load gets past the size check
    // and fails on the CRC.
    const auto folder = board_kit::write_rom_folder(home.root() / "gng",
                                                    gng_fixture::set_files("gg9.bin", board_kit::bytes(0x4000, 0)));
    auto s = make_arcade_session(board_type::capcom_gng, worker, cabinet);
    ::testing::internal::CaptureStderr();
    EXPECT_FALSE(s->initialize(folder.string(), "", emulator_settings{}));
    const std::string err = ::testing::internal::GetCapturedStderr();
    // A result of 0 from rfind at position 0 means the text starts with this prefix; the computed
    // CRC after it is left open.
    EXPECT_EQ(err.rfind("Ghosts'n Goblins ROM error: Wrong CRC for gg9.bin: got ", 0), 0u) << err;
    EXPECT_EQ(static_cast<gng_emulator&>(*s).machine(), nullptr);
}

TEST_F(gng_session, without_a_device_the_game_runs_silent_with_its_dip_page)
{
    EXPECT_EQ(alcOpenDevice(nullptr), nullptr);
    const auto zip = board_kit::write_rom_zip(home.root() / "gng.zip", gng_fixture::set_files());
    auto s = make_arcade_session(board_type::capcom_gng, worker, cabinet);
    auto& gng = static_cast<gng_emulator&>(*s);
    ::testing::internal::CaptureStdout();
    ::testing::internal::CaptureStderr();
    ASSERT_TRUE(s->initialize(zip.string(), "", emulator_settings{}));
    const std::string err = ::testing::internal::GetCapturedStderr();
    const std::string out = ::testing::internal::GetCapturedStdout();
    const std::string disabled = "Ghosts'n Goblins audio disabled; video continues\n";
    // The message must appear exactly once. If it is missing, at + 1 wraps to 0 and the second
    // search also finds nothing, so just the first check fails.
    const std::size_t at = err.find(disabled);
    EXPECT_NE(at, std::string::npos) << err;
    EXPECT_EQ(err.find(disabled, at + 1), std::string::npos) << err;
    EXPECT_NE(out.find("Ghosts'n Goblins (Capcom 1985) initialized\n"), std::string::npos) << out;
    EXPECT_EQ(gng.audio(), nullptr);
    EXPECT_DOUBLE_EQ(s->frame_period(), 0.016768);
    // These calls have to cope with audio() being null.
    gng.set_audio_paused(true);
    gng.apply_settings(emulator_settings{});
    gng.reload_input_bindings();

    // Every frame is presented at 256 x 224 in 4:3.
    netplay_hooks().enabled = [] { return true; };
    netplay_hooks().frame = [] { return uint32_t{60}; };
    netplay_hooks().record_frame_hash = [](uint32_t, uint64_t) {};
    test_env::scoped_env netplay{"VELK_NETPLAY_TRACE"};
    setenv("VELK_NETPLAY_TRACE", "1", 1);
    ::testing::internal::CaptureStderr();
    s->run_frame();
    const std::string presented = ::testing::internal::GetCapturedStderr();
    // Hooks and variable are put back before the long run below, which expects an empty stderr.
    restore_default_netplay_hooks();
    unsetenv("VELK_NETPLAY_TRACE");
    EXPECT_NE(presented.find("raster 256x224 display 4x3"), std::string::npos) << presented;

    // Held by reference, so the later checks see memory as the latest frame left it.
    const gng::machine_state& m = gng.machine()->state();
    EXPECT_EQ(m.memory[0x3003], 0xDF);
    EXPECT_EQ(m.memory[0x3004], 0xFB);
    const operator_menu_definition page = gng.build_operator_menu();
    EXPECT_EQ(page.title, "GHOSTS'N GOBLINS DIP SWITCHES");
    gng.apply_operator_change({5, 3});  // Lives 7
    // Lives sits in the low two bits of the high DIP byte: option 3 turns 0xFB into 0xF8. The
    // memory at 0x3004 is checked after another frame has run.
    EXPECT_EQ(cabinet->gng_dips, 0xF8DF);
    EXPECT_EQ(gng.build_operator_menu().items[5].current, 3);
    s->run_frame();
    EXPECT_EQ(m.memory[0x3004] & 3, 0);
    // Item 9 brings back the default word, 0xFBDF.
    gng.apply_operator_change({9, 0});
    s->run_frame();
    EXPECT_EQ(m.memory[0x3003], 0xDF);
    EXPECT_EQ(m.memory[0x3004], 0xFB);

    setenv("VELK_TRACE", "1", 1);
    ::testing::internal::CaptureStdout();
    ::testing::internal::CaptureStderr();
    // Three frames have run already, so the loop adds 597 and ends on frame 600. The exact
    // comparison below also proves that no other frame in this span printed a trace line.
    for (int frame = 4; frame <= 600; ++frame)
        s->run_frame();
    const std::string trace = ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
    char expected[64];
    // Built from the live program counter, so a mismatch here is a trace fault, while the literal
    // below pins where the program stands.
    std::snprintf(expected, sizeof expected, "GnG frame 600 pc=%04x audio=0\n", gng.machine()->program_counter());
    EXPECT_EQ(trace, expected);
    EXPECT_EQ(trace, "GnG frame 600 pc=8025 audio=0\n");
    EXPECT_EQ(gng.frame_counter(), 600u);
    EXPECT_EQ(gng.machine()->frame_buffer()[0], gng::rgba(255, 0, 0));
}

}  // namespace
