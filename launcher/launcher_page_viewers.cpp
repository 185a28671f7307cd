// Two paged viewers: scrolling pages of text, and the ranking pages of the Hall of Fame with their
// medal badges and rows that slide in after every page change.
#include <algorithm>
#include <cmath>

#include "launcher/launcher_menu_impl.h"

namespace {

// Height in logical pixels of the visible slice of text. It sets both the furthest scroll and the
// Page Up/Down step, and the clip rectangle in the draw code is sized around it.
constexpr std::int32_t text_body_limit = 514;

// SDL numbers its window events as one contiguous block, so a range test covers them all.
bool is_window_event(const SDL_Event& event)
{
    return event.type >= SDL_EVENT_WINDOW_FIRST && event.type <= SDL_EVENT_WINDOW_LAST;
}

// Ranks outside 1 to 3, zero and negatives included, get the ordinary body colour.
launcher_colour medal_colour(std::int32_t rank)
{
    switch (rank) {
    case 1: return {255, 203, 70, 255};
    case 2: return {200, 207, 218, 255};
    case 3: return {212, 138, 82, 255};
    default: return launcher_colours::body;
    }
}

// The alpha stays on the texture until it is set again, so a caller that fades a text puts 255
// back after drawing it.
void set_alpha(const text_texture& t, std::uint8_t alpha)
{
    if (t.texture) SDL_SetTextureAlphaMod(t.texture, alpha);
}

} // namespace

// ---- Scrolling text ----

