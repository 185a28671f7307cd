/*
 * Opens the launcher's SDL window and gives its screens their shared tools: event waiting, text
 * and art textures, simple drawing and gamepad handling. The constructor brings up video, text,
 * window, renderer, fonts and controllers in that order and records a start failure; the
 * destructor undoes what was started. Public operations pass to impl when the window is ready, and
 * otherwise fall back to a system message box or an empty answer. Screens wait through wait_event,
 * which turns a lost display, a stop request or an interrupt into a quit event, while quit_seen
 * and interrupt_seen remember why. Drawing uses a logical canvas 720 units high, whatever the
 * window's real size.
 */
#include "launcher/launcher_menu.h"

#include <fontconfig/fontconfig.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <set>

#include "config/paths.h"
#include "platform/deadline_guard.h"
#include "platform/display_connection.h"
#include "platform/driver_load.h"
#include "platform/stderr_hold.h"
#include "platform/stop_request.h"
#include "launcher/launcher_menu_impl.h"

namespace {

// Written only while a window is being created.
std::int32_t process_logical_width = 800;

// The start failures said since a launcher window last opened: a start tried again after a game says each
// cause once. Main thread.
std::set<std::string> said_start_failures;

// Asks fontconfig for the italic of the default sans face, using a configuration loaded for this
// call alone. Returns nothing when the configuration, the pattern or the match fails, so the
// caller simply has one candidate fewer.
std::optional<std::filesystem::path> fontconfig_sans_italic()
{
    std::optional<std::filesystem::path> found;
    FcConfig* config = FcInitLoadConfigAndFonts();
    if (!config) return found;
    if (FcPattern* pattern = FcNameParse(reinterpret_cast<const FcChar8*>("sans-serif:style=Italic"))) {
        // Both substitutions have to run before FcFontMatch: they apply the system's aliases for
        // "sans-serif" and fill in the properties the pattern leaves open.
        FcConfigSubstitute(config, pattern, FcMatchPattern);
        FcDefaultSubstitute(pattern);
        FcResult result = FcResultNoMatch;
        if (FcPattern* match = FcFontMatch(config, pattern, &result)) {
            FcChar8* file = nullptr;
            int slant = 0;
            // A match that is not slanted is only the upright face again.
            if (FcPatternGetString(match, FC_FILE, 0, &file) == FcResultMatch && file &&
                FcPatternGetInteger(match, FC_SLANT, 0, &slant) == FcResultMatch && slant != FC_SLANT_ROMAN)
                found = std::filesystem::path(reinterpret_cast<const char*>(file));
            // The file name belongs to the match, so it was copied into a path above before the
            // match goes.
            FcPatternDestroy(match);
        }
        FcPatternDestroy(pattern);
    }
    FcConfigDestroy(config);
    return found;
}

// Hands the path over as UTF-8, the encoding SDL_ttf expects, so names outside the system's code
// page open on Windows too. Returns null on failure, with the reason in SDL_GetError.
TTF_Font* open_font(const std::filesystem::path& path, float size)
{
    const std::u8string utf8 = path.u8string();
    return TTF_OpenFont(reinterpret_cast<const char*>(utf8.c_str()), size);
}

} // namespace

// The order is the order of preference: the constructor takes the first file that opens. Paths of
// another system just fail to open and are passed over, which is why they can all stand in one
// list.
launcher_font_candidates default_launcher_font_candidates()
{
    launcher_font_candidates fonts;
    fonts.main = find_ui_font();
    fonts.italic = {"C:\\Windows\\Fonts\\segoeuii.ttf", "C:\\Windows\\Fonts\\ariali.ttf"};
    if (auto italic = fontconfig_sans_italic()) fonts.italic.push_back(*italic);
    fonts.italic.emplace_back("/usr/share/fonts/truetype/dejavu/DejaVuSans-Oblique.ttf");
    return fonts;
}

// ---- Stick stepper and art cache ----

std::pair<std::int32_t, std::int32_t> stick_stepper::step(std::uint8_t axis, std::int16_t value)
{
    // Axis 0 is horizontal and axis 1 vertical; other axes, such as triggers, never step.
    if (axis > 1) return {0, 0};
    std::int32_t& last = axis == 0 ? last_horizontal : last_vertical;
    bool& centred = axis == 0 ? horizontal_centred : vertical_centred;
    // Two thresholds keep a wavering stick from repeating. 20000 steps once; falling back to 12000
    // gives direction 0 but resets nothing, so rising to 20000 again does not step. Only a reading
    // within 8000 of the centre arms the next step in the same direction.
    const std::int32_t direction = value > 17999 ? 1 : value < -17999 ? -1 : 0;
    if (direction == 0) {
        if (value >= -8000 && value <= 8000) {
            last = 0;
            centred = true;
        }
        return {0, 0};
    }
    // A swing straight from right to left does step, because the direction differs from the last
    // one. Until a stick has been seen near its centre, it steps in no direction.
    if (direction == last || !centred) return {0, 0};
    last = direction;
    return axis == 0 ? std::pair{direction, 0} : std::pair{0, direction};
}

// ---- Art textures ----

art_texture_cache::~art_texture_cache()
{
    // The cache owns its textures. SDL frees a renderer's textures along with the renderer, so a
    // cache has to go before the renderer it was filled from.
    for (auto& [key, held] : entries) SDL_DestroyTexture(held.texture);
}

// A hit needs the same picture generation and the same size; generation 0 never hits, so such a
// picture is uploaded anew each time. A stale entry is left where it is, for keep() to replace.
// The returned texture stays the cache's.
SDL_Texture* art_texture_cache::find(std::int32_t key, const art_view& view, int w, int h)
{
    const auto at = entries.find(key);
    if (at == entries.end()) return nullptr;
    cached_texture& held = at->second;
    // Pixels freed and another picture made at the same address have another generation.
    if (view.generation == 0 || held.source != view.generation || held.width != w || held.height != h) return nullptr;
    // Marks the entry as drawn in this frame, which keeps it from being evicted while the frame is
    // still being built.
    held.frame = frame;
    // Splicing moves the list node without copying it, so the iterator stored in held.order stays
    // valid.
    recency.splice(recency.begin(), recency, held.order);
    return held.texture;
}

