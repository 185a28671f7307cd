#pragma once
// Controller rumble: the process-wide audio peak and pulse request that boards raise from any
// thread, the per-game rumble classes and the effects the frame step turns into motor commands.
#include <array>
#include <cstdint>
#include <string_view>

#include "input/cabinet_input_state.h"

struct rumble_profile {
    std::uint8_t rumble_class = 0; // 0 none, 1..9
    std::array<bool, 8> prev_buttons{};
    bool drive_active = false;
    std::uint16_t last_accelerator = 0;
    std::uint8_t cooldown = 0;
    std::uint8_t countdown = 0;
    bool prev_shift = false;
};

struct rumble_effect {
    bool refresh = false; // re-send the continuous levels
    std::uint16_t continuous_low = 0;
    std::uint16_t continuous_high = 0;
    std::uint16_t pulse_low = 0;
    std::uint16_t pulse_high = 0;
    std::uint16_t pulse_ms = 0; // 0: no pulse
};

// One pulse request word: kind in bits 8..15, strength in bits 0..7, so a plain comparison of words
// puts the higher kind first and then the higher strength.
struct rumble_pulse_request {
    std::uint8_t kind = 0;
    std::uint8_t strength = 0;
};
rumble_pulse_request decode_pulse_request(std::uint32_t word);

void rumble_feed_audio_peak(float level);
float rumble_take_audio_peak();
void rumble_request_pulse(std::uint8_t kind, std::uint8_t strength);
std::uint32_t rumble_take_pulse_request();

rumble_effect rumble_pulse_effect(std::uint32_t request);
bool rumble_uses_audio_peak(const rumble_profile& profile);
void rumble_profile_for_game(rumble_profile& profile, std::string_view game);
void rumble_profile_reset(rumble_profile& profile);
rumble_effect rumble_drive_effect(rumble_profile& profile, const cabinet_input_state& state);

// Each motor command a controller sends to SDL goes here first, with the controller's frame number. The
// program's (rumble_watch.cpp, an object of its own) does nothing; a test program links one that records it.
void before_rumble_command(std::uint16_t low, std::uint16_t high, std::uint32_t ms, std::uint64_t frame);
