#pragma once
// The launcher window's private object and the drawing pieces every screen shares: text textures,
// key hints, the status line, cached art textures, gamepads and the stick stepper. Screens live in
// their own files and reach the window only through launcher_menu::impl.
#include <SDL3/SDL.h>
#include <SDL3_ttf/SDL_ttf.h>

#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <list>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "launcher/coverflow_layout_file.h"
#include "launcher/launcher_menu.h"
#include "launcher/tile_text.h"
#include "platform/bare_x_server.h"

struct launcher_colour {
    std::uint8_t r, g, b, a = 255;
};

namespace launcher_colours {
inline constexpr launcher_colour background{8, 13, 20};
inline constexpr launcher_colour accent{56, 198, 255};
inline constexpr launcher_colour heading{70, 208, 255};
inline constexpr launcher_colour body{238, 245, 250};
inline constexpr launcher_colour secondary{159, 177, 190};
inline constexpr launcher_colour selection{19, 75, 101, 245};
inline constexpr launcher_colour track{26, 40, 54};
} // namespace launcher_colours

struct text_texture {
    SDL_Texture* texture = nullptr;
    std::int32_t width = 0;
    std::int32_t height = 0;
};

// Owns one text_texture and destroys it when it goes out of scope.
class owned_text {
public:
    owned_text() = default;
    explicit owned_text(text_texture t) : text(t) {}
    owned_text(owned_text&& other) noexcept : text(std::exchange(other.text, {})) {}
    owned_text& operator=(owned_text&& other) noexcept
    {
        std::swap(text, other.text);
        return *this;
    }
    ~owned_text()
    {
        if (text.texture) SDL_DestroyTexture(text.texture);
    }
    const text_texture& operator*() const { return text; }
    const text_texture* operator->() const { return &text; }

private:
    text_texture text;
};

struct key_hint {
    std::string key; // a face letter, a key name, or empty for the direction pad
    std::string label;
    bool wide = false;
};

// Turns stick motion into single steps: one per push, the next after passing the centre band.
struct stick_stepper {
    std::int32_t last_horizontal = 0;
    std::int32_t last_vertical = 0;
    bool horizontal_centred = false;
    bool vertical_centred = false;

    std::pair<std::int32_t, std::int32_t> step(std::uint8_t axis, std::int16_t value);
};


text_texture make_text_texture(SDL_Renderer* renderer, TTF_Font* font, const char* text, std::size_t length,
                               launcher_colour colour);
text_texture make_wrapped_text_texture(SDL_Renderer* renderer, TTF_Font* font, const char* text, std::size_t length,
                                       launcher_colour colour, std::int32_t wrap_width);
void draw_texture_at(SDL_Renderer* renderer, const text_texture& text, float x, float y);
void draw_texture_at_margin(SDL_Renderer* renderer, const text_texture& text, float y);
void draw_texture_scaled(SDL_Renderer* renderer, const text_texture& text, float x, float y, float scale,
                         const SDL_Rect* clip);
void close_disconnected_gamepads(std::vector<SDL_Gamepad*>& gamepads);

// Font candidate lists in the order they are tried.
struct launcher_font_candidates {
    std::vector<std::filesystem::path> main;
    std::vector<std::filesystem::path> italic;
};
launcher_font_candidates default_launcher_font_candidates();
// The candidates a new window tries: the defaults. An object of its own (launcher_fonts.cpp), so a test program may
// link a list of its own in its place.
launcher_font_candidates launcher_font_list();
// The sizes the window opens the first main candidate that opens at: most screens' text, small print.
inline constexpr float launcher_main_font_size = 21, launcher_small_font_size = 15;

// A tile of the cover-flow row: its picture, the role the picture plays, its caption and whether this frame drew it.
struct coverflow_tile {
    art_view view;
    std::int32_t role;
    std::string caption;
    bool drawn = false;
};

struct browser_state;

// What a screen shows in one frame, as references to the screen's own state for the length of one call: the
// operation's name ("choose", "choose_line", ...), its title, prompt (or message, or caption), hint and positions,
// and its rows in the forms set below, in this order. Building one is a few stores; the program never reads it.
struct screen_view {
    std::string_view screen{}, title{}, prompt{}, hint{};
    std::int32_t selected = -1, first_row = 0, scroll = 0;
    std::span<const std::string> lines{};             // rows as they are
    const std::vector<std::int32_t>* picks = nullptr; // with lines: each line's place among picks, lines[0] being
    std::int32_t first_pick = 0;                      // item first_pick
    std::span<const launcher_menu_item> menu_tiles{}; // rows: their labels
    std::span<const coverflow_tile> flow_tiles{};     // rows: the captions of the drawn ones
    const browse_page* page = nullptr;                // rows: the names of its first page_rows rows, then its
    std::int32_t page_rows = 0;                       // details when page_details
    bool page_details = false;
    const std::vector<key_hint>* hints = nullptr;     // the hint is these keys
    const browser_state* editor = nullptr;            // the hint is the layout editor's line
    std::string_view status{};                        // the status line the menu holds (present fills it)
};

