// The game browser: one loop that shows the games as a cover flow or as a grid or list page, moves
// the selection, animates the cover flow and answers with a pick or a request to change page or view.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "launcher/launcher_menu_impl.h"
#include "launcher/tile_text.h"

namespace {

// Texture cache keys: one entry per item and art role.
enum art_role : std::int32_t { role_box, role_marquee, role_snap, role_backdrop, role_more };
// The width of one item's block of keys: item 3 with role_marquee (1) gets 3 * 1024 + 1 = 3073.
// Roles have to stay below 1024, which leaves room for 1020 pictures from role_more on before they
// would run into the next item's block.
constexpr std::int32_t roles_per_item = 1024;
std::int32_t art_key(std::int32_t item, std::int32_t role) { return item * roles_per_item + role; }
// The page's header banner, apart from every item's.
constexpr std::int32_t banner_key = -1;

// The format must take exactly one int. Nothing is printed unless the environment variable is set.
void trace(const char* format, int value)
{
    if (std::getenv("VELK_TRACE_CF")) std::fprintf(stderr, format, value);
}

// "Title  [setname]" is shown as "Title".
std::string shown_title(const std::string& item)
{
    // The text must end in a bracket and have two spaces before the opening one. "Game  [abc]"
    // becomes "Game", while "Game [abc]" with a single space stays whole.
    if (item.empty() || item.back() != ']') return item;
    const std::size_t at = item.rfind("  [");
    return at == std::string::npos ? item : item.substr(0, at);
}

// Ends trimmed, every run of white space one space.
std::string collapsed(const std::string& text)
{
    std::string out;
    bool space = false;
    for (char c : text) {
        if (c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v') {
            // White space is remembered here and written when the next visible character arrives.
            // A run at the start is dropped because the output is still empty, and one at the end
            // because nothing follows it: "  a \n b " gives "a b".
            space = !out.empty();
            continue;
        }
        if (space) out += ' ';
        space = false;
        out += c;
    }
    return out;
}

// Pieces stay within the renderer's largest texture, and within a couple of screens so that little is
// rendered beyond what is in view.
std::int32_t piece_limit(SDL_Renderer* renderer)
{
    // The property's default of 0 stands for an unknown limit and leads to 2048 below.
    const Sint64 most =
        SDL_GetNumberProperty(SDL_GetRendererProperties(renderer), SDL_PROP_RENDERER_MAX_TEXTURE_SIZE_NUMBER, 0);
    return most > 0 ? static_cast<std::int32_t>(std::min<Sint64>(most, 2048)) : 2048;
}

// In UTF-8 the bytes after a character's first have the top bits 10. The end of the text counts as
// no continuation, so loops that step over such bytes stop there.
bool continues_character(const std::string& text, std::size_t at)
{
    return at < text.size() && (static_cast<unsigned char>(text[at]) & 0xC0) == 0x80;
}

// Splits the line's text after the last space that fits the limit (or, in a word wider than that,
// after the last character that fits) and measures each piece.
void measure_pieces(description_line& line, TTF_Font* font, std::int32_t limit)
{
    const std::string& t = line.text;
    line.height = TTF_GetFontHeight(font);
    std::size_t at = 0;
    // Takes at least one byte in each turn, even when measuring fails, so the loop ends. The
    // pieces lie end to end and together cover the whole text.
    while (at < t.size()) {
        // Only a window of the rest is measured: no glyph here is narrower than half a pixel.
        std::size_t end = std::min(t.size(), at + static_cast<std::size_t>(std::max(limit, 16)) * 2);
        while (end > at + 1 && continues_character(t, end)) --end;
        int fit_width = 0;
        std::size_t length = 0;
        // A failed measurement is handled like a glyph that does not fit: a length of 0 leads to a
        // piece of one character.
        if (!TTF_MeasureString(font, t.data() + at, end - at, limit, &fit_width, &length)) length = 0;
        while (length > 0 && continues_character(t, at + length)) --length;
        // With text left over, the cut moves back to the last space. If "alpha be" fits out of
        // "alpha beta", the space is at 5 and the piece becomes the 6 bytes of "alpha ". A space
        // at or before the start of the piece is no use, since the piece would hold no word.
        if (at + length < t.size() && length > 0) {
            const std::size_t space = t.rfind(' ', at + length - 1);
            if (space != std::string::npos && space > at) length = space + 1 - at;
        }
        if (length == 0) { // one glyph wider than the limit: it stands alone (and is left out)
            length = 1;
            while (continues_character(t, at + length)) ++length;
        }
        int w = 0, h = 0;
        if (!TTF_GetStringSize(font, t.data() + at, length, &w, &h)) w = 0;
        description_piece piece;
        piece.begin = at;
        piece.length = length;
        // The piece starts where the widths so far end. Both values are unscaled; draw_description
        // applies the layout's scale when it draws.
        piece.left = line.width;
        piece.width = w;
        line.pieces.push_back(std::move(piece));
        line.width += w;
        at += length;
    }
}

// The cover flow is drawn with the software renderer at every frame: pictures are kept at the size
// they are drawn, so that each frame copies them instead of stretching them again.
SDL_Surface* surface_of(const art_view& view)
{
    // The surface borrows the view's pixels and copies nothing, so they must outlive it. The cast
    // is needed because SDL takes a writable pointer; the callers here use the surface as a source
    // and do not write to it. Rows are taken as tightly packed, four bytes to a pixel.
    return SDL_CreateSurfaceFrom(view.width, view.height, SDL_PIXELFORMAT_RGBA32, const_cast<std::uint8_t*>(view.pixels),
                                 view.width * 4);
}

// The picture reduced to w x h, for drawing unscaled.
SDL_Texture* fitted_texture(SDL_Renderer* renderer, art_texture_cache& cache, std::int32_t key,
                            const art_view& view, int w, int h)
{
    if (!view.usable() || w <= 0 || h <= 0) return nullptr;
    // The size is part of the question, so a picture held at another size, as after a change of
    // the layout, is not taken for this one.
    if (SDL_Texture* held = cache.find(key, view, w, h)) return held;
    SDL_Texture* texture = nullptr;
    SDL_Surface* source = surface_of(view);
    SDL_Surface* scaled = source ? SDL_ScaleSurface(source, w, h, SDL_SCALEMODE_LINEAR) : nullptr;
    if (scaled) texture = SDL_CreateTextureFromSurface(renderer, scaled);
    if (texture) SDL_SetTextureBlendMode(texture, SDL_BLENDMODE_BLEND);
    SDL_DestroySurface(scaled);
    SDL_DestroySurface(source);
    // The cache is handed the result even when a step above failed and the texture is null, and
    // its answer is what the caller gets.
    return cache.keep(key, view, texture);
}

// The backdrop as the screen shows it: the part that covers the screen, at alpha 150 over the clear
// colour and dimmed, in one opaque texture of the screen's size.
SDL_Texture* backdrop_texture(SDL_Renderer* renderer, art_texture_cache& cache, std::int32_t key,
                              const art_view& view, int screen_w, launcher_colour dimmed_clear)
{
    if (!view.usable() || screen_w <= 0) return nullptr;
    if (SDL_Texture* held = cache.find(key, view, screen_w, 720)) return held;
    SDL_Texture* texture = nullptr;
    // The larger of the two ratios makes the picture cover the screen in both directions. A 640 x
    // 480 picture on a screen 1280 wide has 720 / 480 = 1.5 and 1280 / 640 = 2, so the scale is 2
    // and the part shown is 640 x 360, taken from 60 rows down.
    const float s = std::max(720.0f / view.height, static_cast<float>(screen_w) / view.width);
    const float cut_w = screen_w / s, cut_h = 720 / s;
    // A very long or very tall picture could have its cut rounded down to nothing; a cut of at
    // least one pixel keeps the blit valid.
    const SDL_Rect cut{static_cast<int>((view.width - cut_w) / 2), static_cast<int>((view.height - cut_h) / 2),
                       std::max(1, static_cast<int>(cut_w)), std::max(1, static_cast<int>(cut_h))};
    SDL_Surface* source = surface_of(view);
    SDL_Surface* screen = SDL_CreateSurface(screen_w, 720, SDL_PIXELFORMAT_XRGB8888);
    if (source && screen) {
        SDL_FillSurfaceRect(screen, nullptr,
                            SDL_MapSurfaceRGB(screen, dimmed_clear.r, dimmed_clear.g, dimmed_clear.b));
        // The dim (black at 120 of 255) is the colour modulation 135 on the picture and the clear colour.
        SDL_SetSurfaceColorMod(source, 135, 135, 135);
        // The modulation comes first and the alpha after it: a white pixel becomes 135, and 135 *
        // 150 / 255 leaves about 79 of it, to which the dimmed clear colour adds the rest.
        SDL_SetSurfaceAlphaMod(source, 150);
        SDL_SetSurfaceBlendMode(source, SDL_BLENDMODE_BLEND);
        SDL_BlitSurfaceScaled(source, &cut, screen, nullptr, SDL_SCALEMODE_LINEAR);
        texture = SDL_CreateTextureFromSurface(renderer, screen);
        // The dimming is already in the pixels and the picture is opaque, so drawing it is a plain
        // copy without blending.
        if (texture) SDL_SetTextureBlendMode(texture, SDL_BLENDMODE_NONE);
    }
    SDL_DestroySurface(screen);
    SDL_DestroySurface(source);
    return cache.keep(key, view, texture);
}

bool is_window_event(const SDL_Event& event)
{
    return event.type >= SDL_EVENT_WINDOW_FIRST && event.type <= SDL_EVENT_WINDOW_LAST;
}

// The common language of keys, pad buttons and stick. run_browser turns an event into these first
// and then acts on them in one place, so a new device needs a mapping and no second set of rules.
enum class browser_input { none, pick, back, view, info, page_up, page_down, left, right, up, down };

// Keys without a meaning give none, which the loop skips without asking for a redraw.
browser_input key_input(SDL_Keycode key)
{
    switch (key) {
    case SDLK_RETURN: case SDLK_SPACE: case SDLK_KP_ENTER: return browser_input::pick;
    case SDLK_ESCAPE: case SDLK_BACKSPACE: return browser_input::back;
    case SDLK_TAB: return browser_input::view;
    case SDLK_I: return browser_input::info;
    case SDLK_PAGEUP: return browser_input::page_up;
    case SDLK_PAGEDOWN: return browser_input::page_down;
    case SDLK_RIGHT: return browser_input::right;
    case SDLK_LEFT: return browser_input::left;
    case SDLK_DOWN: return browser_input::down;
    case SDLK_UP: return browser_input::up;
    default: return browser_input::none;
    }
}

// Buttons are named by position, so the lowest face button picks whatever is printed on it. The
// key hints call the four face buttons A, B, X and Y for south, east, west and north.
browser_input button_input(std::uint8_t button)
{
    switch (button) {
    case SDL_GAMEPAD_BUTTON_SOUTH: return browser_input::pick;
    case SDL_GAMEPAD_BUTTON_EAST: return browser_input::back;
    case SDL_GAMEPAD_BUTTON_NORTH: return browser_input::view;
    case SDL_GAMEPAD_BUTTON_WEST: return browser_input::info;
    case SDL_GAMEPAD_BUTTON_LEFT_SHOULDER: return browser_input::page_up;
    case SDL_GAMEPAD_BUTTON_RIGHT_SHOULDER: return browser_input::page_down;
    case SDL_GAMEPAD_BUTTON_DPAD_RIGHT: return browser_input::right;
    case SDL_GAMEPAD_BUTTON_DPAD_LEFT: return browser_input::left;
    case SDL_GAMEPAD_BUTTON_DPAD_DOWN: return browser_input::down;
    case SDL_GAMEPAD_BUTTON_DPAD_UP: return browser_input::up;
    default: return browser_input::none;
    }
}

} // namespace

