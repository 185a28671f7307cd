/*
 * Holds three replaceable hooks for tests, a clock, a font list and a frame observer, each in a
 * function-local static that the launcher's calls look up anew every time. An unset hook falls
 * back to SDL's ticks, the default fonts or no watching. For a watched frame, the view is
 * flattened into a plain text record, and its renderer is lent to read_launcher_frame for the
 * length of the observer's call. Nothing here locks, so hooks must not be changed while another
 * thread draws.
 */
#include "tests/support/launcher_test_seams.h"

#include "launcher/launcher_menu_impl.h"

#include <algorithm>
#include <cstring>
#include <utility>

namespace {

std::function<std::uint64_t()>& clock_override()
{
    static std::function<std::uint64_t()> clock;
    return clock;
}

std::function<void(const launcher_screen_record&)>& screen_observer()
{
    static std::function<void(const launcher_screen_record&)> fn;
    return fn;
}

// The renderer whose frame the observer is looking at, only during its call.
SDL_Renderer* observed_renderer = nullptr;

std::optional<launcher_font_candidates>& font_override()
{
    static std::optional<launcher_font_candidates> fonts;
    return fonts;
}

// Joins the hints into one line with four spaces between them; a hint without a key shows "+", so
// {"A", "Open"} and {"", "More"} give "A Open    + More".
std::string hint_text(const std::vector<key_hint>& hints)
{
    std::string out;
    for (const auto& h : hints) {
        if (!out.empty()) out += "    ";
        out += (h.key.empty() ? std::string("+") : h.key) + " " + h.label;
    }
    return out;
}

launcher_screen_record record_of(const screen_view& view)
{
    launcher_screen_record r{std::string(view.screen), std::string(view.title), std::string(view.prompt), {},
                             view.selected, view.first_row, std::string(view.hint), view.scroll,
                             std::string(view.status)};
    if (view.hints) r.hint = hint_text(*view.hints);
    // Comes last on purpose: the editor's status replaces both the plain hint and the joined
    // hints.
    if (view.editor) r.hint = layout_editor_status(*view.editor);
    for (std::size_t i = 0; i < view.lines.size(); ++i) {
        const std::string& line = view.lines[i];
        std::int32_t picked = 0;
        if (view.picks) {
            const auto at = std::find(view.picks->begin(), view.picks->end(),
                                      view.first_pick + static_cast<std::int32_t>(i));
            if (at != view.picks->end()) picked = static_cast<std::int32_t>(at - view.picks->begin()) + 1;
        }
        r.rows.push_back(picked > 0 ? line + " #" + std::to_string(picked) : line);
    }
    for (const launcher_menu_item& item : view.menu_tiles) r.rows.push_back(item.label);
    for (const coverflow_tile& tile : view.flow_tiles)
        if (tile.drawn) r.rows.push_back(tile.caption);
    if (view.page) {
        // Bounded by page_rows and not by the size of rows, so page_rows must not exceed it.
        for (std::int32_t i = 0; i < view.page_rows; ++i)
            r.rows.push_back(view.page->rows[static_cast<std::size_t>(i)].name);
        if (view.page_details)
            for (const auto& detail : view.page->details) r.rows.push_back(detail.label + ": " + detail.value);
    }
    return r;
}

}  // namespace

std::uint64_t launcher_ticks()
{
    const auto& clock = clock_override();
    return clock ? clock() : SDL_GetTicks();
}

void set_launcher_clock(std::function<std::uint64_t()> clock) { clock_override() = std::move(clock); }

launcher_font_candidates launcher_font_list()
{
    return font_override() ? *font_override() : default_launcher_font_candidates();
}

void set_launcher_font_candidates(std::optional<launcher_font_candidates> candidates)
{
    font_override() = std::move(candidates);
}

void watch_screen(SDL_Renderer* renderer, const screen_view& view)
{
    const auto& fn = screen_observer();
    if (!fn) return;
    const launcher_screen_record record = record_of(view);
    observed_renderer = renderer;
    fn(record);
    observed_renderer = nullptr;
}

void set_screen_observer(std::function<void(const launcher_screen_record&)> fn)
{
    screen_observer() = std::move(fn);
}

std::vector<std::uint8_t> read_launcher_frame()
{
    std::vector<std::uint8_t> pixels;
    if (!observed_renderer) return pixels;
    SDL_Surface* shot = SDL_RenderReadPixels(observed_renderer, nullptr);
    if (!shot) return pixels;
    const int w = launcher_menu::logical_width(), h = 720;
    SDL_Surface* rgba = SDL_ConvertSurface(shot, SDL_PIXELFORMAT_RGBA32);
    SDL_DestroySurface(shot);
    // The target's pixel size can differ from the logical one; scaling to it lets tests use the
    // same coordinates for any window.
    if (rgba && (rgba->w != w || rgba->h != h)) {
        SDL_Surface* scaled = SDL_ScaleSurface(rgba, w, h, SDL_SCALEMODE_NEAREST);
        SDL_DestroySurface(rgba);
        rgba = scaled;
    }
    // Null here means the conversion or the scaling failed; the caller gets an empty vector, as
    // for every other failure.
    if (!rgba) return pixels;
    pixels.resize(static_cast<std::size_t>(w) * h * 4);
    // Copied row by row because a surface's pitch may be wider than w * 4 bytes, while the result
    // is tightly packed.
    for (int y = 0; y < h; ++y)
        std::memcpy(pixels.data() + static_cast<std::size_t>(y) * w * 4,
                    static_cast<const std::uint8_t*>(rgba->pixels) + static_cast<std::size_t>(y) * rgba->pitch,
                    static_cast<std::size_t>(w) * 4);
    SDL_DestroySurface(rgba);
    return pixels;
}
