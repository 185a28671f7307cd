// Screens that show rather than ask: the message screen (modal until dismissed), one frame of the
// start-up progress splash, and the short card animation shown before a game starts.
#include <algorithm>
#include <cmath>
#include <numbers>

#include "launcher/launcher_menu_impl.h"

namespace {

// The body starts at y 70, so a full page ends at 624, just above the button at 636.
constexpr std::int32_t message_height_limit = 554;

// Fades by darkening towards black and stays opaque: at 0.5 a channel of 205 becomes 102. f must
// lie within 0 to 1, or the narrowing to 8 bits no longer holds the value.
launcher_colour faded(launcher_colour c, float f)
{
    return {static_cast<std::uint8_t>(c.r * f), static_cast<std::uint8_t>(c.g * f), static_cast<std::uint8_t>(c.b * f),
            255};
}

// Fades by alpha and keeps the colour. full is the alpha reached at f = 1, and the colour's own
// alpha is replaced, not scaled: full 48 at f 0.5 gives 24.
launcher_colour with_alpha(launcher_colour c, float f, float full = 255)
{
    c.a = static_cast<std::uint8_t>(static_cast<int>(full * f));
    return c;
}

} // namespace

// Blocks until the player dismisses the message, the application is asked to quit or wait_event
// gives up; the caller is not told which. The texts are rendered once before the loop, and
// scrolling only picks another slice of the body texture.
void launcher_menu::impl::show_message(const std::string& title, const std::string& message, const std::string& button)
{
    const std::int32_t w = width();
    const owned_text title_text(text(main_font, title, launcher_colours::heading));
    const owned_text body(text(main_font, message, launcher_colours::body, w - 80));
    const std::string button_line = ">  " + button;
    const owned_text button_text(text(main_font, button_line, launcher_colours::heading));
    const std::int32_t mh = body->height;
    // A body 700 high can scroll by 700 - 554 = 146; one that fits gets 0, which makes each scroll
    // request harmless.
    const std::int32_t max_scroll = std::max(0, mh - message_height_limit);
    std::int32_t scroll = 0;
    stick_stepper stick;
    bool redraw = true;

    const auto scroll_by = [&](std::int32_t d) {
        // Clamping here lets callers ask for more than is left, such as a whole page near the end.
        scroll = std::clamp(scroll + d, 0, max_scroll);
        redraw = true;
    };

    for (;;) {
        if (redraw) {
            redraw = false;
            clear_with_bars();
            draw_texture_at(renderer, *title_text, 30, 20);
            if (mh - scroll > 0 && body->texture) {
                const float part = static_cast<float>(std::min(mh - scroll, message_height_limit));
                // Source and target have the same size, so the text is cut and never stretched. On
                // the last stretch the slice is min(mh - scroll, 554), which keeps it inside the
                // texture.
                const SDL_FRect src{0, static_cast<float>(scroll), static_cast<float>(body->width), part};
                const SDL_FRect dst{40, 70, static_cast<float>(body->width), part};
                SDL_RenderTexture(renderer, body->texture, &src, &dst);
            }
            fill(30, 636, static_cast<float>(w - 60), 42, launcher_colours::selection);
            draw_texture_at(renderer, *button_text, 42, 643);
            std::string hint;
            if (mh > message_height_limit) {
                hint = "UP/DOWN: SCROLL";
                const owned_text scroll_hint(text(main_font, hint, launcher_colours::secondary));
                draw_texture_at(renderer, *scroll_hint, static_cast<float>(w - scroll_hint->width - 34), 28);
            }
            present({.screen = "show_message", .title = title, .prompt = message, .hint = hint, .selected = 0,
                     .scroll = scroll, .lines = {&button_line, 1}});
        }
        SDL_Event event;
        if (!wait_event(event)) return;
        to_logical(event);
        switch (event.type) {
        case SDL_EVENT_QUIT: return;
        case SDL_EVENT_KEY_DOWN:
            // A key still held from the previous screen sends repeats, which must not dismiss this
            // one.
            if (event.key.repeat) break;
            switch (event.key.key) {
            case SDLK_RETURN: case SDLK_ESCAPE: case SDLK_SPACE: case SDLK_KP_ENTER: return;
            case SDLK_HOME: scroll_by(-scroll); break;
            case SDLK_END: scroll_by(max_scroll - scroll); break;
            case SDLK_PAGEUP: scroll_by(-message_height_limit); break;
            case SDLK_PAGEDOWN: scroll_by(message_height_limit); break;
            case SDLK_UP: scroll_by(-32); break;
            case SDLK_DOWN: scroll_by(32); break;
            default: break;
            }
            break;
        case SDL_EVENT_MOUSE_BUTTON_DOWN:
            // The same rectangle as the button drawn above: x from 30 to w - 30, y from 636 to
            // 678. Change both together.
            if (event.button.button == SDL_BUTTON_LEFT && event.button.x >= 30 && event.button.x < w - 30 &&
                event.button.y >= 636 && event.button.y < 678)
                return;
            break;
        case SDL_EVENT_MOUSE_WHEEL:
            if (event.wheel.y > 0) scroll_by(-64);
            else if (event.wheel.y < 0) scroll_by(64);
            break;
        case SDL_EVENT_GAMEPAD_AXIS_MOTION:
            if (const auto [dx, dy] = stick.step(event.gaxis.axis, event.gaxis.value); dy != 0) scroll_by(dy * 32);
            break;
        case SDL_EVENT_GAMEPAD_BUTTON_DOWN:
            switch (event.gbutton.button) {
            case SDL_GAMEPAD_BUTTON_SOUTH: case SDL_GAMEPAD_BUTTON_EAST: case SDL_GAMEPAD_BUTTON_START: return;
            case SDL_GAMEPAD_BUTTON_DPAD_UP: scroll_by(-32); break;
            case SDL_GAMEPAD_BUTTON_DPAD_DOWN: scroll_by(32); break;
            default: break;
            }
            break;
        case SDL_EVENT_GAMEPAD_ADDED: open_gamepad(event.gdevice.which); break;
        default:
            // Window events may mean that the picture was lost or resized, so the frame is drawn
            // anew.
            if (event.type >= SDL_EVENT_WINDOW_FIRST && event.type <= SDL_EVENT_WINDOW_LAST) redraw = true;
            break;
        }
    }
}