// Computes the cells for one page: a list is a single column of rows 48 high with gaps of 8, a
// grid has as many columns as fit between margins of 30. The grid's 168 is a least tile width of
// 150 plus the gap of 18. For a width of 1280 and top 116 that gives 1238 / 168 = 7 columns, tiles
// of 1112 / 7 = 158 by 210, and 554 / 228 = 2 rows.
browser_geometry geometry_for(std::int32_t w, std::int32_t top, bool list, std::int32_t list_rows)
{
    if (list) return {1, w - 60, 48, 48, 30, top, list_rows, 8, true};
    const std::int32_t columns = std::max(1, (w - 42) / 168);
    const std::int32_t tile_width = (w - 60 - 18 * (columns - 1)) / columns;
    const std::int32_t tile_height = tile_width * 4 / 3;
    const std::int32_t rows = std::max(1, (670 - top) / (tile_height + 18));
    return {columns, tile_width, tile_height, tile_height, 30, top, rows, 18, false};
}

// Places the tag in the lower right corner, 6 pixels in from both edges. The text is shrunk to the
// room's width first and then, if it is still too high, to its height; it is never enlarged. On a
// tile of 158 x 210 at the origin, a text of 60 x 20 that fits gets a badge at 80, 178 of 72 x 26,
// with the text itself at 86, 181.
tile_tag_place place_tile_tag(float tile_x, float tile_y, float tile_w, float tile_h, float text_w, float text_h)
{
    const float room_w = static_cast<float>(tile_tag_room(static_cast<std::int32_t>(tile_w)));
    // The 18 is made of the badge's padding of 3 above and below the text and a margin of 6 at
    // both ends of the tile.
    const float room_h = tile_h - 18;
    float scale = 1;
    if (text_w > room_w) scale = std::max(0.0f, room_w) / text_w;
    if (text_h * scale > room_h) scale = std::max(0.0f, room_h) / text_h;
    const float w = text_w * scale, h = text_h * scale;
    const SDL_FRect badge{tile_x + tile_w - w - 18, tile_y + tile_h - h - 12, w + 12, h + 6};
    return {badge, {badge.x + 6, badge.y + 3, w, h}};
}

