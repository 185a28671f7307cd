/*
 * Turns keyboard, gamepad and mouse activity into one cabinet_input_state per update. open loads
 * the mapping, installs an SDL event watch and looks for a pad; update then runs once a frame,
 * turns presses into coin and start pulses, samples the controls, steps the rumble and hands the
 * state to the netplay exchange. The device mutex guards open, close, reload_mappings and update,
 * while the event watch takes no lock and talks to them through atomics. Those four must therefore
 * not call one another, since the mutex is not recursive.
 */
#include "input/input_controller.h"

#include <SDL3/SDL.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "input/input_mapping_file.h"

namespace {

using enum input_action;

// Coin and start actions, in the order of the pulse arrays; their table rows are 0..3 as well.
constexpr std::array<input_action, 4> pulse_actions{coin1, coin2, start1, start2};
// Frames per pulse, matched by position to pulse_actions: coins last 2 updates and starts 4,
// however long the key is held.
constexpr std::array<std::uint8_t, 4> pulse_length{2, 2, 4, 4};

// Written by update and read through input_has_focus; it stays true until an update finds neither
// keyboard nor mouse focus.
bool focus_flag = true;

bool SDLCALL watch_trampoline(void* user, SDL_Event* event)
{
    return static_cast<input_controller*>(user)->event_watch(*event);
}

// Yields -1 for a binding of another kind, a value the event watch never matches against a real
// key or button.
std::int32_t code_if(const input_binding& binding, binding_kind kind)
{
    return binding.kind == kind ? binding.code : -1;
}

// Opposite directions cancel, so 1 and 1 give the centre 127. Full deflection gives 127 + 56 = 183
// or 127 - 56 = 71, and a positive level of 0.5 gives 155.
std::uint8_t stick(float positive, float negative)
{
    long value = std::lroundf(127.0f + 56.0f * (positive - negative));
    return static_cast<std::uint8_t>(std::clamp(value, 71L, 183L));
}

// The range check must come before the array read, since codes come from the mapping; a null key
// array counts as nothing pressed.
bool key_down(const input_binding& binding, const bool* keys)
{
    return keys && binding.kind == binding_kind::key && binding.code >= 0 && binding.code <= max_key_code &&
           keys[binding.code];
}

// 32 hexadecimal digits and the terminating zero fill the 33 characters, the form in which device
// profiles are keyed.
std::array<char, 33> guid_text(SDL_Gamepad* gamepad)
{
    std::array<char, 33> text{};
    SDL_GUIDToString(SDL_GetJoystickGUID(SDL_GetGamepadJoystick(gamepad)), text.data(), static_cast<int>(text.size()));
    return text;
}

// Moves by at most one step and never passes the target: from 0.05 towards 0 with step 0.12 it
// lands on 0, not on -0.07.
float approach(float value, float target, float step)
{
    if (value < target)
        return std::min(value + step, target);
    return std::max(value - step, target);
}

} // namespace

// A function-local static is built on first use, so the mutex is ready even for a caller that runs
// during static initialization.
std::mutex& input_device_mutex()
{
    static std::mutex mutex;
    return mutex;
}

bool input_has_focus() { return focus_flag; }

bool is_lightgun_game(std::string_view game)
{
    return game == "vcop" || game == "vcop2" || game == "timecrisis3" || game == "timecrisis4" ||
           game == "vampirenight" || game == "cobra";
}

// Codes of -1 keep the event watch from matching anything before a mapping is loaded.
input_controller::input_controller()
{
    for (std::size_t i = 0; i < 4; ++i) {
        key_codes[i] = -1;
        button_codes[i] = -1;
    }
    netplay.reset();
    refresh_local_interfaces(netplay.local);
}

input_controller::~input_controller() { close(); }

