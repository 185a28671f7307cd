#pragma once
// The 34 cabinet actions every board reads, the bindings that tie them to keys, gamepad buttons and
// gamepad axis halves, the whole input configuration and the rules that give a game its profiles.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

enum class input_action : std::uint8_t {
    coin1, coin2, start1, start2, service, test,
    steer_left, steer_right, gas, brake, shift_down, shift_up,
    view1, view2, view3, view4,
    p1_left, p1_right, p1_up, p1_down, p1_action1, p1_action2, p1_action3,
    right_left, right_right, right_up, right_down,
    p2_left, p2_right, p2_up, p2_down, p2_action1, p2_action2, p2_action3,
};

inline constexpr std::size_t input_action_count = 34;

struct input_action_row {
    std::uint8_t index;
    const char* key;   // the word used in input.ini
    const char* label; // what the controls screens show
};

const std::array<input_action_row, input_action_count>& input_actions();
constexpr std::size_t action_index(input_action action) { return static_cast<std::uint8_t>(action); }
std::optional<input_action> find_input_action(std::string_view key);

enum class binding_kind : std::uint8_t { none = 0, key = 1, button = 2, axis = 3, inherit = 4 };

struct input_binding {
    binding_kind kind = binding_kind::none;
    std::int32_t code = -1;
    std::int32_t direction = 0; // -1 or +1 for an axis half, else 0

    bool operator==(const input_binding&) const = default;
};

inline constexpr std::int32_t max_key_code = 511;
inline constexpr std::int32_t max_button_code = 25;
inline constexpr std::int32_t max_axis_code = 5;

struct input_profile {
    std::array<input_binding, input_action_count> bindings{};

    input_binding& operator[](input_action action) { return bindings[action_index(action)]; }
    const input_binding& operator[](input_action action) const { return bindings[action_index(action)]; }
    bool operator==(const input_profile&) const = default;
};

struct device_profile {
    std::string guid; // 32 hexadecimal digits of the joystick GUID
    input_profile profile;

    bool operator==(const device_profile&) const = default;
};

struct game_input_overrides {
    std::string game;
    input_profile keyboard;
    std::vector<device_profile> controllers;

    // Found or appended all-inherit; the reference is valid until the next append to this list.
    input_profile& controller_profile(std::string_view guid);
    bool operator==(const game_input_overrides&) const = default;
};

struct input_mapping {
    input_profile keyboard;
    std::vector<device_profile> controllers;
    std::vector<game_input_overrides> games;

    input_profile general_controller_profile_or_default(std::string_view guid) const;
    // Found or appended; the references are valid until the next append to the same list.
    game_input_overrides& game_overrides(std::string_view game);
    input_profile& general_controller_profile(std::string_view guid);
    bool copy_keyboard_overrides(std::string_view target, std::string_view source);
    bool copy_controller_overrides(std::string_view target, std::string_view source, std::string_view guid);
    // Writes input.ini at its usual place.
    bool save() const;

    bool operator==(const input_mapping&) const = default;
};

std::optional<std::int32_t> parse_int_field(std::string_view text);
bool is_valid_key_name(std::string_view text);
bool is_valid_other_game(std::string_view target, std::string_view source);
// Scancodes the running cabinet keeps for itself: P pauses, Escape leaves the game.
std::string reserved_key_description(std::int32_t scancode);

input_profile default_keyboard_profile();
input_profile default_controller_profile();
input_profile make_inherit_profile();
input_mapping make_default_mapping();

input_binding dpad_twin_binding(input_action action, const input_binding& controller_binding);
input_profile apply_game_input_adjustments(const input_mapping& mapping, std::string_view game);
void map_local_controls_to_player2(input_profile& profile);
input_profile apply_controller_profile(const input_mapping& mapping, std::string_view guid, std::string_view game);

std::string describe_binding(const input_binding& binding);