std::string preferred_label(const lobby_peer& peer) { return peer.name.empty() ? peer.address_text : peer.name; }

// ---- The loop ----

std::vector<std::int32_t> launcher_menu::impl::run_browser(const browser_run& run)
{
    // One vector serves both modes. A single pick returns one number, an item index or one of the
    // browse codes, and an empty vector when the page is left. With a pick count the vector
    // collects the held items in the order they were picked.
    std::vector<std::int32_t> result;
    const std::int32_t n = static_cast<std::int32_t>(run.items.size());
    // An empty view is still a page: it says so and takes the view, group and back keys.
    if (n == 0 && run.pick_count > 0) return result;
    // The caller's start may lie outside the items, for instance after the list has shrunk, so it
    // is brought into range here. The code below indexes with it unchecked.
    std::int32_t selection = n == 0 ? 0 : std::clamp(run.initial, 0, n - 1);
    // An empty view falls back to the grid page. The cover flow takes remainders by n and reads
    // the selected item, and neither works without items.
    const bool carousel = run.cover_flow && n > 0;
    // The header is rendered once just to learn its height when wrapped; that texture is released
    // again at the end of the statement.
    const std::int32_t h = owned_text(text(main_font, run.header, launcher_colours::secondary, width() - 60))->height;
    // The tiles start below the header, with a floor for short ones. Without a banner a header 60
    // high gives 136, and one of up to 40 gives 116; with a banner the same header gives 194 and
    // the floor is 178.
    const std::int32_t top = run.banner ? std::max(h + 134, 178) : std::max(h + 76, 116);
    if (carousel) {
        // Minus one matches no selection, so the first frame counts as a change and starts the
        // description's clock.
        browser.last_seen = -1;
        // Starting at the selection makes the first cover stand still instead of sliding in from
        // item 0.
        browser.animated = static_cast<float>(selection);
        browser.dragging = false;
        load_coverflow_layout();
        browser.editor_active = browser.editor_requested;
        // The request is used up by this run. A run that shows no cover flow does not reach this
        // line and leaves it pending.
        browser.editor_requested = false;
    }
    // A list row takes 48 pixels and its gap 8. With top at 116 that gives 544 / 56 = 9 rows.
    const std::int32_t list_rows = std::max(1, (660 - top) / 56);
    // The caches and the description line belong to this call, so a new page starts with none of
    // the old page's textures.
    art_texture_cache cache;
    tile_label_cache labels;
    description_line line;

    // Multi-pick: the picks so far are the result.
    std::vector<std::int32_t>& picks = result;
    std::int32_t first_row = 0;
    std::uint64_t changed_at = launcher_ticks();
    bool redraw = true;

    for (;;) {
        // Worked out again on each pass because the width may have changed since the last one.
        const browser_geometry g = geometry_for(width(), top, run.list_layout, list_rows);
        // Published for coverflow_selection, which callers can still read after the page has
        // closed.
        browser.selection = selection;
        if (carousel) {
            if (redraw) {
                float& p = browser.animated;
                // Each frame covers 18 percent of what is left: a step from 0 to 1 goes through
                // 0.18 and about 0.33, and is within 0.005 after 27 frames. The snap below ends a
                // motion that would otherwise only creep closer.
                p += (static_cast<float>(selection) - p) * 0.18f;
                if (std::fabs(static_cast<float>(selection) - p) < 0.005f) p = static_cast<float>(selection);
                if (selection != browser.last_seen) {
                    browser.last_seen = selection;
                    // The age of the selection is what scrolls the description, so a new item
                    // starts its line from the beginning.
                    changed_at = launcher_ticks();
                    if (std::getenv("VELK_TRACE_CF"))
                        std::fprintf(stderr, "[cf] selection now %d of %d (%s)\n", selection, n,
                                     run.items[static_cast<std::size_t>(selection)].c_str());
                }
                draw_coverflow(run, selection, cache, line, launcher_ticks() - changed_at);
            }
        } else {
            // Scrolls no further than needed to bring the selected row into view. With 2 rows on
            // the page and the selection in row 5, the first row becomes 4.
            const std::int32_t s = selection / g.columns;
            if (s < first_row) first_row = s;
            if (s >= first_row + g.rows) first_row = s - g.rows + 1;
            // Rounded up, so a last row that is partly filled counts: 20 items in 7 columns make 3
            // rows. The clamp below then keeps a page of 2 rows from starting after row 1.
            const std::int32_t row_count = (n + g.columns - 1) / g.columns;
            first_row = std::clamp(first_row, 0, std::max(0, row_count - g.rows));
            if (redraw) draw_grid_page(run, selection, first_row, g, cache, labels, picks);
        }
        // Asked after drawing and before waiting, so an interrupted page has been shown at least
        // once. Items already held in a multi-pick are not returned.
        if (run.interrupt && run.interrupt()) return {browse_interrupted};

        SDL_Event event;
        bool got = false;
        // The wait sets the pace of the loop. The cover flow wakes after 16 ms to move on, a page
        // with a callback after 100 ms because the callbacks are asked once per pass, and a page
        // with neither sleeps until something happens.
        if (carousel)
            got = wait_event(event, 16);
        else if (run.poll || run.interrupt)
            got = wait_event(event, 100);
        else
            got = wait_event(event);
        // This replaces the old value, so an event handled below has to set it again if the page
        // should be redrawn. The poll comes first in the expression so that it is asked in the
        // cover flow too.
        redraw = (run.poll && run.poll()) || carousel;
        if (!got) continue;
        // Has to come before the mouse position is compared with the badge below, because the page
        // is laid out in logical coordinates.
        to_logical(event);

        // For a single pick the result is still empty here, which browse_coverflow reports as
        // cancelled.
        if (event.type == SDL_EVENT_QUIT) return result;
        if (handle_gamepad_plug(event)) continue;
        // A resize or a window uncovered again needs a new frame even though the selection has not
        // moved.
        if (is_window_event(event)) {
            redraw = true;
            continue;
        }
        // Tested before the editor sees the event, so the same key also closes it. Closing saves
        // the layout; key repeats are ignored, since a held key would switch back and forth.
        if (carousel && event.type == SDL_EVENT_KEY_DOWN && !event.key.repeat && event.key.key == SDLK_F2) {
            load_coverflow_layout();
            browser.editor_active = !browser.editor_active;
            if (!browser.editor_active) save_layout(run.title.empty() ? "VELK - Velkanet" : run.title);
            redraw = true;
            continue;
        }
        if (browser.editor_active) {
            // While the editor is open the remaining events end here, so arrows and buttons do not
            // move the selection behind it. The handler can close the editor itself, and that too
            // has to save the layout.
            handle_layout_editor_event(event);
            if (!browser.editor_active) save_layout(run.title.empty() ? "VELK - Velkanet" : run.title);
            redraw = true;
            continue;
        }

        // The corner badge answers a click as on the tile pages when there is no account to open.
        if (event.type == SDL_EVENT_MOUSE_BUTTON_DOWN && event.button.button == SDL_BUTTON_LEFT &&
            inside(status_rect, event.button.x, event.button.y) &&
            show_account_off_page(run.title.empty() ? "VELK - Velkanet" : run.title)) {
            redraw = true;
            continue;
        }

        // A list because one stick event is allowed to give both a horizontal and a vertical step.
        std::vector<browser_input> inputs;
        switch (event.type) {
        case SDL_EVENT_KEY_DOWN:
            // Held keys do not repeat: one press makes one step.
            if (!event.key.repeat) inputs.push_back(key_input(event.key.key));
            break;
        case SDL_EVENT_GAMEPAD_BUTTON_DOWN: inputs.push_back(button_input(event.gbutton.button)); break;
        case SDL_EVENT_GAMEPAD_AXIS_MOTION: {
            // Positive values mean right and down. The stick object lives in the browser state and
            // is shared between events and pages.
            const auto [dx, dy] = browser.stick.step(event.gaxis.axis, event.gaxis.value);
            if (dx != 0) inputs.push_back(dx > 0 ? browser_input::right : browser_input::left);
            if (dy != 0) inputs.push_back(dy > 0 ? browser_input::down : browser_input::up);
            break;
        }
        default: break;
        }
        for (const browser_input input : inputs) {
            switch (input) {
            // Continues the loop over the inputs and so passes over the redraw at its end.
            case browser_input::none: continue;
            case browser_input::pick:
                if (n == 0) break;
                // Without a pick count the first pick ends the page. Otherwise a pick toggles:
                // with a count of 2, picking 4, 4 and 7 leaves just 7 held and the page open, and
                // a further pick of 4 returns 7 and 4 in that order.
                if (run.pick_count <= 0) return {selection};
                if (const auto at = std::find(picks.begin(), picks.end(), selection); at != picks.end())
                    picks.erase(at);
                else
                    picks.push_back(selection);
                // The last pick needs no confirmation; reaching the count closes the page.
                if (static_cast<std::int32_t>(picks.size()) == run.pick_count) return result;
                break;
            // Going back also gives up the items held so far, since a new empty vector is
            // returned.
            case browser_input::back: return {};
            case browser_input::view:
                // Changing the view leaves the page and would lose the held items, so a multi-pick
                // ignores the key.
                if (run.pick_count <= 0) return {browse_next_view};
                break;
            case browser_input::info:
                if (run.board_info) return {browse_board_info};
                break;
            case browser_input::page_up:
            case browser_input::page_down:
                if (run.paging) {
                    const bool up = input == browser_input::page_up;
                    trace("[cf] page %+d\n", up ? -1 : 1);
                    return {up ? browse_previous_page : browse_next_page};
                }
                break;
            case browser_input::right:
                // The cover flow goes round from the last item to the first. The grid stops at its
                // end, where the next step turns the page if there are pages; an empty view comes
                // straight to that case.
                if (carousel) selection = (selection + 1) % n;
                else if (selection + 1 < n) ++selection;
                else if (run.paging) return {browse_next_page};
                break;
            case browser_input::left:
                // In C++ the remainder of a negative number is negative, hence the added n: from
                // item 0 of 5, -1 % 5 is -1, and (-1 + 5) % 5 gives 4.
                if (carousel) selection = ((selection - 1) % n + n) % n;
                else if (selection > 0) --selection;
                else if (run.paging) return {browse_previous_page};
                break;
            case browser_input::down:
            case browser_input::up: {
                const bool down = input == browser_input::down;
                // Up and down do not move along a single row of covers, so with paging they change
                // the category. Without paging they fall through to the step by columns.
                if (carousel && run.paging) {
                    trace("[cf] category %+d\n", down ? 1 : -1);
                    return {down ? browse_next_page : browse_previous_page};
                }
                const std::int32_t target = selection + (down ? g.columns : -g.columns);
                // A step to a place without an item is dropped. With 20 items in 7 columns, down
                // from 10 reaches 17, but down from 13 would be 20 and leaves the selection alone.
                if (target >= 0 && target < n) selection = target;
                break;
            }
            }
            redraw = true;
        }
    }
}

