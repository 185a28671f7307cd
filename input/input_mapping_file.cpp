/*
 * Turns input.ini text into an input_mapping and back again. Reading starts from the default
 * mapping and applies one key=value line at a time, so a rejected line leaves the earlier binding
 * in place. The shape of a key picks its key_form, which decides both the values it may take and
 * the profile that receives the binding. Writing walks the action table once per profile and hands
 * the whole text to the background saver. A load asks that saver for unwritten bytes before it
 * opens the file, so a queued save is already visible to it.
 */
#include "input/input_mapping_file.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <system_error>

#include "config/paths.h"
#include "platform/background_saver.h"

namespace {

// The form answers two questions about a line: keyboard or controller limits the kinds of binding
// it accepts, and general or per-game decides whether "inherit" is allowed.
enum class key_form { keyboard, controller, game_keyboard, game_controller };

bool is_game_form(key_form form) { return form == key_form::game_keyboard || form == key_form::game_controller; }
bool is_keyboard_form(key_form form) { return form == key_form::keyboard || form == key_form::game_keyboard; }

// Shared by reading and by the per-game write filter, so an override refused here on load is not
// written out either.
bool valid_keyboard_key(std::int32_t code)
{
    return code >= 0 && code <= max_key_code && code != 19 && code != 41;
}

bool valid_button(std::int32_t code) { return code >= 0 && code <= max_button_code; }

bool valid_axis(std::int32_t code, std::int32_t direction)
{
    return code >= 0 && code <= max_axis_code && (direction == -1 || direction == 1);
}

// An empty result means the line is to be ignored, which differs from "none": that yields a
// default binding and replaces whatever the action had.
std::optional<input_binding> parse_value(std::string_view value, key_form form)
{
    if (value == "none")
        return input_binding{};
    if (value == "inherit") {
        // Only per-game lines may inherit; in a general profile the word is refused and the
        // previous binding stays.
        if (!is_game_form(form))
            return std::nullopt;
        return input_binding{binding_kind::inherit, -1, 0};
    }
    auto split = value.find(':');
    if (split == std::string_view::npos)
        return std::nullopt;
    std::string_view kind = value.substr(0, split);
    std::string_view rest = value.substr(split + 1);
    // For "axis:2:-1" the rest is "2:-1", so number becomes "2" and the direction is read after
    // the second colon. Without a second colon, substr with npos takes the whole rest.
    auto second = rest.find(':');
    std::string_view number = rest.substr(0, second);
    auto code = parse_int_field(number);
    // Negative codes stop here for every kind; the upper limits depend on the kind and are checked
    // below.
    if (!code || *code < 0)
        return std::nullopt;
    if (kind == "key") {
        if (!is_keyboard_form(form) || !valid_keyboard_key(*code))
            return std::nullopt;
        return input_binding{binding_kind::key, *code, 0};
    }
    // From here on only controller forms remain, so a button or axis on a keyboard line is
    // dropped.
    if (is_keyboard_form(form))
        return std::nullopt;
    if (kind == "button") {
        if (!valid_button(*code))
            return std::nullopt;
        return input_binding{binding_kind::button, *code, 0};
    }
    // The npos test must come first, because npos + 1 wraps to 0 and the direction would then be
    // read from the code itself.
    if (kind == "axis" && second != std::string_view::npos) {
        auto direction = parse_int_field(rest.substr(second + 1));
        if (!direction || !valid_axis(*code, *direction))
            return std::nullopt;
        return input_binding{binding_kind::axis, *code, *direction};
    }
    return std::nullopt;
}

// The views point into the text given to parse_key, so a parsed_key must not outlive that line.
struct parsed_key {
    key_form form;
    std::string_view game;
    std::string_view guid;
    input_action action;
};

// Keys are split at dots, so a guid containing one would change the number of parts and could not
// be read back.
bool valid_guid(std::string_view guid) { return !guid.empty() && guid.find('.') == std::string_view::npos; }

// Splits the key at its dots and matches the count and the fixed words: "controller.G.A" has three
// parts, with G as the guid and A as the action, while "game.N.controller.G.A" has five. An
// unknown action rejects the whole key.
std::optional<parsed_key> parse_key(std::string_view key)
{
    std::vector<std::string_view> parts;
    for (std::size_t start = 0;;) {
        auto dot = key.find('.', start);
        // On the last part dot is npos, and substr cuts the oversized count to what is left. The
        // part is stored before the loop ends, so an empty key still gives one empty part, which
        // matches no form.
        parts.push_back(key.substr(start, dot - start));
        if (dot == std::string_view::npos)
            break;
        start = dot + 1;
    }
    parsed_key result{};
    std::string_view action;
    if (parts.size() == 2 && parts[0] == "keyboard") {
        result.form = key_form::keyboard;
        action = parts[1];
    } else if (parts.size() == 3 && parts[0] == "controller" && valid_guid(parts[1])) {
        result.form = key_form::controller;
        result.guid = parts[1];
        action = parts[2];
    } else if (parts.size() == 4 && parts[0] == "game" && is_valid_key_name(parts[1]) && parts[2] == "keyboard") {
        result.form = key_form::game_keyboard;
        result.game = parts[1];
        action = parts[3];
    } else if (parts.size() == 5 && parts[0] == "game" && is_valid_key_name(parts[1]) &&
               parts[2] == "controller" && valid_guid(parts[3])) {
        result.form = key_form::game_controller;
        result.game = parts[1];
        result.guid = parts[3];
        action = parts[4];
    } else {
        return std::nullopt;
    }
    auto found = find_input_action(action);
    if (!found)
        return std::nullopt;
    result.action = *found;
    return result;
}

// Splits at the first equals sign. Nothing is trimmed, so a value with a leading space matches no
// kind and the line is dropped. When a key appears twice, the later valid line wins.
void apply_line(input_mapping& mapping, std::string_view line)
{
    auto equals = line.find('=');
    if (equals == std::string_view::npos)
        return;
    // Both halves are checked before anything is created, so a bad value names no new entry.
    auto parsed = parse_key(line.substr(0, equals));
    if (!parsed)
        return;
    auto binding = parse_value(line.substr(equals + 1), parsed->form);
    if (!binding)
        return;
    switch (parsed->form) {
    case key_form::keyboard:
        mapping.keyboard[parsed->action] = *binding;
        break;
    case key_form::controller:
        mapping.general_controller_profile(parsed->guid)[parsed->action] = *binding;
        break;
    case key_form::game_keyboard:
        mapping.game_overrides(parsed->game).keyboard[parsed->action] = *binding;
        break;
    case key_form::game_controller:
        mapping.game_overrides(parsed->game).controller_profile(parsed->guid)[parsed->action] = *binding;
        break;
    }
}

// An inherit binding gets no line in the file, whereas "none" is kept because it deliberately
// unbinds the action for that game.
bool writable_keyboard_override(const input_binding& b)
{
    return b.kind == binding_kind::none || (b.kind == binding_kind::key && valid_keyboard_key(b.code));
}

bool writable_controller_override(const input_binding& b)
{
    return b.kind == binding_kind::none || (b.kind == binding_kind::button && valid_button(b.code)) ||
           (b.kind == binding_kind::axis && valid_axis(b.code, b.direction));
}

void write_line(std::string& out, const std::string& key, const input_action_row& row, const input_binding& b)
{
    out += key + row.key + "=" + binding_to_text(b) + "\n";
}

// A null keep writes every action. The row supplies both the index into the profile and the name
// used in the file.
void write_profile(std::string& out, const std::string& prefix, const input_profile& profile,
                   bool (*keep)(const input_binding&))
{
    for (const input_action_row& row : input_actions()) {
        const input_binding& b = profile.bindings[row.index];
        if (!keep || keep(b))
            write_line(out, prefix, row, b);
    }
}

std::string mapping_text(const input_mapping& mapping)
{
    std::string out = "# VELK input mappings. Edit through the launcher.\n";
    write_profile(out, "keyboard.", mapping.keyboard, nullptr);
    for (const device_profile& device : mapping.controllers) {
        // The same tests as in parse_key: an entry whose name could not be read back is left out
        // rather than written as a dead line.
        if (valid_guid(device.guid))
            write_profile(out, "controller." + device.guid + ".", device.profile, nullptr);
    }
    for (const game_input_overrides& game : mapping.games) {
        if (!is_valid_key_name(game.game))
            continue;
        std::string prefix = "game." + game.game + ".";
        write_profile(out, prefix + "keyboard.", game.keyboard, writable_keyboard_override);
        for (const device_profile& device : game.controllers) {
            if (valid_guid(device.guid))
                write_profile(out, prefix + "controller." + device.guid + ".", device.profile,
                              writable_controller_override);
        }
    }
    return out;
}

} // namespace

