#pragma once
// One session's controls: keyboard, one SDL gamepad and, in gun games, the mouse, sampled once per
// emulated frame into a cabinet_input_state. Sessions call every operation on their own thread; only
// the SDL event watch runs elsewhere, on the thread that pumps SDL events.
#include <array>
#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>

#include "input/cabinet_input_state.h"
#include "input/input_bindings.h"
#include "input/netplay_link_state.h"
#include "input/rumble.h"
#include "net/netplay_link.h"

union SDL_Event;
struct SDL_Gamepad;

// Process-wide: held by the controller while it opens, closes, reloads or samples devices, and by the
// render thread's event pump for a whole pump, so close never removes the watch during a callback.
std::mutex& input_device_mutex();

// Whether a window had keyboard or mouse focus at the last update (true until the first one).
bool input_has_focus();

class input_controller : public netplay_link_endpoint {
public:
    input_controller();
    input_controller(const input_controller&) = delete;
    input_controller& operator=(const input_controller&) = delete;
    ~input_controller();

    // False only when SDL's gamepad subsystem cannot start.
    bool open(const std::string& game_key);
    void close();
    void reload_mappings();
    void update();

    // One command from outside the frame step; durations run 1..2000 ms.
    void rumble(std::uint16_t low, std::uint16_t high, std::uint32_t duration_ms);
    bool rumble_raw(std::uint16_t low, std::uint16_t high, std::uint32_t duration_ms);
    void set_continuous_rumble(std::uint16_t low, std::uint16_t high);

    // The netplay link, all on the session's thread (netplay_end_frame and netplay_say_goodbye
    // come from the shell's main thread, which runs the session there).
    bool open_netplay_link();
    void close_netplay_link();
    // Every frame: sends `state`, merges it with the peer's, and leaves the result in the controller's state.
    static void exchange_netplay_inputs(input_controller& controller, cabinet_input_state& state);
    void send_netplay_input(const cabinet_input_state& record, bool leaving);
    bool receive_netplay_packets();
    void wait_for_peer_input(std::uint32_t frame);
    void netplay_frame_check() override;
    void send_netplay_goodbye() override;

    // The open gamepad; null while none is open.
    SDL_Gamepad* gamepad = nullptr;
    cabinet_input_state state;
    // Set by the session before every update while the output window's overlay menu is open.
    bool input_suppressed = false;
    // The Model 2 session may switch the test latch's effect off from its worker thread.
    std::atomic<bool> test_toggle_enabled{true};
    // x, y, width, height of the picture in the output window, then the window's size, in window
    // pixels; all zero until a session knows them.
    std::array<std::int32_t, 6> picture_rect{};

    bool event_watch(const SDL_Event& event);

    // Called from inside open and update, or on the session's thread; they take no lock.
    void find_gamepad();
    bool open_gamepad(std::uint32_t joystick);
    bool open_gamepad_if_supported(std::uint32_t joystick);
    void cache_button_codes();
    // -1..1 past a 15 % dead zone, measured from the axis's value when the gamepad opened.
    float read_axis(int axis) const;
    // 0..1 from the gamepad alone; an action counts as pressed from 0.5.
    float is_action_down(input_action action) const;
    float gamepad_level(input_action action) const;
    float key_level(input_action action, const bool* keys) const;
    float action_level(input_action action, const bool* keys) const;

private:
    void close_gamepad();
    void derive_keyboard_profile();
    void clear_rumble_levels();
    bool action_pressed(input_action action, const bool* keys) const { return action_level(action, keys) >= 0.5f; }

    void audio_rumble_step();
    void frame_rumble_step();
    void sample_controls(const bool* keys);
    void light_gun_step(const bool* keys);

    input_mapping mapping;
    std::string game;
    input_profile keyboard_profile;
    input_profile controller_profile;
    std::array<std::int32_t, 6> axis_rest{};

    rumble_profile rumble_state;
    std::uint16_t drive_low = 0, drive_high = 0;
    std::uint16_t sent_low = 0, sent_high = 0;
    std::uint16_t audio_low = 0, audio_high = 0;
    std::uint64_t audio_until = 0;
    std::uint64_t sent_at = 0;
    bool rumble_supported = false;
    bool rumble_error_reported = false;

    std::atomic<std::int32_t> joystick_id{0};
    float steer_keyboard = 0.0f;
    std::uint64_t frame_count = 0;
    std::array<std::uint8_t, 4> pulse_frames{};
    std::array<bool, 4> was_down{};
    std::array<std::atomic<bool>, 4> pending_press{};
    std::array<std::atomic<std::int32_t>, 4> key_codes{};
    std::array<std::atomic<std::int32_t>, 4> button_codes{};
    std::atomic<bool> mouse_activity{false};
    bool test_latched = false;
    bool test_was_down = false;
    std::atomic<bool> mouse_gun{false};
    bool lightgun_game = false;
    bool pedal_on_space = false;
    bool mouse_is_source = false;
    bool watch_installed = false;
    bool opened = false;

    netplay_link_state netplay;
};

// Gun games aimed with the mouse.
bool is_lightgun_game(std::string_view game);
