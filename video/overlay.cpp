// The output window's overlay: pause menu, settings and operator panels, status line, player
// labels and the light-gun crosshair.
#include <GL/glew.h>
#include <SDL3/SDL.h>
#include <SDL3_ttf/SDL_ttf.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "config/paths.h"
#include "video/frame_rate_clock.h"
#include "video/gl_pixel_store.h"
#include "video/polygon_renderer_gpu.h"

namespace {

// The alpha of 238 lets a little of the game show through, because composite_overlay blends the
// panel by its source alpha.
constexpr SDL_Color background_colour{8, 13, 20, 238};
constexpr SDL_Color bar_colour{56, 198, 255, 255};
constexpr SDL_Color accent_colour{70, 208, 255, 255};
constexpr SDL_Color text_colour{238, 245, 250, 255};
constexpr SDL_Color dim_colour{159, 177, 190, 255};
constexpr SDL_Color highlight_colour{19, 75, 101, 245};
constexpr SDL_Color gauge_background_colour{46, 57, 65, 255};
constexpr SDL_Color gauge_fill_colour{56, 198, 255, 255};

// Overwrites the pixels, alpha included, with no blending: a highlight bar ends up at its own
// alpha of 245, not mixed with the 238 of the background. Bars therefore have to be filled before
// the text that goes on them.
void fill(SDL_Surface* image, int x, int y, int width, int height, SDL_Color colour)
{
    const SDL_Rect rect{x, y, width, height};
    SDL_FillSurfaceRect(image, &rect, SDL_MapSurfaceRGBA(image, colour.r, colour.g, colour.b, colour.a));
}

using text_boxes = std::vector<polygon_renderer_gpu::text_box>;

// A text that fails to render is left out. A wrap width above 0 breaks the text into lines that
// fit it. Returns the height drawn.
int draw_text(TTF_Font* font, SDL_Surface* image, text_boxes& boxes, const std::string& text, int x, int y,
              SDL_Color colour, int wrap_width = 0)
{
    // Empty text takes no height and records no box.
    if (text.empty())
        return 0;
    SDL_Surface* rendered = wrap_width > 0
                                ? TTF_RenderText_Blended_Wrapped(font, text.c_str(), text.size(), colour, wrap_width)
                                : TTF_RenderText_Blended(font, text.c_str(), text.size(), colour);
    if (!rendered)
        return 0;
    // The blit blends the glyph edges over what is already on the image and clips at its border.
    // The box recorded next keeps the full rendered size even where the picture was clipped.
    SDL_Rect at{x, y, rendered->w, rendered->h};
    SDL_BlitSurface(rendered, nullptr, image, &at);
    boxes.push_back({text, x, y, rendered->w, rendered->h});
    // Read before the surface is destroyed, since the callers place what follows by this height.
    const int height = rendered->h;
    SDL_DestroySurface(rendered);
    return height;
}

// Returns 0 both for empty text and when measuring fails, so to the callers a text that cannot be
// measured counts as one that fits.
int text_width(TTF_Font* font, const std::string& text)
{
    int width = 0, height = 0;
    if (text.empty() || !TTF_GetStringSize(font, text.c_str(), text.size(), &width, &height))
        return 0;
    return width;
}

// The longest start of the text that fits the width with "..." after it, cut between whole UTF-8 sequences.
std::string cut_to_width(TTF_Font* font, const std::string& text, int width)
{
    // Shortens from the end one character at a time, measuring the text with its dots on every
    // pass. When not even the dots fit, they are returned all the same, so the result can be wider
    // than asked for a very small width.
    if (text_width(font, text) <= width)
        return text;
    std::size_t end = text.size();
    while (end > 0) {
        // Bytes of the form 10xxxxxx continue a UTF-8 character, so the cut moves back until it
        // stands on a first byte. With "é" stored as C3 A9, it passes A9 and stops at C3, and
        // substr then drops both bytes.
        do
            --end;
        while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80);
        std::string cut = text.substr(0, end) + "...";
        if (text_width(font, cut) <= width)
            return cut;
    }
    return "...";
}

// Draws the text in at most width pixels: at the font's size when it fits, else a little smaller (down to three
// quarters of it), else cut. The font's size is restored. Returns the height drawn.
int draw_text_within(TTF_Font* font, SDL_Surface* image, text_boxes& boxes, const std::string& text, int x, int y,
                     SDL_Color colour, int width)
{
    // The font is shared by all the overlay's text, so its size is noted here and has to be put
    // back before returning.
    const float size = TTF_GetFontSize(font);
    float used = size;
    // Goes down a point at a time: from size 20 it may try 19, 18, 17, 16 and 15, and there it
    // stops because 15 is not above 20 * 0.75. If the font refuses a size, the loop ends with used
    // still equal to the size really set.
    while (text_width(font, text) > width && used > size * 0.75f && TTF_SetFontSize(font, used - 1.0f))
        used -= 1.0f;
    // Lowered by half the size it lost, so that it sits on the row's line.
    const int height = draw_text(font, image, boxes, cut_to_width(font, text, width), x,
                                 y + static_cast<int>((size - used) / 2.0f), colour);
    // Without this, later rows and the status line would be measured and drawn at the reduced
    // size.
    if (used != size)
        TTF_SetFontSize(font, size);
    return height;
}