// Draws a centred bar at most 560 wide that leaves 60 on either side of a narrow screen. At width
// 1280 it starts at x 360.
void launcher_menu::impl::draw_bar(float y, float fraction, launcher_colour track, launcher_colour fill_colour) const
{
    const std::int32_t w = width();
    const std::int32_t bw = std::min(w - 120, 560);
    const float x = static_cast<float>((w - bw) / 2);
    fill(x, y, static_cast<float>(bw), 14, track);
    // The fraction is clamped, so the filled part cannot leave the track: 0.5 fills 280 of 560,
    // and 1.2 fills all of it.
    fill(x, y, static_cast<float>(static_cast<int>(std::clamp(fraction, 0.0f, 1.0f) * bw)), 14, fill_colour);
}

// Draws a single frame and returns without waiting, so the caller has to call it again for each
// step it wants shown. The bar clamps the fraction; an empty caption is left out.
void launcher_menu::impl::show_progress(const std::string& caption, float fraction)
{
    const std::int32_t w = width();
    clear();
    fill(0, 210, static_cast<float>(w), 210, {14, 26, 38});
    fill(0, 210, static_cast<float>(w), 4, launcher_colours::accent);
    const auto centred = [&](TTF_Font* font, const std::string& s, launcher_colour colour, float y) {
        const owned_text t(text(font, s, colour));
        draw_texture_at(renderer, *t, static_cast<float>((w - t->width) / 2), y);
    };
    centred(title_or_main(), "VELK", launcher_colours::heading, 242);
    centred(main_font, "INSERT COIN", launcher_colours::secondary, 302);
    draw_bar(456, fraction, launcher_colours::track, launcher_colours::accent);
    if (!caption.empty()) centred(small_or_main(), caption, launcher_colours::secondary, 484);
    present({.screen = "show_progress", .prompt = caption});
    discard_pending_events();
}

// Everything here follows the fade f, in two ways: texts are darkened by faded, the bar is blended
// by with_alpha. The dial is separate, since the fade-in frames go without it.
void launcher_menu::impl::draw_card_body(const std::string& title, const std::string& subtitle, float progress,
                                         float f) const
{
    const std::int32_t w = width();
    const auto centred = [&](TTF_Font* font, const std::string& s, launcher_colour colour, float y) {
        const owned_text t(text(font, s, faded(colour, f)));
        draw_texture_at(renderer, *t, static_cast<float>((w - t->width) / 2), y);
    };
    centred(title_or_main(), title, {205, 214, 244}, 296);
    if (!subtitle.empty()) centred(main_font, subtitle, {137, 180, 250}, 342);
    draw_bar(484, progress, with_alpha(launcher_colours::track, f), with_alpha(launcher_colours::accent, f));
}

