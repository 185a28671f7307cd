// The Model 1 session without a sound device (OpenAL reads its driver choice once per process,
// hence a program of its own): the game runs silent and the sound port still answers busy.
#include <gtest/gtest.h>

#include "boards/model1/model1_emulator.h"
#include "boards/session_factory.h"
#include "tests/boards/model1/vformula_boot.h"
#include "tests/boards/session_kit.h"
#include "tests/catalog/rom_fixture.h"
#include "video/arcade_video_worker.h"

#include <cstdlib>
#include <memory>
#include <string>

namespace {

// Names a driver that does not exist, so OpenAL finds no device. It is set before main, ahead of
// OpenAL's single look at the environment.
const bool no_device = [] {
    setenv("ALSOFT_DRIVERS", "velk-no-such-backend", 1);
    unsetenv("ALSOFT_CONF");
    return true;
}();

TEST(model1_silent_session, WithoutADeviceTheGameRunsSilentAndTheSoundPortStillReadsBusy)
{
    ASSERT_TRUE(no_device);
    rom_fixture::temp_home home;
    test_env::scoped_env env{"VELK_HEADLESS", "VELK_TRACE"};
    setenv("VELK_HEADLESS", "1", 1);
    unsetenv("VELK_TRACE");
    auto worker = std::make_shared<arcade_video_worker>();
    {
        auto s = make_arcade_session(board_type::model1, worker, std::make_shared<arcade_cabinet_state>());
        auto& session = static_cast<model1_emulator&>(*s);
        const auto zip = model1_kit::write_set(vformula_boot::set(), vformula_boot::kind, home.root() / "sets", true);
        std::string out, err;
        ASSERT_TRUE(board_kit::initialize_captured(session, zip.string(), &out, &err));
        // The lack of a device is reported on the error stream, yet initialize succeeds and the
        // machine line still appears on the normal output.
        EXPECT_NE(err.find("Model 1 OpenAL: no output device available\nModel 1 audio disabled; video will continue\n"),
                  std::string::npos)
            << err;
        EXPECT_NE(out.find("Virtua Formula Model 1 machine initialized\n"), std::string::npos);
        EXPECT_EQ(session.audio(), nullptr);
        for (int i = 0; i < 5; ++i)
            session.run_frame();
        // The game runs on without sound: five frames leave the counter at 4, one behind, as with
        // sound.
        EXPECT_EQ(session.machine()->read_byte(vformula_boot::frame_counter), 4u);
        model1_machine& m = *session.machine();
        // After a command the status at 0xC40002 reads 0, busy, until a frame has run, then 5. The
        // second round starts from 5, so it shows that a new command makes the port busy again.
        for (uint8_t command : {0x10, 0x20}) {
            m.write_byte(0xC40000, command);
            EXPECT_EQ(m.read_byte(0xC40002), 0u) << int(command);
            session.run_frame();
            EXPECT_EQ(m.read_byte(0xC40002), 5u);
        }
    }
    // The inner block has ended by now, so the session is destroyed before the worker it shares is
    // stopped.
    worker->stop();
}

}  // namespace
