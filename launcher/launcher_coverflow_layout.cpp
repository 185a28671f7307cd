// The on-screen editor that moves and sizes the cover flow's areas, and the browser's loading of
// coverflow_layout.ini.
#include <cstdio>

#include "launcher/launcher_menu_impl.h"
#include "platform/background_saver.h"

namespace {

constexpr const char* area_names[4] = {"Box art", "Screenshot", "Marquee", "Text"};

bool is_shift_held(const SDL_Event& event) { return (event.key.mod & SDL_KMOD_SHIFT) != 0; }

} // namespace

// Reads the layout at most once, however often it is called. layout_text then holds the text form
// of what was loaded, and save_layout compares against it to tell a real change from a visit that
// changed nothing.
void launcher_menu::impl::load_coverflow_layout()
{
    if (browser.layout_loaded) return;
    // Raised before the load, so whatever the load yields it is not tried again on a later call.
    browser.layout_loaded = true;
    load_coverflow_layout_file(browser.layout);
    browser.layout_text = coverflow_layout_text(browser.layout);
}

// Writes the layout on each call, changed or not. The notice needs three things together: the
// write failed, the text differs from the last one seen here, and the saver has a notice due.
// back_title is raised again once the notice is dismissed.
void launcher_menu::impl::save_layout(const std::string& back_title)
{
    std::string text = coverflow_layout_text(browser.layout);
    const bool changed = text != browser.layout_text;
    // Replaced even when the write below fails, so a second call with the same layout counts as
    // unchanged and stays quiet.
    browser.layout_text = std::move(text);
    if (save_coverflow_layout(browser.layout) || !changed) return;
    // A cabinet has no console for the saver's line: the player reads it here, once until the file is written.
    const std::optional<platform::write_failure> why = platform::kept_notice_due(coverflow_layout_path());
    if (!why) return;
    const std::string words = platform::write_failure_words(*why);
    const std::string title = "Layout kept - saving later";
    raise_with_title(title);
    show_message(title,
                 "The cover flow layout cannot be written just now" +
                     (words.empty() ? std::string() : " (" + words + ")") +
                     ". VELK keeps it and every change after it, uses it and saves it to:\n\n" +
                     coverflow_layout_path().string() + "\n\nonce its folder can be written.",
                 "Back");
    raise_with_title(back_title);
}

// Applies one event to the area that editor_area names. Pointer positions must already be in
// logical coordinates, because they are compared with the hit rectangles and divided by width()
// and 720.
void launcher_menu::impl::handle_layout_editor_event(const SDL_Event& event)
{
    // Bound before the switch: it keeps naming the area that was current when the event came in,
    // even if Tab or a click moves editor_area on.
    layout_area& a = browser.layout.areas[static_cast<std::size_t>(browser.editor_area)];
    switch (event.type) {
    case SDL_EVENT_KEY_DOWN: {
        // Positions are fractions of the screen, so one step down is 0.01 * 720 = 7.2 logical
        // pixels, or 1.44 with Shift.
        const float step = is_shift_held(event) ? 0.002f : 0.01f;
        switch (event.key.key) {
        case SDLK_TAB:
            // Repeats are ignored so that a held Tab does not run through the areas; a held arrow
            // does keep moving. After area 3 comes (3 + 1) % 4 = 0.
            if (!event.key.repeat) browser.editor_area = (browser.editor_area + 1) % 4;
            break;
        case SDLK_RETURN: case SDLK_ESCAPE:
            if (!event.key.repeat) browser.editor_active = false;  // the browser saves what it leaves
            break;
        case SDLK_RIGHT: a.x += step; break;
        case SDLK_LEFT: a.x -= step; break;
        case SDLK_DOWN: a.y += step; break;
        case SDLK_UP: a.y -= step; break;
        case SDLK_MINUS: case SDLK_KP_MINUS: a.size -= 0.05f; break;
        case SDLK_EQUALS: case SDLK_KP_PLUS: a.size += 0.05f; break;
        case SDLK_R: a = default_layout_areas[static_cast<std::size_t>(browser.editor_area)]; break;
        default: break;
        }
        break;
    }
    case SDL_EVENT_MOUSE_BUTTON_DOWN:
        if (event.button.button == SDL_BUTTON_LEFT)
            for (int i = 0; i < 4; ++i) {
                // The loop does not stop at the first match, so where rectangles overlap the
                // highest index wins: a click inside both Box art (0) and Text (3) picks Text.
                const SDL_FRect& r = browser.hit[static_cast<std::size_t>(i)];
                if (event.button.x >= r.x && event.button.x <= r.x + r.w && event.button.y >= r.y &&
                    event.button.y <= r.y + r.h) {
                    browser.editor_area = i;
                    browser.dragging = true;
                }
            }
        break;
    case SDL_EVENT_MOUSE_MOTION:
        if (browser.dragging) {
            layout_area& dragged = browser.layout.areas[static_cast<std::size_t>(browser.editor_area)];
            // The area takes the pointer's own place, without the offset at which it was grabbed.
            // With a width of 1280, a pointer at 640, 180 gives x 0.5 and y 0.25.
            dragged.x = event.motion.x / static_cast<float>(width());
            dragged.y = event.motion.y / 720.0f;
        }
        break;
    case SDL_EVENT_MOUSE_BUTTON_UP: browser.dragging = false; break;
    case SDL_EVENT_MOUSE_WHEEL: a.size += 0.05f * event.wheel.y; break;
    default: break;
    }
    // The cases above change x, y and size without checking them, so each event has to pass
    // through this clamp before the layout is drawn or saved.
    clamp_layout_area(browser.layout.areas[static_cast<std::size_t>(browser.editor_area)]);
}