// Each drawn frame goes here just before it is presented. The program's (screen_watch.cpp, an object of its own)
// does nothing; a test program links one that shows a record of the frame to its observer.
void watch_screen(SDL_Renderer* renderer, const screen_view& view);

// Size and flags of a new window; a full one first takes W from the primary display's desktop mode.
struct launcher_window_shape {
    int width, height;
    SDL_WindowFlags flags;
};
launcher_window_shape launcher_window_shape_for(bool compact);

// ---- Game browser ----

// The milliseconds of the clock every animation reads: SDL's ticks. An object of its own (launcher_clock.cpp), so
// a test program may link a clock of its own in its place.
std::uint64_t launcher_ticks();

// A texture made from one picture for one key (an item and the role its picture plays there).
struct cached_texture {
    SDL_Texture* texture = nullptr;
    std::uint64_t source = 0; // the generation of the picture it was made from
    int width = 0, height = 0;
    std::size_t bytes = 0;
    std::uint64_t frame = 0; // the frame that last drew it
    std::list<std::int32_t>::iterator order;
};

// The textures a screen makes from pictures, one per key, held to a byte bound: the least recently
// drawn go first, never one drawn in the frame being made, so a long pass holds a bounded amount.
// A texture is found again only for the generation of the picture it was made from: a picture
// without one (0) is made again at each drawing. The screen that owns the cache ends with it.
inline constexpr std::size_t art_texture_byte_bound = 64u << 20;
class art_texture_cache {
public:
    explicit art_texture_cache(std::size_t byte_bound = art_texture_byte_bound) : bound(byte_bound) {}
    art_texture_cache(const art_texture_cache&) = delete;
    art_texture_cache& operator=(const art_texture_cache&) = delete;
    ~art_texture_cache();

    // A frame begins: what it draws is kept until the next one.
    void next_frame() { ++frame; }
    // The texture made from this picture at w x h for the key, or null when there is none yet.
    SDL_Texture* find(std::int32_t key, const art_view& view, int w, int h);
    // Holds a texture just made from the picture for the key (replacing the key's last one) and lets
    // the least recently drawn go beyond the bound. Null is not held.
    SDL_Texture* keep(std::int32_t key, const art_view& view, SDL_Texture* texture);
    std::size_t bytes() const { return held_bytes; }

private:
    void drop(std::map<std::int32_t, cached_texture>::iterator at);

    std::size_t bound;
    std::size_t held_bytes = 0;
    std::uint64_t frame = 0;
    std::map<std::int32_t, cached_texture> entries;
    std::list<std::int32_t> recency; // most recently drawn first
};

// A grid tile's tag: a badge at the tile's bottom right, 6 px clear of its edges, the text 6 px in from
// the badge's sides and 3 from its top and bottom. Text too big for that room is scaled down into it.
struct tile_tag_place {
    SDL_FRect badge, text;
};
tile_tag_place place_tile_tag(float tile_x, float tile_y, float tile_w, float tile_h, float text_w, float text_h);
// The widest tag text that fits a tile of this width unscaled.
inline std::int32_t tile_tag_room(std::int32_t tile_w) { return tile_w - 24; }
// A click or the pointer on a drawn rectangle; an empty one (not drawn) holds nothing.
inline bool inside(const SDL_FRect& r, float x, float y)
{
    return r.w > 0 && r.h > 0 && x >= r.x && x < r.x + r.w && y >= r.y && y < r.y + r.h;
}

// The cover flow's description line, made when the selection changes: its text is measured in pieces
// that each fit the renderer's largest texture, and a piece is rendered only while it is in view.
struct description_piece {
    std::size_t begin = 0, length = 0; // bytes of the line's text
    std::int32_t left = 0, width = 0;  // unscaled pixels from the line's start
    owned_text texture;
    bool made = false; // rendered (or tried) since it came into view
};
struct description_line {
    std::int32_t selection = -1;
    std::string text;
    std::int32_t width = 0, height = 0;
    std::vector<description_piece> pieces;
};

