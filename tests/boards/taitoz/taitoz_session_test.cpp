// The Taito Z session with no sound device (OpenAL reads its configuration once per process,
// hence a program of its own): the messages, the silent game and its presented frames.
#include <gtest/gtest.h>

#include "boards/session_factory.h"
#include "boards/taitoz/taitoz_emulator.h"
#include "tests/boards/taitoz/taitoz_fixture.h"
#include "tests/boards/session_kit.h"
#include "video/arcade_video_worker.h"

#include <AL/alc.h>

#include <cstdlib>
#include <memory>
#include <string>

namespace {

// The driver list is set while this program's statics are initialized, before main and so before a
// test can open OpenAL. The name matches no backend, which leaves the library without a device to
// open. Each test then builds a session with make_arcade_session from the fixture's worker and
// cabinet, initializes it with its output captured, and checks the two streams. The fixture
// asserts this flag before its base set-up runs.
const bool no_audio_backend = [] {
    setenv("ALSOFT_DRIVERS", "velk-no-such-backend", 1);
    return true;
}();

struct taitoz_session : board_kit::headless_session_test {
    void SetUp() override
    {
        ASSERT_TRUE(no_audio_backend);
        headless_session_test::SetUp();
    }
};

TEST_F(taitoz_session, unsupported_and_incomplete_sets_fail_with_their_messages)
{
    struct failure {
        std::string path;
        std::string message;
    };
    const std::string nothing = (home.root() / "nothing").string();
    const auto partial = taitoz_fixture::set_files().drop("b33-08.19").write_folder(home.root() / "partial");
    // The second folder lacks one file only, so it gets past set recognition and fails with the
    // ROM's name, while the path with no folder fails with itself in the message.
    for (const failure& f : {failure{nothing, "Selected ROM is not a supported Taito Z set: " + nothing + "\n"},
                             failure{partial.string(), "Taito Z ROM error: missing ROM: b33-08.19\n"}}) {
        auto s = make_arcade_session(board_type::taito_z, worker, cabinet);
        std::string out, err;
        EXPECT_FALSE(board_kit::initialize_captured(*s, f.path, &out, &err));
        EXPECT_NE(err.find(f.message), std::string::npos) << err;
        EXPECT_EQ(out.find("Continental Circus"), std::string::npos) << out;
    }
}

TEST_F(taitoz_session, without_a_device_the_game_runs_silent)
{
    // Checks the premise first: null asks for the default device, and a null result means there is
    // none to open.
    EXPECT_EQ(alcOpenDevice(nullptr), nullptr);
    const auto zip = taitoz_fixture::set_files().write_zip(home.root() / "contcirc.zip");
    auto s = make_arcade_session(board_type::taito_z, worker, cabinet);
    // The cast is unchecked and holds because the factory was asked for taito_z.
    auto& taitoz = static_cast<taitoz_emulator&>(*s);
    // Before initialize the sound slots have nothing to act on.
    taitoz.set_audio_paused(true);
    taitoz.apply_settings(emulator_settings{});
    std::string out, err;
    ASSERT_TRUE(board_kit::initialize_captured(*s, zip.string(), &out, &err));
    EXPECT_NE(err.find("Taito Z audio disabled; video will continue\n"), std::string::npos) << err;
    EXPECT_NE(out.find("Continental Circus (Taito Z System) initialized\n"), std::string::npos) << out;
    EXPECT_EQ(taitoz.audio(), nullptr);
    EXPECT_DOUBLE_EQ(s->frame_period(), 1.0 / 60.0);
    // The same calls as before initialize, now on a running game whose audio() is null.
    taitoz.set_audio_paused(true);
    taitoz.apply_settings(emulator_settings{});
    taitoz.reload_input_bindings();

    // Every frame is presented at 320 x 224 in 4:3.
    const std::string presented = board_kit::run_frame_with_present_trace(*s);
    EXPECT_NE(presented.find("raster 320x224 display 4x3"), std::string::npos) << presented;

    for (int frame = 0; frame < 3; ++frame)
        s->run_frame();
    taitoz::taitoz_machine& machine = *taitoz.machine();
    EXPECT_FALSE(machine.board().sound_hold);
    EXPECT_EQ(machine.sound_read(0xE000), 0);
    EXPECT_EQ(machine.sound_read(0xE002), 0);
    // Two neighbouring bytes that differ, so a buffer filled with one value cannot pass.
    EXPECT_EQ(machine.frame_buffer()[0], 255);
    EXPECT_EQ(machine.frame_buffer()[1], 0);
}

}  // namespace