// Takes ownership of the texture and returns it for drawing. The key's earlier entry goes first,
// even when the new texture is null, so a failed upload does not leave an outdated picture behind.
SDL_Texture* art_texture_cache::keep(std::int32_t key, const art_view& view, SDL_Texture* texture)
{
    if (const auto at = entries.find(key); at != entries.end()) drop(at);
    if (!texture) return nullptr;
    float w = 0, h = 0;
    SDL_GetTextureSize(texture, &w, &h);
    cached_texture held{texture, view.generation, static_cast<int>(w), static_cast<int>(h), 0, frame, {}};
    // Counted at four bytes a pixel: a 200 by 300 picture adds 240,000 bytes to held_bytes.
    held.bytes = static_cast<std::size_t>(held.width) * static_cast<std::size_t>(held.height) * 4;
    recency.push_front(key);
    // Has to be set before the entry is copied into the map, since drop() finds the key's place in
    // the recency list through it.
    held.order = recency.begin();
    held_bytes += held.bytes;
    entries.emplace(key, held);
    // What this frame draws stays: a frame showing more than the bound holds just that.
    while (held_bytes > bound && !recency.empty()) {
        const auto oldest = entries.find(recency.back());
        // Entries are moved to the front whenever they are stamped, so if the last one belongs to
        // this frame, the ones before it do too. The texture just added carries this frame's stamp
        // and therefore survives its own eviction pass.
        if (oldest->second.frame == frame) break;
        drop(oldest);
    }
    return texture;
}

// Keeps the map, the recency list and the byte count in step. The map entry is erased last because
// the other steps read from it, and the caller's iterator is dead afterwards.
void art_texture_cache::drop(std::map<std::int32_t, cached_texture>::iterator at)
{
    SDL_DestroyTexture(at->second.texture);
    held_bytes -= at->second.bytes;
    recency.erase(at->second.order);
    entries.erase(at);
}

// ---- Text textures ----

text_texture make_wrapped_text_texture(SDL_Renderer* renderer, TTF_Font* font, const char* text, std::size_t length,
                                       launcher_colour colour, std::int32_t wrap_width)
{
    // Missing input gives a result without a texture, which the draw functions skip, so callers
    // can draw it unchecked.
    if (!renderer || !font || !text || length == 0) return {};
    const SDL_Color c{colour.r, colour.g, colour.b, colour.a};
    // SDL_ttf's wrapped call still breaks at newlines when its width is 0, so 0 goes to the
    // single-line call instead.
    SDL_Surface* surface = wrap_width != 0 ? TTF_RenderText_Blended_Wrapped(font, text, length, c, wrap_width)
                                           : TTF_RenderText_Blended(font, text, length, c);
    if (!surface) return {};
    text_texture result;
    result.texture = SDL_CreateTextureFromSurface(renderer, surface);
    if (result.texture) {
        result.width = surface->w;
        result.height = surface->h;
    }
    // The texture has its own copy of the pixels, so the surface is freed whether or not the
    // upload worked.
    SDL_DestroySurface(surface);
    return result;
}

text_texture make_text_texture(SDL_Renderer* renderer, TTF_Font* font, const char* text, std::size_t length,
                               launcher_colour colour)
{
    return make_wrapped_text_texture(renderer, font, text, length, colour, 0);
}

void draw_texture_at(SDL_Renderer* renderer, const text_texture& text, float x, float y)
{
    if (!text.texture) return;
    // Drawn at one logical unit per text pixel.
    const SDL_FRect dst{x, y, static_cast<float>(text.width), static_cast<float>(text.height)};
    SDL_RenderTexture(renderer, text.texture, nullptr, &dst);
}

void draw_texture_at_margin(SDL_Renderer* renderer, const text_texture& text, float y)
{
    draw_texture_at(renderer, text, 30, y);
}

void draw_texture_scaled(SDL_Renderer* renderer, const text_texture& text, float x, float y, float scale,
                         const SDL_Rect* clip)
{
    if (!text.texture) return;
    if (clip) SDL_SetRenderClipRect(renderer, clip);
    // The scaled size is cut down to whole units: a text 101 wide at scale 0.5 is drawn 50 wide.
    const SDL_FRect dst{x, y, static_cast<float>(static_cast<int>(text.width * scale)),
                        static_cast<float>(static_cast<int>(text.height * scale))};
    SDL_RenderTexture(renderer, text.texture, nullptr, &dst);
    // This switches clipping off rather than bringing back an earlier rectangle, so a caller with
    // its own clip has to set it again.
    if (clip) SDL_SetRenderClipRect(renderer, nullptr);
}

// Closes pads that are gone and drops null entries, keeping the rest in their order. Pointers to
// closed pads are invalid afterwards, so the list is replaced as a whole.
void close_disconnected_gamepads(std::vector<SDL_Gamepad*>& gamepads)
{
    std::vector<SDL_Gamepad*> kept;
    for (SDL_Gamepad* pad : gamepads) {
        if (!pad) continue;
        if (SDL_GamepadConnected(pad))
            kept.push_back(pad);
        else
            SDL_CloseGamepad(pad);
    }
    gamepads = std::move(kept);
}

// Takes one waiting event without blocking, and returns false when the queue is empty or the
// display is lost. A quit is still handed to the caller, but is also remembered while quits are
// being held.
bool launcher_menu::impl::take_queued_event(SDL_Event& event)
{
    if (platform::display_lost()) return false;
    SDL_PumpEvents();
    while (SDL_PeepEvents(&event, 1, SDL_GETEVENT, SDL_EVENT_FIRST, SDL_EVENT_LAST) == 1) {
        // SDL puts this marker in the queue to end a polling round; it is no input.
        if (event.type == SDL_EVENT_POLL_SENTINEL) continue;
        if (event.type == SDL_EVENT_QUIT && holding_quit) quit_seen = true;
        return true;
    }
    return false;
}

