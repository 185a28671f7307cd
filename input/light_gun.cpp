// The mouse light gun: the pointer aims at the game picture, the buttons fire and reload.
#include <SDL3/SDL.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "input/input_controller.h"

namespace {

// The environment is read once, on the first call; changing the variable later has no effect.
bool gun_trace_enabled()
{
    static const bool enabled = std::getenv("VELK_GUN_TRACE") != nullptr;
    return enabled;
}

} // namespace

// Overrides player one's aim and first two buttons with the mouse. Every early return leaves the
// state as it was on entry.
void input_controller::light_gun_step(const bool* keys)
{
    using enum input_action;
    // Reading also clears the flag, so one movement counts for one frame only.
    const bool activity = mouse_activity.exchange(false, std::memory_order_relaxed);
    const float dx = action_level(p1_right, keys) - action_level(p1_left, keys);
    const float dy = action_level(p1_down, keys) - action_level(p1_up, keys);
    // The stick or keys win unless the mouse moved in this very frame.
    if (std::fabs(dx) > 0.35f || std::fabs(dy) > 0.35f)
        mouse_is_source = activity;
    else if (activity)
        mouse_is_source = true;

    SDL_Window* window = SDL_GetMouseFocus();
    if (!window || !mouse_is_source)
        return;
    float mouse_x = 0.0f, mouse_y = 0.0f;
    const SDL_MouseButtonFlags buttons = SDL_GetMouseState(&mouse_x, &mouse_y);
    int w = 0, h = 0;
    SDL_GetWindowSize(window, &w, &h);
    if (w <= 1 || h <= 1)
        return;

    const int pointer_x = static_cast<int>(mouse_x);
    const int pointer_y = static_cast<int>(mouse_y);
    float px = static_cast<float>(pointer_x);
    float py = static_cast<float>(pointer_y);
    int rx = 0, ry = 0, rw = w, rh = h;
    // The rectangle is in window pixels, so the pointer is scaled first: x 200 in an 800-wide
    // window with a pixel width of 1600 becomes 400, and then the picture's left edge is
    // subtracted.
    if (picture_rect[2] >= 1 && picture_rect[3] >= 1) {
        rx = picture_rect[0];
        ry = picture_rect[1];
        rw = picture_rect[2];
        rh = picture_rect[3];
        px = px * (static_cast<float>(picture_rect[4]) / static_cast<float>(w)) - static_cast<float>(rx);
        py = py * (static_cast<float>(picture_rect[5]) / static_cast<float>(h)) - static_cast<float>(ry);
    } else if (3 * w > 4 * h) {
        rw = 4 * h / 3;
        rx = (w - rw) / 2;
        px -= static_cast<float>(rx);
    } else if (3 * w < 4 * h) {
        rh = 3 * w / 4;
        ry = (h - rh) / 2;
        py -= static_cast<float>(ry);
    }
    // Dividing by the width less one puts the last pixel at exactly 1.0; the max avoids dividing
    // by zero.
    const float u = px / static_cast<float>(std::max(rw - 1, 1));
    const float v = py / static_cast<float>(std::max(rh - 1, 1));
    // Uses the values before clamping, since the clamped aim is always inside the picture.
    const bool offscreen = u < 0.0f || u > 1.0f || v < 0.0f || v > 1.0f;
    const float aim_x = std::clamp(u, 0.0f, 1.0f);
    const float aim_y = std::clamp(v, 0.0f, 1.0f);

    if (lightgun_game) {
        state.p1_x = static_cast<std::uint8_t>(std::lroundf(255.0f * aim_x));
        state.p1_y = static_cast<std::uint8_t>(std::lroundf(255.0f * aim_y));
    } else {
        // Time Crisis on System 22 reads the gun through the stick range.
        auto to_stick = [](float aim) {
            // Aim 0, 0.5 and 1 give 71, 127 and 183.
            return static_cast<std::uint8_t>(std::clamp(std::lroundf((2.0f * aim - 1.0f) * 56.0f + 127.0f), 71L, 183L));
        };
        state.p1_x = to_stick(aim_x);
        state.p1_y = to_stick(aim_y);
    }

    if (gun_trace_enabled() && frame_count % 30 == 0) {
        std::printf("GUN pointer=%d,%d window=%dx%d picture=%d,%d %dx%d aim=%.3f,%.3f offscreen=%d mouse_source=%d\n",
                    pointer_x, pointer_y, w, h, rx, ry, rw, rh, aim_x, aim_y, offscreen ? 1 : 0,
                    mouse_is_source ? 1 : 0);
        std::fflush(stdout);
    }

    const bool left = (buttons & SDL_BUTTON_LMASK) != 0;
    const bool right = (buttons & SDL_BUTTON_RMASK) != 0;
    if (lightgun_game) {
        // The right button presses both inputs wherever the pointer is. Otherwise, pointing
        // outside the picture is enough to press the second one.
        if (right) {
            state.p1_buttons[0] = true;
            state.p1_buttons[1] = true;
        } else {
            state.p1_buttons[0] = left || action_pressed(p1_action1, keys);
            state.p1_buttons[1] = offscreen || (!pedal_on_space && action_pressed(p1_action2, keys));
        }
    } else {
        state.p1_buttons[0] = left || action_pressed(p1_action1, keys);
        // Here the right button works the other way: holding it releases the second input even
        // while its action is pressed.
        state.p1_buttons[1] = action_pressed(p1_action2, keys) && !right;
    }
}