std::string input_mapping_path()
{
    std::filesystem::path base = config_directory();
    if (base.empty())
        return "VELK-input.ini";
    return (base / "VELK" / "input.ini").string();
}

// Produces the text parse_value reads: axis 2 with direction -1 becomes "axis:2:-1". Any direction
// that is not negative is written as 1.
std::string binding_to_text(const input_binding& binding)
{
    switch (binding.kind) {
    case binding_kind::inherit:
        return "inherit";
    case binding_kind::key:
        return "key:" + std::to_string(binding.code);
    case binding_kind::button:
        return "button:" + std::to_string(binding.code);
    case binding_kind::axis:
        return "axis:" + std::to_string(binding.code) + (binding.direction < 0 ? ":-1" : ":1");
    default:
        return "none";
    }
}

input_mapping load_input_mapping_file(const std::string& path)
{
    // Starting from the defaults means an action without a valid line in the file keeps its
    // default binding.
    input_mapping mapping = make_default_mapping();
    // The newest mapping handed to the saver wins over the disk: an edit saved later is in use meanwhile.
    std::unique_ptr<std::istream> source;
    if (const auto waiting = platform::bytes_not_yet_written(std::filesystem::path(path)))
        source = std::make_unique<std::istringstream>(std::string(waiting->begin(), waiting->end()));
    else if (auto file = std::make_unique<std::ifstream>(std::filesystem::path(path), std::ios::binary); *file)
        source = std::move(file);
    else
        return mapping;
    std::string line;
    while (std::getline(*source, line)) {
        // Files edited on Windows end their lines with CR LF.
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        // Tested after the CR is removed, so a blank line with a Windows ending counts as empty
        // too. A comment needs its # in the first column.
        if (line.empty() || line.front() == '#')
            continue;
        apply_line(mapping, line);
    }
    return mapping;
}

input_mapping load_input_mapping() { return load_input_mapping_file(input_mapping_path()); }

bool write_input_mapping(const input_mapping& mapping, const std::string& path)
{
    const std::string text = mapping_text(mapping);
    // Never waits for the folder's lock: a write that cannot be made now leaves the mapping queued for the
    // background saver, which writes it once the folder can be written. A player's input.ini kept as a link into
    // a folder of their own stays a link.
    return platform::save_in_place(std::filesystem::path(path), std::vector<uint8_t>(text.begin(), text.end()),
                                   "Controls kept but not saved yet: they will be saved to " + path +
                                       " once its folder can be written",
                                   {.keep_link = true}, "Could not save controls to " + path);
}

bool input_mapping::save() const { return write_input_mapping(*this, input_mapping_path()); }