// A second call while open returns true and keeps the first game; close must come before a change
// of game. A missing pad or a failed player link does not fail the call, only SDL initialization
// does.
bool input_controller::open(const std::string& game_key)
{
    std::lock_guard lock(input_device_mutex());
    if (opened)
        return true;
    if (!SDL_InitSubSystem(SDL_INIT_GAMEPAD | SDL_INIT_JOYSTICK)) {
        std::fprintf(stderr, "SDL controller initialization failed: %s\n", SDL_GetError());
        return false;
    }
    game = game_key;
    rumble_profile_for_game(rumble_state, game);
    lightgun_game = is_lightgun_game(game);
    // Matches "timecrisis3" but not "timecris", whose Space binding therefore stays on the second
    // button in sample_controls.
    pedal_on_space = game.starts_with("timecrisis");
    mouse_gun = game == "timecris" || lightgun_game;
    mouse_is_source = false;
    mouse_activity = false;

    mapping = load_input_mapping();
    // Needs both game and mapping in place, so it follows their assignment; find_gamepad below
    // relies on them too when it builds the pad's profile.
    derive_keyboard_profile();
    controller_profile = default_controller_profile();
    for (std::size_t i = 0; i < 4; ++i) {
        button_codes[i] = -1;
        pending_press[i] = false;
    }

    SDL_SetGamepadEventsEnabled(true);
    SDL_AddEventWatch(watch_trampoline, this);
    watch_installed = true;
    opened = true;

    find_gamepad();
    if (!gamepad)
        std::printf("Input: keyboard active; waiting for an SDL controller\n");
    if (lightgun_game) {
        std::printf("Light gun: move to aim, left click fires, shoot off the screen to reload%s\n",
                    pedal_on_space ? ", hold Space for the pedal" : " (right click also reloads)");
    } else if (mouse_gun) {
        std::printf("Time Crisis mouse gun: move to aim, left click fires, hold Space to stand, release Space "
                    "or right click to take cover/reload\n");
    }
    std::fflush(stdout);
    if (!open_netplay_link())
        std::fprintf(stderr, "Could not open VELK's network player link\n");
    return true;
}

// Rebuilds the effective profile and then the atomic key codes, which let the event watch
// recognise coin and start keys without reading the profile that this replaces.
void input_controller::derive_keyboard_profile()
{
    keyboard_profile = apply_game_input_adjustments(mapping, game);
    map_local_controls_to_player2(keyboard_profile);
    for (std::size_t i = 0; i < 4; ++i)
        key_codes[i] = code_if(keyboard_profile[pulse_actions[i]], binding_kind::key);
}

// Each step has its own guard, so it can run twice, as when the destructor follows an explicit
// call. The watch goes first because it holds a pointer to this object, and the pad is closed
// before its SDL subsystem is shut down.
void input_controller::close()
{
    std::lock_guard lock(input_device_mutex());
    close_netplay_link();
    if (watch_installed) {
        SDL_RemoveEventWatch(watch_trampoline, this);
        watch_installed = false;
    }
    joystick_id = -1;
    if (gamepad)
        close_gamepad();
    clear_rumble_levels();
    rumble_error_reported = false;
    if (opened) {
        SDL_QuitSubSystem(SDL_INIT_GAMEPAD | SDL_INIT_JOYSTICK);
        opened = false;
    }
    mouse_gun = false;
    rumble_profile_reset(rumble_state);
    mouse_is_source = false;
    mouse_activity = false;
}

// Forgetting the sent levels makes the next non-zero level count as a change, so it is sent at
// once; clearing rumble_supported stops commands until a pad is opened again.
void input_controller::clear_rumble_levels()
{
    drive_low = drive_high = sent_low = sent_high = audio_low = audio_high = 0;
    audio_until = 0;
    rumble_supported = false;
}

// Does nothing while closed. Pulses, pending presses and the keyboard steering ramp are dropped
// because they came from the old bindings; the test latch is kept and reappears with the next
// sample.
void input_controller::reload_mappings()
{
    std::lock_guard lock(input_device_mutex());
    if (!opened)
        return;
    mapping = load_input_mapping();
    derive_keyboard_profile();
    controller_profile = default_controller_profile();
    if (gamepad) {
        controller_profile = apply_controller_profile(mapping, guid_text(gamepad).data(), game);
    }
    cache_button_codes();
    pulse_frames.fill(0);
    was_down.fill(false);
    for (auto& press : pending_press)
        press = false;
    state = neutral_cabinet_input_state;
    steer_keyboard = 0.0f;
    rumble_profile_for_game(rumble_state, game);
}

// Chooses by an explicit index into SDL's joystick list, else by cabinet number, else the first
// pad that opens. An explicit index that is out of range or not a gamepad opens nothing and does
// not fall back to the others.
void input_controller::find_gamepad()
{
    if (gamepad)
        return;
    int count = 0;
    SDL_JoystickID* joysticks = SDL_GetJoysticks(&count);
    if (!joysticks)
        return;
    if (const char* choice = std::getenv("DUDUVO_CONTROLLER")) {
        long index = std::strtol(choice, nullptr, 0);
        if (index >= 0 && index < count && SDL_IsGamepad(joysticks[index]))
            open_gamepad(joysticks[index]);
    } else if (const char* node = std::getenv("VELK_CABINET_NODE"); node && std::strtol(node, nullptr, 10) > 0) {
        // The n-th cabinet on this computer takes the n-th gamepad.
        long wanted = std::strtol(node, nullptr, 10);
        // Counts gamepads only. With a plain joystick followed by two pads and a cabinet number of
        // 2, the joystick leaves wanted at 2, the first pad lowers it to 1 and the second reaches
        // 0 and is opened.
        for (int i = 0; i < count; ++i) {
            if (SDL_IsGamepad(joysticks[i]) && --wanted == 0) {
                open_gamepad(joysticks[i]);
                break;
            }
        }
    } else {
        for (int i = 0; i < count; ++i) {
            if (open_gamepad_if_supported(joysticks[i]))
                break;
        }
    }
    // SDL allocates the list for the caller, so each path past the null check must reach this
    // line.
    SDL_free(joysticks);
}