// Empties the queue, so that input meant for one screen does not act on the next. A quit among the
// events would be lost with them, so it is noted first.
void launcher_menu::impl::discard_pending_events()
{
    SDL_PumpEvents();
    if (holding_quit && SDL_HasEvent(SDL_EVENT_QUIT)) quit_seen = true;
    SDL_FlushEvents(SDL_EVENT_FIRST, SDL_EVENT_LAST);
}

bool launcher_menu::impl::pressed_before(const SDL_Event& event, std::uint64_t time)
{
    switch (event.type) {
    case SDL_EVENT_KEY_DOWN: case SDL_EVENT_MOUSE_BUTTON_DOWN: case SDL_EVENT_GAMEPAD_BUTTON_DOWN:
    case SDL_EVENT_JOYSTICK_BUTTON_DOWN:
        // Event timestamps and presented_at both count SDL's nanosecond ticks, so they compare
        // directly. A press stamped at exactly the given time counts as before it.
        return event.common.timestamp <= time;
    default: return false;
    }
}

// Once the watch has answered true, the answer sticks and the watch is not called again until the
// flag is cleared.
bool launcher_menu::impl::check_interrupt()
{
    if (!interrupt_seen && interrupt_watch && interrupt_watch()) interrupt_seen = true;
    return interrupt_seen;
}

// Reports whether the display is lost. The first such call swaps the window's renderer for a
// software one drawing into memory, so screens that are still unwinding can go on drawing without
// touching the dead connection.
bool launcher_menu::impl::leave_lost_display() const
{
    if (!platform::display_lost()) return false;
    // Either the swap has already been made or there was never a window to replace.
    if (lost_display_canvas || !window) return true;
    // The window's renderer is left with nothing queued: a frame is presented before the wait that finds the loss.
    lost_display_canvas = SDL_CreateSurface(width(), 720, SDL_PIXELFORMAT_RGBA32);
    SDL_Renderer* canvas = lost_display_canvas ? SDL_CreateSoftwareRenderer(lost_display_canvas) : nullptr;
    if (canvas) SDL_SetRenderDrawBlendMode(canvas, SDL_BLENDMODE_BLEND);
    // The window and its renderer are let go without being destroyed, since destroying them would
    // use the lost connection. A null window also tells the destructor to leave it alone.
    window = nullptr;
    renderer = canvas;
    log_line("launcher: the display was lost; its screens end as on a quit");
    return true;
}

// A negative timeout waits without limit, 0 only polls, and a positive one waits that many
// milliseconds. False means that no event came. Each reason to end gives a quit event, so screens
// need only one way out.
bool launcher_menu::impl::wait_event(SDL_Event& event, std::int32_t timeout_ms)
{
    // A lost X server ends the screens as a quit does, so that the program ends with its saves.
    if (leave_lost_display() && holding_quit) quit_seen = true;
    // A SIGTERM brings no quit event: the screens end on it as on one.
    if (platform::stop_requested() && holding_quit) quit_seen = true;
    // Later calls return the quit at once as long as the reason stands, so nested screens end one
    // after another. An interrupt leaves quit_seen untouched, which is how interrupted() can tell
    // it from a real quit.
    if (quit_seen || platform::display_lost() || platform::stop_requested() || check_interrupt()) {
        event = SDL_Event{};
        event.type = SDL_EVENT_QUIT;
        return true;
    }
    // An endless wait is cut into slices of 250 ms, so a stop request or interrupt is noticed
    // within about a quarter of a second even when no event arrives.
    bool got = false;
    if (timeout_ms < 0) {
        // On a dead X connection SDL's wait wakes for ever without an event: it is looked at between slices,
        // as is the interrupt watch.
        while (!(got = SDL_WaitEventTimeout(&event, 250)))
            if (platform::display_lost() || platform::stop_requested() || check_interrupt())
                return wait_event(event, 0);
    } else {
        got = timeout_ms == 0 ? SDL_PollEvent(&event) : SDL_WaitEventTimeout(&event, timeout_ms);
    }
    // Found lost in this wait: what it woke with is no player's.
    if (platform::display_lost()) return wait_event(event, 0);
    if (got && event.type == SDL_EVENT_QUIT && holding_quit) quit_seen = true;
    return got;
}

// ---- Window ----

launcher_window_shape launcher_window_shape_for(bool compact)
{
    // The compact window keeps this size; the full window replaces it below.
    launcher_window_shape shape{560, 510, SDL_WINDOW_RESIZABLE | SDL_WINDOW_HIGH_PIXEL_DENSITY};
    if (compact) {
        shape.flags |= SDL_WINDOW_ALWAYS_ON_TOP | SDL_WINDOW_UTILITY;
        return shape;
    }
    const char* windowed = std::getenv("VELK_MENU_WINDOWED");
    // The menu is full screen unless the variable's value begins with 1.
    if (!(windowed && windowed[0] == '1')) shape.flags |= SDL_WINDOW_FULLSCREEN;
    // The width follows the desktop's shape at a height of 720: 1920 by 1080 gives 1280, while
    // 3840 by 1080 would give 2560 and is held to 2400. Narrow or upright desktops get 800. If the
    // mode cannot be read, the previous width stays.
    if (const SDL_DisplayMode* mode = SDL_GetDesktopDisplayMode(SDL_GetPrimaryDisplay()); mode && mode->w > 0 && mode->h > 0)
        process_logical_width = std::clamp(mode->w * 720 / mode->h, 800, 2400);
    shape.width = process_logical_width;
    shape.height = 720;
    return shape;
}

// Joins the text with the given cause, or with SDL's last error when why is null; in that case it
// has to be called before another SDL call can replace the error. start_failure is set each time,
// even when the line has already been said.
void launcher_menu::impl::report_start_failure(const char* what, const char* why)
{
    start_failure = std::string(what) + (why ? why : SDL_GetError());
    if (said_start_failures.insert(start_failure).second) {
        std::fprintf(stderr, "%s\n", start_failure.c_str());
        log_line("%s", start_failure.c_str());
    }
}

