// The System 16B session with no sound device (OpenAL reads its configuration once per process,
// hence a program of its own): the messages, the picture's size, the trace and the DIP page.
#include <gtest/gtest.h>

#include "boards/session_factory.h"
#include "boards/system16b/system16b_emulator.h"
#include "tests/boards/system16b/system16b_fixture.h"
#include "tests/boards/session_kit.h"
#include "video/arcade_video_worker.h"
#include "video/netplay_frame_hash.h"

#include <AL/alc.h>

#include <cstdlib>

namespace {

namespace fx = system16b_fixture;

// Starts System 16B sessions through the factory on a machine where OpenAL finds no device, then
// checks messages, DIP switches and traces. This initializer names a backend that does not exist
// before the tests open OpenAL, because a later change would not be read. The main test follows
// one session from loading, through a frame with netplay hooks and a DIP change, to the frame
// traces, so its steps depend on that order.
const bool no_audio_backend = [] {
    setenv("ALSOFT_DRIVERS", "velk-no-such-backend", 1);
    return true;
}();

struct system16b_session : board_kit::headless_session_test {
    void SetUp() override
    {
        // The flag becomes true when its initializer has run, so this confirms that the backend
        // name was set before the session is made.
        ASSERT_TRUE(no_audio_backend);
        headless_session_test::SetUp();
    }
};

TEST_F(system16b_session, an_empty_folder_says_why_it_failed)
{
    const auto folder = home.root() / "empty";
    std::filesystem::create_directories(folder);
    auto s = make_arcade_session(board_type::system16b, worker, cabinet);
    testing::internal::CaptureStderr();
    EXPECT_FALSE(s->initialize(folder.string(), "", emulator_settings{}));
    const std::string path = folder.string();
    EXPECT_NE(testing::internal::GetCapturedStderr().find("shinobi: failed to load " + path +
                                                          ": No Shinobi program image or graphics ROMs found in: " +
                                                          path + "\n"),
              std::string::npos);
}

TEST_F(system16b_session, without_a_device_the_game_runs_silent_with_its_dip_page)
{
    EXPECT_EQ(alcOpenDevice(nullptr), nullptr);
    board_kit::m68k_code main(fx::main_origin);
    main.bra_self();
    const auto folder =
        fx::aliensyn(fx::program_image(0x30000, main, 0xFFFF00), fx::idle_z80()).write_folder(home.root() / "aliensyn");
    auto s = make_arcade_session(board_type::system16b, worker, cabinet);
    // The cast relies on the factory returning a system16b_emulator for this board type.
    auto& s16 = static_cast<system16b_emulator&>(*s);
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    ASSERT_TRUE(s->initialize(folder.string(), "", emulator_settings{}));
    const std::string err = testing::internal::GetCapturedStderr();
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(err.find("Shinobi audio disabled; video will continue\n"), std::string::npos) << err;
    EXPECT_NE(out.find("Shinobi (Sega System 16B) initialized\n"), std::string::npos) << out;
    EXPECT_EQ(s16.audio(), nullptr);
    EXPECT_DOUBLE_EQ(s->frame_period(), 1.0 / 60.0);
    // The cabinet's word replaces the set's DIP defaults.
    EXPECT_EQ(s16.machine()->board->dip_switch_1, 0xFF);
    EXPECT_EQ(s16.machine()->board->dip_switch_2, 0x7C);

    // The hooks are global to the process. They are put back after the one frame, so the later
    // frames run without netplay.
    netplay_hooks().enabled = [] { return true; };
    netplay_hooks().frame = [] { return uint32_t{60}; };
    netplay_hooks().record_frame_hash = [](uint32_t, uint64_t) {};
    test_env::scoped_env netplay{"VELK_NETPLAY_TRACE"};
    setenv("VELK_NETPLAY_TRACE", "1", 1);
    testing::internal::CaptureStderr();
    s->run_frame();
    const std::string presented = testing::internal::GetCapturedStderr();
    restore_default_netplay_hooks();
    unsetenv("VELK_NETPLAY_TRACE");
    EXPECT_NE(presented.find("raster 320x224 display 4x3"), std::string::npos) << presented;

    const operator_menu_definition page = s16.build_operator_menu();
    EXPECT_EQ(page.title, "SHINOBI DIP SWITCHES");
    // The change clears bits 10 and 11 of the word, from 0x7CFF to 0x70FF, and must reach both the
    // cabinet and the running board.
    s16.apply_operator_change({4, 3});
    EXPECT_EQ(s16.machine()->board->dip_switch_1, static_cast<uint8_t>(cabinet->system16b_dips));
    EXPECT_EQ(s16.machine()->board->dip_switch_2, static_cast<uint8_t>(cabinet->system16b_dips >> 8));
    EXPECT_EQ(cabinet->system16b_dips, 0x70FF);

    struct trace_case {
        const char* value;
        std::string line;
    } cases[] = {{"00", "Shinobi frame 600 audio=0\n"}, {"0", ""}};
    // Only the exact text "0" of these two turns the trace off; "00" still counts as on. The
    // variable must take effect while the session runs, as both cases share it.
    for (const trace_case& c : cases) {
        setenv("VELK_TRACE", c.value, 1);
        testing::internal::CaptureStdout();
        // Stops one frame short of a multiple of 600. The capture covers these frames too, so a
        // line printed early would fail the comparison.
        while (s16.frame_count() % 600 != 599)
            s->run_frame();
        s->run_frame();
        EXPECT_EQ(testing::internal::GetCapturedStdout(), c.line) << c.value;
    }
}

}  // namespace