std::int32_t launcher_menu::impl::show_scrolling_text(
    const std::string& button, const std::string& subtitle, std::int32_t page_count,
    const std::function<std::pair<std::string, std::string>(std::int32_t)>& page, std::int32_t first_page)
{
    // Must come before the first clamp: with no pages its upper bound would be -1, below the lower
    // one, which std::clamp does not allow.
    if (page_count <= 0 || !page) return -1;
    const std::int32_t w = width();
    std::int32_t index = 0;
    std::string page_title;
    owned_text title_text, body;
    const std::string button_line = ">  " + button;
    const owned_text button_text(text(main_font, button_line, launcher_colours::heading));
    std::int32_t scroll = 0;
    stick_stepper stick;
    bool redraw = true;

    // Loads a page and starts it from the top. The index is clamped, so a first_page of 9 with 4
    // pages opens page 3. The body wraps at w - 80 because it is drawn from x = 40 and keeps the
    // same margin on the right.
    const auto turn_to = [&](std::int32_t c) {
        index = std::clamp(c, 0, page_count - 1);
        auto [t, b] = page(index);
        page_title = std::move(t);
        title_text = owned_text(text(main_font, page_title, launcher_colours::heading));
        body = owned_text(text(main_font, b, launcher_colours::body, w - 80));
        scroll = 0;
        redraw = true;
    };
    // A body of 800 pixels can scroll by 800 - 514 = 286; one of 514 or less gives 0, which pins
    // it in place.
    const auto max_scroll = [&] { return std::max(0, body->height - text_body_limit); };
    const auto scroll_by = [&](std::int32_t d) {
        scroll = std::clamp(scroll + d, 0, max_scroll());
        redraw = true;
    };
    // The test at both ends is needed because turn_to would clamp to the page already shown, fetch
    // it again and throw away the reader's scroll position.
    const auto step_page = [&](std::int32_t d) {
        if ((d < 0 && index > 0) || (d > 0 && index + 1 < page_count)) turn_to(index + d);
    };
    turn_to(first_page);

    for (;;) {
        // Frames are drawn on demand only: whatever changes the picture has to set redraw, or the
        // old frame stays up.
        if (redraw) {
            redraw = false;
            clear_with_bars();
            draw_texture_at(renderer, *title_text, 30, 20);
            draw_texture_at(renderer, *owned_text(text(main_font, subtitle, launcher_colours::secondary, w - 60)), 30, 58);
            const std::int32_t bh = body->height;
            std::string hint;
            if (bh > text_body_limit) {
                hint = "SCROLL";
                const owned_text mark(text(main_font, hint, launcher_colours::secondary));
                draw_texture_at(renderer, *mark, static_cast<float>(w - mark->width - 34), 28);
            }
            // Copies one strip of the body, with source and destination the same size so nothing
            // is stretched. A body of 200 gives a strip of 200; one of 800 scrolled to 286 gives
            // min(514, 514) = 514.
            if (bh - scroll > 0 && body->texture) {
                const float part = static_cast<float>(std::min(bh - scroll, text_body_limit));
                // Spans y 102 to 624, four pixels beyond the tallest strip (106 to 620) on either
                // side and clear of the button bar at 636. It is lifted straight after the copy,
                // or the bar would be cut away too.
                const SDL_Rect clip{30, 102, w - 60, 522};
                SDL_SetRenderClipRect(renderer, &clip);
                const SDL_FRect src{0, static_cast<float>(scroll), static_cast<float>(body->width), part};
                const SDL_FRect dst{40, 106, static_cast<float>(body->width), part};
                SDL_RenderTexture(renderer, body->texture, &src, &dst);
                SDL_SetRenderClipRect(renderer, nullptr);
            }
            fill(30, 636, static_cast<float>(w - 60), 42, launcher_colours::selection);
            draw_texture_at(renderer, *button_text, 42, 643);
            draw_texture_at(renderer,
                            *owned_text(text(main_font, "UP/DOWN: SCROLL    LEFT/RIGHT: GAME    ENTER: BACK",
                                             launcher_colours::secondary)),
                            30, 680);
            present({.screen = "show_scrolling_text", .title = page_title, .prompt = subtitle, .hint = hint,
                     .selected = index, .scroll = scroll, .lines = {&button_line, 1}});
        }
        SDL_Event event;
        // A failed wait ends the viewer like a quit, with -1; leaving by key, click or pad returns
        // the index of the page being read.
        if (!wait_event(event)) return -1;
        // Mouse positions have to be in the drawing's coordinates before they are compared with
        // the button bar below.
        to_logical(event);
        switch (event.type) {
        case SDL_EVENT_QUIT: return -1;
        case SDL_EVENT_KEY_DOWN:
            // Key repeats are dropped, so an Enter still held from the screen before does not
            // close this one at once.
            if (event.key.repeat) break;
            switch (event.key.key) {
            case SDLK_RETURN: case SDLK_ESCAPE: case SDLK_SPACE: case SDLK_KP_ENTER: return index;
            // Home and End pass the exact distance left to the edge, so they share scroll_by's
            // clamp and redraw.
            case SDLK_HOME: scroll_by(-scroll); break;
            case SDLK_END: scroll_by(max_scroll() - scroll); break;
            case SDLK_PAGEUP: scroll_by(-text_body_limit); break;
            case SDLK_PAGEDOWN: scroll_by(text_body_limit); break;
            case SDLK_UP: scroll_by(-32); break;
            case SDLK_DOWN: scroll_by(32); break;
            case SDLK_RIGHT: step_page(1); break;
            case SDLK_LEFT: step_page(-1); break;
            default: break;
            }
            break;
        case SDL_EVENT_MOUSE_BUTTON_DOWN:
            // The same rectangle as the bar drawn above: 636 + 42 = 678, with the right and bottom
            // edges excluded.
            if (event.button.button == SDL_BUTTON_LEFT && event.button.x >= 30 && event.button.x < w - 30 &&
                event.button.y >= 636 && event.button.y < 678)
                return index;
            break;
        case SDL_EVENT_MOUSE_WHEEL:
            if (event.wheel.y > 0) scroll_by(-64);
            else if (event.wheel.y < 0) scroll_by(64);
            break;
        case SDL_EVENT_GAMEPAD_AXIS_MOTION: {
            const auto [dx, dy] = stick.step(event.gaxis.axis, event.gaxis.value);
            // Sideways movement wins while there is a page to turn to. On the first or last page
            // an outward push falls through, so the vertical part of a diagonal still scrolls.
            if ((dx < 0 && index > 0) || (dx > 0 && index + 1 < page_count)) step_page(dx);
            else if (dy != 0) scroll_by(dy * 32);
            break;
        }
        case SDL_EVENT_GAMEPAD_BUTTON_DOWN:
            switch (event.gbutton.button) {
            case SDL_GAMEPAD_BUTTON_SOUTH: case SDL_GAMEPAD_BUTTON_EAST: case SDL_GAMEPAD_BUTTON_START: return index;
            case SDL_GAMEPAD_BUTTON_DPAD_UP: scroll_by(-32); break;
            case SDL_GAMEPAD_BUTTON_DPAD_DOWN: scroll_by(32); break;
            case SDL_GAMEPAD_BUTTON_DPAD_RIGHT: step_page(1); break;
            case SDL_GAMEPAD_BUTTON_DPAD_LEFT: step_page(-1); break;
            default: break;
            }
            break;
        // SDL sends button and axis events only for gamepads that have been opened, so one plugged
        // in now must be opened here to work.
        case SDL_EVENT_GAMEPAD_ADDED: open_gamepad(event.gdevice.which); break;
        default:
            // An uncovered or resized window may have lost its picture, and nothing else would
            // repaint it.
            if (is_window_event(event)) redraw = true;
            break;
        }
    }
}

