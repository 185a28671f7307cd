// The list panel and the screens drawn with it: the line menu, text entry and key capture.
#include <algorithm>

#include "launcher/launcher_menu_impl.h"
#include "net/online_link.h"

namespace {

// Height of one list row. Drawing and the mouse hit test in choose_line both use it, so a row is
// clicked where it is seen.
constexpr std::int32_t row_pitch = 48;

bool is_window_event(const SDL_Event& event)
{
    return event.type >= SDL_EVENT_WINDOW_FIRST && event.type <= SDL_EVENT_WINDOW_LAST;
}

// Text entry keeps whole UTF-8 characters; the cursor is a byte index on a character boundary.
bool is_continuation(unsigned char c) { return (c & 0xC0) == 0x80; }

// Length of the well-formed character at i, or 0 when the bytes there are not one.
std::size_t utf8_sequence_length(std::string_view s, std::size_t i)
{
    // i must be below s.size(). Lead bytes 0xC0, 0xC1 and those above 0xF4 fall through to 0,
    // because no well-formed character begins with them.
    const unsigned char lead = static_cast<unsigned char>(s[i]);
    std::size_t length = 0;
    std::uint32_t min = 0;
    if (lead < 0x80) return 1;
    if (lead >= 0xC2 && lead <= 0xDF) length = 2, min = 0x80;
    else if (lead >= 0xE0 && lead <= 0xEF) length = 3, min = 0x800;
    else if (lead >= 0xF0 && lead <= 0xF4) length = 4, min = 0x10000;
    else return 0;
    if (i + length > s.size()) return 0;
    // The mask drops the length marker: 0x1F for two bytes, 0x0F for three, 0x07 for four. For C3
    // A9 this gives 3, and the loop makes it 3 * 64 + 0x29 = 233, U+00E9.
    std::uint32_t code = lead & (0x7F >> length);
    for (std::size_t k = 1; k < length; ++k) {
        const unsigned char c = static_cast<unsigned char>(s[i + k]);
        if (!is_continuation(c)) return 0;
        code = (code << 6) | (c & 0x3F);
    }
    // Rejects values written with more bytes than they need, values past the last code point, and
    // surrogates. E0 80 80 decodes to 0, below its minimum of 0x800.
    if (code < min || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return 0;
    return length;
}

} // namespace

// Counts the bytes that begin a character, without checking that the text is well formed. An "a"
// followed by C3 A9 is three bytes but counts as 2.
std::size_t character_count(std::string_view s)
{
    return static_cast<std::size_t>(
        std::count_if(s.begin(), s.end(), [](char c) { return !is_continuation(static_cast<unsigned char>(c)); }));
}

namespace {

// Steps back one byte, then on over continuation bytes to the start of the character. In "a"
// followed by C3 A9, index 3 goes to 1 and 1 goes to 0; 0 stays.
std::size_t previous_boundary(std::string_view s, std::size_t i)
{
    if (i == 0) return 0;
    --i;
    while (i > 0 && is_continuation(static_cast<unsigned char>(s[i]))) --i;
    return i;
}

// The counterpart of previous_boundary: in the same three bytes, 1 goes to 3. An index at or past
// the end gives the size, so the result can always be used with erase or substr.
std::size_t next_boundary(std::string_view s, std::size_t i)
{
    if (i >= s.size()) return s.size();
    ++i;
    while (i < s.size() && is_continuation(static_cast<unsigned char>(s[i]))) ++i;
    return i;
}

// The first max characters of s.
std::string cut_to_characters(const std::string& s, std::size_t max)
{
    // Moves whole characters at a time, so the cut never splits one. A text shorter than max comes
    // back complete.
    std::size_t end = 0;
    for (std::size_t n = 0; n < max && end < s.size(); ++n) end = next_boundary(s, end);
    return s.substr(0, end);
}

// The characters a gamepad can enter. input_text takes one byte at the picked index, so each has
// to be plain ASCII.
constexpr std::string_view pad_characters =
    "abcdefghijklmnopqrstuvwxyz0123456789@._-+ABCDEFGHIJKLMNOPQRSTUVWXYZ!#$%&*?/";
// The D-pad handling in input_text wraps with the literal numbers 74 and 75; when this fails,
// those have to change with the list.
static_assert(pad_characters.size() == 75);

} // namespace

// Draws and presents one complete frame; it keeps no state and handles no input. Rows from first
// up to first + visible are shown, so the caller has to keep the selected row in that range. Which
// rows are greyed comes from the member disabled_rows, not from a parameter.
void launcher_menu::impl::draw_list_panel(const std::string& screen, const std::string& title,
                                          const std::string& prompt, const std::vector<std::string>& rows,
                                          std::int32_t selected, std::int32_t first, std::int32_t visible,
                                          std::int32_t list_top, const std::string& hint) const
{
    const std::int32_t w = width();
    clear_with_bars();
    draw_texture_at(renderer, *owned_text(text(main_font, title, launcher_colours::heading)), 30, 20);
    draw_texture_at(renderer, *owned_text(text(main_font, prompt, launcher_colours::secondary, w - 60)), 30, 58);

    const std::int32_t count = static_cast<std::int32_t>(rows.size());
    const std::int32_t last = std::min(first + visible, count);
    const SDL_Rect clip{54, list_top, w - 96, visible * row_pitch};
    for (std::int32_t i = first; i < last; ++i) {
        // With list_top 116 the third visible row has y = 116 + 11 + 96 = 223. Its highlight
        // covers 214 to 258, which leaves 2 free on each side within the 48 of the row.
        const float y = static_cast<float>(list_top + 11 + (i - first) * row_pitch);
        // disabled_rows holds indices into the whole list, so scrolling does not shift what is
        // greyed.
        const bool disabled = std::find(disabled_rows.begin(), disabled_rows.end(), i) != disabled_rows.end();
        const bool is_selected = i == selected;
        // A disabled row can still be selected; it gets a duller highlight, and choose_line
        // refuses to pick it.
        if (is_selected)
            fill(30, y - 9, static_cast<float>(w - 60), 44,
                 disabled ? launcher_colour{38, 46, 55, 245} : launcher_colours::selection);
        const std::string line = (is_selected ? ">  " : "   ") + rows[static_cast<std::size_t>(i)];
        const launcher_colour colour = disabled      ? launcher_colour{96, 110, 124}
                                       : is_selected ? launcher_colours::heading
                                                     : launcher_colours::body;
        draw_texture_scaled(renderer, *owned_text(text(main_font, line, colour)), 42, y, 1.0f, &clip);
    }
    if (first > 0) {
        const owned_text more(text(main_font, "MORE ABOVE", launcher_colours::secondary));
        draw_texture_at(renderer, *more, static_cast<float>(w - more->width - 34), static_cast<float>(list_top - 27));
    }
    if (last < count) {
        const owned_text more(text(main_font, "MORE BELOW", launcher_colours::secondary));
        draw_texture_at(renderer, *more, static_cast<float>(w - more->width - 34), 656);
    }
    // A screen with its own keys passes a hint; an empty one brings up the standard Move, Open and
    // Back hints.
    if (!hint.empty())
        draw_texture_at(renderer, *owned_text(text(small_or_main(), hint, launcher_colours::secondary)), 30, 680);
    else
        draw_key_hints({{"", "Move", false}, {"A", "Open", false}, {"B", "Back", false}}, 676);
    draw_status_line(false);
    // The record carries the rows as drawn. For a masked entry these are the asterisks that
    // input_text put together, not the typed text.
    present({.screen = screen, .title = title, .prompt = prompt, .hint = hint, .selected = selected, .first_row = first,
             .lines = rows});
}

// Returns the index of the picked line, -1 for the back row, cancel, quit or a failed wait, and -2
// when poll asks to stop. The back row is appended after the lines and takes part in moving and
// scrolling like any other.
std::int32_t launcher_menu::impl::choose_line(const std::string& title, const std::string& prompt,
                                              const std::vector<std::string>& lines, const std::string& back_label,
                                              std::int32_t preselected, const std::function<bool()>& poll,
                                              const std::vector<std::int32_t>& disabled)
{
    disabled_rows = disabled;
    // Empties the list on each way out. input_text and capture_binding draw through the same panel
    // without setting disabled_rows, so a leftover index would grey one of their rows.
    struct clear_disabled {
        std::vector<std::int32_t>& rows;
        ~clear_disabled() { rows.clear(); }
    } clear_on_return{disabled_rows};

    std::vector<std::string> rows = lines;
    rows.push_back(back_label);
    const std::int32_t n = static_cast<std::int32_t>(rows.size());
    const std::int32_t line_count = n - 1;
    // With 5 lines the back row is 5: a preselection of -1 starts there, 2 starts at 2, and 9 is
    // cut to 4, the last line.
    std::int32_t selection = preselected < 0 || line_count == 0 ? n - 1 : std::min(preselected, line_count - 1);

    const std::int32_t w = width();
    std::int32_t prompt_height = 0;
    // The prompt is rendered once just for its wrapped height, with the same width that the panel
    // uses, so that the list starts below it.
    prompt_height = owned_text(text(main_font, prompt, launcher_colours::secondary, w - 60))->height;
    const std::int32_t list_top = std::max(prompt_height + 76, 116);
    // The list has to end by y 652. A prompt 100 high gives list_top 176 and (652 - 176) / 48 = 9
    // rows. Beyond 480 the division would run down to 0 or less, so one row is kept.
    const std::int32_t visible = prompt_height <= 480 ? (652 - list_top) / row_pitch : 1;
    const std::int32_t last_first = std::max(0, n - visible);
    std::int32_t first = 0;
    bool redraw = true;
    stick_stepper stick;

    // Wraps at both ends. The added n is needed because % keeps the sign in C++: with 6 rows, 0 -
    // 1 gives -1, then 5. Page steps larger than the list wrap as well.
    const auto move = [&](std::int32_t d) { selection = ((selection + d) % n + n) % n; };
    // -3: not picked (a disabled row).
    const auto pick = [&]() -> std::int32_t {
        // The selection stays on a disabled row, so the caller of pick has to test for -3 before
        // returning the result.
        if (std::find(disabled_rows.begin(), disabled_rows.end(), selection) != disabled_rows.end()) return -3;
        return selection < line_count ? selection : -1;
    };
    const auto row_under = [&](float x, float y) -> std::int32_t {
        // The test against list_top must come before the division: a point slightly above the list
        // would otherwise be truncated to row 0.
        if (x < 30 || x >= w - 30 || y < list_top || y >= list_top + visible * row_pitch) return -1;
        const std::int32_t row = first + static_cast<std::int32_t>((y - list_top) / row_pitch);
        // The visible area can be taller than a short list; the empty part below the last row
        // counts as no row.
        return row < n ? row : -1;
    };

    for (;;) {
        // Moves the window only as far as needed to contain the selection: with 9 visible rows and
        // first 0, selecting row 9 makes first 1. This runs ahead of drawing, so the key cases
        // need only change the selection.
        if (selection < first) first = selection;
        if (selection >= first + visible) first = selection - visible + 1;
        first = std::clamp(first, 0, last_first);
        if (redraw) {
            redraw = false;
            draw_list_panel("choose_line", title, prompt, rows, selection, first, visible, list_top, "");
        }
        SDL_Event event;
        if (poll) {
            // poll is asked before each wait, and the wait is limited to 100 ms, so a change it
            // reports is noticed without any input.
            if (poll()) return -2;
            if (!wait_event(event, 100)) continue;
        } else if (!wait_event(event)) {
            return -1;
        }
        to_logical(event);
        bool handled = true;
        switch (event.type) {
        case SDL_EVENT_QUIT: return -1;
        case SDL_EVENT_KEY_DOWN:
            // A key held down while this screen opens must not pick a row at once; held arrows do
            // not repeat for the same reason.
            if (event.key.repeat) {
                handled = false;
                break;
            }
            switch (event.key.key) {
            case SDLK_RETURN: case SDLK_SPACE: case SDLK_KP_ENTER: {
                const std::int32_t result = pick();
                if (result != -3) return result;
                handled = false;
                break;
            }
            case SDLK_ESCAPE: return -1;
            case SDLK_HOME: selection = 0; first = 0; break;
            case SDLK_END: selection = n - 1; break;
            case SDLK_PAGEUP: move(-visible); break;
            case SDLK_PAGEDOWN: move(visible); break;
            case SDLK_UP: move(-1); break;
            case SDLK_DOWN: move(1); break;
            default: handled = false; break;
            }
            break;
        case SDL_EVENT_MOUSE_MOTION: {
            const std::int32_t row = row_under(event.motion.x, event.motion.y);
            // Motion within the selected row is left out, which saves a redraw for each small move
            // of the mouse.
            handled = row >= 0 && row != selection;
            if (handled) selection = row;
            break;
        }
        case SDL_EVENT_MOUSE_BUTTON_DOWN: {
            const std::int32_t row =
                event.button.button == SDL_BUTTON_LEFT ? row_under(event.button.x, event.button.y) : -1;
            handled = row >= 0;
            // A click on a disabled row selects it and redraws, but the menu stays open.
            if (handled) {
                selection = row;
                const std::int32_t result = pick();
                if (result != -3) return result;
            }
            break;
        }
        case SDL_EVENT_MOUSE_WHEEL:
            if (event.wheel.y > 0) move(-1);
            else if (event.wheel.y < 0) move(1);
            else handled = false;
            break;
        case SDL_EVENT_GAMEPAD_AXIS_MOTION: {
            const auto [dx, dy] = stick.step(event.gaxis.axis, event.gaxis.value);
            handled = dy != 0;
            if (handled) move(dy);
            break;
        }
        case SDL_EVENT_GAMEPAD_BUTTON_DOWN:
            switch (event.gbutton.button) {
            case SDL_GAMEPAD_BUTTON_SOUTH: case SDL_GAMEPAD_BUTTON_START: {
                const std::int32_t result = pick();
                if (result != -3) return result;
                handled = false;
                break;
            }
            case SDL_GAMEPAD_BUTTON_EAST: return -1;
            case SDL_GAMEPAD_BUTTON_DPAD_UP: move(-1); break;
            case SDL_GAMEPAD_BUTTON_DPAD_DOWN: move(1); break;
            default: handled = false; break;
            }
            break;
        default: handled = handle_gamepad_plug(event) || is_window_event(event); break;
        }
        if (handled) redraw = true;
    }
}

// Growing to the capacity allocates nothing, so the string keeps its buffer and the bytes past the
// former end are covered too.
void wipe_typed_text(std::string& text)
{
    // A string moved from keeps its short-string bytes: overwrite the whole buffer.
    text.resize(text.capacity());
    wipe_secret(text);
}

// Returns the text on Enter or Start, which may be empty, and nullopt on Escape, Back, quit or a
// failed wait. max_length counts characters, not bytes, and also cuts the initial text.
std::optional<std::string> launcher_menu::impl::input_text(const std::string& title, const std::string& prompt,
                                                           const std::string& initial, bool masked,
                                                           std::size_t max_length)
{
    std::string value = cut_to_characters(initial, max_length);
    // A masked entry never grows its buffer (no freed copy of a password is left behind) and is
    // overwritten on the way out, after the answer has been moved to the caller.
    if (masked) value.reserve(max_length * 4);
    // Declared before the text input guard, so it is destroyed after it. Both run once the return
    // value has been built, which is why the wipe does not harm the answer.
    struct wipe_masked {
        std::string& value;
        bool masked;
        ~wipe_masked()
        {
            if (masked) wipe_typed_text(value);
        }
    } wipe_on_return{value, masked};
    // Editing starts at the end of the text. Each change below keeps the cursor on a character
    // boundary and within value.size().
    std::size_t cursor = value.size();
    std::size_t picked = 0;
    SDL_StartTextInput(window);
    // Ends text input on each return path, so the screens that follow do not receive text events.
    struct stop_text_input {
        SDL_Window* window;
        ~stop_text_input() { SDL_StopTextInput(window); }
    } stop_on_return{window};

    const auto erase_before_cursor = [&] {
        if (cursor == 0 || value.empty()) return;
        // Takes out the whole character: after C3 A9 with the cursor at 2, start is 0 and both
        // bytes go.
        const std::size_t start = previous_boundary(value, cursor);
        value.erase(start, cursor - start);
        cursor = start;
    };
    const auto insert = [&](std::string_view character) {
        // A full entry ignores further characters instead of replacing one. character has to be
        // exactly one whole character, as only one is counted.
        if (character_count(value) >= max_length) return;
        value.insert(cursor, std::string(character));
        cursor += character.size();
    };

    bool redraw = true;
    for (;;) {
        if (redraw) {
            redraw = false;
            std::string shown;
            if (masked) {
                // One asterisk stands for each character, not each byte. With "a", C3 A9 and "b",
                // a cursor at byte 3 has two characters before it and shows **_*.
                const std::size_t before = character_count(std::string_view(value).substr(0, cursor));
                shown = std::string(before, '*') + "_" + std::string(character_count(value) - before, '*');
            } else {
                shown = value.substr(0, cursor) + "_" + value.substr(cursor);
            }
            draw_list_panel("input_text", title, prompt,
                            {shown, "", "Type it, or use the stick: up and down pick a letter, left and right move along."},
                            0, 0, 3, 152, "ENTER: DONE    ESC: CANCEL    BACKSPACE: DELETE");
        }
        SDL_Event event;
        if (!wait_event(event)) return std::nullopt;
        switch (event.type) {
        case SDL_EVENT_QUIT: return std::nullopt;
        case SDL_EVENT_KEY_DOWN:
            redraw = true;
            // Repeats are not filtered here, unlike in choose_line, so a held Backspace or arrow
            // keeps working. Printable keys do nothing in this case; their characters arrive as
            // text input events.
            switch (event.key.scancode) {
            case SDL_SCANCODE_RETURN: case SDL_SCANCODE_KP_ENTER: return value;
            case SDL_SCANCODE_ESCAPE: return std::nullopt;
            case SDL_SCANCODE_BACKSPACE: erase_before_cursor(); break;
            case SDL_SCANCODE_DELETE:
                if (cursor < value.size()) value.erase(cursor, next_boundary(value, cursor) - cursor);
                break;
            case SDL_SCANCODE_HOME: cursor = 0; break;
            case SDL_SCANCODE_END: cursor = value.size(); break;
            case SDL_SCANCODE_LEFT: cursor = previous_boundary(value, cursor); break;
            case SDL_SCANCODE_RIGHT: cursor = next_boundary(value, cursor); break;
            default: break;
            }
            break;
        case SDL_EVENT_TEXT_INPUT: {
            redraw = true;
            const std::string_view typed = event.text.text ? event.text.text : "";
            // One event can bring several characters. The limit is tested for each, so a long
            // input is cut between characters and not refused as a whole.
            for (std::size_t i = 0; i < typed.size() && character_count(value) < max_length;) {
                // Control characters and malformed bytes get length 0 and are skipped one byte at
                // a time, until the next well-formed character. This keeps value valid for the
                // boundary functions.
                const std::size_t length = static_cast<unsigned char>(typed[i]) < 32 ? 0 : utf8_sequence_length(typed, i);
                if (length == 0) {
                    ++i;
                    continue;
                }
                insert(typed.substr(i, length));
                i += length;
            }
            break;
        }
        case SDL_EVENT_GAMEPAD_BUTTON_DOWN:
            redraw = true;
            switch (event.gbutton.button) {
            case SDL_GAMEPAD_BUTTON_SOUTH: insert(pad_characters.substr(picked, 1)); break;
            case SDL_GAMEPAD_BUTTON_EAST: erase_before_cursor(); break;
            case SDL_GAMEPAD_BUTTON_BACK: return std::nullopt;
            case SDL_GAMEPAD_BUTTON_START: return value;
            // Adding 74 is one step back modulo 75 and keeps the unsigned index from passing below
            // zero: 0 becomes 74.
            case SDL_GAMEPAD_BUTTON_DPAD_UP: picked = (picked + 74) % 75; break;
            case SDL_GAMEPAD_BUTTON_DPAD_DOWN: picked = (picked + 1) % 75; break;
            case SDL_GAMEPAD_BUTTON_DPAD_LEFT: cursor = previous_boundary(value, cursor); break;
            case SDL_GAMEPAD_BUTTON_DPAD_RIGHT: cursor = next_boundary(value, cursor); break;
            default: break;
            }
            break;
        default:
            if (!handle_gamepad_plug(event) && is_window_event(event)) redraw = true;
            break;
        }
    }
}

// Waits for one key, or for one button or axis of the given gamepad, and returns it as a binding.
// An empty result means that nothing was captured: cancel, quit, a failed wait, or a gamepad that
// is not open or gets unplugged. Clearing a mapping is a captured result of its own, with kind
// none.
captured_binding launcher_menu::impl::capture_binding(const std::string& title, const std::string& prompt,
                                                      bool keyboard, std::int32_t joystick_id, bool offer_general)
{
    const auto captured = [](binding_kind kind, std::int32_t code, std::int32_t direction) {
        return captured_binding{{kind, code, direction}, true};
    };
    SDL_Gamepad* pad = nullptr;
    // Axis positions at the start. Movement is measured from these, so a stick or trigger that
    // does not rest at zero is not taken for an input.
    std::int16_t rest[6] = {};
    if (!keyboard) {
        for (SDL_Gamepad* open : gamepads)
            if (open && static_cast<std::int32_t>(SDL_GetGamepadID(open)) == joystick_id) pad = open;
        // Returns before anything is drawn when no open gamepad has this id.
        if (!pad) return {};
        for (int axis = 0; axis < 6; ++axis) rest[axis] = SDL_GetGamepadAxis(pad, static_cast<SDL_GamepadAxis>(axis));
    }
    const std::string line = keyboard ? "Press the key now" : "Press a button or move an axis now";
    const std::string hint = offer_general ? "ESC: CANCEL    DELETE: CLEAR    BACKSPACE: USE GENERAL"
                                           : "ESC: CANCEL    DELETE/BACKSPACE: CLEAR MAPPING";
    bool redraw = true;
    for (;;) {
        if (redraw) {
            redraw = false;
            draw_list_panel("capture_binding", title, prompt, {line}, 0, 0, 1, 152, hint);
        }
        SDL_Event event;
        if (!wait_event(event)) return {};
        switch (event.type) {
        case SDL_EVENT_QUIT: return {};
        case SDL_EVENT_KEY_DOWN:
            // The key that opened this screen may still be held; its repeats must not become the
            // binding.
            if (event.key.repeat) break;
            switch (event.key.scancode) {
            case SDL_SCANCODE_ESCAPE: return {};
            case SDL_SCANCODE_DELETE: return captured(binding_kind::none, -1, 0);
            case SDL_SCANCODE_BACKSPACE:
                // Backspace means "use the general binding" only where the caller offers that;
                // otherwise it clears the mapping just as Delete does. As these cases come before
                // the default, Escape, Delete and Backspace cannot be bound to anything here.
                return captured(offer_general ? binding_kind::inherit : binding_kind::none, -1, 0);
            default:
                // Keeps the scancode, which names the key's position on the keyboard and not the
                // letter the current layout gives it.
                if (keyboard) return captured(binding_kind::key, event.key.scancode, 0);
                break;
            }
            break;
        case SDL_EVENT_GAMEPAD_BUTTON_DOWN:
            // Input from other connected gamepads is ignored, since the binding belongs to this
            // one.
            if (!keyboard && static_cast<std::int32_t>(event.gbutton.which) == joystick_id)
                return captured(binding_kind::button, event.gbutton.button, 0);
            break;
        case SDL_EVENT_GAMEPAD_AXIS_MOTION:
            // The index check also protects rest, which has six entries.
            if (!keyboard && static_cast<std::int32_t>(event.gaxis.which) == joystick_id && event.gaxis.axis < 6) {
                const std::int32_t difference = event.gaxis.value - rest[event.gaxis.axis];
                // An axis has to travel 16000 from its rest, about half of its range to one side.
                // With a rest of 2000, a value of -14000 differs by -16000 and gives direction -1,
                // while 17999 differs by 15999 and is not enough.
                if (difference > 15999 || difference < -15999)
                    return captured(binding_kind::axis, event.gaxis.axis, difference < 0 ? -1 : 1);
            }
            break;
        case SDL_EVENT_GAMEPAD_REMOVED:
            // Handled before the test below, because a return would otherwise leave the removal
            // unprocessed.
            handle_gamepad_plug(event);
            if (!keyboard && static_cast<std::int32_t>(event.gdevice.which) == joystick_id) return {};
            break;
        default:
            if (!handle_gamepad_plug(event) && is_window_event(event)) redraw = true;
            break;
        }
    }
}