// Draws three rings around one centre: a faint full circle, the progress arc over it, and inside
// them a short arc that circles with phase. progress and phase run from 0 to 1; f is the fade.
void launcher_menu::impl::draw_card_dial(float progress, float phase, float f) const
{
    const float cx = static_cast<float>(width() / 2 - 240), cy = 330;
    constexpr float pi = std::numbers::pi_v<float>;
    const auto arc = [&](float from, float to, float radius, int segments) {
        for (int k = 0; k < segments; ++k) {
            // The curve is made of straight lines, each starting where the one before ended, so
            // the segment count decides how smooth it looks.
            const float a0 = from + (to - from) * k / segments, a1 = from + (to - from) * (k + 1) / segments;
            SDL_RenderLine(renderer, cx + radius * std::cos(a0), cy + radius * std::sin(a0), cx + radius * std::cos(a1),
                           cy + radius * std::sin(a1));
        }
    };
    set_colour(with_alpha(launcher_colours::accent, f, 48));
    arc(0, 2 * pi, 36, 432);
    set_colour(with_alpha(launcher_colours::accent, f));
    const float span = progress * 2 * pi;
    // -pi / 2 is the top of the circle, and as y grows downwards the arc runs clockwise. Segments
    // follow the length: half progress has a span of pi and gets 678. The minimum of 2 covers a
    // progress of 0.
    arc(-pi / 2, span - pi / 2, 36, std::max(2, static_cast<int>(span * 36 * 6)));
    set_colour(with_alpha({205, 214, 244}, f));
    const float centre = phase * 2 * pi - pi / 2;
    // Five arcs 1.5 apart form one thick band from radius 28 to 34, one radian long and centred on
    // the phase: phase 0.25 puts it at the right.
    for (float radius : {28.0f, 29.5f, 31.0f, 32.5f, 34.0f}) arc(centre - 0.5f, centre + 0.5f, radius, 210);
    fill(cx - 4, 326, 8, 8, with_alpha({137, 180, 250}, f));
}

// Runs in three parts: a fade-in, a loop that lasts as long as poll returns true, and a fade-out
// that ends on an empty frame. The caller is held throughout, so the work being waited for has to
// advance inside poll or elsewhere. Without a poll the two fades simply follow each other.
void launcher_menu::impl::show_card(const std::string& title, const std::string& subtitle,
                                    const std::function<bool(float&)>& poll)
{
    const screen_view record{.screen = "show_card", .title = title, .prompt = subtitle};
    const auto frame = [&](float progress, bool dial, float phase, float f) {
        clear();
        draw_card_body(title, subtitle, progress, f);
        if (dial) draw_card_dial(progress, phase, f);
        present(record);
    };
    // f climbs from 1/12 to 1 with at least 16 ms a step, so the fade-in takes about 0.2 seconds.
    for (int i = 1; i <= 12; ++i) {
        frame(0, false, 0, i / 12.0f);
        SDL_Delay(16);
        discard_pending_events();
    }
    float p = 0;
    std::uint64_t t0 = SDL_GetTicks();
    // poll writes its progress into p. The value survives between calls, so a poll that leaves it
    // alone keeps the bar where it was.
    while (poll && poll(p)) {
        const std::uint64_t t = SDL_GetTicks();
        // Fills up the time since the last frame began to 16 ms: if drawing and poll took 5 ms, it
        // waits 11. When they took 16 or more there is no wait, and the unsigned subtraction is
        // not reached.
        if (t - t0 <= 15) SDL_Delay(static_cast<std::uint32_t>(16 - (t - t0)));
        t0 = SDL_GetTicks();
        // poll's value is clamped here because the dial does no clamping of its own. The phase
        // comes from the clock, one turn in 1500 ms, so slow frames do not slow the turning.
        frame(std::clamp(p, 0.0f, 1.0f), true, static_cast<float>(t0 % 1500) / 1500.0f, 1);
        discard_pending_events();
    }
    // Starts at 11/12, since the loop's frames were already at full strength, and shows progress
    // as 1 whatever poll last reported.
    for (int i = 11; i >= 0; --i) {
        frame(1, true, 0, i / 12.0f);
        SDL_Delay(16);
        discard_pending_events();
    }
    // Leaves an empty picture behind, so no trace of the card stays on the screen.
    clear();
    present(record);
}
