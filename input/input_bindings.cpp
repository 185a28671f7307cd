/*
 * Holds the action table and the rules that turn stored bindings into the profile a game is played
 * with. A keyboard profile starts from the general one, takes a built-in change for certain games
 * and then the game's own overrides. A controller profile starts from the device's general
 * profile, or the defaults, and then takes the game's overrides for the same GUID. In an override
 * layer the inherit kind keeps whatever the layer below chose, so new game entries start filled
 * with it. The remaining functions check text fields, copy overrides between games and word
 * bindings for display.
 */
#include "input/input_bindings.h"

#include <SDL3/SDL_gamepad.h>
#include <SDL3/SDL_keyboard.h>

#include <algorithm>
#include <cstdlib>
#include <limits>

namespace {

using enum input_action;

// Each index must equal the enum value of its action, because find_input_action casts it straight
// back: p2_action3, the last enumerator, is 33. A wrong index would tie a key word to another
// action.
constexpr std::array<input_action_row, input_action_count> action_table{{
    {0, "coin1", "Cabinet - Coin 1"},
    {1, "coin2", "Cabinet - Coin 2"},
    {2, "start1", "Cabinet - Start 1"},
    {3, "start2", "Cabinet - Start 2"},
    {4, "service", "Cabinet - Service"},
    {5, "test", "Cabinet - Test"},
    {6, "steer_left", "Driving - Steer left"},
    {7, "steer_right", "Driving - Steer right"},
    {8, "gas", "Driving - Accelerator"},
    {9, "brake", "Driving - Brake"},
    {10, "shift_down", "Driving - Shift down"},
    {11, "shift_up", "Driving - Shift up"},
    {12, "view1", "Driving - View 1"},
    {13, "view2", "Driving - View 2"},
    {14, "view3", "Driving - View 3"},
    {15, "view4", "Driving - View 4"},
    {16, "p1_left", "Player 1 - Left"},
    {17, "p1_right", "Player 1 - Right"},
    {18, "p1_up", "Player 1 - Up"},
    {19, "p1_down", "Player 1 - Down"},
    {20, "p1_action1", "Player 1 - Action 1"},
    {21, "p1_action2", "Player 1 - Action 2"},
    {22, "p1_action3", "Player 1 - Action 3"},
    {23, "right_left", "Right stick - Left"},
    {24, "right_right", "Right stick - Right"},
    {25, "right_up", "Right stick - Up"},
    {26, "right_down", "Right stick - Down"},
    {27, "p2_left", "Player 2 - Left"},
    {28, "p2_right", "Player 2 - Right"},
    {29, "p2_up", "Player 2 - Up"},
    {30, "p2_down", "Player 2 - Down"},
    {31, "p2_action1", "Player 2 - Action 1"},
    {32, "p2_action2", "Player 2 - Action 2"},
    {33, "p2_action3", "Player 2 - Action 3"},
}};

constexpr input_binding key(std::int32_t code) { return {binding_kind::key, code, 0}; }
constexpr input_binding button(std::int32_t code) { return {binding_kind::button, code, 0}; }
constexpr input_binding axis(std::int32_t code, std::int32_t direction) { return {binding_kind::axis, code, direction}; }
// Differs from a default-constructed binding: kind none leaves an action unmapped, while inherit
// defers to the layer below.
constexpr input_binding inherit_binding{binding_kind::inherit, -1, 0};

// Linear search by a string member, given as a member pointer so that one helper serves both GUIDs
// and game keys. The first match wins, end() means no match, and a const list yields a const
// iterator.
template <typename List>
auto find_by(List& list, std::string_view text, auto member)
{
    return std::find_if(list.begin(), list.end(), [&](const auto& entry) { return entry.*member == text; });
}

// Lays one profile over another in place. An override of kind none is copied too, which is how a
// game can unmap an action that the general profile maps.
void copy_non_inherit(input_profile& target, const input_profile& overrides)
{
    for (std::size_t i = 0; i < input_action_count; ++i) {
        if (overrides.bindings[i].kind != binding_kind::inherit)
            target.bindings[i] = overrides.bindings[i];
    }
}

// An unset variable compares as the empty string, so a caller that must tell unset from empty has
// to call getenv itself, as map_local_controls_to_player2 does.
bool env_is(const char* name, std::initializer_list<std::string_view> values)
{
    const char* value = std::getenv(name);
    std::string_view text = value ? value : "";
    return std::find(values.begin(), values.end(), text) != values.end();
}

} // namespace

