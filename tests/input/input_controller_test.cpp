/*
 * Sends synthetic key, pointer and pad events to an X11 test window or a virtual pad, runs
 * update() and checks what comes out: the cabinet record, the printed messages or the motor
 * commands. The fixture supplies the focused window, isolated folders and an observer that appends
 * each motor command to a list. An event has to be sent before the update that is meant to see it.
 * The frame number in a motor command follows the count of updates, so adding or removing an
 * update in a rumble test changes its expected values.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "input/input_controller.h"
#include "input/input_mapping_file.h"
#include "tests/input/input_test_env.h"
#include "tests/input/rumble_watch.h"
#include "tests/input/virtual_pad.h"
#include "tests/input/x11_test_window.h"

namespace {

using ::testing::HasSubstr;
using ::testing::MatchesRegex;

// Holds one observer call, with members in the observer's argument order so that {low, high, ms,
// frame} fills them by position. The comparison includes the frame, so a command with the right
// levels on the wrong update still fails.
struct motor_command {
    std::uint16_t low, high;
    std::uint32_t ms;
    std::uint64_t frame;
    bool operator==(const motor_command&) const = default;
};

std::ostream& operator<<(std::ostream& out, const motor_command& c)
{
    return out << "(" << c.low << ", " << c.high << ", " << c.ms << " ms @" << c.frame << ")";
}

// A focused 640 x 480 window, per-user folders in a temporary folder and a record of every motor
// command the controller sends.
class ControllerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Skipping returns from SetUp and keeps the test body from running, so no body meets the
        // null window. TearDown still runs and therefore must not use the window.
        if (!std::getenv("DISPLAY"))
            GTEST_SKIP() << "needs the X server of scripts/test";
        auto [width, height] = window_size();
        window = std::make_unique<x11_test_window>(width, height);
        ASSERT_TRUE(window->focus());
        // The pending peak and pulse request belong to no controller and outlive a test. Taking
        // them empties them, so leftovers cannot add a motor command here.
        rumble_take_audio_peak();
        rumble_take_pulse_request();
        set_rumble_command_observer(
            [](void* user, std::uint16_t low, std::uint16_t high, std::uint32_t ms, std::uint64_t frame) {
                static_cast<ControllerTest*>(user)->commands.push_back({low, high, ms, frame});
            },
            this);
    }
    // The observer holds a raw pointer to this fixture, so it has to be cleared before the fixture
    // is destroyed.
    void TearDown() override { set_rumble_command_observer(nullptr, nullptr); }
    virtual std::pair<int, int> window_size() const { return {640, 480}; }

    // Updates n times and counts the frames on which the field was set.
    template <typename Field>
    int count_set(input_controller& c, int n, Field field)
    {
        // The result counts updates, not presses: one coin that stays set for two updates adds 2.
        int count = 0;
        for (int i = 0; i < n; ++i) {
            c.update();
            count += c.state.*field ? 1 : 0;
        }
        return count;
    }

    isolated_input_env env;
    std::unique_ptr<x11_test_window> window;
    std::vector<motor_command> commands;
};

// A tap presses and releases the key with no update in between, so the key is already up when
// update() next looks. The press must still count and be stretched: 2 frames for a coin, 4 for
// start. Eight updates are enough to show that the pulse also ends.
TEST_F(ControllerTest, TapBetweenTwoUpdatesGivesCoinOnTwoFramesAndStartOnFour)
{
    input_controller c;
    ASSERT_TRUE(c.open("daytona"));
    c.update();
    ASSERT_TRUE(window->tap("5"));
    EXPECT_EQ(count_set(c, 8, &cabinet_input_state::coin1), 2);
    ASSERT_TRUE(window->tap("1"));
    EXPECT_EQ(count_set(c, 8, &cabinet_input_state::start1), 4);

    // Holding the key does not repeat the coin.
    ASSERT_TRUE(window->press("6"));
    EXPECT_EQ(count_set(c, 8, &cabinet_input_state::coin2), 2);
    ASSERT_TRUE(window->release("6"));
    EXPECT_TRUE(input_has_focus());
}

// Suppression makes the record neutral although two keys are held, and throws away presses made
// meanwhile instead of queueing them. Had the tap on 5 been kept, the last count would be 2.
TEST_F(ControllerTest, OverlayMenuKeepsTheRecordNeutralAndDropsTaps)
{
    input_controller c;
    ASSERT_TRUE(c.open("daytona"));
    c.update();
    ASSERT_TRUE(window->press("Left"));
    ASSERT_TRUE(window->press("a"));
    c.update();
    EXPECT_NE(c.state, neutral_cabinet_input_state);

    c.input_suppressed = true;
    ASSERT_TRUE(window->tap("5"));
    c.update();
    EXPECT_EQ(c.state, neutral_cabinet_input_state);
    EXPECT_EQ(c.state.steering, 2048);
    EXPECT_EQ(c.state.p1_x, 127);
    ASSERT_TRUE(window->release("Left"));
    ASSERT_TRUE(window->release("a"));

    c.input_suppressed = false;
    EXPECT_EQ(count_set(c, 4, &cabinet_input_state::coin1), 0);
}

TEST_F(ControllerTest, WithoutFocusTheFramesAreBlocked)
{
    input_controller c;
    ASSERT_TRUE(c.open(""));
    ASSERT_TRUE(window->press("Up"));
    c.update();
    EXPECT_EQ(c.state.accelerator, 1552);

    ASSERT_TRUE(window->unfocus());
    window->release_unseen("Up");
    c.update();
    EXPECT_FALSE(input_has_focus());
    EXPECT_EQ(c.state, neutral_cabinet_input_state);

    ASSERT_TRUE(window->focus());
    c.update();
    EXPECT_TRUE(input_has_focus());
}

// Full left is 640, which is 1408 below the centre of 2048. The first values fit steps of 0.08 of
// that travel: 2048 - 112.64 rounds to 1935 and 2048 - 225.28 to 1823. Thirteen such steps exceed
// the travel, so by the 14th update the wheel rests at its limit.
TEST_F(ControllerTest, KeyboardSteeringEasesOutAndSnapsBack)
{
    input_controller c;
    ASSERT_TRUE(c.open("daytona"));
    ASSERT_TRUE(window->press("Left"));
    std::vector<int> wheel;
    for (int i = 0; i < 14; ++i) {
        c.update();
        wheel.push_back(c.state.steering);
    }
    EXPECT_EQ(wheel[0], 1935);
    EXPECT_EQ(wheel[1], 1823);
    EXPECT_EQ(wheel[13], 640);
    ASSERT_TRUE(window->release("Left"));
    c.update();
    EXPECT_EQ(c.state.steering, 2048); // no gamepad: straight back to centre

    // One update has already run since the release. These 8 make it 9, and 9 x 0.12 = 1.08 covers
    // the full travel, so no leftover deflection reaches the next check.
    for (int i = 0; i < 8; ++i) // the keyboard wheel itself settles at 0.12 a frame
        c.update();
    ASSERT_TRUE(window->press("Left"));
    ASSERT_TRUE(window->press("Right"));
    c.update();
    EXPECT_EQ(c.state.steering, 2048);
    EXPECT_EQ(c.state.p2_x, 127); // both halves of the same stick cancel
    ASSERT_TRUE(window->release("Left"));
    ASSERT_TRUE(window->release("Right"));
}

// The latch flips on a press and ignores the release: on, still on, off. The next press turns it
// on while test_toggle_enabled is false, so the record shows false; enabling the toggle reveals
// the stored value without another press.
TEST_F(ControllerTest, TestSwitchLatchesOnPresses)
{
    input_controller c;
    ASSERT_TRUE(c.open(""));
    auto step = [&](bool down) {
        EXPECT_TRUE(down ? window->press("F2") : window->release("F2"));
        c.update();
        return c.state.test;
    };
    EXPECT_TRUE(step(true));
    EXPECT_TRUE(step(false));
    EXPECT_FALSE(step(true));
    step(false);
    c.test_toggle_enabled = false;
    EXPECT_FALSE(step(true)); // the latch flips, the record does not show it
    step(false);
    c.test_toggle_enabled = true;
    c.update();
    EXPECT_TRUE(c.state.test);
}

// The search for a missing pad happens inside update(), so plugging one in needs no new open(). A
// detached pad is noticed by the very next update, which clears the gamepad pointer and prints one
// line.
TEST_F(ControllerTest, OpenReportsThePadAndReconnectsWithinSixtyUpdates)
{
    virtual_pad pad;
    input_controller c;
    testing::internal::CaptureStdout();
    ASSERT_TRUE(c.open("daytona"));
    const std::string opened = testing::internal::GetCapturedStdout();
    EXPECT_THAT(opened, MatchesRegex("Input controller: VELK Test Pad \\[[0-9a-f]{32}\\] \\(rumble ready\\)\n"));
    ASSERT_NE(c.gamepad, nullptr);

    c.update();
    pad.detach();
    testing::internal::CaptureStdout();
    c.update();
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Input controller disconnected\n");
    EXPECT_EQ(c.gamepad, nullptr);

    pad.attach();
    int updates = 0;
    testing::internal::CaptureStdout();
    // The bound ends the loop when no pad comes back, and the non-null check below then fails.
    while (!c.gamepad && updates < 60) {
        c.update();
        ++updates;
    }
    testing::internal::GetCapturedStdout();
    EXPECT_NE(c.gamepad, nullptr);
    EXPECT_LE(updates, 60);
}

// One pad is attached in each row. Controller choice 0 takes it and 5 does not; cabinet node 1
// takes it and node 2 does not. A row without a pad still opens, prints the waiting message and
// plays from the keyboard.
TEST_F(ControllerTest, PadChoiceFollowsTheEnvironment)
{
    virtual_pad pad;
    struct row {
        const char* variable;
        const char* value;
        bool opens;
    };
    const row rows[] = {{"DUDUVO_CONTROLLER", "5", false}, {"VELK_CABINET_NODE", "2", false},
                        {"DUDUVO_CONTROLLER", "0", true},  {"VELK_CABINET_NODE", "1", true}};
    for (const row& r : rows) {
        test_env::scoped_env scoped{r.variable};
        setenv(r.variable, r.value, 1);
        input_controller c;
        testing::internal::CaptureStdout();
        ASSERT_TRUE(c.open("daytona"));
        const std::string out = testing::internal::GetCapturedStdout();
        SCOPED_TRACE(std::string(r.variable) + "=" + r.value);
        EXPECT_EQ(c.gamepad != nullptr, r.opens);
        EXPECT_EQ(out.find("Input: keyboard active; waiting for an SDL controller\n") != std::string::npos, !r.opens);
    }
}

// The left stick feeds both steering and p1_x. Full left moves p1_x by 56, from 127 to 71, and
// steering by 1408, from 2048 to 640, the same limit the Left key reaches.
TEST_F(ControllerTest, PadAxesAndButtons)
{
    virtual_pad pad;
    input_controller c;
    ASSERT_TRUE(c.open("daytona"));
    c.update();
    EXPECT_EQ(c.state.accelerator, 0);
    EXPECT_EQ(c.state.p1_x, 127);

    pad.set_axis(SDL_GAMEPAD_AXIS_RIGHT_TRIGGER, 32767);
    pad.set_axis(SDL_GAMEPAD_AXIS_LEFTX, 4900); // within the dead zone
    window->pump();
    c.update();
    EXPECT_EQ(c.state.accelerator, 1552);
    EXPECT_EQ(c.state.p1_x, 127);
    EXPECT_EQ(c.state.steering, 2048);

    pad.set_axis(SDL_GAMEPAD_AXIS_LEFTX, -32768);
    window->pump();
    c.update();
    EXPECT_EQ(c.state.p1_x, 71);
    EXPECT_EQ(c.state.steering, 640);

    // The coin button tapped between two updates still counts.
    pad.set_axis(SDL_GAMEPAD_AXIS_LEFTX, 0);
    pad.set_button(SDL_GAMEPAD_BUTTON_BACK, true);
    window->pump();
    pad.set_button(SDL_GAMEPAD_BUTTON_BACK, false);
    window->pump();
    EXPECT_EQ(count_set(c, 6, &cabinet_input_state::coin1), 2);

    // The D-pad twins the left stick.
    pad.set_button(SDL_GAMEPAD_BUTTON_DPAD_UP, true);
    window->pump();
    c.update();
    EXPECT_EQ(c.state.p1_y, 71);
}

// The expected frame numbers come from counting updates. The first command goes out on the third
// update and carries frame 3. Direct rumble() calls run no update, so they repeat frame 4. The
// blocked update still counts as frame 5, and the waiting request goes out on frame 6.
TEST_F(ControllerTest, PulseRequestsReachTheMotors)
{
    virtual_pad pad;
    input_controller c;
    ASSERT_TRUE(c.open("nothing")); // rumble class 0: only requests move the motors
    c.update();
    commands.clear();

    rumble_request_pulse(0, 9);
    c.update();
    EXPECT_TRUE(commands.empty());

    rumble_request_pulse(3, 9);
    c.update();
    ASSERT_EQ(commands.size(), 1u);
    EXPECT_EQ(commands[0], (motor_command{45056, 56320, 180, 3}));
    EXPECT_EQ(pad.last_low, 45056);
    EXPECT_EQ(pad.last_high, 56320);

    commands.clear();
    // Two requests before one update give one command. Kind outweighs strength, so kind 2 with
    // strength 1 wins over kind 1 with strength 4.
    rumble_request_pulse(2, 1);
    rumble_request_pulse(1, 4);
    c.update();
    EXPECT_THAT(commands, testing::ElementsAre(motor_command{20480, 30720, 100, 4}));

    commands.clear();
    // The duration is limited to 1 to 2000 ms: 0 becomes 1 and 5000 becomes 2000. The third call
    // has both levels at zero and sends nothing.
    c.rumble(1000, 1000, 0);
    c.rumble(1000, 1000, 5000);
    c.rumble(0, 0, 100);
    EXPECT_THAT(commands, testing::ElementsAre(motor_command{1000, 1000, 1, 4}, motor_command{1000, 1000, 2000, 4}));

    // A blocked frame leaves a request waiting for the next unblocked one.
    commands.clear();
    rumble_request_pulse(4, 1);
    c.input_suppressed = true;
    c.update();
    EXPECT_TRUE(commands.empty());
    c.input_suppressed = false;
    c.update();
    EXPECT_THAT(commands, testing::ElementsAre(motor_command{65535, 45056, 260, 6}));
}

// A peak of 1.5 counts as 1.0 and gives the full motor level. Peaks are fed for frames 2 to 13,
// and commands go out on 2 and 8. The next would be due on 14, the first frame without a peak;
// instead the motors get one explicit stop on frame 22.
TEST_F(ControllerTest, SoundLevelRumblesEverySixthFrameAndStopsEightFramesAfterTheLastPeak)
{
    virtual_pad pad;
    input_controller c;
    ASSERT_TRUE(c.open("nothing"));
    c.update(); // frame 1
    for (int frame = 2; frame <= 13; ++frame) {
        rumble_feed_audio_peak(1.5f);
        c.update();
    }
    for (int frame = 14; frame <= 30; ++frame)
        c.update();
    EXPECT_THAT(commands, testing::ElementsAre(motor_command{65535, 65535, 200, 2}, motor_command{65535, 65535, 200, 8},
                                               motor_command{0, 0, 0, 22}));
}

TEST_F(ControllerTest, NoMotorCommandsWithoutAPadOrWithoutMotors)
{
    for (bool pad_present : {false, true}) {
        // Declared before the controller, so the controller is destroyed first at the end of each
        // pass.
        std::optional<virtual_pad> pad;
        if (pad_present)
            pad.emplace(false);
        input_controller c;
        testing::internal::CaptureStdout();
        ASSERT_TRUE(c.open("nothing"));
        const std::string opened = testing::internal::GetCapturedStdout();
        if (pad_present) {
            EXPECT_THAT(opened, HasSubstr("] (no rumble)\n"));
        }
        rumble_request_pulse(4, 1);
        c.update();
        c.rumble(1000, 1000, 10);
        EXPECT_TRUE(commands.empty()) << "pad present: " << pad_present;
    }
}

// One message stands for a run of failures. The first call prints, the second fails silently, the
// third succeeds and arms the message again, and the fourth prints once more: three failures, two
// lines.
TEST_F(ControllerTest, RumbleFailureIsReportedOnceUntilItWorksAgain)
{
    virtual_pad pad;
    pad.rumble_fails = true;
    input_controller c;
    ASSERT_TRUE(c.open("nothing"));
    testing::internal::CaptureStderr();
    c.rumble(1000, 2000, 50);
    c.rumble(3000, 4000, 50);
    pad.rumble_fails = false;
    c.rumble(5000, 6000, 50);
    pad.rumble_fails = true;
    c.rumble(7000, 8000, 50);
    const std::string report = testing::internal::GetCapturedStderr();
    const std::string line = "Controller rumble failed: test pad motor jammed\n";
    EXPECT_EQ(report, line + line);
}

// The picture is spread over 0 to 255, so pixel 0 gives 0 and the last pixel, 639 across or 479
// down, gives 255. p1_buttons[1] is the reload and must stay clear at the picture's last pixel.
// picture_rect holds the picture's position and size, then the window's size.
TEST_F(ControllerTest, MouseGunAimsAcrossThePicture)
{
    input_controller c;
    testing::internal::CaptureStdout();
    ASSERT_TRUE(c.open("vcop"));
    EXPECT_THAT(testing::internal::GetCapturedStdout(),
                HasSubstr("Light gun: move to aim, left click fires, shoot off the screen to reload (right click also "
                          "reloads)\n"));
    c.picture_rect = {0, 0, 640, 480, 640, 480};
    ASSERT_TRUE(window->move_pointer(0, 200));
    c.update();
    EXPECT_EQ(c.state.p1_x, 0);
    ASSERT_TRUE(window->move_pointer(639, 479));
    c.update();
    EXPECT_EQ(c.state.p1_x, 255);
    EXPECT_EQ(c.state.p1_y, 255);
    EXPECT_FALSE(c.state.p1_buttons[1]);

    // One pixel left of the picture is off the screen: aim 0 and reload without a click.
    c.picture_rect = {10, 0, 620, 480, 640, 480};
    ASSERT_TRUE(window->move_pointer(9, 100));
    c.update();
    EXPECT_EQ(c.state.p1_x, 0);
    EXPECT_TRUE(c.state.p1_buttons[1]);

    // The stick takes aiming back while the mouse is still.
    ASSERT_TRUE(window->press("d"));
    c.update();
    EXPECT_EQ(c.state.p1_x, 183);
    ASSERT_TRUE(window->release("d"));
}

// Space differs between the two games: timecrisis3 sets p1_buttons[2] and leaves p1_buttons[1]
// clear, while timecris sets p1_buttons[1]. The aim in timecris also starts at 71 in the top left
// corner, not at the 0 that vcop gives.
TEST_F(ControllerTest, TimeCrisisPedalAndSystem22GunRange)
{
    {
        input_controller c;
        testing::internal::CaptureStdout();
        ASSERT_TRUE(c.open("timecrisis3"));
        EXPECT_THAT(testing::internal::GetCapturedStdout(), HasSubstr("reload, hold Space for the pedal\n"));
        ASSERT_TRUE(window->press("space"));
        c.update();
        EXPECT_FALSE(c.state.p1_buttons[1]);
        EXPECT_TRUE(c.state.p1_buttons[2]); // the pedal
        ASSERT_TRUE(window->release("space"));
    }
    input_controller c;
    ASSERT_TRUE(c.open("timecris"));
    ASSERT_TRUE(window->press("space"));
    // Stopping at (5, 5) first makes the step to the corner a real movement even if the pointer
    // was already there.
    ASSERT_TRUE(window->move_pointer(5, 5));
    ASSERT_TRUE(window->move_pointer(0, 0)); // no picture known: 640 x 480 is already 4:3
    c.update();
    EXPECT_EQ(c.state.p1_x, 71);
    EXPECT_EQ(c.state.p1_y, 71);
    EXPECT_TRUE(c.state.p1_buttons[1]); // standing while Space is held
    ASSERT_TRUE(window->release("space"));
}

// Saving a mapping does not change a running controller: j does nothing until reload_mappings()
// and then gives the usual 2 coin frames. The new key belongs to daytona alone, so after reopening
// as vcop the coin is on 5. Opening twice in a row and closing twice in a row are both allowed.
TEST_F(ControllerTest, ReloadReadsNewBindingsAndReopeningWorks)
{
    input_controller c;
    ASSERT_TRUE(c.open("daytona"));
    ASSERT_TRUE(c.open("daytona"));
    input_mapping mapping = make_default_mapping();
    mapping.game_overrides("daytona").keyboard[input_action::coin1] = {binding_kind::key, SDL_SCANCODE_J, 0};
    ASSERT_TRUE(mapping.save());
    c.update();
    ASSERT_TRUE(window->tap("j"));
    EXPECT_EQ(count_set(c, 3, &cabinet_input_state::coin1), 0);

    c.reload_mappings();
    ASSERT_TRUE(window->tap("j"));
    EXPECT_EQ(count_set(c, 3, &cabinet_input_state::coin1), 2);

    c.close();
    c.close();
    c.update(); // closed: nothing happens
    ASSERT_TRUE(c.open("vcop"));
    ASSERT_TRUE(window->tap("5"));
    EXPECT_EQ(count_set(c, 3, &cabinet_input_state::coin1), 2);
}

class NarrowWindowTest : public ControllerTest {
protected:
    std::pair<int, int> window_size() const override { return {1, 480}; }
};

class WideWindowTest : public ControllerTest {
protected:
    std::pair<int, int> window_size() const override { return {1920, 1080}; }
};

// At 4:3 a height of 1080 gives a picture 1440 wide, which leaves (1920 - 1440) / 2 = 240 pixels
// on each side. The picture therefore runs from x = 240 to 1679, and 239 is the first pixel
// outside it.
TEST_F(WideWindowTest, UnknownPictureIsFittedAtFourToThree)
{
    input_controller c;
    ASSERT_TRUE(c.open("vcop2"));
    ASSERT_TRUE(window->move_pointer(240, 0));
    c.update();
    EXPECT_EQ(c.state.p1_x, 0);
    EXPECT_FALSE(c.state.p1_buttons[1]);
    ASSERT_TRUE(window->move_pointer(1679, 1079));
    c.update();
    EXPECT_EQ(c.state.p1_x, 255);
    EXPECT_EQ(c.state.p1_y, 255);
    ASSERT_TRUE(window->move_pointer(239, 500));
    c.update();
    EXPECT_EQ(c.state.p1_x, 0);
    EXPECT_TRUE(c.state.p1_buttons[1]); // off the picture reloads
}

// Fitted at 4:3, a picture 1 pixel wide is only 0.75 pixels high, so neither axis has a span to
// spread the aim over. Both values stay at the stick's centre of 127.
TEST_F(NarrowWindowTest, OnePixelWideWindowLeavesTheStickValues)
{
    input_controller c;
    ASSERT_TRUE(c.open("vcop"));
    ASSERT_TRUE(window->move_pointer(0, 100));
    c.update();
    EXPECT_EQ(c.state.p1_x, 127);
    EXPECT_EQ(c.state.p1_y, 127);
}

// Needs no X server, because it does not use the window fixture. With VELK_NETPLAY unset, the
// three rows that set VELK_INPUT_LINK to 1 refuse to open; the row with VELK_NETPLAY set reports
// the link as ON and succeeds. In each row the exchange must leave the record unchanged, and
// closing twice must be harmless.
TEST(NetplayHooks, WithoutLobbyChannelOnlyALocalGameOpens)
{
    isolated_input_env env;
    struct row {
        const char* node;      // null: unset
        const char* link;      // null: unset
        const char* lockstep;  // null: unset
        bool result;
        const char* output;
    };
    const char* lobby = "Netplay needs the lobby: start VELK without a ROM on the command line and choose Multiplayer.\n";
    const row rows[] = {
        {nullptr, nullptr, nullptr, true, "Netplay link: off (node ?)\n"},
        {"2", "0", "1yes", true, "Netplay link: ON (node 2)\n"},
        {"1", "1", nullptr, false, lobby},
        {"9", "1", nullptr, false, "Netplay link: off (node 9)\n"},
        {nullptr, "1", nullptr, false, "Netplay link: off (node ?)\n"},
    };
    for (const row& r : rows) {
        test_env::scoped_env scoped{"VELK_CABINET_NODE", "VELK_INPUT_LINK", "VELK_NETPLAY"};
        set_or_unset("VELK_CABINET_NODE", r.node);
        set_or_unset("VELK_INPUT_LINK", r.link);
        set_or_unset("VELK_NETPLAY", r.lockstep);
        input_controller c;
        testing::internal::CaptureStderr();
        EXPECT_EQ(c.open_netplay_link(), r.result);
        const std::string out = testing::internal::GetCapturedStderr();
        EXPECT_THAT(out, HasSubstr(r.output));
        // This compares pointers, not text. It works because the row stores the very pointer held
        // in lobby.
        if (r.output == lobby) {
            EXPECT_THAT(out, HasSubstr("Netplay link: off (node 1)\n"));
        }

        cabinet_input_state record;
        record.coin1 = true;
        input_controller::exchange_netplay_inputs(c, record);
        EXPECT_TRUE(record.coin1);
        c.close_netplay_link();
        c.close_netplay_link();
    }
}

} // namespace
