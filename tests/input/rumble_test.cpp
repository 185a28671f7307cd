/*
 * Checks the rumble rules without a controller or pad: which class a game gets, how pulse requests
 * and sound peaks are collected, and which pulses a stream of cabinet records produces.
 * rumble_drive_effect is called once per frame and keeps its memory in the profile, so the order
 * and number of calls are part of each expectation. Choosing a game clears that memory. The
 * pending request and peak are shared by the whole process, so tests empty them before use.
 */
#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "input/rumble.h"

namespace {

struct levels {
    std::uint16_t low, high, ms;
    bool operator==(const levels&) const = default;
};

levels pulse_of(const rumble_effect& e) { return {e.pulse_low, e.pulse_high, e.pulse_ms}; }

// The profile starts with a cooldown of 9, so a choice of game that left old state in place would
// be noticed here.
std::uint8_t class_of(const char* game)
{
    rumble_profile profile;
    profile.cooldown = 9; // for_game starts from a cleared profile
    rumble_profile_for_game(profile, game);
    EXPECT_EQ(profile.cooldown, 0);
    return profile.rumble_class;
}

TEST(Rumble, ClassesByGame)
{
    struct row {
        const char* game;
        std::uint8_t rumble_class;
    };
    // Several rows are near misses: vf2x, ridg and xcybrcomm resemble known names but get class 0,
    // as does an empty name.
    const row rows[] = {{"ridgera2", 7}, {"ridgerac", 7}, {"tekken5", 8}, {"soulcal2", 8}, {"vf2", 8},
                        {"vf2x", 0},     {"cybrcomm", 9}, {"pacmania", 2}, {"galaga", 1},  {"shinobi4", 3},
                        {"gng", 4},      {"tturfu", 5},  {"vcop", 6},     {"daytona", 7}, {"motoxgo", 7},
                        {"", 0},         {"ridg", 0},    {"xcybrcomm", 0}};
    for (const row& r : rows)
        EXPECT_EQ(class_of(r.game), r.rumble_class) << r.game;
}

// A request is one word with the kind in the high byte and the strength in the low byte, so the
// larger word wins. Kind 2 with strength 1 is 0x0201 = 513, which beats kind 1 with strength 255,
// 0x01FF = 511. Taking the request resets it to 0.
TEST(Rumble, PulseRequestsKeepTheLargestAndDecodeInOnePlace)
{
    rumble_take_pulse_request();
    rumble_request_pulse(0, 9);
    EXPECT_EQ(rumble_take_pulse_request(), 0u);

    rumble_request_pulse(1, 200);
    rumble_request_pulse(2, 1);
    rumble_request_pulse(1, 255);
    const std::uint32_t word = rumble_take_pulse_request();
    EXPECT_EQ(word, 0x0201u);
    EXPECT_EQ(decode_pulse_request(word).kind, 2);
    EXPECT_EQ(decode_pulse_request(word).strength, 1);
    EXPECT_EQ(rumble_take_pulse_request(), 0u);

    // The results for kind 3 fit a start of 26624, 40960 and 120 ms plus 3072, 2560 and 10 ms per
    // strength, with the strength capped at 6: for 9 the low motor gets 26624 + 6 x 3072 = 45056.
    rumble_request_pulse(3, 0);
    EXPECT_EQ(pulse_of(rumble_pulse_effect(rumble_take_pulse_request())), (levels{26624, 40960, 120}));
    rumble_request_pulse(3, 9);
    EXPECT_EQ(pulse_of(rumble_pulse_effect(rumble_take_pulse_request())), (levels{45056, 56320, 180}));
    EXPECT_EQ(pulse_of(rumble_pulse_effect(0x0100)), (levels{4096, 11264, 32}));
    EXPECT_EQ(pulse_of(rumble_pulse_effect(0x0207)), (levels{20480, 30720, 100}));
    EXPECT_EQ(pulse_of(rumble_pulse_effect(0x0302)), (levels{32768, 46080, 140}));
    EXPECT_EQ(pulse_of(rumble_pulse_effect(0x0401)), (levels{65535, 45056, 260}));
    EXPECT_EQ(pulse_of(rumble_pulse_effect(0x0501)), (levels{0, 0, 0}));
    EXPECT_FALSE(rumble_pulse_effect(0x0401).refresh);
}

TEST(Rumble, AudioPeakIsClampedAndRaisedFromManyThreads)
{
    rumble_take_audio_peak();
    rumble_feed_audio_peak(1.5f);
    EXPECT_FLOAT_EQ(rumble_take_audio_peak(), 1.0f);
    EXPECT_FLOAT_EQ(rumble_take_audio_peak(), 0.0f);
    rumble_feed_audio_peak(-2.0f);
    EXPECT_FLOAT_EQ(rumble_take_audio_peak(), 0.0f);

    // Thread t climbs to (t + 1) / 4, so only the last one reaches 1.0. The peak is taken after
    // the joins, and a raise lost between threads could leave it lower.
    std::vector<std::thread> feeders;
    for (int t = 0; t < 4; ++t) {
        feeders.emplace_back([t] {
            for (int i = 0; i <= 1000; ++i)
                rumble_feed_audio_peak(static_cast<float>(i) / 1000.0f * (t + 1) / 4.0f);
        });
    }
    for (std::thread& feeder : feeders)
        feeder.join();
    EXPECT_FLOAT_EQ(rumble_take_audio_peak(), 1.0f);
}

// The profile remembers the previous buttons, so a repeated record gives no pulse. In the third
// call button 2 is still held, yet the new press of button 1 gives its own pulse.
TEST(Rumble, ButtonClassesFireOnPressEdgesOnly)
{
    rumble_profile profile;
    rumble_profile_for_game(profile, "shinobi4");
    cabinet_input_state state;
    state.p1_buttons[0] = true;
    state.p1_buttons[2] = true;
    EXPECT_EQ(pulse_of(rumble_drive_effect(profile, state)), (levels{45056, 65535, 180})); // b3 wins
    EXPECT_EQ(pulse_of(rumble_drive_effect(profile, state)), (levels{0, 0, 0}));           // held
    state.p1_buttons[0] = false;
    state.p1_buttons[1] = true;
    EXPECT_EQ(pulse_of(rumble_drive_effect(profile, state)), (levels{18432, 14336, 65}));
    EXPECT_FALSE(rumble_drive_effect(profile, state).refresh);

    rumble_profile_for_game(profile, "tekken5");
    cabinet_input_state kick;
    kick.p1_buttons[5] = true;
    EXPECT_EQ(pulse_of(rumble_drive_effect(profile, kick)), (levels{30720, 36864, 70}));

    rumble_profile_for_game(profile, "cybrcomm");
    cabinet_input_state shift;
    shift.shift_up = true;
    EXPECT_EQ(pulse_of(rumble_drive_effect(profile, shift)), (levels{18432, 59392, 85}));
    EXPECT_EQ(pulse_of(rumble_drive_effect(profile, shift)), (levels{0, 0, 0}));
}

// The second pulse is timed from the press and comes even though the button is released at once.
// It fires a single time, on the 38th call after the press.
TEST(Rumble, PacmaniaGivesASecondPulseAfterThirtyEightFramesAndIgnoresSound)
{
    rumble_profile profile;
    rumble_profile_for_game(profile, "pacmania");
    EXPECT_FALSE(rumble_uses_audio_peak(profile));
    cabinet_input_state state;
    state.p1_buttons[0] = true;
    EXPECT_EQ(pulse_of(rumble_drive_effect(profile, state)), (levels{12288, 45056, 90}));
    state.p1_buttons[0] = false;
    for (int frame = 1; frame < 38; ++frame)
        ASSERT_EQ(rumble_drive_effect(profile, state).pulse_ms, 0) << frame;
    EXPECT_EQ(pulse_of(rumble_drive_effect(profile, state)), (levels{34816, 20480, 110}));
    EXPECT_EQ(rumble_drive_effect(profile, state).pulse_ms, 0);
    rumble_profile_for_game(profile, "vcop");
    EXPECT_TRUE(rumble_uses_audio_peak(profile));
}

TEST(Rumble, DrivingBumps)
{
    rumble_profile profile;
    rumble_profile_for_game(profile, "daytona");
    cabinet_input_state state;
    rumble_effect idle = rumble_drive_effect(profile, state);
    EXPECT_TRUE(idle.refresh);
    EXPECT_TRUE(profile.drive_active);
    EXPECT_EQ(idle.pulse_ms, 0);

    // Throttle stab: a bump scaled by the pedal, then the level is followed up in steps of 256.
    state.accelerator = 1552;
    EXPECT_EQ(pulse_of(rumble_drive_effect(profile, state)), (levels{30720, 15360, 90}));
    EXPECT_EQ(profile.last_accelerator, 256);
    // The followed level is 256 after the first call and 1280 after these four. That is still 272
    // short of the pedal's 1552, so the next call bumps again.
    for (int frame = 0; frame < 4; ++frame)
        EXPECT_EQ(rumble_drive_effect(profile, state).pulse_ms, 0);
    EXPECT_EQ(pulse_of(rumble_drive_effect(profile, state)), (levels{30720, 15360, 90}));

    // A hard turn under full, steady throttle bumps every six frames.
    rumble_profile_for_game(profile, "daytona");
    // Setting the followed level to the pedal's value removes the throttle bump, which leaves the
    // turn as the cause. Its pulses last 100 ms, unlike the 90 ms of throttle and gear bumps, and
    // that is how the loop picks them out.
    profile.last_accelerator = 1552;
    state.steering = 640;
    std::vector<int> bump_frames;
    for (int frame = 0; frame < 13; ++frame) {
        if (rumble_drive_effect(profile, state).pulse_ms == 100)
            bump_frames.push_back(frame);
    }
    EXPECT_EQ(bump_frames, (std::vector<int>{0, 6, 12}));

    // A gear change on a straight, light throttle.
    rumble_profile_for_game(profile, "daytona");
    cabinet_input_state cruise;
    cruise.shift_up = true;
    EXPECT_EQ(pulse_of(rumble_drive_effect(profile, cruise)), (levels{14336, 7168, 90}));
    EXPECT_EQ(rumble_drive_effect(profile, cruise).pulse_ms, 0);
}

} // namespace
