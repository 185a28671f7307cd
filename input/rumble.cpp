/*
 * Turns play into rumble effects, each two motor strengths and a length in milliseconds. Setting a
 * game stores its class in the profile, and the drive call then picks an effect from that class
 * and the cabinet input, comparing it with the previous call's input kept in the same profile. Its
 * cooldown and countdown count calls, not time, so the call rate sets their pace. Apart from the
 * profile, two atomics collect an audio peak and a pulse request; each keeps the largest value
 * until it is taken, which sets it back to 0.
 */
#include "input/rumble.h"

#include <algorithm>
#include <atomic>
#include <cstdlib>

namespace {

std::atomic<std::uint32_t> audio_peak{0};
// Kind in bits 8 to 15, strength in the low byte; 0 means nothing is waiting.
std::atomic<std::uint32_t> pulse_request{0};

// Raises the value only when the candidate is larger, so concurrent raises never lose the largest.
void raise_to(std::atomic<std::uint32_t>& value, std::uint32_t candidate)
{
    // Relaxed order is enough: no other data is published through these values. A failed exchange
    // reloads current, so the loop ends once another thread has stored something as large.
    std::uint32_t current = value.load(std::memory_order_relaxed);
    while (candidate > current &&
           !value.compare_exchange_weak(current, candidate, std::memory_order_relaxed)) {
    }
}

constexpr rumble_effect pulse(std::uint16_t low, std::uint16_t high, std::uint16_t ms)
{
    rumble_effect e;
    e.pulse_low = low;
    e.pulse_high = high;
    e.pulse_ms = ms;
    return e;
}

bool contains(std::string_view game, std::string_view part)
{
    return game.size() >= part.size() && game.find(part) != std::string_view::npos;
}

// Exact names go first, then parts of names; a game that matches neither gets class 0, for which
// button_effect returns an empty effect.
std::uint8_t class_for_game(std::string_view game)
{
    struct exact {
        std::string_view game;
        std::uint8_t rumble_class;
    };
    static constexpr exact exact_keys[] = {
        {"galaxian", 1}, {"mooncrst", 1}, {"uniwars", 1}, {"phoenix", 1}, {"galaga", 1},
        {"pacmania", 2},
        {"shinobi4", 3},
        {"gng", 4},
        {"aliensyn", 5}, {"riotcity", 5}, {"altbeast", 5}, {"goldnaxe2", 5}, {"ddux1", 5}, {"aurail", 5},
        {"tturfu", 5},
        {"vcop", 6}, {"vcop2", 6}, {"cobra", 6}, {"timecrisis3", 6}, {"timecrisis4", 6}, {"vampirenight", 6},
        {"motoraid", 7}, {"raverace", 7}, {"acedrive", 7}, {"dirtdash", 7}, {"srallyc", 7}, {"daytona", 7},
        {"manxttc", 7}, {"victlap", 7}, {"aquajet", 7}, {"rrvac", 7}, {"motogp", 7},
        {"vf2", 8},
    };
    for (const exact& row : exact_keys) {
        if (row.game == game)
            return row.rumble_class;
    }
    if (contains(game, "ridge") || contains(game, "moto"))
        return 7;
    if (contains(game, "tekken") || contains(game, "soulcal"))
        return 8;
    if (game == "cybrcomm")
        return 9;
    return 0;
}

bool pressed(const cabinet_input_state& state, const rumble_profile& profile, std::size_t i)
{
    return state.p1_buttons[i] && !profile.prev_buttons[i];
}

std::uint16_t scaled(std::uint16_t base, std::uint32_t span, std::uint16_t accelerator)
{
    // The clamp at 1552 keeps the sum within 16 bits. With base 14336 and span 16384, an
    // accelerator of 776 gives 22528, and 1552 or more gives 30720.
    return static_cast<std::uint16_t>(base + span * std::min<std::uint32_t>(accelerator, 1552) / 1552);
}

rumble_effect bump(std::uint16_t accelerator)
{
    return pulse(scaled(14336, 16384, accelerator), scaled(7168, 8192, accelerator), 90);
}

rumble_effect driving_effect(rumble_profile& p, const cabinet_input_state& s)
{
    rumble_effect e;
    e.refresh = true;
    p.drive_active = true;
    if (p.cooldown > 0)
        --p.cooldown;
    const std::uint16_t g = s.accelerator;
    // True below 1504 or above 2592.
    const bool wide = std::abs(static_cast<int>(s.steering) - 2048) > 544;
    const bool light = g <= 384 && s.brake <= 144;
    const bool shift = s.shift_up || s.shift_down;
    auto shift_check = [&] {
        if (shift && !p.prev_shift && p.cooldown == 0) {
            p.cooldown = 5;
            e = bump(g);
        }
    };
    // A new shift goes before the turn pulse. While the wheel stays wide, the pulse repeats every
    // sixth call, since the cooldown drops by one per call.
    auto turn_check = [&] {
        if (shift && !p.prev_shift) {
            if (p.cooldown == 0) {
                p.cooldown = 5;
                e = bump(g);
            }
        } else if (p.cooldown == 0) {
            e = pulse(26624, 53248, 100);
            p.cooldown = 6;
        }
    };
    // last_accelerator is a trailing reference, not the last reading. A release of more than 96
    // pulls it down at once; smaller changes leave it alone, so jitter gives no bump.
    if (g + 96 < p.last_accelerator) {
        p.last_accelerator = g;
        if (wide && !light)
            turn_check();
        else
            shift_check();
    } else if (g > p.last_accelerator + 112) {
        if (p.cooldown == 0) {
            p.cooldown = 5;
            e = bump(g);
            // Climbs at most 256 per bump, so a hard press gives a series: from 0 to 1000 the
            // reference goes 256, 512, 768, 1000, four bumps five calls apart.
            p.last_accelerator = std::min<std::uint16_t>(p.last_accelerator + 256, g);
        }
    } else if (wide && !light) {
        turn_check();
    } else {
        shift_check();
    }
    // Set again because a pulse assigned to e replaced the whole effect, this flag included.
    e.refresh = true;
    p.prev_shift = shift;
    return e;
}

rumble_effect button_effect(rumble_profile& p, const cabinet_input_state& s)
{
    // Takes button numbers from 1; the array counts from 0.
    auto b = [&](std::size_t n) { return pressed(s, p, n - 1); };
    switch (p.rumble_class) {
    case 1:
        if (b(1)) return pulse(6144, 30720, 45);
        break;
    case 2:
        if (b(1)) {
            p.countdown = 38;
            return pulse(12288, 45056, 90);
        }
        // The second pulse comes on the 38th call after the press; another press before then
        // starts the count again.
        if (p.countdown > 0 && --p.countdown == 0)
            return pulse(34816, 20480, 110);
        break;
    case 3:
        // When several buttons go down in one call, the first test wins, so the order of these
        // lines is the priority.
        if (b(3)) return pulse(45056, 65535, 180);
        if (b(2)) return pulse(18432, 14336, 65);
        if (b(1)) return pulse(8192, 28672, 45);
        break;
    case 4:
        if (b(2)) return pulse(18432, 12288, 65);
        if (b(1)) return pulse(8192, 28672, 45);
        break;
    case 5:
        if (b(2)) return pulse(18432, 14336, 65);
        if (b(3)) return pulse(32768, 40960, 90);
        if (b(1)) return pulse(10240, 28672, 45);
        break;
    case 6:
        if (b(1)) return pulse(20480, 65535, 95);
        break;
    case 8:
        if (b(1) || b(2)) return pulse(12288, 26624, 45);
        if (b(3) || b(4) || b(5) || b(6)) return pulse(30720, 36864, 70);
        break;
    case 9:
        // For this class slots 0 and 1 hold the previous shift_down and shift_up, stored by
        // rumble_drive_effect.
        if ((s.shift_down && !p.prev_buttons[0]) || (s.shift_up && !p.prev_buttons[1]))
            return pulse(18432, 59392, 85);
        break;
    default:
        break;
    }
    return {};
}

} // namespace