// ---- Cover-flow frame ----

void launcher_menu::impl::take_description(const browser_run& run, std::int32_t selection,
                                           description_line& line) const
{
    // The work below is done once per selection; the frames in between reuse the measured pieces
    // and their textures.
    if (line.selection == selection) return;
    line = {};
    line.selection = selection;
    // The list of descriptions may be shorter than the items; an item beyond its end has an empty
    // line and gets no pieces.
    if (run.descriptions && selection < static_cast<std::int32_t>(run.descriptions->size()))
        line.text = collapsed((*run.descriptions)[static_cast<std::size_t>(selection)]);
    if (!line.text.empty() && italic_or_main()) measure_pieces(line, italic_or_main(), piece_limit(renderer));
}

// Draws the line once for each x in copies, at scale k and cut to the clip. Textures are made when
// a piece first comes into view and dropped when no copy shows it, which is why the line is not
// const in a method that otherwise changes nothing.
void launcher_menu::impl::draw_description(description_line& line, const std::vector<float>& copies, float k,
                                           const SDL_Rect& clip) const
{
    const float from = static_cast<float>(clip.x), to = static_cast<float>(clip.x + clip.w);
    for (description_piece& piece : line.pieces) {
        bool seen = false;
        for (const float x : copies) {
            // The offset is cut to whole pixels, as is the width below, so a piece moves with its
            // copy in even steps.
            const float px = x + static_cast<float>(static_cast<std::int32_t>(piece.left * k));
            const float pw = static_cast<float>(static_cast<std::int32_t>(piece.width * k));
            if (px + pw <= from || px >= to) continue;
            seen = true;
            if (!piece.made) {
                const std::string_view part = std::string_view(line.text).substr(piece.begin, piece.length);
                piece.texture = owned_text(text(italic_or_main(), part, launcher_colours::secondary));
                // Set even if no texture came out of it, so a piece that cannot be rendered is not
                // tried again at every frame while it is in view.
                piece.made = true;
            }
            draw_texture_scaled(renderer, *piece.texture, px, 56, k, &clip);
        }
        // Out of view again: its texture goes, so a long line holds only what the screen shows.
        if (!seen && piece.made) {
            piece.texture = owned_text();
            piece.made = false;
        }
    }
}

