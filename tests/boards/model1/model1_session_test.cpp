// The Model 1 session on the Virtua Formula boot set, its sound on OpenAL's null output (OpenAL
// reads its driver choice once per process, so this program sets it first): the messages of
// initialize, the status line, the operator pages and the NVRAM file they change.
#include <gtest/gtest.h>

#include "boards/model1/model1_emulator.h"
#include "boards/session_factory.h"
#include "platform/background_saver.h"
#include "session/dip_menus.h"
#include "tests/boards/model1/mb86233_code.h"
#include "tests/boards/model1/vformula_boot.h"
#include "tests/boards/session_kit.h"
#include "tests/catalog/rom_fixture.h"
#include "video/arcade_video_worker.h"

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

namespace {

namespace fs = std::filesystem;

// Set by an initializer that runs before main, so the driver choice is in the environment before a
// test can open OpenAL. Clearing ALSOFT_CONF keeps a configuration file named there from
// interfering.
const bool null_output = [] {
    setenv("ALSOFT_DRIVERS", "null", 1);
    unsetenv("ALSOFT_CONF");
    return true;
}();

// Gives each test a video worker, cabinet state and home folder from the base fixture, and adds
// the Model 1 parts: writing a set, making a session and finding its NVRAM file.
struct model1_session : board_kit::headless_session_test {
    void SetUp() override
    {
        ASSERT_TRUE(null_output);
        headless_session_test::SetUp();
    }