// Rows top first, 4 bytes a pixel, no padding.
void copy_pixels(const SDL_Surface* image, std::vector<uint8_t>& out)
{
    // The image must have 4 bytes a pixel. The callers create theirs as ABGR8888, which on a
    // little-endian machine lies in memory as R, G, B, A, the order upload_rgba gives to OpenGL.
    const std::size_t row_bytes = static_cast<std::size_t>(image->w) * 4;
    out.resize(row_bytes * image->h);
    // Goes row by row because the surface's pitch may be larger than width * 4; one single copy
    // would then take the padding along and skew the picture.
    for (int row = 0; row < image->h; ++row)
        std::memcpy(out.data() + row * row_bytes, static_cast<const uint8_t*>(image->pixels) + row * image->pitch,
                    row_bytes);
}

// The text on a padded plate, as the status line and labels show it: one line per '\n', and with a wrap width a
// line wider than that wrapped at its spaces.
SDL_Surface* text_plate(TTF_Font* font, const std::string& text, SDL_Color colour, uint8_t plate_alpha,
                        int wrap_width = 0)
{
    // Renders the lines first, as the plate's size is known only once they have all been measured,
    // then stacks them on it. One line that fails gives up the whole plate and returns null. The
    // caller owns the returned surface and must destroy it.
    std::vector<SDL_Surface*> lines;
    int width = 0, height = 0;
    bool failed = false;
    // The test is <= so that empty text still gives one line and a closing '\n' gives a blank last
    // one. For "A\n", start goes 0, 2, 3: the pass at 2 equals the size and adds the blank line.
    for (std::size_t start = 0; start <= text.size() && !failed;) {
        std::size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        // A blank line is rendered as a space so that it keeps a line's height.
        const std::string line = end > start ? text.substr(start, end - start) : std::string(" ");
        int line_width = 0, line_height = 0;
        // The wrapping renderer is used just for lines that need it. A line that cannot be
        // measured counts as narrow and is rendered whole.
        const bool too_wide = wrap_width > 0 &&
                              TTF_GetStringSize(font, line.c_str(), line.size(), &line_width, &line_height) &&
                              line_width > wrap_width;
        SDL_Surface* rendered = too_wide
                                    ? TTF_RenderText_Blended_Wrapped(font, line.c_str(), line.size(), colour, wrap_width)
                                    : TTF_RenderText_Blended(font, line.c_str(), line.size(), colour);
        if (rendered) {
            lines.push_back(rendered);
            width = std::max(width, rendered->w);
            height += rendered->h;
        }
        failed = !rendered;
        start = end + 1;
    }
    // Leaves 8 pixels at the left and right and 4 above and below. Lines of 100x20 and 60x20 make
    // a plate of 116x48, with the second line at y 24.
    SDL_Surface* image = failed ? nullptr : SDL_CreateSurface(width + 16, height + 8, SDL_PIXELFORMAT_ABGR8888);
    if (image) {
        SDL_FillSurfaceRect(image, nullptr, SDL_MapSurfaceRGBA(image, 8, 13, 20, plate_alpha));
        int y = 4;
        for (SDL_Surface* line : lines) {
            SDL_Rect at{8, y, line->w, line->h};
            SDL_BlitSurface(line, nullptr, image, &at);
            y += line->h;
        }
    }
    // Reached on success and on failure alike, so lines rendered before a failed one are freed
    // too.
    for (SDL_Surface* line : lines) SDL_DestroySurface(line);
    return image;
}

// Needs the GL context to be current, and leaves the texture bound. The storage is specified
// afresh on each call, so a picture of another size, such as a longer status line, may go into the
// same texture.
void upload_rgba(unsigned texture, int width, int height, const uint8_t* pixels)
{
    glBindTexture(GL_TEXTURE_2D, texture);
    unpack_from_memory(4);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, width, height, 0, GL_RGBA, GL_UNSIGNED_BYTE, pixels);
}

} // namespace

// ---- Overlay state ----

void polygon_renderer_gpu::toggle_pause_overlay()
{
    // Follows paused, not overlay_open: when the game is paused the call closes whatever page is
    // showing, otherwise it pauses and opens at the pause page.
    const bool open = !paused;
    // As each page is named when shown, the log tells when the game went on.
    if (!open && overlay_open)
        log_line("overlay closed");
    overlay_open = open;
    paused = open;
    pause_page = open;
    operator_panel = false;
    // Forgets the held stick directions, so the next reading beyond the dead zone counts as a new
    // push.
    stick_latch[0] = stick_latch[1] = 0;
    overlay_dirty = true;
    // With no page remembered, the next opening is logged even if it shows the same page as last
    // time.
    logged_overlay_page = nullptr;
}