std::string layout_editor_status(const browser_state& b)
{
    const layout_area& a = b.layout.areas[static_cast<std::size_t>(b.editor_area)];
    char status[128];
    std::snprintf(status, sizeof status, "%s   x %.3f   y %.3f   size %.2f", area_names[b.editor_area], a.x, a.y,
                  a.size);
    return status;
}

void launcher_menu::impl::draw_layout_editor() const
{
    TTF_Font* small = small_or_main();
    for (int i = 0; i < 4; ++i) {
        const SDL_FRect& r = browser.hit[static_cast<std::size_t>(i)];
        // An area with an empty rectangle gets neither outline nor name.
        if (r.w <= 0 || r.h <= 0) continue;
        const bool current = i == browser.editor_area;
        if (current) {
            outline(r.x, r.y, r.w, r.h, launcher_colours::heading);
            outline(r.x + 2, r.y + 2, r.w - 4, r.h - 4, launcher_colours::heading);
        } else {
            outline(r.x, r.y, r.w, r.h, {120, 132, 146, 150});
        }
        const owned_text name(text(small, area_names[i], current ? launcher_colours::heading : launcher_colours::secondary));
        // Whole pixels, with the name just above the outline: r.y 200.6 and a text 20 high give
        // 200 - 20 - 2 = 178.
        draw_texture_at(renderer, *name, static_cast<float>(static_cast<int>(r.x) + 4),
                        static_cast<float>(static_cast<int>(r.y) - name->height - 2));
    }
    const owned_text status(text(main_font, layout_editor_status(browser), launcher_colours::heading));
    const owned_text help(text(small,
                               "Drag or arrows to move (Shift = fine)   +/- or wheel to size   Tab next   R reset   "
                               "Enter/Esc save and exit",
                               launcher_colours::secondary));
    // The bar grows with the fonts: heights of 28 and 20 make it 74 high, with the 2-pixel line
    // filling its last rows from 72.
    const float h1 = static_cast<float>(status->height), h2 = static_cast<float>(help->height);
    const float w = static_cast<float>(width());
    fill(0, 0, w, h1 + h2 + 26, {8, 13, 20, 225});
    fill(0, h1 + h2 + 24, w, 2, launcher_colours::heading);
    draw_texture_at(renderer, *status, 30, 8);
    draw_texture_at(renderer, *help, 30, h1 + 12);
}