// The browser's state in the window object; it outlives a run.
struct browser_state {
    std::int32_t selection = 0;
    float animated = 0;
    std::int32_t last_seen = -1;
    bool editor_requested = false;
    bool editor_active = false;
    stick_stepper stick;
    coverflow_layout layout;
    bool layout_loaded = false;
    std::string layout_text;  // the layout as loaded or last handed to the saver: an unchanged one is not told of
    std::int32_t editor_area = layout_box;
    bool dragging = false;
    std::array<SDL_FRect, 4> hit{}; // one per layout area, written by the cover-flow frame
};

// The editor's line: the current area's name and values.
std::string layout_editor_status(const browser_state& browser);

// One browser run's inputs.
struct browser_run {
    const std::string& title;
    const std::string& header;
    const std::vector<std::string>& items;
    const std::string& back_label;
    std::int32_t initial;
    const std::function<tile_art(std::int32_t)>& tile;
    const std::function<bool()>& poll;
    std::int32_t pick_count;
    const std::function<bool()>& interrupt;
    bool paging;
    const art_view* banner;
    bool board_info;
    bool list_layout;
    bool cover_flow;
    const std::function<coverflow_art(std::int32_t)>& art;
    const std::vector<std::string>* descriptions;
};

struct launcher_menu::impl {
    explicit impl(bool compact);
    ~impl();

    // Once the display is lost, null and a renderer of the memory below: see leave_lost_display.
    mutable SDL_Window* window = nullptr;
    mutable SDL_Renderer* renderer = nullptr;
    mutable SDL_Surface* lost_display_canvas = nullptr;
    TTF_Font* main_font = nullptr;
    TTF_Font* title_font = nullptr;
    TTF_Font* small_font = nullptr;
    TTF_Font* italic_font = nullptr;
    std::string status_text;
    std::uint64_t status_generation = 0;
    std::int32_t status_badge = 0;
    std::string account_off_title; // empty: the account key returns -8
    std::string account_off_text;
    mutable SDL_FRect status_rect{}; // the status line as last drawn: the account button
    std::vector<std::int32_t> disabled_rows;
    bool started_video = false;
    bool started_text = false;
    // The window under this one, which gets the keyboard back once this one is gone.
    std::optional<platform::keyboard_return> keyboard_under;
    std::string start_failure;  // the line creation wrote to stderr when it stopped; empty when it did not
    std::vector<SDL_Gamepad*> gamepads;
    bool holding_quit = false;
    bool quit_seen = false;  // only while holding
    // The width this window lays its screens out in (720 high): a full window's is the desktop's shape, a compact
    // one's the narrowest layout, whatever a full window of the process read before.
    std::int32_t logical_width = 800;
    std::function<bool()> interrupt_watch;
    bool interrupt_seen = false;
    // Consent pages held open (launcher_menu::consent_page): while above 0 every screen is one.
    int consent_pages = 0;
    // When the last frame was handed on to be shown, in SDL's event time, and the frames so far.
    mutable std::uint64_t presented_at = 0;
    mutable std::uint64_t frames_presented = 0;
    // The consent page whose poll last ended it: what it showed, since when, and the frame count then. The same
    // page built again at once was on the screen all along.
    struct consent_shown {
        std::string content;
        std::uint64_t since = 0, last_frame = 0;
    } consent_seen;
    // A press (key, button, click) that arrived before the time: made before a page drawn then was on the screen.
    static bool pressed_before(const SDL_Event& event, std::uint64_t time);
    // Looks at the watch; true once it has fired.
    bool check_interrupt();

    bool ready() const { return (window || lost_display_canvas) && renderer && main_font; }
    // Once the X server has gone, every screen goes on drawing into memory: the window and its renderer on the
    // dead connection are left as they are (SDL's and the OpenGL library's calls on it would end the process),
    // each screen's wait then hands it the quit that ends it, and no loop above draws on the window again. True
    // when the display is lost. Said in the log once.
    bool leave_lost_display() const;
    // Keeps what stopped the window's creation, with why (SDL's text when null), for start_failure(), and
    // writes it to stderr unless an earlier start of the process said the same since the last that opened.
    void report_start_failure(const char* what, const char* why = nullptr);
    std::int32_t width() const;
    TTF_Font* title_or_main() const { return title_font ? title_font : main_font; }
    TTF_Font* small_or_main() const { return small_font ? small_font : main_font; }
    TTF_Font* italic_or_main() const { return italic_font ? italic_font : main_font; }

    text_texture text(TTF_Font* font, std::string_view s, launcher_colour colour, std::int32_t wrap = 0) const;
    void set_colour(launcher_colour colour) const;
    void fill(float x, float y, float w, float h, launcher_colour colour) const;
    void outline(float x, float y, float w, float h, launcher_colour colour) const;
    void disc(float cx, float cy, int radius, launcher_colour colour) const;
    // Clears to the background and draws the top and bottom bars.
    void clear_with_bars() const;
    void clear() const;
    // Hands the frame to watch_screen, then presents it, noting when (presented_at).
    void present(const screen_view& view) const;
    void raise_with_title(const std::string& title) const;
    // Window to logical coordinates for pointer events.
    void to_logical(SDL_Event& event) const;