// May be called when the overlay is already closed: the flags are simply set again and nothing is
// logged.
void polygon_renderer_gpu::close_overlay()
{
    if (overlay_open)
        log_line("overlay closed");
    logged_overlay_page = nullptr;
    overlay_open = false;
    paused = false;
    pause_page = false;
    operator_panel = false;
    stick_latch[0] = stick_latch[1] = 0;
    overlay_dirty = true;
}

// Leaves pause_item alone, so the menu returns with the entry the user came from still selected.
// It also leaves overlay_open as it was.
void polygon_renderer_gpu::back_to_pause_page()
{
    pause_page = true;
    paused = true;
    operator_panel = false;
    stick_latch[0] = stick_latch[1] = 0;
    overlay_dirty = true;
}

void polygon_renderer_gpu::step_overlay_menu(int direction)
{
    // Going back adds count - 1 instead of subtracting 1, so the value given to % is never
    // negative: from item 0 it becomes count - 1, the last item.
    pause_item = (pause_item + (direction < 0 ? pause_item_count - 1 : 1)) % pause_item_count;
    overlay_dirty = true;
}

void polygon_renderer_gpu::step_settings_row(int direction)
{
    // Wraps at both ends in the same way as step_overlay_menu.
    settings_row = (settings_row + (direction < 0 ? settings_row_count - 1 : 1)) % settings_row_count;
    overlay_dirty = true;
}

// Returns true just for item 5, the request to leave the game; overlay_enter, overlay_key and
// overlay_button pass that result up to their caller.
bool polygon_renderer_gpu::activate_overlay_item()
{
    // Leaving the game keeps the overlay as it is; the session reset closes it.
    if (pause_item == 5)
        return true;
    pause_page = false;
    // Item 2 has no case: with pause_page cleared and operator_panel false, the settings panel is
    // what gets drawn. Items 3 and 4 raise a request flag and put the pause page back, so the menu
    // stays up until the request is taken.
    switch (pause_item) {
    case 0: close_overlay(); break;
    case 1: operator_panel = true; break;
    case 3:
        controls_requested = true;
        pause_page = true;
        break;
    case 4:
        change_game_requested = true;
        pause_page = true;
        break;
    default: break;
    }
    overlay_dirty = true;
    return false;
}

void polygon_renderer_gpu::adjust_setting(int direction)
{
    // A direction of 0, which overlay_enter sends, counts as a step forward.
    const int step = direction < 0 ? -1 : 1;
    // Passes a copy, so that the requested values stay fixed during the call even if settings
    // itself changes.
    const auto apply = [this] {
        const emulator_settings requested = settings;
        apply_display_settings(requested);
    };
    switch (settings_row) {
    // Volumes move in fives and stop at the ends: 198 goes to 200, not 203. The master goes up to
    // 200, the other two up to 100.
    case 0: settings.master_volume = std::clamp(settings.master_volume + 5 * step, 0, 200); break;
    case 1: settings.music_volume = std::clamp(settings.music_volume + 5 * step, 0, 100); break;
    case 2: settings.effects_volume = std::clamp(settings.effects_volume + 5 * step, 0, 100); break;
    case 3:
        settings.fullscreen = !settings.fullscreen;
        // Counts presses beside the flag, so two quick presses that bring the flag back to its old
        // value can still be told from none.
        ++settings.fullscreen_presses;
        apply();
        break;
    case 4:
        // From the size the row shows, which a fullscreen window has not fitted yet.
        settings.window_width = std::max(windowed_width() + 20 * step, 320);
        apply();
        break;
    case 5:
        settings.vsync = !settings.vsync;
        apply();
        break;
    case 6:
        settings.integer_scaling = !settings.integer_scaling;
        apply();
        break;
    case 7:
        settings.linear_filtering = !settings.linear_filtering;
        apply();
        break;
    case 8:
        settings.renderer = step_backend(settings.renderer, step);
        apply();
        break;
    case 9:
        settings.show_renderer = !settings.show_renderer;
        // Rebuilds the line at once with the last measured rate, since the next update from
        // tick_fps may be half a second away.
        update_status_text(fps_value);
        break;
    case 10:
        settings.show_fps = !settings.show_fps;
        update_status_text(fps_value);
        break;
    case 11:
        // With one screen the row does nothing, and returning here keeps settings_changed unset.
        if (single_screen_only)
            return;
        settings.output = settings.output == 1 ? 0 : 1;
        ++settings.output_presses;
        break;
    case 12: close_overlay(); return;
    case 13:
        change_game_requested = true;
        overlay_dirty = true;
        return;
    case 14:
        operator_panel = true;
        overlay_dirty = true;
        return;
    default: return;
    }
    // Reached by the rows that hold a value, even when a volume was already at its limit. Rows 12
    // to 14 return earlier because they change no setting.
    settings_changed = true;
    overlay_dirty = true;
}