const std::array<input_action_row, input_action_count>& input_actions() { return action_table; }

// Matches the whole word, case included; an unknown word gives nullopt, not a default action.
std::optional<input_action> find_input_action(std::string_view key)
{
    for (const input_action_row& row : action_table) {
        if (key == row.key)
            return static_cast<input_action>(row.index);
    }
    return std::nullopt;
}

// Accepts an optional minus and decimal digits only: a plus sign, a space, a lone minus or empty
// text gives nullopt.
std::optional<std::int32_t> parse_int_field(std::string_view text)
{
    bool negative = !text.empty() && text.front() == '-';
    if (negative)
        text.remove_prefix(1);
    if (text.empty())
        return std::nullopt;
    std::int64_t value = 0;
    for (char c : text) {
        if (c < '0' || c > '9')
            return std::nullopt;
        value = value * 10 + (c - '0');
        // Lets the magnitude reach 2147483648, one above the positive limit, so that "-2147483648"
        // still parses. Checking after every digit also keeps the 64-bit value from overflowing on
        // long input.
        if (value > std::int64_t{std::numeric_limits<std::int32_t>::max()} + 1)
            return std::nullopt;
    }
    if (negative)
        value = -value;
    // Catches the one value that the loop lets through too far: 2147483648 without a minus sign.
    if (value > std::numeric_limits<std::int32_t>::max())
        return std::nullopt;
    return static_cast<std::int32_t>(value);
}

// Tests explicit character ranges, so the result does not depend on the locale; capitals, spaces
// and hyphens are refused.
bool is_valid_key_name(std::string_view text)
{
    return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_';
    });
}

// The target must be a real key, but an empty source is allowed: the copy functions take it as a
// request to reset the target to all-inherit. Copying a game onto itself is refused.
bool is_valid_other_game(std::string_view target, std::string_view source)
{
    return is_valid_key_name(target) && (source.empty() || (is_valid_key_name(source) && source != target));
}

// An empty result means the scancode is not reserved, so callers can test and display with one
// call.
std::string reserved_key_description(std::int32_t scancode)
{
    if (scancode == SDL_SCANCODE_P)
        return "pause or resume emulation";
    if (scancode == SDL_SCANCODE_ESCAPE)
        return "return to the arcade selector";
    return {};
}

// Several actions share a code on purpose of reach: code 80 drives steer_left, right_left and
// p2_left together, so one key press raises all three levels.
input_profile default_keyboard_profile()
{
    input_profile p;
    p[coin1] = key(34);
    p[coin2] = key(35);
    p[start1] = key(30);
    p[start2] = key(31);
    p[service] = key(38);
    p[test] = key(59);
    p[steer_left] = key(80);
    p[steer_right] = key(79);
    p[gas] = key(82);
    p[brake] = key(81);
    p[shift_down] = key(29);
    p[shift_up] = key(27);
    p[view1] = key(25);
    p[view2] = key(5);
    p[view3] = key(17);
    p[view4] = key(10);
    p[p1_left] = key(4);
    p[p1_right] = key(7);
    p[p1_up] = key(26);
    p[p1_down] = key(22);
    p[p1_action1] = key(29);
    p[p1_action2] = key(27);
    p[p1_action3] = key(6);
    p[right_left] = key(80);
    p[right_right] = key(79);
    p[right_up] = key(82);
    p[right_down] = key(81);
    p[p2_left] = key(80);
    p[p2_right] = key(79);
    p[p2_up] = key(82);
    p[p2_down] = key(81);
    p[p2_action1] = key(29);
    p[p2_action2] = key(27);
    p[p2_action3] = key(6);
    return p;
}

input_profile default_controller_profile()
{
    input_profile p; // Player 2 and the unlisted cabinet buttons stay unmapped
    p[coin1] = button(4);
    p[start1] = button(6);
    p[steer_left] = axis(0, -1);
    p[steer_right] = axis(0, 1);
    p[gas] = axis(5, 1);
    p[brake] = axis(4, 1);
    p[shift_down] = button(9);
    p[shift_up] = button(10);
    p[view1] = button(1);
    p[view2] = button(2);
    p[view3] = button(3);
    p[view4] = button(0);
    p[p1_left] = axis(0, -1);
    p[p1_right] = axis(0, 1);
    p[p1_up] = axis(1, -1);
    p[p1_down] = axis(1, 1);
    p[p1_action1] = button(0);
    p[p1_action2] = button(1);
    p[p1_action3] = button(2);
    p[right_left] = axis(2, -1);
    p[right_right] = axis(2, 1);
    p[right_up] = axis(3, -1);
    p[right_down] = axis(3, 1);
    return p;
}