    fs::path write(const board_kit::rom_set& set, model1_set_kind kind = vformula_boot::kind)
    {
        return model1_kit::write_set(set, kind, home.root() / "sets", true);
    }
    // The factory returns a pointer to the general session type. Ownership is released and taken
    // up again as model1_emulator, so that tests can reach machine() and audio(). The cast holds
    // only because board_type::model1 was asked for.
    std::unique_ptr<model1_emulator> session()
    {
        auto s = make_arcade_session(board_type::model1, worker, cabinet);
        return std::unique_ptr<model1_emulator>(static_cast<model1_emulator*>(s.release()));
    }
    fs::path nvram(const char* name) const { return home.config() / "VELK" / "nvram" / name; }
};

TEST_F(model1_session, InitializePrintsItsStepsAndTheSoundBoardRuns)
{
    const fs::path zip = write(vformula_boot::set());
    auto s = session();
    std::string out;
    ASSERT_TRUE(board_kit::initialize_captured(*s, zip.string(), &out));
    // The video worker and the controls print lines of their own between these.
    std::size_t at = 0;
    // Each search starts where the previous line was found, so the lines must come in this order
    // while others may stand between them.
    for (const std::string& line : {std::string("Initializing native Sega Model 1 backend...\n"),
                                    "ROM path: " + zip.string() + "\n",
                                    std::string("Model 1 audio initialized: 68000 10MHz, YM3438 8MHz, 2x MultiPCM 10MHz\n"),
                                    std::string("Virtua Formula Model 1 machine initialized\n")}) {
        at = out.find(line, at);
        ASSERT_NE(at, std::string::npos) << line << " in " << out;
    }
    // One sixtieth of a second, compared exactly as a double.
    EXPECT_EQ(s->frame_period(), 0.016666666666666666);
    ASSERT_NE(s->audio(), nullptr);
    EXPECT_TRUE(s->audio()->is_running());
    for (int i = 0; i < 30; ++i)
        s->run_frame();
    EXPECT_EQ(s->audio()->uart_queued(), 1u);  // the program's one command
    // The program's counter is one behind the frames run: 30 frames give 29.
    EXPECT_EQ(s->machine()->read_byte(vformula_boot::frame_counter), 29u);
}

TEST_F(model1_session, OneBadCrcFailsWithTheLoadersLineAndKeepsTheWorker)
{
    board_kit::rom_set set = vformula_boot::set();
    board_kit::bytes& sound = set.at("epr-14870a.7");
    // Changes the contents but not the size, so the loader's complaint is about the CRC.
    sound[0] ^= 0xFF;
    auto s = session();
    std::string err;
    EXPECT_FALSE(board_kit::initialize_captured(*s, write(set).string(), nullptr, &err));
    // Only the start is compared, as the rest of the line carries the file name and CRC values.
    EXPECT_EQ(err.rfind("Wrong CRC for ", 0), 0u) << err;
    EXPECT_EQ(worker->host_stop_code(), 0);  // still started
    // A failed load must leave no sound object behind.
    EXPECT_EQ(s->audio(), nullptr);
}

// One line every 60 frames when VELK_TRACE is set, not empty and not "0".
TEST_F(model1_session, TheStatusLineFollowsVelkTrace)
{
    const fs::path zip = write(vformula_boot::set());
    struct trace_case {
        const char* value;
        int frames;
        int lines;
    };
    // Only the exact text "0" switches the line off, so "00" still prints. 120 frames give two
    // lines, at frames 60 and 120, and an unset variable gives none.
    for (const trace_case c : {trace_case{"1", 120, 2}, {"00", 60, 1}, {"0", 60, 0}, {nullptr, 60, 0}}) {
        if (c.value)
            setenv("VELK_TRACE", c.value, 1);
        else
            unsetenv("VELK_TRACE");
        // The variable is set before the session is made, and each case gets a new session, so its
        // frame count starts again from zero.
        auto s = session();
        ASSERT_TRUE(board_kit::initialize_captured(*s, zip.string()));
        ::testing::internal::CaptureStdout();
        // Capture starts after initialize, so only output from the frames is counted.
        for (int i = 0; i < c.frames; ++i)
            s->run_frame();
        const std::string out = ::testing::internal::GetCapturedStdout();
        int lines = 0;
        for (std::size_t at = out.find("Model 1 frame="); at != std::string::npos;
             at = out.find("Model 1 frame=", at + 1)) {
            ++lines;
            const std::string line = out.substr(at, out.find('\n', at) - at);
            // The n-th line must report frame 60 * n: 60 for the first, 120 for the second.
            EXPECT_EQ(line.rfind("Model 1 frame=" + std::to_string(60 * lines) + " cpu=", 0), 0u) << line;
            for (const char* part : {" bank=0 TGP=0 ", " uart=1 drop=0 ", " dsb=0/0 "})
                EXPECT_NE(line.find(part), std::string::npos) << part << " in " << line;
            EXPECT_TRUE(line.ends_with(" quads=0 unimplemented=0/00@000000")) << line;
        }
        EXPECT_EQ(lines, c.lines) << (c.value ? c.value : "unset");
    }
}

TEST_F(model1_session, VirtuaFormulasOperatorPageWritesTheAdvertiseByte)
{
    const fs::path zip = write(vformula_boot::set());
    auto s = session();
    ASSERT_TRUE(board_kit::initialize_captured(*s, zip.string()));
    operator_menu_definition menu = s->build_operator_menu();
    EXPECT_EQ(menu.title, "SEGA MODEL 1 OPERATOR SETTINGS");
    ASSERT_EQ(menu.items.size(), 3u);
    EXPECT_EQ(menu.items[0].current, 0);

    ::testing::internal::CaptureStderr();
    // The pair is the item and its new choice: item 0 goes from 0 to 1.
    s->apply_operator_change({0, 1});
    // Saving runs in the background, so the file may be read only after this call returns. Without
    // it the check could see the old contents or no file.
    platform::finish_background_saves();  // the settings handed over are on the disk
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
    const std::string file = test_env::read_file(nvram("vformula.nv"));
    ASSERT_EQ(file.size(), 128u);
    // The advertise setting is byte 11 of the 128-byte file, stored as the choice number.
    EXPECT_EQ(file[11], 1);
    // A newly built page must show the change; the menu fetched earlier is a copy from before it.
    EXPECT_EQ(s->build_operator_menu().items[0].current, 1);
}

TEST_F(model1_session, OtherGamesGetTheGenericPageAndIgnoreEdits)
{
    model1_kit::boot_program program;
    // The smallest program that keeps the V60 busy: a branch to itself at the boot address.
    program.code[0xFFFFF0] = {0x6A, 0x00};  // br to itself
    program.tgp_program = mb86233_code::echo_region();
    const fs::path zip = write(model1_kit::boot_set(2, program), 2);
    auto s = session();
    ASSERT_TRUE(board_kit::initialize_captured(*s, zip.string()));
    s->run_frame();
    // Taken before the edit, so the comparison at the end shows that the edit changed nothing on
    // disk.
    const std::string before = test_env::read_file(nvram("vf.nv"));
    EXPECT_EQ(s->build_operator_menu().title, make_generic_operator_menu().title);
    ::testing::internal::CaptureStdout();
    ::testing::internal::CaptureStderr();
    // The same edit that changes Virtua Formula's settings must here do nothing and print nothing.
    s->apply_operator_change({0, 1});
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(test_env::read_file(nvram("vf.nv")), before);
}

// A V60 condition it cannot go on from ends the game in order: the core's text once, then the
// session asks to go back to the launcher and steps the machine no more.
TEST_F(model1_session, AFatalCpuErrorEndsTheGameWithItsText)
{
    using namespace v60_test;
    model1_kit::boot_program program;
    // The faulty instruction sits at the boot address, so the very first step fails. The error
    // shows the full 32-bit PC, fffffff0, whose low 24 bits are the 0xFFFFF0 used here.
    program.code[0xFFFFF0] = two(0x09, immediate(1, 1), immediate(2, 1));  // a store into an immediate
    // The set still loads without this file, since the TGP program is optional for Virtua Formula.
    program.omit = {"vr-tgp.bin"};
    const fs::path zip = write(model1_kit::boot_set(vformula_boot::kind, program));
    auto s = session();
    ASSERT_TRUE(board_kit::initialize_captured(*s, zip.string()));
    EXPECT_EQ(s->poll_host_requests(), 0);
    ::testing::internal::CaptureStderr();
    s->run_frame();
    // The second call checks that a stopped session stays stopped: stepping the machine again
    // would print the text twice.
    s->run_frame();
    const std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(err, "CPU - AM3 - IMM (PC=fffffff0)\n");
    // The request was 0 before the error and is 1 after it. The frame that failed is not counted,
    // so the frame count stays at 0.
    EXPECT_EQ(s->poll_host_requests(), 1);
    EXPECT_EQ(s->frame_count(), 0u);
}

}  // namespace