// The confirm action for keyboard and gamepad, sent to whichever page is showing. pause_page is
// tested before operator_panel here, in overlay_step, in overlay_change and in drawing, so input
// goes to the page on screen.
bool polygon_renderer_gpu::overlay_enter()
{
    overlay_dirty = true;
    if (pause_page)
        return activate_overlay_item();
    if (operator_panel)
        change_operator_item(1, true);
    else
        adjust_setting(0);
    return false;
}

void polygon_renderer_gpu::overlay_step(int direction)
{
    overlay_dirty = true;
    if (pause_page)
        step_overlay_menu(direction);
    else if (operator_panel)
        step_operator_item(direction);
    else
        step_settings_row(direction);
}

// Left and right have no meaning on the pause page and are ignored there.
void polygon_renderer_gpu::overlay_change(int direction)
{
    overlay_dirty = true;
    if (pause_page)
        return;
    if (operator_panel)
        change_operator_item(direction, false);
    else
        adjust_setting(direction);
}

// Does not look at overlay_open, unlike overlay_stick, so the caller decides when keys belong to
// the overlay. A true result means the user chose to leave the game.
bool polygon_renderer_gpu::overlay_key(uint32_t key)
{
    switch (key) {
    case SDLK_BACKSPACE: back_to_pause_page(); return false;
    case SDLK_RETURN:
    case SDLK_KP_ENTER:
    case SDLK_SPACE: return overlay_enter();
    case SDLK_DOWN: overlay_step(1); return false;
    case SDLK_UP: overlay_step(-1); return false;
    case SDLK_RIGHT: overlay_change(1); return false;
    case SDLK_LEFT: overlay_change(-1); return false;
    default: return false;
    }
}

bool polygon_renderer_gpu::overlay_button(uint8_t button)
{
    switch (button) {
    case SDL_GAMEPAD_BUTTON_SOUTH: return overlay_enter();
    // On the pause page this button resumes the game, and in a panel it goes one level up.
    // Backspace in overlay_key differs: it goes to the pause page from anywhere.
    case SDL_GAMEPAD_BUTTON_EAST:
        if (pause_page)
            close_overlay();
        else
            back_to_pause_page();
        return false;
    case SDL_GAMEPAD_BUTTON_DPAD_UP: overlay_step(-1); return false;
    case SDL_GAMEPAD_BUTTON_DPAD_DOWN: overlay_step(1); return false;
    case SDL_GAMEPAD_BUTTON_DPAD_LEFT: overlay_change(-1); return false;
    case SDL_GAMEPAD_BUTTON_DPAD_RIGHT: overlay_change(1); return false;
    default: return false;
    }
}

void polygon_renderer_gpu::overlay_stick(uint8_t axis, int32_t value)
{
    if (axis != SDL_GAMEPAD_AXIS_LEFTX && axis != SDL_GAMEPAD_AXIS_LEFTY)
        return;
    // Each axis has its own latch, so holding the stick sideways does not block a step up or down.
    int32_t& latch = stick_latch[axis == SDL_GAMEPAD_AXIS_LEFTX ? 0 : 1];
    const int direction = stick_direction(value);
    // Returning to the centre, or any movement while the overlay is closed, releases the latch.
    // Readings of 1, 1, 0, 1 make two steps, and going straight from 1 to -1 also makes two.
    if (!overlay_open || direction == 0) {
        latch = 0;
        return;
    }
    // Held beyond the dead zone, the stick moves one step.
    if (latch == direction)
        return;
    // Stored before the step is made, because the step may close the overlay and clear both
    // latches; storing it afterwards would undo that.
    latch = direction;
    if (axis == SDL_GAMEPAD_AXIS_LEFTX)
        overlay_change(direction);
    else
        overlay_step(direction);
}

// ---- Drawing ----

void polygon_renderer_gpu::draw_overlay_menu()
{
    // These early returns leave overlay_dirty set, so drawing is tried again on the next frame.
    if (!overlay_font || !overlay_texture)
        return;
    SDL_Surface* image = SDL_CreateSurface(overlay_width, overlay_height, SDL_PIXELFORMAT_ABGR8888);
    if (!image)
        return;
    fill(image, 0, 0, overlay_width, overlay_height, background_colour);
    fill(image, 0, 0, overlay_width, 4, bar_colour);
    fill(image, 0, 506, overlay_width, 4, bar_colour);
    // The boxes describe the current picture, so those of the previous drawing go first.
    overlay_boxes.clear();
    // Each page is named in the log when it is first shown: the log tells which screen was open.
    const char* page = pause_page ? "pause menu" : operator_panel ? "operator menu" : "emulator settings";
    // Compares addresses, not characters. That works because logged_overlay_page is set from this
    // same choice of literals or to null.
    if (overlay_open && page != logged_overlay_page) {
        log_line("overlay shows the %s", page);
        logged_overlay_page = page;
    }
    if (pause_page)
        draw_pause_page(image);
    else if (operator_panel)
        draw_operator_panel(image);
    else
        draw_settings_panel(image);
    // The pixels are kept after the upload because collect_overlay_images hands out a pointer to
    // them.
    copy_pixels(image, overlay_pixels);
    SDL_DestroySurface(image);
    // The upload needs this object's context, and another one may be current at this point.
    make_current();
    upload_rgba(overlay_texture, overlay_width, overlay_height, overlay_pixels.data());
    overlay_dirty = false;
    ++overlay_draws;
}

