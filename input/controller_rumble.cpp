// The controller's motor commands: the frame step, the audio-driven level and single commands.
#include <SDL3/SDL.h>

#include <algorithm>
#include <cstdio>

#include "input/input_controller.h"

bool input_controller::rumble_raw(std::uint16_t low, std::uint16_t high, std::uint32_t duration_ms)
{
    if (!gamepad || !rumble_supported)
        return false;
    before_rumble_command(low, high, duration_ms, frame_count);
    if (SDL_RumbleGamepad(gamepad, low, high, duration_ms)) {
        rumble_error_reported = false;
        return true;
    }
    // A failing pad reports once until it works again.
    if (!rumble_error_reported) {
        std::fprintf(stderr, "Controller rumble failed: %s\n", SDL_GetError());
        rumble_error_reported = true;
    }
    return false;
}

void input_controller::rumble(std::uint16_t low, std::uint16_t high, std::uint32_t duration_ms)
{
    if ((low == 0 && high == 0) || !gamepad || !rumble_supported)
        return;
    rumble_raw(low, high, std::clamp<std::uint32_t>(duration_ms, 1, 2000));
}

void input_controller::set_continuous_rumble(std::uint16_t low, std::uint16_t high)
{
    drive_low = low;
    drive_high = high;
    if (audio_until >= frame_count) {
        low = std::max(low, audio_low);
        high = std::max(high, audio_high);
    }
    // A steady level is re-sent every sixth frame so the motors never run down; a change goes at once.
    if (low == sent_low && high == sent_high && frame_count - sent_at <= 5)
        return;
    sent_at = frame_count;
    sent_low = low;
    sent_high = high;
    rumble_raw(low, high, (low || high) ? 200 : 0);
}

void input_controller::audio_rumble_step()
{
    const float peak = rumble_take_audio_peak();
    if (peak > 0.0f && rumble_uses_audio_peak(rumble_state)) {
        const std::uint32_t f = static_cast<std::uint32_t>(peak * 65535.0f);
        audio_low = static_cast<std::uint16_t>(std::min<std::uint32_t>(65535, f * 51199 / 65535 + 14336));
        audio_high = static_cast<std::uint16_t>(std::min<std::uint32_t>(65535, f * 55295 / 65535 + 10240));
        audio_until = frame_count + 8;
        set_continuous_rumble(drive_low, drive_high);
    } else if (audio_until != 0 && frame_count == audio_until + 1) {
        audio_low = audio_high = 0;
        set_continuous_rumble(drive_low, drive_high);
    }
}

void input_controller::frame_rumble_step()
{
    const rumble_effect e = rumble_drive_effect(rumble_state, state);
    if (e.refresh)
        set_continuous_rumble(e.continuous_low, e.continuous_high);
    rumble_effect pulse = e;
    const std::uint32_t request = rumble_take_pulse_request();
    const rumble_pulse_request decoded = decode_pulse_request(request);
    const rumble_effect asked = rumble_pulse_effect(request);
    // A light kind-1 tap replaces a class pulse only when stronger; any other kind always does.
    if (decoded.kind != 0 && (pulse.pulse_low + pulse.pulse_high < asked.pulse_low + asked.pulse_high ||
                              decoded.kind != 1))
        pulse = asked;
    if (pulse.pulse_ms != 0 && (pulse.pulse_low != 0 || pulse.pulse_high != 0))
        rumble_raw(pulse.pulse_low, pulse.pulse_high, std::min<std::uint32_t>(pulse.pulse_ms, 2000));
}
