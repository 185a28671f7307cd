// The tile choice menu: a grid of coloured tiles under a title, an optional explanation and the
// status line, whose top right corner doubles as the account button.
#include <algorithm>

#include "launcher/launcher_menu_impl.h"

namespace {

// Hashes the label's bytes with FNV-1a and takes the remainder by 8 as the palette row, so a label
// gets the same colour on every draw and every run, wherever its tile stands.
launcher_colour tile_colour(const std::string& label, bool dimmed)
{
    static constexpr launcher_colour palette[8] = {{46, 74, 112}, {96, 52, 44}, {48, 84, 66}, {84, 58, 96},
                                                   {104, 82, 36}, {40, 78, 96}, {90, 44, 62}, {58, 66, 46}};
    std::uint32_t hash = 2166136261u;
    for (unsigned char c : label) hash = (hash ^ c) * 16777619u;
    launcher_colour colour = palette[hash % 8];
    // A dimmed tile keeps its hue at half strength: {46, 74, 112} becomes {23, 37, 56}.
    if (dimmed) colour = {static_cast<std::uint8_t>(colour.r >> 1), static_cast<std::uint8_t>(colour.g >> 1),
                          static_cast<std::uint8_t>(colour.b >> 1), 255};
    return colour;
}

} // namespace

// Runs the menu until something ends it and returns the index of the picked item, -1 for back, -2
// when interrupt ended it, -7 for quit or -8 for the account button. Inside, -3 means "carry on"
// and is not returned. There must be at least one item, since the clamps on the selection need n -
// 1 to be no lower than 0.
std::int32_t launcher_menu::impl::choose(const std::string& title, const std::string& prompt,
                                         const std::vector<launcher_menu_item>& items, const std::string& back_label,
                                         std::int32_t preselected, const std::function<bool()>& interrupt,
                                         const std::function<bool()>& refresh)
{
    const std::int32_t n = static_cast<std::int32_t>(items.size());
    const std::int32_t w = width();
    std::int32_t selection = std::clamp(preselected, 0, n - 1);
    bool account = false;
    bool redraw = true;
    std::int32_t first = 0;
    art_texture_cache art;

    // Tiles are at least 300 wide with gaps of 16 and margins of 30, so c columns fit while 316 *
    // c <= w - 44. At w = 1280 that gives 3 columns, tw = 396, th = 222 and a row step of 238;
    // with top at 150, two rows are visible.
    const std::int32_t c = (w - 44) / 316;
    const std::int32_t tw = (w - 60 - (c - 1) * 16) / c;
    // The prompt is drawn from y = 74, so a tall one pushes the grid down and leaves 28 below it:
    // a height of 80 gives top = 182, while a height of 30 keeps the usual 150.
    std::int32_t top = 150;
    if (!prompt.empty())
        top = std::max(owned_text(text(italic_or_main(), prompt, {168, 180, 196}, w - 60))->height + 102, 150);
    const std::int32_t th = tw * 9 / 16;
    const std::int32_t row_step = th + 16;
    const std::int32_t visible = std::max(1, (646 - top) / row_step);
    const std::int32_t used = std::min(c, n);
    const std::int32_t gw = (used - 1) * 16 + used * tw;
    // Fewer items than columns are centred: two tiles of 396 make gw = 808, so left = 236 at w =
    // 1280. A full row leaves just the margins and starts at 30; the 61 lets one pixel lost to the
    // division pass.
    const std::int32_t left = w - gw > 61 ? (w - gw) / 2 : 30;
    const std::string footer = "ACCOUNT: TAB / Y    MOVE: ARROWS / STICK    SELECT: ENTER / A    " +
                               (back_label.empty() ? std::string("BACK") : back_label) + ": ESC / B";
    SDL_FRect account_rect{};

    const auto draw = [&] {
        // Scrolls only as far as the selected row needs. With 3 columns and 2 visible rows,
        // selecting item 6 puts r at 2 and moves first from 0 to 1; going back up scrolls only
        // once r falls below first.
        const std::int32_t r = selection / c;
        if (r < first) first = r;
        if (r >= first + visible) first = r - visible + 1;
        art.next_frame();
        clear_with_bars();
        draw_texture_at(renderer, *owned_text(text(title_or_main(), title, launcher_colours::accent)), 30, 30);
        // The rectangle comes from the drawing itself, so the mouse tests in handle match the
        // button as last shown.
        account_rect = draw_status_line(account);
        if (!prompt.empty())
            draw_texture_at(renderer, *owned_text(text(italic_or_main(), prompt, {168, 180, 196}, w - 60)), 30, 74);
        for (std::int32_t k = first; k < first + visible; ++k) {
            const float y = static_cast<float>(top + (k - first) * row_step);
            for (std::int32_t j = 0; j < c; ++j) {
                const std::int32_t i = k * c + j;
                if (i >= n) break;
                const launcher_menu_item& item = items[static_cast<std::size_t>(i)];
                const float x = static_cast<float>(left + j * (tw + 16));
                fill(x, y, static_cast<float>(tw), static_cast<float>(th), tile_colour(item.label, item.dimmed));
                if (SDL_Texture* picture = art_texture(art, i, item.art)) {
                    // The smaller of the two ratios keeps the whole picture inside a 12 pixel
                    // margin without distorting it; small pictures are enlarged by the same rule.
                    const float s = std::min(static_cast<float>(th - 24) / item.art.height,
                                             static_cast<float>(tw - 24) / item.art.width);
                    const int dw = static_cast<int>(item.art.width * s), dh = static_cast<int>(item.art.height * s);
                    const SDL_FRect dst{x + (tw - dw) / 2, y + (th - dh) / 2, static_cast<float>(dw),
                                        static_cast<float>(dh)};
                    // The alpha setting stays with the texture, so it is set on every draw, also
                    // to 255; otherwise a texture once drawn dimmed would stay faint.
                    SDL_SetTextureAlphaMod(picture, item.dimmed ? 110 : 255);
                    SDL_RenderTexture(renderer, picture, nullptr, &dst);
                } else {
                    const owned_text label(text(title_or_main(), item.label,
                                                {240, 244, 250, static_cast<std::uint8_t>(item.dimmed ? 130 : 255)}));
                    // Fits the label to the tile less 16 on each side: at tw = 396 a label 260
                    // wide is scaled by 1.4, and one 200 wide stops at 1.6, or at 1.0 for
                    // small_label. The floor of 0.45 keeps long labels from shrinking to nothing.
                    const float s = std::clamp(static_cast<float>(tw - 32) / std::max(1, label->width), 0.45f,
                                               item.small_label ? 1.0f : 1.6f);
                    draw_texture_scaled(renderer, *label, x + (tw - static_cast<int>(label->width * s)) / 2,
                                        y + (th - static_cast<int>(label->height * s)) / 2 - 8, s, nullptr);
                }
                if (!item.tag.empty()) {
                    const owned_text tag(text(small_or_main(), item.tag, {16, 22, 30}));
                    // The plate is 12 wider and 6 higher than its text and ends 6 short of the
                    // tile's right edge, so the text is placed 6 further in and 3 further down
                    // than the plate.
                    fill(x + tw - tag->width - 18, y + 8, static_cast<float>(tag->width + 12),
                         static_cast<float>(tag->height + 6), {56, 198, 255, 235});
                    draw_texture_at(renderer, *tag, x + tw - tag->width - 12, y + 11);
                }
                if (!item.detail.empty()) {
                    const owned_text detail(text(small_or_main(), item.detail, {206, 214, 226}, tw - 24));
                    draw_texture_at(renderer, *detail, x + 12, y + th - detail->height - 10);
                }
                // Four outlines, each one pixel further out, make a thick frame that grows into
                // the 16 pixel gap and so does not touch the neighbouring tiles.
                if (i == selection)
                    for (int k2 = 0; k2 <= 3; ++k2)
                        outline(x - k2, y - k2, static_cast<float>(tw + 2 * k2), static_cast<float>(th + 2 * k2),
                                launcher_colours::accent);
                else
                    outline(x, y, static_cast<float>(tw), static_cast<float>(th), {40, 52, 66});
            }
        }
        // Tiles beyond the screen are announced as the house's lists announce their rows.
        if (first > 0) {
            const owned_text more(text(main_font, "MORE ABOVE", launcher_colours::secondary));
            draw_texture_at(renderer, *more, static_cast<float>(w - more->width - 34), static_cast<float>(top - 27));
        }
        // (first + visible) * c is the index of the first tile below the window: with 7 items and
        // two rows of 3 it is 6, so one more tile is announced.
        if ((first + visible) * c < n) {
            const owned_text more(text(main_font, "MORE BELOW", launcher_colours::secondary));
            draw_texture_at(renderer, *more, static_cast<float>(w - more->width - 34),
                            static_cast<float>(top + visible * row_step - 8));
        }
        draw_texture_at(renderer, *owned_text(text(small_or_main(), footer, {130, 142, 158})), 30, 676);
        const std::span<const launcher_menu_item> shown(items);
        // Passes on only the tiles in view. Both ends are clamped to n because the last row may be
        // short: 7 items, 3 columns and first = 1 give offset 3 and 4 tiles. A selected of -1 says
        // that the account button has the focus.
        present({.screen = "choose", .title = title, .prompt = prompt, .hint = footer,
                 .selected = account ? -1 : selection, .first_row = first * c,
                 .menu_tiles = shown.subspan(std::min(first * c, n),
                                             std::min(n, (first + visible) * c) - std::min(first * c, n))});
    };

    // Takes a step of 1 or c either way. From the account button, down returns to the tile that
    // was selected before, left and right also step by one, and up stays. Up from the top row
    // reaches the button only when there is a status text.
    const auto move = [&](std::int32_t d) {
        redraw = true;
        if (account) {
            if (d == -c) return;
            account = false;
            if (d == c) return;
        } else if (d == -c && selection < c) {
            if (!status_text.empty()) {
                account = true;
                return;
            }
        }
        // A step past the end stops at the nearest end instead of wrapping: with 7 items in 3
        // columns, down from 5 asks for 8 and lands on 6.
        selection = std::clamp(selection + d, 0, n - 1);
    };
    // -8, or -3 once the page saying why there is no account has been shown and this menu goes on.
    const auto account_chosen = [&]() -> std::int32_t {
        if (!show_account_off_page(title)) return -8;
        account = false;
        redraw = true;
        return -3;
    };
    // -3: nothing picked.
    const auto pick = [&]() -> std::int32_t {
        // The account button takes the press before any tile does; a dimmed tile answers -3, so it
        // can be selected but not picked.
        if (account) return account_chosen();
        return items[static_cast<std::size_t>(selection)].dimmed ? -3 : selection;
    };

    // The first frame's time: a consent page takes no press from before it, nor from before the same page shown
    // just before this run.
    const bool consent = consent_pages > 0;
    // Identifies a consent page by everything it asks: title, prompt, and each item's label and
    // detail. A changed wording therefore counts as a new page.
    std::string content;
    if (consent) {
        content = title + '\n' + prompt;
        for (const launcher_menu_item& item : items) content += '\n' + item.label + '\t' + item.detail;
    }
    // The earlier showing counts only if its content is the same and no frame was presented after
    // it, so the player has been looking at this very page all along. Then its first time is kept,
    // and presses made between the two runs still hold.
    const bool shown_before = consent && frames_presented != 0 && consent_seen.content == content &&
                              consent_seen.last_frame == frames_presented;
    std::uint64_t shown_at = shown_before ? consent_seen.since : 0;
    // The record serves one run only; it is written again just when an interrupt ends a consent
    // page.
    consent_seen = {};
    // The result of one event, -3 when it ends nothing.
    const auto handle = [&](SDL_Event& event) -> std::int32_t {
        // Tested before anything else, so that a press meant for the page before cannot agree to
        // this one.
        if (consent && pressed_before(event, shown_at)) return -3;
        to_logical(event);
        switch (event.type) {
        case SDL_EVENT_QUIT: return -7;
        case SDL_EVENT_KEY_DOWN:
            switch (event.key.scancode) {
            case SDL_SCANCODE_RETURN: case SDL_SCANCODE_SPACE: case SDL_SCANCODE_KP_ENTER: return pick();
            case SDL_SCANCODE_ESCAPE: return -1;
            case SDL_SCANCODE_TAB: case SDL_SCANCODE_F1: return account_chosen();
            case SDL_SCANCODE_HOME: selection = 0; redraw = true; break;
            case SDL_SCANCODE_END: selection = n - 1; redraw = true; break;
            case SDL_SCANCODE_RIGHT: move(1); break;
            case SDL_SCANCODE_LEFT: move(-1); break;
            case SDL_SCANCODE_DOWN: move(c); break;
            case SDL_SCANCODE_UP: move(-c); break;
            default: break;
            }
            return -3;
        case SDL_EVENT_GAMEPAD_BUTTON_DOWN:
            switch (event.gbutton.button) {
            case SDL_GAMEPAD_BUTTON_SOUTH: return pick();
            case SDL_GAMEPAD_BUTTON_EAST: return -1;
            case SDL_GAMEPAD_BUTTON_NORTH: return account_chosen();
            case SDL_GAMEPAD_BUTTON_DPAD_RIGHT: move(1); break;
            case SDL_GAMEPAD_BUTTON_DPAD_LEFT: move(-1); break;
            case SDL_GAMEPAD_BUTTON_DPAD_DOWN: move(c); break;
            case SDL_GAMEPAD_BUTTON_DPAD_UP: move(-c); break;
            default: break;
            }
            return -3;
        // The pointer works only the account button: moving onto it gives it the focus, and moving
        // anywhere else takes the focus away, even if the keys had put it there.
        case SDL_EVENT_MOUSE_MOTION: {
            const bool over = inside(account_rect, event.motion.x, event.motion.y);
            if (over != account) {
                account = over;
                redraw = true;
            }
            return -3;
        }
        case SDL_EVENT_MOUSE_BUTTON_DOWN:
            if (event.button.button == SDL_BUTTON_LEFT && inside(account_rect, event.button.x, event.button.y))
                return account_chosen();
            return -3;
        default:
            // A window event, such as a resize or an uncovered window, may have spoiled the
            // picture, so the page is drawn again.
            if (!handle_gamepad_plug(event) && event.type >= SDL_EVENT_WINDOW_FIRST &&
                event.type <= SDL_EVENT_WINDOW_LAST)
                redraw = true;
            return -3;
        }
    };

    for (;;) {
        if (redraw) {
            redraw = false;
            draw();
            // Zero means that no start time was carried over from an earlier showing, so the first
            // frame of this run sets it.
            if (shown_at == 0) {
                shown_at = presented_at;
                // Named once drawn: whoever waits for its title to press finds it on the screen.
                if (consent) raise_with_title(title);
            }
        }
        // A refresh that reports a change is drawn on the next turn of the loop, after the wait
        // below.
        if (refresh && refresh()) redraw = true;
        SDL_Event event;
        if (interrupt && interrupt()) {
            // Presses already made were made on this page, not on the one that replaces it: they act here first.
            while (take_queued_event(event))
                if (const std::int32_t result = handle(event); result != -3) return result;
            // Stored after the queue is emptied, with the current frame count, so that a following
            // run can tell whether its page directly continues this one.
            if (consent) consent_seen = {content, shown_at, frames_presented};
            return -2;
        }
        // The wait is bounded, so refresh and interrupt are asked again even when the player does
        // nothing.
        if (!wait_event(event, 60)) continue;
        if (const std::int32_t result = handle(event); result != -3) return result;
    }
}