void polygon_renderer_gpu::draw_pause_page(SDL_Surface* image)
{
    draw_text(overlay_font, image, overlay_boxes, "PAUSED", 24, 16, accent_colour);
    // The help line wraps inside the panel; the items start below it.
    const int help = draw_text(overlay_font, image, overlay_boxes,
                               "Choose an option with the keyboard, D-pad or left stick.", 24, 50, dim_colour,
                               overlay_width - 48);
    // A help text 24 pixels high gives 90, so the items start at 96; wrapped to 48 pixels it gives
    // 114 and pushes them down.
    const int top = std::max(96, 50 + help + 16);
    for (int item = 0; item < pause_item_count; ++item) {
        // Rows are 48 apart and the highlight is 44 high, starting 6 above the text, which leaves
        // a gap of 4 between neighbouring bars.
        const int y = top + 48 * item;
        if (item == pause_item) {
            fill(image, 16, y - 6, 528, 44, highlight_colour);
            draw_text(overlay_font, image, overlay_boxes, ">", 25, y, accent_colour);
        }
        draw_text(overlay_font, image, overlay_boxes, pause_item_label(item), 45, y, text_colour);
    }
    draw_text(overlay_font, image, overlay_boxes, "STICK / D-PAD: SELECT  A: OPEN  B OR P: PLAY", 24, 472, dim_colour);
}

void polygon_renderer_gpu::draw_operator_panel(SDL_Surface* image)
{
    draw_text(overlay_font, image, overlay_boxes, menu.title, 24, 16, accent_colour);
    // The note wraps inside the panel, and the rows begin below it.
    const int note_height = draw_text(overlay_font, image, overlay_boxes, cut_text(menu.note, 65, 68), 24, 50,
                                      dim_colour, 512);
    const int top = std::max(85, 50 + note_height + 8);
    // Fits rows of 32 pixels above the footer: with top at 85, 359 / 32 gives 11, and with a
    // taller note and top at 130, 314 / 32 gives 9. At least one row is kept however tall the note
    // is.
    const int32_t rows = std::max(1, std::min(11, (444 - top) / 32));
    const auto count = static_cast<int32_t>(menu.items.size());
    // Scrolls just far enough to keep the selection on the last row: with 11 rows and 20 items,
    // item 12 gives first = 2 and shows items 2 to 12. The inner max keeps the upper bound from
    // falling below 0 in a short menu, which std::clamp does not allow.
    const int32_t first = std::clamp(selected_item - (rows - 1), 0, std::max(0, count - rows));
    // The value column starts at 330, or further right when a label needs the room, and always leaves the
    // widest value whole; a label that still does not fit before it is drawn smaller or cut.
    int widest_label = 0, widest_value = 0;
    // Measures the whole menu, not just the visible rows, so the value column stays in place while
    // the list scrolls.
    for (const operator_menu_item& item : menu.items) {
        if (item.options.empty())
            continue;
        widest_label = std::max(widest_label, text_width(overlay_font, item.label));
        for (const std::string& option : item.options)
            widest_value = std::max(widest_value, text_width(overlay_font, cut_text(option, 21, 24)));
    }
    // With a widest label of 300 and a widest value of 150, the column goes to min(361, 386) =
    // 361. A label of 400 would ask for 461 but gets 386, and its row then shrinks or cuts it.
    const int value_x = std::max(330, std::min(45 + widest_label + 16, 536 - widest_value));
    for (int32_t row = 0; row < rows && first + row < count; ++row) {
        const int32_t index = first + row;
        const operator_menu_item& item = menu.items[index];
        const int y = top + 32 * row;
        if (index == selected_item && item.selectable) {
            fill(image, 16, y, 528, 30, highlight_colour);
            draw_text(overlay_font, image, overlay_boxes, ">", 25, y + 3, accent_colour);
        }
        // The room runs from the label's start at 45 to 12 pixels before what follows: with values
        // at 330 that is 273, before "ENTER" at 486 it is 429, and a row with neither has 491.
        const int label_room = !item.options.empty() ? value_x - 12 - 45 : item.action ? 486 - 12 - 45 : 536 - 45;
        draw_text_within(overlay_font, image, overlay_boxes, item.label, 45, y + 3,
                         item.selectable ? text_colour : dim_colour, label_room);
        if (!item.options.empty()) {
            // An index outside the options shows the nearest one instead of reading past the list.
            // last is at least 0 because the list is not empty here.
            const auto last = static_cast<int32_t>(item.options.size()) - 1;
            const std::string& option = item.options[std::clamp(item.current, 0, last)];
            draw_text(overlay_font, image, overlay_boxes, cut_text(option, 21, 24), value_x, y + 3,
                      item.selectable ? accent_colour : dim_colour);
        }
        if (item.action && item.selectable)
            draw_text(overlay_font, image, overlay_boxes, "ENTER", 486, y + 3, accent_colour);
    }
    draw_text(overlay_font, image, overlay_boxes, "B / BACKSPACE: PAUSE MENU", 24, 448, dim_colour);
    draw_text(overlay_font, image, overlay_boxes, "STICK / D-PAD: CHANGE  A: APPLY", 24, 476, dim_colour);
}