bool input_controller::open_gamepad_if_supported(std::uint32_t joystick)
{
    return SDL_IsGamepad(joystick) && open_gamepad(joystick);
}

// The new pad is opened before the old one is released, so a failure leaves the current pad
// working.
bool input_controller::open_gamepad(std::uint32_t joystick)
{
    SDL_Gamepad* opened_pad = SDL_OpenGamepad(joystick);
    if (!opened_pad)
        return false;
    if (gamepad) {
        SDL_RumbleGamepad(gamepad, 0, 0, 0);
        SDL_CloseGamepad(gamepad);
    }
    gamepad = opened_pad;
    joystick_id = static_cast<std::int32_t>(joystick);
    const std::array<char, 33> guid = guid_text(gamepad);
    controller_profile = apply_controller_profile(mapping, guid.data(), game);
    cache_button_codes();
    // The position at opening becomes each axis's zero point for read_axis, so a control held over
    // at this moment reads as centred there.
    for (int i = 0; i < 6; ++i)
        axis_rest[i] = SDL_GetGamepadAxis(gamepad, static_cast<SDL_GamepadAxis>(i));
    SDL_PropertiesID properties = SDL_GetGamepadProperties(gamepad);
    rumble_supported = properties && SDL_GetBooleanProperty(properties, SDL_PROP_GAMEPAD_CAP_RUMBLE_BOOLEAN, false);
    drive_low = drive_high = sent_low = sent_high = audio_low = audio_high = 0;
    audio_until = sent_at = 0;
    rumble_error_reported = false;
    const char* name = SDL_GetGamepadName(gamepad);
    std::printf("Input controller: %s [%s] (%s)\n", name ? name : "unknown", guid.data(),
                rumble_supported ? "rumble ready" : "no rumble");
    std::fflush(stdout);
    return true;
}

// Needs an open pad, which both callers check. The motors are stopped while the handle is still
// valid, and button codes go to -1 so that late events match nothing.
void input_controller::close_gamepad()
{
    joystick_id = -1;
    SDL_RumbleGamepad(gamepad, 0, 0, 0);
    SDL_CloseGamepad(gamepad);
    gamepad = nullptr;
    clear_rumble_levels();
    for (auto& code : button_codes)
        code = -1;
}

// Coin or start actions bound to an axis get -1 here; update notices those by comparing levels,
// without the event watch.
void input_controller::cache_button_codes()
{
    for (std::size_t i = 0; i < 4; ++i)
        button_codes[i] = code_if(controller_profile[pulse_actions[i]], binding_kind::button);
}

// Scales each side of the rest position separately to -1..1, then applies a dead zone of 0.15.
// With rest 0, a raw 16384 is about 0.5 and returns (0.5 - 0.15) / 0.85, about 0.41.
float input_controller::read_axis(int axis) const
{
    if (axis < 0 || axis > 5 || !gamepad)
        return 0.0f;
    const float raw = SDL_GetGamepadAxis(gamepad, static_cast<SDL_GamepadAxis>(axis));
    const float rest = static_cast<float>(axis_rest[axis]);
    float x;
    // The divisor is zero only for a rest of -32768, and no raw value lies below that, so this
    // branch is not entered then.
    if (raw < rest) {
        x = (raw - rest) / (rest + 32768.0f);
    } else {
        // A rest at the top leaves no travel upwards, and the division below would be by zero.
        if (axis_rest[axis] == 32767)
            return 0.0f;
        x = (raw - rest) / (32767.0f - rest);
    }
    x = std::clamp(x, -1.0f, 1.0f);
    const float magnitude = std::fabs(x);
    if (magnitude <= 0.15f)
        return 0.0f;
    // Rescaling what is left beyond the dead zone lets the level grow from 0 instead of jumping to
    // 0.15, and still reach 1.
    return std::copysign((magnitude - 0.15f) / 0.85f, x);
}