// Paints one frame from back to front: backdrop, art row, texts, marks, hints and then the editor.
// Just the selected item is drawn, moved sideways while the animation runs. On the way it records
// where the art and texts landed in browser.hit, and at the end it passes the same values to
// present.
void launcher_menu::impl::draw_coverflow(const browser_run& run, std::int32_t selection, art_texture_cache& cache,
                                         description_line& line, std::uint64_t since_change)
{
    // Tells the texture cache that a new frame starts, before the first lookup of this one.
    cache.next_frame();
    const std::int32_t w = width();
    const float fw = static_cast<float>(w);
    const std::int32_t n = static_cast<std::int32_t>(run.items.size());
    // 1., 2. The clear colour (4, 8, 16) and the backdrop, both under the dim of (0, 0, 0, 120).
    constexpr launcher_colour dimmed_clear{2, 4, 8, 255};
    // The clear colour already has the dim in it: 4, 8 and 16 times 135 / 255 are 2.1, 4.2 and
    // 8.5, kept as 2, 4 and 8. It shows when there is no backdrop to cover it.
    set_colour(dimmed_clear);
    SDL_RenderClear(renderer);
    const coverflow_art art = run.art ? run.art(selection) : coverflow_art{};
    if (SDL_Texture* backdrop =
            backdrop_texture(renderer, cache, art_key(selection, role_backdrop), art.backdrop, w, dimmed_clear))
        SDL_RenderTexture(renderer, backdrop, nullptr, nullptr);

    // 3. The art of the row.
    art_view box_view = art.box_art;
    // An item without box art shows its grid picture in that place, and then counts as having a
    // box for the title below.
    if (!box_view.usable() && run.tile) box_view = run.tile(selection).art;
    load_coverflow_layout();
    const layout_area& box_area = browser.layout.areas[layout_box];
    const layout_area& text_area = browser.layout.areas[layout_text];

    // 4. The art row, sliding in by the distance of the animated position from the selection.
    std::vector<coverflow_tile> row;
    if (box_view.usable()) row.push_back({box_view, role_box, "BOX"});
    if (art.marquee.usable()) row.push_back({art.marquee, role_marquee, "MARQUEE"});
    if (art.screen_snap.usable()) row.push_back({art.screen_snap, role_snap, "SCREEN"});
    for (std::size_t j = 0; j < art.more.size(); ++j)
        if (art.more[j].art.usable())
            row.push_back({art.more[j].art, role_more + static_cast<std::int32_t>(j),
                           art.more[j].caption ? art.more[j].caption : ""});
    const bool has_box = box_view.usable(), has_marquee = art.marquee.usable();
    // One item is one screen width. At 3.2 on the way to 4, with a width of 1280, everything that
    // uses this offset stands 1024 pixels to the left and closes in from there.
    const float d = (browser.animated - static_cast<float>(selection)) * fw;
    // Cleared first, so an area that this frame does not draw keeps no rectangle from the previous
    // item.
    browser.hit = {};
    if (!row.empty()) {
        const std::int32_t count = static_cast<std::int32_t>(row.size());
        const std::int32_t cy = static_cast<std::int32_t>(box_area.y * 720);
        // The limit on the height is 46 percent of the 720 lines, times the size set in the
        // layout, and at least 60 so that a very small setting still leaves something to see.
        const std::int32_t tallest = std::max(static_cast<std::int32_t>(331.2f * box_area.size), 60);
        // The width is shared out equally after the margins and gaps: three pictures at 1280 get
        // (1220 - 36) / 3 = 394 each.
        const std::int32_t c = (w - 60 - 18 * (count - 1)) / count;
        TTF_Font* small = small_or_main();
        std::int32_t slot = 0;
        for (coverflow_tile& tile : row) {
            const float aspect = static_cast<float>(tile.view.width) / static_cast<float>(tile.view.height);
            const std::int32_t cell_left = 30 + slot * (c + 18);
            std::int32_t th = aspect > 0.01f ? static_cast<std::int32_t>(c / aspect) : c;
            std::int32_t tw = c, centring = 0;
            // The picture first fills its cell's width; if that makes it too high, the height
            // decides instead. A 3:4 cover in a cell of 394 would be 525 high, so at a limit of
            // 331 it becomes 248 wide and is moved 73 to the right to stay centred.
            if (th > tallest) {
                th = tallest;
                tw = static_cast<std::int32_t>(aspect * tallest);
                centring = (c - tw) / 2;
            }
            // Made at exactly the size it is drawn. The role is part of the key because several
            // pictures of the same item are on screen together.
            SDL_Texture* texture =
                fitted_texture(renderer, cache, art_key(selection, tile.role), tile.view, tw, th);
            if (!texture) continue; // a texture that cannot be made leaves its tile out
            const float x = static_cast<float>(static_cast<std::int32_t>(cell_left + centring + d));
            const float y = static_cast<float>(cy - th / 2);
            fill(x + 4, y + 4, static_cast<float>(tw), static_cast<float>(th), {0, 0, 0, 140});
            const SDL_FRect dst{x, y, static_cast<float>(tw), static_cast<float>(th)};
            SDL_SetTextureAlphaMod(texture, 245);
            SDL_RenderTexture(renderer, texture, nullptr, &dst);
            // The texture stays in the cache, so its alpha is put back for whoever draws it next.
            SDL_SetTextureAlphaMod(texture, 255);
            outline(x, y, static_cast<float>(tw), static_cast<float>(th), {40, 50, 65, 180});
            if (!tile.caption.empty()) {
                const owned_text caption(text(small, tile.caption, {130, 146, 166}));
                draw_texture_at(renderer, *caption, x + (tw - caption->width) / 2, y + th + 6);
            }
            // The slot advances for drawn tiles alone, so one left out above makes no hole in the
            // row.
            const std::int32_t i = slot++;
            // Rectangles are kept for the first three tiles drawn, whatever their roles.
            if (i < 3) browser.hit[static_cast<std::size_t>(i)] = dst;
            tile.drawn = true;
        }
    }

    // 5. Title and facts, placed by the text area.
    const std::int32_t ty = static_cast<std::int32_t>(text_area.y * 720);
    const float k = text_area.size;
    // Left starts at the far right and right at the far left, so the first text drawn sets both
    // and later ones widen them.
    float left = fw, right = 0, total = 0;
    float next_y = static_cast<float>(ty);
    // Draws a text centred on the layout's x, shifted with the animation, and widens the extent
    // above. It returns the scaled height so that the caller can stack the next text below.
    const auto centred_scaled = [&](const text_texture& t, float y) {
        const float sw = static_cast<float>(static_cast<int>(t.width * k));
        const float x = static_cast<float>(static_cast<int>(fw * text_area.x - sw / 2 + d));
        draw_texture_scaled(renderer, t, x, y, k, nullptr);
        left = std::min(left, x);
        right = std::max(right, x + sw);
        return static_cast<float>(static_cast<int>(t.height * k));
    };
    std::string title_shown, facts_line;
    // A box or marquee already names the game, so the title is written just when neither is there.
    // The facts then move up into its place, because next_y has not moved.
    if (!has_box && !has_marquee) {
        title_shown = shown_title(run.items[static_cast<std::size_t>(selection)]);
        // Wrapped at the width divided by the scale, so that it fits after scaling: at 1280 and a
        // scale of 2 the text wraps at 610 and is drawn up to 1220 wide.
        const owned_text title(text(title_or_main(), title_shown, launcher_colours::heading,
                                    static_cast<std::int32_t>((w - 60) / k)));
        if (title->texture) {
            const float sh = centred_scaled(*title, static_cast<float>(ty));
            total += sh;
            next_y += sh;
        }
    }
    for (const std::string& fact : art.facts) {
        // Empty facts are skipped before the separator is added, so no two dots stand side by
        // side.
        if (fact.empty()) continue;
        if (!facts_line.empty()) facts_line += "  \u00b7  ";
        facts_line += fact;
    }
    if (!facts_line.empty()) {
        const owned_text facts(text(main_font, facts_line, launcher_colours::secondary,
                                    static_cast<std::int32_t>((w - 120) / k)));
        if (facts->texture) total += centred_scaled(*facts, next_y + 6) + 6;
    }
    // At least 40 by 40, so the area keeps a size to work with even for an item without title and
    // facts.
    browser.hit[layout_text] = {left, static_cast<float>(ty), std::max(right - left, 40.0f), std::max(total, 40.0f)};

    // 6. The description line: still and centred when it fits, else scrolling at 90 px/s.
    take_description(run, selection, line);
    std::int32_t line_x = 0, line_offset = 0;
    if (!line.pieces.empty()) {
        const std::int32_t sw = static_cast<std::int32_t>(line.width * k);
        const std::int32_t sh = static_cast<std::int32_t>(line.height * k);
        // The clip starts 2 pixels above the text, which is drawn at 56, and ends 4 below it.
        const SDL_Rect clip{30, 54, w - 60, sh + 6};
        std::vector<float> copies;
        if (sw <= w - 60) {
            line_x = 30 + (w - 60 - sw) / 2;
            copies.push_back(static_cast<float>(line_x));
        } else {
            const std::int32_t period = w - 60 <= 479 ? sw + 160 : sw + (w - 60) / 3;
            // The age is in milliseconds and 90 pixels pass in a second. With a width of 1280 and
            // a line of 2000 the period is 2406; after 10 seconds the offset is 900 and the line
            // starts at 1250 - 900 = 350.
            const std::int32_t o = static_cast<std::int32_t>(since_change * 90 / 1000 % static_cast<std::uint64_t>(period));
            const std::int32_t x = w - 30 - o;
            copies.push_back(static_cast<float>(x));
            if (x + sw <= w - 31) copies.push_back(static_cast<float>(x + period));
            line_x = x;
            line_offset = o;
        }
        draw_description(line, copies, k, clip);
    }

    // 7. Side marks.
    set_colour({70, 208, 255, 80});
    for (int i = 0; i < 10; ++i) {
        SDL_RenderLine(renderer, 30.0f + 2 * i, 365.0f - i, 30.0f + 2 * i, 355.0f + i);
        SDL_RenderLine(renderer, fw - 30 - 2 * i, 365.0f - i, fw - 30 - 2 * i, 355.0f + i);
    }

    // 8. Page dots: at most 20, dot j lit on the selection j * n / m.
    const std::int32_t m = std::min(n, 20);
    for (std::int32_t j = 0; j < m; ++j) {
        const float cx = static_cast<float>((w - 14 * m) / 2 + 14 * j);
        // The product is taken in 64 bits, so it cannot overflow for a long list.
        const bool lit = selection == static_cast<std::int32_t>(static_cast<std::int64_t>(j) * n / m);
        disc(cx, 678, lit ? 4 : 2, lit ? launcher_colour{70, 208, 255, 255} : launcher_colour{40, 46, 56, 255});
    }

    // 9. The page's title label.
    if (run.paging && !run.title.empty() && main_font) {
        // Counted from 1 for the reader, so index 4 of 50 shows as "5 / 50".
        const std::string label = run.title + "   " + std::to_string(selection + 1) + " / " + std::to_string(n);
        const owned_text t(text(small_or_main(), label, launcher_colours::heading));
        fill(20, 12, static_cast<float>(t->width + 20), static_cast<float>(t->height + 12), {10, 16, 24, 200});
        draw_texture_at(renderer, *t, 30, 18);
    }

    // 10., 11. Hints, status line, editor.
    const std::vector<key_hint> hints{{"", run.paging ? "Games / Category" : "Games", false},
                                      {"A", "Play", false},
                                      {"Y", "View", false},
                                      {"B", run.back_label, false},
                                      {"F2", "Layout", false}};
    draw_key_hints(hints, 670);
    draw_status_line(false);
    // Drawn after everything else, so the editor's marks lie on top of the page they change.
    if (browser.editor_active) draw_layout_editor();
    const bool editing = browser.editor_active;
    // Two fields carry other values than in the grid: first_row is the x of the description line
    // and scroll its offset. The title is empty when the art stood in for it.
    present({.screen = editing ? "layout_editor" : "browse_coverflow", .title = title_shown, .prompt = facts_line,
             .hint = line.text, .selected = selection, .first_row = line_x, .scroll = line_offset,
             .flow_tiles = row, .editor = editing ? &browser : nullptr});
}