std::string polygon_renderer_gpu::settings_row_text(int row) const
{
    // Works on a copy in which the width is the one windowed_width() reports. adjust_setting steps
    // from that same number, so a press changes the figure on screen by 20.
    emulator_settings shown = settings;
    shown.window_width = windowed_width();
    return settings_row_value(row, shown, single_screen_only, paused);
}

void polygon_renderer_gpu::draw_settings_panel(SDL_Surface* image)
{
    draw_text(overlay_font, image, overlay_boxes, "EMULATOR SETTINGS", 24, 16, accent_colour);
    draw_text(overlay_font, image, overlay_boxes, "B / BACKSPACE: BACK", 330, 18, dim_colour);
    const int32_t gauges[3] = {settings.master_volume, settings.music_volume, settings.effects_volume};
    // The rows above the footer; the list scrolls to keep the selected one among them.
    constexpr int visible = std::min(settings_row_count, (472 - 8 - 58) / 29);
    // The visible rows are at most 406 / 29 = 14. With 14 of them, rows 0 to 13 leave the list at
    // the top, and row 14 scrolls it by one.
    const int first = std::clamp(settings_row - visible + 1, 0, settings_row_count - visible);
    for (int row = first; row < first + visible; ++row) {
        const int y = 58 + 29 * (row - first);
        if (row == settings_row) {
            fill(image, 16, y - 3, 528, 28, highlight_colour);
            draw_text(overlay_font, image, overlay_boxes, ">", 25, y, accent_colour);
        }
        draw_text(overlay_font, image, overlay_boxes, settings_row_label(row), 45, y, text_colour);
        // The value is drawn for rows up to 12; the rows after that open something and show just
        // their label.
        const std::string value = settings_row_text(row);
        if (row < 3) {
            const int32_t maximum = row == 0 ? 200 : 100;
            fill(image, 300, y + 7, 145, 10, gauge_background_colour);
            // Multiplies before dividing, as integer division first would give 0 below the
            // maximum. A master volume of 120 fills 120 * 145 / 200 = 87 of the 145 pixels.
            fill(image, 300, y + 7, std::clamp(gauges[row], 0, maximum) * 145 / maximum, 10, gauge_fill_colour);
            draw_text(overlay_font, image, overlay_boxes, value, 462, y, text_colour);
        } else if (row <= 12) {
            draw_text(overlay_font, image, overlay_boxes, value, 300, y, text_colour);
        }
    }
    // What A does on the selected row: it steps a setting to its next value (each applies at once), or opens.
    const char* footer = settings_row < 12    ? "STICK / D-PAD: CHANGE  A: NEXT VALUE"
                         : settings_row == 12 ? "STICK / D-PAD: SELECT  A: RESUME"
                                              : "STICK / D-PAD: SELECT  A: OPEN";
    draw_text(overlay_font, image, overlay_boxes, footer, 24, 472, dim_colour);
}

void polygon_renderer_gpu::composite_overlay()
{
    // The panel is redrawn on the CPU after a change; on other frames the texture from the last
    // drawing is reused.
    if (overlay_dirty)
        draw_overlay_menu();
    if (!overlay_texture || !window)
        return;
    const int32_t output_width = window->pixel_width;
    const int32_t output_height = window->pixel_height;
    const double scale = std::min(static_cast<double>(output_height) / overlay_height,
                                  static_cast<double>(output_width) / overlay_width);
    int32_t width = overlay_width;
    int32_t height = overlay_height;
    // The panel is shrunk to fit a small window but not enlarged in a big one, where it keeps its
    // own pixel size. The max of 1 keeps a tiny window from giving an empty viewport.
    if (scale < 1.0) {
        width = std::max(static_cast<int32_t>(overlay_width * scale), 1);
        height = std::max(static_cast<int32_t>(overlay_height * scale), 1);
    }
    // The viewport alone sets the place and size of the quad. OpenGL counts y from the bottom, so
    // output_height - height puts the panel against the top edge, centred from left to right.
    glViewport((output_width - width) / 2, output_height - height, width, height);
    // Blending is still on when this returns, so a later pass that has to overwrite pixels must
    // turn it off itself.
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    glUseProgram(overlay_program);
    glActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_2D, overlay_texture);
    glBindVertexArray(overlay_vertex_array);
    glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
    // Gives the whole window back to whatever is drawn next.
    glViewport(0, 0, output_width, output_height);
}

// ---- Status line and labels ----