input_profile make_inherit_profile()
{
    input_profile p;
    p.bindings.fill(inherit_binding);
    return p;
}

// Leaves the controller and game lists empty; a pad still gets bindings, because
// general_controller_profile_or_default supplies the defaults for an unlisted GUID.
input_mapping make_default_mapping()
{
    input_mapping mapping;
    mapping.keyboard = default_keyboard_profile();
    return mapping;
}

// A new entry is all inherit, so merely asking for it does not alter what the game plays with.
input_profile& game_input_overrides::controller_profile(std::string_view guid)
{
    auto it = find_by(controllers, guid, &device_profile::guid);
    if (it != controllers.end())
        return it->profile;
    controllers.push_back({std::string(guid), make_inherit_profile()});
    return controllers.back().profile;
}

// Returns a copy and never adds an entry, so reading the profile of an unknown pad leaves the
// configuration unchanged.
input_profile input_mapping::general_controller_profile_or_default(std::string_view guid) const
{
    auto it = find_by(controllers, guid, &device_profile::guid);
    return it != controllers.end() ? it->profile : default_controller_profile();
}

game_input_overrides& input_mapping::game_overrides(std::string_view game)
{
    auto it = find_by(games, game, &game_input_overrides::game);
    if (it != games.end())
        return *it;
    games.push_back({std::string(game), make_inherit_profile(), {}});
    return games.back();
}

// A new entry starts from the defaults and not from inherit, because the general profile is the
// bottom layer and has nothing below it to fall back on.
input_profile& input_mapping::general_controller_profile(std::string_view guid)
{
    auto it = find_by(controllers, guid, &device_profile::guid);
    if (it != controllers.end())
        return it->profile;
    controllers.push_back({std::string(guid), default_controller_profile()});
    return controllers.back().profile;
}

// Replaces the target's whole keyboard layer. An empty source, or one without an entry, leaves the
// target all inherit and still returns true; false means only that a key was refused.
bool input_mapping::copy_keyboard_overrides(std::string_view target, std::string_view source)
{
    if (!is_valid_other_game(target, source))
        return false;
    input_profile profile = make_inherit_profile();
    if (!source.empty()) {
        auto it = find_by(games, source, &game_input_overrides::game);
        if (it != games.end())
            profile = it->keyboard;
    }
    // The source was copied by value first because game_overrides may append to games, which can
    // move the entries and invalidate the iterator into the source.
    game_overrides(target).keyboard = profile;
    return true;
}

// Replaces one device's layer and leaves the target's keyboard and other devices alone. A source
// without this GUID resets the target's layer for it to all inherit.
bool input_mapping::copy_controller_overrides(std::string_view target, std::string_view source,
                                              std::string_view guid)
{
    if (!is_valid_other_game(target, source) || guid.empty())
        return false;
    input_profile profile = make_inherit_profile();
    if (!source.empty()) {
        auto game = find_by(games, source, &game_input_overrides::game);
        if (game != games.end()) {
            auto device = find_by(game->controllers, guid, &device_profile::guid);
            if (device != game->controllers.end())
                profile = device->profile;
        }
    }
    // As with the keyboard copy, the profile is held by value here because both calls can grow a
    // vector.
    game_overrides(target).controller_profile(guid) = profile;
    return true;
}

// Gives the D-pad button that works beside a stick binding. The twin exists only while the action
// keeps the listed axis and direction: p1_left on axis 0, direction -1, yields D-pad left, but
// p1_left on axis 2 yields an unmapped binding.
input_binding dpad_twin_binding(input_action action, const input_binding& controller_binding)
{
    struct twin {
        input_action action;
        std::int32_t axis;
        std::int32_t direction;
        std::int32_t button;
    };
    static constexpr twin twins[] = {
        {steer_left, 0, -1, SDL_GAMEPAD_BUTTON_DPAD_LEFT}, {p1_left, 0, -1, SDL_GAMEPAD_BUTTON_DPAD_LEFT},
        {steer_right, 0, 1, SDL_GAMEPAD_BUTTON_DPAD_RIGHT}, {p1_right, 0, 1, SDL_GAMEPAD_BUTTON_DPAD_RIGHT},
        {p1_up, 1, -1, SDL_GAMEPAD_BUTTON_DPAD_UP}, {p1_down, 1, 1, SDL_GAMEPAD_BUTTON_DPAD_DOWN},
    };
    if (controller_binding.kind == binding_kind::axis) {
        for (const twin& t : twins) {
            if (t.action == action && t.axis == controller_binding.code && t.direction == controller_binding.direction)
                return button(t.button);
        }
    }
    return {};
}

