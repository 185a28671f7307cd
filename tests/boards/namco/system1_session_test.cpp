// The System 1 session with no sound device (OpenAL is pointed at a back end that does not exist,
// in a program of its own since OpenAL reads its configuration once per process): set refusal, the
// silent run and its picture, the trace switch and lines, service mode from the test input and the
// DIP page.
#include <gtest/gtest.h>

#include "boards/namco/system1_emulator.h"
#include "boards/session_factory.h"
#include "tests/boards/namco/galaga_fixture.h"
#include "tests/boards/namco/system1_fixture.h"
#include "tests/boards/namco/system1_test_parts.h"
#include "tests/boards/session_kit.h"
#include "video/arcade_video_worker.h"

#include <cstdlib>
#include <memory>
#include <string>

namespace {

const bool no_audio_backend = [] {
    setenv("ALSOFT_DRIVERS", "velk-no-such-backend", 1);
    return true;
}();

struct system1_session : board_kit::headless_session_test {
    void SetUp() override
    {
        ASSERT_TRUE(no_audio_backend);
        headless_session_test::SetUp();
    }
    // The clock and the filter refer to a test's locals.
    void TearDown() override
    {
        set_system1_clock({});
        set_system1_input_filter({});
        headless_session_test::TearDown();
    }

    std::unique_ptr<system1_emulator> session() { return std::make_unique<system1_emulator>(worker, cabinet); }
    std::string pacmania_folder()
    {
        return board_kit::write_rom_folder(home.root() / "pacmania", system1_fixture::pacmania_files()).string();
    }
    bool start(system1_emulator& s, const std::string& path, std::string* out = nullptr, std::string* err = nullptr)
    {
        return board_kit::initialize_captured(s, path, out, err);
    }
    // Standard output of frames run_frame calls.
    static std::string frames(system1_emulator& s, int count)
    {
        ::testing::internal::CaptureStdout();
        for (int i = 0; i < count; ++i)
            s.run_frame();
        return ::testing::internal::GetCapturedStdout();
    }
};

TEST_F(system1_session, a_galaga_folder_is_refused_with_an_empty_error)
{
    auto s = session();
    EXPECT_DOUBLE_EQ(s->frame_period(), 0.0165000165000165);
    const auto galaga = board_kit::write_rom_folder(home.root() / "galaga", galaga_fixture::set_files());
    std::string err;
    EXPECT_FALSE(start(*s, galaga.string(), nullptr, &err));
    EXPECT_EQ(err, "Namco System 1 ROM error: \n");
    EXPECT_FALSE(start(*s, (home.root() / "nothing").string(), nullptr, &err));
    EXPECT_EQ(err, "Namco System 1 ROM error: Not a supported Galaga or Pac-Mania parent set\n");
    EXPECT_EQ(s->machine(), nullptr);
}

TEST_F(system1_session, without_a_device_pacmania_runs_silent_and_still_presents_portrait)
{
    auto s = make_arcade_session(board_type::namco_system1, worker, cabinet);
    auto& system1 = static_cast<system1_emulator&>(*s);
    std::string out, err;
    ASSERT_TRUE(start(system1, pacmania_folder(), &out, &err));
    EXPECT_NE(err.find("Pac-Mania audio disabled; video will continue\n"), std::string::npos) << err;
    EXPECT_NE(out.find("Pac-Mania (Namco System 1, 1987) initialized\n"), std::string::npos) << out;
    EXPECT_EQ(system1.audio(), nullptr);
    system1.set_audio_paused(true);
    system1.apply_settings(emulator_settings{});
    system1.reload_input_bindings();

    const std::string presented = board_kit::run_frame_with_present_trace(*s);
    EXPECT_NE(presented.find("raster 224x288 display 3x4"), std::string::npos) << presented;
    ASSERT_NE(system1.machine(), nullptr);
    EXPECT_EQ(system1.machine()->pixels()[0], 0xFF);  // the top left tile is red
    EXPECT_EQ(system1.frame_count(), 1u);
}

TEST_F(system1_session, the_trace_switch_and_its_lines)
{
    auto s = session();
    ASSERT_TRUE(start(*s, pacmania_folder()));
    int64_t now = 0;
    set_system1_clock([&] { return now; });  // every phase 0 ms
    int frame = 0;
    set_system1_input_filter([&](cabinet_input_state& in) {
        ++frame;
        in.coin1 = frame % 2 == 0;  // the input line prints on every change
        in.test = frame >= 200;
    });

    setenv("VELK_TRACE", "0", 1);
    EXPECT_EQ(frames(*s, 60), "");
    setenv("VELK_TRACE", "00", 1);
    const std::string traced = frames(*s, 60);
    EXPECT_NE(traced.find("Pac-Mania input frame=61 coin=0 start=0 dips=ff\n"), std::string::npos) << traced;
    const std::string line = board_kit::line_after(traced, "Pac-Mania frame=120 pc=");
    EXPECT_EQ(line.substr(4, 36), " fault=0 audio=0 phase_ms=0/0/0 tota") << line;
    EXPECT_NE(line.find(" suppressed=0"), std::string::npos) << line;

    // Test held: service mode, seen in the input line's DIP byte.
    const std::string held = frames(*s, 100);
    EXPECT_NE(held.find("Pac-Mania input frame=200 coin=1 start=0 dips=fe\n"), std::string::npos) << held;
    EXPECT_EQ(cabinet->system1_dips, 0xFF);

    // A slow frame prints the timing line whatever the frame count.
    set_system1_clock([&] { return now += 50'000'000; });
    set_system1_input_filter({});
    const std::string slow = frames(*s, 1);
    EXPECT_NE(slow.find("Pac-Mania frame=221 pc="), std::string::npos) << slow;
    EXPECT_NE(slow.find(" phase_ms=50/50/50 total=150 suppressed=0\n"), std::string::npos) << slow;
}

TEST_F(system1_session, the_dip_page_reads_the_cabinet_byte_and_restore_turns_every_switch_off)
{
    auto s = session();
    cabinet->system1_dips = 0xE8;  // switches 0, 1, 2 and 4 ON
    operator_menu_definition menu = s->build_operator_menu();
    EXPECT_EQ(menu.title, "PAC-MANIA DIP SWITCHES");
    EXPECT_EQ(menu.note, "Namco System 1 physical switches; changes apply immediately.");
    ASSERT_EQ(menu.items.size(), 5u);
    const int32_t ids[] = {0, 1, 2, 4, 100};
    const char* labels[] = {"Service mode", "Freeze", "Kick watchdog in IRQ", "Auto data sampling",
                            "Restore factory defaults"};
    for (std::size_t i = 0; i < 5; ++i) {
        SCOPED_TRACE(labels[i]);
        EXPECT_EQ(menu.items[i].id, ids[i]);
        EXPECT_EQ(menu.items[i].label, labels[i]);
        EXPECT_EQ(menu.items[i].current, i < 4 ? 1 : 0);
        EXPECT_EQ(menu.items[i].action, i == 4);
        EXPECT_TRUE(menu.items[i].selectable);
        EXPECT_EQ(menu.items[i].options.size(), i < 4 ? 2u : 0u);
    }
    EXPECT_EQ(menu.items[2].options[1], "YES");

    s->apply_operator_change({100, 0});
    EXPECT_EQ(cabinet->system1_dips, 0xFF);
    for (const operator_menu_item& item : s->build_operator_menu().items)
        EXPECT_EQ(item.current, 0) << item.label;
    s->apply_operator_change({3, 1});  // no item shows switch 3; the edit still applies
    EXPECT_EQ(cabinet->system1_dips, 0xF7);
}

}  // namespace