void polygon_renderer_gpu::update_status_text(double fps)
{
    // The text is rebuilt before the checks below, so it is up to date even when there is no font
    // or texture to show it with.
    status_line_text = build_status_text(cabinet_status, settings.show_renderer, settings.show_fps, active_backend,
                                         fps);
    if (!overlay_font || !status_texture)
        return;
    // The plate (8 pixels of padding a side) keeps 12 pixels from either edge of the window: a line that would
    // run past it goes on to the next.
    int wrap_width = 0;
    if (SDL_Window* target = presenter ? presenter->output_window() : (window ? window->window : nullptr)) {
        int width = 0, height = 0;
        if (SDL_GetWindowSizeInPixels(target, &width, &height) && width > 0)
            wrap_width = std::max(width - 2 * 12 - 16, 64);
    }
    const auto measure = [this](const std::string& line) {
        int width = 0, height = 0;
        return TTF_GetStringSize(overlay_font, line.c_str(), line.size(), &width, &height) ? width : 0;
    };
    status_plate_text = status_line_text;
    if (wrap_width > 0 && !status_line_text.empty())
        status_plate_text = status_lines(status_line_text, wrap_width, measure);
    // An empty line is drawn as a space, so a small blank plate replaces the old text in the
    // texture. The wrap width is passed on as well, for a line that is still too wide after
    // status_lines.
    SDL_Surface* image = text_plate(overlay_font, status_plate_text.empty() ? " " : status_plate_text,
                                    SDL_Color{238, 245, 250, 255}, 220, wrap_width);
    // On failure the previous plate, its size and its texture all stay as they were and still
    // match each other.
    if (!image)
        return;
    status_size[0] = image->w;
    status_size[1] = image->h;
    copy_pixels(image, status_pixels);
    SDL_DestroySurface(image);
    make_current();
    upload_rgba(status_texture, status_size[0], status_size[1], status_pixels.data());
}

// Returns whether there is a status line to show, not whether the rate was just updated.
bool polygon_renderer_gpu::tick_fps()
{
    if (cabinet_status.empty() && !settings.show_fps && !settings.show_renderer)
        return false;
    ++frame_count;
    const int64_t now = frame_rate_clock_ns();
    // The first counted frame starts the measuring period; 0 stands for not started.
    if (last_fps_time == 0)
        last_fps_time = now;
    const double elapsed = static_cast<double>(now - last_fps_time) / 1e9;
    if (elapsed < 0.5)
        return true;
    // An average over at least half a second: 30 frames in 0.5 s give 60. Updating at that pace
    // also saves rendering and uploading the text on every frame.
    fps_value = static_cast<double>(frame_count) / elapsed;
    update_status_text(fps_value);
    frame_count = 0;
    last_fps_time = now;
    return true;
}

void polygon_renderer_gpu::draw_status_line()
{
    if (!status_texture || status_size[0] <= 0 || status_size[1] <= 0 || !window)
        return;
    // Puts the plate 12 pixels from the left and top edges at its own size, so the text is not
    // scaled. In a window 720 high, a plate of 28 starts at y 680 and ends at 708, counted from
    // the bottom.
    glViewport(12, window->pixel_height - status_size[1] - 12, status_size[0], status_size[1]);
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    glUseProgram(overlay_program);
    glActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_2D, status_texture);
    glBindVertexArray(overlay_vertex_array);
    glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
    glViewport(0, 0, window->pixel_width, window->pixel_height);
}

void polygon_renderer_gpu::build_player_labels()
{
    // Built once; a label that cannot be made stays away.
    labels_built = true;
    if (!overlay_font)
        return;
    make_current();
    const char* texts[2] = {"PLAYER 1", "PLAYER 2"};
    const SDL_Color colours[2] = {{56, 214, 255, 255}, {255, 92, 140, 255}};
    for (int player = 0; player < 2; ++player) {
        SDL_Surface* image = text_plate(overlay_font, texts[player], colours[player], 200);
        if (!image)
            continue;
        // The texture is made once and kept; a later build would just replace its picture.
        if (!label_textures[player]) {
            glGenTextures(1, &label_textures[player]);
            glBindTexture(GL_TEXTURE_2D, label_textures[player]);
            // A texture's default minifying filter expects mipmaps, and none are uploaded, so
            // without this setting the label would not sample properly.
            glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
            glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
            glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
            glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
        }
        label_width[player] = image->w;
        label_height[player] = image->h;
        copy_pixels(image, label_pixels[player]);
        // The surface can go now, because the upload reads the copy in label_pixels, which also
        // stays for collect_overlay_images.
        SDL_DestroySurface(image);
        upload_rgba(label_textures[player], label_width[player], label_height[player], label_pixels[player].data());
    }
}