// An early return still leaves a complete object, so the destructor runs and releases what had
// been made by then. That is why each stage records what it started.
launcher_menu::impl::impl(bool compact)
{
    // SDL's video start and the window's first show wait on the X server without a bound of their own; the line
    // names the step that stood still, as the game window's does.
    std::atomic<const char*> step{"before SDL's video start"};
    // One limit covers the whole constructor. Each step's name is stored before the call it
    // describes, so the message points at the call that is still running.
    const platform::deadline_guard stood_still(
        [&step] {
            return std::string("The launcher's window did not open in 120 s: its start stood still ") + step.load() +
                   "; VELK ends";
        },
        std::chrono::seconds(120));
    // A window opened after the display went (a screen asked for in the same turn) would be made on the dead
    // connection: the operations take their fallbacks, which open no window on it.
    if (platform::display_lost()) {
        start_failure = "the display was lost";
        return;
    }
    // These names have to be set before video starts, because SDL reads them while setting it up.
    SDL_SetHint("SDL_APP_ID", "VELK");
    SDL_SetHint("SDL_VIDEO_WAYLAND_WMCLASS", "VELK");
    SDL_SetHint("SDL_VIDEO_X11_WMCLASS", "VELK");
    // The libraries SDL tries print their own words on each failed try (an X server's refusal, Wayland's
    // missing runtime folder): a failure says its cause once in its own line, the words go to the log.
    platform::stderr_hold library_words;
    step = "in SDL's video start";
    if (!SDL_InitSubSystem(SDL_INIT_VIDEO | SDL_INIT_GAMEPAD | SDL_INIT_EVENTS)) {
        const std::string said = library_words.take();
        // Logs the held text line by line and skips empty ones. For "a\n\nb" it logs "a" from 0,
        // finds nothing between 2 and 2, then logs "b" from 3; taking the smaller of find's result
        // and the size covers a last line without a newline.
        for (std::size_t at = 0; at < said.size();) {
            const std::size_t end = std::min(said.find('\n', at), said.size());
            if (end > at) log_line("  %s", said.substr(at, end - at).c_str());
            at = end + 1;
        }
        // SDL says "No available video device" or "x11 not available" for a server that refused it or is not
        // there: the server's words, or its silence, name why.
        const std::string failure = platform::x_server_failure();
        // When the X server gave no cause of its own, null makes the report use SDL's error.
        report_start_failure("Launcher SDL initialization failed: ", failure.empty() ? nullptr : failure.c_str());
        return;
    }
    library_words.pass_on();
    // From here on the destructor has a video start to balance.
    started_video = true;
    // Before this window hands video to a game's render thread. See platform/display_connection.h.
    platform::keep_display_connection(SDL_GetCurrentVideoDriver());
    step = "in the font library's start";
    // Text may already have been started elsewhere. started_text is set only when this object did
    // it, so the destructor does not shut down a library someone else is using.
    if (TTF_WasInit() == 0) {
        if (!TTF_Init()) {
            report_start_failure("Launcher font initialization failed: ");
            return;
        }
        started_text = true;
    }

    step = "in the display's reading";
    const launcher_window_shape shape = launcher_window_shape_for(compact);
    // The compact window always lays out on 800 units, independent of the desktop's shape.
    logical_width = compact ? 800 : process_logical_width;
    step = "in the keyboard focus's reading";
    // Has to come before the window exists, because the new window may take the focus that is
    // being read.
    keyboard_under.emplace();
    step = "in SDL's window creation";
    // Hidden until the renderer is made: SDL replaces the window with one the renderer can draw on
    // (an OpenGL one, say), and a shown first window would flash on the screen and close.
    window = SDL_CreateWindow("VELK - Velkanet", shape.width, shape.height,
                              (shape.flags & ~SDL_WINDOW_FULLSCREEN) | SDL_WINDOW_HIDDEN);
    if (!window) {
        report_start_failure("Launcher window creation failed: ");
        return;
    }
    // A lost X server ends the launcher as a quit does, with its saves, not the process inside the X library.
    platform::watch_display_loss(
        SDL_GetPointerProperty(SDL_GetWindowProperties(window), SDL_PROP_WINDOW_X11_DISPLAY_POINTER, nullptr));
    if (compact)
        SDL_SetWindowMinimumSize(window, 480, 438);
    else
        SDL_SetWindowMinimumSize(window, 560, 500);

    step = "in the renderer's creation";
    // The compact window goes straight to the software renderer. The full one tries SDL's own
    // choice first and reaches the software renderer only if that fails.
    if (!compact) {
        // SDL's first choice of renderer loads the OpenGL driver.
        const platform::driver_load loading_driver;
        // The guard object covers just this call and ends with the block.
        renderer = SDL_CreateRenderer(window, nullptr);
        if (renderer) SDL_SetRenderVSync(renderer, 1);
    }
    if (!renderer) renderer = SDL_CreateRenderer(window, "software");
    if (!renderer) {
        report_start_failure("Launcher renderer creation failed: ");
        return;
    }
    // From here on drawing is in logical units, scaled evenly with bars for the remainder. A
    // compact window of 560 by 510 shows 800 by 720 at 0.7, which is 560 by 504, leaving 3 units
    // of the window free above and below.
    SDL_SetRenderLogicalPresentation(renderer, logical_width, 720, SDL_LOGICAL_PRESENTATION_LETTERBOX);
    SDL_SetRenderDrawBlendMode(renderer, SDL_BLENDMODE_BLEND);
    step = "in the window's move to full screen";
    // The flag was masked out when the window was created, so the change is made here, after the
    // renderer stands and before the window is first seen.
    if (shape.flags & SDL_WINDOW_FULLSCREEN) platform::set_window_fullscreen(window, true);
    step = "in the window's first show";
    SDL_ShowWindow(window);
    if (compact) {
        SDL_SetWindowAlwaysOnTop(window, true);
        SDL_RaiseWindow(window);
    }

    step = "in the fonts' opening";
    const launcher_font_candidates fonts = launcher_font_list();
    std::vector<std::pair<std::filesystem::path, std::string>> tried;
    // The first file that opens supplies all three upright sizes, so the texts match. Only the
    // main size decides whether a file is accepted.
    for (const auto& path : fonts.main) {
        main_font = open_font(path, launcher_main_font_size);
        if (main_font) {
            title_font = open_font(path, 44);
            small_font = open_font(path, launcher_small_font_size);
            break;
        }
        // The error is copied at once, since the next attempt to open a font would overwrite it.
        tried.emplace_back(path, SDL_GetError());
    }
    if (!main_font) report_start_failure("Could not open a launcher font: ", ui_font_failure(tried).c_str());
    for (const auto& path : fonts.italic) {
        // The italic is optional: if no candidate opens, the pointer stays null and no failure is
        // reported.
        italic_font = open_font(path, 23);
        if (italic_font) break;
    }

    if (ready()) said_start_failures.clear();

    step = "in the game controllers' opening";
    int count = 0;
    // SDL hands over the array of ids, so it has to be freed here. Devices that are not gamepads
    // are passed over by open_gamepad.
    if (SDL_JoystickID* ids = SDL_GetJoysticks(&count)) {
        for (int i = 0; i < count; ++i) open_gamepad(ids[i]);
        SDL_free(ids);
    }
}