// ---- Grid and list page ----

void launcher_menu::impl::draw_grid_page(const browser_run& run, std::int32_t selection, std::int32_t first_row,
                                         const browser_geometry& g, art_texture_cache& cache,
                                         tile_label_cache& labels, const std::vector<std::int32_t>& picks) const
{
    // The whole page is drawn anew at each call; what carries over between calls is in the two
    // caches.
    cache.next_frame();
    const std::int32_t w = width();
    const std::int32_t n = static_cast<std::int32_t>(run.items.size());
    clear();
    TTF_Font* small = small_or_main();

    if (run.banner) {
        std::int32_t tw = w - 60;
        const art_view& banner = *run.banner;
        if (banner.usable()) {
            // The banner is drawn 96 high, and its width follows from its shape up to 34 percent
            // of the page. One of 400 x 100 on 1280 becomes 384 wide, below the cap of 435, and
            // leaves 1220 - 384 - 28 = 808 for the title.
            const std::int32_t b = std::min(static_cast<std::int32_t>(w * 0.34), banner.width * 96 / banner.height);
            if (b > 0) {
                if (SDL_Texture* t = art_texture(cache, banner_key, banner)) {
                    SDL_SetTextureScaleMode(t, SDL_SCALEMODE_LINEAR);
                    const SDL_FRect dst{static_cast<float>(w - 30 - b), 14, static_cast<float>(b), 96};
                    SDL_RenderTexture(renderer, t, nullptr, &dst);
                }
                // Taken off even if the texture could not be made, so the text wraps the same way
                // in both cases.
                tw -= b + 28;
            }
        }
        const owned_text title(text(title_or_main(), run.title, launcher_colours::heading, tw));
        draw_texture_at(renderer, *title, 30, 16);
        // The header hangs below the title's real height, so a title wrapped onto two lines pushes
        // it down.
        const float th = static_cast<float>(title->height);
        float x = 30;
        if (run.board_info) {
            fill(30, th + 22, 26, 26, launcher_colours::accent);
            const owned_text i(text(main_font, "i", {8, 13, 20}));
            // The badge is 26 wide from x = 30, so 43 is its middle.
            draw_texture_at(renderer, *i, static_cast<float>(43 - i->width / 2), th + 24);
            x = 66;
            // The header starts 36 further right because of the badge and has to wrap that much
            // earlier to end in the same place.
            tw -= 36;
        }
        draw_texture_at(renderer, *owned_text(text(main_font, run.header, launcher_colours::secondary, tw)), x, th + 26);
    } else {
        draw_texture_at(renderer, *owned_text(text(main_font, run.title, launcher_colours::heading)), 30, 22);
        draw_texture_at(renderer, *owned_text(text(main_font, run.header, launcher_colours::secondary, w - 60)), 30, 58);
    }

    // The place in the order of picking, counted from 1. Zero means not picked, which the tests
    // for a number above zero rely on.
    const auto pick_number = [&](std::int32_t i) -> std::int32_t {
        const auto at = std::find(picks.begin(), picks.end(), i);
        return at == picks.end() ? 0 : static_cast<std::int32_t>(at - picks.begin()) + 1;
    };
    const auto tag_colour = [](std::int32_t kind, bool bright) {
        launcher_colour c = kind == 1 ? launcher_colour{86, 206, 255} : kind == 2 ? launcher_colour{255, 190, 74}
                                                                                   : launcher_colour{124, 214, 128};
        c.a = bright ? 255 : 205;
        return c;
    };
    const float tile_w = static_cast<float>(g.tile_width), tile_h = static_cast<float>(g.tile_height);
    for (std::int32_t r = 0; r < g.rows; ++r) {
        for (std::int32_t c = 0; c < g.columns; ++c) {
            const std::int32_t i = (first_row + r) * g.columns + c;
            // Leaves the row at the first place without an item; any later rows then stop at their
            // first column.
            if (i >= n) break;
            const float x = static_cast<float>(c * (g.tile_width + g.gap) + g.left);
            const float y = static_cast<float>(r * (g.tile_height + g.gap) + g.top);
            const std::int32_t picked = pick_number(i);
            const bool selected = i == selection;
            const bool highlighted = selected || picked > 0;
            // Asked anew for each visible tile at every redraw, so art and tags that have changed
            // since show up without further notice.
            const tile_art art = run.tile ? run.tile(i) : tile_art{};
            SDL_Texture* texture = art_texture(cache, art_key(i, role_box), art.art);
            const std::string& label = run.items[static_cast<std::size_t>(i)];
            owned_text tag;
            if (art.tag && *art.tag) {
                tag = owned_text(text(small, art.tag, {12, 18, 26}));
                // A tag wider than its tile goes onto more lines; placing it scales down what still is.
                if (!g.list && tag->width > tile_tag_room(g.tile_width))
                    tag = owned_text(text(small, art.tag, {12, 18, 26}, std::max(1, tile_tag_room(g.tile_width))));
            }
            const float tag_w = static_cast<float>(tag->width), tag_h = static_cast<float>(tag->height);
            if (g.list) {
                if (highlighted)
                    fill(x - 6, y - 3, tile_w + 12, tile_h + 6,
                         selected ? launcher_colours::selection : launcher_colour{15, 52, 70, 245});
                // Both tests are needed: the width below divides by the picture's height.
                if (texture && art.art.usable()) {
                    // The thumbnail keeps its shape at 48 high but gets at most 64 across, the
                    // width of its column. A 300 x 400 cover becomes 36 wide and is centred with
                    // 14 on either side, so the names line up whatever the art's shape.
                    const std::int32_t tw = std::min(art.art.width * g.thumbnail_height / art.art.height, 64);
                    const SDL_FRect dst{x + (64 - tw) / 2, y, static_cast<float>(tw),
                                        static_cast<float>(g.thumbnail_height)};
                    SDL_RenderTexture(renderer, texture, nullptr, &dst);
                } else {
                    fill(x, y, 64, static_cast<float>(g.thumbnail_height), {19, 30, 41, 255});
                }
                const owned_text name(text(main_font, label, selected ? launcher_colours::heading : launcher_colours::body,
                                           g.tile_width - 204));
                draw_texture_at(renderer, *name, x + 82, y + (g.tile_height - name->height) / 2);
                if (picked > 0) {
                    fill(x + tile_w - 130, y + 8, 28, 28, {8, 13, 20, 220});
                    draw_texture_at(renderer, *owned_text(text(main_font, std::to_string(picked), launcher_colours::body)),
                                    x + tile_w - 120, y + 10);
                }
                if (tag->texture) {
                    const float py = y + static_cast<float>((g.tile_height - tag->height - 6) / 2);
                    fill(x + tile_w - tag_w - 18, py, tag_w + 12, tag_h + 6, tag_colour(art.tag_kind, selected));
                    draw_texture_at(renderer, *tag, x + tile_w - tag_w - 12, py + 3);
                }
            } else {
                // The highlight is a filled rectangle 4 pixels larger on all sides. It has to be
                // drawn before the picture, which covers its middle and leaves a frame.
                if (highlighted)
                    fill(x - 4, y - 4, tile_w + 8, tile_h + 8,
                         selected ? launcher_colour{70, 208, 255, 255} : launcher_colour{34, 128, 158, 255});
                const SDL_FRect dst{x, y, tile_w, static_cast<float>(g.thumbnail_height)};
                if (texture)
                    SDL_RenderTexture(renderer, texture, nullptr, &dst);
                else
                    fill(dst.x, dst.y, dst.w, dst.h, {19, 30, 41, 255});
                if (picked > 0) {
                    fill(x + 6, y + 6, 28, 28, {8, 13, 20, 220});
                    draw_texture_at(renderer, *owned_text(text(main_font, std::to_string(picked), launcher_colours::body)),
                                    x + 16, y + 8);
                }
                // Worked out before the name is drawn, because a name on a tile without art has to
                // end above the badge.
                const tile_tag_place place = place_tile_tag(x, y, tile_w, tile_h, tag_w, tag_h);
                if (!texture) {
                    // The name stays inside its tile, above the tag.
                    const tile_label name = labels.place(main_font, small, label, x, y, tile_w, tile_h,
                                                         tag->texture ? place.badge.y : -1.0f);
                    const launcher_colour colour = highlighted ? launcher_colours::body : launcher_colours::secondary;
                    for (std::size_t k = 0; k < name.lines.size(); ++k)
                        draw_texture_at(renderer,
                                        *owned_text(text(name.font, line_text(name.text, name.lines[k], name.ellipsis),
                                                         colour)),
                                        static_cast<float>(name.x),
                                        static_cast<float>(name.y + static_cast<std::int32_t>(k) * name.line_skip));
                }
                // Comes after the art and the name, so the tag lies on top of both.
                if (tag->texture) {
                    fill(place.badge.x, place.badge.y, place.badge.w, place.badge.h,
                         tag_colour(art.tag_kind, highlighted));
                    SDL_RenderTexture(renderer, tag->texture, nullptr, &place.text);
                }
            }
        }
    }

    // An empty page has nothing to move to or play.
    std::vector<key_hint> hints;
    // The hints follow the rules of run_browser: a key that it ignores in the current mode gets no
    // hint here.
    if (n > 0) {
        hints.push_back({"", "Move", false});
        if (run.pick_count > 0)
            hints.push_back({"A",
                             "Hold (" + std::to_string(picks.size()) + " of " + std::to_string(run.pick_count) + ")",
                             false});
        else
            hints.push_back({"A", "Play", false});
    }
    if (run.pick_count <= 0) hints.push_back({"Y", "View", false});
    if (run.board_info) hints.push_back({"X", "Board Info", false});
    if (run.paging) hints.push_back({"LB RB", "Turn Page", true});
    hints.push_back({"B", run.back_label, false});
    draw_key_hints(hints, 670);
    draw_status_line(false);
    // Every item of the page's tiles, as the loop above draws them.
    const std::int32_t page_first = std::min(n, first_row * g.columns);
    // Both ends are held to n, since a short last page would otherwise reach past the items. With
    // 20 items in 7 columns and 2 rows from row 1, the span runs from 7 to 20 and not to 21.
    const std::int32_t page_end = std::min(n, (first_row + g.rows) * g.columns);
    // Here scroll carries the number of items held, and an empty page reports -1 as its selection.
    present({.screen = "browse_grid", .title = run.title, .prompt = run.header, .selected = n == 0 ? -1 : selection,
             .first_row = first_row, .scroll = static_cast<std::int32_t>(picks.size()),
             .lines = std::span<const std::string>(run.items).subspan(page_first, page_end - page_first),
             .picks = &picks, .first_pick = page_first, .hints = &hints});
}