// Returns a level from 0 to 1, not a yes or no. An axis binding reads one half: at -0.6 the
// negative direction gives 0.6 and the positive gives 0. The D-pad twin counts as a full 1, and
// the larger of the two wins.
float input_controller::is_action_down(input_action action) const
{
    const input_binding& b = controller_profile[action];
    auto button_down = [this](const input_binding& binding) {
        return binding.kind == binding_kind::button && binding.code >= 0 && binding.code <= max_button_code &&
               SDL_GetGamepadButton(gamepad, static_cast<SDL_GamepadButton>(binding.code));
    };
    const float twin = button_down(dpad_twin_binding(action, b)) ? 1.0f : 0.0f;
    float level = 0.0f;
    if (b.kind == binding_kind::button) {
        level = button_down(b) ? 1.0f : 0.0f;
    } else if (b.kind == binding_kind::axis) {
        const float x = read_axis(b.code);
        level = std::max(b.direction < 0 ? -x : x, 0.0f);
    }
    return std::max(twin, level);
}

float input_controller::gamepad_level(input_action action) const { return gamepad ? is_action_down(action) : 0.0f; }

float input_controller::key_level(input_action action, const bool* keys) const
{
    return key_down(keyboard_profile[action], keys) ? 1.0f : 0.0f;
}

// A held key counts as 1, so it outweighs a partly pressed trigger or stick on the same action.
float input_controller::action_level(input_action action, const bool* keys) const
{
    return std::max(gamepad_level(action), key_level(action, keys));
}

// Records presses as they arrive, so a tap that begins and ends between two updates still makes a
// pulse. Key repeats are skipped, or holding a coin key would keep inserting coins; buttons count
// only from the pad in use.
bool input_controller::event_watch(const SDL_Event& event)
{
    if (event.type == SDL_EVENT_KEY_DOWN) {
        if (!event.key.repeat) {
            for (std::size_t i = 0; i < 4; ++i) {
                if (key_codes[i].load(std::memory_order_relaxed) == static_cast<std::int32_t>(event.key.scancode))
                    pending_press[i].store(true, std::memory_order_relaxed);
            }
        }
    } else if (event.type == SDL_EVENT_GAMEPAD_BUTTON_DOWN) {
        if (static_cast<std::int32_t>(event.gbutton.which) == joystick_id.load(std::memory_order_relaxed)) {
            for (std::size_t i = 0; i < 4; ++i) {
                if (button_codes[i].load(std::memory_order_relaxed) == event.gbutton.button)
                    pending_press[i].store(true, std::memory_order_relaxed);
            }
        }
    } else if (mouse_gun.load(std::memory_order_relaxed) &&
               (event.type == SDL_EVENT_MOUSE_MOTION || event.type == SDL_EVENT_MOUSE_BUTTON_DOWN ||
                event.type == SDL_EVENT_MOUSE_BUTTON_UP)) {
        mouse_activity.store(true, std::memory_order_relaxed);
    }
    return true;
}

// Call once per frame, as pulse lengths, steering ramps and rumble timing are counted in calls.
// Without a pad it searches again every 60 frames.
void input_controller::update()
{
    std::lock_guard lock(input_device_mutex());
    if (!opened)
        return;
    if (gamepad && !SDL_GamepadConnected(gamepad)) {
        std::printf("Input controller disconnected\n");
        std::fflush(stdout);
        close_gamepad();
    }
    if (!gamepad && frame_count % 60 == 0)
        find_gamepad();
    ++frame_count;
    audio_rumble_step();

    bool blocked;
    if (SDL_GetKeyboardFocus() || SDL_GetMouseFocus()) {
        focus_flag = true;
        // Suppressed input blocks the controls but still reports focus, so the two conditions stay
        // distinct for callers of input_has_focus.
        blocked = input_suppressed;
    } else {
        focus_flag = false;
        blocked = true;
    }
    const bool* keys = SDL_GetKeyboardState(nullptr);

    for (std::size_t i = 0; i < 4; ++i) {
        const bool down = action_pressed(pulse_actions[i], keys);
        // The flag is emptied even while blocked, so a coin press made then does not fire once
        // input returns; was_down is kept up to date for the same reason.
        const bool pressed = pending_press[i].exchange(false, std::memory_order_relaxed);
        // The count is set, not added to, so an event and a level change from the same press in
        // one frame give a single pulse.
        if (!blocked && (pressed || (down && !was_down[i])))
            pulse_frames[i] = pulse_length[i];
        was_down[i] = down;
    }
    if (blocked) {
        state = neutral_cabinet_input_state;
        steer_keyboard = 0.0f;
        pulse_frames.fill(0);
        mouse_is_source = false;
        mouse_activity.store(false, std::memory_order_relaxed);
        // The partner's frames go on: an unfocused machine plays neutral controls in the exchange.
        exchange_netplay_inputs(*this, state);
        return;
    }
    sample_controls(keys);
    if (mouse_gun.load(std::memory_order_relaxed))
        light_gun_step(keys);
    // Reads the state just sampled, so it has to follow sample_controls.
    frame_rumble_step();
    exchange_netplay_inputs(*this, state);
    // Counting down after sampling gives the full length: a coin pulse set to 2 shows in this
    // update, drops to 1, shows in the next and then ends.
    for (std::uint8_t& frames : pulse_frames) {
        if (frames)
            --frames;
    }
}