// Releases in an order the libraries need: pads before their subsystem, fonts before the text
// library, and the renderer before the surface or window it draws on.
launcher_menu::impl::~impl()
{
    for (SDL_Gamepad* pad : gamepads)
        if (pad) SDL_CloseGamepad(pad);
    for (TTF_Font* font : {italic_font, small_font, title_font, main_font})
        if (font) TTF_CloseFont(font);
    // On a lost display SDL's end of its windows and its second connection would end the process inside the X
    // library: the program ends after a lost display, so video stays up until then.
    const bool display_up = !platform::display_lost();
    // After a loss the renderer may be destroyed only if it is the in-memory one. If the swap
    // never took place, it still belongs to the lost window and is left alone.
    if (renderer && (display_up || lost_display_canvas)) SDL_DestroyRenderer(renderer);
    if (lost_display_canvas) SDL_DestroySurface(lost_display_canvas);
    if (window && display_up) SDL_DestroyWindow(window);
    // Reset once the window is gone but while video is still up.
    keyboard_under.reset();
    if (started_text) TTF_Quit();
    if (started_video && display_up) SDL_QuitSubSystem(SDL_INIT_VIDEO | SDL_INIT_GAMEPAD | SDL_INIT_EVENTS);
}

std::int32_t launcher_menu::impl::width() const { return logical_width; }

// Takes the length from the view, so the text needs no terminating zero. The caller owns the
// texture returned; a wrap of 0 gives a single line.
text_texture launcher_menu::impl::text(TTF_Font* font, std::string_view s, launcher_colour colour,
                                       std::int32_t wrap) const
{
    return make_wrapped_text_texture(renderer, font, s.data(), s.size(), colour, wrap);
}

void launcher_menu::impl::set_colour(launcher_colour c) const { SDL_SetRenderDrawColor(renderer, c.r, c.g, c.b, c.a); }

void launcher_menu::impl::fill(float x, float y, float w, float h, launcher_colour colour) const
{
    set_colour(colour);
    const SDL_FRect r{x, y, w, h};
    SDL_RenderFillRect(renderer, &r);
}

void launcher_menu::impl::outline(float x, float y, float w, float h, launcher_colour colour) const
{
    set_colour(colour);
    const SDL_FRect r{x, y, w, h};
    SDL_RenderRect(renderer, &r);
}

// Fills the circle row by row, each half as wide as the circle is at that height. With radius 5,
// the row 3 below the centre has half the width sqrt(25 - 9) = 4, and the top and bottom rows
// shrink to a single point.
void launcher_menu::impl::disc(float cx, float cy, int radius, launcher_colour colour) const
{
    set_colour(colour);
    for (int j = -radius; j <= radius; ++j) {
        const int half = static_cast<int>(std::floor(std::sqrt(static_cast<double>(radius * radius - j * j))));
        SDL_RenderLine(renderer, cx - half, cy + j, cx + half, cy + j);
    }
}

void launcher_menu::impl::clear() const
{
    set_colour(launcher_colours::background);
    SDL_RenderClear(renderer);
}

void launcher_menu::impl::clear_with_bars() const
{
    clear();
    // The bars take the first and last 5 units of the canvas height of 720.
    fill(0, 0, static_cast<float>(width()), 5, launcher_colours::accent);
    fill(0, 715, static_cast<float>(width()), 5, launcher_colours::accent);
}

void launcher_menu::impl::present(const screen_view& view) const
{
    if (leave_lost_display()) return;
    // What the server has delivered is taken first, so a press made before this frame is stamped before it.
    if (consent_pages > 0) SDL_PumpEvents();
    // Taken before the frame is shown, on the clock SDL stamps events with, so a press can be told
    // apart as made before or after this frame.
    presented_at = SDL_GetTicksNS();
    ++frames_presented;
    // The caller's view is const, so the status text is added to a copy.
    screen_view seen = view;
    seen.status = status_text;
    // Has to come before presenting: once a frame is presented, the contents of the renderer's
    // back buffer can no longer be relied on.
    watch_screen(renderer, seen);
    SDL_RenderPresent(renderer);
}

void launcher_menu::impl::raise_with_title(const std::string& title) const
{
    // After a loss there is no window left to name or raise.
    if (leave_lost_display()) return;
    SDL_SetWindowTitle(window, title.c_str());
    SDL_RaiseWindow(window);
}

// Mouse positions arrive in window units. They have to be converted before they are compared with
// rectangles in logical units, such as status_rect.
void launcher_menu::impl::to_logical(SDL_Event& event) const { SDL_ConvertEventToRenderCoordinates(renderer, &event); }