// ---- Public operations ----

std::int32_t launcher_menu::browse_coverflow(const std::string& title, const std::string& header,
                                             const std::vector<std::string>& items, const std::string& back_label,
                                             std::int32_t initial, const std::function<tile_art(std::int32_t)>& tile,
                                             const std::function<bool()>& poll,
                                             const std::function<bool()>& interrupt, bool paging,
                                             const art_view* banner, bool board_info, bool list_layout,
                                             bool cover_flow, const std::function<coverflow_art(std::int32_t)>& art,
                                             const std::vector<std::string>* descriptions,
                                             const std::function<std::string(std::int32_t)>&)
{
    // Without a usable window the question is still put to the player, as a plain message box with
    // the same items.
    if (!impl_->ready()) return choose_with_message_box(title, header, items, back_label, initial);
    // The title follows the page shown, so a screen left for the grid does not keep naming the window.
    impl_->raise_with_title(title.empty() ? "VELK - Velkanet" : title);
    // The values are matched to the fields of browser_run by position, so a field added or moved
    // there has to be followed here and in choose_several. The pick count of 0 makes the first
    // pick end the page.
    const std::vector<std::int32_t> result = impl_->run_browser(
        {title, header, items, back_label, initial, tile, poll, 0, interrupt, paging, banner, board_info, list_layout,
         cover_flow, art, descriptions});
    // The single number is either an item index or one of the browse codes for a change of page or
    // view; the caller has to tell them apart.
    return result.empty() ? browse_cancelled : result.front();
}