// Rewrites the whole record from current levels and pulse counts. A held steering key ramps by
// 0.08 per update, reaching full lock from the centre in about 13, since a key has no partial
// travel of its own.
void input_controller::sample_controls(const bool* keys)
{
    const bool left = key_down(keyboard_profile[steer_left], keys);
    const bool right = key_down(keyboard_profile[steer_right], keys);
    if (left && !right)
        steer_keyboard = approach(steer_keyboard, -1.0f, 0.08f);
    else if (right && !left)
        steer_keyboard = approach(steer_keyboard, 1.0f, 0.08f);
    else
        steer_keyboard = approach(steer_keyboard, 0.0f, 0.12f);

    float wheel = gamepad ? is_action_down(steer_right) - is_action_down(steer_left) : 0.0f;
    // Either steering key takes the wheel over from the pad; with both held, the ramp heads for
    // the centre.
    if (left || right)
        wheel = steer_keyboard;
    // Centre 2048 plus or minus 1408 gives the range 640 to 3456; a wheel of -0.5 gives 1344.
    state.steering = static_cast<std::uint16_t>(std::clamp(std::lroundf(wheel * 1408.0f + 2048.0f), 640L, 3456L));
    state.accelerator = static_cast<std::uint16_t>(std::lroundf(action_level(gas, keys) * 1552.0f));
    state.brake = static_cast<std::uint16_t>(std::lroundf(action_level(brake, keys) * 1552.0f));

    auto level = [&](input_action action) { return action_level(action, keys); };
    state.p1_x = stick(level(p1_right), level(p1_left));
    state.p1_y = stick(level(p1_down), level(p1_up));
    state.right_x = stick(level(right_right), level(right_left));
    state.right_y = stick(level(right_down), level(right_up));
    state.p2_x = stick(level(p2_right), level(p2_left));
    state.p2_y = stick(level(p2_down), level(p2_up));

    state.coin1 = pulse_frames[0] != 0;
    state.coin2 = pulse_frames[1] != 0;
    state.start1 = pulse_frames[2] != 0;
    state.start2 = pulse_frames[3] != 0;

    auto pressed = [&](input_action action) { return action_pressed(action, keys); };
    state.service = pressed(service);
    const bool test_down = pressed(test);
    // Flips only on a new press, so holding the key does not flicker the switch. The latch keeps
    // following presses while the toggle is disabled; only its appearance in the state is
    // withheld.
    if (test_down && !test_was_down)
        test_latched = !test_latched;
    test_was_down = test_down;
    state.test = test_toggle_enabled.load(std::memory_order_relaxed) && test_latched;

    state.shift_down = pressed(shift_down);
    state.shift_up = pressed(shift_up);
    state.view1 = pressed(view1);
    state.view2 = pressed(view2);
    state.view3 = pressed(view3);
    state.view4 = pressed(view4);

    // Clearing first keeps the slots that no action fills at false.
    state.p1_buttons = {};
    state.p1_buttons[0] = pressed(p1_action1);
    state.p1_buttons[1] = pressed(p1_action2);
    state.p1_buttons[2] = pressed(p1_action3);
    if (pedal_on_space) {
        // The pedal on Space becomes button 3; button 2 is the gun's reload.
        state.p1_buttons[1] = false;
        state.p1_buttons[2] = pressed(p1_action2);
    }
    // Gives action 3 a slot of its own, which matters when the pedal has just taken over slot 2
    // from it.
    if (lightgun_game)
        state.p1_buttons[3] = pressed(p1_action3);
    state.p2_buttons = {};
    state.p2_buttons[0] = pressed(p2_action1);
    state.p2_buttons[1] = pressed(p2_action2);
    state.p2_buttons[2] = pressed(p2_action3);
}