// Layers apply in order, later ones winning: general keyboard, the Space change, then the game's
// overrides. If the override for p1_action2 is inherit, the Space key stays, not the general key.
input_profile apply_game_input_adjustments(const input_mapping& mapping, std::string_view game)
{
    if (game.empty())
        return mapping.keyboard;
    input_profile profile = mapping.keyboard;
    // The Time Crisis pedal sits on Space; an explicit override below still wins.
    if (game == "timecris" || (game.size() > 9 && game.starts_with("timecrisis")))
        profile[p1_action2] = key(SDL_SCANCODE_SPACE);
    auto it = find_by(mapping.games, game, &game_input_overrides::game);
    if (it != mapping.games.end())
        copy_non_inherit(profile, it->keyboard);
    return profile;
}

// Works on the finished keyboard profile, after game overrides, and replaces the player 1, driving
// and first coin and start bindings with player 2's.
void map_local_controls_to_player2(input_profile& profile)
{
    // Only for two cabinets sharing one keyboard on one computer.
    if (!env_is("VELK_CABINET_NODE", {"2"}))
        return;
    // A link variable that is set to anything but empty or "0" turns the copying off; unset, empty
    // and "0" all let it continue.
    if (std::getenv("VELK_INPUT_LINK") && !env_is("VELK_INPUT_LINK", {"", "0"}))
        return;
    static constexpr std::pair<input_action, input_action> copies[] = {
        {coin1, coin2}, {start1, start2},
        {p1_left, p2_left}, {p1_right, p2_right}, {p1_up, p2_up}, {p1_down, p2_down},
        {p1_action1, p2_action1}, {p1_action2, p2_action2}, {p1_action3, p2_action3},
        {steer_left, p2_left}, {steer_right, p2_right}, {gas, p2_up}, {brake, p2_down},
        {shift_down, p2_action1}, {shift_up, p2_action2},
    };
    // No source is also a destination, so the order of the pairs does not matter and player 2's
    // own bindings survive.
    for (auto [destination, source] : copies)
        profile[destination] = profile[source];
}

// An empty game, a game without an entry or a device missing from that entry each leaves the
// general profile as the answer.
input_profile apply_controller_profile(const input_mapping& mapping, std::string_view guid, std::string_view game)
{
    input_profile profile = mapping.general_controller_profile_or_default(guid);
    if (game.empty())
        return profile;
    auto entry = find_by(mapping.games, game, &game_input_overrides::game);
    if (entry == mapping.games.end())
        return profile;
    auto device = find_by(entry->controllers, guid, &device_profile::guid);
    if (device != entry->controllers.end())
        copy_non_inherit(profile, device->profile);
    return profile;
}

// The upper limits are checked before each cast to an SDL enum, so a code such as 600 is worded as
// unknown without asking SDL for its name.
std::string describe_binding(const input_binding& binding)
{
    auto named = [](const char* prefix, const char* name) {
        return std::string(prefix) + (name && *name ? name : "Unknown");
    };
    switch (binding.kind) {
    case binding_kind::key:
        if (binding.code > max_key_code)
            return "Unknown key";
        return named("Key ", SDL_GetScancodeName(static_cast<SDL_Scancode>(binding.code)));
    case binding_kind::button:
        if (binding.code > max_button_code)
            return "Unknown button";
        return named("Button ", SDL_GetGamepadStringForButton(static_cast<SDL_GamepadButton>(binding.code)));
    case binding_kind::axis:
        if (binding.code > max_axis_code)
            return "Unknown axis";
        return named("Axis ", SDL_GetGamepadStringForAxis(static_cast<SDL_GamepadAxis>(binding.code))) +
               (binding.direction < 0 ? " -" : " +");
    case binding_kind::inherit:
        return "Use General mapping";
    default:
        return "Not mapped";
    }
}