// Lets the player hold a number of items on the grid page and returns them in the order picked.
// The count must be above zero, because run_browser reads zero as the single-pick mode.
std::vector<std::int32_t> launcher_menu::choose_several(const std::string& title, const std::string& header,
                                                        const std::vector<std::string>& items,
                                                        const std::string& back_label, std::int32_t count,
                                                        const std::function<tile_art(std::int32_t)>& tile,
                                                        const std::function<bool()>& poll)
{
    if (!impl_->ready() || count <= 0) return {};
    impl_->raise_with_title(title.empty() ? "VELK - Velkanet" : title);
    // An empty function means no interrupt; run_browser tests for that before it calls. The empty
    // art function is not asked at all, since the cover flow is switched off.
    const std::function<bool()> no_interrupt;
    const std::function<coverflow_art(std::int32_t)> no_art;
    return impl_->run_browser({title, header, items, back_label, 0, tile, poll, count, no_interrupt, false, nullptr,
                               false, false, false, no_art, nullptr});
}

void launcher_menu::request_layout_editor()
{
    // Just leaves a note: the editor opens when the next cover flow starts, not on a page already
    // showing. Without a usable window the request is dropped.
    if (impl_->ready()) impl_->browser.editor_requested = true;
}

// The index from the last pass of the browser loop, which the grid and list pages set as well.
std::int32_t launcher_menu::coverflow_selection() const { return impl_->browser.selection; }