// Works in two passes: the first makes the labels and measures the row, because it can be centred
// only once its full width is known; the second draws it.
void launcher_menu::impl::draw_key_hints(const std::vector<key_hint>& hints, std::int32_t y) const
{
    TTF_Font* font = small_or_main();
    if (!font) return;
    std::vector<owned_text> labels;
    std::int32_t row_width = 0;
    for (const auto& hint : hints) {
        labels.emplace_back(text(font, hint.label, launcher_colours::secondary));
        // A narrow hint with a label 60 wide takes 20 + 60 + 29 = 109. The 29 is the 7 between cap
        // and label plus 22 before the next hint.
        row_width += (hint.wide ? 40 : 20) + labels.back()->width + 29;
    }
    const std::int32_t w = width();
    // On 800 units a row of 700 starts at 50. A row of 745 leaves only 55, so it starts at the
    // plain margin of 30; the limit of 61 means that a centred row starts no further left than 31.
    float x = w - row_width > 61 ? static_cast<float>((w - row_width) / 2) : 30.0f;
    const float fy = static_cast<float>(y);
    for (std::size_t i = 0; i < hints.size(); ++i) {
        const key_hint& hint = hints[i];
        const int cap = hint.wide ? 40 : 20;
        // A wide hint gets a flat bar, a named key a round cap, and a narrow hint without a key a
        // plain cross.
        if (hint.wide || !hint.key.empty()) {
            launcher_colour key_colour{232, 240, 248};
            if (hint.wide) {
                fill(x, fy + 3, 40, 14, {74, 88, 102});
            } else {
                launcher_colour cap_colour{110, 128, 142};
                if (hint.key == "A") cap_colour = {104, 187, 89};
                else if (hint.key == "B") cap_colour = {214, 84, 78};
                else if (hint.key == "X") cap_colour = {74, 150, 226};
                else if (hint.key == "Y") cap_colour = {226, 182, 66};
                disc(x + 10, fy + 10, 10, cap_colour);
                key_colour = {12, 18, 26};
            }
            const owned_text key(text(font, hint.key, key_colour));
            const float centre = x + cap / 2.0f;
            draw_texture_at(renderer, *key, centre - key->width / 2, fy + 10 - key->height / 2);
        } else {
            // Two bars, 20 long and 6 thick, form the cross. Their offset is cut to whole units to
            // keep the edges sharp: at x = 50 the upright bar starts at 56.
            fill(static_cast<float>(static_cast<int>(x + 6.6666665f)), fy, 6, 20, {150, 168, 182});
            fill(x, static_cast<float>(static_cast<int>(fy + 6.6666665f)), 20, 6, {150, 168, 182});
        }
        draw_texture_at(renderer, *labels[i], x + cap + 7, fy + (20 - labels[i]->height) / 2);
        // Has to advance by the same amount as the measuring pass adds, or the row would drift off
        // centre.
        x += cap + labels[i]->width + 29;
    }
}

// Draws the status at the top right and returns its rectangle, which is also kept in status_rect;
// with no text or no font both are empty.
SDL_FRect launcher_menu::impl::draw_status_line(bool highlighted) const
{
    TTF_Font* font = small_or_main();
    // Cleared first, so a line that is no longer drawn leaves no old rectangle behind.
    status_rect = {};
    if (status_text.empty() || !font) return {};
    const bool badge = status_badge != 0;
    const owned_text label(text(font, status_text, badge ? launcher_colour{150, 226, 170} : launcher_colour{168, 184, 198}));
    // The 54 is 40 to the left of the label, where the icon stands, and 14 to its right. A label
    // 100 wide on a canvas of 1280 gives a box of 154 that starts at 1096 and ends 30 from the
    // edge.
    const float w = static_cast<float>(label->width + 54);
    const float x = width() - 30 - w;
    fill(x, 14, w, 36, highlighted ? launcher_colour{26, 44, 60, 240} : launcher_colour{18, 28, 38, 240});
    const launcher_colour icon = badge ? launcher_colour{104, 214, 132} : launcher_colour{120, 136, 150};
    disc(x + 24, 26, 5, icon);
    fill(x + 17, 33, 15, 7, icon);
    const launcher_colour edge = highlighted ? launcher_colours::accent : launcher_colour{46, 62, 78};
    // When highlighted, three outlines are nested, each one unit further out; otherwise there is
    // one. The returned rectangle is the inner box without the extra outlines.
    for (int j = 0; j <= (highlighted ? 2 : 0); ++j) outline(x - j, 14.0f - j, w + 2 * j, 36.0f + 2 * j, edge);
    draw_texture_at(renderer, *label, x + 40, 32 - label->height / 2);
    status_rect = {x, 14, w, 36};
    return status_rect;
}

// Returns false without showing anything when no page has been set, so the caller can carry on
// with something else. The page puts its own title on the window, so the caller's title is set
// again afterwards.
bool launcher_menu::impl::show_account_off_page(const std::string& back_title)
{
    if (account_off_title.empty()) return false;
    raise_with_title(account_off_title);
    show_message(account_off_title, account_off_text, "Back");
    raise_with_title(back_title);
    return true;
}

// Returns the cached texture or uploads the picture and caches it. The cache keeps ownership, so
// callers must not destroy the result or hold it beyond the frame, since a later keep() may evict
// it.
SDL_Texture* launcher_menu::impl::art_texture(art_texture_cache& cache, std::int32_t key, const art_view& image) const
{
    if (!image.usable()) return nullptr;
    if (SDL_Texture* held = cache.find(key, image, image.width, image.height)) return held;
    SDL_Texture* texture =
        SDL_CreateTexture(renderer, SDL_PIXELFORMAT_RGBA32, SDL_TEXTUREACCESS_STATIC, image.width, image.height);
    if (texture) {
        SDL_SetTextureBlendMode(texture, SDL_BLENDMODE_BLEND);
        // The row length is the width times four bytes, so the pixels have to be packed without
        // padding. SDL copies them, and the source may be freed afterwards.
        SDL_UpdateTexture(texture, nullptr, image.pixels, image.width * 4);
    }
    // Also called with a null texture after a failed creation, which removes the key's old entry
    // and returns null.
    return cache.keep(key, image, texture);
}