// Uses the textures made by build_player_labels and skips a missing one. The viewport is left on
// the last label drawn, so the caller must set its own before drawing anything else.
void polygon_renderer_gpu::draw_player_labels(const frame_layout& layout, bool second_window_only)
{
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    glUseProgram(overlay_program);
    glActiveTexture(GL_TEXTURE0);
    glBindVertexArray(overlay_vertex_array);
    for (std::size_t i = 0; i < layout.areas.size() && i < 2; ++i) {
        // A second window shows just player 2's screen as its first area, so that area gets label
        // 1 and the loop ends after it.
        const int player = second_window_only ? 1 : static_cast<int>(i);
        if (!label_textures[player])
            continue;
        const screen_rect& area = layout.areas[i];
        glViewport(area.x + 16, area.y + 16, label_width[player], label_height[player]);
        glBindTexture(GL_TEXTURE_2D, label_textures[player]);
        glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
        if (second_window_only)
            break;
    }
    glDisable(GL_BLEND);
}

// Fills images with pointers into this object's own pixel buffers, without copying. They hold
// until the menu, status line or labels are next redrawn, so the receiver has to be done with them
// by then.
void polygon_renderer_gpu::collect_overlay_images(overlay_images& images)
{
    refresh_bezel();
    images = {};
    // Every picture starts as the transparent pixel, so one that is not shown still has a valid
    // pointer.
    images.status_pixels = images.overlay_pixels = transparent_pixel;
    images.player1_label_pixels = images.player2_label_pixels = transparent_pixel;
    // One tick per frame: a frame the presenter declines still reaches present_frame.
    status_ticked = tick_fps();
    status_tick_pending = true;
    if (status_ticked && !status_pixels.empty()) {
        images.status_pixels = status_pixels.data();
        images.status_width = status_size[0];
        images.status_height = status_size[1];
    }
    presenter_menu_shown = overlay_open;
    if (overlay_open) {
        if (overlay_dirty)
            draw_overlay_menu();
        // Tests the buffer, not whether the redraw worked: if a redraw fails, the last good
        // picture is shown again.
        if (!overlay_pixels.empty()) {
            images.overlay_pixels = overlay_pixels.data();
            images.overlay_width = overlay_width;
            images.overlay_height = overlay_height;
        }
    }
    if (!labels_built && overlay_font)
        build_player_labels();
    // Labels are given when the output setting is 1, and are held back while the menu is open.
    if (settings.output == 1 && !overlay_open) {
        // Tables of pointers to the two players' fields, so that one loop can fill both sets.
        const uint8_t** pixels[2] = {&images.player1_label_pixels, &images.player2_label_pixels};
        int32_t* widths[2] = {&images.player1_label_width, &images.player2_label_width};
        int32_t* heights[2] = {&images.player1_label_height, &images.player2_label_height};
        for (int player = 0; player < 2; ++player) {
            if (label_pixels[player].empty())
                continue;
            *pixels[player] = label_pixels[player].data();
            *widths[player] = label_width[player];
            *heights[player] = label_height[player];
        }
    }
}

// ---- Crosshair ----

void polygon_renderer_gpu::set_lightgun_cursor(bool enabled, uint8_t player)
{
    if (headless_mode || !window || !window->window)
        return;
    if (enabled) {
        // Any player number other than 0 uses the second crosshair.
        const uint8_t slot = player != 0 ? 1 : 0;
        // A cursor is built on first use and kept. If building fails the slot stays empty, and the
        // next call tries again.
        if (!crosshair_cursors[slot]) {
            std::vector<uint8_t> pixels = crosshair_pixels(slot);
            // The surface borrows the vector's memory without copying it, so pixels must outlive
            // the surface. The cursor takes its own copy, after which both can go.
            SDL_Surface* image = SDL_CreateSurfaceFrom(crosshair_size, crosshair_size, SDL_PIXELFORMAT_ABGR8888,
                                                       pixels.data(), crosshair_size * 4);
            if (image) {
                crosshair_cursors[slot] = SDL_CreateColorCursor(image, 22, 22);
                SDL_DestroySurface(image);
                if (crosshair_cursors[slot])
                    ++crosshair_builds;
            }
        }
        crosshair_player = slot;
        // Without a cursor the crosshair counts as off, and apply_cursor falls back to the normal
        // pointer.
        crosshair_enabled = crosshair_cursors[slot] != nullptr;
    } else {
        crosshair_enabled = false;
    }
    apply_cursor();
}

// Picks the pointer from the current state, so it should be called again whenever
// crosshair_enabled, crosshair_player or overlay_open has changed. An open overlay brings back the
// normal pointer without forgetting that the crosshair was on.
void polygon_renderer_gpu::apply_cursor()
{
    if (headless_mode || !window || !window->window)
        return;
    SDL_Cursor* cursor = crosshair_enabled && !overlay_open ? crosshair_cursors[crosshair_player]
                                                             : SDL_GetDefaultCursor();
    // Setting the cursor is skipped when it is already the active one, so repeated calls cost
    // little.
    if (cursor && SDL_GetCursor() != cursor)
        SDL_SetCursor(cursor);
    if (!SDL_CursorVisible())
        SDL_ShowCursor();
}