rumble_pulse_request decode_pulse_request(std::uint32_t word)
{
    return {static_cast<std::uint8_t>(word >> 8), static_cast<std::uint8_t>(word)};
}

void rumble_feed_audio_peak(float level)
{
    level = std::clamp(level, 0.0f, 1.0f); // NaN compares false and ends up 0 below
    std::uint32_t value = level > 0.0f ? static_cast<std::uint32_t>(level * 65535.0f) : 0;
    raise_to(audio_peak, value);
}

float rumble_take_audio_peak()
{
    return static_cast<float>(audio_peak.exchange(0, std::memory_order_relaxed)) / 65535.0f;
}

void rumble_request_pulse(std::uint8_t kind, std::uint8_t strength)
{
    if (kind == 0)
        return;
    // With the kind in the higher bits, raising keeps the higher kind and compares strengths only
    // within one kind: kind 4 at strength 1 (1025) replaces kind 3 at strength 2 (770).
    raise_to(pulse_request, std::uint32_t{kind} << 8 | (strength ? strength : 1u));
}

std::uint32_t rumble_take_pulse_request() { return pulse_request.exchange(0, std::memory_order_relaxed); }

rumble_effect rumble_pulse_effect(std::uint32_t request)
{
    rumble_pulse_request r = decode_pulse_request(request);
    // Strengths 1 to 4 become steps 0 to 3; 0 counts as 1 and more than 4 as 4. Strength 3 of kind
    // 3 thus gives 38912, 51200 and 160 ms.
    const int e = std::min<int>(r.strength ? r.strength : 1, 4) - 1;
    switch (r.kind) {
    case 1:
        return pulse(4096, 11264, 32);
    case 2:
        return pulse(20480, 30720, 100);
    case 3:
        return pulse(static_cast<std::uint16_t>(26624 + 6144 * e), static_cast<std::uint16_t>(40960 + 5120 * e),
                     static_cast<std::uint16_t>(120 + 20 * e));
    case 4:
        return pulse(65535, 45056, 260);
    default:
        return {};
    }
}

bool rumble_uses_audio_peak(const rumble_profile& profile) { return profile.rumble_class != 2; }

void rumble_profile_reset(rumble_profile& profile) { profile = rumble_profile{}; }

void rumble_profile_for_game(rumble_profile& profile, std::string_view game)
{
    // Clears cooldowns and remembered input, so nothing of the previous game carries over.
    rumble_profile_reset(profile);
    profile.rumble_class = class_for_game(game);
}

rumble_effect rumble_drive_effect(rumble_profile& profile, const cabinet_input_state& state)
{
    // The effect must be chosen before prev_buttons is updated below, or no press would look new.
    rumble_effect e = profile.rumble_class == 7 ? driving_effect(profile, state) : button_effect(profile, state);
    for (std::size_t i = 0; i < profile.prev_buttons.size(); ++i)
        profile.prev_buttons[i] = state.p1_buttons[i];
    if (profile.rumble_class == 9) {
        profile.prev_buttons[0] = state.shift_down;
        profile.prev_buttons[1] = state.shift_up;
    }
    return e;
}