std::int32_t launcher_menu::show_scrolling_text(
    const std::string& button, const std::string& subtitle, std::int32_t page_count,
    const std::function<std::pair<std::string, std::string>(std::int32_t)>& page, std::int32_t first_page)
{
    // A missing callback is refused here because the branch without a window calls page directly.
    if (page_count > 0 && !page) return -1;
    if (!impl_->ready()) {
        // Without a window, page 0 goes into a plain system message box; with no pages nothing is
        // shown. Both return -1.
        if (page_count > 0) {
            const auto [title, body] = page(0);
            const platform::keyboard_return keyboard_back;
            SDL_ShowSimpleMessageBox(SDL_MESSAGEBOX_INFORMATION, title.c_str(), body.c_str(), nullptr);
        }
        return -1;
    }
    SDL_RaiseWindow(impl_->window);
    return impl_->show_scrolling_text(button, subtitle, page_count, page, first_page);
}

// ---- Ranking pages ----

namespace {

// The rank is kept as a number beside its texture because the draw loop picks the badge by it.
struct shown_row {
    std::int32_t rank;
    owned_text rank_text, name, value;
};
struct shown_detail {
    owned_text label, value;
};

} // namespace

void launcher_menu::impl::browse_pages(const std::string& back_label, const std::string& heading,
                                       std::int32_t page_count, const std::function<browse_page(std::int32_t)>& page,
                                       std::int32_t first_page)
{
    if (page_count <= 0 || !page) return;
    const std::int32_t w = width();
    const float fw = static_cast<float>(w);
    // Left edge of a centred column 720 wide. At a width of 1280 it is 280, and the panel runs
    // from 262 to 1018, 18 pixels beyond the column on each side.
    const std::int32_t d = (w - 720) / 2;
    const float fd = static_cast<float>(d);
    constexpr launcher_colour title_colour = launcher_colours::heading;
    constexpr launcher_colour subtitle_colour = launcher_colours::secondary;
    constexpr launcher_colour name_colour = launcher_colours::body;

    std::int32_t index = std::clamp(first_page, 0, page_count - 1);
    // Tick at which the current page was built; every entrance effect is timed from it.
    std::uint64_t changed_at = 0;
    browse_page current;
    std::string heading_line;
    owned_text title, subtitle, note, heading_text;
    std::vector<shown_row> rows;
    std::vector<shown_detail> details;

    // Fetches the page and makes its textures once, so that frames only draw them. The heading
    // counts from 1, index 2 of 5 reading "3 / 5", and leaves the count out for a single page. The
    // clock is set last, so time spent building is not taken from the slide-in.
    const auto build = [&] {
        rows.clear();
        details.clear();
        current = page(index);
        title = owned_text(text(main_font, current.title, title_colour));
        subtitle = owned_text(text(main_font, current.subtitle, subtitle_colour));
        note = owned_text(text(main_font, current.note, name_colour, 680));
        heading_line = heading;
        if (page_count != 1)
            heading_line += "  \u00b7  " + std::to_string(index + 1) + " / " + std::to_string(page_count) +
                            "  \u00b7  \u2190 \u2192 next game";
        heading_text = owned_text(text(main_font, heading_line, subtitle_colour, w - 60));
        // Ten rows at 40 pixels each fit the panel even when a subtitle pushes them down; further
        // rows are dropped.
        for (std::size_t i = 0; i < current.rows.size() && i < 10; ++i) {
            const browse_page_row& r = current.rows[i];
            const bool medal = r.rank >= 1 && r.rank <= 3;
            rows.push_back({r.rank, owned_text(text(main_font, std::to_string(r.rank), medal ? launcher_colour{16, 22, 30, 255} : subtitle_colour)),
                            owned_text(text(main_font, r.name, name_colour)),
                            owned_text(text(main_font, r.value, medal_colour(r.rank)))});
        }
        for (const browse_page_detail& detail : current.details)
            details.push_back({owned_text(text(main_font, detail.label, subtitle_colour)),
                               owned_text(text(main_font, detail.value, title_colour))});
        changed_at = launcher_ticks();
    };
    // At either end the clamp gives the same index back, and returning then keeps a useless press
    // from replaying the entrance.
    const auto step_page = [&](std::int32_t step) {
        const std::int32_t next = std::clamp(index + step, 0, page_count - 1);
        if (next == index) return;
        index = next;
        build();
    };
    build();

    stick_stepper stick;
    for (;;) {
        const std::uint64_t now = launcher_ticks();
        const std::uint64_t t = now - changed_at;
        clear();
        fill(0, 0, fw, 5, launcher_colours::accent);
        fill(0, 714, fw, 5, launcher_colours::accent);
        draw_texture_at(renderer, *title, 30, 20);
        draw_texture_at(renderer, *heading_text, 30, 58);
        // A line under the title grows for 700 ticks and then vanishes: at width 1280 and t = 350
        // it is 1220 * 350 / 700 = 610 long.
        if (t < 700) fill(30, 48, static_cast<float>(static_cast<int>((w - 60) * t / 700)), 3, {56, 198, 255, 220});
        fill(fd - 18, 100, 756, 520, {13, 21, 32, 255});
        fill(fd - 18, 100, 756, 2, {34, 84, 110, 255});
        // Rows start at 108, or at 148 when a subtitle takes the first line.
        std::int32_t top = 108;
        if (subtitle->texture) {
            draw_texture_at(renderer, *subtitle, fd + (720 - subtitle->width) / 2, 108);
            top = 148;
        }
        if (note->texture) {
            // Full after 510 ticks. The minimum is taken before narrowing, or t = 512 would give
            // 256, wrap to 0 and make the note flash.
            set_alpha(*note, static_cast<std::uint8_t>(std::min<std::uint64_t>(t / 2, 255)));
            draw_texture_at(renderer, *note, fd + 20, static_cast<float>(top + 16));
            set_alpha(*note, 255);
        }
        std::int32_t shown = 0;
        for (std::size_t i = 0; i < rows.size(); ++i) {
            // Rows start at 140, 230, 320 and so on. Since each is due later than the one before,
            // the first that is not due ends the loop.
            const std::uint64_t due = 140 + 90 * i;
            if (t < due) break;
            // Eases out: the row starts 260 pixels to the right and slows as it settles. Halfway,
            // at 130 ticks, q is 0.5, which gives alpha 191 and an offset of 65.
            const float p = std::min(static_cast<float>(t - due) / 260.0f, 1.0f);
            const float q = 1 - p;
            const auto alpha = static_cast<std::uint8_t>(static_cast<int>((1 - q * q) * 255));
            const float offset = static_cast<float>(static_cast<int>(q * q * 260));
            const float y = static_cast<float>(top - 1 + 40 * static_cast<std::int32_t>(i));
            const float x = fd + offset;
            // The stripe uses the column's edge, not x, so it stays still while the row slides
            // over it.
            if (i % 2 == 1) fill(fd - 6, y - 2, 732, 36, {17, 27, 40, 255});
            const shown_row& row = rows[i];
            if (row.rank >= 1 && row.rank <= 3) {
                launcher_colour badge = medal_colour(row.rank);
                if (row.rank == 1) {
                    // Swings the gold badge between 82% and 100% brightness, so the channels
                    // cannot overflow. It runs on now rather than t, so a page change does not
                    // restart it.
                    const double pulse = (std::sin(static_cast<double>(now) / 260) * 0.5 + 0.5) * 0.18 + 0.82;
                    badge = {static_cast<std::uint8_t>(badge.r * pulse), static_cast<std::uint8_t>(badge.g * pulse),
                             static_cast<std::uint8_t>(badge.b * pulse), 255};
                }
                // Set after the pulse, which rebuilds the colour with full alpha.
                badge.a = alpha;
                fill(x, y, 34, 32, badge);
            }
            for (const text_texture* part : {&*row.rank_text, &*row.name, &*row.value}) set_alpha(*part, alpha);
            draw_texture_at(renderer, *row.rank_text, x + (34 - row.rank_text->width) / 2, y + 2);
            draw_texture_at(renderer, *row.name, x + 52, y + 2);
            draw_texture_at(renderer, *row.value, x + 720 - row.value->width, y + 2);
            for (const text_texture* part : {&*row.rank_text, &*row.name, &*row.value}) set_alpha(*part, 255);
            ++shown;
        }
        const std::int32_t row_count = static_cast<std::int32_t>(rows.size());
        // For ten rows this is tick 1160, when the last row, due at 950, is nearly in place; with
        // no rows it is 260.
        const bool details_shown = t >= static_cast<std::uint64_t>(90 * row_count + 260);
        if (details_shown) {
            float y = static_cast<float>(top + 40 * row_count + 6);
            for (std::size_t i = 0; i < details.size(); ++i, y += 34) {
                draw_texture_at(renderer, *details[i].label, fd + 52, y);
                draw_texture_at(renderer, *details[i].value, fd + 720 - details[i].value->width, y);
            }
        }
        fill(30, 636, fw - 60, 42, {19, 75, 101, 245});
        draw_texture_at(renderer, *owned_text(text(main_font, ">  " + back_label, title_colour)), 42, 643);
        constexpr const char* hint = "LEFT/RIGHT: GAME    ESC/ENTER: BACK";
        draw_texture_at(renderer, *owned_text(text(main_font, hint, subtitle_colour)), 30, 680);
        // Here scroll carries the page's age in ticks and first_row the number of rows that have
        // begun to appear.
        present({.screen = "browse_pages", .title = current.title, .prompt = heading_line, .hint = hint,
                 .selected = index, .first_row = shown, .scroll = static_cast<std::int32_t>(t), .page = &current,
                 .page_rows = shown, .page_details = details_shown});

        SDL_Event event;
        // The short wait lets the loop draw again without input, which keeps the animation moving.
        // Events already queued are then drained before the next frame, so a burst does not cost a
        // frame for each.
        bool got = wait_event(event, 30);
        while (got) {
            switch (event.type) {
            case SDL_EVENT_QUIT: return;
            case SDL_EVENT_KEY_DOWN:
                if (event.key.repeat) break;
                switch (event.key.key) {
                case SDLK_ESCAPE: case SDLK_RETURN: case SDLK_KP_ENTER: case SDLK_BACKSPACE: case SDLK_SPACE: return;
                case SDLK_RIGHT: step_page(1); break;
                case SDLK_LEFT: step_page(-1); break;
                default: break;
                }
                break;
            case SDL_EVENT_GAMEPAD_BUTTON_DOWN:
                switch (event.gbutton.button) {
                case SDL_GAMEPAD_BUTTON_SOUTH: case SDL_GAMEPAD_BUTTON_EAST: case SDL_GAMEPAD_BUTTON_START: return;
                case SDL_GAMEPAD_BUTTON_DPAD_RIGHT: step_page(1); break;
                case SDL_GAMEPAD_BUTTON_DPAD_LEFT: step_page(-1); break;
                default: break;
                }
                break;
            case SDL_EVENT_GAMEPAD_AXIS_MOTION:
                if (const auto [dx, dy] = stick.step(event.gaxis.axis, event.gaxis.value); dx != 0) step_page(dx);
                break;
            case SDL_EVENT_GAMEPAD_ADDED: open_gamepad(event.gdevice.which); break;
            default: break;
            }
            got = wait_event(event, 0);
        }
    }
}

std::int32_t launcher_menu::browse_pages(const std::string& back_label, const std::string& heading,
                                         std::int32_t page_count, const std::function<browse_page(std::int32_t)>& page,
                                         std::int32_t first_page)
{
    // No window delivers no events: the loop would never end.
    if (!impl_->ready() || page_count <= 0 || !page) return -1;
    // The title follows the page shown, as every other screen's does.
    impl_->raise_with_title(heading.empty() ? "VELK - Velkanet" : heading);
    // The inner viewer reports nothing back, so the result is -1 however the player left.
    impl_->browse_pages(back_label, heading, page_count, page, first_page);
    return -1;
}