void launcher_menu::impl::open_gamepad(SDL_JoystickID id)
{
    if (!SDL_IsGamepad(id)) return;
    // The same pad can be named by a scan and again by its plug event. SDL counts opens, so a
    // second one would need a second close.
    for (SDL_Gamepad* pad : gamepads)
        if (pad && SDL_GetGamepadID(pad) == id) return;
    if (SDL_Gamepad* pad = SDL_OpenGamepad(id)) gamepads.push_back(pad);
}

// Brings the list up to date first, closing lost pads and opening new ones, then describes those
// that remain. It therefore does not depend on plug events having been handled.
std::vector<connected_controller> launcher_menu::impl::connected_controllers()
{
    close_disconnected_gamepads(gamepads);
    if (ready()) said_start_failures.clear();

    int count = 0;
    if (SDL_JoystickID* ids = SDL_GetJoysticks(&count)) {
        for (int i = 0; i < count; ++i) open_gamepad(ids[i]);
        SDL_free(ids);
    }
    std::vector<connected_controller> list;
    for (SDL_Gamepad* pad : gamepads) {
        SDL_Joystick* joystick = SDL_GetGamepadJoystick(pad);
        if (!joystick) continue;
        connected_controller c;
        // A GUID is written as 32 hexadecimal digits and a terminating zero.
        char guid[33] = {};
        SDL_GUIDToString(SDL_GetJoystickGUID(joystick), guid, sizeof guid);
        c.guid = guid;
        const char* name = SDL_GetGamepadName(pad);
        c.name = name && *name ? name : "Controller";
        c.joystick_id = SDL_GetJoystickID(joystick);
        list.push_back(std::move(c));
    }
    return list;
}

// True means that the event was a plug or unplug and has been dealt with. On a removal the whole
// list is checked rather than the one id.
bool launcher_menu::impl::handle_gamepad_plug(const SDL_Event& event)
{
    if (event.type == SDL_EVENT_GAMEPAD_ADDED) {
        open_gamepad(event.gdevice.which);
        return true;
    }
    if (event.type == SDL_EVENT_GAMEPAD_REMOVED) {
        close_disconnected_gamepads(gamepads);
        return true;
    }
    return false;
}

// ---- Message-box chooser ----

std::int32_t choose_with_message_box(const std::string& title, const std::string& message,
                                     const std::vector<std::string>& labels, const std::string& cancel_label,
                                     std::int32_t preselected)
{
    // Each button's id is its index in labels and the cancel button's is -1, so the pressed id is
    // already the answer.
    std::vector<SDL_MessageBoxButtonData> buttons;
    for (std::size_t i = 0; i < labels.size(); ++i) {
        SDL_MessageBoxButtonFlags flags = static_cast<std::int32_t>(i) == preselected
                                              ? SDL_MESSAGEBOX_BUTTON_RETURNKEY_DEFAULT
                                              : 0;
        // The button only borrows the label's characters, so labels has to outlive the box.
        buttons.push_back({flags, static_cast<int>(i), labels[i].c_str()});
    }
    SDL_MessageBoxButtonFlags cancel_flags = SDL_MESSAGEBOX_BUTTON_ESCAPEKEY_DEFAULT;
    // With nothing preselected, Return cancels just as Escape does.
    if (preselected < 0) cancel_flags |= SDL_MESSAGEBOX_BUTTON_RETURNKEY_DEFAULT;
    buttons.push_back({cancel_flags, -1, cancel_label.c_str()});
    SDL_MessageBoxData data{};
    data.flags = SDL_MESSAGEBOX_INFORMATION;
    data.title = title.c_str();
    data.message = message.c_str();
    data.numbuttons = static_cast<int>(buttons.size());
    data.buttons = buttons.data();
    int pressed = -1;
    const platform::keyboard_return keyboard_back;
    if (!SDL_ShowMessageBox(&data, &pressed)) {
        std::fprintf(stderr, "Could not show launcher menu: %s\n", SDL_GetError());
        return -1;
    }
    // SDL can report -1 when the box is closed without a button, and that counts as cancelling.
    return pressed >= 0 && pressed < static_cast<int>(labels.size()) ? pressed : -1;
}

// ---- Public operations ----

launcher_menu_item::launcher_menu_item(std::string label_text, std::string detail_text, std::uint8_t item_kind,
                                       std::int32_t item_value, bool is_dimmed, std::string tag_text)
    : label(std::move(label_text)), detail(std::move(detail_text)), kind(item_kind), value(item_value),
      dimmed(is_dimmed), tag(std::move(tag_text))
{
}

// Construction does not fail by exception for a window that would not open: callers look at
// ready() and start_failure().
launcher_menu::launcher_menu(bool compact) : impl_(std::make_unique<impl>(compact)) {}

launcher_menu::~launcher_menu() = default;

bool launcher_menu::ready() const { return impl_->ready(); }

std::string launcher_menu::start_failure() const { return impl_->start_failure; }

// Switching either way forgets a quit seen earlier, so each hold starts fresh.
void launcher_menu::hold_quit(bool hold)
{
    impl_->holding_quit = hold;
    impl_->quit_seen = false;
}

// Only reads what is already known; it neither looks at the event queue nor calls the interrupt
// watch.
bool launcher_menu::quit_requested() const
{
    return impl_->quit_seen || impl_->interrupt_seen || platform::stop_requested();
}

// Looks for a waiting quit as well and may call the interrupt watch. The quit stays in the queue
// for the screen that reads it next.
bool launcher_menu::leave_requested()
{
    if (platform::stop_requested() || platform::display_lost() || SDL_HasEvent(SDL_EVENT_QUIT)) return true;
    return impl_->quit_seen || impl_->check_interrupt();
}

// An interrupt remembered from the previous watch does not carry over to the new one.
void launcher_menu::watch_for_interrupt(std::function<bool()> watch)
{
    impl_->interrupt_watch = std::move(watch);
    impl_->interrupt_seen = false;
}

// True only if the interrupt alone ended the screen: a quit or a stop request outranks it.
bool launcher_menu::interrupted() const
{
    return impl_->interrupt_seen && !impl_->quit_seen && !platform::stop_requested();
}

void launcher_menu::clear_interrupt() { impl_->interrupt_seen = false; }