    void draw_key_hints(const std::vector<key_hint>& hints, std::int32_t y) const;
    SDL_FRect draw_status_line(bool highlighted) const;
    // While there is no account to open, the account button shows why; false when there is one.
    bool show_account_off_page(const std::string& back_title);
    // The picture as it is, blended, for a screen that scales it as it draws; null when it has none.
    SDL_Texture* art_texture(art_texture_cache& cache, std::int32_t key, const art_view& image) const;
    // Draws and presents one list panel frame.
    void draw_list_panel(const std::string& screen, const std::string& title, const std::string& prompt,
                         const std::vector<std::string>& rows, std::int32_t selected, std::int32_t first,
                         std::int32_t visible, std::int32_t list_top, const std::string& hint) const;

    void open_gamepad(SDL_JoystickID id);
    std::vector<connected_controller> connected_controllers();
    // Gamepad added / removed; true when the event was one of them.
    bool handle_gamepad_plug(const SDL_Event& event);
    // The next event: waits for good (timeout -1), up to the timeout, or not at all (0). A quit seen
    // while holding is answered again at once, so every screen after it ends too.
    bool wait_event(SDL_Event& event, std::int32_t timeout_ms = -1);
    // The next event already queued, all of them (SDL's poll stops at the end of a pump's round); false when none
    // is, or once the display is lost.
    bool take_queued_event(SDL_Event& event);
    // Takes every pending event and drops it; a quit among them still counts while holding.
    void discard_pending_events();

    std::int32_t choose(const std::string& title, const std::string& prompt,
                        const std::vector<launcher_menu_item>& items, const std::string& back_label,
                        std::int32_t preselected, const std::function<bool()>& interrupt,
                        const std::function<bool()>& refresh);
    std::int32_t choose_line(const std::string& title, const std::string& prompt, const std::vector<std::string>& lines,
                             const std::string& back_label, std::int32_t preselected, const std::function<bool()>& poll,
                             const std::vector<std::int32_t>& disabled);
    std::optional<std::string> input_text(const std::string& title, const std::string& prompt,
                                          const std::string& initial, bool masked, std::size_t max_length);
    captured_binding capture_binding(const std::string& title, const std::string& prompt, bool keyboard,
                                     std::int32_t joystick_id, bool offer_general);
    void show_message(const std::string& title, const std::string& message, const std::string& button);
    void show_progress(const std::string& caption, float fraction);
    void show_card(const std::string& title, const std::string& subtitle, const std::function<bool(float&)>& poll);

    // Card pieces, shared by the animation's phases.
    void draw_card_body(const std::string& title, const std::string& subtitle, float progress, float fade) const;
    void draw_card_dial(float progress, float phase, float fade) const;
    void draw_bar(float y, float fraction, launcher_colour track, launcher_colour fill) const;

    // Game browser and page viewers.
    browser_state browser;
    std::vector<std::int32_t> run_browser(const browser_run& run);
    void draw_coverflow(const browser_run& run, std::int32_t selection, art_texture_cache& cache,
                        description_line& line, std::uint64_t since_change);
    // Takes the selection's description into the line when the selection is another than the line's.
    void take_description(const browser_run& run, std::int32_t selection, description_line& line) const;
    // Draws the pieces of the line that are in the clip, one copy at each x.
    void draw_description(description_line& line, const std::vector<float>& copies, float k,
                          const SDL_Rect& clip) const;
    void draw_grid_page(const browser_run& run, std::int32_t selection, std::int32_t first_row,
                        const browser_geometry& geometry, art_texture_cache& cache, tile_label_cache& labels,
                        const std::vector<std::int32_t>& picks) const;
    void load_coverflow_layout();
    // Leaving the editor: saved, or kept for later and told on the screen.
    void save_layout(const std::string& back_title);
    void handle_layout_editor_event(const SDL_Event& event);
    void draw_layout_editor() const;
    std::int32_t show_scrolling_text(const std::string& button, const std::string& subtitle, std::int32_t page_count,
                                     const std::function<std::pair<std::string, std::string>(std::int32_t)>& page,
                                     std::int32_t first_page);
    void browse_pages(const std::string& back_label, const std::string& heading, std::int32_t page_count,
                      const std::function<browse_page(std::int32_t)>& page, std::int32_t first_page);
};