// The page counts for as long as this object lives, and a counter rather than a flag lets such
// pages nest. The menu has to outlive the page, which keeps a reference to it.
launcher_menu::consent_page::consent_page(launcher_menu& menu, bool asks) : menu_(menu), asks_(asks)
{
    if (asks_) ++menu_.impl_->consent_pages;
}

launcher_menu::consent_page::~consent_page()
{
    if (asks_) --menu_.impl_->consent_pages;
}

std::int32_t launcher_menu::choose(const std::string& title, const std::string& prompt,
                                   const std::vector<launcher_menu_item>& items, const std::string& back_label,
                                   std::int32_t preselected, const std::function<bool()>& interrupt,
                                   const std::function<bool()>& refresh)
{
    // No items counts as going back, and keeps last from becoming -1.
    if (items.empty()) return -1;
    const std::int32_t last = static_cast<std::int32_t>(items.size()) - 1;
    // With the variable set, no screen appears and the preselected item is the answer, held to the
    // list: of four items, -1 gives 0 and 9 gives 3.
    if (std::getenv("VELK_AUTOPILOT")) return std::clamp(preselected, 0, last);
    if (impl_->ready()) {
        // A consent page names itself once drawn (impl::choose).
        if (impl_->consent_pages == 0) impl_->raise_with_title(title);
        return impl_->choose(title, prompt, items, back_label, preselected, interrupt, refresh);
    }
    // The system box carries labels only, so details, tags and the two callbacks play no part in
    // this branch.
    std::vector<std::string> labels;
    for (const auto& item : items) labels.push_back(item.label);
    return choose_with_message_box(title, prompt, labels, back_label, preselected);
}

std::int32_t launcher_menu::choose_line(const std::string& title, const std::string& prompt,
                                        const std::vector<std::string>& lines, const std::string& back_label,
                                        std::int32_t preselected, const std::vector<std::int32_t>& disabled_rows)
{
    if (!impl_->ready()) return choose_with_message_box(title, prompt, lines, back_label, preselected);
    impl_->raise_with_title(title);
    return impl_->choose_line(title, prompt, lines, back_label, preselected, {}, disabled_rows);
}

std::int32_t launcher_menu::choose_line_polling(const std::string& title, const std::string& prompt,
                                                const std::vector<std::string>& lines, const std::string& back_label,
                                                std::int32_t preselected, const std::function<bool()>& poll)
{
    // The system box blocks until it is answered, so poll is not called in this branch.
    if (!impl_->ready()) return choose_with_message_box(title, prompt, lines, back_label, preselected);
    impl_->raise_with_title(title);
    return impl_->choose_line(title, prompt, lines, back_label, preselected, poll, {});
}

std::optional<std::string> launcher_menu::input_text(const std::string& title, const std::string& prompt,
                                                     const std::string& initial, bool masked, std::size_t max_length)
{
    // No window delivers no events: waiting would never end.
    if (!impl_->ready()) return std::nullopt;
    return impl_->input_text(title, prompt, initial, masked, max_length);
}

captured_binding launcher_menu::capture_binding(const std::string& title, const std::string& prompt, bool keyboard,
                                                std::int32_t joystick_id, bool offer_general)
{
    // A message box cannot capture input, so this says so and returns an empty binding.
    if (!impl_->ready()) {
        const platform::keyboard_return keyboard_back;
        SDL_ShowSimpleMessageBox(SDL_MESSAGEBOX_INFORMATION, title.c_str(),
                                 "Interactive input capture requires the VELK launcher window.", nullptr);
        return {};
    }
    impl_->raise_with_title(title);
    return impl_->capture_binding(title, prompt, keyboard, joystick_id, offer_general);
}

void launcher_menu::show_message(const std::string& title, const std::string& text, const std::string& button)
{
    if (!impl_->ready()) {
        // Without a launcher window the system box carries its own button.
        const platform::keyboard_return keyboard_back;
        SDL_ShowSimpleMessageBox(SDL_MESSAGEBOX_INFORMATION, title.c_str(), text.c_str(), nullptr);
        return;
    }
    impl_->raise_with_title(title);
    impl_->show_message(title, text, button);
}

void launcher_menu::show_progress(const std::string& caption, float fraction)
{
    if (!impl_->ready()) return;
    // Sets the title without raising the window, so repeated progress updates do not keep pulling
    // it to the front.
    SDL_SetWindowTitle(impl_->window, "VELK - Velkanet");
    impl_->show_progress(caption, fraction);
}

void launcher_menu::show_card(const std::string& title, const std::string& subtitle,
                              const std::function<bool(float&)>& poll)
{
    if (!impl_->ready()) return;
    SDL_SetWindowTitle(impl_->window, "VELK - Velkanet");
    impl_->show_card(title, subtitle, poll);
}

void launcher_menu::set_status_line(const std::string& text, std::int32_t badge)
{
    // An unchanged status returns early, so the generation moves only on a real change and a
    // screen can compare numbers to know when to redraw.
    if (impl_->status_text == text && impl_->status_badge == badge) return;
    impl_->status_text = text;
    impl_->status_badge = badge;
    ++impl_->status_generation;
}

std::uint64_t launcher_menu::status_line_generation() const { return impl_->status_generation; }

void launcher_menu::set_account_off_page(const std::string& title, const std::string& text)
{
    impl_->account_off_title = title;
    impl_->account_off_text = text;
}

std::vector<connected_controller> launcher_menu::connected_controllers()
{
    if (!impl_->ready()) return {};
    return impl_->connected_controllers();
}

// Empty when there is no renderer. After a lost display this names the in-memory renderer, not the
// window's.
std::string launcher_menu::renderer_name() const
{
    const char* name = impl_->renderer ? SDL_GetRendererName(impl_->renderer) : nullptr;
    return name ? name : "";
}

// The width worked out for the latest full window, or 800 before there was one. It can differ from
// layout_width(): a compact window lays out on 800 even where this returns 1280.
std::int32_t launcher_menu::logical_width() { return process_logical_width; }

std::int32_t launcher_menu::layout_width() const { return impl_->width(); }
